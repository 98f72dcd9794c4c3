/*
 * Cuts the holes of dying cycles into player walls. Timestep turns an explosion's age into a
 * growth step and, when the step rises, passes a radius to sg_BlowHoles, which stores the pass in
 * module variables and lets the grid call S_BlowHoles for walls in range. OnNewWall works the
 * other way round, testing one wall against the listed explosions, and fills the same variables
 * itself; they must be set before S_BlowHoles runs. Separately, a table of debris directions is
 * filled at start-up.
 */
#include "gExplosion.h"

#include <cmath>

#include "eGrid.h"
#include "eWall.h"
#include "gCycle.h"
#include "gPlayerWall.h"
#include "tCallback.h"
#include "tRandom.h"

int const gExplosion::expansionSteps = 5;
float const gExplosion::expansionTime = 0.2f;

namespace
{
tList<gExplosion> sg_Explosions;

// what one hole-blowing pass hands to the routine it runs for each wall
eCoord s_explosionCoord;
float s_explosionRadius = 0;
float s_explosionTime = 0;
gExplosion *s_holer = nullptr;

eWavData explode("moviesounds/explode.wav", "sound/expl.wav");

float const sg_explosionLifetime = 4;

// Blows the hole the circle of the pass cuts out of one wall.
void S_BlowHoles(eWall *wall)
{
    eCoord vec = wall->Vec();
    eCoord d = vec * (1 / vec.Norm());
    eCoord p0 = wall->EndPoint(0) - s_explosionCoord;
    eCoord p1 = wall->EndPoint(1) - s_explosionCoord;

    // s is the position along the wall and t the distance from its line, both seen from the
    // centre. Ends at -4 and 6 give f = 0.4; radius 5 and distance 3 give h = 4.
    float s0 = p0 * d;
    float s1 = p1 * d;
    float t0 = p0 ^ d;
    float t1 = p1 ^ d;

    // the foot of the perpendicular from the centre, as a fraction of the wall
    float f = s0 == s1 ? 0.5f : s0 / (s0 - s1);

    float h2 = s_explosionRadius * s_explosionRadius - t0 * t1;
    if (h2 < 0)
        return; // the circle does not reach the wall's line
    float h = std::sqrt(h2);

    gPlayerWall *w = dynamic_cast<gPlayerWall *>(wall);
    if (!w)
        return;

    // From here on positions are driven distances as the wall counts them, so the hole runs from m
    // - h to m + h.
    float m = w->Pos(f);
    if (w->EndPos() <= w->BegPos())
        return;

    float e = m + h;
    float g = (e - w->BegPos()) / (w->EndPos() - w->BegPos());
    if (!std::isfinite(g))
        g = 0.5f;
    else if (g < 0)
        g = 0;
    else if (g > 1)
        g = 1;

    // a wall still being laid: the hole ends where its head was when the
    // explosion happened
    if (w->Time(g) > s_explosionTime && w->EndTime() != w->BegTime())
        e = w->Pos((s_explosionTime - w->BegTime()) / (w->EndTime() - w->BegTime()));

    if (e > m - h)
        w->BlowHole(m - h, e, s_holer);
}

// Runs one hole-blowing pass and leaves the module state as it found it.
void sg_BlowHoles(eGrid *grid, eFace *face, const eCoord &centre, float radius, float time, gExplosion *holer)
{
    s_explosionCoord = centre;
    s_explosionTime = time;
    s_explosionRadius = radius;
    s_holer = holer;
    struct Clear
    {
        ~Clear() { s_holer = nullptr; }
    } clear;
    if (grid)
        grid->ProcessWallsInRange(&S_BlowHoles, centre, radius, face);
}
} // namespace

gExplosion::gExplosion(eGrid *grid, const eCoord &pos, float time, const gRealColor &c, gCycle *cycle)
    : eReferencableGameObject(grid, pos, eCoord(0, 0), nullptr, true), sound(explode), particles(nullptr),
      creationTime(time), stepsDone(0), holeCounted(false), listIndex(-1), owner(cycle)
{
    colour = c;
    lastTime = time;
    sound.Reset();
    sg_Explosions.Add(this, listIndex);
    z = 0;
    particles = nullptr;
    AddToList();
}

gExplosion::~gExplosion()
{
    // listIndex keeps this from removing an explosion that OnRemoveFromGame has already unlisted.
    Unlist();
    delete particles;
    particles = nullptr;
    owner = nullptr;
}

void gExplosion::Unlist()
{
    if (listIndex >= 0)
        sg_Explosions.Remove(this, listIndex);
}

const tList<gExplosion> &gExplosion::Explosions()
{
    return sg_Explosions;
}

bool gExplosion::Timestep(float time)
{
    lastTime = time;

    // The first step falls on the moment of creation: 0.05 s later the sum is 1.25 + 1, cut to
    // step 2, and step 5 begins at 0.16 s. A long time step skips stages and blows one hole at the
    // latest radius.
    int step = static_cast<int>((time - creationTime) / expansionTime * expansionSteps) + 1;
    if (step > expansionSteps)
        step = expansionSteps;

    if (stepsDone < step)
    {
        stepsDone = step;
        float radius = static_cast<float>(explosionRadiusNow(step));
        if (radius > 0 && time < creationTime + sg_explosionLifetime)
            sg_BlowHoles(grid, currentFace, pos, radius, time, this);
    }

    return time > creationTime + sg_explosionLifetime;
}

double gExplosion::explosionRadiusNow(int step)
{
    // The root makes the area grow evenly: step 1 has 0.45 of the full radius and so a fifth of
    // the area.
    return gCycle::explosionRadius * std::sqrt(static_cast<double>(step) / expansionSteps);
}

void gExplosion::Kill()
{
    // An age of 100 s is past the lifetime, so Timestep blows nothing and returns true.
    creationTime = lastTime - 100;
}

void gExplosion::OnRemoveFromGame()
{
    Unlist();
    eReferencableGameObject::OnRemoveFromGame();
}

bool gExplosion::AccountForHole()
{
    bool first = !holeCounted;
    holeCounted = true;
    return first;
}

void gExplosion::OnNewWall(eWall *wall)
{
    if (!wall)
        return;
    for (int i = sg_Explosions.Len() - 1; i >= 0; --i)
    {
        gExplosion *explosion = sg_Explosions(i);
        // A growing explosion still has passes of its own to come, which search the grid for
        // walls.
        if (explosion->stepsDone < expansionSteps)
            continue;
        s_explosionCoord = explosion->pos;
        s_explosionRadius = gCycle::explosionRadius;
        s_explosionTime = explosion->creationTime;
        s_holer = nullptr;
        S_BlowHoles(wall);
    }
}

gParticles::~gParticles()
{
    delete[] buffer_;
}

void net_game() {}

// ---------------------------------------------------------------- debris

namespace
{
gDebrisTable expvec;
} // namespace

void sg_FillExplosionDebris(tRandomizer &random, gDebrisTable &table)
{
    static float const fixed[9][3] = {{0, 0, 1}, {0, 1, 1},  {0, -1, 1}, {1, 0, 1},  {-1, 0, 1},
                                      {1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}};
    for (int i = 0; i < 9; ++i)
        for (int k = 0; k < 3; ++k)
            table[i][k] = fixed[i][k];
    for (int i = 9; i < 40; ++i)
    {
        // Drawn into named variables to fix the order of the draws; the first goes to y, the
        // second to x.
        float a = random.Get();
        float b = random.Get();
        table[i][0] = (b - 0.5f) * 7;
        table[i][1] = (a - 0.5f) * 7;
        table[i][2] = 1;
    }
    for (auto &v : table)
    {
        // Each entry has 1 as its third component, so the length is not zero.
        float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (float &c : v)
            c /= len;
    }
}

const gDebrisTable &sg_ExplosionDebris()
{
    return expvec;
}

namespace
{
void init_exp()
{
    sg_FillExplosionDebris(tRandomizer::GetInstance(), expvec);
}
tInitExit ie_exp(&init_exp);
} // namespace
