#include "rScreen.h"

#include "tConfiguration.h"

bool sr_alphaBlend = true;
static tConfItem<bool> s_alphaBlend("ALPHA_BLEND", sr_alphaBlend);

tColor rTextField::defaultColor_;
tColor rTextField::blendColor_;

bool rScreenSize::operator==(rScreenSize const &other) const
{
    return width == other.width && height == other.height;
}

// without alpha blending a colour's alpha is folded into its components
static tColor sr_Premultiplied(tColor color)
{
    if (!sr_alphaBlend)
    {
        color.r_ *= color.a_;
        color.g_ *= color.a_;
        color.b_ *= color.a_;
        color.a_ = 1;
    }
    return color;
}

void rTextField::SetDefaultColor(tColor const &color)
{
    defaultColor_ = sr_Premultiplied(color);
    blendColor_ = tColor();
}

void rTextField::SetBlendColor(tColor const &color)
{
    blendColor_ = sr_Premultiplied(color);
}

void sr_LockSDL()
{
}

void sr_UnlockSDL()
{
}

void sr_ResetRenderState(bool)
{
}
