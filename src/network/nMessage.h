#ifndef VX_NMESSAGE_H
#define VX_NMESSAGE_H

// One message of the game protocol: a type (descriptor id), a message id
// (0 = no acknowledgement wanted), the sender's peer id and data as 16-bit
// words. Values are appended with operator<< and read back with operator>>
// in the order the message type defines; nothing on the wire says which
// type a word holds.
//
// A message is immutable once queued; one message object can sit in several
// peers' send queues and pending acknowledgements at once, so it is shared by
// reference count, never copied.

#include <vector>

#include "nPool.h"
#include "tException.h"
#include "tReferencable.h"
#include "tString.h"

class nDescriptor;
class tOutput;
class tColoredString;
class nVersion;

// Handler exceptions: nIgnore drops the current message, nKillHim
// disconnects its sender.
class nKillHim : public tException
{
public:
    nKillHim();
    ~nKillHim() override;

protected:
    tString DoGetName() const override;
    tString DoGetDescription() const override;
};

class nIgnore : public nKillHim
{
public:
    nIgnore();
    ~nIgnore() override;

protected:
    tString DoGetName() const override;
    tString DoGetDescription() const override;
};

// Float packing: sign bit 25, exponent bits 26-31, mantissa bits 0-24.
int sn_PackFloat(float value);
float sn_UnpackFloat(int packed);

class nMessage : public tReferencable<nMessage>
{
    friend class tReferencable<nMessage>;

public:
    // An outgoing message of that type: the next message id, sender
    // sn_myNetID, no data.
    explicit nMessage(const nDescriptor &descriptor);

    // An incoming message parsed from a received datagram at cursor (words in
    // network byte order); remaining is the number of words left before the
    // trailing sender word. Throws nKillHim when the header's length runs
    // past the datagram. The cursor is left behind the message.
    nMessage(const unsigned short *&cursor, short sender, int remaining);

    unsigned short Descriptor() const { return descriptor_; }
    // the low 16 bits, as on the wire
    unsigned short MessageID() const { return static_cast<unsigned short>(messageIDBig_); }
    unsigned long long MessageIDBig() const { return messageIDBig_; }
    unsigned short SenderID() const { return senderID_; }
    // Only for a message that was never sent: pending acknowledgements and
    // resends go by the id each record took when it was listed.
    void ClearMessageID() { messageIDBig_ = 0; }

    int DataLen() const { return len_; }
    unsigned short Data(int i) const { return data_[i]; }
    // the data words, host order
    const unsigned short *DataWords() const { return data_; }
    std::vector<unsigned short> AllData() const { return std::vector<unsigned short>(data_, data_ + len_); }

    // the read position (next word to read)
    int ReadPosition() const { return readOut_; }
    // whether everything has been read
    bool End() const { return readOut_ >= DataLen(); }
    // reading starts again from the first data word
    void ResetRead() { readOut_ = 0; }

    // raw word access
    void Write(unsigned short word)
    {
        if (len_ == capacity_)
            Grow(len_ + 1);
        data_[len_++] = word;
    }
    // reads the next word; past the end prints "$network_error_shortmessage"
    // and throws nIgnore (handlers read every field through here: the
    // common case is kept inline)
    nMessage &Read(unsigned short &word)
    {
        if (readOut_ >= len_)
            ReadPastEnd();
        word = data_[readOut_++];
        return *this;
    }

    nMessage &operator<<(short value);
    nMessage &operator<<(unsigned short value) { return *this << static_cast<short>(value); }
    // the low word first; kept inline with the float below, as a sync
    // writes and reads several of them for every peer
    nMessage &operator<<(int value)
    {
        unsigned int u = static_cast<unsigned int>(value);
        Write(static_cast<unsigned short>(u & 0xFFFF));
        Write(static_cast<unsigned short>(u >> 16));
        return *this;
    }
    nMessage &operator<<(bool value);
    nMessage &operator<<(float value) { return *this << sn_PackFloat(value); }
    nMessage &operator<<(const tString &text);
    nMessage &operator<<(const tColoredString &text);
    nMessage &operator<<(const tOutput &text);
    nMessage &operator<<(const char *text);
    nMessage &operator<<(const nVersion &version);

    nMessage &operator>>(short &value);
    nMessage &operator>>(unsigned short &value) { return Read(value); }
    nMessage &operator>>(int &value)
    {
        unsigned short low, high;
        Read(low);
        Read(high);
        value = static_cast<int>(static_cast<unsigned int>(low) | (static_cast<unsigned int>(high) << 16));
        return *this;
    }
    nMessage &operator>>(bool &value);
    nMessage &operator>>(float &value)
    {
        int packed;
        *this >> packed;
        value = sn_UnpackFloat(packed);
        return *this;
    }
    nMessage &operator>>(tString &text);
    nMessage &operator>>(tColoredString &text);
    nMessage &operator>>(nVersion &version);
    // reads a string without any filtering
    nMessage &ReadRaw(tString &text);

    // Queues the message for peer with the priority (lower goes out first).
    // Without ack this copy travels with the message id 0 (nothing to
    // acknowledge); the message keeps its id for its other copies.
    void Send(int peer, float priority = 0, bool ack = true);
    // To every connected client (server), or to the server (client).
    void BroadCast(bool ack = true);
    // Appends the message to the peer's send buffer now (flushing the buffer
    // first when it would pass 147 words); with ack, starts resending.
    void SendImmediately(int peer, bool ack = true);
    // Appends the message to the peer's send buffer now under that message
    // id (0: not to be acknowledged); no resending.
    void SendImmediatelyAs(int peer, unsigned short id);

    // Sends the peer's collected words as one datagram.
    static void SendCollected(int peer);
    // The same as a LAN broadcast to the port.
    static void BroadcastCollected(int peer, unsigned int port);

    // messages are made and dropped for every datagram: their memory is reused
    VX_POOLED_ALLOCATION(nMessage)

private:
    ~nMessage();
    nMessage(const nMessage &) = delete;
    nMessage &operator=(const nMessage &) = delete;

    // makes room for at least that many words
    void Grow(int words);
    // a read past the last word: the report and the nIgnore
    [[noreturn]] void ReadPastEnd() const;

    // Most messages fit into the words held inline, so building or
    // receiving one allocates no data.
    enum
    {
        inlineWords = 32
    };

    unsigned short descriptor_;
    unsigned long long messageIDBig_;
    unsigned short senderID_;
    unsigned short *data_; // inline_ or a heap array of capacity_ words
    int len_;
    int capacity_;
    int readOut_;
    unsigned short inline_[inlineWords];
};

// The words of a datagram a sender collects before sending it on.
enum
{
    sn_maxDatagramDataWords = 147,
    sn_maxReceiveWords = 2000 // a receiver reads datagrams of up to 4000 bytes
};

// Counter of outgoing message ids (initial value 1; ids 1 to 16 are never used).
extern unsigned short current_id;
// Added to each queued send's priority so one pass keeps its order.
extern float sn_OrderPriority;
// Per descriptor id, the bytes queued for sending (statistic only).
extern int sent_per_messid[400];
// The network debug trace ("Sent ..." lines).
extern bool deb_net;

// Whether synchronisation values of that level go into the debug recording
// or come from a playback in this run; asks the recorder as an archiving
// would, so a caller may skip archivings of that level when it is false.
bool sn_SyncArchived(int level);

// Turns a sender's wrapping 16-bit message ids into a growing 64-bit id.
unsigned long long sn_ExpandMessageID(unsigned short id, unsigned short sender);
// Puts the id expanders back to their start state (all senders).
void sn_ResetMessageIDExpanders();

// Reports a message from the sender that ended before its handler had read
// what it needs. A hostile peer can send thousands a second, so a sender
// gets at most one console line a second: the first report of a second
// prints at once, later ones are counted and the count goes out with the
// next line (or from sn_FlushShortMessageReports once the second is over).
void sn_ReportShortMessage(int sender);
// prints the counts whose second is over; each receive pass
void sn_FlushShortMessageReports();
// the clock of these reports; tests install their own (null: the real one)
typedef double (*sn_ReportClockFunction)();
void sn_SetShortMessageReportClock(sn_ReportClockFunction clock);
// forgets counts and times (tests)
void sn_ResetShortMessageReports();

// "FILTER_COLOR_STRINGS", "FILTER_DARK_COLOR_STRINGS"
extern bool sn_filterColorStrings;
extern bool sn_filterDarkColorStrings;

#endif
