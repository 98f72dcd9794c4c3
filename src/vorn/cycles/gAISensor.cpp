/*
 * Casts rays through the grid to judge how far an AI cycle can drive in one direction before a
 * wall or a closing loop stops it. A sensor does its work in the constructor, so its results are a
 * snapshot of that moment. The front ray goes first, because the distance it finds limits how far
 * ahead the corner probes start. Rays that hit go through Record, which keeps the nearest wall,
 * and CheckLoops then starts from that record. sg_GetSensor builds such sensors for successive
 * directions on one side and keeps the one with the most room.
 */
#include "gAISensor.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "eGrid.h"
#include "eTimer.h"
#include "gAICharacter.h"
#include "gAIPlayer.h"
#include "gCycle.h"
#include "gCycleMemory.h"
#include "gWall.h"

namespace
{
// the character property, 0 without a character
int sg_Property(const gAICharacter *character, int i)
{
    return character ? character->properties[i] : 0;
}

const gAICharacter *sg_CharacterOf(const gCycle *cycle)
{
    // The cast gives null for a cycle without a player or with a non-AI one, and sg_Property then
    // reads 0.
    const gAIPlayer *ai = dynamic_cast<const gAIPlayer *>(cycle->Player());
    return ai ? ai->Character() : nullptr;
}

} // namespace

gPlayerWall *sg_PlayerWall(eHalfEdge *edge)
{
    if (!edge)
        return nullptr;
    gPlayerWall *wall = dynamic_cast<gPlayerWall *>(edge->GetWall());
    if (!wall && edge->Twin())
        wall = dynamic_cast<gPlayerWall *>(edge->Twin()->GetWall());
    return wall;
}

float sg_AIDelay()
{
    return std::max(0.9f * sg_delayCycle, 1.5f * se_AverageFrameTime());
}

gAISensor::gAISensor(gCycle *owner_, const eCoord &position, const eCoord &direction, float sideRange,
                     float frontRange, float cornerRange, int side)
    : owner(owner_), distance(2 * frontRange), side_(side)
{
    const gAICharacter *character = sg_CharacterOf(owner);
    int const absSide = side < 0 ? -side : side;

    // the front ray, continued where it stopped while it finds nothing
    eCoord start = position;
    for (int extension = 0;; ++extension)
    {
        gSensor ray(owner, start, direction);
        ray.detect(frontRange);
        if (ray.HitEdge())
        {
            // Measured from position, not from start, so the distance includes the earlier
            // extensions.
            Record(hit, ray, position, direction, 0);
            break;
        }
        if (extension >= sg_Property(character, 2))
            break;
        start = start + direction * frontRange;
    }

    if (hit.edge)
    {
        distance = hit.distance;
        blocked = true;
        // Looking straight needs property 6 above 3, looking to a side above 6; the corner probes
        // below ask for 3 more.
        if (sg_Property(character, 6) > 3 * absSide + 3 && hit.wallCycle)
            CheckLoops(hit, loop);
    }

    // Stops just short of the front wall: distance 20, cornerRange 15 and sideRange 10 give 15 -
    // 0.2 = 14.8.
    float corner = std::max(0.1f, std::min(0.99f * distance, cornerRange) - 0.02f * sideRange);

    if (10 * gAIPlayer::Random() < sg_Property(character, 8))
    {
        for (int k = -1; k <= 1; k += 2)
        {
            gAISensorHit &record = sideHit[SideIndex(k)];
            // Sideways with a slight forward tilt: direction (1, 0) gives (0.01, 1) for k = 1.
            eCoord probe(0.01f * direction.x - k * direction.y, k * direction.x + 0.01f * direction.y);

            gSensor ray1(owner, position, probe);
            ray1.detect(1.01f * sideRange);
            float a = 0.99f * ray1.HitDistance();

            gSensor ray2(owner, position + direction * corner, probe);
            ray2.detect(a);
            // This ray runs turned towards k, so k is added to the winding; ray3 runs along
            // direction and adds 0.
            Record(record, ray2, position, direction, k);

            gSensor ray3(owner, position + probe * a, direction);
            ray3.detect(corner);
            Record(record, ray3, position, direction, 0);

            gAILoop(&loops)[2] = sideLoop[SideIndex(k)];
            if (sg_Property(character, 6) > 3 * absSide + 6 && record.wallCycle)
                CheckLoops(record, loops);

            bool block = loops[LoopIndex(k)].closed;
            gCycle *wallCycle = record.wallCycle;
            // An opponent's wall also blocks while its cycle is less than 20 time units of driving
            // past the hit: at speed 30 and wallPos 100, until its distance reaches 700.
            if (!block && sg_Property(character, 8) > 9 && wallCycle && wallCycle->Team() != owner->Team() &&
                record.lr * k > 0 && wallCycle->GetDistance() < 20 * wallCycle->Speed() + record.wallPos)
                block = true;
            if (block)
            {
                blocked = true;
                distance = std::min(distance, record.distance);
            }
        }
    }

    if (sideHit[0].wallCycle && sideHit[0].wallCycle == sideHit[1].wallCycle)
        blocked = true;
}

bool gAISensor::Record(gAISensorHit &record, const gSensor &sensor, const eCoord &position,
                       const eCoord &direction, int extraWinding) const
{
    if (!sensor.HitEdge())
        return false;
    float ahead = (sensor.BeforeHit() - position) * direction;
    // The negated comparison also rejects NaN.
    if (!(ahead >= 1e-7f) || ahead > record.distance)
        return false;

    record.distance = ahead;
    record.edge = sensor.HitEdge();
    record.wallKind = sensor.wallKind;
    record.lr = sensor.HitSide();
    record.wallCycle = nullptr;
    record.wallPos = 0;
    record.windingOffset = 0;
    if (gPlayerWall *wall = sg_PlayerWall(record.edge))
    {
        record.wallCycle = wall->Cycle();
        record.wallPos = wall->Pos(sg_WallAlpha(wall, sensor.BeforeHit()));
        record.windingOffset = wall->WindingNumber() + extraWinding - side_;
    }
    return true;
}

void gAISensor::CheckLoops(const gAISensorHit &record, gAILoop (&loops)[2]) const
{
    for (int winding = 1; winding >= -1; winding -= 2)
    {
        gAILoop &result = loops[LoopIndex(winding)];
        result.cycles.clear();
        int found = 0;
        if (CheckLoop(owner, record.wallCycle, record.wallPos, record.lr >= 0 ? 1 : 0,
                      record.lr * winding > 0 ? 1 : 0, result.cycles, found, 0))
        {
            // With winding -1, found 0 and both the owner's winding and the offset at 2, the
            // result is -1; the signs agree, so the loop is closed.
            result.winding = found + owner->WindingNumber() - record.windingOffset + winding;
            result.closed = winding * result.winding > 0;
        }
    }
}

gAISensor *sg_GetSensor(int index, gCycle *cycle, int side, float sideRange, float frontRange, float cornerRange,
                        float &bestReach)
{
    eGrid *grid = cycle->Grid();
    eCoord const d0 = grid->GetDirection(index);
    int i = index;
    grid->Turn(i, side);
    eCoord dir = grid->GetDirection(i);

    std::unique_ptr<gAISensor> best;
    for (int n = 1;; ++n)
    {
        std::unique_ptr<gAISensor> sensor(
            new gAISensor(cycle, cycle->Position(), dir, sideRange, frontRange, 0.5f * cornerRange, side));
        if (!best)
            best = std::move(sensor);
        else if (sensor->distance > best->distance)
        {
            // Only a later, strictly better sensor lowers bestReach: distances 10 then 18, delay
            // 0.1 and speed 20 give 10 - 4.8 = 5.2 at n = 2.
            bestReach = std::min(bestReach, best->distance - sg_AIDelay() * 1.2f * cycle->Speed() * n);
            best = std::move(sensor);
        }

        grid->Turn(i, side);
        dir = grid->GetDirection(i);
        // Turn(+1) turns clockwise: a direction lies to that side of d0
        // when d0 lies anticlockwise of it
        if (!((dir ^ d0) * side > 0.01f) || i == index)
            break;
    }
    return best.release();
}
