#ifndef VX_UINPUTQUEUE_H
#define VX_UINPUTQUEUE_H

// The input event queue: a ring of raw input events with time stamps,
// carried from the window event source to the input processing, with each
// delivered event marked in the debug recording ("INPUT", "ENDINPUT") so a
// playback knows where input was processed. A playback that reaches its
// "END" section asks the host loop to quit (uMenu::quickexit = 2).
//
// The dedicated server has no window event source: nothing stores events,
// and only the playback checks and the recording markers do anything.

// Stores an event; false when stored, true when not (ring full, or a reader
// is taking an event right now). At most 99 events wait.
bool su_StoreSDLEvent(int const &event);

// Delivers the next event; see uInputQueue.cpp.
bool su_GetSDLInput(int &event, float &time);

// Closes the processing of a delivered event in the recording.
void su_EndGetSDLInput();

// Polls the window event source: nothing to poll here.
void su_FetchAndStoreSDLInput();

// Closes the processing of an event when the scope ends.
class uInputProcessGuard
{
public:
    uInputProcessGuard() {}
    ~uInputProcessGuard() { su_EndGetSDLInput(); }
};

// While alive, typed text is a password.
class uInputScrambler
{
public:
    uInputScrambler() { ++scrambled_; }
    ~uInputScrambler() { --scrambled_; }
    static bool Scrambled() { return scrambled_ > 0; }

private:
    static int scrambled_;
};

// A source of the current time for event stamps; the newest one constructed
// is used, until it is destroyed.
class su_TimerCallback
{
public:
    su_TimerCallback();
    virtual ~su_TimerCallback();
    virtual float Time() = 0;
};

// Test seam: empties the ring and clears the flags.
void su_ResetInputQueue();

#endif
