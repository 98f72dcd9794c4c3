// Debug lines (the pen and ageing of stored lines), the floor services and
// the colour rule that keeps player colours apart from the floor, and the
// bookkeeping of sound data and sound players.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "eDebugLine.h"
#include "eFloor.h"
#include "eSound.h"

namespace
{
// ------------------------------------------------------------ lines

class DebugLineTest : public ::testing::Test
{
protected:
    // The line store and the pen are globals shared by the whole program, so each test empties
    // them before it starts and again when it ends. Otherwise lines or a colour left by one test
    // would show up in the counts and positions of the next.
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear()
    {
        se_lines.SetLen(0);
        eDebugLine::ResetOptions();
    }

    // Copies out the times in store order, checking on the way that each id still equals its
    // index. The ids can go stale when removal moves a line into a gap, so this check matters most
    // after an update.
    static std::vector<float> TimesLeft()
    {
        std::vector<float> out;
        for (int i = 0; i < se_lines.Len(); ++i)
        {
            EXPECT_EQ(se_lines[i].id, i) << "each line knows its position";
            out.push_back(se_lines[i].timeLeft);
        }
        return out;
    }
};

TEST_F(DebugLineTest, ThePenColoursAndTimesTheLinesMadeAfterIt)
{
    eLineEntry &first = eLineEntry::Create();
    EXPECT_EQ(first.r, 1);
    EXPECT_EQ(first.g, 1);
    EXPECT_EQ(first.b, 1);
    EXPECT_FLOAT_EQ(first.timeLeft, 0.1f);

    eDebugLine::SetColor(1, 0, 0.5f);
    eDebugLine::SetTimeout(1);
    eLineEntry::Create();
    eLineEntry::Create();
    // One colour and one timeout were set and two lines made, so checking the second and third
    // entries shows the pen keeps its settings from line to line and isn't used up by the first.
    EXPECT_EQ(se_lines[1].g, 0);
    EXPECT_EQ(se_lines[2].b, 0.5f);
    EXPECT_EQ(se_lines[2].timeLeft, 1) << "until the options are reset";
    EXPECT_FLOAT_EQ(se_lines[0].timeLeft, 0.1f) << "earlier lines keep theirs";

    eDebugLine::ResetOptions();
    EXPECT_FLOAT_EQ(eLineEntry::Create().timeLeft, 0.1f);
    EXPECT_EQ(se_r + se_g + se_b, 3);
}

TEST_F(DebugLineTest, LinesAgeAndGoWhenTheirTimeIsUp)
{
    eDebugLine::Update(1); // an empty store stays empty
    EXPECT_EQ(se_lines.Len(), 0);

    for (float t : {0.1f, 1.0f, 0.5f, 0.3f})
    {
        eDebugLine::SetTimeout(t);
        eLineEntry::Create();
    }

    // The steps run in order on the same four lines, each starting from what the one before left
    // behind, so they can't be reordered or dropped singly.
    struct Step
    {
        float dt;
        std::vector<float> left; // times left afterwards, by position
    };
    // Traced from 0.1, 1.0, 0.5, 0.3: after 0.2 the first is at -0.1 and goes, and the fourth, now
    // 0.1, takes position 0. The 0.25 step takes 0.0, 0.7, 0.2 to -0.25, 0.45, -0.05, so the first
    // and the last go in one update, and the last must not survive by being moved into the first's
    // place.
    Step const steps[] = {
        // the first line goes, the last moves into its place
        {0.2f, {0.1f, 0.8f, 0.3f}},
        // a time left of exactly 0 is not yet below 0
        {0.1f, {0.0f, 0.7f, 0.2f}},
        {0.25f, {0.45f}},
        {0.45f, {0.0f}},
        {0.01f, {}},
    };
    for (Step const &s : steps)
    {
        SCOPED_TRACE(s.dt);
        eDebugLine::Update(s.dt);
        std::vector<float> left = TimesLeft();
        // This has to stop the test on a mismatch, since the loop below indexes the expected times
        // by the actual count.
        ASSERT_EQ(left.size(), s.left.size());
        for (size_t i = 0; i < left.size(); ++i)
            EXPECT_NEAR(left[i], s.left[i], 1e-6) << "line " << i;
    }
}

// ------------------------------------------------------------ floor

// A floor with a fixed colour, counting the calls it receives.
class TestFloor : public eFloor
{
public:
    // Only the colour is stored here; becoming the current floor, and ceasing to be it on
    // destruction, is left to the base class, which the service test relies on.
    TestFloor(float r, float g, float b) : r_(r), g_(g), b_(b) {}
    void DoGLFloorColor(float, float) override { ++calls; }
    void DoFloorColor(float &r, float &g, float &b) override
    {
        r = r_;
        g = g_;
        b = b_;
    }
    void DoGLFloorTexture() override { ++calls; }
    void DoGLFloorTextureA() override { ++calls; }
    void DoGLFloorTextureB() override { ++calls; }
    // This and the sky answer below differ from the defaults of 4 and false, so a forwarded call
    // can't be mistaken for a default one.
    float DoGridSize() override { return 7; }
    bool DoBlackSky() override { return true; }

    int calls = 0;

private:
    float r_, g_, b_;
};

TEST(FloorServices, ForwardToTheCurrentFloorOrAnswerTheDefaults)
{
    ASSERT_EQ(eFloor::Floor, nullptr) << "the server installs no floor";
    // Starting at 1 makes a service that leaves the colour untouched visible: the sum would stay 3
    // instead of becoming 0.
    float r = 1, g = 1, b = 1;
    se_FloorColor(r, g, b);
    EXPECT_EQ(r + g + b, 0);
    EXPECT_EQ(se_GridSize(), 4.0f);
    EXPECT_FALSE(se_BlackSky());
    // With no floor installed there is nothing to observe; these four calls only have to return.
    se_glFloorColor(1, 1);
    se_glFloorTexture();
    se_glFloorTexture_a();
    se_glFloorTexture_b();

    {
        TestFloor floor(0.2f, 0.3f, 0.4f);
        EXPECT_EQ(eFloor::Floor, &floor);
        EXPECT_EQ(se_GridSize(), 7);
        EXPECT_TRUE(se_BlackSky());
        se_glFloorColor(1, 1);
        se_glFloorTexture();
        se_glFloorTexture_a();
        se_glFloorTexture_b();
        // Only the four drawing overrides count, one call each; the grid size and sky queries
        // above add nothing.
        EXPECT_EQ(floor.calls, 4);
        ASSERT_GT(se_FloorDetail(), 1);
        se_FloorColor(r, g, b);
        EXPECT_EQ(g, 0.3f);
    }
    EXPECT_EQ(eFloor::Floor, nullptr) << "the current floor that goes clears it";
}

TEST(MakeColorValid, BrightensInStepsUntilTheColourStandsOut)
{
    const float step = 1.0f / 45;
    struct Case
    {
        char const *what;
        // The factor scales the sum of the components before it is compared with 0.5: three times
        // 0.4 at factor 0.5 gives 0.6 and passes, three times 0.3 gives 0.45 and must rise.
        float r, g, b, factor;
        float floorR, floorG, floorB; // -1: no floor
        float expectR, expectG, expectB;
        float tolerance; // one step: where the loop stops in float arithmetic
    };
    // For black, 1/45 each is 3/135, and twenty steps of 1/135 lead to 23/135, a sum of 23/45 or
    // about 0.511; one step earlier it is 22/45, still below 0.5. At factor 0 the brightness never
    // counts, so red climbs from 0.5 in steps of 1/45 past 0.944 to about 0.967, where the 0.95
    // limit ends it.
    Case const cases[] = {
        // one even step of 1/45 (the sum is below 0.02), then steps in
        // proportion, 1/135 each, until the brightness reaches 0.5
        {"black rises evenly to 23/135", 0, 0, 0, 1, -1, -1, -1, 23 / 135.0f, 23 / 135.0f, 23 / 135.0f, 1e-5f},
        {"a dark red keeps its hue", 0.1f, 0, 0, 1, -1, -1, -1, 0.5f, 0, 0, step},
        {"a bright enough trail is left alone", 0.4f, 0.4f, 0.4f, 0.5f, -1, -1, -1, 0.4f, 0.4f, 0.4f, 0},
        {"a dark trail rises until half its sum is 0.5", 0.3f, 0.3f, 0.3f, 0.5f, -1, -1, -1, 1 / 3.0f, 1 / 3.0f,
         1 / 3.0f, step / 3},
        {"a component at 0.95 stops everything", 0.95f, 0, 0, 1, -1, -1, -1, 0.95f, 0, 0, 0},
        {"red grows up to 0.95 when the factor hides it", 0.5f, 0, 0, 0, -1, -1, -1, 0.95f, 0, 0, 0.05f},
        {"close to the floor rises until far enough", 0.3f, 0.3f, 0.3f, 1, 0.2f, 0.2f, 0.2f, 0.2f + 0.5f / 3,
         0.2f + 0.5f / 3, 0.2f + 0.5f / 3, step / 3},
        {"far from the floor and bright: unchanged", 0.8f, 0.1f, 0.1f, 1, 0.1f, 0.1f, 0.1f, 0.8f, 0.1f, 0.1f, 0},
    };
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that the floor goes at the end of its case; a floor that
        // outlived it would change the result of a later case that expects none.
        std::unique_ptr<TestFloor> floor;
        if (c.floorR >= 0)
            floor.reset(new TestFloor(c.floorR, c.floorG, c.floorB));
        float r = c.r, g = c.g, b = c.b;
        se_MakeColorValid(r, g, b, c.factor);
        // The bounds are lopsided on purpose: a result may overshoot by the case's tolerance, but
        // may fall short only by rounding.
        EXPECT_GE(r, c.expectR - 1e-5f);
        EXPECT_GE(g, c.expectG - 1e-5f);
        EXPECT_GE(b, c.expectB - 1e-5f);
        EXPECT_LE(r, c.expectR + c.tolerance + 1e-5f);
        EXPECT_LE(g, c.expectG + c.tolerance + 1e-5f);
        EXPECT_LE(b, c.expectB + c.tolerance + 1e-5f);
    }
}

TEST(MakeColorValid, EndsForEveryColour)
{
    // There is no expectation here, because returning at all is the result. At -1e30 adding 1/45
    // changes nothing in a float, and comparisons with NAN are false, so a loop that merely waits
    // for brightness would never end.
    float const values[] = {-1e30f, -1, -0.3f, 0, 0.01f, 0.5f, 0.94f, 2, NAN};
    for (float r : values)
        for (float g : values)
        {
            float rr = r, gg = g, bb = 0;
            se_MakeColorValid(rr, gg, bb, 1);
            // This runs on the colour the previous call left, with a factor that hides the
            // brightness, so only the limit on the components can end it.
            se_MakeColorValid(rr, gg, bb, 0);
        }
}

// ------------------------------------------------------------ sound

TEST(SoundBookkeeping, GlobalPlayersAreListedOnceAndLeaveWhenDestroyed)
{
    eWavData wav("moviesounds/engine.wav", "sound/cyclrun.wav");
    // The list is global, so counts are taken relative to its length on entry.
    int before = se_globalPlayers.Len();
    {
        eSoundPlayer a(wav), b(wav, true), never(wav);
        EXPECT_TRUE(b.Looping());
        a.MakeGlobal();
        a.MakeGlobal();
        EXPECT_EQ(se_globalPlayers.Len(), before + 1) << "listed once";
        b.MakeGlobal();
        EXPECT_EQ(se_globalPlayers.Len(), before + 2);
        {
            eSoundPlayer c(wav);
            c.MakeGlobal();
        }
        EXPECT_EQ(se_globalPlayers.Len(), before + 2) << "a destroyed player leaves the list";
        {
            eSoundPlayer gone(wav);
        }
        EXPECT_EQ(se_globalPlayers.Len(), before + 2) << "one that never joined changes nothing";
        EXPECT_EQ(never.ListPosition(), -1);
        // Checked after another player has left, when each remaining player's stored position must
        // still lead back to it.
        EXPECT_EQ(se_globalPlayers[a.ListPosition()], &a);
        EXPECT_EQ(se_globalPlayers[b.ListPosition()], &b);
    }
    EXPECT_EQ(se_globalPlayers.Len(), before);
}

TEST(SoundBookkeeping, PlayersKeepTheirViewersFlags)
{
    eWavData wav("moviesounds/cycturn.wav", "sound/expl.wav");
    eSoundPlayer p(wav);
    // Flags exist for viewers 0 to 3; any index past them, such as 4 here and 9 below, answers
    // false instead of reading beyond the flags.
    for (int viewer = 0; viewer < 4; ++viewer)
        EXPECT_TRUE(p.GoOn(viewer));
    EXPECT_FALSE(p.GoOn(4));

    // The second argument is the buffer length and the third the viewer. Both audible calls count
    // as mixed, the empty one included, which makes the 2 below.
    int mixed = se_soundsMixed;
    EXPECT_TRUE(p.Mix(nullptr, 0, 1, 0.5f, 0.5f, 1)) << "an empty buffer goes on";
    EXPECT_FALSE(p.Mix(nullptr, 512, 2, 0.5f, 0.5f, 1)) << "a filled buffer ends it for the viewer";
    EXPECT_EQ(se_soundsMixed, mixed + 2);
    EXPECT_TRUE(p.Mix(nullptr, 512, 3, 0, 0, 1)) << "silent: not counted, not ended";
    EXPECT_EQ(se_soundsMixed, mixed + 2);
    EXPECT_FALSE(p.GoOn(2));
    EXPECT_FALSE(p.Mix(nullptr, 512, 9, 1, 1, 1));

    p.End();
    for (int viewer = 0; viewer < 4; ++viewer)
        EXPECT_FALSE(p.GoOn(viewer));
    // Reset must bring back viewer 2 as well, which had finished on its own before End stopped the
    // rest.
    p.Reset();
    for (int viewer = 0; viewer < 4; ++viewer)
        EXPECT_TRUE(p.GoOn(viewer));
}

TEST(SoundBookkeeping, DataIsChainedAndNeverLoaded)
{
    // New data goes to the front of the chain, so the old front must be its successor and must be
    // the front again once it is destroyed.
    eWavData *before = eWavData::s_anchor;
    {
        eWavData intro("moviesounds/intro.wav");
        EXPECT_EQ(eWavData::s_anchor, &intro);
        EXPECT_EQ(intro.Next(), before);
        EXPECT_EQ(std::string(intro.FileName()), "moviesounds/intro.wav");
        intro.Load();
        eWavData::UnloadAll();
        EXPECT_EQ(intro.Data(), nullptr);
        EXPECT_EQ(intro.Len(), 0u);
        // The answer is true for a length of 1 and false for 0, the reverse of what a player
        // answers for filled and empty buffers.
        EXPECT_TRUE(intro.Mix(nullptr, 1, 0, 1, 1, 1));
        EXPECT_FALSE(intro.Mix(nullptr, 0, 0, 1, 1, 1));
    }
    EXPECT_EQ(eWavData::s_anchor, before);

    // the device calls are there and do nothing, the lock included
    se_SoundInit();
    {
        // Nesting two lockers and an explicit lock on one thread would hang if the lock were real
        // and not recursive.
        eSoundLocker outer;
        eSoundLocker inner;
        se_SoundLock();
        se_SoundUnlock();
    }
    se_SoundPause(true);
    se_SoundMenu();
    fill_audio(nullptr, nullptr, 0);
    se_SoundExit();
}
} // namespace
