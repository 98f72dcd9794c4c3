// The replicated player identity on a server: creation and sync payloads,
// colours, renumbering of taken names, the entry and rename lines of the
// ladder log, the look-up by name and the enemy rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "eLadderLog.h"
#include "eNameFilter.h"
#include "eChatSpam.h"
#include "ePlayerNetID.h"
#include "ePlayerSettings.h"
#include "eRename.h"
#include "eTeam.h"
#include "eUserConfig.h"
#include "engine/people/bot_support.h"
#include "nMachine.h"
#include "network/netobject_support.h"
#include "render/periphery_support.h"

namespace
{
// The fields of a sync payload as a client writes them.
struct Payload
{
    // The defaults describe an ordinary player, and a test changes just the fields it is about. A
    // colour of 15 is the normal full value; higher ones count as overflow, so r = 31 is kept or
    // cut to 15 depending on se_bugColorOverflow.
    unsigned short r = 15, g = 15, b = 15, charity = 100;
    std::string name = "Alice";
    float ping = 0;
    unsigned short flags = 0;
    int score = 0;
    int parts = 3; // 1: up to the score, 2: with the disconnected word, 3: all
    unsigned short disconnected = 0, wish = 0, team = 0;
    int teamSize = 1;
    bool namedAfterMe = false;

    // Streams the fields into a real message and hands back its raw words, so strings, floats and
    // ints get the engine's own encoding. The order of the stream operators is the wire format; it
    // has to match the order in which the test of WriteSync reads the fields back.
    std::vector<unsigned short> Words() const
    {
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(se_PlayerNetIDDescriptor()));
        *m << r << g << b << charity << tString(name.c_str()) << ping << flags << score;
        // The tail is cut from the end, never from the middle: parts = 2 adds the disconnected
        // word, and parts = 3 adds the wish, team, size and naming fields after it. Fields left
        // out here are absent from the message, whatever value the struct holds.
        if (parts >= 2)
            *m << disconnected;
        if (parts >= 3)
            *m << wish << team << teamSize << namedAfterMe;
        return m->AllData();
    }
};

// A language in which each player message shows its identifier and
// parameters (see LoadEchoLanguage).
void UsePlayerTestLanguage()
{
    // The number beside an identifier says how many parameters its text echoes. With 1,
    // msg_nomatch prints as msg_nomatch(Carl), which lets a test search the console for the
    // message and its argument without depending on a real translation.
    std::string text = EchoLanguageText("PlayerTest", {{"msg_nomatch", 1}, {"msg_toomanymatches", 1},
                                                       {"player_renamed", 2}, {"player_got_renamed", 2},
                                                       {"player_entered_spectator", 1}, {"player_welcome", 2},
                                                       {"player_joins_team", 2}, {"player_joins_team_solo", 1}});
    LoadEchoLanguage("player_test.txt", text, "PlayerTest");
}

// Fixture for a server with client and local players. Players made by Local are owned by players_;
// those made by Created belong to the simulated client and disappear when nNetObject::ClearKnows
// is called for it.
class PlayerTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        UsePlayerTestLanguage();
        ObjectsTest::SetUp();
        Server();
        sr_ResetInputStreams();
        // these tests are about the identity: nobody joins a team by himself
        se_autoTeam = false;
    }
    // The switches and lists reset here are globals that outlive a test, so a value changed by one
    // test would otherwise decide the outcome of the next. A test that changes another global
    // setting has to restore it here or itself, as the colour test does with the team slots.
    void TearDown() override
    {
        players_.clear();
        eTeam::UnlistAll();
        se_ReservedScreenNames().Clear();
        se_autoTeam = true;
        se_allowTeamChanges = true;
        se_allowTeamNamePlayer = true;
        se_bugColorOverflow = true;
        se_allowEnemiesSameIP = false;
        se_allowEnemiesSameClient = false;
        se_allowImposters = false;
        se_enemiesWhitelist.ips.clear();
        se_enemiesWhitelist.usernames.clear();
        ObjectsTest::TearDown();
        // A player keeps a pointer to its machine in registeredMachine, so the machines are
        // cleared after players_ has been emptied and the base class has cleaned up.
        nMachine::ClearAll();
    }

    // A player of this server, named.
    ePlayerNetID *Local(char const *name)
    {
        // players_ holds the reference that keeps the player alive. The raw pointer returned is
        // good until players_ is cleared, which also frees the name for the next case.
        players_.emplace_back(new ePlayerNetID(-1));
        players_.back()->SetName(name);
        return players_.back();
    }

    // A player created by client `peer` with a creation message 201.
    ePlayerNetID *Created(int peer, Payload const &payload, unsigned short id)
    {
        // The id is given to the client before the message arrives, because the creation names
        // both the id and its owner. The payload follows those two words, so a creation for client
        // 1 with id 300 starts with 300, 1 and then the red value.
        sn_SetNetObjectOwner(id, static_cast<unsigned short>(peer));
        std::vector<unsigned short> data{id, static_cast<unsigned short>(peer)};
        std::vector<unsigned short> words = payload.Words();
        data.insert(data.end(), words.begin(), words.end());
        Deliver(201, nextMessage_++, peer, data);
        // Looks the object up by id instead of trusting the delivery: a creation that was refused
        // gives null here, so callers check the result before using it.
        return dynamic_cast<ePlayerNetID *>(nNetObject::ObjectDangerous(id));
    }

    // A sync of the player from client `peer`.
    void Sync(int peer, ePlayerNetID *p, Payload const &payload)
    {
        // A sync starts with the object id alone; the owner word of a creation message is missing
        // here. The payload after it is the same.
        std::vector<unsigned short> data{p->ID()};
        std::vector<unsigned short> words = payload.Words();
        data.insert(data.end(), words.begin(), words.end());
        Deliver(24, nextMessage_++, peer, data);
    }

    // one player for each of the clients 1 .. count, all asking for the name
    std::vector<ePlayerNetID *> ClientPlayers(int count, char const *name)
    {
        // The players are created in client order, so the first one gets the plain name and the
        // later ones are numbered. Client 1 gets id 301, client 2 gets 302. A failed creation
        // leaves a null entry, which the callers count before they use the list.
        std::vector<ePlayerNetID *> out;
        for (int peer = 1; peer <= count; ++peer)
        {
            Connect(peer);
            Payload p;
            p.name = name;
            out.push_back(Created(peer, p, static_cast<unsigned short>(300 + peer)));
        }
        return out;
    }

    // A log that was never written reads as an empty string, so a test can compare with "" to show
    // that no line was produced.
    std::string Ladder() { return tree.Exists("var/ladderlog.txt") ? tree.Read("var/ladderlog.txt") : ""; }

    periphery_test::ScratchTree tree;
    std::vector<tJUST_CONTROLLED_PTR<ePlayerNetID>> players_;
    // Each delivery takes the next number, so no two messages of a test share one.
    unsigned short nextMessage_ = 100;
};

// ---------------------------------------------------------------- wire

TEST_F(PlayerTest, CreationKeepsTheClientsWishesButNotItsScoreOrPing)
{
    Connect(1);
    Payload p;
    p.r = 31;
    p.g = 0;
    p.b = 7;
    p.charity = 500;
    // Two spaces and 18 characters. The spaces go first and the rest is then cut to 15 characters,
    // giving "Twenty characte"; cutting before stripping would have left "Twenty charac". The log
    // name is the same text in lower case with an underscore for the space.
    p.name = "  Twenty characters!";
    p.ping = 0.5f;
    p.score = 77;
    // These two bits come out as spectating and stealth below, while chatting stays false because
    // its bit is not sent.
    p.flags = 2 | 4;
    p.teamSize = 3;
    p.namedAfterMe = true;
    ePlayerNetID *player = Created(1, p, 300);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->Owner(), 1);
    // A new player is appended to the list, so its index is the last one.
    EXPECT_EQ(player->ListID(), se_PlayerNetIDs.Len() - 1);
    EXPECT_EQ(player->r, 31); // kept with the default of "BUG_COLOR_OVERFLOW"
    EXPECT_EQ(player->b, 7);
    // The client asked for 500 and is held to the upper limit of 300.
    EXPECT_EQ(player->pingCharity, 300);
    EXPECT_EQ(std::string(player->nameFromClient.c_str()), "Twenty characte");
    EXPECT_EQ(std::string(player->GetName().c_str()), "Twenty characte");
    EXPECT_EQ(std::string(player->GetUserName().c_str()), "twenty_characte");
    EXPECT_EQ(player->score, 0);
    // the server measures the ping itself
    EXPECT_FLOAT_EQ(player->ping, sn_Connections[1].ping.GetPing());
    EXPECT_NE(player->ping, 0.5f);
    EXPECT_TRUE(player->spectating);
    EXPECT_TRUE(player->stealth);
    EXPECT_FALSE(player->chatting);
    EXPECT_EQ(player->preferredTeamSize, 3);
    EXPECT_TRUE(player->teamNamedAfterMe);
    // The player is registered with the machine of its client at creation. The count must go up
    // here and down again when the player leaves, as the tests of short creations and of a
    // quitting client check.
    EXPECT_EQ(player->registeredMachine, &nMachine::GetMachine(1));
    EXPECT_EQ(nMachine::GetMachine(1).GetPlayerCount(), 1);
}

TEST_F(PlayerTest, CreationsCutShortLeaveNothingBehind)
{
    Connect(1);
    int const listed = se_PlayerNetIDs.Len();
    std::vector<unsigned short> const full = Payload().Words();
    // cut inside the colours, inside the name, before the score
    for (size_t keep : {size_t(2), size_t(5), full.size() - 2})
    {
        // The id is derived from the length of the cut, 302 for two words and 305 for five, so a
        // leftover of one round could not be mistaken for the object of the next.
        unsigned short const id = static_cast<unsigned short>(300 + keep);
        sn_SetNetObjectOwner(id, 1);
        std::vector<unsigned short> data{id, 1};
        data.insert(data.end(), full.begin(), full.begin() + static_cast<long>(keep));
        Deliver(201, nextMessage_++, 1, data);
        EXPECT_EQ(nNetObject::ObjectDangerous(id), nullptr) << keep;
    }
    // A refused creation must undo every registration a player makes on the way: the entry in the
    // player list, the count of its machine and the entry line of the ladder log.
    EXPECT_EQ(se_PlayerNetIDs.Len(), listed);
    EXPECT_EQ(nMachine::GetMachine(1).GetPlayerCount(), 0);
    EXPECT_EQ(Ladder(), "");
}

TEST_F(PlayerTest, ColourOverflowIsCutWhenSwitchedOff)
{
    Connect(1);
    // With the switch off, 31 is cut to 15 as the creation is read. With the default, the same
    // value is kept, as the first test shows.
    se_bugColorOverflow = false;
    Payload p;
    p.r = 31;
    EXPECT_EQ(Created(1, p, 300)->r, 15);
}

TEST_F(PlayerTest, SyncWithoutTheOptionalTailKeepsTheOldValues)
{
    Connect(1);
    Payload p;
    // This creation ends after the score, so the fields behind it have to come from the
    // constructor and not from the message.
    p.parts = 1;
    ePlayerNetID *player = Created(1, p, 300);
    ASSERT_NE(player, nullptr);
    // the defined start values of a player built from a creation message
    EXPECT_EQ(player->preferredTeamSize, 1);
    EXPECT_FALSE(player->teamNamedAfterMe);
    EXPECT_FALSE(player->disconnected);

    p.parts = 3;
    p.teamSize = 4;
    Sync(1, player, p);
    EXPECT_EQ(player->preferredTeamSize, 4);
    for (int parts : {1, 2})
    {
        p.parts = parts;
        // The 9 never reaches the wire, since Words() leaves the size out for parts 1 and 2. If
        // the reader went on without checking for the end of the message, or reset missing fields
        // to a default, the 4 from the full sync would be lost.
        p.teamSize = 9;
        Sync(1, player, p);
        EXPECT_EQ(player->preferredTeamSize, 4) << parts;
    }
}

TEST_F(PlayerTest, WrittenSyncCarriesAllFieldsAndCharityOnlyWithATeam)
{
    Connect(1);
    Payload p;
    p.charity = 50;
    p.teamSize = 2;
    ePlayerNetID *player = Created(1, p, 300);
    ASSERT_NE(player, nullptr);
    // A negative score shows that the sign survives the trip through the message.
    player->score = -5;

    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(se_PlayerNetIDDescriptor()));
    player->WriteSync(*m);
    unsigned short r, g, b, charity, flags, disconnected, wish, team;
    tString name;
    float ping;
    int score, size;
    bool named;
    *m >> r >> g >> b >> charity >> name >> ping >> flags >> score >> disconnected >> wish >> team >> size >> named;
    // The end is reached after exactly the fields read above. A field added to WriteSync makes
    // this fail until the reader here and Payload::Words() are extended as well.
    EXPECT_TRUE(m->End());
    EXPECT_EQ(charity, 1000); // neither team nor wish
    EXPECT_EQ(std::string(name.c_str()), "Alice");
    EXPECT_EQ(score, -5);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(wish, 0);
    EXPECT_EQ(team, 0);

    tJUST_CONTROLLED_PTR<eTeam> own(new eTeam());
    // Setting the link is enough to make the player count as having a team, so its own charity of
    // 50 is written instead of 1000.
    player->SetCurrentTeamLink(own);
    tJUST_CONTROLLED_PTR<nMessage> m2(new nMessage(se_PlayerNetIDDescriptor()));
    player->WriteSync(*m2);
    *m2 >> r >> g >> b >> charity;
    EXPECT_EQ(charity, 50);
    // The local team goes away at the end of this body while the client's player still exists, so
    // the link is taken off first.
    player->SetCurrentTeamLink(nullptr);
}

TEST_F(PlayerTest, ControlMessagesAskForTeams)
{
    Connect(1);
    Payload p;
    ePlayerNetID *player = Created(1, p, 300);
    ASSERT_NE(player, nullptr);
    tJUST_CONTROLLED_PTR<eTeam> red(new eTeam()), blue(new eTeam()), gone(new eTeam());
    red->List();
    blue->List(); // the third team is never listed
    // The ids are asked for before the table is built, because the control words below copy ID()
    // at that moment.
    for (eTeam *t : {red.GetPointer(), blue.GetPointer(), gone.GetPointer()})
        t->GetID();
    nSpamProtection &spam = se_GetChatSpam(*player);
    ConsoleCapture console;

    // The cases run in order on one player, and each starts from the wish the one before it left:
    // red, then blue, and blue again for the requests that are refused or change nothing.
    // Reordering them changes the expected results.
    struct Case
    {
        char const *what;
        // The words after the player id: a command and its arguments. Command 0 takes the id of
        // the wanted team.
        std::vector<unsigned short> control;
        eTeam *wish;
        bool announced;
        bool charged; // with the chat spam of a team change
    } const cases[] = {
        {"join red", {0, red->ID()}, red, true, false},
        {"change the wish before it came true", {0, blue->ID()}, blue, true, true},
        {"the same wish again", {0, blue->ID()}, blue, false, false},
        {"an unlisted team", {0, gone->ID()}, blue, false, false},
        {"no team", {0, 0}, blue, false, false},
        {"an unknown command", {7}, blue, false, false},
    };
    for (Case const &c : cases)
    {
        // Without this, the announcement of an earlier case would still be in the console and
        // count for this one.
        console.Clear();
        float const before = spam.Score();
        std::vector<unsigned short> data{player->ID()};
        data.insert(data.end(), c.control.begin(), c.control.end());
        Deliver(23, nextMessage_++, 1, data);
        EXPECT_EQ(player->NextTeam(), c.wish) << c.what;
        EXPECT_EQ(console.Contains("player_joins_team"), c.announced) << c.what << console.Text();
        // An uncharged request is checked with "at most", which allows the score to fall between
        // the two readings but not to rise.
        if (c.charged)
            EXPECT_GT(spam.Score(), before) << c.what;
        else
            EXPECT_LE(spam.Score(), before) << c.what;
    }

    // team changes refused: the wish stays
    se_allowTeamChanges = false;
    // Both the server's switch and the player's own permission are off here. The request names red
    // while the wish is blue, so an unchanged wish shows that it was refused.
    player->teamChangeAllowed = false;
    Deliver(23, nextMessage_++, 1, {player->ID(), 0, red->ID()});
    EXPECT_EQ(player->NextTeam(), blue.GetPointer());
    se_allowTeamChanges = true;

    // command 1 founds a team of its own
    int const teams = eTeam::teams.Len();
    Deliver(23, nextMessage_++, 1, {player->ID(), 1});
    EXPECT_EQ(eTeam::teams.Len(), teams + 1);
    ASSERT_NE(player->CurrentTeam(), nullptr);
    EXPECT_NE(player->CurrentTeam(), red.GetPointer());
    EXPECT_NE(player->CurrentTeam(), blue.GetPointer());
    // The player leaves the founded team and drops its wish, so that no link to these teams is
    // left when the local pointers go.
    player->CurrentTeam()->RemovePlayerDirty(player);
    player->SetNextTeamLink(nullptr);
}

// ---------------------------------------------------------------- colour

// A team of machines: its members keep their own colours.
class AITeam : public eTeam
{
public:
    bool IsHuman() const override { return false; }
};

TEST_F(PlayerTest, ColourMixesWithAHumanTeam)
{
    // teams take the colours of their slots, which the cases set
    se_allowTeamNamePlayer = false;
    // The slots are global configuration that TearDown does not restore, so the test saves all
    // eight and puts them back at the end.
    unsigned short savedColours[8][3];
    for (int slot = 0; slot < 8; ++slot)
    {
        eTeamColorConfig &c = se_TeamColor(slot);
        savedColours[slot][0] = c.r;
        savedColours[slot][1] = c.g;
        savedColours[slot][2] = c.b;
    }
    ePlayerNetID *p = Local("Mixer");
    ePlayerNetID *mate = Local("Mate");
    struct Case
    {
        char const *what;
        unsigned short pr, pg, pb;
        unsigned short tr, tg, tb;
        bool human;
        // With 0 the team exists but the player is not in it; with 2 the mate joins as well, which
        // is what turns the cut of overflowing colours on.
        int players;
        // In a human team the mix gives the team a weight of 5 and the player 2 for red and blue
        // but 1 for green, so the divisors are 15 * 7 = 105 and 15 * 6 = 90. A white team and a
        // black player give 5 * 15 / 105 for red; a player at 31 in a black team gives 2 * 31 /
        // 105. Without a team the value is just divided by 15, so 30 becomes 2 and is not limited
        // to 1.
        float r, g, b;
    } const cases[] = {
        {"no team", 15, 0, 30, 0, 0, 0, true, 0, 1, 0, 2},
        {"alone in a white team", 0, 0, 0, 15, 15, 15, true, 1, 75 / 105.f, 75 / 90.f, 75 / 105.f},
        {"overflow counts alone", 31, 31, 31, 0, 0, 0, true, 1, 62 / 105.f, 31 / 90.f, 62 / 105.f},
        {"overflow cut in a team of two", 31, 31, 31, 0, 0, 0, true, 2, 30 / 105.f, 15 / 90.f, 30 / 105.f},
        {"AI team: own colour", 15, 15, 0, 0, 0, 15, false, 2, 1, 1, 0},
    };
    for (Case const &c : cases)
    {
        // All slots get the same colour, so it does not matter which slot the new team is given.
        for (int slot = 0; slot < 8; ++slot)
        {
            eTeamColorConfig &config = se_TeamColor(slot);
            config.r = c.tr;
            config.g = c.tg;
            config.b = c.tb;
        }
        p->r = c.pr;
        p->g = c.pg;
        p->b = c.pb;
        tJUST_CONTROLLED_PTR<eTeam> team(c.human ? new eTeam() : new AITeam());
        if (c.players >= 1)
            team->AddPlayerDirty(p);
        if (c.players >= 2)
            team->AddPlayerDirty(mate);
        team->UpdateAppearance();
        if (c.players >= 1 && c.human)
        {
            // Checks that the team really took the slot colour before the mix is judged. The three
            // values are packed into one number, 15, 15, 15 becoming 151515, to compare them in
            // one go.
            ASSERT_EQ(team->R() * 10000 + team->G() * 100 + team->B(), c.tr * 10000 + c.tg * 100 + c.tb) << c.what;
        }
        float r, g, b;
        p->Color(r, g, b);
        EXPECT_FLOAT_EQ(r, c.r) << c.what;
        EXPECT_FLOAT_EQ(g, c.g) << c.what;
        EXPECT_FLOAT_EQ(b, c.b) << c.what;
        p->TrailColor(r, g, b);
        EXPECT_FLOAT_EQ(g, c.g) << c.what;
        team->RemovePlayerDirty(p);
        team->RemovePlayerDirty(mate);
    }
    for (int slot = 0; slot < 8; ++slot)
    {
        eTeamColorConfig &c = se_TeamColor(slot);
        c.r = savedColours[slot][0];
        c.g = savedColours[slot][1];
        c.b = savedColours[slot][2];
    }
}

// ---------------------------------------------------------------- names

TEST_F(PlayerTest, TakenNamesAreNumbered)
{
    struct Case
    {
        // The names are asked for in this order by separate players. For "Alice", "ALICE", "alice"
        // the second becomes ALICE2, so the third finds 2 taken under the filtered form and gets
        // alice3, in its own spelling.
        std::vector<char const *> asked;
        char const *last; // the name the last player gets
    } const cases[] = {
        {{"Alice", "Alice"}, "Alice2"},
        {{"Alice", "ALICE", "alice"}, "alice3"},   // same filtered form
        {{"Alice1", "Alice1"}, "Alice2"},          // a trailing digit goes first
        {{"B0b", "bob"}, "bob2"},                  // zero and o filter alike
        {{"abcdefghijklmno", "abcdefghijklmno"}, "abcdefghijklmno2"},
        {{"x", "x"}, "x2"},                        // one character keeps its digit rule
        {{"7", "7"}, "72"},                        // a single digit is not removed
    };
    for (Case const &c : cases)
    {
        // Dropping the players of the last case frees their names; otherwise the numbers would
        // carry on from there.
        players_.clear();
        ePlayerNetID *last = nullptr;
        for (char const *n : c.asked)
            last = Local(n);
        EXPECT_EQ(std::string(last->GetName().c_str()), c.last) << c.asked[0];
        EXPECT_EQ(std::string(last->nameFromServer.c_str()), c.last) << c.asked[0];
    }
}

// "RESERVE_SCREEN_NAME" lines for the filtered names, all for one owner.
void Reserve(std::vector<std::string> const &names)
{
    std::string lines;
    for (std::string const &n : names)
        lines += "RESERVE_SCREEN_NAME " + n + " owner@forum\n";
    periphery_test::RunLines(lines);
}

TEST_F(PlayerTest, LongNumbersKeepTheLastSixteenCharactersAndStopAt999)
{
    // numbers 2 to 9 are reserved: 10 makes a trial of 17 characters
    std::vector<std::string> reserved;
    for (int n = 2; n <= 9; ++n)
        reserved.push_back("abcdefghijklmno" + std::to_string(n));
    Reserve(reserved);
    Local("abcdefghijklmno");
    // Fifteen letters plus "10" make 17 characters, one more than fits. The first letter is
    // dropped rather than the number, which leaves 14 letters and "10".
    ePlayerNetID *second = Local("abcdefghijklmno");
    EXPECT_EQ(std::string(second->GetName().c_str()), "bcdefghijklmno10");

    // everything up to 999 taken: the name stays without its digit (1000
    // would have been free)
    reserved.clear();
    for (int n = 2; n <= 999; ++n)
        reserved.push_back("bob" + std::to_string(n));
    Reserve(reserved);
    // "Bob5" is itself reserved, so the search begins: the digit is removed, then 2 to 999 are
    // tried and all are reserved. The plain "Bob" is what remains when the search gives up.
    ePlayerNetID *bob = Local("Bob5");
    EXPECT_EQ(std::string(bob->GetName().c_str()), "Bob");
}

// Reservations are kept under filtered screen names; names with characters
// that the log name escapes are found as well.
TEST_F(PlayerTest, ReservedNamesAreNumberedForOthersWhateverTheirCharacters)
{
    struct Case
    {
        char const *name;
        char const *expected;
    } const cases[] = {
        {"Bob", "Bob2"}, {"a:b", "a:b2"}, {"5%off", "5%off2"}, {"me@home", "me@home2"}, {"x\\y", "x\\y2"},
    };
    for (Case const &c : cases)
    {
        Reserve({std::string("\"") + c.name + "\""});
        // The lookup needs the filtered form of the name, the same form the reservation was stored
        // under; the raw spelling is not the key.
        EXPECT_FALSE(se_GetScreenNameReservation(ePlayerNetID::FilterName(tString(c.name))).Empty()) << c.name;
        // Nobody bears the name yet. The reservation alone makes it taken, because this player is
        // not logged in as the owner.
        EXPECT_EQ(std::string(Local(c.name)->GetName().c_str()), c.expected) << c.name;
    }
    // the owner, logged in, keeps the name
    ePlayerNetID *owner = Local("Owner");
    {
        tCurrentAccessLevel granting(0, true);
        owner->SetAccessLevel(15);
    }
    // This must equal the owner given in Reserve. The login is complete before the name is asked
    // for, so the reservation is already the player's own when the name is checked.
    owner->rawAuthenticatedName = "owner@forum";
    owner->SetName("a:b");
    EXPECT_EQ(std::string(owner->GetName().c_str()), "a:b");
}

TEST_F(PlayerTest, ImpostorsKeepEqualNames)
{
    // Both spellings set the same switch, so the second line overrides the first and the value
    // read next is true.
    periphery_test::RunLines("ALLOW_IMPOSTERS 0\nALLOW_IMPOSTORS 1\n");
    EXPECT_TRUE(se_allowImposters);
    ePlayerNetID *first = Local("Twin");
    ePlayerNetID *second = Local("Twin");
    EXPECT_EQ(std::string(second->GetName().c_str()), "Twin");
    ePlayerNetID::UpdateAll();
    EXPECT_EQ(std::string(second->GetName().c_str()), "Twin");

    // without impostors the next frame's update tells them apart again,
    // although neither name changed since it was last found free
    periphery_test::RunLines("ALLOW_IMPOSTERS 0\n");
    EXPECT_FALSE(se_allowImposters);
    ePlayerNetID::UpdateAll();
    EXPECT_NE(first->GetName(), second->GetName());
    ePlayerNetID::UpdateAll();
    // Compared as a set, since the rule promises one plain and one numbered name but not which
    // player keeps the plain one.
    std::set<std::string> names{first->GetName().c_str(), second->GetName().c_str()};
    EXPECT_EQ(names, (std::set<std::string>{"Twin", "Twin2"}));
}

// ---------------------------------------------------------------- frame updates

// The frame's update rebuilds a client player's name when anything it is
// made of changed, although nobody asked for the rebuild.
TEST_F(PlayerTest, FrameUpdateRebuildsANameWhenWhatItIsMadeOfChanges)
{
    tJUST_CONTROLLED_PTR<eTeam> team(new eTeam());
    struct Case
    {
        char const *what;
        std::function<void(ePlayerNetID &)> change;
        char const *name, *userName;
        // The coloured name is tracked apart from the plain one, because a team or colour change
        // leaves "Alice" as it is and alters just the colours. A login does the reverse: it
        // changes the log name and leaves the coloured name alone.
        bool coloured; // the coloured name changes
    } const cases[] = {
        {"the client asks for another name",
         [this](ePlayerNetID &p) {
             Payload renamed;
             renamed.name = "Carol";
             Sync(p.Owner(), &p, renamed);
         },
         "Carol", "carol", true},
        {"a login",
         [](ePlayerNetID &p) {
             tCurrentAccessLevel granting(0, true);
             p.SetAccessLevel(15);
             p.rawAuthenticatedName = "alice@forum";
         },
         "Alice", "alice@forum", false},
        {"an administrator's name", [](ePlayerNetID &p) { se_ForceName(p, "Forced"); }, "Forced", "forced", true},
        {"a team that colours the name",
         [&team](ePlayerNetID &p) { p.SetCurrentTeamLink(team); }, "Alice", "alice",
         true},
        {"the player's own colour", [](ePlayerNetID &p) { p.g = 0; }, "Alice", "alice", true},
    };
    int peer = 0;
    for (Case const &c : cases)
    {
        Connect(++peer);
        Payload alice;
        ePlayerNetID *p = Created(peer, alice, static_cast<unsigned short>(300 + peer));
        ASSERT_NE(p, nullptr);
        // Lets the name settle first, so that the rebuild seen after the change is caused by the
        // change and not by work left over from the creation.
        for (int frame = 0; frame < 3; ++frame)
            ePlayerNetID::UpdateAll();
        ASSERT_EQ(std::string(p->GetName().c_str()), "Alice") << c.what;
        tColoredString const colouredBefore = p->GetColoredName();

        c.change(*p);
        ePlayerNetID::UpdateAll();
        EXPECT_EQ(std::string(p->GetName().c_str()), c.name) << c.what;
        EXPECT_EQ(std::string(p->GetUserName().c_str()), c.userName) << c.what;
        EXPECT_EQ(p->GetColoredName() != colouredBefore, c.coloured) << c.what;

        p->SetCurrentTeamLink(nullptr);
        // Removes this client's player, which frees "Alice"; the player of the next case would
        // otherwise become "Alice2" and fail its starting check.
        nNetObject::ClearKnows(peer, true);
    }
}

// Three clients asking for "Bob": the numbers stay from frame to frame, and
// the first one leaving frees "Bob" for the next frame.
TEST_F(PlayerTest, FrameUpdateKeepsNumbersUntilAPlayerLeaves)
{
    std::vector<ePlayerNetID *> const bobs = ClientPlayers(3, "Bob");
    ASSERT_EQ(std::count(bobs.begin(), bobs.end(), nullptr), 0);
    // Takes a start index because the first pointer becomes invalid once client 1 is gone; after
    // that the names are read from index 1.
    auto names = [&bobs](size_t from) {
        std::vector<std::string> out;
        for (size_t i = from; i < bobs.size(); ++i)
            out.push_back(bobs[i]->GetName().c_str());
        return out;
    };
    for (int frame = 0; frame < 3; ++frame)
        ePlayerNetID::UpdateAll();
    EXPECT_EQ(names(0), (std::vector<std::string>{"Bob", "Bob2", "Bob3"}));
    // The numbers were already given at creation, so the settling frames have nothing to rename
    // and the log stays free of rename lines.
    EXPECT_EQ(Ladder().find("PLAYER_RENAMED"), std::string::npos) << Ladder();

    ConsoleCapture console;
    nNetObject::ClearKnows(1, true);
    ePlayerNetID::UpdateAll();
    // one frame moves both up: the second takes the freed name, the third
    // the number the second left
    EXPECT_EQ(names(1), (std::vector<std::string>{"Bob", "Bob2"}));
    // The order of the lines matters: bob2 must move to bob before bob3 can take the number it
    // left. The line gives the old log name, the new log name, the address and the screen name.
    EXPECT_NE(Ladder().find("PLAYER_RENAMED bob2 bob 127.0.0.1 Bob\n"
                            "PLAYER_RENAMED bob3 bob2 127.0.0.1 Bob2\n"),
              std::string::npos)
        << Ladder();
    EXPECT_TRUE(console.Contains("player_renamed(")) << console.Text();
    for (int frame = 0; frame < 3; ++frame)
        ePlayerNetID::UpdateAll();
    EXPECT_EQ(names(1), (std::vector<std::string>{"Bob", "Bob2"}));
}

// Silencing a numbered player is something its name depends on: the next
// frame refuses its client's wish for the plain name, so the number stays
// when the name frees.
TEST_F(PlayerTest, FrameUpdateRefusesASilencedPlayersWish)
{
    std::vector<ePlayerNetID *> const bobs = ClientPlayers(2, "Bob");
    ASSERT_EQ(std::count(bobs.begin(), bobs.end(), nullptr), 0);
    for (int frame = 0; frame < 3; ++frame)
        ePlayerNetID::UpdateAll();
    ASSERT_EQ(std::string(bobs[1]->nameFromClient.c_str()), "Bob");

    // Until now the client's wish is still "Bob" although the player is shown as "Bob2". The next
    // update replaces the wish with the current name, so nothing asks for "Bob" any more when
    // client 1 leaves.
    bobs[1]->silenced = true;
    ePlayerNetID::UpdateAll();
    EXPECT_EQ(std::string(bobs[1]->nameFromClient.c_str()), "Bob2");
    nNetObject::ClearKnows(1, true);
    for (int frame = 0; frame < 3; ++frame)
        ePlayerNetID::UpdateAll();
    EXPECT_EQ(std::string(bobs[1]->GetName().c_str()), "Bob2");
}

// A frame in which nothing changed checks no name, and a numbered name
// updated again keeps its number without checking every other name again.
TEST_F(PlayerTest, SettledAndNumberedNamesAreNotCheckedAgain)
{
    std::vector<ePlayerNetID *> const bobs = ClientPlayers(2, "Bob");
    ASSERT_EQ(std::count(bobs.begin(), bobs.end(), nullptr), 0);
    for (int frame = 0; frame < 3; ++frame)
        ePlayerNetID::UpdateAll();
    ASSERT_EQ(std::string(bobs[1]->GetName().c_str()), "Bob2");

    // The counter runs on across the whole program, so the test keeps a starting value and looks
    // at the difference.
    unsigned const checked = se_NameTakenChecks();
    for (int frame = 0; frame < 3; ++frame)
        ePlayerNetID::UpdateAll();
    EXPECT_EQ(se_NameTakenChecks() - checked, 0u) << "names checked";

    // An update asked for directly has to recognise that the number the player holds is still
    // right; a fresh search would raise the counter even if it ended at "Bob2" again.
    bobs[1]->UpdateName();
    EXPECT_EQ(se_NameTakenChecks() - checked, 0u) << "names checked";
    EXPECT_EQ(std::string(bobs[1]->GetName().c_str()), "Bob2");
    EXPECT_EQ(std::string(bobs[1]->nameFromServer.c_str()), "Bob2");
}

TEST_F(PlayerTest, IllegalNamesBecomePlayerAndClientNumber)
{
    Connect(2);
    Payload p;
    // A colour code followed by spaces has no visible character, so the name is replaced by
    // "Player" and the client's number, here 2.
    p.name = "0xff0000   ";
    ePlayerNetID *player = Created(2, p, 400);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(std::string(player->GetName().c_str()), "Player 2");
    EXPECT_EQ(std::string(player->GetUserName().c_str()), "player_2");
}

TEST_F(PlayerTest, EntryAndRenameLines)
{
    Connect(1);
    Payload p;
    p.name = "Alice";
    ePlayerNetID *player = Created(1, p, 300);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(Ladder(), "PLAYER_ENTERED alice 127.0.0.1 Alice\n");

    // an unchanged name writes nothing
    Sync(1, player, p);
    // The sync brings in the client's wish; this call applies it at once, without waiting for the
    // frame's UpdateAll.
    player->UpdateName();
    EXPECT_EQ(Ladder(), "PLAYER_ENTERED alice 127.0.0.1 Alice\n");

    ConsoleCapture console;
    p.name = "Mr Smith";
    Sync(1, player, p);
    player->UpdateName();
    EXPECT_TRUE(console.Contains("player_renamed(")) << console.Text();
    // Empties the console so that the check after the login sees just what the login itself
    // printed.
    console.Clear();
    EXPECT_EQ(Ladder(), "PLAYER_ENTERED alice 127.0.0.1 Alice\n"
                        "PLAYER_RENAMED alice mr_smith 127.0.0.1 Mr Smith\n");

    // a change of login alone changes only the log name
    {
        // levels are granted only under a command level that allows them
        tCurrentAccessLevel granting(0, true);
        player->SetAccessLevel(15);
    }
    player->rawAuthenticatedName = "smith@forum";
    player->UpdateName();
    EXPECT_EQ(std::string(player->GetUserName().c_str()), "smith@forum");
    EXPECT_FALSE(console.Contains("renamed")) << console.Text(); // no announcement
    std::string const ladder = Ladder();
    EXPECT_NE(ladder.find("PLAYER_RENAMED mr_smith smith@forum 127.0.0.1 Mr Smith\n"), std::string::npos)
        << ladder;
}

TEST_F(PlayerTest, AIPlayersEnterSilently)
{
    tJUST_CONTROLLED_PTR<TestBot> ai(new TestBot());
    ai->SetName("Bot");
    // Being no human is what keeps the bot out of the ladder log, although it gets a screen name
    // and a log name like the others.
    EXPECT_FALSE(ai->IsHuman());
    EXPECT_EQ(std::string(ai->GetUserName().c_str()), "bot");
    EXPECT_EQ(Ladder(), "");
}

TEST_F(PlayerTest, FindPlayerByName)
{
    ePlayerNetID *alice = Local("Alice");
    ePlayerNetID *alicia = Local("Alicia");
    ePlayerNetID *bob = Local("Bob Smith");
    struct Case
    {
        char const *typed;
        ePlayerNetID *found;
    } const cases[] = {
        {"Alice", alice},   // exact beats the partial match in Alicia
        {"alice", alice},   // filtered
        {"ALICIA", alicia}, // filtered
        {"Ali", nullptr},   // two partial matches
        {"Bob", bob},       // one partial match
        {"bob_smith", bob}, // the log name
        {"Carl", nullptr},
    };
    ConsoleCapture console;
    for (Case const &c : cases)
        EXPECT_EQ(ePlayerNetID::FindPlayerByName(c.typed, nullptr, false), c.found) << c.typed;
    EXPECT_FALSE(console.Contains("msg_")) << console.Text();

    ePlayerNetID::FindPlayerByName("Ali", nullptr, true);
    ePlayerNetID::FindPlayerByName("Carl", nullptr, true);
    EXPECT_TRUE(console.Contains("msg_toomanymatches(Ali)")) << console.Text();
    EXPECT_TRUE(console.Contains("msg_nomatch(Carl)")) << console.Text();
    // the searched text is told as typed, a "0x" in it no colour code
    ePlayerNetID::FindPlayerByName("0xff0000Ali", nullptr, true);
    ePlayerNetID::FindPlayerByName("Carl0x00ff00y", nullptr, true);
    EXPECT_TRUE(console.Contains("msg_toomanymatches(#ff0000Ali)")) << console.Text();
    EXPECT_TRUE(console.Contains("msg_nomatch(Carl#00ff00y)")) << console.Text();

    std::istringstream by("Smith");
    EXPECT_EQ(ePlayerNetID::ReadPlayer(by), bob);
}

TEST_F(PlayerTest, ReadPlayerTakesAClientNumber)
{
    Connect(3);
    Payload p;
    p.name = "Carl";
    ePlayerNetID *carl = Created(3, p, 500);
    // A decoy: "3" is a partial match for this name, so the result shows that the client number is
    // tried before the names.
    Local("3rd");
    std::istringstream s("3");
    EXPECT_EQ(ePlayerNetID::ReadPlayer(s), carl);
}

// ---------------------------------------------------------------- enemies

TEST_F(PlayerTest, EnemiesByClientAndAddress)
{
    Connect(1);
    Connect(2);
    Payload p;
    p.name = "One";
    ePlayerNetID *a1 = Created(1, p, 300);
    p.name = "Two";
    ePlayerNetID *a2 = Created(1, p, 301);
    p.name = "Three";
    ePlayerNetID *b = Created(2, p, 400); // another client, same loopback address
    // A player of the server has no client, so neither the client rule nor the address rule
    // applies to it.
    ePlayerNetID *server = Local("Server side");
    ASSERT_TRUE(a1 && a2 && b);

    EXPECT_FALSE(ePlayerNetID::Enemies(a1, nullptr));
    EXPECT_FALSE(ePlayerNetID::Enemies(a1, a2)); // one client
    EXPECT_FALSE(ePlayerNetID::Enemies(a1, b));  // one address
    EXPECT_TRUE(ePlayerNetID::Enemies(a1, server));
    EXPECT_TRUE(ePlayerNetID::Enemies(server, a1));

    // Listing the address lifts the address rule alone. Two players of one client stay friends
    // until se_allowEnemiesSameClient is set.
    se_enemiesWhitelist.ips.insert("127.0.0.1");
    EXPECT_TRUE(ePlayerNetID::Enemies(a1, b));
    EXPECT_FALSE(ePlayerNetID::Enemies(a1, a2)); // still one client
    se_enemiesWhitelist.ips.clear();

    // a listed user name counts only when logged in
    se_enemiesWhitelist.usernames.insert("three");
    EXPECT_FALSE(ePlayerNetID::Enemies(a1, b));
    {
        tCurrentAccessLevel granting(0, true);
        b->SetAccessLevel(19);
    }
    b->rawAuthenticatedName = "three";
    // Takes the login into the user name before the rule is asked again.
    b->UpdateName();
    EXPECT_TRUE(ePlayerNetID::Enemies(a1, b));
    se_enemiesWhitelist.usernames.clear();

    se_allowEnemiesSameIP = true;
    EXPECT_TRUE(ePlayerNetID::Enemies(a1, b));
    EXPECT_FALSE(ePlayerNetID::Enemies(a1, a2));
    se_allowEnemiesSameClient = true;
    EXPECT_TRUE(ePlayerNetID::Enemies(a1, a2));
}

// ---------------------------------------------------------------- lifecycle

TEST_F(PlayerTest, QuittingClientLeavesNoPlayerBehind)
{
    Connect(1);
    Payload p;
    ePlayerNetID *player = Created(1, p, 300);
    ASSERT_NE(player, nullptr);
    int const listed = se_PlayerNetIDs.Len();
    nMachine &machine = nMachine::GetMachine(1);
    EXPECT_EQ(machine.GetPlayerCount(), 1);

    // After this the player pointer is no longer valid, so the checks go by id, list length and
    // machine. The machine itself stays, which is why its reference can still be asked for the
    // count.
    nNetObject::ClearKnows(1, true);
    EXPECT_EQ(nNetObject::ObjectDangerous(300), nullptr);
    EXPECT_EQ(se_PlayerNetIDs.Len(), listed - 1);
    EXPECT_EQ(machine.GetPlayerCount(), 0);
    EXPECT_NE(Ladder().find("PLAYER_LEFT alice 127.0.0.1\n"), std::string::npos) << Ladder();
}
} // namespace
