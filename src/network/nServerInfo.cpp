#include "nServerInfo.h"

#include <cmath>
#include <cstdio>

#include "nMachine.h"
#include "tConfiguration.h"
#include "tConsole.h"

nServerInfoBase::nServerInfoBase() : port_(0) {}

nServerInfoBase::nServerInfoBase(const tString &name, unsigned int port) : connectionName_(name), port_(port) {}

nServerInfoBase::~nServerInfoBase() = default;

// ------------------------------------------------------------ flood test

float sn_pingFloodTime10 = 1;
float sn_pingFloodTime20 = 4;
float sn_pingFloodTime50 = 20;
float sn_pingFloodTime100 = 100;
float sn_pingFloodGlobal = 0.1f;

static tSettingItem<float> sn_pingFloodTime10Conf("PING_FLOOD_TIME_10", sn_pingFloodTime10);
static tSettingItem<float> sn_pingFloodTime20Conf("PING_FLOOD_TIME_20", sn_pingFloodTime20);
static tSettingItem<float> sn_pingFloodTime50Conf("PING_FLOOD_TIME_50", sn_pingFloodTime50);
static tSettingItem<float> sn_pingFloodTime100Conf("PING_FLOOD_TIME_100", sn_pingFloodTime100);
static tSettingItem<float> sn_pingFloodGlobalConf("PING_FLOOD_GLOBAL", sn_pingFloodGlobal);

namespace
{
// The arrival times of one host's last datagrams.
class nQueryStats : public nMachineDecorator
{
public:
    enum
    {
        RING = 101
    };

    explicit nQueryStats(nMachine &machine) : nMachineDecorator(machine), newest_(0), banned_(false), factor_(0)
    {
        for (double &t : times_)
            t = -1e30;
    }

    void OnDestroy() override { delete this; }

    double times_[RING];
    int newest_; // index of the newest recorded time
    bool banned_;
    float factor_;

    void RecordNow(double now)
    {
        newest_ = (newest_ + 1) % RING;
        times_[newest_] = now;
    }
    double Before(int count) const { return times_[((newest_ - count) % RING + RING) % RING]; }
};

nQueryStats &sn_GetQueryStats(nMachine &machine)
{
    nQueryStats *stats = machine.GetDecorator<nQueryStats>();
    if (!stats)
        stats = new nQueryStats(machine);
    return *stats;
}

tString sn_FloodName(nMachine &machine)
{
    return machine.GetIP().Len() < 4 ? tString("everyone") : machine.GetIP();
}
} // namespace

bool FloodProtection(nMachine &machine, float factor)
{
    nQueryStats &stats = sn_GetQueryStats(machine);
    if (stats.banned_ && stats.factor_ > factor)
        factor = stats.factor_;
    else
        stats.factor_ = factor;

    double now = nMachine::Now();
    static const int counts[4] = {100, 50, 20, 10};
    const float times[4] = {sn_pingFloodTime100, sn_pingFloodTime50, sn_pingFloodTime20, sn_pingFloodTime10};

    bool flood = false;
    int floodCount = 0;
    double floodSpan = 0;
    double smallestRatio = 10;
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
            floodCount = counts[level];
            floodSpan = span;
        }
    }

    stats.RecordNow(now);
    if (flood)
    {
        if (stats.banned_)
            return true;
        stats.banned_ = true;
        char seconds[32];
        std::snprintf(seconds, sizeof(seconds), "%.2f", std::floor(floodSpan * 100) / 100);
        con << "Flood protection bans " << sn_FloodName(machine) << " after " << floodCount << " pings in "
            << seconds << " seconds.\n";
        return true;
    }

    if (stats.banned_ && smallestRatio > 4)
    {
        stats.banned_ = false;
        con << "Flood protection ban of " << sn_FloodName(machine) << " removed.\n";
    }
    return false;
}
