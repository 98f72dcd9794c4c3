#ifndef VX_GARENA_H
#define VX_GARENA_H

// The arena: the spawn points of the current map, the preparation of each
// round's grid from the map, random positions inside the rim, and the size
// factor that scales every map.

#include "eCoord.h"
#include "tList.h"

class eGrid;
class gParser;

// A place where cycles start. Position and direction are kept as the map
// wrote them; the size factor is applied when a cycle spawns.
class gSpawnPoint
{
public:
    gSpawnPoint(const eCoord &position, const eCoord &direction);

    // Where the next cycle starts and which way it faces: the first stands on
    // the point, each later pair one rank further back, to either side.
    void Spawn(eCoord &position, eCoord &direction);
    // How crowded the point is now: its spawn count plus a part that decays
    // with the time since the last spawn.
    float Danger() const;
    // As if nobody had spawned here for a long time.
    void Clear();

    eCoord const &Position() const { return position_; }
    eCoord const &Direction() const { return direction_; }
    int SpawnCount() const { return numSpawns_; }

    int listID = -1; // position in the arena's list

private:
    eCoord position_;
    eCoord direction_;
    float lastTime_;
    int numSpawns_;
};

class gArena
{
public:
    gArena();
    virtual ~gArena();

    // Builds the round's grid: the old spawn points go, the triangulation is
    // made, "ARENA_AXES" directions set, the map instantiated, the new spawn
    // points cleared and the rim's bounds recomputed.
    virtual void PrepareGrid(eGrid *grid, gParser *parser);
    // The part of PrepareGrid that lays the map: the triangulation made,
    // "ARENA_AXES" set, the map instantiated (its spawn points added to
    // this arena). The rim's bounds, which every rim wall counts in, are
    // left alone: a map tried aside on a grid of its own uses this.
    void LayMap(eGrid *grid, gParser *parser);
    // A random position in the rim's bounding box; f = 1 spreads over all of
    // it, f = 0 gives its centre.
    virtual eCoord GetRandomPos(float f) const;

    void NewSpawnPoint(const eCoord &position, const eCoord &direction);
    void RemoveAllSpawn();
    // The point to use next: the least dangerous, the earliest on a tie.
    // Throws tGenericException "No spawnpoint available." without any.
    gSpawnPoint *LeastDangerousSpawnPoint();

    int NumSpawnPoints() const { return spawnPoints_.Len(); }
    gSpawnPoint *SpawnPoint(int i) const { return spawnPoints_[i]; }

    // "REAL_ARENA_SIZE_FACTOR"
    static float SizeMultiplier();
    static float GetSizeMultiplier() { return SizeMultiplier(); }
    // Sets it, cut to what is in reach (with a console line); a change is
    // reported to the network so that clients get it.
    static void SetSizeMultiplier(float multiplier);
    // The size factor itself when maps scaled by it stay within reach of the
    // grid (finite, at most 1000 either way); otherwise the nearest such
    // factor, or 1 for what is not a number. Spawns and walls use the same.
    static float ReachableSizeMultiplier(float multiplier);

private:
    gArena(const gArena &) = delete;
    gArena &operator=(const gArena &) = delete;

    tList<gSpawnPoint> spawnPoints_;
};

extern gArena Arena;

// "ARENA_AXES": driving directions set before the map is read
extern int sg_arenaAxes;
// "SPAWN_WINGMEN_BACK", "SPAWN_WINGMEN_SIDE"
extern float sg_spawnWingmenBack;
extern float sg_spawnWingmenSide;

// "MOVIEPACK": the movie pack is used when it is installed
extern bool sg_moviePackUse;
// Whether the movie pack is used: found at start-up and "MOVIEPACK" on.
bool sg_MoviePack();

#endif
