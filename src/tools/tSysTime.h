#ifndef VX_TSYSTIME_H
#define VX_TSYSTIME_H

// The frame clock: one notion of time for the whole process, advanced once
// per frame, scaled by "TIME_FACTOR", cleaned of system clock jumps and
// exchanged with the debug recording under "T".

struct tTime
{
    int microseconds = 0; // 0 to 999999 once normalised
    int seconds = 0;

    tTime() = default;
    tTime(int secs, int usecs) : microseconds(usecs), seconds(secs) {}

    void Normalize();
    bool IsZero() const { return microseconds == 0 && seconds == 0; }
    double AsDouble() const { return microseconds * 0.000001 + seconds; }

    tTime operator+(tTime const &other) const;
    tTime operator-(tTime const &other) const;
    bool operator==(tTime const &other) const
    {
        return microseconds == other.microseconds && seconds == other.seconds;
    }
    bool operator!=(tTime const &other) const { return !(*this == other); }
};

extern float st_timeFactor; // "TIME_FACTOR"

// the system wall clock, normalised
void GetTime(tTime &time);

// advances one clock (start fixed at first use; steady: the steady clock
// at its last measure, zero before the first). What the system clock moved
// beyond the time that truly passed (the steady clock) is a jump: 11
// seconds or more ahead, or behind, it is absorbed (the console says so,
// once a run, unless it was behind by a second or less); a long time
// between two measures is none.
void tAdvanceFrameSys(tTime &start, tTime &relative, tTime &steady);

// ends a frame: optional wait, then the frame time is measured and exchanged
// with the debug recording
void tAdvanceFrame(int usecs = 0);

// the frame's time in seconds since the first frame, times "TIME_FACTOR"
double tSysTimeFloat();

// an independent, unrecorded clock for measuring real durations: the
// steady clock's seconds since its first use, times "TIME_FACTOR" (no jump
// to absorb, so none is ever reported)
double tRealSysTimeFloat();

bool tTimerIsAccurate();

// sleeps (skipped during a playback)
void tDelay(int usecs);

// sleeps, or after a skipped delay in a playback moves the frame start back
void tDelayForce(int usecs);

// Test seams: replace the source of the system time or of the steady time
// (null restores the real clock; with the system time replaced alone, the
// steady time follows it) and put every clock back to its start state.
typedef void (*tSystemClockFunc)(tTime &time);
void st_SetSystemClock(tSystemClockFunc clock);
void st_SetSteadyClock(tSystemClockFunc clock);
void st_ResetFrameClock();

#endif
