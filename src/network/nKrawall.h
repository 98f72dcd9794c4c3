#ifndef VX_NKRAWALL_H
#define VX_NKRAWALL_H

// The part of the authentication code the login handshake carries: the
// 16-byte login salt and the list of password-hash methods this program
// supports.

#include "tString.h"

class nMessage;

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
