#ifndef VX_NSERVERDIRECTORY_H
#define VX_NSERVERDIRECTORY_H

// The shared state of the server directory's files (records and lists,
// announcement and answering, browsing and the master role). Not for use
// outside src/network.

#include <map>
#include <vector>

#include "nConnection.h"
#include "nServerInfo.h"

struct nServerDirectoryState
{
    nServerInfo *serverList = nullptr;
    nServerInfo *masterList = nullptr;
    tString lastLoaded;
    nServerInfo::Creator *creator = nullptr;
    unsigned int transactionCounter = 0;

    // browser
    bool acceptBroadcast = false;
    bool acceptMaster = false;
    std::vector<nServerInfo *> polling;
    nServerInfo *queryCursor = nullptr;
    int smallServersReceived = 0;
    double nextPollTime = 0;

    // master
    bool isMaster = false;
    // whether names of the server list are looked up
    bool lookUpNames = true;
    nServerInfo *transmitCursor[MAXCLIENTS + 2] = {};
    unsigned int lastKnown[MAXCLIENTS + 2] = {};
    bool sendAll[MAXCLIENTS + 2] = {};
    bool requested[MAXCLIENTS + 2] = {};
    double disconnectTime[MAXCLIENTS + 2] = {};
    nServerInfo *querySoon = nullptr;
    double querySoonLimit = 0;
    // full queries sent: address (host and port) -> until when its answer
    // is taken from an address that has not answered a cookie
    std::map<unsigned long long, double> expectedAnswers;

    // answering
    int bigRequestQuota = 0;
    bool firstQueryOfPacket = true;
    int pollAnswersLogged = 0;

    // the master list's reading time
    bool mastersRead = false;
    double mastersReadTime = 0;
};

nServerDirectoryState &sn_Directory();

// The next transaction number: the counter's value; a master advances the
// counter, skipping 0.
unsigned int sn_NextTransactionNr();

// Sends the message at once, unacknowledged, to an address that holds no
// client slot (through the first listening socket on a server, the
// connection socket elsewhere), and flushes.
void sn_SendToAddress(nMessage &message, const nAddress &address);

// Forgets the queries the global check has seen.
void sn_ForgetGlobalQueries();

// The console form of a machine's address: its text, or "everyone".
tString sn_FloodName(const nMachine &machine);

#endif
