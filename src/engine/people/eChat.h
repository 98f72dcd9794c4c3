#ifndef VX_ECHAT_H
#define VX_ECHAT_H

// Chat: lines typed by players arrive as message 200 "Chat", are checked and
// go to everyone, to a team or to one player, each client receiving the
// newest form it understands: 203 "Chat Client" (the complete display line),
// the relay form of 200 (speaker and bare text; the client builds the line)
// or, for the oldest clients, plain console text. Every delivered line is
// printed on the server console; public lines and emotes also go to the
// ladder log ("CHAT") and the chat log. Lines beginning with "/" are chat
// commands.

#include <iosfwd>

#include "tString.h"

class eChatSpamTester;
class eTeam;
class ePlayerNetID;
class nMessage;
class tOutput;

// "ENABLE_CHAT", "DEFAULT_SHOUT_PLAYER", "DEFAULT_SHOUT_SPECTATOR",
// "FILTER_COLOR_TEAM", "FILTER_DARK_COLOR_TEAM", "INTERCEPT_COMMANDS",
// "INTERCEPT_UNKNOWN_COMMANDS"
extern bool se_enableChat;
extern int se_defaultShoutPlayer;
extern int se_defaultShoutSpectator;
extern bool se_filterColorTeam;
extern bool se_filterDarkColorTeam;
extern tString se_interceptCommands;
extern bool se_interceptUnknownCommands;

// message handlers of 200 and 203
void handle_chat(nMessage &m);
void handle_chat_client(nMessage &m);

// the team that stands in for the player's team in chat: its own, or the
// one team that invited it; null when neither
eTeam *se_ChatTeamOf(ePlayerNetID const &player);
// the routing mode of a plain line (0 team, 1 by rights, 2 public)
int se_ChatShoutMode(ePlayerNetID const &player);

// display lines
tColoredString se_BuildChatString(ePlayerNetID const *speaker, tColoredString const &text);
tColoredString se_BuildChatString(ePlayerNetID const *speaker, ePlayerNetID const *receiver,
                                  tColoredString const &text);
tColoredString se_BuildChatString(eTeam *team, ePlayerNetID const *speaker, tColoredString const &text);
// the text cut to twice "SPAM_MAXLEN" (stored length) when that is not 0
void se_AppendChat(nMessage &m, tString const &text);
void se_AppendChat(tColoredString &out, tString const &text);

// message builders; the caller sends and releases
nMessage *se_NewChatMessage(ePlayerNetID const *speaker, tString const &text);
nMessage *se_ServerControlledChatMessageConsole(ePlayerNetID const *speaker, tString const &line);
nMessage *se_OldChatMessage(tString const &line);

void se_BroadcastChat(ePlayerNetID *speaker, tString const &text);
void se_BroadcastChatLine(ePlayerNetID *speaker, tString const &line, tString const &text);
void se_SendChatLine(ePlayerNetID *speaker, tString const &line, tString const &text, int client);
void se_SendPrivateMessage(ePlayerNetID *speaker, ePlayerNetID *receiver, ePlayerNetID *reader,
                           tString const &text);
void se_SendTeamMessage(eTeam *team, ePlayerNetID *speaker, ePlayerNetID *reader, tString const &text);
void se_DisplayChatLocally(ePlayerNetID *speaker, tString const &text);

// public, team, private and emote lines with their checks
void se_ChatShout(ePlayerNetID *player, tString const &text, eChatSpamTester &tester);
void se_ChatTeam(ePlayerNetID *player, tString const &text, eChatSpamTester &tester);
void se_ChatMsg(ePlayerNetID *player, std::istream &s, eChatSpamTester &tester);
void se_ChatMe(ePlayerNetID *player, std::istream &s, eChatSpamTester &tester);

bool IsSilencedWithWarning(ePlayerNetID const *player);
bool se_CheckAccessLevelShout(ePlayerNetID const *player);

// a chat command line goes to the scripts: "COMMAND" ladder line
void handle_command_intercept(ePlayerNetID *player, tString const &command, std::istream &s,
                              tString const &line);
// the chat commands: speech forms here, the rest through se_ChatCommandOther
void se_ChatCommand(ePlayerNetID *player, tString const &command, std::istream &s, tString const &line,
                    eChatSpamTester &tester);
// the commands that are not speech; unknown words are refused or, with
// "INTERCEPT_UNKNOWN_COMMANDS", go to the scripts
void se_ChatCommandOther(ePlayerNetID *player, tString const &command, std::istream &s,
                         tString const &line, eChatSpamTester &tester);

// the player given by the next word of a chat command; tells the speaker
// when there is none
ePlayerNetID *se_FindPlayerInChatCommand(ePlayerNetID *speaker, std::istream &s);

// the first player of this machine
ePlayerNetID *se_GetLocalPlayer();

// The chatting state (eChatState.cpp): "PLAYER_CHAT_WAIT_MAX",
// "PLAYER_CHAT_WAIT_FRACTION", "PLAYER_CHAT_WAIT_SINGLE",
// "PLAYER_CHAT_WAIT_TEAMLEADER", "HISTORY_SIZE_CHAT",
// "ALLOW_CONTROL_DURING_CHAT"
extern float se_chatWaitMax;
extern float se_chatWaitFraction;
extern bool se_chatWaitSingle;
extern bool se_chatWaitTeamLeader;
extern int se_chatHistorySize;
extern bool se_allowControlDuringChat;
// the chat prompt of a game client (a deferred call)
void do_chat();

#endif
