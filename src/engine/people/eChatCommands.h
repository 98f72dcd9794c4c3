#ifndef VX_ECHATCOMMANDS_H
#define VX_ECHATCOMMANDS_H

// Chat commands: the table of command words a chat line beginning with "/"
// may start with (after the speech forms of the chat code), the player and
// team listings, help topics and team management from chat.

#include <iosfwd>
#include <map>
#include <utility>

#include "tString.h"

class eChatSpamTester;
class ePlayerNetID;
class eTeam;
class tColoredString;

// "PLAYER_LIST_HIDDEN_PLAYER_PREFIX", "HELP_INTRODUCTORY_BLURB"
extern tString se_playerListHiddenPlayerPrefix;
extern tString se_helpIntroductoryBlurb;

// Runs the command word (lower case) with the rest of the line in s; false
// when the word is none of the table's, which the caller answers.
bool se_ChatCommandTable(ePlayerNetID *player, tString const &command, std::istream &s, eChatSpamTester &tester);

// Console text to the requester's client, or the console without one.
void se_SendTo(tString const &text, ePlayerNetID *requester);

// "/players" and "PLAYERS": the rest of the line is a search text.
void se_ListPlayers(ePlayerNetID *requester, std::istream &s, tString const &command);
// the last lines of chatters who left (at most 3, newest first)
void se_ListPastChatters(ePlayerNetID *requester);

// "/help": the topic read from s, for reader (from requester)
void se_Help(ePlayerNetID *requester, ePlayerNetID *reader, std::istream &s);

// Help topics by name; a name's parent is the part before its last "_".
class eHelpTopic
{
public:
    typedef std::map<tString, std::pair<tString, tString>> Map;
    static Map &GetHelpTopics();
    static void listTopics(tColoredString &out, tString const &prefix);
    static void printTopic(tColoredString &out, tString const &topic);
    static void addHelpTopic(std::istream &s);
    static void removeHelpTopic(std::istream &s);
};

// Team management from chat.
bool se_CanManageTeam(ePlayerNetID *player);
void se_Lock(tString const &command, ePlayerNetID *player, bool lock);
void se_Invite(tString const &command, ePlayerNetID *player, std::istream &s,
               void (eTeam::*operation)(ePlayerNetID *));

// "/vote" and "/callvote": handed to the votes (eVoter::HandleChat).
void se_VoteFromChat(ePlayerNetID *player, std::istream &s);

#endif
