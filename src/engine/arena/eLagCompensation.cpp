/*
 * Grants late turn commands limited compensation on the server and turns the server's lag messages
 * into a smooth clock offset on clients. TakeCredit feeds the shared averager, evens out debts,
 * lets elapsed time pay some back and charges the grant to the client's record. Report tracks how
 * often commands come late and sends a weighted message; its handler sets two targets, and
 * Timestep moves the offset towards them frame by frame.
 */
#include "eLagCompensation.h"

#include <algorithm>
#include <cmath>

#include "nConfig.h"
#include "nDescriptor.h"
#include "nLogin.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "nVersion.h"
#include "tConfiguration.h"
#include "tError.h"
#include "tSysTime.h"

// ------------------------------------------------------------- clock

namespace
{
eClockFunction se_clock = nullptr;
}

// Times already stored keep the old clock's values, so reset the records after a switch, or
// TakeCredit computes elapsed time across two clocks.
void se_SetClock(eClockFunction clock)
{
    se_clock = clock;
}

double se_SystemTime()
{
    return se_clock ? se_clock() : tSysTimeFloat();
}

// ---------------------------------------------------------- settings

float se_lagMaxSpeedupTimer = 0.2f;
float se_lagSlowTime = 30;
float se_lagFastTime = 2;
float se_lagSlowWeight = 0.2f;
float se_lagFastWeight = 1;
float se_lagCredit = 0.5f;
float se_lagCreditSingle = 0.1f;
float se_lagCreditVariance = 3;
float se_lagCreditSweetSpot = 0.5f;
float se_lagCreditTime = 600;
float se_lagFrequencyThreshold = 0.2f;
float se_lagThreshold = 0;
float se_lagOffsetClient = 0;
float se_lagOffsetServer = 0;
int sn_pingCharityServer = 0;

namespace
{
nSettingItem<int> se_pingCharityServerConf("PING_CHARITY_SERVER", sn_pingCharityServer);
tSettingItem<float> se_lagMaxSpeedupTimerConf("LAG_MAX_SPEEDUP_TIMER", se_lagMaxSpeedupTimer);
tSettingItem<float> se_lagSlowTimeConf("LAG_SLOW_TIME", se_lagSlowTime);
tSettingItem<float> se_lagFastTimeConf("LAG_FAST_TIME", se_lagFastTime);
tSettingItem<float> se_lagSlowWeightConf("LAG_SLOW_WEIGHT", se_lagSlowWeight);
tSettingItem<float> se_lagFastWeightConf("LAG_FAST_WEIGHT", se_lagFastWeight);
tSettingItem<float> se_lagCreditConf("LAG_CREDIT", se_lagCredit);
tSettingItem<float> se_lagCreditSingleConf("LAG_CREDIT_SINGLE", se_lagCreditSingle);
tSettingItem<float> se_lagCreditVarianceConf("LAG_CREDIT_VARIANCE", se_lagCreditVariance);
tSettingItem<float> se_lagCreditSweetSpotConf("LAG_SWEET_SPOT", se_lagCreditSweetSpot);
tSettingItem<float> se_lagCreditTimeConf("LAG_CREDIT_TIME", se_lagCreditTime);
tSettingItem<float> se_lagFrequencyThresholdConf("LAG_FREQUENCY_THRESHOLD", se_lagFrequencyThreshold);
tSettingItem<float> se_lagThresholdConf("LAG_THRESHOLD", se_lagThreshold);
tSettingItem<float> se_lagOffsetClientConf("LAG_OFFSET_CLIENT", se_lagOffsetClient);
nSettingItem<float> se_lagOffsetServerConf("LAG_OFFSET_SERVER", se_lagOffsetServer);
// Both move the game clock: an offset of more than a moment is no lag
// compensation, and a large one postpones every round's start (or ends its
// countdown at once) by that many seconds.
tConfItemRange<float> const se_lagOffsetClientRange(se_lagOffsetClientConf, -2, 2);
tConfItemRange<float> const se_lagOffsetServerRange(se_lagOffsetServerConf, -2, 2);

// ---------------------------------------------------------- state

// server: the lags of every client, and the credit cap they imply
nAverager se_sharedLags;
// In seconds. While this is 0, Credit offers nothing; TakeCredit recomputes it from the spread of
// lags before granting.
float se_varianceCache = 0;

// client: what the lag messages of the server said
double se_lastHeavyMessage = 0;
// se_fastLag is the ceiling the offset climbs to; se_slowLag is a floor under that ceiling and by
// default fades much later.
float se_slowLag = 0;
float se_fastLag = 0;
float se_lagOffset = 0;

nServerLag se_serverLags[MAXCLIENTS + 1];

bool se_ValidClient(int client)
{
    return 1 <= client && client <= MAXCLIENTS;
}

// the records of a slot start over whenever a user logs in or out there
void se_LagLoginLogout()
{
    int user = nCallbackLoginLogout::User();
    if (sn_GetNetState() == nSERVER && se_ValidClient(user))
        se_serverLags[user].Reset(user);
}
nCallbackLoginLogout se_lagLoginLogout(&se_LagLoginLogout);

// ---------------------------------------------------- lag message

void se_LagMessageHandler(nMessage &message);
nDescriptor se_lagMessageDescriptor(240, &se_LagMessageHandler, "lag message");

void se_LagMessageHandler(nMessage &message)
{
    if (sn_GetNetState() != nCLIENT)
        return;

    float lag = 0, weight = 0;
    message >> lag >> weight;

    // The weight passes 1 once the debt plus twice the told lag exceeds the sweet spot. The stamp
    // postpones the fading in Timestep.
    if (weight > 1)
        se_lastHeavyMessage = se_SystemTime();

    float h = std::min(se_lagCreditSingle, lag);
    // The told lag goes on top of the offset already in use. With offset 0.02, slow lag 0, lag
    // 0.05, weight 1.4 and default settings, the fast lag becomes 0.07 and the slow lag 0.28 *
    // 0.05 = 0.014.
    se_fastLag = std::min(1.0f, weight * se_lagFastWeight) * h + se_lagOffset;
    se_slowLag = std::min(1.0f, weight * se_lagSlowWeight) * h + std::min(se_slowLag, se_lagOffset);
}
} // namespace

// ------------------------------------------------------ nServerLag

nServerLag::nServerLag()
    : debt_(se_lagCredit * se_lagCreditSweetSpot), lastCreditUpdate_(0), lastLagMessage_(0), client_(0)
{
    // the frame clock starts at 0, so 0 is "now" at program start
    frequency_.Add(0, 5);
}

void nServerLag::Reset(int client)
{
    // By default 0.5 * 0.5 = 0.25 seconds, so a new client has half the budget left. Stamping the
    // times with now keeps the time before the reset from paying off debt.
    debt_ = se_lagCredit * se_lagCreditSweetSpot;
    lastCreditUpdate_ = lastLagMessage_ = se_SystemTime();
    client_ = client;
    frequency_.Reset();
    frequency_.Add(0, 5);
}

nServerLag &nServerLag::Get(int client)
{
    if (client < 0 || client > MAXCLIENTS)
        client = 0;
    return se_serverLags[client];
}

void nServerLag::ResetAll()
{
    for (nServerLag &record : se_serverLags)
        record.Reset(0);
}

// Debts of 0.35 and 0.45 with the sweet spot at 0.25 give an excess of 0.10 and become 0.25 and
// 0.35, so the differences between clients stay. Unconnected slots are shifted too; TakeCredit
// raises a debt below zero back to 0.
void nServerLag::Balance()
{
    int connected = 0;
    float least = se_lagCredit;
    for (int client = 1; client <= MAXCLIENTS; ++client)
        if (sn_Connections[client].socket)
        {
            ++connected;
            least = std::min(least, se_serverLags[client].debt_);
        }
    if (connected < 2)
        return;

    float excess = least - se_lagCredit * se_lagCreditSweetSpot;
    if (excess > 0)
        for (int client = 1; client <= MAXCLIENTS; ++client)
            se_serverLags[client].debt_ -= excess;
}

// ------------------------------------------------------------ eLag

float eLag::Credit(int client)
{
    if (sn_GetNetState() != nSERVER)
        return 0;
    if (!se_ValidClient(client))
    {
        tERR_ERROR_INT("Assertion 1 <= client && client <= MAXCLIENTS failed");
        return 0;
    }
    // Uses the debt as last stored; what time has paid back since then is counted only by
    // TakeCredit.
    return std::min(se_varianceCache, std::min(se_lagCreditSingle, se_lagCredit - se_serverLags[client].debt_));
}

float eLag::TakeCredit(int client, float lag)
{
    if (!se_ValidClient(client))
    {
        tERR_ERROR_INT("Assertion 1 <= client && client <= MAXCLIENTS failed");
        return 0;
    }

    float excess = lag - se_lagThreshold;
    se_sharedLags.Add(excess, 1);
    se_sharedLags.Timestep(0.01f);
    float variance = se_sharedLags.GetDataVariance();

    if (excess <= 0)
        return excess;

    nServerLag::Balance();

    // By default three standard deviations: a spread of 0.02 seconds caps a grant at 0.06. With a
    // factor of 0 or less the cap keeps its last value.
    if (se_lagCreditVariance > 0)
        se_varianceCache = std::sqrt(variance) * se_lagCreditVariance;

    float wanted = std::min(se_varianceCache, std::min(se_lagCreditSingle, excess));

    if (se_lagCreditTime < 1e-7f)
        se_lagCreditTime = 1e-7f;

    nServerLag &record = se_serverLags[client];
    double now = se_SystemTime();
    double elapsed = now - record.lastCreditUpdate_;
    record.lastCreditUpdate_ = now;
    // A full credit is paid back in se_lagCreditTime seconds, so by default 60 seconds take off 60
    // * 0.5 / 600 = 0.05. A debt of 0.25 drops to 0.20, a wanted 0.08 fits the remaining 0.30, and
    // the debt ends at 0.28.
    record.debt_ = std::max(0.0f, static_cast<float>(record.debt_ - elapsed * se_lagCredit / se_lagCreditTime));

    // The outer max covers a credit setting lowered below the current debt: the grant is then 0,
    // not negative.
    float granted = std::max(0.0f, std::min(se_lagCredit - record.debt_, wanted));
    record.debt_ += granted;

    return se_lagThreshold + granted;
}

void eLag::Report(int client, float lag)
{
    if (!se_ValidClient(client))
    {
        tERR_ERROR_INT("Assertion 1 <= client && client <= MAXCLIENTS failed");
        return;
    }
    if (!Feature().Supported(client))
        return;

    nServerLag &record = se_serverLags[client];
    record.frequency_.Timestep(0.1f);
    if (lag < 0)
    {
        record.frequency_.Add(0, 1);
        return;
    }
    record.frequency_.Add(1, 1);

    if (se_lagFrequencyThreshold >= 1)
        se_lagFrequencyThreshold = 0;
    // Rescales the part above the threshold to the range up to 1: an average of 0.6 with threshold
    // 0.2 gives 0.5, so a lag of 0.1 is told as 0.05.
    float share = (record.frequency_.GetAverage() - se_lagFrequencyThreshold) / (1 - se_lagFrequencyThreshold);
    if (share < 0)
        return;

    float told = std::min(se_lagCreditSingle, share * lag);
    float credit = std::max(1e-7f, se_lagCredit);

    // at most one message per four pings
    double now = se_SystemTime();
    if (4 * sn_Connections[client].ping.GetPing() > now - record.lastLagMessage_)
        return;
    record.lastLagMessage_ = now;

    // With 0.05 told, a debt of 0.25 and default settings this is 0.35 / 0.5 / 0.5 = 1.4.
    float weight = se_lagCreditSweetSpot > 0 ? (2 * told + record.debt_) / credit / se_lagCreditSweetSpot : 1;

    tJUST_CONTROLLED_PTR<nMessage> message(new nMessage(se_lagMessageDescriptor));
    *message << told << weight;
    message->Send(client, 0, true);
}

float eLag::Threshold()
{
    return se_lagThreshold;
}

float eLag::Current()
{
    return se_lagOffsetClient + se_lagOffset + se_lagOffsetServer;
}

void eLag::Timestep(float dt)
{
    float step = std::min(dt, 0.5f);
    if (se_slowLag > se_fastLag)
        se_fastLag = se_slowLag;
    // The rise is limited to se_lagMaxSpeedupTimer per second, by default 0.02 in a step of 0.1; a
    // fall to a lower se_fastLag happens at once.
    se_lagOffset = std::min(se_lagOffset + se_lagMaxSpeedupTimer * step, se_fastLag);

    // The targets fade only after a quiet spell. By default a step of 0.1 then multiplies the fast
    // lag by 2 / 2.1, and the offset follows on the next call.
    double quiet = se_SystemTime() - se_lastHeavyMessage;
    if (quiet > se_lagSlowTime)
        se_slowLag *= se_lagSlowTime / (step + se_lagSlowTime);
    if (quiet > se_lagFastTime)
        se_fastLag *= se_lagFastTime / (step + se_lagFastTime);
}

nVersionFeature &eLag::Feature()
{
    static nVersionFeature feature(14);
    return feature;
}

// ------------------------------------------------------- eLagState

float eLagState::VarianceCache()
{
    return se_varianceCache;
}

void eLagState::SetVarianceCache(float cache)
{
    se_varianceCache = cache;
}

nAverager &eLagState::SharedLags()
{
    return se_sharedLags;
}

float eLagState::SlowLag()
{
    return se_slowLag;
}

float eLagState::FastLag()
{
    return se_fastLag;
}

float eLagState::Offset()
{
    return se_lagOffset;
}

double eLagState::LastHeavyMessage()
{
    return se_lastHeavyMessage;
}

// Install a test clock before calling this, since the records are stamped with se_SystemTime.
// Settings and the installed clock stay as they are.
void eLagState::ResetAll()
{
    nServerLag::ResetAll();
    se_sharedLags.Reset();
    se_varianceCache = 0;
    se_lastHeavyMessage = 0;
    se_slowLag = se_fastLag = se_lagOffset = 0;
}
