#ifndef VX_NACK_H
#define VX_NACK_H

// Acknowledgement and resending. A message sent with a non-zero message id
// must be acknowledged by its receiver; until then a pending-acknowledgement
// record (nWaitForAck) keeps it and sends it again when its deadline passes.
// A peer that stops acknowledging for long enough is disconnected.

#include "nPool.h"

class nMessage;

class nWaitForAck
{
public:
    nWaitForAck(nMessage *message, int receiver);
    virtual ~nWaitForAck();

    // one for every reliable message and peer: their memory is reused
    VX_POOLED_ALLOCATION(nWaitForAck)

    // completes every record of the peer whose message id has these low 16 bits
    static void Ackt(unsigned short id, unsigned short peer);
    // deletes every record of the peer (no ping sample, no extra action)
    static void AckAllPeer(unsigned short peer);
    // resends what is due; once per send pass
    static void Resend();
    // false while a client-side playback runs without "EXPECT_ACK_ON_CLIENT_PLAYBACK"
    static bool ExpectAcks();

    // the pending records (tests and statistics)
    static int NumPending();
    static nWaitForAck *Pending(int index);
    // deletes every record (program end, tests)
    static void Clear();

    // Takes a record just built with new: one that its constructor refused
    // (no message, an "ack" message, a bad peer) is in no list that would
    // ever free it, so it is deleted here. Returns the record, or null.
    static nWaitForAck *Adopt(nWaitForAck *record);
    // whether the record is in the pending list
    bool Listed() const { return id_ >= 0; }

    nMessage *Message() const { return message_; }
    // the message id this record waits for, fixed when it was made
    unsigned short MessageID() const { return key_; }
    int Receiver() const { return receiver_; }
    float Timeout() const { return timeout_; }
    double TimeSendAgain() const { return timeSendAgain_; }
    double TimeFirstSent() const { return timeFirstSent_; }
    double TimeLastSent() const { return timeLastSent_; }
    int Resends() const { return resends_; }

protected:
    // told that the message has arrived; the base does nothing
    virtual void AckExtraAction();

private:
    nWaitForAck(const nWaitForAck &) = delete;
    nWaitForAck &operator=(const nWaitForAck &) = delete;

    friend class nPendingIndex;
    // the resend rules for one record; false when the peer was disconnected
    // (which deletes records anywhere in the list)
    static bool ResendOne(nWaitForAck *record);
    // completes the record: ping sample, extra action, deletion
    static void Complete(nWaitForAck *record, unsigned short peer);

    int id_; // position in the pending list, -1 while not listed
    int peerIndex_; // position among the receiver's records
    unsigned long long sequence_; // when it was listed: resends go oldest first
    unsigned short key_; // the message id this record waits for (and resends under)
    nWaitForAck *bucketNext_;
    nWaitForAck *bucketPrev_;
    nMessage *message_; // one counted reference
    int receiver_;
    float timeout_;
    double timeSendAgain_;
    double timeFirstSent_;
    double timeLastSent_;
    int resends_; // how often the message was sent again
};

// Deadlines missed since the peer's last acknowledgement.
extern int sn_ackTimeouts[34];

// Set when a peer is disconnected for missing acknowledgements.
extern int sn_Error;
// returns sn_Error and clears it
int sn_GetLastError();

// "EXPECT_ACK_ON_CLIENT_PLAYBACK"
extern bool sn_expectAckOnClientPlayback;

// The handler of "ack".
void ack_handler(nMessage &message);

// The answer to an anti-spoofing cookie arrives as an "ack" from an address
// without a slot (peer 33). The cookie code installs its check here; without
// one such answers are ignored.
typedef void (*sn_CookieAnswerFunction)(nMessage &message);
void sn_SetCookieAnswerHandler(sn_CookieAnswerFunction handler);

#endif
