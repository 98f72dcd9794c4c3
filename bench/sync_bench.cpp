// The sync pass of the cycles: 32 cycles, each owned by one of 32 clients,
// all asking for their periodic sync to everyone, written into the clients'
// send buffers by the replication's pass and sent as datagrams. The
// reference is the least the same work needs: the very datagrams of such a
// pass sent the way the pass sends them, by bare sendmmsg calls of a batch
// each (the counter "send_calls"). bench/ratios.py gives the ratio:
//
//   BM_SyncPass32Cycles32Clients / BM_SyncBareSendmmsg

#include <benchmark/benchmark.h>
#include <vector>

#include "eGrid.h"
#include "gCycle.h"
#include "loopback_sinks.h"
#include "nAck.h"
#include "nConnection.h"
#include "nNetObject.h"
#include "nNetwork.h"
#include "nSocket.h"
#include "nVersion.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"

namespace
{
double passClock = 0;
double PassClock()
{
    return passClock;
}

// 32 clients on one sending socket, each reaching a sink socket of its own,
// and 32 cycles on an arena, each owned by one of them and known to all.
// Built once for the process (the server state it sets stays).
class SyncArena
{
public:
    enum
    {
        clients = 32,
        sinks = clients
    };

    SyncArena()
    {
        static bool loaded = false;
        if (!loaded)
        {
            loaded = true;
            tDirectories::SetData(VX_SOURCE_DIR "/data");
            tLocale::Load("languages.txt");
        }
        tConsole::RegisterBetterConsole(&quiet_);
        sender.Open(LoopbackAddress());
        for (nSocket &s : sink)
            s.Open(LoopbackAddress());
        sn_SetNetStateRaw(nSERVER);
        sn_myNetID = 0;
        sn_SetSendClock(&PassClock);
        for (int peer = 1; peer <= clients; ++peer)
        {
            sn_Connections[peer].socket = &sender;
            sn_Connections[peer].bandwidthControl_.SetRate(64);
            sn_Connections[peer].version = nVersion(0, 20);
            is_ready_to_get_objects[peer] = true;
            peers[peer] = sink[peer - 1].GetAddress();
        }

        grid = new eGrid;
        grid->AddRef();
        grid->Create();
        for (int i = 0; i < clients; ++i)
        {
            sn_myNetID = i + 1;
            gCycle *c = new gCycle(grid, eCoord(10.0f * i, 0), eCoord(0, 1));
            sn_myNetID = 0;
            c->AddRef();
            cycles.push_back(c);
        }
        // the creations go out and are acknowledged
        for (int pass = 0; pass < 50 && !AllKnown(); ++pass)
        {
            Budgets();
            nNetObject::SyncAll();
            sn_SendPlanned();
            Acknowledge(Collect());
        }
    }

    static SyncArena &Get()
    {
        static SyncArena *arena = new SyncArena;
        return *arena;
    }

    // room for a whole pass at every client
    static void Budgets()
    {
        for (int peer = 1; peer <= clients; ++peer)
            sn_Connections[peer].bandwidthControl_.SetBudgets(100000, 100000);
        passClock += 1;
    }

    // every cycle asks for its periodic sync to everyone
    void RequestSyncs()
    {
        for (gCycle *c : cycles)
            c->RequestSync(false);
    }

    // every datagram waiting at the sinks, with the sink it reached
    std::vector<std::pair<int, std::vector<char>>> Collect() { return CollectDatagrams(sink, sinks); }

    nSocket sender, sink[sinks];
    eGrid *grid = nullptr;
    std::vector<gCycle *> cycles;

private:
    bool AllKnown() const
    {
        for (gCycle *c : cycles)
            for (int peer = 1; peer <= clients; ++peer)
                if (!c->HasBeenTransmitted(peer))
                    return false;
        return true;
    }

    // acknowledges every message of the datagrams, as their clients would
    static void Acknowledge(const std::vector<std::pair<int, std::vector<char>>> &datagrams)
    {
        for (const auto &d : datagrams)
        {
            std::vector<unsigned short> words(d.second.size() / 2);
            for (size_t i = 0; i < words.size(); ++i)
                words[i] = static_cast<unsigned short>((static_cast<unsigned char>(d.second[2 * i]) << 8) |
                                                       static_cast<unsigned char>(d.second[2 * i + 1]));
            size_t i = 0;
            while (i + 3 < words.size())
            {
                if (words[i + 1])
                    nWaitForAck::Ackt(words[i + 1], static_cast<unsigned short>(d.first + 1));
                i += 3 + words[i + 2];
            }
        }
    }

    QuietConsole quiet_;
};

void BM_SyncPass32Cycles32Clients(benchmark::State &state)
{
    SyncArena &arena = SyncArena::Get();
    size_t datagrams = 0, bytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        SyncArena::Budgets();
        state.ResumeTiming();

        arena.RequestSyncs();
        nNetObject::SyncAll();
        sn_SendPlanned();

        state.PauseTiming();
        std::vector<std::pair<int, std::vector<char>>> got = arena.Collect();
        datagrams = got.size();
        bytes = 0;
        for (const auto &d : got)
            bytes += d.second.size();
        state.ResumeTiming();
    }
    state.counters["datagrams"] = static_cast<double>(datagrams);
    state.counters["bytes"] = static_cast<double>(bytes);
    // every client hears of every cycle: the messages a pass writes
    state.SetItemsProcessed(state.iterations() * SyncArena::clients * SyncArena::clients);
}
BENCHMARK(BM_SyncPass32Cycles32Clients);

// the datagrams of one such pass through bare sendmmsg calls, batched as
// the pass batches them
void BM_SyncBareSendmmsg(benchmark::State &state)
{
    SyncArena &arena = SyncArena::Get();
    SyncArena::Budgets();
    arena.RequestSyncs();
    nNetObject::SyncAll();
    sn_SendPlanned();
    std::vector<std::pair<int, std::vector<char>>> datagrams = arena.Collect();
    size_t bytes = 0;
    for (const auto &d : datagrams)
        bytes += d.second.size();

    int calls = 0;
    for (auto _ : state)
    {
        calls = SendBatched(arena.sender, arena.sink, datagrams);
        state.PauseTiming();
        arena.Collect();
        state.ResumeTiming();
    }
    state.counters["datagrams"] = static_cast<double>(datagrams.size());
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["send_calls"] = calls;
    state.SetItemsProcessed(state.iterations() * SyncArena::clients * SyncArena::clients);
}
BENCHMARK(BM_SyncBareSendmmsg);
} // namespace
