/*
 * Runs the login handshake for both ends of a connection. On a server, a request reaches one of
 * two handlers that read differing headers and then share login_handler, which checks it and moves
 * the newcomer from the waiting peer 33 into a numbered slot. On a client, sn_Connect sends the
 * request and polls two flags that the accept and deny handlers set while messages are received.
 * Both ends share sn_Connections and peers, where a non-null socket marks a slot as taken. Counts
 * of clients per host are cached, so they have to be recomputed when a slot is filled.
 */
#include "nLogin.h"

#include <unistd.h>

#include <fstream>

#include "nAck.h"
#include "nBarrier.h"
#include "nConfig.h"
#include "nConnection.h"
#include "nDescriptor.h"
#include "nIdAllocator.h"
#include "nKrawall.h"
#include "nMachine.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "nReceive.h"
#include "nServerInfo.h"
#include "nVersion.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tSysTime.h"

// ------------------------------------------------------------ settings

int sn_maxClients = MAXCLIENTS;
int sn_maxClientsSameIPSoft = 4;
int sn_maxClientsSameIPHard = 8;
bool sn_lockOut028Test = true;
float sn_minBan = 120;
bool sn_bigBrother = true;

// Only the upper end is checked: slots are numbered 1 to MAXCLIENTS and sn_sameIPCount has no room
// beyond that.
bool restrictMaxClients(const int &value)
{
    if (value > MAXCLIENTS)
    {
        con << tOutput("$max_clients_limit", static_cast<int>(MAXCLIENTS)) << "\n";
        return false;
    }
    return true;
}

static tConfItem<int> sn_maxClientsConf("MAX_CLIENTS", sn_maxClients, &restrictMaxClients);
static tConfItem<int> sn_maxClientsSameIPSoftConf("MAX_CLIENTS_SAME_IP_SOFT", sn_maxClientsSameIPSoft);
static tConfItem<int> sn_maxClientsSameIPHardConf("MAX_CLIENTS_SAME_IP_HARD", sn_maxClientsSameIPHard);
static tConfItem<bool> sn_lockOut028TestConf("NETWORK_LOCK_OUT_028_TEST", sn_lockOut028Test);
static tConfItem<float> sn_minBanConf("NETWORK_MIN_BAN", sn_minBan);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sn_guardedLoginConf{&sn_minBanConf, &sn_lockOut028TestConf, &sn_maxClientsSameIPHardConf,
                                           &sn_maxClientsSameIPSoftConf, &sn_maxClientsConf};
static tConfItem<bool> sn_bigBrotherConf("BIG_BROTHER", sn_bigBrother);

// ------------------------------------------------------------ callbacks

tCallback *nCallbackLoginLogout::s_anchor = nullptr;
int nCallbackLoginLogout::user = 0;
bool nCallbackLoginLogout::login = false;

nCallbackLoginLogout::nCallbackLoginLogout(AA_VOIDFUNC *function) : tCallback(s_anchor, function) {}

// The callbacks take no arguments and read user and login instead. Both are put back afterwards,
// so a callback that sets off another login or logout does not change what the remaining callbacks
// of the outer run see.
void nCallbackLoginLogout::Run(int peer, bool in)
{
    int previousUser = user;
    bool previousLogin = login;
    user = peer;
    login = in;
    tCallback::Exec(s_anchor);
    user = previousUser;
    login = previousLogin;
}

void nCallbackLoginLogout::UserLoggedIn(int peer)
{
    Run(peer, true);
}

void nCallbackLoginLogout::UserLoggedOut(int peer)
{
    Run(peer, false);
}

// ------------------------------------------------------------ descriptors

static void login_deny_handler(nMessage &message);
static void login_accept_handler(nMessage &message);
static void login_handler_1(nMessage &message);
static void logout_handler(nMessage &message);
static void login_handler_2(nMessage &message);

// The numbers identify the message types between the two ends, so changing one breaks logins with
// programs that use the old number.
static nDescriptor sn_loginDenyDescriptor(3, &login_deny_handler, "login_deny", false);
static nDescriptor sn_loginAcceptDescriptor(5, &login_accept_handler, "login_accept", true);
static nDescriptor sn_login1Descriptor(6, &login_handler_1, "login1", true);
static nDescriptor sn_logoutDescriptor(7, &logout_handler, "logout", false);
static nDescriptor sn_login2Descriptor(11, &login_handler_2, "login2", true);

// Lets through just the two answers to a login request, which can arrive before a connection has
// been established.
bool net_Accept()
{
    unsigned short id = nCallbackAcceptPackedWithoutConnection::DescriptorID();
    return id == sn_loginAcceptDescriptor.ID() || id == sn_loginDenyDescriptor.ID();
}

static nCallbackAcceptPackedWithoutConnection sn_netAccept(&net_Accept);

// ------------------------------------------------------------ counts

static int sn_sameIPCount[MAXCLIENTS + 1];

// Looser than the == in CountSameConnection: any result of Compare from zero up counts as the same
// host.
static bool sn_SameHost(const nAddress &a, const nAddress &b)
{
    return nAddress::Compare(a, b) >= 0;
}

// Counts the other clients on the slot's host, not the slot itself: three clients from one host
// give 2 for each. Without recompute the result is the one stored last, so a change in any slot
// has to be followed by a recompute of the others. A slot out of range gives 0.
int CountSameIP(int slot, bool recompute)
{
    if (slot < 1 || slot > MAXCLIENTS)
        return 0;
    if (recompute)
    {
        int count = 0;
        for (int other = 1; other <= MAXCLIENTS; ++other)
            if (other != slot && sn_Connections[other].socket && sn_SameHost(peers[other], peers[slot]))
                ++count;
        sn_sameIPCount[slot] = count;
    }
    return sn_sameIPCount[slot];
}

// Counts other slots whose whole address equals this one's, worked out afresh on each call.
int CountSameConnection(int slot)
{
    if (slot < 1 || slot > MAXCLIENTS)
        return 0;
    int count = 0;
    for (int other = 1; other <= MAXCLIENTS; ++other)
        if (other != slot && sn_Connections[other].socket && peers[other] == peers[slot])
            ++count;
    return count;
}

int sn_NumUsers()
{
    int count = 0;
    for (int slot = 1; slot <= MAXCLIENTS; ++slot)
        if (sn_Connections[slot].socket)
            ++count;
    return count;
}

// Leaves out crowded hosts altogether. With a soft limit of 4, four clients from one host have a
// count of 3 each and are all included; a fifth raises each count to 4 and none of the five is
// included any more. Relies on the stored counts being current.
int sn_NumRealUsers()
{
    int count = 0;
    for (int slot = 1; slot <= MAXCLIENTS; ++slot)
        if (sn_Connections[slot].socket && CountSameIP(slot) < sn_maxClientsSameIPSoft)
            ++count;
    return count;
}

int sn_MaxUsers()
{
    return sn_maxClients;
}

// ------------------------------------------------------------ kicks

void sn_KickUser(int peer, const tOutput &reason, float severity, nServerInfoBase *redirect)
{
    // A severity of zero or less disconnects without telling the machine record. The range test
    // guards the lookup by peer number, which is done while the peer is still connected.
    con << tOutput("$network_kill_log", peer, reason);
    if (severity > 0 && peer >= 0 && peer < sn_numPeers)
        nMachine::GetMachine(static_cast<unsigned short>(peer)).OnKick(severity);
    sn_DisconnectUser(peer, reason, redirect);
}

// ------------------------------------------------------------ server side

// The slot for a new client: the lowest free one while fewer than
// "MAX_CLIENTS" are connected, else the slot of the host with the most
// clients beyond the soft limit; -1 when there is none.
static int sn_GetFreeSlot()
{
    // With fewer users than sn_maxClients, at least one of the slots 1 to sn_maxClients must be
    // free, even if a lowered limit has left clients in higher slots.
    if (sn_NumUsers() < sn_maxClients)
        for (int slot = 1; slot <= sn_maxClients; ++slot)
            if (!sn_Connections[slot].socket)
                return slot;

    int best = -1;
    // Starting one below the limit makes a count equal to it qualify: with 4, the host needs a
    // count of 4, that is five clients. On a tie the lowest slot stays chosen.
    int bestCount = sn_maxClientsSameIPSoft - 1;
    for (int slot = 1; slot <= MAXCLIENTS; ++slot)
        if (sn_Connections[slot].socket && CountSameIP(slot) > bestCount)
        {
            best = slot;
            bestCount = CountSameIP(slot);
        }
    return best;
}

static nDescriptor &sn_LoginIgnoreDescriptor()
{
    nDescriptor *d = nDescriptor::Find(4);
    return *d;
}

// Returns the new slot when the login succeeds and -1 when the request is dropped; refusals return
// what sn_ReportFailure gives. The rate is the highest the client wants to receive. The caller
// must already have read everything that precedes the version in the message.
int login_handler(nMessage &message, unsigned short rate)
{
    nVersion version(0, 0);
    tString methods;
    nKrawall::nScrambledPassword salt;
    // Each of these fields may be absent. A request that ends here keeps version 0 to 0 and no
    // methods; one with a version but no method list is taken to know "bmd5".
    if (!message.End())
    {
        message >> version;
        methods = "bmd5";
        if (!message.End())
            message >> methods;
        if (!message.End())
            nKrawall::ReadScrambledPassword(message, salt);
    }

    if (sn_GetNetState() != nSERVER)
        return -1;

    int sender = message.SenderID();
    if (sender < 1 || sender > 33)
        return -1;

    // banned hosts
    nMachine &machine = nMachine::GetMachine(static_cast<unsigned short>(sender));
    float banned = machine.IsBanned();
    if (banned > 0)
    {
        int minutes;
        // A nearly expired ban is stretched by a new attempt: with 30 seconds left and a minimum
        // of 120, it becomes 120 and the client is told 2 minutes. A ban of 600 seconds is left as
        // it is, reported as 10 minutes and also logged.
        if (banned < sn_minBan)
        {
            machine.Ban(sn_minBan);
            minutes = static_cast<int>(sn_minBan / 60);
        }
        else
        {
            minutes = static_cast<int>(banned / 60);
            tOutput reason("$network_ban_noreason");
            if (machine.GetBanReason().Len() > 2)
                reason = tOutput(machine.GetBanReason());
            con << tOutput("$network_ban", machine.GetIP(), minutes, reason);
        }
        tOutput reason("$network_ban_noreason");
        if (machine.GetBanReason().Len() > 2)
            reason = tOutput(machine.GetBanReason());
        sn_DisconnectUser(sender, tOutput("$network_kill_banned", minutes, reason));
        return -1;
    }

    // a resent request of a client that already holds a slot
    for (int slot = 1; slot <= MAXCLIENTS; ++slot)
        if (slot != sender && sn_Connections[slot].socket && peers[slot] == peers[sender])
            return -1;

    // The two version ranges must overlap. A client with 3 to 10 and a server with 5 to 20 give a
    // lowest maximum of 10 and a highest minimum of 5, which fits; a client with 0 to 4 gives 4
    // against 5 and is refused.
    const nVersion &current = sn_CurrentVersion();
    int lowestMax = version.Max() < current.Max() ? version.Max() : current.Max();
    int highestMin = version.Min() > current.Min() ? version.Min() : current.Min();
    if (lowestMax < highestMin)
        return sn_ReportFailure(message, "$network_kill_incompatible");

    if (sn_lockOut028Test && version.Max() >= 5 && version.Max() <= 10)
        return sn_ReportFailure(message, "0.2.8_beta and 0.2.8.0_rc versions have a dangerous security flaw and are "
                                         "obsoleted, please upgrade to 0.2.8.2.1.");

    // A sender other than 33 already has a slot, so its request is a repeat: it gets an ignore
    // message and no second slot.
    if (sender != 33)
    {
        tJUST_CONTROLLED_PTR<nMessage> ignore(new nMessage(sn_LoginIgnoreDescriptor()));
        ignore->Send(sender, 0, true);
        sn_UpdateCurrentVersion();
        return -1;
    }

    // The new slot takes over the socket of peer 33, so the login cannot go on without one.
    if (!sn_Connections[33].socket)
        return sn_ReportFailure(message, "$network_kill_full");

    if (sn_maxClients > MAXCLIENTS)
        sn_maxClients = MAXCLIENTS;

    // Counted directly against peer 33, since the newcomer has no slot whose stored count could be
    // used. With a hard limit of 8, a host with eight clients connected gets no ninth: slot stays
    // -1 and nobody is displaced.
    int sameHost = 0;
    for (int slot = 1; slot <= MAXCLIENTS; ++slot)
        if (sn_Connections[slot].socket && sn_SameHost(peers[slot], peers[33]))
            ++sameHost;

    int slot = -1;
    if (sameHost < sn_maxClientsSameIPHard)
        slot = sn_GetFreeSlot();

    // the client that makes room leaves before the newcomer is announced
    if (slot > 0 && sn_Connections[slot].socket)
        sn_DisconnectUser(slot, tOutput("$network_kill_full"));

    {
        // Logged before the slot is tested, so attempts refused for lack of room show up as well.
        tString clientAddress, socketAddress;
        peers[33].ToString(clientAddress);
        sn_Connections[33].socket->GetAddress().ToString(socketAddress);
        tOutput text;
        text.SetTemplateParameter(1, clientAddress);
        text.SetTemplateParameter(2, socketAddress);
        text.SetTemplateParameter(3, tString(sn_GetClientVersionString(version.Max())));
        text.SetTemplateParameter(4, version.Max());
        text << "$network_server_login";
        con << text;
    }
    if (slot < 0)
        return sn_ReportFailure(message, "$network_kill_full");

    con << tOutput("$network_server_login_success", slot);

    nConnectionInfo &connection = sn_Connections[slot];
    // From here on the slot counts as taken. Socket and address must both be set before the counts
    // below are recomputed, as CountSameIP looks at both.
    connection.socket = sn_Connections[33].socket;
    peers[slot] = peers[33];
    connection.supportedAuthenticationMethods_ = methods;
    sn_ackTimeouts[slot] = 5;
    CountSameIP(slot, true);
    // The newcomer raises the count of each client on its host, and sn_GetFreeSlot and
    // sn_NumRealUsers rely on the stored values.
    for (int other = 1; other <= MAXCLIENTS; ++other)
        if (other != slot && sn_Connections[other].socket)
            CountSameIP(other, true);

    connection.ping.Reset();
    connection.bandwidthControl_.SetBudgets(1000, 1000);
    sn_ResetReceivedIDs(slot);
    sn_ResetReceivedIDs(33);
    connection.version = version;
    // The lower of the server's sending limit and the client's receiving limit wins: 64 and 16
    // give 16. Negative values are raised to 0 first, since the cast would turn -1 into 65535.
    int outRate = sn_maxRateOut < rate ? sn_maxRateOut : rate;
    if (outRate < 0)
        outRate = 0;
    connection.bandwidthControl_.SetRate(static_cast<unsigned short>(outRate));
    // What is still pending for peer 33 or for the slot's former user must not carry over to the
    // newcomer. This has to precede the accept message, which would otherwise be cleared along
    // with it.
    nWaitForAck::AckAllPeer(33);
    sn_Connections[33].ackMess = nullptr;
    nWaitForAck::AckAllPeer(static_cast<unsigned short>(slot));
    sn_ClearPlannedSends(slot);

    {
        // The order of the fields, slot, version, address and salt, is the one
        // login_accept_handler reads. The client's salt goes back unchanged so that it can match
        // the answer to its request.
        tJUST_CONTROLLED_PTR<nMessage> accept(new nMessage(sn_loginAcceptDescriptor));
        tString address;
        peers[slot].ToString(address);
        *accept << static_cast<unsigned short>(slot);
        *accept << sn_MyVersion();
        *accept << address;
        nKrawall::WriteScrambledPassword(salt, *accept);
        accept->Send(slot, -30, true);
    }
    nMessage::SendCollected(slot);
    nConfItemBase::s_SendConfig(true, slot);

    nMachine &slotMachine = nMachine::GetMachine(static_cast<unsigned short>(slot));
    slotMachine.MarkPlayerAction();
    // Runs last so that callbacks find the address, version, rate and counts of the slot in place.
    nCallbackLoginLogout::UserLoggedIn(slot);
    sn_UpdateCurrentVersion();
    return slot;
}

// This form carries the information string in every request. It has to be read to get to the
// version behind it, but is then dropped.
static void login_handler_1(nMessage &message)
{
    unsigned short rate = 0;
    message >> rate;
    tString information;
    message >> information;
    login_handler(message, rate);
}

// appends a client's system information to "big_brother" in the var directory
static void sn_BigBrother(const tString &information)
{
    // A playback repeats old logins, which must not be appended to the file a second time.
    if (tRecorder::IsPlayingBack())
        return;
    std::ofstream out;
    if (tDirectories::Var().Open(out, "big_brother", std::ios::app))
        out << information << "\n";
}

// Here a flag tells whether the information string follows; reading it regardless would swallow
// the version. The string is written out after a successful login, so refused requests leave no
// entry.
static void login_handler_2(nMessage &message)
{
    unsigned short rate = 0;
    bool hasInformation = false;
    message >> rate;
    message >> hasInformation;
    tString information;
    if (hasInformation)
        message >> information;

    int slot = login_handler(message, rate);
    if (slot <= 0)
        return;

    nDescriptor *versionDescriptor = nDescriptor::Find(10);
    if (versionDescriptor)
    {
        tJUST_CONTROLLED_PTR<nMessage> version(new nMessage(*versionDescriptor));
        *version << sn_CurrentVersion();
        version->Send(slot, 0, true);
    }
    if (hasInformation)
        sn_BigBrother(information);
}

// A client heeds a logout from peer 0, the server, and no other. In that case it logs and stops
// waiting for acknowledgements; the disconnect below applies to client slots alone.
static void logout_handler(nMessage &message)
{
    int sender = message.SenderID();
    if (sn_GetNetState() == nCLIENT && sender != 0)
        return;
    if (sender >= 0 && sender < sn_numPeers && sn_Connections[sender].socket)
        con << tOutput("$network_logout_server", sender);
    if (sender >= 0 && sender < sn_numPeers)
        nWaitForAck::AckAllPeer(static_cast<unsigned short>(sender));
    if (sender >= 1 && sender <= MAXCLIENTS)
        sn_DisconnectUser(sender, tOutput("$network_kill_logout"));
}

// ------------------------------------------------------------ client side

tString sn_DenyReason;
tString sn_myAddress("*.*.*.*:*");
// Owned here until sn_GetRedirectTo hands it over; a new connection attempt or a later redirect
// deletes it.
static nServerInfoRedirect *sn_redirectTo = nullptr;
// Drawn once per attempt and shared by its repeated requests, so an answer to any of them matches.
static nKrawall::nScrambledPassword sn_loginSalt;
// This flag and the next are reset by sn_Connect, set by the handlers during sn_Receive and polled
// in the login loop.
static bool sn_loginSucceeded = false;
static bool sn_loginFailed = false;

bool sn_LoginSucceeded()
{
    return sn_loginSucceeded;
}

// The caller takes ownership and has to delete the result; a second call returns null.
nServerInfoRedirect *sn_GetRedirectTo()
{
    nServerInfoRedirect *redirect = sn_redirectTo;
    sn_redirectTo = nullptr;
    return redirect;
}

// Ownership stays here, so the pointer must not be deleted or kept across a new connection
// attempt.
nServerInfoRedirect *sn_PeekRedirectTo()
{
    return sn_redirectTo;
}

static void login_accept_handler(nMessage &message)
{
    if (sn_GetNetState() == nSERVER || message.SenderID() != 0 || message.End())
        return;

    unsigned short id = 0;
    message >> id;
    nVersion version(0, 0);
    if (!message.End())
        message >> version;
    sn_Connections[0].version = version;

    if (!message.End())
    {
        tString address;
        message >> address;
        if (!sn_IsLANAddress(address) && address != sn_myAddress)
        {
            sn_myAddress = address;
            con << "Got address " << address << ".\n";
        }
        if (!message.End())
        {
            nKrawall::nScrambledPassword echo;
            nKrawall::ReadScrambledPassword(message, echo);
            // A differing salt means the answer belongs to some other request. Throwing here
            // leaves the success flag and the network id untouched, so sn_Connect goes on waiting.
            bool same = echo == sn_loginSalt;
            // The outcome of the comparison goes through the recorder, so a playback takes the
            // recorded branch even if its salts differ.
            tRecorder::Playback("LOGIN_SALT", same);
            tRecorder::Record("LOGIN_SALT", same);
            if (!same)
                throw nIgnore();
        }
    }

    sn_loginSucceeded = true;
    sn_myNetID = id;
    if (sn_GetNetState() == nCLIENT)
        first_fill_ids();
}

static void login_deny_handler(nMessage &message)
{
    if (message.SenderID() != 0 || sn_GetNetState() == nSERVER)
        return;

    if (!message.End())
        message >> sn_DenyReason;
    else
        sn_DenyReason = tString(tOutput("$network_kill_unknown"));

    // A denial may name another server to try. An empty name leaves an earlier redirect in place.
    if (!message.End())
    {
        tString name;
        message >> name;
        int port = 0;
        if (!message.End())
            message >> port;
        if (!name.Empty())
        {
            delete sn_redirectTo;
            sn_redirectTo = new nServerInfoRedirect(name, static_cast<unsigned int>(port));
        }
    }

    // Repeated requests can bring several denials; the flag set below keeps the later ones from
    // being printed again.
    if (!sn_loginFailed)
        con << tOutput("$network_login_denial", sn_DenyReason);
    if (sn_GetNetState() == nCLIENT)
    {
        sn_loginFailed = true;
        sn_SetNetState(nSTANDALONE);
    }
}

static void sn_SendLoginRequest(nLoginType type)
{
    nDescriptor &descriptor = type == Login_Pre0252 ? sn_login1Descriptor : sn_login2Descriptor;
    tJUST_CONTROLLED_PTR<nMessage> request(new nMessage(descriptor));
    *request << static_cast<unsigned short>(sn_maxRateIn);
    // The layouts mirror the two handlers: the old form sends the string in any case, empty if
    // switched off, the new one sends a flag and the string only if it is set.
    if (type == Login_Pre0252)
        *request << (sn_bigBrother ? sn_bigBrotherString : tString());
    else
    {
        *request << sn_bigBrother;
        if (sn_bigBrother)
            *request << sn_bigBrotherString;
    }
    // The information goes out with the first request alone; repeats, the fallback to "login1" and
    // later connections go without it.
    sn_bigBrother = false;
    *request << sn_MyVersion();
    *request << nKrawall::nMethod::SupportedMethods();
    nKrawall::WriteScrambledPassword(sn_loginSalt, *request);
    request->ClearMessageID();
    request->SendImmediately(0, false);
    nMessage::SendCollected(0);
}

// Blocks until the login is settled. Returns 0 on success, 1 when no answer came, 2 when denied or
// when the connection was lost afterwards, and 3 when the user gave up. Login_All starts with
// "login2" and falls back to "login1", so waiting for an answer can take about 10 seconds.
int sn_Connect(const nAddress &server, nLoginType loginType, const nSocket *socket)
{
    sn_DenyReason = "";
    delete sn_redirectTo;
    sn_redirectTo = nullptr;
    // Holds for the duration of the login; each way out sets it back to 1, and a new return must
    // do the same.
    nPingAverager::weight_ = 0.0001f;

    sn_SetNetState(nSTANDALONE);
    sn_SetNetState(nCLIENT);
    if (socket)
        sn_Connections[0].socket = socket;
    sn_Connections[0].ping.Reset();
    peers[0] = server;
    sn_ResetReceivedIDs(0);
    nCallbackLoginLogout::UserLoggedOut(0);
    sn_Connections[0].sendBuffer_.Clear();
    sn_myNetID = 0;
    sn_Connections[0].bandwidthControl_.SetRate(static_cast<unsigned short>(sn_maxRateOut));

    // Messages left over from an earlier connection are taken in before the flags are reset and a
    // new salt is drawn, so a late answer cannot settle this attempt.
    for (int i = 0; i < 3; ++i)
        sn_Receive();
    sn_SetCurrentVersion(nVersion(0, 0));

    sn_loginSucceeded = false;
    sn_loginFailed = false;
    nLoginType type = loginType == Login_Pre0252 ? Login_Pre0252 : Login_Post0252;
    nKrawall::RandomSalt(sn_loginSalt);
    sn_SendLoginRequest(type);

    con << tOutput("$network_login_process");
    double start = tSysTimeFloat();
    double lastSent = start;
    for (;;)
    {
        if (sn_loginFailed || sn_loginSucceeded || sn_GetNetState() != nCLIENT)
            break;
        double now = tSysTimeFloat();
        if (now - start > 5)
            break;
        // An unanswered request is repeated about every quarter of a second until the 5 seconds
        // are over.
        if (now - start > 0.05 && now - lastSent > 0.25)
        {
            sn_SendLoginRequest(type);
            lastSent = now;
        }
        tAdvanceFrame(10000);
        sn_Receive();
        sn_SendPlanned();
        // the console's turn; a true answer is the user giving up
        if (tConsole::Idle(false))
        {
            con << tOutput("$network_login_failed_abort");
            sn_SetNetState(nSTANDALONE);
            nPingAverager::weight_ = 1;
            return 3;
        }
    }

    // A denial is final, even for Login_All: the server understood the request, so the older form
    // is not tried.
    if (sn_loginFailed)
    {
        con << tOutput("$network_login_failed");
        sn_SetNetState(nSTANDALONE);
        nPingAverager::weight_ = 1;
        return 2;
    }
    if (!sn_loginSucceeded || sn_GetNetState() != nCLIENT)
    {
        // The repeated call passes Login_Pre0252 and not Login_All, so it cannot fall back again.
        nPingAverager::weight_ = 1;
        // a time-out or a lost state: an old server may only know "login1"
        if (loginType == Login_All)
            return sn_Connect(server, Login_Pre0252, socket);
        con << tOutput("$network_login_failed_timeout");
        sn_SetNetState(nSTANDALONE);
        return 1;
    }

    nCallbackLoginLogout::UserLoggedIn(0);
    // A callback may have ended the connection, so the state is tested again before syncing.
    if (sn_GetNetState() != nCLIENT)
    {
        nPingAverager::weight_ = 1;
        return 2;
    }
    con << tOutput("$network_login_success", sn_myNetID);
    // the objects the server already has arrive, this machine's own get
    // their new ids, and what that sent is delivered in turn
    int result = 2;
    con << tOutput("$network_login_sync");
    // The connection can be lost during either sync; result stays 2 unless the client state
    // survives both.
    sn_Sync(40, true);
    if (sn_GetNetState() == nCLIENT)
    {
        con << tOutput("$network_login_relabeling");
        con << tOutput("$network_login_sync2");
        sn_Sync(40, true);
        if (sn_GetNetState() == nCLIENT)
        {
            con << tOutput("$network_login_done");
            result = 0;
        }
    }
    nPingAverager::weight_ = 1;
    return result;
}
