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
#include "support/loopback_peer.h"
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
