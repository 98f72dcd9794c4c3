/*
 * Gives ten particles random velocities around a given direction, then moves them under gravity
 * with damped bounces at height zero. The constructor sets the clock from which Timestep measures
 * its first step, and Kill backdates the creation time that Timestep tests at its end.
 */
#include "gSpark.h"

#include <cmath>

#include "tRandom.h"

static float const sg_sparkLifetime = 4;

gSpark::gSpark(eGrid *grid, const eCoord &pos, const eCoord &dir, float time, float r1, float g1, float b1, float r2,
               float g2, float b2)
    : eReferencableGameObject(grid, pos, dir, nullptr, true), creationTime_(time), color1_{r1, g1, b1},
      color2_{r2, g2, b2}
{
    lastTime = time;
    tRandomizer &random = tRandomizer::GetInstance();
    for (Particle &s : sparks_)
    {
        s.x = s.x1 = s.x2 = pos.x;
        s.y = s.y1 = s.y2 = pos.y;
        s.height = s.height1 = s.height2 = 0.5f;
        float r1 = random.Get();
        float r2 = random.Get();
        float v = (r1 - 0.5f) * 4;
        float side = (r2 - 0.5f) * 4;
        // Adds a sideways part at right angles to dir: with dir (1, 0) and r2 = 0.75, side is 1
        // and the heading (1, 1).
        float vx = dir.x - side * dir.y;
        float vy = side * dir.x + dir.y;
        float vz = v;
        float len = std::sqrt(vx * vx + vy * vy + vz * vz);
        if (len > 0)
        {
            vx /= len;
            vy /= len;
            vz /= len;
        }
        s.vx = vx;
        s.vy = vy;
        s.vz = vz + 1;
        s.lifetime = random.Get() + 2;
        s.lastBounce = time;
    }
    AddToList();
}

gSpark::~gSpark() = default;

bool gSpark::Timestep(float time)
{
    float dt = time - lastTime;
    lastTime = time;
    for (Particle &s : sparks_)
    {
        s.x += s.vx * dt;
        s.y += s.vy * dt;
        s.height += s.vz * dt;
        s.vz -= 5 * dt;
        s.lifetime -= dt;
        if (s.height < 0)
        {
            s.vz = -0.5f * s.vz;
            // Mirrors the overshoot back above the floor: -0.1 becomes 0.1.
            s.height = -s.height;
            s.lastBounce = time;
        }
    }
    return time > creationTime_ + sg_sparkLifetime;
}

void gSpark::Kill()
{
    // Puts the age far past the lifetime, so the next Timestep returns true.
    creationTime_ = lastTime - 100000;
}
