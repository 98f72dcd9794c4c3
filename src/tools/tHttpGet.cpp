#include "tHttpGet.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tVersion.h"

struct tHttpGet::Address
{
    int family, socktype, protocol;
    socklen_t length;
    sockaddr_storage address;
};

namespace
{
std::atomic<tHttpGet::Resolver> st_resolver{&getaddrinfo};

// One host name's lookup, shared by every fetch that waits for that name:
// a name that takes long to resolve holds one lookup place however many
// fetches ask for it, and leaves the others to other names. Its fields are
// guarded by the resolvers' mutex.
struct Lookup
{
    bool finished = false;
    bool found = false;
    std::vector<tHttpGet::Address> addresses;
    tHttpGet::Requester holder; // whose place the lookup holds
};

// The running lookups, by name, and the places they hold, counted under
// the mutex so that a waiting lookup learns of a free place. Never
// destroyed: a lookup given up on may end while the program does.
struct Resolvers
{
    std::mutex mutex;
    std::condition_variable changed;
    int running[2] = {0, 0}; // the places held: the operator's, the clients'
    std::set<std::string> machines; // the client machines that hold one
    std::map<std::string, std::shared_ptr<Lookup>> byName;

    bool PlaceFree(tHttpGet::Requester const &requester) const
    {
        if (!requester.client)
            return running[0] < tHttpGet::operatorPlaces;
        return running[1] < tHttpGet::clientPlaces && machines.count(requester.machine) == 0;
    }
    void Take(tHttpGet::Requester const &requester)
    {
        ++running[requester.client];
        if (requester.client)
            machines.insert(requester.machine);
    }
    void Free(tHttpGet::Requester const &requester)
    {
        --running[requester.client];
        if (requester.client)
            machines.erase(requester.machine);
    }
};

Resolvers &TheResolvers()
{
    static Resolvers *resolvers = new Resolvers;
    return *resolvers;
}

// Only what a connection can be made to: an IPv4 or IPv6 address.
std::vector<tHttpGet::Address> AddressesOf(addrinfo const *list)
{
    std::vector<tHttpGet::Address> addresses;
    for (addrinfo const *a = list; a; a = a->ai_next)
    {
        if (!a->ai_addr || a->ai_addrlen > sizeof(sockaddr_storage) ||
            (a->ai_family != AF_INET && a->ai_family != AF_INET6))
            continue;
        tHttpGet::Address address{};
        address.family = a->ai_family;
        address.socktype = a->ai_socktype;
        address.protocol = a->ai_protocol;
        address.length = a->ai_addrlen;
        std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
        addresses.push_back(address);
    }
    return addresses;
}

// A name's addresses are looked up once for every port: each fetch puts
// its own in.
void SetPort(tHttpGet::Address &address, unsigned short port)
{
    if (address.family == AF_INET)
        reinterpret_cast<sockaddr_in &>(address.address).sin_port = htons(port);
    else
        reinterpret_cast<sockaddr_in6 &>(address.address).sin6_port = htons(port);
}

addrinfo LookupHints()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    return hints;
}

// Runs on a thread of its own: the system resolver cannot be interrupted.
void RunLookup(std::string const &name, std::shared_ptr<Lookup> const &lookup)
{
    addrinfo const hints = LookupHints();
    addrinfo *found = nullptr;
    int const error = st_resolver.load()(name.c_str(), nullptr, &hints, &found);
    std::vector<tHttpGet::Address> addresses;
    try
    {
        if (error == 0)
            addresses = AddressesOf(found);
    }
    catch (std::bad_alloc &)
    {
        addresses.clear();
    }
    if (found)
        freeaddrinfo(found);

    Resolvers &r = TheResolvers();
    std::lock_guard<std::mutex> lock(r.mutex);
    lookup->addresses = std::move(addresses);
    lookup->found = !lookup->addresses.empty();
    lookup->finished = true;
    auto it = r.byName.find(name);
    if (it != r.byName.end() && it->second == lookup)
        r.byName.erase(it);
    r.Free(lookup->holder);
    r.changed.notify_all();
}
} // namespace

void tHttpGet::SetResolver(Resolver resolver)
{
    st_resolver = resolver ? resolver : &getaddrinfo;
}

int tHttpGet::ResolversRunning()
{
    return ResolversRunning(false) + ResolversRunning(true);
}

int tHttpGet::ResolversRunning(bool client)
{
    Resolvers &r = TheResolvers();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.running[client];
}

bool tHttpGet::NumericHost(std::string const &host, std::string &address)
{
    // Every form the system reads as an IPv4 address ("127.1", "0x7f.0.0.1",
    // "2130706433", octal parts): inet_aton reads them all, and is exact on a
    // text without blanks (it stops at the first one).
    for (char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return false;
    in_addr v4{};
    if (!host.empty() && inet_aton(host.c_str(), &v4) != 0)
    {
        char text[INET_ADDRSTRLEN];
        if (!inet_ntop(AF_INET, &v4, text, sizeof(text)))
            return false;
        address = text;
        return true;
    }
    // IPv6, with a zone after '%' as the system reads it ("fe80::1%lo")
    unsigned char v6[sizeof(in6_addr)];
    std::string const plain = host.substr(0, host.find('%'));
    if (inet_pton(AF_INET6, plain.c_str(), v6) == 1)
    {
        address = host;
        return true;
    }
    return false;
}

tHttpGet::Result tHttpGet::Resolve(std::string const &host, std::string const &port,
                                   std::vector<Address> &found)
{
    // A numeric host needs no resolver; it is told apart without one, as
    // whatever stands behind the system's lookup (a name service, a
    // replacement of it) may hold even a numeric one.
    std::string numericHost;
    if (NumericHost(host, numericHost))
    {
        stage_ = Connecting;
        addrinfo numeric = LookupHints();
        numeric.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo *list = nullptr;
        if (getaddrinfo(numericHost.c_str(), port.c_str(), &numeric, &list) != 0)
            list = nullptr;
        found = AddressesOf(list);
        if (list)
            freeaddrinfo(list);
        return found.empty() ? NoConnect : Done;
    }

    // The name as the resolver reads it: its letters' case makes no other
    // name (the URL's host holds no control characters).
    std::string name = host;
    for (char &c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Resolvers &r = TheResolvers();
    std::unique_lock<std::mutex> lock(r.mutex);
    stage_ = WaitingForPlace;
    std::shared_ptr<Lookup> lookup;
    while (!lookup)
    {
        auto it = r.byName.find(name);
        if (it != r.byName.end())
            lookup = it->second; // the name is being looked up: wait for that
        else if (r.PlaceFree(requester_))
        {
            lookup = std::make_shared<Lookup>();
            lookup->holder = requester_;
            r.byName.emplace(name, lookup);
            try
            {
                std::thread(&RunLookup, name, lookup).detach();
            }
            catch (std::system_error &)
            {
                r.byName.erase(name);
                return NoConnect;
            }
            r.Take(requester_);
        }
        else
        {
            if (Over())
                return TimedOut;
            r.changed.wait_until(lock, std::min(deadline_, std::chrono::steady_clock::now() + cancelSlice));
        }
    }

    // in slices, so that a cancel is noticed; a lookup given up on runs on
    // and ends by itself
    stage_ = LookingUp;
    while (!lookup->finished && !Over())
        r.changed.wait_until(lock, std::min(deadline_, std::chrono::steady_clock::now() + cancelSlice));
    if (!lookup->finished)
        return TimedOut;
    if (!lookup->found)
        return Unresolved;
    found = lookup->addresses;
    lock.unlock();
    stage_ = Connecting;
    unsigned short const number = static_cast<unsigned short>(std::atoi(port.c_str()));
    for (Address &a : found)
        SetPort(a, number);
    return Done;
}

tHttpGet::Result tHttpGet::LookUp(std::string const &host, std::vector<sockaddr_storage> &found)
{
    std::vector<Address> addresses;
    Result const result = Resolve(host, "0", addresses);
    for (Address const &a : addresses)
        found.push_back(a.address);
    return result;
}

tHttpGet::tHttpGet(double seconds, Requester const &requester)
    : deadline_(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(seconds > 0 ? seconds : 0))),
      requester_(requester)
{
}

tHttpGet::~tHttpGet()
{
    if (fd_ >= 0)
        close(fd_);
}

namespace
{
// Where the header ends: the first empty line, its lines ended by CR LF or
// by a bare LF. headEnd: the end of the last header line; bodyStart: the
// first byte after the empty line.
bool FindHeaderEnd(std::string const &head, size_t &headEnd, size_t &bodyStart)
{
    for (size_t at = head.find('\n'); at != std::string::npos; at = head.find('\n', at + 1))
    {
        size_t next = at + 1;
        if (next < head.size() && head[next] == '\r')
            ++next;
        if (next < head.size() && head[next] == '\n')
        {
            headEnd = at > 0 && head[at - 1] == '\r' ? at - 1 : at;
            bodyStart = next + 1;
            return true;
        }
    }
    return false;
}
} // namespace

tHttpGet::Result tHttpGet::Open(std::string const &url)
{
    std::string host, port = "80", path = "/";
    if (!ParseUrl(url, host, port, path))
        return NoConnect;

    std::vector<Address> found;
    Result resolved = Resolve(host, port, found);
    if (resolved != Done)
        return resolved;
    Result r = NoConnect;
    for (Address const &a : found)
    {
        sockaddr const *address = reinterpret_cast<sockaddr const *>(&a.address);
        if (filter_ && !filter_(address, filterContext_))
            continue;
        r = Connect(a);
        if (r != NoConnect)
            break;
    }
    if (r != Done)
        return r;
    stage_ = Answering;

    // an IPv6 address in brackets, without its zone, which names an
    // interface of this machine only
    std::string const named = host.find(':') == std::string::npos ? host : "[" + host.substr(0, host.find('%')) + "]";
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + named + (port == "80" ? "" : ":" + port) +
                          "\r\nUser-Agent: " VX_PROGRAM_NAME "\r\nConnection: close\r\n\r\n";
    size_t sent = 0;
    while (sent < request.size())
    {
        if (!Wait(POLLOUT))
            return TimedOut;
        ssize_t w = send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (w > 0)
            sent += static_cast<size_t>(w);
        else if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        else
            return NoConnect;
    }

    // the header: bounded, what follows it is the start of the body
    std::string head;
    size_t headEnd = 0, bodyStart = 0;
    while (!FindHeaderEnd(head, headEnd, bodyStart))
    {
        if (head.size() > maxHeader)
            return Malformed;
        char buffer[4096];
        ssize_t got = Receive(buffer, sizeof(buffer));
        if (got == readTimedOut)
            return TimedOut;
        if (got <= 0)
            return BrokenOff;
        head.append(buffer, static_cast<size_t>(got));
    }
    if (headEnd > maxHeader)
        return Malformed;
    body_ = head.substr(bodyStart);
    head.resize(headEnd);
    return ParseHead(head) ? Done : Malformed;
}

ssize_t tHttpGet::Read(char *buffer, size_t size)
{
    if (contentLength_ >= 0)
    {
        long long const left = contentLength_ - delivered_;
        if (left <= 0)
            return Surplus() ? readTooLong : 0;
        size = static_cast<size_t>(std::min<long long>(static_cast<long long>(size), left));
    }
    ssize_t got;
    if (!body_.empty())
    {
        size_t n = std::min(size, body_.size());
        std::memcpy(buffer, body_.data(), n);
        body_.erase(0, n);
        got = static_cast<ssize_t>(n);
    }
    else
        got = Receive(buffer, size);
    if (got > 0)
        delivered_ += got;
    return got;
}

bool tHttpGet::Surplus()
{
    if (!body_.empty())
        return true;
    char c;
    ssize_t got;
    do
        got = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    return got > 0;
}

bool tHttpGet::ParseUrl(std::string const &url, std::string &host, std::string &port, std::string &path)
{
    static char const scheme[] = "http://";
    if (url.size() <= sizeof(scheme) - 1 || strncasecmp(url.c_str(), scheme, sizeof(scheme) - 1) != 0)
        return false;
    std::string rest = url.substr(sizeof(scheme) - 1);
    size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos)
        path = rest.substr(slash);
    // no user information: "http://host@elsewhere/" is no host of ours
    if (authority.find('@') != std::string::npos)
        return false;
    std::string portText;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == '[')
    {
        // "[address]" or "[address]:port", the address IPv6 alone
        size_t const close = authority.find(']');
        if (close == std::string::npos)
            return false;
        std::string const after = authority.substr(close + 1);
        if (!after.empty() && after[0] != ':')
            return false;
        hasPort = !after.empty();
        portText = hasPort ? after.substr(1) : std::string();
        host = authority.substr(1, close - 1);
        size_t const zone = host.find('%');
        unsigned char v6[sizeof(in6_addr)];
        if (inet_pton(AF_INET6, host.substr(0, zone).c_str(), v6) != 1 || zone + 1 == host.size())
            return false;
    }
    else
    {
        // a bracket outside one is no host's
        if (authority.find_first_of("[]") != std::string::npos)
            return false;
        size_t colon = authority.rfind(':');
        hasPort = colon != std::string::npos;
        if (hasPort)
        {
            portText = authority.substr(colon + 1);
            authority.resize(colon);
        }
        host = authority;
    }
    if (hasPort)
    {
        if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(portText.c_str()) > 65535)
            return false;
        port = portText;
    }
    if (host.empty())
        return false;
    // nothing that would end the request line or add a header
    for (char c : path)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return false;
    for (char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return false;
    return true;
}

tHttpGet::Result tHttpGet::Connect(Address const &a)
{
    int fd = socket(a.family, a.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol);
    if (fd < 0)
        return NoConnect;
    fd_ = fd;
    if (connect(fd, reinterpret_cast<sockaddr const *>(&a.address), a.length) == 0)
        return Done;
    if (errno != EINPROGRESS && errno != EINTR)
    {
        close(fd);
        fd_ = -1;
        return NoConnect;
    }
    if (!Wait(POLLOUT))
        return TimedOut;
    int error = 0;
    socklen_t len = sizeof(error);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
    {
        close(fd);
        fd_ = -1;
        return NoConnect;
    }
    return Done;
}

bool tHttpGet::Over() const
{
    return (cancel_ && cancel_->load()) || std::chrono::steady_clock::now() >= deadline_;
}

// Waits for the socket until the deadline; false when it passed or the
// fetch was cancelled.
bool tHttpGet::Wait(short events)
{
    while (true)
    {
        if (cancel_ && cancel_->load())
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd_, events, 0};
        int r = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), cancelSlice.count())));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return true; // the next call reports the error
    }
}

ssize_t tHttpGet::Receive(char *buffer, size_t size)
{
    while (true)
    {
        if (!Wait(POLLIN))
            return -2;
        ssize_t got = recv(fd_, buffer, size, 0);
        if (got >= 0)
            return got;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
    }
}

bool tHttpGet::ParseHead(std::string const &head)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at <= head.size();)
    {
        size_t end = std::min(head.find('\n', at), head.size());
        std::string line = head.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }

    // "HTTP/1.x 200 OK": the version's digits, three digits of status, and
    // a reason after a blank (or nothing)
    std::string const &status = lines.front();
    size_t at = 5;
    auto digits = [&status, &at] {
        size_t const from = at;
        while (at < status.size() && std::isdigit(static_cast<unsigned char>(status[at])))
            ++at;
        return at > from;
    };
    if (status.compare(0, 5, "HTTP/") != 0 || !digits() || at >= status.size() || status[at++] != '.' ||
        !digits() || at >= status.size() || status[at++] != ' ')
        return false;
    size_t const code = at;
    if (!digits() || at - code != 3 || (at < status.size() && status[at] != ' '))
        return false;
    status_ = std::atoi(status.c_str() + code);

    for (size_t i = 1; i < lines.size(); ++i)
    {
        std::string const &line = lines[i];
        size_t const colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return false;
        std::string const name = line.substr(0, colon);
        size_t const first = line.find_first_not_of(" \t", colon + 1);
        size_t const last = line.find_last_not_of(" \t");
        std::string const value = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
        if (strcasecmp(name.c_str(), "content-length") == 0)
        {
            // a plain decimal number, read whole as any number from outside:
            // "768abc" is no length of 768
            if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
                return false;
            long long const n = std::strtoll(value.c_str(), nullptr, 10);
            // two lengths that differ leave the body's end unknown
            if (contentLength_ >= 0 && contentLength_ != n)
                return false;
            contentLength_ = n;
        }
        else if (strcasecmp(name.c_str(), "content-encoding") == 0 ||
                 strcasecmp(name.c_str(), "transfer-encoding") == 0)
        {
            if (value.empty() || strcasecmp(value.c_str(), "identity") == 0)
                continue;
            // (bounded by the header's bound)
            encoding_ += (encoding_.empty() ? "" : ", ") + value;
        }
    }
    return true;
}
