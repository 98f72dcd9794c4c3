// Replication of objects to peers: sync requests, the per-frame SyncAll that
// sends creation and sync messages within each peer's budget, the handlers of
// sync, control, "ready to get objects" and creation messages, and the
// reaction to peers logging in and out.

#include <vector>

#include "nAck.h"
#include "nConnection.h"
#include "nIdAllocator.h"
#include "nLogin.h"
#include "nNetObject.h"
#include "nNetObjectInternal.h"
#include "nNetwork.h"
#include "nSocket.h"
#include "tConsole.h"
#include "tError.h"

typedef nNetObjectInternals I;

bool is_ready_to_get_objects[34];
static int sn_syncedUser = -1;

int nNetObject::SyncedUser()
{
    return sn_syncedUser;
}

// ------------------------------------------------------------ sync-request list

static std::vector<nNetObject *> &sn_SyncRequestedObject()
{
    static std::vector<nNetObject *> list;
    return list;
}

int sn_SyncRequestedCount()
{
    return static_cast<int>(sn_SyncRequestedObject().size());
}

void sn_AddToSyncList(nNetObject *object)
{
    int &index = I::SyncListIndex(*object);
    if (index >= 0)
        return;
    std::vector<nNetObject *> &list = sn_SyncRequestedObject();
    index = static_cast<int>(list.size());
    list.push_back(object);
}

void sn_RemoveFromSyncList(nNetObject *object)
{
    int &index = I::SyncListIndex(*object);
    std::vector<nNetObject *> &list = sn_SyncRequestedObject();
    if (index < 0 || index >= static_cast<int>(list.size()) || list[index] != object)
    {
        index = -1;
        return;
    }
    nNetObject *last = list.back();
    list.pop_back();
    if (last != object)
    {
        list[index] = last;
        I::SyncListIndex(*last) = index;
    }
    index = -1;
}

void sn_ClearSyncList()
{
    std::vector<nNetObject *> &list = sn_SyncRequestedObject();
    for (nNetObject *object : list)
        I::SyncListIndex(*object) = -1;
    list.clear();
}

// ------------------------------------------------------------ in-flight waiter

nWaitForAckSync::nWaitForAckSync(nMessage *message, int peer, unsigned short objectID)
    : nWaitForAck(message, peer), objectID_(objectID)
{
    nNetObject *object = sn_NetObjectAt(objectID_);
    if (!Listed() || !object || peer < 0 || peer >= sn_numPeers)
        return;
    unsigned char &state = I::State(*object, peer);
    int count = (state & nIN_FLIGHT_MASK) >> nIN_FLIGHT_SHIFT;
    if (count < nIN_FLIGHT_MAX)
        state = static_cast<unsigned char>((state & ~nIN_FLIGHT_MASK) | ((count + 1) << nIN_FLIGHT_SHIFT));
}

void nWaitForAckSync::AckExtraAction()
{
    nNetObject *object = sn_NetObjectAt(objectID_);
    int peer = Receiver();
    if (!object || peer < 0 || peer >= sn_numPeers)
        return;
    unsigned char &state = I::State(*object, peer);
    int count = (state & nIN_FLIGHT_MASK) >> nIN_FLIGHT_SHIFT;
    if (count > 0)
        state = static_cast<unsigned char>((state & ~nIN_FLIGHT_MASK) | ((count - 1) << nIN_FLIGHT_SHIFT));
    state |= nKNOWN;
}

// ------------------------------------------------------------ requests

void nNetObject::RequestSync(bool ack)
{
    GetID();
    for (int peer = 0; peer <= MAXCLIENTS; ++peer)
    {
        peerState[peer] |= nSYNC_REQUESTED;
        if (ack)
            peerState[peer] |= nACK_NEXT_SYNC;
    }
    sn_AddToSyncList(this);
}

void nNetObject::RequestSync(int peer, bool ack)
{
    GetID();
    if (peer >= 0 && peer < sn_numPeers)
    {
        bool mayRequest = sn_GetNetState() == nSERVER || (AcceptClientSync() && owner == sn_myNetID);
        if (mayRequest)
        {
            peerState[peer] |= nSYNC_REQUESTED;
            if (ack)
                peerState[peer] |= nACK_NEXT_SYNC;
        }
    }
    sn_AddToSyncList(this);
}

void nNetObject::DoBroadcastExistence()
{
    if (!BroadcastExistence())
        return;
    nNetState state = sn_GetNetState();
    if (state == nCLIENT && !(owner == sn_myNetID && AcceptClientSync()))
        return;

    if (state == nSERVER)
    {
        for (int peer = MAXCLIENTS; peer >= 1; --peer)
            if (!(peerState[peer] & nKNOWN) && sn_Connections[peer].socket)
                RequestSync(peer, true);
    }
    else if (!(peerState[0] & nKNOWN) && sn_Connections[0].socket)
        RequestSync(0, true);
}

void nNetObject::WriteCreate(nMessage &message)
{
    message.Write(id);
    message.Write(owner);
    sn_SetNetObjectAcceptClientSync(id, AcceptClientSync());
}

bool nNetObject::SyncIsNew(nMessage &message)
{
    unsigned long long incoming = message.MessageIDBig();
    if (lastSyncId == 0 || static_cast<long long>(lastSyncId - incoming) < 0)
    {
        lastSyncId = incoming;
        return true;
    }
    return false;
}

void nNetObject::ReadSync(nMessage &message)
{
    if (sn_GetNetState() != nSERVER)
        return;
    int sender = message.SenderID();
    if (sender < 0 || sender >= sn_numPeers)
    {
        RequestSync(true);
        return;
    }
    // the state goes to every other peer reliably, but not back to its sender
    unsigned char noted = peerState[sender] & nSYNC_REQUESTED;
    RequestSync(true);
    peerState[sender] = static_cast<unsigned char>((peerState[sender] & ~nSYNC_REQUESTED) | noted);
}

void nNetObject::ReceiveControlNet(nMessage &)
{
    RequestSync(true);
}

static nDescriptor &sn_ControlDescriptor();

nMessage *nNetObject::NewControlMessage()
{
    nMessage *message = new nMessage(sn_ControlDescriptor());
    message->Write(id);
    return message;
}

// ------------------------------------------------------------ SyncAll

static nDescriptor &sn_SyncDescriptor();

void nNetObject::SyncAll()
{
    // a peer's send buffer that fills up goes out at once: the datagrams of
    // the whole pass leave together
    nSocketWriteBatch batch;
    std::vector<nNetObject *> &list = sn_SyncRequestedObject();
    bool client = sn_GetNetState() == nCLIENT;

    for (int peer = MAXCLIENTS; peer >= 0; --peer)
    {
        nConnectionInfo &connection = sn_Connections[peer];
        if (!is_ready_to_get_objects[peer] || !connection.socket || peer == sn_myNetID || sn_NetObjectsLen() == 0)
            continue;

        sn_syncedUser = peer;
        for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i)
        {
            if (i >= static_cast<int>(list.size()))
                continue;
            if (connection.bandwidthControl_.ControlPlanned() <= 0 || connection.ackPending >= sn_maxNoAck ||
                !connection.socket)
                break;

            nNetObject *o = list[i];
            // nothing waits for this peer: no need to ask whether it may go
            unsigned char const asked = o->peerState[peer];
            if ((asked & nKNOWN) && !(asked & nSYNC_REQUESTED))
                continue;
            if (!o->ClearToTransmit(peer) || sn_NetObjectAt(o->id) != o)
                continue;
            if (client && !o->AcceptClientSync())
                continue;

            unsigned char &state = o->peerState[peer];
            if (!(state & nKNOWN))
            {
                // creation
                if (sn_PendingDestroyContains(peer, o->id))
                    sn_SendDestroyer(peer);
                if (sn_DestroyersCount(peer) != 0 || (state & nIN_FLIGHT_MASK))
                    continue;

                tJUST_CONTROLLED_PTR<nMessage> message(new nMessage(o->CreatorDescriptor()));
                o->WriteCreate(*message);
                o->WriteSync(*message);
                nWaitForAck::Adopt(new nWaitForAckSync(message, peer, o->id));
                message->SendImmediately(peer, false);
                state &= ~nSYNC_REQUESTED;
            }
            else
            {
                // sync
                if (!(state & nSYNC_REQUESTED) || connection.bandwidthControl_.ControlPlanned() <= 50 ||
                    o->InFlight(peer) >= 2)
                    continue;

                tJUST_CONTROLLED_PTR<nMessage> message(new nMessage(sn_SyncDescriptor()));
                message->Write(o->id);
                o->WriteSync(*message);
                state &= ~nSYNC_REQUESTED;
                // Without a waiter the sync is unreliable (never resent), but
                // it keeps its message id: the receiver orders syncs by that id
                // and would drop one with id 0 as older than anything applied.
                if (state & nACK_NEXT_SYNC)
                {
                    nWaitForAck::Adopt(new nWaitForAckSync(message, peer, o->id));
                    state &= ~nACK_NEXT_SYNC;
                }
                message->SendImmediately(peer, false);
            }
        }

        sn_FlushDestroyerAfterSync(peer);
        sn_syncedUser = -1;
    }

    // keep only objects that some connected peer still waits for
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i)
    {
        if (i >= static_cast<int>(list.size()))
            continue;
        nNetObject *o = list[i];
        bool keep = false;
        if (o->id != 0 && sn_NetObjectAt(o->id) == o)
        {
            if (sn_GetNetState() == nSERVER)
            {
                for (int peer = MAXCLIENTS; peer >= 1 && !keep; --peer)
                    keep = sn_Connections[peer].socket && (o->peerState[peer] & nSYNC_REQUESTED);
            }
            else
                keep = sn_Connections[0].socket && (o->peerState[0] & nSYNC_REQUESTED);
        }
        if (!keep)
            sn_RemoveFromSyncList(o);
    }
}

// ------------------------------------------------------------ handlers

// the object is held by the deleted-object record of its id: a peer
// destroyed it
static bool sn_OwnerDestroyed(unsigned short id, nNetObject *object)
{
    nNetObject *recorded = nullptr;
    return sn_DeletedRecord(id, &recorded) && recorded == object;
}

static void net_sync_handler(nMessage &message)
{
    unsigned short id = 0;
    message.Read(id);
    nNetObject *object = nNetObject::ObjectDangerous(id);
    if (!object)
        return;

    int sender = message.SenderID();
    if (sn_GetNetState() != nCLIENT)
    {
        // Its owner destroyed it and the server took it over: a sync sent
        // before the notice but arriving after it (resent, reordered) is
        // dropped, not taken for cheating.
        if (sn_OwnerDestroyed(id, object))
            return;
        if (!object->AcceptClientSync() || sender != object->Owner())
        {
            nNetObject::Cheater(sender);
            return;
        }
    }

    if (object->SyncIsNew(message))
    {
        // a class's newness test may have read on: start behind the id again
        message.ResetRead();
        message.Read(id);
        tJUST_CONTROLLED_PTR<nNetObject> keep(object);
        object->ReadSync(message);
    }
}

static void net_control_handler(nMessage &message)
{
    if (sn_GetNetState() != nSERVER)
        return;
    unsigned short id = 0;
    message.Read(id);
    nNetObject *object = sn_NetObjectAt(id);
    if (!object || sn_OwnerDestroyed(id, object))
        return;
    int sender = message.SenderID();
    if (sender != object->Owner())
    {
        nNetObject::Cheater(sender);
        return;
    }
    tJUST_CONTROLLED_PTR<nNetObject> keep(object);
    object->ReceiveControlNet(message);
}

static void ready_to_get_objects_handler(nMessage &message)
{
    int sender = message.SenderID();
    if (sender < 0 || sender >= sn_numPeers)
        return;
    is_ready_to_get_objects[sender] = true;
    sn_Connections[sender].ping.Timestep(100);
}

static nDescriptor &sn_ControlDescriptor()
{
    static nDescriptor descriptor(23, &net_control_handler, "net_control");
    return descriptor;
}

static nDescriptor &sn_SyncDescriptor()
{
    // the handler reads the object id first
    static nDescriptor descriptor(24, &net_sync_handler, "net_sync", false, 1);
    return descriptor;
}

static nDescriptor &sn_ReadyDescriptor()
{
    static nDescriptor descriptor(25, &ready_to_get_objects_handler, "ready to get objects");
    return descriptor;
}

// registered at start-up so that incoming messages find them
static struct nSyncDescriptorRegistration
{
    nSyncDescriptorRegistration()
    {
        sn_ControlDescriptor();
        sn_SyncDescriptor();
        sn_ReadyDescriptor();
    }
} sn_syncDescriptorRegistration;

// ------------------------------------------------------------ creation

void sn_HandleCreation(nMessage &message, nNetObjectFactory factory, bool acceptClientSyncStatic)
{
    int sender = message.SenderID();
    try
    {
        if (message.DataLen() < 2)
            nReadError(true);

        unsigned short id = message.Data(0);
        // On the server a creation under an id the sender was not given is
        // refused before it can touch that id's records: clearing them would
        // reset the owner entry of an id that is held back or another's.
        if (sn_GetNetState() == nSERVER && sn_GetNetObjectOwner(id) != sender)
        {
            nNetObject::Cheater(sender);
            nReadError(true);
        }
        nNetObject::ClearDeleted(id);

        if (sn_GetNetObjectOwner(id) != sender)
        {
            nNetObject::Cheater(sender);
            nReadError(true);
        }

        if (sn_NetObjectAt(id))
        {
            if (sn_GetNetObjectOwner(id) == sender)
                return; // a repeat
            nNetObject::Cheater(sender);
            nReadError(true);
        }

        if (sn_GetNetState() == nSERVER && !acceptClientSyncStatic)
        {
            nNetObject::Cheater(sender);
            return;
        }

        nNetObjectRegistrar registrar;
        tJUST_CONTROLLED_PTR<nNetObject> object(factory(message));
        try
        {
            object->InitAfterCreation();
            object->ReadSync(message);
            object->Register(registrar);
        }
        catch (nIgnore &)
        {
            // The message was cut short after the object had already taken
            // its id (InitAfterCreation registers it): a dropped message must
            // leave no half-read object behind, and the checks below would
            // not run for it.
            if (object->ID() != 0 && sn_NetObjectAt(object->ID()) == object)
                sn_SetNetObjectSlot(object->ID(), nullptr);
            throw;
        }

        if (sn_GetNetState() == nSERVER && !object->AcceptClientSync())
        {
            nNetObject::Cheater(sender);
            if (object->ID() != 0 && sn_NetObjectAt(object->ID()) == object)
                sn_SetNetObjectSlot(object->ID(), nullptr);
        }
    }
    catch (nIgnore &)
    {
        // a message cut short: dropped like any other
        throw;
    }
    catch (nKillHim &)
    {
        con << "nKillHim signal caught.\n";
        nNetObject::Cheater(sender);
    }
}

// ------------------------------------------------------------ login and logout

void nNetObject::ClearKnows(int peer, bool transfer)
{
    if (peer < 0 || peer > MAXCLIENTS)
        return;
    is_ready_to_get_objects[peer] = false;

    for (int i = sn_NetObjectsLen() - 1; i >= 0; --i)
    {
        nNetObject *o = sn_NetObjectAt(i);
        if (!o)
            continue;
        tJUST_CONTROLLED_PTR<nObserver> observer(&o->GetObserver());
        o->ResetPeerState(peer);
        o->DoBroadcastExistence();

        if (observer->GetNetObject() && transfer && peer == o->owner && peer != sn_myNetID)
        {
            bool quit = o->ActionOnQuit();
            if (observer->GetNetObject())
            {
                o->localLifetime = true;
                o->owner = static_cast<unsigned short>(sn_myNetID);
                sn_SetNetObjectOwner(o->id, o->owner);
                if (quit || o->AcceptClientSync())
                {
                    // deleted here unless something else holds it
                    o->AddRef();
                    o->Release();
                }
            }
        }
    }
}

void nNetObject::RelabelOnConnect()
{
    if (sn_GetNetState() != nCLIENT)
        return;

    std::vector<tJUST_CONTROLLED_PTR<nNetObject>> taken;
    for (int i = 0; i < sn_NetObjectsLen(); ++i)
    {
        nNetObject *o = sn_NetObjectAt(i);
        if (!o)
            continue;
        taken.push_back(o);
        sn_SetNetObjectSlot(i, nullptr);
        sn_SetNetObjectOwner(i, 0);
    }

    for (int i = static_cast<int>(taken.size()) - 1; i >= 0; --i)
    {
        nNetObject *o = taken[i];
        unsigned short newID = next_free();
        o->id = newID;
        o->owner = static_cast<unsigned short>(sn_myNetID);
        if (newID != 0)
            sn_SetNetObjectOwner(newID, o->owner);
        for (int peer = 0; peer <= MAXCLIENTS; ++peer)
            o->ResetPeerState(peer);
        o->DoBroadcastExistence();
        // No id (the connection went while waiting for ids): the object stays
        // out of the table. Slot 0 is never looked at, so a reference parked
        // there would never be released.
        if (o->id != 0)
            sn_SetNetObjectSlot(o->id, o);
    }
    taken.clear();

    tJUST_CONTROLLED_PTR<nMessage> ready(new nMessage(sn_ReadyDescriptor()));
    ready->Send(0, 0, true);
    is_ready_to_get_objects[0] = true;
}

void sn_ObjectsLoginLogout(int peer, bool login)
{
    if (peer < 0 || peer >= sn_numPeers)
        return;

    nNetObject::ClearKnows(peer, !login);

    if (!login)
        sn_ReleaseOwnerEntries(static_cast<unsigned short>(peer));

    if (peer == 0)
    {
        if (login)
            nNetObject::RelabelOnConnect();
        else
            sn_ClearDestroyState();
    }

    sn_DestroyersLoginLogout(peer, login);
}

static void sn_ObjectsLoginLogoutCallback()
{
    sn_ObjectsLoginLogout(nCallbackLoginLogout::User(), nCallbackLoginLogout::Login());
}

static nCallbackLoginLogout sn_objectsLoginLogout(&sn_ObjectsLoginLogoutCallback);
