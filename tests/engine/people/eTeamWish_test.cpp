// Team wishes on a server: when a team change is allowed, the default team,
// founding a new team, the resolution of every wish of a round with its
// closing pass, and positions asked for before joining.

#include "engine/people/team_support.h"

#include "eAccessLevel.h"

namespace
{
using team_test::TeamTest;

class TeamWishes : public TeamTest
{
protected:
    void TearDown() override
    {
        se_accessLevelRequiredToPlay = 20;
        TeamTest::TearDown();
    }
};

TEST_F(TeamWishes, TeamChangesAllowedAndRefused)
{
    // levels are granted under the owner's rights
    tCurrentAccessLevel granting(0, true);
    struct Case
    {
        char const *what;
        bool allowChanges, leave;
        int suspended;
        int level, required;
        bool hasTeam;
        bool allowed;
        char const *told;
    } const cases[] = {
        {"plain", true, false, 0, 20, 20, false, true, ""},
        {"changes off", false, false, 0, 20, 20, true, false, "player_teamchanges_disallowed"},
        {"changes off, but leave given", false, true, 0, 20, 20, true, true, ""},
        {"suspended", true, false, 3, 20, 20, true, false, "player_teamchanges_suspended(3)"},
        {"level too weak, no team", true, false, 0, 20, 15, false, false, "player_teamchanges_accesslevel("},
        {"level good enough", true, false, 0, 15, 15, false, true, ""},
        {"level too weak but already playing", true, false, 0, 20, 15, true, true, ""},
    };
    for (Case const &c : cases)
    {
        ePlayerNetID *p = Human("Ann");
        if (c.hasTeam)
            TeamOf({p});
        se_allowTeamChanges = c.allowChanges;
        p->teamChangeAllowed = c.leave;
        p->suspended = c.suspended;
        {
            tCurrentAccessLevel owner(0, true);
            p->SetAccessLevel(c.level);
        }
        se_accessLevelRequiredToPlay = c.required;
        console.Clear();
        EXPECT_EQ(p->TeamChangeAllowed(false), c.allowed) << c.what;
        EXPECT_EQ(Said(), "") << c.what;
        EXPECT_EQ(p->TeamChangeAllowed(true), c.allowed) << c.what;
        if (*c.told)
            EXPECT_TRUE(Told(c.told)) << c.what << ": " << Said();
        else
            EXPECT_EQ(Said(), "") << c.what;
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
        se_allowTeamChanges = true;
    }
}

TEST_F(TeamWishes, DefaultTeamChoice)
{
    struct Case
    {
        char const *what;
        std::vector<int> humans; // human members of the listed teams, in list order
        bool aiOnlyTeam;         // one more listed team with a machine only
        int maxTeams, minTeams;
        int preferredSize;
        int expected; // index of the team joined; -1: a new team; -2: none
    } const cases[] = {
        {"no new teams: the last of the smallest", {1, 1}, false, 2, 0, 3, 1},
        {"no new teams: the smallest", {1, 2}, false, 2, 0, 3, 0},
        {"room for the preferred size", {1}, false, 30, 0, 3, 0},
        {"preferred size reached", {2}, false, 30, 0, 2, -1},
        {"playing alone", {1}, false, 30, 0, 1, -1},
        {"a team without humans is not chosen", {}, true, 30, 0, 3, -1},
        {"fewer teams than the minimum", {1}, false, 30, 2, 3, -1},
        {"nothing possible", {3}, false, 1, 0, 3, -2},
    };
    for (Case const &c : cases)
    {
        std::vector<eTeam *> teams;
        int n = 0;
        std::vector<std::string> names;
        names.reserve(32);
        for (int h : c.humans)
        {
            std::vector<ePlayerNetID *> members;
            for (int i = 0; i < h; ++i)
            {
                names.push_back("m" + std::to_string(++n));
                members.push_back(Human(names.back().c_str()));
            }
            teams.push_back(TeamOf(members));
        }
        if (c.aiOnlyTeam)
            TeamOf({AI("bot")});
        eTeam::maxTeams = c.maxTeams;
        eTeam::minTeams = c.minTeams;
        int const before = eTeam::teams.Len();
        ePlayerNetID *p = Human("New");
        p->preferredTeamSize = c.preferredSize;
        p->FindDefaultTeam();
        if (c.expected >= 0)
            EXPECT_EQ(p->CurrentTeam(), teams[c.expected]) << c.what;
        else if (c.expected == -1)
        {
            ASSERT_NE(p->CurrentTeam(), nullptr) << c.what;
            EXPECT_EQ(eTeam::teams.Len(), before + 1) << c.what;
            EXPECT_EQ(p->CurrentTeam()->NumPlayers(), 1) << c.what;
        }
        else
            EXPECT_EQ(p->CurrentTeam(), nullptr) << c.what;
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
        eTeam::maxTeams = 30;
        eTeam::minTeams = 0;
    }
}

TEST_F(TeamWishes, NoDefaultTeamForSpectatorsMachinesOrWithoutAutoTeams)
{
    eTeam *t = TeamOf({Human("Ann")});
    ePlayerNetID *spectator = Human("Watcher");
    spectator->preferredTeamSize = 3;
    spectator->spectating = true;
    spectator->FindDefaultTeam();
    EXPECT_EQ(spectator->NextTeam(), nullptr);

    ePlayerNetID *bot = AI("Bot");
    bot->SetTeamForce(t);
    bot->FindDefaultTeam();
    EXPECT_EQ(bot->NextTeam(), nullptr);

    se_autoTeam = false;
    ePlayerNetID *bob = Human("Bob");
    bob->FindDefaultTeam();
    EXPECT_EQ(bob->NextTeam(), nullptr);
    EXPECT_EQ(eTeam::teams.Len(), 1);
}

TEST_F(TeamWishes, WishesOfSpectatorsAndForbiddenJoinsAreKeptButTold)
{
    eTeam *t = TeamOf({Human("Ann")});
    ePlayerNetID *spectator = Human("Watcher");
    spectator->spectating = true;
    console.Clear();
    spectator->SetTeamWish(t);
    EXPECT_TRUE(Told("player_nojoin_team(Watcher,Ann)")) << Said();
    EXPECT_EQ(spectator->NextTeam(), t);

    // a wish the team refuses stays pending, and the refusal is told once
    // more when it is to be applied
    t->SetLocked(true);
    ePlayerNetID *bob = Human("Bob");
    console.Clear();
    bob->SetTeamWish(t);
    EXPECT_EQ(bob->NextTeam(), t);
    EXPECT_EQ(bob->CurrentTeam(), nullptr);
    std::string const said = Said();
    EXPECT_EQ(said, "player_nojoin_team(Bob,Ann)\nplayer_nojoin_team(Bob,Ann)\n");
}

TEST_F(TeamWishes, NewTeams)
{
    ePlayerNetID *ann = Human("Ann"), *bob = Human("Bob");
    eTeam *shared = TeamOf({ann, bob});
    bob->score = 4;
    ClearLadder();

    // one of two founds a team: it moves at the next resolution
    bob->CreateNewTeam();
    eTeam *founded = bob->NextTeam();
    ASSERT_NE(founded, nullptr);
    EXPECT_NE(founded, shared);
    EXPECT_EQ(bob->CurrentTeam(), shared);
    EXPECT_EQ(founded->Score(), 4);
    EXPECT_TRUE(Told("player_joins_team_solo(Bob)")) << Said();
    se_ResolveTeamWishes();
    EXPECT_EQ(bob->CurrentTeam(), founded);
    EXPECT_EQ(Ladder(), "TEAM_CREATED bob\nTEAM_PLAYER_REMOVED ann bob\nTEAM_PLAYER_ADDED bob bob\n");

    // alone in a team: refused
    console.Clear();
    bob->CreateNewTeam();
    EXPECT_TRUE(Told("player_nocreate_team(Bob)")) << Said();
    EXPECT_EQ(bob->NextTeam(), founded);

    // a spectator is refused
    ePlayerNetID *watcher = Human("Watcher");
    watcher->spectating = true;
    console.Clear();
    watcher->CreateNewTeam();
    EXPECT_TRUE(Told("player_nocreate_team(Watcher)")) << Said();
    EXPECT_EQ(watcher->NextTeam(), nullptr);

    // no room for more teams: a teamless player is given a default team,
    // even without automatic teams (here the last of the smallest)
    se_autoTeam = false;
    eTeam::maxTeams = 2;
    ePlayerNetID *cid = Human("Cid");
    console.Clear();
    cid->CreateNewTeam();
    EXPECT_TRUE(Told("player_nocreate_team(Cid)")) << Said();
    EXPECT_EQ(cid->CurrentTeam(), founded);
    EXPECT_FALSE(se_autoTeam);

    // a teamless player joins its new team at once
    eTeam::maxTeams = 30;
    ePlayerNetID *dan = Human("Dan");
    dan->CreateNewTeam();
    ASSERT_NE(dan->CurrentTeam(), nullptr);
    EXPECT_EQ(dan->CurrentTeam()->NumPlayers(), 1);
    EXPECT_EQ(eTeam::teams.Len(), 3);
}

TEST_F(TeamWishes, ResolutionAppliesWishesAndClosesTheRest)
{
    eTeam::maxImbalance = 5;
    ePlayerNetID *a = Human("A"), *b = Human("B"), *c = Human("C"), *d = Human("D");
    eTeam *full = TeamOf({a, b, c});
    eTeam *other = TeamOf({d});

    // D wants into the full team, E is teamless and wants into it too, F
    // wants a team that has no members
    ePlayerNetID *e = Human("E"), *f = Human("F");
    d->SetTeamForce(full);
    e->SetTeamForce(full);
    tJUST_CONTROLLED_PTR<eTeam> hollow(new eTeam());
    f->SetTeamForce(hollow);
    console.Clear();
    se_ResolveTeamWishes();

    // F joins the hollow team in the first pass
    EXPECT_EQ(f->CurrentTeam(), hollow);
    // E got a default team and keeps its wish, which is announced
    EXPECT_NE(e->CurrentTeam(), nullptr);
    EXPECT_NE(e->CurrentTeam(), full);
    EXPECT_EQ(e->NextTeam(), full);
    EXPECT_TRUE(Told("player_joins_team_wish(E,")) << Said();
    EXPECT_TRUE(Told("player_joins_team_wish(D,")) << Said();
    EXPECT_EQ(d->CurrentTeam(), other);
    EXPECT_EQ(d->NextTeam(), full);

    // when one member per team is the limit, pending wishes are set back
    eTeam::maxPlayers = 1;
    se_CloseTeamWishes();
    EXPECT_EQ(d->NextTeam(), other);
    EXPECT_EQ(e->NextTeam(), e->CurrentTeam());
}

TEST_F(TeamWishes, FullTeamsExchangeMembersAlongACycleOfWishes)
{
    eTeam::maxPlayers = 2;
    ePlayerNetID *a = Human("A"), *b = Human("B"), *c = Human("C");
    eTeam *t1 = TeamOf({a, Human("A2")});
    eTeam *t2 = TeamOf({b, Human("B2")});
    eTeam *t3 = TeamOf({c, Human("C2")});
    a->SetTeamForce(t2);
    b->SetTeamForce(t3);
    c->SetTeamForce(t1);
    console.Clear();
    se_ResolveTeamWishes();
    EXPECT_EQ(a->CurrentTeam(), t2);
    EXPECT_EQ(b->CurrentTeam(), t3);
    EXPECT_EQ(c->CurrentTeam(), t1);
    for (eTeam *t : {t1, t2, t3})
        EXPECT_EQ(t->NumPlayers(), 2);
    EXPECT_FALSE(Told("player_joins_team_wish")) << Said();

    // a chain of wishes that does not lead back to A's team lets nobody in
    a->SetTeamForce(t3);
    t3->Player(0)->SetTeamForce(t1);
    se_ApplyAcceptedTeamWishes();
    EXPECT_EQ(a->CurrentTeam(), t2);
    EXPECT_EQ(a->NextTeam(), t3);
}

TEST_F(TeamWishes, WishesForEmptyTeamsOrWithoutRightsAreSetBack)
{
    ePlayerNetID *a = Human("A");
    eTeam *t = TeamOf({a});
    tJUST_CONTROLLED_PTR<eTeam> hollow(new eTeam());
    a->SetTeamForce(hollow);
    se_CloseTeamWishes();
    EXPECT_EQ(a->NextTeam(), t);

    ePlayerNetID *b = Human("B");
    eTeam *u = TeamOf({b});
    b->SetTeamForce(t);
    b->suspended = 1;
    console.Clear();
    se_CloseTeamWishes();
    EXPECT_EQ(b->NextTeam(), u);
    EXPECT_FALSE(Told("player_joins_team_wish")) << Said();
}

TEST_F(TeamWishes, PositionsAskedForBeforeJoining)
{
    struct Case
    {
        int wished;
        char const *order;
    } const cases[] = {
        {0, "New A B C"},
        {1, "A New B C"},
        {10, "A B C New"},
    };
    eTeam::maxPlayers = 4;
    eTeam::maxImbalance = 4;
    for (Case const &c : cases)
    {
        eTeam *t = TeamOf({Human("A"), Human("B"), Human("C")});
        ePlayerNetID *p = Human("New");
        ePlayerNetID::UpdateShuffleSpamTesters();
        console.Clear();
        p->SetShuffleWish(c.wished);
        EXPECT_EQ(Said(), "preshuffle(New," + std::to_string(c.wished + 1) + ")\n");
        EXPECT_EQ(p->teamListID, c.wished);
        p->SetTeamWish(t);
        EXPECT_EQ(p->CurrentTeam(), t);
        se_DoPrejoinShuffles();
        EXPECT_EQ(Members(t), c.order) << c.wished;
        // done once
        t->Shuffle(p->teamListID, 0);
        se_DoPrejoinShuffles();
        EXPECT_EQ(t->Player(0), p);
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
    }
}

TEST_F(TeamWishes, PositionsOfPlayersWhoLeftAreDropped)
{
    eTeam *t = TeamOf({Human("A"), Human("B")});
    ePlayerNetID *p = Human("New");
    p->SetShuffleWish(0);
    p->SetTeamWish(t);
    p->disconnected = true;
    se_DoPrejoinShuffles();
    EXPECT_EQ(Members(t), "A B New");
}
} // namespace
