/*
 * Builds, parses, queues and sends the messages of the game protocol. An outgoing message takes
 * the next id and collects 16-bit words through operator<<; Send and BroadCast plan it for later,
 * while SendImmediately puts it straight into the peer's buffer, which SendCollected ships as one
 * datagram. An incoming message is copied out of a datagram, gets its id widened to 64 bits and is
 * read back through Read, which ends in ReadPastEnd when the words run out. The id expanders and
 * short-message counts are kept per sender in 34 slots, the last of which also takes senders out
 * of range.
 */
#include "nMessage.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "nAck.h"
#include "nConnection.h"
#include "nDescriptor.h"
#include "nNetwork.h"
#include "nVersion.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tError.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tSysTime.h"

// Holds the id handed out last, not the next one: the constructor adds 1 before use. From the
// start value 1 the first message computes 2, which is then raised to 17.
unsigned short current_id = 1;
float sn_OrderPriority = 0;
int sent_per_messid[400];
bool deb_net = false;

bool sn_filterColorStrings = false;
bool sn_filterDarkColorStrings = false;
static tConfItem<bool> sn_filterColorStringsConf("FILTER_COLOR_STRINGS", sn_filterColorStrings);
static tConfItem<bool> sn_filterDarkColorStringsConf("FILTER_DARK_COLOR_STRINGS", sn_filterDarkColorStrings);

// ------------------------------------------------------------ exceptions

nKillHim::nKillHim() = default;
nKillHim::~nKillHim() = default;

tString nKillHim::DoGetName() const
{
    return tString("Connektion kill request");
}

tString nKillHim::DoGetDescription() const
{
    return tString("The currently handled peer must have done something illegal, so it should be terminated.");
}

// nIgnore derives from nKillHim, so a catch for nKillHim placed before the one for nIgnore would
// take both and treat a droppable message as a reason to disconnect.
nIgnore::nIgnore() = default;
nIgnore::~nIgnore() = default;

tString nIgnore::DoGetName() const
{
    return tString("Packet ignore request");
}

tString nIgnore::DoGetDescription() const
{
    return tString("An error that should lead to the current message getting ingored was detected.");
}

bool sn_SyncArchived(int level)
{
    // the order an archiving asks in: the playback's level, then the recording's
    int playback = tRecorderSyncBase::GetDebugLevelPlayback();
    // Both levels are fetched before the comparison; folding the calls into the || would skip this
    // one whenever the playback level already suffices.
    int recording = tRecorderSyncBase::GetDebugLevelRecording();
    return playback >= level || recording >= level;
}

// ------------------------------------------------------------ id expansion

namespace
{
// For each sender, a 64-bit base per quarter of the 16-bit id range. The low 16 bits of entry q
// stay q * 0x4000, matching the top two bits of the ids in that quarter.
unsigned long long sn_expanders[34][4];
bool sn_expandersSet[34];
} // namespace

void sn_ResetMessageIDExpanders()
{
    // Clearing the flags is enough, since the bases are rebuilt when the sender's next message is
    // expanded.
    for (int i = 0; i < 34; ++i)
        sn_expandersSet[i] = false;
}

unsigned long long sn_ExpandMessageID(unsigned short id, unsigned short sender)
{
    if (sender >= 34)
        sender = 33;
    unsigned long long *base = sn_expanders[sender];
    if (!sn_expandersSet[sender])
    {
        base[0] = 0;
        base[1] = 0x4000;
        base[2] = 0x8000;
        base[3] = 0xC000;
        sn_expandersSet[sender] = true;
    }
    // The top two bits of the id choose the quarter.
    int quarter = id >> 14;
    // Seeing a quarter prepares the base of the one after it, which is how a wrap is noticed: id
    // 0xC005 sets base[0] to 0x10000, so a following id 0x0011 becomes 0x10011. The other bases
    // stay, so a late 0xFFFF still expands to 0xFFFF. This relies on ids not skipping a whole
    // quarter.
    base[(quarter + 1) & 3] = base[quarter] + 0x4000;
    return static_cast<unsigned long long>(id) | base[quarter];
}

// ------------------------------------------------------------ float packing

int sn_PackFloat(float value)
{
    // Truncates the magnitude to a 25-bit fraction and a 6-bit exponent. For -2.5 the exponent is
    // 2 and the mantissa 2.5 * 2^23 = 0x1400000, which with the sign bit packs to 0xB400000.
    // Negative zero loses its sign, as it does not compare below 0.
    bool negative = value < 0;
    float x = std::fabs(value);
    if (std::isnan(x))
        x = 0;
    // The exponent is the least e (0 to 63) with x / 2^e below 1, read off
    // the float's own exponent field instead of halving x step by step; the
    // scaling by the power of two is exact, so the mantissa is the same.
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    int biased = static_cast<int>((bits >> 23) & 0xFF); // x in [2^(b-127), 2^(b-126)) when normal
    // Values below 1 keep exponent 0 and lose precision instead: whatever is smaller than 2^-25
    // ends up with mantissa 0.
    int exponent = biased >= 127 ? biased - 126 : 0;
    if (exponent > 63)
        exponent = 63;
    // With the exponent held to 0 to 63 this field lies between 89 and 152, so the scale is a
    // normal float.
    std::uint32_t const scaleBits = static_cast<std::uint32_t>(127 + 25 - exponent) << 23;
    float scale; // 2^(25 - exponent)
    std::memcpy(&scale, &scaleBits, sizeof(scale));
    float scaled = x * scale;
    // From 2^63 upwards, infinity included, the exponent is capped and the scaled value no longer
    // fits 25 bits. Taking the largest mantissa saturates it and avoids an undefined float to
    // integer conversion.
    unsigned int mantissa = scaled < 33554431.0f ? static_cast<unsigned int>(scaled) : 0x1FFFFFFu;
    unsigned int packed = mantissa | (static_cast<unsigned int>(exponent) << 26);
    if (negative)
        packed |= 1u << 25;
    return static_cast<int>(packed);
}

float sn_UnpackFloat(int packedSigned)
{
    // The shift below must work on an unsigned value; on a negative int it would smear the top bit
    // into the exponent.
    unsigned int packed = static_cast<unsigned int>(packedSigned);
    unsigned int mantissa = packed & 0x1FFFFFFu;
    int exponent = static_cast<int>(packed >> 26);
    // Dividing by 2^25 brings the mantissa back to a fraction: 1.0 travels as exponent 1 with
    // mantissa 2^24, giving 0.5 here and 1.0 after scaling.
    float x = static_cast<float>(mantissa) / 33554432.0f;
    if (packed & (1u << 25))
        x = -x;
    // one multiplication by 2^exponent (0 to 63, a power of two a float
    // holds exactly): the same result as doubling exponent times
    std::uint32_t const bits = static_cast<std::uint32_t>(127 + exponent) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof(scale));
    return x * scale;
}

// ------------------------------------------------------------ construction

nMessage::nMessage(const nDescriptor &descriptor)
    : descriptor_(descriptor.ID()), messageIDBig_(0), senderID_(static_cast<unsigned short>(sn_myNetID)),
      data_(inline_), len_(0), capacity_(inlineWords), readOut_(0)
{
    unsigned short id = static_cast<unsigned short>(current_id + 1);
    // Covers the start and the wrap alike: after 65535 the sum becomes 0 and the id goes on at 17.
    // Id 0 has to stay free because it means that no acknowledgement is wanted.
    if (id <= 16)
        id = 17;
    current_id = id;
    if (sn_SyncArchived(3))
    {
        tRecorderSync<unsigned short>::Archive("_MESSAGE_ID_OUT", 3, id);
        // Archiving works on a local copy, so descriptor_ itself is not handed to the recorder.
        unsigned short descriptorId = descriptor_;
        tRecorderSync<unsigned short>::Archive("_MESSAGE_DECL_OUT", 3, descriptorId);
    }
    messageIDBig_ = id;
}

nMessage::nMessage(const unsigned short *&cursor, short sender, int remaining)
    : descriptor_(0), messageIDBig_(0), senderID_(static_cast<unsigned short>(sender)), data_(inline_), len_(0),
      capacity_(inlineWords), readOut_(0)
{
    // The header takes three words: descriptor, id and data length. Both checks throw before the
    // cursor moves, the sender's id expander is touched or heap memory is taken; the destructor
    // would not run for a half-built message.
    if (remaining < 3)
        throw nKillHim();
    descriptor_ = ntohs(cursor[0]);
    unsigned short id = ntohs(cursor[1]);
    int len = ntohs(cursor[2]);
    if (len > remaining - 3)
        throw nKillHim();
    cursor += 3;

    messageIDBig_ = sn_ExpandMessageID(id, static_cast<unsigned short>(sender));
    if (sn_SyncArchived(3))
    {
        tRecorderSync<unsigned short>::Archive("_MESSAGE_ID_IN", 3, id);
        unsigned short descriptorId = descriptor_;
        tRecorderSync<unsigned short>::Archive("_MESSAGE_DECL_IN", 3, descriptorId);
    }

    // len_ is still 0 here, so growing copies nothing and just provides the room.
    if (len > capacity_)
        Grow(len);
    for (int i = 0; i < len; ++i)
        data_[i] = ntohs(cursor[i]);
    len_ = len;
    cursor += len;
}

nMessage::~nMessage()
{
    if (data_ != inline_)
        delete[] data_;
}

void nMessage::Grow(int words)
{
    // Doubling keeps repeated single-word writes cheap, while a larger request is met exactly:
    // from 32 words, asking for 33 gives 64 and asking for 100 gives 100.
    int capacity = 2 * capacity_;
    if (capacity < words)
        capacity = words;
    unsigned short *grown = new unsigned short[capacity];
    for (int i = 0; i < len_; ++i)
        grown[i] = data_[i];
    // The inline array is part of the object and must not go to delete[]; data_ owns heap memory
    // only when it points elsewhere.
    if (data_ != inline_)
        delete[] data_;
    data_ = grown;
    capacity_ = capacity;
}

// ------------------------------------------------------------ writing

nMessage &nMessage::operator<<(short value)
{
    Write(static_cast<unsigned short>(value));
    return *this;
}

nMessage &nMessage::operator<<(bool value)
{
    Write(value ? 1 : 0);
    return *this;
}

nMessage &nMessage::operator<<(const tString &text)
{
    // The wire form is a byte count that includes the terminator, then two bytes per word, the
    // earlier one low. "ab" with its terminator goes out as 3, 0x6261, 0.
    const char *bytes = text.Len() > 0 ? static_cast<const char *>(text) : "";
    int len = text.Len();
    // trailing zero bytes beyond the first terminator do not travel
    while (len >= 2 && bytes[len - 1] == 0 && bytes[len - 2] == 0)
        --len;

    if (len <= 1 && (len == 0 || bytes[0] == 0))
    {
        // the empty string
        if (sn_ZeroMessageCrashfix.Supported())
            Write(0);
        else
        {
            Write(1);
            Write(0);
        }
        return *this;
    }

    Write(static_cast<unsigned short>(len));
    int i = 0;
    for (; i + 1 < len; i += 2)
    {
        // Bytes are added as signed values, so a first byte above 0x7F borrows from the second:
        // 0xE4 (-28) and 0x62 (98) give 25060, or 0x61E4. ReadRaw undoes exactly this sum, so the
        // two must change together.
        int first = static_cast<signed char>(bytes[i]);
        int second = static_cast<signed char>(bytes[i + 1]);
        Write(static_cast<unsigned short>((first + 256 * second) & 0xFFFF));
    }
    if (i < len)
        Write(static_cast<unsigned short>(static_cast<short>(static_cast<signed char>(bytes[i]))));
    return *this;
}

nMessage &nMessage::operator<<(const tColoredString &text)
{
    // The cast selects the tString overload; without it this operator would call itself.
    return *this << static_cast<const tString &>(text);
}

nMessage &nMessage::operator<<(const tOutput &text)
{
    // The text is resolved on the sending side, so the peer receives a finished string.
    tString resolved(text);
    return *this << resolved;
}

nMessage &nMessage::operator<<(const char *text)
{
    return *this << tString(text);
}

nMessage &nMessage::operator<<(const nVersion &version)
{
    return *this << version.Min() << version.Max();
}

// ------------------------------------------------------------ short messages

namespace
{
struct nShortMessageReport
{
    // Goes back to 0 with each printed line, so the next line reports just what came after it.
    int count = 0;          // short messages not yet on the console
    double nextLine = -1e30; // no line before this time
};
nShortMessageReport sn_shortReports[34];
bool sn_shortReportsWaiting = false; // some count is not yet on the console

double sn_DefaultReportClock()
{
    return tSysTimeFloat();
}
sn_ReportClockFunction sn_reportClock = &sn_DefaultReportClock;

// Prints the whole count and opens a new one-second pause for this sender. With reports at 10.0,
// 10.2 and 10.5 the first prints at once, and the other two leave as a count of 2 when the flush
// runs at 11.0 or later.
void sn_PrintShortMessageLine(int sender, nShortMessageReport &report, double now)
{
    if (report.count == 1)
        con << tOutput("$network_error_shortmessage", sender);
    else
        con << tOutput("$network_error_shortmessages", sender, report.count);
    report.count = 0;
    report.nextLine = now + 1;
}
} // namespace

void sn_SetShortMessageReportClock(sn_ReportClockFunction clock)
{
    sn_reportClock = clock ? clock : &sn_DefaultReportClock;
}

void sn_ResetShortMessageReports()
{
    for (nShortMessageReport &report : sn_shortReports)
        report = nShortMessageReport();
    sn_shortReportsWaiting = false;
}

void sn_ReportShortMessage(int sender)
{
    if (sender < 0 || sender > 33)
        sender = 33;
    nShortMessageReport &report = sn_shortReports[sender];
    ++report.count;
    double now = sn_reportClock();
    if (now >= report.nextLine)
        sn_PrintShortMessageLine(sender, report, now);
    else
        sn_shortReportsWaiting = true;
}

void sn_FlushShortMessageReports()
{
    // The flag spares the walk over all slots in the usual case. It may be set although a later
    // report has already printed the count; the walk then finds zero and leaves it cleared.
    if (!sn_shortReportsWaiting)
        return;
    sn_shortReportsWaiting = false;
    double now = sn_reportClock();
    for (int sender = 0; sender < 34; ++sender)
    {
        nShortMessageReport &report = sn_shortReports[sender];
        if (report.count == 0)
            continue;
        if (now >= report.nextLine)
            sn_PrintShortMessageLine(sender, report, now);
        else
            sn_shortReportsWaiting = true;
    }
}

// ------------------------------------------------------------ reading

void nMessage::ReadPastEnd() const
{
    // The report goes first, since the throw leaves the handler. Neither the read position nor the
    // target word of Read has changed by then.
    sn_ReportShortMessage(senderID_);
    throw nIgnore();
}

nMessage &nMessage::operator>>(short &value)
{
    unsigned short w;
    Read(w);
    value = static_cast<short>(w);
    return *this;
}

nMessage &nMessage::operator>>(bool &value)
{
    unsigned short w;
    Read(w);
    value = w != 0;
    return *this;
}

nMessage &nMessage::ReadRaw(tString &text)
{
    text.Clear();
    unsigned short count;
    Read(count);
    if (count == 0)
        return *this;

    // every word is read before the string grows, so a count that runs past
    // the message allocates nothing
    std::vector<char> bytes;
    // An odd count pushes one byte more than it names, hence the extra place: count 3 reads two
    // words, four bytes, and the resize drops the last.
    bytes.reserve(count + 1);
    for (int i = 0; i < count; i += 2)
    {
        unsigned short w;
        Read(w);
        int first = w & 0xFF;
        // Takes the sign-extended low byte off again before shifting: 0x61E4 minus -28 is 0x6200,
        // which returns the second byte 0x62.
        int second = ((w - static_cast<signed char>(first)) & 0xFFFF) >> 8;
        bytes.push_back(static_cast<char>(first));
        bytes.push_back(static_cast<char>(second));
    }
    bytes.resize(count);
    // Forces a terminator whatever the sender put there; the last byte is overwritten, not
    // appended. The early return for count 0 keeps this index valid.
    bytes[count - 1] = 0;

    text.SetLen(count);
    for (int i = 0; i < count; ++i)
        text[i] = bytes[i];
    return *this;
}

nMessage &nMessage::operator>>(tColoredString &text)
{
    ReadRaw(text);
    if (sn_GetNetState() == nSERVER)
    {
        text.NetFilter();
        text.RemoveTrailingColor();
    }
    // Full removal takes precedence when both settings are on; the second argument true limits
    // removal to dark colors.
    if (sn_filterColorStrings)
        text = tColoredString::RemoveColors(text, false);
    else if (sn_filterDarkColorStrings)
        text = tColoredString::RemoveColors(text, true);
    return *this;
}

nMessage &nMessage::operator>>(tString &text)
{
    // Plain strings take the colored route too, so the server's filtering and the color settings
    // apply to them. ReadRaw is the way around that.
    tColoredString colored;
    *this >> colored;
    text = colored;
    return *this;
}

nMessage &nMessage::operator>>(nVersion &version)
{
    int min, max;
    *this >> min >> max;
    version = nVersion(min, max);
    return *this;
}

// ------------------------------------------------------------ sending

void nMessage::Send(int peer, float priority, bool ack)
{
    // keeps the message alive through this call; a message nobody queued is
    // deleted when it goes
    tJUST_CONTROLLED_PTR<nMessage> keep(this);

    if (peer < 0 || peer > 33 || sn_GetNetState() == nSTANDALONE)
        return;
    if (sn_GetNetState() == nSERVER && peer == 0 && ack)
        return;

    // Counts 2 bytes per data word plus 6 for the three header words, so 10 words add 26. Higher
    // descriptor ids have no entry in the array and go uncounted.
    if (descriptor_ < 400)
        sent_per_messid[descriptor_] += 2 * DataLen() + 6;

    // The growing offset keeps sends of equal priority in call order: three at priority 0 get
    // about 0, 0.01 and 0.02 until a flush resets it.
    new nMessage_planned_send(this, priority + sn_OrderPriority, ack, peer);
    sn_OrderPriority += 0.01f;
}

void nMessage::BroadCast(bool ack)
{
    tJUST_CONTROLLED_PTR<nMessage> keep(this);
    if (sn_GetNetState() == nSERVER)
    {
        for (int peer = MAXCLIENTS; peer >= 1; --peer)
            if (sn_Connections[peer].socket)
                Send(peer, 0, ack);
    }
    else if (sn_GetNetState() == nCLIENT)
    {
        Send(0, ack ? 1.0f : 0.0f, true);
    }
}

void nMessage::SendImmediately(int peer, bool ack)
{
    tJUST_CONTROLLED_PTR<nMessage> keep(this);
    if (peer < 0 || peer > 33)
        return;
    // a server never waits for its own acknowledgement
    if (ack && sn_GetNetState() == nSERVER && peer == 0)
        return;
    // ack decides whether a waiting record is made; the id written to the buffer is the message's
    // own either way.
    if (ack)
        nWaitForAck::Adopt(new nWaitForAck(this, peer));
    SendImmediatelyAs(peer, MessageID());
}

void nMessage::SendImmediatelyAs(int peer, unsigned short id)
{
    tJUST_CONTROLLED_PTR<nMessage> keep(this);
    if (peer < 0 || peer > 33)
        return;

    nConnectionInfo &connection = sn_Connections[peer];
    // Flushing comes before appending, so the new message opens the next datagram: 140 collected
    // words plus 10 go over 147 and flush, 137 plus 10 do not. A message that is too long by
    // itself meets an empty buffer, where the flush sends nothing, and then goes in whole.
    if (DataLen() + connection.sendBuffer_.Len() > sn_maxDatagramDataWords)
        SendCollected(peer);

    if (connection.socket)
        connection.sendBuffer_.AddMessage(*this, id, &connection.bandwidthControl_);

    if (deb_net)
        con << tString("Sent ") << static_cast<int>(descriptor_) << ":" << static_cast<int>(id) << ":"
            << peer << "\n";
}

// The connection whose collected messages are to go out now, or null when
// there is nothing to send or no socket to send it on (an error then, which
// names the calling function). Both ways of sending restart the priority
// order of planned sends.
static nConnectionInfo *sn_CollectedToSend(int peer, const char *caller)
{
    sn_OrderPriority = 0;
    if (peer < 0 || peer > 33)
    {
        st_ReportError(caller, __FILE__, __LINE__, "Invalid peer!");
        return nullptr;
    }
    nConnectionInfo &connection = sn_Connections[peer];
    // Tested before the socket, so an idle peer without a connection is passed over silently
    // instead of raising an error.
    if (connection.sendBuffer_.Len() == 0)
        return nullptr;
    if (!connection.socket)
    {
        st_ReportError(caller, __FILE__, __LINE__, "Invalid peer!");
        return nullptr;
    }
    return &connection;
}

void nMessage::SendCollected(int peer)
{
    // The helper has checked the range, which makes indexing peers with the same number valid
    // here.
    if (nConnectionInfo *connection = sn_CollectedToSend(peer, __PRETTY_FUNCTION__))
        connection->sendBuffer_.Send(*connection->socket, peers[peer], &connection->bandwidthControl_);
}

void nMessage::BroadcastCollected(int peer, unsigned int port)
{
    if (nConnectionInfo *connection = sn_CollectedToSend(peer, __PRETTY_FUNCTION__))
        connection->sendBuffer_.Broadcast(*connection->socket, static_cast<int>(port), &connection->bandwidthControl_);
}
