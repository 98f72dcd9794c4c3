// The master list and the announcement to master servers, the answers to
// server-list queries with the quota of full answers, and the flood
// protection every query passes.

#include <cmath>
#include <cstdio>
#include <istream>
#include <sstream>
#include <vector>

#include "nDescriptor.h"
#include "nLogin.h"
#include "nMachine.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "nReceive.h"
#include "nServerDirectory.h"
#include "nServerInfo.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tRandom.h"
#include "tSysTime.h"

// ------------------------------------------------------------ settings

float sn_pingFloodTime10 = 1;
float sn_pingFloodTime20 = 4;
float sn_pingFloodTime50 = 20;
float sn_pingFloodTime100 = 100;
float sn_pingFloodGlobal = 0.1f;
tString sn_serverDNS("");

static tSettingItem<float> sn_pingFloodTime10Conf("PING_FLOOD_TIME_10", sn_pingFloodTime10);
static tSettingItem<float> sn_pingFloodTime20Conf("PING_FLOOD_TIME_20", sn_pingFloodTime20);
static tSettingItem<float> sn_pingFloodTime50Conf("PING_FLOOD_TIME_50", sn_pingFloodTime50);
static tSettingItem<float> sn_pingFloodTime100Conf("PING_FLOOD_TIME_100", sn_pingFloodTime100);
static tSettingItem<float> sn_pingFloodGlobalConf("PING_FLOOD_GLOBAL", sn_pingFloodGlobal);
static tConfItemLine sn_serverDNSConf("SERVER_DNS", sn_serverDNS);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sn_guardedServerAnnounceConf{&sn_pingFloodGlobalConf, &sn_pingFloodTime10Conf, &sn_pingFloodTime20Conf,
                                           &sn_pingFloodTime50Conf, &sn_pingFloodTime100Conf, &sn_serverDNSConf};

// ------------------------------------------------------------ flood test

class nQueryMessageStats : public nMachineDecorator
{
public:
    enum
    {
        RING = 101
    };

    explicit nQueryMessageStats(nMachine &machine)
        : nMachineDecorator(machine), machine_(machine), newest_(0), banned_(false), factor_(0)
    {
        for (double &t : times_)
            t = -1e10;
    }

    void OnDestroy() override
    {
        if (banned_)
            con << "Flood protection ban of " << sn_FloodName(machine_) << " removed because machine is discarded.\n";
        delete this;
    }

    void RecordNow(double now)
    {
        newest_ = (newest_ + 1) % RING;
        times_[newest_] = now;
    }
    double Before(int count) const { return times_[((newest_ - count) % RING + RING) % RING]; }

    nMachine &machine_;
    double times_[RING];
    int newest_; // ring position of the newest recorded time
    bool banned_;
    float factor_;
};

nQueryMessageStats &GetQueryMessageStats(nMachine &machine)
{
    return machine.MakeDecorator<nQueryMessageStats>();
}

tString sn_FloodName(const nMachine &machine)
{
    return machine.GetIP().VisibleLen() < 3 ? tString("everyone") : machine.GetIP();
}

nMachine &sn_GlobalQueryMachine()
{
    static nMachine *machine = new nMachine;
    return *machine;
}

void sn_ForgetGlobalQueries()
{
    delete sn_GlobalQueryMachine().GetDecorator<nQueryMessageStats>();
}

tString sn_FloodBanLine(const tString &name, int count, double span)
{
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.2f", std::floor(span * 100) / 100);
    std::ostringstream line;
    line << "Flood protection bans " << name << " after " << count << " pings in " << seconds << " seconds.\n";
    return tString(line.str().c_str());
}

// the span of each threshold over its minimum: smallest below 10 (10 when
// none is), and the first threshold whose span is shorter than its minimum
static bool sn_Floods(nQueryMessageStats const &stats, float factor, double now, nFloodVerdict &verdict,
                      double &smallestRatio)
{
    static const int counts[4] = {100, 50, 20, 10};
    const float times[4] = {sn_pingFloodTime100, sn_pingFloodTime50, sn_pingFloodTime20, sn_pingFloodTime10};

    bool flood = false;
    smallestRatio = 10;
    for (int level = 0; level < 4; ++level)
    {
        double minimum = static_cast<double>(times[level]) * factor;
        if (!(minimum > 0))
            continue;
        // for 100 the slot count places before the newest is the oldest one
        double span = now - stats.Before(counts[level]);
        double ratio = span / minimum;
        if (ratio < smallestRatio)
            smallestRatio = ratio;
        if (span < minimum && !flood)
        {
            flood = true;
            verdict.count = counts[level];
            verdict.span = span;
        }
    }
    return flood;
}

nFloodVerdict sn_JudgeFlood(nMachine &machine, float factor, bool mayBan)
{
    nQueryMessageStats &stats = GetQueryMessageStats(machine);
    if (stats.banned_ && stats.factor_ > factor)
        factor = stats.factor_;
    else
        stats.factor_ = factor;

    double now = nMachine::Now();
    nFloodVerdict verdict;
    double smallestRatio = 10;
    bool const flood = sn_Floods(stats, factor, now, verdict, smallestRatio);

    if (!mayBan)
    {
        // only what passes counts: once the flood is over the rate it
        // passed at is all that is judged, and nothing is held against
        // the address
        verdict.refused = flood;
        if (!flood)
            stats.RecordNow(now);
        return verdict;
    }

    stats.RecordNow(now);
    if (flood)
    {
        verdict.refused = true;
        if (!stats.banned_)
            stats.banned_ = verdict.banned = true;
        return verdict;
    }
    if (stats.banned_ && smallestRatio > 4)
    {
        stats.banned_ = false;
        verdict.lifted = true;
    }
    return verdict;
}

bool sn_FloodBanHolds(nMachine &machine)
{
    nQueryMessageStats *stats = machine.GetDecorator<nQueryMessageStats>();
    if (!stats || !stats->banned_)
        return false;
    nFloodVerdict verdict;
    double smallestRatio = 10;
    sn_Floods(*stats, stats->factor_, nMachine::Now(), verdict, smallestRatio);
    return !(smallestRatio > 4);
}

bool sn_DropFloodBan(nMachine &machine)
{
    nQueryMessageStats *stats = machine.GetDecorator<nQueryMessageStats>();
    if (!stats || !stats->banned_)
        return false;
    stats->banned_ = false;
    return true;
}

bool FloodProtection(nMachine &machine, float factor)
{
    nFloodVerdict const verdict = sn_JudgeFlood(machine, factor, true);
    if (verdict.banned)
        con << sn_FloodBanLine(sn_FloodName(machine), verdict.count, verdict.span);
    if (verdict.lifted)
        con << "Flood protection ban of " << sn_FloodName(machine) << " removed.\n";
    return verdict.refused;
}

bool FloodProtection(nMessage &message)
{
    nServerDirectoryState &state = sn_Directory();
    if (!state.firstQueryOfPacket)
    {
        // one query per datagram is all an honest browser sends; more is a
        // way to multiply the answers
        nMachine &machine = nMachine::GetMachine(message.SenderID());
        nQueryMessageStats &stats = GetQueryMessageStats(machine);
        double now = nMachine::Now();
        if (now > stats.times_[0])
            for (double &t : stats.times_)
                t = now + 10;
        if (!stats.banned_)
        {
            stats.banned_ = true;
            con << "Flood protection bans " << sn_FloodName(machine)
                << " for sending multiple querty messages with one packet.\n";
        }
        return true;
    }

    state.firstQueryOfPacket = false;
    if (sn_pingFloodTime100 <= 0 || sn_pingFloodGlobal <= 0)
        return false;
    return FloodProtection(sn_GlobalQueryMachine(), sn_pingFloodGlobal);
}

static void sn_PacketComplete()
{
    sn_Directory().firstQueryOfPacket = true;
}
static nCallbackReceivedComplete sn_packetComplete(&sn_PacketComplete);

int &nServerInfo::BigRequestQuota()
{
    return sn_Directory().bigRequestQuota;
}

// ------------------------------------------------------------ master list

void nServerInfo::DeleteMasters()
{
    nServerDirectoryState &state = sn_Directory();
    while (nServerInfo *master = state.masterList)
        delete master;
}

static tInitExit sn_deleteMastersAtExit(nullptr, &nServerInfo::DeleteMasters);

nServerInfo *nServerInfo::GetMasters()
{
    nServerDirectoryState &state = sn_Directory();
    double now = sn_DirectoryNow();
    if (!state.mastersRead)
    {
        state.mastersRead = true;
        state.mastersReadTime = now + 60;
    }
    if (now > state.mastersReadTime)
    {
        DeleteMasters();
        state.mastersReadTime = now + 60;
    }
    else if (state.masterList)
        return state.masterList;

    // The file is read as a server list of its own: the server list is set
    // aside meanwhile, every entry of it (each is linked to the list head,
    // not to a chain that could be handed around). The name of the list
    // file in use stays, or the server list would later be saved over the
    // master list.
    tString lastLoaded = state.lastLoaded;
    std::vector<nServerInfo *> servers;
    for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
        servers.push_back(s);
    for (nServerInfo *s : servers)
        s->Remove();
    Load(tDirectories::Config(), "master.srv");
    while (nServerInfo *master = GetFirstServer())
    {
        master->Remove();
        master->Insert(state.masterList);
        // the program's own configuration: looked up even on a master
        master->SetConfigured();
    }
    for (auto it = servers.rbegin(); it != servers.rend(); ++it)
        (*it)->Insert(state.serverList);
    state.lastLoaded = lastLoaded;
    return state.masterList;
}

nServerInfo *nServerInfo::GetRandomMaster()
{
    nServerDirectoryState &state = sn_Directory();
    GetMasters();
    int count = 0;
    for (nServerInfo *m = state.masterList; m; m = m->Next())
        ++count;
    if (count == 0)
        return nullptr;

    static tReproducibleRandomizer *randomizer = new tReproducibleRandomizer();
    float r = randomizer->Get();
    nServerInfo *master = state.masterList;
    for (int i = 1; master->Next() && r * count > i; ++i)
        master = master->Next();
    master->Remove();
    master->Insert(state.masterList);
    return master;
}

// ------------------------------------------------------------ announcement

bool nServerInfo::TellMasterAboutMe(nServerInfoBase *master)
{
    // a server that has told a master about itself answers every query
    sn_Directory().bigRequestQuota = -1;
    nSocketResetInhibitor inhibitor;
    sn_SetNetState(nSERVER);

    if (!master)
    {
        std::vector<nServerInfo *> masters;
        for (nServerInfo *m = GetMasters(); m; m = m->Next())
            if (m->AccessAddress().IsSet())
                masters.push_back(m);
        for (nServerInfo *m : masters)
            if (!TellMasterAboutMe(m))
                return false;
        return true;
    }

    // a server that quits tells no master any more (a line typed before
    // QUIT may ask for it): the announcement would wait for the answer
    if (tConsole::Idle(false))
    {
        con << tOutput("$network_master_quitting", st_ColorCodesShown(master->GetConnectionName()));
        return false;
    }
    con << tOutput("$network_master_connecting", st_ColorCodesShown(master->GetConnectionName()));

    // sn_Connect's answer when the console's turn said to give up
    int const givenUp = 3;
    const nSocket *used = nullptr;
    int result = 1;
    const nSocketListener &listener = sn_BasicNetworkSystem.GetListener();
    std::vector<const nSocket *> sockets;
    for (const nSocket &socket : listener)
        sockets.push_back(&socket);
    for (const nSocket *socket : sockets)
    {
        result = master->Connect(Login_Post0252, socket);
        if (result == 0)
            used = socket;
        if (result == 0 || result == givenUp)
            break;
    }
    if (result != 0 && result != givenUp)
        result = master->Connect(Login_Post0252, nullptr);

    if (result == 0)
    {
        nServerInfoBase me;
        me.GetFrom(used);
        if (nDescriptor *small = nDescriptor::Find(50))
        {
            tJUST_CONTROLLED_PTR<nMessage> message(new nMessage(*small));
            me.NetWrite(*message);
            *message << 0;
            con << tOutput("$network_master_send");
            message->BroadCast(true);
        }
        sn_Receive();
        sn_SendPlanned();

        // the master has at most this long: the host loop waits meanwhile,
        // but the console has its turn
        double start = tSysTimeFloat();
        while (tSysTimeFloat() - start < 20 && sn_GetNetState() == nCLIENT && sn_Connections[0].ackPending > 0)
        {
            sn_Receive();
            sn_SendPlanned();
            tAdvanceFrame(10000);
            if (tConsole::Idle(false))
            {
                result = givenUp;
                break;
            }
        }
    }

    sn_SetNetState(nSTANDALONE);
    // peer 0 is this program again: a datagram from the master's address
    // must not pass for its own
    peers[0] = nAddress();
    return result != givenUp;
}

bool sn_ReadMasterServer(std::istream &s, tString &host, int &port)
{
    host = "";
    s >> host;
    port = 4533;
    int given = 0;
    if (s >> given)
        port = given;
    return !host.Empty() && port > 0 && port <= 65535;
}

void sn_AddMasterServer(std::istream &s)
{
    tString host;
    int port = 0;
    if (!sn_ReadMasterServer(s, host, port))
        return;

    nServerInfo *master = new nServerInfo(false);
    master->SetConfigured();
    master->SetConnectionName(host);
    master->SetPort(static_cast<unsigned int>(port));
    master->Insert(sn_Directory().masterList);
    // typed while serving: the announcement leaves the network standalone,
    // and a server must take queries and logins again afterwards
    bool serving = sn_GetNetState() == nSERVER;
    nServerInfo::TellMasterAboutMe(master);
    if (serving)
        sn_SetNetState(nSERVER);
}

static tConfItemFunc sn_addMasterServerConf("ADD_MASTER_SERVER", &sn_AddMasterServer);

// ------------------------------------------------------------ answers

void nServerInfo::GiveSmallServerInfo(nMessage &message)
{
    nServerDirectoryState &state = sn_Directory();
    int sender = message.SenderID();

    if (state.isMaster)
    {
        // a browser asks for the list
        if (sender < 1 || sender > MAXCLIENTS)
            return;
        con << "Giving server info to user " << sender << "\n";
        state.requested[sender] = true;
        state.transmitCursor[sender] = GetFirstServer();
        if (!message.End())
        {
            int last = 0;
            message >> last;
            state.lastKnown[sender] = static_cast<unsigned int>(last);
        }
        // the whole list goes out, whatever the browser already knows
        state.sendAll[sender] = true;
        return;
    }

    if (FloodProtection(message))
        return;

    if (state.bigRequestQuota != -1)
        state.bigRequestQuota = std::min(10, std::max(5, state.bigRequestQuota + 3));

    nServerInfoBase me;
    me.GetFrom(sn_Connections[sender].socket);
    if (nDescriptor *small = nDescriptor::Find(50))
    {
        tJUST_CONTROLLED_PTR<nMessage> answer(new nMessage(*small));
        me.NetWrite(*answer);
        *answer << 0;
        answer->SendImmediatelyAs(sender, 0);
        nMessage::SendCollected(sender);
    }
}

void nServerInfo::GiveBigServerInfo(nMessage &message)
{
    nServerDirectoryState &state = sn_Directory();
    if (state.bigRequestQuota == 0)
        return;
    if (state.bigRequestQuota > 0)
        --state.bigRequestQuota;

    if (FloodProtection(message) || state.isMaster)
        return;

    if (state.pollAnswersLogged < 10)
    {
        ++state.pollAnswersLogged;
        tString address;
        sn_GetAdr(message.SenderID(), address);
        con << tOutput(state.pollAnswersLogged < 10 ? "$network_master_pollanswer" : "$network_master_pollanswer_last",
                       address);
    }

    nServerInfo me(false);
    me.GetFrom(sn_Connections[message.SenderID()].socket);
    if (nDescriptor *big = nDescriptor::Find(51))
        GiveBigServerInfoCommon(message, me, *big);
}

void nServerInfo::GiveBigServerInfoMaster(nMessage &message)
{
    if (!sn_Directory().isMaster)
        return;
    if (FloodProtection(message))
        return;

    nServerInfoBase address;
    address.NetRead(message);
    // The name comes from whoever sent the query, maybe from a forged
    // address: it is never looked up. A browser names a server as the
    // master listed it, so the name itself or a numeric address finds it.
    tString const &name = address.GetConnectionName();
    bool const numeric = sn_IsDottedAddress(name);
    for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
        if (s->GetPort() == address.GetPort() &&
            (s->GetConnectionName() == name || (numeric && *s == address)))
        {
            if (nDescriptor *bigMaster = nDescriptor::Find(54))
                GiveBigServerInfoCommon(message, *s, *bigMaster);
            return;
        }
}
