// Destroy notices: batching the ids of deleted objects into one "net_destroy"
// message per peer, sending the batches, and turning received notices into
// deferred deletions that must come from the object's owner; records of
// recently deleted objects keep late references working for a while.

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "nAck.h"
#include "nConnection.h"
#include "nDescriptor.h"
#include "nMessage.h"
#include "nNetObject.h"
#include "nNetObjectInternal.h"
#include "nNetwork.h"
#include "tConsole.h"

typedef nNetObjectInternals I;

static void net_destroy_handler(nMessage &message);
// Built on first use, so static code elsewhere that queues a destroy early still finds a finished
// descriptor. The registration object below forces the construction at start-up, since a peer may
// receive notices before it has sent any.
static nDescriptor &sn_DestroyDescriptor()
{
    static nDescriptor descriptor(22, &net_destroy_handler, "net_destroy");
    return descriptor;
}
static struct nDestroyDescriptorRegistration
{
    nDestroyDescriptorRegistration() { sn_DestroyDescriptor(); }
} sn_destroyDescriptorRegistration;

// ------------------------------------------------------------ per-peer batches

static tJUST_CONTROLLED_PTR<nMessage> destroyers[34];
// When the open batch was started, not when its last id was added; sn_FlushDestroyerAfterSync
// measures the age of the batch from it.
static double destroyersTime[34];
// Batches sent to the peer whose waiters are still listed. It selects the size limit in
// sn_QueueDestroy and must match the number of listed waiters.
static int destroyersCount[34];

namespace
{
// Ties the count of outstanding batches to the life of the waiter: sn_SendDestroyer adds one when
// the waiter is adopted, and the destructor takes it off again. A waiter that is not listed was
// not counted and is not subtracted.
class nWaitForAckDestroy : public nWaitForAck
{
public:
    nWaitForAckDestroy(nMessage *message, int peer) : nWaitForAck(message, peer), peer_(peer) {}
    ~nWaitForAckDestroy() override
    {
        // a waiter dropped after its peer's count was reset must not drive
        // the count below zero: creations to the peer would wait for ever
        if (Listed() && peer_ >= 0 && peer_ < 34 && destroyersCount[peer_] > 0)
            --destroyersCount[peer_];
    }

private:
    int peer_;
};
} // namespace

// Closes the open batch and sends it. The slot is emptied before the send, so an id queued
// meanwhile starts a new batch instead of being written into a message already on its way. Does
// nothing if no batch is open.
void sn_SendDestroyer(int peer)
{
    if (peer < 0 || peer >= 34 || !destroyers[peer])
        return;
    tJUST_CONTROLLED_PTR<nMessage> message = destroyers[peer];
    destroyers[peer] = nullptr;
    message->SendImmediately(peer, false);
    if (nWaitForAck::Adopt(new nWaitForAckDestroy(message, peer)))
        ++destroyersCount[peer];
}

// Adds the id to the peer's open batch, starting one if needed. With nothing outstanding the batch
// goes out as soon as it holds more than 100 ids, so on the 101st; while an earlier batch is
// unacknowledged it may grow to 1000 and goes out on the 1001st.
void sn_QueueDestroy(int peer, unsigned short id)
{
    if (peer < 0 || peer >= 34)
        return;
    if (!destroyers[peer])
    {
        destroyers[peer] = new nMessage(sn_DestroyDescriptor());
        destroyersTime[peer] = sn_ObjectNow();
    }
    destroyers[peer]->Write(id);
    int limit = destroyersCount[peer] == 0 ? 100 : 1000;
    if (destroyers[peer]->DataLen() > limit)
        sn_SendDestroyer(peer);
}

int sn_PendingDestroyCount(int peer)
{
    if (peer < 0 || peer >= 34 || !destroyers[peer])
        return 0;
    return destroyers[peer]->DataLen();
}

// Covers only the batch still being filled; ids in batches already sent are not found here.
bool sn_PendingDestroyContains(int peer, unsigned short id)
{
    if (peer < 0 || peer >= 34 || !destroyers[peer])
        return false;
    const unsigned short *ids = destroyers[peer]->DataWords();
    const unsigned short *end = ids + destroyers[peer]->DataLen();
    return std::find(ids, end, id) != end;
}

int sn_DestroyersCount(int peer)
{
    if (peer < 0 || peer >= 34)
        return 0;
    return destroyersCount[peer];
}

void sn_FlushDestroyerAfterSync(int peer)
{
    if (peer < 0 || peer >= 34 || !destroyers[peer])
        return;
    nConnectionInfo &connection = sn_Connections[peer];
    // Three reasons to send before the size limit is reached: a fair number of ids with nothing
    // outstanding, other data already waiting in the send buffer that the notice can travel with,
    // or age. With a ping of 0.1 the batch counts as old after 0.5 + 0.2 = 0.7 seconds.
    bool full = destroyersCount[peer] == 0 && destroyers[peer]->DataLen() > 75;
    bool company = connection.sendBuffer_.Len() > 0;
    bool old = sn_ObjectNow() - 0.5 - 2 * connection.ping.GetPing() > destroyersTime[peer];
    if (full || company || old)
        sn_SendDestroyer(peer);
}

// Sends what is pending and leaves the slot with no open batch and a count of zero, so the next
// user of the slot inherits neither. The count is reset last, after the waiters dropped on logout
// have taken their share off it.
void sn_DestroyersLoginLogout(int peer, bool login)
{
    if (peer < 0 || peer >= 34)
        return;
    sn_SendDestroyer(peer);
    // On logout the peer's socket is still there while the callbacks run,
    // but its send buffer is cleared right after: the notice goes out now,
    // once. Its waiter goes at once too, or a resend could reach whoever
    // takes the slot next.
    if (!login)
    {
        if (sn_Connections[peer].socket)
            nMessage::SendCollected(peer);
        nWaitForAck::AckAllPeer(static_cast<unsigned short>(peer));
    }
    destroyers[peer] = nullptr;
    destroyersCount[peer] = 0;
}

// ------------------------------------------------------------ locally destroyed ids

static std::set<unsigned short> sn_LocallyDestroyedIDs;

// A query that uses up its answer: the mark is removed when found, so a second call for the same
// id gives false unless the id was added again. Later uses of the id are thus not mistaken for the
// deleted object.
bool sn_WasDeletedLocally(unsigned short id)
{
    return sn_LocallyDestroyedIDs.erase(id) > 0;
}

void sn_AddLocallyDestroyed(unsigned short id)
{
    sn_LocallyDestroyedIDs.insert(id);
}

// ------------------------------------------------------------ deleted-object records

std::map<unsigned short, nDeletedInfo> &sn_netObjectsDeleted()
{
    static std::map<unsigned short, nDeletedInfo> records;
    return records;
}

// Gives up the record's reference but keeps the record and its time. The pointer is cleared before
// Release, so code run by the object's destruction does not find a dying object in the record.
void sn_ReleaseDeletedObject(nDeletedInfo &info)
{
    nNetObject *object = info.object;
    info.object = nullptr;
    if (object)
        object->Release();
}

// Both outputs are optional. Without a record the object is set to null but the time is left as it
// was, so callers must test the result before using the time. The object is handed out without an
// added reference.
bool sn_DeletedRecord(unsigned short id, nNetObject **object, double *time)
{
    std::map<unsigned short, nDeletedInfo> &records = sn_netObjectsDeleted();
    auto found = records.find(id);
    if (found == records.end())
    {
        if (object)
            *object = nullptr;
        return false;
    }
    if (object)
        *object = found->second.object;
    if (time)
        *time = found->second.time;
    return true;
}

// Creates or refreshes the record, which owns one reference to its object. Setting the same object
// again only updates the time and must not add a second reference.
void sn_SetDeletedRecord(unsigned short id, nNetObject *object, double time)
{
    nDeletedInfo &info = sn_netObjectsDeleted()[id];
    info.time = time;
    if (info.object == object)
        return;
    // Taken before the old object is released, in case that release would drop the last other
    // reference to the new one.
    if (object)
        object->AddRef();
    sn_ReleaseDeletedObject(info);
    info.object = object;
}

// Clears the slot and the owner entry only if the slot still holds what the record names; a newer
// object under the same id is left alone. A record without an object matches an empty slot, and
// then the owner entry is cleared as well. The record itself remains.
void nNetObject::ClearDeleted(unsigned short id)
{
    nNetObject *recorded = nullptr;
    if (!sn_DeletedRecord(id, &recorded))
        return;
    if (sn_NetObjectAt(id) == recorded)
    {
        sn_SetNetObjectSlot(id, nullptr);
        sn_SetNetObjectOwner(id, 0);
    }
}

void nNetObject::ClearAllDeleted()
{
    std::map<unsigned short, nDeletedInfo> moved;
    // Swapped out first: releasing an object can run code that reads or changes the records, which
    // would disturb the loop below if it walked the live map.
    moved.swap(sn_netObjectsDeleted());

    for (int peer = MAXCLIENTS; peer >= 0; --peer)
        if (sn_Connections[peer].socket)
            sn_SendDestroyer(peer);

    for (auto &record : moved)
        sn_ReleaseDeletedObject(record.second);
}

// ------------------------------------------------------------ received notices

struct nDestroyInfo
{
    unsigned short id;
    unsigned short sender;
    // Set once ActionOnDelete has run on arrival of the notice, so that sn_DoDestroy does not run
    // it a second time.
    bool actionDone;
    // An absolute time, 60 seconds after arrival. Until then a notice may wait for an object that
    // has not been created yet.
    double expiry;
};

static std::vector<nDestroyInfo> sn_Destroyed;

int sn_DestroyedRecordCount()
{
    return static_cast<int>(sn_Destroyed.size());
}

void sn_ClearDestroyState()
{
    sn_Destroyed.clear();
    sn_LocallyDestroyedIDs.clear();
}

// Fills the gap with the last record, so the order is not kept: dropping index 1 of A B C D leaves
// A D C. sn_DoDestroy walks downwards, so the record moved into the gap is one it has already
// seen.
static void sn_DropDestroyed(int index)
{
    if (index < 0 || index >= static_cast<int>(sn_Destroyed.size()))
        return;
    sn_Destroyed[index] = sn_Destroyed.back();
    sn_Destroyed.pop_back();
}

static void net_destroy_handler(nMessage &message)
{
    int sender = message.SenderID();
    bool server = sn_GetNetState() == nSERVER;

    // A client may destroy only what it owns: a notice that names anybody
    // else's object is refused as a whole, before anything is touched.
    if (server)
        for (int i = 0; i < message.DataLen(); ++i)
        {
            nNetObject *object = sn_NetObjectAt(message.Data(i));
            if (object && object->Owner() != sender)
            {
                nNetObject::Cheater(sender);
                return;
            }
        }

    while (!message.End())
    {
        unsigned short id = 0;
        message.Read(id);
        // The object is already gone on this side, so the notice has nothing left to do; the test
        // also uses up the mark.
        if (sn_WasDeletedLocally(id))
            continue;

        if (server && !sn_NetObjectAt(id))
        {
            // an id that is not the sender's can never become its object;
            // and one pending record per id and sender is enough
            if (sn_GetNetObjectOwner(id) != sender)
                continue;
            bool known = false;
            for (const nDestroyInfo &record : sn_Destroyed)
                if (record.id == id && record.sender == sender)
                    known = true;
            if (known)
                continue;
        }

        nDestroyInfo record = {id, static_cast<unsigned short>(sender), false, sn_ObjectNow() + 60};
        sn_Destroyed.push_back(record);
        int index = static_cast<int>(sn_Destroyed.size()) - 1;

        if (nNetObject *object = sn_NetObjectAt(id))
        {
            // Holds a reference, because ActionOnDelete may otherwise let the object be deleted
            // while it is still used below.
            tJUST_CONTROLLED_PTR<nNetObject> keep(object);
            object->ActionOnDelete();
            // the action may have processed or dropped records
            if (index < static_cast<int>(sn_Destroyed.size()) && sn_Destroyed[index].id == id)
            {
                sn_Destroyed[index].actionDone = true;
                // Such an object decides its own end: with the record gone, sn_DoDestroy will not
                // delete it on account of this notice.
                if (object->LocalLifetime())
                    sn_DropDestroyed(index);
            }
        }
    }
}

// Carries out the notices recorded by net_destroy_handler. A record whose object is missing stays
// until it expires. The actions called here can shrink the list, so the index is tested again on
// each pass and the record is copied before use.
void sn_DoDestroy()
{
    for (int i = static_cast<int>(sn_Destroyed.size()) - 1; i >= 0; --i)
    {
        if (i >= static_cast<int>(sn_Destroyed.size()))
            continue;
        nDestroyInfo record = sn_Destroyed[i];
        nNetObject *o = sn_NetObjectAt(record.id);
        bool expired = sn_ObjectNow() > record.expiry;

        if (!o && !expired)
            continue;
        // Also catches expired records without an object, so past this point the object is not
        // null.
        if (sn_WasDeletedLocally(record.id) || expired)
        {
            sn_DropDestroyed(i);
            continue;
        }
        // Ownership is tested again because the object may have appeared, or changed owner, after
        // the notice arrived. Sender 0 is exempt.
        if (record.sender != 0 && record.sender != o->Owner())
        {
            sn_DropDestroyed(i);
            nNetObject::Cheater(record.sender);
            continue;
        }

        // Removed before any action runs, so a nested call cannot process the same notice twice.
        // The record made below holds its own reference, which keeps the object alive after this
        // scope ends.
        sn_DropDestroyed(i);
        tJUST_CONTROLLED_PTR<nNetObject> keep(o);
        sn_SetDeletedRecord(record.id, o, sn_ObjectNow());
        if (!record.actionDone)
            o->ActionOnDelete();
        o->TakeOwnership();
        // Leaves the id without an owner while the object may still sit in its slot.
        // next_free_server_nokill looks for exactly this state when it lets recorded objects go
        // after 60 seconds.
        sn_SetNetObjectOwner(record.id, 0);
    }
}

// Running after the whole queue is dispatched lets a creation that arrives behind its destroy
// notice in the same queue take effect first.
static nCallbackReceivedComplete sn_ReceivedComplete(&sn_DoDestroy);
