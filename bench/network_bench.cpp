// Benchmarks of the network core's hot paths, each next to a reference that
// does the least the same work needs the same way (bare recvmmsg or sendmmsg
// calls batched as the server batches them, an encoder writing into one
// reused buffer), so that bench/ratios.py can give every figure as a ratio
// of two runs made in the same process:
//
//   BM_ReceiveDatagrams / BM_ReceiveBareSink      a whole received datagram
//                                                 (both read in batches of 32)
//   BM_AckDatagram/N (N = 0, 800, 2400)           one "ack" datagram while N
//                                                 other messages wait for theirs
//   BM_ShortMessagesDatagram / BM_NormalDatagram  16 too-short messages
//   BM_EncodeIntoSendBuffer / BM_EncodeReusedBuffer
//   BM_SendPass32Peers / BM_SendBareSendmmsg      one send pass over 32 peers
//   BM_SendPassPending/N                          a pass while N records wait
//   BM_Broadcast32Peers                           allocations of a broadcast

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "loopback_sinks.h"
#include "nAck.h"
#include "nConnection.h"
#include "nDescriptor.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "nReceive.h"
#include "nSocket.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"

// The replacement below pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts heap allocations, so that a benchmark can report how many one
// operation makes.
static std::atomic<long> bench_allocations{0};

void *operator new(std::size_t size)
{
    bench_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
int benchReads = 0;
// reads what a typical replicated-object message holds
void ReadingHandler(nMessage &m)
{
    unsigned short id;
    float x, y, dx, dy, t;
    int n;
    bool flag;
    m.Read(id) >> x >> y >> dx >> dy >> t >> n >> flag;
    benchReads += n;
}
nDescriptor benchType(399, &ReadingHandler, "bench type", false);

// "net_sync": its handler reads the object id first
const unsigned short netSyncType = 24;

void LoadLanguage()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    tDirectories::SetData(VX_SOURCE_DIR "/data");
    tLocale::Load("languages.txt");
}

// a typical sync-like message: an object id, a position, a direction, a
// time, flags and a short name
void Fill(nMessage &m, int i)
{
    m << static_cast<unsigned short>(i & 0xFFFF);
    m << 12.5f << -3.25f << 1.0f << 0.0f;
    m << 1234.125f;
    m << i << true;
    static const tString name("Player name 0x00ff00");
    m << name;
}

// a server with slot 1 connected: datagrams from `client` reach the
// server's listening socket `server`; what the server sends to slot 1
// arrives at `client`
class ServerWithClient
{
public:
    ServerWithClient()
    {
        LoadLanguage();
        tConsole::RegisterBetterConsole(&quiet_);
        server.Open(LoopbackAddress());
        client.Open(LoopbackAddress());
        sn_SetNetStateRaw(nSERVER);
        sn_Connections[1].socket = &server;
        peers[1] = client.GetAddress();
        sn_ResetReceivedIDs(1);
    }
    ~ServerWithClient()
    {
        nWaitForAck::Clear();
        for (int peer = 0; peer < sn_numPeers; ++peer)
        {
            sn_ClearPlannedSends(peer);
            sn_Connections[peer].Clear();
            peers[peer] = nAddress();
        }
        sn_ResetReceiveState();
        sn_SetNetStateRaw(nSTANDALONE);
        server.Close();
        client.Close();
        tConsole::RegisterBetterConsole(nullptr);
    }

    // drops what the server collected for slot 1 (full "ack" messages)
    void DropCollected()
    {
        sn_ClearPlannedSends(1);
        sn_Connections[1].ackMess = nullptr;
        sn_Connections[1].sendBuffer_.Clear();
    }

    void Drain(nSocket &socket)
    {
        char drain[4096];
        nAddress from;
        while (socket.Read(drain, sizeof(drain), from) >= 0)
        {
        }
    }

    nSocket server, client;

private:
    QuietConsole quiet_;
};

typedef std::vector<unsigned short> Words; // host order

void AppendMessage(Words &datagram, unsigned short type, unsigned short id, const Words &data)
{
    datagram.push_back(type);
    datagram.push_back(id);
    datagram.push_back(static_cast<unsigned short>(data.size()));
    datagram.insert(datagram.end(), data.begin(), data.end());
}

// the words of one typical message body
Words TypicalBody(int i)
{
    tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(benchType);
    Fill(*m, i);
    return m->AllData();
}

// network order with the trailing sender id
std::vector<unsigned short> Wire(const Words &datagram, unsigned short sender)
{
    std::vector<unsigned short> wire;
    for (unsigned short w : datagram)
        wire.push_back(htons(w));
    wire.push_back(htons(sender));
    return wire;
}

// The datagrams of normal traffic from one client: reliable messages,
// acknowledgements of ids the server never sent, duplicates of earlier
// messages and unreliable messages, a few messages per datagram.
std::vector<std::vector<unsigned short>> TrafficDatagrams(unsigned short &nextId)
{
    std::vector<std::vector<unsigned short>> all;
    const Words body = TypicalBody(5);
    for (int d = 0; d < 64; ++d)
    {
        Words datagram;
        switch (d % 4)
        {
        case 0: // reliable messages
            for (int k = 0; k < 4; ++k)
                AppendMessage(datagram, benchType.ID(), nextId++, body);
            break;
        case 1: // acknowledgements and one reliable message
            AppendMessage(datagram, 1, 0, Words{3, 4, 5, 6, 7, 8, 9, 10});
            AppendMessage(datagram, benchType.ID(), nextId++, body);
            break;
        case 2: // the previous reliable messages again (resent: duplicates)
            for (int k = 1; k <= 2; ++k)
                AppendMessage(datagram, benchType.ID(), static_cast<unsigned short>(nextId - k), body);
            break;
        default: // unreliable messages
            for (int k = 0; k < 3; ++k)
                AppendMessage(datagram, benchType.ID(), 0, body);
            break;
        }
        all.push_back(Wire(datagram, 1));
    }
    return all;
}

void SendAll(nSocket &from, const nAddress &to, const std::vector<std::vector<unsigned short>> &datagrams)
{
    for (const std::vector<unsigned short> &d : datagrams)
        from.Write(reinterpret_cast<const char *>(d.data()), static_cast<int>(2 * d.size()), to);
}

// Sends one pass of traffic from the client to the server, untimed; its
// datagram count.
int SendTrafficPass(ServerWithClient &net, unsigned short &nextId)
{
    std::vector<std::vector<unsigned short>> datagrams = TrafficDatagrams(nextId);
    SendAll(net.client, net.server.GetAddress(), datagrams);
    return static_cast<int>(datagrams.size());
}

// the datagrams of one pass, read through the server's receive loop
void BM_ReceiveDatagrams(benchmark::State &state)
{
    ServerWithClient net;
    unsigned short nextId = 100;
    int count = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        count = SendTrafficPass(net, nextId);
        state.ResumeTiming();

        sn_Connections[33].socket = &net.server;
        rec_peer(33);
        sn_Connections[33].socket = nullptr;

        state.PauseTiming();
        net.DropCollected();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReceiveDatagrams);

// the same datagrams through a bare read loop: the physical limit. It reads
// in batches (recvmmsg) as the server's receive pass does, until a batch
// comes back short: the same calls.
void BM_ReceiveBareSink(benchmark::State &state)
{
    ServerWithClient net;
    unsigned short nextId = 100;
    int count = 0;
    constexpr int batch = nSocket::readBatchSlots;
    static char buffers[batch][4000];
    sockaddr_in from[batch];
    iovec vectors[batch];
    mmsghdr headers[batch];
    for (auto _ : state)
    {
        state.PauseTiming();
        count = SendTrafficPass(net, nextId);
        state.ResumeTiming();

        for (;;)
        {
            for (int i = 0; i < batch; ++i)
            {
                vectors[i] = {buffers[i], sizeof(buffers[i])};
                std::memset(&headers[i], 0, sizeof(headers[i]));
                headers[i].msg_hdr.msg_name = &from[i];
                headers[i].msg_hdr.msg_namelen = sizeof(from[i]);
                headers[i].msg_hdr.msg_iov = &vectors[i];
                headers[i].msg_hdr.msg_iovlen = 1;
            }
            if (::recvmmsg(net.server.GetSocket(), headers, batch, MSG_DONTWAIT, nullptr) < batch)
                break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReceiveBareSink);

// Hands one datagram to the receive loop as if just read from slot 1.
void Receive(std::vector<unsigned short> &wire, const nAddress &from)
{
    static unsigned short buffer[2000];
    int n = static_cast<int>(2 * wire.size());
    std::copy(wire.begin(), wire.end(), buffer);
    int datagrams = 0;
    sn_HandleDatagram(33, buffer, n, from, datagrams);
}

// One "ack" datagram answering 8 messages while N other messages of the
// same peer wait for their acknowledgement.
void BM_AckDatagram(benchmark::State &state)
{
    ServerWithClient net;
    const int others = static_cast<int>(state.range(0));
    std::vector<tJUST_CONTROLLED_PTR<nMessage>> waiting;
    for (int i = 0; i < others; ++i)
    {
        tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(benchType);
        Fill(*m, i);
        waiting.push_back(m);
        nWaitForAck::Adopt(new nWaitForAck(m, 1));
    }

    std::vector<tJUST_CONTROLLED_PTR<nMessage>> answered;
    Words ids;
    for (int i = 0; i < 8; ++i)
    {
        tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(benchType);
        Fill(*m, i);
        answered.push_back(m);
        ids.push_back(m->MessageID());
    }
    Words datagram;
    AppendMessage(datagram, 1, 0, ids);
    std::vector<unsigned short> wire = Wire(datagram, 1);
    const nAddress from = net.client.GetAddress();

    for (auto _ : state)
    {
        state.PauseTiming();
        for (tJUST_CONTROLLED_PTR<nMessage> &m : answered)
            nWaitForAck::Adopt(new nWaitForAck(m, 1));
        state.ResumeTiming();

        Receive(wire, from);
    }
    if (nWaitForAck::NumPending() != others)
        state.SkipWithError("the acknowledgements were not matched");
}
BENCHMARK(BM_AckDatagram)->Arg(0)->Arg(800)->Arg(2400);

// Datagrams of 16 reliable "net_sync" messages with that body each.
void RunNetSyncDatagrams(benchmark::State &state, const Words &body)
{
    ServerWithClient net;
    const nAddress from = net.client.GetAddress();
    unsigned short nextId = 100;
    for (auto _ : state)
    {
        Words datagram;
        for (int i = 0; i < 16; ++i)
            AppendMessage(datagram, netSyncType, nextId++, body);
        std::vector<unsigned short> wire = Wire(datagram, 1);
        Receive(wire, from);
        if ((nextId & 0x3FF) < 16)
        {
            state.PauseTiming();
            net.DropCollected();
            state.ResumeTiming();
        }
    }
}

// each message too short to hold even the object id
void BM_ShortMessagesDatagram(benchmark::State &state)
{
    RunNetSyncDatagrams(state, Words());
}
BENCHMARK(BM_ShortMessagesDatagram);

// well-formed messages for an object that does not exist: the handler
// reads the id and stops
void BM_NormalDatagram(benchmark::State &state)
{
    RunNetSyncDatagrams(state, Words{9000});
}
BENCHMARK(BM_NormalDatagram);

// building a typical message and appending it to a peer's send buffer
void BM_EncodeIntoSendBuffer(benchmark::State &state)
{
    ServerWithClient net;
    nSendBuffer &buffer = sn_Connections[1].sendBuffer_;
    int i = 0;
    for (auto _ : state)
    {
        tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(benchType);
        Fill(*m, ++i);
        m->SendImmediately(1, false);
        benchmark::DoNotOptimize(buffer.Len());
        buffer.Clear();
    }
}
BENCHMARK(BM_EncodeIntoSendBuffer);

// the same words written straight into one reused buffer: the least work
// the encoding needs
class ReusedEncoder
{
public:
    void Clear() { len_ = 0; }
    void Word(unsigned short w) { words_[len_++] = htons(w); }
    void Int(int v)
    {
        Word(static_cast<unsigned short>(v & 0xFFFF));
        Word(static_cast<unsigned short>(static_cast<unsigned int>(v) >> 16));
    }
    void Float(float f) { Int(sn_PackFloat(f)); }
    void String(const tString &s)
    {
        int len = s.Len();
        const char *bytes = s.c_str();
        Word(static_cast<unsigned short>(len));
        int i = 0;
        for (; i + 1 < len; i += 2)
            Word(static_cast<unsigned short>(static_cast<signed char>(bytes[i]) +
                                             256 * static_cast<signed char>(bytes[i + 1])));
        if (i < len)
            Word(static_cast<unsigned short>(static_cast<signed char>(bytes[i])));
    }
    int Len() const { return len_; }

private:
    unsigned short words_[256];
    int len_ = 0;
};

void BM_EncodeReusedBuffer(benchmark::State &state)
{
    ReusedEncoder encoder;
    const tString name("Player name 0x00ff00");
    int i = 0;
    for (auto _ : state)
    {
        encoder.Clear();
        ++i;
        encoder.Word(399);
        encoder.Word(static_cast<unsigned short>(i));
        encoder.Word(21);
        encoder.Word(static_cast<unsigned short>(i & 0xFFFF));
        encoder.Float(12.5f);
        encoder.Float(-3.25f);
        encoder.Float(1.0f);
        encoder.Float(0.0f);
        encoder.Float(1234.125f);
        encoder.Int(i);
        encoder.Word(1);
        encoder.String(name);
        benchmark::DoNotOptimize(encoder.Len());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EncodeReusedBuffer);

double passClock = 0;
double PassClock()
{
    return passClock;
}

// 32 peers on one sending socket, reaching four sink sockets (one would
// drop datagrams of a large pass before they are read)
class ThirtyTwoPeers
{
public:
    enum
    {
        sinks = 4
    };
    ThirtyTwoPeers()
    {
        LoadLanguage();
        tConsole::RegisterBetterConsole(&quiet_);
        sender.Open(LoopbackAddress());
        for (nSocket &s : sink)
            s.Open(LoopbackAddress());
        sn_SetNetStateRaw(nSERVER);
        sn_SetSendClock(&PassClock);
        for (int peer = 1; peer <= 32; ++peer)
        {
            sn_Connections[peer].socket = &sender;
            sn_Connections[peer].bandwidthControl_.SetRate(64);
            peers[peer] = sink[peer % sinks].GetAddress();
        }
    }
    ~ThirtyTwoPeers()
    {
        nWaitForAck::Clear();
        for (int peer = 1; peer <= 32; ++peer)
        {
            sn_ClearPlannedSends(peer);
            sn_Connections[peer].Clear();
            peers[peer] = nAddress();
        }
        sn_SetSendClock(nullptr);
        sn_ResetSendPassTime();
        sn_SetNetStateRaw(nSTANDALONE);
        sender.Close();
        for (nSocket &s : sink)
            s.Close();
        tConsole::RegisterBetterConsole(nullptr);
    }

    // every datagram waiting at the sinks, with the sink it reached
    std::vector<std::pair<int, std::vector<char>>> Collect() { return CollectDatagrams(sink, sinks); }

    nSocket sender, sink[sinks];

private:
    QuietConsole quiet_;
};

std::vector<tJUST_CONTROLLED_PTR<nMessage>> TypicalMessages(int count)
{
    std::vector<tJUST_CONTROLLED_PTR<nMessage>> messages;
    for (int i = 0; i < count; ++i)
    {
        tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(benchType);
        Fill(*m, i);
        messages.push_back(m);
    }
    return messages;
}

// Queues the messages (range(1) 1: sent for acknowledgement) for 32 peers
// and gives every peer a full budget, as before each send pass.
void QueuePass(std::vector<tJUST_CONTROLLED_PTR<nMessage>> &messages, bool ack)
{
    for (size_t i = 0; i < messages.size(); ++i)
        messages[i]->Send(1 + static_cast<int>(i % 32), 0, ack);
    passClock += 1;
}

// One send pass packing the queued messages (range(0) in all, range(1) 1:
// sent for acknowledgement) for 32 peers into datagrams.
void BM_SendPass32Peers(benchmark::State &state)
{
    ThirtyTwoPeers net;
    const bool ack = state.range(1) != 0;
    std::vector<tJUST_CONTROLLED_PTR<nMessage>> messages = TypicalMessages(static_cast<int>(state.range(0)));

    size_t datagrams = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        QueuePass(messages, ack);
        state.ResumeTiming();

        sn_SendPlanned();

        state.PauseTiming();
        datagrams += net.Collect().size();
        nWaitForAck::Clear();
        state.ResumeTiming();
    }
    // a pass may leave datagrams beyond a peer's budget to the next one
    state.counters["datagrams"] = static_cast<double>(datagrams) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SendPass32Peers)->Args({320, 0})->Args({640, 0})->Args({320, 1});

// the datagrams of such passes through bare sendmmsg calls, batched as the
// pass batches them: 16 passes following each other as the measured ones do
// (a pass may leave datagrams beyond a peer's budget to the next), each
// iteration sending the next of them
void BM_SendBareSendmmsg(benchmark::State &state)
{
    ThirtyTwoPeers net;
    const bool ack = state.range(1) != 0;
    std::vector<tJUST_CONTROLLED_PTR<nMessage>> messages = TypicalMessages(static_cast<int>(state.range(0)));
    std::vector<std::vector<std::pair<int, std::vector<char>>>> passes;
    for (int pass = 0; pass < 18; ++pass)
    {
        QueuePass(messages, ack);
        sn_SendPlanned();
        passes.push_back(net.Collect());
        nWaitForAck::Clear();
    }
    passes.erase(passes.begin(), passes.begin() + 2); // the first passes start with empty queues

    size_t datagrams = 0, calls = 0, next = 0;
    for (auto _ : state)
    {
        const std::vector<std::pair<int, std::vector<char>>> &pass = passes[next++ % passes.size()];
        calls += static_cast<size_t>(SendBatched(net.sender, net.sink, pass));
        state.PauseTiming();
        datagrams += pass.size();
        net.Collect();
        state.ResumeTiming();
    }
    state.counters["datagrams"] = static_cast<double>(datagrams) / static_cast<double>(state.iterations());
    state.counters["send_calls"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SendBareSendmmsg)->Args({320, 0})->Args({640, 0})->Args({320, 1});

// A send pass with nothing queued while N messages wait for their
// acknowledgement (none due): the cost of looking for resends.
void BM_SendPassPending(benchmark::State &state)
{
    ThirtyTwoPeers net;
    const int pending = static_cast<int>(state.range(0));
    std::vector<tJUST_CONTROLLED_PTR<nMessage>> messages = TypicalMessages(pending);
    netTime = 0;
    for (int i = 0; i < pending; ++i)
        nWaitForAck::Adopt(new nWaitForAck(messages[i], 1 + i % 32));
    for (auto _ : state)
    {
        passClock += 0.001;
        sn_SendPlanned();
    }
    if (nWaitForAck::NumPending() != pending)
        state.SkipWithError("records were resent or lost");
}
BENCHMARK(BM_SendPassPending)->Arg(0)->Arg(800)->Arg(2400);

// One message built, broadcast to 32 peers for acknowledgement and sent in
// the next pass: the allocations it costs.
void BM_Broadcast32Peers(benchmark::State &state)
{
    ThirtyTwoPeers net;
    long allocations = 0;
    for (auto _ : state)
    {
        passClock += 1;
        long before = bench_allocations.load(std::memory_order_relaxed);
        {
            tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(benchType);
            Fill(*m, 3);
            m->BroadCast(true);
        }
        sn_SendPlanned();
        allocations = bench_allocations.load(std::memory_order_relaxed) - before;
        state.PauseTiming();
        net.Collect();
        nWaitForAck::Clear();
        state.ResumeTiming();
    }
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_Broadcast32Peers);
} // namespace
