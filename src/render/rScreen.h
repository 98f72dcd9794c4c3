#ifndef VX_RSCREEN_H
#define VX_RSCREEN_H

// The parts of the display layer that the headless server keeps: text
// colours, screen sizes and the screen records that the screen settings
// edit, the display initialisation reachable from the screen-mode menu, and
// display entry points that do nothing without a screen.

#include "tColor.h"
#include "tString.h"

// index into the resolution table; -1 for a size given directly
enum rResolution : int
{
    rRESOLUTION_DIRECT = -1,
    rRESOLUTION_DESKTOP = 0,
    rRESOLUTION_CUSTOM = 14
};

// entries of the resolution table, the desktop (0) and the custom one (14)
// included
enum
{
    rRESOLUTION_COUNT = 16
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

// Width, height and pixel aspect of a table entry. Entry 14 reads the three
// custom screen settings; an index outside the table gives 0 x 0.
int sr_ResolutionWidth(int index);
int sr_ResolutionHeight(int index);
float sr_ResolutionAspect(int index);

class rScreenSize
{
public:
    rResolution resolution;
    int width;
    int height;

    // a table entry (-1: 0 x 0)
    explicit rScreenSize(rResolution r);
    // a size given directly (index -1)
    rScreenSize(int w = 0, int h = 0) : resolution(rRESOLUTION_DIRECT), width(w), height(h) {}

    // width and height from the table, unless the size was given directly
    void UpdateSize();

    // -1, 0 or 1: wider sorts later, except that a zero width (the desktop
    // size) sorts after every real width; equal widths compare heights
    int Compare(rScreenSize const &other) const;
    bool operator==(rScreenSize const &other) const { return Compare(other) == 0; }
    bool operator!=(rScreenSize const &other) const { return Compare(other) != 0; }
};

inline bool operator<(rScreenSize const &a, rScreenSize const &b)
{
    return a.Compare(b) < 0;
}

// One complete screen mode.
class rScreenSettings
{
public:
    // the last flag is accepted for the callers' sake and means nothing here
    rScreenSettings(rResolution r, bool fullscreen = true, rColorDepth depth = rCOLOR_DEPTH_DEFAULT,
                    bool extraFlag = true, bool = false);

    rScreenSize resolution; // the fullscreen mode
    rScreenSize windowSize;
    bool fullscreen;
    rColorDepth colorDepth;
    rColorDepth zDepth;
    bool extraFlag; // edited by no setting
    bool checkErrors;
    float aspect; // pixel aspect
};

// The mode the screen settings edit, the last mode that worked, and the
// fall-backs a failing display initialisation walks through.
extern rScreenSettings currentScreensetting;
extern rScreenSettings lastSuccess;

// The record the display initialisation falls back to after that many
// failed attempts (1 to 7); null for 0 and for more than 7.
rScreenSettings const *sr_EmergencyScreenSettings(int attempts);

extern int failed_attempts;          // "FAILED_ATTEMPTS"
extern bool last_software_renderer;  // "SOFTWARE_RENDERER"
extern bool software_renderer;       // nothing sets it without a screen
extern bool sr_glOut;                // graphics output exists; start-up clears it
extern bool sr_useDirectX;
extern tString lastError;            // the last display error
extern tString renderer_identification;

// The display initialisation (only the screen-mode menu reaches it): each
// call counts one more attempt and moves to that attempt's fall-back
// record; past seven attempts it starts over, presents an error and fails.
bool sr_InitDisplay();
// sr_InitDisplay; when that fails, presents an error and ends the process.
void sr_ReinitDisplay();

// Resets the detail settings to the values that suit the graphics driver
// ("GL_VENDOR").
void sr_LoadDefaultConfig();

class rFont;

// A rectangle of text: where text goes, in which font, the cursor and the
// line count. Only the text-drawing functions build one, and nothing draws
// text without a screen; the layout rules are kept for them.
class rTextField
{
public:
    // Below twice the big-font thresholds in pixels the small font is
    // taken; at or below twice the small-font thresholds the characters are
    // made exactly that size and the edges snapped to whole pixels.
    rTextField(float left, float top, float cwidth, float cheight, rFont *font = nullptr);

    // x snapped to the middle of a pixel pair of a screen resolution pixels
    // wide; unchanged without a screen
    static float Pixelize(float x, int resolution);

    // with newline: one more line, the cursor back at the line's start
    void FlushLine(bool newline = true);
    // nothing to output without a screen
    void StringOutput(char const *, bool = false) {}

    float Left() const { return left_; }
    float Top() const { return top_; }
    float CharWidth() const { return cwidth_; }
    float CharHeight() const { return cheight_; }
    rFont *Font() const { return font_; }
    int Lines() const { return lines_; }
    float CursorX() const { return x_; }

    // the default text colour; resets the blend colour to white
    static void SetDefaultColor(tColor const &color);
    // the blend colour; the default colour is untouched
    static void SetBlendColor(tColor const &color);

    static tColor const &GetDefaultColor() { return defaultColor_; }
    static tColor const &GetBlendColor() { return blendColor_; }
    static void GetDefaultColor(tColor &color) { color = defaultColor_; }
    static void GetBlendColor(tColor &color) { color = blendColor_; }

    // how much narrower and lower than 4:3 the screen is (at most 1)
    static float AspectWidthMultiplier();
    static float AspectHeightMultiplier();

private:
    float left_, top_;
    float cwidth_, cheight_;
    rFont *font_;
    float x_;   // cursor
    int lines_;

    static tColor defaultColor_;
    static tColor blendColor_;
};

// the front end's input lock; nothing to lock without a screen
void sr_LockSDL();
void sr_UnlockSDL();

// resets the drawing state; nothing to reset without a screen
void sr_ResetRenderState(bool menu = false);

// Display entry points that do nothing or answer a constant without a
// screen.
void sr_ExitDisplay();
void sr_DepthOffset(bool offset);
void sr_Activate(bool active);
bool sr_True();
bool sr_DesktopScreensizeSupported();

#endif
