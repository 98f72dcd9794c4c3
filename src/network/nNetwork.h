#ifndef VX_NNETWORK_H
#define VX_NNETWORK_H

// Process-wide state of the network layer: the network state, the own peer
// id, the peers' addresses, the network clock, and the entry points the host
// loop pumps (receive, send pass, state changes).
//
// Peers are numbered 0 to 33: on the server 1 to 32 are client slots, 0 is
// the server itself, 33 stands for a datagram from an address without a slot.

#include "nSocket.h"

class tOutput;
class nServerInfoBase;

enum nNetState
{
    nSTANDALONE = 0,
    nSERVER = 1,
    nCLIENT = 2
};

nNetState sn_GetNetState();
inline bool sn_IsClient() { return sn_GetNetState() == nCLIENT; }
inline bool sn_IsServer() { return sn_GetNetState() == nSERVER; }
// Changes the network state. Entering server state opens the control socket
// and the listening sockets ("SERVER_IP", then "ANY", then "ALL", from
// "SERVER_PORT" upwards).
void sn_SetNetState(nNetState state);
// Whether serving is ending: true while sn_SetNetState leaves the server
// state (the ban list is written, every client disconnected).
bool sn_ServingEnds();

// Sets the state variable alone, without any of the transitions (tests).
void sn_SetNetStateRaw(nNetState state);

// Opens the listener from port upwards (below "SERVER_PORT" + 100); on
// success port is the port that worked.
bool sn_Listen(unsigned int &port, const tString &ipList);

// The own peer id (0 on a server and before login).
extern int sn_myNetID;

// The address of each peer, and the address that last held each slot.
extern nAddress peers[34];
extern nAddress lastPeers[34];

// The network clock (seconds), set at every receive pass.
extern double netTime;

// "SERVER_IP" (default "ANY")
extern tString sn_serverIp;

// Variables whose settings live with the game settings: "SERVER_PORT",
// "SERVER_NAME", "MAX_OUT_RATE", "MAX_IN_RATE", "PING_CHARITY".
extern int sn_serverPort;
extern tString sn_serverName;
extern int sn_maxRateOut;
extern int sn_maxRateIn;
extern int pingCharity;
// the identification text sent to a server at login
extern tString sn_bigBrotherString;

// ---- entry points whose full form belongs to the receive loop and login
// code (nNetState.cpp holds their present form)

// Receives and dispatches pending datagrams.
void sn_Receive();
// Disconnects a peer with a reason text.
void sn_DisconnectUser(int peer, const tOutput &reason, nServerInfoBase *redirect = nullptr);
void sn_DisconnectUserNoWarn(int peer, const tOutput &reason, nServerInfoBase *redirect = nullptr);
// Whether turtle mode (the connection-flood defence) is active.
bool sn_TurtleMode();

#endif
