#ifndef VX_GSPARK_H
#define VX_GSPARK_H

// A shower of ten spark particles that bounce on the floor for a few
// seconds. Only a display needs them; the server keeps the class complete
// but never makes one.

#include "eGameObject.h"

class gSpark : public eReferencableGameObject
{
public:
    enum
    {
        kSparks = 10
    };
    // (grid, position, direction, time, first colour, second colour)
    gSpark(eGrid *grid, const eCoord &pos, const eCoord &dir, float time, float r1, float g1, float b1, float r2,
           float g2, float b2);
    ~gSpark() override;

    // true once the shower is older than its lifetime of 4 s
    bool Timestep(float time) override;
    void InteractWith(eGameObject *, float, int) override {}
    void PassEdge(const eWall *, float, float, int) override {}
    void Kill() override;

    struct Particle
    {
        float x, y, height;          // where it is now
        float x1, y1, height1;       // the two places before, for trails
        float x2, y2, height2;
        float vx, vy, vz;
        float lifetime;              // what is left of it, seconds
        float lastBounce;            // game time of the last bounce
    };
    const Particle &Spark(int i) const { return sparks_[i]; }
    float CreationTime() const { return creationTime_; }
    const float *Color1() const { return color1_; }
    const float *Color2() const { return color2_; }

private:
    float creationTime_;
    Particle sparks_[kSparks];
    float color1_[3];
    float color2_[3];
};

#endif
