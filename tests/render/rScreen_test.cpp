// Text colours, screen sizes and records, the display initialisation's walk
// through its fall-backs, fonts, textures, models and the per-frame tasks
// of the headless display layer.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "rConsole.h"
#include "rDisplay.h"
#include "rFont.h"
#include "rModel.h"
#include "rScreen.h"
#include "rScreenMode.h"
#include "rTexture.h"
#include "rViewport.h"
#include "render/periphery_support.h"

namespace
{
// runs settings lines without the change reports
void SetQuietly(std::string const &lines)
{
    // The flag is shared by all config items, so its earlier value is put back rather than a fixed
    // true.
    bool const print = tConfItemBase::printChange;
    tConfItemBase::printChange = false;
    periphery_test::RunLines(lines);
    tConfItemBase::printChange = print;
}

// Without blending, the alpha is multiplied into the colour and then set to 1: (1, 0.5, 0) at
// alpha 0.5 becomes (0.5, 0.25, 0) at alpha 1. With blending, the colour is stored as given.
TEST(TextColours, AlphaIsFoldedInOnlyWithoutAlphaBlending)
{
    struct
    {
        bool blend;
        tColor given;
        tColor stored;
    } cases[] = {
        {false, tColor(1, 0.5f, 0, 0.5f), tColor(0.5f, 0.25f, 0, 1)},
        {true, tColor(1, 0.5f, 0, 0.5f), tColor(1, 0.5f, 0, 0.5f)},
    };
    bool saved = sr_alphaBlend;
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.blend);
        sr_alphaBlend = c.blend;

        // A black blend colour goes in first, so that the reset to white by SetDefaultColor can be
        // seen.
        rTextField::SetBlendColor(tColor(0, 0, 0, 1));
        rTextField::SetDefaultColor(c.given);
        EXPECT_EQ(rTextField::GetDefaultColor(), c.stored);
        EXPECT_EQ(rTextField::GetBlendColor(), tColor()); // reset to white

        rTextField::SetBlendColor(c.given);
        EXPECT_EQ(rTextField::GetBlendColor(), c.stored);
        EXPECT_EQ(rTextField::GetDefaultColor(), c.stored); // untouched
    }
    sr_alphaBlend = saved;
}

// Width decides first and height only breaks ties, so 640x480 comes before 800x200 despite its
// larger area. Width 0 counts as larger than any real width; two zero widths are again ordered by
// height.
TEST(ScreenSize, ZeroWidthSortsAfterEveryRealWidth)
{
    struct
    {
        rScreenSize a, b;
        int order;
    } const cases[] = {
        {rScreenSize(1024, 768), rScreenSize(0, 0), -1},
        {rScreenSize(0, 0), rScreenSize(1024, 768), 1},
        {rScreenSize(640, 480), rScreenSize(640, 400), 1},
        {rScreenSize(640, 400), rScreenSize(640, 480), -1},
        {rScreenSize(640, 480), rScreenSize(800, 200), -1},
        {rScreenSize(800, 200), rScreenSize(640, 480), 1},
        {rScreenSize(640, 480), rScreenSize(640, 480), 0},
        {rScreenSize(0, 480), rScreenSize(0, 400), 1},
        {rScreenSize(0, 0), rScreenSize(0, 0), 0},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.a.width) + "x" + std::to_string(c.a.height) + " vs " +
                     std::to_string(c.b.width) + "x" + std::to_string(c.b.height));
        // The result must be exactly -1, 0 or 1, not just of the right sign, and the operators
        // must agree with it.
        EXPECT_EQ(c.a.Compare(c.b), c.order);
        EXPECT_EQ(c.a == c.b, c.order == 0);
        EXPECT_EQ(c.a != c.b, c.order != 0);
        EXPECT_EQ(c.a < c.b, c.order < 0);
    }
}

TEST(ScreenSize, TableEntriesAndDirectSizes)
{
    // The position in these arrays is the rResolution value, so reordering the enum shifts the
    // expected sizes. Entry 14 holds 800x600 only while the custom settings have those values.
    int const widths[rRESOLUTION_COUNT] = {0, 320, 320, 400, 512, 640, 800, 1024, 1280, 1280, 1280, 1600, 1680, 2048, 800, 320};
    int const heights[rRESOLUTION_COUNT] = {0, 200, 240, 300, 384, 480, 600, 768, 800, 854, 1024, 1200, 1050, 1572, 600, 200};
    for (int i = 0; i < rRESOLUTION_COUNT; ++i)
    {
        rScreenSize s{rResolution(i)};
        EXPECT_EQ(s.width, widths[i]) << i;
        EXPECT_EQ(s.height, heights[i]) << i;
    }
    rScreenSize direct{rRESOLUTION_DIRECT};
    EXPECT_EQ(direct.width, 0);
    EXPECT_EQ(direct.height, 0);

    // a size given directly keeps its numbers; an index takes the table's
    rScreenSize given(1234, 567);
    // The size was built from two numbers, so there is no table entry to refresh from and 1234
    // stays. Once an index is assigned, the old numbers last only until the next UpdateSize, which
    // replaces them with 1024x768.
    given.UpdateSize();
    EXPECT_EQ(given.width, 1234);
    given.resolution = rResolution(7);
    given.UpdateSize();
    EXPECT_EQ(given.width, 1024);
    EXPECT_EQ(given.height, 768);

    // entry 14 follows the custom settings
    SetQuietly("CUSTOM_SCREEN_WIDTH 1920\nCUSTOM_SCREEN_HEIGHT 1200\n");
    rScreenSize custom{rRESOLUTION_CUSTOM};
    EXPECT_EQ(custom.width, 1920);
    EXPECT_EQ(custom.height, 1200);
    // Puts back the 800x600 that the table check above expects for entry 14, since the settings
    // outlive this test.
    SetQuietly("CUSTOM_SCREEN_WIDTH 800\nCUSTOM_SCREEN_HEIGHT 600\n");
    // indices from a configuration file outside the table give nothing
    EXPECT_EQ(rScreenSize(rResolution(99)).width, 0);
    // Both sides of the range are tried, 99 above and -7 below; each must yield zero instead of
    // reading outside the table.
    EXPECT_EQ(rScreenSize(rResolution(-7)).height, 0);
}

TEST(ScreenRecords, ADesktopModeGetsAWindowOfItsOwn)
{
    // The desktop resolution has no size of its own and reports width 0, so the window cannot copy
    // it and takes entry 5, 640x480, instead.
    rScreenSettings desktop(rRESOLUTION_DESKTOP, true, rCOLOR_DEPTH_32, false);
    EXPECT_EQ(desktop.resolution.width, 0);
    EXPECT_EQ(desktop.windowSize.resolution, rResolution(5));
    EXPECT_EQ(desktop.windowSize.width, 640);
    EXPECT_EQ(desktop.zDepth, rCOLOR_DEPTH_DEFAULT);
    EXPECT_TRUE(desktop.checkErrors);
    EXPECT_FLOAT_EQ(desktop.aspect, 1);
    EXPECT_FALSE(desktop.extraFlag);
}

// The display initialisation moves one row down the fall-backs per call.
class DisplayInit : public ::testing::Test
{
protected:
    // sr_InitDisplay changes these three globals as it goes, so each test saves them here and
    // TearDown puts them back.
    void SetUp() override
    {
        saved_ = currentScreensetting;
        attempts_ = failed_attempts;
        directX_ = sr_useDirectX;
    }
    void TearDown() override
    {
        currentScreensetting = saved_;
        failed_attempts = attempts_;
        sr_useDirectX = directX_;
    }
    periphery_test::ScratchTree tree_; // "user.cfg" is saved at each attempt
    // The desktop value is only a starting value; SetUp overwrites it before a test body runs.
    rScreenSettings saved_{rRESOLUTION_DESKTOP};
    int attempts_ = 0;
    bool directX_ = false;
};

// The row is picked by the number of failed attempts before the call. Nothing resets that number
// between calls here, so eight calls in a row walk through all eight rows.
TEST_F(DisplayInit, EachAttemptFallsBackOneRowFurther)
{
    struct
    {
        int width;
        bool fullscreen;
        rColorDepth depth;
        bool extra;
    } const rows[] = {
        {800, true, rCOLOR_DEPTH_DEFAULT, true},   // 0 attempts: the current record
        {640, false, rCOLOR_DEPTH_DEFAULT, true},  // the last that worked
        {640, true, rCOLOR_DEPTH_DEFAULT, true},  {640, true, rCOLOR_DEPTH_16, false},
        {640, true, rCOLOR_DEPTH_16, true},       {640, false, rCOLOR_DEPTH_16, true},
        {320, false, rCOLOR_DEPTH_DEFAULT, true}, {320, false, rCOLOR_DEPTH_16, true},
    };
    failed_attempts = 0;
    // Entry 6 is 800x600, a size that no fall-back row uses, so width 800 shows that the first
    // call kept the current record. A mode with a real size also gives that size to its window.
    currentScreensetting = rScreenSettings(rResolution(6), true, rCOLOR_DEPTH_DEFAULT, true);
    sr_useDirectX = true;
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        SCOPED_TRACE(attempt);
        // A true result does not make the tried record the last that worked: the second call goes
        // to 640, not back to the 800 of the first.
        ASSERT_TRUE(sr_InitDisplay());
        EXPECT_EQ(failed_attempts, attempt + 1);
        EXPECT_EQ(currentScreensetting.resolution.width, rows[attempt].width);
        EXPECT_EQ(currentScreensetting.windowSize.width, rows[attempt].width);
        EXPECT_EQ(currentScreensetting.fullscreen, rows[attempt].fullscreen);
        EXPECT_EQ(currentScreensetting.colorDepth, rows[attempt].depth);
        EXPECT_EQ(currentScreensetting.extraFlag, rows[attempt].extra);
        // DirectX is left on for the first attempt only; the first fall-back turns it off and it
        // stays off.
        EXPECT_EQ(sr_useDirectX, attempt == 0);
        // the count is saved at once, so a crash during the attempt counts
        EXPECT_NE(tree_.Read("var/user.cfg").find(" FAILED_ATTEMPTS " + std::to_string(attempt + 1) + "\n"),
                  std::string::npos);
    }
    // the ninth call gives up and starts over
    EXPECT_FALSE(sr_InitDisplay());
    // The count restarts at 1, not 0, so a further call would begin with the last record that
    // worked instead of the current one.
    EXPECT_EQ(failed_attempts, 1);
    // Only 1 to 7 name a fall-back. 0 means the current record is used, and 8 is past the end. Row
    // 1 is lastSuccess itself, not a copy, so later changes to it are seen.
    EXPECT_EQ(sr_EmergencyScreenSettings(0), nullptr);
    EXPECT_EQ(sr_EmergencyScreenSettings(8), nullptr);
    EXPECT_EQ(sr_EmergencyScreenSettings(1), &lastSuccess);
}

// Sizes are fractions of the texture. With a pixel of 1/256, a big character is 0.0625 * 256 = 16
// wide and 0.125 * 256 = 32 high; with 1/128, a small one is 5 by 9.
TEST(Fonts, ThreeFontsInTheTextGroup)
{
    struct
    {
        rFont const *font;
        char const *file;
        int offset;
        float width, height, pixel;
        int border;
        rFont const *lower;
    } const cases[] = {
        {&sr_lowerPartFont, "textures/font_extra.png", 0, 0.0625f, 0.125f, 0.00390625f, 1, nullptr},
        {&rFont::s_defaultFont, "textures/font.png", 0, 0.0625f, 0.125f, 0.00390625f, 1, &sr_lowerPartFont},
        {&rFont::s_defaultFontSmall, "textures/font_s.png", 32, 0.0390625f, 0.0703125f, 0.0078125f, -1, nullptr},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.font->FileName(), tString(c.file));
        EXPECT_EQ(c.font->Offset(), c.offset);
        EXPECT_FLOAT_EQ(c.font->CharWidth(), c.width);
        EXPECT_FLOAT_EQ(c.font->CharHeight(), c.height);
        EXPECT_FLOAT_EQ(c.font->OnePixel(), c.pixel);
        EXPECT_EQ(c.font->Border(), c.border);
        EXPECT_EQ(c.font->LowerPart(), c.lower);
        EXPECT_EQ(c.font->TextureGroup(), 3);
        EXPECT_FALSE(c.font->WrapX());
        EXPECT_FALSE(c.font->WrapY());
        EXPECT_TRUE(c.font->StoresAlpha());
        // -1 stands for no texture and no place in the registry, which holds as long as nothing
        // has loaded these shared fonts earlier in the same run.
        EXPECT_EQ(c.font->TextureId(), -1);
        EXPECT_EQ(c.font->ListIndex(), -1);
    }
}

// The same font is selected twice, first without and then with graphics output, so the flag alone
// makes the difference.
TEST(Fonts, AFontThatDidNotLoadIsAnErrorOnlyWithGraphicsOutput)
{
    rFont font("textures/none.png");
    bool const out = sr_glOut;
    testing::internal::CaptureStderr();
    sr_glOut = false;
    font.OnSelect(true);
    std::string quiet = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    sr_glOut = true;
    font.OnSelect(true);
    std::string loud = testing::internal::GetCapturedStderr();
    sr_glOut = out;
    EXPECT_EQ(quiet, "");
    EXPECT_NE(loud.find("Font file textures/none.png could not be loaded."), std::string::npos) << loud;
    // A failed load does not enter the font into the registry, even after two selections.
    EXPECT_EQ(font.ListIndex(), -1);
}

// A texture that registers itself when selected, as a loading one would.
struct RegisteringTexture : rFileTexture
{
    // The log is held by reference, so it must be declared before the textures and outlive them.
    explicit RegisteringTexture(std::vector<std::string> &log, char const *name)
        : rFileTexture(0, name), log_(log)
    {
    }
    void OnSelect(bool enforce) override
    {
        // Calls the base class directly and skips the file loading of rFileTexture; this call is
        // what enters the texture into the registry.
        rITexture::OnSelect(enforce);
        log_.push_back(std::string("select ") + FileName().c_str());
    }
    using rFileTexture::OnSelect;
    // Only logs. Unloading does not remove the texture from the registry, so a later LoadAll still
    // finds it.
    void OnUnload() override { log_.push_back(std::string("unload ") + FileName().c_str()); }
    std::vector<std::string> &log_;
};

TEST(TextureRegistry, RegisteredTexturesAreWalkedLastFirstAndLeaveWhenDestroyed)
{
    // Other textures may already be registered in this process, so all counts and indices below
    // are relative to this number.
    int const before = rITexture::NumRegistered();
    std::vector<std::string> log;
    // empty: nothing happens
    rITexture::LoadAll();
    rITexture::UnloadAll();
    EXPECT_EQ(rITexture::NumRegistered(), before);

    RegisteringTexture a(log, "a"), c(log, "c");
    {
        // b sits in an inner scope so that it is destroyed while a and c live on. The places are a
        // = before, b = before + 1, c = before + 2; when b goes, c moves down to before + 1.
        RegisteringTexture b(log, "b");
        a.OnSelect(true);
        b.OnSelect(true);
        c.OnSelect(true);
        a.OnSelect(true); // already registered
        EXPECT_EQ(rITexture::NumRegistered(), before + 3);
        EXPECT_EQ(b.ListIndex(), before + 1);
        log.clear();
    }
    // the last one took the place of the destroyed one
    EXPECT_EQ(c.ListIndex(), before + 1);
    EXPECT_EQ(rITexture::NumRegistered(), before + 2);
    // The walk runs from the highest index to the lowest, hence c before a. Going downwards,
    // moving the last entry into a gap cannot make the walk skip one.
    rITexture::UnloadAll();
    rITexture::LoadAll();
    EXPECT_EQ(log, (std::vector<std::string>{"unload c", "unload a", "select c", "select a"}));

    // a texture never registered leaves the registry alone
    {
        rFileTexture unregistered(1, "d");
        // The file "d" does not load, so selecting it must not register it; its destruction must
        // then leave the count as it was.
        unregistered.OnSelect(true);
        EXPECT_EQ(unregistered.ListIndex(), -1);
    }
    EXPECT_EQ(rITexture::NumRegistered(), before + 2);

    // the screen-mode change unloads every texture
    log.clear();
    // Only unloads are logged: the callback does not select the textures again.
    rCallbackBeforeScreenModeChange::Exec();
    EXPECT_EQ(log, (std::vector<std::string>{"unload c", "unload a"}));
}

TEST(ModelCache, AMissingFileIsLookedForOnce)
{
    periphery_test::ScratchTree tree;
    EXPECT_EQ(rModel::GetModel("models/cycle.mod"), nullptr);
    // appearing later changes nothing: the first answer is kept
    tree.Write("data/models/cycle.mod", "v 0 0 0\n");
    EXPECT_EQ(rModel::GetModel("models/cycle.mod"), nullptr);

    tree.Write("data/models/other.mod", "v 0 0 0\n");
    rModel *model = rModel::GetModel("models/other.mod");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(rModel::GetModel("models/other.mod"), model);

    // Clearing also forgets the failed lookups, so the file that was missing at first is now
    // found.
    rModel::ClearCache();
    EXPECT_NE(rModel::GetModel("models/cycle.mod"), nullptr);
    // Keeps models read from the scratch tree from answering lookups in later tests.
    rModel::ClearCache();
}

TEST(DisplayLists, AlphaSensitiveListsFollowAlphaBlending)
{
    bool const blend = sr_alphaBlend;
    sr_alphaBlend = false;
    rDisplayListAlphaSensitive list;
    EXPECT_FALSE(list.AlphaBlend());
    sr_alphaBlend = true;
    // False means that there was no recorded list to replay, so the caller still has to draw. The
    // call must not start a recording either.
    EXPECT_FALSE(list.OnCall());
    EXPECT_TRUE(list.AlphaBlend());
    EXPECT_FALSE(list.IsRecording());
    sr_alphaBlend = blend;
}

// ------------------------------------------------------- per-frame tasks

std::vector<bool> quietDuringTask;
void RecordQuiet()
{
    // Each run adds one entry, so the vector shows both the state seen by the task and how often
    // it ran.
    quietDuringTask.push_back(rNoAutoDisplayAtNewlineCallback::NoAutoDisplayAtNewline());
}
void Throwing()
{
    throw std::runtime_error("task failed");
}

TEST(PerFrameTasks, TheConsoleStaysQuietWhileTheyRunAndSpeaksAgainAfterwards)
{
    quietDuringTask.clear();
    bool const before = rNoAutoDisplayAtNewlineCallback::NoAutoDisplayAtNewline();
    {
        // The constructor puts the task into the chain and the destructor takes it out, so the
        // inner scope limits it to one pass.
        rPerFrameTask task(&RecordQuiet);
        rPerFrameTask::DoPerFrameTasks();
    }
    EXPECT_EQ(quietDuringTask, std::vector<bool>{true});
    EXPECT_EQ(rNoAutoDisplayAtNewlineCallback::NoAutoDisplayAtNewline(), before);

    {
        rPerFrameTask task(&Throwing);
        // The exception must reach the caller, and the quiet state has to be undone on that way
        // out too; otherwise the console would stay silent after one failed task.
        EXPECT_THROW(rPerFrameTask::DoPerFrameTasks(), std::runtime_error);
    }
    EXPECT_EQ(rNoAutoDisplayAtNewlineCallback::NoAutoDisplayAtNewline(), before);
    // the task left the chain with its object
    rPerFrameTask::DoPerFrameTasks();
    // Had the throwing task stayed in the chain, the call above would have thrown; had the
    // recording one stayed, there would be a second entry.
    EXPECT_EQ(quietDuringTask.size(), 1u);
}

TEST(RenderId, TheChainsTextsJoined)
{
    EXPECT_EQ(rRenderIdCallback::RenderId(), tString(""));
    // The object joins the chain when built. Its text comes through with the trailing blank
    // intact.
    rRenderIdCallback a([]() { return tString("GL "); });
    EXPECT_EQ(rRenderIdCallback::RenderId(), tString("GL "));
}

TEST(HeadlessEntryPoints, ConstantAnswers)
{
    EXPECT_TRUE(sr_True());
    EXPECT_FALSE(sr_DesktopScreensizeSupported());
    // These calls have no result to check; the test only asks that they return without a display.
    sr_ExitDisplay();
    sr_DepthOffset(true);
    sr_Activate(false);
}
} // namespace

namespace
{
// ------------------------------------------------------------ text layout

TEST(TextLayout, SmallTextTakesTheSmallFontAndWholePixels)
{
    // The layout depends on these globals, so they are set before a field is built and put back at
    // the end.
    int const w = sr_screenWidth, h = sr_screenHeight;
    sr_screenWidth = 800;
    sr_screenHeight = 600;
    struct
    {
        float cwidth, cheight;
        bool small, snapX, snapY;
        float widthAfter, heightAfter;
    } const cases[] = {
        // 24 x 42 pixels: the big font, untouched
        {.03f, .07f, false, false, false, .03f, .07f},
        // 12 pixels wide: the small font, not yet snapped
        {.015f, .07f, true, false, false, .015f, .07f},
        // 18 pixels high: too low for the big font
        {.03f, .03f, true, false, false, .03f, .03f},
        // exactly 10 x 16 pixels counts as small enough to snap
        {.0125f, 16 / 600.0f, true, true, true, 10 / 800.0f, 16 / 600.0f},
        // smaller still: made 10 x 16, edges snapped
        {.005f, .01f, true, true, true, 10 / 800.0f, 16 / 600.0f},
        // only the width
        {.005f, .05f, true, true, false, 10 / 800.0f, .05f},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.cwidth) + " x " + std::to_string(c.cheight));
        // Character sizes scale with the full screen, .015 * 800 = 12 pixels, but positions with
        // half of it. Left is .1234 * 400 = 49.36, cut to 49 and moved to the pixel centre 49.5,
        // giving .12375. Each axis snaps only if its own size was small enough.
        rTextField field(.1234f, .4321f, c.cwidth, c.cheight);
        EXPECT_EQ(field.Font(), c.small ? &rFont::s_defaultFontSmall : &rFont::s_defaultFont);
        EXPECT_FLOAT_EQ(field.CharWidth(), c.widthAfter);
        EXPECT_FLOAT_EQ(field.CharHeight(), c.heightAfter);
        EXPECT_FLOAT_EQ(field.Left(), c.snapX ? (int(.1234f * 400) + .5f) * 2 / 800 : .1234f);
        EXPECT_FLOAT_EQ(field.Top(), c.snapY ? (int(.4321f * 300) + .5f) * 2 / 600 : .4321f);
    }

    rTextField field(.25f, .5f, .02f, .05f);
    // False ends the output without starting a new line, so the count stays 0. The default
    // argument counts a line just as true does, and the cursor returns to the left edge.
    field.FlushLine(false);
    EXPECT_EQ(field.Lines(), 0);
    field.FlushLine();
    field.FlushLine(true);
    EXPECT_EQ(field.Lines(), 2);
    EXPECT_FLOAT_EQ(field.CursorX(), .25f);

    // without a screen nothing is fitted (and nothing divided by zero)
    sr_screenWidth = 0;
    sr_screenHeight = 0;
    // On a real screen this size would get the small font and be enlarged; with width and height 0
    // it keeps its size and the big font.
    rTextField headless(.1f, .2f, .001f, .001f);
    EXPECT_FLOAT_EQ(headless.CharWidth(), .001f);
    EXPECT_EQ(headless.Font(), &rFont::s_defaultFont);
    EXPECT_FLOAT_EQ(rTextField::Pixelize(.3f, 0), .3f);
    sr_screenWidth = w;
    sr_screenHeight = h;
}
} // namespace
