#ifndef VX_GSENSOR_H
#define VX_GSENSOR_H

// The game's ray sensor: the grid's ray that also tells what kind of wall
// stopped it, so that cycles, the chat bot and the AI can weigh the rim,
// enemies, team mates and their own walls differently.

#include "eSensor.h"

enum gSensorWallKind
{
    WALL_KIND_NONE = 0,     // nothing classified
    WALL_KIND_RIM = 1,      // the arena rim
    WALL_KIND_ENEMY = 2,    // a wall of a cycle on another team, or of no cycle
    WALL_KIND_TEAMMATE = 3, // a wall of another cycle on the owner's team
    WALL_KIND_OWN = 4       // the owner's own wall
};

class gSensor : public eSensor
{
public:
    gSensor(eGameObject *owner, const eCoord &start, const eCoord &dir) : eSensor(owner, start, dir) {}
    ~gSensor() override;

    void PassEdge(const eWall *wall, float time, float along, int recursion) override;

    gSensorWallKind wallKind = WALL_KIND_NONE;

private:
    // fills wallKind for the wall that stopped the ray
    void Classify(const eWall *wall);
};

#endif
