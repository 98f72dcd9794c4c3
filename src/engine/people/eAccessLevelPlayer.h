#ifndef VX_EACCESSLEVELPLAYER_H
#define VX_EACCESSLEVELPLAYER_H

// Access levels of players in play: who is logged in, who may hide from
// whom, console text that respects hiding, the sliding level required to
// play, and banned login names.
//
// A player hides when its stealth flag is set and its level is
// "ACCESS_LEVEL_HIDE_OF" or better; it is then hidden from viewers weaker
// than "ACCESS_LEVEL_HIDE_TO".

#include <vector>

#include "tAccessLevel.h"

class ePlayerNetID;
class tOutput;
class tString;

// Whether the player's level is better than 20.
bool se_IsAuthenticated(ePlayerNetID const &player);

// The level a player currently needs to play.
tAccessLevel se_AccessLevelRequiredToPlay();
// Recomputes it from the human players that want to play (have a team
// wish); a change is announced to everyone.
void UpdateAccessLevelRequiredToPlay();

// Whether "BAN_USER" bans the login name (compared as given); the player's
// client is then kicked. The player is kept alive across the kick.
bool se_IsUserBanned(ePlayerNetID *player, tString const &loginName);

// Whether "RESERVE_SCREEN_NAME" keeps the filtered screen name for a login
// other than the player's own (a player who has not logged in owns none).
bool se_ScreenNameReservedForOther(tString const &filteredName, ePlayerNetID const *player);

// The clients that read the timing detector's messages for administrators:
// the owners of players at "ACCESS_LEVEL_SPY_CONSOLE" or better (repeats
// possible).
void se_FindConsoleSpies(std::vector<int> &clients);

// Hiding predicates. A filter answers true when the viewer must not see;
// a null viewer stands for the console, whose level is the current command
// level.
typedef bool (*eHideFilter)(ePlayerNetID const *hider, ePlayerNetID const *viewer);
typedef bool (*eCanHideTest)(ePlayerNetID const *hider);

bool se_CanHide(ePlayerNetID const *p);
bool se_Hide(ePlayerNetID const *p, ePlayerNetID const *viewer);
bool se_CanHideLoginAnnouncement(ePlayerNetID const *p);
bool se_HideLoginAnnouncement(ePlayerNetID const *p, ePlayerNetID const *viewer);
bool se_cannotSeeConsole(ePlayerNetID const *hider, ePlayerNetID const *viewer);
bool se_NonHide(ePlayerNetID const *p, ePlayerNetID const *viewer);

// Sends the text to everyone allowed to see it: to everyone when canHide is
// given and false for the hider; otherwise to the server's console and to
// each client one of whose players is the admin, the except player, or may
// see the hider (hideFrom false).
void se_SecretConsoleOut(tOutput const &text, ePlayerNetID const *hider, eHideFilter hideFrom,
                         ePlayerNetID const *admin = nullptr, ePlayerNetID const *except = nullptr,
                         eCanHideTest canHide = nullptr);

#endif
