// The reference of the whole-server benchmark (bench/server_bench.py): the
// least a server loop can do with the same datagrams. It waits for input as
// the server does (at most one frame), reads what waits in batches of 32
// (recvmmsg, like the server's receive pass) and answers every datagram with
// one acknowledgement of the reliable messages in it, sent to its sender;
// the answers to one read go out together (sendmmsg), as the server's send
// pass batches them.
//
//     server_reference PORT [FRAME_SECONDS [SCHEDULE]]
//
// With a schedule (bench/game_server_bench.py) it answers nothing: it sends
// what a server under game load sent, one datagram of the same size to the
// same client for every datagram the server sent, each at the first wake at
// or after its moment; the datagrams due at one wake go out together in
// sendmmsg calls of up to 64, as the server's send pass batches them. The schedule is text: the count of clients, an
// address and port per client, then one line per datagram: its moment in
// seconds from the start, the client's index and the size in bytes. The
// clock starts at a line read from standard input after "ready".
//
// Runs until killed; prints "ready" once it listens.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{
constexpr int batch = 32;     // datagrams a read fetches, as the server's
constexpr int sendBatch = 64; // datagrams a send sends, as the server's
constexpr int slotBytes = 4096;
constexpr unsigned short ackType = 1;

// The words of an acknowledgement of every reliable message in the datagram
// (network order, the trailing sender word 0); returns the byte count.
int Acknowledge(unsigned char const *in, int length, unsigned short *out, int outWords)
{
    int const words = length / 2;
    auto word = [in](int i) { return static_cast<unsigned short>(in[2 * i] << 8 | in[2 * i + 1]); };
    int n = 3;
    for (int pos = 0; words - 1 - pos > 2 && n < outWords - 1;)
    {
        unsigned short const id = word(pos + 1), size = word(pos + 2);
        if (size > words - 1 - pos - 3)
            break;
        if (id)
            out[n++] = htons(id);
        pos += 3 + size;
    }
    out[0] = htons(ackType);
    out[1] = 0;
    out[2] = htons(static_cast<unsigned short>(n - 3));
    out[n++] = 0;
    return 2 * n;
}

struct Scheduled
{
    double at;
    int client, bytes;
};

// The schedule file: false when it cannot be read or holds anything out of
// bounds (a client index past the list, a size past a UDP datagram).
bool LoadSchedule(char const *path, std::vector<sockaddr_in> &clients, std::vector<Scheduled> &sends)
{
    FILE *f = std::fopen(path, "r");
    if (!f)
        return false;
    int count = 0;
    bool ok = std::fscanf(f, "%d", &count) == 1 && count > 0 && count <= 256;
    for (int i = 0; ok && i < count; ++i)
    {
        char host[64];
        int port = 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ok = std::fscanf(f, "%63s %d", host, &port) == 2 && port > 0 && port < 65536 &&
             ::inet_pton(AF_INET, host, &a.sin_addr) == 1;
        a.sin_port = htons(static_cast<unsigned short>(port));
        clients.push_back(a);
    }
    Scheduled s{};
    while (ok && std::fscanf(f, "%lf %d %d", &s.at, &s.client, &s.bytes) == 3)
    {
        ok = s.client >= 0 && s.client < count && s.bytes > 0 && s.bytes <= slotBytes;
        sends.push_back(s);
    }
    ok = ok && std::feof(f);
    std::fclose(f);
    return ok;
}

double Now()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s PORT [FRAME_SECONDS [SCHEDULE]]\n", argv[0]);
        return 2;
    }
    int const port = std::atoi(argv[1]);
    double const frame = argc > 2 ? std::atof(argv[2]) : 0.01;
    std::vector<sockaddr_in> clients;
    std::vector<Scheduled> sends;
    bool const scheduled = argc > 3;
    if (scheduled && !LoadSchedule(argv[3], clients, sends))
    {
        std::fprintf(stderr, "%s: unreadable schedule\n", argv[3]);
        return 2;
    }

    int const s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
    {
        std::perror("bind");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    double start = 0;
    size_t next = 0;
    if (scheduled)
    {
        char line[16];
        if (!std::fgets(line, sizeof(line), stdin))
            return 0;
        start = Now();
    }
    static unsigned char const zeros[slotBytes] = {};

    static unsigned char data[batch][slotBytes];
    sockaddr_in from[batch];
    iovec vectors[batch];
    mmsghdr headers[batch];
    static unsigned short answer[batch][slotBytes / 2];
    mmsghdr sendHeaders[sendBatch];
    iovec sendVectors[sendBatch];
    pollfd wait{s, POLLIN, 0};
    timespec const frameWait{static_cast<time_t>(frame), static_cast<long>((frame - static_cast<time_t>(frame)) * 1e9)};
    for (;;)
    {
        ::ppoll(&wait, 1, &frameWait, nullptr);
        for (;;)
        {
            for (int i = 0; i < batch; ++i)
            {
                vectors[i] = {data[i], slotBytes};
                std::memset(&headers[i], 0, sizeof(headers[i]));
                headers[i].msg_hdr.msg_name = &from[i];
                headers[i].msg_hdr.msg_namelen = sizeof(from[i]);
                headers[i].msg_hdr.msg_iov = &vectors[i];
                headers[i].msg_hdr.msg_iovlen = 1;
            }
            int const got = ::recvmmsg(s, headers, batch, MSG_DONTWAIT, nullptr);
            for (int i = 0; i < got && !scheduled; ++i)
            {
                int const bytes = Acknowledge(data[i], static_cast<int>(headers[i].msg_len), answer[i],
                                              slotBytes / 2);
                sendVectors[i] = {answer[i], static_cast<size_t>(bytes)};
                std::memset(&sendHeaders[i], 0, sizeof(sendHeaders[i]));
                sendHeaders[i].msg_hdr.msg_name = &from[i];
                sendHeaders[i].msg_hdr.msg_namelen = headers[i].msg_hdr.msg_namelen;
                sendHeaders[i].msg_hdr.msg_iov = &sendVectors[i];
                sendHeaders[i].msg_hdr.msg_iovlen = 1;
            }
            for (int sent = 0; !scheduled && sent < got;)
            {
                int const n = ::sendmmsg(s, sendHeaders + sent, static_cast<unsigned int>(got - sent), 0);
                sent += n > 0 ? n : 1;
            }
            if (got < batch)
                break;
        }
        if (scheduled)
        {
            double const now = Now() - start;
            while (next < sends.size() && sends[next].at <= now)
            {
                unsigned int count = 0;
                for (; count < sendBatch && next + count < sends.size() && sends[next + count].at <= now; ++count)
                {
                    Scheduled const &d = sends[next + count];
                    sendVectors[count] = {const_cast<unsigned char *>(zeros), static_cast<size_t>(d.bytes)};
                    std::memset(&sendHeaders[count], 0, sizeof(sendHeaders[count]));
                    sendHeaders[count].msg_hdr.msg_name = &clients[static_cast<size_t>(d.client)];
                    sendHeaders[count].msg_hdr.msg_namelen = sizeof(sockaddr_in);
                    sendHeaders[count].msg_hdr.msg_iov = &sendVectors[count];
                    sendHeaders[count].msg_hdr.msg_iovlen = 1;
                }
                int const sent = ::sendmmsg(s, sendHeaders, count, 0);
                next += sent > 0 ? static_cast<size_t>(sent) : 1;
            }
        }
    }
}
