// The input event ring and its recording markers.

#include "uInputQueue.h"

#include "rScreen.h"
#include "tRecorder.h"
#include "uMenu.h"

// Keeps input events with their time stamps in a fixed ring between su_StoreSDLEvent, which
// writes, and su_GetSDLInput, which reads. The ring is empty when current_out equals currentIn and
// full when it equals next_in, so one slot stays unused to tell the two apart. A delivered event
// opens a recording block, which su_EndGetSDLInput closes after processing.
int uInputScrambler::scrambled_ = 0;

namespace
{
int const ringSize = 100;

int tEvents[ringSize];
float times[ringSize];
int currentIn = 0;
int next_in = 1;
int current_out = 0;
bool input_get = false;
bool su_markerRequired = false;
su_TimerCallback *timer = nullptr;

float Now()
{
    return timer ? timer->Time() : 0;
}
} // namespace

su_TimerCallback::su_TimerCallback()
{
    timer = this;
}

su_TimerCallback::~su_TimerCallback()
{
    // Destroying an older timer must not unset a newer one. Once the current one goes, Now() gives
    // 0.
    if (timer == this)
        timer = nullptr;
}

bool su_StoreSDLEvent(int const &event)
{
    if (current_out == next_in)
        return true;
    if (input_get)
        return true;

    tEvents[currentIn] = event;
    times[currentIn] = Now();

    // Both indices wrap: after slot 98 is filled they become 99 and 0.
    currentIn = (currentIn + 1) % ringSize;
    next_in = (currentIn + 1) % ringSize;
    return false;
}

bool su_GetSDLInput(int &event, float &time)
{
    event = 0;

    if (tRecorder::Playback("END"))
    {
        tRecorder::Record("END");
        uMenu::quickexit = 2;
    }

    {
        tPlaybackBlock block;
        if (block.Initialize("INPUT"))
            return false;
    }

    sr_LockSDL();
    // While this is set su_StoreSDLEvent refuses events, so both return paths below have to clear
    // it.
    input_get = true;

    if (current_out != currentIn)
    {
        event = tEvents[current_out];
        time = times[current_out];
        current_out = (current_out + 1) % ringSize;
        sr_UnlockSDL();
        input_get = false;
        su_markerRequired = true;
        tRecordingBlock block;
        block.Initialize("INPUT");
        return true;
    }

    time = Now();
    sr_UnlockSDL();
    input_get = false;
    return false;
}

void su_EndGetSDLInput()
{
    if (!su_markerRequired)
        return;
    tRecorder::Playback("ENDINPUT");
    tRecorder::Record("ENDINPUT");
    su_markerRequired = false;
}

void su_FetchAndStoreSDLInput()
{
}

void su_ResetInputQueue()
{
    currentIn = 0;
    next_in = 1;
    current_out = 0;
    input_get = false;
    su_markerRequired = false;
}
