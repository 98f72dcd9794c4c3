#ifndef VX_NNETOBJECTINTERNAL_H
#define VX_NNETOBJECTINTERNAL_H

// Shared between the replication layer's own source files only.

#include <map>
#include <vector>

#include "nAck.h"
#include "nNetObject.h"

// peer-state bits
enum
{
    nKNOWN = 1,
    nACK_NEXT_SYNC = 2,
    nSYNC_REQUESTED = 4,
    nIN_FLIGHT_SHIFT = 3,
    nIN_FLIGHT_MASK = 0x78,
    nUNUSED_BIT = 0x80,
    nIN_FLIGHT_MAX = 15
};

struct nNetObjectInternals
{
    static bool &LocalLifetime(nNetObject &o) { return o.localLifetime; }
    static unsigned short &Id(nNetObject &o) { return o.id; }
    static unsigned short &Owner(nNetObject &o) { return o.owner; }
    static int &RefCount(nNetObject &o) { return o.refCount; }
    static unsigned char &State(nNetObject &o, int peer) { return o.peerState[peer]; }
    static int &SyncListIndex(nNetObject &o) { return o.syncListIndex; }
    static tJUST_CONTROLLED_PTR<nObserver> &Observer(nNetObject &o) { return o.observer; }
};

// Counts a reliable creation or sync message in flight for its object and
// peer (saturating at 15); its acknowledgement marks the object known.
class nWaitForAckSync : public nWaitForAck
{
public:
    nWaitForAckSync(nMessage *message, int peer, unsigned short objectID);

protected:
    void AckExtraAction() override;

private:
    unsigned short objectID_;
};

// table slot access with reference counting: the slot holds one reference
void sn_SetNetObjectSlot(int id, nNetObject *object);
void sn_SetNetObjectAcceptClientSync(int id, bool accept);

// the sync-request list
void sn_AddToSyncList(nNetObject *object);
void sn_RemoveFromSyncList(nNetObject *object);
void sn_ClearSyncList();

// deleted-object records
struct nDeletedInfo
{
    nNetObject *object = nullptr; // one counted reference while set
    double time = -120;
};
std::map<unsigned short, nDeletedInfo> &sn_netObjectsDeleted();
// drops the record's object (releasing it) but keeps the record
void sn_ReleaseDeletedObject(nDeletedInfo &info);

// the reaction of the replication layer to a login or logout of the peer
void sn_ObjectsLoginLogout(int peer, bool login);

// the destroy-notice part of the login/logout reaction
void sn_DestroyersLoginLogout(int peer, bool login);
// every owner entry equal to peer becomes 0
void sn_ReleaseOwnerEntries(unsigned short peer);

// peer is a client slot that holds a socket, or peer 0 with one
bool sn_PeerConnected(int peer);

#endif
