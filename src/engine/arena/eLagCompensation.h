#ifndef VX_ELAGCOMPENSATION_H
#define VX_ELAGCOMPENSATION_H

// Lag credit. A turn command reaches the server late by its sender's network
// lag; the server may honour it at the moment it was given, moving the
// sender's cycle back in time. To keep that from being abused, every client
// has a budget of compensation seconds that refills slowly: the server
// grants compensation from it (TakeCredit), tells how much it could still
// grant (Credit) and tells clients whose commands come late too often
// (Report, message "lag message"), which then run their game clock slightly
// behind so that their commands arrive in time (Current, Timestep).

#include "nConnection.h"

class nVersionFeature;

// The clock the lag credit and the game timer read: the frame clock
// (tSysTimeFloat) unless a test installs its own (null restores it).
typedef double (*eClockFunction)();
void se_SetClock(eClockFunction clock);
double se_SystemTime();

// "PING_CHARITY_SERVER" (milliseconds, sent to clients): how far the lag
// estimate of a client's objects may stray from the server's own; the player
// update computes it, the game timer and the networked objects read it.
extern int sn_pingCharityServer;

class eLag
{
public:
    // Server: seconds of compensation the client could get for one event
    // now (0 elsewhere).
    static float Credit(int client);
    // Server: grants compensation for one command late by lag seconds;
    // returns the lag to compensate.
    static float TakeCredit(int client, float lag);
    // Server: notes whether a command of the client was late and may tell
    // the client so.
    static void Report(int client, float lag);
    // "LAG_THRESHOLD": lag granted without credit
    static float Threshold();
    // The offset added to every reading of the game clock on this machine.
    static float Current();
    // Advances the client-side offset by one frame of dt seconds.
    static void Timestep(float dt);
    // Clients from protocol version 14 on understand lag messages.
    static nVersionFeature &Feature();
};

// The lag-credit record of one client slot (0 serves nobody).
class nServerLag
{
public:
    nServerLag();

    // back to the start: debt at the sweet spot, both times now, the
    // frequency averager at "on time" with weight 5
    void Reset(int client);

    // Shifts every debt down together so that the least indebted connected
    // client sits at the sweet spot or below (only with two or more
    // connected clients).
    static void Balance();

    // the record of slot 0 to 32
    static nServerLag &Get(int client);
    // every record reset (program start; tests)
    static void ResetAll();

    float Debt() const { return debt_; }
    void SetDebt(float debt) { debt_ = debt; }
    double LastCreditUpdate() const { return lastCreditUpdate_; }
    double LastLagMessage() const { return lastLagMessage_; }
    int Client() const { return client_; }
    nAverager const &Frequency() const { return frequency_; }

private:
    friend class eLag;

    nAverager frequency_;      // how often commands come late (1 late, 0 on time)
    float debt_;               // seconds of credit in use
    double lastCreditUpdate_;  // system time of the last TakeCredit or reset
    double lastLagMessage_;    // system time of the last lag message
    int client_;
};

// The state behind Credit, TakeCredit and the client-side offset, for tests.
namespace eLagState
{
// server: the credit cap per event that follows from the spread of lags
float VarianceCache();
void SetVarianceCache(float cache);
// server: the lag averager all clients share
nAverager &SharedLags();

// client side
float SlowLag();
float FastLag();
float Offset();
double LastHeavyMessage();

// every server and client value back to its start
void ResetAll();
} // namespace eLagState

// Settings of the lag credit.
extern float se_lagMaxSpeedupTimer;     // "LAG_MAX_SPEEDUP_TIMER"
extern float se_lagSlowTime;            // "LAG_SLOW_TIME"
extern float se_lagFastTime;            // "LAG_FAST_TIME"
extern float se_lagSlowWeight;          // "LAG_SLOW_WEIGHT"
extern float se_lagFastWeight;          // "LAG_FAST_WEIGHT"
extern float se_lagCredit;              // "LAG_CREDIT"
extern float se_lagCreditSingle;        // "LAG_CREDIT_SINGLE"
extern float se_lagCreditVariance;      // "LAG_CREDIT_VARIANCE"
extern float se_lagCreditSweetSpot;     // "LAG_SWEET_SPOT"
extern float se_lagCreditTime;          // "LAG_CREDIT_TIME"
extern float se_lagFrequencyThreshold;  // "LAG_FREQUENCY_THRESHOLD"
extern float se_lagThreshold;           // "LAG_THRESHOLD"
extern float se_lagOffsetClient;        // "LAG_OFFSET_CLIENT"
extern float se_lagOffsetServer;        // "LAG_OFFSET_SERVER" (sent to clients)

#endif
