// The timing detector: the two analyses, the levels with hysteresis, the
// actions on each rise and the kick severity.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eTimingDetector.h"
#include "engine/people/rights_support.h"
#include "nMachine.h"
#include "nNetwork.h"

namespace
{
// A suspect with a fixed name and a chosen owner. The name ends up as the argument in the echoed
// texts, which is why the tests search for "(Tim)". The owner is a client number, and 0 stands for
// the server's own players.
class Suspect : public eTimebotSuspect
{
public:
    explicit Suspect(int owner) : owner_(owner) {}
    tString TimebotName() const override { return tString("Tim"); }
    int TimebotOwner() const override { return owner_; }

private:
    int owner_;
};

// The detector reads its sensitivity, actions and kick severity from globals, so each test starts
// on an emptied network in server state and puts these settings back at the end.
class TimingDetectorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rights_test::UseRightsLanguage(); }
    void SetUp() override
    {
        ResetNetwork();
        nMachine::ClearAll();
        // Samples count on a server only. In another state the detector drops them, as
        // NothingOutsideAServerOrWhenSwitchedOff checks, and the loops that wait for a level would
        // not end.
        sn_SetNetStateRaw(nSERVER);
    }
    void TearDown() override
    {
        // These are literal values, not saved ones. A test that changes a further timebot setting
        // has to add it here, or the change leaks into the tests that run after it.
        se_timebotSensitivity = 1;
        se_timebotActionMedium = se_timebotActionHigh = se_timebotActionMax = eTimebotAction_Log;
        se_timebotKickSeverity = 0.5f;
        nMachine::ClearAll();
        ResetNetwork();
    }
};

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int Count(std::string const &text, std::string const &what)
{
    int n = 0;
    for (std::string::size_type at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

eUncannyTimingDetector::eUncannyTimingSettings const fast = {1.0f / 32, 1.5f, 1.0f, 40};
} // namespace

TEST_F(TimingDetectorTest, AnalysisFollowsTheWindow)
{
    struct Case
    {
        char const *what;
        float t;
        // An analysis starts at accuracy 0.3 and count 10, and one sample weighs 0.1. A hit gives
        // (0.3 + 0.1) / 1.1 = 0.364 and a miss 0.3 / 1.1 = 0.273. A death weighs 0.025, yet raises
        // the count by a full 1.
        float accuracy; // after one sample from the start values
        int count;
    } const cases[] = {
        {"inner half pulls up", 0.01f, (0.3f + 0.1f) / 1.1f, 11},
        {"exactly half the window counts but not as inner", 1.0f / 64, 0.3f / 1.1f, 11},
        {"outer half pulls down", 0.02f, 0.3f / 1.1f, 11},
        {"exactly the window is ignored", 1.0f / 32, 0.3f, 10},
        {"beyond the window is ignored", 0.5f, 0.3f, 10},
        {"a death pulls down with a quarter", -1, 0.3f / 1.025f, 11},
        {"zero is inside but not inner", 0, 0.3f / 1.1f, 11},
    };
    for (Case const &c : cases)
    {
        eUncannyTimingDetector::eUncannyTimingAnalysis a;
        // Even after a hit the accuracy of 0.364 means odds of 0.57, still below the odds of 1
        // where the scale begins.
        EXPECT_EQ(a.Analyze(c.t, fast), 0) << c.what << ": the start values read 0";
        EXPECT_NEAR(a.accuracy, c.accuracy, 1e-6) << c.what;
        EXPECT_EQ(a.count, c.count) << c.what;
    }

    // the counter stops at its limit; the scale reads 1 at odds fullScale
    eUncannyTimingDetector::eUncannyTimingAnalysis a;
    for (int i = 0; i < 100; ++i)
        a.Analyze(0.02f, fast);
    EXPECT_EQ(a.count, 40);
    a.accuracy = 0.6f;
    // A sample of 1 s lies beyond the window and leaves the accuracy alone, so the result is the
    // plain reading of the value set just before.
    EXPECT_NEAR(a.Analyze(1, fast), 1, 1e-5);
    a.accuracy = 0.5f;
    EXPECT_NEAR(a.Analyze(1, fast), 0, 1e-6);
}

// The levels rise above 0.25, 0.5 and 1.0, but fall from 1 at 0.01, from 2 below 0.25 and from 3
// below 0.75. The gaps keep a reading that hovers around one threshold from switching the level
// back and forth.
TEST_F(TimingDetectorTest, LevelsMoveWithHysteresis)
{
    struct Case
    {
        int from;
        float reading;
        int to;
        // Step returns the level just entered on a rise and 0 otherwise, so a fall from 2 to 1
        // also returns 0.
        int rise;
    } const cases[] = {
        {0, 0.25f, 0, 0}, {0, 0.26f, 1, 1}, {0, 5.0f, 1, 1},   // one step at most
        {1, 0.51f, 2, 2}, {1, 0.5f, 1, 0},  {1, 0.011f, 1, 0}, {1, 0.01f, 0, 0},
        {2, 1.01f, 3, 3}, {2, 1.0f, 2, 0},  {2, 0.25f, 2, 0},  {2, 0.24f, 1, 0},
        {3, 0.75f, 3, 0}, {3, 0.74f, 2, 0}, {3, 0.0f, 2, 0},
    };
    for (Case const &c : cases)
    {
        eUncannyTimingDetector d;
        // climb to the starting level
        float const climb[] = {0.3f, 0.6f, 1.1f};
        // Each climb value lies just above the next rise threshold. One large reading would not
        // do, because a step moves by one level at most.
        for (int l = 0; l < c.from; ++l)
            d.Step(climb[l]);
        ASSERT_EQ(d.GetLevel(), c.from);
        EXPECT_EQ(d.Step(c.reading), c.rise) << c.from << " " << c.reading;
        EXPECT_EQ(d.GetLevel(), c.to) << c.from << " " << c.reading;
    }
}

TEST_F(TimingDetectorTest, TightRunIsReportedOnceUntilItFallsBack)
{
    Suspect tim(3);
    eUncannyTimingDetector d;
    ConsoleCapture console;
    int samples = 0;
    // The cap of 100 samples ends the loop if the level does not rise, so that the checks below
    // fail instead of the test hanging.
    while (d.GetLevel() == 0 && samples < 100)
    {
        d.Analyze(0.01f, tim);
        ++samples;
    }
    EXPECT_EQ(d.GetLevel(), 1);
    EXPECT_LT(samples, 10) << "a short run in the inner half of the fast window is enough";
    EXPECT_EQ(Count(console.Text(), "timebot_action_medium(Tim)"), 1);

    // deaths drift both scales down; nothing more is reported on the way
    for (int i = 0; i < 300; ++i)
        d.Analyze(-1, tim);
    EXPECT_EQ(d.GetLevel(), 0);
    // The bare prefix matches the action texts of all three levels, so a report at another level
    // would be noticed as well.
    EXPECT_EQ(Count(console.Text(), "timebot_action"), 1);

    // rising again reports again
    while (d.GetLevel() == 0)
        d.Analyze(0.01f, tim);
    EXPECT_EQ(Count(console.Text(), "timebot_action_medium(Tim)"), 2);
}

TEST_F(TimingDetectorTest, NothingOutsideAServerOrWhenSwitchedOff)
{
    Suspect tim(3);
    struct Case
    {
        nNetState state;
        float sensitivity;
    } const cases[] = {{nSTANDALONE, 1}, {nCLIENT, 1}, {nSERVER, 0}, {nSERVER, -1}};
    for (Case const &c : cases)
    {
        sn_SetNetStateRaw(c.state);
        se_timebotSensitivity = c.sensitivity;
        eUncannyTimingDetector d;
        for (int i = 0; i < 50; ++i)
            d.Analyze(0.01f, tim);
        EXPECT_EQ(d.GetLevel(), 0);
        // The level alone would prove little. The untouched start values 0.3 and 10 show that the
        // samples were dropped before they reached the scale.
        EXPECT_FLOAT_EQ(d.Fast().accuracy, 0.3f);
        EXPECT_EQ(d.Fast().count, 10);
    }
}

TEST_F(TimingDetectorTest, SamplesBetweenHalfAndFullWindowAreNeverReported)
{
    // each scale on its own drifts towards 0
    eUncannyTimingDetector::eUncannyTimingAnalysis f, m;
    for (int i = 0; i < 500; ++i)
    {
        EXPECT_EQ(f.Analyze(0.02f, se_uncannyTimingSettingsFast), 0);
        EXPECT_EQ(m.Analyze(0.05f, se_uncannyTimingSettingsMedium), 0);
    }
    EXPECT_LT(f.accuracy, 0.01f);
    EXPECT_LT(m.accuracy, 0.01f);

    // a player whose margins lie in the outer half of the medium window (and
    // beyond the fast one) is never reported
    Suspect tim(3);
    eUncannyTimingDetector d;
    ConsoleCapture console;
    // The fast scale ignores 0.05 s and keeps its start accuracy, while the medium one counts it
    // as a miss. Neither can lift the level.
    for (int i = 0; i < 500; ++i)
        d.Analyze(0.05f, tim);
    EXPECT_EQ(d.GetLevel(), 0);
    EXPECT_FALSE(console.Contains("timebot_action"));
}

TEST_F(TimingDetectorTest, SensitivityWidensTheWindows)
{
    Suspect tim(3);
    // 0.02 s lies in the outer half of the fast window; halved it is inner
    eUncannyTimingDetector plain, sensitive;
    for (int i = 0; i < 5; ++i)
        plain.Analyze(0.02f, tim);
    // The sensitivity is a global that takes effect while a sample is analysed, so the plain
    // detector has to get its samples before this line.
    se_timebotSensitivity = 2;
    for (int i = 0; i < 5; ++i)
        sensitive.Analyze(0.02f, tim);
    EXPECT_LT(plain.Fast().accuracy, 0.3f);
    EXPECT_GT(sensitive.Fast().accuracy, 0.3f);
}

TEST_F(TimingDetectorTest, ActionsPerSetting)
{
    struct Case
    {
        eTimebotAction action;
        int owner;
        // A kick is also written to the console. For owner 0 only that output remains, and a value
        // outside the enumeration, such as 7, does nothing at all.
        bool console, kicked;
    } const cases[] = {
        {eTimebotAction_None, 3, false, false}, {eTimebotAction_Log, 3, true, false},
        {eTimebotAction_Admins, 3, true, false}, {eTimebotAction_Public, 3, true, false},
        {eTimebotAction_Kick, 3, true, true},    {eTimebotAction_Kick, 0, true, false},
        {static_cast<eTimebotAction>(7), 3, false, false},
    };
    for (Case const &c : cases)
    {
        ConsoleCapture console;
        nMachine::ClearAll();
        se_timebotKickSeverity = 0.25f;
        Suspect tim(c.owner);
        se_TimebotAction(c.action, tOutput("$timebot_action_max", tString("Tim")), tim);
        std::string const text = console.Text();
        // This asks for at least one occurrence, not exactly one, because the kill log line of a
        // kick repeats the same text as its reason.
        EXPECT_EQ(Count(text, "timebot_action_max(Tim)") > 0, c.console) << int(c.action) << ": " << text;
        EXPECT_EQ(Count(text, "network_kill_log(3,timebot_action_max(Tim)") , c.kicked ? 1 : 0)
            << int(c.action) << ": " << text;
    }
}

TEST_F(TimingDetectorTest, KickCountsItsSeverity)
{
    se_timebotActionMedium = eTimebotAction_Kick;
    Suspect tim(3);
    nAddress address;
    address.FromString("10.1.2.3:4534");
    // The slot gets its address before the machine is fetched. The reference then stays in use for
    // both cases.
    peers[3] = address;
    nMachine &machine = nMachine::GetMachine(3);

    struct Case
    {
        float severity;
        bool counted;
    } const cases[] = {{0, false}, {0.5f, true}};
    for (Case const &c : cases)
    {
        se_timebotKickSeverity = c.severity;
        // The machine keeps its record from case to case, so each case compares with the rate just
        // before its own kick. A severity of 0 still kicks, but leaves the rate as it was.
        float const before = machine.GetKicksPerHour();
        eUncannyTimingDetector d;
        ConsoleCapture console;
        while (d.GetLevel() == 0)
            d.Analyze(0.01f, tim);
        EXPECT_TRUE(console.Contains("network_kill_log(3,timebot_action_medium(Tim)"));
        EXPECT_EQ(machine.GetKicksPerHour() > before, c.counted) << c.severity;
    }
}
