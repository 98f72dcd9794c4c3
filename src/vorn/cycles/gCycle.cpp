#include "gCycle.h"

#include "ePlayerNetID.h"
#include "eWall.h"
#include "nNetObject.h"

static nNOInitialisator<gCycle> sg_cycleInit(320, "cycle");

nDescriptor &sg_CycleDescriptor()
{
    return sg_cycleInit;
}

gCycle::gCycle(eGrid *grid, const eCoord &pos, const eCoord &dir, ePlayerNetID *player, bool autoDelete)
    : gCycleMovement(grid, pos, dir, player, autoDelete)
{
}

gCycle::gCycle(nMessage &message) : gCycleMovement(message) {}

gCycle::~gCycle() = default;

nDescriptor &gCycle::CreatorDescriptor() const
{
    return sg_cycleInit;
}

eTeam *gCycle::Team() const
{
    return player ? player->CurrentTeam() : nullptr;
}

void gCycle::PassEdge(const eWall *wall, float time, float along, int)
{
    if (!wall || !Alive() || !EdgeIsDangerous(wall, time, along))
        return;
    throw gCycleDeath(wall->Point(along));
}

void gCycle::Kill()
{
    if (Alive())
        Die(lastTime);
}

bool gCycle::Timestep(float currentTime)
{
    if (!Alive())
        return false;
    try
    {
        return gCycleMovement::Timestep(currentTime);
    }
    catch (gCycleDeath &death)
    {
        pos = death.Pos();
        Die(lastTime);
        return false;
    }
}
