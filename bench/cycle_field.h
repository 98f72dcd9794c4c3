#ifndef VX_BENCH_CYCLE_FIELD_H
#define VX_BENCH_CYCLE_FIELD_H

// What the cycle benchmarks share: the owner of a field's standing walls,
// the start positions of the driving cycles and a processor clock.

#include <cmath>
#include <ctime>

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

// the processor seconds this thread has used: a paired measurement that
// runs both sides in turn is not skewed by what else the machine does
inline double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

#endif
