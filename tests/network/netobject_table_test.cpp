// The replicated object table: the reference rule, registration and look-up
// by id, destruction on the server, ClearAll, observers and Cheater.

#include "netobject_support.h"
#include "tException.h"

namespace
{

class TableTest : public ObjectsTest
{
};

// An object built from a creation message of `owner`, as a client receives
// it from the server (sender 0).
TestObject *ReceiveFromServer(unsigned short id, unsigned short value = 7)
{
    // The words are the id, the owner, the value and a fourth one; owner 0 matches sender 0, the
    // server, so the creation is accepted.
    Deliver(391, 20, 0, {id, 0, value, 0});
    // Null both when nothing was created and when the object has another class, so a caller that
    // dereferences the result asserts it first.
    return dynamic_cast<TestObject *>(sn_NetObjectAt(id));
}

TEST_F(TableTest, LocalObjectIsDeletedByItsLastHolderDespiteTheTable)
{
    Server();
    TestObject *o = new TestObject();
    o->AddRef();
    o->RequestSync();
    ASSERT_NE(o->ID(), 0);
    EXPECT_EQ(sn_NetObjectAt(o->ID()), o);
    EXPECT_EQ(o->GetRefcount(), 1) << "the table's reference is not counted";

    unsigned short id = o->ID();
    o->Release();
    EXPECT_EQ(TestObject::alive, 0);
    EXPECT_EQ(sn_NetObjectAt(id), nullptr);
}

TEST_F(TableTest, PeerObjectStaysInTheTableAfterItsHolderLetsGo)
{
    sn_SetNetStateRaw(nCLIENT);
    TestObject *o = ReceiveFromServer(300);
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->LocalLifetime());
    EXPECT_EQ(o->value, 7);

    // This pair takes the count up and down again, which deletes an object with local lifetime;
    // here LocalLifetime is false, so the table keeps it.
    o->AddRef();
    o->Release();
    EXPECT_EQ(TestObject::alive, 1);
    EXPECT_EQ(sn_NetObjectAt(300), o);

    nNetObject::ClearAll();
    EXPECT_EQ(TestObject::alive, 0);
}

TEST_F(TableTest, ReleaseOwnershipHandsTheObjectToTheTable)
{
    Server();
    TestObject *o = new TestObject();
    o->AddRef();
    o->RequestSync();
    unsigned short id = o->ID();

    o->ReleaseOwnership(); // consumes the holder's reference
    EXPECT_EQ(TestObject::alive, 1);
    EXPECT_FALSE(o->LocalLifetime());
    EXPECT_EQ(sn_NetObjectAt(id), o);
    // The caller's reference is used up, yet the count is still 1: from here on the table's hold
    // is counted. A further Release by the caller would be one too many.
    EXPECT_EQ(o->GetRefcount(), 1);

    nNetObject::ClearAll();
    EXPECT_EQ(TestObject::alive, 0);
}

TEST_F(TableTest, ReleaseOfAnUncountedObjectDoesNothing)
{
    TestObject *o = new TestObject();
    o->Release(); // count 0: nothing happens
    EXPECT_EQ(TestObject::alive, 1);
    o->AddRef();
    o->Release();
    EXPECT_EQ(TestObject::alive, 0);
}

TEST_F(TableTest, GetIDRegistersWithOwnerEntryAndLookUp)
{
    Server();
    tJUST_CONTROLLED_PTR<TestObject> o(new TestObject());
    EXPECT_EQ(o->ID(), 0);
    o->GetID();
    unsigned short id = o->ID();
    EXPECT_EQ(id, 2) << "the allocator starts after id 1";
    EXPECT_EQ(sn_GetNetObjectOwner(id), 0);
    EXPECT_EQ(nNetObject::ObjectDangerous(id), o);
    EXPECT_EQ(nNetObject::Object(id), o);
    o->GetID();
    EXPECT_EQ(o->ID(), id) << "an id is given once";

    EXPECT_EQ(nNetObject::ObjectDangerous(0), nullptr);
    EXPECT_EQ(nNetObject::Object(0), nullptr);
    // Only ObjectDangerous is asked about the unused id 3, because on a server Object throws
    // nKillHim for an id with neither an object nor a deletion record.
    EXPECT_EQ(nNetObject::ObjectDangerous(id + 1), nullptr);
}

TEST_F(TableTest, ServerDestructorHoldsTheIdBack)
{
    Server();
    TestObject *o = new TestObject();
    o->AddRef();
    o->RequestSync();
    unsigned short id = o->ID();
    o->Release();
    // 0xFFFF marks the id as held back: it belongs to nobody, yet cannot pass for a free one,
    // whose owner is 0. It stays so, and listed in sn_freedIDs, until clear_owners runs.
    EXPECT_EQ(sn_GetNetObjectOwner(id), 0xFFFF);
    ASSERT_EQ(sn_freedIDs.size(), 1u);
    EXPECT_EQ(sn_freedIDs.back(), id);

    clear_owners();
    EXPECT_EQ(sn_GetNetObjectOwner(id), 0);
    EXPECT_TRUE(sn_freedIDs.empty());
}

TEST_F(TableTest, ClientDestructorFreesTheIdAtOnce)
{
    sn_SetNetStateRaw(nCLIENT);
    TestObject *o = ReceiveFromServer(40);
    ASSERT_NE(o, nullptr);
    nNetObject::ClearDeleted(40);
    // Makes the lifetime local, so that the AddRef and Release below delete the object; as a
    // peer's object it would stay in the table.
    o->TakeOwnership();
    o->AddRef();
    o->Release();
    EXPECT_EQ(TestObject::alive, 0);
    EXPECT_EQ(sn_GetNetObjectOwner(40), 0);
    EXPECT_TRUE(sn_freedIDs.empty());
}

TEST_F(TableTest, ObjectOnServerWithoutObjectOrRecordDisconnects)
{
    Server();
    LoopbackPeer control(0); // the server's control socket
    EXPECT_THROW(nNetObject::Object(77), nKillHim);
}

TEST_F(TableTest, ObjectOnServerFallsBackToTheDeletedRecordAtAnyAge)
{
    Server();
    LoopbackPeer control(0);
    tJUST_CONTROLLED_PTR<TestObject> gone(new TestObject());
    // The object has no id of its own, so a look-up of 77 can reach it only through this record.
    // ObjectDangerous takes a record for 60 seconds: at 500 it answers null, at 59, just inside,
    // the object. Object takes the old one too.
    sn_SetDeletedRecord(77, gone, FakeNow() - 500);
    EXPECT_EQ(nNetObject::ObjectDangerous(77), nullptr) << "older than 60 seconds";
    EXPECT_EQ(nNetObject::Object(77), gone);

    sn_SetDeletedRecord(78, gone, FakeNow() - 59);
    EXPECT_EQ(nNetObject::ObjectDangerous(78), gone);
    nNetObject::ClearAllDeleted();
    EXPECT_FALSE(sn_DeletedRecord(77));
}

TEST_F(TableTest, ObjectWithoutConnectionWarnsAndAnswersNull)
{
    sn_SetNetStateRaw(nCLIENT);
    ConsoleCapture capture;
    EXPECT_EQ(nNetObject::Object(55), nullptr);
    EXPECT_TRUE(capture.Contains("Netobject 55 requested, but was never spawned.")) << capture.Text();
}

// a clock that runs one second per reading: the wait must end by itself
double RunningClock()
{
    // FakeNow returns a reference, so each reading moves the shared clock itself on, and a
    // ten-second wait is over after some ten readings instead of ten real seconds.
    return FakeNow() += 1;
}

TEST_F(TableTest, ObjectWaitOnAClientEndsAtItsDeadline)
{
    sn_SetNetStateRaw(nCLIENT);
    LoopbackPeer server(0);
    // Needed before the look-up: against a clock that stands still the deadline would never come
    // and the test would hang.
    sn_SetObjectClock(&RunningClock);
    ConsoleCapture capture;
    EXPECT_EQ(nNetObject::Object(56), nullptr);
    EXPECT_TRUE(capture.Contains("Waiting for NetObject with ID 56 to spawn...\n")) << capture.Text();
    EXPECT_TRUE(capture.Contains("Netobject 56 requested, but was never spawned.")) << capture.Text();
    EXPECT_LT(FakeNow(), 1000 + 40) << "bounded by the ten-second deadline";
}

TEST_F(TableTest, ClearAllDeletesUnheldObjectsWithoutNoticesAndTellsClients)
{
    Server();
    Connect(1);
    TestObject *unheld = new TestObject();
    unheld->AddRef();
    unheld->RequestSync();
    unheld->ReleaseOwnership(); // the table alone holds it
    tJUST_CONTROLLED_PTR<TestObject> held(new TestObject());
    held->RequestSync();
    unsigned short id = held->ID();
    // both known to client 1
    nNetObjectInternals::State(*unheld, 1) |= nKNOWN;
    nNetObjectInternals::State(*held, 1) |= nKNOWN;

    nNetObject::ClearAll();
    EXPECT_EQ(TestObject::alive, 1) << "only the held object survives";
    EXPECT_EQ(held->ID(), 0);
    EXPECT_EQ(sn_NetObjectAt(id), nullptr);
    EXPECT_EQ(sn_NetObjectsLen(), 0);
    EXPECT_EQ(sn_SyncRequestedCount(), 0);
    // Both objects were marked as known to client 1, so it would be the one to notify; one message
    // for the whole table replaces notices per object.
    EXPECT_EQ(sn_PendingDestroyCount(1), 0) << "cleared objects send no destroy notices";
    EXPECT_EQ(sn_QueueLen(1), 1) << "\"net_clear\" is queued for the client";

    // Deleted without an id, the survivor has nothing left to announce, although it was marked as
    // known before the clear.
    held = nullptr;
    EXPECT_EQ(TestObject::alive, 0);
    EXPECT_EQ(sn_PendingDestroyCount(1), 0);
}

TEST_F(TableTest, NetClearOnAClientClearsAndAsksForIds)
{
    sn_SetNetStateRaw(nCLIENT);
    LoopbackPeer server(0);
    ReceiveFromServer(300);
    ASSERT_EQ(TestObject::alive, 1);
    Deliver(26, 21, 0, {});
    EXPECT_EQ(TestObject::alive, 0);
    // the client's own "net_clear" to the server, then "id_req_handler" for 40 ids
    EXPECT_EQ(sn_QueueLen(0), 2);

    Server();
    tJUST_CONTROLLED_PTR<TestObject> kept(new TestObject());
    kept->RequestSync();
    // The same message as above, but now this program is the server and the sender a client:
    // obeying would let one client empty the table for everyone.
    Deliver(26, 22, 1, {});
    EXPECT_NE(sn_NetObjectAt(kept->ID()), nullptr) << "the server ignores \"net_clear\"";
}

TEST_F(TableTest, ObserversReadNullAfterDeletionAndShareOneRecord)
{
    Server();
    TestObject *o = new TestObject();
    o->AddRef();
    o->RequestSync();

    nObserverPtr<TestObject> first(o);
    nObserverPtr<TestObject> second;
    second = o;
    ASSERT_EQ(first.Get(), o);
    EXPECT_EQ(first.GetObserver(), second.GetObserver());
    EXPECT_EQ(first.GetObserver()->GetRefcount(), 3) << "the object and both holders";

    EXPECT_EQ(&o->GetObserver(), first.GetObserver()) << "one observer per object";

    // The observers do not count as holders of the object: this one Release deletes it although
    // both still point to it. What they share is the record, which outlives the object and then
    // answers null.
    o->Release();
    EXPECT_EQ(TestObject::alive, 0);
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second.Get(), nullptr);
    EXPECT_EQ(first.GetObserver()->GetRefcount(), 2) << "the object let its reference go";
}

TEST_F(TableTest, CheaterDisconnectsAConnectedClientAndIgnoresOthers)
{
    Server();
    Connect(3);
    ConsoleCapture capture;
    // The silent case comes first because the capture keeps its text: after the call for user 3
    // the phrase would be found either way.
    nNetObject::Cheater(4); // not connected
    EXPECT_FALSE(capture.Contains("tried to cheat"));
    nNetObject::Cheater(3);
    EXPECT_TRUE(capture.Contains("User 3 tried to cheat.\n")) << capture.Text();
    EXPECT_EQ(sn_Connections[3].socket, nullptr);
}

TEST_F(TableTest, CheatingServerEndsTheClientsConnectionWithNetworkError)
{
    sn_SetNetStateRaw(nCLIENT);
    ConsoleCapture capture;
    try
    {
        nNetObject::Cheater(0);
        FAIL() << "no exception";
    }
    catch (tException &e)
    {
        EXPECT_EQ(std::string(e.GetName().c_str()), "Network Error");
        EXPECT_EQ(std::string(e.GetDescription().c_str()),
                  "There was a network error, the connection to the server had to be terminated.");
    }
}

TEST_F(TableTest, CreationClaimingAnIdOfAnotherPeerIsRefused)
{
    Server();
    Connect(2);
    // Id 500 is reserved for client 2, so the id alone would be in order; what fails is the
    // message naming owner 1 while coming from client 2.
    sn_SetNetObjectOwner(500, 2);
    ConsoleCapture capture;
    // client 2 claims owner 1 inside the message: the constructor refuses
    Deliver(391, 30, 2, {500, 1, 9, 0});
    EXPECT_EQ(sn_NetObjectAt(500), nullptr);
    EXPECT_EQ(TestObject::alive, 0);
    EXPECT_TRUE(capture.Contains("nKillHim signal caught.\n")) << capture.Text();
    EXPECT_EQ(sn_Connections[2].socket, nullptr);
}

} // namespace

namespace
{

TEST_F(TableTest, ObjectPointersTravelAsIdsAndReadBackByClass)
{
    Server();
    tJUST_CONTROLLED_PTR<TestObject> o(new TestObject());
    o->GetID();
    tJUST_CONTROLLED_PTR<ServerOnlyObject> other(new ServerOnlyObject());
    other->GetID();

    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(TestObjectInit()));
    TestObject const *none = nullptr;
    *m << static_cast<TestObject const *>(o) << none << static_cast<ServerOnlyObject const *>(other);
    *m << static_cast<TestObject const *>(o);
    m->Write(999); // an id nobody holds

    // Each read takes one word, also when it yields null, so the reads stay in step with the five
    // words written: o, 0, other, o, 999.
    TestObject *read = nullptr;
    *m >> read;
    EXPECT_EQ(read, o);
    *m >> read;
    EXPECT_EQ(read, nullptr) << "id 0 is no object";
    *m >> read;
    EXPECT_EQ(read, nullptr) << "an object of another class is none";
    // The fourth word is a valid id of a TestObject, read as the other class: the class check
    // works in both directions.
    ServerOnlyObject *wrongClass = nullptr;
    *m >> wrongClass;
    EXPECT_EQ(wrongClass, nullptr);
    *m >> read;
    EXPECT_EQ(read, nullptr) << "a missing object is none";
}

} // namespace

namespace
{

TEST_F(TableTest, CreationWithoutIdAndOwnerIsAReadError)
{
    // a creation message must hold at least the id and the owner
    const std::vector<std::vector<unsigned short>> cases = {{}, {500}};
    for (const std::vector<unsigned short> &data : cases)
    {
        Server();
        Connect(2);
        // With the id properly reserved for the sender, the missing words are the only reason left
        // to refuse.
        sn_SetNetObjectOwner(500, 2);
        ConsoleCapture capture;
        Deliver(391, 31, 2, data);
        EXPECT_EQ(TestObject::alive, 0);
        EXPECT_TRUE(capture.Contains("nKillHim signal caught.\n")) << data.size() << capture.Text();
        EXPECT_TRUE(capture.Contains("User 2 tried to cheat.")) << data.size() << capture.Text();
        EXPECT_EQ(sn_Connections[2].socket, nullptr) << data.size();
        clients_.clear();
    }
}

} // namespace
