#ifndef VX_THTTPGET_H
#define VX_THTTPGET_H

// A plain HTTP/1.0 GET whose every wait is bounded by one overall deadline,
// so that a peer that trickles its answer byte by byte (or never answers)
// cannot hold up its caller: resource downloads block the host loop, and an
// authority query holds a login. Only "http://host[:port]/path" is spoken,
// the host a name, an address, or an IPv6 address in brackets ("[::1]",
// "[fe80::1%eth0]"); no proxy, no redirection, no user information in the
// URL.
//
// The host-name lookup counts against the same deadline: a name is looked
// up on a resolver thread of its own that is waited for only until the
// deadline (the system resolver cannot be interrupted; a lookup given up on
// ends by itself and frees what it found). A name (its letters' case aside,
// and whatever the port) has one lookup at a time, which every fetch of
// that name waits for, so a name that never resolves holds one lookup place
// however often, and at whatever ports, it is asked for.
//
// A lookup holds its place until the resolver answers, also once every
// fetch gave up on it: a place is a thread, and the places bound the
// threads. They come in two kinds, so that what clients name can never
// hold up the server's own fetches: operatorPlaces for the server's own
// (its downloads, from the repositories its operator set), clientPlaces for
// those a client asks for (the authority a player names at login), of
// which one client machine holds one at most, so that the others find
// theirs. A fetch says whose it is (Requester); a lookup waits for a free
// place of its kind within its deadline, and a fetch of a name being looked
// up joins that lookup whoever started it. A numeric host, in any form the
// system reads as an address, is read in place, without the resolver and
// without a place.
//
// The answer is read strictly: a status line "HTTP/x.y nnn", header lines
// "Name: value" (ended by CR LF or by a bare LF, which some servers send),
// and a "Content-Length" that is a plain decimal number; anything else is a
// malformed answer. A body whose announced length has come ends there, even
// when the peer keeps the connection open; bytes beyond it are reported.
//
// Safe to use on any thread: it touches nothing but its own fields and the
// running lookups. Another thread may end a fetch early through a
// cancel flag (see SetCancel): it then ends as if its deadline had passed,
// within a tenth of a second.

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/types.h>

struct addrinfo;

class tHttpGet
{
public:
    enum Result
    {
        Done,       // the status line and the header were read
        NoConnect,  // bad URL, refused, or refused by the filter
        Unresolved, // the resolver answered that the host name has no address
        TimedOut,   // the deadline passed first (where: see TimedOutIn)
        BrokenOff,  // connected, but the connection ended before the header did
        Malformed   // connected, but what came is no well-formed HTTP answer
    };

    // Where a fetch was when its deadline passed (or it was cancelled): a
    // peer that was never asked did not fail to answer, and its caller
    // says which.
    enum Stage
    {
        WaitingForPlace, // no lookup place of its kind came free
        LookingUp,       // the lookup of its name did not answer
        Connecting,      // the peer did not accept the connection
        Answering        // connected, but the peer took no request or gave no header
    };

    // Whose fetch it is: which lookup places it may take.
    struct Requester
    {
        // the server's own fetch (a download from its repositories)
        static Requester Operator() { return Requester{false, std::string()}; }
        // a fetch a client asked for, from the client machine named (its
        // address); every fetch of one machine counts against its share
        static Requester Client(std::string const &machine) { return Requester{true, machine}; }

        bool client;
        std::string machine;
    };

    // What Read answers besides a count of bytes.
    static constexpr ssize_t readError = -1;    // the connection failed
    static constexpr ssize_t readTimedOut = -2; // the deadline passed
    static constexpr ssize_t readTooLong = -3;  // more came than was announced

    // Decides before connecting whether an address may be contacted; false
    // refuses it (the next address of the host is tried).
    typedef bool (*AddressFilter)(const struct sockaddr *address, void *context);

    tHttpGet(double seconds, Requester const &requester);
    ~tHttpGet();
    tHttpGet(const tHttpGet &) = delete;
    tHttpGet &operator=(const tHttpGet &) = delete;

    // Once *cancel is true, every wait ends as at the deadline (the flag
    // must outlive the fetch; null: never cancelled).
    void SetCancel(std::atomic<bool> const *cancel) { cancel_ = cancel; }

    // Only addresses the filter accepts are connected to.
    void SetAddressFilter(AddressFilter filter, void *context)
    {
        filter_ = filter;
        filterContext_ = context;
    }

    // Connects, sends the request and reads the status line and headers.
    Result Open(std::string const &url);

    // The host-name lookup of a fetch alone (the same lookups, bounds,
    // deadline and cancel flag): host's addresses, with Done, Unresolved
    // for a host that has none, or TimedOut.
    Result LookUp(std::string const &host, std::vector<sockaddr_storage> &found);

    // From now on every wait ends at until instead (a caller that gives
    // the answer's start a shorter time than its body).
    void SetDeadline(std::chrono::steady_clock::time_point until) { deadline_ = until; }

    // Where the fetch's deadline passed, when Open or LookUp answered
    // TimedOut.
    Stage TimedOutIn() const { return stage_; }

    // The status code of the answer (0 when none was read).
    int Status() const { return status_; }
    // The announced body length, or -1.
    long long ContentLength() const { return contentLength_; }
    // The encodings the answer says its body is in (its "Content-Encoding"
    // and "Transfer-Encoding", "identity" left out), as announced: "" for
    // a body sent as it is.
    std::string const &Encoding() const { return encoding_; }

    // Up to size bytes of the body: the count, 0 at its end (the announced
    // length complete, or the connection closed when none was announced),
    // or readError, readTimedOut or readTooLong.
    ssize_t Read(char *buffer, size_t size);

    // Splits "http://host[:port]/path"; false for anything else. A host in
    // brackets must be an IPv6 address (with a zone after '%' or without),
    // and comes out without them.
    static bool ParseUrl(std::string const &url, std::string &host, std::string &port, std::string &path);

    // The host-name lookup, getaddrinfo unless a test replaces it (null
    // restores it); it runs on a resolver thread and is asked for the name
    // alone (the port null), in lower case.
    typedef int (*Resolver)(const char *host, const char *port, const struct addrinfo *hints,
                            struct addrinfo **found);
    static void SetResolver(Resolver resolver);
    // Lookups still running, also those given up on: all of them, or
    // those that hold the places of the operator or of the clients.
    static int ResolversRunning();
    static int ResolversRunning(bool client);
    static constexpr int operatorPlaces = 4;
    // one for each client a server admits
    static constexpr int clientPlaces = 32;
    static constexpr int maxResolvers = operatorPlaces + clientPlaces;

    // An address found for a host (what a connection needs of it).
    struct Address;

    // Whether host is a numeric address in any form the system reads as
    // one; address is then its form for a numeric lookup, which needs no
    // resolver thread.
    static bool NumericHost(std::string const &host, std::string &address);

private:
    static constexpr size_t maxHeader = 1 << 16;
    // the longest wait before a cancel is noticed
    static constexpr std::chrono::milliseconds cancelSlice{100};

    // whether the fetch may not wait any longer: cancelled, or the deadline
    // passed
    bool Over() const;

    // Unresolved when the host has no address, TimedOut when the deadline
    // passed
    Result Resolve(std::string const &host, std::string const &port, std::vector<Address> &found);
    Result Connect(Address const &a);
    bool Wait(short events);
    ssize_t Receive(char *buffer, size_t size);
    // whether the header is well-formed; reads it into the fields
    bool ParseHead(std::string const &head);
    // whether bytes beyond the announced body are at hand, without waiting
    bool Surplus();

    std::chrono::steady_clock::time_point deadline_;
    int fd_ = -1;
    int status_ = 0;
    long long contentLength_ = -1;
    long long delivered_ = 0; // body bytes handed out by Read
    std::string encoding_;
    std::string body_;
    AddressFilter filter_ = nullptr;
    void *filterContext_ = nullptr;
    std::atomic<bool> const *cancel_ = nullptr;
    Requester requester_;
    Stage stage_ = WaitingForPlace;
};

#endif
