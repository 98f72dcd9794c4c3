// Planned sends, the byte budgets, send buffers and the ping and loss
// averagers. Time comes from an injected clock.

#include <gtest/gtest.h>

#include <sstream>

#include "nBuffer.h"
#include "nConnection.h"
#include "nDescriptor.h"
#include "nMessage.h"
#include "network/nTestSupport.h"

namespace
{
void PlannedHandler(nMessage &) {}
nDescriptor plannedType(388, &PlannedHandler, "planned test type", false);

class PlannedSendTest : public LoopbackServerTest
{
protected:
    // queues a message whose only word is tag (words: the tag, then padding)
    static void Queue(short tag, float priority, int words = 1, bool ack = false)
    {
        tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(plannedType);
        *m << tag;
        for (int i = 1; i < words; ++i)
            *m << static_cast<short>(0);
        m->Send(1, priority, ack);
    }

    // the first data word of every message received, in order
    std::vector<int> ReceivedTags()
    {
        std::vector<int> tags;
        for (auto &d : peer_->Datagrams())
            for (size_t pos = 0; pos + 3 < d.size(); pos += 3 + d[pos + 2])
                tags.push_back(d[pos] == 388 ? d[pos + 3] : -static_cast<int>(d[pos]));
        return tags;
    }
};

TEST_F(PlannedSendTest, LowestPriorityValueFirst)
{
    Queue(1, 5);
    Queue(2, 1);
    Queue(3, 3);
    Queue(4, -20);
    Pass(0);
    EXPECT_EQ(ReceivedTags(), (std::vector<int>{4, 2, 3, 1}));
}

TEST_F(PlannedSendTest, EqualPrioritiesKeepTheirOrder)
{
    Queue(1, 0);
    Queue(2, 0);
    Queue(3, 0);
    // offsets of 0, 0.01 and 0.02 within one pass
    EXPECT_FLOAT_EQ(sn_TopPlannedSend(1)->Priority(), 0);
    EXPECT_FLOAT_EQ(sn_OrderPriority, 0.03f);
    Pass(0);
    EXPECT_EQ(ReceivedTags(), (std::vector<int>{1, 2, 3}));
    EXPECT_FLOAT_EQ(sn_OrderPriority, 0); // reset by the pass
}

TEST_F(PlannedSendTest, StopsAtTheByteBudgetAndWaitingSendsGetMoreUrgent)
{
    Pass(0);
    sn_Connections[1].bandwidthControl_.SetBudgets(30, 1000);
    for (short tag = 1; tag <= 5; ++tag)
        Queue(tag, 10, 10); // 20 bytes each
    Pass(0.5);
    // 30 -> 10 -> -10: two are collected, three wait; with the budget
    // overdrawn the collected datagram waits as well
    EXPECT_TRUE(ReceivedTags().empty());
    ASSERT_EQ(sn_QueueLen(1), 3);
    EXPECT_NEAR(sn_TopPlannedSend(1)->Priority(), 10 + 0.02 - 0.5, 1e-4);

    // the budget refilled at the end of the pass: the rest joins the datagram
    Pass(1.0);
    EXPECT_EQ(ReceivedTags(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(sn_QueueLen(1), 0);
}

TEST_F(PlannedSendTest, HundredUnacknowledgedHoldTheQueueButNotTheAcks)
{
    sn_Connections[1].ackPending = sn_maxNoAck;
    Queue(7, 0);
    tJUST_CONTROLLED_PTR<nMessage> ack = new nMessage(*nDescriptor::Find(1));
    ack->ClearMessageID();
    *ack << static_cast<unsigned short>(1234);
    sn_Connections[1].ackMess = ack;
    Pass(0);
    EXPECT_EQ(ReceivedTags(), (std::vector<int>{-1})); // only the "ack"
    EXPECT_EQ(sn_QueueLen(1), 1);
    EXPECT_EQ(sn_Connections[1].ackMess, nullptr);
    EXPECT_EQ(sn_MessagesPending(1), 1 + sn_maxNoAck);

    sn_Connections[1].ackPending = 0;
    Pass(0.1);
    EXPECT_EQ(ReceivedTags(), (std::vector<int>{7}));
}

TEST_F(PlannedSendTest, MessageWaitingTooLongDisconnectsItsPeer)
{
    ConsoleCapture console;
    Queue(9, -41);
    Pass(0);
    EXPECT_EQ(sn_Connections[1].socket, nullptr);
    EXPECT_TRUE(console.Contains("network_error_overflow") || console.Contains("waited too long"));
    // the peer may be told why it goes, but never gets the overdue message
    for (int tag : ReceivedTags())
        EXPECT_NE(tag, 9);
}

TEST_F(PlannedSendTest, TimerHiccup)
{
    ConsoleCapture console;
    Pass(100);
    Pass(99); // backwards by a second
    EXPECT_TRUE(console.Contains("Timer hiccup!"));
    console.Clear();
    Pass(99.995); // less than 0.01 s backwards from here is fine... forwards now
    Pass(2000);   // more than 1000 s forwards
    EXPECT_TRUE(console.Contains("Timer hiccup!"));
}

TEST_F(PlannedSendTest, NoSocketNoSending)
{
    sn_Connections[1].socket = nullptr;
    Queue(1, 0);
    Pass(0);
    EXPECT_EQ(sn_QueueLen(1), 1);
    EXPECT_TRUE(ReceivedTags().empty());
}

// ------------------------------------------------------------ averagers

TEST(AveragerTest, WeightedAverageAndVariances)
{
    nAverager a;
    EXPECT_EQ(a.GetAverage(), 0);
    EXPECT_EQ(a.GetDataVariance(), 0);
    EXPECT_EQ(a.GetAverageVariance(), 0);

    a.Add(2, 1);
    EXPECT_FLOAT_EQ(a.GetAverage(), 2);
    EXPECT_FLOAT_EQ(a.GetAverageVariance(), 1e30f); // one sample says nothing about the spread

    a.Add(4, 1);
    EXPECT_FLOAT_EQ(a.GetAverage(), 3);
    EXPECT_FLOAT_EQ(a.GetDataVariance(), 1);
    EXPECT_FLOAT_EQ(a.GetAverageVariance(), 1); // d = 1 * 2, e = 4 - 2

    a.Timestep(1); // everything halves, squared weights quarter
    EXPECT_FLOAT_EQ(a.GetWeight(), 1);
    EXPECT_FLOAT_EQ(a.GetAverage(), 3);

    std::ostringstream out;
    out << a;
    EXPECT_EQ(out.str(), "(1 3 10 0.5)");
    nAverager b;
    std::istringstream in(out.str());
    in >> b;
    EXPECT_FLOAT_EQ(b.GetAverage(), 3);
    EXPECT_FLOAT_EQ(b.GetWeight(), 1);
}

TEST(PingAveragerTest, ResetReadsOneAndAQuarterSeconds)
{
    nPingAverager ping;
    ping.Reset();
    EXPECT_NEAR(ping.GetPing(), 0.5 + 1.5 * 0.5, 1e-4);
}

TEST(PingAveragerTest, FollowsRealSamplesAndSpikes)
{
    nPingAverager ping;
    for (int i = 0; i < 200; ++i)
        ping.Add(0.1f);
    EXPECT_NEAR(ping.GetPing(), 0.1, 0.01);
    EXPECT_FALSE(ping.IsSpiking());

    // the fast averager forgets old samples: a sudden rise shows there first
    for (int i = 0; i < 50; ++i)
    {
        ping.Timestep(1);
        ping.Add(0.5f);
    }
    EXPECT_GT(ping.GetPingFast(), ping.GetPingSlow());
    EXPECT_GT(ping.GetPingSlow(), ping.GetPingSnail());
    EXPECT_GT(ping.GetPing(), 0.1);
}

TEST(PingAveragerTest, TimestepOnlyAgesWellFedAveragers)
{
    nPingAverager ping;
    for (int i = 0; i < 20; ++i)
        ping.Add(0.2f);
    float snail = ping.GetSnailAverager().GetWeight();
    float slow = ping.GetSlowAverager().GetWeight();
    ping.Timestep(1);
    EXPECT_FLOAT_EQ(ping.GetSnailAverager().GetWeight(), snail); // below 100
    EXPECT_FLOAT_EQ(ping.GetSlowAverager().GetWeight(), slow);   // below 30
    EXPECT_LT(ping.GetFastAverager().GetWeight(), 20);           // above 10: ages
}

TEST(ConnectionInfoTest, FreshRecord)
{
    nConnectionInfo c;
    EXPECT_NEAR(c.PacketLoss(), 0.1, 1e-6);
    EXPECT_EQ(c.socket, nullptr);
    EXPECT_EQ(c.bandwidthControl_.ControlPlanned(), 1000);
    EXPECT_EQ(c.bandwidthControl_.Rate(), 8);
    c.ReliableMessageSent();
    EXPECT_NEAR(c.PacketLoss(), 2.0 / 11, 1e-6);
    c.AckReceived();
    EXPECT_NEAR(c.PacketLoss(), 1.0 / 12, 1e-6);
}

// ------------------------------------------------------------ bandwidth and buffers

TEST(BandwidthControlTest, Refill)
{
    struct Case
    {
        float sending;
        int rate;
        float seconds;
        float expected;
    } cases[] = {
        {-500, 16, 0.01f, -340},
        {-500, 16, 1, 1000}, // never above 1000
        {900, 8, 0.1f, 1000},
        {0, 8, 0.05f, 400},
    };
    for (const Case &c : cases)
    {
        nBandwidthControl control;
        control.SetBudgets(-4000, c.sending); // the planned overdraft is forgotten
        control.SetRate(static_cast<unsigned short>(c.rate));
        control.Update(c.seconds);
        EXPECT_FLOAT_EQ(control.ControlSend(), c.expected);
        EXPECT_FLOAT_EQ(control.ControlPlanned(), c.expected);
    }
    nBandwidthControl control;
    EXPECT_FLOAT_EQ(control.Use(nBandwidthControl::Usage_Planning, 300), 700);
    EXPECT_FLOAT_EQ(control.Use(nBandwidthControl::Usage_Execution, 1100), -100);
    control.Reset();
    EXPECT_FLOAT_EQ(control.ControlSend(), 1000);
}

class SendBufferTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetNetwork(); }
    void TearDown() override { ResetNetwork(); }
};

TEST_F(SendBufferTest, AddingChargesDataBytesOnly)
{
    nSendBuffer buffer;
    nBandwidthControl control;
    tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(plannedType);
    *m << static_cast<short>(1) << static_cast<short>(2) << static_cast<short>(3);
    buffer.AddMessage(*m, &control);
    EXPECT_EQ(buffer.Len(), 6);
    EXPECT_FLOAT_EQ(control.ControlPlanned(), 994);
    EXPECT_FLOAT_EQ(control.ControlSend(), 1000);
    // big-endian words: type, id, length, data
    EXPECT_EQ(ntohs(buffer.Words()[0]), 388);
    EXPECT_EQ(ntohs(buffer.Words()[1]), m->MessageID());
    EXPECT_EQ(ntohs(buffer.Words()[2]), 3);
    EXPECT_EQ(ntohs(buffer.Words()[5]), 3);
}

TEST_F(SendBufferTest, SendingTenWords)
{
    LoopbackPeer peer(1);
    nSendBuffer buffer;
    nBandwidthControl control;
    tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(plannedType);
    for (int i = 0; i < 7; ++i)
        *m << static_cast<short>(i);
    buffer.AddMessage(*m, nullptr); // 10 words
    sn_myNetID = 5;
    int bytesBefore = sn_SentBytes, packetsBefore = sn_SentPackets;
    buffer.Send(peer.Sender(), peers[1], &control);
    sn_myNetID = 0;

    EXPECT_EQ(sn_SentBytes - bytesBefore, 52);
    EXPECT_EQ(sn_SentPackets - packetsBefore, 1);
    EXPECT_FLOAT_EQ(control.ControlSend(), 1000 - 54);
    EXPECT_EQ(buffer.Len(), 0);
    auto datagrams = peer.Datagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0].size(), 11u); // 22 bytes
    EXPECT_EQ(datagrams[0].back(), 5);   // the sender's own id

    // an empty buffer sends and charges nothing
    buffer.Send(peer.Sender(), peers[1], &control);
    EXPECT_FLOAT_EQ(control.ControlSend(), 1000 - 54);
    EXPECT_TRUE(peer.Datagrams().empty());
}
} // namespace
