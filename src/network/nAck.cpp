#include "nAck.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "nConnection.h"
#include "nDescriptor.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tError.h"
#include "tLocale.h"
#include "tRandom.h"
#include "tRecorder.h"

int sn_ackTimeouts[34];
int sn_Error = 0;

bool sn_expectAckOnClientPlayback = false;
static tSettingItem<bool> sn_expectAckConf("EXPECT_ACK_ON_CLIENT_PLAYBACK", sn_expectAckOnClientPlayback);

int sn_GetLastError()
{
    int error = sn_Error;
    sn_Error = 0;
    return error;
}

// The pending list (unordered: removal moves the last record into the gap)
// and two indexes over it. Acknowledgements find their records through a
// hash of (peer, message id) chained through the records, and the resend
// pass looks only at the peers that can have a record due: a peer's
// records are visited when its earliest time to send again has come, or
// when its loss, budget and collected words allow early resends.
class nPendingIndex
{
public:
    enum
    {
        buckets = 4096
    };

    static std::vector<nWaitForAck *> &List()
    {
        static std::vector<nWaitForAck *> list;
        return list;
    }
    static std::vector<nWaitForAck *> &OfPeer(int peer)
    {
        static std::vector<nWaitForAck *> lists[sn_numPeers];
        return lists[peer];
    }
    static nWaitForAck *&Bucket(unsigned short key, int peer)
    {
        static nWaitForAck *table[buckets];
        return table[(key + 0x9E5u * static_cast<unsigned int>(peer)) & (buckets - 1)];
    }
    // no record of the peer is due before this time (a lower bound)
    static double &Earliest(int peer)
    {
        static double earliest[sn_numPeers];
        return earliest[peer];
    }

    static void Add(nWaitForAck *record)
    {
        static unsigned long long sequence = 0;
        record->sequence_ = ++sequence;
        std::vector<nWaitForAck *> &list = List();
        record->id_ = static_cast<int>(list.size());
        list.push_back(record);

        std::vector<nWaitForAck *> &mine = OfPeer(record->receiver_);
        if (mine.empty() || record->timeSendAgain_ < Earliest(record->receiver_))
            Earliest(record->receiver_) = record->timeSendAgain_;
        record->peerIndex_ = static_cast<int>(mine.size());
        mine.push_back(record);

        nWaitForAck *&head = Bucket(record->key_, record->receiver_);
        record->bucketPrev_ = nullptr;
        record->bucketNext_ = head;
        if (head)
            head->bucketPrev_ = record;
        head = record;
    }

    static void Remove(nWaitForAck *record)
    {
        std::vector<nWaitForAck *> &list = List();
        nWaitForAck *last = list.back();
        list.pop_back();
        if (last != record)
        {
            list[record->id_] = last;
            last->id_ = record->id_;
        }
        record->id_ = -1;

        std::vector<nWaitForAck *> &mine = OfPeer(record->receiver_);
        last = mine.back();
        mine.pop_back();
        if (last != record)
        {
            mine[record->peerIndex_] = last;
            last->peerIndex_ = record->peerIndex_;
        }
        record->peerIndex_ = -1;

        if (record->bucketPrev_)
            record->bucketPrev_->bucketNext_ = record->bucketNext_;
        else
            Bucket(record->key_, record->receiver_) = record->bucketNext_;
        if (record->bucketNext_)
            record->bucketNext_->bucketPrev_ = record->bucketPrev_;
        record->bucketNext_ = record->bucketPrev_ = nullptr;
    }

    static void RecomputeEarliest(int peer)
    {
        std::vector<nWaitForAck *> &mine = OfPeer(peer);
        if (mine.empty())
            return;
        double earliest = mine[0]->timeSendAgain_;
        for (nWaitForAck *record : mine)
            if (record->timeSendAgain_ < earliest)
                earliest = record->timeSendAgain_;
        Earliest(peer) = earliest;
    }

    // The record of the peer acknowledged by id that a walk over the list
    // from the end would meet first below position `below`, or null.
    static nWaitForAck *Matching(unsigned short id, unsigned short peer, int below)
    {
        nWaitForAck *best = nullptr;
        for (nWaitForAck *record = Bucket(id, peer); record; record = record->bucketNext_)
            if (record->receiver_ == peer && record->key_ == id && record->id_ < below &&
                (!best || record->id_ > best->id_))
                best = record;
        return best;
    }
};

nWaitForAck::nWaitForAck(nMessage *message, int receiver)
    : id_(-1), peerIndex_(-1), sequence_(0), key_(0), bucketNext_(nullptr), bucketPrev_(nullptr), message_(nullptr),
      receiver_(receiver), timeout_(1), timeSendAgain_(netTime), timeFirstSent_(netTime), timeLastSent_(netTime),
      resends_(0)
{
    if (!message)
    {
        tERR_ERROR("Null ack!");
        return;
    }
    if (message->Descriptor() == 1)
    {
        tERR_ERROR("Should not wait for ack of an ack message itself.");
        return;
    }
    if (receiver < 0 || receiver >= sn_numPeers)
    {
        tERR_ERROR("Invalid peer!");
        return;
    }

    if (message->MessageID() == 0)
    {
        tERR_ERROR("A message without id cannot be acknowledged.");
        return;
    }

    message_ = message;
    message_->AddRef();
    // the record's own copy: the message may go out again under another id
    key_ = message->MessageID();

    nConnectionInfo &connection = sn_Connections[receiver];
    connection.ackPending++;

    float timeout = connection.ping.GetPing() +
                    std::sqrt(connection.ping.GetSnailAverager().GetAverageVariance());
    if (!(timeout >= 0.01f))
        timeout = 0.01f;
    if (timeout > 1)
        timeout = 1;
    timeout_ = timeout;

    float factor = 1.2f;
    if (!tRecorder::DesyncedPlayback() && connection.packetLoss_.GetWeight() > 0)
    {
        float loss = connection.packetLoss_.GetAverage();
        if (loss > 0)
            factor = 1 + 0.0006f / (loss + 0.003f);
    }
    timeSendAgain_ = netTime + factor * timeout_ + 0.01;

    nPendingIndex::Add(this);
}

nWaitForAck::~nWaitForAck()
{
    if (id_ >= 0)
    {
        nPendingIndex::Remove(this);

        nConnectionInfo &connection = sn_Connections[receiver_];
        connection.ackPending--;
        connection.ReliableMessageSent();
    }
    if (message_)
    {
        nMessage *m = message_;
        message_ = nullptr;
        m->Release();
    }
}

nWaitForAck *nWaitForAck::Adopt(nWaitForAck *record)
{
    if (record && !record->Listed())
    {
        delete record;
        return nullptr;
    }
    return record;
}

void nWaitForAck::AckExtraAction()
{
}

int nWaitForAck::NumPending()
{
    return static_cast<int>(nPendingIndex::List().size());
}

nWaitForAck *nWaitForAck::Pending(int index)
{
    std::vector<nWaitForAck *> &list = nPendingIndex::List();
    if (index < 0 || index >= static_cast<int>(list.size()))
        return nullptr;
    return list[index];
}

void nWaitForAck::Clear()
{
    std::vector<nWaitForAck *> &list = nPendingIndex::List();
    while (!list.empty())
        delete list.back();
}

void nWaitForAck::Complete(nWaitForAck *record, unsigned short peer)
{
    float r = static_cast<float>(record->resends_);
    sn_Connections[peer].ping.Add(static_cast<float>(netTime - record->timeFirstSent_), 1 / (10 * r * r * r + 1));
    record->AckExtraAction();
    delete record;
    if (peer < 34)
        sn_ackTimeouts[peer] = 0;
}

void nWaitForAck::Ackt(unsigned short id, unsigned short peer)
{
    // the records are completed in the order of a walk over the list from
    // its end, as an extra action may change the list under the walk
    int below = static_cast<int>(nPendingIndex::List().size());
    while (nWaitForAck *record = nPendingIndex::Matching(id, peer, below))
    {
        below = record->id_;
        Complete(record, peer);
    }
}

void nWaitForAck::AckAllPeer(unsigned short peer)
{
    std::vector<nWaitForAck *> &list = nPendingIndex::List();
    if (peer >= sn_numPeers || nPendingIndex::OfPeer(peer).empty())
        return;
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i)
    {
        if (i >= static_cast<int>(list.size()))
            continue;
        if (list[i]->receiver_ == peer)
            delete list[i];
    }
}

bool nWaitForAck::ExpectAcks()
{
    if (tRecorder::IsPlayingBack() && sn_GetNetState() == nCLIENT && !sn_expectAckOnClientPlayback)
    {
        tRecorder::ActivateDesyncedPlayback();
        return false;
    }
    return true;
}

bool nWaitForAck::ResendOne(nWaitForAck *record)
{
    int peer = record->receiver_;
    nConnectionInfo &connection = sn_Connections[peer];

    float budget = connection.bandwidthControl_.ControlPlanned();
    if (budget <= 0)
        return true;

    float loss = tRecorder::DesyncedPlayback() ? 0 : connection.PacketLoss();
    int r = record->resends_;
    bool due = netTime >= record->timeSendAgain_ + 0.1 * record->timeout_;
    if (!due && connection.sendBuffer_.Len() > 0)
    {
        if (netTime >= record->timeSendAgain_)
            due = true;
        else if (r <= 2 && std::pow(loss, r + 1) > 0.01f && budget > 100)
            due = true;
    }
    if (!due)
        return true;

    record->resends_ = ++r;
    sn_ackTimeouts[peer]++;

    bool probablyDesynced = tRecorder::ProbablyDesyncedPlayback();
    double timeLimit = probablyDesynced ? 7.5 : 30;
    int countLimit = probablyDesynced ? 5 : 20;
    if (netTime - record->timeFirstSent_ > timeLimit && sn_ackTimeouts[peer] > countLimit)
    {
        if (peer < 33 && ExpectAcks())
        {
            con << tOutput("$network_error_timeout", peer);
            sn_DisconnectUser(peer, tOutput("$network_kill_timeout"));
            sn_Error = 1;
            // disconnecting deletes the peer's records; one that could not
            // be disconnected (no socket) must not keep them for ever
            AckAllPeer(static_cast<unsigned short>(peer));
            return false;
        }
        sn_ackTimeouts[peer] = 0;
        delete record;
        return true;
    }

    if (!connection.socket)
    {
        delete record;
        return true;
    }

    record->timeLastSent_ = netTime;
    float z = tReproducibleRandomizer::GetInstance().Get();
    record->timeSendAgain_ = netTime + record->timeout_ * (0.9 + 0.1 * r + 0.1 * z);
    connection.ReliableMessageSent();
    record->message_->SendImmediatelyAs(peer, record->key_);
    deb_net = false;
    return true;
}

void nWaitForAck::Resend()
{
    std::vector<nWaitForAck *> &list = nPendingIndex::List();
    if (list.empty())
        return;

    // A record is due only while its peer's budget is positive, and then
    // not before its time to send again, unless the peer's words already
    // wait in its buffer, its budget exceeds 100 and its loss makes early
    // resends worth it. Nothing in the pass refills a budget, and a peer's
    // buffer and loss change only through resends to that same peer, so a
    // peer that fails both tests now has nothing due in the whole pass.
    bool active[sn_numPeers];
    bool any = false;
    for (int peer = 0; peer < sn_numPeers; ++peer)
    {
        active[peer] = false;
        if (nPendingIndex::OfPeer(peer).empty())
            continue;
        const nConnectionInfo &connection = sn_Connections[peer];
        float budget = connection.bandwidthControl_.ControlPlanned();
        if (budget <= 0)
            continue;
        if (nPendingIndex::Earliest(peer) <= netTime)
            active[peer] = true;
        else if (connection.sendBuffer_.Len() > 0 && budget > 100)
        {
            // the loosest form of the early rule (no resend yet)
            float loss = tRecorder::DesyncedPlayback() ? 0 : connection.PacketLoss();
            active[peer] = loss > 0.01f;
        }
        any = any || active[peer];
    }
    if (!any)
        return;

    // The records of those peers listed after `after`, oldest first: what
    // was sent in order is resent in that order (a receiver that lost the
    // first copies gets them as they were meant to arrive, such as the
    // settings of a login in name order). Deleting the record in hand
    // leaves the others in place.
    //
    // A record already resent more than twice is due only once its time to
    // send again has come, and that time and its count change only when the
    // record itself is resent: one that is not due yet stays so for the
    // whole walk and is left out (visiting it would change nothing). The
    // order is sorted on copies of the keys, not through the records.
    struct Candidate
    {
        unsigned long long sequence;
        nWaitForAck *record;
    };
    static std::vector<Candidate> candidates;
    auto collect = [&](unsigned long long after) {
        candidates.clear();
        const double now = netTime;
        for (int peer = 0; peer < sn_numPeers; ++peer)
            if (active[peer])
                for (nWaitForAck *record : nPendingIndex::OfPeer(peer))
                    if (record->sequence_ > after && (record->resends_ <= 2 || now >= record->timeSendAgain_))
                        candidates.push_back(Candidate{record->sequence_, record});
        auto older = [](const Candidate &a, const Candidate &b) { return a.sequence < b.sequence; };
        if (!std::is_sorted(candidates.begin(), candidates.end(), older))
            std::sort(candidates.begin(), candidates.end(), older);
    };
    collect(0);

    bool disconnected = false;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        unsigned long long sequence = candidates[i].sequence;
        if (!ResendOne(candidates[i].record))
        {
            // a disconnection deleted records anywhere in the list: the
            // rest of the walk takes the records that are left
            disconnected = true;
            collect(sequence);
            i = static_cast<size_t>(-1);
        }
    }
    candidates.clear();

    for (int peer = 0; peer < sn_numPeers; ++peer)
        if (active[peer] || disconnected)
            nPendingIndex::RecomputeEarliest(peer);
}

// ------------------------------------------------------------ "ack"

static sn_CookieAnswerFunction sn_cookieAnswerHandler = nullptr;

void sn_SetCookieAnswerHandler(sn_CookieAnswerFunction handler)
{
    sn_cookieAnswerHandler = handler;
}

void ack_handler(nMessage &message)
{
    int sender = message.SenderID();
    if (sender >= 33)
    {
        // a cookie answer from an address without a slot
        if (sn_cookieAnswerHandler)
            sn_cookieAnswerHandler(message);
        return;
    }
    while (!message.End())
    {
        unsigned short id;
        message.Read(id);
        sn_Connections[sender].AckReceived();
        nWaitForAck::Ackt(id, static_cast<unsigned short>(sender));
    }
}

static nDescriptor sn_ackDescriptor(1, &ack_handler, "ack", true);
