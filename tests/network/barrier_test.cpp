// The synchronisation barrier: when it sends, when it stops, and the answers
// to "sync_msg" and "sync_ack".

#include "login_support.h"
#include "netobject_support.h"

namespace
{

class BarrierTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        LoadEnglishOnce();
        ObjectsTest::SetUp();
        idleAnswers = 0;
        idlePasses = 0;
    }
    void TearDown() override
    {
        tConsole::RegisterIdleCallback(nullptr);
        ObjectsTest::TearDown();
    }

    static bool Idle(bool)
    {
        ++idleAnswers;
        return true;
    }
    static inline int idleAnswers = 0;

    // counts barrier passes, never asks to hurry
    static bool CountIdle(bool)
    {
        ++idlePasses;
        return false;
    }
    // client 1's answer, received during the third pass; its question and
    // everything else sent to it count as acknowledged
    static bool AnswerOnThirdPass(bool)
    {
        if (++idlePasses == 3)
        {
            nWaitForAck::AckAllPeer(1);
            sn_ClearPlannedSends(1);
            sync_ack[1] = true;
        }
        return false;
    }
    static inline int idlePasses = 0;
};

TEST_F(BarrierTest, ClientWithATinyTimeoutSendsNothing)
{
    sn_SetNetStateRaw(nCLIENT);
    LoopbackPeer server(0);
    sn_Connections[0].version = nVersion(0, 17);
    sn_Sync(0.01f, true, true);
    EXPECT_EQ(sn_QueueLen(0), 0);
}

TEST_F(BarrierTest, StandaloneNeverPumpsTheNetwork)
{
    // the fake clock stands still: a wait would hang; and not one pass runs
    tConsole::RegisterIdleCallback(&CountIdle);
    sync_ack[0] = false;
    sn_Sync(100, true, true);
    EXPECT_EQ(idlePasses, 0);
    EXPECT_FALSE(sync_ack[0]);
    for (int peer = 0; peer < sn_numPeers; ++peer)
        EXPECT_EQ(sn_QueueLen(peer), 0) << peer;
}

TEST_F(BarrierTest, ServerWithoutClientsReturnsAfterOnePass)
{
    Server();
    LoopbackPeer control(0);
    tConsole::RegisterIdleCallback(&CountIdle);
    sn_Sync(100, true, true);
    EXPECT_EQ(idlePasses, 1) << "one pass, then nobody holds the barrier";
    EXPECT_TRUE(control.Datagrams().empty()) << "no question to anybody";
}

TEST_F(BarrierTest, ServerBarrierEndsOnceEveryClientHasAnswered)
{
    Server();
    LoopbackPeer control(0);
    Connect(1);
    sn_Connections[1].version = nVersion(0, 17);
    // the answer arrives while the barrier waits: the client answers the
    // question the first pass sends
    tConsole::RegisterIdleCallback(&AnswerOnThirdPass);
    sn_Sync(100, false, true);
    EXPECT_EQ(idlePasses, 4) << "held until the answer, free on the pass after it";
    EXPECT_TRUE(sync_ack[1]);
}

TEST_F(BarrierTest, ServerAsksEveryClientAndWaitsForTheAnswerUntilTheDeadline)
{
    Server();
    LoopbackPeer control(0);
    Connect(1);
    Connect(2);
    sn_Connections[1].version = nVersion(0, 17);
    sn_Connections[2].version = nVersion(0, 17);
    // the fake clock stands still: only the idle answer moves the deadline
    tConsole::RegisterIdleCallback(&Idle);
    sn_Sync(15, false, true);
    EXPECT_EQ(idleAnswers, 2) << "each idle answer moves the deadline 10 seconds closer";
    EXPECT_FALSE(sync_ack[1]);
    EXPECT_FALSE(sync_ack[2]);

    Deliver(27, 50, 1, {0});
    Deliver(27, 51, 2, {1}); // only a 0 answer counts
    EXPECT_TRUE(sync_ack[1]);
    EXPECT_FALSE(sync_ack[2]);
}

TEST_F(BarrierTest, ServerAnswersSyncMsgWithOneLowPriorityAck)
{
    Server();
    Connect(1);
    std::vector<unsigned short> data;
    int packed = sn_PackFloat(2.5f);
    data.push_back(static_cast<unsigned short>(packed & 0xFFFF));
    data.push_back(static_cast<unsigned short>(packed >> 16));
    data.push_back(1);
    data.push_back(0);
    Deliver(28, 60, 1, data);
    EXPECT_EQ(sn_QueueLen(1), 1);
    ASSERT_NE(sn_TopPlannedSend(1), nullptr);
    EXPECT_GE(sn_TopPlannedSend(1)->Priority(), 10000000);
}

TEST_F(BarrierTest, ClientAnswersTheServersQuestionAfterItsOwnBarrier)
{
    sn_SetNetStateRaw(nCLIENT);
    LoopbackPeer server(0);
    sn_Connections[0].version = nVersion(0, 9); // an old server: no question back
    tConsole::RegisterIdleCallback(&Idle);
    Deliver(28, 60, 0, {0, 0, 0, 0});
    EXPECT_EQ(sn_QueueLen(0), 1) << "the \"sync_ack\"";
}

} // namespace
