// The client side of the login: what a client accepts before its login is
// complete, the salt check of "login_accept", and "login_deny" with its
// reason and redirect.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "login_support.h"
#include "nDescriptor.h"
#include "nLogin.h"
#include "nReceive.h"
#include "nServerInfo.h"
#include "nTestSupport.h"
#include "tSysTime.h"

namespace
{
typedef std::vector<unsigned short> Words;

int sn_handled = 0;
void CountingHandler(nMessage &)
{
    ++sn_handled;
}
nDescriptor sn_testDescriptor(398, &CountingHandler, "client test", false);

class ClientLoginTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { LoadEnglishOnce(); }
    void SetUp() override
    {
        ResetNetwork();
        sn_ResetReceiveState();
        server_.Open(Loopback());
        client_.Open(Loopback());
        sn_SetNetStateRaw(nCLIENT);
        sn_Connections[0].socket = &client_;
        peers[0] = server_.GetAddress();
        sn_handled = 0;
    }
    void TearDown() override
    {
        sn_Connections[0].socket = nullptr;
        delete sn_GetRedirectTo();
        sn_ResetReceiveState();
        ResetNetwork();
    }

    // the server sends one datagram; the client reads it
    void FromServer(Words words)
    {
        words.push_back(0);
        std::vector<unsigned short> net;
        for (unsigned short w : words)
            net.push_back(htons(w));
        server_.Write(reinterpret_cast<const char *>(net.data()), static_cast<int>(2 * net.size()),
                      client_.GetAddress());
        ReceiveWhenWaiting(200000);
    }

    // the client reads what waits, once something does (or the time is up)
    void ReceiveWhenWaiting(long microseconds)
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(client_.GetSocket(), &set);
        struct timeval tv = {microseconds / 1000000, microseconds % 1000000};
        select(client_.GetSocket() + 1, &set, nullptr, nullptr, &tv);
        rec_peer(0);
    }

    static Words String(const char *text)
    {
        Words w;
        int n = static_cast<int>(strlen(text)) + 1;
        w.push_back(static_cast<unsigned short>(n));
        for (int i = 0; i < n; i += 2)
        {
            signed char a = text[i];
            signed char b = i + 1 < n ? text[i + 1] : 0;
            w.push_back(static_cast<unsigned short>(a + 256 * b));
        }
        return w;
    }

    // "login_accept": id, version 0..17, address, salt echo of zeros + extra
    static Words Accept(unsigned short mid, unsigned short id, unsigned short saltWord)
    {
        Words w = {5, mid, 0, id, 0, 0, 17, 0};
        Words address = String("1.2.3.4:5");
        w.insert(w.end(), address.begin(), address.end());
        for (int i = 0; i < 8; ++i)
            w.push_back(i == 0 ? saltWord : 0);
        w[2] = static_cast<unsigned short>(w.size() - 3);
        return w;
    }

    nSocket server_;
    nSocket client_;
};
} // namespace

TEST_F(ClientLoginTest, BeforeLoginOnlyAcceptAndDenyAreHandled)
{
    ConsoleCapture quiet;
    FromServer({398, 0, 0});
    EXPECT_EQ(sn_handled, 0);
}

TEST_F(ClientLoginTest, AcceptWithAForeignSaltIsDropped)
{
    ConsoleCapture console;
    FromServer(Accept(20, 3, 0x1234));
    EXPECT_EQ(sn_myNetID, 0) << "salt echo differs from the request's";
    EXPECT_FALSE(sn_LoginSucceeded());

    FromServer(Accept(21, 3, 0));
    EXPECT_EQ(sn_myNetID, 3);
    EXPECT_TRUE(sn_LoginSucceeded());
    EXPECT_EQ(sn_Connections[0].version, nVersion(0, 17));
    EXPECT_EQ(sn_myAddress, "1.2.3.4:5");
    EXPECT_TRUE(console.Contains("Got address 1.2.3.4:5.")) << console.Text();

    // logged in, everything is handled
    FromServer({398, 0, 0});
    EXPECT_EQ(sn_handled, 1);
    sn_myNetID = 0;
}

TEST_F(ClientLoginTest, DenyGivesReasonAndRedirectAndEndsClientState)
{
    ConsoleCapture console;
    Words deny = {3, 0, 0};
    Words reason = String("go elsewhere");
    Words name = String("other.server");
    deny.insert(deny.end(), reason.begin(), reason.end());
    deny.insert(deny.end(), name.begin(), name.end());
    deny.push_back(4540);
    deny.push_back(0);
    deny[2] = static_cast<unsigned short>(deny.size() - 3);
    FromServer(deny);

    EXPECT_EQ(sn_DenyReason, "go elsewhere");
    ASSERT_NE(sn_PeekRedirectTo(), nullptr);
    EXPECT_EQ(sn_PeekRedirectTo()->GetConnectionName(), "other.server");
    EXPECT_EQ(sn_PeekRedirectTo()->GetPort(), 4540u);
    EXPECT_EQ(sn_GetNetState(), nSTANDALONE);
    EXPECT_TRUE(console.Contains("go elsewhere")) << console.Text();
}

TEST_F(ClientLoginTest, EachServersCookieIsAcknowledgedToThatServer)
{
    // a browser polls many servers; two of them answer with a cookie in the
    // same receive pass: each must get back its own two ids, alone, or the
    // echo is no answer
    ConsoleCapture quiet;
    nSocket other;
    other.Open(Loopback());
    struct Cookie
    {
        nSocket *from;
        unsigned short first, second;
    } cookies[] = {{&server_, 4711, 815}, {&other, 1234, 5678}};
    for (const Cookie &c : cookies)
    {
        Words words = {5, c.first, 0, 5, c.second, 0, 1};
        for (unsigned short &w : words)
            w = htons(w);
        c.from->Write(reinterpret_cast<const char *>(words.data()), static_cast<int>(2 * words.size()),
                      client_.GetAddress());
    }
    ReceiveWhenWaiting(2000000);
    ReceiveWhenWaiting(200000); // in case the second arrived late
    for (const Cookie &c : cookies)
    {
        std::vector<Words> got = WaitingDatagrams(*c.from);
        ASSERT_EQ(got.size(), 1u) << c.first;
        // "ack" (1), id 0, two ids, then the client's id 0
        EXPECT_EQ(got[0], (Words{1, 0, 2, c.first, c.second, 0})) << c.first;
    }
}

// ------------------------------------------------------------ connecting

namespace
{

// A stand-in server on its own thread, speaking through a plain socket (the
// program's own socket code is not meant for two threads). It answers each
// login request ("login2" or "login1") with "login_accept" when told to,
// and acknowledges every message that asks for it.
class FakeServer
{
public:
    explicit FakeServer(bool accept) : accept_(accept)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(0x7F000001u);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&at), sizeof(at));
        socklen_t len = sizeof(at);
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&at), &len);
        port_ = ntohs(at.sin_port);
        timeval tv = {0, 20000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeServer()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    nAddress Address() const { return Loopback(port_); }
    // the types of every message received, in order
    std::vector<unsigned short> Types()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return types_;
    }

private:
    void Run()
    {
        while (!stop_)
        {
            unsigned short buffer[2000];
            sockaddr_in from = {};
            socklen_t len = sizeof(from);
            ssize_t n = ::recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n < 2)
                continue;
            Words words;
            for (ssize_t i = 0; i < n / 2; ++i)
                words.push_back(ntohs(buffer[i]));
            if (!FromClient(from, words))
                continue;
            Words ids;
            Words replies;
            size_t at = 0;
            while (at + 3 < words.size())
            {
                unsigned short type = words[at], id = words[at + 1], length = words[at + 2];
                if (at + 3 + length >= words.size())
                    break;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    types_.push_back(type);
                }
                if (id != 0)
                    ids.push_back(id);
                if ((type == 11 || type == 6) && accept_ && length >= 8)
                {
                    // slot 2, versions 0..9 (no barrier questions), no
                    // address, the request's salt echoed
                    Words accept = {5, static_cast<unsigned short>(1000 + at), 0, 2, 0, 0, 9, 0, 1, 0};
                    for (int i = 8; i > 0; --i)
                        accept.push_back(words[at + 3 + length - i]);
                    accept[2] = static_cast<unsigned short>(accept.size() - 3);
                    replies.insert(replies.end(), accept.begin(), accept.end());
                }
                at += 3 + length;
            }
            if (!ids.empty())
            {
                replies.push_back(1);
                replies.push_back(0);
                replies.push_back(static_cast<unsigned short>(ids.size()));
                replies.insert(replies.end(), ids.begin(), ids.end());
            }
            if (replies.empty())
                continue;
            replies.push_back(0);
            for (unsigned short &w : replies)
                w = htons(w);
            ::sendto(fd_, replies.data(), 2 * replies.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
        }
    }

    // A client is an address that sent a login request (the fall-back to
    // the old request may come from a new socket); anything from elsewhere
    // is dropped: an ephemeral port may have been another test's client a
    // moment ago, and that test's server may still send to it.
    bool FromClient(const sockaddr_in &from, const Words &words)
    {
        std::pair<unsigned int, unsigned short> const address(from.sin_addr.s_addr, from.sin_port);
        if (words.size() >= 4 && (words[0] == 11 || words[0] == 6))
            clients_.insert(address);
        return clients_.count(address) > 0;
    }

    bool accept_;
    std::set<std::pair<unsigned int, unsigned short>> clients_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<unsigned short> types_;
    std::thread thread_;
};

// Connecting for real through the control socket, on a system clock that
// moves 50 ms each time it is read, so that the five-second login waits
// pass in a fraction of that.
class ConnectTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { LoadEnglishOnce(); }
    void SetUp() override
    {
        ResetNetwork();
        sn_ResetReceiveState();
        st_ResetFrameClock();
        fakeNow = 1000;
        st_SetSystemClock(&FakeClock);
        savedBigBrother_ = sn_bigBrother;
        sn_bigBrother = false;
        idleCalls = 0;
    }
    void TearDown() override
    {
        {
            ConsoleCapture quiet;
            sn_SetNetState(nSTANDALONE);
        }
        tConsole::RegisterIdleCallback(nullptr);
        st_SetSystemClock(nullptr);
        st_ResetFrameClock();
        sn_bigBrother = savedBigBrother_;
        sn_ResetReceiveState();
        ResetNetwork();
    }

    static void FakeClock(tTime &time)
    {
        fakeNow += 0.05;
        time.seconds = static_cast<int>(fakeNow);
        time.microseconds = static_cast<int>((fakeNow - time.seconds) * 1000000);
    }
    static inline double fakeNow = 0;

    static bool AbortOnThirdCall(bool)
    {
        return ++idleCalls >= 3;
    }
    static inline int idleCalls = 0;

    bool savedBigBrother_ = false;
};

TEST_F(ConnectTest, SilentServerTimesOutAfterFallingBackToTheOldRequest)
{
    FakeServer server(false);
    ConsoleCapture console;
    EXPECT_EQ(sn_Connect(server.Address(), Login_All), 1);
    EXPECT_EQ(sn_GetNetState(), nSTANDALONE);
    std::vector<unsigned short> types = server.Types();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), 11) << "\"login2\" first";
    EXPECT_EQ(types.back(), 6) << "then \"login1\"";
    EXPECT_TRUE(console.Contains("The server did not answer the login.")) << console.Text();
}

TEST_F(ConnectTest, UserAbortEndsTheLoginAtOnce)
{
    FakeServer server(false);
    tConsole::RegisterIdleCallback(&AbortOnThirdCall);
    ConsoleCapture console;
    EXPECT_EQ(sn_Connect(server.Address(), Login_All), 3);
    EXPECT_EQ(idleCalls, 3);
    EXPECT_EQ(sn_GetNetState(), nSTANDALONE);
    EXPECT_TRUE(console.Contains("The login was aborted.")) << console.Text();
    EXPECT_FALSE(console.Contains("The server did not answer the login.")) << console.Text();
    for (unsigned short type : server.Types())
        EXPECT_NE(type, 6) << "no fall-back after an abort";
}

TEST_F(ConnectTest, AcceptedLoginAsksForIdsAndSynchronisesTwice)
{
    FakeServer server(true);
    ConsoleCapture console;
    EXPECT_EQ(sn_Connect(server.Address(), Login_All), 0) << console.Text();
    EXPECT_EQ(sn_myNetID, 2);
    EXPECT_EQ(sn_GetNetState(), nCLIENT);

    std::string text = console.Text();
    const char *order[] = {"Logging in...", "Logged in as client 2.", "Synchronising with the server...",
                           "Relabelling objects...", "Synchronising again...", "Ready."};
    size_t at = 0;
    for (const char *line : order)
    {
        size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << text;
        if (found != std::string::npos)
            at = found;
    }

    // the first block of ids was asked for, and the barriers waited until
    // the server had acknowledged it
    std::vector<unsigned short> types = server.Types();
    EXPECT_NE(std::find(types.begin(), types.end(), 21), types.end()) << "\"id_req_handler\"";
    EXPECT_EQ(sn_Connections[0].ackPending, 0);
}

} // namespace
