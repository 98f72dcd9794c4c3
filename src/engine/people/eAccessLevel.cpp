// Access levels of players: the guarded holder, the rights settings and the
// sliding level required to play.

#include "eAccessLevel.h"

#include "nServerMessages.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tError.h"
#include "tLocale.h"

// Guards the level a player may be given, keeps the rights settings with their defaults, and works
// out the level needed to play. Smaller numbers are mightier throughout. se_ClampAccessLevel
// compares a wished level with the one commands run under: at 2, a wish for 0 comes back as 2,
// while 7 passes unchanged. SetAccessLevel stores what comes out of it. The settings are plain
// globals, bound to their configuration names by the static objects further down. Three of them
// steer the slide, whose result stays in se_accessLevelRequiredToPlay between calls.
tAccessLevel se_ClampAccessLevel(tAccessLevel level)
{
    tAccessLevel const current = tCurrentAccessLevel::GetAccessLevel();
    if (level < current)
    {
        con << "INTERNAL ERROR, security violation attempted. Clamping it.\n";
        st_Breakpoint();
        return current;
    }
    return level;
}

// Sets 20 directly instead of through the clamp, so building a holder does not depend on the
// current command level.
eAccessLevelHolder::eAccessLevelHolder() : accessLevel_(eAccessLevel_Anonymous) {}

void eAccessLevelHolder::SetAccessLevel(tAccessLevel level)
{
    accessLevel_ = se_ClampAccessLevel(level);
}

// ---------------------------------------------------------------------------
// rights settings

tAccessLevel se_accessLevelPlay = 20;
// With this and se_accessLevelPlay both at 20 the slide has a range of one level, so the
// requirement stays put until this one is set lower.
tAccessLevel se_accessLevelPlaySliding = 20;
int se_accessLevelPlaySliders = 4;
tAccessLevel se_accessLevelHideOf = 20;
// Compared with the viewer's level: at 5, viewers at 0 to 5 still see a hiding player and those at
// 6 to 20 do not.
tAccessLevel se_accessLevelHideTo = 5;
tAccessLevel se_accessLevelAnnounceLogin = 20;
tAccessLevel se_accessLevelSpyConsole = 2;
tAccessLevel se_accessLevelAdmin = 2;
tAccessLevel se_accessLevelOp = 7;
tAccessLevel se_accessLevelOpMax = 2;
tAccessLevel se_accessLevelListAdmins = 2;
tAccessLevel se_accessLevelListAdminsSeeEveryone = 2;
tAccessLevel se_adminListMinAccessLevel = 2;
tAccessLevel se_accessLevelAutoKickImmunity = 7;
tAccessLevel se_accessLevelTeam = 7;
tAccessLevel se_accessLevelShuffleUp = 8;
tAccessLevel se_accessLevelRTFM = 2;
tAccessLevel se_accessLevelIPs = 5;
tAccessLevel se_accessLevelNVer = 2;
tAccessLevel se_accessLevelShout = 20;
tAccessLevel se_accessLevelSpyTeam = 2;
tAccessLevel se_accessLevelSpyMsg = 0;
tAccessLevel se_accessLevelChat = 20;
float se_accessLevelChatTimeout = 60.0f;

// Running state, not bound to a setting: changed play settings reach it only when
// se_ApplyAccessLevelRequiredToPlay runs again.
tAccessLevel se_accessLevelRequiredToPlay = 20;

namespace
{
// A rights setting that only the owner may change.
template <class T>
class eRightsSetting
{
public:
    eRightsSetting(char const *name, T &target) : item_(name, target), level_(item_, tAccessLevel_Owner)
    {
        item_.SetGuarded();
    }

private:
    // Must stay declared before level_, because members are built in this order and level_ is
    // constructed from item_.
    tSettingItem<T> item_;
    tAccessLevelSetter level_;
};
} // namespace

static eRightsSetting<tAccessLevel> se_accessLevelPlayConf("ACCESS_LEVEL_PLAY", se_accessLevelPlay);
static eRightsSetting<tAccessLevel> se_accessLevelPlaySlidingConf("ACCESS_LEVEL_PLAY_SLIDING",
                                                                  se_accessLevelPlaySliding);
static eRightsSetting<int> se_accessLevelPlaySlidersConf("ACCESS_LEVEL_PLAY_SLIDERS", se_accessLevelPlaySliders);
static eRightsSetting<tAccessLevel> se_accessLevelHideOfConf("ACCESS_LEVEL_HIDE_OF", se_accessLevelHideOf);
static eRightsSetting<tAccessLevel> se_accessLevelHideToConf("ACCESS_LEVEL_HIDE_TO", se_accessLevelHideTo);
static eRightsSetting<tAccessLevel> se_accessLevelAnnounceLoginConf("ACCESS_LEVEL_ANNOUNCE_LOGIN",
                                                                    se_accessLevelAnnounceLogin);
static eRightsSetting<tAccessLevel> se_accessLevelSpyConsoleConf("ACCESS_LEVEL_SPY_CONSOLE",
                                                                 se_accessLevelSpyConsole);
static eRightsSetting<tAccessLevel> se_accessLevelAdminConf("ACCESS_LEVEL_ADMIN", se_accessLevelAdmin);
static eRightsSetting<tAccessLevel> se_accessLevelOpConf("ACCESS_LEVEL_OP", se_accessLevelOp);
static eRightsSetting<tAccessLevel> se_accessLevelOpMaxConf("ACCESS_LEVEL_OP_MAX", se_accessLevelOpMax);
static eRightsSetting<tAccessLevel> se_accessLevelListAdminsConf("ACCESS_LEVEL_LIST_ADMINS",
                                                                 se_accessLevelListAdmins);
static eRightsSetting<tAccessLevel> se_accessLevelListAdminsSeeEveryoneConf("ACCESS_LEVEL_LIST_ADMINS_SEE_EVERYONE",
                                                                            se_accessLevelListAdminsSeeEveryone);
static eRightsSetting<tAccessLevel> se_adminListMinAccessLevelConf("ADMIN_LIST_MIN_ACCESS_LEVEL",
                                                                   se_adminListMinAccessLevel);
// A plain item, without the owner-only level that eRightsSetting attaches; its guard comes from
// se_guardedAccessLevelConf below.
static tSettingItem<tAccessLevel> se_accessLevelAutoKickImmunityConf("ACCESS_LEVEL_AUTOKICK_IMMUNITY",
                                                                     se_accessLevelAutoKickImmunity);
static eRightsSetting<tAccessLevel> se_accessLevelTeamConf("ACCESS_LEVEL_TEAM", se_accessLevelTeam);
static eRightsSetting<tAccessLevel> se_accessLevelShuffleUpConf("ACCESS_LEVEL_SHUFFLE_UP", se_accessLevelShuffleUp);
static eRightsSetting<tAccessLevel> se_accessLevelRTFMConf("ACCESS_LEVEL_RTFM", se_accessLevelRTFM);
static eRightsSetting<tAccessLevel> se_accessLevelIPsConf("ACCESS_LEVEL_IPS", se_accessLevelIPs);
static eRightsSetting<tAccessLevel> se_accessLevelNVerConf("ACCESS_LEVEL_NVER", se_accessLevelNVer);
static eRightsSetting<tAccessLevel> se_accessLevelShoutConf("ACCESS_LEVEL_SHOUT", se_accessLevelShout);
static eRightsSetting<tAccessLevel> se_accessLevelSpyTeamConf("ACCESS_LEVEL_SPY_TEAM", se_accessLevelSpyTeam);
static eRightsSetting<tAccessLevel> se_accessLevelSpyMsgConf("ACCESS_LEVEL_SPY_MSG", se_accessLevelSpyMsg);
static eRightsSetting<tAccessLevel> se_accessLevelChatConf("ACCESS_LEVEL_CHAT", se_accessLevelChat);
static tSettingItem<float> se_accessLevelChatTimeoutConf("ACCESS_LEVEL_CHAT_TIMEOUT", se_accessLevelChatTimeout);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const se_guardedAccessLevelConf{&se_accessLevelAutoKickImmunityConf, &se_accessLevelChatTimeoutConf};

// ---------------------------------------------------------------------------
// the sliding play requirement

tAccessLevel se_SlideAccessLevelRequiredToPlay(tAccessLevel current, std::vector<tAccessLevel> const &wishing)
{
    // Pulls the old requirement into the configured range first, since the settings may have
    // changed since the last call. The upper bound is applied last, so se_accessLevelPlay wins if
    // the two bounds are set the wrong way round.
    tAccessLevel level = current;
    if (level < se_accessLevelPlaySliding)
        level = se_accessLevelPlaySliding;
    if (level > se_accessLevelPlay)
        level = se_accessLevelPlay;

    // Settles on the smallest level in the range that enough players reach, whatever level it
    // started from. It ends because a step up cannot be undone: the new "better" is the old better
    // + equal, which was just found too small to tighten again.
    for (;;)
    {
        int better = 0, equal = 0;
        auto count = [&]() {
            better = equal = 0;
            for (tAccessLevel l : wishing)
            {
                if (l < level)
                    ++better;
                else if (l == level)
                    ++equal;
            }
        };
        count();
        // With 4 sliders, a range of 10 to 20 and wishes at 5, 5, 8, 12 and 20, four players are
        // better than 20, so the level drops step by step to 12. There only three are better and
        // the loop stops.
        while (better >= se_accessLevelPlaySliders && level > se_accessLevelPlaySliding)
        {
            --level;
            count();
        }
        // Players exactly at the level may play too, so they count here. If the player at 12
        // leaves the example above, only three qualify from 12 to 19, and the level climbs back to
        // 20.
        if (better + equal < se_accessLevelPlaySliders && level < se_accessLevelPlay)
        {
            ++level;
            continue;
        }
        return level;
    }
}

void se_ApplyAccessLevelRequiredToPlay(std::vector<tAccessLevel> const &wishing)
{
    tAccessLevel const level = se_SlideAccessLevelRequiredToPlay(se_accessLevelRequiredToPlay, wishing);
    if (level == se_accessLevelRequiredToPlay)
        return;
    // Built before the assignment below, while the global still holds the old level for the first
    // name.
    tOutput message("$access_level_play_changed", tCurrentAccessLevel::GetName(se_accessLevelRequiredToPlay),
                    tCurrentAccessLevel::GetName(level));
    se_accessLevelRequiredToPlay = level;
    sn_ConsoleOut(message);
}
