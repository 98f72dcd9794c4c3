// The receive loop on a server: sender check, the anti-spoofing gate,
// acknowledgement and duplicate detection, oversized and malformed
// datagrams, and the login that runs behind it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/select.h>

#include <memory>
#include <vector>

#include "login_support.h"
#include "nAntiSpoof.h"
#include "nDescriptor.h"
#include "nLogin.h"
#include "nMachine.h"
#include "nReceive.h"
#include "nTestSupport.h"

namespace
{
int sn_receivedHandled = 0;
std::vector<int> sn_receivedSenders;
void CountingReceiveHandler(nMessage &message)
{
    ++sn_receivedHandled;
    sn_receivedSenders.push_back(message.SenderID());
}
nDescriptor sn_receiveTestDescriptor(399, &CountingReceiveHandler, "receive test", false);

typedef std::vector<unsigned short> Words;

// one message: type, id, data
Words Msg(unsigned short type, unsigned short id, const Words &data = Words())
{
    Words w = {type, id, static_cast<unsigned short>(data.size())};
    w.insert(w.end(), data.begin(), data.end());
    return w;
}

// "login2": rate, no information, version 0..17, empty methods, zero salt
Words Login2(int vmin = 0, int vmax = 17)
{
    Words d = {32, 0, static_cast<unsigned short>(vmin & 0xFFFF), static_cast<unsigned short>(vmin >> 16),
               static_cast<unsigned short>(vmax & 0xFFFF), static_cast<unsigned short>(vmax >> 16), 0};
    for (int i = 0; i < 8; ++i)
        d.push_back(static_cast<unsigned short>(0x0101 * i));
    return Msg(11, 0, d);
}

class ReceiveTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { LoadEnglishOnce(); }
    void SetUp() override
    {
        ResetLoginRoad();
        sn_SetNetStateRaw(nSERVER);
        sn_antiSpoof = false;
        // every test client is 127.0.0.1 and the tests follow each other
        // quickly: the program-wide flood test would switch turtle mode on
        sn_connectionFloodSensitivity = 0;
        server_.Open(Loopback());
        client_.Open(Loopback());
        sn_receivedHandled = 0;
        sn_receivedSenders.clear();
    }
    void TearDown() override
    {
        sn_antiSpoof = false;
        sn_forceTurtleMode = false;
        sn_connectionFloodSensitivity = 0.1f;
        for (int p = 1; p <= 33; ++p)
            if (sn_Connections[p].socket == &server_)
                sn_Connections[p].socket = nullptr;
        sn_ResetReceiveState();
        nMachine::ClearAll();
        ResetNetwork();
    }

    void Send(nSocket &from, Words words, unsigned short trailing)
    {
        words.push_back(trailing);
        SendRaw(from, words);
    }
    void SendRaw(nSocket &from, const Words &words)
    {
        std::vector<unsigned short> net;
        for (unsigned short w : words)
            net.push_back(htons(w));
        from.Write(reinterpret_cast<const char *>(net.data()), static_cast<int>(2 * net.size()),
                   server_.GetAddress());
    }
    void SendBytes(nSocket &from, const std::vector<char> &bytes)
    {
        from.Write(bytes.data(), static_cast<int>(bytes.size()), server_.GetAddress());
    }

    // one receive pass over the "listening" socket, then one send pass
    void Pump()
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(server_.GetSocket(), &set);
        struct timeval tv = {0, 200000};
        select(server_.GetSocket() + 1, &set, nullptr, nullptr, &tv);
        peers[33] = nAddress();
        sn_Connections[33].socket = &server_;
        rec_peer(33);
        sn_Connections[33].socket = nullptr;
        sn_SendPlanned();
    }

    // every datagram waiting at the socket, host-order words
    std::vector<Words> Received(nSocket &at) { return WaitingDatagrams(at); }

    // the messages of datagrams as (type, id, data)
    struct Parsed
    {
        unsigned short type, id;
        Words data;
        unsigned short trailing;
    };
    static std::vector<Parsed> Messages(const std::vector<Words> &datagrams)
    {
        std::vector<Parsed> out;
        for (const Words &d : datagrams)
        {
            size_t pos = 0;
            while (d.size() - pos > 3)
            {
                Parsed p;
                p.type = d[pos];
                p.id = d[pos + 1];
                size_t len = d[pos + 2];
                p.data.assign(d.begin() + pos + 3, d.begin() + pos + 3 + len);
                p.trailing = d.back();
                out.push_back(p);
                pos += 3 + len;
            }
        }
        return out;
    }

    // logs the client in; returns its slot
    // with a fresh sending budget: the synchronised settings that the login
    // sends may have used it up, and the tests look at what follows
    int LogIn(nSocket &c)
    {
        Send(c, Login2(), 0);
        Pump();
        for (const Parsed &p : Messages(Received(c)))
            if (p.type == 5 && !p.data.empty())
            {
                int slot = p.data[0];
                if (slot > 0 && slot < 33)
                    sn_Connections[slot].bandwidthControl_.Reset();
                return slot;
            }
        return -1;
    }

    nSocket server_;
    nSocket client_;
};
} // namespace

TEST_F(ReceiveTest, LoginFromANewAddressTakesSlotOne)
{
    ConsoleCapture console;
    ASSERT_EQ(LogIn(client_), 1);
    EXPECT_EQ(sn_Connections[1].socket, &server_);
    EXPECT_EQ(peers[1], client_.GetAddress());
    EXPECT_EQ(sn_NumUsers(), 1);
    EXPECT_TRUE(console.Contains("New connection from 127.0.0.1:")) << console.Text();
}

TEST_F(ReceiveTest, DuplicatesAreAcknowledgedButDispatchedOnce)
{
    ConsoleCapture quiet;
    ASSERT_EQ(LogIn(client_), 1);
    Send(client_, Msg(399, 500), 1);
    Send(client_, Msg(399, 500), 1);
    Pump();
    EXPECT_EQ(sn_receivedHandled, 1);
    Words acked;
    for (const Parsed &p : Messages(Received(client_)))
        if (p.type == 1)
            acked.insert(acked.end(), p.data.begin(), p.data.end());
    EXPECT_EQ(std::count(acked.begin(), acked.end(), 500), 2);

    // far behind the highest id and not among the last 1000: new again
    Send(client_, Msg(399, static_cast<unsigned short>(500 - 20000)), 1);
    Pump();
    EXPECT_EQ(sn_receivedHandled, 2);
    // within 9999 ahead: new
    Send(client_, Msg(399, 9000), 1);
    Pump();
    EXPECT_EQ(sn_receivedHandled, 3);
    // unacknowledged messages are never duplicates
    Send(client_, Msg(399, 0), 1);
    Send(client_, Msg(399, 0), 1);
    Pump();
    EXPECT_EQ(sn_receivedHandled, 5);
}

TEST_F(ReceiveTest, DuplicatesAreFoundOnBothSidesOfTheRingsWrap)
{
    ConsoleCapture quiet;
    ASSERT_EQ(LogIn(client_), 1);
    // 1,200 ids in order: the ring of the last 1,000 wrapped and holds
    // 1,200 to 2,199, the newest of them before its write position
    for (int first = 1000; first < 2200; first += 100)
    {
        Words batch;
        for (int id = first; id < first + 100; ++id)
        {
            Words m = Msg(399, static_cast<unsigned short>(id));
            batch.insert(batch.end(), m.begin(), m.end());
        }
        Send(client_, batch, 1);
        Pump();
    }
    ASSERT_EQ(sn_receivedHandled, 1200);

    struct Case
    {
        unsigned short id;
        int handled; // dispatches it adds
    } cases[] = {
        {2150, 0}, // written after the wrap
        {1250, 0}, // written before it, still kept
        {1100, 1}, // pushed out of the ring: new again
    };
    for (const Case &c : cases)
    {
        int before = sn_receivedHandled;
        Send(client_, Msg(399, c.id), 1);
        Pump();
        EXPECT_EQ(sn_receivedHandled - before, c.handled) << c.id;
    }
}

TEST_F(ReceiveTest, TheHundredAndFirstAcknowledgementGoesOutAtOnce)
{
    ConsoleCapture quiet;
    ASSERT_EQ(LogIn(client_), 1);
    // however many settings the login sent, the acknowledgement finds
    // room in this pass
    sn_Connections[1].bandwidthControl_.SetBudgets(1000, 1000);
    Words many;
    for (int i = 0; i < 101; ++i)
    {
        Words m = Msg(399, static_cast<unsigned short>(1000 + i));
        many.insert(many.end(), m.begin(), m.end());
    }
    Send(client_, many, 1);
    Pump();
    std::vector<size_t> sizes;
    for (const Parsed &p : Messages(Received(client_)))
        if (p.type == 1)
            sizes.push_back(p.data.size());
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes[0], 101u);
}

TEST_F(ReceiveTest, NothingPilesUpForSendersWithoutASlot)
{
    // a stranger's acknowledged messages fill slot 33's "ack" message; once
    // full it is queued for slot 33, which has no socket after the pass
    ConsoleCapture quiet;
    for (int round = 0; round < 3; ++round)
    {
        Words many;
        for (int i = 0; i < 150; ++i)
        {
            Words m = Msg(399, static_cast<unsigned short>(1000 + 150 * round + i));
            many.insert(many.end(), m.begin(), m.end());
        }
        Send(client_, many, 0);
        Pump();
        EXPECT_EQ(sn_QueueLen(33), 0) << round;
    }
    EXPECT_EQ(sn_receivedHandled, 0);
}

TEST_F(ReceiveTest, SenderIsTheClaimedSlotOnlyFromItsAddress)
{
    ConsoleCapture quiet;
    ASSERT_EQ(LogIn(client_), 1);
    nSocket stranger;
    stranger.Open(Loopback());

    // the stranger claims slot 1: handled as a sender without a slot, and
    // message 399 is not accepted from such senders
    Send(stranger, Msg(399, 700), 1);
    // the client claims a slot it does not hold
    Send(client_, Msg(399, 701), 2);
    // the client claims slot 33: never matched by address
    Send(client_, Msg(399, 702), 33);
    // ids above 33 are dropped
    Send(client_, Msg(399, 703), 34);
    Pump();
    EXPECT_EQ(sn_receivedHandled, 0);
    Send(client_, Msg(399, 704), 1);
    Pump();
    EXPECT_EQ(sn_receivedHandled, 1);
    EXPECT_EQ(sn_receivedSenders[0], 1);
}

TEST_F(ReceiveTest, MalformedDatagramsNeverParseAndLengthPastTheEndDisconnects)
{
    ConsoleCapture console;
    ASSERT_EQ(LogIn(client_), 1);

    SendBytes(client_, {});
    SendBytes(client_, {1});
    SendBytes(client_, {0, 1, 0}); // one word and a stray byte
    Pump();
    EXPECT_EQ(sn_receivedHandled, 0);
    EXPECT_NE(sn_Connections[1].socket, nullptr);

    // a message whose length word runs past the datagram
    SendRaw(client_, {399, 0, 1, 1});
    Pump();
    EXPECT_EQ(sn_receivedHandled, 0);
    EXPECT_TRUE(console.Contains("nKillHim signal caught")) << console.Text();
    EXPECT_EQ(sn_Connections[1].socket, nullptr) << "the sender of the bad length is disconnected";
    bool denied = false;
    for (const Parsed &p : Messages(Received(client_)))
        denied = denied || p.type == 3;
    EXPECT_TRUE(denied);

    // datagrams from the disconnected slot's old address are dropped silently
    Send(client_, Msg(399, 0), 1);
    Pump();
    EXPECT_EQ(sn_receivedHandled, 0);

    // an oversized datagram is never parsed; it costs its sender the slot
    nSocket again;
    again.Open(Loopback());
    ASSERT_EQ(LogIn(again), 1);
    std::vector<char> big;
    for (int i = 0; i < 2000; ++i)
    {
        Words m = Msg(399, 0);
        for (unsigned short w : m)
            if (big.size() < 3998)
            {
                big.push_back(static_cast<char>(w >> 8));
                big.push_back(static_cast<char>(w & 0xFF));
            }
    }
    big.push_back(0);
    big.push_back(1);
    ASSERT_EQ(big.size(), 4000u);
    SendBytes(again, big);
    Pump();
    EXPECT_EQ(sn_receivedHandled, 0);
    EXPECT_EQ(sn_Connections[1].socket, nullptr);
}

TEST_F(ReceiveTest, AntiSpoofCookieExchange)
{
    ConsoleCapture quiet;
    sn_antiSpoof = true;
    Send(client_, Login2(), 0);
    Pump();
    std::vector<Parsed> cookie = Messages(Received(client_));
    ASSERT_EQ(cookie.size(), 2u);
    EXPECT_EQ(cookie[0].type, 5);
    EXPECT_EQ(cookie[1].type, 5);
    EXPECT_TRUE(cookie[0].data.empty());
    EXPECT_EQ(cookie[0].trailing, 1);
    EXPECT_EQ(sn_NumUsers(), 0) << "not dispatched";

    // a datagram that starts with "login_accept" is no way around it
    Words forged = Msg(5, 0);
    Words login = Login2();
    forged.insert(forged.end(), login.begin(), login.end());
    Send(client_, forged, 0);
    Pump();
    EXPECT_EQ(sn_NumUsers(), 0);
    EXPECT_TRUE(Received(client_).empty()) << "not a login request: no answer";

    // the answer: only the first message of an "ack" datagram counts
    Words answer = Msg(1, 0, {cookie[0].id, cookie[1].id});
    Words tail = Msg(399, 0);
    answer.insert(answer.end(), tail.begin(), tail.end());
    Send(client_, answer, 0);
    Pump();
    nMachine *machine = nMachine::Find(client_.GetAddress());
    ASSERT_NE(machine, nullptr);
    EXPECT_TRUE(machine->IsTrusted(client_.GetAddress().GetPort()));
    EXPECT_EQ(sn_receivedHandled, 0);

    EXPECT_EQ(LogIn(client_), 1);
}

TEST_F(ReceiveTest, InTurtleModeAQueryIsAnsweredOnceItsSenderEchoedTheCookie)
{
    // a browser in turtle mode: its query draws a cookie, it echoes it as
    // it acknowledges any message, and its next query is answered
    ConsoleCapture quiet;
    sn_forceTurtleMode = true;
    Send(client_, Msg(52, 0), 0);
    Pump();
    ASSERT_TRUE(sn_TurtleModeActive());
    std::vector<Parsed> cookie = Messages(Received(client_));
    ASSERT_EQ(cookie.size(), 2u);
    EXPECT_EQ(cookie[0].type, 5);
    EXPECT_EQ(cookie[0].trailing, 1);

    Send(client_, Msg(1, 0, {cookie[0].id, cookie[1].id}), 0);
    Pump();
    EXPECT_TRUE(Received(client_).empty()) << "the echo itself draws nothing";

    Send(client_, Msg(52, 0), 0);
    Pump();
    std::vector<Parsed> answer = Messages(Received(client_));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].type, 50);
}

TEST_F(ReceiveTest, ForgedCookieAnswersCreateNoMachineRecords)
{
    // a flood of wrong answers from ever new addresses must not leave a
    // record per address behind; only a right answer creates one
    ConsoleCapture quiet;
    struct Case
    {
        bool antiSpoof, turtle;
    } cases[] = {{true, false}, {false, true}};
    for (const Case &c : cases)
    {
        sn_antiSpoof = c.antiSpoof;
        sn_forceTurtleMode = c.turtle;
        for (unsigned short wrong = 1; wrong <= 3; ++wrong)
            Send(client_, Msg(1, 0, {wrong, wrong}), 0);
        Pump();
        EXPECT_EQ(nMachine::Find(client_.GetAddress()), nullptr) << c.antiSpoof << c.turtle;
        EXPECT_EQ(sn_TurtleModeActive(), c.turtle);

        nCookie cookie;
        sn_SynGenerateCookie(sn_SynTimestamp(), client_.GetAddress(), cookie);
        Send(client_, Msg(1, 0, {cookie.first, cookie.second}), 0);
        Pump();
        nMachine *machine = nMachine::Find(client_.GetAddress());
        ASSERT_NE(machine, nullptr);
        EXPECT_TRUE(machine->IsTrusted(client_.GetAddress().GetPort()));

        sn_forceTurtleMode = false;
        sn_ResetReceiveState();
        nMachine::ClearAll();
    }
}

TEST_F(ReceiveTest, MalformedCookieAnswerFromAnUncheckedAddressGetsNoAnswer)
{
    // a stranger's malformed datagram is never answered, behind the gate
    // or not: its address is unproven (a reflection amplifier)
    ConsoleCapture console;
    struct Case
    {
        bool antiSpoof, turtle;
        size_t answers;
    } cases[] = {{true, false, 0}, {false, true, 0}, {false, false, 0}};
    for (const Case &c : cases)
    {
        sn_antiSpoof = c.antiSpoof;
        sn_forceTurtleMode = c.turtle;
        console.Clear();
        SendRaw(client_, {1, 0, 50, 7, 0}); // length past the end
        Pump();
        size_t denials = 0;
        for (const Parsed &p : Messages(Received(client_)))
            denials += p.type == 3;
        EXPECT_EQ(denials, c.answers) << c.antiSpoof << c.turtle << console.Text();
        sn_forceTurtleMode = false;
        sn_ResetReceiveState();
        nMachine::ClearAll();
    }
}

namespace
{
// the text of a "login_deny": its first string
std::string DenyReason(const Words &data)
{
    std::string text;
    if (data.empty())
        return text;
    size_t const length = data[0];
    for (size_t i = 1; i < data.size() && text.size() < length; ++i)
    {
        unsigned short const w = data[i];
        text += static_cast<char>(w & 0xFF);
        text += static_cast<char>((static_cast<unsigned short>(w - static_cast<signed char>(w & 0xFF))) >> 8);
    }
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    if (text.size() > length)
        text.resize(length);
    return text;
}

// "login2" with a methods string of the given length (a client may offer
// many methods): only the size of the request changes
Words Login2Sized(int vmin, int vmax, size_t methodWords)
{
    Words w = Login2(vmin, vmax);
    if (methodWords == 0)
        return w;
    // the empty methods string (one word) becomes one of methodWords words
    size_t const at = 3 + 6;
    w[at] = static_cast<unsigned short>(2 * (methodWords - 1));
    w.insert(w.begin() + at + 1, methodWords - 1, 0x6161);
    w[2] = static_cast<unsigned short>(w.size() - 3);
    return w;
}
} // namespace

TEST_F(ReceiveTest, RefusedLoginsGetTheWholeReasonOnlyFromAProvenAddress)
{
    // an address that has not answered a cookie may be forged: one denial
    // no larger than the request; one that has is told the whole reason
    ConsoleCapture quiet;
    struct Case
    {
        int vmin, vmax;
        size_t methodWords;
        bool proven;
        const char *reason;
        bool whole; // the whole reason is told
    } cases[] = {
        {20, 30, 0, false, "Your client's protocol version is not compatible", false},
        {20, 30, 100, false, "Your client's protocol version is not compatible", true},
        {0, 6, 0, false, "0.2.8_beta and 0.2.8.0_rc versions have a dangerous security flaw", false},
        {0, 6, 100, false, "0.2.8_beta and 0.2.8.0_rc versions have a dangerous security flaw", true},
        {20, 30, 0, true, "Your client's protocol version is not compatible", true},
        {0, 6, 0, true, "0.2.8_beta and 0.2.8.0_rc versions have a dangerous security flaw", true},
    };
    for (const Case &c : cases)
    {
        nMachine::ClearAll();
        if (c.proven)
            sn_LookupMachine(client_.GetAddress()).SetTrusted(client_.GetAddress().GetPort());
        Words request = Login2Sized(c.vmin, c.vmax, c.methodWords);
        Send(client_, request, 0);
        Pump();
        std::vector<Words> datagrams = Received(client_);
        ASSERT_EQ(datagrams.size(), 1u) << c.reason << c.methodWords;
        if (!c.proven)
        {
            EXPECT_LE(datagrams[0].size(), request.size() + 1) << "no larger than the request";
        }
        std::vector<Parsed> got = Messages(datagrams);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, 3);
        std::string const text = DenyReason(got[0].data);
        std::string const full(c.reason);
        if (c.whole)
        {
            EXPECT_NE(text.find(full), std::string::npos) << text << quiet.Text();
        }
        else
        {
            // cut short, but what is there is the start of the reason
            EXPECT_FALSE(text.empty());
            EXPECT_LT(text.size(), full.size());
            EXPECT_EQ(full.compare(0, text.size(), text), 0) << text;
        }
        EXPECT_EQ(sn_NumUsers(), 0);
    }
}

TEST_F(ReceiveTest, ADenialGoesOnlyToTheStrangerWhoseDatagramIsHandled)
{
    // outside the handling of a stranger's datagram there is nothing a
    // denial could be measured against: none goes out
    ConsoleCapture quiet;
    peers[33] = client_.GetAddress();
    sn_Connections[33].socket = &server_;
    sn_DisconnectUser(33, tOutput("$network_kill_full"));
    sn_Connections[33].socket = nullptr;
    EXPECT_TRUE(Received(client_).empty());
}

TEST_F(ReceiveTest, AStrangersBrokenMessageIsDroppedWithoutAWord)
{
    // a "login2" cut short: the datagram parses, its handler finds too little
    ConsoleCapture console;
    Send(client_, Msg(11, 0, {32}), 0);
    Pump();
    EXPECT_TRUE(Received(client_).empty());
    EXPECT_FALSE(console.Contains("nKillHim")) << console.Text();
    EXPECT_EQ(sn_NumUsers(), 0);
}

namespace
{
nAddress LoopbackHost(unsigned int last)
{
    nAddress a;
    a.SetHost(0x7F000000u | last);
    a.SetPort(0);
    return a;
}
} // namespace

TEST_F(ReceiveTest, FullServerMakesRoomOnlyFromCrowdedHosts)
{
    ConsoleCapture quiet;
    int savedMax = sn_maxClients;
    sn_maxClients = 5;

    struct Case
    {
        int crowded; // clients from 127.0.0.1, the rest from 127.0.0.3
        int sixthSlot;
    } cases[] = {{5, 1}, {4, -1}};
    for (const Case &c : cases)
    {
        std::vector<nSocket> sockets(5);
        for (int i = 0; i < 5; ++i)
        {
            sockets[i].Open(LoopbackHost(i < c.crowded ? 1 : 3));
            ASSERT_EQ(LogIn(sockets[i]), i + 1);
        }
        nSocket sixth;
        sixth.Open(LoopbackHost(2));
        quiet.Clear();
        EXPECT_EQ(LogIn(sixth), c.sixthSlot) << c.crowded;
        if (c.sixthSlot == 1)
        {
            // the client making room leaves before the newcomer is announced
            std::string text = quiet.Text();
            size_t left = text.find("Peer 1 (ping");
            size_t announced = text.find("New connection from 127.0.0.2:");
            ASSERT_NE(left, std::string::npos) << text;
            ASSERT_NE(announced, std::string::npos) << text;
            EXPECT_LT(left, announced) << text;
            EXPECT_LT(announced, text.find("The new client takes slot 1.")) << text;

            // the first crowded client made room with "login_deny"
            bool denied = false;
            for (const Parsed &p : Messages(Received(sockets[0])))
                denied = denied || p.type == 3;
            EXPECT_TRUE(denied);
            EXPECT_EQ(peers[1], sixth.GetAddress());
        }
        for (int slot = 1; slot <= 32; ++slot)
            if (sn_Connections[slot].socket)
                sn_DisconnectUser(slot, tOutput("done"));
        nMachine::ClearAll();
    }
    sn_maxClients = savedMax;
}

TEST_F(ReceiveTest, HardLimitPerHostRefusesEvenWithFreeSlots)
{
    ConsoleCapture quiet;
    int savedHard = sn_maxClientsSameIPHard;
    sn_maxClientsSameIPHard = 2;
    nSocket a, b, c;
    a.Open(Loopback());
    b.Open(Loopback());
    c.Open(Loopback());
    EXPECT_EQ(LogIn(a), 1);
    EXPECT_EQ(LogIn(b), 2);
    EXPECT_EQ(LogIn(c), -1);
    EXPECT_EQ(sn_NumUsers(), 2);
    sn_maxClientsSameIPHard = savedHard;
}

TEST_F(ReceiveTest, BannedHostWithLittleTimeLeftIsBannedForTheMinimumAgain)
{
    ConsoleCapture console;
    sn_LookupMachine(client_.GetAddress()).Ban(30, tString("rude"));
    Send(client_, Login2(), 0);
    Pump();
    EXPECT_NEAR(nMachine::Find(client_.GetAddress())->IsBanned(), 120, 2);
    EXPECT_TRUE(console.Contains("You are banned from this server for 2 more minutes. Reason: rude"))
        << console.Text();
    EXPECT_EQ(sn_NumUsers(), 0);
}

namespace
{
std::vector<std::pair<int, bool>> sn_loginEvents;
void RecordLoginEvent()
{
    sn_loginEvents.emplace_back(nCallbackLoginLogout::User(), nCallbackLoginLogout::Login());
}
nCallbackLoginLogout sn_recordLoginEvents(&RecordLoginEvent);
} // namespace

TEST_F(ReceiveTest, LogoutFreesTheSlotAndRunsTheCallbacks)
{
    ConsoleCapture console;
    sn_loginEvents.clear();
    ASSERT_EQ(LogIn(client_), 1);
    ASSERT_FALSE(sn_loginEvents.empty());
    EXPECT_EQ(sn_loginEvents.back(), std::make_pair(1, true));
    Send(client_, Msg(7, 0, {1}), 1);
    Pump();
    EXPECT_EQ(sn_NumUsers(), 0);
    EXPECT_TRUE(console.Contains("Peer 1 logged out.")) << console.Text();
    EXPECT_EQ(sn_loginEvents.back(), std::make_pair(1, false));
    nSocket next;
    next.Open(Loopback());
    EXPECT_EQ(LogIn(next), 1);
}

TEST_F(ReceiveTest, EveryRefusedStrangerOfOnePassIsAnswered)
{
    ConsoleCapture quiet;
    nSocket other;
    other.Open(Loopback());
    // both wait in the socket; refusing the first must not end the pass
    Send(client_, Login2(20, 30), 0);
    Send(other, Login2(20, 30), 0);
    Pump();
    for (nSocket *s : {&client_, &other})
    {
        std::vector<Parsed> got = Messages(Received(*s));
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0].type, 3);
    }
}

namespace
{

// "login1": rate, empty information, version 0..17, empty methods, zero salt
Words Login1()
{
    Words d = {32, 1, 0, 0, 0, 17, 0, 1, 0};
    for (int i = 0; i < 8; ++i)
        d.push_back(0);
    return Msg(6, 0, d);
}

TEST_F(ReceiveTest, AntiSpoofAnswersCompleteLoginRequestsAndInTurtleModeQueriesWithACookie)
{
    // no reply to an unproven address may be larger than what it sent, but
    // for the cookie that answers a bare query in turtle mode
    ConsoleCapture quiet;
    sn_antiSpoof = true;
    Words truncated = Login2();
    truncated.resize(3 + 3); // rate, flag and the first version word
    truncated[2] = 3;
    Words pastTheEnd = Login2();
    pastTheEnd[2] = 200;
    Words versionOnly = Msg(11, 0, {32, 0, 0, 0, 17, 0});
    Words queryPastTheEnd = Msg(53, 0, {1});
    queryPastTheEnd[2] = 5;
    struct Case
    {
        const char *name;
        Words datagram; // without the trailing word
        bool turtle;
        bool cookie;
        int answer; // the one message type answered without a cookie (0: none)
    } cases[] = {
        {"login2", Login2(), false, true, 0},
        {"login1", Login1(), false, true, 0},
        {"login2 without methods and salt", versionOnly, false, true, 0},
        {"one word", {399}, false, false, 0},
        {"another type", Msg(399, 0, {1, 2, 3}), false, false, 0},
        // a server-list query passes the gate and gets its short answer
        {"server query", Msg(52, 0), false, false, 50},
        {"login2 cut short", truncated, false, false, 0},
        {"login2 longer than the datagram", pastTheEnd, false, false, 0},
        // in turtle mode a query earns a cookie (browsers answer it); the
        // cookie is the one answer larger than the datagram, by six bytes
        {"short query in turtle mode", Msg(52, 0), true, true, 0},
        {"full query in turtle mode", Msg(53, 0), true, true, 0},
        {"login2 in turtle mode", Login2(), true, true, 0},
        {"another type in turtle mode", Msg(399, 0, {1, 2, 3}), true, false, 0},
        {"query longer than the datagram in turtle mode", queryPastTheEnd, true, false, 0},
    };
    for (const Case &c : cases)
    {
        sn_forceTurtleMode = c.turtle;
        Send(client_, c.datagram, 0);
        Pump();
        EXPECT_EQ(sn_TurtleModeActive(), c.turtle) << c.name;
        std::vector<Words> answers = Received(client_);
        size_t sent = 2 * (c.datagram.size() + 1);
        if (c.cookie)
        {
            ASSERT_EQ(answers.size(), 1u) << c.name;
            std::vector<Parsed> cookie = Messages(answers);
            ASSERT_EQ(cookie.size(), 2u) << c.name;
            EXPECT_EQ(cookie[0].type, 5) << c.name;
            EXPECT_LE(2 * answers[0].size(), std::max<size_t>(sent, 14)) << c.name;
        }
        else if (c.answer)
        {
            std::vector<Parsed> answer = Messages(answers);
            ASSERT_EQ(answer.size(), 1u) << c.name;
            EXPECT_EQ(answer[0].type, c.answer) << c.name;
        }
        else
            EXPECT_TRUE(answers.empty()) << c.name;
        EXPECT_EQ(sn_NumUsers(), 0) << c.name;
    }
}

TEST_F(ReceiveTest, ConnectionLimitCapsTheCookiesOfOnePass)
{
    ConsoleCapture quiet;
    sn_antiSpoof = true;
    int previousLimit = sn_connectionLimit;
    sn_connectionLimit = 3;
    std::vector<std::unique_ptr<nSocket>> strangers;
    for (int i = 0; i < 5; ++i)
    {
        strangers.emplace_back(new nSocket);
        strangers.back()->Open(Loopback());
        Send(*strangers.back(), Login2(), 0);
    }
    // all five wait in the socket before the one pass that reads them
    fd_set set;
    FD_ZERO(&set);
    FD_SET(server_.GetSocket(), &set);
    struct timeval tv = {1, 0};
    select(server_.GetSocket() + 1, &set, nullptr, nullptr, &tv);
    Pump();
    std::vector<int> answered;
    for (size_t i = 0; i < strangers.size(); ++i)
        answered.push_back(static_cast<int>(Received(*strangers[i]).size()));
    EXPECT_EQ(answered, (std::vector<int>{1, 1, 1, 0, 0}));

    // the count starts again with the next pass
    Send(*strangers[4], Login2(), 0);
    Pump();
    EXPECT_EQ(Received(*strangers[4]).size(), 1u);
    sn_connectionLimit = previousLimit;
}

double sn_turtleClock = 0;
double TurtleClock()
{
    return sn_turtleClock;
}

TEST_F(ReceiveTest, ACookieAnswerProvesItsAddressAndPortForALimitedTimeOnly)
{
    ConsoleCapture quiet;
    nMachine::SetClock(&TurtleClock);
    sn_turtleClock = 5000;
    sn_antiSpoof = true;
    nSocket otherPort;
    otherPort.Open(Loopback());

    // the cookie of a login request; the number of datagrams it came in
    auto cookieOf = [&](nSocket &from, Words &answer) {
        Send(from, Login2(), 0);
        Pump();
        std::vector<Words> got = Received(from);
        std::vector<Parsed> cookie = Messages(got);
        if (cookie.size() == 2 && cookie[0].type == 5 && cookie[0].data.empty())
            answer = Msg(1, 0, {cookie[0].id, cookie[1].id});
        return got.size() == 1 && got[0].size() == 7 ? 1 : 0;
    };

    Words answer;
    ASSERT_EQ(cookieOf(client_, answer), 1);
    Send(client_, answer, 0);
    Pump();

    // the same host from another port: one 14-byte cookie, no login
    Words ignored;
    EXPECT_EQ(cookieOf(otherPort, ignored), 1);
    EXPECT_EQ(sn_NumUsers(), 0);

    // the proven port itself is served at once, until the proof runs out
    sn_turtleClock += sn_trustSeconds - 1;
    ASSERT_EQ(LogIn(client_), 1);
    sn_DisconnectUser(1, tOutput("$network_kill_logout"));
    Received(client_);
    sn_turtleClock += 2;
    EXPECT_EQ(cookieOf(client_, answer), 1) << "the proof has run out";
    EXPECT_EQ(sn_NumUsers(), 0);
    Send(client_, answer, 0);
    Pump();
    EXPECT_EQ(LogIn(client_), 1) << "a new answer proves it again";

    nMachine::SetClock(nullptr);
}

TEST_F(ReceiveTest, TurtleModeSwitchesOnUnderAFloodAndOffSixtySecondsAfterTheLast)
{
    ConsoleCapture console;
    nMachine::SetClock(&TurtleClock);
    sn_turtleClock = 5000;
    sn_connectionFloodSensitivity = 1;
    // well apart: no flood
    for (int i = 0; i < 12; ++i)
    {
        sn_turtleClock += 10;
        Send(client_, Msg(399, 0), 0);
        Pump();
    }
    EXPECT_FALSE(sn_TurtleModeActive());
    EXPECT_FALSE(console.Contains("turtle mode is on")) << console.Text();

    // a burst from strangers switches it on
    for (int i = 0; i < 12; ++i)
    {
        Send(client_, Msg(399, 0), 0);
        Pump();
    }
    ASSERT_TRUE(sn_TurtleModeActive());
    EXPECT_TRUE(console.Contains("turtle mode is on")) << console.Text();
    // while it is on, a stranger's login waits for its cookie answer
    sn_connectionFloodSensitivity = 0;
    Received(client_);
    Send(client_, Login2(), 0);
    Pump();
    EXPECT_EQ(sn_NumUsers(), 0);
    EXPECT_EQ(Messages(Received(client_)).size(), 2u) << "a cookie";

    // on for sixty seconds after the last activation, then off
    sn_turtleClock += 59.5;
    Pump();
    EXPECT_TRUE(sn_TurtleModeActive());
    EXPECT_FALSE(console.Contains("turtle mode is off"));
    sn_turtleClock += 1;
    Pump();
    EXPECT_FALSE(sn_TurtleModeActive());
    EXPECT_TRUE(console.Contains("turtle mode is off")) << console.Text();

    // "FORCE_TURTLE_MODE" keeps it on past the sixty seconds
    sn_connectionFloodSensitivity = 1;
    for (int i = 0; i < 12; ++i)
    {
        Send(client_, Msg(399, 0), 0);
        Pump();
    }
    ASSERT_TRUE(sn_TurtleModeActive());
    sn_forceTurtleMode = true;
    sn_connectionFloodSensitivity = 0;
    sn_turtleClock += 120;
    Pump();
    EXPECT_TRUE(sn_TurtleModeActive());
    nMachine::SetClock(nullptr);
}

int sn_receivedComplete = 0;
void CountReceivedComplete()
{
    ++sn_receivedComplete;
}
nCallbackReceivedComplete sn_countReceivedComplete(&CountReceivedComplete);

void ThrowingHandler(nMessage &)
{
    throw tGenericException("leaving", "test");
}
nDescriptor sn_throwingDescriptor(386, &ThrowingHandler, "throwing test", false);

TEST_F(ReceiveTest, AHandlerThrowingThroughDispatchLeavesLaterPassesWhole)
{
    ConsoleCapture quiet;
    ASSERT_EQ(LogIn(client_), 1);
    Send(client_, Msg(386, 0), 1);
    EXPECT_THROW(Pump(), tGenericException);
    sn_Connections[33].socket = nullptr;

    // the next pass dispatches and ends with the received-complete callbacks
    sn_receivedComplete = 0;
    Send(client_, Msg(399, 0), 1);
    Pump();
    EXPECT_EQ(sn_receivedHandled, 1);
    EXPECT_GE(sn_receivedComplete, 1) << "the nesting counter was left raised";
}

} // namespace
