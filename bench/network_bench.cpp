// Benchmarks of the network core: encoding and decoding a typical message,
// and one send pass that packs a few hundred queued messages for 32 peers
// into datagrams.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "nConnection.h"
#include "nDescriptor.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "nSocket.h"
#include "tConsole.h"

namespace
{
void NoHandler(nMessage &) {}
nDescriptor benchType(399, &NoHandler, "bench type", false);

// keeps the console quiet while sockets open and close
class QuietConsole : public tConsole
{
protected:
    void DoPrint(tString const &) override {}
};

// a typical sync-like message: an object id, a position, a direction, a
// time, flags and a short name
void Fill(nMessage &m, int i)
{
    m << static_cast<unsigned short>(i & 0xFFFF);
    m << 12.5f << -3.25f << 1.0f << 0.0f;
    m << 1234.125f;
    m << i << true;
    m << tString("Player name 0x00ff00");
}

void BM_EncodeTypicalMessage(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state)
    {
        tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(benchType);
        Fill(*m, ++i);
        benchmark::DoNotOptimize(m->DataLen());
    }
}
BENCHMARK(BM_EncodeTypicalMessage);

void BM_DecodeTypicalMessage(benchmark::State &state)
{
    tJUST_CONTROLLED_PTR<nMessage> source = new nMessage(benchType);
    Fill(*source, 7);
    std::vector<unsigned short> wire = {htons(399), htons(source->MessageID()),
                                        htons(static_cast<unsigned short>(source->DataLen()))};
    for (unsigned short w : source->AllData())
        wire.push_back(htons(w));

    for (auto _ : state)
    {
        const unsigned short *cursor = wire.data();
        tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(cursor, 1, static_cast<int>(wire.size()));
        unsigned short id;
        float x, y, dx, dy, t;
        int n;
        bool flag;
        tString name;
        *m >> id >> x >> y >> dx >> dy >> t >> n >> flag >> name;
        benchmark::DoNotOptimize(name.Len());
    }
}
BENCHMARK(BM_DecodeTypicalMessage);

double passClock = 0;
double PassClock() { return passClock; }

void BM_SendPass32Peers(benchmark::State &state)
{
    QuietConsole quiet;
    tConsole::RegisterBetterConsole(&quiet);

    const int messagesPerPass = static_cast<int>(state.range(0));
    nSocket sender, sink;
    nAddress loopback;
    loopback.SetHost(0x7F000001u);
    sender.Open(loopback);
    sink.Open(loopback);

    sn_SetNetStateRaw(nSERVER);
    sn_SetSendClock(&PassClock);
    for (int peer = 1; peer <= 32; ++peer)
    {
        sn_Connections[peer].socket = &sender;
        sn_Connections[peer].bandwidthControl_.SetRate(64);
        peers[peer] = sink.GetAddress();
    }

    std::vector<tJUST_CONTROLLED_PTR<nMessage>> messages;
    for (int i = 0; i < messagesPerPass; ++i)
    {
        tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(benchType);
        Fill(*m, i);
        messages.push_back(m);
    }

    char drain[4096];
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < messagesPerPass; ++i)
            messages[i]->Send(1 + i % 32, 0, false);
        passClock += 1; // a full budget for every peer
        state.ResumeTiming();

        sn_SendPlanned();

        state.PauseTiming();
        nAddress from;
        while (sink.Read(drain, sizeof(drain), from) > 0)
        {
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * messagesPerPass);

    for (int peer = 1; peer <= 32; ++peer)
    {
        sn_ClearPlannedSends(peer);
        sn_Connections[peer].Clear();
    }
    sn_SetSendClock(nullptr);
    sn_SetNetStateRaw(nSTANDALONE);
    sender.Close();
    sink.Close();
    tConsole::RegisterBetterConsole(nullptr);
}
BENCHMARK(BM_SendPass32Peers)->Arg(320)->Arg(640);
} // namespace
