/*
 * Packs outgoing messages into a datagram and keeps account of the bytes that may still be sent.
 * AddMessage appends a message in network byte order and charges its data to the planned budget.
 * Send and Broadcast then close the datagram with the own peer id, hand it to the socket, charge
 * its full size to the sending budget and empty the buffer. Update refills the budgets as time
 * passes.
 */
#include "nBuffer.h"

#include <arpa/inet.h>

#include <algorithm>

#include "nMessage.h"
#include "nNetwork.h"
#include "nSocket.h"
#include "tRecorder.h"

int sn_SentBytes = 0;
int sn_SentPackets = 0;
int sn_ReceivedBytes = 0;
int sn_ReceivedPackets = 0;

// ------------------------------------------------------------ bandwidth

nBandwidthControl::nBandwidthControl(nBandwidthControl *parent)
    : rateControlPlanned_(1000), rateControl_(1000), rate_(8), parent_(parent)
{
}

void nBandwidthControl::Reset()
{
    rateControlPlanned_ = rateControl_ = 1000;
    rate_ = 8;
}

// No floor applies, so the budget and the result can be negative.
float nBandwidthControl::Use(Usage usage, float bytes)
{
    float &budget = usage == Usage_Planning ? rateControlPlanned_ : rateControl_;
    budget -= bytes;
    return budget;
}

void nBandwidthControl::Update(float seconds)
{
    tRecorderSync<float>::Archive("_RATE_CONTROL", 12, rateControl_);
    tRecorderSync<float>::Archive("_RATE_CONTROL_PLANNED", 12, rateControlPlanned_);

    // The refill starts from the sending budget and overwrites the planned one, so bytes planned
    // but not sent are forgotten. With 200 left and rate 8, 0.05 seconds give 200 + 400 = 600 for
    // both; 0.2 seconds would give 1800, cut to 1000.
    float value = rateControl_ + seconds * rate_ * 1000;
    if (value > 1000)
        value = 1000;
    rateControl_ = rateControlPlanned_ = value;
}

// ---------------------------------------------------------- send buffer

void nSendBuffer::AddMessage(nMessage &message, nBandwidthControl *control)
{
    AddMessage(message, message.MessageID(), control);
}

void nSendBuffer::AddMessage(nMessage &message, unsigned short id, nBandwidthControl *control)
{
    // the archivings below are of levels 4 and 5: asked once whether any counts
    bool archived = sn_SyncArchived(4);
    if (archived)
    {
        unsigned short archivedId = id;
        tRecorderSync<unsigned short>::Archive("_MESSAGE_ID_SEND", 5, archivedId);
    }

    int len = message.DataLen();
    // the header, the data and the trailing word of the datagram
    Room(static_cast<size_t>(len_) + 4 + len);
    // Taken only after Room, whose resize may move the storage.
    unsigned short *out = storage_.data() + len_;
    out[0] = htons(message.Descriptor());
    out[1] = htons(id);
    out[2] = htons(static_cast<unsigned short>(len));
    const unsigned short *data = message.DataWords();
    for (int i = 0; i < len; ++i)
        out[3 + i] = htons(data[i]);
    len_ += 3 + len;

    if (archived)
        tRecorderSync<int>::Archive("_MESSAGE_SEND_LEN", 5, len);

    if (control)
    {
        int usage = 2 * len;
        if (archived)
            tRecorderSync<int>::Archive("_RATE_CONTROL_USAGE", 4, usage);
        control->Use(nBandwidthControl::Usage_Planning, static_cast<float>(usage));
    }
}

void nSendBuffer::Room(size_t words)
{
    if (storage_.size() < words)
        storage_.resize(std::max<size_t>(2 * words, sn_maxDatagramDataWords + 64));
}

void nSendBuffer::Finish(nBandwidthControl *)
{
    ++sn_SentPackets;
    sn_SentBytes += 2 * Len() + 32;
    Room(static_cast<size_t>(len_) + 1);
    storage_[len_++] = htons(static_cast<unsigned short>(sn_myNetID));
}

// Must run after Finish and before Clear, since it measures the datagram by Len(). One message of
// 5 data words makes 3 + 5 + 1 = 9 words, charged as 18 + 32 = 50 bytes, where planning counted
// 10.
void nSendBuffer::Charge(nBandwidthControl *control)
{
    if (control)
    {
        int usage = 2 * Len() + 32;
        tRecorderSync<int>::Archive("_RATE_CONTROL_USAGE", 4, usage);
        control->Use(nBandwidthControl::Usage_Execution, static_cast<float>(usage));
    }
}

void nSendBuffer::Send(const nSocket &socket, const nAddress &peer, nBandwidthControl *control)
{
    // Without this test an empty buffer would go out as a datagram holding just the id.
    if (len_ == 0)
        return;
    Finish(control);
    socket.Write(reinterpret_cast<const char *>(storage_.data()), 2 * Len(), peer);
    Charge(control);
    Clear();
}

void nSendBuffer::Broadcast(const nSocket &socket, int port, nBandwidthControl *control)
{
    if (len_ == 0)
        return;
    Finish(control);
    socket.Broadcast(reinterpret_cast<const char *>(storage_.data()), 2 * Len(),
                     static_cast<unsigned int>(port));
    Charge(control);
    Clear();
}
