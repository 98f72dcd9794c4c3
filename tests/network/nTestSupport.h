#ifndef VX_TESTS_NETWORK_NTESTSUPPORT_H
#define VX_TESTS_NETWORK_NTESTSUPPORT_H

// Shared fixtures of the network tests: console capture, a pair of loopback
// UDP sockets standing in for a connected peer, and a reset of the network
// layer's process-wide state between tests.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/select.h>

#include <string>
#include <vector>

#include "nAck.h"
#include "nConnection.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "nSocket.h"
#include "nVersion.h"
#include "support/network_reset.h"
#include "tConsole.h"
#include "tError.h"

// Collects everything printed on the console (and warnings) while it lives.
class ConsoleCapture : public tConsole
{
public:
    ConsoleCapture()
    {
        previous_ = tConsole::BetterConsole();
        tConsole::ResetLineState();
        tConsole::RegisterBetterConsole(this);
        current_ = this;
        previousWarning_ = st_SetWarningPrinter(&ConsoleCapture::Warn);
    }
    ~ConsoleCapture() override
    {
        con << "\n"; // complete a pending line
        tConsole::RegisterBetterConsole(previous_);
        st_SetWarningPrinter(previousWarning_);
        current_ = nullptr;
    }
    // what was printed; a pending unfinished line is completed first
    std::string Text()
    {
        con << "\n";
        return text_;
    }
    bool Contains(const std::string &what) { return Text().find(what) != std::string::npos; }
    void Clear() { text_.clear(); }

protected:
    void DoPrint(tString const &text) override { text_ += text.c_str(); }

private:
    static void Warn(const char *text)
    {
        if (current_)
            current_->text_ += text;
    }
    std::string text_;
    tConsole *previous_;
    tWarningPrinter previousWarning_;
    static inline ConsoleCapture *current_ = nullptr;
};

// A loopback address at the port.
inline nAddress Loopback(int port = 0)
{
    nAddress a;
    a.SetHost(0x7F000001u);
    a.SetPort(port);
    return a;
}

// One peer slot connected to a socket this test reads from.
class LoopbackPeer
{
public:
    explicit LoopbackPeer(int peer) : peer_(peer)
    {
        sender_.Open(Loopback());
        receiver_.Open(Loopback());
        nAddress to = receiver_.GetAddress();
        peers[peer_] = to;
        sn_Connections[peer_].socket = &sender_;
    }
    ~LoopbackPeer()
    {
        if (sn_Connections[peer_].socket == &sender_)
            sn_Connections[peer_].socket = nullptr;
    }

    // every datagram waiting, each as host-order words (trailing id included)
    std::vector<std::vector<unsigned short>> Datagrams()
    {
        std::vector<std::vector<unsigned short>> all;
        for (;;)
        {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(receiver_.GetSocket(), &set);
            struct timeval tv = {0, 200000};
            if (select(receiver_.GetSocket() + 1, &set, nullptr, nullptr, &tv) <= 0)
                break;
            char buffer[8192];
            nAddress from;
            int n = receiver_.Read(buffer, sizeof(buffer), from);
            if (n <= 0)
                break;
            std::vector<unsigned short> words(n / 2);
            for (int i = 0; i < n / 2; ++i)
                words[i] = static_cast<unsigned short>((static_cast<unsigned char>(buffer[2 * i]) << 8) |
                                                       static_cast<unsigned char>(buffer[2 * i + 1]));
            all.push_back(words);
        }
        return all;
    }

    nSocket &Sender() { return sender_; }
    nSocket &Receiver() { return receiver_; }

private:
    int peer_;
    nSocket sender_;
    nSocket receiver_;
};

// A server whose peer 1 is a loopback socket, its planned sends timed by a
// clock the test sets: Pass(now) moves that clock and the network time
// together and runs one send pass.
class LoopbackServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetNetwork();
        sn_SetNetStateRaw(nSERVER);
        clockNow = 0;
        sn_SetSendClock(&TestClock);
        peer_ = new LoopbackPeer(1);
    }
    void TearDown() override
    {
        delete peer_;
        peer_ = nullptr;
        ResetNetwork();
    }

    void Pass(double now)
    {
        clockNow = now;
        netTime = now;
        sn_SendPlanned();
    }

    static double TestClock() { return clockNow; }
    static inline double clockNow = 0;

    LoopbackPeer *peer_ = nullptr;
};

#endif
