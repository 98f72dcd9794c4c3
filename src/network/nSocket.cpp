/*
 * Provides IPv4 addresses with their text forms and name lookups, non-blocking datagram sockets, a
 * listener that opens sockets from a list of words, and the wait for input over all of them.
 * Results that depend on the outside world, such as lookups, binds, reads, errors and waits, go
 * through the recorder, so a playback repeats them without asking the system. On Linux, reads
 * fetch several datagrams at once and writes can be collected between BeginWriteBatch and
 * EndWriteBatch. A permanent error while reading or sending makes the socket close and reopen
 * itself, while a transient one costs only that call.
 */
#include "nSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/ip.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

#include "tConsole.h"
#include "tError.h"
#include "tHttpGet.h"
#include "tRecorder.h"

// ------------------------------------------------------------------ nAddress

nAddress::nAddress() : length_(sizeof(sockaddr_in))
{
    std::memset(&addr_, 0, sizeof(addr_));
    addr_.sin_family = AF_INET;
    addr_.sin_port = 0;
    addr_.sin_addr.s_addr = 0;
}

// Only the low 16 bits are kept: 65616 becomes port 80.
void nAddress::SetPort(int port)
{
    addr_.sin_port = htons(static_cast<unsigned short>(port));
}

int nAddress::GetPort() const
{
    return ntohs(addr_.sin_port);
}

bool nAddress::IsSet() const
{
    // Host 0 stands for "no address yet" and is also the wildcard when binding, so a wildcard
    // address counts as not set.
    return addr_.sin_addr.s_addr != 0;
}

unsigned int nAddress::GetHost() const
{
    return ntohl(addr_.sin_addr.s_addr);
}

void nAddress::SetHost(unsigned int host)
{
    addr_.sin_addr.s_addr = htonl(host);
}

// The result is no sort order: 0 means equal, 1 the same host with another port, -1 another host
// or family.
int nAddress::Compare(const nAddress &a, const nAddress &b)
{
    if (a.addr_.sin_family != b.addr_.sin_family || a.addr_.sin_addr.s_addr != b.addr_.sin_addr.s_addr)
        return -1;
    return a.addr_.sin_port == b.addr_.sin_port ? 0 : 1;
}

// Replaces the text in out, unlike GetAddress below, which appends. Host 0 is written as
// "*.*.*.*", a form that FromString reads back, so an unset address survives recording and
// playback.
const nAddress &nAddress::ToString(tString &out) const
{
    char buffer[64];
    unsigned int host = GetHost();
    if (host == 0)
        std::snprintf(buffer, sizeof(buffer), "*.*.*.*:%d", GetPort());
    else
        std::snprintf(buffer, sizeof(buffer), "%u.%u.%u.%u:%d", (host >> 24) & 0xFF, (host >> 16) & 0xFF,
                      (host >> 8) & 0xFF, host & 0xFF, GetPort());
    out = buffer;
    return *this;
}

tString nAddress::ToString() const
{
    tString ret;
    ToString(ret);
    return ret;
}

// Appends to out, so a caller that wants the address alone must pass an empty string.
const nAddress &nAddress::GetAddress(tString &out) const
{
    char buffer[32];
    unsigned int host = GetHost();
    std::snprintf(buffer, sizeof(buffer), "%u.%u.%u.%u", (host >> 24) & 0xFF, (host >> 16) & 0xFF,
                  (host >> 8) & 0xFF, host & 0xFF);
    out += buffer;
    return *this;
}

tString nAddress::GetAddress() const
{
    tString ret;
    GetAddress(ret);
    return ret;
}

// Dotted address parsing; false leaves the address unchanged.
static bool sn_ParseDotted(const char *text, nAddress &address)
{
    std::string s(text ? text : "");
    if (s.size() > 254)
        s.resize(254);

    unsigned int parts[4] = {0, 0, 0, 0};
    int numParts = 0;
    size_t pos = 0;
    bool hasPort = false;
    while (numParts < 4)
    {
        // A part has one to three digits, so value cannot pass 999 and cannot overflow before the
        // range check. An empty part, as in "1..2" or after a trailing dot, fails for want of
        // digits.
        int digits = 0;
        unsigned int value = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
        {
            value = value * 10 + static_cast<unsigned int>(s[pos] - '0');
            ++digits;
            ++pos;
            if (digits > 3)
                return false;
        }
        if (digits == 0 || value >= 256)
            return false;
        parts[numParts++] = value;
        if (pos >= s.size())
            break;
        if (s[pos] == ':')
        {
            hasPort = true;
            ++pos;
            break;
        }
        if (s[pos] != '.')
            return false;
        ++pos;
        if (numParts == 4)
            return false; // a fifth part
    }

    // Without a port in the text the address keeps the one it had.
    int port = address.GetPort();
    if (hasPort)
    {
        // the port: decimal digits up to the end
        if (pos >= s.size())
            return false;
        long p = 0;
        int digits = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
        {
            p = p * 10 + (s[pos] - '0');
            if (++digits > 5)
                return false;
            ++pos;
        }
        if (digits == 0 || pos != s.size() || p > 65535)
            return false;
        port = static_cast<int>(p);
    }

    // Fewer than four parts fill the lowest octets; the missing leading
    // octets come from the loopback prefix 127.0.0.0.
    unsigned int host = 0x7F000000u;
    if (numParts == 4)
        host = 0;
    for (int i = 0; i < numParts; ++i)
    {
        int shift = 8 * (numParts - 1 - i);
        host &= ~(0xFFu << shift);
        host |= parts[i] << shift;
    }

    address.SetHost(host);
    address.SetPort(port);
    return true;
}

// Takes numeric text only; names belong to SetHostname. The parser's verdict is not passed on:
// malformed text leaves the address as it was.
nAddress &nAddress::SetAddress(const char *text)
{
    if (!text || text[0] < '0' || text[0] > '9')
        tERR_ERROR_INT("Assertion hostname[0] >= '0' && hostname[0] <= '9' failed");
    sn_ParseDotted(text, *this);
    return *this;
}

namespace
{
// A host name's lookup is waited for in slices of this length, the console
// having its turn between them, for this long at most: the system
// resolver's usual bound (two tries of five seconds at one name server).
double const sn_lookUpSlice = 0.1;
// 100 slices of 0.1 seconds bound the whole wait at 10 seconds.
int const sn_lookUpSlices = 100;

// The first IPv4 address of a host name (a master's, the operator's own).
// The lookup runs on a resolver thread of its own and the loop waiting here
// gives the console its turn every slice, so that a resolver that never
// answers cannot hold QUIT; each slice joins the lookup under way. False
// when the name has no IPv4 address, the bound passed, or the console's
// turn said to give up (the server quits).
bool sn_LookUpIPv4(const char *name, in_addr &found)
{
    for (int slice = 0; slice < sn_lookUpSlices; ++slice)
    {
        tHttpGet lookup(sn_lookUpSlice, tHttpGet::Requester::Operator());
        std::vector<sockaddr_storage> addresses;
        if (lookup.LookUp(name, addresses) != tHttpGet::TimedOut)
        {
            for (sockaddr_storage const &a : addresses)
                if (a.ss_family == AF_INET)
                {
                    found = reinterpret_cast<const sockaddr_in &>(a).sin_addr;
                    return true;
                }
            return false;
        }
        if (tConsole::Idle(false))
            return false;
    }
    return false;
}
} // namespace

// Text that starts with a digit is parsed on the spot, with neither lookup nor recording. A name
// is looked up and keeps the port already set; when that fails the whole address is cleared, port
// included. What gets recorded is the resulting numeric text, so a playback parses it without
// another lookup.
nAddress &nAddress::SetHostname(const char *hostname)
{
    if (hostname && hostname[0] >= '0' && hostname[0] <= '9')
    {
        sn_ParseDotted(hostname, *this);
        return *this;
    }

    tString text;
    if (!tRecorder::Playback("SINGLEHOSTNAME", text))
    {
        int port = GetPort();
        in_addr found{};
        if (hostname && hostname[0] && sn_LookUpIPv4(hostname, found))
        {
            FromHostent(sizeof(found), reinterpret_cast<const char *>(&found));
            SetPort(port);
        }
        else
        {
            *this = nAddress();
        }
        ToString(text);
    }
    else
    {
        nAddress recorded;
        if (recorded.FromString(text) == 0)
            *this = recorded;
    }
    tRecorder::Record("SINGLEHOSTNAME", text);
    return *this;
}

// Returns 0 on success and -1 on malformed text. The numeric form needs all four octets, unlike
// SetHostname, but may leave out the port, which then stays as it was. Any other text must end in
// ":port" and may cost a name lookup. A name that cannot be resolved still gives 0 with the host
// left unset, which IsSet tells.
int nAddress::FromString(const char *text)
{
    if (!text)
        text = "";
    if (text[0] >= '0' && text[0] <= '9')
    {
        // "%d.%d.%d.%d:%d"
        unsigned long parts[4];
        const char *p = text;
        for (int i = 0; i < 4; ++i)
        {
            if (*p < '0' || *p > '9')
                return -1;
            char *end = nullptr;
            parts[i] = std::strtoul(p, &end, 10);
            if (parts[i] > 255)
                return -1;
            p = end;
            if (i < 3)
            {
                if (*p != '.')
                    return -1;
                ++p;
            }
        }
        int port = GetPort();
        if (*p == ':')
        {
            char *end = nullptr;
            unsigned long value = std::strtoul(p + 1, &end, 10);
            if (end == p + 1 || value > 65535)
                return -1;
            port = static_cast<int>(value);
        }
        SetHost(static_cast<unsigned int>((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]));
        SetPort(port);
        return 0;
    }

    const char *colon = std::strrchr(text, ':');
    if (!colon)
    {
        std::string message = std::string("Invalid string representation ( IP:PORT ): ") + text;
        st_PresentError("Error", message.c_str());
        return -1;
    }
    char *end = nullptr;
    long port = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || port < 0 || port > 65535)
        return -1;
    std::string host(text, colon - text);
    // This is how ToString writes host 0; it must be caught before it is looked up as a name.
    if (host == "*.*.*.*")
        SetHost(0);
    else
        SetHostname(host.c_str());
    // The port is set last because a failed lookup in SetHostname clears it.
    SetPort(static_cast<int>(port));
    return 0;
}

const nAddress &nAddress::GetHostname(tString &name) const
{
    // The reverse lookup blocks until the system's resolver answers. Without a name the dotted
    // address takes its place; name is emptied first because GetAddress appends.
    if (!tRecorder::Playback("HOSTBYADDR", name))
    {
        struct hostent *entry = gethostbyaddr(&addr_.sin_addr, 4, AF_INET);
        if (entry && entry->h_name)
            name = entry->h_name;
        else
        {
            name = "";
            GetAddress(name);
        }
    }
    tRecorder::Record("HOSTBYADDR", name);
    return *this;
}

tString nAddress::GetHostname() const
{
    tString ret;
    GetHostname(ret);
    return ret;
}

// The four bytes must be in network order, as the resolver delivers them, and are copied
// unswapped. The port is not touched; a null pointer or fewer than four bytes leave the host
// unchanged too.
nAddress &nAddress::FromHostent(int length, const char *address)
{
    addr_.sin_family = AF_INET;
    length_ = sizeof(sockaddr_in);
    if (address && length >= 4)
        std::memcpy(&addr_.sin_addr.s_addr, address, 4);
    return *this;
}

std::ostream &operator<<(std::ostream &s, const nAddress &address)
{
    return s << address.ToString();
}

// Reads one word. A word that is no address leaves the address to FromString's failure rules and
// does not put the stream into a failed state.
std::istream &operator>>(std::istream &s, nAddress &address)
{
    std::string word;
    s >> word;
    if (!word.empty())
        address.FromString(word.c_str());
    return s;
}

std::ostream &operator<<(std::ostream &s, const nSocketType &type)
{
    return s << type.family << " " << type.type << " " << type.protocol;
}

std::istream &operator>>(std::istream &s, nSocketType &type)
{
    return s >> type.family >> type.type >> type.protocol;
}

std::ostream &operator<<(std::ostream &s, const nHostInfo &info)
{
    return s << info.name << " " << info.address << " " << info.type;
}

// The fields are split at blanks, so the name must be a single, non-empty word for the text
// written above to be read back correctly.
std::istream &operator>>(std::istream &s, nHostInfo &info)
{
    std::string name;
    s >> name;
    info.name = name.c_str();
    return s >> info.address >> info.type;
}

// --------------------------------------------------------------- errors

int ANET_ClassifyError(int error)
{
    // Errors that are not listed count as transient, so an unknown one never costs the socket:
    // only the permanent class leads to a reset or, in Bind, to an exception.
    switch (error)
    {
    case EFAULT:
    case ENOTSOCK:
    case ENOTSUP:
    case EAFNOSUPPORT:
    case EADDRNOTAVAIL:
    case ECONNRESET:
        return nSocketError_Permanent;
    default:
        return nSocketError_Transient;
    }
}

int ANET_Error()
{
    // errno is taken before anything else runs, as the recorder's own work could change it. During
    // a playback the recorded class replaces the one computed here.
    int error = errno;
    int classification = 0;
    if (!tRecorder::Playback("NETERROR", classification))
        classification = ANET_ClassifyError(error);
    tRecorder::Record("NETERROR", classification);
    return classification;
}

// --------------------------------------------------------------- nSocket

nSocket::PermanentError::PermanentError(const tString &details) : details_(details)
{
}

nSocket::PermanentError::~PermanentError() = default;

tString nSocket::PermanentError::DoGetName() const
{
    return tString("Permanent network error");
}

tString nSocket::PermanentError::DoGetDescription() const
{
    return details_;
}

// Datagrams one recvmmsg call fetched, handed out by later reads.
struct nReceiveBatch
{
    enum
    {
        slots = nSocket::readBatchSlots,
        slotBytes = 4096 // the receive loop reads 4000 bytes; more counts as oversized anyway
    };
    int count = 0;          // datagrams fetched
    int next = 0;           // the next one to hand out
    bool emptyKnown = false; // the fetch came back short: the socket was empty
    unsigned int pass = 0;   // the reading pass of the fetch
    // The arrays below run in parallel: index i in each of them belongs to the same datagram.
    int length[slots];
    sockaddr_in from[slots];
#if defined(__linux__)
    mmsghdr headers[slots];
    iovec vectors[slots];
#endif
    char data[slots][slotBytes];

    // Datagrams not yet handed out are dropped as well. Close counts on this, so that a reopened
    // socket does not deliver what the old one had fetched.
    void Forget()
    {
        count = next = 0;
        emptyKnown = false;
    }
};

#if defined(__linux__)
static bool sn_batchedCalls = true;
#else
static bool sn_batchedCalls = false;
#endif

// May be switched at any time: datagrams already fetched are still handed out, and collected
// writes still go out before the next direct one.
void nSocket::SetBatchedCalls(bool batched)
{
#if defined(__linux__)
    sn_batchedCalls = batched;
#else
    (void)batched;
#endif
}

bool nSocket::BatchedCalls()
{
    return sn_batchedCalls;
}

// Datagrams collected while a write batch is open.
struct nSendBatch
{
    enum
    {
        slots = nSocket::writeBatchSlots
    };
    struct Entry
    {
        // An offset and not a pointer, because bytes may move in memory as further datagrams are
        // appended.
        size_t offset;
        int size;
        sockaddr_in to;
        socklen_t toLength;
    };
    std::vector<char> bytes;
    std::vector<Entry> entries;
    bool flushing = false; // a failure resets the socket, which flushes again
#if defined(__linux__)
    mmsghdr headers[slots];
    iovec vectors[slots];
#endif
};

// Batches may be nested; only the end of the outermost one sends.
static int sn_writeBatchDepth = 0;
// The sockets holding collected datagrams, each listed once: a socket enters with its first entry
// and leaves when its flush begins.
static std::vector<const nSocket *> &sn_SocketsWithWrites()
{
    static std::vector<const nSocket *> sockets;
    return sockets;
}

void nSocket::BeginWriteBatch()
{
    ++sn_writeBatchDepth;
}

void nSocket::EndWriteBatch()
{
    // An end without a beginning leaves the depth at 0 and merely flushes.
    if (sn_writeBatchDepth > 0 && --sn_writeBatchDepth > 0)
        return;
    std::vector<const nSocket *> &sockets = sn_SocketsWithWrites();
    // flushing may close a socket, which takes it off the list
    while (!sockets.empty())
        sockets.back()->FlushWrites();
}

bool nSocket::QueueWrite(const char *buffer, int size, const sockaddr *to, int addressLength) const
{
#if defined(__linux__)
    // False tells Write to send directly. This is so outside a batch and also while the recorder
    // runs, where a failure has to be noted at the write that caused it. True means collected, not
    // sent: a later failure shows up only in FlushWrites.
    if (sn_writeBatchDepth == 0 || !sn_batchedCalls || tRecorder::IsRunning() || size < 0 ||
        addressLength > static_cast<int>(sizeof(sockaddr_in)) || addressLength < 0)
        return false;
    if (!sendBatch_)
        sendBatch_.reset(new nSendBatch);
    nSendBatch &batch = *sendBatch_;
    if (batch.entries.empty())
        sn_SocketsWithWrites().push_back(this);
    nSendBatch::Entry entry;
    entry.offset = batch.bytes.size();
    entry.size = size;
    std::memset(&entry.to, 0, sizeof(entry.to));
    std::memcpy(&entry.to, to, static_cast<size_t>(addressLength));
    entry.toLength = static_cast<socklen_t>(addressLength);
    // The bytes are copied, so the caller may reuse its buffer at once.
    batch.bytes.insert(batch.bytes.end(), buffer, buffer + size);
    batch.entries.push_back(entry);
    // The header arrays have room for just this many entries, so a full batch goes out before
    // another datagram can be added.
    if (batch.entries.size() >= nSendBatch::slots)
        FlushWrites();
    return true;
#else
    (void)buffer;
    (void)size;
    (void)to;
    (void)addressLength;
    return false;
#endif
}

void nSocket::FlushWrites() const
{
    if (!sendBatch_ || sendBatch_->entries.empty() || sendBatch_->flushing)
        return;
    nSendBatch &batch = *sendBatch_;
    batch.flushing = true;
    std::vector<const nSocket *> &sockets = sn_SocketsWithWrites();
    for (size_t i = 0; i < sockets.size(); ++i)
        if (sockets[i] == this)
        {
            // The last element fills the gap, since the order of the list does not matter.
            sockets[i] = sockets.back();
            sockets.pop_back();
            break;
        }
#if defined(__linux__)
    int count = static_cast<int>(batch.entries.size());
    // The pointers are set up only now, when bytes no longer grows.
    for (int i = 0; i < count; ++i)
    {
        nSendBatch::Entry &entry = batch.entries[i];
        batch.vectors[i].iov_base = batch.bytes.data() + entry.offset;
        batch.vectors[i].iov_len = static_cast<size_t>(entry.size);
        msghdr &header = batch.headers[i].msg_hdr;
        std::memset(&header, 0, sizeof(header));
        header.msg_name = &entry.to;
        header.msg_namelen = entry.toLength;
        header.msg_iov = &batch.vectors[i];
        header.msg_iovlen = 1;
    }
    int sent = 0;
    // One call may send fewer datagrams than asked. With five queued and a first result of 2, the
    // next call starts at the third; if that fails, the third is given up and the loop goes on
    // with the fourth. socket_ is read anew on each turn because SendFailed may have reopened or
    // closed it.
    while (sent < count)
    {
        if (socket_ < 0)
            break; // closed for good: the rest fails as a write would
        int result = ::sendmmsg(socket_, batch.headers + sent, static_cast<unsigned int>(count - sent), 0);
        if (result > 0)
        {
            sent += result;
            continue;
        }
        // the datagram at `sent` failed as a sendto would have
        ++sent;
        SendFailed();
    }
#endif
    batch.entries.clear();
    batch.bytes.clear();
    batch.flushing = false;
}

void nSocket::SendFailed() const
{
    // Only failures are recorded, which is what Write looks for during a playback.
    int result = -1;
    tRecorder::Record("SEND", result);
    if (ANET_Error() == nSocketError_Permanent)
        Reset();
}

static unsigned int sn_readPass = 0;

void nSocket::BeginReadPass()
{
    // A new pass ends the validity of "the socket was empty" from an earlier fetch, so the next
    // read asks the system again.
    ++sn_readPass;
}

nSocket::nSocket()
    : socket_(-1), family_(AF_INET), type_(SOCK_DGRAM), protocol_(IPPROTO_UDP), broadcast_(false)
{
}

nSocket::~nSocket()
{
    // Besides sending what is left, this takes the socket off the list of sockets with writes,
    // which would otherwise keep a pointer to a destroyed object.
    FlushWrites();
    if (IsOpen())
        Close();
}

// Takes over the descriptor, the addresses and the datagrams already fetched, and leaves other
// closed. Both sockets flush first: collected writes are not moved, so each must go out through
// the descriptor it was meant for.
void nSocket::MoveFrom(nSocket &other)
{
    if (this == &other)
        return;
    other.FlushWrites();
    FlushWrites();
    if (IsOpen())
        Close();
    socket_ = other.socket_;
    requestedAddress_ = other.requestedAddress_;
    boundAddress_ = other.boundAddress_;
    family_ = other.family_;
    type_ = other.type_;
    protocol_ = other.protocol_;
    broadcast_ = other.broadcast_;
    batch_ = std::move(other.batch_);
    other.socket_ = -1;
    other.broadcast_ = false;
}

nSocket::nSocket(const nSocket &other) : socket_(-1)
{
    // Copying moves too: the source ends up closed, so two objects never own the same descriptor.
    MoveFrom(const_cast<nSocket &>(other));
}

nSocket &nSocket::operator=(const nSocket &other)
{
    MoveFrom(const_cast<nSocket &>(other));
    return *this;
}

nSocket::nSocket(nSocket &&other) noexcept : socket_(-1)
{
    MoveFrom(other);
}

nSocket &nSocket::operator=(nSocket &&other) noexcept
{
    MoveFrom(other);
    return *this;
}

// Returns -1 when there is no socket and 1 when it cannot be made non-blocking; Open reports both
// as -2. An already open socket is closed first.
int nSocket::Create()
{
    if (IsOpen())
        Close();

    // Close-on-exec keeps the descriptor out of programs that this process starts.
    socket_ = ::socket(family_, type_ | SOCK_CLOEXEC, protocol_);
    if (socket_ < 0)
        return -1;

    unsigned char tos = IPTOS_LOWDELAY;
    setsockopt(socket_, IPPROTO_IP, IP_TOS, &tos, sizeof(tos));

    // The reading side depends on this: with nothing waiting, a read must come back with an error
    // instead of holding up the program.
    int nonBlocking = 1;
    if (ioctl(socket_, FIONBIO, &nonBlocking) < 0)
        return 1;
    return 0;
}

// Returns 0 when bound and -1 after a transient error such as a port in use, so that the caller
// can try another one. A permanent error, such as an address this machine does not have, throws
// instead. Either failure closes the socket. A playback takes the result and the address from the
// recording and does not bind.
int nSocket::Bind(const nAddress &address)
{
    requestedAddress_ = address;

    int result = -1;
    nAddress bound;
    bool played = false;
    {
        tPlaybackBlock play;
        if (play.Initialize("BIND"))
        {
            play >> result >> bound;
            played = true;
        }
    }
    if (!played)
    {
        result = ::bind(socket_, address.GetSockaddr(), address.GetAddressLength());
        if (result == 0)
        {
            // Asks for the address really given, because a request for port 0 lets the system
            // choose the port.
            socklen_t len = sizeof(sockaddr_in);
            if (getsockname(socket_, bound.AccessSockaddr(), &len) != 0)
                bound = address;
        }
    }
    {
        tRecordingBlock rec;
        if (rec.Initialize("BIND"))
            rec << result << bound;
    }

    if (result != 0)
    {
        // The error is classified before close(), which could overwrite errno.
        int classification = ANET_Error();
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
        if (classification == nSocketError_Permanent)
        {
            tString message("Unable to bind to ");
            message += address.ToString();
            message += " because that is not an address of the local machine.";
            throw PermanentError(message);
        }
        return -1;
    }

    boundAddress_ = bound;
    nAddress null;
    if (nAddress::Compare(bound, address) == 0 || nAddress::Compare(address, null) == 0)
        con << tString("Bound socket to ") + boundAddress_.ToString() + ".\n";
    else
        con << tString("Bound socket to ") + boundAddress_.ToString() + " ( " + address.ToString() +
                   " was requested ).\n";
    return 0;
}

int nSocket::Open(const nAddress &address)
{
    if (Create() != 0)
        return -2;
    return Bind(address);
}

int nSocket::Open()
{
    return Open(nAddress());
}

int nSocket::Open(int port)
{
    nAddress address;
    address.SetPort(port);
    return Open(address);
}

int nSocket::Open(const nHostInfo &host)
{
    // These stay with the socket, so a later Reset creates it with the same family, type and
    // protocol.
    family_ = host.type.family;
    type_ = host.type.type;
    protocol_ = host.type.protocol;
    return Open(host.address);
}

void nSocket::Close()
{
    // Collected datagrams need the descriptor, so they go out before it is closed. Called from
    // within a flush this does nothing, and the outer flush carries on. The addresses are kept, as
    // Reset needs them.
    FlushWrites();
    if (socket_ >= 0)
    {
        con << tString("Closing socket bound to ") + boundAddress_.ToString() + "\n";
        ::close(socket_);
    }
    socket_ = -1;
    broadcast_ = false;
    if (batch_)
        batch_->Forget();
}

void nSocket::Reset() const
{
    nSocket *self = const_cast<nSocket *>(this);
    // Copies are needed: Bind overwrites both members during the attempts below.
    nAddress bound = boundAddress_;
    nAddress requested = requestedAddress_;
    self->Close();

    // The first attempt keeps the port that others already know. With port 0 requested and 4534
    // assigned, it asks for 4534 again; only if that fails may the system choose a new port, and
    // the old bound address comes last. A permanent error ends the attempts.
    nAddress first = requested;
    first.SetPort(bound.GetPort());
    try
    {
        if (self->Open(first) == 0)
            return;
        if (self->Open(requested) == 0)
            return;
        self->Open(bound);
    }
    catch (PermanentError &)
    {
        // the socket stays closed; its users see no data
    }
}

// Returns the length of the datagram, 0 for an empty one, and -1 when nothing is waiting or the
// read failed. Nothing waiting counts as a transient error, so it does not reset the socket.
int nSocket::Read(char *buffer, int size, nAddress &from) const
{
    int count = -1;
    bool played = false;
    {
        tPlaybackBlock play;
        if (play.Initialize("READ"))
        {
            played = true;
            play >> count;
            if (count >= 0)
            {
                play >> from;
                // All recorded bytes are taken, even those that do not fit into the buffer;
                // otherwise the playback would lose its place in the recording.
                for (int i = 0; i < count; ++i)
                {
                    int byte = 0;
                    play >> byte;
                    if (i < size)
                        buffer[i] = static_cast<char>(byte);
                }
                if (count > size)
                    count = size;
            }
        }
    }
    if (!played)
    {
        if (socket_ < 0)
            return -1;
        if (!ReadBatched(buffer, size, from, count))
        {
            socklen_t len = sizeof(sockaddr_in);
            count = static_cast<int>(::recvfrom(socket_, buffer, size, 0, from.AccessSockaddr(), &len));
        }
        if (count < 0 && errno == EWOULDBLOCK)
            errno = EAGAIN;
    }
    {
        tRecordingBlock rec;
        if (rec.Initialize("READ"))
        {
            rec << count;
            if (count >= 0)
            {
                rec << from;
                for (int i = 0; i < count; ++i)
                    rec << static_cast<int>(static_cast<signed char>(buffer[i]));
                rec.Separator();
            }
        }
    }

    if (count > 0)
        return count;
    // an empty datagram is no error: report it as such so the caller goes
    // on reading what else is waiting
    if (count == 0)
        return 0;
    if (count < 0)
    {
        if (ANET_Error() == nSocketError_Permanent)
            Reset();
    }
    return -1;
}

bool nSocket::ReadBatched(char *buffer, int size, nAddress &from, int &count) const
{
#if defined(__linux__)
    // True means the read is settled here, with count and, on failure, errno set as recvfrom
    // would; false leaves it to the caller. Buffers larger than a slot are not served by a new
    // fetch, as their datagrams could be cut at 4096 bytes.
    if (!batch_)
    {
        if (!sn_batchedCalls || size > nReceiveBatch::slotBytes)
            return false;
        batch_.reset(new nReceiveBatch);
    }
    nReceiveBatch &batch = *batch_;
    if (batch.next >= batch.count)
    {
        // Valid for one read in the same pass: the knowledge is used up here, and the read after
        // that asks the system again. This saves a call at the end of each drained socket.
        if (batch.emptyKnown && batch.pass == sn_readPass)
        {
            // the last fetch found the socket empty: this read is the answer
            // it already gave
            batch.Forget();
            count = -1;
            errno = EAGAIN;
            return true;
        }
        if (!sn_batchedCalls || size > nReceiveBatch::slotBytes)
            return false;
        // The headers are rebuilt for every fetch because the system writes the address length and
        // other results into them.
        for (int i = 0; i < nReceiveBatch::slots; ++i)
        {
            batch.vectors[i].iov_base = batch.data[i];
            batch.vectors[i].iov_len = nReceiveBatch::slotBytes;
            msghdr &header = batch.headers[i].msg_hdr;
            std::memset(&header, 0, sizeof(header));
            header.msg_name = &batch.from[i];
            header.msg_namelen = sizeof(sockaddr_in);
            header.msg_iov = &batch.vectors[i];
            header.msg_iovlen = 1;
        }
        int fetched = ::recvmmsg(socket_, batch.headers, nReceiveBatch::slots, MSG_DONTWAIT, nullptr);
        batch.Forget();
        if (fetched <= 0)
        {
            if (fetched == 0)
                errno = EAGAIN;
            count = -1;
            return true;
        }
        for (int i = 0; i < fetched; ++i)
            batch.length[i] = static_cast<int>(batch.headers[i].msg_len);
        batch.count = fetched;
        // A fetch that filled every slot may have left more behind, so only a short one shows that
        // the socket was drained.
        batch.emptyKnown = fetched < nReceiveBatch::slots;
        batch.pass = sn_readPass;
    }

    int i = batch.next++;
    // A datagram longer than the buffer is cut and its rest lost, just as with recvfrom.
    count = batch.length[i] < size ? batch.length[i] : size;
    std::memcpy(buffer, batch.data[i], static_cast<size_t>(count));
    std::memcpy(from.AccessSockaddr(), &batch.from[i], sizeof(sockaddr_in));
    return true;
#else
    (void)buffer;
    (void)size;
    (void)from;
    (void)count;
    return false;
#endif
}

int nSocket::Write(const char *buffer, int size, const nAddress &to) const
{
    return Write(buffer, size, to.GetSockaddr(), to.GetAddressLength());
}

int nSocket::Write(const char *buffer, int size, const sockaddr *to, int addressLength) const
{
    // Returns -1 on failure. For a datagram that was only collected the full size is returned,
    // before it is known whether the sending works.
    int result = 0;
    if (tRecorder::IsPlayingBack())
    {
        // nothing is sent during a playback; only failures were recorded
        tRecorder::Playback("SEND", result);
    }
    else
    {
        if (socket_ < 0)
            return -1;
        if (QueueWrite(buffer, size, to, addressLength))
            return size;
        // what was collected before goes out first
        FlushWrites();
        result = static_cast<int>(::sendto(socket_, buffer, size, 0, to, addressLength));
    }
    if (result < 0)
    {
        SendFailed();
        return -1;
    }
    return result;
}

int nSocket::Broadcast(const char *buffer, int size, unsigned int port) const
{
    // The permission is asked for once per descriptor; Close clears the flag because a new
    // descriptor starts without it.
    if (!broadcast_ && socket_ >= 0 && !tRecorder::IsPlayingBack())
    {
        int yes = 1;
        if (setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &yes, sizeof(yes)) < 0)
        {
            con << "Unable to make socket broadcast capable\n";
            return -1;
        }
        broadcast_ = true;
    }
    nAddress to;
    to.SetHost(0xFFFFFFFFu);
    to.SetPort(static_cast<int>(port));
    return Write(buffer, size, to);
}

bool nSocket::CheckNewConnection() const
{
    if (tRecorder::IsRunning())
        return true;
    int available = 0;
    if (ioctl(socket_, FIONREAD, &available) == 0)
        return true;
    switch (ANET_Error())
    {
    case nSocketError_Transient:
        return false;
    case nSocketError_Permanent:
        Reset();
        return false;
    default:
        con << "UDP: ioctlsocket (FIONREAD) failed\n";
        std::exit(-1);
    }
}

// --------------------------------------------------------------- listener

nSocketListener::nSocketListener() : open_(0), port_(0), ipList_("ANY")
{
}

nSocketListener::~nSocketListener()
{
    CloseAll();
}

void nSocketListener::CloseAll()
{
    // The closed nSocket objects stay in the vector, and Place fills them again on the next
    // listen.
    for (std::unique_ptr<nSocket> &socket : sockets_)
        if (socket->IsOpen())
            socket->Close();
    open_ = 0;
}

void nSocketListener::Place(nSocket &socket)
{
    // The first open_ elements are the sockets in use, and the next one goes right behind them.
    // Held by pointer, a socket keeps its memory address when the vector grows.
    if (open_ < static_cast<int>(sockets_.size()))
        *sockets_[open_] = std::move(socket);
    else
        sockets_.emplace_back(new nSocket(std::move(socket)));
    ++open_;
}

nSocketListener &nSocketListener::SetPort(unsigned int port)
{
    // Changing the port or the list closes the open sockets; the new value takes effect with the
    // next Listen(true).
    Listen(false);
    port_ = port;
    return *this;
}

nSocketListener &nSocketListener::SetIpList(const tString &ipList)
{
    Listen(false);
    ipList_ = ipList;
    return *this;
}

namespace
{
// a socket opened while "ONEOF" is in force ends the list with success
class OneSocketOpened
{
};

// the machine's own host name, looked up once per run ("HOSTNAME")
tString sn_OwnHostName()
{
    static bool known = false;
    static tString name;
    if (!known)
    {
        if (!tRecorder::Playback("HOSTNAME", name))
        {
            char buffer[256];
            if (gethostname(buffer, sizeof(buffer) - 1) == 0)
            {
                // gethostname need not terminate a name it had to cut, so the last byte is set by
                // hand.
                buffer[sizeof(buffer) - 1] = 0;
                name = buffer;
            }
            else
                name = "localhost";
        }
        tRecorder::Record("HOSTNAME", name);
        known = true;
    }
    return name;
}

// all IPv4 targets of a host name ("MULTIHOSTBYNAME" sections)
std::vector<nHostInfo> sn_LookUpHost(const tString &name, unsigned int port)
{
    std::vector<nHostInfo> targets;
    if (tRecorder::IsPlayingBack())
    {
        // Each target was recorded as a block of its own. The end marker read afterwards separates
        // this lookup's targets from those of the next.
        for (;;)
        {
            nHostInfo info;
            tPlaybackBlock play;
            if (!play.Initialize("MULTIHOSTBYNAME"))
                break;
            play >> info;
            targets.push_back(info);
        }
        tRecorder::Playback("MULTIHOSTBYNAMEEND");
    }
    else
    {
        struct hostent *entry = gethostbyname(name.c_str());
        if (!entry)
        {
            const char *reason = hstrerror(h_errno);
            con << tString("Error looking up ") + st_ColorCodesShown(name) + " : " + (reason ? reason : "unknown error") + "\n";
        }
        else if (entry->h_addrtype == AF_INET && entry->h_length >= 4)
        {
            for (char **a = entry->h_addr_list; a && *a; ++a)
            {
                nHostInfo info;
                info.name = entry->h_name ? entry->h_name : name.c_str();
                info.address.FromHostent(entry->h_length, *a);
                info.address.SetPort(static_cast<int>(port));
                targets.push_back(info);
            }
        }
    }
    for (const nHostInfo &info : targets)
    {
        tRecordingBlock rec;
        if (rec.Initialize("MULTIHOSTBYNAME"))
            rec << info;
    }
    tRecorder::Record("MULTIHOSTBYNAMEEND");
    return targets;
}
} // namespace

// The text form of nHostInfo is written through the stream operator; the
// recorder picks up Print/Read members only, so give it a stream wrapper.
bool nSocketListener::ListenOnIpList()
{
    // Words are handled from left to right, and an option changes how the words after it are
    // treated. So "IGNOREERRORS" must stand before the hosts whose failures it is to cover.
    std::istringstream words(ipList_.c_str());
    bool oneOf = false, relaxed = false, ignoreErrors = false;
    std::string word;
    while (words >> word)
    {
        unsigned int port = port_;
        std::string host = word;
        size_t colon = word.rfind(':');
        if (colon != std::string::npos)
        {
            host = word.substr(0, colon);
            // The number after the colon is an offset to the configured port, not a port itself:
            // with port 4534, "ANY:1" listens on 4535.
            port += static_cast<unsigned int>(std::atoi(word.c_str() + colon + 1));
        }

        if (host == "ONEOF")
        {
            oneOf = true;
            continue;
        }
        if (host == "RELAXED")
        {
            relaxed = true;
            continue;
        }
        if (host == "IGNOREERRORS")
        {
            ignoreErrors = true;
            continue;
        }

        std::vector<nHostInfo> targets;
        tString name;
        if (host == "ANY")
        {
            nHostInfo any;
            any.name = "localhost";
            any.address.SetPort(static_cast<int>(port));
            targets.push_back(any);
            name = "localhost";
        }
        else
        {
            name = host == "ALL" ? sn_OwnHostName() : tString(host.c_str());
            targets = sn_LookUpHost(name, port);
        }

        if (targets.empty())
        {
            if (!ignoreErrors)
                throw nSocket::PermanentError(tString("Hostname lookup failed for ") + name +
                                              " while trying to open listening sockets.");
            if (!name.Empty())
                con << tString("ANET_ListenOn: Could not resolve ") + st_ColorCodesShown(name) + " to bind socket to its IPs.\n";
            else
                con << "ANET_ListenOn: Could not determine generic IP to bind socket on.\n";
            continue;
        }

        bool wordOk = true;
        for (const nHostInfo &target : targets)
        {
            nSocket socket;
            int result = -1;
            try
            {
                result = socket.Open(target);
            }
            catch (nSocket::PermanentError &e)
            {
                if (!ignoreErrors)
                    throw;
                con << tString("sn_SetNetState: can't setup listening socket. Reason given:\n") +
                           e.GetName() + ": " + e.GetDescription() + "\nIgnoring on user request.\n";
                wordOk = true;
                break;
            }
            if (result != 0)
            {
                // Without RELAXED the word is marked as failed, though its remaining targets are
                // still tried. A word still marked at its end fails the list, and Listen closes
                // what was opened before.
                wordOk = relaxed;
                continue;
            }
            Place(socket);
            // The exception leaves both loops at once, and Listen turns it into success.
            if (oneOf)
                throw OneSocketOpened();
        }
        if (!wordOk)
            return false;
    }
    // RELAXED forgives single failures but not a list that opened nothing.
    if (relaxed)
        return open_ > 0;
    return true;
}

bool nSocketListener::Listen(bool listen)
{
    // open sockets are closed first, either way
    CloseAll();
    if (!listen)
        return false;

    // Either the list succeeds and its sockets stay open, or all of them are closed again. That
    // holds for exceptions as well, which are passed on after the closing.
    bool ok = false;
    try
    {
        ok = ListenOnIpList();
    }
    catch (OneSocketOpened &)
    {
        ok = true;
    }
    catch (...)
    {
        CloseAll();
        throw;
    }
    if (!ok)
        CloseAll();
    return ok;
}

// ----------------------------------------------------------- network system

nBasicNetworkSystem::nBasicNetworkSystem() = default;

nBasicNetworkSystem::~nBasicNetworkSystem()
{
    Shutdown();
}

nSocket *nBasicNetworkSystem::Init()
{
    // Repeated calls return the same socket, which stays the property of this object. The program
    // cannot go on without it, so a failure to open it ends the process.
    if (!controlSocket_.IsOpen())
    {
        int result = -1;
        try
        {
            result = controlSocket_.Open();
        }
        catch (nSocket::PermanentError &)
        {
            result = -1;
        }
        if (result != 0)
        {
            con << "ANET_Init: Unable to open control socket\n";
            std::exit(-1);
        }
    }
    return &controlSocket_;
}

bool nBasicNetworkSystem::Select(float seconds)
{
    bool watchedReady = true;
    return Select(seconds, -1, watchedReady);
}

// Waits until a socket has input or the time is up, and returns true only for input on a socket.
// The state of watched is reported apart from that; watchedReady stays true when it was not
// determined, so that the caller looks for itself.
bool nBasicNetworkSystem::Select(float seconds, int watched, bool &watchedReady)
{
    watchedReady = true;
    int result = 0;
    // a wait that does not look at the control socket cannot say it is empty
    controlInput_ = true;
    receivedSinceWait_ = false;
    if (!tRecorder::Playback("NETSELECT", result))
    {
        if (seconds < 0)
            seconds = 0;
        // An fd_set has no room for descriptors from FD_SETSIZE on. Without a usable control
        // socket the call just sleeps for the time given and reports no input.
        if (!controlSocket_.IsOpen() || controlSocket_.GetSocket() >= FD_SETSIZE)
        {
            usleep(static_cast<useconds_t>(seconds * 1000000));
            result = 0;
        }
        else
        {
            fd_set readSet;
            FD_ZERO(&readSet);
            int maxFd = controlSocket_.GetSocket();
            FD_SET(maxFd, &readSet);
            for (const nSocket &s : listener_)
            {
                if (s.IsOpen() && s.GetSocket() < FD_SETSIZE)
                {
                    FD_SET(s.GetSocket(), &readSet);
                    if (s.GetSocket() > maxFd)
                        maxFd = s.GetSocket();
                }
            }
            bool const watching = watched >= 0 && watched < FD_SETSIZE;
            if (watching)
            {
                FD_SET(watched, &readSet);
                if (watched > maxFd)
                    maxFd = watched;
            }
            struct timeval tv;
            // The time is split into whole seconds and the rest: 1.25 becomes 1 second and 250000
            // microseconds.
            tv.tv_sec = static_cast<long>(seconds);
            tv.tv_usec = static_cast<long>(1000000 * (seconds - static_cast<float>(tv.tv_sec)));
            result = ::select(maxFd + 1, &readSet, nullptr, nullptr, &tv);
            // After an error the set says nothing reliable, so input is assumed rather than
            // missed.
            controlInput_ = result < 0 || FD_ISSET(controlSocket_.GetSocket(), &readSet);
            // the watched descriptor is no socket: only the sockets count
            if (watching && result > 0)
            {
                watchedReady = FD_ISSET(watched, &readSet);
                // With only the watched descriptor ready, a result of 1 drops to 0 and the call
                // returns false.
                if (watchedReady)
                    --result;
            }
            else if (watching && result == 0)
                watchedReady = false;
        }
    }
    // Recorded after the subtraction, so a playback, which does not look at watched, gets the
    // count of the sockets alone.
    tRecorder::Record("NETSELECT", result);
    return result > 0;
}

bool nBasicNetworkSystem::TakeControlInput()
{
    // Answers once per wait: further calls return false until the next Select sets the flag again.
    bool const input = controlInput_;
    controlInput_ = false;
    return input;
}

void nBasicNetworkSystem::Shutdown()
{
    // May be called more than once, as closing a closed socket does nothing; the destructor calls
    // it again. A later Init opens a new control socket.
    listener_.Listen(false);
    controlSocket_.Close();
}

// Created with new and not destroyed with the static objects, so their destructors can still use
// it at program end.
nBasicNetworkSystem &sn_BasicNetworkSystem = *new nBasicNetworkSystem;
