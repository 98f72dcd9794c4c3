// Machine records: automatic bans from kicks, expiry, the ban list file,
// the ban commands and the disconnection of a banned host's clients.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "nLogin.h"
#include "nMachine.h"
#include "nNetwork.h"
#include "login_support.h"
#include "nTestSupport.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tDirectories.h"
#include "tools/test_support.h"

namespace
{
double sn_testNow = 1000;
double TestClock()
{
    return sn_testNow;
}

class MachineTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { LoadEnglishOnce(); }
    void SetUp() override
    {
        ResetNetwork();
        nMachine::ClearAll();
        nMachine::SetClock(&TestClock);
        nMachine::ResetExpiry();
        sn_testNow = 1000;
    }
    void TearDown() override
    {
        nMachine::ClearAll();
        nMachine::SetClock(nullptr);
        ResetNetwork();
    }

    static void Run(const char *line)
    {
        tCurrentAccessLevel level(0, true);
        std::istringstream s(line);
        tConfItemBase::LoadLine(s);
    }
};

nAddress Host(const char *dotted)
{
    nAddress a;
    a.FromString(dotted);
    return a;
}
} // namespace

TEST_F(MachineTest, KicksTurnIntoAnAutomaticBan)
{
    ConsoleCapture console;
    nMachine &m = sn_LookupMachine(Host("10.0.0.1:1"));
    EXPECT_EQ(m.GetIP(), "10.0.0.1");

    m.OnKick(1);
    EXPECT_NEAR(m.GetKicksPerHour(), 8.57f, 0.01f);
    EXPECT_EQ(m.IsBanned(), 0) << "the first kick is judged by the rate before it";

    float rate = m.GetKicksPerHour();
    m.OnKick(1);
    EXPECT_NEAR(m.IsBanned(), (rate - 5) * 600, 1);
    EXPECT_TRUE(console.Contains("kicked too often"));

    // a banned machine is left alone
    float before = m.GetKicksPerHour();
    m.OnKick(1);
    EXPECT_EQ(m.GetKicksPerHour(), before);
}

TEST_F(MachineTest, ExpiryRemovesForgottenHostsOnly)
{
    nMachine::Expire(); // starts the clock
    sn_LookupMachine(Host("10.0.0.1:1"));
    nMachine &kicked = sn_LookupMachine(Host("10.0.0.2:1"));
    kicked.AccessKicksPerHour().Set(1, 5, 25, 1);
    nMachine &banned = sn_LookupMachine(Host("10.0.0.3:1"));
    {
        ConsoleCapture quiet;
        banned.Ban(3600);
    }
    nMachine &player = sn_LookupMachine(Host("10.0.0.4:1"));
    player.AddPlayer();

    // recently used records age; within six minutes an unused one is gone
    for (int minute = 1; minute <= 6; ++minute)
    {
        sn_testNow += 61;
        nMachine::Expire();
    }
    EXPECT_EQ(nMachine::GetTable().count(Host("10.0.0.1:1").GetHost()), 0u);
    ASSERT_EQ(nMachine::GetTable().size(), 3u);
    EXPECT_LT(kicked.GetKicksPerHour(), 5) << "aged while recently used";

    // an average of 0.5 or more keeps an unused record, without ageing
    float before = kicked.GetKicksPerHour();
    for (int minute = 1; minute <= 3; ++minute)
    {
        sn_testNow += 61;
        nMachine::Expire();
    }
    EXPECT_EQ(nMachine::GetTable().size(), 3u);
    EXPECT_FLOAT_EQ(kicked.GetKicksPerHour(), before);
    EXPECT_GT(banned.IsBanned(), 0);
    EXPECT_EQ(player.GetPlayerCount(), 1);

    // expiry runs at most once a minute
    kicked.AccessKicksPerHour().Set(1, 0.1f, 0.01f, 1);
    sn_testNow += 30;
    nMachine::Expire();
    EXPECT_EQ(nMachine::GetTable().size(), 3u);
    sn_testNow += 31;
    nMachine::Expire();
    EXPECT_EQ(nMachine::GetTable().size(), 2u);
}

// The records outside the table (this server, peers without a connection, a
// client's server) are cleared with the table, in place: a kick or ban left
// on them would follow every later user of the program.
TEST_F(MachineTest, ClearingRenewsTheRecordsOutsideTheTable)
{
    struct Note : nMachineDecorator
    {
        Note(nMachine &m, bool &gone) : nMachineDecorator(m), gone_(gone) {}
        void OnDestroy() override { gone_ = true; }
        bool &gone_;
    };
    struct Case
    {
        char const *what;
        nNetState state;
        unsigned short peer;
    } const cases[] = {
        {"this server", nSERVER, 0},
        {"a peer without a connection", nSERVER, 5},
        {"a client's server", nCLIENT, 3},
    };
    for (Case const &c : cases)
    {
        sn_SetNetStateRaw(c.state);
        nMachine &m = nMachine::GetMachine(c.peer);
        bool gone = false;
        Note note(m, gone);
        {
            ConsoleCapture quiet;
            m.OnKick(1);
            m.Ban(600, tString("reason"));
        }
        m.AddPlayer();
        m.SetTrusted(4534);

        nMachine::ClearAll();
        EXPECT_TRUE(gone) << c.what;
        EXPECT_EQ(m.GetDecorator<Note>(), nullptr) << c.what;
        ASSERT_EQ(&nMachine::GetMachine(c.peer), &m) << c.what;
        EXPECT_EQ(m.IsBanned(), 0) << c.what;
        EXPECT_EQ(m.GetBanReason(), "") << c.what;
        EXPECT_EQ(m.GetKicksPerHour(), nMachine().GetKicksPerHour()) << c.what;
        EXPECT_EQ(m.GetPlayerCount(), 0) << c.what;
        EXPECT_FALSE(m.IsTrusted(4534)) << c.what;
    }
}

TEST_F(MachineTest, ACookieAnswerTrustsItsPortForALimitedTime)
{
    // times at which adding and taking the bound again does not give the
    // same number back
    for (double start : {1000.0, 1000.4, 0.2, 0.7})
    {
        nMachine::ClearAll();
        sn_testNow = start;
        nMachine &m = nMachine::GetMachine(0);
        m.SetTrusted(4534);
        EXPECT_TRUE(m.IsTrusted(4534)) << "at once, " << start;
        EXPECT_FALSE(m.IsTrusted(4535)) << start;
        sn_testNow = start + sn_trustSeconds - 0.01;
        EXPECT_TRUE(m.IsTrusted(4534)) << start;
        sn_testNow = start + sn_trustSeconds + 0.01;
        EXPECT_FALSE(m.IsTrusted(4534)) << start;
        sn_testNow = start - 1;
        EXPECT_FALSE(m.IsTrusted(4534)) << "a clock set back, " << start;
    }

    // more ports than are remembered: the oldest proof goes
    nMachine::ClearAll();
    nMachine &m = nMachine::GetMachine(0);
    for (int i = 0; i <= sn_trustedPorts; ++i)
    {
        sn_testNow = 2000 + i;
        m.SetTrusted(static_cast<unsigned int>(5000 + i));
    }
    EXPECT_FALSE(m.IsTrusted(5000));
    EXPECT_TRUE(m.IsTrusted(5001));
    EXPECT_TRUE(m.IsTrusted(static_cast<unsigned int>(5000 + sn_trustedPorts)));
}

TEST_F(MachineTest, LanAddresses)
{
    struct Case
    {
        const char *address;
        bool lan;
    } cases[] = {{"127.0.0.1", true},   {"10.1.2.3", true},    {"192.168.7.7", true}, {"172.16.0.1", true},
                 {"172.31.255.1", true}, {"172.32.0.1", false}, {"172.5.0.1", false},  {"8.8.8.8", false},
                 {"172.1x.0.1", false},  {"", false}};
    for (const Case &c : cases)
        EXPECT_EQ(sn_IsLANAddress(tString(c.address)), c.lan) << c.address;
}

TEST_F(MachineTest, BanCommandsAndTheirUsageTexts)
{
    ConsoleCapture console;
    struct Case
    {
        const char *line;
        const char *printed;
    } usage[] = {
        {"BAN_IP\n", "Usage: BAN_IP <ip> <time in minutes (defaults to 60)> <reason>\n"},
        {"BAN_IP 1.2.3 30\n", "Usage: BAN_IP <ip>"},
        {"BAN_IP some.host.name 30 bad\n", "Usage: BAN_IP <ip>"},
        {"BAN_IP 1.2.3.400\n", "Usage: BAN_IP <ip>"},
        {"UNBAN_IP\n", "Usage: UNBAN_IP <ip>\n"},
        {"UNBAN_IP 1.2.3\n", "Usage: UNBAN_IP <ip>, no or too short ip given.\n"},
    };
    for (const Case &c : usage)
    {
        console.Clear();
        Run(c.line);
        EXPECT_TRUE(console.Contains(c.printed)) << c.line << console.Text();
    }
    EXPECT_TRUE(nMachine::GetTable().empty()) << "a usage error bans nobody";

    console.Clear();
    Run("BAN_IP 1.2.3.4\n");
    nMachine *m = nMachine::Find(Host("1.2.3.4:0"));
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->IsBanned(), 3600, 1) << "minutes default to 60";

    Run("BAN_IP 5.6.7.8 2 spamming the chat\n");
    nMachine *n = nMachine::Find(Host("5.6.7.8:0"));
    ASSERT_NE(n, nullptr);
    EXPECT_NEAR(n->IsBanned(), 120, 1);
    EXPECT_EQ(n->GetBanReason(), "spamming the chat");

    console.Clear();
    Run("BAN_LIST\n");
    EXPECT_TRUE(console.Contains("1.2.3.4")) << console.Text();
    EXPECT_TRUE(console.Contains("spamming the chat")) << console.Text();

    console.Clear();
    Run("UNBAN_IP 5.6.7.8\n");
    EXPECT_EQ(n->IsBanned(), 0);
    EXPECT_TRUE(console.Contains("5.6.7.8")) << console.Text();
    console.Clear();
    Run("BAN_LIST\n");
    EXPECT_FALSE(console.Contains("5.6.7.8"));
}

class BanFileTest : public MachineTest
{
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        ASSERT_FALSE(scratch_.Path().empty());
        dir_ = scratch_.Path();
        tDirectories::SetVar(tString(dir_.c_str()));
    }
    std::string Path() const { return dir_ + "/bans.txt"; }
    void Write(const std::string &text)
    {
        std::ofstream f(Path());
        f << text;
    }
    std::string Read()
    {
        std::ifstream f(Path());
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    TempDir scratch_{"vx-bantest"};
    std::string dir_;
};

TEST_F(BanFileTest, LoadsLinesWithAndWithoutAveragerAndSkipsGarbage)
{
    ConsoleCapture console;
    Write("1.2.3.4 600 cheating\n"
          "5.6.7.8 60 (2 12 72 4) flooding the server\n"
          "\n"
          "x 100 nonsense\n"
          "999.1.1.1 100 bad address\n"
          "9.9.9.9 notanumber\n");
    nMachinePersistor::LoadMachines();

    nMachine *a = nMachine::Find(Host("1.2.3.4:0"));
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->IsBanned(), 600, 1);
    EXPECT_EQ(a->GetBanReason(), "cheating");
    EXPECT_EQ(a->GetKicksPerHourAverager().GetWeight(), 0) << "a line without averager loads all zero";

    nMachine *b = nMachine::Find(Host("5.6.7.8:0"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetBanReason(), "flooding the server");
    EXPECT_FLOAT_EQ(b->GetKicksPerHour(), 6);

    nMachine *c = nMachine::Find(Host("9.9.9.9:0"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->IsBanned(), 0);
    EXPECT_EQ(nMachine::GetTable().size(), 3u);
    EXPECT_FALSE(console.Contains("is banned")) << "loading is quiet";
}

TEST_F(BanFileTest, SavesOneLinePerRecordAndReadsItBack)
{
    {
        ConsoleCapture quiet;
        sn_LookupMachine(Host("2.2.2.2:5")).Ban(120, tString("too loud"));
        sn_LookupMachine(Host("1.1.1.1:5"));
    }
    nMachinePersistor::SaveMachines();
    std::string text = Read();
    EXPECT_EQ(text, "1.1.1.1 0 (0.1666 0 0 0.0277556) \n"
                    "2.2.2.2 120 (0.1666 0 0 0.0277556) too loud\n");

    nMachine::ClearAll();
    nMachinePersistor::LoadMachines();
    nMachine *m = nMachine::Find(Host("2.2.2.2:0"));
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->IsBanned(), 120, 1);
    EXPECT_EQ(m->GetBanReason(), "too loud");
}

TEST_F(BanFileTest, LongBansSurviveSavingAndLoading)
{
    // "for ever" bans are given as huge minute counts; the server state is
    // left and entered again every round, so the list is saved and loaded
    // again and again: such a ban must come back, not be lifted
    ConsoleCapture console;
    Run("BAN_IP 7.7.7.7 52560000 for ever\n");  // 100 years
    Run("BAN_IP 8.8.8.8 2147483647 longest\n"); // the largest minute count
    EXPECT_FALSE(console.Contains("for -")) << "no negative minutes: " << console.Text();
    for (int round = 0; round < 2; ++round)
    {
        nMachinePersistor::SaveMachines();
        nMachine::ClearAll();
        nMachinePersistor::LoadMachines();
        nMachine *a = nMachine::Find(Host("7.7.7.7:0"));
        nMachine *b = nMachine::Find(Host("8.8.8.8:0"));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(a->IsBanned(), 52560000.0 * 60, 52560000.0 * 60 * 1e-5) << Read();
        EXPECT_GT(b->IsBanned(), a->IsBanned()) << Read();
        EXPECT_EQ(b->GetBanReason(), "longest");
    }
    console.Clear();
    Run("BAN_LIST\n");
    EXPECT_TRUE(console.Contains("The host 8.8.8.8 is banned for")) << console.Text();
    EXPECT_FALSE(console.Contains("for -")) << console.Text();
}

TEST_F(BanFileTest, ReloadingTheListKeepsForgottenHostsExpiring)
{
    // serving ends and starts again after every round that emptied the
    // server; loading the list again must not make unbanned records new
    ConsoleCapture quiet;
    nMachine::Expire(); // starts the expiry clock at 1000
    sn_LookupMachine(Host("1.1.1.1:5"));
    sn_LookupMachine(Host("2.2.2.2:5")).Ban(600, tString("still banned"));

    sn_testNow = 1200;
    nMachinePersistor::SaveMachines(); // serving ends
    nMachinePersistor::LoadMachines(); // and starts again
    sn_testNow = 1400;
    nMachine::Expire();
    EXPECT_EQ(nMachine::Find(Host("1.1.1.1:0")), nullptr) << "unused for 400 seconds";
    ASSERT_NE(nMachine::Find(Host("2.2.2.2:0")), nullptr);
    EXPECT_NEAR(nMachine::Find(Host("2.2.2.2:0"))->IsBanned(), 200, 1);
}

TEST_F(BanFileTest, ChangesWhileServingAreWrittenAtOnce)
{
    ConsoleCapture quiet;
    Write("3.3.3.3 600 old ban\n");
    // a ban given before the list is loaded must not replace the stored list
    sn_LookupMachine(Host("4.4.4.4:1")).Ban(60);
    EXPECT_EQ(Read(), "3.3.3.3 600 old ban\n");

    sn_SetNetStateRaw(nSERVER);
    nMachinePersistor::LoadMachines();
    sn_LookupMachine(Host("6.6.6.6:1")).Ban(60, tString("new"));
    std::string text = Read();
    EXPECT_NE(text.find("3.3.3.3 600"), std::string::npos) << text;
    EXPECT_NE(text.find("6.6.6.6 60"), std::string::npos) << text;
    sn_SaveBanList();
}

namespace
{
// A logout callback that charges kicks while serving ends, as whatever a
// client's going sets off at a shutdown might: the client that goes is
// kicked, and another host's record is charged directly (as a kick vote
// whose target has left charges its host).
bool sn_kickAtShutdown = false;
nMachine *sn_chargedAtShutdown = nullptr;
void KickAtShutdown()
{
    if (!sn_kickAtShutdown || nCallbackLoginLogout::Login() || nCallbackLoginLogout::User() != 1 || !sn_ServingEnds())
        return;
    sn_KickUser(1, tOutput("kicked"), 1);
    if (sn_chargedAtShutdown)
        sn_chargedAtShutdown->OnKick(1);
}
nCallbackLoginLogout sn_kickAtShutdownCallback(&KickAtShutdown);

std::string Kicks(nMachine const &machine)
{
    std::ostringstream s;
    s << machine.GetKicksPerHourAverager();
    return s.str();
}
} // namespace

// A shutdown disconnects its clients and kicks nobody: no record changes,
// in memory or in the list, whatever the disconnections set off; once
// serving has ended a kick counts again.
TEST_F(BanFileTest, AShutdownChargesNoHost)
{
    ConsoleCapture quiet;
    Write("127.0.0.2 0 (0.0416667 0 0 0.000289374)\n");
    sn_SetNetStateRaw(nSERVER);
    nMachinePersistor::LoadMachines();
    LoopbackPeer leaving(1, 2), staying(2, 3);
    nMachine &left = nMachine::GetMachine(1);
    nMachine &other = nMachine::GetMachine(2);
    std::string const leftBefore = Kicks(left), otherBefore = Kicks(other);

    sn_kickAtShutdown = true;
    sn_chargedAtShutdown = &other;
    sn_SetNetState(nSTANDALONE);
    sn_kickAtShutdown = false;
    sn_chargedAtShutdown = nullptr;

    EXPECT_EQ(sn_Connections[1].socket, nullptr);
    EXPECT_EQ(sn_Connections[2].socket, nullptr);
    EXPECT_EQ(Kicks(left), leftBefore);
    EXPECT_EQ(Kicks(other), otherBefore);
    EXPECT_NE(Read().find("127.0.0.2 0 (0.0416667 0 0 0.000289374)"), std::string::npos) << Read();
    EXPECT_FALSE(sn_ServingEnds());

    other.OnKick(1);
    EXPECT_NE(Kicks(other), otherBefore);
}

TEST_F(MachineTest, BanDisconnectsEveryClientOfTheHost)
{
    ConsoleCapture console;
    sn_SetNetStateRaw(nSERVER);
    LoopbackPeer one(1), two(2), other(3);
    // slots 1 and 2 share a host; slot 3 is another host
    peers[3].SetHost(0x7F000002u);

    nMachine &m = nMachine::GetMachine(1);
    EXPECT_EQ(&m, &nMachine::GetMachine(2));
    EXPECT_NE(&m, &nMachine::GetMachine(3));

    m.Ban(600, tString("go away"));
    EXPECT_EQ(sn_Connections[1].socket, nullptr);
    EXPECT_EQ(sn_Connections[2].socket, nullptr);
    EXPECT_NE(sn_Connections[3].socket, nullptr);

    // each got "login_deny" with the ban reason
    for (LoopbackPeer *p : {&one, &two})
    {
        auto datagrams = p->Datagrams();
        ASSERT_FALSE(datagrams.empty());
        EXPECT_EQ(datagrams[0][0], 3) << "login_deny";
    }
    EXPECT_TRUE(console.Contains("go away"));
    sn_SetNetStateRaw(nSTANDALONE);
}
