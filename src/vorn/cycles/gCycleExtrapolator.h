#ifndef VX_GCYCLEEXTRAPOLATOR_H
#define VX_GCYCLEEXTRAPOLATOR_H

// What a machine that receives a cycle's syncs does with them: a stripped
// copy of the cycle (no player, never stepped by the grid) that starts from
// the newest sync and runs the turn commands the machine already knows
// until it has caught up with the cycle, so that the cycle can then take its
// state without jumping back through its own walls. Also the small helpers
// of the cycle's network form: the 16-bit fractions of the sync message and
// the smoothing and clamping of position corrections.
//
// Main thread only, like the cycle.

#include "gCycle.h"

class gCycleExtrapolator : public gCycleMovement
{
public:
    // at the position and direction, on the parent's grid; the parent owns it
    gCycleExtrapolator(eGrid *grid, const eCoord &pos, const eCoord &dir, gCycle *parent);
    ~gCycleExtrapolator() override;

    // starts from a sync: moves to the parent's reachable position, then to
    // the sync's, both at the sync time, and takes the sync's turn position
    void CopyFrom(const SyncData &sync, const gCycle &parent);
    // a whole movement state
    void CopyFrom(const gCycleMovement &other);

    bool EdgeIsDangerous(const eWall *wall, float time, float along) const override;
    void PassEdge(const eWall *wall, float time, float along, int recursion) override;
    // the movement's core step with the parent's state as a stand-in command
    // while none is pending; a death only ends the step
    bool TimestepCore(float currentTime, bool calculateAcceleration = true) override;
    nDescriptor &CreatorDescriptor() const override;

    gCycle *Parent() const { return parent_; }
    // the driven distance after the last core step
    float TrueDistance() const { return trueDistance_; }

private:
    gCycle *parent_; // not counted: the parent owns the extrapolator
    float trueDistance_;
};

// ---- the 16-bit fractions of the sync message

// value clamped to [0, 1] (a non-finite value counts as 0), times 65535,
// truncated toward 0
unsigned short sg_CompressZeroOne(float value);
float sg_ExpandZeroOne(unsigned short word);

// ---- smoothing and clamping of position corrections

// one component of a pending correction after one smoothing step (see
// gCycle::SmoothCorrection)
void DecaySmooth(float &value, float factor, float minSpeed, float threshold);
// scales the offset down so that the ray from `from` along `ray` stops in
// front of the first wall it hits
void ClampDisplacement(gCycle *cycle, eCoord &offset, const eCoord &ray, const eCoord &from);
// moves pos forward along dir so that it does not lie behind start
void ClampForward(eCoord &pos, const eCoord &start, const eCoord &dir);
// limits the offset against walls around the object with up to five rays
void se_SanifyDisplacement(eGameObject *object, eCoord &offset);

#endif
