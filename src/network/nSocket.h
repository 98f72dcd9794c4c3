#ifndef VX_NSOCKET_H
#define VX_NSOCKET_H

// The transport's base: IPv4 socket addresses, non-blocking UDP sockets, the
// listening sockets of a server and the process-wide network system that owns
// them. Every system call made here passes through the debug recorder, under
// the section names "READ", "SEND", "BIND", "NETSELECT", "NETERROR",
// "SINGLEHOSTNAME", "HOSTNAME", "HOSTBYADDR", "MULTIHOSTBYNAME" and
// "MULTIHOSTBYNAMEEND", so that a playback reproduces a run's traffic.

#include <netinet/in.h>
#include <sys/socket.h>

#include <iosfwd>
#include <memory>
#include <vector>

#include "tException.h"
#include "tString.h"

// One IPv4 socket address. A new address is any host (0), port 0.
class nAddress
{
public:
    nAddress();

    void SetPort(int port);
    int GetPort() const;
    void GetPort(int &port) const { port = GetPort(); }

    bool IsSet() const; // the host part is not 0

    // -1 when family or host differ; else 0 for the same port, 1 otherwise
    static int Compare(const nAddress &a, const nAddress &b);

    int GetAddressLength() const { return length_; }

    // "a.b.c.d:port"; host 0 prints as "*.*.*.*"
    const nAddress &ToString(tString &out) const;
    tString ToString() const;
    // the host alone, appended to out ("a.b.c.d")
    const nAddress &GetAddress(tString &out) const;
    tString GetAddress() const;

    // parses the text form; 0 on success, -1 on failure
    int FromString(const char *text);
    // host from a dotted address or a host name; the port stays. A name's
    // lookup takes 10 seconds at most and gives the console its turn
    // meanwhile; the host is unset when it finds no IPv4 address or the
    // console's turn says to give up (the server quits).
    nAddress &SetHostname(const char *hostname);
    // host from a dotted address only; the port stays
    nAddress &SetAddress(const char *address);
    // reverse look-up of the host (dotted host when nothing is found)
    const nAddress &GetHostname(tString &name) const;
    tString GetHostname() const;
    // family IPv4, length 16, host from the first four bytes at address
    nAddress &FromHostent(int length, const char *address);

    // raw access for the socket calls
    const sockaddr *GetSockaddr() const { return reinterpret_cast<const sockaddr *>(&addr_); }
    sockaddr *AccessSockaddr() { return reinterpret_cast<sockaddr *>(&addr_); }
    const sockaddr_in &GetSockaddrIn() const { return addr_; }
    // the host in host byte order
    unsigned int GetHost() const;
    void SetHost(unsigned int hostInHostOrder);

    bool operator==(const nAddress &other) const { return Compare(*this, other) == 0; }
    bool operator!=(const nAddress &other) const { return !(*this == other); }

private:
    sockaddr_in addr_;
    int length_;
};

std::ostream &operator<<(std::ostream &s, const nAddress &address);
std::istream &operator>>(std::istream &s, nAddress &address);

// family, socket type and protocol
struct nSocketType
{
    int family;
    int type;
    int protocol;
    nSocketType() : family(AF_INET), type(SOCK_DGRAM), protocol(IPPROTO_UDP) {}
};
std::ostream &operator<<(std::ostream &s, const nSocketType &type);
std::istream &operator>>(std::istream &s, nSocketType &type);

// one result of a host look-up
struct nHostInfo
{
    nSocketType type;
    nAddress address;
    tString name;
};
std::ostream &operator<<(std::ostream &s, const nHostInfo &info);
std::istream &operator>>(std::istream &s, nHostInfo &info);

// Error classification of a failed socket call.
enum nSocketError
{
    nSocketError_Transient = 0, // the call simply reports no data
    nSocketError_Permanent = 1, // the socket is reset and reopened
};
// classifies errno (recorded under "NETERROR")
int ANET_Error();
// classifies a given error number without recording (for tests)
int ANET_ClassifyError(int error);

// One non-blocking, close-on-exec UDP socket. Copying a socket moves it.
class nSocket
{
public:
    class PermanentError : public tException
    {
    public:
        explicit PermanentError(const tString &details = tString("No details available"));
        ~PermanentError() override;

    protected:
        tString DoGetName() const override;
        tString DoGetDescription() const override;

    private:
        tString details_;
    };

    nSocket();
    ~nSocket();
    nSocket(const nSocket &other);            // moves: other is left closed
    nSocket &operator=(const nSocket &other); // moves: other is left closed
    nSocket(nSocket &&other) noexcept;
    nSocket &operator=(nSocket &&other) noexcept;

    int Create();                      // 0 ok, -1 no socket, 1 not non-blocking
    int Bind(const nAddress &address); // 0 ok, -1 transient; throws PermanentError
    int Open(const nAddress &address); // -2 when Create fails, else Bind's result
    int Open();                        // any host, any port
    int Open(int port);                // any host, that port
    int Open(const nHostInfo &host);
    bool IsOpen() const { return socket_ >= 0; }
    void Close();
    void Reset() const;

    // One datagram, or -1 when none is waiting (or on an error). Where the
    // platform has recvmmsg, one call fetches every waiting datagram (up to
    // a batch) and later reads hand them out one by one, each passing the
    // debug recorder as its own read, in arrival order; a batch that came
    // back short has shown the socket empty, so the read after it answers
    // "nothing waiting" without asking again.
    int Read(char *buffer, int size, nAddress &from) const;
    // datagrams one batched read fetches, and one batched send sends
    enum
    {
        readBatchSlots = 32,
        writeBatchSlots = 64
    };
    // whether reads (and the send buffers' flush) use the batched calls
    // where the platform has them; the plain calls otherwise (tests)
    static void SetBatchedCalls(bool batched);
    static bool BatchedCalls();
    // A reading pass begins: a batch that came back short before it no
    // longer tells that a socket is empty (the pass that fetched it may have
    // been left by an exception before it read its "nothing waiting").
    static void BeginReadPass();

    // Between these two, datagrams written to a socket are collected and go
    // out together (sendmmsg) at the end, or earlier when a socket has
    // collected a batch or is written to or closed otherwise; each socket
    // sends its datagrams in the order they were written. Not while the
    // debug recorder runs: a failed send is recorded where it happens.
    // Nestable.
    static void BeginWriteBatch();
    static void EndWriteBatch();
    // sends what the socket has collected
    void FlushWrites() const;
    int Write(const char *buffer, int size, const nAddress &to) const;
    int Write(const char *buffer, int size, const sockaddr *to, int addressLength) const;
    int Broadcast(const char *buffer, int size, unsigned int port) const;
    bool CheckNewConnection() const;

    const nAddress &GetAddress() const { return boundAddress_; }
    const nSocket &GetAddress(nAddress &address) const
    {
        address = boundAddress_;
        return *this;
    }
    void SetAddress(const nAddress &address)
    {
        requestedAddress_ = address;
        boundAddress_ = address;
    }
    int Connect(const nAddress &) { return 0; }

    int GetSocket() const { return socket_; }

private:
    void MoveFrom(nSocket &other);
    // answers a read from the batch (true), or leaves it to recvfrom
    bool ReadBatched(char *buffer, int size, nAddress &from, int &count) const;
    // collects the datagram when a write batch is open (true)
    bool QueueWrite(const char *buffer, int size, const sockaddr *to, int addressLength) const;
    // the failure path of a send: recorded, classified, the socket reset when permanent
    void SendFailed() const;

    // mutable: reading and writing are const, but a permanent error reopens
    mutable int socket_;
    mutable nAddress requestedAddress_;
    mutable nAddress boundAddress_;
    int family_;
    int type_;
    int protocol_;
    mutable bool broadcast_;
    mutable std::unique_ptr<struct nReceiveBatch> batch_; // datagrams fetched, not yet read
    mutable std::unique_ptr<struct nSendBatch> sendBatch_; // datagrams collected, not yet sent
};

// The listening sockets of a server. Client slots keep plain pointers to
// the socket their client came in on, so a socket object lives as long as
// the listener: closing and reopening reuses the same objects in the same
// order (a slot then talks through the reopened socket), and a socket that
// could not be reopened stays a closed object whose reads and writes fail
// harmlessly.
class nSocketListener
{
    typedef std::vector<std::unique_ptr<nSocket>> SocketArray;

public:
    // walks the open sockets
    class iterator
    {
    public:
        explicit iterator(SocketArray::const_iterator at) : at_(at) {}
        const nSocket &operator*() const { return **at_; }
        const nSocket *operator->() const { return at_->get(); }
        iterator &operator++()
        {
            ++at_;
            return *this;
        }
        bool operator==(const iterator &other) const { return at_ == other.at_; }
        bool operator!=(const iterator &other) const { return at_ != other.at_; }

    private:
        SocketArray::const_iterator at_;
    };

    nSocketListener();
    ~nSocketListener();

    nSocketListener &SetPort(unsigned int port);
    unsigned int GetPort() const { return port_; }
    nSocketListener &SetIpList(const tString &ipList);
    const tString &GetIpList() const { return ipList_; }

    // true opens the sockets, false closes them; returns whether usable
    bool Listen(bool listen);

    iterator begin() const { return iterator(sockets_.begin()); }
    iterator end() const { return iterator(sockets_.begin() + open_); }
    int Size() const { return open_; }

private:
    bool ListenOnIpList();
    // takes an opened socket into the next free object
    void Place(nSocket &socket);
    void CloseAll();
    SocketArray sockets_; // the first open_ are open; objects are never freed before the listener
    int open_;
    unsigned int port_;
    tString ipList_;
};

// Holds a write batch open for a scope (see nSocket::BeginWriteBatch): the
// datagrams written meanwhile go out together when it closes.
class nSocketWriteBatch
{
public:
    nSocketWriteBatch() { nSocket::BeginWriteBatch(); }
    ~nSocketWriteBatch() { nSocket::EndWriteBatch(); }

private:
    nSocketWriteBatch(const nSocketWriteBatch &) = delete;
    nSocketWriteBatch &operator=(const nSocketWriteBatch &) = delete;
};

// The process's network system: the listener and the control socket.
class nBasicNetworkSystem
{
public:
    nBasicNetworkSystem();
    ~nBasicNetworkSystem();

    // opens the control socket on any host and port (if needed) and returns it;
    // ends the process with status -1 when it cannot be opened
    nSocket *Init();
    // waits until a socket is readable or the time is over
    bool Select(float seconds);
    // the same wait, watching one more descriptor (none when negative):
    // true when a socket is readable; watchedReady tells whether the extra
    // descriptor may be read (true unless the wait looked and found it empty)
    bool Select(float seconds, int watched, bool &watchedReady);
    // whether input may wait at the control socket: false only when the
    // last wait found it empty and nothing read it since; clears the flag
    bool TakeControlInput();
    // Whether a receive pass read the listening sockets since the last
    // wait. What arrives after such a pass makes the next wait return at
    // once, so a second pass before that wait has nothing it must read.
    bool ReceivedSinceWait() const { return receivedSinceWait_; }
    void NoteReceivePass() { receivedSinceWait_ = true; }
    void Shutdown();

    const nSocketListener &GetListener() const { return listener_; }
    nSocketListener &AccessListener() { return listener_; }
    const nSocket &GetControlSocket() const { return controlSocket_; }
    nSocket &AccessControlSocket() { return controlSocket_; }

private:
    nSocketListener listener_;
    nSocket controlSocket_;
    bool controlInput_ = true;
    bool receivedSinceWait_ = false;
};

// the one instance of the process (never destroyed: sockets close with the process)
extern nBasicNetworkSystem &sn_BasicNetworkSystem;

#endif
