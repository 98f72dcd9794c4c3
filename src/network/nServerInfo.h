#ifndef VX_NSERVERINFO_H
#define VX_NSERVERINFO_H

// The part of the server directory the network layer needs: the redirect
// target of a login denial and the per-host flood test of the receive loop.

#include "tString.h"

class nMachine;

// A server description: its name and port.
class nServerInfoBase
{
public:
    nServerInfoBase();
    nServerInfoBase(const tString &name, unsigned int port);
    virtual ~nServerInfoBase();

    const tString &GetConnectionName() const { return connectionName_; }
    unsigned int GetPort() const { return port_; }
    void SetConnectionName(const tString &name) { connectionName_ = name; }
    void SetPort(unsigned int port) { port_ = port; }

private:
    tString connectionName_;
    unsigned int port_;
};

// The server a refused client is sent to.
class nServerInfoRedirect : public nServerInfoBase
{
public:
    nServerInfoRedirect(const tString &name, unsigned int port) : nServerInfoBase(name, port) {}
};

// True when a datagram (or query) from the machine is part of a flood and
// must be dropped: the arrival times of the host's last 101 datagrams are
// kept in a decorator of its record and checked against the thresholds
// "PING_FLOOD_TIME_10", "_20", "_50", "_100", each multiplied by factor.
bool FloodProtection(nMachine &machine, float factor);

// Settings: "PING_FLOOD_TIME_10" .. "PING_FLOOD_TIME_100", "PING_FLOOD_GLOBAL".
extern float sn_pingFloodTime10;
extern float sn_pingFloodTime20;
extern float sn_pingFloodTime50;
extern float sn_pingFloodTime100;
extern float sn_pingFloodGlobal;

#endif
