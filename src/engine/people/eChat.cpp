// Chat lines: arrival, routing, the forms sent to each kind of client, the
// console and the logs.

#include "eChat.h"

#include "eChatCommands.h"

#include <sstream>

#include "eAccessLevel.h"
#include "eChatCommands.h"
#include "eChatSpam.h"
#include "eLadderLog.h"
#include "ePlayerNetID.h"
#include "ePlayerSettings.h"
#include "eTeam.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "nSpamProtection.h"
#include "nVersion.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tLocale.h"

// Carries a chat line from arrival to its readers. On a server, handle_chat filters the text,
// builds one eChatSpamTester for the line and passes it by reference through se_ChatCommand or
// straight to se_ChatShout or se_ChatTeam. Those make their checks, compose the display line and
// hand it to the senders, which choose one of three message forms by what the client supports. The
// tester's type_, say_ and factor_ have to be set before its Block() is asked. Clients only
// display what arrives, and ePlayerNetID::Chat and "SAY" are the ways in for speech typed on this
// machine.
bool se_enableChat = true;
int se_defaultShoutPlayer = 1;
int se_defaultShoutSpectator = 1;
// Both colour filters act on team lines only, in se_ChatTeam; when both are on, this one wins and
// the dark filter is not consulted.
bool se_filterColorTeam = false;
bool se_filterDarkColorTeam = false;
tString se_interceptCommands;
bool se_interceptUnknownCommands = false;

namespace
{
tSettingItem<bool> se_enableChatConf("ENABLE_CHAT", se_enableChat);
tSettingItem<int> se_defaultShoutPlayerConf("DEFAULT_SHOUT_PLAYER", se_defaultShoutPlayer);
tSettingItem<int> se_defaultShoutSpectatorConf("DEFAULT_SHOUT_SPECTATOR", se_defaultShoutSpectator);
tSettingItem<bool> se_filterColorTeamConf("FILTER_COLOR_TEAM", se_filterColorTeam);
tSettingItem<bool> se_filterDarkColorTeamConf("FILTER_DARK_COLOR_TEAM", se_filterDarkColorTeam);
tConfItemLine se_interceptCommandsConf("INTERCEPT_COMMANDS", se_interceptCommands);
tSettingItem<bool> se_interceptUnknownCommandsConf("INTERCEPT_UNKNOWN_COMMANDS", se_interceptUnknownCommands);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const se_guardedChatConf{&se_enableChatConf, &se_interceptCommandsConf,
                                           &se_interceptUnknownCommandsConf};

// Two steps of client ability. Senders must ask se_chatHandlerClient first: a client that supports
// both would otherwise get the relay form and build a plain line itself, losing the layout
// composed here.
nVersionFeature se_chatRelay(3);
nVersionFeature se_chatHandlerClient(6);

// The descriptor is a local static, so it exists from the first call on, whatever the order in
// which the static objects of other files are built.
nDescriptor &se_ChatDescriptor()
{
    static nDescriptor descriptor(200, &handle_chat, "Chat");
    return descriptor;
}

nDescriptor &se_ChatClientDescriptor()
{
    static nDescriptor descriptor(203, &handle_chat_client, "Chat Client");
    return descriptor;
}

// Its only instance calls both accessors during static initialization. Without it a descriptor
// would first come into being when this process builds such a message, too late for one that
// arrives earlier.
struct eChatDescriptorRegistration
{
    eChatDescriptorRegistration()
    {
        se_ChatDescriptor();
        se_ChatClientDescriptor();
    }
} s_chatDescriptorRegistration;

tColoredStringProxy se_SeparatorColor()
{
    return tColoredString::ColorString(1, 1, .5);
}

tColoredStringProxy se_White()
{
    return tColoredString::ColorString(1, 1, 1);
}

// A null player gives an empty string, so lines without a speaker can go through the same
// builders.
tColoredString se_NameOf(ePlayerNetID const *p)
{
    tColoredString s;
    if (p)
        s << *p;
    return s;
}

tColoredString se_TeamNameOf(eTeam *team)
{
    if (!team)
        return tColoredString(tString(tOutput("$player_spectator_message")));
    tColoredString s(team->GetColoredName());
    return s;
}

// "$player_team_message" in the team's colour
tColoredString se_OwnTeamMessage(eTeam *team)
{
    tColoredString s;
    // Scales the team's components to the 0 to 1 range of ColorString: 15 becomes 1.0 and 3
    // becomes 0.2. The float divisor keeps the fraction.
    s << tColoredString::ColorString(team->R() / 15.0f, team->G() / 15.0f, team->B() / 15.0f);
    s << tString(tOutput("$player_team_message"));
    return s;
}

// True for a teamless player with exactly one invitation. se_ChatTeamOf treats such a player as a
// member of the inviting team, so se_ChatTeam must leave it out of spectator talk and spying; the
// two conditions have to stay in step.
bool se_IsInvitedOnce(ePlayerNetID const &p)
{
    return !p.CurrentTeam() && p.GetInvitations().size() == 1;
}

// The legacy prefix of a private line for clients without message 203.
tColoredString se_LegacyPrivate(ePlayerNetID const *receiver, tString const &text)
{
    tColoredString s;
    // The speaker is left out on purpose, because the name is put in front later: by the client
    // for the relay form, by se_BuildChatString for the oldest one. Ann's "hi" to Bob thus reads
    // "Ann: ( --> Bob ) hi".
    s << se_SeparatorColor() << "( --> " << se_NameOf(receiver) << se_SeparatorColor() << " ) ";
    se_AppendChat(s, text);
    return s;
}

// Covers three cases: talk within the speaker's own team, talk to a team the speaker is not in (an
// invited player), which also names where the speaker stands, and spectator talk when team is
// null. With a team given, speaker is dereferenced and must not be null.
tColoredString se_LegacyTeam(eTeam *team, ePlayerNetID const *speaker, tString const &text)
{
    tColoredString s;
    s << se_SeparatorColor() << "( " << se_NameOf(speaker);
    if (team && team == speaker->CurrentTeam())
        s << se_SeparatorColor() << " --> " << se_OwnTeamMessage(team);
    else if (team)
        s << se_SeparatorColor() << " (" << se_TeamNameOf(speaker->CurrentTeam()) << se_SeparatorColor()
          << " ) --> " << se_TeamNameOf(team);
    else
        s << se_SeparatorColor() << " --> " << tString(tOutput("$player_spectator_message"));
    s << se_SeparatorColor() << " ) ";
    se_AppendChat(s, text);
    return s;
}

// One reader's copy: 203 with the display line for a client that takes it,
// else the legacy form with the given prefix text.
void se_SendToReader(ePlayerNetID *speaker, ePlayerNetID *reader, tString const &line,
                     tColoredString const &legacy)
{
    int const client = reader->Owner();
    // Owner 0 is the server itself, which has already printed the line on its console. The range
    // test must come before sn_Connections is indexed.
    if (client == 0 || client > MAXCLIENTS || !sn_Connections[client].socket)
        return;
    tJUST_CONTROLLED_PTR<nMessage> m;
    if (se_chatHandlerClient.Supported(client))
        m = se_ServerControlledChatMessageConsole(speaker, line);
    else if (se_chatRelay.Supported(client))
        m = se_NewChatMessage(speaker, legacy);
    else
        m = se_OldChatMessage(se_BuildChatString(speaker, legacy));
    m->Send(client);
}
} // namespace

// ------------------------------------------------------------ display lines

void se_AppendChat(tColoredString &out, tString const &text)
{
    // A limit of 0 means no cut. Len() counts the terminating zero, hence the minus one: with a
    // limit of 80, a text with Len() above 160 is cut to 159 characters, which is again a stored
    // length of 160.
    if (sn_spamMaxLen != 0 && text.Len() > 2 * sn_spamMaxLen)
        out << text.SubStr(0, 2 * sn_spamMaxLen - 1);
    else
        out << text;
}

// Goes through the string version so that text in a message is cut at the same place as text in a
// display line.
void se_AppendChat(nMessage &m, tString const &text)
{
    tColoredString s;
    se_AppendChat(s, text);
    m << s;
}

tColoredString se_BuildChatString(ePlayerNetID const *speaker, tColoredString const &text)
{
    tColoredString s;
    s << se_NameOf(speaker) << se_SeparatorColor() << ": ";
    se_AppendChat(s, text);
    return s;
}

tColoredString se_BuildChatString(ePlayerNetID const *speaker, ePlayerNetID const *receiver,
                                  tColoredString const &text)
{
    tColoredString s;
    s << se_NameOf(speaker) << se_SeparatorColor() << " --> " << se_NameOf(receiver) << se_SeparatorColor()
      << ": ";
    se_AppendChat(s, text);
    return s;
}

tColoredString se_BuildChatString(eTeam *team, ePlayerNetID const *speaker, tColoredString const &text)
{
    tColoredString s;
    s << se_NameOf(speaker);
    if (team && speaker && team == speaker->CurrentTeam())
        s << se_SeparatorColor() << " --> " << se_OwnTeamMessage(team);
    else if (team)
        s << se_SeparatorColor() << " (" << se_TeamNameOf(speaker ? speaker->CurrentTeam() : nullptr)
          << se_SeparatorColor() << ") --> " << se_TeamNameOf(team);
    else
        s << se_SeparatorColor() << " --> " << tString(tOutput("$player_spectator_message"));
    s << se_SeparatorColor() << ": ";
    se_AppendChat(s, text);
    return s;
}

// ------------------------------------------------------------ messages

nMessage *se_NewChatMessage(ePlayerNetID const *speaker, tString const &text)
{
    nMessage *m = new nMessage(se_ChatDescriptor());
    *m << static_cast<unsigned short>(speaker ? speaker->ID() : 0);
    se_AppendChat(*m, text);
    return m;
}

// Unlike se_NewChatMessage, this writes the line uncut, so the caller must have limited the text
// already, as the se_BuildChatString functions do. Id 0 stands for no speaker; handle_chat_client
// reads the id and the line in this order.
nMessage *se_ServerControlledChatMessageConsole(ePlayerNetID const *speaker, tString const &line)
{
    nMessage *m = new nMessage(se_ChatClientDescriptor());
    *m << static_cast<unsigned short>(speaker ? speaker->ID() : 0);
    *m << line;
    return m;
}

// Adds the line break itself, so callers pass the line without one.
nMessage *se_OldChatMessage(tString const &line)
{
    return sn_ConsoleOutMessage(line + "\n");
}

void se_BroadcastChatLine(ePlayerNetID *speaker, tString const &line, tString const &text)
{
    // each form built once; every client is served from these
    tJUST_CONTROLLED_PTR<nMessage> full(se_ServerControlledChatMessageConsole(speaker, line));
    // Takes the bare text, since a relay client puts the speaker's name in front by itself;
    // passing line here would show the name twice.
    tJUST_CONTROLLED_PTR<nMessage> relay(se_NewChatMessage(speaker, text));
    tJUST_CONTROLLED_PTR<nMessage> legacy(se_OldChatMessage(line));
    for (int client = MAXCLIENTS; client > 0; --client)
    {
        if (!sn_Connections[client].socket)
            continue;
        if (se_chatHandlerClient.Supported(client))
            full->Send(client);
        else if (se_chatRelay.Supported(client))
            relay->Send(client);
        else
            legacy->Send(client);
    }
}

void se_BroadcastChat(ePlayerNetID *speaker, tString const &text)
{
    se_BroadcastChatLine(speaker, se_BuildChatString(speaker, tColoredString(text)), text);
}

void se_SendChatLine(ePlayerNetID *speaker, tString const &line, tString const &text, int client)
{
    // An unusable client number or a closed connection is ignored silently, before the number is
    // used as an index.
    if (client <= 0 || client > MAXCLIENTS || !sn_Connections[client].socket)
        return;
    tJUST_CONTROLLED_PTR<nMessage> m;
    if (se_chatHandlerClient.Supported(client))
        m = se_ServerControlledChatMessageConsole(speaker, line);
    else if (se_chatRelay.Supported(client))
        m = se_NewChatMessage(speaker, text);
    else
        m = se_OldChatMessage(line);
    m->Send(client);
}

// receiver is the player named in the line, reader the one who gets this copy. They differ when a
// copy goes to a player who may read along.
void se_SendPrivateMessage(ePlayerNetID *speaker, ePlayerNetID *receiver, ePlayerNetID *reader,
                           tString const &text)
{
    se_SendToReader(speaker, reader, se_BuildChatString(speaker, receiver, tColoredString(text)),
                    se_LegacyPrivate(receiver, text));
}

void se_SendTeamMessage(eTeam *team, ePlayerNetID *speaker, ePlayerNetID *reader, tString const &text)
{
    se_SendToReader(speaker, reader, se_BuildChatString(team, speaker, tColoredString(text)),
                    se_LegacyTeam(team, speaker, text));
}

void se_DisplayChatLocally(ePlayerNetID *speaker, tString const &text)
{
    if (!speaker || speaker->silenced || !se_enableChat)
        return;
    tColoredString s;
    s << *speaker << se_SeparatorColor() << ": " << text << "\n";
    con << s;
}

// ------------------------------------------------------------ checks

bool IsSilencedWithWarning(ePlayerNetID const *player)
{
    // A smaller number means more rights, so levels 0 and 1 can still speak while chat is off.
    // They still have to pass the check for their own silencing below.
    if (!se_enableChat && player->GetAccessLevel() >= 2)
    {
        sn_ConsoleOut(tOutput("$spam_protection_silenceall"), player->Owner());
        return true;
    }
    if (!player->silenced)
        return false;
    sn_ConsoleOut(tOutput(se_silenceDefault ? "$spam_protection_silenced_default" : "$spam_protection_silenced"),
                  player->Owner());
    return true;
}

eTeam *se_ChatTeamOf(ePlayerNetID const &player)
{
    if (player.CurrentTeam())
        return player.CurrentTeam();
    // Only a single invitation is unambiguous. With two or more there is no telling which team is
    // meant, and the player counts as a spectator.
    if (player.GetInvitations().size() == 1)
        return *player.GetInvitations().begin();
    return nullptr;
}

int se_ChatShoutMode(ePlayerNetID const &player)
{
    return se_ChatTeamOf(player) ? se_defaultShoutPlayer : se_defaultShoutSpectator;
}

bool se_CheckAccessLevelShout(ePlayerNetID const *player)
{
    // In mode 2 public talk is open to everyone and the level does not matter. In the other modes
    // the level must be at or below se_accessLevelShout, even for an explicit "/shout".
    if (se_ChatShoutMode(*player) == 2 || player->GetAccessLevel() <= se_accessLevelShout)
        return true;
    sn_ConsoleOut(tOutput("$access_level_shout_denied"), player->Owner());
    return false;
}

// ------------------------------------------------------------ delivery

void se_ChatShout(ePlayerNetID *player, tString const &text, eChatSpamTester &tester)
{
    if (!se_CheckAccessLevelShout(player))
        return;
    if (tester.Block())
        return;
    // the stored length counts the terminating zero
    if (text.Len() > sn_spamMaxLen + 2)
        return;
    if (IsSilencedWithWarning(player))
        return;

    // The broadcast reaches connected clients only, so the server's own console needs the separate
    // call after it.
    se_BroadcastChat(player, text);
    se_DisplayChatLocally(player, text);
    tOutput log;
    log << player->GetUserName() << " " << text;
    se_SaveToChatLog(log);
}

void se_ChatTeam(ePlayerNetID *player, tString const &text, eChatSpamTester &tester)
{
    eTeam *team = se_ChatTeamOf(*player);
    // At least 1, so that the divisions below cannot divide by zero.
    int const all = se_PlayerNetIDs.Len() > 0 ? se_PlayerNetIDs.Len() : 1;
    // The factor is the share of players the line is meant for: 3 humans in a team, with 12
    // entries in the list, give 0.25, and a spectator's line there counts 1/12. It has to be set
    // before Block() is called. The silence check is made only without a team, so a silenced
    // player can still talk to its team.
    if (team)
        tester.factor_ = team->NumHumanPlayers() / static_cast<float>(all);
    else
    {
        tester.factor_ = 1.0f / all;
        if (IsSilencedWithWarning(player))
            return;
    }
    if (tester.Block())
        return;

    // Filtered once, before the console line and the copies are made, so that all readers see the
    // same text.
    tColoredString said(text);
    if (se_filterColorTeam)
        said = tColoredString::RemoveColors(text.c_str());
    else if (se_filterDarkColorTeam)
        said = tColoredString::RemoveColors(text.c_str(), true);

    con << se_BuildChatString(team, player, said) << "\n";

    if (team)
    {
        for (int i = 0; i < team->NumPlayers(); ++i)
            if (ePlayerNetID *member = team->Player(i))
                se_SendTeamMessage(team, player, member, said);
        // The team's members were served above, so anyone with a team is skipped and nobody gets
        // the line twice. A speaker who is merely invited receives its own copy here, through the
        // invitation.
        for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        {
            ePlayerNetID *reader = se_PlayerNetIDs(i);
            if (!reader || reader->CurrentTeam())
                continue;
            // A player with exactly one invitation does not spy, whatever its level: it counts as
            // one of the inviting team and would otherwise read the talk of the others.
            bool const spy = !se_IsInvitedOnce(*reader) && reader->GetAccessLevel() <= se_accessLevelSpyTeam;
            bool const invited = reader->GetInvitations().count(team) > 0;
            if (spy || invited)
                se_SendTeamMessage(team, player, reader, said);
        }
    }
    else
    {
        for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        {
            ePlayerNetID *reader = se_PlayerNetIDs(i);
            // Players with exactly one invitation are left out, because their own plain lines go
            // to the inviting team and not to the spectators.
            if (reader && !reader->CurrentTeam() && !se_IsInvitedOnce(*reader))
                se_SendTeamMessage(nullptr, player, reader, said);
        }
    }
}

ePlayerNetID *se_FindPlayerInChatCommand(ePlayerNetID *speaker, std::istream &s)
{
    tString name;
    s >> name;
    return ePlayerNetID::FindPlayerByName(name, speaker, true);
}

void se_ChatMsg(ePlayerNetID *player, std::istream &s, eChatSpamTester &tester)
{
    if (tester.Block())
        return;
    ePlayerNetID *receiver = se_FindPlayerInChatCommand(player, s);
    if (!receiver)
        return;
    // Reading the name stops at the blank behind it, and ReadLine would take that blank into the
    // text. The test of good() ends the loop when nothing follows the name.
    while (s.good() && (s.peek() == ' ' || s.peek() == '\t'))
        s.get();
    tString text;
    text.ReadLine(s);

    tColoredString line = se_BuildChatString(player, receiver, tColoredString(text));
    line << "\n";
    // Two players without a team compare equal too. Silencing therefore stops private lines across
    // teams, but not within a team or among the teamless.
    bool const sameTeam = receiver->CurrentTeam() == player->CurrentTeam();
    if (!sameTeam && IsSilencedWithWarning(player))
        return;

    con << line;
    // The speaker's echo. When the receiver sits at the same client, this echo already shows the
    // line there, so the next step sends no second copy.
    sn_ConsoleOut(tOutput(tString(line)), player->Owner());
    if (receiver->Owner() != player->Owner())
        se_SendPrivateMessage(player, receiver, receiver, text);
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *reader = se_PlayerNetIDs(i);
        if (reader && reader != player && reader != receiver && reader->GetAccessLevel() <= se_accessLevelSpyMsg)
            se_SendPrivateMessage(player, receiver, reader, text);
    }
}

void se_ChatMe(ePlayerNetID *player, std::istream &s, eChatSpamTester &tester)
{
    // Block() stands last, so a line refused for its level or for silencing never reaches the spam
    // check.
    if (!se_CheckAccessLevelShout(player) || IsSilencedWithWarning(player) || tester.Block())
        return;
    tString text;
    text.ReadLine(s);

    tColoredString line;
    line << se_White() << "* " << *player << se_SeparatorColor() << " ";
    se_AppendChat(line, text);
    line << se_White() << " *";
    // Relay clients put the name in front themselves, so this form leaves it out. Ann's "/me
    // waves" becomes "* Ann waves *" as a display line and "Ann: *waves*" for a relay client.
    tColoredString relay;
    relay << se_White() << "*" << se_SeparatorColor();
    se_AppendChat(relay, text);
    relay << se_White() << "*";

    se_BroadcastChatLine(player, line, relay);
    con << line << "\n";
    tOutput log;
    log << player->GetUserName() << " /me " << text;
    se_SaveToChatLog(log);
}

// ------------------------------------------------------------ commands

void handle_command_intercept(ePlayerNetID *player, tString const &command, std::istream &s,
                              tString const &line)
{
    // The stream already stands behind the command and its blanks, so this reads just the
    // arguments. The ladder line gets the command in lower case, while the console shows the line
    // as typed.
    tString arguments;
    arguments.ReadLine(s);
    se_ladderCommand << command << player->GetUserName() << arguments;
    se_ladderCommand.write();
    con << "[cmd] " << player->GetUserName() << ": " << line << "\n";
}

void se_ChatCommand(ePlayerNetID *player, tString const &command, std::istream &s, tString const &line,
                    eChatSpamTester &tester)
{
    if (command == "/me")
    {
        tester.type_ = eChatMessageType_Emote;
        // Drops "/me " (4 characters) so that the spam check judges only the speech: "/me hi"
        // becomes "hi". The minimum keeps the start inside the text for a bare "/me", which has
        // only 3.
        tester.say_ = tester.say_.SubStr(std::min(4, tester.say_.VisibleLen()));
        se_ChatMe(player, s, tester);
    }
    else if (command == "/team")
    {
        tester.type_ = eChatMessageType_Team;
        tString text;
        text.ReadLine(s);
        se_ChatTeam(player, text, tester);
    }
    else if (command == "/shout")
    {
        // The same for "/shout " with its 7 characters. type_ is left as the tester was built, so
        // the line is judged like a plain one.
        tester.say_ = tester.say_.SubStr(std::min(7, tester.say_.VisibleLen()));
        tString text;
        text.ReadLine(s);
        se_ChatShout(player, text, tester);
    }
    else if (command == "/msg")
    {
        tester.type_ = eChatMessageType_Private;
        se_ChatMsg(player, s, tester);
    }
    else
    {
        tester.type_ = eChatMessageType_Command;
        se_ChatCommandOther(player, command, s, line, tester);
    }
}

// The commands that are not speech go through the command table; a word
// that is none of its words is unknown.
void se_ChatCommandOther(ePlayerNetID *player, tString const &command, std::istream &s, tString const &line,
                         eChatSpamTester &tester)
{
    // When the table returns false, the stream must still hold the arguments, because the
    // intercept below reads them from it.
    if (se_ChatCommandTable(player, command, s, tester))
        return;
    if (se_interceptUnknownCommands)
        handle_command_intercept(player, command, s, line);
    else
        sn_ConsoleOut(tOutput("$chat_command_unknown", st_ColorCodesShown(command)), player->Owner());
}

// ------------------------------------------------------------ arrival

void handle_chat(nMessage &m)
{
    // Reads in the order in which se_NewChatMessage writes: first the speaker's id, then the text.
    unsigned short id = 0;
    m.Read(id);
    tColoredString say;
    m >> say;

    // The cast gives null when the id belongs to something other than a player. The counted
    // pointer holds on to the player while the commands below run.
    tJUST_CONTROLLED_PTR<ePlayerNetID> player(dynamic_cast<ePlayerNetID *>(nNetObject::ObjectDangerous(id)));
    if (player)
        player->lastActivity = se_ChatNow();

    // Clients only show the line. Everything below, from the checks to the routing, is the
    // server's work.
    if (sn_GetNetState() != nSERVER)
    {
        if (player)
            se_DisplayChatLocally(player, say);
        return;
    }
    if (!player)
        return;
    // the line is printed on the console and written to logs: a line break
    // or control byte from a client must not start a line of its own there
    say.NetFilter();

    // commands that "/admin" runs later inherit the speaker's level
    tCurrentAccessLevel level(player->GetAccessLevel(), true);

    // The id is the sender's own claim, so it is compared with the connection the message came
    // from: a client may speak only for its own players.
    if (m.SenderID() != player->Owner())
    {
        nNetObject::Cheater(m.SenderID());
        nReadError(true);
    }

    // Built after NetFilter, so the spam check judges the text in the form that will be delivered.
    eChatSpamTester tester(*player, say);

    if (say.StartsWith("/"))
    {
        std::istringstream s(say.c_str());
        tString command;
        s >> command;
        // Makes the command independent of case: "/MSG  Bob hi" gives "/msg", and after the loop
        // the stream stands at "Bob hi". say itself keeps the typed form.
        tToLower(command);
        while (s.good() && (s.peek() == ' ' || s.peek() == '\t'))
            s.get();
        // Asked before the built-in commands, so a listed word goes to the scripts even when it is
        // one of them, such as "/me". The word is in lower case by now, and the setting has to
        // list it that way.
        if (se_interceptCommands.StrPos(command) >= 0)
            handle_command_intercept(player, command, s, say);
        else
            se_ChatCommand(player, command, s, say, tester);
        return;
    }

    // Mode 1 decides by level: if se_accessLevelShout were 10, a plain line from level 5 would be
    // public and one from level 20 would go to the team. Any mode other than 1 and 2 means team
    // talk.
    int const mode = se_ChatShoutMode(*player);
    bool const shout = mode == 2 || (mode == 1 && player->GetAccessLevel() <= se_accessLevelShout);
    if (shout)
        se_ChatShout(player, say, tester);
    else
        se_ChatTeam(player, say, tester);
}

void handle_chat_client(nMessage &m)
{
    if (sn_GetNetState() == nSERVER)
        return;
    unsigned short id = 0;
    m.Read(id);
    tColoredString line;
    m >> line;
    ePlayerNetID *speaker = dynamic_cast<ePlayerNetID *>(nNetObject::ObjectDangerous(id));
    // The line already contains the name, so the speaker is looked up only to respect local
    // silencing. A line whose id yields no player is not shown.
    if (speaker && !speaker->silenced && se_enableChat)
        con << line << "\n";
}

// ------------------------------------------------------------ local speech

ePlayerNetID *se_GetLocalPlayer()
{
    for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (p && p->Owner() == sn_myNetID)
            return p;
    }
    return nullptr;
}

// On a server the line goes out directly, without the command parsing and checks of handle_chat,
// so a leading "/" is spoken as text. A client only sends; it shows nothing here, because the
// server's copy comes back through the message handlers.
void ePlayerNetID::Chat(tString const &said)
{
    tString text(said);
    text.NetFilter();
    switch (sn_GetNetState())
    {
    case nSERVER:
        se_BroadcastChat(this, text);
        se_DisplayChatLocally(this, text);
        break;
    case nCLIENT:
    {
        tJUST_CONTROLLED_PTR<nMessage> m(se_NewChatMessage(this, text));
        m->BroadCast();
        break;
    }
    default:
        se_DisplayChatLocally(this, text);
        break;
    }
}

namespace
{
void se_Say(std::istream &s)
{
    tString text;
    text.ReadLine(s);
    // A server speaks without a player, under a red "Admin" in place of a name. Elsewhere the
    // first local player speaks, and without one the text is dropped.
    if (sn_GetNetState() == nSERVER)
    {
        tColoredString line;
        line << tColoredString::ColorString(1, 0, 0) << "Admin" << se_SeparatorColor() << ": " << text << "\n";
        sn_ConsoleOut(tOutput(tString(line)));
        return;
    }
    if (ePlayerNetID *p = se_GetLocalPlayer())
        p->Chat(text);
}

tConfItemFunc se_sayConf("SAY", &se_Say);
} // namespace
