#ifndef VX_ETIMINGDETECTOR_H
#define VX_ETIMINGDETECTOR_H

// The timing detector: watches, on the server, how closely a player's cycle
// passes walls after turns and reports players whose timing is uncannily
// tight again and again, the mark of a program steering the cycle.
//
// Each sample is a time margin in seconds (small means close), or -1 when a
// living cycle dies. Two running estimates (a fast and a medium time scale)
// of how often samples fall into the inner half of a narrow window give a
// suspicion value; the player moves through levels 0 to 3 with hysteresis,
// and each rise carries out the action the administrator chose for it.
//
//     eUncannyTimingDetector detector;      // one per player
//     detector.Analyze(0.01f, suspect);     // from the cycle code

#include <vector>

#include "tString.h"

class tOutput;

// What happens when a player's suspicion rises ("TIMEBOT_ACTION_*").
enum eTimebotAction : int
{
    eTimebotAction_None = 0,
    eTimebotAction_Log = 1,        // server console only
    eTimebotAction_Admins = 2,     // console and clients with a console spy
    eTimebotAction_Public = 3,     // everyone
    eTimebotAction_Kick = 4        // kick, then everyone
};

// "TIMEBOT_SENSITIVITY", "TIMEBOT_ACTION_MEDIUM", "TIMEBOT_ACTION_HIGH",
// "TIMEBOT_ACTION_MAX", "TIMEBOT_KICK_SEVERITY"
extern float se_timebotSensitivity;
extern eTimebotAction se_timebotActionMedium;
extern eTimebotAction se_timebotActionHigh;
extern eTimebotAction se_timebotActionMax;
extern float se_timebotKickSeverity;

// The player a detector reports about.
class eTimebotSuspect
{
public:
    virtual ~eTimebotSuspect() = default;
    // the plain name shown in the messages
    virtual tString TimebotName() const = 0;
    // the client that owns the player (0: the server itself)
    virtual int TimebotOwner() const = 0;
};

// Carries out one action with a message about the suspect.
void se_TimebotAction(eTimebotAction action, tOutput const &message, eTimebotSuspect const &suspect);

class eUncannyTimingDetector
{
public:
    // One time scale, shared by all players.
    struct eUncannyTimingSettings
    {
        float window;    // samples at or above it are ignored
        float fullScale; // odds value at which the scale reads 1
        float baseline;  // odds value at which the scale reads 0
        int maxCount;    // limit of the sample counter
    };

    // One time scale of one player.
    class eUncannyTimingAnalysis
    {
    public:
        // Updates the estimate with t and returns the scale reading (0 or more).
        float Analyze(float t, eUncannyTimingSettings const &settings);

        float accuracy = 0.3f; // smoothed share of very close samples
        int count = 10;        // samples taken, capped at maxCount
    };

    // One step: nothing unless this is a server and the sensitivity is
    // positive. The action may kick the suspect's client; the caller keeps
    // the suspect alive across the call.
    void Analyze(float sample, eTimebotSuspect const &suspect);

    // The level transition for a reading, without the actions: the level
    // reached by a rise (1 to 3), or 0 when the level did not rise.
    int Step(float reading);

    int GetLevel() const { return level_; }
    eUncannyTimingAnalysis const &Fast() const { return fast_; }
    eUncannyTimingAnalysis const &Medium() const { return medium_; }

private:
    eUncannyTimingAnalysis fast_;
    eUncannyTimingAnalysis medium_;
    int level_ = 0;
};

extern eUncannyTimingDetector::eUncannyTimingSettings const se_uncannyTimingSettingsFast;
extern eUncannyTimingDetector::eUncannyTimingSettings const se_uncannyTimingSettingsMedium;

#endif
