// Fullscreen messages: the message type or the console text for each client
// by its version, the command's usage line, and the wait that holds the
// game timer while players read, at least a second and at most the
// time-out.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "eTimer.h"
#include "engine/people/team_support.h"
#include "gFullscreenMessage.h"
#include "gGame.h"
#include "nConnection.h"
#include "nLogin.h"
#include "nNetwork.h"
#include "nVersion.h"
#include "tToDo.h"

namespace
{
struct Received
{
    unsigned short desc;
    std::vector<unsigned short> data;
};

// the console lines and fullscreen messages of every datagram the peer was
// sent, each once
std::vector<Received> MessagesTo(LoopbackPeer &peer)
{
    std::vector<Received> out;
    std::set<unsigned short> seen;
    for (auto const &d : peer.Datagrams())
    {
        size_t i = 0;
        while (i + 3 < d.size())
        {
            Received r;
            r.desc = d[i];
            size_t len = d[i + 2];
            if (i + 3 + len > d.size() - 1)
                break;
            r.data.assign(d.begin() + i + 3, d.begin() + i + 3 + len);
            // a resend that went out in the same pass carries the same id
            if ((r.desc == 8 || r.desc == 312) && seen.insert(d[i + 1]).second)
                out.push_back(r);
            i += 3 + len;
        }
    }
    return out;
}

// a string as the wire carries it: byte count, then two bytes per word
std::string Text(std::vector<unsigned short> const &words, size_t &at)
{
    size_t n = words[at++];
    std::string s;
    for (size_t k = 0; k < n; ++k)
    {
        unsigned short w = words[at + k / 2];
        s += char(k % 2 ? w >> 8 : w & 0xFF);
    }
    at += (n + 1) / 2;
    if (!s.empty() && s.back() == 0)
        s.pop_back();
    return s;
}

class FullscreenMessages : public team_test::TeamTest
{
protected:
    void SetUp() override
    {
        TeamTest::SetUp();
        LoadEchoLanguage("fullscreen_test.txt", EchoLanguageText("TeamTest", {{"fullscreen_message_title", 0}}),
                         "TeamTest", EchoFallback::Bundled);
        now_ = 0;
        sg_SetGameClock(&Clock);
    }
    void TearDown() override
    {
        st_DoToDo();
        reader_ = nullptr;
        se_KillGameTimer();
        sg_SetGameClock(nullptr);
        for (int slot = 1; slot <= MAXCLIENTS; ++slot)
            sn_Connections[slot].version = nVersion();
        sn_SetCurrentVersion(sn_MyVersion());
        TeamTest::TearDown();
    }

    // Moves on at every look; a reader stops reading half a second in.
    static double Clock()
    {
        now_ += 0.05;
        if (reader_ && now_ >= stopReading_)
            reader_->chatting = false;
        pausedWhileWaiting_ = pausedWhileWaiting_ && (se_PauseSources() & eTIMER_PAUSE_GAME);
        return now_;
    }

    // runs the wait with the time-out; returns how long it lasted
    static double Wait(float timeout)
    {
        sg_fullscreenMessageTimeout = timeout;
        pausedWhileWaiting_ = true;
        double const start = now_;
        sg_FullscreenMessageWait();
        return now_ - start;
    }

    static double now_;
    static double stopReading_;
    static ePlayerNetID *reader_;
    static bool pausedWhileWaiting_;
};

double FullscreenMessages::now_ = 0;
double FullscreenMessages::stopReading_ = 0;
ePlayerNetID *FullscreenMessages::reader_ = nullptr;
bool FullscreenMessages::pausedWhileWaiting_ = true;

TEST_F(FullscreenMessages, OldClientsGetTheTextAsConsoleLines)
{
    LoopbackPeer &oldClient = Connect(2);
    LoopbackPeer &newClient = Connect(3);
    sn_Connections[2].version = nVersion(0, 13);
    sn_Connections[3].version = nVersion(0, 17);

    for (int slot : {2, 3})
        sg_FullscreenMessage(tOutput(tString("Title")), tOutput(tString("Text")), 10, slot);
    sn_SendPlanned();

    std::vector<Received> old = MessagesTo(oldClient), current = MessagesTo(newClient);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].desc, 8);
    size_t at = 0;
    EXPECT_EQ(Text(old[0].data, at), "Title\nText\n0xffffff");

    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].desc, 312);
    at = 0;
    EXPECT_EQ(Text(current[0].data, at), "Title");
    EXPECT_EQ(Text(current[0].data, at), "Text");
    // the time-out follows as a float (two words)
    EXPECT_EQ(current[0].data.size(), at + 2);
    // messages to single clients never wait
    EXPECT_EQ(se_PauseSources() & eTIMER_PAUSE_GAME, 0);
}

TEST_F(FullscreenMessages, ToEverybodyEachClientByItsVersion)
{
    LoopbackPeer &oldClient = Connect(4);
    LoopbackPeer &newClient = Connect(5);
    sn_Connections[4].version = nVersion(0, 12);
    sn_Connections[5].version = nVersion(0, 15);
    sn_UpdateCurrentVersion();

    periphery_test::CaptureConsole console;
    periphery_test::RunLines("FULLSCREEN_MESSAGE 10 hello\n");
    sn_SendPlanned();
    std::vector<Received> old = MessagesTo(oldClient), current = MessagesTo(newClient);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].desc, 8);
    size_t at = 0;
    std::string const text = Text(old[0].data, at);
    // the command appends a line break to the text, the console form one more
    EXPECT_EQ(text, "fullscreen_message_title\n\nhello\n\n0xffffff");
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].desc, 312);
    at = 0;
    EXPECT_EQ(Text(current[0].data, at), "fullscreen_message_title\n");
    EXPECT_EQ(Text(current[0].data, at), "hello\n");
    // shown here as well
    EXPECT_NE(console.Text().find("hello"), std::string::npos) << console.Text();
}

TEST_F(FullscreenMessages, ACommandWithoutATimeOutPrintsItsUsage)
{
    LoopbackPeer &client = Connect(2);
    sn_Connections[2].version = nVersion(0, 17);
    periphery_test::CaptureConsole console;
    periphery_test::RunLines("FULLSCREEN_MESSAGE soon hello\n");
    sn_SendPlanned();
    EXPECT_EQ(console.Text(), "Usage: FULLSCREEN_MESSAGE <timeout> <message>\n");
    EXPECT_TRUE(MessagesTo(client).empty());
}

TEST_F(FullscreenMessages, TheWaitLastsAtLeastASecondWhenReadersStopEarly)
{
    ePlayerNetID *p = Human("Reader");
    p->chatting = true;
    reader_ = p;
    stopReading_ = now_ + 0.5;
    double const waited = Wait(10);
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 1.5);
}

TEST_F(FullscreenMessages, TheWaitEndsAtTheTimeOutWhileSomebodyReads)
{
    ePlayerNetID *p = Human("Reader");
    p->chatting = true;
    reader_ = p;
    stopReading_ = 1e9;
    double const waited = Wait(3);
    EXPECT_GE(waited, 3.0);
    EXPECT_LT(waited, 3.5);
}

TEST_F(FullscreenMessages, WithoutPlayersTheWaitEndsAfterTheFirstSecond)
{
    double const waited = Wait(30);
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 1.5);
}

TEST_F(FullscreenMessages, TheTimerStandsDuringTheWaitAndRunsAgainAfterwards)
{
    se_MakeGameTimer();
    Wait(2);
    EXPECT_TRUE(pausedWhileWaiting_);
    EXPECT_EQ(se_PauseSources() & eTIMER_PAUSE_GAME, 0);

    // a timer paused before stays paused
    se_PauseGameTimer(true, eTIMER_PAUSE_GAME);
    se_SyncGameTimer();
    Wait(2);
    EXPECT_NE(se_PauseSources() & eTIMER_PAUSE_GAME, 0);
    se_PauseGameTimer(false, eTIMER_PAUSE_GAME);
}

TEST_F(FullscreenMessages, AMessageOfTheDayWithoutTitleIsTitledServerMessage)
{
    LoopbackPeer &client = Connect(6);
    sn_Connections[6].version = nVersion(0, 17);
    tString const motd = sg_messageOfDay, title = sg_titleOfDay;
    periphery_test::RunLines("MESSAGE_OF_DAY Welcome\nTITLE_OF_DAY\n");
    client_gamestate[6] = 30;
    nCallbackLoginLogout::UserLoggedIn(6);
    sn_SendPlanned();

    EXPECT_EQ(client_gamestate[6], 0);
    EXPECT_EQ(sg_titleOfDay, tString("Server message"));
    bool found = false;
    for (Received const &r : MessagesTo(client))
        if (r.desc == 312)
        {
            size_t at = 0;
            EXPECT_EQ(Text(r.data, at), "Server message");
            EXPECT_EQ(Text(r.data, at), "Welcome");
            found = true;
        }
    EXPECT_TRUE(found);
    // nothing waits for a message to one client
    EXPECT_EQ(se_PauseSources() & eTIMER_PAUSE_GAME, 0);
    sg_messageOfDay = motd;
    sg_titleOfDay = title;
}

// A game that counts the calls of its round state machine.
struct CountingGame : gGame
{
    void StateUpdate() override { ++updates; }
    int updates = 0;
};

TEST_F(FullscreenMessages, TheWaitPumpsTheRoundStateMachine)
{
    tJUST_CONTROLLED_PTR<CountingGame> game(new CountingGame());
    ASSERT_EQ(sg_currentGame, game);
    Wait(2);
    // one call per pass of the wait: one pass per look at the clock
    EXPECT_GE(game->updates, 10);
    sg_currentGame = nullptr;
}

// What an operator typed is shown as typed, also when it looks like the
// name of a language text.
TEST_F(FullscreenMessages, TheMessageOfTheDayIsShownAsTyped)
{
    LoopbackPeer &client = Connect(7);
    sn_Connections[7].version = nVersion(0, 17);
    tString const motd = sg_messageOfDay, title = sg_titleOfDay;
    periphery_test::RunLines("MESSAGE_OF_DAY $fullscreen_message_title\nTITLE_OF_DAY $e_all\n");
    nCallbackLoginLogout::UserLoggedIn(7);
    sn_SendPlanned();
    std::vector<Received> got = MessagesTo(client);
    ASSERT_EQ(got.size(), 1u);
    size_t at = 0;
    EXPECT_EQ(Text(got[0].data, at), "$e_all");
    EXPECT_EQ(Text(got[0].data, at), "$fullscreen_message_title");
    sg_messageOfDay = motd;
    sg_titleOfDay = title;
}
} // namespace
