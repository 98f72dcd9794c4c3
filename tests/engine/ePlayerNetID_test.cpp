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
#include "ePlayerLinks.h"
#include "ePlayerNetID.h"
#include "ePlayerSettings.h"
#include "engine/bot_support.h"
#include "nMachine.h"
#include "network/netobject_support.h"
#include "render/periphery_support.h"

namespace
{
// The fields of a sync payload as a client writes them.
struct Payload
{
    unsigned short r = 15, g = 15, b = 15, charity = 100;
    std::string name = "Alice";
    float ping = 0;
    unsigned short flags = 0;
    int score = 0;
    int parts = 3; // 1: up to the score, 2: with the disconnected word, 3: all
    unsigned short disconnected = 0, wish = 0, team = 0;
    int teamSize = 1;
    bool namedAfterMe = false;

    // Builds a real message and returns its raw 16-bit words, so strings, floats and ints are
    // encoded by the same operators the game uses. The order written here must match the order in
    // which a sync is read. Lowering parts leaves out the tail, as a shorter sync would.
    std::vector<unsigned short> Words() const
    {
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(se_PlayerNetIDDescriptor()));
        *m << r << g << b << charity << tString(name.c_str()) << ping << flags << score;
        if (parts >= 2)
            *m << disconnected;
        if (parts >= 3)
            *m << wish << team << teamSize << namedAfterMe;
        return m->AllData();
    }
};

// A fake team: colour, humanity and size as a test sets them.
struct FakeTeam
{
    // The colour test fills this struct by position (r, g, b, human, players), so new members
    // belong behind these five.
    int r = 15, g = 15, b = 15;
    bool human = true;
    int players = 1;
    bool listed = true;
    char const *name = "";
};

// Answers the questions players ask about teams without any real team. Every eTeam pointer used
// with it must be the address of a FakeTeam, since each answer casts the pointer back.
class FakeTeamCalls : public ePlayerTeamCalls
{
public:
    static FakeTeam &Of(eTeam *t) { return *reinterpret_cast<FakeTeam *>(t); }
    bool IsHuman(eTeam *t) override { return Of(t).human; }
    // Only two answers are needed: 0 for a team that is in the list, and -1 for one that is not,
    // which the control test uses for a wish that must be ignored.
    int ListID(eTeam *t) override { return Of(t).listed ? 0 : -1; }
    char const *Name(eTeam *t) override { return Of(t).name; }
    // teams travel as the ids of stand-in objects
    eTeam *FromNetObject(nNetObject *o) override
    {
        // An object that was not registered by the test gives null, the same answer as no team.
        for (auto &entry : byObject)
            if (entry.first == o)
                return entry.second;
        return nullptr;
    }
    // the wish is granted as it is made
    void SetTeam(ePlayerNetID &p, eTeam *t) override { p.SetNextTeamLink(t); }
    // Only counts the request; no team comes into being and the player's links stay as they are.
    void CreateNewTeam(ePlayerNetID &) override { ++newTeams; }
    bool TeamChangeAllowed(ePlayerNetID &, bool) override { return allowed; }

    std::vector<std::pair<nNetObject *, eTeam *>> byObject;
    int newTeams = 0;
    bool allowed = true;
    int NumPlayers(eTeam *t) override { return Of(t).players; }
    void Color(eTeam *t, int &r, int &g, int &b) override
    {
        r = Of(t).r;
        g = Of(t).g;
        b = Of(t).b;
    }
};

// Reserved names: every log name for which the predicate holds.
class ReservingLifeCalls : public ePlayerLifeCalls
{
public:
    bool NameReservedForOther(char const *name, ePlayerNetID const *) override
    {
        // Every question is recorded before it is answered, so a test can check which numbered
        // names were tried and where the search ended.
        asked.push_back(name);
        return reserved(std::string(name));
    }
    bool ChargeChatSpam(ePlayerNetID &, float amount, char const *text) override
    {
        // Stored as amount and text in one string, for example "4.000000 $spam_teamchage".
        // Returning false lets the player's request go on.
        charges.push_back(std::to_string(amount) + " " + text);
        return false;
    }
    std::function<bool(std::string const &)> reserved = [](std::string const &) { return false; };
    std::vector<std::string> asked;
    std::vector<std::string> charges;
};

// A language in which each player message shows its identifier and
// parameters (see LoadEchoLanguage).
void UsePlayerTestLanguage()
{
    // The number behind each identifier is its count of parameters. A message then prints as its
    // identifier with the parameters in brackets, such as msg_nomatch(Carl), and tests can look
    // for it without depending on a real translation.
    std::string text = EchoLanguageText("PlayerTest", {{"msg_nomatch", 1}, {"msg_toomanymatches", 1},
                                                       {"player_renamed", 2}, {"player_got_renamed", 2},
                                                       {"player_entered_spectator", 1}, {"player_welcome", 2},
                                                       {"player_joins_team", 2}, {"player_joins_team_solo", 1}});
    LoadEchoLanguage("player_test.txt", text, "PlayerTest");
}

class PlayerTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        UsePlayerTestLanguage();
        ObjectsTest::SetUp();
        Server();
        sr_ResetInputStreams();
    }
    void TearDown() override
    {
        // The players go first, while the fakes they may call are still installed. The fakes are
        // unhooked next because they are members of this fixture and die with it. The switches and
        // whitelists are globals, so they are put back for the tests that follow.
        players_.clear();
        se_SetTeamCalls(nullptr);
        se_SetLifeCalls(nullptr);
        se_bugColorOverflow = true;
        se_allowEnemiesSameIP = false;
        se_allowEnemiesSameClient = false;
        se_allowImposters = false;
        se_enemiesWhitelist.ips.clear();
        se_enemiesWhitelist.usernames.clear();
        ObjectsTest::TearDown();
        nMachine::ClearAll();
    }

    // A player of this server, named.
    ePlayerNetID *Local(char const *name)
    {
        // players_ holds a reference that keeps the player alive until TearDown or an explicit
        // clear; callers get a plain pointer. Players made earlier still exist when SetName runs,
        // which is what makes a repeated name count as taken.
        players_.emplace_back(new ePlayerNetID(-1));
        players_.back()->SetName(name);
        return players_.back();
    }

    // A player created by client `peer` with a creation message 201.
    ePlayerNetID *Created(int peer, Payload const &payload, unsigned short id)
    {
        // The id is assigned to the client before the message arrives. The message starts with the
        // id and the owner, followed by the payload. The result is null if no player came out of
        // it, so callers check it before use.
        sn_SetNetObjectOwner(id, static_cast<unsigned short>(peer));
        std::vector<unsigned short> data{id, static_cast<unsigned short>(peer)};
        std::vector<unsigned short> words = payload.Words();
        data.insert(data.end(), words.begin(), words.end());
        Deliver(201, nextMessage_++, peer, data);
        return dynamic_cast<ePlayerNetID *>(nNetObject::ObjectDangerous(id));
    }

    // A sync of the player from client `peer`.
    void Sync(int peer, ePlayerNetID *p, Payload const &payload)
    {
        // Unlike a creation, a sync starts with the id alone; the owner is not sent again.
        std::vector<unsigned short> data{p->ID()};
        std::vector<unsigned short> words = payload.Words();
        data.insert(data.end(), words.begin(), words.end());
        Deliver(24, nextMessage_++, peer, data);
    }

    // A log that was never written reads as an empty string, so tests can compare with ""
    // directly.
    std::string Ladder() { return tree.Exists("var/ladderlog.txt") ? tree.Read("var/ladderlog.txt") : ""; }

    periphery_test::ScratchTree tree;
    FakeTeamCalls teamCalls;
    ReservingLifeCalls lifeCalls;
    std::vector<tJUST_CONTROLLED_PTR<ePlayerNetID>> players_;
    // Raised with every delivery, so no two messages of a test share a number.
    unsigned short nextMessage_ = 100;
};

// ---------------------------------------------------------------- wire

TEST_F(PlayerTest, CreationKeepsTheClientsWishesButNotItsScoreOrPing)
{
    Connect(1);
    // Values are picked to show each rule. Charity 500 comes back as 300. The name loses its two
    // leading blanks before it is cut to 15 characters, giving "Twenty characte"; cutting first
    // would leave only 13. The flags set spectating and stealth but not chatting.
    Payload p;
    p.r = 31;
    p.g = 0;
    p.b = 7;
    p.charity = 500;
    p.name = "  Twenty characters!";
    p.ping = 0.5f;
    p.score = 77;
    p.flags = 2 | 4;
    p.teamSize = 3;
    p.namedAfterMe = true;
    ePlayerNetID *player = Created(1, p, 300);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->Owner(), 1);
    EXPECT_EQ(player->ListID(), se_PlayerNetIDs.Len() - 1);
    EXPECT_EQ(player->r, 31); // kept with the default of "BUG_COLOR_OVERFLOW"
    EXPECT_EQ(player->b, 7);
    EXPECT_EQ(player->pingCharity, 300);
    EXPECT_EQ(std::string(player->nameFromClient.c_str()), "Twenty characte");
    EXPECT_EQ(std::string(player->GetName().c_str()), "Twenty characte");
    // The user name is the filtered form of the shown name: small letters, with an underscore for
    // the blank.
    EXPECT_EQ(std::string(player->GetUserName().c_str()), "twenty_characte");
    EXPECT_EQ(player->score, 0);
    // the server measures the ping itself
    EXPECT_FLOAT_EQ(player->ping, sn_Connections[1].ping.GetPing());
    // Makes sure the check above can't pass merely because the connection's ping happens to equal
    // the value the client sent.
    EXPECT_NE(player->ping, 0.5f);
    EXPECT_TRUE(player->spectating);
    EXPECT_TRUE(player->stealth);
    EXPECT_FALSE(player->chatting);
    EXPECT_EQ(player->preferredTeamSize, 3);
    EXPECT_TRUE(player->teamNamedAfterMe);
    EXPECT_EQ(player->registeredMachine, &nMachine::GetMachine(1));
    EXPECT_EQ(nMachine::GetMachine(1).GetPlayerCount(), 1);
}

TEST_F(PlayerTest, CreationsCutShortLeaveNothingBehind)
{
    Connect(1);
    // Taken before the deliveries, so a player left in the list by a failed creation would show up
    // as a difference.
    int const listed = se_PlayerNetIDs.Len();
    std::vector<unsigned short> const full = Payload().Words();
    // cut inside the colours, inside the name, before the score
    for (size_t keep : {size_t(2), size_t(5), full.size() - 2})
    {
        // Each cut gets its own id, so one attempt can't hide what another left behind.
        unsigned short const id = static_cast<unsigned short>(300 + keep);
        sn_SetNetObjectOwner(id, 1);
        std::vector<unsigned short> data{id, 1};
        data.insert(data.end(), full.begin(), full.begin() + static_cast<long>(keep));
        Deliver(201, nextMessage_++, 1, data);
        EXPECT_EQ(nNetObject::ObjectDangerous(id), nullptr) << keep;
    }
    // A refused creation must also be undone in the list, in the machine's player count and in the
    // ladder log, not just in the object table.
    EXPECT_EQ(se_PlayerNetIDs.Len(), listed);
    EXPECT_EQ(nMachine::GetMachine(1).GetPlayerCount(), 0);
    EXPECT_EQ(Ladder(), "");
}

TEST_F(PlayerTest, ColourOverflowIsCutWhenSwitchedOff)
{
    Connect(1);
    // With the switch off, 31 is cut to 15. TearDown turns the switch on again.
    se_bugColorOverflow = false;
    Payload p;
    p.r = 31;
    EXPECT_EQ(Created(1, p, 300)->r, 15);
}

TEST_F(PlayerTest, SyncWithoutTheOptionalTailKeepsTheOldValues)
{
    Connect(1);
    Payload p;
    // The creation itself ends after the score, so the values checked next can't have come from
    // the message.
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
    // teamSize is set to 9 here, but Words only writes it when parts is 3. The player must
    // therefore keep the 4 from the full sync before.
    for (int parts : {1, 2})
    {
        p.parts = parts;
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
    // A negative score checks that the sign survives the trip through 16-bit words.
    player->score = -5;

    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(se_PlayerNetIDDescriptor()));
    player->WriteSync(*m);
    unsigned short r, g, b, charity, flags, disconnected, wish, team;
    tString name;
    float ping;
    int score, size;
    bool named;
    *m >> r >> g >> b >> charity >> name >> ping >> flags >> score >> disconnected >> wish >> team >> size >> named;
    // Nothing may be left over: a field added to WriteSync but not read here would fail this
    // check.
    EXPECT_TRUE(m->End());
    // The stored charity is 50, yet 1000 is sent as long as the player has neither a team nor a
    // wish. The second message, written with a team set, carries the real 50.
    EXPECT_EQ(charity, 1000); // neither team nor wish
    EXPECT_EQ(std::string(name.c_str()), "Alice");
    EXPECT_EQ(score, -5);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(wish, 0);
    EXPECT_EQ(team, 0);

    FakeTeam fake;
    se_SetTeamCalls(&teamCalls);
    player->SetCurrentTeamLink(reinterpret_cast<eTeam *>(&fake));
    tJUST_CONTROLLED_PTR<nMessage> m2(new nMessage(se_PlayerNetIDDescriptor()));
    player->WriteSync(*m2);
    *m2 >> r >> g >> b >> charity;
    EXPECT_EQ(charity, 50);
    // The fake team is a local variable, so the link has to be dropped before the test returns and
    // the player is torn down.
    player->SetCurrentTeamLink(nullptr);
}

TEST_F(PlayerTest, ControlMessagesAskForTeams)
{
    Connect(1);
    Payload p;
    ePlayerNetID *player = Created(1, p, 300);
    ASSERT_NE(player, nullptr);
    FakeTeam red, blue, gone;
    red.name = "Red";
    blue.name = "Blue";
    gone.listed = false;
    // stand-in objects for the three teams' ids
    ePlayerNetID *redObject = Local("r"), *blueObject = Local("b"), *goneObject = Local("g");
    // The players r, b and g serve only as objects with valid ids. A control message carries such
    // an id, and FromNetObject turns the object back into the fake team.
    teamCalls.byObject = {{redObject, reinterpret_cast<eTeam *>(&red)},
                          {blueObject, reinterpret_cast<eTeam *>(&blue)},
                          {goneObject, reinterpret_cast<eTeam *>(&gone)}};
    se_SetTeamCalls(&teamCalls);
    se_SetLifeCalls(&lifeCalls);
    ConsoleCapture console;

    // The rows run in order on one player and build on each other. The fake SetTeam only sets the
    // next team, so the red wish is still open when blue is asked for, and that change costs one
    // charge. The later rows change nothing: wish and charge count stay at blue and 1.
    struct Case
    {
        char const *what;
        std::vector<unsigned short> control;
        eTeam *wish;
        char const *announced; // null: no announcement
        size_t charges;
    } const cases[] = {
        {"join red", {0, redObject->ID()}, reinterpret_cast<eTeam *>(&red), "player_joins_team", 0},
        {"change the wish before it came true", {0, blueObject->ID()}, reinterpret_cast<eTeam *>(&blue),
         "player_joins_team", 1},
        {"the same wish again", {0, blueObject->ID()}, reinterpret_cast<eTeam *>(&blue), nullptr, 1},
        {"an unlisted team", {0, goneObject->ID()}, reinterpret_cast<eTeam *>(&blue), nullptr, 1},
        {"no team", {0, 0}, reinterpret_cast<eTeam *>(&blue), nullptr, 1},
        {"an unknown command", {7}, reinterpret_cast<eTeam *>(&blue), nullptr, 1},
    };
    for (Case const &c : cases)
    {
        // Drops the earlier announcements, so each row is judged by its own output only.
        console.Clear();
        std::vector<unsigned short> data{player->ID()};
        data.insert(data.end(), c.control.begin(), c.control.end());
        Deliver(23, nextMessage_++, 1, data);
        // Both sides are compared as plain addresses, because a fake team must not be treated as
        // an eTeam.
        EXPECT_EQ(static_cast<void *>(player->NextTeam()), static_cast<void *>(c.wish)) << c.what;
        EXPECT_EQ(console.Contains("player_joins_team"), c.announced != nullptr) << c.what << console.Text();
        EXPECT_EQ(lifeCalls.charges.size(), c.charges) << c.what;
    }
    EXPECT_EQ(lifeCalls.charges[0], std::to_string(4.0f) + " $spam_teamchage");

    // With team changes refused, a wish for red must leave the older wish for blue in place.
    teamCalls.allowed = false;
    Deliver(23, nextMessage_++, 1, {player->ID(), 0, redObject->ID()});
    EXPECT_EQ(static_cast<void *>(player->NextTeam()), static_cast<void *>(&blue));

    // Command 1 asks for a new team and needs no team id. It reaches CreateNewTeam even though
    // allowed is still false here.
    Deliver(23, nextMessage_++, 1, {player->ID(), 1});
    EXPECT_EQ(teamCalls.newTeams, 1);
    // blue is a local variable, so the wish must not outlive this test.
    player->SetNextTeamLink(nullptr);
}

// ---------------------------------------------------------------- colour

TEST_F(PlayerTest, ColourMixesWithAHumanTeam)
{
    se_SetTeamCalls(&teamCalls);
    FakeTeam team;
    ePlayerNetID *p = Local("Mixer");
    // In a human team, red and blue weigh the player's colour twice and the team's five times,
    // green the player's once and the team's five times. The divisors are 7 * 15 = 105 and 6 * 15
    // = 90. A black player in a white team gets 5 * 15 = 75, so 75/105 and 75/90. Without a team a
    // colour is divided by 15 and not capped: 30 gives 2.
    struct Case
    {
        char const *what;
        unsigned short pr, pg, pb;
        int tr, tg, tb;
        bool human;
        int players;
        float r, g, b;
    } const cases[] = {
        {"no team", 15, 0, 30, 0, 0, 0, true, 0, 1, 0, 2},
        {"alone in a white team", 0, 0, 0, 15, 15, 15, true, 1, 75 / 105.f, 75 / 90.f, 75 / 105.f},
        {"overflow counts alone", 31, 31, 31, 0, 0, 0, true, 1, 62 / 105.f, 31 / 90.f, 62 / 105.f},
        {"overflow cut in a team of two", 31, 31, 31, 0, 0, 0, true, 2, 30 / 105.f, 15 / 90.f, 30 / 105.f},
        {"AI team: own colour", 15, 15, 0, 0, 0, 15, false, 3, 1, 1, 0},
    };
    for (Case const &c : cases)
    {
        p->r = c.pr;
        p->g = c.pg;
        p->b = c.pb;
        team = FakeTeam{c.tr, c.tg, c.tb, c.human, c.players};
        // A player count of 0 in the table means no team at all.
        p->SetCurrentTeamLink(c.players ? reinterpret_cast<eTeam *>(&team) : nullptr);
        float r, g, b;
        p->Color(r, g, b);
        EXPECT_FLOAT_EQ(r, c.r) << c.what;
        EXPECT_FLOAT_EQ(g, c.g) << c.what;
        EXPECT_FLOAT_EQ(b, c.b) << c.what;
        // The trail must use the same mix; green stands for all three, as its weights differ from
        // the others.
        p->TrailColor(r, g, b);
        EXPECT_FLOAT_EQ(g, c.g) << c.what;
    }
    // team is a local variable, so the last link must go before it does.
    p->SetCurrentTeamLink(nullptr);
}

// ---------------------------------------------------------------- names

TEST_F(PlayerTest, TakenNamesAreNumbered)
{
    // Numbering starts at 2 and compares filtered names. For the second "Alice1" the trailing
    // digit is removed, which leaves "Alice", and 2 is appended: "Alice2". For "7" the digit is
    // the whole name, so it stays and the result is "72". Fifteen letters and one digit make 16
    // characters, which still fit.
    struct Case
    {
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
        // Players of the previous row would otherwise still hold their names and change the
        // numbers.
        players_.clear();
        ePlayerNetID *last = nullptr;
        for (char const *n : c.asked)
            last = Local(n);
        EXPECT_EQ(std::string(last->GetName().c_str()), c.last) << c.asked[0];
        // The name sent to clients must carry the number too, not only the one the server shows.
        EXPECT_EQ(std::string(last->nameFromServer.c_str()), c.last) << c.asked[0];
    }
}

TEST_F(PlayerTest, LongNumbersKeepTheLastSixteenCharactersAndStopAt999)
{
    ReservingLifeCalls &life = lifeCalls;
    se_SetLifeCalls(&life);
    // numbers 2 to 9 are reserved: 10 makes a trial of 17 characters
    life.reserved = [](std::string const &n) {
        // Matches the fifteen letters followed by one more character, so every one-digit trial is
        // refused. With 10 the trial has 17 characters; keeping the last 16 drops the leading 'a'
        // and gives "bcdefghijklmno10", which is free.
        return n.size() == 16 && n.compare(0, 15, "abcdefghijklmno") == 0;
    };
    Local("abcdefghijklmno");
    ePlayerNetID *second = Local("abcdefghijklmno");
    EXPECT_EQ(std::string(second->GetName().c_str()), "bcdefghijklmno10");

    // everything taken: the name stays without its digit
    life.reserved = [](std::string const &n) { return n.compare(0, 3, "bob") == 0; };
    // Forgets the questions of the first half, so the list below belongs to Bob5 alone.
    life.asked.clear();
    ePlayerNetID *bob = Local("Bob5");
    EXPECT_EQ(std::string(bob->GetName().c_str()), "Bob");
    ASSERT_FALSE(life.asked.empty());
    // Trials are asked about in filtered form, hence the small letters, and the first number tried
    // is 2.
    EXPECT_EQ(life.asked[1], "bob2");
    // The search goes through 999 and stops there; without that bound a predicate that refuses
    // everything would never let it end.
    EXPECT_NE(std::find(life.asked.begin(), life.asked.end(), "bob999"), life.asked.end());
    EXPECT_EQ(std::find(life.asked.begin(), life.asked.end(), "bob1000"), life.asked.end());
}

TEST_F(PlayerTest, ImpostorsKeepEqualNames)
{
    // Both spellings set the same switch, and the later line wins: it ends up on.
    periphery_test::RunLines("ALLOW_IMPOSTERS 0\nALLOW_IMPOSTORS 1\n");
    EXPECT_TRUE(se_allowImposters);
    ePlayerNetID *first = Local("Twin");
    ePlayerNetID *second = Local("Twin");
    EXPECT_EQ(std::string(second->GetName().c_str()), "Twin");
    // An update must not number the names either while equal names are allowed.
    ePlayerNetID::UpdateAll();
    EXPECT_EQ(std::string(second->GetName().c_str()), "Twin");

    // without impostors the next frame's update tells them apart again,
    // although neither name changed since it was last found free
    periphery_test::RunLines("ALLOW_IMPOSTERS 0\n");
    EXPECT_FALSE(se_allowImposters);
    ePlayerNetID::UpdateAll();
    // After one update the names only have to differ. The exact pair is checked after a second
    // update, as a set, because it doesn't matter which player keeps the plain name.
    EXPECT_NE(first->GetName(), second->GetName());
    ePlayerNetID::UpdateAll();
    std::set<std::string> names{first->GetName().c_str(), second->GetName().c_str()};
    EXPECT_EQ(names, (std::set<std::string>{"Twin", "Twin2"}));
}

TEST_F(PlayerTest, IllegalNamesBecomePlayerAndClientNumber)
{
    Connect(2);
    Payload p;
    // Nothing usable remains of this name, so the player is called "Player" plus the number of its
    // client, here 2. The log name is the filtered form of that.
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
    // The fields are the log name, the address and the shown name. The shown name comes last
    // because it may contain blanks, as "Mr Smith" does below.
    EXPECT_EQ(Ladder(), "PLAYER_ENTERED alice 127.0.0.1 Alice\n");

    // an unchanged name writes nothing
    Sync(1, player, p);
    player->UpdateName();
    EXPECT_EQ(Ladder(), "PLAYER_ENTERED alice 127.0.0.1 Alice\n");

    ConsoleCapture console;
    p.name = "Mr Smith";
    Sync(1, player, p);
    player->UpdateName();
    // The announcement on the console and the line in the ladder log are separate outputs; a
    // change of the shown name has to produce both.
    EXPECT_TRUE(console.Contains("player_renamed(")) << console.Text();
    console.Clear();
    EXPECT_EQ(Ladder(), "PLAYER_ENTERED alice 127.0.0.1 Alice\n"
                        "PLAYER_RENAMED alice mr_smith 127.0.0.1 Mr Smith\n");

    // a change of login alone changes only the log name
    {
        // levels are granted only under a command level that allows them
        tCurrentAccessLevel granting(0, true);
        player->SetAccessLevel(15);
    }
    // The login is set directly on the player. Together with the access level it replaces the
    // filtered name as user name, while the shown name stays "Mr Smith".
    player->rawAuthenticatedName = "smith@forum";
    player->UpdateName();
    EXPECT_EQ(std::string(player->GetUserName().c_str()), "smith@forum");
    EXPECT_FALSE(console.Contains("renamed")) << console.Text(); // no announcement
    // Searches for the line instead of comparing the whole log, so further lines don't matter
    // here.
    std::string const ladder = Ladder();
    EXPECT_NE(ladder.find("PLAYER_RENAMED mr_smith smith@forum 127.0.0.1 Mr Smith\n"), std::string::npos)
        << ladder;
}

TEST_F(PlayerTest, AIPlayersEnterSilently)
{
    tJUST_CONTROLLED_PTR<TestBot> ai(new TestBot());
    ai->SetName("Bot");
    EXPECT_FALSE(ai->IsHuman());
    EXPECT_EQ(std::string(ai->GetUserName().c_str()), "bot");
    // A named bot gets a log name like anyone else but no PLAYER_ENTERED line.
    EXPECT_EQ(Ladder(), "");
}

TEST_F(PlayerTest, FindPlayerByName)
{
    ePlayerNetID *alice = Local("Alice");
    ePlayerNetID *alicia = Local("Alicia");
    ePlayerNetID *bob = Local("Bob Smith");
    // The typed text may match the shown name or its filtered form. A part of a name is enough if
    // only one player has it: "Bob" finds Bob Smith, while "Ali" fits both Alice and Alicia and
    // finds nobody.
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
    // The last argument was false in the loop, so even the failed look-ups must stay silent. The
    // two calls below pass true and must report.
    EXPECT_FALSE(console.Contains("msg_")) << console.Text();

    ePlayerNetID::FindPlayerByName("Ali", nullptr, true);
    ePlayerNetID::FindPlayerByName("Carl", nullptr, true);
    EXPECT_TRUE(console.Contains("msg_toomanymatches(Ali)")) << console.Text();
    EXPECT_TRUE(console.Contains("msg_nomatch(Carl)")) << console.Text();

    // ReadPlayer takes its text from a stream and accepts a partial name as well.
    std::istringstream by("Smith");
    EXPECT_EQ(ePlayerNetID::ReadPlayer(by), bob);
}

TEST_F(PlayerTest, ReadPlayerTakesAClientNumber)
{
    Connect(3);
    Payload p;
    p.name = "Carl";
    ePlayerNetID *carl = Created(3, p, 500);
    // This name contains a 3 and would be a partial match, so the test shows that the client
    // number is preferred.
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
    // A player of the server itself shares neither client nor address with the others, so it
    // counts as an enemy in both directions.
    ePlayerNetID *server = Local("Server side");
    ASSERT_TRUE(a1 && a2 && b);

    EXPECT_FALSE(ePlayerNetID::Enemies(a1, nullptr));
    EXPECT_FALSE(ePlayerNetID::Enemies(a1, a2)); // one client
    EXPECT_FALSE(ePlayerNetID::Enemies(a1, b));  // one address
    EXPECT_TRUE(ePlayerNetID::Enemies(a1, server));
    EXPECT_TRUE(ePlayerNetID::Enemies(server, a1));

    // A listed address lifts only the rule about equal addresses. Two players of one client stay
    // friends, as the check after next shows.
    se_enemiesWhitelist.ips.insert("127.0.0.1");
    EXPECT_TRUE(ePlayerNetID::Enemies(a1, b));
    EXPECT_FALSE(ePlayerNetID::Enemies(a1, a2)); // still one client
    se_enemiesWhitelist.ips.clear();

    // a listed user name counts only when logged in
    se_enemiesWhitelist.usernames.insert("three");
    // "three" is already the user name of b, made from its shown name, but b has not logged in, so
    // the entry has no effect yet.
    EXPECT_FALSE(ePlayerNetID::Enemies(a1, b));
    {
        tCurrentAccessLevel granting(0, true);
        b->SetAccessLevel(19);
    }
    // The same text now comes from a login. Nothing else about b's name changes, so the login must
    // be what makes the entry count.
    b->rawAuthenticatedName = "three";
    b->UpdateName();
    EXPECT_TRUE(ePlayerNetID::Enemies(a1, b));
    // Emptied so that the results below come from the two switches alone.
    se_enemiesWhitelist.usernames.clear();

    // The switches are independent and turned on one after the other: the first frees players at
    // one address, but two players of one client need the second.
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
    // Counted with the player included, so exactly one entry has to disappear.
    int const listed = se_PlayerNetIDs.Len();
    nMachine &machine = nMachine::GetMachine(1);
    EXPECT_EQ(machine.GetPlayerCount(), 1);

    // Clears client 1 as if it had quit. The player is gone after this call, so the pointer must
    // not be used again; the checks go by id, list length and machine.
    nNetObject::ClearKnows(1, true);
    EXPECT_EQ(nNetObject::ObjectDangerous(300), nullptr);
    EXPECT_EQ(se_PlayerNetIDs.Len(), listed - 1);
    EXPECT_EQ(machine.GetPlayerCount(), 0);
    // The log also holds the entry line from the creation, so the leaving line is searched for.
    EXPECT_NE(Ladder().find("PLAYER_LEFT alice 127.0.0.1\n"), std::string::npos) << Ladder();
}
} // namespace
