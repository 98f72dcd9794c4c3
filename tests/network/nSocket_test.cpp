// Addresses, UDP sockets on 127.0.0.1, the listener's IP lists and the
// server's search for a free port.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "nNetwork.h"
#include "nReceive.h"
#include "nSocket.h"
#include "network/nTestSupport.h"
#include "support/free_ports.h"
#include "tools/test_support.h"
#include "tRecorder.h"

namespace
{
// ------------------------------------------------------------ addresses

TEST(AddressTest, TextForms)
{
    // An unset address prints its host as stars and its port as 0. The length of 16 is the size of
    // an IPv4 sockaddr_in, the form the socket calls take.
    nAddress fresh;
    EXPECT_STREQ(fresh.ToString().c_str(), "*.*.*.*:0");
    EXPECT_FALSE(fresh.IsSet());
    EXPECT_EQ(fresh.GetAddressLength(), 16);

    // The star form is also accepted as input. It gives host 0, the wildcard, while the port after
    // the colon is still read.
    nAddress any;
    EXPECT_EQ(any.FromString("*.*.*.*:4534"), 0);
    EXPECT_EQ(any.GetHost(), 0u);
    EXPECT_EQ(any.GetPort(), 4534);

    nAddress a;
    EXPECT_EQ(a.FromString("10.20.30.40:5000"), 0);
    EXPECT_STREQ(a.ToString().c_str(), "10.20.30.40:5000");
    // GetAddress appends to the string it is given instead of replacing it, and it leaves the port
    // out, so the prefix "host " survives.
    tString host("host ");
    a.GetAddress(host);
    EXPECT_STREQ(host.c_str(), "host 10.20.30.40");
    EXPECT_TRUE(a.IsSet());

    // malformed dotted forms change nothing
    for (const char *bad : {"1.2.3.999:5", "1.2.3:5", "1.2.3.4:99999", "1.2.3.4:-1", "99999999999.1.1.1:1"})
    {
        // The same object goes through all the bad texts, so a part written before the error was
        // noticed would show here and in the turns that follow.
        EXPECT_EQ(a.FromString(bad), -1) << bad;
        EXPECT_STREQ(a.ToString().c_str(), "10.20.30.40:5000") << bad;
    }

    // a dotted address without port keeps the port
    EXPECT_EQ(a.FromString("10.20.30.41"), 0);
    EXPECT_STREQ(a.ToString().c_str(), "10.20.30.41:5000");

    // FromString does not resolve names. It returns -1, prints the complaint to stderr, which is
    // captured here so it can be checked, and leaves the address as it was.
    testing::internal::CaptureStderr();
    EXPECT_EQ(a.FromString("localhost"), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: Invalid string representation ( IP:PORT ): localhost"), std::string::npos) << err;
    EXPECT_STREQ(a.ToString().c_str(), "10.20.30.41:5000");
}

TEST(AddressTest, DottedAddresses)
{
    struct Case
    {
        const char *text;
        const char *expected; // the address afterwards (it starts as 9.9.9.9:9)
    } cases[] = {
        {"1.2.3.4:80", "1.2.3.4:80"},
        {"1.2.3.4", "1.2.3.4:9"},
        {"1.2.3.1000", "9.9.9.9:9"}, // a part of four digits
        {"1.2.3.4x", "9.9.9.9:9"},   // a stray letter after a part
        {"1.2.3.256", "9.9.9.9:9"},
        {"255.255.255.255:65535", "255.255.255.255:65535"},
    };
    for (const Case &c : cases)
    {
        nAddress a;
        a.FromString("9.9.9.9:9");
        a.SetAddress(c.text);
        EXPECT_STREQ(a.ToString().c_str(), c.expected) << c.text;
    }
}

TEST(AddressTest, Compare)
{
    nAddress a, b, c;
    a.FromString("1.2.3.4:10");
    b.FromString("1.2.3.4:11");
    c.FromString("1.2.3.5:10");
    EXPECT_EQ(nAddress::Compare(a, b), 1);
    EXPECT_EQ(nAddress::Compare(a, c), -1);
    EXPECT_EQ(nAddress::Compare(a, a), 0);
}

TEST(AddressTest, HostNames)
{
    nAddress a;
    a.SetPort(77);
    a.SetHostname("127.0.0.1");
    EXPECT_STREQ(a.ToString().c_str(), "127.0.0.1:77");
    // What localhost resolves to depends on the machine, so the test asks for a set address and an
    // unchanged port, not for an exact text.
    a.SetHostname("localhost");
    EXPECT_EQ(a.GetPort(), 77);
    EXPECT_TRUE(a.IsSet());
    // The .invalid domain is reserved and never resolves. Unlike a failed FromString, a failed
    // lookup wipes the whole address, so the port 77 is lost too.
    a.SetHostname("no-such-host.invalid");
    EXPECT_STREQ(a.ToString().c_str(), "*.*.*.*:0"); // nothing found: reset
}

// The two classes match what Open does further down: EADDRINUSE maps to 0 and Open returns -1 so
// that a caller can try another port, while EADDRNOTAVAIL maps to 1 and Open throws
// PermanentError.
TEST(AddressTest, ErrorClassification)
{
    struct Case
    {
        int error;
        int expected;
    } cases[] = {
        {EFAULT, 1}, {ENOTSOCK, 1}, {ENOTSUP, 1},       {EAFNOSUPPORT, 1}, {EADDRNOTAVAIL, 1},
        {ECONNRESET, 1}, {EADDRINUSE, 0}, {EAGAIN, 0}, {ECONNREFUSED, 0}, {EINTR, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ANET_ClassifyError(c.error), c.expected) << c.error;
}

// ------------------------------------------------------------ sockets

class SocketTest : public ::testing::Test
{
protected:
    // The network layer keeps process-wide state, so it is reset on both sides of a test: before,
    // against leftovers of other suites, and after, for whatever runs next.
    void SetUp() override { ResetNetwork(); }
    void TearDown() override { ResetNetwork(); }
};

TEST_F(SocketTest, LoopbackSocketIsNonBlockingAndCloseOnExec)
{
    // Locals are destroyed in reverse order, so a capture declared before the sockets still
    // collects what they print while being destroyed.
    ConsoleCapture console;
    nSocket s;
    ASSERT_EQ(s.Open(Loopback()), 0);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_TRUE(console.Contains("Bound socket to 127.0.0.1:"));
    // Non-blocking is a status flag of the open file and close-on-exec a flag of the descriptor,
    // hence the two different fcntl queries.
    EXPECT_TRUE(fcntl(s.GetSocket(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(s.GetSocket(), F_GETFD) & FD_CLOEXEC);

    char buffer[16];
    nAddress from;
    EXPECT_EQ(s.Read(buffer, sizeof(buffer), from), -1); // nothing waiting: no block
    // A read that finds nothing must not be taken for a broken socket, so no closing line may
    // appear before the explicit Close.
    EXPECT_FALSE(console.Contains("Closing"));
    s.Close();
    EXPECT_TRUE(console.Contains("Closing socket bound to 127.0.0.1:"));
}

TEST_F(SocketTest, DatagramsBetweenTwoSockets)
{
    ConsoleCapture console;
    nSocket a, b;
    ASSERT_EQ(a.Open(Loopback()), 0);
    ASSERT_EQ(b.Open(Loopback()), 0);
    EXPECT_EQ(a.Write("hello", 5, b.GetAddress()), 5);

    char buffer[16] = {};
    nAddress from;
    int n = -1;
    // Read does not block, so select does the waiting: at most 100 turns of 20 ms, about 2
    // seconds. The set and the timeout are built anew in each turn because select overwrites the
    // set and, on Linux, the timeout as well.
    for (int i = 0; i < 100 && n < 0; ++i)
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(b.GetSocket(), &set);
        struct timeval tv = {0, 20000};
        select(b.GetSocket() + 1, &set, nullptr, nullptr, &tv);
        n = b.Read(buffer, sizeof(buffer), from);
    }
    EXPECT_EQ(n, 5);
    EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);
    // The sender reported by Read must equal the address the other socket is bound to, port
    // included, since Compare gives 0 only when both agree.
    EXPECT_EQ(nAddress::Compare(from, a.GetAddress()), 0);
    EXPECT_TRUE(b.CheckNewConnection());
}

TEST_F(SocketTest, BatchedAndPlainReadsHandOutTheSameDatagramsInOrder)
{
    ConsoleCapture quiet;
    for (bool batched : {true, false})
    {
        // The switch is static and applies to all sockets, so it is set before the sockets of this
        // round are opened.
        nSocket::SetBatchedCalls(batched);
        nSocket a, b;
        ASSERT_EQ(a.Open(Loopback()), 0);
        ASSERT_EQ(b.Open(Loopback()), 0);
        // more than one batch; empty ones; one larger than the read
        std::vector<int> sizes;
        // The sizes run from 0 to 39, with every i that leaves 3 modulo 7 replaced by an empty
        // datagram: 3, 10, 17, 24, 31 and 38. With the large one added below, 41 datagrams are
        // sent.
        for (int i = 0; i < 40; ++i)
            sizes.push_back(i % 7 == 3 ? 0 : i);
        sizes.push_back(5000);
        for (size_t i = 0; i < sizes.size(); ++i)
        {
            // Each datagram is filled with its own index, so the first byte tells the reader which
            // one it got.
            std::vector<char> d(static_cast<size_t>(sizes[i]), static_cast<char>(i));
            ASSERT_EQ(a.Write(d.data(), sizes[i], b.GetAddress()), sizes[i]);
        }

        std::vector<int> got;
        std::vector<char> buffer(4000);
        nAddress from;
        for (int waits = 0; got.size() < sizes.size() && waits < 100; ++waits)
        {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(b.GetSocket(), &set);
            struct timeval tv = {0, 50000};
            select(b.GetSocket() + 1, &set, nullptr, nullptr, &tv);
            int n;
            // The comparison includes 0 because an empty datagram is a valid result; -1 is what
            // says that nothing is waiting. With > 0 the loop would stop at index 3.
            while ((n = b.Read(buffer.data(), 4000, from)) >= 0)
            {
                size_t i = got.size();
                got.push_back(n);
                EXPECT_EQ(nAddress::Compare(from, a.GetAddress()), 0) << batched << " " << i;
                // An empty datagram leaves the buffer as the previous read filled it, so its first
                // byte proves nothing.
                if (n > 0)
                {
                    EXPECT_EQ(buffer[0], static_cast<char>(i)) << batched << " " << i;
                }
            }
        }
        std::vector<int> expected = sizes;
        expected.back() = 4000; // cut to the reader's buffer
        EXPECT_EQ(got, expected) << (batched ? "batched" : "plain");
        // The 1000 bytes cut off the last datagram are gone and must not turn up as a further
        // read.
        EXPECT_EQ(b.Read(buffer.data(), 4000, from), -1);
    }
    // Batching is switched back on because the setting outlives this test.
    nSocket::SetBatchedCalls(true);
}

// every datagram waiting at the socket, as its first byte
std::vector<int> FirstBytes(nSocket &at, size_t expected)
{
    std::vector<int> got;
    char buffer[4000];
    nAddress from;
    // Gives up after 100 waits of 50 ms, about 5 seconds, so a lost datagram ends in a failed
    // comparison and not in a hang. With nothing expected it returns at once.
    for (int waits = 0; got.size() < expected && waits < 100; ++waits)
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(at.GetSocket(), &set);
        struct timeval tv = {0, 50000};
        select(at.GetSocket() + 1, &set, nullptr, nullptr, &tv);
        int n;
        // An empty datagram would end this inner loop like an empty socket does, so callers must
        // send at least one byte. The cast keeps the values in 0 to 255, so they compare equal to
        // the indexes sent.
        while ((n = at.Read(buffer, sizeof(buffer), from)) > 0)
            got.push_back(static_cast<unsigned char>(buffer[0]));
    }
    return got;
}

TEST_F(SocketTest, BatchedAndPlainWritesDeliverEveryDatagramInOrder)
{
    ConsoleCapture quiet;
    for (bool batched : {true, false})
    {
        nSocket::SetBatchedCalls(batched);
        nSocket a, x, y;
        ASSERT_EQ(a.Open(Loopback()), 0);
        ASSERT_EQ(x.Open(Loopback()), 0);
        ASSERT_EQ(y.Open(Loopback()), 0);
        std::vector<int> toX, toY;
        // From here until EndWriteBatch, batched writes are collected and go out when 64 have
        // gathered. With batching off the pair has no effect on when a datagram leaves.
        nSocket::BeginWriteBatch();
        // more than one batch, to two receivers, sizes varying
        for (int i = 0; i < 100; ++i)
        {
            // The product is reduced before 1 is added, so sizes lie between 1 and 700 and are
            // never 0. For i = 54 it is 702 % 700 + 1 = 3.
            std::vector<char> d(static_cast<size_t>(1 + i * 13 % 700), static_cast<char>(i));
            nSocket &to = i % 3 ? x : y;
            // Write reports the full size even for a datagram that is still held back in the
            // batch. Indexes divisible by 3 go to y, which makes 34 for y and 66 for x.
            EXPECT_EQ(a.Write(d.data(), static_cast<int>(d.size()), to.GetAddress()), static_cast<int>(d.size()));
            (i % 3 ? toX : toY).push_back(i);
        }
        // loopback delivers at once: only the first full batch has gone out
        char probe[4000];
        nAddress from;
        int waiting = 0;
        while (y.Read(probe, sizeof(probe), from) > 0)
            ++waiting;
        // The first 64 writes are the indexes 0 to 63, and 0, 3, up to 63 make 22 datagrams for y.
        // Unbatched, all 34 have arrived.
        EXPECT_EQ(waiting, batched ? 22 : 34) << "sent before the batch ended"; // 64 of 100 / all
        nSocket::EndWriteBatch();

        std::vector<int> gotX = FirstBytes(x, toX.size());
        // The probe loop has already taken the first datagrams from y, so the rest is compared
        // with the tail of toY. In the plain round that rest is empty.
        std::vector<int> gotY = FirstBytes(y, toY.size() - waiting);
        EXPECT_EQ(gotX, toX) << (batched ? "batched" : "plain");
        EXPECT_EQ(gotY, std::vector<int>(toY.begin() + waiting, toY.end())) << (batched ? "batched" : "plain");
    }
    nSocket::SetBatchedCalls(true);
}

TEST_F(SocketTest, AddressInUseIsTransient)
{
    ConsoleCapture console;
    nSocket first;
    ASSERT_EQ(first.Open(Loopback()), 0);
    nSocket second;
    // A taken port is reported by the return value, not by an exception, and the failed socket is
    // not left open.
    EXPECT_EQ(second.Open(first.GetAddress()), -1);
    EXPECT_FALSE(second.IsOpen());
}

TEST_F(SocketTest, ForeignAddressIsAPermanentError)
{
    ConsoleCapture console;
    nAddress foreign;
    foreign.FromString("192.0.2.1:4534"); // a documentation network, never local
    nSocket s;
    try
    {
        s.Open(foreign);
        // Reached only when Open returns normally. An exception of another type is not caught here
        // and makes the test fail through the framework.
        FAIL() << "binding to a foreign address must fail";
    }
    catch (nSocket::PermanentError &e)
    {
        EXPECT_STREQ(e.GetName().c_str(), "Permanent network error");
        EXPECT_STREQ(e.GetDescription().c_str(),
                     "Unable to bind to 192.0.2.1:4534 because that is not an address of the local machine.");
    }
    EXPECT_FALSE(s.IsOpen());
    EXPECT_STREQ(nSocket::PermanentError().GetDescription().c_str(), "No details available");
}

// A descriptor has one owner. Copy construction and assignment both take it away from the source,
// so it cannot be closed twice, and code that copies a socket must not go on using the original.
TEST_F(SocketTest, CopyingMovesTheDescriptor)
{
    ConsoleCapture console;
    nSocket a;
    ASSERT_EQ(a.Open(Loopback()), 0);
    int fd = a.GetSocket();
    nSocket b(a);
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.GetSocket(), fd);
    nSocket c;
    c = b;
    EXPECT_FALSE(b.IsOpen());
    EXPECT_EQ(c.GetSocket(), fd);
    // Closing an emptied source must do nothing. If it still held the number, it would close the
    // descriptor that c now owns and print a closing line.
    a.Close();
    b.Close();
    EXPECT_FALSE(console.Contains("Closing")); // the sources had nothing to close
}

TEST_F(SocketTest, TrafficTravelsThroughTheDebugRecording)
{
    ConsoleCapture console;
    TempDir dir("vx-socket");
    std::string path = dir / "network_socket_test.vxrec";
    std::string boundA, boundB;
    {
        testing::internal::CaptureStdout(); // "Recording!"
        tFileRecording recording(path.c_str());
        testing::internal::GetCapturedStdout();
        nSocket a, b;
        ASSERT_EQ(a.Open(Loopback()), 0);
        ASSERT_EQ(b.Open(Loopback()), 0);
        boundA = a.GetAddress().ToString().c_str();
        boundB = b.GetAddress().ToString().c_str();
        // The second byte is above 127 on purpose: 0xE9 is 233, which the recording stores as the
        // signed number 233 - 256 = -23.
        a.Write("\x01\xE9", 2, b.GetAddress());
        char buffer[16];
        nAddress from;
        int n = -1;
        for (int i = 0; i < 1500 && n < 0; ++i) // 30 s at most
        {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(b.GetSocket(), &set);
            struct timeval tv = {0, 20000};
            // only a read that finds the datagram goes into the recording
            if (select(b.GetSocket() + 1, &set, nullptr, nullptr, &tv) > 0)
                n = b.Read(buffer, sizeof(buffer), from);
        }
        ASSERT_EQ(n, 2);
        // A read that finds nothing is recorded as well, and the playback below has to repeat it
        // at the same place.
        EXPECT_EQ(b.Read(buffer, sizeof(buffer), from), -1);
        // The recording is ended before its file is opened for reading below.
        recording.Stop();
    }

    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\nBIND 0 " + boundA), std::string::npos) << text;
    // the count, the sender and every byte as a signed number
    EXPECT_NE(text.find("\nREAD 2 " + boundA + " 1 -23\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nREAD -1\nNETERROR 0"), std::string::npos) << text;

    // a playback answers from the recording, without any real traffic
    {
        // The playback hands out results in recorded order, so this block has to repeat the calls
        // above: two opens, a write, a read with data and a read without. The opening order
        // decides that c stands for a and d for b.
        tFilePlayback playback(path.c_str());
        playback.AdvanceSection();
        nSocket c, d;
        ASSERT_EQ(c.Open(Loopback()), 0);
        ASSERT_EQ(d.Open(Loopback()), 0);
        EXPECT_STREQ(d.GetAddress().ToString().c_str(), boundB.c_str());
        // The recorded run got 2 from the same kind of write; here the call returns 0.
        EXPECT_EQ(c.Write("zz", 2, d.GetAddress()), 0); // nothing is sent during a playback
        char buffer[16] = {};
        nAddress from;
        EXPECT_EQ(d.Read(buffer, sizeof(buffer), from), 2);
        EXPECT_EQ(buffer[0], 1);
        EXPECT_EQ(static_cast<unsigned char>(buffer[1]), 0xE9);
        EXPECT_STREQ(from.ToString().c_str(), boundA.c_str());
        EXPECT_EQ(d.Read(buffer, sizeof(buffer), from), -1);
    }
    // Later tests need real sockets again, so the recorder's state is reset once the playback
    // object is gone.
    st_ResetRecorderStateForTests();
}

// ------------------------------------------------------------ listener

// a port p such that p and p + 1 are free on every address, and stay out of
// reach of other sockets and test processes
unsigned int FreePortPair()
{
    return vxtest::FreeUdpPortBlock(2);
}

// These tests drive the global network system, so its listener and control socket have to be shut
// down after each test, before the base class resets the rest. The capture in TearDown swallows
// the lines printed meanwhile; the test's own capture has ended by then.
class ListenerTest : public SocketTest
{
protected:
    void TearDown() override
    {
        ConsoleCapture quiet;
        sn_BasicNetworkSystem.Shutdown();
        SocketTest::TearDown();
    }
    nSocketListener &Listener() { return sn_BasicNetworkSystem.AccessListener(); }
};

TEST_F(ListenerTest, IpLists)
{
    ConsoleCapture console;
    unsigned int port = FreePortPair();
    // The number after a colon is added to the port from SetPort, so "ANY:1" binds port + 1. A
    // plain list needs every entry to bind, while ONEOF and RELAXED both accept the duplicate and
    // end up with one socket.
    struct Case
    {
        const char *list;
        bool ok;
        int sockets;
        int firstPortOffset;
    } cases[] = {
        {"ANY", true, 1, 0},
        {"ANY:1", true, 1, 1},
        {"127.0.0.1 127.0.0.1", false, 0, 0}, // the second cannot bind: the list fails
        {"ONEOF 127.0.0.1 127.0.0.1", true, 1, 0},
        {"RELAXED 127.0.0.1 127.0.0.1", true, 1, 0},
        {"127.0.0.1 127.0.0.1:1", true, 2, 0},
    };
    for (const Case &c : cases)
    {
        Listener().SetIpList(tString(c.list));
        Listener().SetPort(port);
        EXPECT_EQ(Listener().Listen(true), c.ok) << c.list;
        EXPECT_EQ(Listener().Size(), c.sockets) << c.list;
        if (c.sockets > 0)
        {
            EXPECT_EQ(Listener().begin()->GetAddress().GetPort(), static_cast<int>(port) + c.firstPortOffset);
        }
        // The port has to be released here because the next case binds the same one.
        Listener().Listen(false);
        EXPECT_EQ(Listener().Size(), 0);
    }
}

TEST_F(ListenerTest, ForeignAddressUnlessErrorsAreIgnored)
{
    ConsoleCapture console;
    Listener().SetPort(FreePortPair());
    Listener().SetIpList(tString("192.0.2.1"));
    EXPECT_THROW(Listener().Listen(true), nSocket::PermanentError);
    EXPECT_EQ(Listener().Size(), 0);

    Listener().SetIpList(tString("IGNOREERRORS 192.0.2.1 127.0.0.1"));
    EXPECT_TRUE(Listener().Listen(true));
    EXPECT_EQ(Listener().Size(), 1);
    EXPECT_TRUE(console.Contains("sn_SetNetState: can't setup listening socket. Reason given:\n"));
    EXPECT_TRUE(console.Contains("Permanent network error: Unable to bind to 192.0.2.1:"));
    EXPECT_TRUE(console.Contains("Ignoring on user request."));

    Listener().SetIpList(tString("no-such-host.invalid"));
    EXPECT_THROW(Listener().Listen(true), nSocket::PermanentError);
    Listener().SetIpList(tString("IGNOREERRORS no-such-host.invalid"));
    // With errors ignored, Listen reports success even though the list names nothing but a host
    // that cannot be resolved.
    EXPECT_TRUE(Listener().Listen(true));
    EXPECT_TRUE(console.Contains("ANET_ListenOn: Could not resolve no-such-host.invalid to bind socket to its IPs."));
}

TEST_F(ListenerTest, AddressInUseMovesOnToTheNextPort)
{
    ConsoleCapture console;
    unsigned int port = FreePortPair();
    nSocket taken;
    nAddress any;
    // The host stays unset, so the socket takes the port on all addresses and the list ANY cannot
    // bind it a second time.
    any.SetPort(static_cast<int>(port));
    ASSERT_EQ(taken.Open(any), 0);

    int savedServerPort = sn_serverPort;
    sn_serverPort = static_cast<int>(port);
    // sn_Listen takes the port by reference and leaves in it the one it could bind, here one above
    // the wish.
    unsigned int tried = port;
    EXPECT_TRUE(sn_Listen(tried, tString("ANY")));
    EXPECT_EQ(tried, port + 1);
    EXPECT_TRUE(console.Contains("sn_SetNetState: Unable to open accept socket on desired port " +
                                 std::to_string(port) + ", Trying next ports...\n"));
    EXPECT_TRUE(console.Contains("Bound socket to *.*.*.*:" + std::to_string(port + 1) + "."));
    sn_serverPort = savedServerPort;
}

TEST_F(ListenerTest, GivingUpRestoresThePort)
{
    ConsoleCapture console;
    int savedServerPort = sn_serverPort;
    unsigned int port = FreePortPair();
    // The range to search is tied to sn_serverPort. A wish 100 above it lies outside, so the
    // search gives up and the caller's variable keeps its value.
    sn_serverPort = static_cast<int>(port) - 100; // no port left in the range
    unsigned int tried = port;
    EXPECT_FALSE(sn_Listen(tried, tString("ANY")));
    EXPECT_EQ(tried, port);
    EXPECT_TRUE(console.Contains("sn_SetNetState: Giving up setting up listening sockets for IP list ANY.\n"));

    // The port is within the range again, so now the address causes the failure. sn_Listen catches
    // the permanent error, prints it and returns false, whereas the listener's own Listen throws.
    sn_serverPort = static_cast<int>(port);
    EXPECT_FALSE(sn_Listen(tried, tString("192.0.2.1")));
    // (lines may carry a decoration in front, so each is checked alone)
    EXPECT_TRUE(console.Contains("sn_SetNetState: can't setup listening sockets. Reason given:\n"));
    EXPECT_TRUE(console.Contains("Permanent network error: Unable to bind to 192.0.2.1:"));
    sn_serverPort = savedServerPort;
}

TEST_F(ListenerTest, ServerStateOpensAndClosesThePort)
{
    ConsoleCapture console;
    int savedServerPort = sn_serverPort;
    unsigned int port = FreePortPair();
    sn_serverPort = static_cast<int>(port);
    sn_SetNetState(nSERVER);
    EXPECT_EQ(sn_GetNetState(), nSERVER);
    EXPECT_TRUE(console.Contains("Bound socket to *.*.*.*:" + std::to_string(port) + "."));
    EXPECT_NE(sn_Connections[0].socket, nullptr);
    EXPECT_EQ(sn_BasicNetworkSystem.GetListener().Size(), 1);
    EXPECT_EQ(sn_GetServerPort(), port);

    // the control socket wakes the wait when something arrives
    EXPECT_FALSE(sn_BasicNetworkSystem.Select(0.01f));
    nSocket client;
    client.Open(Loopback());
    nAddress server = Loopback(static_cast<int>(port));
    client.Write("x", 1, server);
    // The 5 seconds are an upper limit; the wait ends as soon as the datagram is seen.
    EXPECT_TRUE(sn_BasicNetworkSystem.Select(5));

    // Leaving the server state must close the listening sockets and the control socket, and clear
    // slot 0, which would otherwise still refer to a closed socket.
    sn_SetNetState(nSTANDALONE);
    EXPECT_EQ(sn_BasicNetworkSystem.GetListener().Size(), 0);
    EXPECT_FALSE(sn_BasicNetworkSystem.GetControlSocket().IsOpen());
    EXPECT_EQ(sn_Connections[0].socket, nullptr);
    sn_serverPort = savedServerPort;
}
TEST_F(ListenerTest, TheControlSocketIsReadOnlyWhenAWaitSawInputThere)
{
    ConsoleCapture console;
    int savedServerPort = sn_serverPort;
    sn_serverPort = static_cast<int>(FreePortPair());
    sn_SetNetState(nSERVER);
    const nSocket &control = sn_BasicNetworkSystem.GetControlSocket();
    ASSERT_EQ(sn_Connections[0].socket, &control);
    // Polling the descriptor directly shows whether input is there without reading it and without
    // going through Select, whose result decides what the next discard does.
    auto waiting = [&control](int ms) {
        pollfd p{control.GetSocket(), POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    };

    // the wait found the socket empty: what arrives after it stays there
    EXPECT_FALSE(sn_BasicNetworkSystem.Select(0.01f));
    nSocket client;
    client.Open(Loopback());
    client.Write("x", 1, Loopback(control.GetAddress().GetPort()));
    // Makes sure the datagram has arrived before the discard. Otherwise the check after it could
    // pass merely because the datagram came late.
    ASSERT_TRUE(waiting(5000));
    sn_DiscardFromControlSocket();
    EXPECT_TRUE(waiting(0));

    // a wait that sees it lets the next discard read it, once
    EXPECT_TRUE(sn_BasicNetworkSystem.Select(5));
    sn_DiscardFromControlSocket();
    EXPECT_FALSE(waiting(0));
    // The discard above used up what the wait had seen. Without a new Select, "y" has to stay in
    // the socket although it is readable.
    client.Write("y", 1, Loopback(control.GetAddress().GetPort()));
    ASSERT_TRUE(waiting(5000));
    sn_DiscardFromControlSocket();
    EXPECT_TRUE(waiting(0));

    sn_SetNetState(nSTANDALONE);
    sn_serverPort = savedServerPort;
}

// The frame's wait watches one more descriptor (the console's): input there
// ends the wait without counting as network input, and a wait that found it
// empty says so. A receive pass is known until the next wait.
TEST_F(ListenerTest, TheWaitWatchesOneMoreDescriptorAndKnowsWhatWasReceived)
{
    ConsoleCapture console;
    int savedServerPort = sn_serverPort;
    unsigned int port = FreePortPair();
    sn_serverPort = static_cast<int>(port);
    sn_SetNetState(nSERVER);
    // The pipe plays the console: lines are written to fds[1], and the wait watches fds[0].
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    nSocket client;
    client.Open(Loopback());

    struct
    {
        bool line, datagram;
        float seconds;
        bool network, watchedReady;
    } const cases[] = {
        {false, false, 0.01f, false, false}, // the time ran out: nothing anywhere
        {true, false, 5, false, true},       // a console line alone ends the wait
        {false, true, 5, true, false},       // a datagram, the console empty
        {true, true, 5, true, true},
    };
    for (auto const &c : cases)
    {
        if (c.line)
        {
            ASSERT_EQ(::write(fds[1], "l\n", 2), 2);
        }
        if (c.datagram)
        {
            client.Write("x", 1, Loopback(static_cast<int>(port)));
            // Waits until the datagram is readable. In the last case Select could otherwise end on
            // the console line alone and report no network input.
            pollfd p{sn_BasicNetworkSystem.GetListener().begin()->GetSocket(), POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 5000), 1);
        }
        // Starts with the opposite of the expected value, so the check fails if Select does not
        // write to it.
        bool watchedReady = !c.watchedReady;
        EXPECT_EQ(sn_BasicNetworkSystem.Select(c.seconds, fds[0], watchedReady), c.network) << c.line << c.datagram;
        EXPECT_EQ(watchedReady, c.watchedReady) << c.line << c.datagram;
        // Each new wait clears the mark that sn_Receive set in the previous turn. sn_Receive also
        // takes the datagram out, so the next wait starts from an empty socket.
        EXPECT_FALSE(sn_BasicNetworkSystem.ReceivedSinceWait());
        sn_Receive();
        EXPECT_TRUE(sn_BasicNetworkSystem.ReceivedSinceWait());
        char drained[8];
        if (c.line)
        {
            // Select does not read the watched descriptor. The two bytes have to be removed here,
            // or the next case would find its console ready.
            ASSERT_EQ(::read(fds[0], drained, sizeof(drained)), 2);
        }
    }
    // without a descriptor to watch nothing is known about one
    bool watchedReady = false;
    EXPECT_FALSE(sn_BasicNetworkSystem.Select(0.01f, -1, watchedReady));
    // Not knowing is reported as ready, so a caller does not skip its input on the strength of a
    // wait that never looked.
    EXPECT_TRUE(watchedReady);

    ::close(fds[0]);
    ::close(fds[1]);
    sn_SetNetState(nSTANDALONE);
    sn_serverPort = savedServerPort;
}

// Client slots keep a plain pointer to a listener socket. The listener must therefore keep the
// socket object in place while it closes, reopens, grows or fails to open; otherwise the pointer
// would dangle.
TEST_F(ListenerTest, SlotsKeepAUsableSocketAcrossReopening)
{
    ConsoleCapture console;
    unsigned int port = FreePortPair();
    Listener().SetIpList(tString("127.0.0.1"));
    Listener().SetPort(port);
    ASSERT_TRUE(Listener().Listen(true));
    const nSocket *slot = &*Listener().begin(); // what a client slot holds

    // reopened with more sockets than before: the slot's socket is the
    // reopened one on the same port
    Listener().Listen(false);
    EXPECT_FALSE(slot->IsOpen());
    Listener().SetIpList(tString("127.0.0.1 127.0.0.1:1"));
    Listener().SetPort(port);
    ASSERT_TRUE(Listener().Listen(true));
    // The list has grown from one socket to two, and its first element still has the same address
    // in memory, now with a new open descriptor.
    EXPECT_EQ(&*Listener().begin(), slot);
    ASSERT_TRUE(slot->IsOpen());
    EXPECT_EQ(slot->GetAddress().GetPort(), static_cast<int>(port));
    nSocket client;
    client.Open(Loopback());
    EXPECT_EQ(slot->Write("x", 1, client.GetAddress()), 1);

    // reopening fails (the port is taken): the slot's socket is closed, and
    // writing through it fails without harm
    Listener().Listen(false);
    nSocket thief;
    // Holds the very address and port the listener wants, so the next Listen fails with a
    // transient error and returns false.
    ASSERT_EQ(thief.Open(Loopback(static_cast<int>(port))), 0);
    Listener().SetIpList(tString("127.0.0.1"));
    Listener().SetPort(port);
    EXPECT_FALSE(Listener().Listen(true));
    EXPECT_EQ(Listener().Size(), 0);
    EXPECT_FALSE(slot->IsOpen());
    EXPECT_EQ(slot->Write("x", 1, client.GetAddress()), -1);
    nAddress from;
    char buffer[4];
    EXPECT_EQ(slot->Read(buffer, sizeof(buffer), from), -1);
}
} // namespace
