#ifndef VX_ESENSOR_H
#define VX_ESENSOR_H

// Ray sensor: a short-lived game object that walks from a start point along
// a direction and stops at the first wall its owner finds dangerous. Cycles,
// AI players and path search cast them to look for walls.

#include "eGameObject.h"

class eHalfEdge;

// A sensor ends its move at a hit without throwing (see eGameObject::EndMove);
// a subclass that throws this instead still ends the cast.
class eSensorFinished
{
};

class eSensor : public eStackGameObject
{
public:
    // (owner, start, direction); the sensor lives on the owner's grid
    eSensor(eGameObject *owner, const eCoord &start, const eCoord &dir);
    // the same, placed in the given face without a search
    eSensor(eGameObject *owner, const eCoord &start, const eCoord &dir, eFace *face);

    // casts the ray up to range; afterwards a hit distance above the range
    // means nothing was hit
    void detect(float range);

    void PassEdge(const eWall *wall, float time, float along, int recursion) override;

    float HitDistance() const { return hit; }
    eHalfEdge *HitEdge() const { return ehit; }
    // the sign of (wall vector x direction): 1, -1, or 0 for a parallel cast
    int HitSide() const { return lr; }
    const eCoord &BeforeHit() const { return before_hit; }
    eGameObject *Owner() const { return owned; }

    // converts a distance along the ray into a time after the owner's last
    // step time
    void SetInverseSpeed(float timePerDistance) { inverseSpeed_ = timePerDistance; }
    float InverseSpeed() const { return inverseSpeed_; }

protected:
    float hit;          // hit distance, 1000 before the first cast
    eHalfEdge *ehit;    // the edge of the wall hit, or none
    int lr;             // hit side
    eCoord before_hit;  // just in front of the hit
    eGameObject *owned; // the owner

private:
    float inverseSpeed_; // time per distance
};

#endif
