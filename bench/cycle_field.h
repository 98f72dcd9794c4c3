#ifndef VX_BENCH_CYCLE_FIELD_H
#define VX_BENCH_CYCLE_FIELD_H

// What the cycle benchmarks share: the owner of a field's standing walls
// and the start positions of the driving cycles.

#include <cmath>

#include "gCycle.h"

// The owner of a field's walls, parked outside the game: walls laid long
// ago, behind its driven distance, stand as long as it lives (walls of
// nobody's are harmless, and nobody would steer round them). It never moves.
class Parked : public gCycle
{
public:
    using gCycle::gCycle;
    bool Timestep(float) override { return false; }
};

// Where cycle k of count starts: spread evenly over a disc of 0.8 times
// half the field's side (the golden angle), snapped to the lanes between
// the field's walls (multiples of the spacing).
inline eCoord SpreadStart(int k, int count, float half, float spacing)
{
    float a = k * 2.3999632f;
    float r = half * 0.8f * std::sqrt((k + 0.5f) / count);
    return eCoord(std::floor(r * std::cos(a) / spacing) * spacing, std::floor(r * std::sin(a) / spacing) * spacing);
}

#endif
