#include "tRandom.h"

#include <cmath>
#include <cstdlib>

#include "tRecorder.h"

tRandomizer &tRandomizer::GetInstance()
{
    static tRandomizer instance;
    return instance;
}

tRandomizer::tRandomizer() : max_(2147483647u) {}

tRandomizer::tRandomizer(unsigned int max) : max_(max) {}

tRandomizer::~tRandomizer() = default;

unsigned int tRandomizer::GetRawRand()
{
    return (unsigned int)std::rand();
}

float tRandomizer::Get()
{
    return (float)GetRawRand() / (float)max_;
}

int tRandomizer::Get(int n)
{
    float q = (float)GetRawRand() / (float)max_;
    double v = std::floor(q * (float)n);
    // n in single precision can lie beyond n itself (and beyond the int
    // range, where the conversion would be undefined): keep to 0 .. n
    double lo = n < 0 ? n : 0;
    double hi = n < 0 ? 0 : n;
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return (int)v;
}

namespace
{
// Exchanges the seed with the debug recording. A recording writes it, a
// playback replaces it by the recorded values.
// Two "RANDOM" sections in a row, z first.
void ArchiveSeed(int &z, int &w)
{
    tRecorder::Playback("RANDOM", z);
    tRecorder::Record("RANDOM", z);
    tRecorder::Playback("RANDOM", w);
    tRecorder::Record("RANDOM", w);
}
} // namespace

tReproducibleRandomizer &tReproducibleRandomizer::GetInstance()
{
    static tReproducibleRandomizer instance;
    return instance;
}

tReproducibleRandomizer::tReproducibleRandomizer() : tRandomizer(4294967295u), z_(0), w_(0)
{
    z_ = std::rand();
    w_ = std::rand();
    ArchiveSeed(z_, w_);
}

tReproducibleRandomizer::tReproducibleRandomizer(int z, int w)
    : tRandomizer(4294967295u), z_(z), w_(w)
{
}

tReproducibleRandomizer::~tReproducibleRandomizer() = default;

unsigned int tReproducibleRandomizer::GetRawRand()
{
    // multiply-with-carry in two halves, wrapping signed 32-bit arithmetic
    // done in unsigned to stay defined; >> 16 keeps the sign (arithmetic)
    unsigned int zu = 36969u * ((unsigned int)z_ & 65535u) + (unsigned int)(z_ >> 16);
    unsigned int wu = 18000u * ((unsigned int)w_ & 65535u) + (unsigned int)(w_ >> 16);
    z_ = (int)zu;
    w_ = (int)wu;
    return (zu << 16) + wu;
}
