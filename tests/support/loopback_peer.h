#ifndef VX_TESTS_SUPPORT_LOOPBACK_PEER_H
#define VX_TESTS_SUPPORT_LOOPBACK_PEER_H

// A client slot of the program's network table whose datagrams arrive at a
// socket the test reads: the program sends from 127.0.0.1 and the test sees
// what a client at the slot's address would receive.

#include <sys/select.h>

#include <vector>

#include "nNetwork.h"
#include "nSocket.h"

// 127.0.0.1 at the given port (0: any free one).
inline nAddress Loopback(int port = 0)
{
    nAddress a;
    a.SetHost(0x7F000001u);
    a.SetPort(port);
    return a;
}

// Every datagram waiting at the socket, each as host-order words (trailing
// id included); after the last one it waits quietMicroseconds for another.
inline std::vector<std::vector<unsigned short>> WaitingDatagrams(nSocket &at, long quietMicroseconds = 200000)
{
    std::vector<std::vector<unsigned short>> all;
    for (;;)
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(at.GetSocket(), &set);
        struct timeval tv = {quietMicroseconds / 1000000, quietMicroseconds % 1000000};
        if (select(at.GetSocket() + 1, &set, nullptr, nullptr, &tv) <= 0)
            break;
        char buffer[8192];
        nAddress from;
        int n = at.Read(buffer, sizeof(buffer), from);
        if (n <= 0)
            break;
        std::vector<unsigned short> words(static_cast<size_t>(n / 2));
        for (int i = 0; i < n / 2; ++i)
            words[static_cast<size_t>(i)] = static_cast<unsigned short>(
                (static_cast<unsigned char>(buffer[2 * i]) << 8) | static_cast<unsigned char>(buffer[2 * i + 1]));
        all.push_back(words);
    }
    return all;
}

class LoopbackPeer
{
public:
    // host: the client's loopback host 127.0.0.<host>, a machine of its own
    // when it differs from the others'. quietMicroseconds: how long
    // Datagrams() waits for one more datagram before it decides that all have
    // arrived.
    explicit LoopbackPeer(int peer, int host = 1, long quietMicroseconds = 200000)
        : peer_(peer), quiet_(quietMicroseconds)
    {
        sender_.Open(Loopback());
        nAddress at;
        at.SetHost(0x7F000000u | static_cast<unsigned>(host));
        at.SetPort(0);
        receiver_.Open(at);
        peers[peer_] = receiver_.GetAddress();
        sn_Connections[peer_].socket = &sender_;
    }
    ~LoopbackPeer()
    {
        if (sn_Connections[peer_].socket == &sender_)
            sn_Connections[peer_].socket = nullptr;
    }
    LoopbackPeer(LoopbackPeer const &) = delete;
    LoopbackPeer &operator=(LoopbackPeer const &) = delete;

    // every datagram waiting, each as host-order words (trailing id included)
    std::vector<std::vector<unsigned short>> Datagrams() { return WaitingDatagrams(receiver_, quiet_); }

    int Peer() const { return peer_; }
    nSocket &Sender() { return sender_; }
    nSocket &Receiver() { return receiver_; }

private:
    int peer_;
    long quiet_;
    nSocket sender_;
    nSocket receiver_;
};

#endif
