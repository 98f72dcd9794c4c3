#ifndef VX_EAUTHREQUEST_H
#define VX_EAUTHREQUEST_H

// Login requests: the forms of login names, the stored-password table of the
// client side with its configuration line "PASSWORD", and message 204
// "AuthWanted" by which a client tells the server that a player wishes to
// log in.
//
// A login name is a user name, "@" and an authority (split at the last "@";
// an empty authority means a local account). In configuration keys, logs and
// announcements it appears escaped:
//
//     se_EscapeName("0xff0000 a:b", false)   ->  "0\xff0000\_a\:b"
//     se_UnEscapeName("0\xff0000\_a\:b")     ->  "0xff0000 a:b"

#include <vector>

#include "eNameFilter.h" // se_EscapeName, se_UnauthenticatedUserName
#include "nKrawall.h"
#include "tString.h"

class nDescriptor;
class nMessage;

// Undoes se_EscapeName (eNameFilter.h): a backslash takes the next byte literally ("_" stands
// for a blank), "%" and two hexadecimal digits give that byte, other bytes
// are copied. A backslash at the very end is dropped; a "%" not followed by
// two hexadecimal digits is copied as it stands; a byte 0 is dropped.
tString se_UnEscapeName(tString const &text);

// The text after the first "@", or the whole text when there is none.
tString se_GetAuthorityFromGid(tString const &id);

// ---------------------------------------------------------------------------
// message 204 "AuthWanted" (client to server, only from logged-in clients):
// the player's object id (16 bits), the wish (bool), the offered login name.

nDescriptor &se_LoginWantedDescriptor();

struct eLoginWish
{
    unsigned short playerID = 0;
    bool wanted = false;
    tString loginName;
};

// Fills a message of type 204.
void se_WriteLoginWish(nMessage &message, eLoginWish const &wish);
// Reads the fields in order; a short message ends the handling (nIgnore).
void se_ReadLoginWish(nMessage &message, eLoginWish &wish);

// ---------------------------------------------------------------------------
// stored passwords (client side)

struct eStoredPassword
{
    tString user;
    tString methodKey; // method, "|", prefix, "|", suffix
    nKrawall::nScrambledPassword password;
    bool onDisk = false; // written to "user.cfg"
};

// The table, in the order records were added.
std::vector<eStoredPassword> &se_StoredPasswords();

// "PASSWORD_STORAGE": -1 do not keep typed passwords, 0 keep them for the
// run, 1 keep them and write them to "user.cfg".
extern int se_PasswordStorageMode;

// Empties the table, saves the configuration and shows the message
// "$network_opts_deletepw_complete".
void se_DeletePasswords();

// The key a stored password is filed under: method, "|", prefix, "|", suffix.
tString se_PasswordMethodKey(nKrawall::nPasswordRequest const &request);

// Answers the authentication's question for a password (client side): from
// a stored record for the answer's user name and the method key, marked
// automatic. A request after a failed attempt, or one without a stored
// record, would have to ask the user, which this program cannot: the answer
// is aborted. A method other than "md5" and "bmd5" aborts as well.
void se_PasswordCallback(nKrawall::nPasswordRequest const &request, nKrawall::nPasswordAnswer &answer);

// Whether any record is written to "user.cfg" (which then stays owner-only).
bool se_StoredPasswordsOnDisk();

#endif
