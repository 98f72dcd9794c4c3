/*
 * Estimates ping and packet loss for each peer, holds the sends waiting for it in a heap, and runs
 * the pass that turns waiting sends into traffic. A planned_send enters its peer's heap when
 * constructed and leaves it when destroyed or when sn_SendPlanned takes it out to run it. The
 * arrays sn_Connections and send_queue share the peer number as index, and the pass skips records
 * without a socket. One clock difference per pass drives both the ageing of waiting sends and the
 * decay of the averages. During desynced playback GetPing and PacketLoss answer without consulting
 * the averages.
 */
#include "nConnection.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <vector>

#include "nAck.h"
#include "nNetwork.h"
#include "nSocket.h"
#include "tCallback.h"
#include "tConsole.h"
#include "tError.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tSysTime.h"

// ------------------------------------------------------------ nAverager

void nAverager::Add(float value, float weight)
{
    weight_ += weight;
    sum_ += weight * value;
    sumSquared_ += weight * value * value;
    weightSquared_ += weight * weight;
}

// Scales old samples down without moving the average, since sum and weight shrink by the same
// factor. A decay of 1 halves the weight, so the next sample counts twice as much against the old
// ones. weightSquared_ holds squares of weights and therefore needs the factor squared.
void nAverager::Timestep(float decay)
{
    float f = 1 / (1 + decay);
    weight_ *= f;
    sum_ *= f;
    sumSquared_ *= f;
    weightSquared_ *= f * f;
}

float nAverager::GetAverage() const
{
    if (weight_ > 0)
        return sum_ / weight_;
    return 0;
}

float nAverager::GetDataVariance() const
{
    if (weight_ <= 0)
        return 0;
    float average = sum_ / weight_;
    float variance = sumSquared_ / weight_ - average * average;
    // Rounding can push the difference slightly below zero, and GetPingRaw takes a square root of
    // this result.
    return variance < 0 ? 0 : variance;
}

// Estimates how uncertain the average itself is. Samples 0 and 1 of weight 1 have data variance
// 0.25 and weightSquared_ 2, so d is 0.5, e is 4 - 2 = 2 and the result is 0.25. A single sample
// makes e zero and yields 1e30, meaning that nothing is known yet.
float nAverager::GetAverageVariance() const
{
    if (weight_ <= 0)
        return 0;
    float d = GetDataVariance() * weightSquared_;
    float e = weight_ * weight_ - weightSquared_;
    if (e > d * 1e-30f)
        return d / e;
    return 1e30f;
}

void nAverager::Reset()
{
    weight_ = sum_ = sumSquared_ = weightSquared_ = 0;
}

std::ostream &operator<<(std::ostream &s, const nAverager &a)
{
    return s << "(" << a.weight_ << " " << a.sum_ << " " << a.sumSquared_ << " " << a.weightSquared_ << ")";
}

std::istream &operator>>(std::istream &s, nAverager &a)
{
    // c only swallows the parentheses that operator<< writes; they are not checked.
    char c;
    s >> c >> a.weight_ >> a.sum_ >> a.sumSquared_ >> a.weightSquared_ >> c;
    return s;
}

// ------------------------------------------------------------ nPingAverager

float nPingAverager::weight_ = 1;

nPingAverager::nPingAverager() : pingRecorded_(1)
{
    Reset();
}

void nPingAverager::Add(float value, float weight)
{
    snail_.Add(value, weight);
    slow_.Add(value, weight);
    fast_.Add(value, weight);
}

void nPingAverager::Add(float value)
{
    Add(value, weight_);
}

// Each averager forgets only while its weight is above its own threshold, so a short history is
// kept whole. The rates differ by a factor of ten from one averager to the next.
void nPingAverager::Timestep(float dt)
{
    if (snail_.GetWeight() > 100)
        snail_.Timestep(0.02f * dt);
    if (slow_.GetWeight() > 30)
        slow_.Timestep(0.2f * dt);
    if (fast_.GetWeight() > 10)
        fast_.Timestep(2 * dt);
}

void nPingAverager::Reset()
{
    snail_.Reset();
    slow_.Reset();
    fast_.Reset();
    // Two samples of negligible weight keep the averages defined: average 0.5 and variance 0.25,
    // so GetPingRaw gives 0.5 + 1.5 * 0.5 = 1.25 right after a reset. The first real sample of
    // weight 1 swamps them.
    Add(1, 0.000001f);
    Add(0, 0.000001f);
}

// Starts from the slowest average and moves to a faster one when they differ by more than a
// standard deviation, taken from the smallest variance and capped at 1. A rise is limited to
// doubling per step, a drop is followed at once. With v = 0.0001, snail 0.1 and slow and fast both
// 0.3, a goes to 0.2, then 0.3, and the result is 0.3 + 1.5 * 0.01 = 0.315.
float nPingAverager::GetPingRaw() const
{
    float v = 1;
    v = std::fmin(v, snail_.GetDataVariance());
    v = std::fmin(v, slow_.GetDataVariance());
    v = std::fmin(v, fast_.GetDataVariance());

    float a = snail_.GetAverage();
    float slow = slow_.GetAverage();
    float fast = fast_.GetAverage();
    if ((slow - a) * (slow - a) > v)
        a = std::fmin(2 * a, slow);
    if ((fast - a) * (fast - a) > v)
        a = std::fmin(2 * a, fast);
    return a + 1.5f * std::sqrt(v);
}

float nPingAverager::GetPing() const
{
    if (tRecorder::DesyncedPlayback())
        return pingRecorded_;
    return GetPingRaw();
}

float nPingAverager::GetPingSnail() const
{
    return tRecorder::DesyncedPlayback() ? pingRecorded_ : snail_.GetAverage();
}

float nPingAverager::GetPingSlow() const
{
    return tRecorder::DesyncedPlayback() ? pingRecorded_ : slow_.GetAverage();
}

float nPingAverager::GetPingFast() const
{
    return tRecorder::DesyncedPlayback() ? pingRecorded_ : fast_.GetAverage();
}

// The difference is squared, so a sudden drop counts as a spike just as a rise does. The yardstick
// is the uncertainty of the slow average; with too few samples that is huge and nothing counts as
// a spike.
bool nPingAverager::IsSpiking() const
{
    if (tRecorder::DesyncedPlayback())
        return false;
    float diff = slow_.GetAverage() - fast_.GetAverage();
    return diff * diff > slow_.GetAverageVariance();
}

void nPingAverager::Record()
{
    float ping = GetPing();
    tRecorder::Playback("PING", ping);
    tRecorder::Record("PING", ping);
    // The getters return this value in desynced playback, so it has to be refreshed here.
    pingRecorded_ = ping;
    if (tRecorder::DesyncedPlayback())
        Add(ping, 1);
}

// ------------------------------------------------------------ nConnectionInfo

nConnectionInfo sn_Connections[sn_numPeers];

nConnectionInfo::nConnectionInfo() : socket(nullptr), ackPending(0), bandwidthControl_(nullptr), version(0, 0)
{
    Clear();
}

// Planned sends live in send_queue and are not touched here; sn_ClearPlannedSends discards those.
void nConnectionInfo::Clear()
{
    socket = nullptr;
    ackPending = 0;
    ping.Reset();
    supportedAuthenticationMethods_ = "";
    sendBuffer_.Clear();
    bandwidthControl_.Reset();
    ackMess = nullptr;
    // ten samples of 0.1
    packetLoss_.Set(10, 1, 0.1f, 100);
}

void nConnectionInfo::Timestep(float dt)
{
    ping.Timestep(dt);
    bandwidthControl_.Update(dt);
    packetLoss_.Timestep(0.02f * dt);
}

// A sent message adds +1 and its acknowledgement -1, so the average is the surplus of sent over
// acknowledged, divided by the total weight. From the starting state, 10 sent and 8 acknowledged
// give (1 + 10 - 8) / (10 + 18), about 0.107.
void nConnectionInfo::ReliableMessageSent()
{
    packetLoss_.Add(1, 1);
}

void nConnectionInfo::AckReceived()
{
    packetLoss_.Add(-1, 1);
}

float nConnectionInfo::PacketLoss() const
{
    if (tRecorder::DesyncedPlayback())
        return 0;
    float loss = packetLoss_.GetAverage();
    // The average turns negative when acknowledgements outweigh the messages counted as sent.
    return loss < 0 ? 0 : loss;
}

// ------------------------------------------------------------ send queues

// A binary heap of planned sends per peer, smallest priority value on top;
// among equal values the earlier-queued send goes first.
class nSendQueue
{
public:
    static bool Before(const planned_send *a, const planned_send *b)
    {
        if (a->priority_ != b->priority_)
            return a->priority_ < b->priority_;
        return a->order_ < b->order_;
    }

    void Insert(planned_send *p)
    {
        // While a send is queued, heap_[heapPosition_] is that send; outside the heap the position
        // is -1. Remove relies on this to find it without searching.
        p->heapPosition_ = static_cast<int>(heap_.size());
        heap_.push_back(p);
        Up(p->heapPosition_);
    }

    void Remove(planned_send *p)
    {
        int i = p->heapPosition_;
        if (i < 0 || i >= static_cast<int>(heap_.size()) || heap_[i] != p)
            return;
        p->heapPosition_ = -1;
        planned_send *last = heap_.back();
        heap_.pop_back();
        if (last != p)
        {
            heap_[i] = last;
            last->heapPosition_ = i;
            // The last element may come from another branch, so it can belong below the gap or
            // above it. Down runs first and keeps heapPosition_ current, so Up starts from
            // wherever the element ended; at most one of the two moves it.
            Down(i);
            Up(last->heapPosition_);
        }
    }

    planned_send *Top() const { return heap_.empty() ? nullptr : heap_[0]; }
    int Len() const { return static_cast<int>(heap_.size()); }
    planned_send *At(int i) const { return heap_[i]; }

    // all values move by the same amount, so the heap order stays
    void AddToAll(float diff)
    {
        for (planned_send *p : heap_)
            p->priority_ += diff;
    }

private:
    void Swap(int i, int j)
    {
        std::swap(heap_[i], heap_[j]);
        heap_[i]->heapPosition_ = i;
        heap_[j]->heapPosition_ = j;
    }
    void Up(int i)
    {
        while (i > 0)
        {
            int parent = (i - 1) / 2;
            if (!Before(heap_[i], heap_[parent]))
                break;
            Swap(i, parent);
            i = parent;
        }
    }
    void Down(int i)
    {
        int n = static_cast<int>(heap_.size());
        for (;;)
        {
            int l = 2 * i + 1, r = l + 1, best = i;
            if (l < n && Before(heap_[l], heap_[best]))
                best = l;
            if (r < n && Before(heap_[r], heap_[best]))
                best = r;
            if (best == i)
                break;
            Swap(i, best);
            i = best;
        }
    }

    std::vector<planned_send *> heap_;
};

static nSendQueue send_queue[sn_numPeers];
static unsigned long long sn_plannedOrder = 0;

// The queue takes over the object: sn_SendPlanned and sn_ClearPlannedSends delete it, so it must
// be created with new. With a peer out of range it joins no queue and its position stays -1.
planned_send::planned_send(float priority, int peer)
    : priority_(priority), peer_(peer), heapPosition_(-1), order_(++sn_plannedOrder)
{
    if (peer_ >= 0 && peer_ < sn_numPeers)
        send_queue[peer_].Insert(this);
}

planned_send::~planned_send()
{
    if (heapPosition_ >= 0 && peer_ >= 0 && peer_ < sn_numPeers)
        send_queue[peer_].Remove(this);
}

// A queued send must leave the heap before its priority changes, or the heap order would break. It
// keeps its order_, so its rank among equal priorities survives.
void planned_send::add_to_priority(float diff)
{
    if (heapPosition_ >= 0)
    {
        nSendQueue &queue = send_queue[peer_];
        queue.Remove(this);
        priority_ += diff;
        queue.Insert(this);
    }
    else
        priority_ += diff;
}

nMessage_planned_send::nMessage_planned_send(nMessage *message, float priority, bool ack, int peer)
    : planned_send(priority, peer), message_(message), ack_(ack)
{
}

nMessage_planned_send::~nMessage_planned_send() = default;

bool sn_PlannedSendOverflows(const planned_send &send)
{
    // Waiting sends lose the elapsed time from their priority on each pass, so one queued at 1
    // overflows after waiting more than 41. Exactly -40 is still sent.
    if (send.Priority() >= -40)
        return false;
    con << tOutput("$network_error_overflow", send.Peer());
    sn_DisconnectUser(send.Peer(), tOutput("$network_kill_overflow"));
    return true;
}

void nMessage_planned_send::execute()
{
    if (sn_PlannedSendOverflows(*this))
        return;
    if (!message_)
        return;
    if (ack_)
        message_->SendImmediately(Peer(), true);
    else
        message_->SendImmediatelyAs(Peer(), 0);
}

int sn_QueueLen(int peer)
{
    if (peer < 0 || peer >= sn_numPeers)
        return 0;
    return send_queue[peer].Len();
}

int sn_MessagesPending(int peer)
{
    if (peer < 0 || peer >= sn_numPeers)
        return 0;
    return send_queue[peer].Len() + sn_Connections[peer].ackPending;
}

void sn_ClearPlannedSends(int peer)
{
    if (peer < 0 || peer >= sn_numPeers)
        return;
    // Each delete removes the top from the heap, which is what ends the loop.
    while (planned_send *p = send_queue[peer].Top())
        delete p; // the destructor leaves the heap
}

planned_send *sn_TopPlannedSend(int peer)
{
    if (peer < 0 || peer >= sn_numPeers)
        return nullptr;
    return send_queue[peer].Top();
}

// ------------------------------------------------------------ send pass

static double sn_DefaultSendClock()
{
    return tSysTimeFloat();
}

static sn_ClockFunction sn_sendClock = &sn_DefaultSendClock;
static bool sn_lastSendSet = false;
static double sn_lastSend = 0;

void sn_SetSendClock(sn_ClockFunction clock)
{
    sn_sendClock = clock ? clock : &sn_DefaultSendClock;
}

// The next pass then takes its own time as the previous one and works with a dt of 0.
void sn_ResetSendPassTime()
{
    sn_lastSendSet = false;
}

void sn_SendPlanned()
{
    // the datagrams of one send pass go out together
    nSocketWriteBatch batch;
    sn_OrderPriority = 0;

    double now = sn_sendClock();
    if (!sn_lastSendSet)
    {
        sn_lastSend = now;
        sn_lastSendSet = true;
    }
    // A clock that jumped back by more than 0.01 or ahead by more than 1000 gives a dt of 0.
    // Otherwise one jump ahead would age every waiting send past the overflow limit and disconnect
    // its peer.
    if (now < sn_lastSend - 0.01 || now > sn_lastSend + 1000)
    {
        tERR_WARN("Timer hiccup!");
        sn_lastSend = now;
    }
    float dt = static_cast<float>(now - sn_lastSend);

    for (int peer = 0; peer < sn_numPeers; ++peer)
    {
        nConnectionInfo &connection = sn_Connections[peer];
        if (!connection.socket)
            continue;
        nSendQueue &queue = send_queue[peer];
        // The limits are checked again before each send, because executing one can use up the
        // budget or add a pending acknowledgement.
        while (connection.ackPending < sn_maxNoAck && connection.bandwidthControl_.ControlPlanned() > 0 &&
               queue.Len() > 0)
        {
            // taken out before it runs: running it may disconnect the peer,
            // which discards the rest of the queue
            planned_send *top = queue.Top();
            queue.Remove(top);
            top->execute();
            delete top;
            if (!connection.socket)
                break;
        }
        // What could not go out becomes more urgent. Sends queued later have not aged, so a
        // low-priority send eventually overtakes fresh ones.
        if (queue.Len() > 0)
            queue.AddToAll(-dt);
    }

    sn_lastSend = now;

    for (int peer = 0; peer < sn_numPeers; ++peer)
    {
        nConnectionInfo &connection = sn_Connections[peer];
        if (!connection.socket || !connection.ackMess || connection.ackMess->DataLen() == 0)
            continue;
        // Data already in the send buffer is reason enough to add the acknowledgement even without
        // budget, as it can share that datagram.
        if (connection.bandwidthControl_.ControlPlanned() > 0 || connection.sendBuffer_.Len() > 0)
        {
            tJUST_CONTROLLED_PTR<nMessage> ack = connection.ackMess;
            // The record lets go of the message before it is sent, so later acknowledgements are
            // not collected in one already on its way.
            connection.ackMess = nullptr;
            ack->SendImmediately(peer, false);
        }
    }

    // Resending comes before the final flush, so whatever it puts into the send buffers can leave
    // in this same pass.
    nWaitForAck::Resend();

    for (int peer = 0; peer < sn_numPeers; ++peer)
    {
        nConnectionInfo &connection = sn_Connections[peer];
        if (!connection.socket)
            continue;
        // Without budget the buffer keeps its contents for a later pass.
        if (connection.sendBuffer_.Len() > 0 && connection.bandwidthControl_.ControlPlanned() > 0)
            nMessage::SendCollected(peer);
        connection.Timestep(dt);
    }
}

// ------------------------------------------------------------ statistics

static double sn_StatsTime = 0;

void sn_Statistics()
{
    double now = tSysTimeFloat();
    double t = now - sn_StatsTime;
    // The check also keeps the rates below from dividing by zero. The counters and the start time
    // are reset even when nothing is printed.
    if (t > 0 && sn_SentBytes > 0)
    {
        tOutput o;
        o.SetTemplateParameter(1, static_cast<float>(t));
        o.SetTemplateParameter(2, sn_SentBytes);
        o.SetTemplateParameter(3, sn_SentPackets);
        o.SetTemplateParameter(4, static_cast<int>(sn_SentBytes / t));
        o.SetTemplateParameter(5, sn_ReceivedBytes);
        o.SetTemplateParameter(6, sn_ReceivedPackets);
        o.SetTemplateParameter(7, static_cast<int>(sn_ReceivedBytes / t));
        o << "$network_statistics1";
        o << "$network_statistics2";
        o << "$network_statistics3";
        con << o;
    }
    sn_SentBytes = sn_SentPackets = sn_ReceivedBytes = sn_ReceivedPackets = 0;
    sn_StatsTime = now;
}

// ------------------------------------------------------------ accessors

void sn_GetAdr(int peer, tString &name)
{
    if (peer < 0 || peer >= sn_numPeers)
    {
        name = "";
        return;
    }
    peers[peer].ToString(name);
}

unsigned int sn_GetPort(int peer)
{
    if (peer < 0 || peer >= sn_numPeers)
        return 0;
    return static_cast<unsigned int>(peers[peer].GetPort());
}

unsigned int sn_GetServerPort()
{
    return static_cast<unsigned int>(sn_serverPort);
}

// The first open listening socket wins; the control socket's address is the fallback when none is
// open.
tString sn_GetMyAddress()
{
    const nSocketListener &listener = sn_BasicNetworkSystem.GetListener();
    for (const nSocket &socket : listener)
        if (socket.IsOpen())
            return socket.GetAddress().ToString();
    return sn_BasicNetworkSystem.GetControlSocket().GetAddress().ToString();
}

static const int sn_defaultDelay = 10000;

void sn_Delay()
{
    sn_BasicNetworkSystem.Select(sn_defaultDelay / 1000000.0f);
    tAdvanceFrame();
}

// Peer 0 is the server's slot, so this redirects the connection to another server. Only the
// standalone state is switched to client; other states stay as they are.
void sn_Bend(const nAddress &address)
{
    if (sn_GetNetState() == nSTANDALONE)
        sn_SetNetState(nCLIENT);
    peers[0] = address;
}

void sn_Bend(const tString &host, unsigned int port)
{
    nAddress address;
    address.SetHostname(host.c_str());
    address.SetPort(static_cast<int>(port));
    sn_Bend(address);
}

// The queues hold plain pointers and would not delete the sends themselves, and each message send
// keeps a reference to its message, so both are released explicitly here.
void net_exit()
{
    for (int peer = 0; peer < sn_numPeers; ++peer)
    {
        sn_Connections[peer].ackMess = nullptr;
        sn_ClearPlannedSends(peer);
    }
}

static tInitExit sn_netExit(nullptr, &net_exit);
