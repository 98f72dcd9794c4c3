/*
 * Casts a ray by moving a temporary game object through the grid. detect() first stores the result
 * for a miss, then Move() reports walls to PassEdge, which overwrites that result and ends the
 * move at the first massive wall the owner finds dangerous.
 */
#include "eSensor.h"

#include "eGrid.h"
#include "eWall.h"

eSensor::eSensor(eGameObject *owner, const eCoord &start, const eCoord &d)
    : eStackGameObject(owner->Grid(), start, d, owner->CurrentFace()), hit(1000), ehit(nullptr), lr(0),
      before_hit(start), owned(owner), inverseSpeed_(0)
{
    eFace *ownerFace = owner->CurrentFace();
    // A fresh face search is made only if the owner has no face, or its face holds the owner but
    // not the start.
    if (!ownerFace)
    {
        if (grid)
            currentFace = grid->FindSurroundingFace(start);
    }
    else if (ownerFace->IsInside(owner->Position()) && !ownerFace->IsInside(start))
        currentFace = grid->FindSurroundingFace(start, ownerFace);
}

eSensor::eSensor(eGameObject *owner, const eCoord &start, const eCoord &d, eFace *face)
    : eStackGameObject(owner->Grid(), start, d, face), hit(1000), ehit(nullptr), lr(0), before_hit(start),
      owned(owner), inverseSpeed_(0)
{
}

void eSensor::detect(float range)
{
    ehit = nullptr;
    before_hit = pos + dir * (range - 0.001f);
    hit = range + 1e-5f;
    try
    {
        Move(pos + dir * range, 0, range, true);
    }
    catch (eSensorFinished &)
    {
    }
}

void eSensor::PassEdge(const eWall *wall, float time, float along, int)
{
    if (!wall || !wall->Massive())
        return;
    // With inverseSpeed_ 0, walls are judged at the owner's last step time, whatever their
    // distance.
    if (owned && !owned->EdgeIsDangerous(wall, owned->LastTime() + inverseSpeed_ * time, along))
        return;

    hit = time;
    ehit = wall->Edge();
    eCoord v = wall->Vec();
    float side = v.x * dir.y - v.y * dir.x;
    lr = side > 0 ? 1 : (side < 0 ? -1 : 0);
    before_hit = wall->Point(along) - dir * 1e-6f;
    EndMove();
}
