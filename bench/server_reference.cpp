// The reference of the whole-server benchmark (bench/server_bench.py): the
// least a server loop can do with the same datagrams. It waits for input as
// the server does (at most one frame), reads what waits in batches of 32
// (recvmmsg, like the server's receive pass) and answers every datagram with
// one acknowledgement of the reliable messages in it, sent to its sender;
// the answers to one read go out together (sendmmsg), as the server's send
// pass batches them.
//
// With a list of clients (bench/game_server_bench.py) it answers nothing:
// it runs beside the real server and is told on standard input, as the
// clients read them, what the server sent, and sends one datagram of the
// same size to the same client for each: lines of pairs "CLIENT SIZE ...".
// Its frame wait watches standard input too; what one wake was told goes
// out in sendmmsg calls of up to 64, as the server's send pass batches them.
// The list is text: the count of clients, then an address and port per
// client. It ends at the end of its input.
//
//     server_reference PORT [FRAME_SECONDS [CLIENTS]]
//
// Runs until killed (with clients: until its input ends); prints "ready"
// once it listens.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

// A datagram to send: the client's index and the size.
struct Told
{
    int client, bytes;
};

// The list of clients: false when it cannot be read or holds anything out
// of bounds.
bool LoadClients(char const *path, std::vector<sockaddr_in> &clients)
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
    char rest = 0;
    ok = ok && std::fscanf(f, " %c", &rest) == EOF;
    std::fclose(f);
    return ok;
}

// What the server sent, told on standard input: pairs "CLIENT SIZE" in lines; a pair out of bounds
// is dropped. Returns false at the end of input.
class LiveInput
{
public:
    explicit LiveInput(int clients) : clients_(clients) {}

    bool Read(std::vector<Told> &due)
    {
        char chunk[8192];
        for (;;)
        {
            ssize_t const got = ::read(0, chunk, sizeof(chunk));
            if (got == 0)
                return false;
            if (got < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            for (ssize_t i = 0; i < got; ++i)
                Take(chunk[i], due);
            // a short read took all there was
            if (static_cast<size_t>(got) < sizeof(chunk))
                return true;
        }
    }

private:
    void Take(char c, std::vector<Told> &due)
    {
        if (c >= '0' && c <= '9')
        {
            if (value_ < 1000000)
                value_ = value_ * 10 + (c - '0');
            inNumber_ = true;
            return;
        }
        if (!inNumber_)
            return;
        inNumber_ = false;
        if (!haveClient_)
        {
            client_ = value_;
            haveClient_ = true;
        }
        else
        {
            if (client_ < clients_ && value_ > 0 && value_ <= slotBytes)
                due.push_back(Told{client_, value_});
            haveClient_ = false;
        }
        value_ = 0;
    }

    int clients_;
    int value_ = 0, client_ = 0;
    bool inNumber_ = false, haveClient_ = false;
};

// Sends datagrams of zeros of the sizes told to their clients, in sendmmsg
// calls of up to sendBatch, as the server's send pass batches them.
void SendSized(int s, std::vector<Told> const &sends, std::vector<sockaddr_in> &clients)
{
    size_t next = 0;
    size_t const end = sends.size();
    static unsigned char const zeros[slotBytes] = {};
    static mmsghdr headers[sendBatch];
    static iovec vectors[sendBatch];
    while (next < end)
    {
        unsigned int count = 0;
        for (; count < sendBatch && next + count < end; ++count)
        {
            Told const &d = sends[next + count];
            vectors[count] = {const_cast<unsigned char *>(zeros), static_cast<size_t>(d.bytes)};
            std::memset(&headers[count], 0, sizeof(headers[count]));
            headers[count].msg_hdr.msg_name = &clients[static_cast<size_t>(d.client)];
            headers[count].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            headers[count].msg_hdr.msg_iov = &vectors[count];
            headers[count].msg_hdr.msg_iovlen = 1;
        }
        int const sent = ::sendmmsg(s, headers, count, 0);
        next += sent > 0 ? static_cast<size_t>(sent) : 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s PORT [FRAME_SECONDS [CLIENTS]]\n", argv[0]);
        return 2;
    }
    int const port = std::atoi(argv[1]);
    double const frame = argc > 2 ? std::atof(argv[2]) : 0.01;
    std::vector<sockaddr_in> clients;
    std::vector<Told> sends;
    bool const live = argc > 3;
    if (live && !LoadClients(argv[3], clients))
    {
        std::fprintf(stderr, "%s: unreadable list of clients\n", argv[3]);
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
    static unsigned char data[batch][slotBytes];
    sockaddr_in from[batch];
    iovec vectors[batch];
    mmsghdr headers[batch];
    static unsigned short answer[batch][slotBytes / 2];
    mmsghdr sendHeaders[sendBatch];
    iovec sendVectors[sendBatch];
    pollfd waits[2] = {{s, POLLIN, 0}, {0, POLLIN, 0}};
    LiveInput input(static_cast<int>(clients.size()));
    if (live)
        ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
    timespec const frameWait{static_cast<time_t>(frame), static_cast<long>((frame - static_cast<time_t>(frame)) * 1e9)};
    for (;;)
    {
        ::ppoll(waits, live ? 2 : 1, &frameWait, nullptr);
        if (live && waits[1].revents)
        {
            if (!input.Read(sends))
                return 0;
        }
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
            for (int i = 0; i < got && !live; ++i)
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
            for (int sent = 0; !live && sent < got;)
            {
                int const n = ::sendmmsg(s, sendHeaders + sent, static_cast<unsigned int>(got - sent), 0);
                sent += n > 0 ? n : 1;
            }
            if (got < batch)
                break;
        }
        if (live)
        {
            // what the server sent since the last wake, the same sizes to
            // the same clients
            SendSized(s, sends, clients);
            sends.clear();
        }
    }
}
