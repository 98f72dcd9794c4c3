#ifndef VX_TESTS_SUPPORT_NETWORK_RESET_H
#define VX_TESTS_SUPPORT_NETWORK_RESET_H

// Puts the network layer's process-wide state, and the replicated object
// table on top of it, back to where a fresh process starts. Free of the test
// framework: the fuzz targets rebuild their world with it too.

#include "nAck.h"
#include "nBarrier.h"
#include "nConnection.h"
#include "nIdAllocator.h"
#include "nMessage.h"
#include "nNetObject.h"
#include "nNetObjectInternal.h"
#include "nNetwork.h"
#include "nVersion.h"
#include "tError.h"

// the network core: connections, planned sends, clocks, acknowledgements
inline void ResetNetwork()
{
    nWaitForAck::Clear();
    for (int peer = 0; peer < sn_numPeers; ++peer)
    {
        sn_ClearPlannedSends(peer);
        sn_Connections[peer].Clear();
        sn_Connections[peer].version = nVersion(0, 0);
        sn_ackTimeouts[peer] = 0;
        peers[peer] = nAddress();
        lastPeers[peer] = nAddress();
    }
    sn_SetNetStateRaw(nSTANDALONE);
    sn_SetCurrentVersion(sn_MyVersion());
    sn_myNetID = 0;
    netTime = 0;
    sn_OrderPriority = 0;
    sn_ResetSendPassTime();
    sn_SetSendClock(nullptr);
    sn_ResetMessageIDExpanders();
    sn_ResetShortMessageReports();
    sn_SetShortMessageReportClock(nullptr);
    sn_GetLastError();
}

// the replicated objects, their owners and ids, then the network core
inline void ResetObjectTable()
{
    sn_SetNetStateRaw(nSTANDALONE);
    for (int peer = 0; peer < sn_numPeers; ++peer)
        sn_Connections[peer].socket = nullptr;
    nNetObject::ClearAll();
    clear_owners();
    sn_ClearDestroyState();
    for (int peer = 0; peer < 34; ++peer)
    {
        sn_DestroyersLoginLogout(peer, false);
        is_ready_to_get_objects[peer] = false;
        sync_ack[peer] = false;
    }
    ResetNetwork();
    for (int peer = 0; peer < 34; ++peer)
        sn_DestroyersLoginLogout(peer, false);
    sn_ResetIdAllocator();
}

#endif
