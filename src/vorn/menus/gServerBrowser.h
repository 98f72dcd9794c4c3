#ifndef VX_GSERVERBROWSER_H
#define VX_GSERVERBROWSER_H

// The client's server browser. The server never browses; what is live is
// its settings and CurrentMaster, which the host loop asks for the master
// server to announce to.

class nServerInfoBase;

class gServerBrowser
{
public:
    // the master server most recently browsed; null when no browse was made
    // (always so in the server), which means the configured masters
    static nServerInfoBase *CurrentMaster();

    static void BrowseMaster();
    static void BrowseSpecialMaster(nServerInfoBase *master, char const *fileSuffix);
    static void BrowseLAN();
    static void BrowseServers();

    // the port range of a one-time LAN search; plain variables edited by the
    // network options menu
    static int lowPort;
    static int highPort;
};

#endif
