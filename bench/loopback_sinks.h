#ifndef VX_BENCH_LOOPBACK_SINKS_H
#define VX_BENCH_LOOPBACK_SINKS_H

// What the benchmarks that send over loopback share: a console that prints
// nothing while sockets open and close, the loopback address, the
// datagrams waiting at a row of sink sockets, and the bare batched send of
// such datagrams that a send pass is set against.

#include <sys/socket.h>

#include <cstring>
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

// Sends the datagrams (sink index, bytes) from `from` to their sinks as the
// server's write batch sends them: sendmmsg calls of up to a batch each, in
// order. The least a batched send pass of the same datagrams needs; returns
// the number of calls made.
inline int SendBatched(const nSocket &from, const nSocket *sinks,
                       const std::vector<std::pair<int, std::vector<char>>> &datagrams)
{
    constexpr int slots = nSocket::writeBatchSlots;
    mmsghdr headers[slots];
    iovec vectors[slots];
    int calls = 0;
    size_t next = 0;
    while (next < datagrams.size())
    {
        int count = 0;
        for (; count < slots && next + count < datagrams.size(); ++count)
        {
            const std::pair<int, std::vector<char>> &d = datagrams[next + count];
            vectors[count].iov_base = const_cast<char *>(d.second.data());
            vectors[count].iov_len = d.second.size();
            msghdr &header = headers[count].msg_hdr;
            std::memset(&header, 0, sizeof(header));
            header.msg_name = const_cast<sockaddr_in *>(&sinks[d.first].GetAddress().GetSockaddrIn());
            header.msg_namelen = sizeof(sockaddr_in);
            header.msg_iov = &vectors[count];
            header.msg_iovlen = 1;
        }
        int sent = ::sendmmsg(from.GetSocket(), headers, static_cast<unsigned int>(count), 0);
        ++calls;
        // a failed datagram is passed over, as the server passes over it
        next += sent > 0 ? static_cast<size_t>(sent) : 1;
    }
    return calls;
}

#endif
