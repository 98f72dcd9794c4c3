// The game knows the arena's size and the cycles' speed, which scale how
// long a new AI cycle waits before its first thought.

#include "gAIPlayer.h"
#include "gArena.h"
#include "gCycleMovement.h"

namespace
{
float sg_ArenaThinkScale()
{
    return gArena::SizeMultiplier() / gCycleMovement::SpeedMultiplier();
}

struct gAIScaleRegistration
{
    gAIScaleRegistration() { sg_SetAIThinkScale(&sg_ArenaThinkScale); }
} sg_aiScaleRegistration;
} // namespace
