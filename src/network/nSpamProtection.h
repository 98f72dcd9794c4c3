#ifndef VX_NSPAMPROTECTION_H
#define VX_NSPAMPROTECTION_H

// A leaky-bucket score per sender that decides whether an action (a chat
// line, a vote) is let through, blocked with a warning, or punished with a
// kick. Each kind of action has its own settings object with a time scale
// and a warning text; each sender keeps one nSpamProtection per kind.

#include "tConfiguration.h"
#include "tLocale.h"

class nSpamProtectionSettings
{
public:
    // binds the time scale to a (float, not sent to clients) setting
    nSpamProtectionSettings(float timescale, const char *settingName, const tOutput &warning);

    float timescale_; // seconds per point of score
    tOutput warning_;  // appended to the block message

private:
    tSettingItem<float> conf_;
};

class nSpamProtection
{
public:
    enum Level
    {
        Level_Ok = 0,
        Level_Mild = 1, // blocked
        Level_High = 2  // kicked
    };

    explicit nSpamProtection(const nSpamProtectionSettings &settings);

    // 0 allowed, 1 blocked (with a warning to the peer), 2 the peer was kicked
    int CheckSpam(float amount, int peer, const tOutput &reason);
    void ResetSpam();
    // the last time becomes now + 1 second
    void ResetTime();

    float Score() const { return score_; }
    int BlockCount() const { return blockCount_; }

private:
    const nSpamProtectionSettings *settings_;
    float score_;
    double lastTime_;
    int blockCount_;
};

// "SPAM_PROTECTION", "SPAM_PENALTY", "SPAM_AUTOKICK", "SPAM_AUTOKICK_COUNT",
// "SPAM_MAXLEN" (sent to clients; only values above 22)
extern float sn_spamProtection;
extern float sn_spamPenalty;
extern float sn_spamAutoKick;
extern int sn_spamAutoKickCount;
extern int sn_spamMaxLen;

// The time source of the scores (the frame clock unless a test sets one).
typedef double (*nSpamClock)();
void sn_SetSpamClock(nSpamClock clock);

#endif
