// Feeds arbitrary datagrams through the server's receive path: the sender
// check, the anti-spoofing and flood gate, message parsing, acknowledgement,
// duplicate detection and dispatch to every registered handler (login and
// logout included).
//
// The first input byte picks the situation: bit 0 switches "ANTI_SPOOF" on,
// bit 1 sends from the address of a logged-in client (slot 1) instead of a
// stranger, bit 2 runs the send pass afterwards. The rest is the datagram.

#include <arpa/inet.h>
#include <sys/select.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nAck.h"
#include "nConnection.h"
#include "nMachine.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "nReceive.h"
#include "nSocket.h"
#include "tConsole.h"

namespace
{
// keeps the console quiet while fuzzing
class QuietConsole : public tConsole
{
protected:
    void DoPrint(tString const &) override {}
    void DoCenterDisplay(tString const &, float, float, float, float) override {}
};

nAddress Loopback()
{
    nAddress a;
    a.SetHost(0x7F000001u);
    a.SetPort(0);
    return a;
}

struct Sockets
{
    nSocket server, client, stranger;
    Sockets()
    {
        server.Open(Loopback());
        client.Open(Loopback());
        stranger.Open(Loopback());
    }
};

Sockets &TheSockets()
{
    static Sockets *sockets = new Sockets;
    return *sockets;
}

void WaitReadable(const nSocket &s)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s.GetSocket(), &set);
    struct timeval tv = {0, 20000};
    select(s.GetSocket() + 1, &set, nullptr, nullptr, &tv);
}

void Drain(const nSocket &s)
{
    char buffer[8192];
    nAddress from;
    for (int i = 0; i < 64; ++i)
        if (s.Read(buffer, sizeof(buffer), from) < 0)
            break;
}

// the server with slot 1 held by the client socket
void ResetServer()
{
    nWaitForAck::Clear();
    for (int peer = 0; peer < sn_numPeers; ++peer)
    {
        sn_ClearPlannedSends(peer);
        sn_Connections[peer].Clear();
        peers[peer] = nAddress();
        lastPeers[peer] = nAddress();
    }
    sn_ResetReceiveState();
    nMachine::ClearAll();
    sn_SetNetStateRaw(nSERVER);
    Sockets &s = TheSockets();
    sn_Connections[1].socket = &s.server;
    peers[1] = s.client.GetAddress();
    sn_Connections[1].version = nVersion(0, 17);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QuietConsole quiet;
    static bool once = false;
    if (!once)
    {
        once = true;
        tConsole::RegisterBetterConsole(&quiet);
        // the program-wide flood test would switch turtle mode on and answer
        // everything with cookies
        sn_connectionFloodSensitivity = 0;
    }
    if (size < 1 || size > 5000)
        return 0;

    Sockets &s = TheSockets();
    ResetServer();
    sn_antiSpoof = (data[0] & 1) != 0;
    const nSocket &from = (data[0] & 2) ? s.client : s.stranger;

    from.Write(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1), s.server.GetAddress());
    WaitReadable(s.server);

    peers[33] = nAddress();
    sn_Connections[33].socket = &s.server;
    rec_peer(33);
    sn_Connections[33].socket = nullptr;
    if (data[0] & 4)
        sn_SendPlanned();

    Drain(s.server);
    Drain(s.client);
    Drain(s.stranger);
    return 0;
}
