#ifndef VX_TESTS_VORN_CYCLES_CYCLENET_SUPPORT_H
#define VX_TESTS_VORN_CYCLES_CYCLENET_SUPPORT_H

// What the tests of the cycle's network form share: a cycle whose sync
// state the test reaches into, placed on the arena like the others.

#include <vector>

#include "cycle_support.h"
#include "gCycleExtrapolator.h"

namespace
{
class NetCycle : public TeamCycle
{
public:
    using TeamCycle::TeamCycle;
    void SetPenalty(float p) { rubberPenalty = p; }
    void SetTurns(unsigned short t) { turns = t; }
    void SetDistance(float d) { distance = d; }
    void SetTurnPosition(eCoord p) { turnPosition = p; }
    void SetNewestSync(const SyncData &s) { newestSync = s; }
    eCoord &Correction() { return pendingCorrection; }
    float &CorrectionDistance() { return pendingCorrectionDistance; }
    void SetSmoothedUntil(float t) { smoothedUntil = t; }
    void SetFreeMoveShare(float share) { freeMoveShare = share; }
    void SetLastSyncWrittenAt(float t) { lastSyncWrittenAt = t; }
    void SetNextSyncTimes(double full, double owner)
    {
        nextFullSyncTime = full;
        nextOwnerSyncTime = owner;
    }
    bool ResetWanted() const { return extrapolatorResetWanted; }
};

// A cycle that `owner` owns (0: the server, or this client), placed at the
// test clock's time at speed 10; the list keeps it.
inline NetCycle *PlaceNetCycle(eGrid *grid, std::vector<tJUST_CONTROLLED_PTR<NetCycle>> &keep, eCoord pos,
                               eCoord dir, int owner)
{
    int me = sn_myNetID;
    sn_myNetID = owner;
    NetCycle *c = new NetCycle(grid, pos, dir);
    sn_myNetID = me;
    EnterCycle(c, keep);
    c->SetSpeed(10);
    return c;
}

// a turn command toward dir at the point, the distance and the game time
inline gDestination *TurnCommand(gCycleMovement *cycle, eCoord at, eCoord dir, float distance, float gameTime)
{
    gDestination *d = new gDestination(*cycle);
    d->position = at;
    d->direction = dir;
    d->distance = distance;
    d->gameTime = gameTime;
    d->turns = 2;
    return d;
}
} // namespace

#endif
