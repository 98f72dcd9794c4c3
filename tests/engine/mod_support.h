/*
 * Gives tests an environment where player objects are bare addresses and messages are echo texts.
 * ModTest loads the echo language, runs the TeamTest set-up and then points the var directory at
 * its scratch tree, where ScoreLog() looks for the score log. Its FakeObjects member registers
 * itself as the engine's object calls when the fixture is built and withdraws when it is
 * destroyed. Tear-down clears the players' object pointers before TeamTest takes over.
 */
#ifndef VX_TESTS_MOD_SUPPORT_H
#define VX_TESTS_MOD_SUPPORT_H

// What the score, moderation and chat-command tests share: the team test
// server with echo texts for their messages, a table of game-object calls
// whose objects live or not, and fake objects that are only ever compared.

#include "engine/team_support.h"

#include "ePlayerLinks.h"

namespace mod_test
{
inline void UseModTestLanguage()
{
    team_test::UseTeamTestLanguage();
    std::string text = EchoLanguageText(
        "TeamTest",
        {{"player_win_default", 2}, {"player_lose_default", 2}, {"reason_win", 2}, {"reason_lose", 2},
         {"player_admin_slap_win", 2}, {"player_admin_slap_lose", 2}, {"player_admin_slap_free", 1},
         {"player_admin_kill", 1}, {"player_silenced", 1}, {"player_voiced", 1}, {"player_suspended", 2},
         {"player_no_longer_suspended", 1}, {"player_allowed_rename", 1}, {"player_disallowed_rename", 1},
         {"player_allowed_teamchange", 1}, {"player_disallowed_teamchange", 1}, {"only_works_on_server", 2},
         {"kick_usage", 0}, {"kickmove_usage", 1}, {"ban_usage", 0}, {"player_message_usage", 0},
         {"network_kill_kick", 0}, {"network_kill_unworthy_log", 2}, {"network_kill_unworthy", 0},
         {"network_kill_unworthy_ban", 1}, {"network_kill_unworthy_banreason", 0},
         {"chatcommand_requires_player", 1}, {"access_level_op_denied", 1}, {"access_level_op_self", 1},
         {"access_level_op_overpowered", 1}, {"access_level_op_same", 1}, {"access_level_op_unclear", 1},
         {"access_level_op_denied_ai", 1}, {"access_level_admin_denied", 0}, {"config_abort", 0},
         {"chat_command_unknown", 1}, {"chat_command_accesslevel", 3}, {"admin_list_cant_see", 1},
         {"admin_list_authoritylevel", 1}, {"admin_list_end", 4}, {"player_list_end", 2},
         {"player_list_search", 2}, {"player_list_search_end", 2}, {"player_list_search_no_results", 2},
         {"player_shuffle_error", 0}, {"player_noshuffle", 0}, {"access_level_shuffle_up_denied", 2},
         {"player_teamleave_disallowed", 0}, {"invite_no_team", 1}, {"help_topic_not_found", 1},
         {"help_topics_list_start", 0}, {"login_request_redundant", 0}, {"access_level_rtfm_denied", 2},
         {"own_ip_in_players", 0}});
    // The table headings get plain words instead of echo texts, so a test can compare a printed
    // table as a reader would see it.
    text += "player_scoretable_nobody nobody\n";
    text += "player_scoretable_name Name\nplayer_scoretable_alive Alive\nplayer_scoretable_score Score\n";
    text += "player_scoretable_ping Ping\nplayer_scoretable_team Team\nplayer_scoretable_alive_yes yes\n";
    text += "player_scoretable_alive_no no\nplayer_scoretable_inactive  inactive\n";
    text += "team_scoretable_name Team\nteam_scoretable_score Score\n";
    LoadEchoLanguage("mod_test.txt", text, nullptr);
}

// Game objects for players: only their addresses matter; a set of them
// counts as alive.
class FakeObjects : public ePlayerObjectCalls
{
public:
    // Registration follows the object's lifetime: the destructor passes nullptr so that no pointer
    // to a destroyed fixture stays behind.
    FakeObjects() { se_SetObjectCalls(this); }
    ~FakeObjects() override { se_SetObjectCalls(nullptr); }
    // An object counts as alive exactly while its address is in the set. Object() does not insert
    // it, so a test adds it to `alive` itself.
    bool Alive(eNetGameObject *o) override { return alive.count(o) > 0; }
    void RemoveFromGame(eNetGameObject *o) override { alive.erase(o); }
    // Valid for i from 0 to 15, giving distinct addresses inside `slots`. No eNetGameObject exists
    // there, so the pointer may be compared but never dereferenced.
    eNetGameObject *Object(int i) { return reinterpret_cast<eNetGameObject *>(&slots[i]); }
    std::set<eNetGameObject *> alive;
    char slots[16] = {};
};

class ModTest : public team_test::TeamTest
{
protected:
    void SetUp() override
    {
        UseModTestLanguage();
        TeamTest::SetUp();
        // Comes after the base set-up so that this directory is the one in force during the test.
        tDirectories::SetVar(tString(tree.Path("var").c_str()));
    }
    void TearDown() override
    {
        // These pointers may lead into `objects.slots`, which holds no real game objects, so they
        // are dropped before the base tear-down deals with the players.
        for (auto &p : players_)
            p->object = nullptr;
        TeamTest::TearDown();
    }
    // An absent file and an empty one both give an empty string.
    std::string ScoreLog() { return tree.Exists("var/scorelog.txt") ? tree.Read("var/scorelog.txt") : ""; }
    FakeObjects objects;
};
} // namespace mod_test

#endif
