#ifndef VX_NKRAWALL_H
#define VX_NKRAWALL_H

// Password hashing for logins, the local accounts and the password check.
//
// Players prove a password without sending it: the server sends a random
// salt and names a hash method, the client hashes its password by that
// method, mixes in the salt and returns the 16-byte result; the server
// compares it with its own computation (local accounts) or has an
// authentication authority compare it.
//
// The complete answer a client sends for password P, user U, method M, salt
// S and server address A: h = method hash of P (U for "%u" in the method's
// prefix and suffix); S' = S for "bmd5", else MD5(S + plain hash of A);
// answer = MD5(h + S').
//
// Everything here except the account commands and the functions that read
// the live settings (marked "main thread") touches only its arguments and
// may run on a login thread; such code takes an nSettings snapshot instead.

#include <atomic>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "nObserver.h"
#include "tLocale.h"
#include "tString.h"

class nMessage;
class nNetObject;

class nKrawall
{
public:
    // 16 bytes: an MD5 digest or a salt
    struct nScrambledPassword
    {
        unsigned char content[16];
        nScrambledPassword();
        unsigned char &operator[](int i) { return content[i]; }
        unsigned char operator[](int i) const { return content[i]; }
        bool operator==(const nScrambledPassword &other) const;
        bool operator!=(const nScrambledPassword &other) const { return !(*this == other); }
        // overwrites the bytes (a hash of a password is not left behind)
        void Clear();
    };

    // 8 words: bytes 14 (low half) and 15 (high half) first, down to 0 and 1
    static void WriteScrambledPassword(const nScrambledPassword &password, nMessage &message);
    static void ReadScrambledPassword(nMessage &message, nScrambledPassword &password);

    // As text: bytes 15 down to 0 as decimal numbers, each followed by a
    // blank. Reading sets the stream's fail bit (and leaves password
    // unchanged) unless 16 numbers from 0 to 255 follow.
    static void WriteScrambledPassword(const nScrambledPassword &password, std::ostream &s);
    static void ReadScrambledPassword(std::istream &s, nScrambledPassword &password);

    // bytes 0 to 15 as 32 lower-case hexadecimal digits
    static tString EncodeScrambledPassword(const nScrambledPassword &password);
    // the URL form of a text: blank "+", letters and digits kept, other
    // ASCII "%XX", bytes from 128 read as Latin-1 and written as their two
    // UTF-8 bytes "%XX%XX"
    static tString EncodeString(const tString &text);

    static bool ArePasswordsEqual(const nScrambledPassword &a, const nScrambledPassword &b);

    // "bmd5": MD5 of the password's bytes and one zero byte
    static void BrokenScramblePassword(const tString &password, nScrambledPassword &out);
    // MD5 of the text converted from Latin-1 to UTF-8
    static void ScramblePassword(const tString &text, nScrambledPassword &out);
    // MD5 of the 16 hash bytes followed by the 16 salt bytes
    static void ScrambleWithSalt2(const nScrambledPassword &hash, const nScrambledPassword &salt,
                                  nScrambledPassword &out);
    // 16 bytes from the operating system's random source
    static void RandomSalt(nScrambledPassword &salt);

    // The settings the hashing reads, taken at one moment on the main thread
    // so that login threads never read the live settings.
    struct nSettings
    {
        tString hashMethodBlacklist; // "HASH_METHOD_BLACKLIST"
        tString md5Prefix;           // "MD5_PREFIX"
        tString md5Suffix;           // "MD5_SUFFIX"
        // main thread
        static nSettings Current();
    };

    // the context of one hash: the user name that replaces "%u"
    struct nScrambleInfo
    {
        tString username;
        explicit nScrambleInfo(const tString &user = tString()) : username(user) {}
    };

    class nMethod
    {
    public:
        nMethod() : name("bmd5") {}
        nMethod(const tString &name, const tString &prefix, const tString &suffix);
        // prefix and suffix from an authority's answer: a word "prefix" (any
        // case) takes the rest of its line, so does "suffix"; other words
        // are skipped
        nMethod(const tString &name, std::istream &answer);

        static bool Equal(const nMethod &a, const nMethod &b);

        // the method hash of the password ("bmd5" ignores prefix and suffix)
        void ScramblePassword(const nScrambleInfo &info, const tString &password, nScrambledPassword &out) const;
        // The salted hash. False (and 16 zero bytes) when the method is not
        // supported: such a value must never be compared with an answer.
        bool ScrambleWithSalt(const nScrambleInfo &info, const nScrambledPassword &hash,
                              const nScrambledPassword &salt, nScrambledPassword &out,
                              const nSettings &settings) const;
        // binds the salt to the server address (not for "bmd5")
        void ScrambleSalt(nScrambledPassword &salt, const tString &serverAddress) const;

        // Each supported method preceded by a comma and a blank except the
        // first (with the defaults "md5, bmd5"); blacklisted ones left out.
        static tString SupportedMethods(const nSettings &settings);
        static tString SupportedMethods(); // main thread
        static bool IsSupported(const tString &method, const nSettings &settings);
        // the first supported method in both lists; "" when none
        static tString BestMethod(const tString &a, const tString &b, const nSettings &settings);
        static tString BestMethod(const tString &a, const tString &b); // main thread
        // the first local method that is supported and in the list
        static bool BestLocalMethod(const tString &list, nMethod &out, const nSettings &settings);
        static bool BestLocalMethod(const tString &list, nMethod &out); // main thread
        // "md5" (with "MD5_PREFIX" and "MD5_SUFFIX"), then "bmd5"
        static std::vector<nMethod> LocalMethods(const nSettings &settings);

        // prefix with "%u" replaced by the user ("%" at the end stays as "%"
        // and one byte 0xFF)
        static tString Rewrite(const tString &text, const nScrambleInfo &info);

        tString name;
        tString prefix;
        tString suffix;
    };

    // Splits a login name at its last "@": user before it, authority after
    // it; without "@" the user is the whole text and the authority empty.
    static void SplitUserName(const tString &full, tString &user, tString &authority);
    // the authority up to its first "/" at position 1 or later
    static void SplitBaseAuthorityName(const tString &authority, tString &base);
    // whether authority a may vouch for names of authority b: equal, or equal
    // base names
    static bool CanClaim(tString a, tString b);

    // What the authentication asks of the local user for a password.
    struct nPasswordRequest
    {
        tString method = "bmd5";
        tString prefix;
        tString suffix;
        tString message;
        tString username;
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

    // A localised text built without the language table, which only the
    // main thread may use: language identifiers and their parameters are kept
    // as plain text and become a tOutput on the main thread. The parameters
    // and literals are plain text: their "0x" are shown as "#", never taken
    // for colour codes.
    class nErrorText
    {
    public:
        // replaces the text with a language entry ("$name") or a literal
        void Set(const char *text, std::vector<tString> params = {});
        // adds one
        void Append(const char *text, std::vector<tString> params = {});
        bool Empty() const { return parts_.empty(); }
        // main thread
        tOutput ToOutput() const;

    private:
        struct Part
        {
            std::string text;
            std::vector<tString> params;
        };
        std::vector<Part> parts_;
    };

    // The outcome of one password check.
    struct nCheckResultBase
    {
        tString username;
        tString authority;
        bool success = false;
        nErrorText errorText;
        std::vector<tString> blurb; // extra reply lines of the authority, in order
        int accessLevel = 19;      // 15 remote, 12 user account, 8 team account
    };

    // The outcome of one login as the result callback receives it.
    struct nCheckResult : public nCheckResultBase
    {
        tOutput error;                 // the error text (main thread)
        nObserverPtr<nNetObject> user; // the player; null once it is gone
        bool aborted = false;
        bool automatic = false;
    };

    // The inputs of a check.
    struct nPasswordCheckData
    {
        tString fullAuthority;   // the authority to ask
        nMethod method;          // the method the server asked for
        nScrambledPassword salt; // as sent to the client
        nScrambledPassword hash; // the client's answer
        tString serverAddress;   // the server address as the client saw it
        nSettings settings;      // the settings in force when the login began
        // whether the authority may lie on a loopback, private or link-local
        // address
        bool internalAuthorityAllowed = false;
        // the address of the client machine that logs in, whose share of
        // the lookup places its queries take
        std::string clientMachine;
    };

    // Fetches "http://" + authority + authorityPath + query (query starts with "?"):
    // the body (at most maxBytes) goes to out; returns the HTTP status, or
    // one of the failures below when no answer came. One overall deadline
    // (fetchDeadline seconds) bounds the whole query. The query is a
    // client's: machine is the address of the client machine it is for.
    static int FetchURL(const tString &authority, const char *query, std::ostream &out, int maxBytes,
                        bool internalAllowed, std::string const &machine);
    enum FetchFailure
    {
        fetchUnreached = -1,     // refused, no address, or no HTTP answer
        fetchInternal = -2,      // every address internal, and those not allowed
        fetchNoLookupPlace = -3, // no lookup place came free in time
        fetchLookupSlow = -4,    // the host-name lookup did not answer in time
        fetchConnectSlow = -5,   // the connection was not accepted in time
        fetchNoAnswer = -6       // connected, but no answer came in time
    };
    // The language identifier that tells a failure (below 0) of FetchURL;
    // its one parameter is the authority.
    static char const *FetchFailureText(int status);
    static float fetchDeadline;
    // Once true, every authority query ends within a tenth of a second and
    // none begins: the program ends, and no login waits for its authority.
    static std::atomic<bool> fetchesCancelled;
    // the path every authority query goes to
    static char const *const authorityPath;
    // whether the address lies in a range of the special-purpose address
    // registries (loopback, private, link-local, documentation, benchmarking,
    // shared, reserved ...) or is multicast: never an authority's
    static bool IsInternalAddress(const struct sockaddr *address);

    // Runs one check and fills result (its user name and authority set on
    // entry). Local accounts (empty authority) are read here, so a local
    // check runs on the main thread; a remote one may block and runs on a
    // login thread.
    static void CheckScrambledPassword(nCheckResultBase &result, const nPasswordCheckData &data);
};

// ---------------------------------------------------------------------------
// local accounts (main thread)

struct nLogin
{
    tString authority; // empty for a user account, "L_TEAM_" + team for a team
    std::map<tString, nKrawall::nScrambledPassword> hashes; // by method name
    int accessLevel = 12;
    tString plainPassword; // only when some method could not be hashed ahead
};

typedef std::map<tString, nLogin> nLoginMap;
nLoginMap &sn_UserAccounts();
nLoginMap &sn_TeamAccounts();

// The account for a user name: the user accounts by the whole name, else
// the team account with the longest name that begins the user name (only
// the whole name with wholeName set). Null when none; map tells where.
nLogin *sn_FindLoginIterator(const tString &name, nLoginMap *&map, bool wholeName);

// The commands "LOCAL_USER", "LOCAL_TEAM" and "USER_REMOVE" with their
// arguments.
void sn_ReadPassword(std::istream &s);
void sn_ReadTeamPassword(std::istream &s);
void sn_ReadPasswordRemove(std::istream &s);

// "HASH_METHOD_BLACKLIST", "MD5_PREFIX", "MD5_SUFFIX"
extern tString sn_hashMethodBlacklist;
extern tString sn_md5Prefix;
extern tString sn_md5Suffix;

#endif
