#ifndef VX_TRANDOM_H
#define VX_TRANDOM_H

// Random numbers: a plain source on the standard library's rand(), and a
// reproducible multiply-with-carry source whose seed is exchanged with the
// debug recording (section "RANDOM"), so a playback repeats a run's sequence.
//
// CAUTION: Get(n) returns a value from 0 to n INCLUSIVE: n itself comes out
// when the single-precision quotient raw / largest rounds to 1. Every caller
// that indexes with the result must clamp it to n - 1.

class tRandomizer
{
public:
    // the process-wide plain randomizer, created on first use
    static tRandomizer &GetInstance();

    tRandomizer();
    virtual ~tRandomizer();

    // raw value in 0 .. largest
    virtual unsigned int GetRawRand();

    // raw / largest in single precision: 0 to 1 (both ends possible)
    float Get();

    // floor(raw / largest * n) in single precision: 0 to n INCLUSIVE
    int Get(int n);

    unsigned int GetMax() const { return max_; }

protected:
    explicit tRandomizer(unsigned int max);

private:
    tRandomizer(const tRandomizer &) = delete;
    tRandomizer &operator=(const tRandomizer &) = delete;

private:
    unsigned int max_;
};

class tReproducibleRandomizer : public tRandomizer
{
public:
    // the process-wide reproducible randomizer (thread-safe creation)
    static tReproducibleRandomizer &GetInstance();

    // seeds z = rand(), then w = rand(), both archived under "RANDOM"
    tReproducibleRandomizer();
    // seeds with the given states (no recording); for tests and tools
    tReproducibleRandomizer(int z, int w);
    ~tReproducibleRandomizer() override;

    unsigned int GetRawRand() override;

private:
    tReproducibleRandomizer(const tReproducibleRandomizer &) = delete;
    tReproducibleRandomizer &operator=(const tReproducibleRandomizer &) = delete;

    int z_, w_;
};

#endif
