// Scores: awards with their announcements and score log lines, team awards,
// the round's gains on the ladder log, stable sorting, the score tables and
// the online list, and a returning user's score.

#include "engine/people/mod_support.h"

#include <climits>

#include "eAuthRequestPlayer.h"
#include "eLadderLog.h"
#include "eScore.h"

namespace
{
using mod_test::ModTest;

// Drives the score code of players and teams through a prepared server and reads the outcome back
// from three places: the totals, the console text with the score log file, and the ladder log.
// Setup often writes a score directly, which announces nothing, while the awards under test go
// through AddScore. The outputs collect everything since they were last emptied, so a test clears
// them right before the step it checks. Round gains need a fixed order: ResetScoreDifferences sets
// the starting point, awards follow, and LogScoreDifferences writes the difference. Players and
// teams sit in global lists, whose order the sorting tests and tables depend on.
class Scores : public ModTest
{
};

TEST_F(Scores, PlayerAwards)
{
    // One award per row: the score before it, the points, whether own texts are passed, the score
    // after it and the announcement. Where the range cuts an award short, the text carries the
    // part that was added: 5 points at INT_MAX - 1 leave room for 1, so it says 1.
    struct Case
    {
        char const *what;
        int before, points;
        bool reasons;
        int score;
        // Losses are written without their sign. The award of INT_MIN therefore has to appear as
        // 2147483648, which is one more than an int can hold.
        char const *said; // empty: nothing said or logged
    } const cases[] = {
        {"nothing for zero", 0, 0, true, 0, ""},
        {"default win text", 0, 3, false, 3, "player_win_default(Ann,3)"},
        {"default lose text", 0, -2, false, -2, "player_lose_default(Ann,2)"},
        {"given win text", 0, 4, true, 4, "reason_win(Ann,4)"},
        {"given lose text with the amount positive", 0, -5, true, -5, "reason_lose(Ann,5)"},
        // the score stops at the ends of its range; the texts tell what was added
        {"up to the top", INT_MAX - 1, 5, false, INT_MAX, "player_win_default(Ann,1)"},
        {"down to the bottom", INT_MIN + 1, -5, false, INT_MIN, "player_lose_default(Ann,1)"},
        {"a loss after the slap of the largest number", -INT_MAX, -2, true, INT_MIN, "reason_lose(Ann,1)"},
        {"nothing more at the top", INT_MAX, 3, false, INT_MAX, ""},
        {"nothing more at the bottom", INT_MIN, -3, false, INT_MIN, ""},
        {"the most negative award", 0, INT_MIN, false, INT_MIN, "player_lose_default(Ann,2147483648)"},
        {"a win from the bottom", INT_MIN, INT_MAX, false, -1, "player_win_default(Ann,2147483647)"},
    };
    for (Case const &c : cases)
    {
        ePlayerNetID *p = Human("Ann");
        eTeam *t = TeamOf({p});
        p->score = c.before;
        // The score of the player was set directly and did not reach the team, so the team gets
        // the same start here. Both can then be compared with one expected number.
        t->AddScore(c.before);
        // Emptied only after the setup, so that the log and the console hold nothing but the one
        // award below.
        tree.Write("var/scorelog.txt", "");
        console.Clear();
        // An empty tOutput makes AddScore fall back to the default win or lose text; the rows with
        // reasons expect their own text instead.
        p->AddScore(c.points, c.reasons ? tOutput("$reason_win") : tOutput(),
                    c.reasons ? tOutput("$reason_lose") : tOutput());
        EXPECT_EQ(p->TotalScore(), c.score) << c.what;
        EXPECT_EQ(t->Score(), c.score) << c.what << ": the team counts what the player got";
        if (*c.said)
        {
            EXPECT_TRUE(Told(c.said)) << c.what << ": " << Said();
            // The comparison is for the whole file, so a second line for the same award would fail
            // here.
            EXPECT_EQ(ScoreLog(), std::string(c.said) + "\n") << c.what;
        }
        else
        {
            EXPECT_EQ(Said(), "") << c.what;
            EXPECT_EQ(ScoreLog(), "") << c.what;
        }
        // Each row starts without players and teams; an Ann left in the lists would still be there
        // beside the next one.
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
    }
}

TEST_F(Scores, TeamAwards)
{
    // The limit is static, and a team takes its own copy in UpdateProperties. The first team is
    // thus fixed at one player before the limit is raised to 3 for the second, and it keeps its 1
    // because it is not updated again.
    eTeam::maxPlayers = 1;
    ePlayerNetID *ann = Human("Ann");
    eTeam *solo = TeamOf({ann});
    solo->UpdateProperties();
    eTeam::maxPlayers = 3;
    ePlayerNetID *bob = Human("Bob");
    ePlayerNetID *cid = Human("Cid");
    eTeam *pair = TeamOf({bob, cid});
    pair->UpdateProperties();
    ASSERT_EQ(solo->MaxPlayersLocal(), 1);

    console.Clear();
    // With room for one player only, the award goes to that player and reaches the team through
    // him. The team must end at 2, not at 4 from counting both ways.
    solo->AddScore(2, tOutput(), tOutput());
    EXPECT_EQ(solo->Score(), 2) << "counted once";
    EXPECT_EQ(ann->TotalScore(), 2);
    EXPECT_TRUE(Told("player_win_default(Ann,2)")) << Said();

    console.Clear();
    // A team with room for several keeps the award to itself: the team falls to -3 while its
    // members stay at 0.
    pair->AddScore(-3, tOutput(), tOutput());
    EXPECT_EQ(pair->Score(), -3);
    EXPECT_EQ(bob->TotalScore(), 0);
    // Only the start of the text is compared, as the name in it is now that of the team and not of
    // a player.
    EXPECT_TRUE(Told("player_lose_default(")) << Said();
    EXPECT_NE(ScoreLog().find("player_lose_default("), std::string::npos);

    console.Clear();
    pair->AddScore(0, tOutput(), tOutput());
    EXPECT_EQ(Said(), "");
}

TEST_F(Scores, TeamAwardsStopAtTheEndsOfTheRange)
{
    eTeam *pair = TeamOf({Human("Bob"), Human("Cid")});
    // AddScore with points alone returns what was really added: all of INT_MAX from 0, then 0 of
    // the next 7.
    EXPECT_EQ(pair->AddScore(INT_MAX), INT_MAX);
    EXPECT_EQ(pair->AddScore(7), 0);
    tree.Write("var/scorelog.txt", "");
    console.Clear();
    pair->AddScore(5, tOutput(), tOutput());
    EXPECT_EQ(pair->Score(), INT_MAX);
    EXPECT_EQ(Said(), "") << "nothing was added";
    EXPECT_EQ(ScoreLog(), "");
    // INT_MAX plus INT_MIN is -1, so the whole award fits and the log must show its full size,
    // 2147483648.
    pair->AddScore(INT_MIN, tOutput(), tOutput());
    EXPECT_EQ(pair->Score(), -1);
    EXPECT_NE(ScoreLog().find("player_lose_default("), std::string::npos) << ScoreLog();
    EXPECT_NE(ScoreLog().find(",2147483648)"), std::string::npos) << ScoreLog();
}

TEST_F(Scores, RoundGainsStopAtTheEndsOfTheRange)
{
    ePlayerNetID *ann = Human("Ann");
    ann->userName = "ann";
    eTeam *team = TeamOf({ann});
    // The object has to be there before ResetScoreDifferences, since a player without one at that
    // moment gets no round line.
    objects.Give(ann, true, team);
    ann->score = INT_MIN + 2;
    team->AddScore(INT_MIN + 2);
    ePlayerNetID::ResetScoreDifferences();
    // From INT_MIN + 2 the first award leads to 1, and the second is cut to INT_MAX - 1. The gain
    // of the round is then 4294967293, too large for an int, so both ladder lines must show
    // 2147483647 rather than a wrapped number.
    ann->AddScore(INT_MAX, tOutput(), tOutput());
    ann->AddScore(INT_MAX, tOutput(), tOutput());
    ASSERT_EQ(ann->TotalScore(), INT_MAX);
    ClearLadder();
    ePlayerNetID::LogScoreDifferences();
    std::string const ladder = Ladder();
    EXPECT_NE(ladder.find("ROUND_SCORE 2147483647 ann"), std::string::npos) << ladder;
    EXPECT_NE(ladder.find("ROUND_SCORE_TEAM 2147483647 "), std::string::npos) << ladder;
}

TEST_F(Scores, SortingIsStableAndPutsTeamPlayersFirstAtATie)
{
    ePlayerNetID *a = Human("A");
    ePlayerNetID *b = Human("B");
    ePlayerNetID *c = Human("C");
    ePlayerNetID *d = Human("D");
    a->score = 1;
    b->score = 5;
    c->score = 1;
    d->score = 1;
    // D ties with A and C at 1 but has a team, so it moves ahead of them. A and C have none and
    // keep their order in the list, which gives B, D, A, C.
    TeamOf({d});
    ePlayerNetID::SortByScore();
    std::string order;
    for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
    {
        order += se_PlayerNetIDs(i)->GetName().c_str();
        // The index stored in each player must follow the sort, as it has to match his place in
        // the list.
        EXPECT_EQ(se_PlayerNetIDs(i)->ListID(), i);
    }
    EXPECT_EQ(order, "BDAC");

    // swaps of bad positions change nothing
    ePlayerNetID::SwapPlayersNo(-1, 2);
    ePlayerNetID::SwapPlayersNo(1, 1);
    // Four players use the indices 0 to 3, so 4 is the first one past the end.
    ePlayerNetID::SwapPlayersNo(0, 4);
    EXPECT_EQ(se_PlayerNetIDs(0), b);
    ePlayerNetID::SwapPlayersNo(0, 3);
    EXPECT_EQ(se_PlayerNetIDs(0), c);
    EXPECT_EQ(se_PlayerNetIDs(3), b);
    EXPECT_EQ(b->ListID(), 3);
}

TEST_F(Scores, TeamsSortStably)
{
    eTeam *x = NewTeam();
    eTeam *y = NewTeam();
    eTeam *z = NewTeam();
    // A team made by NewTeam without members is put on the list by hand; sorting works on the
    // listed teams only.
    x->List();
    y->List();
    z->List();
    y->AddScore(1);
    z->AddScore(1);
    eTeam::SortByScore();
    ASSERT_EQ(eTeam::teams.Len(), 3);
    // Y and z tie at 1 and keep the order in which they were listed, while x with 0 drops from the
    // front to the end.
    EXPECT_EQ(eTeam::teams(0), y);
    EXPECT_EQ(eTeam::teams(1), z);
    EXPECT_EQ(eTeam::teams(2), x);
    EXPECT_EQ(x->ListID(), 2);
}

// the visible index at which a text starts in a line (a table column c
// of the layout puts the text at index c - 1)
size_t Column(std::string const &line, std::string const &what)
{
    // The first match counts, so the text must not occur further left in the line. A text that is
    // missing gives npos, which equals no real column and fails the comparison.
    return std::string(tColoredString::RemoveColors(line.c_str()).c_str()).find(what);
}

std::vector<std::string> Lines(tString const &text)
{
    std::vector<std::string> lines;
    std::istringstream s(text.c_str());
    std::string line;
    // A line break at the very end adds no empty line, so the sizes checked below count real table
    // lines.
    while (std::getline(s, line))
        lines.push_back(line);
    return lines;
}

TEST_F(Scores, PlayerTable)
{
    EXPECT_EQ(std::string(ePlayerNetID::Ranking(0, true).c_str()), "nobody");

    ePlayerNetID *ann = Human("Ann");
    ePlayerNetID *bob = Human("Bob");
    ePlayerNetID *cid = Human("Cid");
    // a coloured name takes only its visible width
    ann->coloredName = tColoredString("0xff0000Ann0x00ff00X");
    bob->coloredName = tColoredString("Bob");
    cid->coloredName = tColoredString("Cid");
    ann->score = 7;
    bob->score = 3;
    bob->ping = 0.0456f;
    cid->disconnected = true;
    eTeam *team = TeamOf({bob});
    // The object is what makes Bob show as alive with "yes"; Ann has none and shows "no".
    objects.Give(bob);

    std::vector<std::string> all = Lines(ePlayerNetID::Ranking(0, true));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(Column(all[0], "Alive"), 16u);
    EXPECT_EQ(Column(all[0], "Score"), 23u);
    EXPECT_EQ(Column(all[0], "Ping"), 30u);
    EXPECT_EQ(Column(all[0], "Team"), 36u);
    for (int row = 1; row <= 2; ++row)
    {
        EXPECT_EQ(Column(all[row], row == 1 ? "no" : "yes"), 16u) << all[row];
        EXPECT_EQ(Column(all[row], row == 1 ? "7" : "3"), 23u) << all[row];
    }
    // The name is 20 characters long with its two colour codes but shows only 4. Padding by the
    // raw length would push the next column beyond 16.
    EXPECT_EQ(Column(all[1], "AnnX"), 0u);
    // 0.0456 seconds are 45.6 milliseconds, and the fraction is cut off, not rounded to 46.
    EXPECT_EQ(Column(all[2], "45"), 30u) << "whole milliseconds";
    std::string const teamName = tColoredString::RemoveColors(team->Name().c_str()).c_str();
    // Searched from the right, so that a team name equal to the name of the player is not found in
    // the first column.
    EXPECT_EQ(std::string(tColoredString::RemoveColors(all[2].c_str()).c_str()).rfind(teamName), 36u);
    EXPECT_NE(all[3].find("inactive"), std::string::npos);


    // A limit of 0 above showed all three players. With 2 there are the header, two rows and the
    // dots; with 3 there are again four lines, but the last is a player.
    std::vector<std::string> two = Lines(ePlayerNetID::Ranking(2, true));
    ASSERT_EQ(two.size(), 4u);
    EXPECT_EQ(two[3], "...");
    EXPECT_EQ(Lines(ePlayerNetID::Ranking(3, true)).size(), 4u);
}

TEST_F(Scores, TeamTable)
{
    EXPECT_EQ(std::string(eTeam::Ranking(0, true).c_str()), "");
    eTeam *x = TeamOf({Human("Ann")});
    TeamOf({Human("Bob")});
    x->AddScore(4);
    std::vector<std::string> all = Lines(eTeam::Ranking(0, true));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(Column(all[0], "Score"), 23u);
    EXPECT_EQ(Column(all[1], "4"), 23u) << all[1];
    std::vector<std::string> one = Lines(eTeam::Ranking(1, false));
    // The header, one team and the dots for the second team.
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[2], "...");
}

TEST_F(Scores, RoundGainsAreLoggedOnceForPlayersThatStartedTheRound)
{
    ePlayerNetID *ann = Human("Ann");
    ePlayerNetID *bob = Human("Bob");
    ePlayerNetID *late = Human("Late");
    ann->userName = "ann";
    bob->userName = "bob";
    late->userName = "late";
    TeamOf({ann});
    objects.Give(ann, false);
    objects.Give(bob, false);
    // These 2 points come before the reset and belong to no round gain: Bob ends at 3, but his
    // line must say 1.
    bob->score = 2;
    ePlayerNetID::ResetScoreDifferences();
    ann->AddScore(3, tOutput(), tOutput());
    bob->AddScore(1, tOutput(), tOutput());
    late->score = 9;
    ClearLadder();
    ePlayerNetID::LogScoreDifferences();
    std::string ladder = Ladder();
    // The space after the name shows that more follows for Ann, who has a team; the line of Bob,
    // who has none, ends at his name.
    EXPECT_NE(ladder.find("ROUND_SCORE 3 ann "), std::string::npos) << ladder;
    EXPECT_NE(ladder.find("ROUND_SCORE 1 bob\n"), std::string::npos) << ladder;
    EXPECT_EQ(ladder.find("late"), std::string::npos) << "no object when the round started";
    EXPECT_NE(ladder.find("ROUND_SCORE_TEAM 3 "), std::string::npos) << ladder;
    ClearLadder();
    ePlayerNetID::LogScoreDifferences();
    EXPECT_EQ(Ladder(), "") << "each gain once";
}

TEST_F(Scores, OnlinePlayersListClientPlayersOnly)
{
    ePlayerNetID *ann = Human("Ann");
    ePlayerNetID *bob = Human("Bob");
    ePlayerNetID *gone = Human("Gone");
    ePlayerNetID *local = Human("Local");
    ann->userName = "ann";
    bob->userName = "bob";
    gone->userName = "gone";
    local->userName = "local";
    // These three get client numbers as owners. Local keeps the owner he was made with and must
    // therefore stay out of the list.
    nNetObjectInternals::Owner(*ann) = 1;
    nNetObjectInternals::Owner(*bob) = 2;
    nNetObjectInternals::Owner(*gone) = 3;
    gone->disconnected = true;
    ann->ping = 0.25f;
    TeamOf({ann});
    TeamOf({gone});
    // joining rebuilds the names; the log name is what is listed
    ann->userName = "ann";
    gone->userName = "gone";
    ClearLadder();
    se_ladderOnlinePlayer.setEnabled(true);
    ePlayerNetID::RankingLadderLog();
    // The ladder writers are global, so each is switched off again right after its use.
    se_ladderOnlinePlayer.setEnabled(false);
    EXPECT_EQ(Ladder().find("NUM_HUMANS"), std::string::npos) << "switched off";
    ClearLadder();
    se_ladderOnlinePlayer.setEnabled(true);
    se_ladderNumHumans.setEnabled(true);
    ePlayerNetID::RankingLadderLog();
    se_ladderOnlinePlayer.setEnabled(false);
    se_ladderNumHumans.setEnabled(false);
    std::string ladder = Ladder();
    EXPECT_NE(ladder.find("ONLINE_PLAYER ann 0.25 "), std::string::npos) << ladder;
    EXPECT_NE(ladder.find("ONLINE_PLAYER bob 0\n"), std::string::npos) << ladder;
    // A disconnected player is listed by name alone, without ping or team, although he is in a
    // team.
    EXPECT_NE(ladder.find("ONLINE_PLAYER gone\n"), std::string::npos) << ladder;
    EXPECT_EQ(ladder.find("local"), std::string::npos) << ladder;
    // Only Ann is both connected and in a team: Bob and Local have no team, and Gone is
    // disconnected.
    EXPECT_NE(ladder.find("NUM_HUMANS 1\n"), std::string::npos) << ladder;
}

TEST_F(Scores, AReturningUserTakesOverHisLeftCopy)
{
    ePlayerNetID *copy = Human("Ann");
    ePlayerNetID *other = Human("Other");
    ePlayerNetID *back = Human("Ann");
    // The shared user name is what ties the returning player to the copy; Other has left as well
    // but under another name.
    copy->userName = back->userName = "ann";
    other->userName = "other";
    copy->disconnected = true;
    other->disconnected = true;
    copy->score = 12;
    other->score = 4;
    mod_test::SteeredObject *object = objects.Give(copy);
    nNetObjectInternals::Owner(*back) = 1;
    back->GetScoreFromDisconnectedCopy();
    EXPECT_EQ(back->TotalScore(), 12);
    // The very object of the copy changes hands, and the copy must let go of it so that it does
    // not have two players.
    EXPECT_TRUE(back->Object() == object);
    EXPECT_TRUE(back->chatting);
    EXPECT_TRUE(copy->Object() == nullptr);
    EXPECT_FALSE(copy->disconnected);
    EXPECT_EQ(copy->ListID(), -1) << "the copy left the list";
    EXPECT_GE(other->ListID(), 0) << "another user's copy stays";
}

TEST_F(Scores, ShowScoreHooks)
{
    se_UserShowScores(false);
    se_SetShowScoresAuto(false);
    // The automatic display takes effect only while its switch is on: the same call shows nothing
    // here and shows the scores after the switch is set.
    se_AutoShowScores();
    EXPECT_FALSE(se_ShowScores());
    se_SetShowScoresAuto(true);
    se_AutoShowScores();
    EXPECT_TRUE(se_ShowScores());
    // Both settings are global and are put back for the tests that follow.
    se_UserShowScores(false);
    se_SetShowScoresAuto(false);
}
} // namespace

namespace
{
TEST_F(Scores, ALoginTakesBackTheScoreOfTheLeftCopy)
{
    ePlayerNetID *copy = Human("Ann");
    ePlayerNetID *back = Human("Ann");
    copy->userName = back->userName = "ann";
    copy->disconnected = true;
    copy->score = 6;
    nNetObjectInternals::Owner(*back) = 1;
    // The takeover is not called directly here; the login itself has to start it.
    se_Authenticate(*back, tString("ann@here"), 15);
    EXPECT_EQ(back->TotalScore(), 6);
    EXPECT_EQ(copy->ListID(), -1);
}
} // namespace
