#ifndef VX_FUZZ_RECEIVE_WORLD_H
#define VX_FUZZ_RECEIVE_WORLD_H

// The server the receive fuzzer attacks, rebuilt the same way before every
// input so that a crash replays from its input alone: client slot 1 is
// logged in and owns the player "Ann", who leads a team of her own; client
// slot 2 (on another host) owns "Bob"; Ann has proposed a vote to silence
// Bob, open when the input arrives. The seed writer builds the same world and encodes one
// valid message of each type against it.

#include <arpa/inet.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "eChatSpam.h"
#include "ePlayerNetID.h"
#include "eTeam.h"
#include "eVote.h"
#include "eVoter.h"
#include "nAck.h"
#include "nBarrier.h"
#include "nConnection.h"
#include "nIdAllocator.h"
#include "nMachine.h"
#include "nMessage.h"
#include "nNetObject.h"
#include "nNetObjectInternal.h"
#include "nNetwork.h"
#include "nReceive.h"
#include "nSocket.h"
#include "nSpamProtection.h"
#include "nVersion.h"
#include "support/network_reset.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"

namespace receive_fuzz
{
typedef std::vector<unsigned short> Words;

constexpr int kClient = 1;                  // the slot the fuzzer speaks for
constexpr int kOther = 2;                   // the slot of the vote's target
constexpr unsigned short kPlayerID = 300;   // Ann, owned by kClient
constexpr unsigned short kOtherID = 301;    // Bob, owned by kOther
constexpr unsigned short kSpareFirst = 302; // ids kClient may create objects with
constexpr unsigned short kSpareLast = 309;

// The first input byte: what situation the datagram meets.
enum Flags : unsigned char
{
    kAntiSpoof = 1,  // "ANTI_SPOOF" on
    kFromClient = 2, // sent from the logged-in client's address, else a stranger's
    kSendPass = 4    // a send pass runs afterwards
};

// keeps the console quiet while fuzzing
class QuietConsole : public tConsole
{
protected:
    void DoPrint(tString const &) override {}
    void DoCenterDisplay(tString const &, float, float, float, float) override {}
};

// 127.0.0.host
inline nAddress Host(unsigned host)
{
    nAddress a;
    a.SetHost(0x7F000000u + host);
    a.SetPort(0);
    return a;
}

struct Sockets
{
    nSocket server, client, stranger, other;
    Sockets()
    {
        server.Open(Host(1));
        client.Open(Host(1));
        stranger.Open(Host(1));
        other.Open(Host(2));
    }
};

inline Sockets &TheSockets()
{
    static Sockets *sockets = new Sockets;
    return *sockets;
}

// every clock the handlers read stands still: inputs replay alike
inline double FixedNow()
{
    return 1000;
}

inline void Drain(const nSocket &s)
{
    char buffer[8192];
    nAddress from;
    for (int i = 0; i < 64; ++i)
        if (s.Read(buffer, sizeof(buffer), from) < 0)
            break;
}

// One message on the wire: type, message id, length, data.
inline Words Message(unsigned short type, unsigned short id, Words const &data)
{
    Words w{type, id, static_cast<unsigned short>(data.size())};
    w.insert(w.end(), data.begin(), data.end());
    return w;
}

// The data words of a message of the type, written by the caller.
template <class Write> Words Encoded(unsigned short type, Write write)
{
    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(*nDescriptor::Find(type)));
    write(*m);
    return m->AllData();
}

// Messages as a datagram (network byte order, the sender's id behind).
inline std::string Datagram(Words const &messages, unsigned short sender)
{
    std::string bytes;
    Words all = messages;
    all.push_back(sender);
    for (unsigned short w : all)
    {
        bytes += static_cast<char>(w >> 8);
        bytes += static_cast<char>(w & 0xFF);
    }
    return bytes;
}

// The datagram from the socket through the server's receive pass.
inline void Receive(const nSocket &from, const char *data, size_t size)
{
    Sockets &s = TheSockets();
    from.Write(data, static_cast<int>(size), s.server.GetAddress());
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s.server.GetSocket(), &set);
    struct timeval tv = {0, 20000};
    select(s.server.GetSocket() + 1, &set, nullptr, nullptr, &tv);

    peers[33] = nAddress();
    sn_Connections[33].socket = &s.server;
    rec_peer(33);
    sn_Connections[33].socket = nullptr;
}

// a stage of building the world went wrong: the fuzzer would search blind
[[noreturn]] inline void WorldBroken(const char *what)
{
    fprintf(stderr, "receive fuzzer: the world was not built: %s\n", what);
    abort();
}

class World
{
public:
    // once per process: languages, directories, clocks
    World()
    {
        // VX_FUZZ_VERBOSE=1 shows what the server prints, to follow a crash
        if (!getenv("VX_FUZZ_VERBOSE"))
            tConsole::RegisterBetterConsole(&quiet_);
        tDirectories::SetData(VX_SOURCE_DIR "/data");
        tLocale::Load("languages.txt");
        static char dir[] = "/tmp/vx_receive_fuzz.XXXXXX";
        if (!mkdtemp(dir))
            WorldBroken("no var directory");
        var_ = dir;
        tDirectories::SetVar(tString(dir));
        // the logs go with the process
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        // the program-wide flood test would switch turtle mode on and answer
        // everything with cookies
        sn_connectionFloodSensitivity = 0;
        se_SetChatClock(&FixedNow);
        se_SetVoteClock(&FixedNow);
        sn_SetSpamClock(&FixedNow);
        sn_SetObjectClock(&FixedNow);
        se_allowVoting = true;
        se_minVoters = 0;
        se_votingMaturity = 0;
        // two hosts, Ann's in favour: the vote stays open until her host
        // changes its mind
        se_votingBias = 0;
    }

    // Tears the last input's world down and builds it again.
    void Build()
    {
        TearDown();
        sn_SetNetStateRaw(nSERVER);
        Sockets &s = TheSockets();
        Connect(kClient, s.client);
        Connect(kOther, s.other);
        sn_SetNetObjectOwner(kPlayerID, kClient);
        sn_SetNetObjectOwner(kOtherID, kOther);
        for (unsigned short id = kSpareFirst; id <= kSpareLast; ++id)
            sn_SetNetObjectOwner(id, kClient);

        ann_ = Join(s.client, kClient, kPlayerID, "Ann");
        bob_ = Join(s.other, kOther, kOtherID, "Bob");
        team_ = new eTeam();
        ann_->SetTeamForce(team_);
        ann_->UpdateTeamForce();
        if (ann_->CurrentTeam() != team_)
            WorldBroken("Ann is not in her team");

        Send(s.client, kClient, {Message(200, 2, Chat(kPlayerID, "/vote silence Bob"))});
        if (eVoteItem::items_.Len() != 1)
            WorldBroken("no vote is open");
        Drain(s.client);
        Drain(s.other);
    }

    // Feeds one input: flags, then the datagram.
    void Feed(const uint8_t *data, size_t size)
    {
        Sockets &s = TheSockets();
        sn_antiSpoof = (data[0] & kAntiSpoof) != 0;
        Receive((data[0] & kFromClient) ? s.client : s.stranger, reinterpret_cast<const char *>(data + 1), size - 1);
        if (data[0] & kSendPass)
            sn_SendPlanned();
        Drain(s.server);
        Drain(s.client);
        Drain(s.stranger);
        Drain(s.other);
    }

    ePlayerNetID *Ann() const { return ann_; }
    eTeam *Team() const { return team_; }
    unsigned short VoteID() const { return eVoteItem::items_.Len() ? eVoteItem::items_(0)->ID() : 0; }

    // the data of a player creation message 201 (id, owner, then the sync)
    static Words Creation(unsigned short id, unsigned short owner, const char *name)
    {
        Words data{id, owner};
        Words body = Encoded(201, [name](nMessage &m) {
            m << static_cast<unsigned short>(15) << static_cast<unsigned short>(15)
              << static_cast<unsigned short>(15) << static_cast<unsigned short>(100) << tString(name) << 0.0f
              << static_cast<unsigned short>(0) << 0;
        });
        data.insert(data.end(), body.begin(), body.end());
        return data;
    }
    // the data of a chat message 200
    static Words Chat(unsigned short player, const char *line)
    {
        Words data{player};
        Words text = Encoded(200, [line](nMessage &m) { m << tString(line); });
        data.insert(data.end(), text.begin(), text.end());
        return data;
    }

private:
    void Connect(int peer, const nSocket &from)
    {
        sn_Connections[peer].socket = &TheSockets().server;
        peers[peer] = from.GetAddress();
        sn_Connections[peer].version = nVersion(0, 20);
        sn_Connections[peer].bandwidthControl_.SetBudgets(100000, 100000);
        is_ready_to_get_objects[peer] = true;
    }

    void Send(const nSocket &from, int peer, std::vector<Words> const &messages)
    {
        Words all;
        for (Words const &m : messages)
            all.insert(all.end(), m.begin(), m.end());
        std::string bytes = Datagram(all, static_cast<unsigned short>(peer));
        Receive(from, bytes.data(), bytes.size());
    }

    ePlayerNetID *Join(const nSocket &from, int peer, unsigned short id, const char *name)
    {
        Send(from, peer, {Message(201, 1, Creation(id, static_cast<unsigned short>(peer), name))});
        ePlayerNetID *p = dynamic_cast<ePlayerNetID *>(nNetObject::ObjectDangerous(id));
        if (!p)
            WorldBroken(name);
        return p;
    }

public:
    // takes the world down
    void TearDown()
    {
        se_CancelAllVotes(false);
        for (ePlayerNetID *p : {ann_.GetPointer(), bob_.GetPointer()})
            if (p)
                p->RemoveFromGame();
        ann_ = nullptr;
        bob_ = nullptr;
        eTeam::UnlistAll();
        team_ = nullptr;

        ResetObjectTable();
        sn_ResetReceiveState();
        nMachine::ClearAll();
        eVoteItem::ResetIDs();
        // the logs would grow with every input
        for (const char *log : {"ladderlog.txt", "scorelog.txt", "chatlog.txt"})
            if (truncate((var_ + "/" + log).c_str(), 0) != 0)
            {
                // not written yet
            }
    }

private:
    QuietConsole quiet_;
    std::string var_;
    tJUST_CONTROLLED_PTR<ePlayerNetID> ann_, bob_;
    tJUST_CONTROLLED_PTR<eTeam> team_;
};
} // namespace receive_fuzz

#endif
