#ifndef VX_NBARRIER_H
#define VX_NBARRIER_H

// The synchronisation barrier: pumps the network until the other side has
// answered a "sync_msg" and nothing sent to it is left unacknowledged or
// queued, or until a time limit runs out.

#include "nVersion.h"

// the server answers "sync_msg" from protocol version 10 on
extern nVersionFeature sg_ServerSync;

// per peer: the peer has answered the current barrier
extern bool sync_ack[34];

// Runs the barrier for at most about timeout seconds. syncObjects makes the
// wait call nNetObject::SyncAll; otherSideSyncs lets a client ask the server.
void sn_Sync(float timeout, bool syncObjects = false, bool otherSideSyncs = true);

#endif
