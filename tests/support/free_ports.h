#ifndef VX_TESTS_SUPPORT_FREE_PORTS_H
#define VX_TESTS_SUPPORT_FREE_PORTS_H

// Fixed UDP ports for tests that must name a port (the server's search for
// a free one, the listener's IP lists).
//
// A port probed free and closed again can be taken by anybody before the
// test binds it. Two things keep that from happening by chance: the ports
// lie outside the kernel's ephemeral range (ip_local_port_range), from which
// every socket bound to port 0 gets its port, and the block stays reserved
// for the rest of the process by TCP sockets bound to the same numbers (TCP
// and UDP ports are separate, so the test's UDP sockets are unaffected),
// which keeps other test processes that reserve the same way away from it.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

namespace vxtest
{
// The range the kernel hands out ephemeral ports from.
inline void EphemeralRange(unsigned &low, unsigned &high)
{
    low = 32768;
    high = 60999;
    if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r"))
    {
        unsigned l = 0, h = 0;
        if (std::fscanf(f, "%u %u", &l, &h) == 2 && l <= h && h <= 65535)
        {
            low = l;
            high = h;
        }
        std::fclose(f);
    }
}

// Binds a new socket of the type to the port on every address; -1 when taken.
inline int BindPort(int type, unsigned port)
{
    int fd = ::socket(AF_INET, type, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<unsigned short>(port));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A port p such that the UDP ports p .. p + count - 1 are free on every
// address and reserved for this process (see above).
inline unsigned FreeUdpPortBlock(unsigned count)
{
    unsigned low = 0, high = 0;
    EphemeralRange(low, high);
    // the wider stretch outside the range, clear of the privileged ports and
    // of the game's own defaults
    unsigned from = 10000, to = low > count ? low - count : 0;
    if (65536 - count > high + 1 && 65536 - count - (high + 1) > (to > from ? to - from : 0))
    {
        from = high + 1;
        to = 65536 - count;
    }
    if (to <= from + 100)
        throw std::runtime_error("no ports outside the ephemeral range");

    static std::vector<int> reserved; // held until the process ends
    static std::mt19937 random(static_cast<unsigned>(::getpid()) * 2654435761u);
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        unsigned const p = from + random() % (to - from);
        std::vector<int> holders, probes;
        bool ok = true;
        for (unsigned k = 0; k < count && ok; ++k)
        {
            int t = BindPort(SOCK_STREAM, p + k);
            int u = t < 0 ? -1 : BindPort(SOCK_DGRAM, p + k);
            if (t >= 0)
                holders.push_back(t);
            if (u >= 0)
                probes.push_back(u);
            ok = t >= 0 && u >= 0;
        }
        for (int u : probes)
            ::close(u);
        if (ok)
        {
            reserved.insert(reserved.end(), holders.begin(), holders.end());
            return p;
        }
        for (int t : holders)
            ::close(t);
    }
    throw std::runtime_error("no free UDP port block");
}
} // namespace vxtest

#endif
