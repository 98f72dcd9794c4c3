// The leaky-bucket spam score: allowed, blocked with a warning, kicked.

#include <gtest/gtest.h>

#include <sstream>

#include "login_support.h"
#include "nSpamProtection.h"
#include "nTestSupport.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"

namespace
{
// Stands still unless a test moves it, so consecutive checks fall in one instant and nothing
// drains between them.
double sn_spamNow = 100;
double SpamClock()
{
    return sn_spamNow;
}

nSpamProtectionSettings &ChatSettings()
{
    // Built at the first call and shared from then on, so the setting's name is handed over only
    // once however many tests run.
    static nSpamProtectionSettings settings(1, "SPAM_PROTECTION_TEST_CHAT", tOutput("$spam_protection"));
    return settings;
}

class SpamTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { LoadEnglishOnce(); }
    void SetUp() override
    {
        ResetNetwork();
        sn_SetSpamClock(&SpamClock);
        sn_spamNow = 100;
        // Four seconds drain one point; 20 is the kick score and 3 the blocked actions needed
        // before it counts. They are set anew here because some tests change them.
        sn_spamProtection = 4;
        sn_spamPenalty = 0;
        sn_spamAutoKick = 20;
        sn_spamAutoKickCount = 3;
    }
    void TearDown() override
    {
        sn_SetSpamClock(nullptr);
        ResetNetwork();
    }
};
} // namespace

TEST_F(SpamTest, SeventhLineInOneInstantIsBlockedWithTheWait)
{
    ConsoleCapture console;
    nSpamProtection spam(ChatSettings());
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(spam.CheckSpam(1, 0, tOutput("chat")), 0) << i;
    EXPECT_FALSE(console.Contains("Spam protection"));
    // Six points pass; the seventh is one over, and at 4 seconds a point the wait is 4 seconds.
    EXPECT_EQ(spam.CheckSpam(1, 0, tOutput("chat")), 1);
    // the warning goes to the peer; peer 0 is this program's own console
    EXPECT_TRUE(console.Contains("please wait 4 seconds")) << console.Text();
    EXPECT_EQ(spam.BlockCount(), 1);
}

TEST_F(SpamTest, ScoreDrainsWithTime)
{
    ConsoleCapture quiet;
    nSpamProtection spam(ChatSettings());
    for (int i = 0; i < 7; ++i)
        spam.CheckSpam(1, 0, tOutput("chat"));
    ASSERT_EQ(spam.BlockCount(), 1);
    // Seven lines score 7, so this is 28 seconds and the old score is just used up.
    sn_spamNow += 4 * spam.Score(); // s x score seconds
    EXPECT_EQ(spam.CheckSpam(1, 0, tOutput("chat")), 0);
    EXPECT_NEAR(spam.Score(), 1, 1e-3) << "only its own amount is left";
    EXPECT_EQ(spam.BlockCount(), 0);
}

TEST_F(SpamTest, KickOnlyAfterEnoughBlockedActionsAboveTheKickScore)
{
    ConsoleCapture quiet;
    nSpamProtection spam(ChatSettings());
    // one big action above the kick score: blocked, counted
    EXPECT_EQ(spam.CheckSpam(25, 0, tOutput("chat")), 1);
    // The scores run 25, 26, 27 and 28, above 20 from the start, yet the first three checks answer
    // 1: a kick also needs three blocked actions already counted.
    EXPECT_EQ(spam.CheckSpam(1, 0, tOutput("chat")), 1);
    EXPECT_EQ(spam.CheckSpam(1, 0, tOutput("chat")), 1);
    EXPECT_EQ(spam.BlockCount(), 3);
    // the fourth blocked action above 20 is kicked
    EXPECT_EQ(spam.CheckSpam(1, 0, tOutput("chat")), 2);
}

TEST_F(SpamTest, PenaltyAndResetTime)
{
    ConsoleCapture quiet;
    sn_spamPenalty = 10;
    nSpamProtection spam(ChatSettings());
    spam.CheckSpam(7, 0, tOutput("chat"));
    // Seven points are blocked, and a blocked action costs the penalty on top: 7 + 10.
    EXPECT_NEAR(spam.Score(), 17, 1e-3);

    spam.ResetSpam();
    EXPECT_EQ(spam.Score(), 0);
    spam.ResetTime();
    spam.CheckSpam(1, 0, tOutput("chat"));
    EXPECT_NEAR(spam.Score(), 1 + 1.0f / 4, 1e-3) << "right after ResetTime a check adds 1/s";

    // a score that drains below zero is clamped
    sn_spamNow += 100;
    // An amount of 0 only brings the score up to date: 100 seconds at 4 a point drain 25, far more
    // than the 1.25 there was.
    EXPECT_EQ(spam.CheckSpam(0, 0, tOutput("chat")), 0);
    EXPECT_EQ(spam.Score(), 0);
}

TEST_F(SpamTest, TinyProtectionValueIsRaised)
{
    ConsoleCapture quiet;
    sn_spamProtection = 0;
    nSpamProtection spam(ChatSettings());
    spam.CheckSpam(1, 0, tOutput("chat"));
    EXPECT_FLOAT_EQ(sn_spamProtection, 0.01f);
}

TEST_F(SpamTest, MaxLenAcceptsOnlyValuesAbove22)
{
    ConsoleCapture quiet;
    tCurrentAccessLevel level(0, true);
    int before = sn_spamMaxLen;
    {
        std::istringstream s("SPAM_MAXLEN 20\n");
        tConfItemBase::LoadLine(s);
    }
    EXPECT_EQ(sn_spamMaxLen, before);
    {
        std::istringstream s("SPAM_MAXLEN 23\n");
        tConfItemBase::LoadLine(s);
    }
    EXPECT_EQ(sn_spamMaxLen, 23);
    // SetUp does not reset this setting, so the test puts it back itself.
    sn_spamMaxLen = before;
}
