// Chat on a server: the forms each kind of client receives, routing of
// plain lines by the shout settings, team, private and emote lines, the
// length limit, silence, the console and logs, intercepted commands and the
// cheat check.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_support.h"
#include "eAccessLevel.h"

namespace
{
using chat_test::ChatTest;
using chat_test::Received;

// ---------------------------------------------------------------- forms

TEST_F(ChatTest, EachClientGetsThePublicLineInTheFormItsVersionTakes)
{
    Client(1, chat_test::Handler);
    Client(2, chat_test::Relay);
    Client(3, chat_test::Legacy);
    ePlayerNetID *alice = Player(1, "Alice");
    ASSERT_NE(alice, nullptr);
    // The joins have sent messages too. They are dropped here, so that exactly one message per
    // client can be demanded below.
    for (int peer : {1, 2, 3})
        Chat(peer);
    se_ladderChat.setEnabled(true);
    se_chatLog = true;

    Say(alice, "hello there");

    // Type 203 carries the finished line together with the speaker's id. Type 200 carries the bare
    // words and leaves the name to the client, which knows it from the id. Type 8 is a console
    // text without a speaker, so the name has to be in the text.
    struct Case
    {
        int peer;
        unsigned short type;
        unsigned short speaker;
        char const *text;
    } const cases[] = {
        {1, 203, alice->ID(), "Alice: hello there"},
        {2, 200, alice->ID(), "hello there"},
        {3, 8, 0, "Alice: hello there"},
    };
    for (Case const &c : cases)
    {
        std::vector<Received> got = Chat(c.peer);
        ASSERT_EQ(got.size(), 1u) << c.peer;
        EXPECT_EQ(got[0].type, c.type) << c.peer;
        EXPECT_EQ(got[0].speaker, c.speaker) << c.peer;
        EXPECT_EQ(got[0].text, c.text) << c.peer;
    }
    EXPECT_NE(Console().find("Alice: hello there\n"), std::string::npos);
    // The ladder and the chat log name the speaker by the user name alice, while the console shows
    // the screen name Alice.
    EXPECT_NE(Ladder().find("CHAT alice hello there\n"), std::string::npos);
    std::string const log = tree.Read("var/chatlog.txt");
    EXPECT_NE(log.find("] alice hello there\n"), std::string::npos) << log;
    EXPECT_EQ(log[0], '[');
}

TEST_F(ChatTest, ALineForAPlayerOfAnotherClientMakesTheSenderACheater)
{
    Client(1);
    Client(2);
    ePlayerNetID *alice = Player(1, "Alice");
    Chat(1);
    Chat(2);
    // The last argument is the client the line arrives from: client 2 speaks for Alice, who
    // belongs to client 1. The sender loses its connection, and the player it named keeps hers.
    Say(alice, "not mine", 2);
    EXPECT_TRUE(Chat(1).empty());
    EXPECT_NE(Console().find("User 2 tried to cheat."), std::string::npos);
    EXPECT_EQ(sn_Connections[2].socket, nullptr);
    EXPECT_NE(sn_Connections[1].socket, nullptr);
}

TEST_F(ChatTest, LinesOfUnknownPlayersAreDropped)
{
    Client(1);
    Player(1, "Alice");
    Chat(1);
    // Say() takes a player, so this message is put together by hand: the id 999, which belongs to
    // no player here, then the words of the text. The nMessage merely encodes the string; the type
    // that counts is the 200 given to Deliver().
    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(se_PlayerNetIDDescriptor()));
    *m << tString("ghost");
    std::vector<unsigned short> data{999};
    std::vector<unsigned short> words = m->AllData();
    data.insert(data.end(), words.begin(), words.end());
    Deliver(200, 50, 1, data);
    EXPECT_TRUE(Chat(1).empty());
}

// ---------------------------------------------------------------- routing

TEST_F(ChatTest, PlainLinesAreRoutedByTheShoutModesAndLevels)
{
    // Mode 0 keeps a line from the public even with the right to shout. Mode 1 makes it public if
    // the level allows, which Alice's 20 does at 20 but not at 19. Mode 2 makes it public even
    // where level 0 is asked for.
    struct Case
    {
        bool inTeam;
        int mode;
        tAccessLevel shoutLevel;
        bool publicLine;
    } const cases[] = {
        {true, 1, 20, true},   {true, 1, 19, false}, {true, 0, 20, false}, {true, 2, 0, true},
        {false, 1, 20, true},  {false, 1, 19, false}, {false, 0, 20, false}, {false, 2, 0, true},
    };
    Client(1);
    Client(2);
    ePlayerNetID *alice = Player(1, "Alice");
    ePlayerNetID *bob = Player(2, "Bob");
    int n = 0;
    for (Case const &c : cases)
    {
        // Takes Alice off the team of the row before, so that the spectator rows really have a
        // spectator.
        alice->SetTeamForce(nullptr);
        alice->UpdateTeamForce();
        if (c.inTeam)
            TeamOf({alice});
        (c.inTeam ? se_defaultShoutPlayer : se_defaultShoutSpectator) = c.mode;
        se_accessLevelShout = c.shoutLevel;
        Chat(1);
        Chat(2);
        // The first letter differs from row to row, so no line can be refused as a repetition of
        // the last.
        std::string const line = std::string(1, static_cast<char>('a' + n++)) + " said";
        Say(alice, line);
        // a team line never reaches the teamless Bob; spectator chat and
        // public lines do
        std::vector<std::string> toBob = Texts(2, 203);
        EXPECT_EQ(toBob.size(), c.publicLine || !c.inTeam ? 1u : 0u) << n;
        EXPECT_EQ(bob->CurrentTeam(), nullptr);
        std::vector<std::string> toAlice = Texts(1, 203);
        ASSERT_EQ(toAlice.size(), 1u) << n << Console();
        EXPECT_EQ(toAlice[0].find(c.publicLine ? "Alice: " : "Alice --> "), 0u) << toAlice[0];
    }
}

TEST_F(ChatTest, InvitedPlayersChatWithTheirInvitingTeam)
{
    Client(1);
    Client(2);
    Client(3);
    ePlayerNetID *alice = Player(1, "Alice");
    ePlayerNetID *bob = Player(2, "Bob");
    ePlayerNetID *carol = Player(3, "Carol");
    eTeam *team = TeamOf({bob});
    team->Invite(alice);
    se_defaultShoutPlayer = 0; // members chat to the team
    for (int peer : {1, 2, 3})
        Chat(peer);

    // Alice is on no team and uses no command word, yet the line goes to the team that invited
    // her, with "(Spectators)" behind her name. She gets a copy of it herself.
    Say(alice, "may I?");
    std::vector<std::string> toBob = Texts(2, 203);
    ASSERT_EQ(toBob.size(), 1u);
    EXPECT_NE(toBob[0].find("Alice (Spectators) --> "), std::string::npos) << toBob[0];
    EXPECT_NE(toBob[0].find(": may I?"), std::string::npos);
    EXPECT_EQ(Texts(1, 203).size(), 1u);
    EXPECT_TRUE(Texts(3, 203).empty()) << "Carol is neither invited nor a spy";
    (void)carol;
}

TEST_F(ChatTest, TeamLinesReachMembersInvitedPlayersAndSpies)
{
    Client(1);
    Client(2);
    Client(3, chat_test::Relay);
    Client(4);
    ePlayerNetID *alice = Player(1, "Alice");
    ePlayerNetID *bob = Player(2, "Bob");
    // Level 2 reads the lines of a team it isn't on and level 3 does not, so the two outsiders
    // differ in nothing but their level and kind of client.
    Player(3, "Spy", 2);
    Player(4, "Other", 3);
    TeamOf({alice, bob});
    for (int peer : {1, 2, 3, 4})
        Chat(peer);

    Say(alice, "/team go left");
    std::vector<std::string> toBob = Texts(2, 203);
    ASSERT_EQ(toBob.size(), 1u);
    EXPECT_EQ(toBob[0], "Alice --> Team: go left");
    EXPECT_EQ(Texts(1, 203).size(), 1u);
    // the spy's older client gets the legacy team prefix as a relay line
    std::vector<std::string> toSpy = Texts(3, 200);
    ASSERT_EQ(toSpy.size(), 1u);
    EXPECT_EQ(toSpy[0], "( Alice --> Team ) go left");
    EXPECT_TRUE(Chat(4).empty());
    EXPECT_NE(Console().find("Alice --> Team: go left\n"), std::string::npos);
}

TEST_F(ChatTest, TeamColourFiltersApplyToTeamLinesOnly)
{
    Client(1);
    ePlayerNetID *alice = Player(1, "Alice");
    TeamOf({alice});
    se_filterColorTeam = true;
    Chat(1);
    Say(alice, "/team 0xff0000red");
    std::vector<Received> got = Chat(1);
    ASSERT_EQ(got.size(), 1u);
    // The code has to be looked for in raw, since text comes without colour codes whether the
    // filter worked or not.
    EXPECT_EQ(got[0].raw.find("0xff0000"), std::string::npos) << got[0].raw;
    EXPECT_EQ(got[0].text, "Alice --> Team: red");
}

// ---------------------------------------------------------------- length

TEST_F(ChatTest, PublicLinesAboveTheLengthLimitVanishButEmotesAreCut)
{
    Client(1);
    Client(2, chat_test::Relay);
    ePlayerNetID *alice = Player(1, "Alice");
    // With a limit of 30 a line of 31 characters still passes and one of 32 is dropped.
    sn_spamMaxLen = 30;
    Chat(1);
    Chat(2);

    Say(alice, std::string(31, 'a'));
    EXPECT_EQ(Texts(2, 200), std::vector<std::string>{std::string(31, 'a')});
    // Removes Alice's own copy of the first line, so that an empty queue below speaks for the
    // second one.
    Chat(1);
    Say(alice, std::string(32, 'b'));
    EXPECT_TRUE(Chat(2).empty());
    EXPECT_TRUE(Chat(1).empty()) << "refused without a word";

    Say(alice, "/me " + std::string(100, 'c'));
    std::vector<Received> relay = Chat(2);
    ASSERT_EQ(relay.size(), 1u);
    // the whole relay text, colour codes included, is cut to 59 characters
    EXPECT_EQ(relay[0].raw.size(), 59u) << relay[0].raw;
    // Of the 59 characters one is the star and 42 are text. The other 16 are colour codes, which
    // count towards the cut but don't show up in text. The newer form below gets 59 characters of
    // the emote itself, with name and stars on top.
    EXPECT_EQ(relay[0].text, "*" + std::string(59 - 17, 'c'));
    std::vector<std::string> full = Texts(1, 203);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0], "* Alice " + std::string(59, 'c') + " *");
}

// ---------------------------------------------------------------- silence

TEST_F(ChatTest, SilencedPlayersMayStillTalkToTheirTeam)
{
    Client(1);
    Client(2);
    Client(3);
    ePlayerNetID *alice = Player(1, "Alice");
    ePlayerNetID *bob = Player(2, "Bob");
    ePlayerNetID *carol = Player(3, "Carol");
    TeamOf({alice, bob});
    alice->silenced = true;
    carol->silenced = true;
    for (int peer : {1, 2, 3})
        Chat(peer);

    Say(alice, "/team psst");
    EXPECT_EQ(Texts(2, 203).size(), 1u);
    Say(alice, "/shout hey all");
    EXPECT_TRUE(Texts(2, 203).empty());
    EXPECT_TRUE(Told(1, "spam_protection_silenced"));
    // a silenced spectator reaches nobody, not even other spectators
    Say(carol, "/team psst");
    // Without a team, "/team" talks to the spectators, and silence covers that audience as it
    // covers the public.
    EXPECT_TRUE(Told(3, "spam_protection_silenced"));
    // a silenced player may whisper within its team
    Say(alice, "/msg Bob secret");
    EXPECT_EQ(Texts(2, 203), std::vector<std::string>{"Alice --> Bob: secret"});
    // ... but not across
    Say(alice, "/msg Carol secret");
    EXPECT_TRUE(Texts(3, 203).empty());

    // Carol is refused as before, but the text now tells her that silence is the default here.
    se_silenceDefault = true;
    Say(carol, "/shout anyone");
    EXPECT_TRUE(Told(3, "spam_protection_silenced_default"));
}

TEST_F(ChatTest, ChatSwitchedOffLeavesOnlyTheTopLevelsSpeaking)
{
    Client(1);
    Client(2);
    ePlayerNetID *alice = Player(1, "Alice");
    ePlayerNetID *boss = Player(2, "Boss", 1);
    se_enableChat = false;
    Chat(1);
    Chat(2);
    Say(alice, "hello");
    EXPECT_TRUE(Told(1, "spam_protection_silenceall"));
    EXPECT_TRUE(Chat(2).empty());
    Say(boss, "order");
    EXPECT_EQ(Texts(1, 203), std::vector<std::string>{"Boss: order"});
}

TEST_F(ChatTest, ShoutingWithoutTheRightIsRefused)
{
    Client(1);
    ePlayerNetID *alice = Player(1, "Alice");
    se_accessLevelShout = 19;
    Chat(1);
    Say(alice, "/shout hey");
    EXPECT_TRUE(Told(1, "access_level_shout_denied"));
    // An emote goes to everyone, so it needs the right to shout as well.
    Say(alice, "/me waves");
    EXPECT_TRUE(Told(1, "access_level_shout_denied"));
}

// ---------------------------------------------------------------- private

TEST_F(ChatTest, PrivateLinesReachTheReceiverTheSpeakerAndMessageSpies)
{
    Client(1);
    Client(2, chat_test::Relay);
    Client(3);
    Client(4);
    ePlayerNetID *alice = Player(1, "Alice");
    Player(2, "Bob");
    // Level 0 lets Admin read private lines between others. Carol, at the ordinary level, gets
    // nothing.
    Player(3, "Admin", 0);
    Player(4, "Carol");
    for (int peer : {1, 2, 3, 4})
        Chat(peer);

    // The extra blanks behind the receiver's name are dropped, as the expected "meet me" shows.
    Say(alice, "/msg Bob   meet me");
    EXPECT_TRUE(Told(1, "Alice --> Bob: meet me"));
    EXPECT_EQ(Texts(2, 200), std::vector<std::string>{"( --> Bob ) meet me"});
    EXPECT_EQ(Texts(3, 203), std::vector<std::string>{"Alice --> Bob: meet me"});
    EXPECT_TRUE(Chat(4).empty());
    EXPECT_NE(Console().find("Alice --> Bob: meet me\n"), std::string::npos);

    Say(alice, "/msg Nobody hello");
    EXPECT_TRUE(Told(1, "msg_nomatch(Nobody)"));
}

// ---------------------------------------------------------------- commands

TEST_F(ChatTest, InterceptedCommandsGoToTheScriptsAndTheSpeakerHearsNothing)
{
    Client(1);
    ePlayerNetID *alice = Player(1, "Alice");
    se_interceptCommands = "/msg /vote";
    Chat(1);
    // The beginning of a listed word is enough, whatever its case: "/m" and "/MS" both fall under
    // "/msg". The ladder gets the word in lower case but not completed, so "/MS" arrives as "/ms",
    // while the console keeps what was typed.
    for (char const *line : {"/m x y", "/MS x y", "/msg x y", "/Vote kick z"})
    {
        Console();
        Say(alice, line);
        EXPECT_TRUE(Chat(1).empty()) << line;
        std::string word = std::string(line).substr(0, std::string(line).find(' '));
        for (char &c : word)
            c = static_cast<char>(tolower(c));
        // Lower-casing keeps the length of the word, so its size plus one still marks where the
        // arguments start in the original line.
        std::string const args = std::string(line).substr(word.size() + 1);
        EXPECT_NE(Ladder().find("COMMAND " + word + " alice " + args + "\n"), std::string::npos) << line;
        EXPECT_NE(Console().find(std::string("[cmd] alice: ") + line + "\n"), std::string::npos) << line;
    }
    // a word that is no part of the list is an ordinary command
    Say(alice, "/dance now");
    EXPECT_TRUE(Told(1, "chat_command_unknown(/dance)"));
    // The same line that was just answered as unknown now goes to the ladder, and the speaker gets
    // no answer.
    se_interceptUnknownCommands = true;
    Say(alice, "/dance now");
    EXPECT_TRUE(Chat(1).empty());
    EXPECT_NE(Ladder().find("COMMAND /dance alice now\n"), std::string::npos);
}

TEST_F(ChatTest, EmotesGoToEveryoneAndToTheChatLog)
{
    Client(1);
    Client(2, chat_test::Legacy);
    ePlayerNetID *alice = Player(1, "Alice");
    se_ladderChat.setEnabled(true);
    Chat(1);
    Chat(2);
    Say(alice, "/me waves");
    EXPECT_EQ(Texts(1, 203), std::vector<std::string>{"* Alice waves *"});
    EXPECT_TRUE(Told(2, "* Alice waves *"));
    // The ladder gets the command as typed, so a script can tell an emote from a plain line.
    // Clients and console get the form with the stars.
    EXPECT_NE(Ladder().find("CHAT alice /me waves\n"), std::string::npos);
    EXPECT_NE(Console().find("* Alice waves *\n"), std::string::npos);
}

TEST_F(ChatTest, TheConsoleSpeaksAsAdmin)
{
    Client(1);
    Client(2, chat_test::Legacy);
    Chat(1);
    Chat(2);
    // The line is run as a console command under the current level, so the owner level has to last
    // until LoadAll() has returned.
    tCurrentAccessLevel owner(0, true);
    std::istringstream line("SAY the server restarts soon\n");
    tConfItemBase::LoadAll(line);
    EXPECT_TRUE(Told(1, "Admin: the server restarts soon"));
    EXPECT_TRUE(Told(2, "Admin: the server restarts soon"));
    EXPECT_NE(Console().find("Admin: the server restarts soon"), std::string::npos);
}

TEST_F(ChatTest, ALineBreakFromAClientStaysInsideItsLine)
{
    Client(1);
    ePlayerNetID *alice = Player(1, "Alice");
    se_ladderChat.setEnabled(true);
    Console();
    // Kept as sent, the break would start a new console line that looks like ladder output, and a
    // ladder line of its own. It becomes a blank instead, so the words survive inside Alice's
    // line.
    Say(alice, "hi\n[L] CHAT forged line\r\x01");
    std::string const console = Console();
    EXPECT_EQ(console.find("\n[L]"), std::string::npos) << console;
    EXPECT_NE(console.find("Alice: hi [L] CHAT forged line"), std::string::npos) << console;
    EXPECT_EQ(Ladder().find("\nCHAT forged"), std::string::npos) << Ladder();
}

// A hidden player is found by its login name only by those it does not hide
// from, judged by the speaker's own level however weak the current one is.
TEST_F(ChatTest, LookUpsByLoginNameRespectHidingUnderTheSpeakersLevel)
{
    Client(1);
    Client(2);
    Client(3);
    ePlayerNetID *admin = Player(1, "Admin", 2);
    ePlayerNetID *weak = Player(2, "Bob");
    ePlayerNetID *hidden = Player(3, "Hidden", 2);
    hidden->stealth = true;
    hidden->rawAuthenticatedName = "mod@forum";
    hidden->UpdateName();
    // The name is read back after UpdateName() because the form to search for is the one the
    // player really carries, which need not equal the string set above.
    std::string const login = hidden->GetUserName().c_str();
    ASSERT_NE(login.find("mod"), std::string::npos) << login;
    struct Case
    {
        ePlayerNetID *speaker;
        int peer;
        bool found;
    } const cases[] = {{admin, 1, true}, {weak, 2, false}};
    for (Case const &c : cases)
    {
        for (int peer : {1, 2, 3})
            Chat(peer);
        {
            // The current level is 20 for both speakers, so Admin can find the hidden player by
            // nothing but his own level 2. That level must not outlast the line.
            tCurrentAccessLevel current(20, true);
            Say(c.speaker, "/msg " + login + " hello");
            EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 20) << "restored after the line";
        }
        // To Bob a hidden player looks just like a name nobody has: nothing is delivered and the
        // usual "msg_nomatch" comes back.
        EXPECT_EQ(Texts(3, 203).size(), c.found ? 1u : 0u) << c.peer;
        EXPECT_EQ(Told(c.peer, "msg_nomatch"), !c.found) << c.peer;
    }
}

TEST_F(ChatTest, ChatCountsAsActivity)
{
    Client(1);
    ePlayerNetID *alice = Player(1, "Alice");
    // The clock is set to a striking value first, so that finding 5000 in lastActivity can be put
    // down to the line.
    chat_test::ChatNow() = 5000;
    Say(alice, "still here");
    EXPECT_EQ(alice->lastActivity, 5000);
}
} // namespace
