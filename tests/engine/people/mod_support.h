#ifndef VX_TESTS_MOD_SUPPORT_H
#define VX_TESTS_MOD_SUPPORT_H

// What the score, moderation and chat-command tests share: the team test
// server with echo texts for their messages, and game objects that players
// steer, alive until killed.

#include "engine/people/team_support.h"

#include "eGrid.h"
#include "eNetGameObject.h"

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
    text += "player_scoretable_nobody nobody\n";
    text += "player_scoretable_name Name\nplayer_scoretable_alive Alive\nplayer_scoretable_score Score\n";
    text += "player_scoretable_ping Ping\nplayer_scoretable_team Team\nplayer_scoretable_alive_yes yes\n";
    text += "player_scoretable_alive_no no\nplayer_scoretable_inactive  inactive\n";
    text += "team_scoretable_name Team\nteam_scoretable_score Score\n";
    LoadEchoLanguage("mod_test.txt", text, nullptr);
}

// A game object a player steers, as the cycles will be: alive until it is
// killed, playing for the team it is given.
class SteeredObject : public eNetGameObject
{
public:
    SteeredObject(eGrid *grid, ePlayerNetID *player, eTeam *team)
        : eNetGameObject(grid, eCoord(0, 0), eCoord(1, 0), player), team_(team)
    {
    }
    explicit SteeredObject(nMessage &m) : eNetGameObject(m) {}
    nDescriptor &CreatorDescriptor() const override;
    bool Alive() const override { return alive; }
    void Kill() override
    {
        alive = false;
        ++kills;
    }
    eTeam *Team() const override { return team_; }

    bool alive = true;
    int kills = 0;

private:
    eTeam *team_ = nullptr;
};

inline nNOInitialisator<SteeredObject> &SteeredObjectInit()
{
    static nNOInitialisator<SteeredObject> init(398, "test_steered_object");
    return init;
}
inline nDescriptor &SteeredObject::CreatorDescriptor() const
{
    return SteeredObjectInit();
}

// Hands players steered objects on a grid of their own, and takes them back.
class FakeObjects
{
public:
    FakeObjects()
    {
        SteeredObjectInit();
        grid_ = new eGrid;
        grid_->AddRef();
    }
    ~FakeObjects()
    {
        Clear();
        grid_->Release();
    }
    // a new object for the player (it takes control of it), on the team
    SteeredObject *Give(ePlayerNetID *player, bool alive = true, eTeam *team = nullptr)
    {
        objects_.emplace_back(new SteeredObject(grid_, player, team));
        objects_.back()->alive = alive;
        // the base class took control while the object did not yet know its
        // team; handed over again, the player learns it
        if (player && team)
            player->ControlObject(objects_.back());
        return objects_.back();
    }
    void Clear()
    {
        for (auto &o : objects_)
            if (ePlayerNetID *p = o->Player())
                p->ControlObject(nullptr);
        objects_.clear();
    }

private:
    eGrid *grid_;
    std::vector<tJUST_CONTROLLED_PTR<SteeredObject>> objects_;
};

class ModTest : public team_test::TeamTest
{
protected:
    void SetUp() override
    {
        UseModTestLanguage();
        TeamTest::SetUp();
        tDirectories::SetVar(tString(tree.Path("var").c_str()));
    }
    void TearDown() override
    {
        objects.Clear();
        TeamTest::TearDown();
    }
    std::string ScoreLog() { return tree.Exists("var/scorelog.txt") ? tree.Read("var/scorelog.txt") : ""; }
    FakeObjects objects;
};
} // namespace mod_test

#endif
