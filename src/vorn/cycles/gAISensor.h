#ifndef VX_GAISENSOR_H
#define VX_GAISENSOR_H

// How an AI player sees the arena in one thought: a ray ahead (extended a
// few times when it finds nothing), probes around the corner in front, and
// whether the walls found close a loop with the walls the cycles met.

#include <vector>

#include "eCoord.h"
#include "gSensor.h"

class eHalfEdge;
class gCycle;
class gAICharacter;

// the nearest wall one part of the sensor found
struct gAISensorHit
{
    eHalfEdge *edge = nullptr;
    gSensorWallKind wallKind = WALL_KIND_NONE;
    int lr = 0;             // the side the wall was hit from
    float distance = 1e30f; // along the sensing direction
    gCycle *wallCycle = nullptr; // whose player wall it is, if any
    float wallPos = 0;           // the wall's driven-distance coordinate at the hit
    int windingOffset = 0;
};

// whether the walls from a hit close a loop, and how it winds
struct gAILoop
{
    bool closed = false;
    int winding = 0;
    std::vector<gCycle *> cycles; // the cycles whose heads the walk went around
};

class gAISensor
{
public:
    // side: 0 looks straight, -1 / +1 looks to that side; the owner's AI
    // character decides how far and how thoroughly it looks (a cycle without
    // one looks once, straight, without loop checks)
    gAISensor(gCycle *owner, const eCoord &position, const eCoord &direction, float sideRange, float frontRange,
              float cornerRange, int side);

    // [0] for winding -1, [1] for winding +1
    static int LoopIndex(int winding) { return winding > 0 ? 1 : 0; }
    // [0] for the probe towards -1, [1] towards +1
    static int SideIndex(int k) { return k > 0 ? 1 : 0; }

    gCycle *owner;
    bool blocked = false;
    gAISensorHit hit;
    gAISensorHit sideHit[2];
    gAILoop loop[2];
    gAILoop sideLoop[2][2];
    float distance = 0; // usable free distance ahead

private:
    // records the sensor's hit when it lies ahead and no farther than the
    // record; extraWinding adds to the wall's winding number
    bool Record(gAISensorHit &record, const gSensor &sensor, const eCoord &position, const eCoord &direction,
                int extraWinding) const;
    // both loop checks from a record's wall
    void CheckLoops(const gAISensorHit &record, gAILoop (&loops)[2]) const;

    int side_;
};

// The best sensor looking to the side (-1 or +1) of the driving direction
// index, over that side's directions; the caller owns it. bestReach is
// lowered to how far the sensors tried before the best one reach.
gAISensor *sg_GetSensor(int directionIndex, gCycle *cycle, int side, float sideRange, float frontRange,
                        float cornerRange, float &bestReach);

// the player wall on the edge or on its twin, if any
class gPlayerWall;
gPlayerWall *sg_PlayerWall(eHalfEdge *edge);

// the thinking delay of the AI: the larger of 0.9 "CYCLE_DELAY" and 1.5
// average frame times
float sg_AIDelay();

#endif
