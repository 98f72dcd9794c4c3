#ifndef VX_NAUTHENTICATION_H
#define VX_NAUTHENTICATION_H

// The login process. A player names a user and an authority; the server
// runs one login per client machine: it learns from the authority (or from
// its local accounts when the authority is empty) which hash method to use,
// sends the client "password_request" (40) with a fresh salt, receives
// "password_answer" (41), has the answer checked and hands the outcome, on
// the main thread, to the result callback the players' code installed.
//
// Threads: the steps that may block on the network (the authority's method
// and parameter queries, the remote password check) run on a pool of
// loginWorkers threads, started together at the first such step (by a
// thread of their own: the loop never waits for them to start). What a
// client machine asks for waits in that machine's share, never in a place
// all machines share: one step of a machine runs at a time, and one more
// waits at most (one login runs per machine, and a client that leaves
// takes its waiting step with it, so a machine that comes back while its
// step runs has its next step wait for it), and a free worker takes the
// oldest waiting step of a machine that has none running. There is a
// worker, and a client lookup place (tHttpGet::clientPlaces), for every
// client the server admits: a machine whose step waits for what never
// answers holds one worker, so whatever the other connected machines ask
// for, a login finds a worker at once; only the steps of clients that left
// (each runs on to its end) can take the last worker, and a login then
// waits until the first of the steps running ends. The steps that wait
// are thus bounded by the machines connected. Each step hands its
// continuation to the main thread through a locked queue that a deferred
// call drains. A local login's one such step is the lookup of the server's
// own "SERVER_DNS" name, when its client answered for an address that only
// that name can tell. While the debug recorder records or plays back, the
// blocking
// steps wait in a queue that OnBreak runs at the round breaks, so a
// recording replays the same.
//
// Login threads read only the process's own fields, among them a snapshot
// of every setting they need, taken on the main thread when the login
// started.

#include "nKrawall.h"

class nDescriptor;
class nMessage;
class nNetObject;
class tOutput;

class nAuthentication
{
public:
    typedef void UserPasswordCallback(const nKrawall::nPasswordRequest &, nKrawall::nPasswordAnswer &);
    typedef void LoginResultCallback(const nKrawall::nCheckResult &);

    // Setting a callback again replaces it.
    static void SetUserPasswordCallback(UserPasswordCallback *callback);
    static void SetLoginResultCallback(LoginResultCallback *callback);

    // Starts a login for the player; message is shown to the player's
    // client. False when the player belongs to the server itself or when a
    // login already runs for the owner's machine (one that ran longer than
    // loginTimeout seconds is ended as failed first, so no machine is locked
    // out for good).
    static bool RequestLogin(const tString &authority, const tString &user, nNetObject &player,
                             const tOutput &message);

    // Whether a login runs for exactly that player.
    static bool LoginInProcess(nNetObject *player);

    // Message handlers.
    static void HandlePasswordRequest(nMessage &message);
    static void HandlePasswordAnswer(nMessage &message);

    // Runs the blocking steps queued while the debug recorder runs (round
    // breaks of the game flow), then the deferred calls.
    static void OnBreak();

    // Waits until no login step runs on a thread, then runs the steps
    // queued for the main thread, until nothing is left (tests; the server's
    // deferred calls do the second part by themselves).
    static void DeliverResults();
    // Ends every login without a result and forgets the callbacks; queries
    // run again after a Shutdown (tests).
    static void Reset();

    // The end of the program (main thread): every authority query ends
    // within a tenth of a second (see nKrawall::fetchesCancelled), the
    // steps waiting for a worker are dropped, and once the steps on the
    // workers have ended, which is waited for here, so is what they handed
    // to the main thread. No step runs on a login thread afterwards, so the
    // exit waits for none; the logins under way end without a result. A
    // host-name lookup that a query gave up on goes on, on a resolver
    // thread of its own that holds everything it touches.
    static void Shutdown();

    // Seconds a login may run before a new request for its machine ends it.
    static float loginTimeout;

    // The bounds of the blocking steps (see above): one per client.
    static int const loginWorkers = 32;
    // Steps waiting for a worker now (tests).
    static int BackgroundStepsWaiting();
};

nDescriptor &sn_PasswordRequestDescriptor();
nDescriptor &sn_PasswordAnswerDescriptor();

// "GLOBAL_ID", "TRUST_LAN", "AUTHORITY_BLACKLIST", "AUTHORITY_WHITELIST"
extern bool sn_globalID;
extern bool sn_trustLAN;
extern tString sn_authorityBlacklist;
extern tString sn_authorityWhitelist;

// Appended to the host of an authority written without a dot.
extern char const *const sn_authorityDomainSuffix;

// The outcome of reading an authority as a player wrote it.
struct nAuthorityName
{
    tString authority;     // lower-case host, port and path
    tString fullAuthority; // the same with a dotless host completed
    tString host;          // the host alone, as queried
    const char *error = nullptr; // a language identifier when it is malformed
};
nAuthorityName sn_ParseAuthority(const tString &written);

#endif
