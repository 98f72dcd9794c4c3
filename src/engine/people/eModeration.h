#ifndef VX_EMODERATION_H
#define VX_EMODERATION_H

// Moderation: the operator console commands ("KICK", "BAN", "SILENCE",
// "SUSPEND", "RENAME", "PLAYER_MESSAGE", "SLAP", "ADMINS" ...), access level
// changes by "/op" and "/deop", remote console commands by "/admin", the
// list of administrators, and slot keeping for newcomers on a full server.

#include <iosfwd>

#include "tAccessLevel.h"
#include "tConsole.h"
#include "tString.h"

class ePlayerNetID;

// "DEFAULT_KICK_REASON", "DEFAULT_KICK_TO_SERVER", "DEFAULT_KICK_TO_PORT",
// "DEFAULT_KICK_TO_REASON", "SUSPEND_DEFAULT_ROUNDS", "KEEP_PLAYER_SLOT"
extern tString se_defaultKickReason;
extern tString se_defaultKickToServer;
extern int se_defaultKickToPort;
extern tString se_defaultKickToReason;
extern int se_suspendDefaultRounds;
extern bool se_keepPlayerSlot;

// Whether a console command may run here: on a server, and also without a
// network when serverOnly is false. Otherwise the rest of the line is
// consumed and the refusal printed.
bool se_NeedsServer(char const *command, std::istream &s, bool serverOnly = true);

// ---- access levels
// may admin change target's level? Tells admin why not.
bool se_CanChangeAccess(ePlayerNetID *admin, ePlayerNetID *target, char const *command);
void se_Op(ePlayerNetID *admin, ePlayerNetID *target, tAccessLevel level);
void se_OpBase(ePlayerNetID *admin, ePlayerNetID *target, char const *command, tAccessLevel level);
void se_Promote(ePlayerNetID *admin, ePlayerNetID *target, tAccessLevel level);
void se_DeOp(ePlayerNetID *admin, std::istream &s, char const *command);

// "/admin": the rest of the line runs as a console command under the
// speaker's level, with "CASACL" barred; the console output goes back to
// the speaker's client prefixed "RA: ".
void se_AdminAdmin(ePlayerNetID *admin, std::istream &s);

// "/admins" (requester = speaker) and "ADMINS" (no requester)
void se_ListAdmins(ePlayerNetID *requester, std::istream &s, char const *command);

// The player named by the next word of a chat command; an empty word or a
// failed look-up is told to the speaker.
ePlayerNetID *se_FindPlayerInChatCommand(ePlayerNetID *speaker, char const *command, std::istream &s);

// Copies console lines to one client while a remote command runs; what it
// holds goes out above 600 bytes and when it is destroyed.
class eAdminConsoleFilter : public tConsoleFilter
{
public:
    explicit eAdminConsoleFilter(int client);
    ~eAdminConsoleFilter() override;

protected:
    void DoFilterLine(tString &line) override;
    int DoGetPriority() const override { return -100; }

private:
    void Flush();
    int client_;
    tColoredString buffer_;
};

// ---- slot keeping
// Frees a slot when "KEEP_PLAYER_SLOT" is on and the server is full; spare
// is the client that just logged in (never chosen), -1 at the round clean-up.
void se_KickUnworthy(int spare = -1);
// 1 when a is worthier, -1 when b is, 0 when even; a missing player counts
// -emptyValue against a present one.
int se_comparePlayerWorth(ePlayerNetID const *a, ePlayerNetID const *b, int emptyValue);
// the ban length in minutes that slot keeping currently gives (tests)
float &se_KickUnworthyBanLength();
double &se_KickUnworthyRoundTime();

#endif
