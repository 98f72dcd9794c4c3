// The team menu: which choices a local player is offered and what choosing
// one does to its team and spectator wishes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/people/team_support.h"
#include "ePlayer.h"
#include "gTeam.h"
#include "menu_support.h"
#include "rViewport.h"

using menu_test::MenuWatch;
using menu_test::Text;

namespace
{
// Opens the team menu for players of this machine and checks the choices offered and what choosing
// one does. Local makes a player tied to a local profile, and TeamOf and Join put players into
// teams. A MenuWatch then records the menus gTeam::TeamMenu opens, and its callback can act on an
// item while the menu is open. The wish to spectate is held in profile 0, not in the network
// player, so SetUp clears it and TearDown puts it back. The watch has to exist before the menu is
// opened.
class TeamMenuTest : public team_test::TeamTest
{
protected:
    void SetUp() override
    {
        TeamTest::SetUp();
        // The number beside a key matches the arguments the tests pass with it: team_menu_join
        // takes a team's name, team_menu_create takes nothing. The names thus show up in the texts
        // and tell the items of different teams apart.
        LoadEchoLanguage("team_menu_test.txt",
                         EchoLanguageText("TeamTest", {{"team_menu_player_title", 1},
                                                       {"team_menu_player_help", 1},
                                                       {"team_menu_join", 1},
                                                       {"team_menu_spectate", 0},
                                                       {"team_menu_create", 0},
                                                       {"team_menu_title", 0},
                                                       {"player_toggle_spectator_on", 1},
                                                       {"player_toggle_spectator_off", 1}}),
                         "TeamTest");
        conf_ = rViewportConfiguration::next_conf_num;
        spectating_ = ePlayer::PlayerConfig(0)->isSpectating;
        ePlayer::PlayerConfig(0)->isSpectating = false;
    }
    void TearDown() override
    {
        ePlayer::PlayerConfig(0)->isSpectating = spectating_;
        // The viewports are updated only after the old number is back, so that the update works
        // from the restored configuration and not from that of the two-player test.
        rViewportConfiguration::next_conf_num = conf_;
        rViewport::Update(4);
        TeamTest::TearDown();
    }

    // a human player of this machine, the identity of local profile n
    ePlayerNetID *Local(int n, char const *name)
    {
        players_.emplace_back(new ePlayerNetID(n));
        players_.back()->SetName(name);
        return players_.back();
    }

    // Builds the text of a join item just as the menu shows it, so that an item can be found by
    // its team.
    static std::string JoinText(eTeam *t) { return Text(tOutput("$team_menu_join", t->Name().c_str())); }

    int conf_ = 0;
    bool spectating_ = false;
};

TEST_F(TeamMenuTest, OneLocalPlayerGoesStraightToItsOwnTeamMenu)
{
    ePlayerNetID *me = Local(0, "Me");
    ePlayerNetID *other = Human("Other");
    ePlayerNetID *third = Human("Third");
    eTeam *mine = TeamOf({me});
    eTeam *a = TeamOf({other});
    eTeam *b = TeamOf({third});
    (void)mine;

    MenuWatch watch;
    gTeam::TeamMenu();
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].title, Text(tOutput("$team_menu_player_title", "Me")));
    // the teams from the last listed to the first, never the own one
    std::vector<std::string> expected = {Text("$menuitem_exit_text"), Text("$team_menu_spectate")};
    // Works out the expected order from the real team list rather than from the order of creation,
    // leaving out the player's own team by comparing pointers.
    for (int i = eTeam::teams.Len() - 1; i >= 0; --i)
        if (eTeam::teams(i) != me->CurrentTeam())
            expected.push_back(JoinText(eTeam::teams(i)));
    // alone in its team, it would found a team just like its own
    EXPECT_EQ(watch.seen[0].items, expected);
    EXPECT_NE(watch.seen[0].Find(JoinText(a)), -1);
    EXPECT_NE(watch.seen[0].Find(JoinText(b)), -1);
    EXPECT_EQ(watch.seen[0].Find(JoinText(me->CurrentTeam())), -1);
}

TEST_F(TeamMenuTest, TwoLocalPlayersAreOfferedAsAChoiceFirst)
{
    // A different viewport configuration is chosen and applied before the players are made, so
    // that the second local profile takes part too. The choice then lists the players last first:
    // You, then Me.
    rViewportConfiguration::next_conf_num = 1;
    rViewport::Update(4);
    ePlayerNetID *me = Local(0, "Me");
    ePlayerNetID *you = Local(1, "You");
    TeamOf({me});
    TeamOf({you});

    MenuWatch watch;
    gTeam::TeamMenu();
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].title, Text("$team_menu_title"));
    std::vector<std::string> const expected = {Text("$menuitem_exit_text"), "You", "Me"};
    EXPECT_EQ(watch.seen[0].items, expected);
}

TEST_F(TeamMenuTest, NoLocalPlayerNoMenu)
{
    // There is a human with a team, but none of this machine, so no menu is opened at all.
    TeamOf({Human("Other")});
    MenuWatch watch;
    gTeam::TeamMenu();
    EXPECT_TRUE(watch.seen.empty());
}

TEST_F(TeamMenuTest, TheOnlyHumanOfItsTeamAndOfItsNextTeamIsOfferedNoNewTeam)
{
    ePlayerNetID *me = Local(0, "Me");
    TeamOf({me});
    // The rule looks at both the current and the next team, so the test first makes sure that the
    // player is alone in the one and is not about to leave it.
    ASSERT_EQ(me->CurrentTeam()->NumHumanPlayers(), 1);
    ASSERT_EQ(me->NextTeam(), me->CurrentTeam());

    {
        MenuWatch watch;
        gTeam::TeamMenu();
        ASSERT_EQ(watch.seen.size(), 1u);
        EXPECT_EQ(watch.seen[0].Find(Text("$team_menu_create")), -1);
        EXPECT_NE(watch.seen[0].Find(Text("$team_menu_spectate")), -1);
    }

    // with a second human in its team it may found one
    Join(Human("Mate"), me->CurrentTeam());
    ASSERT_EQ(me->CurrentTeam()->NumHumanPlayers(), 2);
    {
        MenuWatch watch;
        gTeam::TeamMenu();
        ASSERT_EQ(watch.seen.size(), 1u);
        EXPECT_NE(watch.seen[0].Find(Text("$team_menu_create")), -1);
    }

    // a spectating player always may found a team, and is not offered to spectate
    me->spectating = true;
    MenuWatch watch;
    gTeam::TeamMenu();
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_NE(watch.seen[0].Find(Text("$team_menu_create")), -1);
    EXPECT_EQ(watch.seen[0].Find(Text("$team_menu_spectate")), -1);
}

TEST_F(TeamMenuTest, ChoosingATeamEndsSpectatingAndAsksForTheTeam)
{
    ePlayerNetID *me = Local(0, "Me");
    ePlayerNetID *other = Human("Other");
    TeamOf({me});
    eTeam *theirs = TeamOf({other});
    // Set beforehand so that joining has a wish to end; with false, neither the change nor the
    // message could be seen.
    ePlayer::PlayerConfig(0)->isSpectating = true;

    std::string const off = Text(tOutput("$player_toggle_spectator_off", ePlayer::PlayerConfig(0)->Name()));
    // A failed ASSERT in here leaves only the callback, not the test, but it does keep a null item
    // from being entered.
    MenuWatch watch([&](uMenu &menu) {
        uMenuItem *join = menu_test::ItemTexted(menu, JoinText(theirs));
        ASSERT_NE(join, nullptr);
        join->Enter();
        EXPECT_TRUE(menu.Exited());
    });
    gTeam::TeamMenu();
    EXPECT_FALSE(ePlayer::PlayerConfig(0)->isSpectating);
    EXPECT_TRUE(Told(off));
    // Either is accepted, as the test does not depend on whether the change of team takes effect
    // at once or is still to come.
    EXPECT_TRUE(me->NextTeam() == theirs || me->CurrentTeam() == theirs);
}

TEST_F(TeamMenuTest, SpectatorWishChangesOnlyWhenItDiffers)
{
    ePlayerNetID *me = Local(0, "Me");
    ePlayerNetID *other = Human("Other");
    TeamOf({me});
    TeamOf({other});
    std::string const on = Text(tOutput("$player_toggle_spectator_on", ePlayer::PlayerConfig(0)->Name()));
    std::string const off = Text(tOutput("$player_toggle_spectator_off", ePlayer::PlayerConfig(0)->Name()));

    // SetUp left the wish at false, so asking for false again changes nothing and must not
    // announce anything.
    SetSpectator(me, false);
    EXPECT_FALSE(Told(off));
    SetSpectator(other, true); // not a local player's identity
    EXPECT_FALSE(ePlayer::PlayerConfig(0)->isSpectating);
    EXPECT_FALSE(Told(on));

    // The only call that both concerns a local player and changes the value, and so the only one
    // that sets the wish and is announced.
    SetSpectator(me, true);
    EXPECT_TRUE(ePlayer::PlayerConfig(0)->isSpectating);
    EXPECT_TRUE(Told(on));
}

TEST_F(TeamMenuTest, ATeamThePlayerMayNotJoinFades)
{
    ePlayerNetID *me = Local(0, "Me");
    TeamOf({me});
    // With a limit of one player, the single human in the other team already makes it full, so
    // MayJoin has to refuse.
    eTeam::maxPlayers = 1;
    eTeam *full = TeamOf({Human("Other")});
    // The item is built by hand on a bare menu, so that its answers can be read directly without
    // opening the team menu.
    uMenu menu("m", false);
    gMenuItemPlayerTeam item(&menu, me, full);
    ASSERT_FALSE(item.MayJoin());
    EXPECT_FLOAT_EQ(item.AlphaFactor(true), 0.8f);
    EXPECT_FLOAT_EQ(item.AlphaFactor(false), 0.5f);
}
} // namespace
