/*
 * Keeps the game clock as the smoothed system time less a start time and a smoothed offset, plus
 * the lag credit. SyncTime drives it once per frame: it advances the system time, digests a sync
 * that ReadSync left pending, then moves the start time and the offset, and on the server requests
 * the next sync when due. ProcessSync turns a received time into an offset measurement weighted by
 * its uncertainty. The free functions work on the one main timer and collect pause sources as bits
 * before they reach it.
 */
#include "eTimer.h"

#include <algorithm>
#include <cmath>

#include "eLagCompensation.h"
#include "nNetwork.h"
#include "nVersion.h"
#include "tConfiguration.h"
#include "tRecorder.h"
#include "tSysTime.h"

// ---------------------------------------------------------- settings

float se_lagOffsetLegacy = 0;
// With these defaults the cull factor in ProcessSync is 10 + (3 - 0) * 3 = 19 at server time 0 and
// sinks to 10 from server time 3 on.
float se_cullDelayEnd = 3;
float se_cullDelayPerSecond = 3;
float se_cullDelayMin = 10;

namespace
{
tSettingItem<float> se_lagOffsetLegacyConf("LAG_OFFSET_LEGACY", se_lagOffsetLegacy);
tSettingItem<float> se_cullDelayEndConf("CULL_DELAY_END", se_cullDelayEnd);
tSettingItem<float> se_cullDelayPerSecondConf("CULL_DELAY_PER_SECOND", se_cullDelayPerSecond);
tSettingItem<float> se_cullDelayMinConf("CULL_DELAY_MIN", se_cullDelayMin);

nNOInitialisator<eTimer> eTimer_init(210, "eTimer");

// the earliest game time whose sync interval is followed: the start of a
// round's countdown
float const se_syncEarliestTime = -4;

// the pause sources currently set
int se_pauseSources = 0;

// whether the system time is smoothed, and whether that is fixed yet
bool se_smoothTime = false;
bool se_smoothTimeFixed = false;
eTimer::AccuracyFunction se_accuracySource = nullptr;

bool se_TimerIsAccurate()
{
    return se_accuracySource ? se_accuracySource() : tTimerIsAccurate();
}
} // namespace

eTimer *se_mainGameTimer = nullptr;
tJUST_CONTROLLED_PTR<eTimer> se_mainGameTimerHolder;

// ------------------------------------------------------------ eTimer

eTimer::eTimer()
    : nNetObject(), speed_(1), creationSystemTime_(0), smoothedSystemTime_(0), startTime_(0), smoothedOffset_(0),
      lastOffset_(0), lastServerTime_(0), syncPending_(false), receivedTime_(0), receivedSpeed_(1),
      lastFrameStep_(0), previousSmoothedSystemTime_(0), nextSyncTime_(0)
{
    Construct();
    // Construct clears the holder while it disposes of the previous timer, so the reference to
    // this one can only be taken afterwards.
    se_mainGameTimerHolder = this;
    if (sn_GetNetState() == nSERVER)
        RequestSync(true);
}

// Built from a network message. Unlike the default constructor it leaves the holder empty, so that
// reference does not keep this timer alive.
eTimer::eTimer(nMessage &message)
    : nNetObject(message), speed_(1), creationSystemTime_(0), smoothedSystemTime_(0), startTime_(0),
      smoothedOffset_(0), lastOffset_(0), lastServerTime_(0), syncPending_(false), receivedTime_(0),
      receivedSpeed_(1), lastFrameStep_(0), previousSmoothedSystemTime_(0), nextSyncTime_(0)
{
    Construct();
    // A heavy first sample of 0 starts the estimate at no drift; measurements come in with a
    // weight of at most 1 and move it slowly.
    driftAverager_.Add(0, 10000);
}

// What both constructors share: the timer starts at game time 0 and
// replaces the previous main timer.
void eTimer::Construct()
{
    Reset(0);

    eTimer *previous = se_mainGameTimer;
    // Dropping the holder may already destroy the previous timer, whose destructor then nulls the
    // main pointer. The test below therefore deletes it only if it still exists.
    se_mainGameTimerHolder = nullptr;
    // a timer that something else still holds (the object table of a
    // client) goes anyway: there is one game clock
    if (se_mainGameTimer && se_mainGameTimer == previous)
        delete previous;
    se_mainGameTimer = this;

    frameTimeAverager_.Reset();
    // Assumes 60 frames per second until real frames have been measured.
    frameTimeAverager_.Add(1.0f / 60, 5);
    creationSystemTime_ = se_SystemTime();
}

eTimer::~eTimer()
{
    // A timer that was already replaced must not take the new main timer's pointer away.
    if (se_mainGameTimer == this)
        se_mainGameTimer = nullptr;
}

nDescriptor &eTimer::CreatorDescriptor() const
{
    return eTimer_init;
}

float eTimer::Time() const
{
    return static_cast<float>(smoothedSystemTime_ - startTime_ - smoothedOffset_ + eLag::Current());
}

void eTimer::Reset(float t)
{
    // A client keeps its speed, which comes from the server's syncs.
    if (sn_GetNetState() != nCLIENT)
        speed_ = 1;

    smoothedSystemTime_ = se_SystemTime();
    // Reset(-4) puts the start 4 s into the future, so the countdown begins at -4.
    startTime_ = smoothedSystemTime_ - t;

    // both averagers start at 0 with a huge uncertainty
    offsetAverager_.Reset();
    offsetAverager_.Add(100, 1e-7f);
    offsetAverager_.Add(-100, 1e-7f);
    // A sync received before the reset describes the clock as it was, so it is dropped.
    syncPending_ = false;
    offsetNoiseAverager_.Reset();
    offsetNoiseAverager_.Add(3162.2776f, 1e-7f);
    offsetNoiseAverager_.Add(-3162.2776f, 1e-7f);

    // The next step is measured from here and not across the reset, and a server finds a sync due
    // at its next SyncTime.
    nextSyncTime_ = previousSmoothedSystemTime_ = smoothedSystemTime_;
    smoothedOffset_ = offsetAverager_.GetAverage();
}

// The order matters: the system time moves first, so that a pending sync is measured against this
// frame's clock, and the offset follows last, when that measurement is part of its average.
void eTimer::SyncTime()
{
    double now = se_SystemTime();

    // a coarse system timer is smoothed; a recorded run keeps the choice it
    // made at its start
    if (!se_smoothTimeFixed)
    {
        se_smoothTimeFixed = true;
        if (!tRecorder::Playback("SMOOTHTIME", se_smoothTime))
        {
            se_smoothTime = !se_TimerIsAccurate();
            // A recording that lacks the choice cannot promise the same clock, so its playback
            // counts as desynced.
            if (tRecorderBase::IsPlayingBack())
                tRecorder::ActivateDesyncedPlayback();
        }
        tRecorder::Record("SMOOTHTIME", se_smoothTime);
    }
    // With no recorder running the choice is not binding and is taken anew at each call.
    if (!tRecorderBase::IsRunning())
        se_smoothTime = !se_TimerIsAccurate();

    // Smoothing closes a sixth of the gap per call: from 10 with the system at 10.6 it gives (2.12
    // + 10) / 1.2 = 10.1.
    if (se_smoothTime)
        smoothedSystemTime_ = (now * 0.2 + smoothedSystemTime_) / 1.2;
    else
        smoothedSystemTime_ = now;

    double step = smoothedSystemTime_ - previousSmoothedSystemTime_;
    float dt = static_cast<float>(step);
    previousSmoothedSystemTime_ = smoothedSystemTime_;
    eLag::Timestep(dt);
    lastFrameStep_ = dt;

    if (syncPending_)
        ProcessSync();

    // Paused frames and frames without progress stay out of the average frame time.
    if (dt > 0 && speed_ > 0)
    {
        frameTimeAverager_.Add(dt, 1);
        frameTimeAverager_.Timestep(dt);
    }

    offsetAverager_.Timestep(0.1f * dt);
    offsetNoiseAverager_.Timestep(0.3f * dt);

    // while paused game time stands still; a client also corrects its clock
    // rate by the measured drift
    startTime_ += (1 - speed_ - driftAverager_.GetAverage()) * step;

    // the offset follows its average, faster when far from it (measured in
    // its uncertainty) and before the round starts
    float average = offsetAverager_.GetAverage();
    float distance = smoothedOffset_ - average;
    float q = distance * distance / (offsetAverager_.GetAverageVariance() + 1e-4f);
    float g = Time();
    // At game time 0 or later, with dt 0.02, an offset on its average gets w = 0.01 and barely
    // moves. One that is 0.1 off, with a variance near 0, has q = 100 and w = 2.01 and covers two
    // thirds of the way at once.
    float w = ((g < 0 ? q - 4 * g : q) + 0.5f) * dt;
    smoothedOffset_ = (average * w + smoothedOffset_) / (w + 1);
    // Each offset is built from the last, so a value that is not finite would persist through all
    // later frames.
    if (!std::isfinite(smoothedOffset_))
        smoothedOffset_ = average;

    if (sn_GetNetState() == nSERVER && smoothedSystemTime_ >= nextSyncTime_)
        RequestSync(false);
}

void eTimer::WriteSync(nMessage &message)
{
    nNetObject::WriteSync(message);

    float sent = Time();
    int user = SyncedUser();
    // A receiver without the lag feature gets a shifted clock; the shifted value also sets the
    // schedule below.
    if (user > 0 && !eLag::Feature().Supported(user))
        sent += se_lagOffsetLegacy;
    // ReadSync takes the values in this order.
    message << sent << speed_;

    // every 0.33 s at -3, every 0.5 s at 0, once a second from 3 on; a
    // break before the countdown is synced as often as the countdown's
    // start, however long it is: the interval would shrink with the break
    // and send the clock to every client at every frame
    if (sent < 3)
        nextSyncTime_ = smoothedSystemTime_ + 3 / (6 - std::max(sent, se_syncEarliestTime));
    else
        nextSyncTime_ = smoothedSystemTime_ + 1;
}

void eTimer::ReadSync(nMessage &message)
{
    nNetObject::ReadSync(message);

    if (sn_GetNetState() != nCLIENT || message.SenderID() != 0)
        return;

    float time = 0, speed = 1;
    message >> time >> speed;

    // Only stored here, since the evaluation needs the frame's system time; a second sync before
    // the next SyncTime replaces this one.
    receivedTime_ = time;
    receivedSpeed_ = speed;
    syncPending_ = true;
    sn_Connections[0].ping.Record();
}

void eTimer::ProcessSync()
{
    syncPending_ = false;

    nPingAverager const &ping = sn_Connections[0].ping;
    float p = ping.GetPing();
    float v = ping.GetSnailAverager().GetDataVariance();
    float f = se_AverageFrameTime();
    float charity = sn_pingCharityServer / 1000.0f;

    bool updateDrift = true;
    if (std::fabs(receivedSpeed_ - speed_) > 1e-6f)
    {
        // Offsets measured at another speed no longer apply. The drift is left alone too, as the
        // last two syncs straddle the change.
        offsetNoiseAverager_.Timestep(100);
        offsetAverager_.Reset();
        updateDrift = false;
    }
    speed_ = receivedSpeed_;

    // The full ping less the charity is assumed as delay, but at least half the ping. At speed 1,
    // ping 0.1, frame time 0.02 and received time 20, a charity of 0.1 gives max(20.02, 20.07) =
    // 20.07.
    float serverTime = std::max(speed_ * p + receivedTime_ + f - charity, speed_ * p * 0.5f + receivedTime_ + f);
    float offset = static_cast<float>((smoothedSystemTime_ - startTime_) - serverTime);

    float delta = serverTime - lastServerTime_;
    if (updateDrift && delta > 0)
    {
        // An offset falling from 0.50 to 0.48 within 2 s means this clock runs slow by 0.01. That
        // is added to the present average because the start time already moves by it, so only the
        // remaining drift is measured.
        driftAverager_.Timestep(delta <= 1 ? 0.1f * delta : 0.1f);
        driftAverager_.Add(driftAverager_.GetAverage() + (lastOffset_ - offset) / delta, std::min(delta, 1.0f));
    }

    lastOffset_ = offset;
    lastServerTime_ = serverTime;
    if (serverTime < 0)
    {
        // Before the round starts older measurements age faster, so the clock settles sooner.
        offsetNoiseAverager_.Timestep(0.2f);
        offsetAverager_.Timestep(0.2f);
    }

    offsetNoiseAverager_.Add(offset, 1);
    float noise = offsetNoiseAverager_.GetAverageVariance();
    float correction = offset - offsetAverager_.GetAverage();

    // corrections that would move time backwards count less, the more so
    // before the round has run a while
    float uncertainty = 4 * noise + 1e-5f + v;
    if (correction > 0 && !tRecorder::DesyncedPlayback())
    {
        float b = correction * correction / (0.01f * p * p + v + 1e-6f);
        // The fourth root lets large corrections through in the end: b = 16 counts as 2, which at
        // a cull factor of 10 multiplies the uncertainty by 2 * 9 + 1 = 19.
        if (b > 1)
            b = std::pow(b, 0.25f);
        float cull = se_cullDelayMin + std::max(0.0f, (se_cullDelayEnd - serverTime) * se_cullDelayPerSecond);
        uncertainty = (b * (cull - 1) + 1) * uncertainty;
    }

    offsetAverager_.Add(offset, 1 / uncertainty);
}

// Speed 0 stops the clock through SyncTime, which then moves the start time along by the full
// step. Unpausing sets speed 1, whatever speed ran before.
void eTimer::pause(bool pause)
{
    bool changed = false;
    if (pause && speed_ != 0)
    {
        speed_ = 0;
        changed = true;
    }
    else if (!pause && speed_ != 1)
    {
        speed_ = 1;
        changed = true;
    }
    if (changed && sn_GetNetState() == nSERVER)
        RequestSync(true);
}

void eTimer::SetSpeed(float speed)
{
    if (speed == speed_)
        return;
    // At speed 2 SyncTime moves the start time back by one step per step, so game time advances by
    // two.
    speed_ = speed;
    if (sn_GetNetState() == nSERVER)
        RequestSync(true);
}

bool eTimer::IsSynced()
{
    if (sn_GetNetState() != nCLIENT)
        return true;
    // After 10 s the clock counts as settled, whatever the measurements say.
    if (smoothedSystemTime_ - creationSystemTime_ > 10)
        return true;

    bool synced;
    if (tRecorderBase::IsPlayingBack())
        synced = tRecorder::Playback("TIMER_SYNCED");
    else
        synced = offsetAverager_.GetAverageVariance() < 0.01f &&
                 std::fabs(offsetAverager_.GetAverage() - smoothedOffset_) < 0.01f;

    if (synced)
    {
        tRecorder::Record("TIMER_SYNCED");
        // Puts the creation more than 10 s into the past, so the test above answers true from now
        // on even if the offset strays again.
        creationSystemTime_ = smoothedSystemTime_ - 11;
    }
    return synced;
}

void eTimer::ResetSmoothing()
{
    se_smoothTime = false;
    se_smoothTimeFixed = false;
}

void eTimer::SetAccuracySource(AccuracyFunction source)
{
    se_accuracySource = source;
}

// ------------------------------------------------------ main timer

void se_MakeGameTimer()
{
    new eTimer();
}

void se_KillGameTimer()
{
    // This may already delete the timer, and its destructor then nulls the pointer tested next.
    se_mainGameTimerHolder = nullptr;
    if (se_mainGameTimer)
        delete se_mainGameTimer;
    se_mainGameTimer = nullptr;
}

void se_SyncGameTimer()
{
    if (se_mainGameTimer)
        se_mainGameTimer->SyncTime();
}

void se_ResetGameTimer(float t)
{
    if (se_mainGameTimer)
        se_mainGameTimer->Reset(t);
}

// With the menu and game sources set the bits are 2 + 8 = 10; clearing the menu leaves 8 and the
// timer still stands. The bits are kept even without a timer or on a client.
void se_PauseGameTimer(bool pause, eTimerPauseSource source)
{
    if (pause)
        se_pauseSources |= source;
    else
        se_pauseSources &= ~source;

    if (se_mainGameTimer && sn_GetNetState() != nCLIENT)
        se_mainGameTimer->pause(se_pauseSources != 0);
}

int se_PauseSources()
{
    return se_pauseSources;
}

void se_SetGameTimerSpeed(float speed)
{
    if (se_mainGameTimer && sn_GetNetState() != nCLIENT && se_pauseSources == 0 && std::isfinite(speed) && speed > 0)
        se_mainGameTimer->SetSpeed(speed);
}

float se_GameTimerSpeed()
{
    return se_mainGameTimer ? se_mainGameTimer->Speed() : 1;
}

float se_GameTime()
{
    return se_mainGameTimer ? se_mainGameTimer->Time() : 0;
}

float se_GameTimeNoSync()
{
    if (!se_mainGameTimer)
        return 0;
    // Adds the game time since the last SyncTime: 0.01 s later at speed 2 it is 0.02 further on,
    // and while paused nothing is added.
    return static_cast<float>(se_mainGameTimer->Time() +
                              (se_SystemTime() - se_mainGameTimer->PreviousSmoothedSystemTime()) *
                                  se_mainGameTimer->Speed());
}

float se_AverageFrameTime()
{
    return se_mainGameTimer ? se_mainGameTimer->AverageFrameTime() + 1e-7f : 5;
}

float se_AverageFPS()
{
    return se_mainGameTimer ? 1 / (se_mainGameTimer->AverageFrameTime() + 1e-7f) : 0.2f;
}

float se_PredictTime()
{
    return se_AverageFrameTime() * 0.5f;
}
