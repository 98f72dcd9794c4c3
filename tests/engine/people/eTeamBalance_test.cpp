// Team balancing: which team is dissolved under each elimination mode, when
// teams are created and players moved, and the limit of ten passes.

#include "engine/people/team_support.h"

#include <deque>

namespace
{
using team_test::TeamTest;

// Builds a list of teams from short descriptions, sets the limits, runs one balancing call and
// compares the result as a compact text. A TeamSpec describes one team, and its place in the
// vector becomes its place in the list, which matters because ties and the newest team are decided
// by that order. The limits, the elimination mode and the team list are global state, so the order
// is Build, Limits, then EnforceConstraints, with Reset before another Build in the same test.
struct TeamSpec
{
    int humans;
    int ais;
    bool locked;
};

class TeamBalance : public TeamTest
{
protected:
    // Builds the teams in list order; the limits are set afterwards.
    void Build(std::vector<TeamSpec> const &specs)
    {
        // Wide limits while filling, so that a row can start with a team larger than its own limit
        // allows, such as four humans where two are the maximum.
        eTeam::maxPlayers = 100;
        eTeam::maxImbalance = 100;
        for (TeamSpec const &s : specs)
        {
            std::vector<ePlayerNetID *> members;
            for (int i = 0; i < s.ais; ++i)
                members.push_back(AI(Name("bot")));
            for (int i = 0; i < s.humans; ++i)
                members.push_back(Human(Name("h")));
            // A team without members is not on the list yet and has to be put there by hand,
            // otherwise the balancing would not see it.
            eTeam *t = members.empty() ? NewTeam() : TeamOf(members);
            if (members.empty())
                Listed(t);
            // Locked last, so that the lock cannot stand in the way of the members joining above.
            t->SetLocked(s.locked);
        }
    }
    // the limits, copied into every team as the server does
    void Limits(int maxTeams, int minTeams, int maxPlayers, int maxImbalance, int minPlayers = 0)
    {
        // Call this after Build: only the teams listed by then receive the new values, and Build
        // itself overwrites two of them.
        eTeam::maxTeams = maxTeams;
        eTeam::minTeams = minTeams;
        eTeam::maxPlayers = maxPlayers;
        eTeam::maxImbalance = maxImbalance;
        eTeam::minPlayers = minPlayers;
        for (int i = 0; i < eTeam::teams.Len(); ++i)
            eTeam::teams(i)->UpdateProperties();
    }
    // human counts of the listed teams in list order (AI members as "+n"),
    // and the humans left without a team
    static std::string Layout()
    {
        // For example "2 0+1" is a team of two humans and one of a single AI, "3 1L" ends with a
        // locked team, and "3 3 / 2 out" leaves two humans without a team. AI players without a
        // team are not counted.
        std::string s;
        for (int i = 0; i < eTeam::teams.Len(); ++i)
        {
            eTeam const *t = eTeam::teams(i);
            s += (i ? " " : "") + std::to_string(t->NumHumanPlayers());
            if (t->NumAIPlayers())
                s += "+" + std::to_string(t->NumAIPlayers());
            if (t->IsLocked())
                s += "L";
        }
        int spectators = 0;
        for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
            if (se_PlayerNetIDs(i)->IsHuman() && !se_PlayerNetIDs(i)->CurrentTeam())
                ++spectators;
        if (spectators)
            s += " / " + std::to_string(spectators) + " out";
        return s;
    }
    void Reset()
    {
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
        names_.clear();
    }

private:
    // an empty team listed, as the balancing lists its new teams
    static void Listed(eTeam *t) { t->List(); }
    char const *Name(char const *prefix)
    {
        names_.push_back(std::string(prefix) + std::to_string(names_.size() + 1));
        return names_.back().c_str();
    }
    // A deque leaves its strings in place when it grows, so the pointers returned by Name stay
    // valid until Reset clears them.
    std::deque<std::string> names_;
};

TEST_F(TeamBalance, Scenarios)
{
    // The numbers of a row are given in the order of the fields, with the mode just before the
    // layout. In the first row 3, 1 and 2 humans may form two teams of up to 3: the team of one is
    // dissolved and its human fills the team of two, giving "3 3".
    struct Case
    {
        char const *what;
        std::vector<TeamSpec> teams;
        int maxTeams, minTeams, maxPlayers, maxImbalance, minPlayers;
        // Mode 0 dissolves the smallest team and mode 2 the one listed last; a negative mode
        // leaves even a surplus team alone.
        int mode;
        char const *layout;
    } const cases[] = {
        {"too many teams: the smallest goes", {{3, 0, false}, {1, 0, false}, {2, 0, false}}, 2, 0, 3, 2, 0, 0,
         "3 3"},
        {"humans that fit nowhere are left out", {{3, 0, false}, {2, 0, false}, {3, 0, false}}, 2, 0, 3, 2, 0, 0,
         "3 3 / 2 out"},
        {"a spare team without humans: nothing moves", {{2, 0, false}, {0, 1, false}}, 30, 0, 3, 2, 0, 0, "2 0+1"},
        {"a team without humans is kept for the minimum", {{2, 0, false}, {0, 1, false}}, 30, 2, 3, 2, 0, 0,
         "2 0+1"},
        {"too few teams: one is made, then a human moves", {{3, 0, false}}, 30, 2, 3, 2, 0, 0, "2 1"},
        {"a difference of one is left alone", {{2, 0, false}, {1, 0, false}}, 30, 2, 3, 2, 0, 0, "2 1"},
        {"imbalance beyond the limit", {{3, 0, false}, {1, 0, false}}, 30, 0, 3, 1, 0, 0, "2 2"},
        {"an oversized team is split", {{4, 0, false}}, 30, 0, 2, 2, 0, 0, "2 2"},
        {"a locked team gets nobody", {{3, 0, false}, {1, 0, true}}, 30, 0, 3, 1, 0, 0, "3 1L"},
        {"two humans are not taken from with minPlayers 2", {{2, 0, false}, {0, 0, false}}, 30, 2, 3, 1, 2, 0,
         "2 0"},
        {"the same without minPlayers", {{2, 0, false}, {0, 0, false}}, 30, 2, 3, 1, 0, 0, "1 1"},
        {"mode 2: the newest goes", {{1, 0, false}, {3, 0, false}, {2, 0, false}}, 2, 0, 3, 2, 0, 2, "3 3"},
        {"mode above 2 acts as 0", {{1, 0, false}, {3, 0, false}, {2, 0, false}}, 2, 0, 3, 2, 0, 7, "3 3"},
        {"mode below 0 dissolves nothing", {{1, 0, false}, {3, 0, false}, {2, 0, false}}, 2, 0, 3, 2, 0, -1,
         "1 3 2"},
        {"a locked team may still be the newest", {{2, 0, false}, {1, 0, true}}, 1, 0, 3, 2, 0, 2, "3"},
    };
    for (Case const &c : cases)
    {
        Build(c.teams);
        Limits(c.maxTeams, c.minTeams, c.maxPlayers, c.maxImbalance, c.minPlayers);
        se_teamEliminationMode = c.mode;
        eTeam::EnforceConstraints();
        EXPECT_EQ(Layout(), c.layout) << c.what;
        if (c.mode > 2)
        {
            // A mode above 2 is not just treated as 0, the setting itself is changed.
            EXPECT_EQ(se_teamEliminationMode, 0) << c.what;
        }
        Reset();
        se_teamEliminationMode = 0;
    }
}

TEST_F(TeamBalance, ModeOneDissolvesTheHighestColourButNeverTheFirst)
{
    se_teamEliminationMode = 1;
    // three colour teams (slots 0, 1, 2): slot 2 goes
    se_allowTeamNamePlayer = false;
    Build({{1, 0, false}, {2, 0, false}, {2, 0, false}});
    Limits(2, 0, 3, 2);
    // The slots follow the list order here, so the team to be dissolved is the last one. Its first
    // human joins the team of one, which makes 2 and 2, before the second has to choose between
    // equals.
    ASSERT_EQ(eTeam::teams(2)->ColorSlot(), 2);
    eTeam::EnforceConstraints();
    // the second human goes to the team visited first among equals
    EXPECT_EQ(Layout(), "2 3");
    EXPECT_EQ(eTeam::teams(0)->ColorSlot(), 0);
    EXPECT_EQ(eTeam::teams(1)->ColorSlot(), 1);
    Reset();

    // the team of slot 0 and a team named after its player: neither is
    // the colour team, so nothing is dissolved
    se_allowTeamNamePlayer = true;
    Build({{2, 0, false}, {1, 0, false}});
    // The first team needs this update before the slots are checked; the second, with one human,
    // goes by the name of its player and has no colour slot, shown as -1.
    eTeam::teams(0)->Update();
    ASSERT_EQ(eTeam::teams(0)->ColorSlot(), 0);
    ASSERT_EQ(eTeam::teams(1)->ColorSlot(), -1);
    Limits(1, 0, 3, 2);
    eTeam::EnforceConstraints();
    // Two teams remain although the limit is one, as this mode found none it may dissolve.
    EXPECT_EQ(Layout(), "2 1");
}

TEST_F(TeamBalance, LimitsAreSanitisedAndStored)
{
    Build({{3, 0, false}, {1, 0, false}});
    // A minimum of 5 teams cannot go with a maximum of 2 and is lowered to it, and an allowed
    // difference of 0 becomes 1. With 0, an odd number of humans in two teams could never be
    // balanced.
    Limits(2, 5, 3, 0);
    eTeam::EnforceConstraints();
    EXPECT_EQ(eTeam::maxImbalance, 1);
    EXPECT_EQ(eTeam::minTeams, 2);

    // Nine is more than the 3 players a team may have, so it is lowered to that maximum.
    eTeam::minPlayers = 9;
    eTeam::Enforce(0, 30, 1);
    EXPECT_EQ(eTeam::minPlayers, eTeam::maxPlayers);
}

TEST_F(TeamBalance, AtMostTenPassesPerCall)
{
    // Starting without teams, each pass makes one. Ten passes leave the goal of 15 unmet, and the
    // second call adds the missing five and stops there.
    Limits(30, 15, 3, 2);
    eTeam::EnforceConstraints();
    EXPECT_EQ(eTeam::teams.Len(), 10);
    eTeam::EnforceConstraints();
    EXPECT_EQ(eTeam::teams.Len(), 15);
}

TEST_F(TeamBalance, NothingHappensOnAClient)
{
    Build({{3, 0, false}});
    Limits(30, 2, 3, 2);
    // Switched only after the teams are built. On a server the same limits would give "2 1", as in
    // the scenarios above.
    sn_SetNetStateRaw(nCLIENT);
    eTeam::EnforceConstraints();
    Server();
    EXPECT_EQ(Layout(), "3");
}

TEST_F(TeamBalance, DissolvedHumansGoToTheLastListedOfTheSmallest)
{
    Build({{1, 0, false}, {1, 0, false}, {2, 0, false}});
    // Teams and members are remembered before the call, since the newest team loses its players
    // and its place in the list.
    eTeam *first = eTeam::teams(0), *second = eTeam::teams(1), *newest = eTeam::teams(2);
    ePlayerNetID *front = newest->Player(0), *back = newest->Player(1);
    Limits(2, 0, 3, 2);
    se_teamEliminationMode = 2;
    eTeam::EnforceConstraints();
    EXPECT_EQ(Layout(), "2 2");
    // members are visited from the back, targets from the last listed
    EXPECT_EQ(back->CurrentTeam(), second);
    EXPECT_EQ(front->CurrentTeam(), first);
}
} // namespace
