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

// the frame clock
tTime st_frameStart;       // system time of the first frame, moved by jumps and playback
tTime st_frameRelative;    // the current frame's time (recorded / played back)
tTime st_newRelative;      // this frame's time as measured by the system clock

// the independent real clock
tTime st_realStart;
tTime st_realRelative;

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

void tAdvanceFrameSys(tTime &start, tTime &relative)
{
    tTime now;
    GetTime(now);
    if (start.IsZero())
        start = now;

    tTime elapsed = now - start;
    tTime jump = elapsed - relative;

    if (tRecorderBase::IsPlayingBack() || (jump.seconds >= 0 && jump.seconds <= 10))
    {
        relative = elapsed;
        return;
    }

    // the system clock jumped forward by 11 seconds or more, or backward:
    // take the jump out of the clock so this frame's time equals the last
    if (!st_hickupShown)
    {
        st_hickupShown = true;
        con << tOutput("$timer_hickup", static_cast<float>(jump.AsDouble()));
    }
    start = start + jump;
}

void tAdvanceFrame(int usecs)
{
    if (usecs > 0)
        tDelay(usecs);

    tAdvanceFrameSys(st_frameStart, st_newRelative);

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
    tAdvanceFrameSys(st_realStart, st_realRelative);
    return st_realRelative.AsDouble() * st_timeFactor;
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

void st_ResetFrameClock()
{
    st_frameStart = tTime();
    st_frameRelative = tTime();
    st_newRelative = tTime();
    st_realStart = tTime();
    st_realRelative = tTime();
    st_hickupShown = false;
    st_delaySkipped = false;
}
