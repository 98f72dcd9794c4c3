#ifndef VX_GCYCLE_H
#define VX_GCYCLE_H

// The light cycle of one player. What stands here is what its movement
// needs of it: its creation type, who it is, its team, and how a wall it
// crosses ends its move. Wall laying, collisions with scoring and the
// network form grow on it later.

#include "gCycleMovement.h"

class eTeam;

class gCycle : public gCycleMovement
{
public:
    gCycle(eGrid *grid, const eCoord &pos, const eCoord &dir, ePlayerNetID *player = nullptr, bool autoDelete = true);
    explicit gCycle(nMessage &message);
    ~gCycle() override;

    nDescriptor &CreatorDescriptor() const override;
    static bool AcceptClientSyncStatic() { return false; }

    // true for the cycle itself (and, later, for its extrapolator)
    bool IsMe(const eGameObject *other) const { return other == this; }
    eTeam *Team() const override;

    // a dangerous wall ends the move of a living cycle with its death there
    void PassEdge(const eWall *wall, float time, float along, int recursion) override;
    void InteractWith(eGameObject *, float, int) override {}
    void Kill() override;
    // a death in the step ends the cycle there; a dead cycle stands still
    bool Timestep(float currentTime) override;
};

// the creation type of cycles, "cycle"
nDescriptor &sg_CycleDescriptor();

#endif
