// Anti-spoofing cookies, the cookie answer and the per-host flood test.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "nAntiSpoof.h"
#include "nMachine.h"
#include "nMessage.h"
#include "nReceive.h"
#include "nServerInfo.h"
#include "login_support.h"
#include "nTestSupport.h"
#include "nDescriptor.h"

namespace
{
double sn_now = 5000;
double Clock()
{
    return sn_now;
}

const unsigned char sn_key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

class CookieTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { LoadEnglishOnce(); }
    void SetUp() override
    {
        ResetLoginRoad();
        nMachine::SetClock(&Clock);
        sn_now = 5000;
        sn_SynSetKeyForTests(sn_key, 12345);
    }
    void TearDown() override
    {
        nMachine::ClearAll();
        nMachine::SetClock(nullptr);
        sn_SynResetForTests();
        ResetNetwork();
    }
};

nAddress At(unsigned int host, int port)
{
    nAddress a;
    a.SetHost(host);
    a.SetPort(port);
    return a;
}
} // namespace

TEST_F(CookieTest, CookiesDependOnAddressPortWindowAndKey)
{
    nCookie a, b, c, d, e;
    int t = sn_SynTimestamp();
    sn_SynGenerateCookie(t, At(0x0A000001, 4534), a);
    sn_SynGenerateCookie(t, At(0x0A000001, 4534), b);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);

    sn_SynGenerateCookie(t, At(0x0A000001, 4535), c);
    EXPECT_FALSE(a.first == c.first && a.second == c.second) << "the port counts";
    sn_SynGenerateCookie(t + 1, At(0x0A000001, 4534), d);
    EXPECT_FALSE(a.first == d.first && a.second == d.second) << "the window counts";

    unsigned char other[16] = {9};
    sn_SynSetKeyForTests(other, 12345);
    sn_SynGenerateCookie(t, At(0x0A000001, 4534), e);
    EXPECT_FALSE(a.first == e.first && a.second == e.second) << "the secret counts";
}

TEST_F(CookieTest, NumbersStayInTheirRanges)
{
    for (unsigned int host = 1; host < 3000; ++host)
    {
        nCookie c;
        sn_SynGenerateCookie(static_cast<int>(host * 7919), At(host, static_cast<int>(host % 65536)), c);
        EXPECT_GE(c.first, 1);
        EXPECT_LE(c.first, 65534);
        EXPECT_GE(c.second, 1);
        EXPECT_LE(c.second, 32627);
    }
}

TEST_F(CookieTest, EchoIsValidForTheCurrentAndThePreviousWindowOnly)
{
    nAddress from = At(0x0A000001, 999);
    nCookie c;
    sn_SynGenerateCookie(sn_SynTimestamp(), from, c);
    EXPECT_TRUE(sn_SynCheckCookie(from, c.first, c.second));
    EXPECT_FALSE(sn_SynCheckCookie(from, c.second, c.first));
    EXPECT_FALSE(sn_SynCheckCookie(At(0x0A000002, 999), c.first, c.second));

    int start = sn_SynTimestamp();
    while (sn_SynTimestamp() == start)
        sn_now += 1;
    EXPECT_TRUE(sn_SynCheckCookie(from, c.first, c.second)) << "the next window still accepts it";
    sn_now += 16;
    EXPECT_FALSE(sn_SynCheckCookie(from, c.first, c.second)) << "two windows later it is refused";
}

TEST_F(CookieTest, AnswerOfExactlyTwoRightWordsMarksTheAddressAndPortTrusted)
{
    peers[33] = At(0x0A000009, 1234);
    nCookie c;
    sn_SynGenerateCookie(sn_SynTimestamp(), peers[33], c);

    struct Case
    {
        std::vector<unsigned short> words;
        bool trusted;
    } cases[] = {
        {{}, false},
        {{c.first}, false},
        {{c.first, c.second, 0}, false},
        {{static_cast<unsigned short>(c.first + 1), c.second}, false},
        {{c.first, c.second}, true},
    };
    for (const Case &k : cases)
    {
        nMachine::ClearAll();
        nMessage *m = new nMessage(*nDescriptor::Find(1));
        tJUST_CONTROLLED_PTR<nMessage> hold(m);
        for (unsigned short w : k.words)
            m->Write(w);
        sn_SynCookieAnswer(*m);
        nMachine *machine = nMachine::Find(peers[33]);
        EXPECT_EQ(machine && machine->IsTrusted(1234), k.trusted) << k.words.size();
        EXPECT_FALSE(machine && machine->IsTrusted(1235)) << "another port of the host";
    }
}

TEST_F(CookieTest, FloodTestRefusesTheTwelfthDatagramWithinASecond)
{
    ConsoleCapture console;
    nMachine &m = sn_LookupMachine(At(0x0A000003, 1));
    for (int i = 1; i <= 11; ++i)
    {
        sn_now += 0.01;
        EXPECT_FALSE(FloodProtection(m, 1)) << i;
    }
    sn_now += 0.01;
    EXPECT_TRUE(FloodProtection(m, 1));
    EXPECT_TRUE(console.Contains("Flood protection bans 10.0.0.3 after 10 pings in 0.11 seconds.\n"))
        << console.Text();

    // the ban lifts once every checked span is four times its minimum
    console.Clear();
    sn_now += 1000;
    EXPECT_FALSE(FloodProtection(m, 1));
    EXPECT_TRUE(console.Contains("Flood protection ban of 10.0.0.3 removed.\n")) << console.Text();

    // a factor of 0 never reports a flood
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(FloodProtection(m, 0));
}

TEST_F(CookieTest, FifteenQueriesEvenlySpacedWithinASecondGetElevenAnswers)
{
    // the twelfth query within one second is the first refused, however the
    // eleven spans before it are spread; the ban line names ten pings
    struct Case
    {
        double spacing;
        const char *span; // the ban line's span, cut to hundredths
    } const cases[] = {{0.030, " pings in 0.3"}, {0.048, " pings in 0.52 seconds.\n"}};
    unsigned int host = 0x0A000010;
    for (Case const &c : cases)
    {
        ConsoleCapture console;
        nMachine &m = sn_LookupMachine(At(++host, 1));
        double const start = sn_now;
        int answered = 0, firstRefused = 0;
        for (int i = 1; i <= 15; ++i)
        {
            sn_now = start + (i - 1) * c.spacing;
            if (!IndividualConnectionFloodProtection(&m, 33, 1))
                ++answered;
            else if (!firstRefused)
                firstRefused = i;
        }
        EXPECT_EQ(answered, 11) << c.spacing;
        EXPECT_EQ(firstRefused, 12) << c.spacing;
        EXPECT_TRUE(console.Contains(" after 10 pings in ")) << console.Text();
        EXPECT_TRUE(console.Contains(c.span)) << console.Text();
        sn_now += 1000;
    }
}

TEST_F(CookieTest, ProgramWideRecordIsNamedEveryone)
{
    ConsoleCapture console;
    nMachine everyone;
    bool flood = false;
    for (int i = 0; i < 20 && !flood; ++i)
        flood = FloodProtection(everyone, 1);
    EXPECT_TRUE(flood);
    EXPECT_TRUE(console.Contains("Flood protection bans everyone after")) << console.Text();
}

TEST_F(CookieTest, PerHostTestIsFiveTimesMoreLenientInTurtleMode)
{
    // with factor 0.2 (turtle mode) ten datagrams may span 0.2 s instead of
    // 1 s; 12 datagrams 0.05 s apart (0.5 s for the last ten) pass then
    nMachine &m = sn_LookupMachine(At(0x0A000004, 1));
    EXPECT_FALSE(sn_TurtleModeActive());
    bool flood = false;
    for (int i = 0; i < 12; ++i)
    {
        sn_now += 0.05;
        ConsoleCapture quiet;
        flood = IndividualConnectionFloodProtection(&m, 33, 1) || flood;
    }
    EXPECT_TRUE(flood) << "outside turtle mode the full factor applies";

    sn_forceTurtleMode = true;
    LoopbackPeer listen(33);
    rec_peer(33); // switches turtle mode on (forced)
    sn_forceTurtleMode = false;
    ASSERT_TRUE(sn_TurtleModeActive());
    nMachine &n = sn_LookupMachine(At(0x0A000005, 1));
    flood = false;
    for (int i = 0; i < 12; ++i)
    {
        sn_now += 0.05;
        ConsoleCapture quiet;
        flood = IndividualConnectionFloodProtection(&n, 33, 1) || flood;
    }
    EXPECT_FALSE(flood);
    sn_ResetReceiveState();
}

TEST_F(CookieTest, ProvenPortsAreJudgedEachOnItsOwnApartFromTheirHost)
{
    // the ports of one NAT address, each proven (as many as a host keeps),
    // send three datagrams each within a second: none is a flood, and the
    // host's own record
    // (which judges its unproven traffic) has counted none of them
    ConsoleCapture console;
    unsigned int const host = 0x0A000020;
    nMachine &m = sn_LookupMachine(At(host, 1));
    int const last = 2000 + sn_trustedPorts - 1;
    for (int port = 2000; port <= last; ++port)
        m.SetTrusted(static_cast<unsigned int>(port));
    for (int round = 0; round < 3; ++round)
        for (int port = 2000; port <= last; ++port)
        {
            sn_now += 0.01;
            EXPECT_FALSE(ProvenConnectionFloodProtection(m, At(host, port), 1)) << port;
        }
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(IndividualConnectionFloodProtection(&m, 33, 1)) << i;

    // one proven port that floods is banned itself, named with its port
    bool flood = false;
    for (int i = 0; i < 12; ++i)
    {
        sn_now += 0.01;
        flood = ProvenConnectionFloodProtection(m, At(host, last), 1) || flood;
    }
    EXPECT_TRUE(flood);
    EXPECT_TRUE(console.Contains("Flood protection bans 10.0.0.32:" + std::to_string(last) + " after "))
        << console.Text();
    EXPECT_FALSE(ProvenConnectionFloodProtection(m, At(host, 2000), 1)) << "another port";
}

namespace
{
// The ports named by the flood ban lines of the console text: one for a
// whole line, the count for a counted one.
int BannedPortsInLines(const std::string &text, const char *whole)
{
    int ports = 0;
    size_t at = 0;
    while ((at = text.find("Flood protection ", at)) != std::string::npos)
    {
        size_t const end = text.find('\n', at);
        std::string const line = text.substr(at, end - at);
        size_t const more = line.find(" more ports of ");
        if (more != std::string::npos)
            ports += std::stoi(line.substr(line.rfind(' ', more - 1) + 1));
        else if (line.find(whole) != std::string::npos)
            ++ports;
        at = end;
    }
    return ports;
}

int Lines(const std::string &text)
{
    int lines = 0;
    for (size_t at = 0; (at = text.find("Flood protection ", at)) != std::string::npos; ++at)
        ++lines;
    return lines;
}

// Proves the port and floods it with datagrams the step apart (by default
// twelve within 0.12 s: the twelfth is refused and bans the port).
bool ProveAndFlood(nMachine &m, unsigned int host, int port, int datagrams = 12, double step = 0.01)
{
    m.SetTrusted(static_cast<unsigned int>(port));
    bool flood = false;
    for (int i = 0; i < datagrams; ++i)
    {
        sn_now += step;
        flood = ProvenConnectionFloodProtection(m, At(host, port), 1) || flood;
    }
    return flood;
}
} // namespace

TEST_F(CookieTest, APortsBanOutlivesItsProofBeingPushedOutAndLastsItsTime)
{
    // the port floods hard (60 datagrams: fifty of them within 20 s are a
    // flood for 20 s), loses its proof to 16 newer ports, proves itself
    // again: it is still refused, until its ban runs out
    ConsoleCapture console;
    unsigned int const host = 0x0A000030;
    nMachine &m = sn_LookupMachine(At(host, 1));
    ASSERT_TRUE(ProveAndFlood(m, host, 3000, 60));
    for (int port = 3001; port <= 3000 + sn_trustedPorts; ++port)
    {
        m.SetTrusted(static_cast<unsigned int>(port));
        sn_now += 0.1;
        EXPECT_FALSE(ProvenConnectionFloodProtection(m, At(host, port), 1)) << port;
    }
    ASSERT_FALSE(m.IsTrusted(3000)) << "pushed out";

    sn_now += 5;
    m.SetTrusted(3000);
    EXPECT_TRUE(ProvenConnectionFloodProtection(m, At(host, 3000), 1)) << "proven anew, still banned";
    EXPECT_EQ(console.Text().find("10.0.0.48:3000 removed"), std::string::npos) << console.Text();

    // fifty datagrams spread over more than 80 s lift the ban
    sn_now += 100;
    m.SetTrusted(3000);
    EXPECT_FALSE(ProvenConnectionFloodProtection(m, At(host, 3000), 1));
    EXPECT_TRUE(console.Contains("Flood protection ban of 10.0.0.48:3000 removed.\n")) << console.Text();
}

TEST_F(CookieTest, BanLinesOfOneHostsPortsAreCountedAndAddUp)
{
    // a host proves a hundred fresh ports one after another within about
    // 1.3 s, each floods and is banned; then its bans run out. A line or
    // two a second tell of it, and their counts add up to the ports.
    int const ports = 100;
    unsigned int const host = 0x0A000031;
    nMachine &m = sn_LookupMachine(At(host, 1));
    {
        ConsoleCapture console;
        for (int port = 4000; port < 4000 + ports; ++port)
            EXPECT_TRUE(ProveAndFlood(m, host, port, 12, 0.001)) << port;
        int const during = Lines(console.Text());
        EXPECT_LE(during, 4) << console.Text();
        sn_now += 1;
        sn_FlushFloodBanReports();
        EXPECT_EQ(Lines(console.Text()), during + 1) << console.Text();
        EXPECT_EQ(BannedPortsInLines(console.Text(), " after 10 pings in "), ports)
            << console.Text();
        sn_FlushFloodBanReports();
        EXPECT_EQ(Lines(console.Text()), during + 1) << "nothing is told twice";
    }
    {
        // the bans and the proofs have run out: the next fresh port makes
        // room
        ConsoleCapture console;
        sn_now += sn_trustSeconds + 1;
        m.SetTrusted(5000);
        EXPECT_FALSE(ProvenConnectionFloodProtection(m, At(host, 5000), 1));
        sn_now += 1;
        sn_FlushFloodBanReports();
        EXPECT_EQ(Lines(console.Text()), 2) << console.Text();
        EXPECT_EQ(BannedPortsInLines(console.Text(), " removed."), ports)
            << console.Text();
    }
}

TEST_F(CookieTest, AHostRecordThatGoesTellsOfItsPortsBansInOneLine)
{
    ConsoleCapture console;
    unsigned int const host = 0x0A000032;
    nMachine &m = sn_LookupMachine(At(host, 1));
    for (int port = 6000; port < 6003; ++port)
        ASSERT_TRUE(ProveAndFlood(m, host, port));
    sn_now += 1;
    sn_FlushFloodBanReports();
    console.Clear();
    nMachine::ClearAll();
    EXPECT_EQ(Lines(console.Text()), 1) << console.Text();
    EXPECT_TRUE(console.Contains("Flood protection bans of 3 ports of 10.0.0.50 removed because machine is discarded.\n"))
        << console.Text();
}

TEST_F(CookieTest, PortsBeyondTheRecordsAHostKeepsShareOne)
{
    // 256 ports banned at once: the next ports are judged together
    ConsoleCapture console;
    unsigned int const host = 0x0A000033;
    nMachine &m = sn_LookupMachine(At(host, 1));
    for (int port = 7000; port < 7256; ++port)
        ASSERT_TRUE(ProveAndFlood(m, host, port, 12, 0.0001)) << port;
    ASSERT_TRUE(ProveAndFlood(m, host, 8000, 12, 0.0001));
    m.SetTrusted(8001);
    EXPECT_TRUE(ProvenConnectionFloodProtection(m, At(host, 8001), 1));
    sn_now += 1;
    sn_FlushFloodBanReports();
    EXPECT_EQ(BannedPortsInLines(console.Text(), " after 10 pings in "), 257)
        << console.Text();
}

TEST_F(CookieTest, AListedMastersFloodIsDroppedWhileItLastsAndNeverBanned)
{
    // 200 datagrams within 0.2 s from one address and port: eleven pass.
    // From a listed master's address the flood is only dropped: a second
    // after the first, datagrams pass again, and no ban is told. Judged as
    // any host, the address is banned and stays refused.
    struct Case
    {
        bool master;
        int passed;
        bool laterPasses;
    } const cases[] = {{true, 11, true}, {false, 11, false}};
    unsigned int host = 0x0A000040;
    for (Case const &c : cases)
    {
        ConsoleCapture console;
        nAddress const from = At(++host, 4533);
        nMachine &m = sn_LookupMachine(from);
        auto check = [&] {
            return c.master ? ListedMasterFloodProtection(m, from, 1) : IndividualConnectionFloodProtection(&m, 33, 1);
        };
        double const start = sn_now;
        int passed = 0;
        for (int i = 0; i < 200; ++i)
        {
            sn_now = start + i * 0.001;
            passed += check() ? 0 : 1;
        }
        EXPECT_EQ(passed, c.passed) << c.master;
        sn_now = start + 1.01;
        EXPECT_EQ(!check(), c.laterPasses) << c.master;
        EXPECT_EQ(console.Contains("Flood protection bans"), !c.master) << console.Text();
        if (c.master)
        {
            EXPECT_FALSE(IndividualConnectionFloodProtection(&m, 33, 1)) << "the master's record is its own";
        }
    }
}
