// Lag credit: what the server grants from each client's budget, how the
// budget refills and is balanced between clients, when a client is told
// about its lag, and how a client turns those messages into a clock offset.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "eLagCompensation.h"
#include "nConnection.h"
#include "nDescriptor.h"
#include "nLogin.h"
#include "nNetwork.h"
#include "network/netobject_support.h"
#include "network/nTestSupport.h"

namespace
{
double lagNow = 1000;
double LagClock()
{
    return lagNow;
}

// every setting of the lag credit, put back after each test
struct LagSettings
{
    // Holds one value per pointer in Targets(), in the same order. The count 14 stands here, in
    // the table and in both loops, so a new setting needs all of them raised. A setting that is
    // missing from the table would carry a test's change over into the tests that follow.
    float values[14];
    static float *const *Targets()
    {
        static float *const targets[14] = {
            &se_lagMaxSpeedupTimer, &se_lagSlowTime,        &se_lagFastTime,     &se_lagSlowWeight,
            &se_lagFastWeight,      &se_lagCredit,          &se_lagCreditSingle, &se_lagCreditVariance,
            &se_lagCreditSweetSpot, &se_lagCreditTime,      &se_lagFrequencyThreshold,
            &se_lagThreshold,       &se_lagOffsetClient,    &se_lagOffsetServer};
        return targets;
    }
    void Save()
    {
        for (int i = 0; i < 14; ++i)
            values[i] = *Targets()[i];
    }
    void Restore()
    {
        for (int i = 0; i < 14; ++i)
            *Targets()[i] = values[i];
    }
};

class LagCreditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings_.Save();
        ResetNetwork();
        sn_SetNetStateRaw(nSERVER);
        lagNow = 1000;
        // The clock goes in before ResetAll because a reset stamps the records with the current
        // time. They start at 1000, so a test that moves lagNow to 1060 gets exactly 60 seconds of
        // refill.
        se_SetClock(&LagClock);
        eLagState::ResetAll();
    }
    void TearDown() override
    {
        // placeholder_ is a member and dies with the fixture, so slots that point to it are
        // detached before anything else is torn down. Slots holding another socket are not touched
        // here.
        for (int client = 0; client < sn_numPeers; ++client)
            if (sn_Connections[client].socket == &placeholder_)
                sn_Connections[client].socket = nullptr;
        ResetNetwork();
        settings_.Restore();
        eLagState::ResetAll();
        se_SetClock(nullptr);
    }

    // a connected client speaking the protocol versions given
    void Connect(int client, nVersion version = nVersion(0, 17))
    {
        sn_Connections[client].socket = &placeholder_;
        sn_Connections[client].version = version;
    }

    LagSettings settings_;
    nSocket placeholder_; // never opened: only marks slots as connected
};

// ------------------------------------------------------------ credit

TEST_F(LagCreditTest, GrantsFromTheBudgetAndRefillsOverTime)
{
    // the cap per event stays where the case puts it
    se_lagCreditVariance = 0;
    struct Case
    {
        char const *what;
        float debt;      // before the event
        double elapsed;  // seconds since the last update
        float cache;     // the cap that follows from the spread of lags
        float threshold; // "LAG_THRESHOLD"
        float lag;
        float result;
        float debtAfter;
    };
    // In play are a credit of 0.5, at most 0.1 per event and a full refill in 600 s. The refill
    // comes before the grant: in the second row 60 s give back 60 * 0.5 / 600 = 0.05, the debt
    // falls to 0.45, the 0.05 left is granted and the debt is 0.5 again. With a threshold of 0.1,
    // a lag of 0.3 gets the free 0.1 plus a grant of 0.1, and just the grant is added to the debt:
    // 0.25 + 0.1 = 0.35.
    Case const cases[] = {
        {"a fresh client, one late command", 0.25f, 0, 0.5f, 0, 0.3f, 0.1f, 0.35f},
        {"a used-up credit refills 0.05 in a minute", 0.5f, 60, 0.5f, 0, 0.3f, 0.05f, 0.5f},
        {"a whole refill time empties the debt", 0.5f, 600, 0.5f, 0, 0.3f, 0.1f, 0.1f},
        {"a used-up credit grants nothing", 0.5f, 0, 0.5f, 0, 0.3f, 0, 0.5f},
        {"the spread of lags caps the grant", 0.25f, 0, 0.02f, 0, 0.3f, 0.02f, 0.27f},
        {"a small lag takes only what it needs", 0.25f, 0, 0.5f, 0, 0.04f, 0.04f, 0.29f},
        {"the threshold is free", 0.25f, 0, 0.5f, 0.1f, 0.3f, 0.2f, 0.35f},
        {"lag at the threshold", 0.25f, 0, 0.5f, 0.1f, 0.1f, 0, 0.25f},
        {"lag below the threshold", 0.25f, 0, 0.5f, 0.1f, 0.05f, -0.05f, 0.25f},
    };
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.what);
        lagNow = 1000;
        // The reset also puts the debt back to the sweet spot, so it has to come before SetDebt.
        // It must also run before the clock moves, so that elapsed counts from 1000.
        eLagState::ResetAll();
        nServerLag::Get(4).SetDebt(c.debt);
        eLagState::SetVarianceCache(c.cache);
        se_lagThreshold = c.threshold;
        lagNow = 1000 + c.elapsed;

        EXPECT_NEAR(eLag::TakeCredit(4, c.lag), c.result, 1e-5);
        EXPECT_NEAR(nServerLag::Get(4).Debt(), c.debtAfter, 1e-5);
    }
}

TEST_F(LagCreditTest, TheCapFollowsTheSpreadOfRecentLags)
{
    EXPECT_FLOAT_EQ(nServerLag::Get(1).Debt(), 0.25f) << "a fresh client sits at the sweet spot";
    EXPECT_EQ(eLag::Credit(1), 0) << "no cap before any lag was seen";

    // a single lag has no spread: (next to) nothing is granted yet
    EXPECT_NEAR(eLag::TakeCredit(1, 0.3f), 0, 1e-3);
    EXPECT_NEAR(nServerLag::Get(1).Debt(), 0.25f, 1e-3);

    // an on-time command widens the spread; the next late one is granted
    EXPECT_LT(eLag::TakeCredit(1, -0.5f), 0);
    // Six seconds refill 6 * 0.5 / 600 = 0.005. The debt goes from about 0.25 to 0.245, and the
    // grant of 0.1 brings it to 0.345. That leaves 0.155 for Credit below, more than one event may
    // take.
    lagNow += 6;
    EXPECT_NEAR(eLag::TakeCredit(1, 0.3f), 0.1f, 1e-6);
    EXPECT_GE(eLagState::VarianceCache(), 0.1f);
    EXPECT_NEAR(nServerLag::Get(1).Debt(), 0.25f - 6 * 0.5f / 600 + 0.1f, 1e-3);

    // Credit: at most one event's worth, and no more than is left
    EXPECT_NEAR(eLag::Credit(1), 0.1f, 1e-6);
    nServerLag::Get(1).SetDebt(0.47f);
    EXPECT_NEAR(eLag::Credit(1), 0.03f, 1e-6);
}

TEST_F(LagCreditTest, TooSmallRefillTimeIsRaisedInPlace)
{
    // The refill rate is the credit divided by this time, so 0 would spoil the debt with an
    // infinite or undefined value. TakeCredit raises the global itself to 1e-7, which is why the
    // setting is read back afterwards.
    se_lagCreditTime = 0;
    se_lagCreditVariance = 0;
    eLagState::SetVarianceCache(1);
    float granted = eLag::TakeCredit(2, 0.3f);
    EXPECT_FLOAT_EQ(se_lagCreditTime, 1e-7f);
    EXPECT_TRUE(std::isfinite(nServerLag::Get(2).Debt()));
    EXPECT_TRUE(std::isfinite(granted));
}

TEST_F(LagCreditTest, CreditIsTheServersBusiness)
{
    // With a cap of 1 the server offers a positive credit, so the zeros that follow come from the
    // net state alone.
    eLagState::SetVarianceCache(1);
    EXPECT_GT(eLag::Credit(3), 0);
    sn_SetNetStateRaw(nCLIENT);
    EXPECT_EQ(eLag::Credit(3), 0);
    sn_SetNetStateRaw(nSTANDALONE);
    EXPECT_EQ(eLag::Credit(3), 0);
}

TEST_F(LagCreditTest, ClientNumbersOutsideTheSlotsAreInternalErrors)
{
    eLagState::SetVarianceCache(1);
    for (int client : {0, -1, 33, 1000})
    {
        SCOPED_TRACE(client);
        testing::internal::CaptureStderr();
        EXPECT_EQ(eLag::Credit(client), 0);
        EXPECT_EQ(eLag::TakeCredit(client, 0.3f), 0);
        eLag::Report(client, 0.3f);
        std::string err = testing::internal::GetCapturedStderr();
        for (char const *function : {"static float eLag::Credit(int)", "static float eLag::TakeCredit(int, float)",
                                      "static void eLag::Report(int, float)"})
            EXPECT_NE(err.find(std::string("Internal error in ") + function), std::string::npos) << function << "\n"
                                                                                                 << err;
        EXPECT_NE(err.find("src/engine/arena/eLagCompensation"), std::string::npos);
        EXPECT_NE(err.find("Assertion 1 <= client && client <= MAXCLIENTS failed"), std::string::npos);
    }
    EXPECT_EQ(eLagState::SharedLags().GetWeight(), 0) << "a refused call records nothing";
}

// ----------------------------------------------------------- balance

TEST_F(LagCreditTest, BalanceKeepsTheLeastIndebtedConnectedClientAtTheSweetSpot)
{
    struct Case
    {
        char const *what;
        std::vector<int> connected;
        std::vector<float> debts; // of clients 1, 2, 3
        std::vector<float> after;
    };
    // Balance takes the smallest debt among the connected clients, counts it as at most the credit
    // of 0.5, and subtracts its excess over the sweet spot of 0.25 from all three records,
    // connected or not. First row: 0.3 - 0.25 = 0.05 comes off 0.4, 0.3 and 0.25. Fourth row: 0.7
    // counts as 0.5, so 0.25 comes off. Last row: client 2 is not connected, so its 0.1 is
    // ignored, 0.35 is the smallest and 0.1 comes off. A client alone keeps its debt.
    Case const cases[] = {
        {"two clients above the sweet spot", {1, 2}, {0.4f, 0.3f, 0.25f}, {0.35f, 0.25f, 0.2f}},
        {"one client alone is left alone", {1}, {0.4f, 0.3f, 0.25f}, {0.4f, 0.3f, 0.25f}},
        {"nobody below the sweet spot is raised", {1, 2}, {0.2f, 0.3f, 0.4f}, {0.2f, 0.3f, 0.4f}},
        {"the least debt counts at most the whole credit", {1, 2}, {0.7f, 0.9f, 0.25f}, {0.45f, 0.65f, 0.0f}},
        {"an unconnected slot does not hold the others up", {1, 3}, {0.45f, 0.1f, 0.35f}, {0.35f, 0.0f, 0.25f}},
    };
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int client = 1; client <= 3; ++client)
        {
            sn_Connections[client].socket = nullptr;
            nServerLag::Get(client).SetDebt(c.debts[client - 1]);
        }
        for (int client : c.connected)
            Connect(client);
        nServerLag::Balance();
        for (int client = 1; client <= 3; ++client)
            EXPECT_NEAR(nServerLag::Get(client).Debt(), c.after[client - 1], 1e-6) << "client " << client;
    }
}

TEST_F(LagCreditTest, LoginAndLogoutStartTheSlotsRecordOver)
{
    nServerLag::Get(5).SetDebt(0.5f);
    lagNow = 1234;
    nCallbackLoginLogout::UserLoggedIn(5);
    EXPECT_FLOAT_EQ(nServerLag::Get(5).Debt(), 0.25f);
    EXPECT_EQ(nServerLag::Get(5).Client(), 5);
    EXPECT_EQ(nServerLag::Get(5).LastCreditUpdate(), 1234);
    EXPECT_EQ(nServerLag::Get(5).LastLagMessage(), 1234);

    nServerLag::Get(5).SetDebt(0.5f);
    nCallbackLoginLogout::UserLoggedOut(5);
    EXPECT_FLOAT_EQ(nServerLag::Get(5).Debt(), 0.25f);

    // a client machine's own login changes nothing here
    sn_SetNetStateRaw(nCLIENT);
    nServerLag::Get(5).SetDebt(0.5f);
    nCallbackLoginLogout::UserLoggedIn(5);
    EXPECT_FLOAT_EQ(nServerLag::Get(5).Debt(), 0.5f);
}

// ------------------------------------------------------------ report

class LagReportTest : public LagCreditTest
{
protected:
    // The base SetUp resets the network, so the peer for slot 1 is created after it, and version
    // and ping are written to the connection after that. The final Reset stamps the time of the
    // last lag message, so the wait of four pings runs from here.
    void SetUp() override
    {
        LagCreditTest::SetUp();
        peer_.reset(new LoopbackPeer(1));
        sn_Connections[1].version = nVersion(0, 17);
        // a steady ping of 0.1 s: one message per 0.4 s at most
        sn_Connections[1].ping.Reset();
        sn_Connections[1].ping.Add(0.1f, 1000);
        // the record starts now
        nServerLag::Get(1).Reset(1);
    }
    void TearDown() override
    {
        peer_.reset();
        LagCreditTest::TearDown();
    }

    // the lag messages that reached the client: (lag, weight)
    std::vector<std::pair<float, float>> Received()
    {
        sn_SendPlanned();
        std::vector<std::pair<float, float>> out;
        for (auto &d : peer_->Datagrams())
        {
            size_t pos = 0;
            while (d.size() - pos > 3)
            {
                // A datagram is read as 16-bit words: descriptor, message id, payload length, then
                // the payload. The length is checked before the id goes into seen_, so a cut-off
                // message is not marked as received. seen_ outlives the call, so a resend picked
                // up by a later call is dropped too.
                unsigned short desc = d[pos], mid = d[pos + 1], len = d[pos + 2];
                // each message once: an unacknowledged one is sent again
                if (desc == 240 && pos + 3 + len <= d.size() && seen_.insert(mid).second)
                {
                    std::vector<unsigned short> data(d.begin() + pos + 3, d.begin() + pos + 3 + len);
                    auto m = Incoming(240, mid, 0, data);
                    float lag = 0, weight = 0;
                    *m >> lag >> weight;
                    out.emplace_back(lag, weight);
                    EXPECT_NE(mid, 0) << "lag messages are acknowledged";
                }
                pos += 3 + len;
            }
        }
        return out;
    }

    std::unique_ptr<LoopbackPeer> peer_;
    std::set<unsigned short> seen_;
};

TEST_F(LagReportTest, OftenLateClientsAreToldAtMostOncePerFourPings)
{
    // Moves past the 0.4 s that count from the reset in SetUp. The silence after the first report
    // is then due to the share of late commands, 1/6 or about 0.167 against a threshold of 0.2.
    lagNow += 1;
    eLag::Report(1, 0.2f);
    EXPECT_TRUE(Received().empty()) << "one late command in six is below the threshold share";

    eLag::Report(1, 0.2f);
    auto got = Received();
    ASSERT_EQ(got.size(), 1u);
    // share of late commands 0.316: (0.316 - 0.2) / 0.8 of the lag, and
    // weight (2 * lag + debt) / credit / sweet spot
    EXPECT_NEAR(got[0].first, 0.0290012f, 1e-5);
    EXPECT_NEAR(got[0].second, 1.232005f, 1e-4);

    lagNow += 0.3;
    eLag::Report(1, 0.5f);
    EXPECT_TRUE(Received().empty()) << "within four pings of the last message";

    lagNow += 0.2;
    eLag::Report(1, 0.5f);
    got = Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0].first, 0.1f, 1e-6) << "one event's worth at most";
}

TEST_F(LagReportTest, OnTimeCommandsAndOldClientsGetNothing)
{
    lagNow += 10;
    for (int i = 0; i < 10; ++i)
        eLag::Report(1, -0.1f);
    EXPECT_TRUE(Received().empty());
    EXPECT_NEAR(nServerLag::Get(1).Frequency().GetAverage(), 0, 1e-6);

    sn_Connections[1].version = nVersion(0, 13);
    for (int i = 0; i < 10; ++i)
        eLag::Report(1, 0.3f);
    EXPECT_TRUE(Received().empty());
    EXPECT_NEAR(nServerLag::Get(1).Frequency().GetAverage(), 0, 1e-6) << "an old client's reports are ignored";
}

TEST_F(LagReportTest, ThresholdOfOneOrMoreIsResetInPlace)
{
    // The excess share is divided by 1 - threshold, which would be zero here. Report sets the
    // global to 0 instead, and that makes the first late command enough for a message.
    se_lagFrequencyThreshold = 1;
    lagNow += 1;
    eLag::Report(1, 0.2f);
    EXPECT_EQ(se_lagFrequencyThreshold, 0);
    EXPECT_EQ(Received().size(), 1u) << "with no threshold the first late command counts";
}

TEST_F(LagReportTest, NoSweetSpotMeansWeightOne)
{
    // The weight formula divides by the sweet spot, so 0 needs the fixed weight of 1. The
    // threshold is 0 as well, so that one late command already sends a message.
    se_lagCreditSweetSpot = 0;
    se_lagFrequencyThreshold = 0;
    lagNow += 1;
    eLag::Report(1, 0.2f);
    auto got = Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, 1);
}

// ------------------------------------------------------- client side

class LagClientTest : public LagCreditTest
{
protected:
    void SetUp() override
    {
        LagCreditTest::SetUp();
        sn_SetNetStateRaw(nCLIENT);
    }

    // Plays the server: writes lag, then weight, the order in which Received() reads them, and
    // delivers the payload as message 240. A fresh id per call keeps a second message from looking
    // like a resend of the first.
    void Tell(float lag, float weight)
    {
        tJUST_CONTROLLED_PTR<nMessage> out(new nMessage(*nDescriptor::Find(240)));
        *out << lag << weight;
        Deliver(240, ++messageId_, 0, out->AllData());
    }

    unsigned short messageId_ = 100;
};

TEST_F(LagClientTest, TheOffsetGrowsSlowlyUpToTheFastLag)
{
    Tell(0.3f, 2);
    EXPECT_EQ(eLagState::LastHeavyMessage(), 1000) << "a heavy message";
    EXPECT_NEAR(eLagState::FastLag(), 0.1f, 1e-6) << "one event's worth at most";
    EXPECT_NEAR(eLagState::SlowLag(), 0.04f, 1e-6);

    // 0.2 s per second, at most half a second per frame
    eLag::Timestep(2);
    EXPECT_NEAR(eLagState::Offset(), 0.1f, 1e-6) << "0.2 x 0.5 in one long frame";
    EXPECT_NEAR(eLag::Current(), 0.1f, 1e-6);

    // The limit of 0.1 applies to what one message contributes, not to the sum: 0.5 * 0.05 = 0.025
    // is added to the 0.1 already there.
    Tell(0.05f, 0.5f);
    EXPECT_NEAR(eLagState::FastLag(), 0.5f * 0.05f + 0.1f, 1e-6);
    // A frame may add 0.2 * 0.1 = 0.02, so ten could add 0.2, but the missing 0.025 is reached in
    // the second frame and the offset stays at 0.125. lagNow stands still, so no decay interferes.
    for (int i = 0; i < 10; ++i)
        eLag::Timestep(0.1f);
    EXPECT_NEAR(eLagState::Offset(), 0.125f, 1e-6) << "never beyond the fast lag";

    se_lagOffsetClient = 1;
    se_lagOffsetServer = 2;
    EXPECT_NEAR(eLag::Current(), 3.125f, 1e-6);
}

TEST_F(LagClientTest, QuietTimesLetTheLagsDecay)
{
    Tell(0.1f, 2);
    // Each lag waits for its own quiet time after the message and then shrinks by time / (time +
    // frame) per frame. At 3 s the fast lag is past its time and the slow one is not: 2 / (2 +
    // 0.5) = 0.8 of the fast lag remains. At 33 s the slow lag follows with 30 / 30.5.
    float fast = eLagState::FastLag(), slow = eLagState::SlowLag();
    lagNow += 1;
    eLag::Timestep(0.5f);
    EXPECT_EQ(eLagState::FastLag(), fast) << "within LAG_FAST_TIME";
    lagNow += 2;
    eLag::Timestep(0.5f);
    EXPECT_NEAR(eLagState::FastLag(), fast * 2 / 2.5f, 1e-6);
    EXPECT_EQ(eLagState::SlowLag(), slow) << "within LAG_SLOW_TIME";
    lagNow += 30;
    eLag::Timestep(0.5f);
    EXPECT_NEAR(eLagState::SlowLag(), slow * 30 / 30.5f, 1e-6);
}

TEST_F(LagClientTest, MessagesCountOnlyOnClients)
{
    // Overrides the client state from SetUp; the message that would raise the lags on a client has
    // no effect here.
    sn_SetNetStateRaw(nSERVER);
    Tell(0.1f, 2);
    EXPECT_EQ(eLagState::FastLag(), 0);
    eLag::Timestep(1);
    EXPECT_EQ(eLag::Current(), 0) << "the server's offset stays 0";
}
} // namespace
