#ifndef VX_NKRAWALL_H
#define VX_NKRAWALL_H

// The part of the authentication code the login handshake carries: the
// 16-byte login salt and the list of password-hash methods this program
// supports.

#include <iosfwd>
#include <vector>

#include "nObserver.h"
#include "tLocale.h"
#include "tString.h"

class nMessage;
class nNetObject;

class nKrawall
{
public:
    // 16 bytes; the login handshake uses it as the login salt
    struct nScrambledPassword
    {
        unsigned char content[16];
        nScrambledPassword();
        unsigned char &operator[](int i) { return content[i]; }
        unsigned char operator[](int i) const { return content[i]; }
        bool operator==(const nScrambledPassword &other) const;
        bool operator!=(const nScrambledPassword &other) const { return !(*this == other); }
    };

    // 8 words: bytes 14 (low half) and 15 (high half) first, down to 0 and 1
    static void WriteScrambledPassword(const nScrambledPassword &password, nMessage &message);
    static void ReadScrambledPassword(nMessage &message, nScrambledPassword &password);
    // bytes 15 down to 0 from the program's random generator
    static void RandomSalt(nScrambledPassword &salt);

    // As text: the 16 bytes as decimal numbers separated by blanks. Reading
    // sets the stream's fail bit (and leaves password unchanged) unless 16
    // numbers from 0 to 255 follow.
    static void WriteScrambledPassword(const nScrambledPassword &password, std::ostream &s);
    static void ReadScrambledPassword(std::istream &s, nScrambledPassword &password);

    // Splits a login name at its last "@": user before it, authority after
    // it; without "@" the user is the whole text and the authority empty.
    static void SplitUserName(const tString &full, tString &user, tString &authority);

    // What the authentication asks of the local user for a password.
    struct nPasswordRequest
    {
        tString method;  // "md5" or "bmd5"
        tString prefix;
        tString suffix;
        tString message;
        bool failureOnLastTry = false;
    };

    // The local user's answer.
    struct nPasswordAnswer
    {
        nScrambledPassword scrambled;
        tString username;
        tString serverAddress;
        bool aborted = false;
        bool automatic = false; // given from a stored password without asking
    };

    // The outcome of one login check.
    struct nCheckResult
    {
        tString username;
        tString authority;
        bool success = false;
        tOutput error;
        std::vector<tString> blurb; // extra reply lines of the authority, in order
        int accessLevel = 19;      // 15 for a successful remote check, 12 for a local account
        nObserverPtr<nNetObject> user; // the player; null once it is gone
        bool aborted = false;
        bool automatic = false;
    };

    class nMethod
    {
    public:
        // each supported method preceded by a comma and a blank
        // (", md5, bmd5" with the defaults), blacklisted ones left out
        static tString SupportedMethods();
    };
};

// "HASH_METHOD_BLACKLIST"
extern tString sn_hashMethodBlacklist;

#endif
