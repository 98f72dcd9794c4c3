// The reference of the whole-server benchmark (bench/server_bench.py): the
// least a server loop can do with the same datagrams. It waits for input as
// the server does (at most one frame), reads what waits in batches of 32
// (recvmmsg, like the server's receive pass) and answers every datagram with
// one acknowledgement of the reliable messages in it, sent to its sender.
//
//     server_reference PORT [FRAME_SECONDS]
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

namespace
{
constexpr int batch = 32;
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
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s PORT [FRAME_SECONDS]\n", argv[0]);
        return 2;
    }
    int const port = std::atoi(argv[1]);
    double const frame = argc > 2 ? std::atof(argv[2]) : 0.01;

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

    static unsigned char data[batch][slotBytes];
    sockaddr_in from[batch];
    iovec vectors[batch];
    mmsghdr headers[batch];
    unsigned short answer[slotBytes / 2];
    pollfd wait{s, POLLIN, 0};
    for (;;)
    {
        ::poll(&wait, 1, static_cast<int>(frame * 1000));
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
            for (int i = 0; i < got; ++i)
            {
                int const bytes = Acknowledge(data[i], static_cast<int>(headers[i].msg_len), answer,
                                              slotBytes / 2);
                ::sendto(s, answer, static_cast<size_t>(bytes), 0, reinterpret_cast<sockaddr *>(&from[i]),
                         headers[i].msg_hdr.msg_namelen);
            }
            if (got < batch)
                break;
        }
    }
}
