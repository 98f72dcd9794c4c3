// What the player layer tells about the server: player names and
// authenticated names for server browsers, "SERVER_OPTIONS" and "URL" cut
// in place, and the login flag and minimum play times of the settings
// digest, through the registered provider and fill callback.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eAccessLevel.h"
#include "ePlayerNetID.h"
#include "ePlayerSettings.h"
#include "eServerInfo.h"
#include "nServerInfo.h"
#include "network/netobject_support.h"

namespace
{
class AIPlayer : public ePlayerNetID
{
public:
    bool IsHuman() const override { return false; }
};

class ServerInfoPlayerTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        Server();
    }
    void TearDown() override
    {
        players_.clear();
        se_accessLevelHideOf = 20;
        se_accessLevelHideTo = 5;
        se_accessLevelPlay = se_accessLevelPlaySliding = 20;
        se_accessLevelRequiredToPlay = 20;
        se_minPlayTimeTotal = se_minPlayTimeOnline = se_minPlayTimeTeam = 0;
        se_serverOptions = "Nothing special.";
        se_serverUrl = "";
        ObjectsTest::TearDown();
    }
    ePlayerNetID *Add(ePlayerNetID *p, const char *name, const char *authenticated = "", int level = 20,
                      bool stealth = false)
    {
        players_.emplace_back(p);
        p->name = name;
        p->rawAuthenticatedName = authenticated;
        p->stealth = stealth;
        if (level != 20)
        {
            tCurrentAccessLevel granting(0, true);
            p->SetAccessLevel(level);
        }
        return p;
    }
    std::vector<tJUST_CONTROLLED_PTR<ePlayerNetID>> players_;
};

TEST_F(ServerInfoPlayerTest, NamesListHumansFromTheLastPlayerOn)
{
    Add(new ePlayerNetID(-1), "first", "first@x", 15);
    Add(new AIPlayer(), "bot");
    Add(new ePlayerNetID(-1), "second");
    Add(new ePlayerNetID(-1), "third", "third@x", 12);
    Add(new ePlayerNetID(-1), "fourth");

    EXPECT_STREQ(sg_serverAdmin.GetUsers().c_str(), "fourth\nthird\nsecond\nfirst\n");
    // one line per human; a player without a login shows an empty line,
    // and nothing follows the last shown name
    EXPECT_STREQ(sg_serverAdmin.GetGlobalIDs().c_str(), "\nthird@x\n\nfirst@x");
}

TEST_F(ServerInfoPlayerTest, HiddenLoginsAreNotShown)
{
    se_accessLevelHideOf = 10;
    se_accessLevelHideTo = 5;
    struct Case
    {
        const char *name;
        int level;
        bool stealth;
        const char *ids;
    } cases[] = {
        {"stealthy and mighty enough", 8, true, ""},
        {"stealthy but too weak to hide", 12, true, "p@x"},
        {"mighty, not stealthy", 8, false, "p@x"},
    };
    for (const Case &c : cases)
    {
        players_.clear();
        Add(new ePlayerNetID(-1), "p", "p@x", c.level, c.stealth);
        EXPECT_STREQ(sg_serverAdmin.GetGlobalIDs().c_str(), c.ids) << c.name;
    }
    // nobody may see hidden levels: nothing hides
    se_accessLevelHideTo = 20;
    players_.clear();
    Add(new ePlayerNetID(-1), "p", "p@x", 8, true);
    EXPECT_STREQ(sg_serverAdmin.GetGlobalIDs().c_str(), "p@x");
}

TEST_F(ServerInfoPlayerTest, LongOptionsAndUrlAreCutInPlace)
{
    se_serverOptions = std::string(300, 'o').c_str();
    se_serverUrl = std::string(80, 'u').c_str();
    EXPECT_EQ(sg_serverAdmin.GetOptions().VisibleLen(), 240);
    EXPECT_EQ(se_serverOptions.VisibleLen(), 240);
    EXPECT_EQ(sg_serverAdmin.GetUrl().VisibleLen(), 75);
    EXPECT_EQ(se_serverUrl.VisibleLen(), 75);
    se_serverOptions = "short";
    EXPECT_STREQ(sg_serverAdmin.GetOptions().c_str(), "short");
}

// through the real wiring: the record of this server asks the registered
// provider and runs the registered fill callback
TEST_F(ServerInfoPlayerTest, TheOwnRecordCarriesPlayersAndTheDigest)
{
    Add(new ePlayerNetID(-1), "solo", "solo@x", 15);
    se_minPlayTimeTotal = 7.9f;
    se_minPlayTimeOnline = 3;
    se_minPlayTimeTeam = 1;

    struct Case
    {
        const char *name;
        int play, required;
        bool needLogin;
    } cases[] = {
        {"anyone plays", 20, 20, false},
        {"the play level asks for a login", 19, 20, true},
        {"the sliding requirement asks for one", 20, 15, true},
    };
    for (const Case &c : cases)
    {
        se_accessLevelPlay = c.play;
        se_accessLevelRequiredToPlay = c.required;
        nServerInfo me(false);
        me.GetFrom(nullptr);
        EXPECT_EQ(me.GetSettings().GetFlag(nServerInfo::SettingsDigest::Flags_NeedLogin), c.needLogin) << c.name;
        EXPECT_EQ(me.GetSettings().minPlayTimeTotal_, 7) << c.name;
        EXPECT_EQ(me.GetSettings().minPlayTimeOnline_, 3) << c.name;
        EXPECT_EQ(me.GetSettings().minPlayTimeTeam_, 1) << c.name;
        EXPECT_STREQ(me.UserNames().c_str(), "solo\n") << c.name;
        EXPECT_STREQ(me.UserGlobalIDs().c_str(), "solo@x") << c.name;
        EXPECT_STREQ(me.Options().c_str(), "Nothing special.") << c.name;
    }
}
} // namespace
