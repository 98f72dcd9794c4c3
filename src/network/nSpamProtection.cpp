/*
 * Adds each action to a sender's score, lets the score drain with time, and allows, blocks or
 * kicks by where it stands. CheckSpam does this in one call, using the shared global settings and
 * the time scale of the sender's nSpamProtectionSettings. Times come from sn_SpamNow, so a clock
 * passed to sn_SetSpamClock replaces the system time for every sender.
 */
#include "nSpamProtection.h"

#include "nConfig.h"
#include "nLogin.h"
#include "nServerMessages.h"
#include "tAccessLevel.h"
#include "tSysTime.h"

float sn_spamProtection = 4;
float sn_spamPenalty = 0;
float sn_spamAutoKick = 20;
int sn_spamAutoKickCount = 3;
int sn_spamMaxLen = 80;

static tSettingItem<float> sn_spamProtectionConf("SPAM_PROTECTION", sn_spamProtection);
static tSettingItem<float> sn_spamPenaltyConf("SPAM_PENALTY", sn_spamPenalty);
static tSettingItem<float> sn_spamAutoKickConf("SPAM_AUTOKICK", sn_spamAutoKick);
static tSettingItem<int> sn_spamAutoKickCountConf("SPAM_AUTOKICK_COUNT", sn_spamAutoKickCount);

namespace
{
bool sn_AcceptSpamMaxLen(const int &value)
{
    return value > 22;
}

// the chat length limit: watched (group "Cheating", clients from version 3)
class nSpamMaxLenItem : public nSettingItemWatched<int>
{
public:
    nSpamMaxLenItem()
        : tConfItemBase(tString("SPAM_MAXLEN")),
          nSettingItemWatched<int>(tString("SPAM_MAXLEN"), sn_spamMaxLen, nConfItemVersionWatcher::Group_Cheating, 3)
    {
        this->validator = &sn_AcceptSpamMaxLen;
    }
};

nSpamMaxLenItem sn_spamMaxLenConf;
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sn_guardedSpamProtectionConf{&sn_spamAutoKickConf, &sn_spamAutoKickCountConf, &sn_spamPenaltyConf,
                                           &sn_spamProtectionConf, &sn_spamMaxLenConf};
tAccessLevelSetter sn_spamMaxLenLevel(sn_spamMaxLenConf, 0);

nSpamClock sn_spamClock = nullptr;

double sn_SpamNow()
{
    return sn_spamClock ? sn_spamClock() : tSysTimeFloat();
}
} // namespace

void sn_SetSpamClock(nSpamClock clock)
{
    sn_spamClock = clock;
}

nSpamProtectionSettings::nSpamProtectionSettings(float timescale, const char *settingName, const tOutput &warning)
    : timescale_(timescale), warning_(warning), conf_(tString(settingName), timescale_)
{
    // a flood defence: a map may not change it
    conf_.SetGuarded();
}

// Only a pointer to the settings is kept, so they must outlive this object.
nSpamProtection::nSpamProtection(const nSpamProtectionSettings &settings)
    : settings_(&settings), score_(0), lastTime_(sn_SpamNow()), blockCount_(0)
{
}

void nSpamProtection::ResetSpam()
{
    score_ = 0;
    blockCount_ = 0;
}

void nSpamProtection::ResetTime()
{
    lastTime_ = sn_SpamNow() + 1;
}

int nSpamProtection::CheckSpam(float amount, int peer, const tOutput &reason)
{
    // The negated test also catches NaN. The global itself is raised, not a copy.
    if (!(sn_spamProtection >= 0.01f))
        sn_spamProtection = 0.01f;
    float scale = sn_spamProtection * settings_->timescale_;

    score_ += amount;

    double now = sn_SpamNow();
    double elapsed = now - lastTime_;
    if (scale > 0)
        score_ -= static_cast<float>(elapsed / scale);
    // Moves forward only, so the lead given by ResetTime lasts until the clock passes it.
    if (now > lastTime_)
        lastTime_ = now;

    // Idle time is not saved up as credit: the score stops at zero.
    if (score_ < 0)
    {
        score_ = 0;
        blockCount_ = 0;
        return Level_Ok;
    }
    if (score_ <= 6)
    {
        blockCount_ = 0;
        return Level_Ok;
    }

    score_ += sn_spamPenalty;

    tOutput warning;
    // Seconds until the score has drained back to 6: a score of 8 with a scale of 4 gives 8.
    warning.SetTemplateParameter(1, (score_ - 6) * scale);
    warning << settings_->warning_;
    sn_ConsoleOut(warning, peer);

    // A kick needs both a score above the limit and enough blocks in a row: with a count of 3, the
    // fourth blocked call is the first that can kick. An allowed call in between starts the count
    // again.
    if (score_ <= sn_spamAutoKick || blockCount_ < sn_spamAutoKickCount)
    {
        ++blockCount_;
        return Level_Mild;
    }

    tOutput kickReason("$network_kill_spamkick");
    kickReason << " " << reason;
    sn_KickUser(peer, kickReason, 1);
    return Level_High;
}
