/*
 * Chooses display settings and counts the attempts to start a display, without opening a window.
 * Sizes come from a table or the custom settings and go into screen records, which the
 * configuration items are tied to. sr_InitDisplay keeps the current record on the first attempt,
 * replaces it with one fallback after another as the saved count grows, and gives up after the
 * eighth. The rest supplies default drawing options, text colours and entry points that do nothing
 * or return a constant.
 */
#include "rScreen.h"

#include <cstdlib>

#include "rDisplay.h"
#include "rModel.h"
#include "rScreenMode.h"
#include "tConfigFiles.h"
#include "tConfiguration.h"
#include "tError.h"
#include "tLocale.h"

// ------------------------------------------------------ resolution table

int sr_customWidth = 800;
int sr_customHeight = 600;
float sr_customAspect = 1;

namespace
{
struct rResolutionEntry
{
    int width, height;
};

// entry 0 is the desktop size, entry 14 the custom one (read from its
// settings)
rResolutionEntry const sr_resolutions[rRESOLUTION_COUNT] = {
    {0, 0},       {320, 200},   {320, 240},   {400, 300},   {512, 384},  {640, 480},
    {800, 600},   {1024, 768},  {1280, 800},  {1280, 854},  {1280, 1024}, {1600, 1200},
    {1680, 1050}, {2048, 1572}, {800, 600},   {320, 200},
};

bool sr_InTable(int index)
{
    return index >= 0 && index < rRESOLUTION_COUNT;
}
} // namespace

// The custom index is answered from the live settings, so its table entry is not used here. An
// index outside the table gives 0.
int sr_ResolutionWidth(int index)
{
    if (index == rRESOLUTION_CUSTOM)
        return sr_customWidth;
    return sr_InTable(index) ? sr_resolutions[index].width : 0;
}

int sr_ResolutionHeight(int index)
{
    if (index == rRESOLUTION_CUSTOM)
        return sr_customHeight;
    return sr_InTable(index) ? sr_resolutions[index].height : 0;
}

float sr_ResolutionAspect(int index)
{
    return index == rRESOLUTION_CUSTOM ? sr_customAspect : 1.0f;
}

rScreenSize::rScreenSize(rResolution r) : resolution(r), width(0), height(0)
{
    UpdateSize();
}

void rScreenSize::UpdateSize()
{
    // A direct resolution has no table size: width and height keep what was put into them, 0 after
    // construction. That is why the records' widths and heights have configuration items of their
    // own.
    if (resolution == rRESOLUTION_DIRECT)
        return;
    width = sr_ResolutionWidth(resolution);
    height = sr_ResolutionHeight(resolution);
}

// A width of 0 ranks above any other: 0 x 0 against 640 x 480 gives 1, the reverse -1. Heights
// decide only between equal widths, and a height of 0 gets no special rank.
int rScreenSize::Compare(rScreenSize const &other) const
{
    if (width != 0)
    {
        if (other.width == 0 || width < other.width)
            return -1;
        if (width > other.width)
            return 1;
    }
    else if (other.width != 0)
        return 1;

    if (height < other.height)
        return -1;
    if (height > other.height)
        return 1;
    return 0;
}

// --------------------------------------------------------- screen records

rScreenSettings::rScreenSettings(rResolution r, bool fs, rColorDepth depth, bool extra, bool)
    : resolution(r), windowSize(r), fullscreen(fs), colorDepth(depth), zDepth(rCOLOR_DEPTH_DEFAULT),
      extraFlag(extra), checkErrors(true), aspect(1.0f)
{
    // a window cannot take the desktop's size
    if (r == rRESOLUTION_DESKTOP)
        windowSize = rScreenSize(rResolution(5));
}

rScreenSettings currentScreensetting(rResolution(6), true, rCOLOR_DEPTH_DEFAULT, true);
rScreenSettings lastSuccess(rResolution(5), false, rCOLOR_DEPTH_DEFAULT, true);

namespace
{
// The fallbacks use entry 5 (640 x 480), first fullscreen and then in a window, and end with entry
// 2 (320 x 240) in a window.
rScreenSettings em1(rResolution(5), true, rCOLOR_DEPTH_DEFAULT, true);
rScreenSettings em2(rResolution(5), true, rCOLOR_DEPTH_16, false);
rScreenSettings em3(rResolution(5), true, rCOLOR_DEPTH_16, true);
rScreenSettings em4(rResolution(5), false, rCOLOR_DEPTH_16, true);
rScreenSettings em5(rResolution(2), false, rCOLOR_DEPTH_DEFAULT, true);
rScreenSettings em6(rResolution(2), false, rCOLOR_DEPTH_16, true);

// by the number of attempts already made; 0 keeps the current record
rScreenSettings const *const emergency[] = {nullptr, &lastSuccess, &em1, &em2, &em3, &em4, &em5, &em6};
// Eight entries make 0 to 7 the valid counts. The limit in sr_InitDisplay must match, because it
// dereferences the result, which is null beyond them.
int const sr_emergencyCount = sizeof(emergency) / sizeof(emergency[0]);
} // namespace

rScreenSettings const *sr_EmergencyScreenSettings(int attempts)
{
    if (attempts < 0 || attempts >= sr_emergencyCount)
        return nullptr;
    return emergency[attempts];
}

int failed_attempts = 0;
bool last_software_renderer = false;
bool software_renderer = false;
bool sr_glOut = true;
bool sr_useDirectX = false;
tString lastError("Unknown");
tString renderer_identification;

// --------------------------------------------------------- screen settings

namespace
{
tSettingItem<int> s_customHeight("CUSTOM_SCREEN_HEIGHT", sr_customHeight);
tSettingItem<int> s_customWidth("CUSTOM_SCREEN_WIDTH", sr_customWidth);
tSettingItem<float> s_customAspect("CUSTOM_SCREEN_ASPECT", sr_customAspect);

// These items are tied to fields of the two records, so they must stay below them: statics in one
// file are constructed in order of definition, and a record constructed later would overwrite its
// fields.
tConfItem<rResolution> s_screenMode("VELMORANDE_SCREENMODE", currentScreensetting.resolution.resolution);
tConfItem<rResolution> s_lastScreenMode("VELMORANDE_LAST_SCREENMODE", lastSuccess.resolution.resolution);
tConfItem<rResolution> s_windowSize("VELMORANDE_WINDOWSIZE", currentScreensetting.windowSize.resolution);
tConfItem<rResolution> s_lastWindowSize("VELMORANDE_LAST_WINDOWSIZE", lastSuccess.windowSize.resolution);

tConfItem<int> s_screenModeW("VELMORANDE_SCREENMODE_W", currentScreensetting.resolution.width);
tConfItem<int> s_lastScreenModeW("VELMORANDE_LAST_SCREENMODE_W", lastSuccess.resolution.width);
tConfItem<int> s_windowSizeW("VELMORANDE_WINDOWSIZE_W", currentScreensetting.windowSize.width);
tConfItem<int> s_lastWindowSizeW("VELMORANDE_LAST_WINDOWSIZE_W", lastSuccess.windowSize.width);

tConfItem<int> s_screenModeH("VELMORANDE_SCREENMODE_H", currentScreensetting.resolution.height);
tConfItem<int> s_lastScreenModeH("VELMORANDE_LAST_SCREENMODE_H", lastSuccess.resolution.height);
tConfItem<int> s_windowSizeH("VELMORANDE_WINDOWSIZE_H", currentScreensetting.windowSize.height);
tConfItem<int> s_lastWindowSizeH("VELMORANDE_LAST_WINDOWSIZE_H", lastSuccess.windowSize.height);

tConfItem<bool> s_fullscreen("FULLSCREEN", currentScreensetting.fullscreen);
tConfItem<bool> s_lastFullscreen("LAST_FULLSCREEN", lastSuccess.fullscreen);
tConfItem<rColorDepth> s_colorDepth("COLORDEPTH", currentScreensetting.colorDepth);
tConfItem<rColorDepth> s_lastColorDepth("LAST_COLORDEPTH", lastSuccess.colorDepth);
tConfItem<rColorDepth> s_zDepth("ZDEPTH", currentScreensetting.zDepth);
tConfItem<rColorDepth> s_lastZDepth("LAST_ZDEPTH", lastSuccess.zDepth);
tConfItem<bool> s_checkErrors("CHECK_ERRORS", currentScreensetting.checkErrors);
tConfItem<bool> s_lastCheckErrors("LAST_CHECK_ERRORS", lastSuccess.checkErrors);
tConfItem<int> s_failedAttempts("FAILED_ATTEMPTS", failed_attempts);
// The setting is tied to last_software_renderer; sr_LoadDefaultConfig tests the separate
// software_renderer.
tConfItem<bool> s_softwareRenderer("SOFTWARE_RENDERER", last_software_renderer);
} // namespace

// ---------------------------------------------------- display initialisation

bool sr_InitDisplay()
{
    // Counts 0 to 7 each get an attempt, so 8 means that the last fallback was used too. The count
    // goes back to 1, not 0, and is saved before the error is raised: the next attempt then starts
    // with lastSuccess instead of the current record.
    if (failed_attempts > 7)
    {
        failed_attempts = 1;
        st_SaveConfig();
        tERR_ERROR("\nSorry, played all my cards trying to initialize your video system.\n"
                   << tString(tOutput("$program_name")).c_str() << " won't run on your computer. Reason:\n\n"
                   << lastError.c_str() << "\n\nI'll try again from the beginning, but the "
                   << "chances of success are minimal.\n");
        return false;
    }
    if (failed_attempts >= 1)
    {
        currentScreensetting = *sr_EmergencyScreenSettings(failed_attempts);
        sr_useDirectX = false;
    }
    // The attempt is counted and saved before it is made, so one that ends the program still moves
    // the next run on to the following fallback.
    ++failed_attempts;
    st_SaveConfig();
    sr_LockSDL();
    sr_UnlockSDL();
    return true;
}

void sr_ReinitDisplay()
{
    if (!sr_InitDisplay())
    {
        tERR_ERROR("Oops. Failed to reinit video hardware. Resetting to defaults..\n");
        std::exit(-1);
    }
}

void sr_LoadDefaultConfig()
{
    sr_alphaBlend = true;
    sr_useDisplayLists = rDISPLAY_LIST_NONE;
    sr_textOut = true;
    sr_dither = true;
    sr_smoothShading = true;
    sr_floorDetail = 3;
    sr_floorMirror = 0;
    sr_infinityPlane = false;
    sr_lowerSky = false;
    sr_upperSky = false;
    sr_keepWindowActive = true;
    rSysDep::swapMode_ = 2;

    // These overrides must follow the common values above. The software renderer is tested first
    // and so wins over any vendor match; the empty 3Dfx branch keeps the common values.
    if (software_renderer)
    {
        for (int &mode : rTextureGroups::TextureMode)
            mode = -1;
        sr_highRim = false;
        sr_dither = false;
        sr_alphaBlend = false;
        sr_floorDetail = 1;
    }
    else if (gl_vendor.StrPos("3Dfx") >= 0)
    {
    }
    else if (gl_vendor.StrPos("NVIDIA") >= 0)
    {
        sr_infinityPlane = true;
        sr_useDisplayLists = rDisplayListUsage(1);
        rSysDep::swapMode_ = 1;
    }
    else if (gl_vendor.StrPos("Matrox") >= 0)
        sr_floorDetail = 2;
}

// ------------------------------------------------------------ text colours

tColor rTextField::defaultColor_;
tColor rTextField::blendColor_;

// without alpha blending a colour's alpha is folded into its components
static tColor sr_Premultiplied(tColor color)
{
    // Red 1 with alpha 0.5 becomes red 0.5 with alpha 1. Alpha is set last because the products
    // need its old value.
    if (!sr_alphaBlend)
    {
        color.r_ *= color.a_;
        color.g_ *= color.a_;
        color.b_ *= color.a_;
        color.a_ = 1;
    }
    return color;
}

// This also resets the blend colour, so SetBlendColor has to come after it. Both fold alpha by the
// setting at the time of the call; a later change of sr_alphaBlend does not alter stored colours.
void rTextField::SetDefaultColor(tColor const &color)
{
    defaultColor_ = sr_Premultiplied(color);
    blendColor_ = tColor();
}

void rTextField::SetBlendColor(tColor const &color)
{
    blendColor_ = sr_Premultiplied(color);
}

// ------------------------------------------------------ headless entry points

void sr_LockSDL()
{
}

// Neither this nor sr_LockSDL takes a lock, so the pair cannot block and gives no mutual
// exclusion.
void sr_UnlockSDL()
{
}

void sr_ResetRenderState(bool)
{
}

void sr_ExitDisplay()
{
}

void sr_DepthOffset(bool)
{
}

void sr_Activate(bool)
{
}

bool sr_True()
{
    return true;
}

bool sr_DesktopScreensizeSupported()
{
    return false;
}
