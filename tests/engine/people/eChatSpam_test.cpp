// The tests a chat line passes: the repeat window, prefix spam, the weight
// on the machine's spam tracker and its kick, the chat right with its one
// request time-out, and the limit on team-position announcements.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chat_support.h"

namespace
{
using chat_test::ChatNow;
using chat_test::ChatTest;

class ChatSpamTest : public ChatTest
{
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        step_ = 0;
        Client(1);
        Client(2);
        alice = Player(1, "Alice");
        bob = Player(2, "Bob");
        Chat(1);
        Chat(2);
    }
    // The tests change these globals, so they go back to the values that other tests count on,
    // such as the repeat window of 5 seconds.
    void TearDown() override
    {
        se_spamProtectionRepeat = 5;
        se_shuffleSpamMessagesPerRound = 3;
        sn_spamAutoKick = 20;
        ChatTest::TearDown();
    }

    // runs the tester of a line of the given type and factor
    bool Blocked(ePlayerNetID *p, char const *line, float factor = 1,
                 eChatMessageType type = eChatMessageType_Public)
    {
        // Factor and type have to be set before the first Block(), since that call settles the
        // result and later ones repeat it. A second real run would find the line it had just
        // remembered and refuse it as a repetition of itself.
        eChatSpamTester tester(*p, line);
        tester.factor_ = factor;
        tester.type_ = type;
        bool const first = tester.Block();
        EXPECT_EQ(tester.Block(), first) << "the test runs once";
        return first;
    }

    ePlayerNetID *alice = nullptr;
    ePlayerNetID *bob = nullptr;
};

// ---------------------------------------------------------------- repeat

TEST_F(ChatSpamTest, RepeatedLinesAreRefusedWithinTheWindowTimesTheFactor)
{
    // The window is 5 seconds times the factor, so 5, 2 and 0.5 seconds. The rows stop just short
    // of and just past these edges.
    struct Case
    {
        float factor;
        double after;
        bool blocked;
    } const cases[] = {
        {1, 4.9, true}, {1, 5.1, false}, {0.4f, 1.9, true}, {0.4f, 2.1, false}, {0.1f, 0.4, true}, {0.1f, 0.6, false},
    };
    int n = 0;
    for (Case const &c : cases)
    {
        // a line of its own per case, far from the last
        std::string const line = std::string(1, static_cast<char>('a' + n++)) + "x";
        ChatNow() += 1000;
        ASSERT_FALSE(Blocked(alice, line.c_str(), c.factor)) << n;
        ChatNow() += c.after;
        EXPECT_EQ(Blocked(alice, line.c_str(), c.factor), c.blocked) << n;
    }
    EXPECT_TRUE(Told(1, "spam_protection_repeat("));
}

TEST_F(ChatSpamTest, BlanksAtTheEndsDoNotMakeALineNew)
{
    ASSERT_FALSE(Blocked(alice, "hello"));
    // Blanks are stripped from the ends before lines are compared. Inner ones stay, so "hel lo" is
    // a line of its own.
    EXPECT_TRUE(Blocked(alice, "  hello\t "));
    EXPECT_FALSE(Blocked(alice, "hel lo"));
}

TEST_F(ChatSpamTest, PlayersOfOneMachineShareTheirHistory)
{
    // a second player on Alice's machine
    ePlayerNetID *twin = Player(1, "Twin");
    ASSERT_EQ(&twin->GetMachine(), &alice->GetMachine());
    ASSERT_FALSE(Blocked(alice, "gg"));
    EXPECT_TRUE(Blocked(twin, "gg"));
    EXPECT_FALSE(Blocked(bob, "gg")) << "another machine";
}

TEST_F(ChatSpamTest, RefusedLinesAreNotRemembered)
{
    ASSERT_FALSE(Blocked(alice, "once"));
    ChatNow() += 3;
    // Had this refusal been remembered, the last attempt would lie 3 seconds after it, within the
    // window of 5, and be refused as well.
    ASSERT_TRUE(Blocked(alice, "once"));
    ChatNow() += 3;
    // six seconds after the first and only remembered one
    EXPECT_FALSE(Blocked(alice, "once"));
}

TEST_F(ChatSpamTest, HistoryKeepsTheEightNewestLines)
{
    eChatLastSaid said;
    // Entries go in at the front, so 0 and 1 fall out at the back and 9 down to 2 remain.
    for (int i = 0; i < 10; ++i)
        said.AddSaid(eChatSaidEntry(tColoredString(std::to_string(i).c_str()), tString("a"), i,
                                    eChatMessageType_Public));
    ASSERT_EQ(said.LastSaid().size(), 8u);
    EXPECT_EQ(std::string(said.LastSaid().front().Said().c_str()), "9");
    EXPECT_EQ(std::string(said.LastSaid().back().Said().c_str()), "2");
    said.MarkDisconnected();
    EXPECT_TRUE(said.Disconnected());
    // Adding a prefix takes the mark of a machine that left away again. With a score of 3 at time
    // 100 the prefix expires at 100 + log2(3 + 1) * 15 = 130.
    said.AddPrefix(tColoredString("x"), 3, 100);
    EXPECT_FALSE(said.Disconnected());
    EXPECT_DOUBLE_EQ(said.KnownPrefixes().back().expiry, 100 + std::log2(4.0) * 15);
}

// ---------------------------------------------------------------- weight

TEST_F(ChatSpamTest, LinesWeighByLengthAndColourCodes)
{
    se_prefixSpamEnable = false;
    // The step from weight 1 to 2 lies between 18 and 19 characters. The coloured line has 20 with
    // its codes, which weighs 2, and the colour factor doubles that to 4.
    struct Case
    {
        std::string line;
        float factor;
        float weight;
    } const cases[] = {
        {std::string(100, 'a'), 1, 5},
        {std::string(19, 'b'), 1, 2},
        {std::string(18, 'c'), 1, 1},
        {std::string(19, 'd'), 0.5f, 1},
        // two colour codes: log2(4) = 2
        {"0xff0000ab0x00ff00cd", 1, 2 * 2},
    };
    nSpamProtection &tracker = se_GetChatSpam(*alice);
    for (Case const &c : cases)
    {
        tracker.ResetSpam();
        ChatNow() += 1000;
        // the tracker's clock catches up, so nothing decays during the line
        tracker.CheckSpam(0, 1, tOutput("x"));
        float const before = tracker.Score();
        ASSERT_FALSE(Blocked(alice, c.line.c_str(), c.factor)) << c.line;
        EXPECT_NEAR(tracker.Score() - before, c.weight, 1e-4) << c.line;
    }
}

TEST_F(ChatSpamTest, TheTrackerBlocksAndFinallyKicks)
{
    se_prefixSpamEnable = false;
    sn_spamAutoKick = 12;
    int blocked = 0;
    // The lines differ in letter and number, so the repeat window has no part in the refusals; the
    // piled-up weight causes them. The loop ends once the kick has closed the socket, before
    // another line is tried for a client that is gone.
    for (int i = 0; i < 20 && sn_Connections[1].socket; ++i)
        if (Blocked(alice, (std::string(60, static_cast<char>('a' + i)) + std::to_string(i)).c_str()))
            ++blocked;
    EXPECT_GT(blocked, 0);
    EXPECT_EQ(sn_Connections[1].socket, nullptr) << "kicked";
}

// ---------------------------------------------------------------- prefixes

TEST_F(ChatSpamTest, ARepeatedPrefixBecomesKnownAndBlocksUntilItExpires)
{
    std::string const prefix(26, 'p');
    // One match of the 26 common characters scores log2(26 * 1.2 + 1), about 5.01. The second line
    // has one older line to match and passes; the third has two, reaches about 10.02 and is
    // refused. The steps of 100 seconds keep the repeat window out of it.
    ASSERT_FALSE(Blocked(alice, (prefix + "1 one").c_str()));
    ChatNow() += 100;
    // about 5.01 points: not yet
    ASSERT_FALSE(Blocked(alice, (prefix + "2 two").c_str()));
    ChatNow() += 100;
    EXPECT_TRUE(Blocked(alice, (prefix + "3 three").c_str()));
    EXPECT_TRUE(Told(1, "spam_protection_prefix(" + prefix));

    eChatLastSaid &said = se_GetLastSaid(*alice);
    ASSERT_EQ(said.KnownPrefixes().size(), 1u);
    EXPECT_EQ(std::string(said.KnownPrefixes()[0].prefix.c_str()), prefix);
    EXPECT_TRUE(said.LastSaid().empty()) << "lines with the prefix are forgotten";
    double const expiry = said.KnownPrefixes()[0].expiry;
    float const score = said.KnownPrefixes()[0].score;
    EXPECT_NEAR(score, 2 * std::log2(26 * 1.2 + 1), 1e-3);

    // each refusal lengthens its life by a third
    ChatNow() += 10;
    EXPECT_TRUE(Blocked(alice, (prefix + "4 four").c_str()));
    double const longer = said.KnownPrefixes()[0].expiry;
    EXPECT_NEAR(longer - expiry, std::log2(score + 1) * 15 / 3, 1e-6);

    // past its expiry it is dropped and lines pass
    ChatNow() = longer + 1;
    // The line passes although it has the prefix: the earlier lines were forgotten, so there is
    // nothing left to match it with.
    EXPECT_FALSE(Blocked(alice, (prefix + "5 five").c_str()));
    EXPECT_TRUE(said.KnownPrefixes().empty());
}

TEST_F(ChatSpamTest, PrefixesOnlyCountForPublicLinesAndEmotes)
{
    std::string const prefix(26, 'q');
    struct Case
    {
        eChatMessageType type;
        bool tested;
    } const cases[] = {
        {eChatMessageType_Command, false}, {eChatMessageType_Private, false}, {eChatMessageType_Team, false},
        {eChatMessageType_Public, true},   {eChatMessageType_Emote, true},
    };
    for (Case const &c : cases)
    {
        // Lines and prefixes left by one type would count against the next, so both stores are
        // emptied. Within a row the third line is the one that crosses the limit, and its result
        // is the one kept.
        se_GetLastSaid(*alice).LastSaid().clear();
        se_GetLastSaid(*alice).KnownPrefixes().clear();
        bool blocked = false;
        for (int i = 0; i < 3; ++i)
        {
            ChatNow() += 100;
            blocked = Blocked(alice, (prefix + std::to_string(i) + " x").c_str(), 1, c.type);
        }
        EXPECT_EQ(blocked, c.tested) << c.type;
    }
}

TEST_F(ChatSpamTest, APlayersNameIsNoPrefix)
{
    std::string const start = "Bob: ";
    for (char c : {'x', 'y', 'z', 'w'})
    {
        ChatNow() += 100;
        EXPECT_FALSE(Blocked(alice, (start + std::string(30, c)).c_str())) << c;
    }
    EXPECT_TRUE(se_GetLastSaid(*alice).KnownPrefixes().empty());
    // the older line lost the name and is now addressed
    std::deque<eChatSaidEntry> const &said = se_GetLastSaid(*alice).LastSaid();
    // The front holds the newest line, the one of w's, so index 1 is the line of z's before it.
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[1].Type(), eChatMessageType_Addressed);
    EXPECT_EQ(std::string(said[1].Said().c_str()), std::string(30, 'z'));
}

TEST(ChatSpamHelpers, PrefixesColourCodesAndEscapes)
{
    EXPECT_EQ(CommonPrefix(tString("abcd"), tString("abxy")), 2);
    EXPECT_EQ(CommonPrefix(tString(""), tString("abxy")), 0);
    EXPECT_EQ(CommonPrefix(tString("same"), tString("same")), 4);
    EXPECT_EQ(se_CountColorCodes(tString("plain")), 0);
    EXPECT_EQ(se_CountColorCodes(tString("0xff0000red0x00ff00green")), 2);
    EXPECT_EQ(std::string(se_EscapeColors(tString("0xff0000tag0x")).c_str()), "#ff0000tag#");
    EXPECT_EQ(std::string(se_StripEnds(tString(" \ta b \t")).c_str()), "a b");
}

// ---------------------------------------------------------------- right

TEST_F(ChatSpamTest, PlayersWithoutTheChatRightAskOncePerTimeOut)
{
    se_accessLevelChat = 19;
    // The time-out runs from the last request. The refusal at 1030 doesn't restart it: 1061 is 61
    // seconds after the request at 1000 but 31 after the refusal, and a new request goes out. A
    // time-out of 0 allows no request, however long ago the last one was.
    struct Case
    {
        double at;
        float timeout;
        char const *told;
    } const cases[] = {
        {1000, 60, "access_level_chat_request(Alice,alice)"},
        {1030, 60, "access_level_chat_denied"},
        {1061, 60, "access_level_chat_request(Alice,alice)"},
        {1200, 0, "access_level_chat_denied"},
    };
    int n = 0;
    for (Case const &c : cases)
    {
        ChatNow() = c.at;
        se_accessLevelChatTimeout = c.timeout;
        EXPECT_TRUE(Blocked(alice, ("line " + std::to_string(n++)).c_str()));
        std::vector<std::string> told = Texts(1, 8);
        ASSERT_FALSE(told.empty()) << c.at;
        EXPECT_EQ(told.back().find(c.told), 0u) << c.at << ": " << told.back();
    }
    // the time-out is one value for the whole server
    se_accessLevelChatTimeout = 60;
    ChatNow() = 1300;
    EXPECT_TRUE(Blocked(alice, "again"));
    // Alice's line at 1300 has just used up the request, so Bob is refused at the same moment
    // without having asked before.
    EXPECT_TRUE(Blocked(bob, "me too"));
    EXPECT_TRUE(Told(2, "access_level_chat_denied"));
}

// ---------------------------------------------------------------- shuffles

TEST_F(ChatSpamTest, TeamPositionAnnouncementsAreLimitedPerRound)
{
    // The count is that of shuffles already made. With a limit of 3 the third shuffle, at count 2,
    // is still announced and comes with the note; at 3 just the note is left. A limit of 0 or
    // below means no limit.
    struct Case
    {
        int limit;
        int count;
        bool announce;
        bool suppressNote;
    } const cases[] = {
        {3, 0, true, false}, {3, 1, true, false}, {3, 2, true, true}, {3, 3, false, true},
        {0, 9, true, false}, {-1, 9, true, false},
    };
    for (Case const &c : cases)
    {
        se_shuffleSpamMessagesPerRound = c.limit;
        eShuffleSpamTester &tester = se_GetShuffleSpam(*alice);
        tester.Reset();
        for (int i = 0; i < c.count; ++i)
            tester.Shuffle();
        EXPECT_EQ(tester.ShouldAnnounce(), c.announce) << c.limit << " " << c.count;
        EXPECT_EQ(tester.ShouldDisplaySuppressMessage(), c.suppressNote) << c.limit << " " << c.count;
    }
    // a new round starts the count again on every machine
    se_shuffleSpamMessagesPerRound = 3;
    for (int i = 0; i < 3; ++i)
        se_GetShuffleSpam(*bob).Shuffle();
    // Alice still has the 9 shuffles of the last row and Bob has 3, so the reset is checked on two
    // machines with something to clear.
    ePlayerNetID::UpdateShuffleSpamTesters();
    EXPECT_EQ(se_GetShuffleSpam(*bob).Count(), 0);
    EXPECT_EQ(se_GetShuffleSpam(*alice).Count(), 0);
}

TEST_F(ChatSpamTest, ABanResetsTheMachinesSpamLevel)
{
    nSpamProtection &tracker = se_GetChatSpam(*alice);
    tracker.CheckSpam(5, 1, tOutput("x"));
    ASSERT_GT(tracker.Score(), 0);
    // The tracker was fetched through the player and the ban goes through the machine. The score
    // falls to 0 because both lead to the same tracker.
    se_GetSpam(alice->GetMachine()).OnBan();
    EXPECT_EQ(tracker.Score(), 0);
}
} // namespace
