#include "gCycleExtrapolator.h"

#include <cmath>

#include "eGrid.h"
#include "gPlayerWall.h"
#include "gSensor.h"

// ---------------------------------------------------------------- fractions

unsigned short sg_CompressZeroOne(float value)
{
    if (!std::isfinite(value) || value < 0)
        value = 0;
    if (value > 1)
        value = 1;
    return static_cast<unsigned short>(value * 65535);
}

float sg_ExpandZeroOne(unsigned short word)
{
    return word * (1.0f / 65535);
}

// ---------------------------------------------------------------- extrapolator

gCycleExtrapolator::gCycleExtrapolator(eGrid *grid, const eCoord &pos, const eCoord &dir, gCycle *parent)
    : gCycleMovement(grid, pos, dir, nullptr, false), parent_(parent), trueDistance_(0)
{
    // it is stepped by its parent alone
    RemoveFromList();
    if (parent && parent->CurrentFace())
        SetCurrentFace(parent->CurrentFace());
    else
        FindCurrentFace();
}

gCycleExtrapolator::~gCycleExtrapolator()
{
    // the commands belong to the parent's list
    currentDestination = lastDestination = nullptr;
}

nDescriptor &gCycleExtrapolator::CreatorDescriptor() const
{
    return sg_CycleDescriptor();
}

void gCycleExtrapolator::CopyFrom(const SyncData &sync, const gCycle &parent)
{
    // over the reachable position, so that the way to the synced one does
    // not cross the parent's newest wall
    MoveSafely(parent.ReachablePosition(), sync.time, sync.time);
    gCycleMovement::CopyFrom(sync, parent);
    // no command before the sync: the first one after it is the next to run
    if (!currentDestination)
        currentDestination = gDestination::RightAfter(parent.DestinationList(), sync.distance);
    turnPosition = sync.lastTurn;
    trueDistance_ = distance;
}

void gCycleExtrapolator::CopyFrom(const gCycleMovement &other)
{
    gCycleMovement::CopyFrom(other);
    trueDistance_ = distance;
}

bool gCycleExtrapolator::EdgeIsDangerous(const eWall *wall, float time, float along) const
{
    const gPlayerWall *playerWall = dynamic_cast<const gPlayerWall *>(wall);
    if (playerWall)
    {
        // laid after the moment in question: the extrapolated past never met it
        if (playerWall->Time(along) > time)
            return false;
        if (parent_ && playerWall->Cycle() == parent_)
        {
            const gNetPlayerWall *net = playerWall->NetWall();
            if (net && net->IsPrediction() && std::fabs(Direction() ^ wall->Vec()) < 1e-7f)
                return false;
            // the parent's own fresh wall, or the stretch the extrapolator
            // is only now driving past again
            if (time < playerWall->Time(along) + 2 * GetTurnDelay())
                return false;
            float slack = 0.01f * sg_delayCycle * Speed() / SpeedMultiplier();
            if (distance < playerWall->Pos(along) + slack)
                return false;
        }
    }
    if (parent_ && !parent_->EdgeIsDangerous(wall, time, along))
        return false;
    return gCycleMovement::EdgeIsDangerous(wall, time, along);
}

void gCycleExtrapolator::PassEdge(const eWall *wall, float time, float along, int)
{
    if (wall && Alive() && EdgeIsDangerous(wall, time, along))
        throw gCycleDeath(wall->Point(along));
}

bool gCycleExtrapolator::TimestepCore(float currentTime, bool calculateAcceleration)
{
    // the parent's state stands in for a command while none is pending, so
    // that a wall ahead is met at once instead of waiting for commands
    gDestination standIn(parent_ ? static_cast<const gCycleMovement &>(*parent_) : *this);
    bool linked = !currentDestination;
    if (linked)
        currentDestination = &standIn;
    bool result = false;
    try
    {
        result = gCycleMovement::TimestepCore(currentTime, calculateAcceleration);
    }
    catch (gCycleDeath &)
    {
        // the extrapolator never dies: the step just ends there
        result = false;
    }
    if (currentDestination == &standIn)
        currentDestination = nullptr;
    if (lastDestination == &standIn)
        lastDestination = nullptr;
    trueDistance_ = distance;
    return result;
}

void gCycle::ExtrapolatorDeleter::operator()(gCycleExtrapolator *extrapolator) const
{
    delete extrapolator;
}

// ---------------------------------------------------------------- smoothing

void DecaySmooth(float &value, float factor, float minSpeed, float threshold)
{
    if (value == 0)
        return;
    if (threshold > 0)
        factor *= 1 + value * value / (threshold * threshold);
    float step = factor * value;
    if (std::fabs(step) < minSpeed)
        step = value > 0 ? minSpeed : -minSpeed;
    if (std::fabs(step) > std::fabs(value))
        value = 0;
    else
        value -= step;
}

void ClampDisplacement(gCycle *cycle, eCoord &offset, const eCoord &ray, const eCoord &from)
{
    if (!cycle || ray.NormSquared() <= 0)
        return;
    gSensor sensor(cycle, from, ray);
    sensor.detect(1);
    if (sensor.HitEdge() && sensor.HitDistance() >= 0 && sensor.HitDistance() < 1)
        offset = offset * sensor.HitDistance();
}

void ClampForward(eCoord &pos, const eCoord &start, const eCoord &dir)
{
    float norm = dir.NormSquared();
    if (norm <= 0)
        return;
    float alpha = ((pos - start) * dir) / norm;
    if (alpha < 0)
        pos = pos - dir * alpha;
}

void se_SanifyDisplacement(eGameObject *object, eCoord &offset)
{
    if (!object)
        return;
    eCoord base = object->Position();
    for (int ray = 0; ray < 5; ++ray)
    {
        if (offset.NormSquared() <= 0)
            return;
        gSensor sensor(object, base, offset);
        sensor.detect(1);
        eHalfEdge *edge = sensor.HitEdge();
        if (!edge || sensor.HitDistance() >= 1)
            return;
        if (ray == 4)
        {
            offset = offset * (0.99f * sensor.HitDistance());
            return;
        }
        // slide along the wall that was hit
        eCoord along = edge->Vec();
        float norm = along.NormSquared();
        if (norm <= 0)
        {
            offset = offset * (0.99f * sensor.HitDistance());
            return;
        }
        offset = along * (0.99f * (offset * along) / norm);
    }
}
