// What this server tells browsers about its gameplay: the cycle physics that
// decide how the game feels, whether the map is the usual one, whether teams
// hold more than one player and how long walls are.

#include "gServerDigest.h"

#include "gCycleMovement.h"
#include "gGame.h"
#include "gGameSettings.h"
#include "nServerInfo.h"

void sg_FillCyclePhysicsDigest()
{
    nServerInfo::SettingsDigest *digest = nCallbackFillServerInfo::SettingsDigest();
    if (!digest)
        return;
    float physics[4];
    sg_FillCyclePhysics(physics);
    digest->cycleDelay_ = physics[0];
    digest->acceleration_ = physics[1];
    digest->rubberWallHump_ = physics[2];
    digest->rubberHitWallRatio_ = physics[3];
}

void sg_FillServerSettings()
{
    nServerInfo::SettingsDigest *digest = nCallbackFillServerInfo::SettingsDigest();
    if (!digest)
        return;
    digest->SetFlag(nServerInfo::SettingsDigest::Flags_NondefaultMap, sg_mapFile != tString(sg_defaultMap));
    digest->SetFlag(nServerInfo::SettingsDigest::Flags_TeamPlay, multiPlayer.maxPlayersPerTeam > 1);
    digest->wallsLength_ = multiPlayer.wallsLength / gCycleMovement::MaximalSpeed();
}

static nCallbackFillServerInfo sg_fillCyclePhysics(&sg_FillCyclePhysicsDigest);
static nCallbackFillServerInfo sg_fillServerSettings(&sg_FillServerSettings);
