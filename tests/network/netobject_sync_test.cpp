// Replication: SyncAll's creation and sync messages within the planned
// budget and the in-flight limits, the handlers of sync, control, readiness
// and creation messages, and the reaction to login and logout.

#include "netobject_support.h"
#include "nLogin.h"
#include "login_support.h"

namespace
{

class SyncTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        LoadEnglishOnce();
        ObjectsTest::SetUp();
        Server();
    }

    // a server object announced to every connected client
    TestObject *Announce(unsigned short value = 5)
    {
        TestObject *o = new TestObject(-1, value);
        o->AddRef();
        objects_.push_back(o);
        o->InitAfterCreation();
        return o;
    }

    // acknowledges every message collected for the peer
    void AckAll(int peer)
    {
        for (const SentMessage &m : Buffered(peer))
            if (m.id)
                nWaitForAck::Ackt(m.id, static_cast<unsigned short>(peer));
        sn_Connections[peer].sendBuffer_.Clear();
    }

    void TearDown() override
    {
        for (TestObject *o : objects_)
            o->Release();
        objects_.clear();
        ObjectsTest::TearDown();
    }

    std::vector<TestObject *> objects_;
};

TEST_F(SyncTest, CreationIsSentOnceUntilAcknowledgedThenSyncsFollow)
{
    Connect(1);
    TestObject *o = Announce(5);
    o->syncValue = 11;
    nNetObject::SyncAll();

    std::vector<SentMessage> sent = Buffered(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 391);
    EXPECT_NE(sent[0].id, 0) << "creations are reliable";
    EXPECT_EQ(sent[0].data, (std::vector<unsigned short>{o->ID(), 0, 5, 11}));
    EXPECT_EQ(o->InFlight(1), 1);
    EXPECT_FALSE(o->HasBeenTransmitted(1));
    EXPECT_TRUE(sn_GetNetObjectAcceptClientSync(o->ID()));

    o->RequestSync();
    nNetObject::SyncAll();
    EXPECT_EQ(Buffered(1).size(), 1u) << "nothing while the creation is in flight";

    AckAll(1);
    EXPECT_TRUE(o->HasBeenTransmitted(1));
    EXPECT_EQ(o->InFlight(1), 0);

    o->syncValue = 12;
    o->RequestSync(false);
    nNetObject::SyncAll();
    sent = Buffered(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 24);
    EXPECT_EQ(sent[0].data, (std::vector<unsigned short>{o->ID(), 12}));
    EXPECT_NE(sent[0].id, 0) << "the first sync after the creation is reliable";
}

TEST_F(SyncTest, SyncIsReliableOnlyWhenAskedFor)
{
    Connect(1);
    TestObject *o = Announce();
    nNetObject::SyncAll();
    AckAll(1);

    // a copy of the object as the client holds it: it applies a sync only
    // when its message id is newer than the last one applied
    TestObject copy;
    struct Case
    {
        bool ack;
        bool reliable;
    } cases[] = {{true, true}, {false, false}, {true, true}, {false, false}};
    for (const Case &c : cases)
    {
        o->RequestSync(c.ack);
        nNetObject::SyncAll();
        std::vector<SentMessage> sent = BufferedOfType(1, 24);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(o->InFlight(1), c.reliable ? 1 : 0) << "only a reliable sync waits for its acknowledgement";
        // an unreliable sync is not resent but still carries its message id
        EXPECT_NE(sent[0].id, 0);
        EXPECT_TRUE(copy.SyncIsNew(*Incoming(24, sent[0].id, 0, sent[0].data))) << "ack " << c.ack;
        AckAll(1);
    }
}

TEST_F(SyncTest, AtMostTwoSyncsInFlightPerObjectAndPeer)
{
    Connect(1);
    TestObject *o = Announce();
    nNetObject::SyncAll();
    AckAll(1);

    for (int i = 0; i < 3; ++i)
    {
        o->RequestSync(true);
        nNetObject::SyncAll();
    }
    EXPECT_EQ(BufferedOfType(1, 24).size(), 2u);
    EXPECT_EQ(o->InFlight(1), 2);

    // one acknowledged: the waiting request goes out
    nWaitForAck::Ackt(BufferedOfType(1, 24)[0].id, 1);
    nNetObject::SyncAll();
    EXPECT_EQ(BufferedOfType(1, 24).size(), 3u);
}

TEST_F(SyncTest, BudgetAndAcknowledgementLimitsStopTheWalk)
{
    Connect(1);
    struct Case
    {
        float budget;
        int pendingAcks;
        bool creation;
        bool sync;
    } cases[] = {
        {1000, 0, true, true},
        {50, 0, true, false}, // exactly 50 bytes: creations yes, syncs no
        {0, 0, false, false},
        {1000, sn_maxNoAck, false, false},
    };
    for (const Case &c : cases)
    {
        // one object the peer lacks (creation due) and one it knows (sync
        // due); the walk runs from the newest request, the sync comes first
        TestObject *fresh = Announce();
        TestObject *known = Announce();
        nNetObjectInternals::State(*known, 1) = nKNOWN | nSYNC_REQUESTED;
        sn_Connections[1].sendBuffer_.Clear();
        sn_Connections[1].bandwidthControl_.SetBudgets(c.budget, 1000);
        int saved = sn_Connections[1].ackPending;
        sn_Connections[1].ackPending += c.pendingAcks;

        nNetObject::SyncAll();
        std::vector<SentMessage> sent = Buffered(1);
        bool creation = false, sync = false;
        for (const SentMessage &m : sent)
        {
            creation |= m.type == 391 && m.data[0] == fresh->ID();
            sync |= m.type == 24 && m.data[0] == known->ID();
        }
        EXPECT_EQ(creation, c.creation) << c.budget << " " << c.pendingAcks;
        EXPECT_EQ(sync, c.sync) << c.budget << " " << c.pendingAcks;

        nWaitForAck::AckAllPeer(1);
        sn_Connections[1].ackPending = saved;
        for (TestObject *o : objects_)
            nNetObjectInternals::State(*o, 1) = nKNOWN;
    }
}

TEST_F(SyncTest, NotReadyPeerGetsObjectsOnlyAfterItsReadyMessage)
{
    Connect(2);
    is_ready_to_get_objects[2] = false;
    TestObject *o = Announce();
    nNetObject::SyncAll();
    EXPECT_TRUE(Buffered(2).empty());
    EXPECT_EQ(sn_SyncRequestedCount(), 1) << "the request waits on the list";

    Deliver(25, 17, 2, {});
    EXPECT_TRUE(is_ready_to_get_objects[2]);
    nNetObject::SyncAll();
    ASSERT_EQ(BufferedOfType(2, 391).size(), 1u);
    EXPECT_EQ(BufferedOfType(2, 391)[0].data[0], o->ID());
}

TEST_F(SyncTest, RequestListIsCleanedOnceNobodyWaits)
{
    Connect(1);
    Announce();
    nNetObject::SyncAll();
    EXPECT_EQ(sn_SyncRequestedCount(), 0);
}

TEST_F(SyncTest, InFlightCountSaturatesAtFifteenAndNeverUnderflows)
{
    Connect(1);
    TestObject *o = Announce();
    nNetObjectInternals::State(*o, 1) |= 0x80; // the unused bit stays
    std::vector<unsigned short> ids;
    for (int i = 0; i < 16; ++i)
    {
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(*nDescriptor::Find(24)));
        ids.push_back(m->MessageID());
        new nWaitForAckSync(m, 1, o->ID());
    }
    EXPECT_EQ(o->InFlight(1), 15) << "a sixteenth is not counted";
    for (unsigned short id : ids)
        nWaitForAck::Ackt(id, 1);
    EXPECT_EQ(o->InFlight(1), 0);
    EXPECT_TRUE(o->PeerState(1) & 0x80);
    EXPECT_TRUE(o->HasBeenTransmitted(1));
}

// ---- receiving

class SyncReceiveTest : public SyncTest
{
protected:
    // an object client `owner` created on the server
    TestObject *ClientObject(int owner, unsigned short id)
    {
        sn_SetNetObjectOwner(id, static_cast<unsigned short>(owner));
        Deliver(391, 40, owner, {id, static_cast<unsigned short>(owner), 1, 2});
        return dynamic_cast<TestObject *>(sn_NetObjectAt(id));
    }
};

TEST_F(SyncReceiveTest, ClientCreationIsRegisteredAndForwardedButNotEchoed)
{
    Connect(1);
    Connect(2);
    TestObject *o = ClientObject(1, 600);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Owner(), 1);
    EXPECT_EQ(o->value, 1);
    EXPECT_EQ(o->syncValue, 2);
    EXPECT_TRUE(o->HasBeenTransmitted(1)) << "the creator knows it";
    EXPECT_FALSE(o->LocalLifetime());

    nNetObject::SyncAll();
    EXPECT_TRUE(Buffered(1).empty()) << "not sent back to its creator";
    ASSERT_EQ(BufferedOfType(2, 391).size(), 1u);

    // a repeat of the creation is ignored without any reaction
    int before = TestObject::alive;
    Deliver(391, 41, 1, {600, 1, 1, 2});
    EXPECT_EQ(TestObject::alive, before);
    EXPECT_NE(sn_Connections[1].socket, nullptr);
}

TEST_F(SyncReceiveTest, ClientSyncReachesOthersReliablyButNotItsSender)
{
    Connect(1);
    Connect(2);
    TestObject *o = ClientObject(1, 600);
    nNetObject::SyncAll();
    AckAll(2);

    Deliver(24, 50, 1, {600, 77});
    EXPECT_EQ(o->syncValue, 77);
    nNetObject::SyncAll();
    EXPECT_TRUE(Buffered(1).empty());
    std::vector<SentMessage> sent = BufferedOfType(2, 24);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].id, 0);
    EXPECT_EQ(sent[0].data, (std::vector<unsigned short>{600, 77}));

    // an older or repeated sync is dropped
    Deliver(24, 49, 1, {600, 66});
    Deliver(24, 50, 1, {600, 66});
    EXPECT_EQ(o->syncValue, 77);
}

TEST_F(SyncReceiveTest, SyncsAndControlsForUnknownIdsAreIgnored)
{
    Connect(1);
    ConsoleCapture capture;
    for (unsigned short type : {23, 24})
        for (unsigned short id : {0, 999, 65535})
            Deliver(type, 60, 1, {id, 1});
    Deliver(24, 61, 1, {}); // too short: dropped
    EXPECT_NE(sn_Connections[1].socket, nullptr);
    EXPECT_FALSE(capture.Contains("tried to cheat"));
}

TEST_F(SyncReceiveTest, SyncOrControlFromAnotherPeerIsCheating)
{
    struct Case
    {
        unsigned short type;
        int sender;
        bool serverObject;
    } cases[] = {
        {24, 2, false}, // sync of client 1's object by client 2
        {23, 2, false}, // control of client 1's object by client 2
        {24, 1, true},  // sync of a server object that refuses client sync
    };
    for (const Case &c : cases)
    {
        Connect(1);
        Connect(2);
        unsigned short id = c.serverObject ? Announce()->ID() : ClientObject(1, 600)->ID();
        if (c.serverObject)
            objects_.back()->acceptClientSync = false;
        ConsoleCapture capture;
        Deliver(c.type, 70, c.sender, {id, 3});
        EXPECT_TRUE(capture.Contains("User " + std::to_string(c.sender) + " tried to cheat.\n")) << c.type;
        EXPECT_EQ(sn_Connections[c.sender].socket, nullptr);
        ResetObjects();
        Server();
        clients_.clear();
    }
}

// A sync or control the owner sent before its destroy notice may arrive after
// it (a resend, or reordered): the object is the server's by then, and the
// late message is dropped instead of disconnecting the client as a cheater.
TEST_F(SyncReceiveTest, LateSyncOrControlAfterTheOwnersDestroyNoticeIsDropped)
{
    Connect(1);
    TestObject *o = ClientObject(1, 600);
    ASSERT_NE(o, nullptr);
    Deliver(22, 71, 1, {600});
    sn_DoDestroy();
    ASSERT_EQ(o->Owner(), 0);
    int reads = o->reads;
    ConsoleCapture capture;
    Deliver(24, 72, 1, {600, 9});
    Deliver(23, 73, 1, {600, 9});
    EXPECT_FALSE(capture.Contains("tried to cheat")) << capture.Text();
    EXPECT_NE(sn_Connections[1].socket, nullptr);
    EXPECT_EQ(o->reads, reads) << "the late sync is not applied";
}

TEST_F(SyncReceiveTest, ControlFromTheOwnerRequestsAReliableSyncForAll)
{
    Connect(1);
    TestObject *o = ClientObject(1, 600);
    nNetObjectInternals::State(*o, 1) &= ~(nSYNC_REQUESTED | nACK_NEXT_SYNC);
    Deliver(23, 80, 1, {600, 9});
    EXPECT_TRUE(o->PeerState(1) & nSYNC_REQUESTED);
    EXPECT_TRUE(o->PeerState(1) & nACK_NEXT_SYNC);
}

TEST_F(SyncReceiveTest, CreationsAClientMayNotMakeAreCheating)
{
    struct Case
    {
        unsigned short type;
        unsigned short ownerEntry;
        bool preOccupied;
    } cases[] = {
        {392, 1, false}, // a class clients may not create
        {391, 0, false}, // an id the client does not own
        {391, 2, false}, // an id handed to another client
        {391, 3, true},  // an id taken by an object of another client
    };
    for (const Case &c : cases)
    {
        Connect(1);
        tJUST_CONTROLLED_PTR<TestObject> occupant;
        if (c.preOccupied)
        {
            occupant = new TestObject(3);
            sn_SetNetObjectSlot(700, occupant);
        }
        sn_SetNetObjectOwner(700, c.ownerEntry);
        ConsoleCapture capture;
        Deliver(c.type, 90, 1, {700, 1, 0, 0});
        EXPECT_TRUE(capture.Contains("User 1 tried to cheat.\n")) << c.type << " " << c.ownerEntry;
        EXPECT_EQ(sn_Connections[1].socket, nullptr);
        EXPECT_EQ(sn_NetObjectAt(700), occupant.GetPointer());
        sn_SetNetObjectSlot(700, nullptr);
        occupant = nullptr;
        ResetObjects();
        Server();
        clients_.clear();
    }
}

TEST_F(SyncReceiveTest, CreationOfAnObjectRefusingClientSyncIsUndone)
{
    Connect(1);
    TestObject::acceptByDefault = false; // the built object refuses
    ConsoleCapture capture;
    EXPECT_EQ(ClientObject(1, 600), nullptr);
    EXPECT_EQ(TestObject::alive, 0);
    EXPECT_TRUE(capture.Contains("User 1 tried to cheat.\n")) << capture.Text();
    EXPECT_EQ(sn_Connections[1].socket, nullptr);
}

// Ids come back into use with an old, empty deleted-object record (left by the
// allocator when it let a lingering object go). Creating under such an id is
// fine for the client that was given it, and a client that was not given it
// cannot disturb the id's owner entry.
TEST_F(SyncReceiveTest, OldDeletedRecordsDoNotDisturbCreationsUnderTheirIds)
{
    Connect(1);
    Connect(2);
    sn_SetDeletedRecord(700, nullptr, FakeNow() - 61);
    net_current_id = 699;
    Deliver(21, 30, 1, {1});
    ASSERT_EQ(sn_GetNetObjectOwner(700), 1) << "the id went to client 1";
    {
        ConsoleCapture capture;
        Deliver(391, 31, 1, {700, 1, 1, 2});
        EXPECT_NE(sn_NetObjectAt(700), nullptr);
        EXPECT_FALSE(capture.Contains("tried to cheat")) << capture.Text();
        EXPECT_NE(sn_Connections[1].socket, nullptr);
    }

    // an id held back after its object went, still with its record
    sn_SetNetObjectOwner(710, 0xFFFF);
    sn_freedIDs.push_back(710);
    sn_SetDeletedRecord(710, nullptr, -120);
    ConsoleCapture capture;
    Deliver(391, 32, 2, {710, 2, 1, 2});
    EXPECT_TRUE(capture.Contains("User 2 tried to cheat.\n"));
    EXPECT_EQ(sn_GetNetObjectOwner(710), 0xFFFF) << "still held back";
}

TEST_F(SyncReceiveTest, CreationCutShortLeavesNoObjectBehind)
{
    Connect(1);
    Connect(2); // someone to announce it to: the object takes its id early
    TestObject::strictSync = true;
    sn_SetNetObjectOwner(600, 1);
    ConsoleCapture capture;
    Deliver(391, 40, 1, {600, 1, 1}); // the sync word is missing
    EXPECT_EQ(sn_NetObjectAt(600), nullptr);
    EXPECT_EQ(TestObject::alive, 0);
    EXPECT_NE(sn_Connections[1].socket, nullptr) << "a short message is dropped, not cheating";
    EXPECT_FALSE(capture.Contains("tried to cheat"));
    nNetObject::SyncAll();
    EXPECT_TRUE(BufferedOfType(2, 391).empty()) << "nothing half-read is passed on";
}

TEST_F(SyncReceiveTest, LogoutHandsTheClientsObjectsToTheServer)
{
    Connect(1);
    Connect(2);
    TestObject *o = ClientObject(1, 600);
    nNetObject::SyncAll();
    AckAll(2);
    ASSERT_TRUE(o->HasBeenTransmitted(2));

    sn_DisconnectUser(1, tOutput("$network_kill_cheater"));
    EXPECT_EQ(TestObject::alive, 0) << "ActionOnQuit answered true: let go";
    EXPECT_EQ(sn_PendingDestroyCount(2), 1) << "client 2 is told";
    EXPECT_FALSE(is_ready_to_get_objects[1]);
}

TEST_F(SyncReceiveTest, LogoutKeepsObjectsThatStayAndReleasesOwnerEntries)
{
    Connect(1);
    TestObject *o = ClientObject(1, 600);
    o->quitAnswer = false;
    o->acceptClientSync = false;
    sn_SetNetObjectOwner(601, 1); // an idle id of the client

    sn_DisconnectUser(1, tOutput("$network_kill_cheater"));
    EXPECT_EQ(TestObject::alive, 1);
    EXPECT_EQ(o->Owner(), 0);
    EXPECT_TRUE(o->LocalLifetime());
    EXPECT_EQ(sn_GetNetObjectOwner(601), 0);
}

TEST_F(SyncReceiveTest, LoginResetsThePeersStateSoEverythingIsCreatedAgain)
{
    Connect(1);
    TestObject *o = Announce();
    nNetObject::SyncAll();
    AckAll(1);
    ASSERT_TRUE(o->HasBeenTransmitted(1));

    nCallbackLoginLogout::UserLoggedIn(1);
    EXPECT_FALSE(o->HasBeenTransmitted(1));
    EXPECT_FALSE(is_ready_to_get_objects[1]);
    Deliver(25, 17, 1, {});
    nNetObject::SyncAll();
    EXPECT_EQ(BufferedOfType(1, 391).size(), 1u);
}

// A client that has just connected takes its objects out of the table and
// gives them ids from its reserve; without a connection there is no id, and
// the object must then stay out of the table instead of being parked in the
// never-visited slot 0.
TEST_F(ObjectsTest, RelabelOnConnectRenumbersOwnObjectsFromTheReserve)
{
    struct Case
    {
        bool connected;
    } cases[] = {{true}, {false}};
    for (const Case &c : cases)
    {
        ResetObjects();
        sn_SetNetStateRaw(nCLIENT);
        sn_myNetID = 3;
        std::unique_ptr<LoopbackPeer> server;
        if (c.connected)
            server.reset(new LoopbackPeer(0));
        tJUST_CONTROLLED_PTR<TestObject> a(new TestObject(0)), b(new TestObject(0));
        nNetObjectInternals::Id(*a) = 5;
        nNetObjectInternals::Id(*b) = 6;
        sn_SetNetObjectSlot(5, a);
        sn_SetNetObjectSlot(6, b);
        sn_SetNetObjectOwner(5, 0);
        sn_SetNetObjectOwner(6, 0);
        for (unsigned short &entry : net_reserved_id)
            entry = 0;
        if (c.connected)
        {
            net_reserved_id[0] = 900;
            net_reserved_id[1] = 901;
        }
        sn_reserveRequest = c.connected ? 2 : 0;
        sn_reserveDistribute = 0;

        nNetObject::RelabelOnConnect();

        EXPECT_EQ(sn_NetObjectAt(5), nullptr);
        EXPECT_EQ(sn_NetObjectAt(6), nullptr);
        EXPECT_EQ(a->Owner(), 3);
        EXPECT_TRUE(is_ready_to_get_objects[0]);
        if (c.connected)
        {
            // from the last taken to the first
            EXPECT_EQ(b->ID(), 900);
            EXPECT_EQ(a->ID(), 901);
            EXPECT_EQ(sn_NetObjectAt(900), b.GetPointer());
            EXPECT_EQ(sn_GetNetObjectOwner(901), 3);
            EXPECT_TRUE(a->PeerState(0) & nSYNC_REQUESTED);
        }
        else
        {
            EXPECT_EQ(a->ID(), 0);
            EXPECT_EQ(b->GetRefcount(), 1) << "only its holder keeps it";
        }
        a = nullptr;
        b = nullptr;
        EXPECT_EQ(TestObject::alive, 0) << "connected " << c.connected;
    }
}

} // namespace

namespace
{

TEST(SequenceNumbers, NewerValuesWinAcrossTheWrap)
{
    struct Case
    {
        unsigned short stored;
        unsigned short incoming;
        bool taken;
    } cases[] = {
        {0, 5, true},         // nothing stored yet
        {5, 6, true},
        {6, 5, false},        // older
        {6, 6, false},        // repeated
        {65530, 3, true},     // newer across the wrap
        {3, 65530, false},    // older across the wrap
    };
    for (const Case &c : cases)
    {
        unsigned short v = c.stored;
        EXPECT_EQ(sn_Update(v, c.incoming), c.taken) << c.stored << " " << c.incoming;
        EXPECT_EQ(v, c.taken ? c.incoming : c.stored);
    }
    unsigned long big = 0xFFFFFFFFFFFFFFF0ul;
    EXPECT_TRUE(sn_Update(big, 2ul));
    EXPECT_FALSE(sn_Update(big, 0xFFFFFFFFFFFFFFF0ul));
}

} // namespace
