#include "tSysTime.h"

#include <limits> // before tConfiguration.h, which uses it early

#include "tConfiguration.h"
#include "tConsole.h"
#include "tLocale.h"
#include "tRecorder.h"

#include <sys/time.h>
#include <time.h>

#include <cerrno>

float st_timeFactor = 1.0f;

namespace
{
tSettingItem<float> st_timeFactorConf("TIME_FACTOR", st_timeFactor);
// at 0 or below the clock stands still or runs back and nothing ever ends;
// the speed of the server's clock is the operator's, never a map's
tConfItemRange<float> const st_timeFactorRange(st_timeFactorConf, 0.001f, 1000.0f);
tConfItemGuard const st_timeFactorGuard{&st_timeFactorConf};

tSystemClockFunc st_systemClock = nullptr;
tSystemClockFunc st_steadyClock = nullptr;

// the frame clock
tTime st_frameStart;       // system time of the first frame, moved by jumps and playback
tTime st_frameRelative;    // the current frame's time (recorded / played back)
tTime st_newRelative;      // this frame's time as measured by the system clock
tTime st_frameSteady;      // the steady clock at the last measure (zero: none yet)

// the independent real clock: the steady clock since its first use
tTime st_realStart;

bool st_hickupShown = false; // the jump notice is printed once per run
bool st_delaySkipped = false;

// builds a normalised time from wide fields; values beyond the 32-bit
// range (only from a corrupt playback) are clamped rather than overflowed
tTime st_MakeTime(long long seconds, long long microseconds)
{
    seconds += microseconds / 1000000;
    microseconds %= 1000000;
    if (microseconds < 0)
    {
        microseconds += 1000000;
        seconds -= 1;
    }
    if (seconds > std::numeric_limits<int>::max())
        seconds = std::numeric_limits<int>::max();
    if (seconds < std::numeric_limits<int>::min())
        seconds = std::numeric_limits<int>::min();
    return tTime(static_cast<int>(seconds), static_cast<int>(microseconds));
}

void st_Sleep(int usecs)
{
    if (usecs <= 0)
        return;
    struct timespec request;
    request.tv_sec = usecs / 1000000;
    request.tv_nsec = static_cast<long>(usecs % 1000000) * 1000;
    while (nanosleep(&request, &request) != 0 && errno == EINTR)
    {
    }
}
} // namespace

void tTime::Normalize()
{
    *this = st_MakeTime(seconds, microseconds);
}

tTime tTime::operator+(tTime const &other) const
{
    return st_MakeTime(static_cast<long long>(seconds) + other.seconds,
                       static_cast<long long>(microseconds) + other.microseconds);
}

tTime tTime::operator-(tTime const &other) const
{
    return st_MakeTime(static_cast<long long>(seconds) - other.seconds,
                       static_cast<long long>(microseconds) - other.microseconds);
}

void GetTime(tTime &time)
{
    if (st_systemClock)
    {
        st_systemClock(time);
    }
    else
    {
        struct timeval now;
        gettimeofday(&now, nullptr);
        time = st_MakeTime(now.tv_sec, now.tv_usec);
    }
    time.Normalize();
}

namespace
{
// The steady clock, which no one sets: the time that truly passed. A test
// that sets the system time alone has it follow that time (read once, as
// systemNow), so that its clock never jumps.
tTime st_SteadyTime(tTime const &systemNow)
{
    tTime time = systemNow;
    if (st_steadyClock)
        st_steadyClock(time);
    else if (!st_systemClock)
    {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        time = st_MakeTime(now.tv_sec, now.tv_nsec / 1000);
    }
    time.Normalize();
    return time;
}
} // namespace

void tAdvanceFrameSys(tTime &start, tTime &relative, tTime &steady)
{
    tTime now;
    GetTime(now);
    tTime const steadyNow = st_SteadyTime(now);
    if (start.IsZero())
        start = now;
    // the time that truly passed since the last measure: a long wait
    // between two measures (an include's download, say) is no jump
    tTime const passed = steady.IsZero() ? tTime() : steadyNow - steady;
    steady = steadyNow;

    tTime elapsed = now - start;
    tTime jump = elapsed - relative - passed;

    if (tRecorderBase::IsPlayingBack() || (jump.seconds >= 0 && jump.seconds <= 10))
    {
        relative = elapsed;
        return;
    }

    // the system clock ran 11 seconds or more ahead of the steady clock, or
    // behind it: the jump is taken out, so that this frame's time is the
    // last one's and the time that truly passed. Behind by a
    // second or less is the two clocks read a moment apart, or the system
    // clock slewed: taken out without a word.
    if (!st_hickupShown && (jump.seconds > 10 || jump.seconds < -1))
    {
        st_hickupShown = true;
        con << tOutput("$timer_hickup", static_cast<float>(jump.AsDouble()));
    }
    start = start + jump;
    relative = relative + passed;
}

void tAdvanceFrame(int usecs)
{
    if (usecs > 0)
        tDelay(usecs);

    tAdvanceFrameSys(st_frameStart, st_newRelative, st_frameSteady);

    bool played = false;
    {
        tPlaybackBlock block;
        if (block.Initialize("T"))
        {
            int seconds = 0, microseconds = 0;
            block >> seconds >> microseconds;
            st_frameRelative = st_MakeTime(seconds, microseconds);
            played = true;
        }
    }
    if (played)
    {
        // move the measured clock so that it agrees with the recorded one
        st_frameStart = st_frameStart + st_newRelative - st_frameRelative;
        st_newRelative = st_frameRelative;
    }
    else if (!tRecorderBase::IsPlayingBack())
    {
        st_frameRelative = st_newRelative;
    }

    tRecordingBlock block;
    if (block.Initialize("T"))
        block << st_frameRelative.seconds << st_frameRelative.microseconds;
}

double tSysTimeFloat()
{
    return st_frameRelative.AsDouble() * st_timeFactor;
}

double tRealSysTimeFloat()
{
    tTime systemNow;
    if (st_systemClock && !st_steadyClock)
        GetTime(systemNow);
    tTime const now = st_SteadyTime(systemNow);
    if (st_realStart.IsZero())
        st_realStart = now;
    return (now - st_realStart).AsDouble() * st_timeFactor;
}

bool tTimerIsAccurate()
{
    return true;
}

void tDelay(int usecs)
{
    if (tRecorderBase::IsPlayingBack())
    {
        st_delaySkipped = true;
        return;
    }
    st_Sleep(usecs);
}

void tDelayForce(int usecs)
{
    if (st_delaySkipped)
        st_frameStart = st_frameStart - st_MakeTime(0, usecs);
    else
        st_Sleep(usecs);
    st_delaySkipped = false;
}

void st_SetSystemClock(tSystemClockFunc clock)
{
    st_systemClock = clock;
}

void st_SetSteadyClock(tSystemClockFunc clock)
{
    st_steadyClock = clock;
}

void st_ResetFrameClock()
{
    st_frameStart = tTime();
    st_frameRelative = tTime();
    st_newRelative = tTime();
    st_frameSteady = tTime();
    st_realStart = tTime();
    st_hickupShown = false;
    st_delaySkipped = false;
}
