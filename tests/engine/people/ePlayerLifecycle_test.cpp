// Players through the rounds on a server: the per-round update (play
// level, ping charity), idle and chatter removal with the idle kick,
// removal messages, kept spectators, "PLAYER_LEFT", the welcome texts, the
// chatting flags and the wait for chatting players at round start.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_support.h"
#include "eAccessLevelPlayer.h"
#include "ePlayerLifecycle.h"

namespace
{
using chat_test::ChatNow;
using chat_test::ChatTest;

// Takes players on a server through updates, idle passes, removal, greeting and the wait for
// chatting players. Tests set the global limits, move the clock by hand through ChatNow() and call
// the static passes of ePlayerNetID. They then check player and team state, console and ladder log
// text, or the messages sent to clients. The passes remember when they last ran, so that memory is
// reset before each test, and the changed settings are put back afterwards.
class LifecycleTest : public ChatTest
{
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        se_ResetChatWait();
        se_ResetChatbotPass();
    }
    void TearDown() override
    {
        // Kept spectators are released before the base fixture takes down what they depend on.
        for (int i = 0; i < 34; ++i)
            se_legacySpectators[i] = nullptr;
        se_idleKickTime = 0;
        se_idleRemoveTime = 0;
        se_chatterRemoveTime = 180;
        se_accessLevelPlay = 20;
        se_accessLevelPlaySliding = 20;
        ::pingCharity = 100;
        se_chatWaitSingle = false;
        se_chatWaitTeamLeader = true;
        ChatTest::TearDown();
    }

    // whether message 202 naming the id was sent to the client
    bool RemovalSent(int peer, unsigned short id)
    {
        // Messages may still be waiting to go out, so they are sent before the datagrams are
        // searched.
        sn_SendPlanned();
        // A message is three header words followed by its data: d[i] is the type, d[i + 2] the
        // data length in words and d[i + 3] the first data word. The step is therefore 3 plus that
        // length, so a one-word message at 0 is followed by the next at 4. The loop bound keeps
        // d[i + 3] inside the datagram.
        for (auto &p : peers_)
            if (p->Peer() == peer)
                for (std::vector<unsigned short> const &d : p->Datagrams())
                    for (size_t i = 0; i + 3 < d.size(); i += 3 + d[i + 2])
                        if (d[i] == 202 && d[i + 2] == 1 && d[i + 3] == id)
                            return true;
        return false;
    }
};

// ---------------------------------------------------------------- update

TEST_F(LifecycleTest, PlayersBelowThePlayLevelLoseTheirTeamWish)
{
    Client(1);
    Client(2);
    // A smaller number means more rights: with the limit at 10, level 5 may play and level 20 may
    // not.
    ePlayerNetID *weak = Player(1, "Weak", 20);
    ePlayerNetID *strong = Player(2, "Strong", 5);
    TeamOf({strong});
    teams_.emplace_back(new eTeam());
    weak->SetTeamWish(teams_.back());
    ASSERT_NE(weak->NextTeam(), nullptr);
    // Lowered only after the wish was accepted, so that it is Update() that has to take the wish
    // away.
    se_accessLevelPlay = 10;
    se_accessLevelPlaySliding = 10;
    ePlayerNetID::Update();
    EXPECT_EQ(weak->NextTeam(), nullptr);
    EXPECT_EQ(weak->CurrentTeam(), nullptr);
    EXPECT_NE(strong->CurrentTeam(), nullptr);
}

TEST_F(LifecycleTest, ThePingCharityOfTheServer)
{
    struct Case
    {
        bool feature14;
        bool player;
        int expected;
    } const cases[] = {
        {false, false, 100000 + 100},
        {true, false, 500},
        {false, true, 100},
        {true, true, 100},
    };
    Client(1);
    for (Case const &c : cases)
    {
        // The version decides whether feature 14 is available: 17 has it, 13 does not. This only
        // changes the result when no player is on a team.
        sn_SetCurrentVersion(c.feature14 ? nVersion(0, 17) : nVersion(0, 13));
        // All cases share one fixture, so team members from an earlier case have to leave first.
        for (auto &t : teams_)
            while (t->NumPlayers() > 0)
            {
                // Always index 0: each removal shortens the list and the next member moves up,
                // until the count reaches 0.
                ePlayerNetID *p = t->Player(0);
                p->SetTeamForce(nullptr);
                p->UpdateTeamForce();
            }
        if (c.player)
        {
            ePlayerNetID *p = Player(1, "Pinger");
            TeamOf({p});
            p->pingCharity = 50;
            p->ping = 0.1f;
        }
        ePlayerNetID::Update();
        EXPECT_EQ(sn_pingCharityServer, c.expected) << c.feature14 << c.player;
    }
    EXPECT_NE(Console().find("player_pingcharity_changed("), std::string::npos);
}

// ---------------------------------------------------------------- idlers

TEST_F(LifecycleTest, ChattersAndIdlersLeaveTheirTeams)
{
    // The first two cases lie on either side of the chatter limit of 180 seconds. An idle limit of
    // 0 switches idle removal off, so even 5000 seconds are harmless; with 60, a player idle for
    // 30 seconds stays and one idle for 500 leaves.
    struct Case
    {
        float idleRemove;
        bool chatting;
        double idle;
        bool keepsTeam;
    } const cases[] = {
        {0, true, 170, true}, {0, true, 500, false}, {0, false, 5000, true}, {60, false, 30, true}, {60, false, 500, false},
    };
    Client(1);
    int n = 0;
    for (Case const &c : cases)
    {
        ePlayerNetID *p = Player(1, ("P" + std::to_string(n++)).c_str());
        TeamOf({p});
        se_idleRemoveTime = c.idleRemove;
        p->lastActivity = ChatNow();
        // one pass right now, so that the next one measures no gap
        ePlayerNetID::RemoveChatbots();
        ASSERT_NE(p->CurrentTeam(), nullptr);
        p->chatting = c.chatting;
        p->lastActivity = ChatNow();
        ChatNow() += c.idle;
        ePlayerNetID::RemoveChatbots();
        // A second pass follows after a tiny step, and only the state after both passes is
        // checked.
        ChatNow() += 0.001;
        ePlayerNetID::RemoveChatbots();
        EXPECT_EQ(p->CurrentTeam() != nullptr, c.keepsTeam) << n;
        // Removed so that the next case starts without this player.
        p->RemoveFromGame();
    }
}

TEST_F(LifecycleTest, IdlePlayersAreKickedUnlessImmune)
{
    Client(1);
    Client(2);
    // Both are idle for the same time; the access level is what makes Mod immune.
    ePlayerNetID *idler = Player(1, "Idler", 20);
    ePlayerNetID *mod = Player(2, "Mod", 7);
    se_idleKickTime = 300;
    ePlayerNetID::RemoveChatbots();
    idler->lastActivity = mod->lastActivity = ChatNow();
    // 200 seconds are below the limit of 300; the next step brings the total to 400.
    ChatNow() += 200;
    ePlayerNetID::RemoveChatbots();
    EXPECT_NE(sn_Connections[1].socket, nullptr);
    ChatNow() += 200;
    ePlayerNetID::RemoveChatbots();
    ChatNow() += 0.001;
    ePlayerNetID::RemoveChatbots();
    // A null socket means that the connection has been closed.
    EXPECT_EQ(sn_Connections[1].socket, nullptr);
    EXPECT_NE(sn_Connections[2].socket, nullptr);
}

TEST_F(LifecycleTest, AnIdleKeptSpectatorIsNotKicked)
{
    Client(1);
    ePlayerNetID *alice = Player(1, "Alice", 20);
    // Holds a reference so that the object outlives ActionOnDelete() and the raw pointer stays
    // usable.
    tJUST_CONTROLLED_PTR<ePlayerNetID> keep(alice);
    alice->ActionOnDelete();
    // Owner 0 is the server itself, so a kick aimed at this player's owner would hit the server.
    // That is why the kick count of machine 0 is compared.
    ASSERT_EQ(alice->Owner(), 0);
    float const kicksBefore = nMachine::GetMachine(0).GetKicksPerHour();
    se_idleKickTime = 300;
    ePlayerNetID::RemoveChatbots();
    for (int pass = 0; pass < 3; ++pass)
    {
        // Each step alone exceeds the limit of 300, so every pass has a reason to kick.
        ChatNow() += 400;
        ePlayerNetID::RemoveChatbots();
    }
    EXPECT_EQ(Console().find("network_kill_log"), std::string::npos) << Console();
    EXPECT_EQ(nMachine::GetMachine(0).GetKicksPerHour(), kicksBefore);
    EXPECT_EQ(se_legacySpectators[1], alice);
    EXPECT_GE(alice->ListID(), 0);
}

// ---------------------------------------------------------------- removal

TEST_F(LifecycleTest, EveryDestroyedPlayerIsAnnouncedWith202)
{
    Client(1);
    Client(2);
    tJUST_CONTROLLED_PTR<ePlayerNetID> alice(Player(1, "Alice"));
    // Noted now, because the object no longer exists at the last check.
    unsigned short const id = alice->ID();
    alice->RemoveFromGame();
    EXPECT_TRUE(RemovalSent(2, id));
    EXPECT_EQ(alice->ListID(), -1);
    // the destruction of a player already removed says it again
    nNetObject::ClearAll();
    // Drops the last reference held here, which destroys the player.
    alice = nullptr;
    EXPECT_TRUE(RemovalSent(2, id));
}

TEST_F(LifecycleTest, TeamlessPlayersLeavingAreAnnouncedByTheTeamSettings)
{
    // With se_autoTeam on, only spectating players are announced. With it off, se_autoTeamSpecSpam
    // alone decides and the spectating flag does not matter.
    struct Case
    {
        bool spectating, autoTeam, specSpam, announced;
    } const cases[] = {
        {true, true, false, true},  {true, false, true, true},  {true, false, false, false},
        {false, false, true, true}, {false, true, true, false}, {false, false, false, false},
    };
    Client(1);
    for (Case const &c : cases)
    {
        ePlayerNetID *p = Player(1, "Leaver");
        p->spectating = c.spectating;
        se_autoTeam = c.autoTeam;
        se_autoTeamSpecSpam = c.specSpam;
        // Reading the console discards what was collected so far; otherwise an announcement from
        // an earlier case would be found again.
        Console();
        p->RemoveFromGame();
        EXPECT_EQ(Console().find("player_left_spectator(Leaver") != std::string::npos, c.announced)
            << c.spectating << c.autoTeam << c.specSpam;
    }
    // Together with se_autoTeam off below, this setting would announce a teamless player, so the
    // silence can only come from the team.
    se_autoTeamSpecSpam = true;
    // a player with a team is never announced this way
    ePlayerNetID *member = Player(1, "Member");
    TeamOf({member});
    se_autoTeam = false;
    Console();
    member->RemoveFromGame();
    EXPECT_EQ(Console().find("player_left_spectator"), std::string::npos);
}

TEST_F(LifecycleTest, PlayerLeftIsLoggedWhileTheConnectionIsOpen)
{
    Client(1);
    Client(2);
    ePlayerNetID *alice = Player(1, "Alice");
    ePlayerNetID *bob = Player(2, "Bob");
    alice->RemoveFromGame();
    EXPECT_NE(Ladder().find("PLAYER_LEFT alice 127.0.0.2\n"), std::string::npos) << Ladder();
    // Closing the connection first makes this the case that must not be logged.
    sn_Connections[2].socket = nullptr;
    bob->RemoveFromGame();
    EXPECT_EQ(Ladder().find("PLAYER_LEFT bob"), std::string::npos);
}

TEST_F(LifecycleTest, ADeletedOnlyPlayerIsKeptAsASpectatorUntilANewOneComes)
{
    Client(1);
    ePlayerNetID *alice = Player(1, "Alice");
    TeamOf({alice});
    tJUST_CONTROLLED_PTR<ePlayerNetID> keep(alice);
    alice->ActionOnDelete();
    EXPECT_EQ(se_legacySpectators[1], alice);
    EXPECT_TRUE(alice->spectating);
    EXPECT_EQ(alice->CurrentTeam(), nullptr);
    EXPECT_EQ(alice->Owner(), 0) << "the server owns it now";
    EXPECT_GE(alice->ListID(), 0) << "still visible";

    // A new player from the same client empties the slot and takes the old one off the list; a
    // ListID of -1 means not listed.
    Player(1, "Alice2");
    EXPECT_EQ(se_legacySpectators[1], nullptr);
    EXPECT_EQ(alice->ListID(), -1);
}

TEST_F(LifecycleTest, OneOfSeveralDeletedPlayersIsRemoved)
{
    Client(1);
    ePlayerNetID *a = Player(1, "A");
    // This second player stays with the client, so there is no need to keep A as a spectator,
    // unlike in the test before.
    Player(1, "B");
    tJUST_CONTROLLED_PTR<ePlayerNetID> keep(a);
    a->ActionOnDelete();
    EXPECT_EQ(se_legacySpectators[1], nullptr);
    EXPECT_EQ(a->ListID(), -1);
}

tString se_TestGreeting()
{
    tString s;
    // The pointer is only set while a player is being greeted, so null has to be handled.
    s << "hi " << (eCallbackGreeting::greeted ? eCallbackGreeting::greeted->GetName().c_str() : "?");
    return s;
}
// Constructing this object registers the function, and it stays registered for the whole test
// program.
eCallbackGreeting se_testGreeting(&se_TestGreeting);

TEST_F(LifecycleTest, TheWelcomeCarriesTheGreetingsOnce)
{
    Client(1);
    ePlayerNetID *alice = Player(1, "Alice");
    Chat(1);
    // Cleared so that the first Greet() has something to do; it sets the flag again, and the
    // second call then sends nothing.
    alice->greeted = false;
    alice->Greet();
    alice->Greet();
    int welcomes = 0;
    for (std::string const &t : Texts(1, 8))
        if (t.find("player_welcome(Alice,") == 0)
        {
            ++welcomes;
            EXPECT_NE(t.find("hi Alice"), std::string::npos) << t;
        }
    EXPECT_EQ(welcomes, 1);
    // Reset after the welcome, so no pointer to a player is left behind.
    EXPECT_EQ(eCallbackGreeting::greeted, nullptr);
}

TEST_F(LifecycleTest, AliveLookUpAndDisconnectedCopies)
{
    Client(1);
    ePlayerNetID *alice = Player(1, "Alice");
    // The player exists and is listed, but without a game object it does not count as alive.
    EXPECT_EQ(se_GetAlivePlayerFromUserID(1), nullptr) << "no object";
    ePlayerNetID::ThrowOutDisconnected();
    EXPECT_GE(alice->ListID(), 0);
    alice->disconnected = true;
    ePlayerNetID::ThrowOutDisconnected();
    EXPECT_EQ(alice->ListID(), -1);
}

// ---------------------------------------------------------------- chatting

TEST_F(LifecycleTest, ChatFlagsAddUp)
{
    Client(1);
    ePlayerNetID *alice = Player(1, "Alice");
    alice->SetChatting(ePlayerNetID::ChatFlags_Chat, true);
    alice->SetChatting(ePlayerNetID::ChatFlags_Menu, true);
    EXPECT_TRUE(alice->chatting);
    // Each reason to be chatting has its own flag, and the player counts as chatting until the
    // last one is cleared.
    alice->SetChatting(ePlayerNetID::ChatFlags_Chat, false);
    EXPECT_TRUE(alice->chatting) << "the menu is still open";
    alice->SetChatting(ePlayerNetID::ChatFlags_Menu, false);
    EXPECT_FALSE(alice->chatting);
    EXPECT_EQ(alice->chatFlags, 0u);
}

// Sets up Alice on a team and Bob without one, each from a client of their own, because only team
// players can hold up the round.
class ChatWaitTest : public LifecycleTest
{
protected:
    void SetUp() override
    {
        LifecycleTest::SetUp();
        Client(1);
        Client(2);
        alice = Player(1, "Alice");
        bob = Player(2, "Bob");
        TeamOf({alice});
        // a first call starts the clock of the wait
        ePlayerNetID::WaitToLeaveChat();
    }
    ePlayerNetID *alice = nullptr;
    ePlayerNetID *bob = nullptr;
};

TEST_F(ChatWaitTest, CreditGrowsWhileNobodyIsWaitedForUpToTheMaximum)
{
    alice->chatWaitTime = 0;
    // 100 steps of one second earn 5 seconds of credit, or 0.05 per second. The 150 further steps
    // would bring it to 12.5, but it stops at 10.
    for (int i = 0; i < 100; ++i)
    {
        ChatNow() += 1;
        EXPECT_FALSE(ePlayerNetID::WaitToLeaveChat());
    }
    EXPECT_NEAR(alice->chatWaitTime, 5, 1e-3);
    for (int i = 0; i < 150; ++i)
    {
        ChatNow() += 1;
        ePlayerNetID::WaitToLeaveChat();
    }
    EXPECT_FLOAT_EQ(alice->chatWaitTime, 10);
}

TEST_F(ChatWaitTest, AChattingTeamPlayerHoldsTheRoundWhileCreditLasts)
{
    alice->chatWaitTime = 2;
    alice->chatting = true;
    bob->chatting = true; // no team: never waited for
    bob->chatWaitTime = 10;
    // announcements come at most once a second
    ChatNow() += 1.5;
    EXPECT_TRUE(ePlayerNetID::WaitToLeaveChat());
    EXPECT_NE(Console().find("gamestate_chat_wait(Alice,2)"), std::string::npos);
    // Filled up again, because the call above may have used some of it; half a second later 1.5
    // must be left.
    alice->chatWaitTime = 2;
    float const before = bob->chatWaitTime;
    ChatNow() += .5;
    EXPECT_TRUE(ePlayerNetID::WaitToLeaveChat());
    EXPECT_NEAR(alice->chatWaitTime, 1.5, 1e-4);
    EXPECT_FLOAT_EQ(bob->chatWaitTime, before) << "nobody earns while the round waits";
    // These two seconds exceed the 1.5 left, so the credit must stop at 0 and not go negative.
    for (int i = 0; i < 4; ++i)
    {
        ChatNow() += .5;
        ePlayerNetID::WaitToLeaveChat();
    }
    EXPECT_FLOAT_EQ(alice->chatWaitTime, 0);
    ChatNow() += .5;
    // Alice is still chatting, but without credit she no longer holds the round.
    EXPECT_FALSE(ePlayerNetID::WaitToLeaveChat());
}

TEST_F(ChatWaitTest, WithSingleWaitTheChosenPlayerIsAnnouncedButTheRoundGoesOn)
{
    se_chatWaitSingle = true;
    // There is plenty of credit, so the false result below comes from the single-wait setting and
    // not from an empty account.
    alice->chatWaitTime = 3;
    alice->chatting = true;
    ChatNow() += 1.5;
    EXPECT_FALSE(ePlayerNetID::WaitToLeaveChat());
    EXPECT_NE(Console().find("gamestate_chat_wait(Alice,3)"), std::string::npos);
}
} // namespace
