// The replicated object table: ids, reference counting and lifetime,
// registration of objects built from creation messages, look-up, destruction,
// clearing the table and the reaction to cheating peers.

#include "nNetObject.h"

#include <unistd.h>

#include <vector>

#include "nConnection.h"
#include "nIdAllocator.h"
#include "nMachine.h"
#include "nNetObjectInternal.h"
#include "nNetwork.h"
#include "tConsole.h"
#include "tError.h"
#include "tException.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tSysTime.h"

typedef nNetObjectInternals I;

// ------------------------------------------------------------ clock

static sn_ObjectClockFunction sn_objectClock = nullptr;

void sn_SetObjectClock(sn_ObjectClockFunction clock)
{
    // Null is allowed and brings back the system time, as sn_ObjectNow tests the pointer at each
    // call.
    sn_objectClock = clock;
}

double sn_ObjectNow()
{
    return sn_objectClock ? sn_objectClock() : tSysTimeFloat();
}

// ------------------------------------------------------------ tables

// Raw pointers: each non-null slot holds one reference taken through the
// object's own AddRef. Never keep a reference into these vectors across a
// call that may release an object: a destructor may touch other slots.
static std::vector<nNetObject *> &sn_netObjects()
{
    // Being local to the function, the table is built on first use, so objects constructed during
    // static initialisation can already reach it.
    static std::vector<nNetObject *> table(1024, nullptr);
    return table;
}

static std::vector<unsigned short> &sn_netObjectsOwner()
{
    static std::vector<unsigned short> table(1024, 0);
    return table;
}

static std::vector<bool> &sn_netObjects_AcceptClientSync()
{
    static std::vector<bool> table(1024, false);
    return table;
}

// Ids of objects destroyed on the server, oldest first. The destructor appends here and marks the
// id's owner entry with 0xFFFF; clear_owners and ClearAll empty the list along with those marks.
std::deque<unsigned short> sn_freedIDs;

nNetObject *sn_NetObjectAt(int id)
{
    std::vector<nNetObject *> &table = sn_netObjects();
    // Id 0 means "no id yet", so it never names an object.
    if (id <= 0 || id >= static_cast<int>(table.size()))
        return nullptr;
    return table[id];
}

int sn_NetObjectsLen()
{
    return static_cast<int>(sn_netObjects().size());
}

// Sole keeper of the slot's reference on the normal path: it takes one for the new object and
// gives back the old one's. The destructor is the exception and empties its slot by hand.
void sn_SetNetObjectSlot(int id, nNetObject *object)
{
    if (id < 0 || id > 0xFFFF)
        return;
    std::vector<nNetObject *> &table = sn_netObjects();
    if (id >= static_cast<int>(table.size()))
    {
        if (!object)
            return;
        table.resize(id + 1, nullptr);
    }
    nNetObject *old = table[id];
    // Storing the same object again must not touch the count.
    if (old == object)
        return;
    // The slot is final before the old object is released. That release may run a destructor,
    // which looks into the table and must not find itself there or trip over a half-done change.
    table[id] = object;
    if (object)
        object->AddRef();
    if (old)
        old->Release();
}

unsigned short sn_GetNetObjectOwner(int id)
{
    std::vector<unsigned short> &table = sn_netObjectsOwner();
    if (id < 0 || id >= static_cast<int>(table.size()))
        return 0;
    return table[id];
}

void sn_SetNetObjectOwner(int id, unsigned short owner)
{
    if (id < 0 || id > 0xFFFF)
        return;
    std::vector<unsigned short> &table = sn_netObjectsOwner();
    if (id >= static_cast<int>(table.size()))
    {
        // Entries past the end read as 0 anyway, so writing 0 there need not grow the table.
        if (owner == 0)
            return;
        table.resize(id + 1, 0);
    }
    table[id] = owner;
}

bool sn_GetNetObjectAcceptClientSync(int id)
{
    std::vector<bool> &table = sn_netObjects_AcceptClientSync();
    if (id < 0 || id >= static_cast<int>(table.size()))
        return false;
    return table[id];
}

void sn_SetNetObjectAcceptClientSync(int id, bool accept)
{
    if (id < 0 || id > 0xFFFF)
        return;
    std::vector<bool> &table = sn_netObjects_AcceptClientSync();
    if (id >= static_cast<int>(table.size()))
    {
        if (!accept)
            return;
        table.resize(id + 1, false);
    }
    table[id] = accept;
}

void clear_owners()
{
    sn_freedIDs.clear();
    std::vector<unsigned short> &table = sn_netObjectsOwner();
    for (unsigned short &owner : table)
        owner = 0;
}

// Changes the table alone; the owner field inside existing objects keeps its value.
void sn_ReleaseOwnerEntries(unsigned short peer)
{
    for (unsigned short &owner : sn_netObjectsOwner())
        if (owner == peer)
            owner = 0;
}

bool sn_PeerConnected(int peer)
{
    return peer >= 0 && peer < sn_numPeers && sn_Connections[peer].socket;
}

// ------------------------------------------------------------ registrar

nNetObjectRegistrar *sn_Registrar = nullptr;

// Registrars form a stack through oldRegistrar, which lets the creation of one object trigger
// another. They have to be destroyed in the reverse order of their construction, or sn_Registrar
// would end up pointing to a dead one.
nNetObjectRegistrar::nNetObjectRegistrar() : object(nullptr), sender(100), id(0), oldRegistrar(sn_Registrar)
{
    sn_Registrar = this;
}

nNetObjectRegistrar::~nNetObjectRegistrar()
{
    sn_Registrar = oldRegistrar;
}

// ------------------------------------------------------------ construction

nNetObject::nNetObject(int owner_)
    : localLifetime(true), lastSyncId(0), id(0), refCount(0), owner(0), syncListIndex(-1)
{
    // A negative owner stands for this machine.
    owner = static_cast<unsigned short>(owner_ < 0 ? sn_myNetID : owner_);
    for (unsigned char &state : peerState)
        state = nACK_NEXT_SYNC;
}

// Reads the first two words of a creation message, id then owner; a derived constructor continues
// from there. The id goes to the registrar while the object's own stays 0 until GetID or Register
// enters it in the tables.
nNetObject::nNetObject(nMessage &message)
    : localLifetime(false), lastSyncId(message.MessageIDBig()), id(0), refCount(0), owner(0), syncListIndex(-1)
{
    for (unsigned char &state : peerState)
        state = nACK_NEXT_SYNC;

    unsigned short readID = 0;
    message.Read(readID);
    message.Read(owner);
    if (sn_Registrar)
        sn_Registrar->id = readID;

    int sender = message.SenderID();
    // Clients may create objects only in their own name. The throw comes before the registrar
    // learns of this object, so it keeps no pointer to one whose construction failed.
    if (sn_GetNetState() == nSERVER && owner != sender)
        throw nKillHim();

    if (sn_Registrar)
    {
        sn_Registrar->sender = static_cast<unsigned short>(sender);
        sn_Registrar->object = this;
    }
    if (sender >= 0 && sender < sn_numPeers)
        peerState[sender] |= nKNOWN;
}

// ------------------------------------------------------------ reference counting

void nNetObject::AddRef()
{
    ++refCount;
}

void nNetObject::Release()
{
    // Deletion sets the count to -100, so releases arriving during or after it end here.
    if (refCount <= 0)
        return;
    --refCount;
    // For an object with local lifetime the table's own reference must not keep it alive. With the
    // slot and one pointer the count is 2; when the pointer goes it drops to 1, the effective
    // count is 0 and the object is deleted. Without local lifetime the slot counts like any other
    // holder.
    int effective = refCount;
    if (id != 0 && localLifetime && sn_NetObjectAt(id) == this)
        --effective;
    if (effective <= 0)
    {
        refCount = -100;
        delete this;
    }
}

void nNetObject::ReleaseOwnership()
{
    if (localLifetime)
    {
        // The flag has to fall before Release, so that the slot's reference counts as a real one.
        // With the slot and one pointer, refCount goes from 2 to 1 and the object lives;
        // discounting the slot as well would give 0 and delete it.
        localLifetime = false;
        Release();
    }
}

void nNetObject::TakeOwnership()
{
    if (!localLifetime)
    {
        localLifetime = true;
        owner = static_cast<unsigned short>(sn_myNetID);
    }
}

int nNetObject::GetRefcount() const
{
    // Applies the same discount as Release, so callers see the holders besides the table. The
    // result is negative for an object being deleted, which GetID relies on.
    if (localLifetime && id != 0 && sn_NetObjectAt(id) == this)
        return refCount - 1;
    return refCount;
}

// ------------------------------------------------------------ base behaviour

void nNetObject::Dump(tConsole &console)
{
    tString name;
    PrintName(name);
    console << name;
}

void nNetObject::InitAfterCreation()
{
    DoBroadcastExistence();
    sn_WasDeletedLocally(id);
}

nMachine &nNetObject::DoGetMachine() const
{
    return nMachine::GetMachine(owner);
}

bool nNetObject::ActionOnQuit()
{
    return true;
}

void nNetObject::ActionOnDelete()
{
}

bool nNetObject::BroadcastExistence()
{
    return true;
}

void nNetObject::PrintName(tString &name) const
{
    name << "Nameless NetObject nr. " << static_cast<int>(id);
}

bool nNetObject::ClearToTransmit(int) const
{
    return true;
}

void nNetObject::WriteSync(nMessage &)
{
}

bool nNetObject::AcceptClientSync() const
{
    return false;
}

bool nNetObject::HasBeenTransmitted(int peer) const
{
    if (peer < 0 || peer >= sn_numPeers)
        return false;
    return peerState[peer] & nKNOWN;
}

void nNetObject::ResetPeerState(int peer)
{
    if (peer < 0 || peer >= sn_numPeers)
        return;
    // Drops every other bit, nKNOWN among them, so HasBeenTransmitted turns false for this peer.
    peerState[peer] = static_cast<unsigned char>((peerState[peer] & nUNUSED_BIT) | nACK_NEXT_SYNC | nSYNC_REQUESTED);
}

nObserver &nNetObject::GetObserver() const
{
    // Created on first demand. The observer may outlive the object, so the destructor sets its
    // back pointer to null.
    if (!observer)
    {
        observer = new nObserver();
        observer->SetObject(this);
    }
    return *observer;
}

// ------------------------------------------------------------ ids and registration

void nNetObject::GetID()
{
    // Calling again is harmless once an id is set, and a dying object is refused because its count
    // is negative.
    if (id != 0 || GetRefcount() < 0)
        return;

    unsigned short newID;
    // An object under construction from a message takes the id its sender chose; others draw a
    // fresh one.
    if (sn_Registrar && sn_Registrar->object == this)
        newID = sn_Registrar->id;
    else
        newID = next_free();
    if (newID == 0)
        return;

    if (sn_NetObjectAt(newID))
        tERR_ERROR("Dublicate nNetObject id " << newID);

    id = newID;
    sn_SetNetObjectOwner(id, owner);
    // Ids are reused, so a flag left by an earlier holder has to be cleared.
    sn_SetNetObjectAcceptClientSync(id, false);
    sn_SetNetObjectSlot(id, this);
}

void nNetObject::Register(const nNetObjectRegistrar &registrar)
{
    // GetID may already have entered the object during its construction; nothing is left to do
    // then.
    if (registrar.id == id)
        return;
    id = registrar.id;

    // The id must already be listed under the sender. If 500 belongs to peer 3, a creation message
    // for 500 from peer 4 is rejected and counted as cheating.
    if (sn_GetNetObjectOwner(id) != registrar.sender)
    {
        Cheater(registrar.sender);
        nReadError(true);
    }

    // A slot that is already taken keeps its object.
    if (!sn_NetObjectAt(id))
        sn_SetNetObjectSlot(id, this);

    if (sn_GetNetState() != nCLIENT)
        owner = registrar.sender;

    sn_SetNetObjectOwner(id, owner);
    sn_SetNetObjectAcceptClientSync(id, false);
}

// ------------------------------------------------------------ look-up

nNetObject *nNetObject::ObjectDangerous(int id)
{
    if (id <= 0 || id > 0xFFFF)
        return nullptr;
    if (nNetObject *object = sn_NetObjectAt(id))
        return object;
    nNetObject *deleted = nullptr;
    double time = 0;
    // Deleted objects stay reachable for a minute, so messages still under way can find them: one
    // deleted at time 100 is returned until just before 160. Its table slot is empty by then.
    if (sn_DeletedRecord(static_cast<unsigned short>(id), &deleted, &time) && deleted &&
        sn_ObjectNow() < time + 60)
        return deleted;
    return nullptr;
}

nNetObject *nNetObject::Object(int id)
{
    if (id <= 0 || id > 0xFFFF)
        return nullptr;

    nNetObject *noted = nullptr;
    // Fetched without regard to age. A record older than the minute ObjectDangerous allows still
    // serves as a fallback below.
    sn_DeletedRecord(static_cast<unsigned short>(id), &noted);

    if (nNetObject *found = ObjectDangerous(id))
        return found;

    // one deadline shared by every waiting call, so nested waits together
    // stay within the same ten seconds
    static double deadline = -1;
    double now = sn_ObjectNow();
    // A new window opens only after the old one has run out: a wait begun at 100 ends at 110, and
    // a nested one begun at 105 ends at 110 too.
    if (now > deadline)
        deadline = now + 10;

    bool first = true;
    while (sn_Connections[0].socket)
    {
        if (nNetObject *object = sn_NetObjectAt(id))
            return object;
        if (sn_ObjectNow() > deadline)
            break;
        // Takes the whole window off again, which puts the deadline no later than the start of the
        // wait and lets the next pass break.
        if (tConsole::Idle(false))
            deadline -= 10;
        if (first)
        {
            first = false;
            con << "Waiting for NetObject with ID " << id << " to spawn...\n";
        }
        // A server does not wait: it settles for the old record or reports a read error in its
        // first pass.
        if (sn_GetNetState() == nSERVER)
        {
            if (noted)
                return noted;
            nReadError(true);
        }

        // The network has to be served from inside the loop, as the awaited object can only appear
        // through the messages received here. Handlers run in the process, so callers must expect
        // other objects to come and go.
        tAdvanceFrame(10000);
        sn_Receive();
        sn_SendPlanned();
        // the receive pass may have deleted the noted object with its record
        if (noted && !sn_DeletedRecord(static_cast<unsigned short>(id), &noted))
            noted = nullptr;
    }

    if (noted)
        return noted;
    tERR_WARN("Netobject " << id << " requested, but was never spawned.");
    return nullptr;
}

// ------------------------------------------------------------ destruction

nNetObject::~nNetObject()
{
    // Unlinks the object from everything that can lead to it: sync list, observer, table slot and
    // deletion record. Objects with id 0 were never entered or were taken out by ClearAll, so they
    // skip the table work and the notices.
    sn_RemoveFromSyncList(this);

    if (observer)
        observer->SetObject(nullptr);

    if (id != 0)
    {
        nNetState state = sn_GetNetState();
        if (state == nSERVER)
        {
            sn_SetNetObjectOwner(id, 0xFFFF);
            sn_freedIDs.push_back(id);
        }
        else
            sn_SetNetObjectOwner(id, 0);

        bool notify = false;
        if (state == nSERVER)
        {
            int recorded = id;
            tRecorderSync<int>::Archive("_NETOBJECT_DESTROYED", 3, recorded);
            // The server announces each destruction; a client does so just for objects it owns and
            // whose id is marked to accept client syncs.
            notify = true;
        }
        else if (sn_GetNetObjectAcceptClientSync(id) && owner == sn_myNetID)
        {
            sn_AddLocallyDestroyed(id);
            notify = true;
        }

        if (notify)
            for (int peer = MAXCLIENTS; peer >= 0; --peer)
            {
                unsigned char s = peerState[peer];
                // A peer that does not know the object yet may still have a sync in flight that
                // would create it, so it needs the notice as well.
                if (((s & nKNOWN) && peer != sn_myNetID) || (s & nIN_FLIGHT_MASK))
                    sn_QueueDestroy(peer, id);
            }

        // releases during the rest of the destruction must not delete again
        refCount = 100;
        if (sn_NetObjectAt(id) == this)
        {
            // clear the slot first: the release below must find it empty
            std::vector<nNetObject *> &table = sn_netObjects();
            table[id] = nullptr;
            Release();
        }

        std::map<unsigned short, nDeletedInfo> &deleted = sn_netObjectsDeleted();
        auto found = deleted.find(id);
        if (found != deleted.end() && found->second.object == this)
        {
            found->second.time = sn_ObjectNow();
            // The pointer is cleared before the record's reference is given back, so a look-up
            // cannot return an object in destruction.
            found->second.object = nullptr;
            Release();
            deleted.erase(id);
        }
    }

    // Back to the dead value, at which Release returns at once and GetID refuses.
    refCount = -100;
    observer = nullptr;
}

// ------------------------------------------------------------ clearing

void nNetObject::ClearAll()
{
    ClearAllDeleted();
    sn_freedIDs.clear();

    for (int i = sn_NetObjectsLen() - 1; i >= 0; --i)
    {
        nNetObject *object = sn_NetObjectAt(i);
        if (!object)
            continue;
        // Holds the object while its slot is emptied, so it cannot be deleted before its id is 0.
        // The destructor would otherwise free the id and send notices.
        tJUST_CONTROLLED_PTR<nNetObject> keep(object);
        sn_SetNetObjectSlot(i, nullptr);
        sn_SetNetObjectOwner(i, 0);
        object->id = 0;
        // an object nobody else holds goes here, without destroy notices
        // since its id is 0
    }

    sn_netObjects().clear();
    sn_netObjectsOwner().clear();
    sn_ClearSyncList();

    if (nDescriptor *clear = nDescriptor::Find(26))
    {
        tJUST_CONTROLLED_PTR<nMessage> message(new nMessage(*clear));
        message->BroadCast(true);
    }
}

static void net_clear_handler(nMessage &)
{
    // A client clearing its table broadcasts this same message to the server, which must not wipe
    // its own objects in answer.
    if (sn_GetNetState() == nSERVER)
        return;
    // Has to come before first_fill_ids, because it empties the owner table and the list of freed
    // ids.
    nNetObject::ClearAll();
    first_fill_ids();
}

static nDescriptor net_clear(26, &net_clear_handler, "net_clear");

// ------------------------------------------------------------ cheaters

void nNetObject::Cheater(int peer)
{
    if (peer < 0 || peer > MAXCLIENTS)
        return;
    // A peer without a socket is ignored, so late reports about someone already gone have no
    // effect.
    if (peer != 0 && !sn_Connections[peer].socket)
        return;

    con << "User " << peer << " tried to cheat.\n";

    if (peer == 0)
    {
        // the server, seen from a client; the server never cheats on itself
        if (sn_GetNetState() != nSERVER)
            throw tGenericException("There was a network error, the connection to the server had to be terminated.",
                                    "Network Error");
        return;
    }
    sn_DisconnectUser(peer, tOutput("$network_kill_cheater"));
}

// ------------------------------------------------------------ sequence numbers

bool sn_Update(unsigned short &stored, unsigned short value)
{
    // Stored 0 means nothing has arrived yet, so any value is accepted. Otherwise the difference
    // is cut to 16 signed bits to survive the wrap: from 65530 to 5 it is -11, hence newer, while
    // from 5 to 65530 it is 11, hence old. Equal values count as old. The cast is needed because
    // the subtraction itself is done in int.
    if (stored == 0 || static_cast<short>(stored - value) < 0)
    {
        stored = value;
        return true;
    }
    return false;
}

bool sn_Update(unsigned long &stored, unsigned long value)
{
    // The same rule over the full width of unsigned long: the unsigned subtraction wraps, and its
    // sign tells which value is ahead as long as they are less than half the range apart.
    if (stored == 0 || static_cast<long>(stored - value) < 0)
    {
        stored = value;
        return true;
    }
    return false;
}
