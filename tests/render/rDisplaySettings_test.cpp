// The display, screen, font, model and viewport settings: each is registered
// with its kind and default, a configuration file naming all of them loads
// without a complaint, and "user.cfg" gets exactly the saved ones. Also the
// fast-forward options and the migration of the head-up display layout.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rDisplay.h"
#include "rFont.h"
#include "rModel.h"
#include "rScreen.h"
#include "rScreenMode.h"
#include "rViewport.h"
#include "render/periphery_support.h"
#include "tCommandLine.h"
#include "tConfigFiles.h"
#include "tConfiguration.h"

namespace
{
// Checks the display side's settings against one table, which drives the fixture's save and
// restore as well as the tests of registration, loading and saving. Configuration items are
// global, so the fixture DisplaySettings writes each value down as a configuration line before a
// test and runs those lines again afterwards. Other tests cover command line options, the repair
// of old layout values and the defaults chosen per driver. Variables outside the table are saved
// and put back by the tests that change them.
enum Kind
{
    SAVED,
    NOT_SAVED,
    // Saved as well: the tests expect every kind but NOT_SAVED in "user.cfg". An item of this kind
    // must also be a tConfItemLine, and the other kinds must not be.
    LINE
};

struct SettingCase
{
    char const *name;
    Kind kind;
    // Compared as text with what the item prints, so a fraction is given in a stream's usual six
    // significant digits: "1.33333", not "1.3333333".
    char const *value; // the default as written
};

// Every setting of the display side, in the order the display registers them.
SettingCase const displaySettings[] = {
    // floor
    {"GRID_SIZE", NOT_SAVED, "1"},
    {"GRID_SIZE_MOVIEPACK", NOT_SAVED, "2"},
    {"MOVIEPACK_FLOOR_RED", NOT_SAVED, "0.5"},
    {"MOVIEPACK_FLOOR_GREEN", NOT_SAVED, "0.5"},
    {"MOVIEPACK_FLOOR_BLUE", NOT_SAVED, "0.5"},
    {"FLOOR_RED", NOT_SAVED, "0.15"},
    {"FLOOR_GREEN", NOT_SAVED, "0.3"},
    {"FLOOR_BLUE", NOT_SAVED, "0.15"},
    // detail, preferences, effects
    {"TEXTURE_MODE_0", SAVED, "0"},
    {"TEXTURE_MODE_1", SAVED, "0"},
    {"TEXTURE_MODE_2", SAVED, "0"},
    {"TEXTURE_MODE_3", SAVED, "0"},
    {"GL_EXTENSIONS", LINE, ""},
    {"GL_VERSION", LINE, ""},
    {"GL_RENDERER", LINE, ""},
    {"GL_VENDOR", LINE, ""},
    {"HISTORY_SIZE_CONSOLE", NOT_SAVED, "10"},
    {"ALPHA_BLEND", SAVED, "1"},
    {"SMOOTH_SHADING", SAVED, "1"},
    {"TEXT_OUT", SAVED, "0"},
    {"SHOW_FPS", SAVED, "1"},
    {"SHOW_RECORDING_TIME", SAVED, "1"},
    {"FLOOR_MIRROR", SAVED, "0"},
    {"FLOOR_DETAIL", SAVED, "2"},
    {"HIGH_RIM", SAVED, "1"},
    {"DITHER", SAVED, "1"},
    {"UPPER_SKY", SAVED, "0"},
    {"LOWER_SKY", SAVED, "0"},
    {"SKY_WOBBLE", SAVED, "1"},
    {"INFINITY_PLANE", SAVED, "0"},
    {"LAG_O_METER", SAVED, "1"},
    {"AXES_INDICATOR", SAVED, "0"},
    {"PREDICT_OBJECTS", SAVED, "0"},
    {"TEXTURES_HI", SAVED, "0"},
    {"KEEP_WINDOW_ACTIVE", SAVED, "1"},
    {"SPARKS", SAVED, "1"},
    {"WHITE_SPARKS", SAVED, "0"},
    {"EXPLOSION", SAVED, "1"},
    // fonts
    {"FONT_BIG_THRESHOLD_WIDTH", NOT_SAVED, "10"},
    {"FONT_BIG_THRESHOLD_HEIGHT", NOT_SAVED, "20"},
    {"FONT_SMALL_THRESHOLD_WIDTH", NOT_SAVED, "5"},
    {"FONT_SMALL_THRESHOLD_HEIGHT", NOT_SAVED, "8"},
    // models
    {"USE_DISPLAYLISTS", SAVED, "0"},
    // fast forward
    {"FAST_FORWARD_MAXSTEP", NOT_SAVED, "1"},
    {"FAST_FORWARD_MAXSTEP_REAL", NOT_SAVED, "0.05"},
    {"FAST_FORWARD_MAXSTEP_REL", NOT_SAVED, "1"},
    // viewports
    {"VIEWPORT_CONF", SAVED, "0"},
    {"HUD_MAX_WIDTH", SAVED, "1.33333"},
    // screen
    {"CUSTOM_SCREEN_HEIGHT", NOT_SAVED, "600"},
    {"CUSTOM_SCREEN_WIDTH", NOT_SAVED, "800"},
    {"CUSTOM_SCREEN_ASPECT", NOT_SAVED, "1"},
    {"VELMORANDE_SCREENMODE", SAVED, "6"},
    {"VELMORANDE_LAST_SCREENMODE", SAVED, "5"},
    {"VELMORANDE_WINDOWSIZE", SAVED, "6"},
    {"VELMORANDE_LAST_WINDOWSIZE", SAVED, "5"},
    {"VELMORANDE_SCREENMODE_W", SAVED, "800"},
    {"VELMORANDE_LAST_SCREENMODE_W", SAVED, "640"},
    {"VELMORANDE_WINDOWSIZE_W", SAVED, "800"},
    {"VELMORANDE_LAST_WINDOWSIZE_W", SAVED, "640"},
    {"VELMORANDE_SCREENMODE_H", SAVED, "600"},
    {"VELMORANDE_LAST_SCREENMODE_H", SAVED, "480"},
    {"VELMORANDE_WINDOWSIZE_H", SAVED, "600"},
    {"VELMORANDE_LAST_WINDOWSIZE_H", SAVED, "480"},
    {"FULLSCREEN", SAVED, "1"},
    {"LAST_FULLSCREEN", SAVED, "0"},
    {"COLORDEPTH", SAVED, "1"},
    {"LAST_COLORDEPTH", SAVED, "1"},
    {"ZDEPTH", SAVED, "1"},
    {"LAST_ZDEPTH", SAVED, "1"},
    {"CHECK_ERRORS", SAVED, "1"},
    {"LAST_CHECK_ERRORS", SAVED, "1"},
    {"FAILED_ATTEMPTS", SAVED, "0"},
    {"SOFTWARE_RENDERER", SAVED, "0"},
};

// Gives the value alone, without the name; the fixture puts the name in front to get a line that
// can be run again.
std::string Written(tConfItemBase *item)
{
    std::ostringstream s;
    item->WriteVal(s);
    return s.str();
}

// Remembers every display setting's value and puts it back at the end.
class DisplaySettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A name that is not registered is passed over here, so that it fails with its name in the
        // registration test rather than crashing every test of the fixture.
        for (SettingCase const &c : displaySettings)
            if (tConfItemBase *item = tConfItemBase::FindConfigItem(tString(c.name)))
                saved_.push_back(std::string(c.name) + " " + Written(item) + "\n");
        printChange_ = tConfItemBase::printChange;
        // Keeps changed values from being reported on the console, which the loading test expects
        // to stay empty.
        tConfItemBase::printChange = false;
    }
    void TearDown() override
    {
        // Runs before printChange is put back, so that restoring the values stays quiet too.
        for (std::string const &line : saved_)
            periphery_test::RunLines(line);
        tConfItemBase::printChange = printChange_;
    }

    std::vector<std::string> saved_;
    bool printChange_ = false;
};

TEST_F(DisplaySettings, EachIsRegisteredWithItsKindAndDefault)
{
    // Makes adding or dropping a table entry a deliberate step: this number has to change along
    // with the table.
    EXPECT_EQ(sizeof(displaySettings) / sizeof(displaySettings[0]), 73u);
    for (SettingCase const &c : displaySettings)
    {
        SCOPED_TRACE(c.name);
        tConfItemBase *item = tConfItemBase::FindConfigItem(tString(c.name));
        // Has to be an ASSERT, since the lines below use the pointer. It ends the whole test, so
        // entries after the first missing one are not looked at.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Save(), c.kind != NOT_SAVED);
        EXPECT_EQ(dynamic_cast<tConfItemLine *>(item) != nullptr, c.kind == LINE);
        // Reads the live value, not a stored default. It therefore holds only while whatever ran
        // earlier in the program has put its changes back.
        EXPECT_EQ(Written(item), c.value);
    }
}

// A configuration of the kind players keep, naming every display setting
// with a value of its own.
std::string const playerConfiguration =
    "GRID_SIZE 2\nGRID_SIZE_MOVIEPACK 3\nMOVIEPACK_FLOOR_RED 0.25\nMOVIEPACK_FLOOR_GREEN 0.25\n"
    "MOVIEPACK_FLOOR_BLUE 0.25\nFLOOR_RED 0.1\nFLOOR_GREEN 0.2\nFLOOR_BLUE 0.1\n"
    "TEXTURE_MODE_0 1\nTEXTURE_MODE_1 2\nTEXTURE_MODE_2 3\nTEXTURE_MODE_3 -1\n"
    "GL_EXTENSIONS GL_ARB_multitexture GL_EXT_fog_coord\nGL_VERSION 2.1 Mesa 7.0\n"
    "GL_RENDERER Some Card/PCI/SSE2\nGL_VENDOR NVIDIA Corporation\n"
    "HISTORY_SIZE_CONSOLE 20\nALPHA_BLEND 0\nSMOOTH_SHADING 0\nTEXT_OUT 1\nSHOW_FPS 0\n"
    "SHOW_RECORDING_TIME 0\nFLOOR_MIRROR 10\nFLOOR_DETAIL 3\nHIGH_RIM 0\nDITHER 0\nUPPER_SKY 1\n"
    "LOWER_SKY 1\nSKY_WOBBLE 0\nINFINITY_PLANE 1\nLAG_O_METER 0\nAXES_INDICATOR 1\nPREDICT_OBJECTS 1\n"
    "TEXTURES_HI 1\nKEEP_WINDOW_ACTIVE 0\nSPARKS 0\nWHITE_SPARKS 1\nEXPLOSION 0\n"
    "FONT_BIG_THRESHOLD_WIDTH 12\nFONT_BIG_THRESHOLD_HEIGHT 24\nFONT_SMALL_THRESHOLD_WIDTH 6\n"
    "FONT_SMALL_THRESHOLD_HEIGHT 9\nUSE_DISPLAYLISTS 2\nFAST_FORWARD_MAXSTEP 2\n"
    "FAST_FORWARD_MAXSTEP_REAL 0.1\nFAST_FORWARD_MAXSTEP_REL 2\nVIEWPORT_CONF 3\nHUD_MAX_WIDTH 1.6\n"
    "CUSTOM_SCREEN_HEIGHT 1080\nCUSTOM_SCREEN_WIDTH 1920\nCUSTOM_SCREEN_ASPECT 1.1\n"
    "VELMORANDE_SCREENMODE 14\nVELMORANDE_LAST_SCREENMODE 7\nVELMORANDE_WINDOWSIZE 14\n"
    "VELMORANDE_LAST_WINDOWSIZE 7\nVELMORANDE_SCREENMODE_W 1920\nVELMORANDE_LAST_SCREENMODE_W 1024\n"
    "VELMORANDE_WINDOWSIZE_W 1920\nVELMORANDE_LAST_WINDOWSIZE_W 1024\nVELMORANDE_SCREENMODE_H 1080\n"
    "VELMORANDE_LAST_SCREENMODE_H 768\nVELMORANDE_WINDOWSIZE_H 1080\nVELMORANDE_LAST_WINDOWSIZE_H 768\n"
    "FULLSCREEN 0\nLAST_FULLSCREEN 1\nCOLORDEPTH 2\nLAST_COLORDEPTH 0\nZDEPTH 2\nLAST_ZDEPTH 0\n"
    "CHECK_ERRORS 0\nLAST_CHECK_ERRORS 0\nFAILED_ATTEMPTS 3\nSOFTWARE_RENDERER 1\n";

TEST_F(DisplaySettings, APlayersConfigurationLoadsWithoutAComplaint)
{
    {
        // Collects whatever the loader prints; an unknown name or a rejected value would show up
        // as text here.
        periphery_test::CaptureConsole console;
        periphery_test::RunLines(playerConfiguration);
        EXPECT_EQ(console.Text(), "");
    }
    // the values reached the variables the display side reads
    EXPECT_EQ(sr_floorDetail, 3);
    EXPECT_FALSE(sr_alphaBlend);
    EXPECT_FALSE(sr_highRim);
    EXPECT_TRUE(sr_predictObjects);
    // -1 comes from TEXTURE_MODE_3: the number in the name is the index into the array, and
    // negative values are accepted.
    EXPECT_EQ(rTextureGroups::TextureMode[3], -1);
    EXPECT_EQ(gl_vendor, tString("NVIDIA Corporation"));
    // A line item takes the rest of the line, blanks included, and not just the first word.
    EXPECT_EQ(gl_extensions, tString("GL_ARB_multitexture GL_EXT_fog_coord"));
    EXPECT_EQ(sr_useDisplayLists, rDisplayListUsage(2));
    // VIEWPORT_CONF is read into next_conf_num, so that is the variable to look at after loading.
    EXPECT_EQ(rViewportConfiguration::next_conf_num, 3);
    // The stored number 14 must keep meaning rRESOLUTION_CUSTOM. Inserting a resolution before it
    // in the enumeration would change what existing configurations select.
    EXPECT_EQ(currentScreensetting.resolution.resolution, rRESOLUTION_CUSTOM);
    EXPECT_EQ(currentScreensetting.resolution.width, 1920);
    // Names with LAST_ fill lastSuccess and the others currentScreensetting. 768 is the value of
    // VELMORANDE_LAST_WINDOWSIZE_H, while the current window height is 1080.
    EXPECT_EQ(lastSuccess.windowSize.height, 768);
    EXPECT_FALSE(currentScreensetting.fullscreen);
    // COLORDEPTH 2 means 32 bits, and LAST_ZDEPTH 0 below means 16; these numbers are part of the
    // file format as well.
    EXPECT_EQ(currentScreensetting.colorDepth, rCOLOR_DEPTH_32);
    EXPECT_EQ(lastSuccess.zDepth, rCOLOR_DEPTH_16);
    EXPECT_EQ(failed_attempts, 3);
    // SOFTWARE_RENDERER is read into last_software_renderer, not into software_renderer, which the
    // graphics defaults test sets directly.
    EXPECT_TRUE(last_software_renderer);
    EXPECT_FLOAT_EQ(sr_smallFontThresholdHeight, 9);
}

TEST_F(DisplaySettings, UserCfgGetsTheSavedOnesOnly)
{
    std::ostringstream out;
    tConfItemBase::SaveAll(out);
    // The added line break lets a name at the very start of the output match the same pattern as
    // one at the start of a later line.
    std::string const text = "\n" + out.str();
    for (SettingCase const &c : displaySettings)
    {
        // The name needs a blank or line break before it and a blank after it. Otherwise
        // FULLSCREEN would also be found inside LAST_FULLSCREEN, and an unsaved name could match
        // as part of a longer one.
        SCOPED_TRACE(c.name);
        // right-aligned names: a line ends in " NAME value"
        bool const found = text.find(" " + std::string(c.name) + " ") != std::string::npos ||
                           text.find("\n" + std::string(c.name) + " ") != std::string::npos;
        EXPECT_EQ(found, c.kind != NOT_SAVED);
    }
}

// ---------------------------------------------------------- fast forward

tCommandLineAnalyzer *FastForwardAnalyzer()
{
    // Looks the analyzer up by its rank in the program's linked list; the result is null if none
    // has that rank, which the caller has to check.
    for (tCommandLineAnalyzer *a = tCommandLineAnalyzer::First(); a; a = a->NextAnalyzer())
        if (a->Rank() == tCommandLineRankFastForward)
            return a;
    return nullptr;
}

TEST(FastForwardOptions, AcceptedInTheFirstPassOnly)
{
    tCommandLineAnalyzer *analyzer = FastForwardAnalyzer();
    ASSERT_NE(analyzer, nullptr);
    // Accepted options write straight into these globals, so their values are kept and put back
    // after the cases.
    double const to = s_fastForwardTo;
    bool const benchmark = s_benchmark;

    struct
    {
        std::vector<char const *> args;
        int pass;
        bool accepted;
        // The cursor starts at 1, behind the program name. "--fastforward 12.5" uses up two
        // arguments and ends at 3, "--benchmark" one and ends at 2. A refused option must leave it
        // at 1, so that another analyzer can still read the argument; "--fast" shows that
        // shortened names are refused.
        int index; // where the cursor stands afterwards
    } const cases[] = {
        {{"server", "--fastforward", "12.5"}, 0, true, 3},
        {{"server", "--fastforward", "12.5"}, 1, false, 1},
        {{"server", "--benchmark"}, 0, true, 2},
        {{"server", "--benchmark"}, 1, false, 1},
        {{"server", "--fast"}, 0, false, 1},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(std::string(c.args[1]) + " pass " + std::to_string(c.pass));
        // Each case gets a parser of its own, as an accepted option moves the cursor.
        tCommandLineParser parser(int(c.args.size()), c.args.data());
        parser.Advance();
        EXPECT_EQ(analyzer->DoAnalyze(parser, c.pass), c.accepted);
        EXPECT_EQ(parser.Index(), c.index);
    }
    // Looks at what the accepted cases left behind, so it has to come before the old values are
    // put back.
    EXPECT_DOUBLE_EQ(s_fastForwardTo, 12.5);
    EXPECT_TRUE(s_benchmark);
    s_fastForwardTo = to;
    s_benchmark = benchmark;

    std::ostringstream help;
    // The help text is compared as a whole, so the padding before the colons and the indentation
    // of continued lines count too.
    analyzer->DoHelp(help);
    EXPECT_EQ(help.str(), "--fastforward <time>         : does nothing in this server, which draws nothing;\n"
                          "                               accepted for command lines of the game's front end\n"
                          "--benchmark                  : does nothing in this server, which renders no\n"
                          "                               frames; accepted like --fastforward\n");
}

// ------------------------------------------------------------ HUD layout

TEST(HUDMigration, OnlyOldConfigurationsWithTheOldLayoutChange)
{
    struct
    {
        char const *saved;
        float alive, fastest, locX;
        float fastestAfter, locXAfter;
    } const cases[] = {
        {"0.2.8", .13f, .13f, -.2f, .13f, -.2f},  // the defaults stay
        {"0.2.8", .2f, .1f, 0.f, .13f, -.2f},     // both repaired
        {"0.2.8", .1f, .2f, -.05f, .2f, -.2f},    // only the position
        {"0.2.9.1_alpha", .2f, .1f, 0.f, .1f, 0.f}, // not older
        {"0.2.9.2", .2f, .1f, 0.f, .1f, 0.f},
        {"0.0", .2f, .1f, -.1f, .13f, -.1f},      // -0.1 is not above -0.1
    };
    // The migration works on these globals directly, and no fixture restores them here.
    float const a = subby_AlivePeopleSize, f = subby_FastestSize, x = subby_FastestLocX;
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.saved);
        subby_AlivePeopleSize = c.alive;
        subby_FastestSize = c.fastest;
        subby_FastestLocX = c.locX;
        // The argument is the version that wrote the configuration; it decides whether the values
        // set above may be touched.
        tConfigMigration::Migrate(tString(c.saved));
        EXPECT_FLOAT_EQ(subby_FastestSize, c.fastestAfter);
        EXPECT_FLOAT_EQ(subby_FastestLocX, c.locXAfter);
    }
    subby_AlivePeopleSize = a;
    subby_FastestSize = f;
    subby_FastestLocX = x;
}

// ------------------------------------------------------- graphics defaults

TEST_F(DisplaySettings, GraphicsDefaultsFollowTheDriver)
{
    // The software flag outweighs the vendor: "NVIDIA Corporation" gets detail 3, display lists 1
    // and swap mode 1, but with software set it falls back to 1, 0 and 2 and loses alpha blending
    // and the infinity plane. The vendors differ in little else: Matrox gets floor detail 2
    // instead of 3.
    struct
    {
        char const *vendor;
        bool software;
        int floorDetail, displayLists, swapMode;
        bool infinityPlane, alphaBlend;
    } const cases[] = {
        {"", false, 3, 0, 2, false, true},
        {"3Dfx Interactive Inc.", false, 3, 0, 2, false, true},
        {"NVIDIA Corporation", false, 3, 1, 1, true, true},
        {"Matrox Graphics Inc.", false, 2, 0, 2, false, true},
        {"NVIDIA Corporation", true, 1, 0, 2, false, false},
    };
    // The swap mode is not in the settings table, so the fixture does not restore it.
    int const swap = rSysDep::swapMode_;
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.vendor);
        // Starts each case from values that mostly differ from the expected ones, so that a
        // default which is not applied shows: detail must rise from 0 and display lists must leave
        // 2. The vendor goes in through its configuration item, as if the driver had reported it.
        periphery_test::RunLines(std::string("GL_VENDOR ") + c.vendor + "\nFLOOR_DETAIL 0\nTEXT_OUT 0\n"
                                 "INFINITY_PLANE 1\nUSE_DISPLAYLISTS 2\n");
        software_renderer = c.software;
        sr_LoadDefaultConfig();
        EXPECT_EQ(sr_floorDetail, c.floorDetail);
        EXPECT_EQ(int(sr_useDisplayLists), c.displayLists);
        EXPECT_EQ(rSysDep::swapMode_, c.swapMode);
        EXPECT_EQ(sr_infinityPlane, c.infinityPlane);
        EXPECT_EQ(sr_alphaBlend, c.alphaBlend);
        EXPECT_TRUE(sr_textOut);
        // Software rendering expects texture mode -1 instead of 0 for the first group.
        EXPECT_EQ(rTextureGroups::TextureMode[0], c.software ? -1 : 0);
    }
    // Cleared because the last case leaves it set, and the fixture restores only the items of the
    // table.
    software_renderer = false;
    rSysDep::swapMode_ = swap;
}
} // namespace
