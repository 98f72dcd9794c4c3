#ifndef VX_EACCESSLEVEL_H
#define VX_EACCESSLEVEL_H

// The access level a player holds, the rights settings that say which level
// may do what, and the sliding level a player needs to play.
//
// Levels compare numerically: a player "has" level L when its level number is
// L or smaller. 0 is the owner, 15 the weakest level a login ends at when no
// configuration entry applies, 19 the weakest logged-in level, 20 a player who
// has not logged in.
//
//     if (player.GetAccessLevel() <= se_accessLevelShout) ... may shout

#include <vector>

#include "tAccessLevel.h"

// Levels with a fixed role for players.
enum
{
    eAccessLevel_Remote = 15,     // a login without a configuration entry ends here at worst
    eAccessLevel_LoggedIn = 19,   // the weakest level of a logged-in player
    eAccessLevel_Anonymous = 20   // not logged in
};

// The level one player holds (a base of the player class).
class eAccessLevelHolder
{
public:
    eAccessLevelHolder();
    virtual ~eAccessLevelHolder() = default;

    tAccessLevel GetAccessLevel() const { return accessLevel_; }

    // Stores the level, but never one mightier than the level under which
    // commands currently run: such a request prints the security message and
    // the holder takes the current command level instead. Code that grants a
    // login's level must therefore run inside a tCurrentAccessLevel scope of
    // sufficient rights.
    void SetAccessLevel(tAccessLevel level);

private:
    tAccessLevel accessLevel_;
};

// The level a holder may be given under the current command level: level
// itself, or (with the security message on the console and st_Breakpoint)
// the current command level when level is mightier than it.
tAccessLevel se_ClampAccessLevel(tAccessLevel level);

// The rights settings. Each is changed only at level 0, except
// "ACCESS_LEVEL_AUTOKICK_IMMUNITY" and "ACCESS_LEVEL_CHAT_TIMEOUT".
extern tAccessLevel se_accessLevelPlay;              // "ACCESS_LEVEL_PLAY"
extern tAccessLevel se_accessLevelPlaySliding;       // "ACCESS_LEVEL_PLAY_SLIDING"
extern int se_accessLevelPlaySliders;                // "ACCESS_LEVEL_PLAY_SLIDERS"
extern tAccessLevel se_accessLevelHideOf;            // "ACCESS_LEVEL_HIDE_OF"
extern tAccessLevel se_accessLevelHideTo;            // "ACCESS_LEVEL_HIDE_TO"
extern tAccessLevel se_accessLevelAnnounceLogin;     // "ACCESS_LEVEL_ANNOUNCE_LOGIN"
extern tAccessLevel se_accessLevelSpyConsole;        // "ACCESS_LEVEL_SPY_CONSOLE"
extern tAccessLevel se_accessLevelAdmin;             // "ACCESS_LEVEL_ADMIN"
extern tAccessLevel se_accessLevelOp;                // "ACCESS_LEVEL_OP"
extern tAccessLevel se_accessLevelOpMax;             // "ACCESS_LEVEL_OP_MAX"
extern tAccessLevel se_accessLevelListAdmins;        // "ACCESS_LEVEL_LIST_ADMINS"
extern tAccessLevel se_accessLevelListAdminsSeeEveryone; // "ACCESS_LEVEL_LIST_ADMINS_SEE_EVERYONE"
extern tAccessLevel se_adminListMinAccessLevel;      // "ADMIN_LIST_MIN_ACCESS_LEVEL"
extern tAccessLevel se_accessLevelAutoKickImmunity;  // "ACCESS_LEVEL_AUTOKICK_IMMUNITY"
extern tAccessLevel se_accessLevelTeam;              // "ACCESS_LEVEL_TEAM"
extern tAccessLevel se_accessLevelShuffleUp;         // "ACCESS_LEVEL_SHUFFLE_UP"
extern tAccessLevel se_accessLevelRTFM;              // "ACCESS_LEVEL_RTFM"
extern tAccessLevel se_accessLevelIPs;               // "ACCESS_LEVEL_IPS"
extern tAccessLevel se_accessLevelNVer;              // "ACCESS_LEVEL_NVER"
extern tAccessLevel se_accessLevelShout;             // "ACCESS_LEVEL_SHOUT"
extern tAccessLevel se_accessLevelSpyTeam;           // "ACCESS_LEVEL_SPY_TEAM"
extern tAccessLevel se_accessLevelSpyMsg;            // "ACCESS_LEVEL_SPY_MSG"
extern tAccessLevel se_accessLevelChat;              // "ACCESS_LEVEL_CHAT"
extern float se_accessLevelChatTimeout;              // "ACCESS_LEVEL_CHAT_TIMEOUT" (seconds)

// The level a player currently needs to play; it slides between
// "ACCESS_LEVEL_PLAY_SLIDING" (best) and "ACCESS_LEVEL_PLAY" (weakest).
extern tAccessLevel se_accessLevelRequiredToPlay;

// The sliding rule on its own: from the current requirement and the levels of
// the human players that want to play, the new requirement. It tightens while
// at least "ACCESS_LEVEL_PLAY_SLIDERS" players better than it want to play and
// loosens while fewer than that many may play.
tAccessLevel se_SlideAccessLevelRequiredToPlay(tAccessLevel current, std::vector<tAccessLevel> const &wishing);

// Sets the requirement to the slid value for these players; a change goes to
// everyone as "$access_level_play_changed" (old and new level's name).
void se_ApplyAccessLevelRequiredToPlay(std::vector<tAccessLevel> const &wishing);

#endif
