#ifndef VX_GEXPLOSION_H
#define VX_GEXPLOSION_H

// The explosion of a dying cycle. For a fifth of a second it grows in five
// steps and, at each, blows holes into the player walls within its radius;
// then it stays four seconds in the game (its light on clients) and goes.
// The server keeps every live explosion listed, so that a wall laid into a
// finished explosion can be holed too (OnNewWall).
//
// Main thread only: a hole-blowing pass hands its parameters to the
// per-wall routine through module state and must not be nested.

#include "eGameObject.h"
#include "eSound.h"
#include "tList.h"
#include "tReferencable.h"

class gCycle;
class gParticles;
class eWall;
class tRandomizer;

// three float colour components
struct gRealColor
{
    float r = 1, g = 1, b = 1;
};

class gExplosion : public virtual eReferencableGameObject
{
public:
    // (grid, centre, game time, colour of the dying cycle, that cycle or none)
    gExplosion(eGrid *grid, const eCoord &pos, float time, const gRealColor &colour, gCycle *owner);
    ~gExplosion() override;

    // grows and blows holes; true once it is older than 4 s
    bool Timestep(float time) override;
    // an explosion neither collides nor stops at walls
    void InteractWith(eGameObject *, float, int) override {}
    void PassEdge(const eWall *, float, float, int) override {}
    // the next step removes it without further holes
    void Kill() override;
    void OnRemoveFromGame() override;

    // true only the first time: one explosion scores at most one sacrifice
    bool AccountForHole();

    // blows the holes of every fully grown explosion into a new wall
    static void OnNewWall(eWall *wall);

    float CreationTime() const { return creationTime; }
    int StepsDone() const { return stepsDone; }
    gCycle *Owner() const { return owner.GetPointer(); }
    const gRealColor &Colour() const { return colour; }
    bool Listed() const { return listIndex >= 0; }

    static int const expansionSteps;
    static float const expansionTime;

    // the live explosions
    static const tList<gExplosion> &Explosions();

private:
    void Unlist();
    // the radius at a growth step: the full radius times sqrt(step / steps)
    static double explosionRadiusNow(int step);

    eSoundPlayer sound;
    gParticles *particles;
    float creationTime;
    gRealColor colour;
    int stepsDone;
    bool holeCounted;
    int listIndex;
    tJUST_CONTROLLED_PTR<gCycle> owner;
};

// The particles an explosion may own on a display; never made on the server.
class gParticles
{
public:
    gParticles() = default;
    ~gParticles();

private:
    float *buffer_ = nullptr;
};

// Does nothing: kept for the network start-up of other builds.
void net_game();

// The debris directions of the explosion's display, built at start-up from
// the shared randomizer (62 draws): 40 unit vectors.
typedef float gDebrisTable[40][3];
const gDebrisTable &sg_ExplosionDebris();
// Fills a table as start-up does, from the given randomizer.
void sg_FillExplosionDebris(tRandomizer &random, gDebrisTable &table);

#endif
