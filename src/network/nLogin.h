#ifndef VX_NLOGIN_H
#define VX_NLOGIN_H

// The login handshake on both sides, logout, kicking, the counts of
// connected clients and the chain of login/logout callbacks through which
// other code learns that a client arrived or left.
//
// Messages: 3 "login_deny", 5 "login_accept", 6 "login1", 7 "logout",
// 11 "login2" (4 "login_ignore" and 10 "version" belong to the core).

#include "tCallback.h"
#include "tString.h"

class nMessage;
class nAddress;
class nSocket;
class tOutput;
class nServerInfoBase;
class nServerInfoRedirect;

// Disconnects the peer after reporting the kick to its machine record
// (a positive severity counts towards automatic bans).
void sn_KickUser(int peer, const tOutput &reason, float severity = 1, nServerInfoBase *redirect = nullptr);

// connected clients
int sn_NumUsers();
// connected clients whose same-host count is below "MAX_CLIENTS_SAME_IP_SOFT"
int sn_NumRealUsers();
// "MAX_CLIENTS"
int sn_MaxUsers();

// The other connected slots from the same host as slot (ports ignored);
// cached per slot, recomputed on request.
int CountSameIP(int slot, bool recompute = false);
// The other connected slots with the same host and port.
int CountSameConnection(int slot);

// The "MAX_CLIENTS" guard: at most 32.
bool restrictMaxClients(const int &value);

// Settings of the login.
extern int sn_maxClients;            // "MAX_CLIENTS", 32
extern int sn_maxClientsSameIPSoft;  // "MAX_CLIENTS_SAME_IP_SOFT", 4
extern int sn_maxClientsSameIPHard;  // "MAX_CLIENTS_SAME_IP_HARD", 8
extern bool sn_lockOut028Test;       // "NETWORK_LOCK_OUT_028_TEST", true
extern float sn_minBan;              // "NETWORK_MIN_BAN", 120 seconds
extern bool sn_bigBrother;           // "BIG_BROTHER", true

// Told the peer and whether it logged in or out.
class nCallbackLoginLogout : public tCallback
{
public:
    explicit nCallbackLoginLogout(AA_VOIDFUNC *function);
    static int User() { return user; }
    static bool Login() { return login; }
    static void UserLoggedIn(int peer);
    static void UserLoggedOut(int peer);

    static int user;
    static bool login;

private:
    static void Run(int peer, bool in);
    static tCallback *s_anchor;
};

// Server side of "login1" and "login2" after the rate was read: returns the
// new client's slot or -1.
int login_handler(nMessage &message, unsigned short rate);

// Client side.
enum nLoginType
{
    Login_Pre0252 = 0, // "login1"
    Login_Post0252 = 1, // "login2"
    Login_All = 2       // "login2", falling back to "login1"
};
// 0 success, 1 time-out, 2 refused or lost, 3 aborted by the user
int sn_Connect(const nAddress &server, nLoginType loginType = Login_All, const nSocket *socket = nullptr);
// the reason of the last denial
extern tString sn_DenyReason;
// the pending redirect; Get hands it over (the caller owns it), Peek does not
nServerInfoRedirect *sn_GetRedirectTo();
nServerInfoRedirect *sn_PeekRedirectTo();
// the own address as the server sees it ("*.*.*.*:*" until known)
extern tString sn_myAddress;

// true for "login_accept" and "login_deny" (the types a client accepts
// before its login is complete)
bool net_Accept();

// Whether this program's own login as a client has completed.
bool sn_LoginSucceeded();

#endif
