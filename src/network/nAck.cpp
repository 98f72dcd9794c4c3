#include "nAck.h"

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

// the pending list: unordered, removal moves the last record into the gap
static std::vector<nWaitForAck *> &sn_pendingAcks()
{
    static std::vector<nWaitForAck *> list;
    return list;
}

nWaitForAck::nWaitForAck(nMessage *message, int receiver)
    : id_(-1), message_(nullptr), receiver_(receiver), timeout_(1), timeSendAgain_(netTime),
      timeFirstSent_(netTime), timeLastSent_(netTime), timeouts_(0)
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

    message_ = message;
    message_->AddRef();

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

    std::vector<nWaitForAck *> &list = sn_pendingAcks();
    id_ = static_cast<int>(list.size());
    list.push_back(this);
}

nWaitForAck::~nWaitForAck()
{
    if (id_ >= 0)
    {
        std::vector<nWaitForAck *> &list = sn_pendingAcks();
        nWaitForAck *last = list.back();
        list.pop_back();
        if (last != this)
        {
            list[id_] = last;
            last->id_ = id_;
        }
        id_ = -1;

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
    return static_cast<int>(sn_pendingAcks().size());
}

nWaitForAck *nWaitForAck::Pending(int index)
{
    std::vector<nWaitForAck *> &list = sn_pendingAcks();
    if (index < 0 || index >= static_cast<int>(list.size()))
        return nullptr;
    return list[index];
}

void nWaitForAck::Clear()
{
    std::vector<nWaitForAck *> &list = sn_pendingAcks();
    while (!list.empty())
        delete list.back();
}

void nWaitForAck::Ackt(unsigned short id, unsigned short peer)
{
    std::vector<nWaitForAck *> &list = sn_pendingAcks();
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i)
    {
        if (i >= static_cast<int>(list.size()))
            continue;
        nWaitForAck *record = list[i];
        if (record->receiver_ != peer || !record->message_ || record->message_->MessageID() != id)
            continue;

        float r = static_cast<float>(record->timeouts_);
        sn_Connections[peer].ping.Add(static_cast<float>(netTime - record->timeFirstSent_),
                                      1 / (10 * r * r * r + 1));
        record->AckExtraAction();
        delete record;
        if (peer < 34)
            sn_ackTimeouts[peer] = 0;
    }
}

void nWaitForAck::AckAllPeer(unsigned short peer)
{
    std::vector<nWaitForAck *> &list = sn_pendingAcks();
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

void nWaitForAck::Resend()
{
    std::vector<nWaitForAck *> &list = sn_pendingAcks();
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i)
    {
        // disconnecting a peer deletes its records and shortens the list
        if (i >= static_cast<int>(list.size()))
            continue;
        nWaitForAck *record = list[i];
        int peer = record->receiver_;
        nConnectionInfo &connection = sn_Connections[peer];

        float budget = connection.bandwidthControl_.ControlPlanned();
        if (budget <= 0)
            continue;

        float loss = tRecorder::DesyncedPlayback() ? 0 : connection.PacketLoss();
        int r = record->timeouts_;
        bool due = netTime >= record->timeSendAgain_ + 0.1 * record->timeout_;
        if (!due && connection.sendBuffer_.Len() > 0)
        {
            if (netTime >= record->timeSendAgain_)
                due = true;
            else if (r <= 2 && std::pow(loss, r + 1) > 0.01f && budget > 100)
                due = true;
        }
        if (!due)
            continue;

        record->timeouts_ = ++r;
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
            }
            else
            {
                sn_ackTimeouts[peer] = 0;
                delete record;
            }
            continue;
        }

        if (!connection.socket)
        {
            delete record;
            continue;
        }

        record->timeLastSent_ = netTime;
        float z = tReproducibleRandomizer::GetInstance().Get();
        record->timeSendAgain_ = netTime + record->timeout_ * (0.9 + 0.1 * r + 0.1 * z);
        connection.ReliableMessageSent();
        record->message_->SendImmediately(peer, false);
        deb_net = false;
    }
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
