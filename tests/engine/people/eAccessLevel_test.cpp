// Access levels of players: the security clamp of the holder, the rights
// settings and the sliding level required to play.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "eAccessLevel.h"
#include "engine/people/rights_support.h"
#include "tConfiguration.h"

namespace
{
// Fixture for tests that write to the global rights settings. The network is reset on both sides
// of a test, and the echo language is loaded once for the suite.
class AccessLevelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rights_test::UseRightsLanguage(); }
    void SetUp() override { ResetNetwork(); }
    void TearDown() override
    {
        // PlayRequirementSlides overwrites the three bounds and the announcement test moves the
        // required level. Without putting the defaults back, the test that checks default values
        // would depend on the order in which tests run.
        se_accessLevelPlay = 20;
        se_accessLevelPlaySliding = 20;
        se_accessLevelPlaySliders = 4;
        se_accessLevelRequiredToPlay = 20;
        ResetNetwork();
    }
};

// Returns the value as the setting itself would write it. An unknown name yields a marker text, so
// the comparison fails readably instead of going through a null pointer.
std::string Written(char const *name)
{
    tConfItemBase *item = tConfItemBase::FindConfigItem(name);
    if (!item)
        return "<missing>";
    std::ostringstream o;
    item->WriteVal(o);
    return o.str();
}
} // namespace

// Lower numbers mean more rights, with 0 the owner. The level held is the larger of the running
// and the requested one: running 5 and requested 3 gives 5 and a violation message, while running
// 2 and requested 20 gives 20 silently.
TEST_F(AccessLevelTest, HolderClampsToTheRunningCommandLevel)
{
    struct Case
    {
        int running, requested, held;
        bool violation;
    } const cases[] = {
        {0, 5, 5, false},     // granting within one's own rights
        {5, 5, 5, false},     // equal is fine
        {5, 3, 5, true},      // mightier than the running command
        {0, 0, 0, false},     // a login at owner level inside a level-0 scope
        {20, 19, 20, true},   // outside a granting scope no login can raise a player
        {2, 20, 20, false},   // taking rights away is always allowed
    };
    for (Case const &c : cases)
    {
        ConsoleCapture console;
        // The scope must be open before SetAccessLevel() is called, because the request is
        // measured against the level running at that moment.
        tCurrentAccessLevel scope(c.running, true);
        eAccessLevelHolder holder;
        // A new holder starts at 20, so a row that ends at 20 needs the console check below to
        // tell a clamp from an accepted request.
        EXPECT_EQ(holder.GetAccessLevel(), 20);
        holder.SetAccessLevel(c.requested);
        EXPECT_EQ(holder.GetAccessLevel(), c.held) << c.running << " " << c.requested;
        EXPECT_EQ(console.Contains("INTERNAL ERROR, security violation attempted. Clamping it.\n"), c.violation)
            << c.running << " " << c.requested;
    }
}

// `required` is the level needed to change the setting, not its value. The two are independent:
// ACCESS_LEVEL_CHAT_TIMEOUT holds 60 and may be changed from level 1.
TEST_F(AccessLevelTest, RightsSettingsHaveTheirDefaultsAndNeedTheOwner)
{
    struct Case
    {
        char const *name;
        char const *value;
        int required;
    } const cases[] = {
        {"ACCESS_LEVEL_PLAY", "20", 0},
        {"ACCESS_LEVEL_PLAY_SLIDING", "20", 0},
        {"ACCESS_LEVEL_PLAY_SLIDERS", "4", 0},
        {"ACCESS_LEVEL_HIDE_OF", "20", 0},
        {"ACCESS_LEVEL_HIDE_TO", "5", 0},
        {"ACCESS_LEVEL_ANNOUNCE_LOGIN", "20", 0},
        {"ACCESS_LEVEL_SPY_CONSOLE", "2", 0},
        {"ACCESS_LEVEL_ADMIN", "2", 0},
        {"ACCESS_LEVEL_OP", "7", 0},
        {"ACCESS_LEVEL_OP_MAX", "2", 0},
        {"ACCESS_LEVEL_LIST_ADMINS", "2", 0},
        {"ACCESS_LEVEL_LIST_ADMINS_SEE_EVERYONE", "2", 0},
        {"ADMIN_LIST_MIN_ACCESS_LEVEL", "2", 0},
        {"ACCESS_LEVEL_AUTOKICK_IMMUNITY", "7", 1},
        {"ACCESS_LEVEL_TEAM", "7", 0},
        {"ACCESS_LEVEL_SHUFFLE_UP", "8", 0},
        {"ACCESS_LEVEL_RTFM", "2", 0},
        {"ACCESS_LEVEL_IPS", "5", 0},
        {"ACCESS_LEVEL_NVER", "2", 0},
        {"ACCESS_LEVEL_SHOUT", "20", 0},
        {"ACCESS_LEVEL_SPY_TEAM", "2", 0},
        {"ACCESS_LEVEL_SPY_MSG", "0", 0},
        {"ACCESS_LEVEL_CHAT", "20", 0},
        {"ACCESS_LEVEL_CHAT_TIMEOUT", "60", 1},
    };
    for (Case const &c : cases)
    {
        EXPECT_EQ(Written(c.name), c.value) << c.name;
        tConfItemBase *item = tConfItemBase::FindConfigItem(c.name);
        // Stops the test here if the name is unknown, since the next lines dereference the item.
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->GetRequiredLevel(), c.required) << c.name;
        // Rights settings are left out of what the game saves by itself.
        EXPECT_FALSE(item->Save()) << c.name;
    }

    // an administrator below the owner cannot loosen a right
    ConsoleCapture console;
    {
        // Level 1 is one step short of the 0 this setting requires. The line is refused, the value
        // stays 0, and the message names the setting, the required level and the running level in
        // that order.
        tCurrentAccessLevel scope(1, true);
        std::istringstream s("ACCESS_LEVEL_SPY_MSG 20");
        tConfItemBase::LoadLine(s);
    }
    EXPECT_EQ(se_accessLevelSpyMsg, 0);
    EXPECT_TRUE(console.Contains("access_level_error(ACCESS_LEVEL_SPY_MSG,L0,L1)"));
}

// The rows fit one rule: tighten while at least `sliders` players are strictly below the current
// number, loosen while fewer than that are at or below it. With four sliders and wishes 5, 5, 5,
// 5, 9, 20, the level falls from 20 to 5 and stops, as nobody is below 5. With two sliders and 3,
// 7, 20, it rises from 0 to 7, where two players may play.
TEST_F(AccessLevelTest, PlayRequirementSlides)
{
    struct Case
    {
        char const *what;
        int play, sliding, sliders, current;
        std::vector<int> wishing;
        int expected;
    } const cases[] = {
        {"defaults keep everyone in", 20, 20, 4, 20, {0, 0, 0, 0, 0}, 20},
        {"four mighty players tighten all the way", 20, 0, 4, 20, {0, 0, 0, 0}, 0},
        {"three are not enough", 20, 0, 4, 20, {0, 0, 0}, 20},
        {"tightens until fewer are better", 20, 0, 4, 20, {5, 5, 5, 5, 9, 20}, 5},
        {"stops at the sliding bound", 20, 10, 4, 20, {0, 0, 0, 0}, 10},
        {"loosens when too few may play", 20, 0, 4, 0, {0, 20}, 20},
        {"loosens to where enough may play", 20, 0, 2, 0, {3, 7, 20}, 7},
        {"equal level counts for loosening only", 20, 0, 2, 5, {5, 5}, 5},
        {"current outside the bounds is brought in", 15, 5, 4, 2, {}, 15},
        {"crossed bounds settle at the play bound", 5, 20, 4, 20, {0, 0, 0, 0}, 5},
        {"no sliders needed: tightest at once", 20, 3, 0, 20, {}, 3},
    };
    for (Case const &c : cases)
    {
        se_accessLevelPlay = c.play;
        se_accessLevelPlaySliding = c.sliding;
        se_accessLevelPlaySliders = c.sliders;
        // The current level is passed in and the result returned, so one row does not carry over
        // into the next; only the three bounds are global.
        EXPECT_EQ(se_SlideAccessLevelRequiredToPlay(c.current, c.wishing), c.expected) << c.what;
    }
}

TEST_F(AccessLevelTest, PlayRequirementChangeIsAnnouncedOnce)
{
    // With the other defaults in place, four players at level 0 are just enough to take the
    // requirement from 20 to 0 in a single call.
    se_accessLevelPlaySliding = 0;
    ConsoleCapture console;
    se_ApplyAccessLevelRequiredToPlay({0, 0, 0, 0});
    EXPECT_EQ(se_accessLevelRequiredToPlay, 0);
    se_ApplyAccessLevelRequiredToPlay({0, 0, 0, 0});
    std::string const text = console.Text();
    // Needed before the comparison of first and last position, which would also hold if the text
    // did not occur at all.
    EXPECT_NE(text.find("access_level_play_changed(L20,L0)"), std::string::npos);
    EXPECT_EQ(text.find("access_level_play_changed"), text.rfind("access_level_play_changed"))
        << "no change, no second announcement";
}
