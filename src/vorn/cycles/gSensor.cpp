#include "gSensor.h"

#include "gCycle.h"
#include "gWall.h"

gSensor::~gSensor() = default;

void gSensor::PassEdge(const eWall *wall, float time, float along, int recursion)
{
    if (!wall)
        return;
    // the grid's sensor ends the cast without unwinding; a sensor further
    // down may still throw, and is classified the same way
    try
    {
        eSensor::PassEdge(wall, time, along, recursion);
    }
    catch (eSensorFinished &)
    {
        Classify(wall);
        throw;
    }
    if (MoveEnded())
        Classify(wall);
}

void gSensor::Classify(const eWall *wall)
{
    if (const gPlayerWall *w = dynamic_cast<const gPlayerWall *>(wall))
    {
        gCycle *cycle = w->Cycle();
        if (cycle && cycle->IsMe(owned))
            wallKind = WALL_KIND_OWN;
        else if (cycle && owned && cycle->Team() && cycle->Team() == owned->Team())
            wallKind = WALL_KIND_TEAMMATE;
        else
            wallKind = WALL_KIND_ENEMY;
        // the side was taken from the wall's vector, which for a wall laid
        // backwards in time points against the way it was driven
        if (w->BegTime() > w->EndTime())
            lr = -lr;
    }
    else if (dynamic_cast<const gWallRim *>(wall))
        wallKind = WALL_KIND_RIM;
}
