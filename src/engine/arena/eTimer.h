#ifndef VX_ETIMER_H
#define VX_ETIMER_H

// The game timer: the replicated game clock. On the server it is the
// reference: game time is the (optionally smoothed) system time since the
// round's start, stopped while the game is paused, plus the lag-credit
// offset. The server syncs it to every client at least once a second; a
// client estimates the server's clock from those syncs and its ping and
// converges on it without letting time run backwards abruptly.
//
// Game time is a float; system times (the smoothed system time, the start
// time, the sync schedule) are doubles, since recorded and replayed runs
// compare them.

#include "nConnection.h"
#include "nNetObject.h"
#include "tReferencable.h"

// Who pauses the timer; the timer stands while any source is set.
enum eTimerPauseSource : int
{
    eTIMER_PAUSE_MENU = 2,     // the in-game menu of a standalone game
    eTIMER_PAUSE_INACTIVE = 4, // the window lost the focus
    eTIMER_PAUSE_GAME = 8      // the game flow (chat breaks, round end)
};

class eTimer : public nNetObject
{
public:
    // Both become the main timer; the previous one goes.
    eTimer();
    explicit eTimer(nMessage &message);
    ~eTimer() override;

    nDescriptor &CreatorDescriptor() const override;
    void WriteSync(nMessage &message) override;
    void ReadSync(nMessage &message) override;

    // the game time of this timer
    float Time() const;
    // once per frame: advances the smoothed system time, the averagers and
    // the clock, and on the server plans the next sync when it is due
    void SyncTime();
    // game time becomes t now (negative for a countdown)
    void Reset(float t);
    void pause(bool pause);
    // game time runs at speed times the system time's rate; on the server
    // a change is synced to every client at once
    void SetSpeed(float speed);
    // whether a client's clock has settled on the server's (always outside
    // client state)
    bool IsSynced();

    float Speed() const { return speed_; }
    float SmoothedOffset() const { return smoothedOffset_; }
    double SmoothedSystemTime() const { return smoothedSystemTime_; }
    double NextSyncTime() const { return nextSyncTime_; }
    float AverageFrameTime() const { return frameTimeAverager_.GetAverage(); }
    double PreviousSmoothedSystemTime() const { return previousSmoothedSystemTime_; }

    // Whether the system time is smoothed is fixed at the first SyncTime of
    // the run (and recorded); tests start over here.
    static void ResetSmoothing();
    // The source of "the system timer is fine-grained" (tTimerIsAccurate
    // unless a test installs its own; null restores it).
    typedef bool (*AccuracyFunction)();
    static void SetAccuracySource(AccuracyFunction source);

private:
    void Construct();
    void ProcessSync();

    float speed_;                         // 1 running, 0 paused
    double creationSystemTime_;           // client: moved back once synced
    double smoothedSystemTime_;           // S
    double startTime_;                    // Z: system time at game time 0
    nAverager offsetAverager_;            // client: measured clock offsets
    nAverager driftAverager_;             // client: rate of change of the offset
    float smoothedOffset_;                // subtracted from the game time
    nAverager offsetNoiseAverager_;       // client: short-term offsets
    float lastOffset_;                    // client: offset of the previous sync
    float lastServerTime_;                // client: server time at the previous sync
    bool syncPending_;                    // client: a sync waits for processing
    float receivedTime_;                  // client: game time of the last sync
    float receivedSpeed_;                 // client: speed of the last sync
    float lastFrameStep_;                 // S step of the last synchronisation
    nAverager frameTimeAverager_;         // average step between synchronisations
    double previousSmoothedSystemTime_;   // S at the last synchronisation
    double nextSyncTime_;                 // server: S from which the next sync goes
};

// the main timer (may be null) and the reference that keeps it alive
extern eTimer *se_mainGameTimer;
extern tJUST_CONTROLLED_PTR<eTimer> se_mainGameTimerHolder;

// A new timer, which becomes the main timer.
void se_MakeGameTimer();
// Lets go of the main timer; one that still exists is deleted.
void se_KillGameTimer();
// SyncTime of the main timer, when there is one (once per frame).
void se_SyncGameTimer();
// Game time becomes t now.
void se_ResetGameTimer(float t);
// Sets or clears one pause source; outside client state the main timer
// stands while any source is set.
void se_PauseGameTimer(bool pause, eTimerPauseSource source);
// the set pause sources (bits)
int se_PauseSources();
// Outside client state, the main timer's speed becomes speed (fast-forward
// above 1), unless a pause source holds the timer: a paused game stands.
void se_SetGameTimerSpeed(float speed);
// the main timer's speed; 1 without a timer
float se_GameTimerSpeed();

// game time of the main timer; 0 without one
float se_GameTime();
// the game time extrapolated to this instant; 0 without a timer
float se_GameTimeNoSync();
// average step between synchronisations (+1e-7); 5 without a timer
float se_AverageFrameTime();
// 1 / (average frame time + 1e-7); 0.2 without a timer
float se_AverageFPS();
// half the average frame time; 2.5 without a timer
float se_PredictTime();

// Settings of the timer.
extern float se_lagOffsetLegacy;   // "LAG_OFFSET_LEGACY"
extern float se_cullDelayEnd;      // "CULL_DELAY_END"
extern float se_cullDelayPerSecond; // "CULL_DELAY_PER_SECOND"
extern float se_cullDelayMin;      // "CULL_DELAY_MIN"

#endif
