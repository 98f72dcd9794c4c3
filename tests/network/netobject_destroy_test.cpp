// Destroy notices: batches per peer and their flush rules, received notices
// turned into deferred deletions from the owner only, deleted-object records
// and the echo of a client's own deletions.

#include "login_support.h"
#include "netobject_support.h"

namespace
{

// Plays the deletion side of replication between a fake server or client and loopback peers. Going
// out, the last Release() of an object queues its id in a batch per peer, and the batch becomes a
// type 22 message that counts as unacknowledged until nWaitForAck::Ackt. Coming in, Deliver(22,
// ...) leaves a record, sn_DoDestroy() acts on it, and the record keeps the object alive until it
// is cleared. Object table, connections and clock are global, so the fixture resets them around
// each test, and loops over cases that need a fresh start reset them themselves.
class DestroyTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        // The refusal test compares console output word for word, so the English texts must be
        // loaded.
        LoadEnglishOnce();
        ObjectsTest::SetUp();
        Server();
    }

    // a server object that client `peer` knows; the caller holds one reference
    TestObject *KnownTo(int peer)
    {
        TestObject *o = new TestObject();
        o->AddRef();
        o->RequestSync();
        // Setting the bit by hand replaces a creation sent and acknowledged. With the single
        // reference taken above, the caller's Release() is then a deletion this peer must hear
        // about.
        nNetObjectInternals::State(*o, peer) |= nKNOWN;
        return o;
    }

    // an object client `owner` created on the server
    TestObject *ClientObject(int owner, unsigned short id)
    {
        // The owner entry must come first: a creation under an id the sender does not own is
        // treated as cheating.
        sn_SetNetObjectOwner(id, static_cast<unsigned short>(owner));
        // The data words are id, owner, value and syncValue. The message id follows the object id
        // (600 gives 700, 601 gives 701), so creations within one test do not share one.
        Deliver(391, static_cast<unsigned short>(100 + id % 1000), owner, {id, static_cast<unsigned short>(owner), 1, 2});
        // No reference is taken for the caller, unlike KnownTo. The result is null when the
        // creation was refused and the slot stayed empty.
        return dynamic_cast<TestObject *>(sn_NetObjectAt(id));
    }
};

TEST_F(DestroyTest, HundredAndOneDeletionsGoOutAtOnceThenTheLimitRises)
{
    Connect(1);
    // No SyncAll runs here: the 101st release itself sends the batch.
    for (int i = 0; i < 101; ++i)
        KnownTo(1)->Release();
    // These are copies, so the message id needed for the acknowledgement outlives the clearing of
    // the buffer.
    std::vector<SentMessage> sent = BufferedOfType(1, 22);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data.size(), 101u);
    EXPECT_NE(sent[0].id, 0) << "destroy notices are reliable";
    EXPECT_EQ(sn_DestroyersCount(1), 1);
    EXPECT_EQ(sn_PendingDestroyCount(1), 0);

    // while that one awaits acknowledgement the next batch grows to 1001
    sn_Connections[1].sendBuffer_.Clear();
    for (int i = 0; i < 1000; ++i)
        KnownTo(1)->Release();
    EXPECT_EQ(sn_PendingDestroyCount(1), 1000);
    KnownTo(1)->Release();
    EXPECT_EQ(sn_PendingDestroyCount(1), 0);
    EXPECT_EQ(sn_DestroyersCount(1), 2);

    // acknowledging lowers the count
    nWaitForAck::Ackt(sent[0].id, 1);
    EXPECT_EQ(sn_DestroyersCount(1), 1);
}

TEST_F(DestroyTest, OnlyPeersThatKnowTheObjectAreTold)
{
    Connect(1);
    Connect(2);
    Connect(3);
    TestObject *o = KnownTo(1);
    // Peer 3 lacks the known bit but may still receive the creation, so it must be told as well.
    // Peer 2 has neither mark and gets nothing.
    nNetObjectInternals::State(*o, 3) |= (2 << nIN_FLIGHT_SHIFT); // a creation in flight
    o->Release();
    EXPECT_EQ(sn_PendingDestroyCount(1), 1);
    EXPECT_EQ(sn_PendingDestroyCount(2), 0);
    EXPECT_EQ(sn_PendingDestroyCount(3), 1);
    EXPECT_EQ(sn_PendingDestroyCount(0), 0) << "never the server itself";
}

// No case queues more than 76 ids, below the 101 that would go out on release, so SyncAll alone
// decides whether the batch leaves.
TEST_F(DestroyTest, SyncAllFlushRules)
{
    struct Case
    {
        const char *name;
        int ids;
        int inFlight;      // destroy messages awaiting acknowledgement
        bool bufferHasData;
        double age;        // seconds since the batch was started (-1: just past the limit)
        bool flushed;
    } cases[] = {
        {"small and young", 5, 0, false, 0.1, false},
        {"more than 75 ids", 76, 0, false, 0.1, true},
        {"75 ids", 75, 0, false, 0.1, false},
        {"76 ids behind an unacknowledged notice", 76, 1, false, 0.1, false},
        {"company in the send buffer", 1, 1, true, 0.1, true},
        {"older than half a second plus twice the ping", 1, 1, false, -1, true},
    };
    for (const Case &c : cases)
    {
        LoopbackPeer &peer = Connect(1);
        (void)peer;
        sn_Connections[1].ping.Reset();
        if (c.inFlight)
        {
            // Leaves exactly one notice unacknowledged before the batch under test is started.
            KnownTo(1)->Release();
            sn_SendDestroyer(1);
            ASSERT_EQ(sn_DestroyersCount(1), 1);
        }
        // The notice just sent would otherwise still lie in the buffer and count as company,
        // flushing the case of 76 ids that must wait.
        sn_Connections[1].sendBuffer_.Clear();
        for (int i = 0; i < c.ids; ++i)
            KnownTo(1)->Release();
        if (c.bufferHasData)
            sn_Connections[1].sendBuffer_.AddMessage(*tJUST_CONTROLLED_PTR<nMessage>(new nMessage(*nDescriptor::Find(27))),
                                                     nullptr);
        // The limit is computed from the peer's current ping and passed by 0.01 seconds; the other
        // cases stay at 0.1 seconds, well below it.
        FakeNow() += c.age >= 0 ? c.age : 0.5 + 2 * sn_Connections[1].ping.GetPing() + 0.01;
        nNetObject::SyncAll();
        EXPECT_EQ(sn_PendingDestroyCount(1) == 0, c.flushed) << c.name;

        // Pending batches, unacknowledged notices and the advanced clock must not leak into the
        // next case, and the server state has to be set again after the reset.
        ResetObjects();
        Server();
        clients_.clear();
    }
}

TEST_F(DestroyTest, CreationWaitsWhileDestroyNoticesAreUnacknowledged)
{
    Connect(1);
    KnownTo(1)->Release();
    sn_SendDestroyer(1);
    unsigned short notice = BufferedOfType(1, 22)[0].id;
    sn_Connections[1].sendBuffer_.Clear();

    TestObject *fresh = new TestObject();
    fresh->AddRef();
    fresh->InitAfterCreation();
    nNetObject::SyncAll();
    EXPECT_TRUE(BufferedOfType(1, 391).empty());

    nWaitForAck::Ackt(notice, 1);
    // The creation request was kept while it was blocked, so another pass is enough and no new
    // request is needed.
    nNetObject::SyncAll();
    EXPECT_EQ(BufferedOfType(1, 391).size(), 1u);
    fresh->Release();
}

TEST_F(DestroyTest, CreationOfAnIdInThePendingNoticeSendsTheNoticeFirst)
{
    Connect(1);
    TestObject *gone = KnownTo(1);
    unsigned short id = gone->ID();
    gone->Release();
    ASSERT_TRUE(sn_PendingDestroyContains(1, id));

    // the held-back id is handed out again at once
    clear_owners();
    // The search for a free id starts just after net_current_id, so one less makes the wanted id
    // the first candidate. clear_owners() is needed before it because a freed id is otherwise held
    // back.
    net_current_id = static_cast<unsigned short>(id - 1);
    TestObject *reused = new TestObject();
    reused->AddRef();
    reused->InitAfterCreation();
    ASSERT_EQ(reused->ID(), id);
    // A notice arriving after the creation would name the new object, so the pass sends the
    // pending notice and leaves the creation for later.
    nNetObject::SyncAll();
    EXPECT_FALSE(sn_PendingDestroyContains(1, id));
    EXPECT_EQ(BufferedOfType(1, 22).size(), 1u);
    EXPECT_TRUE(BufferedOfType(1, 391).empty()) << "waits for the notice's acknowledgement";
    reused->Release();
}

TEST_F(DestroyTest, OwnersNoticeDeletesItsObjectAfterTheReceivePass)
{
    Connect(1);
    Connect(2);
    TestObject *o = ClientObject(1, 600);
    ASSERT_NE(o, nullptr);
    nNetObjectInternals::State(*o, 2) |= nKNOWN;

    Deliver(22, 200, 1, {600});
    EXPECT_EQ(o->actionsOnDelete, 1) << "called on arrival";
    EXPECT_EQ(sn_DestroyedRecordCount(), 1);

    // Ownership passes to the server here: the owner entry goes from 1 to 0, while the object
    // stays in its slot.
    sn_DoDestroy();
    EXPECT_EQ(o->actionsOnDelete, 1) << "not a second time";
    EXPECT_EQ(sn_DestroyedRecordCount(), 0);
    EXPECT_TRUE(o->LocalLifetime());
    EXPECT_EQ(sn_GetNetObjectOwner(600), 0);
    EXPECT_EQ(nNetObject::ObjectDangerous(600), o) << "still findable for a while";

    FakeNow() += 61;
    EXPECT_EQ(nNetObject::ObjectDangerous(600), o) << "the table still lists it";

    // the record holds the object; when it lets go, client 2 hears of it
    nNetObject::ClearAllDeleted();
    // The object no longer exists from here on, so the remaining checks go by id and not through
    // the pointer.
    EXPECT_EQ(TestObject::alive, 0);
    EXPECT_EQ(sn_NetObjectAt(600), nullptr);
    // ClearAllDeleted sends pending batches too. The count of 1 shows that this deletion was
    // queued after that step, in a new batch.
    EXPECT_EQ(sn_PendingDestroyCount(2), 1);
}

// The object an owner destroyed stays in its slot, held by its record; the
// allocator lets it go once the record is older than 60 seconds, so its id
// comes free again and the other clients hear of the deletion.
TEST_F(DestroyTest, AllocatorLetsGoOfAnOwnerDestroyedObjectOnceItsRecordIsOld)
{
    Connect(1);
    Connect(2);
    struct Case
    {
        unsigned short id;
        double age;
        bool released;
    } cases[] = {{600, 59, false}, {610, 61, true}};
    // The cases share one run without a reset. Each age counts from the case's own notice, so the
    // second record is 61 seconds old although the clock has moved 120.
    for (const Case &c : cases)
    {
        TestObject *o = ClientObject(1, c.id);
        ASSERT_NE(o, nullptr);
        nNetObjectInternals::State(*o, 2) |= nKNOWN;
        Deliver(22, c.id, 1, {c.id});
        sn_DoDestroy();
        ASSERT_EQ(sn_NetObjectAt(c.id), o);

        FakeNow() += c.age;
        net_current_id = static_cast<unsigned short>(c.id - 1);
        // The id is not handed out in either case: at 59 seconds the object still fills the slot,
        // at 61 it is let go but its id is held back.
        EXPECT_NE(next_free_server_nokill(), c.id) << c.age;
        EXPECT_EQ(sn_NetObjectAt(c.id) == nullptr, c.released) << c.age;
        EXPECT_EQ(sn_PendingDestroyContains(2, c.id), c.released) << c.age;
        EXPECT_EQ(sn_GetNetObjectOwner(c.id), c.released ? 0xFFFF : 0) << "a freed id is held back";
    }
}

TEST_F(DestroyTest, NoticeNamingSomebodyElsesObjectIsRefusedBeforeAnythingHappens)
{
    struct Case
    {
        const char *name;
        int victimOwner; // 0: a server object, else another client
    } cases[] = {{"server object", 0}, {"another client's object", 2}};
    for (const Case &c : cases)
    {
        Connect(1);
        Connect(2);
        // held here: the cheater's logout lets its own objects go
        tJUST_CONTROLLED_PTR<TestObject> own(ClientObject(1, 600));
        tJUST_CONTROLLED_PTR<TestObject> victim(c.victimOwner ? ClientObject(c.victimOwner, 601) : KnownTo(1));
        // Only KnownTo hands over a reference. Dropping it leaves the smart pointer to keep the
        // victim alive for the checks.
        if (!c.victimOwner)
            victim->Release(); // KnownTo's reference
        unsigned short victimID = victim->ID();
        ConsoleCapture capture;

        // the sender's own object first: nothing of the notice may act
        Deliver(22, 300, 1, {600, victimID});
        EXPECT_TRUE(capture.Contains("User 1 tried to cheat.\n")) << c.name;
        EXPECT_EQ(own->actionsOnDelete, 0) << c.name;
        EXPECT_EQ(victim->actionsOnDelete, 0) << c.name;
        EXPECT_EQ(sn_DestroyedRecordCount(), 0) << c.name;
        EXPECT_EQ(sn_NetObjectAt(victimID), victim) << c.name;
        EXPECT_EQ(sn_Connections[1].socket, nullptr) << c.name;

        ResetObjects();
        Server();
        clients_.clear();
    }
}

TEST_F(DestroyTest, NoticeBeforeCreationTakesEffectWithinSixtySeconds)
{
    Connect(1);
    // The ids are given to client 1 but no objects exist yet, which is what lets the notice leave
    // records.
    sn_SetNetObjectOwner(600, 1);
    sn_SetNetObjectOwner(601, 1);
    Deliver(22, 300, 1, {600, 601});
    sn_DoDestroy();
    EXPECT_EQ(sn_DestroyedRecordCount(), 2) << "kept until the objects exist";

    FakeNow() += 30;
    TestObject *o = ClientObject(1, 600);
    sn_DoDestroy();
    EXPECT_EQ(o->actionsOnDelete, 1);
    EXPECT_TRUE(o->LocalLifetime());
    EXPECT_EQ(sn_DestroyedRecordCount(), 1);

    // 30 + 31 = 61 seconds since the notice, past the limit of 60. The record of 600 was used up
    // at 30.
    FakeNow() += 31; // the record of 601 expires silently
    sn_DoDestroy();
    EXPECT_EQ(sn_DestroyedRecordCount(), 0);
}

TEST_F(DestroyTest, HostileNoticesForIdsTheSenderCannotOwnLeaveNoRecords)
{
    Connect(1);
    std::vector<unsigned short> ids;
    for (int i = 0; i < 500; ++i)
        ids.push_back(static_cast<unsigned short>(1000 + i));
    Deliver(22, 300, 1, ids);
    Deliver(22, 301, 1, ids);
    EXPECT_EQ(sn_DestroyedRecordCount(), 0);

    // Of the 500 ids only 1000 now belongs to the sender, so one record appears, and the repeated
    // notice adds no second. Naming ids without objects does not disconnect the sender.
    sn_SetNetObjectOwner(1000, 1);
    Deliver(22, 302, 1, ids);
    Deliver(22, 303, 1, ids);
    EXPECT_EQ(sn_DestroyedRecordCount(), 1) << "one record per id and sender";
    EXPECT_NE(sn_Connections[1].socket, nullptr);
}

TEST_F(DestroyTest, NoticeForAnObjectThisMachineOwnsOnlyRunsItsAction)
{
    sn_SetNetStateRaw(nCLIENT);
    TestObject *mine = new TestObject();
    mine->AddRef();
    sn_SetNetObjectSlot(50, mine);
    // Slot and id are set by hand and must agree, since the notice finds the object by its id.
    nNetObjectInternals::Id(*mine) = 50;

    Deliver(22, 300, 0, {50});
    EXPECT_EQ(mine->actionsOnDelete, 1);
    EXPECT_EQ(sn_DestroyedRecordCount(), 0);
    EXPECT_EQ(TestObject::alive, 1);
    mine->Release();
}

TEST_F(DestroyTest, ClientIgnoresTheEchoOfItsOwnDeletion)
{
    sn_SetNetStateRaw(nCLIENT);
    sn_myNetID = 2;
    LoopbackPeer server(0);
    is_ready_to_get_objects[0] = true;

    // the client's own player, known to the server
    sn_SetNetObjectOwner(70, 2);
    TestObject *player = new TestObject(2);
    player->AddRef();
    nNetObjectInternals::Id(*player) = 70;
    sn_SetNetObjectSlot(70, player);
    sn_SetNetObjectAcceptClientSync(70, true);
    nNetObjectInternals::State(*player, 0) |= nKNOWN;
    player->Release();
    EXPECT_EQ(sn_PendingDestroyCount(0), 1) << "the server is told";

    // The object is already gone, so without the note of the local deletion this would look like a
    // notice that came before its creation and could leave a record for id 70.
    Deliver(22, 400, 0, {70});
    EXPECT_EQ(sn_DestroyedRecordCount(), 0) << "the echo is recognised";
    EXPECT_FALSE(sn_WasDeletedLocally(70)) << "and forgotten";
}

TEST_F(DestroyTest, ClearAllDeletedSendsPendingNoticesAndLetsObjectsGo)
{
    Connect(1);
    KnownTo(1)->Release();
    ASSERT_EQ(sn_PendingDestroyCount(1), 1);
    TestObject *lingering = new TestObject();
    lingering->AddRef();
    sn_SetDeletedRecord(90, lingering, FakeNow());
    // The record now holds the only reference, which is why the object survives this release.
    lingering->Release();
    ASSERT_EQ(TestObject::alive, 1);

    nNetObject::ClearAllDeleted();
    EXPECT_EQ(sn_PendingDestroyCount(1), 0);
    EXPECT_EQ(BufferedOfType(1, 22).size(), 1u);
    EXPECT_EQ(TestObject::alive, 0);
    EXPECT_FALSE(sn_DeletedRecord(90));
}

TEST_F(DestroyTest, LogoutSendsThePeersPendingNoticeAndResetsItsCount)
{
    LoopbackPeer &client = Connect(1);
    KnownTo(1)->Release();
    // Sent but not acknowledged, so at logout the peer has one notice in flight and another still
    // pending; both counts must drop to zero.
    sn_SendDestroyer(1);
    nMessage::SendCollected(1);
    client.Datagrams();
    TestObject *o = KnownTo(1);
    unsigned short id = o->ID();
    o->Release();
    ASSERT_EQ(sn_DestroyersCount(1), 1);
    ASSERT_EQ(sn_PendingDestroyCount(1), 1);

    sn_DisconnectUser(1, tOutput("$network_kill_cheater"));
    EXPECT_EQ(sn_PendingDestroyCount(1), 0);
    EXPECT_EQ(sn_DestroyersCount(1), 0);

    bool told = false;
    for (const std::vector<unsigned short> &datagram : client.Datagrams())
        for (size_t i = 0; i + 3 < datagram.size(); i += 3 + datagram[i + 2])
            if (datagram[i] == 22 && datagram[i + 2] == 1 && datagram[i + 3] == id)
                told = true;
    EXPECT_TRUE(told) << "the departing peer is told of the deletion";

    // its waiter goes with the peer: nothing is resent to the slot's next holder
    nWaitForAck::Resend();
    for (int i = 0; i < nWaitForAck::NumPending(); ++i)
        EXPECT_NE(nWaitForAck::Pending(i)->Receiver(), 1);
}

} // namespace
