// The display's detail, floor and fast-forward settings, registered in the
// order the display menus list them.

#include "rDisplay.h"

#include <cstdlib>
#include <iostream>

#include "rScreenMode.h"
#include "tCommandLine.h"
#include "tConfigFiles.h"
#include "tConfiguration.h"

// ------------------------------------------------------------------ floor

float sr_gridSize = 1;
// These floats have constant initialisers, so they hold their defaults before any constructor in
// the program runs; an item that is built from one of them finds the value already in place.
float sr_gridSizeMoviepack = 2;
float sr_floorMoviepackR = .5f, sr_floorMoviepackG = .5f, sr_floorMoviepackB = .5f;
float sr_floorR = .15f, sr_floorG = .3f, sr_floorB = .15f;

namespace
{
// Objects at namespace scope are constructed from top to bottom within one source file, so the
// place of a line here decides when its setting is registered. Moving a line, or moving a block
// past another, changes that order.
tSettingItem<float> s_gridSize("GRID_SIZE", sr_gridSize);
tSettingItem<float> s_gridSizeMoviepack("GRID_SIZE_MOVIEPACK", sr_gridSizeMoviepack);
tSettingItem<float> s_floorMoviepackR("MOVIEPACK_FLOOR_RED", sr_floorMoviepackR);
tSettingItem<float> s_floorMoviepackG("MOVIEPACK_FLOOR_GREEN", sr_floorMoviepackG);
tSettingItem<float> s_floorMoviepackB("MOVIEPACK_FLOOR_BLUE", sr_floorMoviepackB);
tSettingItem<float> s_floorR("FLOOR_RED", sr_floorR);
tSettingItem<float> s_floorG("FLOOR_GREEN", sr_floorG);
tSettingItem<float> s_floorB("FLOOR_BLUE", sr_floorB);
} // namespace

// ------------------------------------------------------ detail and effects

int rTextureGroups::TextureMode[rTextureGroups::TEX_GROUPS] = {0, 0, 0, 0};

// Unlike the numbers and flags below, these strings need their constructors run. They must stay
// above the GL_ items that are given them, or those items would be handed strings not yet
// constructed.
tString gl_extensions, gl_version, gl_renderer, gl_vendor;

// The type is repeated as the template argument of the matching item further down: int here and
// for the floor mirror and floor detail, bool for the switches. Change both places together.
int sr_consoleHistorySize = 10;
bool sr_alphaBlend = true;
bool sr_smoothShading = true;
bool sr_textOut = false;
bool sr_FPSOut = true;
bool sr_RecordingTimeOut = true;
int sr_floorMirror = 0;
int sr_floorDetail = 2;
bool sr_highRim = true;
bool sr_dither = true;
bool sr_upperSky = false;
bool sr_lowerSky = false;
bool sr_skyWobble = true;
bool sr_infinityPlane = false;
bool sr_laggometer = true;
bool sr_axesIndicator = false;
bool sr_predictObjects = false;
bool sr_texturesTruecolor = false;
bool sr_keepWindowActive = true;
bool sr_sparks = true;
bool sr_whiteSparks = false;
bool sr_explosion = true;

namespace
{
// One item for each element, with the index written out in both the setting's name and the array
// access. A further texture group would need its own line here, besides its initial value in the
// array.
tConfItem<int> s_textureMode0("TEXTURE_MODE_0", rTextureGroups::TextureMode[0]);
tConfItem<int> s_textureMode1("TEXTURE_MODE_1", rTextureGroups::TextureMode[1]);
tConfItem<int> s_textureMode2("TEXTURE_MODE_2", rTextureGroups::TextureMode[2]);
tConfItem<int> s_textureMode3("TEXTURE_MODE_3", rTextureGroups::TextureMode[3]);
// OpenGL's extension string is a list of names separated by spaces, so these values are text of
// several words, not a single one.
tConfItemLine s_glExtensions("GL_EXTENSIONS", gl_extensions);
tConfItemLine s_glVersion("GL_VERSION", gl_version);
tConfItemLine s_glRenderer("GL_RENDERER", gl_renderer);
tConfItemLine s_glVendor("GL_VENDOR", gl_vendor);
tSettingItem<int> s_consoleHistorySize("HISTORY_SIZE_CONSOLE", sr_consoleHistorySize);
tConfItem<bool> s_alphaBlend("ALPHA_BLEND", sr_alphaBlend);
tConfItem<bool> s_smoothShading("SMOOTH_SHADING", sr_smoothShading);
tConfItem<bool> s_textOut("TEXT_OUT", sr_textOut);
tConfItem<bool> s_FPSOut("SHOW_FPS", sr_FPSOut);
tConfItem<bool> s_recordingTimeOut("SHOW_RECORDING_TIME", sr_RecordingTimeOut);
tConfItem<int> s_floorMirror("FLOOR_MIRROR", sr_floorMirror);
tConfItem<int> s_floorDetail("FLOOR_DETAIL", sr_floorDetail);
tConfItem<bool> s_highRim("HIGH_RIM", sr_highRim);
tConfItem<bool> s_dither("DITHER", sr_dither);
tConfItem<bool> s_upperSky("UPPER_SKY", sr_upperSky);
tConfItem<bool> s_lowerSky("LOWER_SKY", sr_lowerSky);
tConfItem<bool> s_skyWobble("SKY_WOBBLE", sr_skyWobble);
tConfItem<bool> s_infinityPlane("INFINITY_PLANE", sr_infinityPlane);
tConfItem<bool> s_laggometer("LAG_O_METER", sr_laggometer);
tConfItem<bool> s_axesIndicator("AXES_INDICATOR", sr_axesIndicator);
tConfItem<bool> s_predictObjects("PREDICT_OBJECTS", sr_predictObjects);
tConfItem<bool> s_texturesTruecolor("TEXTURES_HI", sr_texturesTruecolor);
tConfItem<bool> s_keepWindowActive("KEEP_WINDOW_ACTIVE", sr_keepWindowActive);
tConfItem<bool> s_sparks("SPARKS", sr_sparks);
tConfItem<bool> s_whiteSparks("WHITE_SPARKS", sr_whiteSparks);
tConfItem<bool> s_explosion("EXPLOSION", sr_explosion);
} // namespace

// ----------------------------------------------------------- fast forward

float sr_fastForwardMaxstep = 1;
float sr_fastForwardMaxstepReal = .05f;
float sr_fastForwardMaxstepRel = 1;

namespace
{
tSettingItem<float> s_fastForwardMaxstep("FAST_FORWARD_MAXSTEP", sr_fastForwardMaxstep);
tSettingItem<float> s_fastForwardMaxstepReal("FAST_FORWARD_MAXSTEP_REAL", sr_fastForwardMaxstepReal);
tSettingItem<float> s_fastForwardMaxstepRel("FAST_FORWARD_MAXSTEP_REL", sr_fastForwardMaxstepRel);
} // namespace

int rSysDep::swapMode_ = 1;

double s_fastForwardTo = 0;
bool s_benchmark = false;

namespace
{
// "--fastforward <time>" and "--benchmark" steer how the game's front end
// plays back a recording on its display; the server has none, accepts both
// and keeps their values, and nothing reads them.
class rFastForwardCommandLineAnalyzer : public tCommandLineAnalyzer
{
public:
    rFastForwardCommandLineAnalyzer() : tCommandLineAnalyzer(tCommandLineRankFastForward) {}

    // True means that an option was taken. One call takes at most one: with both options given,
    // the first successful match returns before "--benchmark" is looked at, so that switch needs
    // another call.
    bool DoAnalyze(tCommandLineParser &parser, int pass) override
    {
        // Later passes leave before touching the parser, so what pass 0 stored stays as it is.
        if (pass > 0)
            return false;
        tString time;
        if (parser.GetOption(time, "--fastforward"))
        {
            // atof reports no errors: "12.5" gives 12.5, "90s" gives 90, and text without a
            // leading number gives 0, the same as the default.
            s_fastForwardTo = std::atof(time.c_str());
            return true;
        }
        if (parser.GetSwitch("--benchmark"))
        {
            s_benchmark = true;
            return true;
        }
        return false;
    }

    void DoHelp(std::ostream &s) override
    {
        s << "--fastforward <time>         : does nothing in this server, which draws nothing;\n"
          << "                               accepted for command lines of the game's front end\n";
        s << "--benchmark                  : does nothing in this server, which renders no\n"
          << "                               frames; accepted like --fastforward\n";
    }
};

// Nothing else here names this object; its methods are reached through the base class's virtual
// functions.
rFastForwardCommandLineAnalyzer s_fastForwardAnalyzer;
} // namespace

// ---------------------------------------------------------------- the HUD

float subby_AlivePeopleSize = .13f;
float subby_FastestSize = .13f;
float subby_FastestLocX = -.2f;

void sr_MigrateHUD(tString const &savedVersion)
{
    // Settings saved by this version or a later one are left alone, so positions chosen since then
    // survive.
    if (!tConfigMigration::SavedBefore(savedVersion.c_str(), "0.2.9.1_alpha"))
        return;
    // older versions let the fastest-player display grow larger than the
    // alive-people display and run into the screen's middle
    if (subby_AlivePeopleSize > subby_FastestSize)
        subby_FastestSize = .13f;
    // The comparison is made in double: -.05f is moved to -.2f, while a stored -.1f is slightly
    // below the double -.1 and stays. The new value fails the test, so a second run changes
    // nothing.
    if (double(subby_FastestLocX) > -.1)
        subby_FastestLocX = -.2f;
}

// Passes the function's address on during static initialisation; the HUD values it changes have
// constant initialisers and are valid by then.
static tConfigMigration s_migrateHUD(&sr_MigrateHUD);
