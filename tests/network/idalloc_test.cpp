// Object id allocation: the server's range, hold-back of freed ids, deleted
// records, widening, runs handed to clients, the id-hog check and a
// client's reserve.

#include "netobject_support.h"
#include "tToDo.h"

#include <set>

namespace
{

// Every test runs as a server, set up by SetUp after the base fixture. GoogleTest builds a new
// fixture object for each test, so the seen set starts empty each time.
class IdAllocTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        Server();
    }

    // the "req_id" runs a client received, from its datagrams (a reliable
    // message may come twice: an eager resend)
    std::vector<std::pair<int, int>> Runs(LoopbackPeer &client)
    {
        std::vector<std::pair<int, int>> runs;
        for (const std::vector<unsigned short> &datagram : client.Datagrams())
        {
            // A datagram is a chain of messages, each laid out as type, message id, length and
            // then the data, with the sender as one last word. The bound i + 3 < size stops at
            // that word: for {20, id, 2, 5, 3, sender} the run (5, 3) is read, i becomes 5, and 8
            // < 6 ends the loop.
            size_t i = 0;
            while (i + 3 < datagram.size())
            {
                unsigned short type = datagram[i];
                int len = datagram[i + 2];
                // Only type 20 reaches the insert, so ids of other messages are not recorded. As
                // seen outlives the call, a later call in the same test returns only runs from
                // messages not read before.
                if (type == 20 && seen.insert(datagram[i + 1]).second)
                    for (int k = 0; k + 1 < len; k += 2)
                        runs.push_back({datagram[i + 3 + k], datagram[i + 4 + k]});
                i += 3 + len;
            }
        }
        return runs;
    }
    std::set<unsigned short> seen;
};

TEST_F(IdAllocTest, IdsCycleThroughTheRangeSkippingTakenOnes)
{
    EXPECT_EQ(next_free_server_nokill(), 2);
    sn_SetNetObjectOwner(3, 5);   // handed to a client
    sn_SetNetObjectOwner(4, 0xFFFF); // held back
    tJUST_CONTROLLED_PTR<TestObject> o(new TestObject());
    sn_SetNetObjectSlot(5, o); // occupied
    EXPECT_EQ(next_free_server_nokill(), 6);

    // The candidate is the id after net_current_id, so 15999 gives the top id 16000. The next call
    // must wrap to 1, because 0 is the failure result.
    net_current_id = 15999;
    EXPECT_EQ(next_free_server_nokill(), 16000);
    EXPECT_EQ(next_free_server_nokill(), 1) << "wraps to 1 past the top";
    sn_SetNetObjectSlot(5, nullptr);
}

TEST_F(IdAllocTest, FreedIdsAreReleasedOnlyWhenManyWait)
{
    struct Case
    {
        int freed;
        bool released;
    } cases[] = {{1000, false}, {1001, true}};
    for (const Case &c : cases)
    {
        // Each case needs an empty queue of freed ids. Entries left from the first case would add
        // to the 1001 of the second and release more than id 100.
        clear_owners();
        net_current_id = 1;
        for (int i = 0; i < c.freed; ++i)
        {
            sn_SetNetObjectOwner(100 + i, 0xFFFF);
            sn_freedIDs.push_back(static_cast<unsigned short>(100 + i));
        }
        // One allocation does the releasing. With 1001 waiting, id 100 at the front goes and 1000
        // remain; with exactly 1000, nothing goes.
        next_free_server_nokill();
        EXPECT_EQ(sn_GetNetObjectOwner(100), c.released ? 0 : 0xFFFF) << c.freed;
        EXPECT_EQ(sn_GetNetObjectOwner(101), 0xFFFF) << "only the oldest goes";
        EXPECT_EQ(sn_freedIDs.size(), 1000u);
    }
}

TEST_F(IdAllocTest, DeletedRecordsBlockAnIdForSixtySeconds)
{
    net_current_id = 9; // the next candidate is 10
    sn_SetDeletedRecord(10, nullptr, FakeNow() - 59);
    EXPECT_EQ(next_free_server_nokill(), 11) << "59 seconds old: skipped";

    net_current_id = 9;
    sn_SetDeletedRecord(10, nullptr, FakeNow() - 61);
    EXPECT_EQ(next_free_server_nokill(), 10) << "61 seconds old and empty: handed out";

    // an old record that still holds its object lets it go and is skipped
    TestObject *lingering = new TestObject();
    // This reference keeps the object alive while the record is being set. After the Release, the
    // record is the last holder, which the count of 1 confirms.
    lingering->AddRef();
    sn_SetDeletedRecord(20, lingering, FakeNow() - 61);
    lingering->Release();
    ASSERT_EQ(TestObject::alive, 1);
    net_current_id = 19;
    EXPECT_EQ(next_free_server_nokill(), 21);
    EXPECT_EQ(TestObject::alive, 0);
    nNetObject *object = nullptr;
    double time = 0;
    ASSERT_TRUE(sn_DeletedRecord(20, &object, &time));
    EXPECT_EQ(object, nullptr);
    // Letting the object go also resets the time to -120, which is more than sixty seconds old for
    // a clock at zero or later. That is why the next pass can hand out 20.
    EXPECT_EQ(time, -120);
    net_current_id = 19;
    EXPECT_EQ(next_free_server_nokill(), 20) << "free on a later pass";
}

TEST_F(IdAllocTest, ExhaustionWidensTheRangeWhichThenShrinksBack)
{
    for (int id = 1; id <= 16000; ++id)
        sn_SetNetObjectOwner(id, 0xFFFF);
    // With all 16000 ids held back, the nokill variant just reports 0 and leaves the range alone.
    // next_free_server reacts by widening it and trying again.
    net_current_id = 1;
    EXPECT_EQ(next_free_server_nokill(), 0);
    unsigned short id = next_free_server(false);
    EXPECT_EQ(net_max_current_id, 16999) << "widened to 17000, lowered by the retry";
    EXPECT_GT(id, 16000);
    EXPECT_TRUE(sg_todoKillHog);
    // While the range is wider than normal, each of these allocations lowers the top by one:
    // 17000, 16999, 16998.
    next_free_server(false);
    EXPECT_EQ(net_max_current_id, 16998);
    st_DoToDo();
    EXPECT_FALSE(sg_todoKillHog);
}

TEST_F(IdAllocTest, RunningOutForAClientRequestThrows)
{
    for (int id = 1; id <= 32000; ++id)
        sn_SetNetObjectOwner(id, 0xFFFF);
    // The range already stands at 32000 with every id in it taken, so widening cannot help and the
    // request made for a client ends in nKillHim.
    net_max_current_id = 32000;
    net_current_id = 1;
    EXPECT_THROW(next_free_server(true), nKillHim);
    st_DoToDo();
}

TEST_F(IdAllocTest, ClientRequestsAreAnsweredInRuns)
{
    LoopbackPeer &client = Connect(1);
    // Id 8 belongs to another client, so the four ids drawn from 5 on break into two runs: start 5
    // with length 3, and start 9 with length 1.
    sn_SetNetObjectOwner(8, 3); // drawn ids 5, 6, 7, 9
    net_current_id = 4;
    Deliver(21, 17, 1, {4});
    sn_SendPlanned();
    std::vector<std::pair<int, int>> runs = Runs(client);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(5, 3));
    EXPECT_EQ(runs[1], std::make_pair(9, 1));
    for (int id : {5, 6, 7, 9})
        EXPECT_EQ(sn_GetNetObjectOwner(id), 1);

    // 200 ids: the runs add up to 200
    for (int id = 30; id < 16000; id += 7)
        sn_SetNetObjectOwner(id, 3);
    // Every seventh id from 30 is taken, so free stretches there hold at most six ids, such as 31
    // to 36, and the answer needs many runs. The total leaves out the first four ids, as Runs
    // skips messages it has already read.
    Deliver(21, 18, 1, {200});
    sn_SendPlanned();
    int total = 0;
    for (const auto &run : Runs(client))
        total += run.second;
    EXPECT_EQ(total, 200);
}

TEST_F(IdAllocTest, OldClientWithoutCountGetsOneId)
{
    LoopbackPeer &client = Connect(2);
    Deliver(21, 17, 2, {});
    sn_SendPlanned();
    std::vector<std::vector<unsigned short>> datagrams = client.Datagrams();
    ASSERT_FALSE(datagrams.empty());
    // [20][id][1][the id][sender]
    EXPECT_EQ(datagrams[0][0], 20);
    // A request without a count is answered with the bare id and no run length, hence a length of
    // 1 rather than 2.
    EXPECT_EQ(datagrams[0][2], 1);
    EXPECT_EQ(sn_GetNetObjectOwner(datagrams[0][3]), 2);
}

TEST_F(IdAllocTest, RequestAboveTheLimitDisconnects)
{
    Connect(1);
    // 200 is still served in ClientRequestsAreAnsweredInRuns, so 201 is the first refused count.
    // The refusal must come before any id is drawn.
    Deliver(21, 17, 1, {201});
    EXPECT_EQ(sn_Connections[1].socket, nullptr);
    EXPECT_EQ(sn_GetNetObjectOwner(2), 0) << "no id was handed out";
}

TEST_F(IdAllocTest, ReqIdSentToTheServerMarksACheater)
{
    Connect(4);
    ConsoleCapture capture;
    Deliver(20, 17, 4, {100, 5});
    EXPECT_TRUE(capture.Contains("User 4 tried to cheat.\n")) << capture.Text();
    EXPECT_EQ(sn_Connections[4].socket, nullptr);
}

TEST_F(IdAllocTest, IdHogCheckDisconnectsTheGrabberFirst)
{
    Connect(1);
    Connect(2);
    // Ids 100 to 201 make 102, just enough to count as grabbing. Client 1 owns an id with a live
    // object behind it, so it is passed over until client 2 is gone.
    for (int id = 100; id < 202; ++id) // 102 idle ids
        sn_SetNetObjectOwner(id, 2);
    tJUST_CONTROLLED_PTR<TestObject> live(new TestObject(1));
    live->RequestSync();
    sn_SetNetObjectOwner(live->ID(), 1);

    ConsoleCapture capture;
    kill_id_hog();
    EXPECT_TRUE(capture.Contains("Killing top ID grabber.\n")) << capture.Text();
    EXPECT_EQ(sn_Connections[2].socket, nullptr);
    EXPECT_NE(sn_Connections[1].socket, nullptr);

    capture.Clear();
    kill_id_hog(); // 101 idle ids or fewer: no grabber, the top user goes
    EXPECT_TRUE(capture.Contains("Killing top ID user.\n")) << capture.Text();
    EXPECT_EQ(sn_Connections[1].socket, nullptr);
}

// Here the process plays the client with net id 3, and the loopback peer 0 stands in for the
// server.
class ClientReserveTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        sn_SetNetStateRaw(nCLIENT);
        sn_myNetID = 3;
        server_.reset(new LoopbackPeer(0));
    }
    void TearDown() override
    {
        // The peer is dropped explicitly because a member would otherwise be destroyed only after
        // the base TearDown has run.
        server_.reset();
        ObjectsTest::TearDown();
    }
    std::unique_ptr<LoopbackPeer> server_;
};

TEST_F(ClientReserveTest, ReceivedRunsFillTheRingUntilFull)
{
    Deliver(20, 17, 0, {100, 10, 300});
    EXPECT_EQ(sn_ReserveStock(), 11);
    // a run is stored from its last id to its first
    EXPECT_EQ(net_reserved_id[0], 109);
    EXPECT_EQ(net_reserved_id[9], 100);
    EXPECT_EQ(net_reserved_id[10], 300) << "a missing length counts as one";

    // With 11 ids stored, only 38 of these 60 fit before the stock reaches 49. As a run is stored
    // from its end, those are 1059 down to 1022.
    Deliver(20, 18, 0, {1000, 60});
    EXPECT_EQ(sn_ReserveStock(), 49) << "the rest of a run that does not fit is dropped";
}

TEST_F(ClientReserveTest, OccupiedIdsAreNotStored)
{
    tJUST_CONTROLLED_PTR<TestObject> o(new TestObject(0));
    sn_SetNetObjectSlot(101, o);
    ConsoleCapture capture;
    Deliver(20, 19, 0, {100, 3});
    EXPECT_EQ(sn_ReserveStock(), 2);
    EXPECT_TRUE(capture.Contains("Warning! Network id receive error on ID 101 belonging to client 0\n"))
        << capture.Text();
    EXPECT_TRUE(capture.Contains("while recieving ID block 100-102 from netmessage 19.\n")) << capture.Text();
    sn_SetNetObjectSlot(101, nullptr);
}

TEST_F(ClientReserveTest, ReserveIsToppedUpAtTwentyFourOrFewer)
{
    struct Case
    {
        int stock;
        bool asks;
    } cases[] = {{26, false}, {25, true}};
    // next_free takes one id after the check: a stock of 25 asks at its
    // next allocation, when 24 are left
    for (const Case &c : cases)
    {
        sn_ClearPlannedSends(0);
        // Equal ring positions mean an empty reserve. Without this, the 24 ids left by the first
        // case would add to the second case's stock.
        sn_reserveRequest = sn_reserveDistribute = 0;
        std::vector<unsigned short> run = {500, static_cast<unsigned short>(c.stock)};
        Deliver(20, 20, 0, run);
        ASSERT_EQ(sn_ReserveStock(), c.stock);
        EXPECT_NE(next_free(), 0);
        EXPECT_EQ(sn_QueueLen(0), 0) << "no request while more than 24 were there";
        // From 26, the two calls check 26 and 25, so neither asks. From 25, they check 25 and then
        // 24, and the second one queues the request.
        EXPECT_NE(next_free(), 0);
        EXPECT_EQ(sn_QueueLen(0), c.asks ? 1 : 0) << c.stock;
    }
}

TEST_F(ClientReserveTest, ServerAllocatorIsRefusedOnAClient)
{
    EXPECT_EQ(next_free_server_nokill(), 0);
}

} // namespace
