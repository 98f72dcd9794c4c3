// Moderation commands, access level changes, remote console commands, the
// list of administrators, suspensions and slot keeping.

#include "eModeration.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <istream>
#include <map>
#include <utility>
#include <vector>

#include "eAccessLevel.h"
#include "eAccessLevelPlayer.h"
#include "eAuthRequestPlayer.h"
#include "eNetGameObject.h"
#include "ePlayerNetID.h"
#include "eRename.h"
#include "eUserConfig.h"
#include "eVoter.h"
#include "nAuthentication.h"
#include "nConnection.h"
#include "nLogin.h"
#include "nMachine.h"
#include "nNetwork.h"
#include "nServerInfo.h"
#include "nServerMessages.h"
#include "tConfiguration.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tSysTime.h"
#include "tToDo.h"

// ------------------------------------------------------------ settings

tString se_defaultKickReason;
tString se_defaultKickToServer;
int se_defaultKickToPort = 4534;
tString se_defaultKickToReason;
int se_suspendDefaultRounds = 5;
bool se_keepPlayerSlot = false;

namespace
{
tConfItemLine se_defaultKickReasonConf("DEFAULT_KICK_REASON", se_defaultKickReason);
tSettingItem<tString> se_defaultKickToServerConf("DEFAULT_KICK_TO_SERVER", se_defaultKickToServer);
tSettingItem<int> se_defaultKickToPortConf("DEFAULT_KICK_TO_PORT", se_defaultKickToPort);
tConfItemLine se_defaultKickToReasonConf("DEFAULT_KICK_TO_REASON", se_defaultKickToReason);
tConfItemColors const se_kickReasonColors{&se_defaultKickReasonConf, &se_defaultKickToReasonConf};
tSettingItem<int> se_suspendDefaultRoundsConf("SUSPEND_DEFAULT_ROUNDS", se_suspendDefaultRounds);
tSettingItem<bool> se_keepPlayerSlotConf("KEEP_PLAYER_SLOT", se_keepPlayerSlot);
// the server's guard, not the game: a map may not change these
// where kicked players are sent is the operator's choice, never a map's
static tConfItemGuard const se_guardedModerationConf{&se_keepPlayerSlotConf, &se_defaultKickToServerConf,
                                           &se_defaultKickToPortConf};

// Red, green and blue are given in sixteenths, so 15 becomes 0.9375. se_ListAdmins blends from the
// first triple to the second as it goes down the levels.
int se_adminListColorsBest[3] = {15, 0, 0};
int se_adminListColorsWorst[3] = {15, 15, 7};
tSettingItem<int> se_alcBestR("ADMIN_LIST_COLORS_BEST_RED", se_adminListColorsBest[0]);
tSettingItem<int> se_alcBestG("ADMIN_LIST_COLORS_BEST_GREEN", se_adminListColorsBest[1]);
tSettingItem<int> se_alcBestB("ADMIN_LIST_COLORS_BEST_BLUE", se_adminListColorsBest[2]);
tSettingItem<int> se_alcWorstR("ADMIN_LIST_COLORS_WORST_RED", se_adminListColorsWorst[0]);
tSettingItem<int> se_alcWorstG("ADMIN_LIST_COLORS_WORST_GREEN", se_adminListColorsWorst[1]);
tSettingItem<int> se_alcWorstB("ADMIN_LIST_COLORS_WORST_BLUE", se_adminListColorsWorst[2]);

// ------------------------------------------------------------ argument reading

} // namespace

// Returns true when the command may run. Passing false for serverOnly also admits a standalone
// game. On refusal the rest of the line is consumed and quoted in the message, so the caller must
// simply return.
bool se_NeedsServer(char const *command, std::istream &s, bool serverOnly)
{
    if (sn_IsServer() || (!serverOnly && sn_GetNetState() == nSTANDALONE))
        return true;
    tString rest;
    rest.ReadLine(s);
    con << tOutput("$only_works_on_server", command, rest);
    return false;
}

namespace
{
// Whether nothing but white space is left on the line.
bool se_LineDone(std::istream &s)
{
    // The white space is consumed, not just looked at, so a following read starts at the next
    // word. At the end of the text peek() sets the end flag, which ends the loop and makes the
    // result true. A stream that has already failed also counts as done.
    while (s.good())
    {
        int c = s.peek();
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            s.get();
        else
            break;
    }
    return !s.good() || s.peek() == EOF;
}

// A client number (1..32, connected) or a player name; 0 when none.
int se_ReadUser(std::istream &s)
{
    tString word;
    s >> word;
    if (word.Empty())
        return 0;
    bool numeric = true;
    for (char const *c = word.c_str(); *c; ++c)
        if (*c < '0' || *c > '9')
            numeric = false;
    // Two digits at most keep toInt far from overflow. A number that is out of range or belongs to
    // no connected client is not an error yet: it is tried as a name below, so a player called
    // "77" can still be addressed. A player owned by client 0 yields 0, which callers treat as
    // nobody.
    if (numeric && word.VisibleLen() <= 2)
    {
        int const n = word.toInt();
        if (n >= 1 && n <= 32 && sn_Connections[n].socket)
            return n;
    }
    if (ePlayerNetID *p = ePlayerNetID::FindPlayerByName(word, nullptr, true))
        return p->Owner();
    return 0;
}

// The rest of the line, leading blanks skipped.
tString se_ReadRest(std::istream &s)
{
    tString rest;
    rest.ReadLine(s);
    return rest;
}

// An empty reason selects the stock kick text, so the disconnected user is told something in
// either case.
tOutput se_ReasonOrKick(tString const &reason)
{
    if (reason.Empty())
        return tOutput("$network_kill_kick");
    return tOutput(reason);
}

// ------------------------------------------------------------ kicking and banning

void se_KickConf(std::istream &s)
{
    if (!se_NeedsServer("KICK", s))
        return;
    // The client must be read first, since everything after it is the reason. "KICK 3 too loud"
    // gives client 3 and "too loud"; "KICK 3" keeps the default reason.
    int const client = se_ReadUser(s);
    tString reason = se_defaultKickReason;
    if (!se_LineDone(s))
        reason = se_ReadRest(s);
    if (client > 0 && se_LineDone(s))
        sn_KickUser(client, se_ReasonOrKick(reason), 1, nullptr);
    else
        con << tOutput("$kick_usage");
}

// Shared by KICK_TO and MOVE_TO, which differ only in the severity passed to sn_KickUser (1 and 0)
// and in the name shown in messages. The order on the line is client, server with an optional
// port, reason; each part left out keeps its default.
void se_MoveToConf(std::istream &s, float severity, char const *command)
{
    if (!se_NeedsServer(command, s))
        return;
    int const client = se_ReadUser(s);
    tString server = se_defaultKickToServer;
    int port = se_defaultKickToPort;
    if (!se_LineDone(s))
    {
        s >> server;
        int const colon = server.StrPos(":");
        if (colon >= 0)
        {
            // The port is cut out before server is shortened, because the second step drops the
            // text it is read from.
            tString const portText = server.SubStr(colon + 1);
            server = server.SubStr(0, colon);
            // a port no socket can have keeps the default
            int read = 0;
            // Stopping once read reaches 65536 bounds it: the largest value multiplied is 65535,
            // which gives at most 655359 and fits an int. "host:4600" gives 4600, while
            // "host:70000" stops at 70000 and keeps the default, as does "host:" with its 0.
            for (char const *c = portText.c_str(); *c >= '0' && *c <= '9' && read < 65536; ++c)
                read = read * 10 + (*c - '0');
            if (read > 0 && read < 65536)
                port = read;
        }
    }
    tString reason = se_defaultKickToReason;
    if (!se_LineDone(s))
        reason = se_ReadRest(s);
    if (client > 0 && se_LineDone(s))
    {
        // redirect is a local object passed by address, so it has to stay alive for the whole
        // sn_KickUser call.
        nServerInfoRedirect redirect(server, static_cast<unsigned int>(port));
        sn_KickUser(client, se_ReasonOrKick(reason), severity, &redirect);
    }
    else
        con << tOutput("$kickmove_usage", command);
}

void se_KickToConf(std::istream &s)
{
    se_MoveToConf(s, 1, "KICK_TO");
}

void se_MoveToConfMove(std::istream &s)
{
    se_MoveToConf(s, 0, "MOVE_TO");
}

void se_BanConf(std::istream &s)
{
    if (!se_NeedsServer("BAN", s))
        return;
    int const client = se_ReadUser(s);
    if (client <= 0 && se_LineDone(s))
    {
        con << tOutput("$ban_usage");
        return;
    }
    // The duration is optional and counted in minutes. "BAN 3 10 spam" bans client 3 for 10
    // minutes, or 600 seconds, with the reason "spam"; "BAN 3 spam" finds no number and uses 60
    // minutes.
    float minutes = 60;
    if (!se_LineDone(s))
    {
        float read = 0;
        // The position is kept because a failed number read may already have taken characters,
        // such as the minus sign of "-spam". clear() has to come before seekg, which does nothing
        // on a failed stream.
        std::streampos const start = s.tellg();
        s >> read;
        if (s.fail())
        {
            // no number: the line is the reason
            s.clear();
            if (start != std::streampos(-1))
                s.seekg(start);
        }
        else if (std::isfinite(read))
            minutes = read;
    }
    tString const reason = se_ReadRest(s);
    if (client <= 0)
        return;
    // The machine is looked up by client number, so the ban is set while that client is still
    // connected and the disconnect follows. The ban keeps the reason as typed, even if empty; only
    // the disconnect message falls back to the stock text.
    nMachine::GetMachine(static_cast<unsigned short>(client)).Ban(60 * minutes, reason);
    sn_DisconnectUser(client, se_ReasonOrKick(reason));
}

void se_PlayerMessageConf(std::istream &s)
{
    if (!se_NeedsServer("PLAYER_MESSAGE", s))
        return;
    int const client = se_ReadUser(s);
    tString message;
    s >> message;
    // The message must be the last thing on the line. Anything left over, an unknown client or an
    // empty message brings up the usage text and nothing is sent.
    if (client > 0 && !message.Empty() && se_LineDone(s))
    {
        tString text(message);
        text << "\n";
        sn_ConsoleOut(tOutput(text), 0);
        sn_ConsoleOut(tOutput(text), client);
    }
    else
        con << tOutput("$player_message_usage");
}

// ------------------------------------------------------------ punishments

void Kill_conf(std::istream &s)
{
    if (!se_NeedsServer("KILL", s, false))
        return;
    ePlayerNetID *p = ePlayerNetID::ReadPlayer(s);
    // A player without an object, or whose object is already dead, is passed over without an
    // announcement.
    if (p && p->Object() && p->Object()->Alive())
    {
        p->Object()->Kill();
        sn_ConsoleOut(tOutput("$player_admin_kill", p->GetColoredName()));
    }
}

void Slap_conf(std::istream &s)
{
    if (!se_NeedsServer("SLAP", s, false))
        return;
    ePlayerNetID *p = ePlayerNetID::ReadPlayer(s);
    if (!p)
        return;
    int points = 1;
    if (!se_LineDone(s))
    {
        // A separate variable is needed because a failed read stores 0, which would turn the
        // default of 1 point into a free slap.
        int read = 0;
        s >> read;
        if (!s.fail())
            points = read;
    }
    // A slap of 0 gets its own announcement and still goes through AddScore with 0. Otherwise the
    // sign is turned around: 5 points take 5 away, and -3 gives 3.
    if (points == 0)
        sn_ConsoleOut(tOutput("$player_admin_slap_free", p->GetColoredName()));
    // minus the points; the most negative int has no opposite
    int const award = points == INT_MIN ? INT_MAX : -points;
    p->AddScore(award, tOutput("$player_admin_slap_win"), tOutput("$player_admin_slap_lose"));
}

void Silence_conf(std::istream &s)
{
    if (!se_NeedsServer("SILENCE", s))
        return;
    ePlayerNetID *p = ePlayerNetID::ReadPlayer(s);
    // Testing the current state first means that repeating the command does not announce the
    // silence again.
    if (p && !p->silenced)
    {
        sn_ConsoleOut(tOutput("$player_silenced", p->GetColoredName()));
        p->SetSilenced(true);
    }
}

void Voice_conf(std::istream &s)
{
    if (!se_NeedsServer("VOICE", s))
        return;
    ePlayerNetID *p = ePlayerNetID::ReadPlayer(s);
    if (p && p->silenced)
    {
        sn_ConsoleOut(tOutput("$player_voiced", p->GetColoredName()));
        p->SetSilenced(false);
    }
}

void Suspend_conf(std::istream &s)
{
    if (!se_NeedsServer("SUSPEND", s, false))
        return;
    ePlayerNetID *p = ePlayerNetID::ReadPlayer(s);
    int rounds = se_suspendDefaultRounds;
    if (rounds > 0 && !se_LineDone(s))
    {
        // As with SLAP, a failed read stores 0. Written straight into rounds, it would lift the
        // suspension instead of using the default.
        int read = 0;
        s >> read;
        if (!s.fail())
            rounds = read;
    }
    if (p)
        p->Suspend(rounds);
}

void UnSuspend_conf(std::istream &s)
{
    if (!se_NeedsServer("SUSPEND", s, false))
        return;
    // Zero rounds is how Suspend expresses the end of a suspension, so the announcement and the
    // search for a team happen there.
    if (ePlayerNetID *p = ePlayerNetID::ReadPlayer(s))
        p->Suspend(0);
}

void ForceName(std::istream &s)
{
    ePlayerNetID *p = ePlayerNetID::ReadPlayer(s);
    // The new name is the whole rest of the line, so it may contain blanks. It is read even when
    // no player was found, which leaves nothing of the line behind.
    tString const newName = se_ReadRest(s);
    if (p)
        se_ForceName(*p, newName);
}

void se_RenamePermission(std::istream &s, bool allow)
{
    if (!se_NeedsServer(allow ? "ALLOW_RENAME_PLAYER" : "DISALLOW_RENAME_PLAYER", s))
        return;
    ePlayerNetID *p = ePlayerNetID::ReadPlayer(s);
    if (!p)
        return;
    sn_ConsoleOut(tOutput(allow ? "$player_allowed_rename" : "$player_disallowed_rename", p->GetColoredName()));
    p->AllowRename(allow);
}

void AllowRename(std::istream &s)
{
    se_RenamePermission(s, true);
}

void DisAllowRename(std::istream &s)
{
    se_RenamePermission(s, false);
}

void se_TeamChangePermission(std::istream &s, bool allow)
{
    if (!se_NeedsServer("(DIS)ALLOW_TEAM_CHANGE_PLAYER", s, false))
        return;
    ePlayerNetID *p = ePlayerNetID::ReadPlayer(s);
    if (!p)
        return;
    sn_ConsoleOut(tOutput(allow ? "$player_allowed_teamchange" : "$player_disallowed_teamchange", p->GetName()));
    p->teamChangeAllowed = allow;
}

void se_allowTeamChangesPlayer(std::istream &s)
{
    se_TeamChangePermission(s, true);
}

void se_disallowTeamChangesPlayer(std::istream &s)
{
    se_TeamChangePermission(s, false);
}

void se_ListAdmins_conf(std::istream &s)
{
    se_ListAdmins(nullptr, s, "ADMINS");
}

// A console command with the level it needs.
struct eModCommand
{
    // Ties a console command to the access level it needs. setter is built from item, so item has
    // to stay declared first: members are constructed in the order of declaration, not in that of
    // the initializer list.
    eModCommand(char const *name, void (*f)(std::istream &), tAccessLevel level)
        : item(name, f), setter(item, level)
    {
    }
    tConfItemFunc item;
    tAccessLevelSetter setter;
};

// Smaller numbers mean more rights, so level 2 here is stricter than the 7 for team changes. VOICE
// and UNSILENCE are two names for one handler.
eModCommand se_kickConf("KICK", &se_KickConf, 2);
eModCommand se_kickToConf("KICK_TO", &se_KickToConf, 2);
eModCommand se_moveToConf("MOVE_TO", &se_MoveToConfMove, 2);
eModCommand se_banConf("BAN", &se_BanConf, 2);
eModCommand se_killConf("KILL", &Kill_conf, 2);
eModCommand se_slapConf("SLAP", &Slap_conf, 1);
eModCommand se_silenceConf("SILENCE", &Silence_conf, 2);
eModCommand se_voiceConf("VOICE", &Voice_conf, 2);
eModCommand se_unsilenceConf("UNSILENCE", &Voice_conf, 2);
eModCommand se_suspendConf("SUSPEND", &Suspend_conf, 2);
eModCommand se_unsuspendConf("UNSUSPEND", &UnSuspend_conf, 2);
eModCommand se_playerMessageConf("PLAYER_MESSAGE", &se_PlayerMessageConf, 2);
eModCommand se_renameConf("RENAME", &ForceName, 2);
eModCommand se_allowRenameConf("ALLOW_RENAME_PLAYER", &AllowRename, 2);
eModCommand se_disallowRenameConf("DISALLOW_RENAME_PLAYER", &DisAllowRename, 2);
eModCommand se_allowTeamChangeConf("ALLOW_TEAM_CHANGE_PLAYER", &se_allowTeamChangesPlayer, 7);
eModCommand se_disallowTeamChangeConf("DISALLOW_TEAM_CHANGE_PLAYER", &se_disallowTeamChangesPlayer, 7);
eModCommand se_adminsConf("ADMINS", &se_ListAdmins_conf, 0);

// ------------------------------------------------------------ slot keeping

float se_kickUnworthyBanLength = 0;
// The start value lies before any join time counted from 0, so until the first round call of
// se_KickUnworthy every login in progress counts as recent.
double se_kickUnworthyRoundTime = -1;
} // namespace

float &se_KickUnworthyBanLength()
{
    return se_kickUnworthyBanLength;
}

double &se_KickUnworthyRoundTime()
{
    return se_kickUnworthyRoundTime;
}

// ------------------------------------------------------------ player operations

void ePlayerNetID::SetSilenced(bool silence)
{
    silenced = silence;
    // the host's voter remembers the silence across reconnections
    if (Owner() != 0)
        if (eVoter *voter = eVoter::GetPersistentVoter(Owner()))
            voter->silenced_ = silence;
}

void ePlayerNetID::Suspend(int rounds)
{
    // Negative counts become 0. An unchanged count returns before anything is announced or stored,
    // so callers may repeat a value freely.
    int const r = rounds < 0 ? 0 : rounds;
    if (r == suspended)
        return;
    if (Owner() != 0)
    {
        // and the suspension
        eVoter *existing = eVoter::ExistingVoter(Owner());
        int const record = existing ? existing->suspended_ : 0;
        // An increase may only raise the remembered count, and a decrease may only lower it. With
        // 5 on record, a player going from 0 to 3 leaves the 5 in place, while one counting down
        // from 5 to 4 takes the record to 4. A missing voter counts as 0, and GetPersistentVoter
        // is called only when there is something to store.
        if ((r > suspended && r > record) || (r < suspended && r < record))
            if (eVoter *voter = eVoter::GetPersistentVoter(Owner()))
                voter->suspended_ = r;
    }
    // The new count is stored before the team calls below, so code they reach already sees the
    // player as suspended or released.
    suspended = r;
    if (r == 0)
    {
        sn_ConsoleOut(tOutput("$player_no_longer_suspended", coloredName));
        FindDefaultTeam();
    }
    else
    {
        // UpdateSuspensions comes through here as well, so each round counted down announces what
        // is left. Taking the player out of the team and killing a living object is repeated
        // harmlessly for one who is already out.
        sn_ConsoleOut(tOutput("$player_suspended", coloredName, r));
        SetTeam(nullptr);
        if (object && object->Alive())
            object->Kill();
    }
}

void ePlayerNetID::UpdateSuspensions()
{
    // Suspend and UpdateTeam can change the player list during the walk. Going backwards and
    // testing the index again keeps the access within the list if it has become shorter.
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        if (i >= se_PlayerNetIDs.Len())
            continue;
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (!p || p->suspended <= 0)
            continue;
        // A round is counted only for a player who is out of a team or has a next team set; one
        // still settled in a team gets UpdateTeam and keeps the full count. A teamless player with
        // 2 rounds goes to 1 and then to 0, where Suspend looks for a team.
        if (!p->currentTeam || p->nextTeam)
            p->Suspend(p->suspended - 1);
        else
            p->UpdateTeam();
    }
}

// ------------------------------------------------------------ access levels

ePlayerNetID *se_FindPlayerInChatCommand(ePlayerNetID *speaker, char const *command, std::istream &s)
{
    // A null speaker stands for the server console, so the complaint about a missing name goes
    // there instead of to a client. Callers must expect null, both for a missing name and for a
    // failed search.
    tString name;
    s >> name;
    if (name.Empty())
    {
        if (speaker)
            sn_ConsoleOut(tOutput("$chatcommand_requires_player", command), speaker->Owner());
        else
            con << tOutput("$chatcommand_requires_player", command);
        return nullptr;
    }
    return ePlayerNetID::FindPlayerByName(name, speaker, true);
}

namespace
{
void se_TellAdmin(ePlayerNetID const *admin, tOutput const &text)
{
    if (admin)
        sn_ConsoleOut(text, admin->Owner());
    else
        con << text;
}
} // namespace

// Tells whether admin may change target's level. Smaller numbers are stronger, so admin needs a
// level no larger than se_accessLevelOp and strictly smaller than the target's: level 2 may change
// level 5 but not another 2. Each refusal is explained to admin, except a null argument, which
// just returns false.
bool se_CanChangeAccess(ePlayerNetID *admin, ePlayerNetID *target, char const *command)
{
    if (!admin || !target)
        return false;
    if (admin->GetAccessLevel() > se_accessLevelOp)
    {
        se_TellAdmin(admin, tOutput("$access_level_op_denied", command));
        return false;
    }
    if (admin == target)
    {
        se_TellAdmin(admin, tOutput("$access_level_op_self", command));
        return false;
    }
    if (admin->GetAccessLevel() >= target->GetAccessLevel())
    {
        se_TellAdmin(admin, tOutput("$access_level_op_overpowered", command));
        return false;
    }
    return true;
}

void se_Promote(ePlayerNetID *admin, ePlayerNetID *target, tAccessLevel level)
{
    if (!admin || !target)
        return;
    // a promotion always leaves the level of players who are not logged in
    if (level >= 20)
        level = 19;
    // The limit comes from the level the command is running at, not from the admin's own. Running
    // at 2, a request for level 1 or 2 becomes 3, so nobody is lifted to the level of the command
    // or above it.
    tAccessLevel const running = tCurrentAccessLevel::GetAccessLevel();
    if (level <= running)
        level = running + 1;
    if (!se_IsAuthenticated(*target))
        return;
    // The old level is read before the change, as it decides whether the message speaks of a
    // promotion or a demotion. If nothing changed, no message is sent.
    tAccessLevel const before = target->GetAccessLevel();
    target->SetAccessLevel(level);
    if (level == before)
        return;
    tOutput text(level < before ? "$access_level_promote" : "$access_level_demote", target->GetUserName(),
                 tCurrentAccessLevel::GetName(level), admin->GetUserName());
    se_SecretConsoleOut(text, target, &se_Hide, admin, nullptr, &se_CanHide);
}

void se_OpBase(ePlayerNetID *admin, ePlayerNetID *target, char const *command, tAccessLevel level)
{
    if (!admin || !target)
        return;
    tString login;
    if (se_IsAuthenticated(*target))
        login = target->GetRawAuthenticatedName();
    else
    {
        // A player who is not logged in gets a login made from the user name, for example
        // "bob@L_OP", so that se_Authenticate has a name to attach the level to.
        login = target->GetUserName();
        login << "@L_OP";
    }
    // se_accessLevelOpMax is the strongest level that can be given here; a smaller number is
    // replaced by it.
    if (level < se_accessLevelOpMax)
        level = se_accessLevelOpMax;
    if (!target->IsHuman())
    {
        se_TellAdmin(admin, tOutput("$access_level_op_denied_ai", command));
        return;
    }
    se_Authenticate(*target, login, level, admin);
}

void se_Op(ePlayerNetID *admin, ePlayerNetID *target, tAccessLevel level)
{
    if (!admin || !target)
        return;
    // The target always ends up weaker than the admin: an admin at level 2 who asks for 2 gives 3.
    // A player already logged in only changes level, while the others are first logged in through
    // se_OpBase.
    if (level <= admin->GetAccessLevel())
        level = admin->GetAccessLevel() + 1;
    if (se_IsAuthenticated(*target))
        se_Promote(admin, target, level);
    else
        se_OpBase(admin, target, "/op", level);
}

void se_DeOp(ePlayerNetID *admin, std::istream &s, char const *command)
{
    ePlayerNetID *target = se_FindPlayerInChatCommand(admin, command, s);
    // A null admin fails se_CanChangeAccess, so this does nothing when no player stands behind the
    // command.
    if (!target || !se_CanChangeAccess(admin, target, command))
        return;
    if (se_IsAuthenticated(*target))
        se_DeAuthenticate(*target, admin);
    else
        se_TellAdmin(admin, tOutput("$access_level_op_same", "/deop"));
}

// ------------------------------------------------------------ remote console

eAdminConsoleFilter::eAdminConsoleFilter(int client) : client_(client) {}

eAdminConsoleFilter::~eAdminConsoleFilter()
{
    // a last line printed without its newline belongs to the command too
    tConsole::EndPendingLine();
    Flush();
}

void eAdminConsoleFilter::Flush()
{
    // this machine's own console shows the lines already; sending them there
    // would print them again, through this filter
    if (client_ <= 0 || buffer_.Empty())
    {
        buffer_ = tColoredString();
        return;
    }
    // The buffer is copied and emptied before sending. If sending prints something, that text
    // comes back through DoFilterLine into a fresh buffer, and the old lines are not sent twice.
    tColoredString out(buffer_);
    buffer_ = tColoredString();
    sn_ConsoleOut(tOutput(tString(out)), client_);
}

void eAdminConsoleFilter::DoFilterLine(tString &line)
{
    buffer_ << tColoredStringProxy(1, .3f, .3f) << "RA: " << tColoredStringProxy(1, 1, 1) << line << "\n";
    int length = buffer_.Len();
    tRecorderSync<int>::Archive("_MESSAGE_LEN", 3, length);
    // Lines are gathered into larger messages instead of being sent one by one. Whatever is still
    // below the limit when the command ends is sent by the destructor.
    if (length > 600)
        Flush();
}

void se_AdminAdmin(ePlayerNetID *admin, std::istream &s)
{
    if (!admin)
        return;
    if (admin->GetAccessLevel() > se_accessLevelAdmin)
    {
        sn_ConsoleOut(tOutput("$access_level_admin_denied"), admin->Owner());
        return;
    }
    tString command;
    command.ReadLine(s);

    // The command is reported before it runs, so the report is made even if it fails or stops
    // loading. SecretSafeLine prepares the text that others will see, while the unaltered command
    // is what runs.
    tColoredString echo;
    echo << tColoredStringProxy(1, 0, 0) << "Remote admin command" << "0xRESETT" << " by "
         << tColoredStringProxy(1, 1, .5f) << admin->GetUserName() << "0xRESETT" << ": "
         << tColoredStringProxy(.5f, .5f, 1) << tConfItemBase::SecretSafeLine(command) << "\n";
    se_SecretConsoleOut(tOutput(tString(echo)), admin, &se_cannotSeeConsole, admin);

    // From here on console output goes to the admin as well. The filter is created after the echo,
    // so the echo is not captured, and it outlives the try block, so the abort message still
    // reaches the admin. Locals end in reverse order, so the access level is restored before the
    // last lines are sent.
    eAdminConsoleFilter filter(admin->Owner());
    tCasaclPreventer noCasacl;
    // whatever the command does to the level ends here, thrown or not
    tCurrentAccessLevel restore;
    std::istringstream line(command.c_str());
    try
    {
        tConfItemBase::LoadLine(line);
    }
    catch (tAbortLoading const &)
    {
        con << tOutput("$config_abort");
    }
}

// ------------------------------------------------------------ list of administrators

void se_ListAdmins(ePlayerNetID *requester, std::istream &s, char const *command)
{
    // A null requester is the server console, which passes this test and sees every level.
    if (requester && requester->GetAccessLevel() > se_accessLevelListAdmins)
    {
        sn_ConsoleOut(tOutput("$chat_command_accesslevel", command,
                              tCurrentAccessLevel::GetName(requester->GetAccessLevel()),
                              tCurrentAccessLevel::GetName(se_accessLevelListAdmins)),
                      requester->Owner());
        return;
    }
    bool const seeEveryone = !requester || requester->GetAccessLevel() <= se_accessLevelListAdminsSeeEveryone;

    // Without numbers the list runs from 0 to se_adminListMinAccessLevel. One number selects just
    // that level, and two give a range in either order: "7 2" lists 2 to 7.
    int first = 0, last = se_adminListMinAccessLevel;
    int a = 0, b = 0;
    s >> a;
    if (!s.fail())
    {
        s >> b;
        if (!s.fail())
        {
            first = std::min(a, b);
            last = std::max(a, b);
        }
        else
            first = last = a;
        // The limit applies only to requested levels, as the default range never goes beyond it.
        // The whole request is refused, not shortened.
        if (!seeEveryone && last > se_adminListMinAccessLevel)
        {
            se_TellAdmin(requester, tOutput("$admin_list_cant_see", command));
            return;
        }
    }

    // level -> ((sort key, stored name) -> shown text); the stored names are
    // told apart by case, so "Bob" and "bob" are two entries, sorted together
    std::map<int, std::map<std::pair<tString, tString>, tString>> entries;
    int users = 0, authorities = 0;
    for (auto const &e : se_UserLevels().Values())
        if (e.second >= first && e.second <= last)
        {
            tString key(e.first);
            tToLower(key);
            entries[e.second][{key, e.first}] = e.first;
            ++users;
        }
    for (auto const &e : se_AuthorityLevels().Values())
        if (e.second >= first && e.second <= last)
        {
            // In byte order a capital A comes before every lower-case letter, so authorities stand
            // ahead of user names that start with a letter, whose keys are all in lower case.
            tString key("AAA");
            tString lower(e.first);
            tToLower(lower);
            key << lower;
            entries[e.second][{key, e.first}] = tString(tOutput("$admin_list_authoritylevel", e.first));
            ++authorities;
        }

    int const n = static_cast<int>(entries.size());
    int i = 0;
    for (auto const &level : entries)
    {
        float rgb[3];
        // The colour moves in equal steps from the best triple to the worst. With three levels and
        // blue running from 0 to 7, the middle one gets (0 * 1 + 7 * 1) / 32, about 0.22, and the
        // last one 14 / 32, about 0.44. The map is sorted by level, so the strongest comes first.
        for (int c = 0; c < 3; ++c)
            rgb[c] = (se_adminListColorsBest[c] * (n - 1 - i) + se_adminListColorsWorst[c] * i) /
                     (16.f * std::max(n - 1, 1));
        tColoredString line;
        line << tColoredStringProxy(rgb[0], rgb[1], rgb[2]) << tCurrentAccessLevel::GetName(level.first) << ": ";
        bool firstEntry = true;
        for (auto const &e : level.second)
        {
            if (!firstEntry)
                line << ", ";
            line << e.second;
            firstEntry = false;
        }
        line << "\n";
        se_TellAdmin(requester, tOutput(tString(line)));
        ++i;
    }
    tOutput end;
    // The parameters are set before the text that refers to them is added. This closing line also
    // appears when nothing matched, with all three counts at 0.
    end.SetTemplateParameter(1, command);
    end.SetTemplateParameter(2, users);
    end.SetTemplateParameter(3, authorities);
    end.SetTemplateParameter(4, n);
    end.AddLocale("admin_list_end");
    se_TellAdmin(requester, end);
}

// ------------------------------------------------------------ slot keeping

namespace
{
bool se_Active(ePlayerNetID const *p)
{
    // A player in a team is active, and so is one without a team who holds exactly one invitation.
    return p->CurrentTeam() || (!p->CurrentTeam() && p->GetInvitations().size() == 1);
}
} // namespace

// Positive means a is worth more than b, negative the opposite and 0 equal. The first difference
// decides, in the order activity, stronger access level, login in progress, earlier join.
// emptyValue is the result of comparing a player with null: 1 ranks a player above nobody, -1
// ranks nobody above a player.
int se_comparePlayerWorth(ePlayerNetID const *a, ePlayerNetID const *b, int emptyValue)
{
    if (!a)
        return b ? -emptyValue : 0;
    if (!b)
        return emptyValue;
    bool const activeA = se_Active(a), activeB = se_Active(b);
    if (activeA != activeB)
        return activeA ? 1 : -1;
    if (a->GetAccessLevel() != b->GetAccessLevel())
        return a->GetAccessLevel() < b->GetAccessLevel() ? 1 : -1;
    bool const loginA = nAuthentication::LoginInProcess(const_cast<ePlayerNetID *>(a));
    bool const loginB = nAuthentication::LoginInProcess(const_cast<ePlayerNetID *>(b));
    if (loginA != loginB)
        return loginA ? 1 : -1;
    if (a->timeJoined != b->timeJoined)
        return a->timeJoined < b->timeJoined ? 1 : -1;
    return 0;
}

void se_KickUnworthy(int spare)
{
    // The old time is kept because the branch below may replace it, and the login test further
    // down needs the time of the round before.
    double const previousRound = se_kickUnworthyRoundTime;
    // A client number in spare makes the ban longer by .05 minutes, while a negative value marks a
    // new round and shrinks it by an eighth, for example from .8 to .7. Frequent demand for slots
    // thus builds up to real bans, and quiet rounds let them fade. This happens even when the next
    // test stops the kick.
    if (spare >= 0)
        se_kickUnworthyBanLength += 0.05f;
    else
    {
        se_kickUnworthyBanLength *= 0.875f;
        se_kickUnworthyRoundTime = tSysTimeFloat();
    }

    if (!se_keepPlayerSlot || sn_NumUsers() < sn_MaxUsers())
        return;

    ePlayerNetID *worthiest[sn_numPeers] = {};
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (!p)
            continue;
        int const owner = p->Owner();
        // The owner is used as an index into worthiest, so values outside the array are skipped.
        if (owner < 0 || owner >= sn_numPeers)
            continue;
        // A client is judged by its best player, so a weak second player does not cost the machine
        // its place. Passing 1 lets the first player found replace the empty entry.
        if (se_comparePlayerWorth(p, worthiest[owner], 1) > 0)
            worthiest[owner] = p;
    }

    int chosen = -1;
    for (int client = 32; client >= 1; --client)
    {
        if (!sn_Connections[client].socket || client == spare)
            continue;
        ePlayerNetID *p = worthiest[client];
        if (p && p->GetAccessLevel() <= se_accessLevelAutoKickImmunity)
            continue;
        // A player whose login is still running and who joined since the previous round call is
        // spared, as the login may yet bring a better access level.
        if (p && nAuthentication::LoginInProcess(p) && p->timeJoined >= previousRound)
            continue;
        // Passing -1 ranks a client without players above one with players, so it is chosen only
        // when no other candidate is left. Equal worth keeps the earlier choice, and as the loop
        // runs downwards that is the higher client number.
        if (chosen < 0 || se_comparePlayerWorth(worthiest[chosen], p, -1) > 0)
            chosen = client;
    }
    if (chosen < 0)
        return;

    // A chosen client may have no player, and the log line then shows "?" as its name.
    tString name("?");
    if (ePlayerNetID *p = worthiest[chosen])
    {
        name = tString();
        p->PrintName(name);
    }
    con << tOutput("$network_kill_unworthy_log", name, se_kickUnworthyBanLength);
    // Only a length above one minute leads to a ban; 1.5 bans for 90 seconds. Below that the
    // client is merely disconnected and can return at once. As in BAN, the machine is banned
    // before the connection ends.
    if (se_kickUnworthyBanLength > 1)
    {
        nMachine::GetMachine(static_cast<unsigned short>(chosen))
            .Ban(60 * se_kickUnworthyBanLength, tString(tOutput("$network_kill_unworthy_banreason")));
        sn_DisconnectUser(chosen, tOutput("$network_kill_unworthy_ban", se_kickUnworthyBanLength));
    }
    else
        sn_DisconnectUser(chosen, tOutput("$network_kill_unworthy"));
}
