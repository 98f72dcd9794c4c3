#ifndef VX_TESTS_ENGINE_CHAT_SUPPORT_H
#define VX_TESTS_ENGINE_CHAT_SUPPORT_H

// What the chat test programs share: a server whose clients each sit on a
// host of their own and speak a chosen protocol version, players created by
// those clients, lines said through message 200, and what every client was
// sent, as text.

#include <gtest/gtest.h>

#include <sys/select.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "eAccessLevel.h"
#include "eChat.h"
#include "eChatSpam.h"
#include "eLadderLog.h"
#include "ePlayerNetID.h"
#include "ePlayerSettings.h"
#include "eShuffleSpamTester.h"
#include "eTeam.h"
#include "eTeamWish.h"
#include "nMachine.h"
#include "nSpamProtection.h"
#include "network/netobject_support.h"
#include "render/periphery_support.h"

namespace chat_test
{
inline void UseChatTestLanguage()
{
    std::string text = EchoLanguageText(
        "ChatTest", {{"access_level_shout_denied", 0}, {"spam_protection_silenceall", 0},
                     {"spam_protection_silenced", 0}, {"spam_protection_silenced_default", 0},
                     {"spam_protection_repeat", 1}, {"spam_protection_prefix", 2},
                     {"access_level_chat_request", 2}, {"access_level_chat_denied", 0},
                     {"chat_command_unknown", 1}, {"msg_nomatch", 1}, {"msg_toomanymatches", 1},
                     {"gamestate_chat_wait", 2}, {"player_pingcharity_changed", 2},
                     {"player_left_spectator", 1}, {"player_welcome", 2}, {"network_kill_idle", 0},
                     {"network_kill_spamkick", 0}, {"network_kill_cheater", 0}});
    text += "player_team_message Team\n";
    text += "player_spectator_message Spectators\n";
    text += "spam_chat chatting\n";
    text += "spam_protection spam\n";
    for (char const *name : {"blue", "gold", "red", "green", "violet", "ugly", "white", "black"})
        text += std::string("team_name_") + name + " " + name + "\n";
    LoadEchoLanguage("chat_test.txt", text, "ChatTest");
}

// The chat clock of the tests.
inline double &ChatNow()
{
    static double now = 1000;
    return now;
}
inline double ChatClock()
{
    return ChatNow();
}

// protocol version ranges of the three kinds of client
enum ClientKind
{
    Handler, // takes 203
    Relay,   // takes the relay form of 200
    Legacy   // takes console text
};

// A client slot whose datagrams arrive at a socket of its own host,
// 127.0.0.(peer + 1).
struct ChatPeer : LoopbackPeer
{
    explicit ChatPeer(int peer) : LoopbackPeer(peer, peer + 1, 20000) {}
    std::set<unsigned short> seen;
};

// One chat message as a client was sent it.
struct Received
{
    unsigned short type;
    unsigned short speaker; // 0 for console text
    std::string text;       // colour codes and trailing blanks removed
    std::string raw;        // as sent
};

class ChatTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        UseChatTestLanguage();
        ObjectsTest::SetUp();
        Server();
        ChatNow() = 1000;
        se_SetChatClock(&ChatClock);
        sn_SetSpamClock(&ChatClock);
        se_nextChatRequest = 0;
    }
    void TearDown() override
    {
        players_.clear();
        peers_.clear();
        teams_.clear();
        eTeam::UnlistAll();
        se_SetChatClock(nullptr);
        sn_SetSpamClock(nullptr);
        se_enableChat = true;
        se_defaultShoutPlayer = se_defaultShoutSpectator = 1;
        se_accessLevelShout = 20;
        se_accessLevelSpyTeam = 2;
        se_accessLevelSpyMsg = 0;
        se_accessLevelChat = 20;
        se_accessLevelChatTimeout = 60;
        se_silenceDefault = false;
        se_filterColorTeam = se_filterDarkColorTeam = false;
        se_interceptCommands = "";
        se_interceptUnknownCommands = false;
        se_chatLog = false;
        se_ladderChat.setEnabled(false);
        se_prefixSpamEnable = true;
        sn_spamMaxLen = 80;
        se_autoTeam = true;
        ObjectsTest::TearDown();
        nMachine::ClearAll();
    }

    // A connected client on host 127.0.0.(peer + 1) of the given kind: its
    // own machine to the server.
    void Client(int peer, ClientKind kind = Handler)
    {
        peers_.emplace_back(new ChatPeer(peer));
        is_ready_to_get_objects[peer] = true;
        sn_Connections[peer].bandwidthControl_.SetBudgets(100000, 100000);
        sn_Connections[peer].version = kind == Handler ? nVersion(0, 17) : kind == Relay ? nVersion(0, 5)
                                                                                         : nVersion(0, 2);
    }

    // A player created by the client with a creation message 201.
    ePlayerNetID *Player(int peer, char const *name, tAccessLevel level = 20)
    {
        unsigned short const id = nextID_++;
        sn_SetNetObjectOwner(id, static_cast<unsigned short>(peer));
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(se_PlayerNetIDDescriptor()));
        *m << static_cast<unsigned short>(15) << static_cast<unsigned short>(15) << static_cast<unsigned short>(15)
           << static_cast<unsigned short>(100) << tString(name) << 0.0f << static_cast<unsigned short>(0) << 0;
        std::vector<unsigned short> data{id, static_cast<unsigned short>(peer)};
        std::vector<unsigned short> words = m->AllData();
        data.insert(data.end(), words.begin(), words.end());
        Deliver(201, nextMessage_++, peer, data);
        ePlayerNetID *p = dynamic_cast<ePlayerNetID *>(nNetObject::ObjectDangerous(id));
        if (p)
        {
            tCurrentAccessLevel admin(0, true);
            p->SetAccessLevel(level);
            // no automatic team: a test puts players into teams itself
            p->SetTeam(nullptr);
            p->UpdateTeam();
        }
        return p;
    }

    // A team with the given members.
    eTeam *TeamOf(std::vector<ePlayerNetID *> const &members)
    {
        teams_.emplace_back(new eTeam());
        for (ePlayerNetID *p : members)
        {
            p->SetTeamForce(teams_.back());
            p->UpdateTeamForce();
        }
        return teams_.back();
    }

    // The line said by the player, sent by client `sender`.
    void Say(ePlayerNetID *p, std::string const &line, int sender = -1)
    {
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(se_PlayerNetIDDescriptor()));
        *m << tString(line.c_str());
        std::vector<unsigned short> data{p->ID()};
        std::vector<unsigned short> words = m->AllData();
        data.insert(data.end(), words.begin(), words.end());
        Deliver(200, nextMessage_++, sender < 0 ? p->Owner() : sender, data);
        ChatNow() += step_;
    }

    // The chat messages (200, 203, console text 8) the client was sent
    // since the last call.
    std::vector<Received> Chat(int peer)
    {
        // the clock stands still here: the budgets are refilled by hand
        for (auto &p : peers_)
            sn_Connections[p->Peer()].bandwidthControl_.SetBudgets(100000, 100000);
        sn_SendPlanned();
        std::vector<Received> out;
        for (auto &p : peers_)
        {
            if (p->Peer() != peer)
                continue;
            for (std::vector<unsigned short> const &d : p->Datagrams())
            {
                // messages, then the trailing sender id
                size_t pos = 0;
                while (pos + 3 < d.size())
                {
                    unsigned short const type = d[pos], id = d[pos + 1], len = d[pos + 2];
                    if (pos + 3 + len > d.size() - 1)
                        break;
                    std::vector<unsigned short> data(d.begin() + static_cast<long>(pos) + 3,
                                                     d.begin() + static_cast<long>(pos) + 3 + len);
                    pos += 3 + len;
                    if (type != 200 && type != 203 && type != 8)
                        continue;
                    // resent until acknowledged: each message counts once
                    if (id && !p->seen.insert(id).second)
                        continue;
                    tJUST_CONTROLLED_PTR<nMessage> m = Incoming(type, id, 0, data);
                    Received r{type, 0, "", ""};
                    if (type != 8)
                        m->Read(r.speaker);
                    tString text;
                    *m >> text;
                    r.raw = text.c_str();
                    r.text = tColoredString::RemoveColors(text.c_str()).c_str();
                    while (!r.text.empty() && (r.text.back() == ' ' || r.text.back() == '\n'))
                        r.text.pop_back();
                    out.push_back(r);
                }
            }
        }
        return out;
    }
    // the texts of the chat messages of one type
    std::vector<std::string> Texts(int peer, unsigned short type)
    {
        std::vector<std::string> out;
        for (Received const &r : Chat(peer))
            if (r.type == type)
                out.push_back(r.text);
        return out;
    }

    // whether one of the console texts the client was sent contains what
    bool Told(int peer, std::string const &what)
    {
        for (std::string const &t : Texts(peer, 8))
            if (t.find(what) != std::string::npos)
                return true;
        return false;
    }

    std::string Ladder() { return tree.Exists("var/ladderlog.txt") ? tree.Read("var/ladderlog.txt") : ""; }
    // what the console showed since the last call, colour codes removed
    std::string Console()
    {
        std::string s = tColoredString::RemoveColors(console.Text().c_str()).c_str();
        console.Clear();
        return s;
    }

    periphery_test::ScratchTree tree;
    periphery_test::CaptureConsole console;
    std::vector<tJUST_CONTROLLED_PTR<eTeam>> teams_;
    std::vector<tJUST_CONTROLLED_PTR<ePlayerNetID>> players_;
    std::vector<std::unique_ptr<ChatPeer>> peers_;
    // seconds the chat clock moves after each line said (far apart by
    // default, so that the spam tests stay out of the way)
    double step_ = 100;
    unsigned short nextID_ = 300;
    unsigned short nextMessage_ = 100;
};
} // namespace chat_test

#endif
