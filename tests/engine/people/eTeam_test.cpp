// Teams on a server: names and colour slots, leaders, the join rule with its
// exchange of members, member order, the ladder lines of joining, leaving
// and emptying, the sync, locks and invitations, shuffles and listings.

#include "engine/people/team_support.h"

#include <functional>

#include "eLadderLog.h"

namespace
{
using team_test::TeamTest;

// A team whose members are not people.
class MachineTeam : public eTeam
{
public:
    // The colour slot test for machine teams depends on this answer: with three members and
    // ordinary naming settings such a team still gets slot -1 and the name "ai".
    bool IsHuman() const override { return false; }
};

class TeamNames : public TeamTest
{
};

// ---------------------------------------------------------------- names

TEST_F(TeamNames, FollowTheMembersAndTheColourSettings)
{
    // The last two fields are the expected result; slot -1 stands for a team that holds no colour
    // slot.
    struct Case
    {
        char const *what;
        int members;
        // Applied in rows with at least two members; it makes a team of two that would be "blue"
        // become "owned_by(Ann)".
        bool secondNamedAfterMe;
        bool allowColor, allowPlayer;
        char const *name;
        int slot;
    } const cases[] = {
        {"one member carries the member's name", 1, false, true, true, "Ann", -1},
        {"two members prefer colour", 2, false, true, true, "blue", 0},
        {"two members, colour not allowed", 2, false, false, true, "owned_by(Ann)", -1},
        {"the second wants the team after himself", 2, true, true, true, "owned_by(Ann)", -1},
        {"three members", 3, false, true, true, "blue", 0},
        {"three members, colour not allowed", 3, false, false, true, "owned_by(Ann)", -1},
        {"no team after players: always colour", 1, false, false, false, "blue", 0},
    };
    for (Case const &c : cases)
    {
        se_allowTeamNameColor = c.allowColor;
        se_allowTeamNamePlayer = c.allowPlayer;
        char const *names[] = {"Ann", "Bob", "Cid"};
        std::vector<ePlayerNetID *> members;
        for (int i = 0; i < c.members; ++i)
            members.push_back(Human(names[i]));
        // A one-member row has no members[1], so the flag may be set only behind this check.
        if (c.members > 1)
            members[1]->teamNamedAfterMe = c.secondNamedAfterMe;
        eTeam *t = TeamOf(members);
        // Membership alone does not rename a team, so the name and slot are settled here before
        // they are compared.
        t->Update();
        EXPECT_EQ(std::string(t->Name().c_str()), c.name) << c.what;
        EXPECT_EQ(t->ColorSlot(), c.slot) << c.what;
        // Several rows expect slot 0. A team left over from the row before would still hold it,
        // and "blue" would go to the wrong team.
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
    }
}

TEST_F(TeamNames, ColourSlotsGiveTheConfiguredColoursUntilAllAreTaken)
{
    // With naming after players off, a single member is enough for a colour, so nine teams of one
    // exhaust the eight slots.
    se_allowTeamNamePlayer = false;
    std::vector<eTeam *> teams;
    char const *names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    for (char const *n : names)
        teams.push_back(TeamOf({Human(n)}));
    // the table of defaults: slot n has the colour of "TEAM_*_<n+1>"
    unsigned short const colours[8][3] = {{4, 8, 15}, {15, 13, 0}, {15, 1, 1},  {0, 15, 4},
                                          {15, 4, 15}, {4, 15, 15}, {15, 15, 15}, {7, 7, 7}};
    // Stops at 8 although there are nine teams: teams[8] finds no free slot and is checked
    // separately below.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(teams[i]->ColorSlot(), i);
        EXPECT_EQ(teams[i]->R(), colours[i][0]) << i;
        EXPECT_EQ(teams[i]->G(), colours[i][1]) << i;
        EXPECT_EQ(teams[i]->B(), colours[i][2]) << i;
        // The reverse lookup must agree with the team's own slot, so both directions are checked.
        EXPECT_EQ(eTeam::ColorSlotHolder(i), teams[i]);
    }
    EXPECT_EQ(std::string(teams[7]->Name().c_str()), "black");
    // the ninth is named after its leader
    EXPECT_EQ(teams[8]->ColorSlot(), -1);
    // Running out of colours overrides the setting: the leader's name is used although naming
    // after players is switched off.
    EXPECT_EQ(std::string(teams[8]->Name().c_str()), "i");

    // an emptied team gives its slot back; the lowest free slot goes first
    Join(players_[2], nullptr);
    // players_[2] is "c", the sole member of teams[2], so slot 2 is the one that falls free.
    EXPECT_EQ(eTeam::ColorSlotHolder(2), nullptr);
    // The ninth team has been waiting with slot -1; at this update slot 2 is the one free slot, so
    // its name changes from "i" to "red".
    teams[8]->Update();
    EXPECT_EQ(teams[8]->ColorSlot(), 2);
    EXPECT_EQ(std::string(teams[8]->Name().c_str()), "red");
}

TEST_F(TeamNames, ConfiguredNamesAreLiteralUnlessTheyNameALanguageEntry)
{
    se_allowTeamNamePlayer = false;
    // The setting's suffix is one higher than the slot: TEAM_NAME_1 and TEAM_RED_1 belong to slot
    // 0, which the first team takes.
    periphery_test::RunLines("TEAM_NAME_1 Sharks\nTEAM_RED_1 9\n");
    eTeam *t = TeamOf({Human("Ann")});
    EXPECT_EQ(std::string(t->Name().c_str()), "Sharks");
    EXPECT_EQ(t->R(), 9);
    // With a leading $ the text is looked up as a language entry, so "gold" appears and not the
    // key. TEAM_RED_1 goes back to 4, the default red of slot 0 in the colour table test.
    periphery_test::RunLines("TEAM_NAME_1 $team_name_gold\nTEAM_RED_1 4\n");
    t->Update();
    EXPECT_EQ(std::string(t->Name().c_str()), "gold");
    // Settings are global, and other tests expect slot 0 to be called "blue".
    periphery_test::RunLines("TEAM_NAME_1 $team_name_blue\n");
}

TEST_F(TeamNames, MachineTeamsAndEmptyTeams)
{
    // This team is created by the test and not by the fixture's helpers, so the local pointer
    // keeps it alive, also while it has no members.
    tJUST_CONTROLLED_PTR<eTeam> machines(new MachineTeam());
    // A team without members has no leader to take a name or colour from; it reports "empty" and a
    // red of 7.
    EXPECT_EQ(std::string(machines->Name().c_str()), "empty");
    EXPECT_EQ(machines->R(), 7);
    ePlayerNetID *bot = AI("Bot");
    // The value differs from the 7 of an empty team, so the check of R() below shows that the
    // colour really comes from the leader.
    bot->r = 3;
    Join(bot, machines);
    Join(AI("Bot2"), machines);
    Join(AI("Bot3"), machines);
    machines->Update();
    // never after a colour, and its colour is its leader's
    EXPECT_EQ(std::string(machines->Name().c_str()), "ai");
    EXPECT_EQ(machines->ColorSlot(), -1);
    EXPECT_EQ(machines->R(), 3);
    EXPECT_EQ(machines->NumAIPlayers(), 3);
    EXPECT_EQ(machines->NumHumanPlayers(), 0);
}

TEST_F(TeamNames, ASecondMemberRenamesTheTeamOnlyAtItsNextUpdate)
{
    eTeam *t = TeamOf({Human("Ann")});
    Join(Human("Bob"), t);
    // Two members would give "blue", but joining leaves the old name in place until Update() runs.
    EXPECT_EQ(std::string(t->Name().c_str()), "Ann");
    t->Update();
    EXPECT_EQ(std::string(t->Name().c_str()), "blue");
    // The ladder line gives the old name first, then the new one, both in lower case.
    EXPECT_NE(Ladder().find("TEAM_RENAMED ann blue\n"), std::string::npos) << Ladder();
}

// ---------------------------------------------------------------- leaders

TEST_F(TeamNames, TheLeaderIsTheFrontHumanOrTheFirstToJoin)
{
    ePlayerNetID *ann = Human("Ann"), *bob = Human("Bob"), *bot = AI("Bot");
    eTeam *t = TeamOf({bot, ann, bob});
    // The times contradict the list order on purpose: Ann stands in front of Bob but joined later
    // (20 against 10), and the machine is earliest of all (5). Each rule below therefore gives a
    // different answer.
    ann->timeJoinedTeam = 20;
    bob->timeJoinedTeam = 10;
    bot->timeJoinedTeam = 5;
    EXPECT_EQ(t->OldestHumanPlayer(), ann);
    // Without the centre rule the join time decides, so the oldest human changes from Ann to Bob.
    se_teamCenterIsBoss = false;
    EXPECT_EQ(t->OldestHumanPlayer(), bob);
    EXPECT_EQ(t->YoungestHumanPlayer(), ann);
    EXPECT_EQ(t->OldestAIPlayer(), bot);

    // without human members, the humans about to join count
    eTeam *empty = NewTeam();
    ePlayerNetID *cid = Human("Cid");
    EXPECT_EQ(empty->OldestHumanPlayer(), nullptr);
    // This sets the wish and not the membership: the team stays empty, yet Cid already counts as
    // its leader.
    cid->SetTeamForce(empty);
    EXPECT_EQ(empty->OldestHumanPlayer(), cid);
    cid->SetTeamForce(nullptr);
}

// ---------------------------------------------------------------- join rule

class TeamJoining : public TeamTest
{
};

TEST_F(TeamJoining, SizeImbalanceLocksAndSuspensions)
{
    // A row describes the situation before the request; allowed is the expected answer of
    // PlayerMayJoin().
    struct Case
    {
        char const *what;
        int humansThere;   // in the team asked for
        // 0 and -1 differ: 0 is a listed team without humans, which counts for the balance, while
        // -1 leaves no second team to compare with.
        int humansElse;    // in another listed team (-1: none)
        bool locked, invited;
        int suspended;
        bool ai;
        bool allowed;
    } const cases[] = {
        {"room and balance", 1, 1, false, false, 0, false, true},
        {"full", 3, -1, false, false, 0, false, false},
        {"two more than the smallest team", 2, 0, false, false, 0, false, false},
        {"one more than the smallest team", 1, 0, false, false, 0, false, true},
        {"locked", 1, -1, true, false, 0, false, false},
        {"locked but invited", 1, -1, true, true, 0, false, true},
        {"suspended", 0, -1, false, false, 2, false, false},
        {"machines always", 3, -1, true, false, 0, true, true},
    };
    // Runs on through all rows, so no player name is used twice in the test.
    int n = 0;
    for (Case const &c : cases)
    {
        std::vector<std::string> names;
        // Hands out a pointer into the string just stored in names, which is valid as long as that
        // string is not moved.
        auto name = [&]() {
            names.push_back("p" + std::to_string(++n));
            return names.back().c_str();
        };
        // Growing the vector could move the strings and invalidate pointers already given out. A
        // row uses at most four names, so 16 places rule that out.
        names.reserve(16);
        eTeam *there = NewTeam();
        for (int i = 0; i < c.humansThere; ++i)
            Join(Human(name()), there);
        if (c.humansElse >= 0)
        {
            eTeam *other = NewTeam();
            // A team is listed once it has a member. To have a listed team with no humans, a
            // machine must join it.
            if (c.humansElse == 0)
                Join(AI(name()), other);
            for (int i = 0; i < c.humansElse; ++i)
                Join(Human(name()), other);
        }
        ePlayerNetID *p = c.ai ? AI(name()) : Human(name());
        p->suspended = c.suspended;
        there->SetLocked(c.locked);
        if (c.invited)
            there->Invite(p);
        EXPECT_EQ(there->PlayerMayJoin(p), c.allowed) << c.what;
        // Teams left listed would take part in the balance check of the next row and could change
        // its answer.
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
    }
}

TEST_F(TeamJoining, OnlyTheSizeCountsOutsideAServer)
{
    eTeam *big = TeamOf({Human("a"), Human("b")});
    TeamOf({AI("bot")});
    ePlayerNetID *p = Human("c");
    // On a server the balance refuses this: the join would make three humans against none, though
    // a team of two still has room.
    EXPECT_FALSE(big->PlayerMayJoin(p));
    sn_SetNetStateRaw(nSTANDALONE);
    // Same teams and same player; standalone, the imbalance no longer matters and the free place
    // decides.
    EXPECT_TRUE(big->PlayerMayJoin(p));
    Server();
}

TEST_F(TeamJoining, AFullTeamTakesAPlayerWhoseTeamOneOfItsMembersWants)
{
    // These three are the members whose wishes vary. Their teams, and the team of "me", have three
    // members each, so a place can come only from an exchange.
    ePlayerNetID *a1 = Human("a1"), *b1 = Human("b1"), *c1 = Human("c1");
    eTeam *full = TeamOf({a1, Human("a2"), Human("a3")});
    eTeam *mine = TeamOf({Human("me"), Human("m2"), Human("m3")});
    eTeam *third = TeamOf({b1, Human("b2"), Human("b3")});
    eTeam *fourth = TeamOf({c1, Human("c2"), Human("c3")});
    ePlayerNetID *me = mine->Player(0);

    struct Case
    {
        char const *what;
        // Null means that the player wishes to stay where he is. In the chain row a1 wants third,
        // b1 wants fourth and c1 wants mine, so each one leaving makes room for the one before,
        // and "me" closes the circle.
        eTeam *a1Wish, *b1Wish, *c1Wish;
        bool allowed;
    } const cases[] = {
        {"nobody wants to leave", nullptr, nullptr, nullptr, false},
        {"a member wants my team", mine, nullptr, nullptr, true},
        {"through a chain", third, fourth, mine, true},
        {"a cycle that never reaches my team", third, full, nullptr, false},
        {"a longer cycle", third, fourth, full, false},
    };
    for (Case const &c : cases)
    {
        // All three wishes are set in each row, so none is carried over from the row before. In
        // the cycle rows the wishes lead back to full without reaching mine, and the search must
        // still come to an end.
        a1->SetTeamForce(c.a1Wish ? c.a1Wish : full);
        b1->SetTeamForce(c.b1Wish ? c.b1Wish : third);
        c1->SetTeamForce(c.c1Wish ? c.c1Wish : fourth);
        // Asking moves nobody, which is why the same four teams serve for all rows.
        EXPECT_EQ(full->PlayerMayJoin(me), c.allowed) << c.what;
    }
    // a teamless player is never let in by an exchange
    a1->SetTeamForce(mine);
    // a1 wants into mine, which would let "me" in, but a player without a team has no place to
    // give in return.
    EXPECT_FALSE(full->PlayerMayJoin(Human("lone")));
}

// ---------------------------------------------------------------- membership

TEST_F(TeamJoining, RemovingAMemberKeepsTheOrderOfTheOthers)
{
    ePlayerNetID *a = Human("Ann"), *b = Human("Bob"), *c = Human("Cid"), *d = Human("Dan");
    eTeam::maxPlayers = 4;
    eTeam *t = TeamOf({a, b, c, d});
    Join(b, nullptr);
    EXPECT_EQ(Members(t), "Ann Cid Dan");
    EXPECT_EQ(a->teamListID, 0);
    // Those behind the gap move up by one: Cid from 2 to 1, Dan from 3 to 2. teamListID must match
    // the position in the team.
    EXPECT_EQ(c->teamListID, 1);
    EXPECT_EQ(d->teamListID, 2);
    EXPECT_EQ(b->teamListID, -1);
    EXPECT_EQ(b->CurrentTeam(), nullptr);
    EXPECT_EQ(t->NumHumanPlayers(), 3);
}

TEST_F(TeamJoining, LadderLinesOfATeamsLife)
{
    ePlayerNetID *ann = Human("Ann"), *bob = Human("Bob");
    eTeam *t = NewTeam();
    // A new team is not in the list until its first member joins; ListID() is -1 until then and
    // again once it is empty.
    EXPECT_EQ(t->ListID(), -1);
    ClearLadder();
    Join(ann, t);
    EXPECT_EQ(t->ListID(), 0);
    Join(bob, t);
    // Sets the starting point for the score difference. The 5 points added next are what
    // ROUND_SCORE_TEAM reports when the team empties.
    eTeam::ResetScoreDifferences();
    t->AddScore(5);
    Join(bob, nullptr);
    Join(ann, nullptr);
    EXPECT_EQ(t->ListID(), -1);
    EXPECT_EQ(eTeam::teams.Len(), 0);
    // The emptied team object is still usable. It is listed and logged as created a second time,
    // now under the name of its new first member.
    Join(bob, t);
    // The order matters to readers of the log: a team is created before its first player is added,
    // and its score is written after the last removal but before TEAM_DESTROYED.
    EXPECT_EQ(Ladder(), "TEAM_CREATED ann\n"
                        "TEAM_PLAYER_ADDED ann ann\n"
                        "TEAM_PLAYER_ADDED ann bob\n"
                        "TEAM_PLAYER_REMOVED ann bob\n"
                        "TEAM_PLAYER_REMOVED ann ann\n"
                        "ROUND_SCORE_TEAM 5 ann\n"
                        "TEAM_DESTROYED ann\n"
                        "TEAM_CREATED bob\n"
                        "TEAM_PLAYER_ADDED bob bob\n");
}

TEST_F(TeamJoining, AnnouncementsOfJoiningAndLeaving)
{
    ePlayerNetID *ann = Human("Ann"), *bob = Human("Bob"), *cid = Human("Cid");
    eTeam *first = TeamOf({ann});
    // The first player of a team of one is announced as entering the game, not as joining a team.
    EXPECT_TRUE(Told("player_entered_game(Ann)")) << Said();
    Join(bob, first);
    EXPECT_TRUE(Told("player_joins_team_start(Bob,Ann)")) << Said();
    eTeam *second = TeamOf({cid});
    console.Clear();
    // a team of two whose leader has a colour: a change of teams
    first->Update();
    // Cid was alone in second, which this empties; the message is that of a plain join, without
    // naming an old team.
    Join(cid, first);
    EXPECT_TRUE(Told("player_joins_team_start(Cid,blue)")) << Said();
    console.Clear();
    // Going back to an empty team is told as leaving the old one.
    Join(cid, second);
    EXPECT_TRUE(Told("player_leaves_team(Cid,blue)")) << Said();
    // Here both teams have other members, so it is told as a change: player, new team, old team.
    Join(bob, second);
    // Both names are accepted, as second may or may not have been renamed for two members when the
    // line is written.
    EXPECT_TRUE(Told("player_changes_team(Bob,owned_by(Cid),blue)") ||
                Told("player_changes_team(Bob,Cid,blue)"))
        << Said();
    console.Clear();
    Join(ann, nullptr);
    EXPECT_TRUE(Told("player_leaving_game(Ann)")) << Said();
}

// ---------------------------------------------------------------- sync

TEST_F(TeamJoining, SyncCarriesColourNameLimitsAndScore)
{
    eTeam::maxPlayers = 5;
    eTeam::maxImbalance = 4;
    ePlayerNetID *ann = Human("Ann");
    ann->r = 1;
    ann->g = 2;
    ann->b = 3;
    eTeam *t = TeamOf({ann});
    t->AddScore(-7);
    EXPECT_EQ(std::string(t->CreatorDescriptor().GetName()), "eTeam");
    EXPECT_EQ(t->CreatorDescriptor().ID(), 220);

    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(t->CreatorDescriptor()));
    t->WriteSync(*m);
    // The variables follow the order of the sync: colour, name, the two limits, score. Reading in
    // another order would misinterpret the data.
    unsigned short r, g, b;
    tString name;
    int players, imbalance, score;
    *m >> r >> g >> b >> name >> players >> imbalance >> score;
    // Nothing may be left over; a field added to the sync without being read here fails at this
    // point.
    EXPECT_TRUE(m->End());
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(std::string(name.c_str()), "Ann");
    EXPECT_EQ(players, 5);
    EXPECT_EQ(imbalance, 4);
    EXPECT_EQ(score, -7);
}

// ---------------------------------------------------------------- locks

TEST_F(TeamJoining, LocksAndInvitationsAreAnnounced)
{
    ePlayerNetID *ann = Human("Ann"), *bob = Human("Bob");
    eTeam *t = TeamOf({ann});
    // The steps run in order on the same team and player, and each depends on the state left by
    // those before it.
    struct Step
    {
        char const *what;
        std::function<void()> act;
        char const *said; // "" for silence
    } const steps[] = {
        {"invite while open", [&] { t->Invite(bob); }, "invite_team_invite(Bob,Ann)"},
        {"invited twice", [&] { t->Invite(bob); }, ""},
        {"lock", [&] { t->SetLocked(true); }, "invite_team_locked(Ann)"},
        {"lock again", [&] { t->SetLocked(true); }, ""},
        {"uninvite", [&] { t->UnInvite(bob); }, "invite_team_uninvite(Bob,Ann)"},
        {"uninvite again", [&] { t->UnInvite(bob); }, ""},
        {"invite while locked", [&] { t->Invite(bob); }, "invite_team_can_join(Bob,Ann)"},
        {"unlock", [&] { t->SetLocked(false); }, "invite_team_unlocked(Ann)"},
    };
    for (Step const &s : steps)
    {
        console.Clear();
        s.act();
        if (*s.said)
            EXPECT_TRUE(Told(s.said)) << s.what << ": " << Said();
        else
            EXPECT_EQ(Said(), "") << s.what;
    }
    // The invitation from the step made while locked outlives the unlocking.
    EXPECT_TRUE(t->IsInvited(bob));

    // a member thrown out of a locked team loses its wish
    t->SetLocked(true);
    console.Clear();
    // Entered by hand so that UnInvite() has something to take back; without an invitation it
    // stays silent, as the "uninvite again" step shows.
    ann->invitations.insert(t);
    t->UnInvite(ann);
    EXPECT_TRUE(Told("invite_team_kick(Ann,Ann)")) << Said();
    // The wish is gone at once, but Ann remains a member for now: taking back an invitation does
    // not itself remove her.
    EXPECT_EQ(ann->NextTeam(), nullptr);
    EXPECT_EQ(ann->CurrentTeam(), t);

    // off the server the command says so and unlocks nothing
    for (nNetState state : {nSTANDALONE, nCLIENT})
    {
        sn_SetNetStateRaw(state);
        console.Clear();
        periphery_test::RunLines("UNLOCK_ALL_TEAMS now\n");
        EXPECT_TRUE(Told("only_works_on_server(UNLOCK_ALL_TEAMS,")) << state << ": " << Said();
        EXPECT_TRUE(t->IsLocked());
    }
    sn_SetNetStateRaw(nSERVER);
    periphery_test::RunLines("UNLOCK_ALL_TEAMS\n");
    EXPECT_FALSE(t->IsLocked());

    // invitations go with the team
    eTeam *gone = NewTeam();
    gone->Invite(bob);
    // One invitation is from t, the other from the new team.
    EXPECT_EQ(bob->invitations.size(), 2u);
    // Drops the fixture's hold on the newest team, which is "gone". Its destruction must take it
    // out of Bob's set, or a pointer to a dead team would remain there.
    teams_.pop_back();
    EXPECT_EQ(bob->invitations.size(), 1u);
}

// ---------------------------------------------------------------- order

TEST_F(TeamJoining, ShufflesMoveOneMemberAndAreAnnouncedUpToTheLimit)
{
    eTeam::maxPlayers = 4;
    ePlayerNetID *a = Human("A"), *b = Human("B"), *c = Human("C"), *d = Human("D");
    eTeam *t = TeamOf({a, b, c, d});
    // The rows build on each other: from and to refer to the order the previous row left.
    // Positions count from 0 here and from 1 in the messages, so {3, 1} on "B C D A" moves A in
    // front of C and is told as (A,4,2).
    struct Case
    {
        int from, to;
        char const *order;
        char const *said;
    } const cases[] = {
        {0, 3, "B C D A", "shuffle(A,1,4)\n"},
        {3, 1, "B A C D", "shuffle(A,4,2)\n"},
        {2, 0, "C B A D", "shuffle(C,3,1) suppress\n"},
        {0, 1, "B C A D", ""}, // a fourth move in the round is silent
        {1, 1, "B C A D", ""},
    };
    for (Case const &c : cases)
    {
        console.Clear();
        t->Shuffle(c.from, c.to);
        EXPECT_EQ(Members(t), c.order) << c.from << "->" << c.to;
        EXPECT_EQ(Said(), c.said) << c.from << "->" << c.to;
        // Members between the two positions shift as well, so the stored position of every member
        // is checked, not just that of the one moved.
        for (int i = 0; i < t->NumPlayers(); ++i)
            EXPECT_EQ(t->Player(i)->teamListID, i);
    }
    // Starts the count afresh, so the next move is told again and without the "suppress" note.
    ePlayerNetID::UpdateShuffleSpamTesters();
    console.Clear();
    t->Shuffle(0, 1);
    EXPECT_EQ(Said(), "shuffle(B,1,2)\n");

    // without a limit every move is told
    se_shuffleSpamMessagesPerRound = 0;
    // Five moves with no reset in between, more than the earlier limit let through.
    for (int i = 0; i < 5; ++i)
    {
        console.Clear();
        t->Shuffle(0, 1);
        EXPECT_NE(Said(), "");
    }
}

TEST_F(TeamJoining, SwappingPlayersExchangesTeamsPositionsAndWishes)
{
    ePlayerNetID *a = Human("A"), *b = Human("B"), *c = Human("C");
    eTeam *t1 = TeamOf({a, b});
    eTeam *t2 = TeamOf({c});
    // Bob's place is position 1 of t1 and Cid's is position 0 of t2; each takes over the other's
    // place exactly.
    eTeam::SwapPlayers(b, c);
    EXPECT_EQ(Members(t1), "A C");
    EXPECT_EQ(Members(t2), "B");
    EXPECT_EQ(c->CurrentTeam(), t1);
    // The wish has to move along with the player, or the next resolution of wishes would try to
    // send him back.
    EXPECT_EQ(c->NextTeam(), t1);
    EXPECT_EQ(b->CurrentTeam(), t2);
    EXPECT_EQ(c->teamListID, 1);
    EXPECT_EQ(b->teamListID, 0);
}

// ---------------------------------------------------------------- listings

TEST_F(TeamJoining, TeamsAreListedInAVFormation)
{
    eTeam::maxPlayers = 12;
    eTeam::maxImbalance = 12;
    periphery_test::RunLines("TEAMS\n");
    EXPECT_EQ(Said(), "no_real_teams\n");

    eTeam *t = TeamOf({Human("P1"), Human("P2"), Human("P3"), Human("P4"), Human("P5")});
    // A team of one does not appear in the listing; the expected text below has no entry for Solo.
    TeamOf({Human("Solo")});
    t->Update();
    console.Clear();
    periphery_test::RunLines("TEAMS\n");
    // Even positions are printed above the leader and odd ones below, two spaces further in for
    // each step towards the front: #4 and #5 none, #2 and #3 two, #1 four.
    EXPECT_EQ(Said(), "blue:\n"
                              "#4 P4\n"
                              "#2   P2\n"
                              "#1     P1\n"
                              "#3   P3\n"
                              "#5 P5\n"
                              "\n");

    // ten or more members: two columns for the position
    for (int i = 6; i <= 10; ++i)
        Join(Human(("P" + std::to_string(i)).c_str()), t);
    // The lock shows up as a suffix in the heading of the listing.
    t->SetLocked(true);
    console.Clear();
    se_ListTeams(nullptr);
    std::string const text = Said();
    EXPECT_EQ(text.substr(0, text.find('\n')), "blue (locked):");
    EXPECT_NE(text.find("\n#10 P10\n# 8   P8\n"), std::string::npos) << text;
    // The same pattern with five steps: from #10 without extra indent through 8, 6, 4 and 2 up to
    // #1 with ten spaces. Positions of one digit are padded to keep the columns aligned.
    EXPECT_NE(text.find("\n# 1           P1\n"), std::string::npos) << text;
}

// ---------------------------------------------------------------- ladder helpers

TEST_F(TeamJoining, ScoreDifferencesAndLaunchPositions)
{
    eTeam *t = TeamOf({Human("Ann"), Human("Bob")});
    eTeam *u = TeamOf({Human("Cid")});
    ClearLadder();
    eTeam::LogScoreDifferences(); // nothing set yet
    eTeam::ResetScoreDifferences();
    t->AddScore(3);
    eTeam::LogScoreDifferences();
    eTeam::LogScoreDifferences(); // each gain once
    // Switched on just around this call, so that no POSITIONS lines turn up in the logs other
    // tests compare.
    se_ladderPositions.setEnabled(true);
    eTeam::WriteLaunchPositions();
    se_ladderPositions.setEnabled(false);
    eLadderLogWriter &added = se_ladderTeamPlayerAdded;
    added << "x";
    // Appends the names to the line begun with "x"; the line goes out with write(). The order is
    // the reverse of the launch positions: "bob ann" here, "ann bob" there.
    eTeam::WritePlayers(added, t);
    added.write();
    // Cid's team comes first in both listings although it was listed second, and a gain of 0 is
    // logged too.
    EXPECT_EQ(Ladder(), "ROUND_SCORE_TEAM 0 cid\n"
                        "ROUND_SCORE_TEAM 3 ann\n"
                        "POSITIONS cid cid\n"
                        "POSITIONS ann ann bob\n"
                        "TEAM_PLAYER_ADDED x bob ann\n");
    (void)u;
}
} // namespace

namespace
{
using team_test::TeamTest;

class TeamOnAClient : public TeamTest
{
};

TEST_F(TeamOnAClient, ReadsTheServersSyncAndTakesMembersAsTheServerSays)
{
    // Travels in the sync and is read back from the client's copy as MaxPlayersLocal().
    eTeam::maxPlayers = 4;
    ePlayerNetID *ann = Human("Ann");
    ann->r = 2;
    eTeam *served = TeamOf({ann});
    served->AddScore(9);
    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(served->CreatorDescriptor()));
    served->WriteSync(*m);
    // 300 is the object number under which the client's team is looked up below; the words of the
    // sync follow these two.
    std::vector<unsigned short> data{300, 0};
    for (unsigned short w : m->AllData())
        data.push_back(w);
    // The message is already copied, so the server's own objects can go. What the client shows
    // afterwards can come only from the delivered data.
    players_.clear();
    teams_.clear();
    eTeam::UnlistAll();

    ResetObjects();
    // The role has to change before the delivery, so that the message is handled as one from the
    // server.
    sn_SetNetStateRaw(nCLIENT);
    sn_myNetID = 3;
    Deliver(220, 20, 0, data);
    eTeam *t = dynamic_cast<eTeam *>(sn_NetObjectAt(300));
    // The cast gives null if no team was created under that number; the test must stop here before
    // t is used.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t->Name().c_str()), "Ann");
    EXPECT_EQ(t->R(), 2);
    EXPECT_EQ(t->MaxPlayersLocal(), 4);
    EXPECT_EQ(t->Score(), 9);
    // The sync brings no members, so the new team exists but is not listed yet.
    EXPECT_EQ(t->ListID(), -1);

    // a player the server names as member: team and wish at once
    ePlayerNetID *bob = Human("Bob");
    t->AddPlayerDirty(bob);
    EXPECT_EQ(bob->CurrentTeam(), t);
    EXPECT_EQ(bob->NextTeam(), t);
    EXPECT_EQ(t->ListID(), 0);
    t->UpdateProperties();
    EXPECT_EQ(t->NumHumanPlayers(), 1);
    // a client counts only the members that still wish to be there
    bob->SetTeamForce(nullptr);
    t->UpdateProperties();
    EXPECT_EQ(t->NumHumanPlayers(), 0);
    EXPECT_EQ(t->MaxPlayersLocal(), 4) << "the server's limit stays";
    // and never balances
    eTeam::Enforce(5, 30, 1);
    EXPECT_EQ(eTeam::teams.Len(), 1);
}
} // namespace
