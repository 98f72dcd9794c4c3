#ifndef VX_RTEXTURE_H
#define VX_RTEXTURE_H

// Textures and the registry of textures in use. The server loads no image:
// every concrete texture selects itself without registering or uploading
// anything, so the registry stays empty there; it is kept so that the game
// objects' texture bookkeeping (load all, unload all at a screen-mode
// change) runs unchanged.

#include "tList.h"
#include "tString.h"

struct SDL_Surface; // only a name: no surface is ever created

// An image in memory; holds none in the server.
class rSurface
{
public:
    rSurface() {}
    explicit rSurface(char const *) {}
    explicit rSurface(SDL_Surface *) {}
    rSurface(rSurface const &) {}
    rSurface &operator=(rSurface const &) { return *this; }

    void Create(char const *) {}
    void Create(SDL_Surface *) {}
    void CopyFrom(rSurface const &) {}
    SDL_Surface *GetSurface() const { return nullptr; }

private:
    void Init() {}
    void Clear() {}
};

class rITexture
{
public:
    rITexture();
    // leaves the registry when registered
    virtual ~rITexture() = 0;

    // registers the texture (the base's part of selecting it)
    virtual void OnSelect(bool enforce) = 0;
    virtual void OnUnload() = 0;

    int ListIndex() const { return listIndex; }

    // every registered texture, last to first: OnSelect(false)
    static void LoadAll();
    // every registered texture, last to first: OnUnload()
    static void UnloadAll();

    static int NumRegistered() { return s_textures_.Len(); }

private:
    rITexture(rITexture const &) = delete;
    rITexture &operator=(rITexture const &) = delete;

    int listIndex;
    static tList<rITexture> s_textures_;
};

class rISurfaceTexture : public rITexture
{
public:
    rISurfaceTexture(int group, bool wrapX, bool wrapY, bool storeAlpha = false);
    ~rISurfaceTexture() override;

    void OnSelect(bool) override {}
    void OnUnload() override {}
    virtual void ProcessImage(SDL_Surface *) {}
    virtual void OnSelect() = 0;

    void StoreAlpha() { storeAlpha = true; }

    int TextureGroup() const { return textureGroup; }
    int TextureId() const { return textureId; }
    bool WrapX() const { return wrapX; }
    bool WrapY() const { return wrapY; }
    bool StoresAlpha() const { return storeAlpha; }

protected:
    int textureGroup; // 0 to 3: which "TEXTURE_MODE_" applies
    int textureId;    // -1: nothing loaded
    bool wrapX, wrapY;
    bool storeAlpha;
};

// A texture made from a surface in memory (not owned).
class rSurfaceTexture : public rISurfaceTexture
{
public:
    rSurfaceTexture(int group, rSurface const &surface, bool wrapX = true, bool wrapY = true,
                    bool storeAlpha = false);
    void OnSelect() override {}
    using rISurfaceTexture::OnSelect;

    rSurface const &Surface() const { return *surface; }

private:
    rSurface const *surface;
};

// A texture read from an image file.
class rFileTexture : public rISurfaceTexture
{
public:
    rFileTexture(int group, char const *fileName, bool wrapX = true, bool wrapY = true, bool storeAlpha = false);
    void OnSelect() override {}
    using rISurfaceTexture::OnSelect;

    tString const &FileName() const { return fileName; }

private:
    tString fileName;
};

#endif
