/*
 * Keeps a registry of textures so that all of them can be loaded or unloaded together. The base
 * OnSelect enters a texture once, the destructor takes it out, and a negative listIndex marks one
 * outside the registry.
 */
#include "rTexture.h"

#include "rScreenMode.h"

tList<rITexture> rITexture::s_textures_;

rITexture::rITexture() : listIndex(-1) {}

// Pure in the header, but the body is still needed, because the destructor of a derived texture
// calls it.
rITexture::~rITexture()
{
    if (listIndex >= 0)
        s_textures_.Remove(this, listIndex);
}

void rITexture::OnSelect(bool)
{
    if (listIndex < 0)
        s_textures_.Add(this, listIndex);
}

void rITexture::LoadAll()
{
    for (int i = s_textures_.Len() - 1; i >= 0; --i)
        s_textures_(i)->OnSelect(false);
}

void rITexture::UnloadAll()
{
    for (int i = s_textures_.Len() - 1; i >= 0; --i)
        s_textures_(i)->OnUnload();
}

// textures are reloaded after a screen-mode change
static rCallbackBeforeScreenModeChange s_unloadTextures(&rITexture::UnloadAll);

rISurfaceTexture::rISurfaceTexture(int group, bool wx, bool wy, bool alpha)
    : textureGroup(group), textureId(-1), wrapX(wx), wrapY(wy), storeAlpha(alpha)
{
}

rISurfaceTexture::~rISurfaceTexture() = default;

rSurfaceTexture::rSurfaceTexture(int group, rSurface const &s, bool wx, bool wy, bool alpha)
    : rISurfaceTexture(group, wx, wy, alpha), surface(&s)
{
}

rFileTexture::rFileTexture(int group, char const *name, bool wx, bool wy, bool alpha)
    : rISurfaceTexture(group, wx, wy, alpha), fileName(name)
{
}
