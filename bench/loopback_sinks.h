#ifndef VX_BENCH_LOOPBACK_SINKS_H
#define VX_BENCH_LOOPBACK_SINKS_H

// What the benchmarks that send over loopback share: a console that prints
// nothing while sockets open and close, the loopback address, and the
// datagrams waiting at a row of sink sockets.

#include <utility>
#include <vector>

#include "nSocket.h"
#include "tConsole.h"

class QuietConsole : public tConsole
{
protected:
    void DoPrint(tString const &) override {}
};

inline nAddress LoopbackAddress()
{
    nAddress a;
    a.SetHost(0x7F000001u);
    return a;
}

// every datagram waiting at the sinks, with the index of the sink it reached
inline std::vector<std::pair<int, std::vector<char>>> CollectDatagrams(nSocket *sinks, int count)
{
    std::vector<std::pair<int, std::vector<char>>> all;
    char drain[4096];
    nAddress from;
    for (int i = 0; i < count; ++i)
    {
        int n;
        while ((n = sinks[i].Read(drain, sizeof(drain), from)) >= 0)
            all.emplace_back(i, std::vector<char>(drain, drain + n));
    }
    return all;
}

#endif
