// The score tables: the file's column layout, saving and loading (durable,
// at most 100 lines for the high scores, damaged lines passed over), the
// order of entries and the messages to players online, the ladder's bets
// and its decay at every load, the welcome and the player list.

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>

#include "engine/people/team_support.h"
#include "gHighscores.h"
#include "ePlayerLifecycle.h"
#include "tRecorder.h"

namespace
{
using team_test::TeamTest;

// Every message shows its id and parameters; the table names are short.
void UseScoresTestLanguage()
{
    // The digits after a backslash are parameter slots that the expected strings below depend on.
    // In the score messages, slot 1 is the name as the table holds it, 2 the table's description,
    // 3 the new score, 4 the position and 5 the change in points.
    std::string text = "language TeamTest\n";
    text += "highscore_description HS\nwon_rounds_description WR\nwon_matches_description WM\n";
    text += "ladder_description LD\n";
    for (char const *id : {"highscore_message_entered", "highscore_message_improved", "ladder_message_entered"})
        text += std::string(id) + " " + id + "(\\1,\\2,\\3)\n";
    // Gain and loss print slot 5 and leave out slot 4: a fall from 10 to 9 reads (bob,LD,9,-1).
    // The position shows up in the move or stay message that follows directly.
    for (char const *id : {"ladder_message_gained", "ladder_message_lost"})
        text += std::string(id) + " " + id + "(\\1,\\2,\\3,\\5)\n";
    for (char const *prefix : {"highscore", "ladder"})
        for (char const *end : {"_message_move_top", "_message_move_pos", "_message_stay_top", "_message_stay_pos"})
            text += std::string(prefix) + end + " " + prefix + end + "(\\4)\n";
    // The slots differ here: the player who moved, the entry he passed or was passed by, his new
    // position, and the table.
    text += "league_message_rose rose(\\1,\\2,\\3,\\4)\nleague_message_dropped dropped(\\1,\\2,\\3,\\4)\n";
    // The separators are given without blanks. The blanks around them and the closing full stop in
    // the expected greeting do not come from these texts.
    text += "league_message_greet_intro intro:\nleague_message_greet [\\1/\\2 \\3]\n";
    text += "league_message_greet_new [new \\2 \\3]\nleague_message_greet_sep ,\n";
    text += "league_message_greet_lastsep and\n";
    text += "online_activity_nobody nobody\nonline_activity_onespec onespec\n";
    text += "online_activity_manyspec manyspec(\\1)\n";
    // with the bundled languages behind it, as the server has them
    LoadEchoLanguage("scores_test.txt", text, "TeamTest", EchoFallback::Bundled);
}

// The four score tables are globals and outlive a single test, so this fixture empties them on
// both sides of each one. A test may therefore count on empty tables and on the short message
// texts.
class ScoresTest : public TeamTest
{
protected:
    void SetUp() override
    {
        TeamTest::SetUp();
        UseScoresTestLanguage();
        ClearGlobalTables();
    }
    void TearDown() override
    {
        ClearGlobalTables();
        TeamTest::TearDown();
    }
    // Goes through the registration list instead of naming the tables, so a table added later is
    // emptied as well. It relies on every pointer in the list still being alive, which is why a
    // local table has to leave the list when it is destroyed.
    static void ClearGlobalTables()
    {
        for (int i = 0; i < gHighscoresBase::highscoreList.Len(); ++i)
            gHighscoresBase::highscoreList(i)->Clear();
    }
    // a human of this server who is in a team of his own
    ePlayerNetID *Playing(char const *name)
    {
        ePlayerNetID *p = Human(name);
        // With both latency values at zero the ladder winner gets no bonus, so the ladder tests
        // can expect bare bet arithmetic. The bonus test sets its own values.
        p->pingCharity = 0;
        p->ping = 0;
        TeamOf({p});
        return p;
    }
    // the table's lines, "score|name" each
    template <class T>
    static std::string Entries(highscores<T> &table)
    {
        // Entries come out in the order the table holds them, unsorted, so a test can see whether
        // Load, Save or checkPos moved something. Names are not trimmed: a trailing blank in a
        // name shows as a second blank before the next entry.
        std::string out;
        for (int i = 0; i < table.Size(); ++i)
        {
            tString score;
            score << table.Score(i);
            out += std::string(i ? " " : "") + score.c_str() + "|" + table.Name(i).c_str();
        }
        return out;
    }
    // A missing file and an empty one both give an empty string here. Tests that care about the
    // difference ask tree.Exists.
    std::string Var(std::string const &name) { return tree.Exists("var/" + name) ? tree.Read("var/" + name) : ""; }
};

TEST(HighscoreLine, NameBeginsInTheTenthColumnBehindAtLeastOneBlank)
{
    // The score is padded to nine characters: "7" gets eight blanks and "12345678" gets one. From
    // nine digits on a single blank remains and the name moves right, so a long score shifts the
    // column but stays readable.
    struct
    {
        char const *score;
        char const *line;
    } const cases[] = {
        {"7", "7        bob\n"},
        {"42", "42       bob\n"}, // seven blanks
        {"-3", "-3       bob\n"},
        {"12345678", "12345678 bob\n"},
        {"123456789", "123456789 bob\n"},   // nine characters: one blank
        {"1234567890", "1234567890 bob\n"}, // never cut
        {"1.98", "1.98     bob\n"},
    };
    for (auto const &c : cases)
        EXPECT_EQ(sg_HighscoreLine(tString(c.score), tString("bob")), c.line) << c.score;
}

TEST_F(ScoresTest, TablesAreRegisteredInTheirOrder)
{
    // locals of the tests register too; the four are the first
    ASSERT_GE(gHighscoresBase::highscoreList.Len(), 4);
    EXPECT_EQ(gHighscoresBase::highscoreList(0), &highscore);
    EXPECT_EQ(gHighscoresBase::highscoreList(1), &highscore_won_rounds);
    EXPECT_EQ(gHighscoresBase::highscoreList(2), &highscore_won_matches);
    EXPECT_EQ(gHighscoresBase::highscoreList(3), &highscore_ladder);
    EXPECT_STREQ(highscore.FileName().c_str(), "highscores.txt");
    EXPECT_STREQ(highscore_ladder.FileName().c_str(), "ladder.txt");
    {
        // The constructor registers the table and its id is its index in the list. The inner block
        // ends its life before the count is taken again, which shows that the destructor takes it
        // out.
        highscores<int> local("local.txt", "$highscore_description");
        EXPECT_EQ(gHighscoresBase::highscoreList(local.id), &local);
    }
    EXPECT_EQ(gHighscoresBase::highscoreList.Len(), 4);
}

TEST_F(ScoresTest, SaveSortsAndWritesTheColumnLayoutDurably)
{
    // The lines are out of order on purpose: Load keeps the file's order and Save does the
    // sorting. The sort is by number; compared as text, "3" would come before "12".
    tree.Write("var/won_rounds.txt", "3        carol\n12       alice\n1234567890 bob\n");
    highscore_won_rounds.Load();
    EXPECT_EQ(Entries(highscore_won_rounds), "3|carol 12|alice 1234567890|bob");
    highscore_won_rounds.Save();
    EXPECT_EQ(Var("won_rounds.txt"), "1234567890 bob\n12       alice\n3        carol\n");
    EXPECT_FALSE(tree.Exists("var/won_rounds.txt.tmp"));

    // the temporary file of a save cut short goes at the next load
    tree.Write("var/won_rounds.txt.tmp", "1 half");
    highscore_won_rounds.Load();
    EXPECT_FALSE(tree.Exists("var/won_rounds.txt.tmp"));
    EXPECT_EQ(Entries(highscore_won_rounds), "1234567890|bob 12|alice 3|carol");
}

TEST_F(ScoresTest, APlaybackSavesBesideTheRealTable)
{
    tree.Write("var/won_rounds.txt", "3        carol\n");
    highscore_won_rounds.Load();
    // The table was loaded before the playback starts, so the real file's content is in memory
    // when the playback adds to it.
    tree.Write("rec.vxrec", "\nSOMETHING\nELSE\n");
    {
        tFilePlayback playback(tree.Path("rec.vxrec").c_str());
        playback.AdvanceSection();
        // Fatal on purpose: without a running playback the Save below would write to the real
        // table, and the checks after it would mean nothing.
        ASSERT_TRUE(tRecorder::IsPlayingBack());
        // Position 1 is the free slot just behind carol. Nine points beat her three, so zed moves
        // up to the first line of the playback's file.
        highscore_won_rounds.checkPos(1, tString("zed"), 9);
        highscore_won_rounds.Save();
    }
    EXPECT_EQ(Var("won_rounds.txt"), "3        carol\n");
    EXPECT_EQ(Var("won_rounds.txt.playback"), "9        zed\n3        carol\n");
}

TEST_F(ScoresTest, HighScoresKeepAtMostAHundredLinesOthersAll)
{
    std::string many;
    // Scores fall from 1000 to 851 without a tie, so the order is settled. Both tables get the
    // same 150 lines, and the difference in the saved files comes from the limit on the high
    // scores alone.
    for (int i = 0; i < 150; ++i)
        many += std::to_string(1000 - i) + " p" + std::to_string(i) + "\n";
    tree.Write("var/highscores.txt", many);
    tree.Write("var/won_matches.txt", many);
    highscore.Load();
    highscore_won_matches.Load();
    highscore.Save();
    highscore_won_matches.Save();
    auto lines = [](std::string const &s) { return std::count(s.begin(), s.end(), '\n'); };
    EXPECT_EQ(lines(Var("highscores.txt")), 100);
    EXPECT_EQ(lines(Var("won_matches.txt")), 150);
    // Twelve characters are exactly the first line: four digits, five blanks, "p0" and the line
    // end.
    EXPECT_EQ(Var("highscores.txt").substr(0, 12), "1000     p0\n");
}

TEST_F(ScoresTest, LoadReplacesFromTheTopAndPassesOverDamagedLines)
{
    highscores<int> table("table.txt", "$highscore_description");
    tree.Write("var/table.txt", "9 a\n8 b\n7 c\n");
    table.Load();
    // a shorter file replaces the first entries; the third stays
    tree.Write("var/table.txt", "20 x\nnonsense here\n99999999999 huge\n5\n   \n10   y z \n");
    // Two lines are usable. "nonsense" is no number, 99999999999 does not fit an int, and "5" has
    // no name. Skipped lines use up no slot, so "10" lands in the second one, right behind "20".
    table.Load();
    // The name is "y z " with its trailing blank kept, while the blanks between score and name are
    // dropped. That makes two blanks before "7|c".
    EXPECT_EQ(Entries(table), "20|x 10|y z  7|c");
    // a missing file changes nothing
    table.Load();
    tree.Write("var/table.txt", "");
    EXPECT_EQ(table.Size(), 3);
}

TEST_F(ScoresTest, FindTakesTheLowestFreeOrEqualSlotAndAddsAtTheEnd)
{
    highscores<int> table("find.txt", "$highscore_description");
    // Without the add flag an unknown name yields the index one past the last entry and the table
    // stays as it is. Callers can pass that index to checkPos, which then makes the entry.
    EXPECT_EQ(table.Find("a", false), 0);
    EXPECT_EQ(table.Size(), 0);
    EXPECT_EQ(table.Find("a", true), 0);
    EXPECT_EQ(table.Find("b", true), 1);
    EXPECT_EQ(table.Find("a", true), 0);
    EXPECT_EQ(table.Find("c", false), 2);
    EXPECT_EQ(table.Size(), 2);
}

TEST_F(ScoresTest, RoundWinsEnterThenImproveAtTheTop)
{
    ePlayerNetID *alice = Playing("Alice");
    console.Clear();
    // Add sums up: the second call turns 1 into 2. The entry is under "alice", while the player is
    // called "Alice".
    highscore_won_rounds.Add(alice->CurrentTeam(), 1);
    EXPECT_TRUE(Told("highscore_message_entered(alice,WR,1)highscore_message_move_top(1)")) << Said();
    console.Clear();
    highscore_won_rounds.Add(alice->CurrentTeam(), 1);
    EXPECT_TRUE(Told("highscore_message_improved(alice,WR,2)highscore_message_stay_top(1)")) << Said();
    EXPECT_EQ(Entries(highscore_won_rounds), "2|alice");
}

TEST_F(ScoresTest, ClimbingTellsTheClimberOnlyAndOnlyWhileOnline)
{
    tree.Write("var/won_rounds.txt", "5 bob\n3 carol\n2 alice\n");
    highscore_won_rounds.Load();
    ePlayerNetID *alice = Playing("Alice");
    console.Clear();
    highscore_won_rounds.Add(alice->CurrentTeam(), 2);
    // alice (4 points) passes carol, not bob
    EXPECT_EQ(Entries(highscore_won_rounds), "5|bob 4|alice 3|carol");
    // The first name is the online player's own spelling, the second is carol's as the table has
    // it.
    EXPECT_TRUE(Told("rose(Alice,carol,2,WR)")) << Said();
    EXPECT_TRUE(Told("highscore_message_improved(alice,WR,4)highscore_message_move_pos(2)")) << Said();

    // offline players are passed without a word
    highscores<int> other("other.txt", "$won_rounds_description");
    tree.Write("var/other.txt", "5 bob\n3 carol\n");
    other.Load();
    console.Clear();
    // Alice is online but carol is not, so her climb from 3 to 9 past bob must leave the console
    // empty.
    other.checkPos(other.Find("carol", false), tString("carol"), 9);
    EXPECT_EQ(Entries(other), "9|carol 5|bob");
    EXPECT_EQ(Said(), "");
}

TEST_F(ScoresTest, AScoreThatIsNotBetterChangesNothing)
{
    // She has to be online, since otherwise the silence checked below would prove nothing.
    ePlayerNetID *alice = Playing("Alice");
    highscore.checkPos(highscore.Find("alice", false), tString("alice"), 10);
    console.Clear();
    highscore.checkPos(highscore.Find("alice", false), tString("alice"), 10);
    highscore.checkPos(highscore.Find("alice", false), tString("alice"), 3);
    EXPECT_EQ(Said(), "");
    EXPECT_EQ(Entries(highscore), "10|alice");
    (void)alice;
}

TEST_F(ScoresTest, PointsNeverLeaveTheIntegerRange)
{
    ePlayerNetID *alice = Playing("Alice");
    highscore_won_matches.Add(alice->CurrentTeam(), INT_MAX - 1);
    // The plain sum would be four above INT_MAX, and signed overflow is undefined in C++. The
    // score has to stop at the limit instead.
    highscore_won_matches.Add(alice->CurrentTeam(), 5);
    EXPECT_EQ(highscore_won_matches.Score(0), INT_MAX);
}

TEST_F(ScoresTest, TeamsWithoutHumansAreNotEntered)
{
    ePlayerNetID *bot = AI("Bot");
    eTeam *team = TeamOf({bot});
    highscore_won_rounds.Add(team, 1);
    EXPECT_EQ(highscore_won_rounds.Size(), 0);
}

TEST_F(ScoresTest, SinglePlayerScoreOfAHumanFirstInTheList)
{
    ePlayerNetID *alice = Playing("Alice");
    alice->score = 17;
    // With false nothing is entered, although alice has 17 points.
    check_hs(false);
    EXPECT_EQ(highscore.Size(), 0);
    check_hs(true);
    EXPECT_EQ(Entries(highscore), "17|alice");
    EXPECT_TRUE(Told("highscore_message_entered(alice,HS,17)")) << Said();

    highscore.Clear();
    // The list is emptied so that the bot comes first. Bob is human and has points, but he stands
    // second, so nobody is entered.
    players_.clear();
    ePlayerNetID *bot = AI("Bot");
    bot->score = 50;
    Playing("Bob")->score = 3;
    check_hs(true);
    EXPECT_EQ(highscore.Size(), 0);
}

TEST_F(ScoresTest, LadderDecaysAtEveryLoadAndEndsAtTheFirstNegativeScore)
{
    tree.Write("var/ladder.txt", "1000 top\n0.1 low\n10 mid\n0.15 lower\n");
    highscore_ladder.Load();
    // sorted, then 0.2 percent or at least 0.2 lost each
    EXPECT_EQ(Entries(highscore_ladder), "998|top 9.8|mid");
    highscore_ladder.Save();
    EXPECT_EQ(Var("ladder.txt"), "998      top\n9.8      mid\n");
    // Loading is not neutral for the ladder: each load takes its share again, 998 * 0.002 = 1.996
    // from the top and another 0.2 from mid.
    highscore_ladder.Load();
    EXPECT_EQ(Entries(highscore_ladder), "996.004|top 9.6|mid");
}

TEST_F(ScoresTest, LadderRoundBetweenTwoHumansOfTenPoints)
{
    tree.Write("var/ladder.txt", "10.2 alice\n10.2 bob\n");
    highscore_ladder.Load(); // 10 each
    ePlayerNetID *alice = Playing("Alice");
    ePlayerNetID *bob = Playing("Bob");
    console.Clear();
    highscore_ladder.winner(alice->CurrentTeam());
    // bets 1 each, pot 2, tax 0.02: the winner gains 0.98, the loser loses 1
    EXPECT_NEAR(highscore_ladder.Score(0), 10.98, 1e-4);
    EXPECT_STREQ(highscore_ladder.Name(0).c_str(), "alice");
    EXPECT_NEAR(highscore_ladder.Score(1), 9, 1e-4);
    EXPECT_TRUE(Told("ladder_message_lost(bob,LD,9,-1)ladder_message_stay_pos(2)")) << Said();
    EXPECT_TRUE(Told("ladder_message_gained(alice,LD,10.98,0.98)")) << Said();
    (void)bob;
}

TEST_F(ScoresTest, LadderLoserDropsBelowTheWinnerAndIsToldSo)
{
    // Bob is listed first at equal points, so he starts on top and has a place to lose.
    tree.Write("var/ladder.txt", "10.2 bob\n10.2 alice\n");
    highscore_ladder.Load();
    ePlayerNetID *alice = Playing("Alice");
    Playing("Bob");
    console.Clear();
    // bob, last in the list of players, goes first: he drops below alice
    highscore_ladder.winner(alice->CurrentTeam());
    EXPECT_TRUE(Told("dropped(Bob,alice,2,LD)")) << Said();
    EXPECT_TRUE(Told("ladder_message_lost(bob,LD,9,-1)ladder_message_move_pos(2)")) << Said();
    // Alice is told that she stays on top, because bob's drop had already put her there before her
    // own gain was counted.
    EXPECT_TRUE(Told("ladder_message_gained(alice,LD,10.98,0.98)ladder_message_stay_top(1)")) << Said();
    EXPECT_LT(Said().find("dropped"), Said().find("ladder_message_gained"));
}

TEST_F(ScoresTest, LadderLatencyBonusNewEntriesAndTooFewParticipants)
{
    ePlayerNetID *alice = Playing("Alice");
    // alone: no ladder round
    highscore_ladder.winner(alice->CurrentTeam());
    EXPECT_EQ(highscore_ladder.Size(), 0);

    Playing("Bob");
    // The bonus is the charity in thousandths plus the ping: 100 and .1 give .2. 300 and .1 give
    // .4, which is above the limit and becomes 1, while 300 and 0 give exactly .3 and stay. A
    // negative sum gives no bonus.
    struct
    {
        int charity;
        float ping;
        float bonus;
    } const cases[] = {
        {0, 0, 0},
        {100, .1f, .2f},
        {300, .1f, 1}, // above 0.3 the bonus is a full point
        {300, 0, .3f},
        {0, -1, 0},
    };
    for (auto const &c : cases)
    {
        // Without this the second case would start from the scores of the first, and neither
        // player would be a new entry.
        highscore_ladder.Clear();
        alice->pingCharity = c.charity;
        alice->ping = c.ping;
        console.Clear();
        highscore_ladder.winner(alice->CurrentTeam());
        // both new: bets of 1 from 0; the winner takes 1.98 and the bonus
        EXPECT_NEAR(highscore_ladder.Score(0), .98 + c.bonus, 1e-4) << c.charity;
        // The bonus goes to the winner alone, so the loser's result is the same in each case. A
        // negative score can stand in the table during play; it is the next load that cuts it off.
        EXPECT_NEAR(highscore_ladder.Score(1), -1, 1e-4);
        EXPECT_TRUE(Told("ladder_message_entered(bob,LD,-1)ladder_message_move_pos(2)")) << Said();
    }
}

TEST_F(ScoresTest, GreetingListsTheTablesLastRegisteredFirst)
{
    ePlayerNetID *alice = Playing("Alice");
    tree.Write("var/won_rounds.txt", "5 bob\n3 alice\n");
    highscore_won_rounds.Load();
    tString greeting = eCallbackGreeting::Greet(alice);
    // Alice is second of two in the won rounds. In the other tables she has no entry, and the 0 is
    // the number of entries there.
    EXPECT_STREQ(greeting.c_str(), "intro:[new 0 LD], [new 0 WM], [2/2 WR] and [new 0 HS].\n");
}

TEST_F(ScoresTest, PlayerListNamesTheRankingOrWhoIsConnected)
{
    cp();
    EXPECT_EQ(Var("players.txt"), "nobody\n");
    Playing("Alice");
    cp();
    std::string list = Var("players.txt");
    // Just the name and the absence of "0x" are checked, so the layout of the ranking can change
    // without breaking this test.
    EXPECT_NE(list.find("Alice"), std::string::npos) << list;
    EXPECT_EQ(list.find("0x"), std::string::npos) << list;
}
} // namespace
