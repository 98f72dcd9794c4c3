// The police menu of a client: where the in-game menu offers it, the human
// players its kick and ignore menus list, and what their items do.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/people/team_support.h"
#include "gGameMenus.h"
#include "gPoliceMenu.h"
#include "menu_support.h"
#include "nNetwork.h"
#include "tVersion.h"

using menu_test::MenuWatch;
using menu_test::Text;

namespace
{
// a server with the bundled English texts, so that the items name their players
class PoliceMenuTest : public team_test::TeamTest
{
protected:
    void SetUp() override
    {
        TeamTest::SetUp();
        UseBundledEnglish();
    }
};

TEST_F(PoliceMenuTest, TheInGameMenuOfANetworkGameOffersThePoliceAfterThePlayers)
{
    ASSERT_EQ(sn_GetNetState(), nSERVER);
    MenuWatch watch;
    MainMenu(true);
    ASSERT_FALSE(watch.seen.empty());
    std::vector<std::string> const &items = watch.seen[0].items;
    int const players = watch.seen[0].Find(Text("$player_mainmenu_text"));
    ASSERT_GE(players, 0);
    EXPECT_EQ(watch.seen[0].Find(Text("$player_police_text")), players + 1) << items.size();
    // the police menu holds the kick and the ignore menus
    MenuWatch police;
    sg_PoliceMenu();
    ASSERT_EQ(police.seen.size(), 1u);
    std::vector<std::string> const policeItems = {Text("$menuitem_exit_text"), Text("$player_police_kick_text"),
                                                  Text("$player_police_silence_text")};
    EXPECT_EQ(police.seen[0].items, policeItems);
}

TEST_F(PoliceMenuTest, KickAndIgnoreListTheHumansLastFirst)
{
    ePlayerNetID *alice = Human("Alice");
    AI("Bot");
    ePlayerNetID *bob = Human("Bob");
    for (auto menu : {&sg_KickMenu, &sg_SilenceMenu})
    {
        MenuWatch watch;
        menu();
        ASSERT_EQ(watch.seen.size(), 1u);
        std::vector<std::string> const &items = watch.seen[0].items;
        ASSERT_EQ(items.size(), 3u);
        EXPECT_NE(items[1].find("Bob"), std::string::npos) << items[1];
        EXPECT_NE(items[2].find("Alice"), std::string::npos) << items[2];
    }

    // an ignore item switches the player's silence
    MenuWatch ignoring([](uMenu &menu) { menu.Item(2)->LeftRight(1); });
    sg_SilenceMenu();
    EXPECT_TRUE(alice->silenced);
    EXPECT_FALSE(bob->silenced);

    // a kick item closes its menu
    bool closed = false;
    MenuWatch kicking([&](uMenu &menu) {
        menu.Item(1)->Enter();
        closed = menu.Exited();
    });
    sg_KickMenu();
    EXPECT_TRUE(closed);
}
} // namespace
