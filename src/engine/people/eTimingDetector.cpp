// The timing detector: two running estimates, levels with hysteresis and the
// actions on a rise.

#include "eTimingDetector.h"

#include "eAccessLevelPlayer.h"
#include "nConnection.h"
#include "nLogin.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tLocale.h"

// Turns a stream of timing samples into a suspicion level per player and reacts when that level
// rises. The detector scales each sample by the sensitivity, feeds it to both estimates and lets
// the larger reading drive the level. A rise selects the action set for the new level, and a fall
// is silent. The estimates and the level belong to each detector, while thresholds and actions are
// shared settings.
float se_timebotSensitivity = 1.0f;
eTimebotAction se_timebotActionMedium = eTimebotAction_Log;
eTimebotAction se_timebotActionHigh = eTimebotAction_Log;
eTimebotAction se_timebotActionMax = eTimebotAction_Log;
float se_timebotKickSeverity = 0.5f;

static tSettingItem<float> se_timebotSensitivityConf("TIMEBOT_SENSITIVITY", se_timebotSensitivity);
static tSettingItem<eTimebotAction> se_timebotActionMediumConf("TIMEBOT_ACTION_MEDIUM", se_timebotActionMedium);
static tSettingItem<eTimebotAction> se_timebotActionHighConf("TIMEBOT_ACTION_HIGH", se_timebotActionHigh);
static tSettingItem<eTimebotAction> se_timebotActionMaxConf("TIMEBOT_ACTION_MAX", se_timebotActionMax);
static tSettingItem<float> se_timebotKickSeverityConf("TIMEBOT_KICK_SEVERITY", se_timebotKickSeverity);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const se_guardedTimingDetectorConf{&se_timebotActionHighConf, &se_timebotActionMaxConf,
                                           &se_timebotActionMediumConf, &se_timebotKickSeverityConf,
                                           &se_timebotSensitivityConf};

eUncannyTimingDetector::eUncannyTimingSettings const se_uncannyTimingSettingsFast = {1.0f / 32, 1.5f, 1.0f, 40};
eUncannyTimingDetector::eUncannyTimingSettings const se_uncannyTimingSettingsMedium = {1.0f / 16, 4.0f, 2.0f, 40};

void se_TimebotAction(eTimebotAction action, tOutput const &message, eTimebotSuspect const &suspect)
{
    switch (action)
    {
    case eTimebotAction_Log:
        con << message;
        break;
    case eTimebotAction_Admins:
    {
        con << message;
        std::vector<int> clients;
        se_FindConsoleSpies(clients);
        bool sent[MAXCLIENTS + 1] = {};
        // The list may name a client more than once, so the flags allow one message each; the
        // range check keeps the index inside the array.
        for (int client : clients)
            if (client > 0 && client <= MAXCLIENTS && !sent[client])
            {
                sent[client] = true;
                sn_ConsoleOut(message, client);
            }
        break;
    }
    case eTimebotAction_Public:
        sn_ConsoleOut(message);
        break;
    case eTimebotAction_Kick:
    {
        int const owner = suspect.TimebotOwner();
        // Owner 0 is the server itself and cannot be kicked; the message still goes to everyone.
        if (owner > 0)
            sn_KickUser(owner, message, se_timebotKickSeverity);
        sn_ConsoleOut(message);
        break;
    }
    default:
        break;
    }
}

// The update is (accuracy + weight * hit) / (1 + weight), where a hit lies strictly between 0 and
// half the window. From 0.3 with count 10, a hit gives 0.4 / 1.1 = 0.364. The capped count keeps
// the weight from falling below 1 / maxCount, so old samples keep fading.
float eUncannyTimingDetector::eUncannyTimingAnalysis::Analyze(float t, eUncannyTimingSettings const &settings)
{
    if (t < settings.window)
    {
        float weight = 1.0f / count;
        if (count < settings.maxCount)
            ++count;
        // A death (negative sample) is a miss with a quarter of the usual weight.
        if (t < 0)
            weight *= 0.25f;
        if (t > 0 && 2 * t < settings.window)
            accuracy += weight;
        accuracy /= 1 + weight;
    }

    // Odds stretch the upper end of the share: on the fast scale 0.5 gives odds 1 and reading 0,
    // 0.6 gives odds 1.5 and reading 1.
    float const odds = accuracy / (1 - accuracy);
    float const reading = (odds - settings.baseline) / (settings.fullScale - settings.baseline);
    return reading < 0 ? 0 : reading;
}

// Moves one level at most per call, so a reading of 1.2 needs three calls to get from 0 to 3. Each
// fall threshold lies below the matching rise threshold, which stops a reading near a limit from
// repeating the action.
int eUncannyTimingDetector::Step(float reading)
{
    switch (level_)
    {
    case 0:
        if (reading > 0.25f)
            return level_ = 1;
        break;
    case 1:
        if (reading > 0.5f)
            return level_ = 2;
        if (reading <= 0.01f)
            level_ = 0;
        break;
    case 2:
        if (reading > 1.0f)
            return level_ = 3;
        if (reading < 0.25f)
            level_ = 1;
        break;
    default:
        if (reading < 0.75f)
            level_ = 2;
        break;
    }
    return 0;
}

void eUncannyTimingDetector::Analyze(float sample, eTimebotSuspect const &suspect)
{
    if (sn_GetNetState() != nSERVER || !(se_timebotSensitivity > 0))
        return;

    // Higher sensitivity shrinks the margin: 0.03 misses the fast scale's inner half (below
    // 0.0156), but at sensitivity 2 it becomes 0.015 and hits.
    float const t = sample / se_timebotSensitivity;
    float const f = fast_.Analyze(t, se_uncannyTimingSettingsFast);
    float const m = medium_.Analyze(t, se_uncannyTimingSettingsMedium);
    float const reading = f > m ? f : m;

    static char const *const messages[] = {nullptr, "$timebot_action_medium", "$timebot_action_high",
                                           "$timebot_action_max"};
    eTimebotAction const actions[] = {eTimebotAction_None, se_timebotActionMedium, se_timebotActionHigh,
                                      se_timebotActionMax};
    int const rise = Step(reading);
    if (rise > 0)
        se_TimebotAction(actions[rise], tOutput(messages[rise], suspect.TimebotName()), suspect);
}
