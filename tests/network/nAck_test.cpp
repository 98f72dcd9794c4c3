// Acknowledgement and resending, driven by an injected clock: no sleeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "nAck.h"
#include "nConnection.h"
#include "nDescriptor.h"
#include "nMessage.h"
#include "network/nTestSupport.h"

namespace
{
void NoHandler(nMessage &) {}
nDescriptor reliableType(389, &NoHandler, "ack test type", false);

class AckTest : public LoopbackServerTest
{
protected:
    void SetUp() override
    {
        LoopbackServerTest::SetUp();
        // no loss: a fresh record's assumed 10% loss would resend early
        sn_Connections[1].packetLoss_.Set(10, 0, 0, 100);
    }

    // many samples of the value: a ping known without spread
    static void SetPing(int peer, float value)
    {
        for (int i = 0; i < 200; ++i)
            sn_Connections[peer].ping.Add(value, 1);
    }
    // an "ack" from the peer for these ids
    static void Acknowledge(int sender, std::vector<unsigned short> ids)
    {
        std::vector<unsigned short> wire = {htons(1), htons(0), htons(static_cast<unsigned short>(ids.size()))};
        for (unsigned short id : ids)
            wire.push_back(htons(id));
        const unsigned short *cursor = wire.data();
        tJUST_CONTROLLED_PTR<nMessage> ack = new nMessage(cursor, static_cast<short>(sender), static_cast<int>(wire.size()));
        nDescriptor::HandleMessage(*ack);
    }

    // the message ids in the datagrams the peer received
    std::vector<unsigned short> ReceivedIds() { return ReceivedIds(*peer_); }
    static std::vector<unsigned short> ReceivedIds(LoopbackPeer &peer)
    {
        std::vector<unsigned short> ids;
        for (auto &d : peer.Datagrams())
            for (size_t pos = 0; pos + 3 < d.size(); pos += 3 + d[pos + 2])
                ids.push_back(d[pos + 1]);
        return ids;
    }

    tJUST_CONTROLLED_PTR<nMessage> Reliable()
    {
        tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(reliableType);
        *m << 42;
        return m;
    }
};

TEST_F(AckTest, ResentUntilAcknowledged)
{
    auto m = Reliable();
    unsigned short id = m->MessageID();
    m->Send(1, 0, true);
    Pass(0);
    EXPECT_EQ(ReceivedIds(), std::vector<unsigned short>{id});
    ASSERT_EQ(nWaitForAck::NumPending(), 1);
    EXPECT_EQ(sn_Connections[1].ackPending, 1);
    double due = nWaitForAck::Pending(0)->TimeSendAgain();
    float timeout = nWaitForAck::Pending(0)->Timeout();

    Pass(due); // due, but the buffer is empty: waits for a tenth of the timeout more
    EXPECT_TRUE(ReceivedIds().empty());
    Pass(due + 0.1 * timeout + 0.001);
    EXPECT_EQ(ReceivedIds(), std::vector<unsigned short>{id}); // the same id again
    EXPECT_EQ(nWaitForAck::Pending(0)->Resends(), 1);

    Acknowledge(1, {id});
    EXPECT_EQ(nWaitForAck::NumPending(), 0);
    EXPECT_EQ(sn_Connections[1].ackPending, 0);
    EXPECT_EQ(sn_ackTimeouts[1], 0);
    Pass(due + 5);
    EXPECT_TRUE(ReceivedIds().empty());
}

TEST_F(AckTest, FirstDeadlineFollowsThePing)
{
    // ping 0.05 s without variance and without loss: 1.2 * 0.05 + 0.01
    nConnectionInfo &c = sn_Connections[1];
    SetPing(1, 0.05f);
    netTime = 3;
    nWaitForAck *record = new nWaitForAck(Reliable(), 1);
    EXPECT_NEAR(record->Timeout(), 0.05, 1e-3);
    EXPECT_NEAR(record->TimeSendAgain() - 3, 0.07, 1e-3);

    // heavy loss shortens the wait towards one timeout
    c.packetLoss_.Set(10, 5, 5, 100);
    nWaitForAck *lossy = new nWaitForAck(Reliable(), 1);
    EXPECT_NEAR(lossy->TimeSendAgain() - 3, (1 + 0.0006 / 0.503) * lossy->Timeout() + 0.01, 1e-4);
    nWaitForAck::Clear();
}

TEST_F(AckTest, TimeoutIsLimitedBetweenTenMillisecondsAndOneSecond)
{
    // a fresh record: ping 1.25 s and an unknown spread
    nWaitForAck *record = new nWaitForAck(Reliable(), 1);
    EXPECT_FLOAT_EQ(record->Timeout(), 1.0f);
    SetPing(1, 0);
    nWaitForAck *fast = new nWaitForAck(Reliable(), 1);
    EXPECT_FLOAT_EQ(fast->Timeout(), 0.01f);
    nWaitForAck::Clear();
}

TEST_F(AckTest, LateAnswerCountsLittleForThePing)
{
    auto m = Reliable();
    unsigned short id = m->MessageID();
    m->Send(1, 0, true);
    Pass(0);
    for (int i = 0; i < 2; ++i)
        Pass(nWaitForAck::Pending(0)->TimeSendAgain() + 0.2);
    ASSERT_EQ(nWaitForAck::Pending(0)->Resends(), 2);

    float before = sn_Connections[1].ping.GetSnailAverager().GetWeight();
    Acknowledge(1, {id});
    float after = sn_Connections[1].ping.GetSnailAverager().GetWeight();
    EXPECT_NEAR(after - before, 1.0 / 81, 1e-6); // 1 / (10 * 2^3 + 1)
}

TEST_F(AckTest, ResendWaitsForAPositiveBudget)
{
    auto m = Reliable();
    m->Send(1, 0, true);
    Pass(0);
    ReceivedIds();
    double due = nWaitForAck::Pending(0)->TimeSendAgain() + 0.5;
    sn_Connections[1].bandwidthControl_.SetBudgets(-5000, -5000);
    clockNow = netTime = due;
    nWaitForAck::Resend();
    EXPECT_EQ(nWaitForAck::Pending(0)->Resends(), 0);
    sn_Connections[1].bandwidthControl_.SetBudgets(500, 500);
    nWaitForAck::Resend();
    EXPECT_EQ(nWaitForAck::Pending(0)->Resends(), 1);
}

// A lossy peer whose buffer holds words gets its records early only while
// they have been resent at most twice; after that a record waits for its
// time to send again, and then goes out before the younger records.
TEST_F(AckTest, EarlyResendsStopAfterTheThirdButADueRecordStillLeadsThePass)
{
    SetPing(1, 0.5f);
    auto old = Reliable();
    old->Send(1, 0, true);
    Pass(10);
    for (int i = 0; i < 3; ++i)
        Pass(nWaitForAck::Pending(0)->TimeSendAgain() + 0.1 * nWaitForAck::Pending(0)->Timeout() + 0.001);
    ASSERT_EQ(nWaitForAck::NumPending(), 1);
    ASSERT_EQ(nWaitForAck::Pending(0)->Resends(), 3);
    const double due = nWaitForAck::Pending(0)->TimeSendAgain();
    ReceivedIds();

    sn_Connections[1].packetLoss_.Set(10, 5, 5, 100); // half of the datagrams lost
    auto young = Reliable();
    new nWaitForAck(young, 1);
    auto passWithWordsWaiting = [&](double now) {
        tJUST_CONTROLLED_PTR<nMessage> filler = Reliable();
        filler->Send(1, 0, false);
        clockNow = netTime = now;
        sn_ResetSendPassTime();
        sn_Connections[1].bandwidthControl_.SetBudgets(1000, 1000);
        sn_SendPlanned();
        return ReceivedIds();
    };
    auto position = [](const std::vector<unsigned short> &ids, unsigned short id) {
        return std::find(ids.begin(), ids.end(), id) - ids.begin();
    };

    std::vector<unsigned short> ids = passWithWordsWaiting(due - 0.01);
    EXPECT_EQ(position(ids, old->MessageID()), static_cast<long>(ids.size())) << "resent early a fourth time";
    EXPECT_LT(position(ids, young->MessageID()), static_cast<long>(ids.size())) << "the young record goes early";

    ids = passWithWordsWaiting(due);
    EXPECT_LT(position(ids, old->MessageID()), position(ids, young->MessageID())) << "older first, both sent";
    EXPECT_LT(position(ids, young->MessageID()), static_cast<long>(ids.size()));
    nWaitForAck::Clear();
}

TEST_F(AckTest, SilentPeerIsGivenUpAfterThirtySecondsAndTwentyDeadlines)
{
    ConsoleCapture console;
    SetPing(1, 0.1f); // resends every 0.1 to 0.3 s
    auto m = Reliable();
    m->Send(1, 0, true);
    Pass(0);

    // long steps: the time limit passes long before twenty deadlines are missed
    double t = 0;
    for (int i = 0; i < 5; ++i)
        Pass(t += 10);
    EXPECT_NE(sn_Connections[1].socket, nullptr);
    EXPECT_GT(t, 30);

    // keep missing deadlines until the peer goes; it must not go earlier
    int passes = 0;
    while (sn_Connections[1].socket && passes < 1000)
    {
        Pass(t += 2);
        ++passes;
    }
    EXPECT_EQ(sn_Connections[1].socket, nullptr);
    EXPECT_TRUE(console.Contains("network_error_timeout") || console.Contains("did not answer"));
    EXPECT_NE(sn_GetLastError(), 0);
    EXPECT_EQ(nWaitForAck::NumPending(), 0);
    // 5 long passes, then one missed deadline per pass until more than 20
    EXPECT_EQ(passes, 16);
}

TEST_F(AckTest, ResendsGoOldestFirstAndGoOnPastAPeerGivenUp)
{
    ConsoleCapture console;
    LoopbackPeer two(2);
    sn_Connections[2].packetLoss_.Set(10, 0, 0, 100);
    SetPing(1, 0.1f);
    SetPing(2, 0.1f);
    auto silent = Reliable();
    silent->Send(1, 0, true);
    Pass(0);
    ReceivedIds();

    std::vector<unsigned short> ids;
    std::vector<tJUST_CONTROLLED_PTR<nMessage>> messages;
    for (int i = 0; i < 3; ++i)
    {
        messages.push_back(Reliable());
        ids.push_back(messages.back()->MessageID());
        messages.back()->Send(2, 0, true);
    }
    Pass(40);
    EXPECT_EQ(ReceivedIds(two), ids);

    // peer 1 has missed its deadlines long enough: its record, the oldest,
    // is given up first, and peer 2's records still go out, in order
    sn_ackTimeouts[1] = 25;
    Pass(41);
    EXPECT_EQ(sn_Connections[1].socket, nullptr);
    EXPECT_EQ(ReceivedIds(two), ids);
    EXPECT_EQ(nWaitForAck::NumPending(), 3);
    nWaitForAck::AckAllPeer(2);
}

TEST_F(AckTest, ShortSilenceIsNotGivenUp)
{
    SetPing(1, 0.1f);
    auto m = Reliable();
    m->Send(1, 0, true);
    Pass(0);
    // many missed deadlines, but all within 30 seconds
    for (double t = 0.5; t < 29.5; t += 0.5)
        Pass(t);
    EXPECT_GT(sn_ackTimeouts[1], 20);
    EXPECT_NE(sn_Connections[1].socket, nullptr);
}

TEST_F(AckTest, AcknowledgementsFeedPacketLoss)
{
    nConnectionInfo &c = sn_Connections[1];
    c.packetLoss_.Set(0, 0, 0, 0);
    Acknowledge(1, {1000, 1001}); // no record holds them: only the loss samples
    EXPECT_FLOAT_EQ(c.packetLoss_.GetWeight(), 2);
    EXPECT_FLOAT_EQ(c.packetLoss_.GetAverage(), -1);
    EXPECT_FLOAT_EQ(c.PacketLoss(), 0); // never below 0
}

TEST_F(AckTest, CookieAnswersGoToTheCookieCheck)
{
    static int calls;
    static int words;
    calls = 0;
    sn_SetCookieAnswerHandler([](nMessage &m) {
        ++calls;
        words = m.DataLen();
    });
    Acknowledge(33, {0x1234, 0x5678});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(words, 2);
    sn_SetCookieAnswerHandler(nullptr);
    Acknowledge(33, {0x1234, 0x5678}); // without a check: ignored
    EXPECT_EQ(calls, 1);
}

// counts its destructions
class ProbeRecord : public nWaitForAck
{
public:
    ProbeRecord(nMessage *message, int receiver) : nWaitForAck(message, receiver) {}
    ~ProbeRecord() override { ++destroyed; }
    static inline int destroyed = 0;
};

TEST_F(AckTest, RefusedRecordsAreFreedAndTrackNothing)
{
    tJUST_CONTROLLED_PTR<nMessage> ackMessage = new nMessage(*nDescriptor::Find(1));
    tJUST_CONTROLLED_PTR<nMessage> reliable = Reliable();
    struct Case
    {
        const char *name;
        nMessage *message;
        int receiver;
        const char *error;
    } cases[] = {
        {"no message", nullptr, 1, "Null ack!"},
        {"an ack", ackMessage, 1, "Should not wait for ack of an ack message itself."},
        {"a bad peer", reliable, 34, "Invalid peer!"},
    };
    for (const Case &c : cases)
    {
        ProbeRecord::destroyed = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(nWaitForAck::Adopt(new ProbeRecord(c.message, c.receiver)), nullptr) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.error), std::string::npos) << c.name << err;
        EXPECT_EQ(ProbeRecord::destroyed, 1) << c.name;
        EXPECT_EQ(nWaitForAck::NumPending(), 0) << c.name;
        EXPECT_EQ(sn_Connections[1].ackPending, 0) << c.name;
    }

    // the way senders meet it: an "ack" sent reliably leaves nothing behind
    // (the sanitizer build reports a leak otherwise)
    testing::internal::CaptureStderr();
    ackMessage->SendImmediately(1, true);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(nWaitForAck::NumPending(), 0);

    // an accepted record is kept
    ProbeRecord::destroyed = 0;
    nWaitForAck *kept = nWaitForAck::Adopt(new ProbeRecord(Reliable(), 1));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(nWaitForAck::NumPending(), 1);
    delete kept;
    EXPECT_EQ(ProbeRecord::destroyed, 1);
}

TEST_F(AckTest, OneMessageForSeveralPeersIsShared)
{
    LoopbackPeer two(2);
    auto m = Reliable();
    m->BroadCast(true);
    Pass(0);
    EXPECT_EQ(nWaitForAck::NumPending(), 2);
    EXPECT_EQ(m->GetRefcount(), 3); // the test and two pending records
    Acknowledge(1, {m->MessageID()});
    EXPECT_EQ(nWaitForAck::NumPending(), 1);
    nWaitForAck::AckAllPeer(2);
    EXPECT_EQ(m->GetRefcount(), 1);
}

// notes the order in which acknowledged records run their extra action
class OrderedRecord : public nWaitForAck
{
public:
    OrderedRecord(nMessage *message, int receiver, int tag) : nWaitForAck(message, receiver), tag_(tag) {}
    static inline std::vector<int> order;

protected:
    void AckExtraAction() override { order.push_back(tag_); }

private:
    int tag_;
};

TEST_F(AckTest, AcknowledgementCompletesOnlyThatPeersRecordsFromTheListEnd)
{
    LoopbackPeer two(2);
    std::vector<tJUST_CONTROLLED_PTR<nMessage>> others;
    for (int i = 0; i < 300; ++i)
    {
        others.push_back(Reliable());
        new nWaitForAck(others.back(), 1 + i % 2);
    }
    auto m = Reliable();
    OrderedRecord::order.clear();
    new OrderedRecord(m, 1, 1);
    new OrderedRecord(m, 2, 2);
    new OrderedRecord(m, 1, 3); // the same message twice to peer 1
    ASSERT_EQ(nWaitForAck::NumPending(), 303);

    Acknowledge(2, {m->MessageID()});
    EXPECT_EQ(OrderedRecord::order, std::vector<int>{2});
    Acknowledge(1, {m->MessageID()});
    EXPECT_EQ(OrderedRecord::order, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(nWaitForAck::NumPending(), 300);
    EXPECT_EQ(sn_Connections[1].ackPending, 150);
    EXPECT_EQ(sn_Connections[2].ackPending, 150);

    // an id acknowledged again finds nothing
    Acknowledge(1, {m->MessageID()});
    EXPECT_EQ(nWaitForAck::NumPending(), 300);
    nWaitForAck::Clear();
}

TEST_F(AckTest, AnUnreliableCopyLeavesTheReliableCopyItsId)
{
    // One message goes to peer 1 reliably and somewhere unreliably: the
    // unreliable copy travels without id, while the reliable one keeps
    // being resent and acknowledged under the message's id.
    LoopbackPeer two(2);
    struct Case
    {
        const char *name;
        int unreliablePeer;
        bool reliableFirst;
        bool separatePasses; // the reliable copy went out before the other was queued
    } cases[] = {
        {"same peer, reliable copy already sent", 1, true, true},
        {"same peer, both queued in one pass", 1, true, false},
        {"same peer, unreliable copy queued first", 1, false, false},
        {"other peer, both queued in one pass", 2, true, false},
        {"other peer, reliable copy already sent", 2, true, true},
    };
    double now = 0;
    for (const Case &c : cases)
    {
        auto m = Reliable();
        unsigned short id = m->MessageID();
        if (c.reliableFirst)
        {
            m->Send(1, 0, true);
            if (c.separatePasses)
                Pass(now += 1);
            m->Send(c.unreliablePeer, 0, false);
        }
        else
        {
            m->Send(c.unreliablePeer, 0, false);
            m->Send(1, 0, true);
        }
        Pass(now += 1);

        std::vector<unsigned short> toOne = ReceivedIds(), toTwo = ReceivedIds(two);
        std::sort(toOne.begin(), toOne.end());
        std::vector<unsigned short> expectedOne =
            c.unreliablePeer == 1 ? std::vector<unsigned short>{0, id} : std::vector<unsigned short>{id};
        EXPECT_EQ(toOne, expectedOne) << c.name;
        EXPECT_EQ(toTwo, c.unreliablePeer == 2 ? std::vector<unsigned short>{0} : std::vector<unsigned short>{})
            << c.name;
        EXPECT_EQ(m->MessageID(), id) << c.name;

        ASSERT_EQ(nWaitForAck::NumPending(), 1) << c.name;
        EXPECT_EQ(nWaitForAck::Pending(0)->MessageID(), id) << c.name;
        now = nWaitForAck::Pending(0)->TimeSendAgain() + 0.1 * nWaitForAck::Pending(0)->Timeout() + 0.001;
        Pass(now);
        EXPECT_EQ(ReceivedIds(), std::vector<unsigned short>{id}) << c.name << ": resent under its id";

        Acknowledge(1, {0});
        EXPECT_EQ(nWaitForAck::NumPending(), 1) << c.name << ": id 0 acknowledges nothing";
        Acknowledge(1, {id});
        EXPECT_EQ(nWaitForAck::NumPending(), 0) << c.name;
        EXPECT_EQ(sn_Connections[1].ackPending, 0) << c.name;
    }
}

TEST_F(AckTest, AMessageWithoutIdIsNeverAwaited)
{
    auto m = Reliable();
    m->ClearMessageID();
    testing::internal::CaptureStderr();
    m->SendImmediately(1, true);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("without id"), std::string::npos) << err;
    EXPECT_EQ(nWaitForAck::NumPending(), 0);
    EXPECT_EQ(sn_Connections[1].ackPending, 0);
}

TEST_F(AckTest, EarlyResendOfALossyPeerWhoseBufferHoldsWords)
{
    struct Case
    {
        const char *name;
        float loss;      // average of the packet-loss samples
        float budget;    // planned budget before the pass
        bool queued;     // an unreliable message fills the buffer first
        bool resent;
    } cases[] = {
        {"lossy, words waiting", 0.5f, 1000, true, true},
        {"no loss", 0, 1000, true, false},
        {"lossy, empty buffer", 0.5f, 1000, false, false},
        {"lossy, budget of 100 or less", 0.5f, 100, true, false},
    };
    for (const Case &c : cases)
    {
        SetPing(1, 0.5f);
        netTime = 10;
        auto m = Reliable();
        new nWaitForAck(m, 1);
        ASSERT_GT(nWaitForAck::Pending(0)->TimeSendAgain(), 10.5) << c.name;
        sn_Connections[1].packetLoss_.Set(10, 10 * c.loss, 10 * c.loss, 100);
        tJUST_CONTROLLED_PTR<nMessage> filler = Reliable();
        if (c.queued)
            filler->Send(1, 0, false);
        clockNow = netTime = 10.1; // long before the time to send again
        sn_ResetSendPassTime();
        sn_Connections[1].bandwidthControl_.SetBudgets(c.budget, 1000);
        sn_SendPlanned();
        std::vector<unsigned short> ids = ReceivedIds();
        bool resent = std::find(ids.begin(), ids.end(), m->MessageID()) != ids.end();
        EXPECT_EQ(resent, c.resent) << c.name;
        nWaitForAck::Clear();
    }
}
} // namespace
