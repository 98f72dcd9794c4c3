#ifndef VX_EAUTHREQUESTPLAYER_H
#define VX_EAUTHREQUESTPLAYER_H

// The login road of players: wishes from clients (message 204) and from
// "/login", the request to the authentication, its result, and logging in
// and out.
//
//     se_LoginFromChat(player, "@forum");   // "/login @forum"
//     ... the result arrives through se_LoginResult ...
//     se_DeAuthenticate(player, nullptr);   // "/logout"

#include "nKrawall.h"
#include "tAccessLevel.h"
#include "tString.h"

class ePlayerNetID;
class nMessage;

// Server handler of message 204 "AuthWanted".
void se_LoginWanted(nMessage &message);

// "/login [text]" of a player: the login name is composed from the text
// (a text with "@" replaces a wished name; otherwise the user name, "@"
// and the text), and the login is requested unless the name is banned.
void se_LoginFromChat(ePlayerNetID &player, tString const &text);

// Starts a login when the player wishes one; a wish that could not start
// stays and is retried by se_RequestScheduledLogins.
void se_RequestLogin(ePlayerNetID *player);
// se_RequestLogin for every player, last to first.
void se_RequestScheduledLogins();

// The outcome of a login check (installed as the result callback of the
// authentication at start-up).
void se_LoginResult(nKrawall::nCheckResult const &result);

// Logs the player in with the login name and the level the check granted,
// adjusted by the user configuration; admin is the operator of "/op".
void se_Authenticate(ePlayerNetID &player, tString const &loginName, tAccessLevel level,
                     ePlayerNetID const *admin = nullptr);
// Logs the player out; admin is the operator of "/deop".
void se_DeAuthenticate(ePlayerNetID &player, ePlayerNetID const *admin = nullptr);

#endif
