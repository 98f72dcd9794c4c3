#include "gArena.h"

#include "gCycleMovement.h"

#include <cmath>

#include "eGrid.h"
#include "eRectangle.h"
#include "eTimer.h"
#include "eWall.h"
#include "gGameSettings.h"
#include "gParser.h"
#include "gStartup.h"
#include "nConfig.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tException.h"
#include "tRandom.h"
#include "tResourceManager.h"
#include "uInput.h"

gArena Arena;

int sg_arenaAxes = 4;
float sg_spawnWingmenBack = 2.202896f;
float sg_spawnWingmenSide = 2.75362f;

namespace
{
float sg_sizeMultiplier = 0.5f;

bool sg_AcceptSizeMultiplier(float const &value)
{
    return gArena::ReachableSizeMultiplier(value) == value;
}

// the size factor: a value out of reach of the grid is refused
class gSizeMultiplierItem : public nSettingItem<float>
{
public:
    gSizeMultiplierItem()
        : tConfItemBase(tString("REAL_ARENA_SIZE_FACTOR")),
          nSettingItem<float>(tString("REAL_ARENA_SIZE_FACTOR"), sg_sizeMultiplier)
    {
        this->validator = &sg_AcceptSizeMultiplier;
    }
};
gSizeMultiplierItem sg_sizeMultiplierConf;

bool sg_AcceptArenaAxes(int const &value)
{
    return value <= eAxis::MaxWindingNumber;
}

// the driving directions: no more than a map may ask for
class gArenaAxesItem : public nSettingItemWatched<int>
{
public:
    gArenaAxesItem()
        : tConfItemBase(tString("ARENA_AXES")),
          nSettingItemWatched<int>(tString("ARENA_AXES"), sg_arenaAxes, nConfItemVersionWatcher::Group_Breaking, 6,
                                   -1)
    {
        this->validator = &sg_AcceptArenaAxes;
    }
};
gArenaAxesItem sg_arenaAxesConf;

tSettingItem<float> sg_spawnWingmenBackConf("SPAWN_WINGMEN_BACK", sg_spawnWingmenBack);
tSettingItem<float> sg_spawnWingmenSideConf("SPAWN_WINGMEN_SIDE", sg_spawnWingmenSide);

// the resource repository the clients are told to use
nSettingItem<tString> sg_resourceRepositoryServerConf("RESOURCE_REPOSITORY_SERVER",
                                                      tResourceManager::resRepoServer);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sg_guardedArenaConf{&sg_resourceRepositoryServerConf};

// kept for the input layer and the menus; the server grabs no mouse
bool sg_mouseGrab = false;
tConfItem<bool> sg_mouseGrabConf("MOUSE_GRAB", sg_mouseGrab);
} // namespace

bool sg_moviePackUse = true;

namespace
{
tConfItem<bool> sg_moviePackConf("MOVIEPACK", sg_moviePackUse);

// how long a second binding of a key waits (seconds; not positive: off)
nSettingItemWatched<float> sg_doubleBindTimeConf("DOUBLEBIND_TIME", su_doubleBindTimeout,
                                                 nConfItemVersionWatcher::Group_Cheating, 7, -1);

// a point that has not been used for a very long time
float const sg_longAgo = 1000000;
} // namespace

bool sg_MoviePack()
{
    return sg_moviepackInstalled && sg_moviePackUse;
}

// ------------------------------------------------------------ spawn points

gSpawnPoint::gSpawnPoint(const eCoord &position, const eCoord &direction)
    : position_(position), direction_(direction), lastTime_(se_GameTime() - sg_longAgo), numSpawns_(0)
{
}

void gSpawnPoint::Spawn(eCoord &position, eCoord &direction)
{
    int const n = numSpawns_;
    direction = direction_;

    // wingmen pair up behind the first cycle, alternately to either side
    int const rank = (n & 1) ? (n + 1) / 2 : n / 2;
    float const side = (n & 1) ? -1.0f : 1.0f;
    float const size = gArena::SizeMultiplier();
    float const speed = gCycleMovement::SpeedMultiplier();
    float const back = sg_spawnWingmenBack;
    float const aside = sg_spawnWingmenSide;
    position.x = size * position_.x - rank * speed * (back * direction_.x - side * aside * direction_.y);
    position.y = size * position_.y - rank * speed * (back * direction_.y + side * aside * direction_.x);

    ++numSpawns_;
    lastTime_ = se_GameTime();
}

float gSpawnPoint::Danger() const
{
    return numSpawns_ + 100 / (se_GameTime() + 10 - lastTime_);
}

void gSpawnPoint::Clear()
{
    numSpawns_ = 0;
    lastTime_ = se_GameTime() - sg_longAgo;
}

// ------------------------------------------------------------------ arena

gArena::gArena() = default;

gArena::~gArena()
{
    RemoveAllSpawn();
}

void gArena::NewSpawnPoint(const eCoord &position, const eCoord &direction)
{
    gSpawnPoint *point = new gSpawnPoint(position, direction);
    spawnPoints_.Add(point, point->listID);
}

void gArena::RemoveAllSpawn()
{
    while (spawnPoints_.Len() > 0)
    {
        gSpawnPoint *point = spawnPoints_[spawnPoints_.Len() - 1];
        spawnPoints_.Remove(point, point->listID);
        delete point;
    }
}

gSpawnPoint *gArena::LeastDangerousSpawnPoint()
{
    gSpawnPoint *best = nullptr;
    float bestDanger = 1e30f;
    for (int i = 0; i < spawnPoints_.Len(); ++i)
    {
        gSpawnPoint *point = spawnPoints_[i];
        float const danger = point->Danger();
        // a later point must be clearly better: ties go to map order
        if (danger < bestDanger - 1e-7f)
        {
            bestDanger = danger;
            best = point;
        }
    }
    if (!best)
        throw tGenericException("No spawnpoint available.", "");
    return best;
}

void gArena::PrepareGrid(eGrid *grid, gParser *parser)
{
    RemoveAllSpawn();
    LayMap(grid, parser);
    for (int i = 0; i < spawnPoints_.Len(); ++i)
        spawnPoints_[i]->Clear();
    eWallRim::UpdateBounds();
}

void gArena::LayMap(eGrid *grid, gParser *parser)
{
    grid->Create();
    grid->SetWinding(sg_arenaAxes);
    parser->InstantiateMap(SizeMultiplier());
}

eCoord gArena::GetRandomPos(float f) const
{
    tRandomizer &random = tReproducibleRandomizer::GetInstance();
    float const u = random.Get();
    float const v = random.Get();
    eCoord const fraction(u * f + (1 - f) * 0.5f, v * f + (1 - f) * 0.5f);
    return eWallRim::GetBounds().GetPoint(fraction);
}

float gArena::SizeMultiplier()
{
    return sg_sizeMultiplier;
}

float gArena::ReachableSizeMultiplier(float multiplier)
{
    // keeps scaled map numbers finite; whether a map's places, so scaled,
    // lie within the arena's reach is the map reader's check
    float const most = 1000;
    if (std::isfinite(multiplier) && std::fabs(multiplier) <= most)
        return multiplier;
    return std::isfinite(multiplier) ? std::copysign(most, multiplier) : 1;
}

void gArena::SetSizeMultiplier(float multiplier)
{
    float const reachable = ReachableSizeMultiplier(multiplier);
    if (reachable == sg_sizeMultiplier)
        return;
    if (reachable != multiplier)
        con << "The arena size factor " << multiplier << " is out of reach; " << reachable << " is used.\n";
    sg_sizeMultiplier = reachable;
    sg_sizeMultiplierConf.WasChanged();
}
