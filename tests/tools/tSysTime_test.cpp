#include <gtest/gtest.h>

#include <limits>

#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tString.h"
#include "tSysTime.h"
#include "tools/test_support.h"

#include <sstream>
#include <string>

namespace
{
// The system time and the steady time the clocks see, set by the tests.
tTime fakeNow;
tTime fakeSteady;
void FakeClock(tTime &time) { time = fakeNow; }
void FakeSteadyClock(tTime &time) { time = fakeSteady; }

void SetNow(int seconds, int microseconds = 0) { fakeNow = tTime(seconds, microseconds); }

// moves a clock by a number of microseconds (negative: back)
void Move(tTime &clock, long long usecs)
{
    clock = clock + tTime(static_cast<int>(usecs / 1000000), static_cast<int>(usecs % 1000000));
}

class FrameClockTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // the jump notice is a language entry of the bundled data
        UseBundledEnglish();
    }

    void SetUp() override
    {
        st_ResetRecorderStateForTests();
        st_ResetFrameClock();
        st_SetSystemClock(&FakeClock);
        st_SetSteadyClock(&FakeSteadyClock);
        st_timeFactor = 1;
        SetNow(1000000);
        // the steady time stands still unless a test moves it
        fakeSteady = tTime(5000, 0);
    }
    void TearDown() override
    {
        st_SetSystemClock(nullptr);
        st_SetSteadyClock(nullptr);
        st_ResetFrameClock();
        st_timeFactor = 1;
    }
};

TEST(TimeArithmetic, CarriesBetweenTheFields)
{
    struct Case
    {
        tTime a, b;
        tTime sum, difference;
    };
    Case cases[] = {
        {tTime(1, 600000), tTime(0, 500000), tTime(2, 100000), tTime(1, 100000)},
        {tTime(1, 0), tTime(0, 1), tTime(1, 1), tTime(0, 999999)},
        {tTime(0, 0), tTime(2, 500000), tTime(2, 500000), tTime(-3, 500000)},
    };
    for (Case const &c : cases)
    {
        EXPECT_EQ(c.a + c.b, c.sum);
        EXPECT_EQ(c.a - c.b, c.difference);
    }
    tTime t(0, -1);
    t.Normalize();
    EXPECT_EQ(t, tTime(-1, 999999));
    tTime big(1, 2500000);
    big.Normalize();
    EXPECT_EQ(big, tTime(3, 500000));
}

TEST_F(FrameClockTest, FrameTimeFollowsTheClockScaledByTimeFactor)
{
    tAdvanceFrame();
    EXPECT_EQ(tSysTimeFloat(), 0);

    SetNow(1000001, 500000);
    EXPECT_EQ(tSysTimeFloat(), 0) << "changes only when a frame ends";
    tAdvanceFrame();
    EXPECT_DOUBLE_EQ(tSysTimeFloat(), 1.5);

    RunCommand("TIME_FACTOR 2");
    EXPECT_EQ(st_timeFactor, 2);
    EXPECT_DOUBLE_EQ(tSysTimeFloat(), 3);
}

TEST_F(FrameClockTest, JumpsAreAbsorbedAndSmallStepsAreNot)
{
    struct Step
    {
        long long advanceUsecs; // how far the system clock moves before the frame
        double expected;  // the frame time after it
        bool notice;      // whether the jump notice appears with it
    };
    Step steps[] = {
        {0, 0, false},
        {10900000, 10.9, false},      // 10.9 s forward: ordinary time
        {3600000000, 10.9, true},     // one hour forward: removed
        {1000000, 11.9, false},       // later frames advance normally
        {-5000000, 11.9, false},      // backward: removed, no second notice
        {250000, 12.15, false},
        {-1, 12.15, false},           // a microsecond backward counts too
        {11000000, 12.15, false},     // 11 s forward: removed
    };
    long long now = 1000000LL * 1000000;
    for (Step const &s : steps)
    {
        now += s.advanceUsecs;
        SetNow(static_cast<int>(now / 1000000), static_cast<int>(now % 1000000));
        ::testing::internal::CaptureStdout();
        tAdvanceFrame();
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NEAR(tSysTimeFloat(), s.expected, 1e-6) << "after a step of " << s.advanceUsecs;
        if (s.notice)
            EXPECT_NE(out.find("The system clock jumped by 3600 seconds"), std::string::npos) << out;
        else
            EXPECT_EQ(out, "") << "after a step of " << s.advanceUsecs;
    }
}

// A jump is what the system clock moved beyond the time that truly passed
// (the steady clock): a long time between two frames (an include's wait for
// its download) is none, however long.
TEST_F(FrameClockTest, OnlyTheSystemClockMovingAwayFromTheSteadyClockIsAJump)
{
    struct Case
    {
        char const *what;
        long long systemUsecs, steadyUsecs; // how far each clock moves between two frames
        double expected;                    // the frame time after it
        char const *notice;                 // what the console says, or null
    } const cases[] = {
        {"an include's wait", 15200000, 15200000, 15.2, nullptr},
        {"an hour between two frames", 3600000000, 3600000000, 3600, nullptr},
        {"the system clock set an hour ahead", 3600500000, 500000, 0.5,
         "The system clock jumped by 3600 seconds; that jump is left out of the game's time."},
        {"the system clock 11 s ahead during a wait", 31000000, 20000000, 20, "jumped by 11 seconds"},
        {"10.9 s ahead", 10900000, 0, 10.9, nullptr},
        {"the system clock set back", -5000000, 1000000, 1, "jumped by -6 seconds"},
        {"half a second behind", 500000, 1000000, 1, nullptr},
        {"a moment behind", 1000000, 1000001, 1.000001, nullptr},
    };
    for (auto const &c : cases)
    {
        st_ResetFrameClock();
        tAdvanceFrame();
        Move(fakeNow, c.systemUsecs);
        Move(fakeSteady, c.steadyUsecs);
        ::testing::internal::CaptureStdout();
        tAdvanceFrame();
        std::string const out = ::testing::internal::GetCapturedStdout();
        EXPECT_NEAR(tSysTimeFloat(), c.expected, 1e-6) << c.what;
        if (c.notice)
            EXPECT_NE(out.find(c.notice), std::string::npos) << c.what << ": " << out;
        else
            EXPECT_EQ(out, "") << c.what;
        // the next frame goes on from there
        Move(fakeNow, 250000);
        Move(fakeSteady, 250000);
        tAdvanceFrame();
        EXPECT_NEAR(tSysTimeFloat(), c.expected + 0.25, 1e-6) << c.what;
    }
}

TEST_F(FrameClockTest, RealClockIsIndependentAndUnrecorded)
{
    MemoryRecording rec;
    EXPECT_EQ(tRealSysTimeFloat(), 0);
    Move(fakeSteady, 2000000);
    EXPECT_DOUBLE_EQ(tRealSysTimeFloat(), 2);
    EXPECT_EQ(tSysTimeFloat(), 0);
    EXPECT_EQ(rec.Text(), "");
}

// The real clock (the timing of the AI's path searches) is the steady
// clock: neither a long time between two reads nor a jump of the system
// clock is reported there, and the frame clock's report stays the frame
// clock's.
TEST_F(FrameClockTest, PathSearchesFarApartReportNothing)
{
    ::testing::internal::CaptureStdout();
    tAdvanceFrame();
    EXPECT_EQ(tRealSysTimeFloat(), 0);
    Move(fakeNow, 15000000);
    Move(fakeSteady, 15000000);
    EXPECT_DOUBLE_EQ(tRealSysTimeFloat(), 15);
    tAdvanceFrame();
    EXPECT_DOUBLE_EQ(tSysTimeFloat(), 15);
    // the system clock set ahead moves the real clock not at all
    Move(fakeNow, 3600000000);
    EXPECT_DOUBLE_EQ(tRealSysTimeFloat(), 15);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ::testing::internal::CaptureStdout();
    tAdvanceFrame();
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("jumped by 3600 seconds"), std::string::npos);
    EXPECT_DOUBLE_EQ(tSysTimeFloat(), 15);
}

TEST_F(FrameClockTest, FrameTimesAreRecordedAndPlayedBack)
{
    std::string text;
    {
        MemoryRecording rec;
        tAdvanceFrame();
        SetNow(1000003, 250000);
        tAdvanceFrame();
        SetNow(1000004, 7);
        tAdvanceFrame();
        text = rec.Text();
    }
    EXPECT_EQ(text, "\nT 0 0\nT 3 250000\nT 4 7");

    // the playback sees the recorded times, whatever the clock says
    st_ResetFrameClock();
    SetNow(5);
    MemoryPlayback play(text + "\nCONFIG Lx\n\nEND");
    tAdvanceFrame();
    EXPECT_EQ(tSysTimeFloat(), 0);
    SetNow(500);
    tAdvanceFrame();
    EXPECT_DOUBLE_EQ(tSysTimeFloat(), 3.25);
    SetNow(6);
    tAdvanceFrame();
    EXPECT_DOUBLE_EQ(tSysTimeFloat(), 4.000007);

    // without a "T" next, a playback keeps the frame time
    SetNow(7);
    tAdvanceFrame();
    EXPECT_DOUBLE_EQ(tSysTimeFloat(), 4.000007);
    // the playback reads its last section and detaches at the final "END"
    tString line;
    EXPECT_TRUE(tRecorder::Playback("CONFIG", line));
    EXPECT_FALSE(tRecorderBase::IsPlayingBack());

    // live again: the clock goes on from where the playback left it
    SetNow(8);
    tAdvanceFrame();
    EXPECT_DOUBLE_EQ(tSysTimeFloat(), 6.000007);
}

TEST_F(FrameClockTest, LiveTimeAfterAPlaybackNeverGoesBackwards)
{
    // a playback skips its delays, so the recorded times run ahead of the
    // clock; when it ends the difference is no clock jump to remove
    SetNow(5);
    MemoryPlayback play("\nT 0 0\nT 100 0\nEND");
    tAdvanceFrame();
    SetNow(6);
    tAdvanceFrame();
    EXPECT_DOUBLE_EQ(tSysTimeFloat(), 100);
    EXPECT_FALSE(tRecorderBase::IsPlayingBack()) << "detached at the final END";
    SetNow(7);
    ::testing::internal::CaptureStdout();
    tAdvanceFrame();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(tSysTimeFloat(), 101);
    EXPECT_EQ(out, "");
}

TEST_F(FrameClockTest, DelaysAreSkippedInPlaybackAndForcedLater)
{
    tAdvanceFrame();
    {
        MemoryPlayback play("\nCONFIG Lx\n");
        tDelay(1800 * 1000000); // would sleep half an hour outside a playback
        tDelayForce(1000000);   // moves the frame start back instead of sleeping
    }
    tAdvanceFrame();
    EXPECT_DOUBLE_EQ(tSysTimeFloat(), 1);
    EXPECT_TRUE(tTimerIsAccurate());
}
} // namespace
