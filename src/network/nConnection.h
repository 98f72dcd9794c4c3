#ifndef VX_NCONNECTION_H
#define VX_NCONNECTION_H

// Per-peer connection records (socket, ping and packet-loss estimates,
// bandwidth control, send buffer) and the planned sends: nMessage::Send only
// queues; once per frame sn_SendPlanned moves queued messages, lowest
// priority value first, into the peers' send buffers as far as the byte
// budget and the number of unacknowledged messages allow, flushes pending
// acknowledgements, resends what is due and sends the collected datagrams.

#include <iosfwd>

#include "nBuffer.h"
#include "nMessage.h"
#include "nVersion.h"
#include "tString.h"

class nSocket;
class nAddress;

// Running weighted average.
class nAverager
{
public:
    nAverager() : weight_(0), sum_(0), sumSquared_(0), weightSquared_(0) {}

    void Add(float value, float weight = 1);
    void Timestep(float decay);
    float GetAverage() const;
    float GetWeight() const { return weight_; }
    float GetDataVariance() const;
    float GetAverageVariance() const;
    void Reset();

    // the raw fields, for restoring a known state
    void Set(float weight, float sum, float sumSquared, float weightSquared)
    {
        weight_ = weight;
        sum_ = sum;
        sumSquared_ = sumSquared;
        weightSquared_ = weightSquared;
    }

    friend std::ostream &operator<<(std::ostream &s, const nAverager &a);
    friend std::istream &operator>>(std::istream &s, nAverager &a);

private:
    float weight_;
    float sum_;
    float sumSquared_;
    float weightSquared_;
};

// Three averagers forgetting at different speeds.
class nPingAverager
{
public:
    nPingAverager();

    void Add(float value, float weight);
    void Add(float value);
    void Timestep(float dt);
    void Reset();

    float GetPing() const;
    float GetPingSnail() const;
    float GetPingSlow() const;
    float GetPingFast() const;
    bool IsSpiking() const;
    void Record();
    operator float() const { return GetPing(); }

    const nAverager &GetSnailAverager() const { return snail_; }
    const nAverager &GetSlowAverager() const { return slow_; }
    const nAverager &GetFastAverager() const { return fast_; }

    static float weight_; // the default sample weight (1)

private:
    float GetPingRaw() const;
    nAverager snail_;
    nAverager slow_;
    nAverager fast_;
    float pingRecorded_;
};

// The connection record of one peer.
struct nConnectionInfo
{
    nConnectionInfo();

    const nSocket *socket;     // none: the slot is free
    int ackPending;            // nWaitForAck records for this peer
    nPingAverager ping;
    nBandwidthControl bandwidthControl_;
    nSendBuffer sendBuffer_;
    nVersion version;          // the client's protocol range, set at login
    tJUST_CONTROLLED_PTR<nMessage> ackMess; // the acknowledgement being collected
    tString supportedAuthenticationMethods_;
    nAverager packetLoss_;

    void Clear();
    void Timestep(float dt);
    void ReliableMessageSent();
    void AckReceived();
    float PacketLoss() const;
};

enum
{
    MAXCLIENTS = 32,
    sn_numPeers = MAXCLIENTS + 2, // 0 (server), 1-32 clients, 33 (no slot)
    sn_maxNoAck = 100             // unacknowledged messages before queued sends wait
};

extern nConnectionInfo sn_Connections[sn_numPeers];

// One queued send of one peer.
class planned_send
{
public:
    planned_send(float priority, int peer);
    virtual ~planned_send();
    virtual void execute() = 0;

    void add_to_priority(float diff);
    float Priority() const { return priority_; }
    int Peer() const { return peer_; }

private:
    friend class nSendQueue;
    float priority_;
    int peer_;
    int heapPosition_;
    unsigned long long order_; // ties: the earlier-queued send goes first
};

class nMessage_planned_send : public planned_send
{
public:
    nMessage_planned_send(nMessage *message, float priority, bool ack, int peer);
    ~nMessage_planned_send() override;
    void execute() override;

    // one for every peer a message is sent to: their memory is reused
    VX_POOLED_ALLOCATION(nMessage_planned_send)

private:
    tJUST_CONTROLLED_PTR<nMessage> message_;
    bool ack_;
};

// A planned send whose priority has fallen below -40 has waited too long:
// its peer is disconnected ("$network_kill_overflow"), and the send is not
// to be made. True then.
bool sn_PlannedSendOverflows(const planned_send &send);

// One send pass.
void sn_SendPlanned();
// planned sends waiting for the peer
int sn_QueueLen(int peer);
// planned sends plus pending acknowledgements
int sn_MessagesPending(int peer);
// discards every planned send of the peer
void sn_ClearPlannedSends(int peer);
// the planned send on top of the peer's queue (null when empty); tests
planned_send *sn_TopPlannedSend(int peer);

// Traffic statistics line.
void sn_Statistics();

// The clock sn_SendPlanned reads; tests install their own (null: the real one).
typedef double (*sn_ClockFunction)();
void sn_SetSendClock(sn_ClockFunction clock);
// Forgets the previous send pass's time (tests).
void sn_ResetSendPassTime();

// Peer accessors.
void sn_GetAdr(int peer, tString &name);
unsigned int sn_GetPort(int peer);
unsigned int sn_GetServerPort();
tString sn_GetMyAddress();
void sn_Delay();
void sn_Bend(const nAddress &address);
void sn_Bend(const tString &host, unsigned int port);

// At program end: releases pending "ack" messages and every planned send.
void net_exit();

#endif
