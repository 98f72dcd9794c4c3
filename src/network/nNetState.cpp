// Network state changes, disconnection and the receive entry point.

#include <algorithm>

#include <unistd.h>

#include "nAck.h"
#include "nConnection.h"
#include "nDescriptor.h"
#include "nLogin.h"
#include "nMachine.h"
#include "nMessage.h"
#include "nNetObject.h"
#include "nNetwork.h"
#include "nReceive.h"
#include "nServerInfo.h"
#include "nVersion.h"
#include "tConsole.h"
#include "tError.h"
#include "tLocale.h"
#include "tSysTime.h"

bool sn_TurtleMode()
{
    return sn_TurtleModeActive();
}

void sn_Receive()
{
    sn_ReceivePass();
}

// "login_deny": reason, redirect name (empty for none), redirect port
static tJUST_CONTROLLED_PTR<nMessage> sn_LoginDeny(nDescriptor &deny, const tString &reason,
                                                   nServerInfoBase *redirect)
{
    tJUST_CONTROLLED_PTR<nMessage> message(new nMessage(deny));
    *message << reason;
    if (redirect)
    {
        *message << redirect->GetConnectionName();
        *message << static_cast<int>(redirect->GetPort());
    }
    else
    {
        *message << tString();
        *message << 0;
    }
    message->ClearMessageID();
    return message;
}

// The largest datagram a receiver takes whole: one that fills its 4000-byte
// receive buffer is dropped as oversized.
static int const sn_largestDatagram = 3998;

// "login_deny" with the reason cut so that the datagram that carries it
// alone is at most budget bytes; null when not even an empty reason fits.
static tJUST_CONTROLLED_PTR<nMessage> sn_FittingLoginDeny(nDescriptor &deny, tString text,
                                                          nServerInfoBase *redirect, int budget)
{
    while (true)
    {
        tJUST_CONTROLLED_PTR<nMessage> message = sn_LoginDeny(deny, text, redirect);
        // the message's three header words and the datagram's trailing one
        int const excess = 2 * (message->DataLen() + 4) - budget;
        if (excess <= 0)
            return message;
        if (text.Empty())
            return nullptr;
        text = text.SubStr(0, std::max(0, text.VisibleLen() - std::max(2, excess)));
    }
}

static void sn_SendLoginDeny(int peer, const tOutput &reason, nServerInfoBase *redirect)
{
    nDescriptor *deny = nDescriptor::Find(3);
    if (!deny)
        return;
    tString text(reason);
    // a long reason (a ban's, say) is cut: a refusal the client drops as
    // oversized would leave it without any
    int budget = sn_largestDatagram;
    int copies = 3;
    if (peer == MAXCLIENTS + 1)
    {
        // A sender without a slot gets one denial, and none at all outside
        // the handling of its datagram (there is no sender to answer then).
        copies = 1;
        int const received = sn_StrangerDatagramBytes();
        if (received <= 0)
            return;
        // Its address is proven once it has answered a cookie: it is told
        // the whole reason. An unproven one may have forged its address:
        // the denial is no larger than the datagram it sent (the reason is
        // cut to fit).
        nMachine const *machine = nMachine::Find(peers[peer]);
        if (!machine || !machine->IsTrusted(static_cast<unsigned int>(peers[peer].GetPort())))
            budget = std::min(budget, received);
    }
    tJUST_CONTROLLED_PTR<nMessage> message = sn_FittingLoginDeny(*deny, text, redirect, budget);
    if (!message)
        return;
    // each copy in a datagram of its own, as each may be lost on its own
    for (int i = 0; i < copies; ++i)
    {
        message->SendImmediately(peer, false);
        nMessage::SendCollected(peer);
    }
}

void sn_DisconnectUserNoWarn(int peer, const tOutput &reason, nServerInfoBase *redirect)
{
    static bool inside = false;
    if (peer < 0 || peer > 33)
        return;

    nCurrentSenderID sender(peer);
    nWaitForAck::AckAllPeer(static_cast<unsigned short>(peer));
    if (inside)
        return;
    inside = true;

    nConnectionInfo &connection = sn_Connections[peer];
    bool denied = false;
    if (connection.socket)
    {
        lastPeers[peer] = peers[peer];
        nMessage::SendCollected(peer);
        if (sn_GetNetState() == nSERVER && peer != 0)
        {
            sn_SendLoginDeny(peer, reason, redirect);
            denied = true;
        }
    }

    connection.ackMess = nullptr;
    if (peer == 0 && sn_GetNetState() == nCLIENT)
        sn_SetNetState(nSTANDALONE);
    sn_ResetReceivedIDs(peer);
    connection.ackPending = 0;

    nCallbackLoginLogout::UserLoggedOut(peer);

    if (denied)
    {
        tString address;
        peers[peer].ToString(address);
        tOutput text;
        text.SetTemplateParameter(1, peer);
        text.SetTemplateParameter(2, connection.ping.GetPing());
        text.SetTemplateParameter(3, address);
        text.SetTemplateParameter(4, tString(reason));
        text << "$network_killuser";
        con << text;
    }

    connection.sendBuffer_.Clear();
    connection.Clear();
    peers[peer] = nAddress();
    sn_ClearPlannedSends(peer);
    if (peer >= 1 && peer <= MAXCLIENTS)
        for (int other = 1; other <= MAXCLIENTS; ++other)
            if (sn_Connections[other].socket)
                CountSameIP(other, true);

    inside = false;
    sn_UpdateCurrentVersion();
}

void sn_DisconnectUser(int peer, const tOutput &reason, nServerInfoBase *redirect)
{
    if (sn_GetNetState() == nCLIENT && peer >= 1 && peer <= MAXCLIENTS)
    {
        tERR_WARN("Client tried to disconnect from another client: impossible and a bad idea.");
        return;
    }
    if (sn_GetNetState() == nSERVER && peer == 0)
    {
        tERR_WARN("Server tried to disconnect from itself.");
        return;
    }
    if (peer < 0 || peer > 33 || !sn_Connections[peer].socket)
        return;
    sn_DisconnectUserNoWarn(peer, reason, redirect);
}

// A client that still has a server connection says goodbye.
static void sn_ClientLogout()
{
    if (sn_GetNetState() != nCLIENT || !sn_Connections[0].socket || sn_myNetID == 0)
        return;
    nDescriptor *logout = nDescriptor::Find(7);
    if (!logout)
        return;
    con << tOutput("$network_logout_process");
    for (int i = 0; i < 4; ++i)
    {
        tJUST_CONTROLLED_PTR<nMessage> message(new nMessage(*logout));
        *message << static_cast<unsigned short>(sn_myNetID);
        message->ClearMessageID();
        message->SendImmediately(0, false);
        nMessage::SendCollected(0);
        usleep(1000);
    }
    con << tOutput("$network_logout_done");
    sn_myNetID = 0;
}

static bool sn_servingEnds = false;

bool sn_ServingEnds()
{
    return sn_servingEnds;
}

void sn_SetNetState(nNetState state)
{
    static bool changing = false;
    if (changing || state == sn_GetNetState())
    {
        sn_UpdateCurrentVersion();
        return;
    }
    changing = true;

    sn_UpdateCurrentVersion();
    nNetState previous = sn_GetNetState();

    if (state == nSERVER)
    {
        nMachinePersistor::LoadMachines();
        sn_myNetID = 0;
        sn_Connections[0].socket = sn_BasicNetworkSystem.Init();

        unsigned int port = static_cast<unsigned int>(sn_serverPort);
        if (sn_Listen(port, sn_serverIp) || sn_Listen(port, tString("ANY")) || sn_Listen(port, tString("ALL")))
            sn_serverPort = static_cast<int>(port);
    }

    if (previous == nSERVER)
    {
        sn_servingEnds = true;
        sn_SaveBanList();
    }

    if (state == nSTANDALONE)
    {
        for (int pass = 0; pass < 2; ++pass)
            for (int peer = 33; peer >= 0; --peer)
            {
                if (pass == 0 && peer == 0)
                    sn_ClientLogout();
                sn_DisconnectUserNoWarn(peer, tOutput("$network_kill_shutdown"));
            }
        clear_owners();
        sn_Connections[0].socket = nullptr;
        if (!nSocketResetInhibitor::Active())
            sn_BasicNetworkSystem.Shutdown();
        sn_myNetID = 0;
    }

    if (state == nCLIENT)
    {
        for (int peer = 33; peer >= 0; --peer)
            if (sn_Connections[peer].socket)
            {
                sn_DisconnectUserNoWarn(peer, tOutput("$network_kill_shutdown"));
                if (sn_Connections[peer].socket)
                    tERR_ERROR_INT("Assertion !sn_Connections[i].socket failed");
            }
        nCallbackLoginLogout::UserLoggedOut(0);
        sn_Connections[0].socket = sn_BasicNetworkSystem.Init();
    }

    sn_SetNetStateRaw(state);
    sn_servingEnds = false;
    changing = false;
    sn_UpdateCurrentVersion();
}
