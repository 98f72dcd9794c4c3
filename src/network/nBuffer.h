#ifndef VX_NBUFFER_H
#define VX_NBUFFER_H

// The datagram being collected for one peer (nSendBuffer) and the byte
// budgets that decide how much may be sent to it (nBandwidthControl).

#include <cstddef>
#include <vector>

class nMessage;
class nSocket;
class nAddress;

// Byte budgets of one peer.
class nBandwidthControl
{
public:
    enum Usage
    {
        Usage_Planning = 0, // counts against the planned budget
        Usage_Execution = 1 // counts against the sending budget
    };

    explicit nBandwidthControl(nBandwidthControl *parent = nullptr);

    // both budgets 1000, rate 8
    void Reset();
    // subtracts from the chosen budget and returns what is left
    float Use(Usage usage, float bytes);
    // refills both budgets from the sending budget, at most 1000
    void Update(float seconds);

    float Control(Usage usage) const { return usage == Usage_Planning ? rateControlPlanned_ : rateControl_; }
    float ControlPlanned() const { return rateControlPlanned_; }
    float ControlSend() const { return rateControl_; }
    void SetBudgets(float planned, float sending)
    {
        rateControlPlanned_ = planned;
        rateControl_ = sending;
    }

    unsigned short Rate() const { return rate_; }
    void SetRate(unsigned short rate) { rate_ = rate; }
    nBandwidthControl *Parent() const { return parent_; }

private:
    float rateControlPlanned_;
    float rateControl_;
    unsigned short rate_; // in units of 1000 bytes per second
    nBandwidthControl *parent_;
};

// The words of the datagram being collected for one peer, big-endian.
class nSendBuffer
{
public:
    // appends one message ([type][id][length][data...]) under its own
    // message id or the one given; charges the planned budget 2 bytes per
    // data word
    void AddMessage(nMessage &message, nBandwidthControl *control);
    void AddMessage(nMessage &message, unsigned short id, nBandwidthControl *control);
    // sends the collected datagram (with the trailing own peer id) and clears
    // the buffer; nothing happens when the buffer is empty
    void Send(const nSocket &socket, const nAddress &peer, nBandwidthControl *control);
    void Broadcast(const nSocket &socket, int port, nBandwidthControl *control);
    void Clear() { len_ = 0; }

    int Len() const { return len_; }
    // a copy of the collected words, already in network byte order
    std::vector<unsigned short> Words() const
    {
        return std::vector<unsigned short>(storage_.begin(), storage_.begin() + len_);
    }

private:
    void Finish(nBandwidthControl *control);
    void Charge(nBandwidthControl *control);
    // room for that many words in all (kept: the next datagram reuses it)
    void Room(std::size_t words);
    std::vector<unsigned short> storage_; // the first len_ words are collected
    int len_ = 0;
};

// Traffic statistics (32 bytes of overhead are counted per datagram).
extern int sn_SentBytes;
extern int sn_SentPackets;
extern int sn_ReceivedBytes;
extern int sn_ReceivedPackets;

#endif
