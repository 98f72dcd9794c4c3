#ifndef VX_RSCREEN_H
#define VX_RSCREEN_H

// The parts of the display layer that the headless server keeps: text
// colours, screen sizes, the display enumerations settings are made of, and
// display hooks that do nothing without a screen.

#include "tColor.h"

// index into the resolution table; -1 for a size given directly
enum rResolution : int
{
    rRESOLUTION_DIRECT = -1
};

// 0: 16 bits, 1: the desktop's depth, 2: 32 bits
enum rColorDepth : int
{
    rCOLOR_DEPTH_16 = 0,
    rCOLOR_DEPTH_DEFAULT = 1,
    rCOLOR_DEPTH_32 = 2
};

enum rDisplayListUsage : int
{
    rDISPLAY_LIST_NONE = 0
};

class rScreenSize
{
public:
    rResolution resolution;
    int width;
    int height;

    // a size given directly (index -1)
    rScreenSize(int w = 0, int h = 0) : resolution(rRESOLUTION_DIRECT), width(w), height(h) {}

    // same width and same height
    bool operator==(rScreenSize const &other) const;
    bool operator!=(rScreenSize const &other) const { return !(*this == other); }
};

// "ALPHA_BLEND": alpha blending; when off, text colours are premultiplied
extern bool sr_alphaBlend;

class rTextField
{
public:
    // the default text colour; resets the blend colour to white
    static void SetDefaultColor(tColor const &color);
    // the blend colour; the default colour is untouched
    static void SetBlendColor(tColor const &color);

    static tColor const &GetDefaultColor() { return defaultColor_; }
    static tColor const &GetBlendColor() { return blendColor_; }

private:
    static tColor defaultColor_;
    static tColor blendColor_;
};

// the front end's input lock; nothing to lock without a screen
void sr_LockSDL();
void sr_UnlockSDL();

// resets the drawing state; nothing to reset without a screen
void sr_ResetRenderState(bool menu = false);

#endif
