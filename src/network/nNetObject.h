#ifndef VX_NNETOBJECT_H
#define VX_NNETOBJECT_H

// Replicated objects: the base class of everything that exists on the server
// and on its clients at once, the process-wide table that maps 16-bit object
// ids to objects, and the replication of creation, sync and control messages.
//
// Lifetime rule: an object created on this machine (localLifetime set) lives
// only as long as references other than the table's hold it; an object built
// from a peer's creation message is kept alive by the table until the table
// lets go of it (destroy notice, ClearAll, its owner leaving).

#include <deque>
#include <type_traits>

#include "nDescriptor.h"
#include "nMessage.h"
#include "nObserver.h"
#include "tReferencable.h"
#include "tString.h"

class tConsole;
class nMachine;
class nNetObject;

// One record on the stack of objects being built from creation messages.
class nNetObjectRegistrar
{
public:
    nNetObjectRegistrar();
    ~nNetObjectRegistrar();

    nNetObject *object;       // the object being built
    unsigned short sender;    // the sending peer (100 until known)
    unsigned short id;        // the object id read from the message
    nNetObjectRegistrar *oldRegistrar;

private:
    nNetObjectRegistrar(const nNetObjectRegistrar &) = delete;
    nNetObjectRegistrar &operator=(const nNetObjectRegistrar &) = delete;
};

extern nNetObjectRegistrar *sn_Registrar;

class nNetObject
{
public:
    // Owner-side constructor; a negative owner means sn_myNetID. The id is
    // assigned on the first RequestSync.
    explicit nNetObject(int owner = -1);
    // Built from a creation message: reads the id (into the current
    // registrar) and the owner. On the server an owner other than the
    // message's sender throws nKillHim.
    explicit nNetObject(nMessage &message);

    virtual void AddRef();
    virtual void Release();
    virtual void ReleaseOwnership();
    virtual void TakeOwnership();
    virtual void Dump(tConsole &console);
    virtual nDescriptor &CreatorDescriptor() const = 0;
    virtual void InitAfterCreation();
    virtual ~nNetObject();
    virtual nMachine &DoGetMachine() const;
    virtual bool ActionOnQuit();
    virtual void ActionOnDelete();
    virtual bool BroadcastExistence();
    virtual void PrintName(tString &name) const;
    virtual bool ClearToTransmit(int user) const;
    virtual void WriteSync(nMessage &message);
    virtual void ReadSync(nMessage &message);
    virtual bool SyncIsNew(nMessage &message);
    virtual void WriteCreate(nMessage &message);
    virtual void ReceiveControlNet(nMessage &message);
    virtual bool AcceptClientSync() const;

    static bool AcceptClientSyncStatic() { return false; }
    bool DoDebugPrint() const { return false; }
    // the peer SyncAll is serving at the moment, -1 outside it
    static int SyncedUser();
    bool HasBeenTransmitted(int peer) const;
    int GetRefcount() const;

    unsigned short ID() const { return id; }
    unsigned short Owner() const { return owner; }
    bool LocalLifetime() const { return localLifetime; }
    unsigned char PeerState(int peer) const { return peerState[peer]; }
    nMachine &GetMachine() const { return DoGetMachine(); }

    // gives the object an id if it has none
    void GetID();
    // registers an object built from a creation message
    void Register(const nNetObjectRegistrar &registrar);

    // look-up by id: never waits
    static nNetObject *ObjectDangerous(int id);
    // look-up by id for objects under construction: may wait for the object
    static nNetObject *Object(int id);

    // empties the table
    static void ClearAll();
    // the common reaction to a peer that broke the protocol
    static void Cheater(int peer);

    nObserver &GetObserver() const;

    // sync requests
    void RequestSync(bool ack = true);
    void RequestSync(int peer, bool ack);
    void DoBroadcastExistence();
    // a new "net_control" message holding the object's id
    nMessage *NewControlMessage();

    static void SyncAll();

    // destroy-notice companions
    static void ClearDeleted(unsigned short id);
    static void ClearAllDeleted();

    // per-peer state handling of the login/logout reaction
    static void ClearKnows(int peer, bool transfer);
    static void RelabelOnConnect();

    // the in-flight count (0 to 15) of creation/sync messages to the peer
    int InFlight(int peer) const { return (peerState[peer] >> 3) & 15; }

protected:
    // the object's own peer-state byte (subclasses normally leave it alone)
    void ResetPeerState(int peer);

private:
    nNetObject(const nNetObject &) = delete;
    nNetObject &operator=(const nNetObject &) = delete;

    // the replication layer's own files reach the fields through it
    friend struct nNetObjectInternals;

    bool localLifetime;
    unsigned long long lastSyncId;
    unsigned short id;
    int refCount;
    unsigned short owner;
    mutable tJUST_CONTROLLED_PTR<nObserver> observer;
    int syncListIndex;
    unsigned char peerState[34];
};

// ---- process-wide tables

// the object in the table slot of id, or null
nNetObject *sn_NetObjectAt(int id);
// the table's length
int sn_NetObjectsLen();
// owner entries: 0 free (server) / server (client), 0xFFFF held back,
// 1 to 32 handed to that client; ids past the end read 0
unsigned short sn_GetNetObjectOwner(int id);
void sn_SetNetObjectOwner(int id, unsigned short owner);
// whether the object accepted client sync when its creation was written
bool sn_GetNetObjectAcceptClientSync(int id);
// ids freed on the server, oldest first
extern std::deque<unsigned short> sn_freedIDs;
// objects with a pending sync request
int sn_SyncRequestedCount();
// whether the peer sent "ready to get objects"
extern bool is_ready_to_get_objects[34];
// returning to the standalone state: freed ids emptied, owners cleared
void clear_owners();

// The clock of the replication layer's time rules (deleted-object records,
// destroy-notice batching, waits); tests install their own (null: the frame
// clock).
typedef double (*sn_ObjectClockFunction)();
void sn_SetObjectClock(sn_ObjectClockFunction clock);
double sn_ObjectNow();

// Sequence number comparison for classes' own counters.
bool sn_Update(unsigned short &stored, unsigned short value);
bool sn_Update(unsigned long &stored, unsigned long value);

// ---- destroy notices and deleted objects

// sends the peer's pending destroy notice, if any
void sn_SendDestroyer(int peer);
// if id was destroyed locally, forgets it and answers true
bool sn_WasDeletedLocally(unsigned short id);
// processes received destroy notices (after each receive pass)
void sn_DoDestroy();
// queues a destroy notice of id for the peer
void sn_QueueDestroy(int peer, unsigned short id);
// the ids of the peer's pending destroy notice (tests)
int sn_PendingDestroyCount(int peer);
bool sn_PendingDestroyContains(int peer, unsigned short id);
// destroy messages sent to the peer and not yet acknowledged
int sn_DestroyersCount(int peer);
// records of received notices still to be processed
int sn_DestroyedRecordCount();
// the deleted-object record of id: whether one exists, its object and time
bool sn_DeletedRecord(unsigned short id, nNetObject **object = nullptr, double *time = nullptr);
// gives an id a deleted-object record (the allocator and tests)
void sn_SetDeletedRecord(unsigned short id, nNetObject *object, double time);
// the set of ids this machine destroyed itself
void sn_AddLocallyDestroyed(unsigned short id);
void sn_ClearDestroyState();
// the pending notices' age rule, shared with SyncAll
void sn_FlushDestroyerAfterSync(int peer);

// ---- creation messages

// The common body of every class's creation handler.
typedef nNetObject *(*nNetObjectFactory)(nMessage &message);
void sn_HandleCreation(nMessage &message, nNetObjectFactory factory, bool acceptClientSyncStatic);

// The creation message type of class T: its handler builds a T from the
// message with T's constructor from a creation message.
template <class T>
class nNOInitialisator : public nDescriptor
{
public:
    nNOInitialisator(unsigned short id, const char *name) : nDescriptor(id, &Init, name) {}

private:
    static nNetObject *Create(nMessage &message) { return new T(message); }
    static void Init(nMessage &message) { sn_HandleCreation(message, &Create, T::AcceptClientSyncStatic()); }
};

template <class T>
void nObserverPtr<T>::Set(T *object)
{
    if (object)
        observer_ = &static_cast<const nNetObject *>(object)->GetObserver();
    else
        observer_ = nullptr;
}

// Pointers to replicated objects travel as the object's id, 0 for none.
// (Not a template: asking whether some T derives from nNetObject would need
// T complete wherever any pointer is streamed, also into std::ostream.)
inline nMessage &operator<<(nMessage &message, nNetObject const *object)
{
    message.Write(object ? object->ID() : 0);
    return message;
}

// Reads an id and yields the object of that id when it is of class T; none
// for 0, for an id nobody holds and for an object of another class.
template <class T, typename = std::enable_if_t<std::is_base_of_v<nNetObject, T>>>
nMessage &operator>>(nMessage &message, T *&object)
{
    unsigned short id = 0;
    message.Read(id);
    object = id ? dynamic_cast<T *>(nNetObject::ObjectDangerous(id)) : nullptr;
    return message;
}

#endif
