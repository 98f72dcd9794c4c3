// The chat command table, listings, help topics and team management.

#include "eChatCommands.h"
#include "eVoter.h"

#include <algorithm>
#include <istream>
#include <sstream>
#include <vector>

#include "eAccessLevel.h"
#include "eAccessLevelPlayer.h"
#include "eAuthRequestPlayer.h"
#include "eChat.h"
#include "eChatSpam.h"
#include "eModeration.h"
#include "ePlayerNetID.h"
#include "ePlayerSettings.h"
#include "eTeam.h"
#include "nConnection.h"
#include "nMachine.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "nSpamProtection.h"
#include "nVersion.h"
#include "tConfiguration.h"
#include "tLocale.h"

// Runs the slash commands typed in chat and the console commands for listings and help topics.
// se_ChatCommandTable finds the word's row, sets the spam tester up from it and hands the rest of
// the line, still in the stream, to a handler. Handlers check rights themselves and answer on the
// asking player's own client. Listings and help are written for both uses: a null player there
// means the server console. The help topics sit in one static map that the console commands change
// and "/help" reads. Access levels count downwards, so a smaller number means more rights.
tString se_playerListHiddenPlayerPrefix("0xaaaaaa");
tString se_helpIntroductoryBlurb;

namespace
{
tConfItemLine se_playerListHiddenPlayerPrefixConf("PLAYER_LIST_HIDDEN_PLAYER_PREFIX", se_playerListHiddenPlayerPrefix);
tConfItemLine se_helpIntroductoryBlurbConf("HELP_INTRODUCTORY_BLURB", se_helpIntroductoryBlurb);
// the prefix is a colour code itself
tConfItemColors const se_chatCommandsColors{&se_playerListHiddenPlayerPrefixConf, &se_helpIntroductoryBlurbConf};

// Takes a tOutput, so callers can pass a language key with its parameters; se_SendTo is the
// counterpart for a line that is already put together.
void se_Tell(ePlayerNetID *player, tOutput const &text)
{
    if (player)
        sn_ConsoleOut(text, player->Owner());
    else
        con << text;
}

// Stops at a line end instead of eating it, because se_ReadNumberArgument takes "\n" as the sign
// that no argument follows.
void se_SkipBlanks(std::istream &s)
{
    while (s.good() && (s.peek() == ' ' || s.peek() == '\t'))
        s.get();
}

// An optional number after a chat command: with a leading "+" or "-" it
// moves from base, otherwise it is taken as it stands plus absoluteOffset.
// The result is worked out wide and clamped to lo..hi, so that a client's
// number never overflows it.
enum class eNumberArgument
{
    // Nothing but blanks was left; the result keeps the value the caller put there.
    none,
    given,
    // Text was there but it was no int; the result is left alone here too.
    bad
};

// Writes result only for "given", so callers load it with their default first. With base 1 and
// absoluteOffset -1, "+2" gives 3 and "3" gives 2. If hi were below lo, lo would win.
eNumberArgument se_ReadNumberArgument(std::istream &s, int base, int absoluteOffset, int lo, int hi, int &result)
{
    se_SkipBlanks(s);
    if (!s.good() || s.peek() == EOF || s.peek() == '\n')
        return eNumberArgument::none;
    // The sign is only peeked at, so the extraction below still reads it as part of the number:
    // "-2" gives n = -2, and base + n moves downwards.
    int const sign = s.peek();
    int n = 0;
    s >> n;
    // A lone "+" fails here, and so does a number too large for an int, such as 99999999999: it is
    // refused, not clamped.
    if (s.fail())
        return eNumberArgument::bad;
    // Base 5 with "+2147483647" would already be past the range of an int, hence the sum in long
    // long before the clamp.
    long long const wide = (sign == '+' || sign == '-') ? static_cast<long long>(base) + n
                                                        : static_cast<long long>(n) + absoluteOffset;
    result = static_cast<int>(std::max<long long>(lo, std::min<long long>(wide, hi)));
    return eNumberArgument::given;
}

// ------------------------------------------------------------ console commands

void players_conf(std::istream &s)
{
    // The null requester sends the list to the console, and the word is passed on because the
    // closing texts quote it.
    se_ListPlayers(nullptr, s, tString("PLAYERS"));
}

void se_AddHelpTopicConf(std::istream &s)
{
    eHelpTopic::addHelpTopic(s);
}

void se_RemoveHelpTopicConf(std::istream &s)
{
    eHelpTopic::removeHelpTopic(s);
}

tConfItemFunc se_playersConf("PLAYERS", &players_conf);
tAccessLevelSetter se_playersConfLevel(se_playersConf, 0);
tConfItemFunc se_addHelpTopicConf("ADD_HELP_TOPIC", &se_AddHelpTopicConf);
tConfItemFunc se_removeHelpTopicConf("REMOVE_HELP_TOPIC", &se_RemoveHelpTopicConf);

// ------------------------------------------------------------ team order

int se_PositionInTeam(ePlayerNetID const *player, eTeam const *team)
{
    // The test for team is part of the loop condition, so a null team runs no round and ends in
    // -1, the same answer as for a player who isn't in the team.
    for (int i = 0; team && i < team->NumPlayers(); ++i)
        if (team->Player(i) == player)
            return i;
    return -1;
}

void se_TeamLeave(ePlayerNetID *player)
{
    // Both refusals return before anything is announced or changed.
    if (se_autoTeam)
    {
        sn_ConsoleOut(tOutput("$player_teamleave_disallowed"), player->Owner());
        return;
    }
    if (!player->TeamChangeAllowed())
    {
        sn_ConsoleOut(tOutput("$player_disallowed_teamchange"), player->Owner());
        return;
    }
    // Without a next team there is nothing to announce, but the wish below is still cleared.
    if (eTeam *next = player->NextTeam())
    {
        tString const name = tColoredString::RemoveColors(player->GetName().c_str());
        // With fewer than two players in the team the text speaks of leaving the game, otherwise
        // of leaving the team by name. No owner is passed, unlike in the refusals above, which go
        // to the player's own client.
        if (next->NumPlayers() < 2)
            sn_ConsoleOut(tOutput("$player_leave_game_wish", name));
        else
            sn_ConsoleOut(tOutput("$player_leave_team_wish", name, tColoredString::RemoveColors(next->Name().c_str())));
    }
    player->SetTeamWish(nullptr);
}

void se_Shuffle(ePlayerNetID *player, std::istream &s)
{
    eTeam *team = player->CurrentTeam();
    int current = se_PositionInTeam(player, team);
    // Without a team the range is that of a full one, since the position is then only a wish for
    // later.
    int last = team ? team->NumPlayers() - 1 : eTeam::maxPlayers - 1;
    // A player without a place counts as standing last, which gives "+" and "-" a base to move
    // from.
    if (current < 0)
        current = last;

    // positions are typed from 1
    int wish = last;
    // The default stays when no number is typed, so a bare "/shuffle" asks for the last place. In
    // a team of five, a player at index 1 gets index 2 from "/shuffle 3" as well as from "/shuffle
    // +1", and index 0 from "/shuffle -1".
    if (se_ReadNumberArgument(s, current, -1, 0, std::max(0, last), wish) == eNumberArgument::bad)
    {
        sn_ConsoleOut(tOutput("$player_shuffle_error"), player->Owner());
        return;
    }
    // The default did not pass through the reader's clamp, so the range is applied once more for
    // both cases.
    wish = std::max(0, std::min(wish, last));

    // Moving back or staying put is free inside a team; moving towards the front needs
    // se_accessLevelShuffleUp. Without a team there is no order to compare with, so the level is
    // needed for every wish.
    if (!((team && wish >= current) || player->GetAccessLevel() <= se_accessLevelShuffleUp))
    {
        sn_ConsoleOut(tOutput("$access_level_shuffle_up_denied", tCurrentAccessLevel::GetName(se_accessLevelShuffleUp),
                              tCurrentAccessLevel::GetName(player->GetAccessLevel())),
                      player->Owner());
        return;
    }
    if (wish == current)
    {
        sn_ConsoleOut(tOutput("$player_noshuffle"), player->Owner());
        return;
    }
    // With a team the move happens now and the new order is shown; without one only the wish is
    // handed to the player.
    if (team)
    {
        team->Shuffle(current, wish);
        se_ListTeam(player, team);
    }
    else
        player->SetShuffleWish(wish);
}

void se_MyTeam(ePlayerNetID *player)
{
    // Without a team the command ends with no answer.
    if (eTeam *team = se_ChatTeamOf(*player))
        se_ListTeam(player, team);
}

// ------------------------------------------------------------ help for others

void se_Rtfm(tString const &command, ePlayerNetID *player, std::istream &s, eChatSpamTester &tester)
{
    if (player->GetAccessLevel() > se_accessLevelRTFM)
    {
        sn_ConsoleOut(tOutput("$access_level_rtfm_denied", tCurrentAccessLevel::GetName(se_accessLevelRTFM),
                              tCurrentAccessLevel::GetName(player->GetAccessLevel())),
                      player->Owner());
        return;
    }
    // The order matters: a silenced player's line stops at the first test and doesn't reach the
    // tester, whose Block would add weight and could record the line.
    if (IsSilencedWithWarning(player) || tester.Block())
        return;
    ePlayerNetID *target = se_FindPlayerInChatCommand(player, command.c_str(), s);
    if (!target)
        return;
    tString topic;
    // Read after the player search has taken the name from the stream, so the topic is what
    // remains of the line.
    topic.ReadLine(s);

    tColoredString speaker, listener;
    // White after each name keeps the name's last colour from running on into the announcement.
    speaker << player->GetColoredName() << tColoredStringProxy(1, 1, 1);
    listener << target->GetColoredName() << tColoredStringProxy(1, 1, 1);
    tString const announcement(tOutput("$rtfm_announcement", topic, speaker, listener));
    se_BroadcastChatLine(player, announcement, announcement);
    con << announcement;

    // se_Help reads its topic out of the stream, so each of the two calls gets a stream of its own
    // made from the same text.
    std::istringstream forTarget(topic.c_str());
    se_Help(player, target, forTarget);
    // The first call reaches the target as a chat line, so the speaker gets the text separately. A
    // player who picks himself has already had it from the first call.
    if (target != player)
    {
        std::istringstream forSpeaker(topic.c_str());
        se_Help(player, player, forSpeaker);
    }
}

// ------------------------------------------------------------ levels

void se_OpFromChat(ePlayerNetID *player, std::istream &s)
{
    ePlayerNetID *target = se_FindPlayerInChatCommand(player, "/op", s);
    if (!target || !se_CanChangeAccess(player, target, "/op"))
        return;
    // The starting level is both the default and the base for "+" and "-". A target at 19 or
    // better starts from its own level: at 10, "-2" asks for 8. Any other target starts from
    // se_accessLevelOpMax.
    tAccessLevel level = se_accessLevelOpMax;
    if (target->GetAccessLevel() <= 19)
        level = target->GetAccessLevel();

    // a level outside the named ones has no meaning
    bool const given =
        se_ReadNumberArgument(s, level, 0, tAccessLevel_Owner, tAccessLevel_Program, level) == eNumberArgument::given;
    // Nobody can hand out a level equal to or better than his own: a player at level 5 who asks
    // for 2 gives 6.
    if (level <= player->GetAccessLevel())
        level = player->GetAccessLevel() + 1;
    // Without a usable number a target at 19 or better ends up at its own level, and the answer
    // says the request was unclear; with a number it says the target has that level already.
    if (level == target->GetAccessLevel())
    {
        sn_ConsoleOut(tOutput(given ? "$access_level_op_same" : "$access_level_op_unclear", "/op"), player->Owner());
        return;
    }
    se_Op(player, target, level);
}

void se_Logout(tString const &command, ePlayerNetID *player)
{
    if (se_IsAuthenticated(*player))
        se_DeAuthenticate(*player);
    else
        sn_ConsoleOut(tOutput("$access_level_op_same", command), player->Owner());
}

// ------------------------------------------------------------ table

enum eCommandKind
{
    // Several words may share a kind, as "/shuffle" and "/teamshuffle" do. A new kind needs a row
    // in se_commandTable and a case in the switch of se_ChatCommandTable.
    eCmd_TeamLeave,
    eCmd_Shuffle,
    eCmd_Players,
    eCmd_Admins,
    eCmd_Vote,
    eCmd_Teams,
    eCmd_MyTeam,
    eCmd_Help,
    eCmd_Rtfm,
    eCmd_Login,
    eCmd_Logout,
    eCmd_Op,
    eCmd_DeOp,
    eCmd_Invite,
    eCmd_UnInvite,
    eCmd_Lock,
    eCmd_Unlock,
    eCmd_Admin
};

struct eCommandEntry
{
    // Compared as a whole and with its slash, so it has to be written in lower case like the word
    // the caller passes.
    char const *word;
    eCommandKind kind;
    float factor; // the spam tester's weight factor
};

// The factor scales the weight of the line and also the time in which a repeat is refused: with
// the default of 5 seconds, .4 leaves 2 seconds for the invite and lock commands, which are often
// sent in a row.
eCommandEntry const se_commandTable[] = {
    {"/teamleave", eCmd_TeamLeave, 1},  {"/teamshuffle", eCmd_Shuffle, 1}, {"/shuffle", eCmd_Shuffle, 1},
    {"/players", eCmd_Players, 1},      {"/listplayers", eCmd_Players, 1}, {"/admins", eCmd_Admins, 1},
    {"/listadmins", eCmd_Admins, 1},    {"/vote", eCmd_Vote, 1},           {"/callvote", eCmd_Vote, 1},
    {"/teams", eCmd_Teams, 1},          {"/myteam", eCmd_MyTeam, 1},       {"/help", eCmd_Help, 1},
    {"/rtfm", eCmd_Rtfm, 1},            {"/teach", eCmd_Rtfm, 1},          {"/login", eCmd_Login, 1},
    {"/logout", eCmd_Logout, 1},        {"/op", eCmd_Op, 1},               {"/deop", eCmd_DeOp, 1},
    {"/invite", eCmd_Invite, .4f},      {"/uninvite", eCmd_UnInvite, .4f}, {"/lock", eCmd_Lock, .4f},
    {"/unlock", eCmd_Unlock, .4f},      {"/admin", eCmd_Admin, 1},
};

// Team rights: everything at "ACCESS_LEVEL_TEAM"; below it a manager may
// invite and unlock only.
eTeam *se_TeamToManage(tString const &command, ePlayerNetID *player, bool managerMay)
{
    // Rights come before the team, so a player lacking both is told about the rights. managerMay
    // is true only for the operations a manager may do without the access level.
    if (player->GetAccessLevel() > se_accessLevelTeam && !(managerMay && se_CanManageTeam(player)))
    {
        sn_ConsoleOut(tOutput("$access_level_op_denied", command), player->Owner());
        return nullptr;
    }
    eTeam *team = se_ChatTeamOf(*player);
    if (!team)
        sn_ConsoleOut(tOutput("$invite_no_team", command), player->Owner());
    return team;
}
} // namespace

// False means the word is not in the table or there is no player, and the tester is then
// untouched. A known word gives true even if its handler refused or the tester blocked the line,
// since the player has been answered by then.
bool se_ChatCommandTable(ePlayerNetID *player, tString const &command, std::istream &s, eChatSpamTester &tester)
{
    eCommandEntry const *entry = nullptr;
    for (eCommandEntry const &e : se_commandTable)
        if (command == e.word)
        {
            entry = &e;
            break;
        }
    if (!entry || !player)
        return false;

    // Both have to be set before a handler calls Block: the tester works its verdict out once,
    // from these values, and keeps it.
    tester.type_ = eChatMessageType_Command;
    tester.factor_ = entry->factor;

    switch (entry->kind)
    {
    case eCmd_TeamLeave:
        se_TeamLeave(player);
        break;
    case eCmd_Shuffle:
        se_Shuffle(player, s);
        break;
    case eCmd_Players:
        se_ListPlayers(player, s, command);
        break;
    case eCmd_Admins:
        se_ListAdmins(player, s, command.c_str());
        break;
    case eCmd_Vote:
        se_VoteFromChat(player, s);
        break;
    case eCmd_Teams:
        se_ListTeams(player);
        break;
    case eCmd_MyTeam:
        se_MyTeam(player);
        break;
    case eCmd_Help:
        se_Help(player, player, s);
        break;
    case eCmd_Rtfm:
        se_Rtfm(command, player, s, tester);
        break;
    case eCmd_Login:
        // The text after the word is read only once the tester has let the line through.
        if (!tester.Block())
        {
            tString text;
            text.ReadLine(s);
            se_LoginFromChat(*player, text);
        }
        break;
    case eCmd_Logout:
        if (!tester.Block())
            se_Logout(command, player);
        break;
    case eCmd_Op:
        se_OpFromChat(player, s);
        break;
    case eCmd_DeOp:
        se_DeOp(player, s, "/deop");
        break;
    case eCmd_Invite:
    case eCmd_UnInvite:
        if (tester.Block())
            break;
        // One handler serves both words; the member pointer tells it what to call on the team and
        // which rights apply.
        se_Invite(command, player, s, entry->kind == eCmd_Invite ? &eTeam::Invite : &eTeam::UnInvite);
        break;
    case eCmd_Lock:
    case eCmd_Unlock:
        if (tester.Block())
            break;
        se_Lock(command, player, entry->kind == eCmd_Lock);
        break;
    case eCmd_Admin:
        se_AdminAdmin(player, s);
        break;
    }
    return true;
}

// ------------------------------------------------------------ team management

bool se_CanManageTeam(ePlayerNetID *player)
{
    // A player may manage when no human in the team has a better level. Two players at 15 may both
    // do it, but a third at 12 takes it from them. AI players and empty places don't count.
    eTeam *team = player ? player->CurrentTeam() : nullptr;
    if (!team)
        return false;
    for (int i = 0; i < team->NumPlayers(); ++i)
    {
        ePlayerNetID *other = team->Player(i);
        if (other && other->IsHuman() && other->GetAccessLevel() < player->GetAccessLevel())
            return false;
    }
    return true;
}

void se_Lock(tString const &command, ePlayerNetID *player, bool lock)
{
    // Passing !lock as managerMay lets a manager open the team but not close it.
    if (eTeam *team = se_TeamToManage(command, player, !lock))
        team->SetLocked(lock);
}

void se_Invite(tString const &command, ePlayerNetID *player, std::istream &s,
               void (eTeam::*operation)(ePlayerNetID *))
{
    // The pointer is compared to see which operation is asked for: inviting is open to a manager,
    // anything else needs the access level for teams.
    eTeam *team = se_TeamToManage(command, player, operation == &eTeam::Invite);
    if (!team)
        return;
    if (ePlayerNetID *target = se_FindPlayerInChatCommand(player, command.c_str(), s))
        (team->*operation)(target);
}

void se_VoteFromChat(ePlayerNetID *player, std::istream &s)
{
    eVoter::HandleChat(player, s);
}

// ------------------------------------------------------------ listings

void se_SendTo(tString const &text, ePlayerNetID *requester)
{
    if (requester)
        sn_ConsoleOut(tOutput(text), requester->Owner());
    else
        con << text;
}

void se_ListPlayers(ePlayerNetID *requester, std::istream &s, tString const &command)
{
    tString search;
    search.ReadLine(s);
    // Trimmed and lower-cased to match the lines, which are lower-cased too before the comparison.
    // Blanks alone leave an empty search, which lists everyone.
    search = search.StripWhitespace();
    tToLower(search);
    bool const searching = !search.Empty();
    // The level the command runs at, not the requester's, who may be null. It decides on
    // addresses, versions and past chatters below.
    tAccessLevel const current = tCurrentAccessLevel::GetAccessLevel();

    int count = 0;
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (!p)
            continue;
        tColoredString line;
        if (searching)
            line << "  ";
        line << p->Owner() << ": ";
        // Marks a player in stealth whose level is good enough to hide. Whether this requester
        // sees the account at all is decided by se_Hide next; the prefix only marks it for those
        // who do.
        bool const hidden = p->GetAccessLevel() <= se_accessLevelHideOf && p->stealth;
        if (p->GetAccessLevel() >= 20 || se_Hide(p, requester))
            line << p->GetColoredName() << tColoredStringProxy(1, 1, 1) << " ( )";
        else
        {
            line << p->GetColoredName() << "0xRESETT" << " ( ";
            if (hidden)
                line << se_playerListHiddenPlayerPrefix;
            line << p->GetFilteredAuthenticatedName();
            // The prefix is closed and opened again around the comma, so only the account and the
            // level name stand in its colour.
            if (hidden)
                line << "0xRESETT" << ", " << se_playerListHiddenPlayerPrefix;
            else
                line << ", ";
            line << tCurrentAccessLevel::GetName(p->GetAccessLevel());
            if (hidden)
                line << "0xRESETT";
            line << " )";
        }
        int const owner = p->Owner();
        // Only owners in this range have a remote machine to describe, and the test comes before
        // owner is used as an index into sn_Connections.
        if (owner > 0 && owner < sn_numPeers)
        {
            // For the requester's own entry a fixed text stands in for the address, whatever his
            // level.
            if (requester && requester->Owner() == owner)
                line << ", IP = " << tOutput("$own_ip_in_players");
            else if (current <= se_accessLevelIPs && !p->GetMachine().GetIP().Empty())
                line << ", IP = " << p->GetMachine().GetIP();
            // A client skips this part. Elsewhere the version needs the level, except that a
            // player may see his own.
            if (sn_GetNetState() != nCLIENT &&
                (current <= se_accessLevelNVer || (requester && requester->Owner() == owner)))
            {
                int const version = sn_Connections[owner].version.Max();
                line << ", " << sn_GetClientVersionString(version) << " (ID: " << version << ")";
            }
        }
        line << "\n";

        if (searching)
        {
            // The search runs over the finished line without colours, so a number, account, level
            // name or address matches as well as a name. As only what this requester is shown is
            // in the line, a search can't reveal a hidden account.
            tString plain = tColoredString::RemoveColors(line.c_str());
            tToLower(plain);
            if (plain.StrPos(search) < 0)
                continue;
            // The heading waits for the first hit, so a search without one prints only the "no
            // results" text.
            if (count == 0)
                se_Tell(requester, tOutput("$player_list_search", command, search));
        }
        se_SendTo(line, requester);
        ++count;
    }
    if (searching && count == 0)
        se_Tell(requester, tOutput("$player_list_search_no_results", command, search));
    else if (searching)
        se_Tell(requester, tOutput("$player_list_search_end", command, count));
    else
    {
        // The past chatters follow only a full list, and only at level 14 or better.
        se_Tell(requester, tOutput("$player_list_end", command, count));
        if (current <= 14)
            se_ListPastChatters(requester);
    }
}

void se_ListPastChatters(ePlayerNetID *requester)
{
    struct Past
    {
        double time;
        tString ip, name, said;
    };
    std::vector<Past> past;
    for (auto const &entry : nMachine::GetTable())
    {
        nMachine *machine = entry.second;
        eMachineDecoratorSpam *record = machine ? machine->GetDecorator<eMachineDecoratorSpam>() : nullptr;
        // AddSaid and AddPrefix clear the mark, so a machine that has spoken again since is left
        // out.
        if (!record || !record->lastSaid.Disconnected())
            continue;
        // The history has its newest entry in front, so the first one that is neither private nor
        // for a team is the last public line. The break keeps it to one line per machine.
        for (eChatSaidEntry const &said : record->lastSaid.LastSaid())
            if (said.Type() != eChatMessageType_Private && said.Type() != eChatMessageType_Team)
            {
                past.push_back({said.Time(), machine->GetIP(), said.PlayerName(), said.Said()});
                break;
            }
    }
    // Machines with the same time keep their order from the table.
    std::stable_sort(past.begin(), past.end(), [](Past const &a, Past const &b) { return a.time > b.time; });
    if (past.size() > 3)
        past.resize(3);
    if (past.empty())
        return;
    se_Tell(requester, tOutput("$player_list_disconnected"));
    bool const ips = tCurrentAccessLevel::GetAccessLevel() <= se_accessLevelIPs;
    for (Past const &p : past)
    {
        tColoredString line;
        if (ips && !p.ip.Empty())
            line << "IP = " << p.ip << "; ";
        line << p.name << ": " << p.said << "\n";
        se_SendTo(line, requester);
    }
}

// ------------------------------------------------------------ help

eHelpTopic::Map &eHelpTopic::GetHelpTopics()
{
    static Map topics;
    static bool filled = false;
    // Filled on first use and only once, so a built-in topic taken out with REMOVE_HELP_TOPIC
    // doesn't come back.
    if (!filled)
    {
        filled = true;
        for (char const *name : {"commands", "commands_chat", "commands_team", "commands_auth", "commands_auth_levels",
                                 "commands_tourney", "commands_misc", "commands_pp"})
        {
            // "commands_chat" becomes "$help_commands_chat_shortdesc" and
            // "$help_commands_chat_text"; the map holds these keys, and the texts are looked up on
            // output.
            tString shortDesc("$help_"), text("$help_");
            shortDesc << name << "_shortdesc";
            text << name << "_text";
            topics[tString(name)] = std::make_pair(shortDesc, text);
        }
    }
    return topics;
}

namespace
{
tOutput se_HelpText(tString const &text)
{
    return tOutput(text.c_str());
}
} // namespace

// Writes only the topics directly below prefix. For "commands_" that includes "commands_auth" but
// not "commands_auth_levels", whose rest still has a "_". An empty prefix gives the names without
// any "_". Without a match nothing is written, not even the heading.
void eHelpTopic::listTopics(tColoredString &out, tString const &prefix)
{
    bool first = true;
    for (auto const &t : GetHelpTopics())
    {
        if (!t.first.StartsWith(prefix.c_str()))
            continue;
        tString const rest = t.first.SubStr(prefix.VisibleLen());
        if (rest.Empty() || rest.StrPos("_") >= 0)
            continue;
        if (first)
            out << tOutput("$help_topics_list_start");
        first = false;
        out << tColoredStringProxy(.5f, .5f, 1) << t.first << tColoredStringProxy(1, 1, .5f) << ": "
            << se_HelpText(t.second.first) << "\n";
    }
}

void eHelpTopic::printTopic(tColoredString &out, tString const &topic)
{
    Map &topics = GetHelpTopics();
    auto it = topics.find(topic);
    if (it == topics.end())
    {
        // The topic is what a player typed, so its colour codes are shown as text instead of
        // taking effect.
        out << tOutput("$help_topic_not_found", st_ColorCodesShown(topic));
        return;
    }
    out << tColoredStringProxy(.5f, .5f, 1) << se_HelpText(it->second.first) << ":\n"
        << se_HelpText(it->second.second) << "\n";
    // The added "_" turns the topic into the prefix of its children, which are listed below its
    // text.
    tString prefix(topic);
    prefix << "_";
    listTopics(out, prefix);
}

void eHelpTopic::addHelpTopic(std::istream &s)
{
    tString topic, shortDesc, text;
    s >> topic;
    if (!topic.Empty())
        s >> shortDesc;
    // Name and short description are required; the text read afterwards may be empty.
    if (topic.Empty() || shortDesc.Empty())
    {
        if (tConfItemBase::printErrors)
            con << tOutput("$add_help_topic_usage");
        return;
    }
    s >> text;
    // An existing topic of the same name is replaced, built-in ones included.
    GetHelpTopics()[topic] = std::make_pair(shortDesc, text);
    if (tConfItemBase::printChange)
        con << tOutput("$add_help_topic_success", st_ColorCodesShown(topic));
}

void eHelpTopic::removeHelpTopic(std::istream &s)
{
    tString topic;
    s >> topic;
    // Only this one name goes. Its children stay and can still be asked for by full name, but no
    // list leads to them any more.
    bool const found = GetHelpTopics().erase(topic) > 0;
    if (tConfItemBase::printChange)
        con << tOutput(found ? "$remove_help_topic_success" : "$remove_help_topic_notfound", st_ColorCodesShown(topic));
}

void se_Help(ePlayerNetID *requester, ePlayerNetID *reader, std::istream &s)
{
    se_SkipBlanks(s);
    tString topic;
    s >> topic;
    tColoredString text;
    if (topic.Empty())
    {
        if (!se_helpIntroductoryBlurb.Empty())
            text << se_HelpText(se_helpIntroductoryBlurb) << "\n\n";
        eHelpTopic::listTopics(text, tString());
    }
    else
        eHelpTopic::printTopic(text, topic);

    // A reader asking for himself gets console text, and so does the server console, for which
    // se_SendTo takes a null reader.
    if (requester == reader || !requester || !reader)
    {
        se_SendTo(text, reader);
        return;
    }
    // nothing is cut from a help text sent as a chat line
    int const maxLen = sn_spamMaxLen;
    sn_spamMaxLen = 0;
    se_SendChatLine(requester, text, text, reader->Owner());
    // The limit is global and holds for other chat lines as well, so it has to be put back on
    // every way out after the line that sets it to 0.
    sn_spamMaxLen = maxLen;
}
