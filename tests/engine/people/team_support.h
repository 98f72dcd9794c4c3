#ifndef VX_TESTS_TEAM_SUPPORT_H
#define VX_TESTS_TEAM_SUPPORT_H

// What the team test programs share: a server with an echo language for the
// team messages, human and AI players of this machine, new teams, and the
// ladder log and console as text.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ePlayerNetID.h"
#include "ePlayerSettings.h"
#include "eShuffleSpamTester.h"
#include "eTeam.h"
#include "eTeamWish.h"
#include "nMachine.h"
#include "network/netobject_support.h"
#include "render/periphery_support.h"
#include "engine/people/bot_support.h"

namespace team_test
{
inline void UseTeamTestLanguage()
{
    std::string text = EchoLanguageText(
        "TeamTest", {{"player_entered_game", 1},        {"player_leaves_team", 2},
                     {"player_changes_team", 3},        {"player_joins_team_start", 2},
                     {"player_leaving_game", 1},        {"player_nojoin_team", 2},
                     {"player_nocreate_team", 1},       {"player_joins_team_wish", 2},
                     {"player_teamchanges_disallowed", 0}, {"player_teamchanges_suspended", 1},
                     {"player_teamchanges_accesslevel", 2}, {"invite_team_locked", 1},
                     {"invite_team_unlocked", 1},       {"invite_team_can_join", 2},
                     {"invite_team_invite", 2},         {"invite_team_kick", 2},
                     {"invite_team_uninvite", 2},       {"no_real_teams", 0},
                     {"player_joins_team", 2},          {"player_joins_team_solo", 1},
                     {"team_command_needs_server", 0}, {"only_works_on_server", 2}});
    // names without line breaks, as the real ones
    text += "team_owned_by owned_by(\\1)\n";
    text += "team_empty empty\n";
    text += "team_ai ai\n";
    text += "team_name_blue blue\nteam_name_gold gold\nteam_name_red red\nteam_name_green green\n";
    text += "team_name_violet violet\nteam_name_ugly ugly\nteam_name_white white\nteam_name_black black\n";
    text += "team_preshuffle preshuffle(\\1,\\2)\n";
    text += "team_shuffle shuffle(\\1,\\2,\\3)\n";
    text += "team_shuffle_suppress suppress\\n\n";
    text += "invite_team_locked_list (locked)\n";
    LoadEchoLanguage("team_test.txt", text, "TeamTest");
}

// A server with its own var directory, the team limits at their start values.
class TeamTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        UseTeamTestLanguage();
        ObjectsTest::SetUp();
        Server();
    }
    void TearDown() override
    {
        se_ClearPrejoinShuffles();
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
        eTeam::maxTeams = 30;
        eTeam::maxPlayers = 3;
        eTeam::maxImbalance = 2;
        eTeam::minTeams = 0;
        eTeam::minPlayers = 0;
        se_autoTeam = true;
        se_allowTeamChanges = true;
        se_allowTeamNameColor = true;
        se_allowTeamNamePlayer = true;
        se_teamCenterIsBoss = true;
        se_teamEliminationMode = 0;
        se_shuffleSpamMessagesPerRound = 3;
        ObjectsTest::TearDown();
        nMachine::ClearAll();
    }

    // a human player of this server
    ePlayerNetID *Human(char const *name)
    {
        players_.emplace_back(new ePlayerNetID(-1));
        players_.back()->SetName(name);
        return players_.back();
    }
    ePlayerNetID *AI(char const *name)
    {
        players_.emplace_back(new TestBot());
        players_.back()->SetName(name);
        return players_.back();
    }
    // a new team, kept alive by the test
    eTeam *NewTeam()
    {
        teams_.emplace_back(new eTeam());
        return teams_.back();
    }
    // the forced move the balancing uses
    static void Join(ePlayerNetID *p, eTeam *t)
    {
        p->SetTeamForce(t);
        p->UpdateTeamForce();
    }
    // a listed team with the given members
    eTeam *TeamOf(std::vector<ePlayerNetID *> const &members)
    {
        eTeam *t = NewTeam();
        for (ePlayerNetID *p : members)
            Join(p, t);
        return t;
    }
    // names of the members, front first
    static std::string Members(eTeam const *t)
    {
        std::string s;
        for (int i = 0; i < t->NumPlayers(); ++i)
            s += (i ? " " : "") + std::string(t->Player(i)->GetName().c_str());
        return s;
    }

    std::string Ladder() { return tree.Exists("var/ladderlog.txt") ? tree.Read("var/ladderlog.txt") : ""; }
    void ClearLadder() { tree.Write("var/ladderlog.txt", ""); }
    // what the console showed, without colour codes
    std::string Said() { return tColoredString::RemoveColors(console.Text().c_str()).c_str(); }
    bool Told(std::string const &what) { return Said().find(what) != std::string::npos; }

    periphery_test::ScratchTree tree;
    periphery_test::CaptureConsole console;
    std::vector<tJUST_CONTROLLED_PTR<ePlayerNetID>> players_;
    std::vector<tJUST_CONTROLLED_PTR<eTeam>> teams_;
};
} // namespace team_test

#endif
