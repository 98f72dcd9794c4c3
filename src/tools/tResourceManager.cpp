// Locating resources and fetching missing ones from a repository.

#include "tResourceManager.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tVersion.h"

// Both settings start with the default repository.
tString tResourceManager::resRepoServer("http://resource.velmorix.net/resource/");
tString tResourceManager::resRepoClient("http://resource.velmorix.net/resource/");

float tResourceManager::downloadDeadline = 20;

static tSettingItem<tString> st_resRepoClientConf("RESOURCE_REPOSITORY_CLIENT", tResourceManager::resRepoClient);

namespace
{
tString Trim(tString const &s)
{
    int start = 0;
    int end = s.VisibleLen();
    char const *c = s.c_str();
    while (start < end && (c[start] == ' ' || c[start] == '\t' || c[start] == '\n' || c[start] == '\r'))
        ++start;
    while (end > start && (c[end - 1] == ' ' || c[end - 1] == '\t' || c[end - 1] == '\n' || c[end - 1] == '\r'))
        --end;
    return s.SubStr(start, end - start);
}

// True when the text climbs up with a ".." path component.
bool HasParentComponent(std::string const &s)
{
    char const *c = s.data();
    int len = static_cast<int>(s.size());
    for (int i = 0; i + 1 < len; ++i)
    {
        if (c[i] != '.' || c[i + 1] != '.')
            continue;
        bool startOk = (i == 0 || c[i - 1] == '/' || c[i - 1] == '\\');
        bool endOk = (i + 2 == len || c[i + 2] == '/' || c[i + 2] == '\\' || c[i + 2] == '?' || c[i + 2] == '#');
        if (startOk && endOk)
            return true;
    }
    return false;
}

// The text with every "%XX" escape decoded, as a web server reads a path
// before it resolves "..": an escaped dot or slash must not slip past the
// check for parent components.
std::string PercentDecoded(std::string const &s)
{
    std::string out;
    char const *c = s.data();
    int len = static_cast<int>(s.size());
    for (int i = 0; i < len; ++i)
    {
        if (c[i] == '%' && i + 2 < len && std::isxdigit(static_cast<unsigned char>(c[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(c[i + 2])))
        {
            char hex[3] = {c[i + 1], c[i + 2], 0};
            out += static_cast<char>(std::strtol(hex, nullptr, 16));
            i += 2;
            continue;
        }
        out += c[i];
    }
    return out;
}

bool UnderRepository(tString const &url, tString const &repository)
{
    int prefix = repository.VisibleLen();
    if (prefix < 2)
        return false;
    if (!url.StartsWith(repository))
        return false;
    // a prefix that does not end a path component must be followed by one:
    // "http://host" must not admit "http://host.elsewhere.net/" or
    // "http://host@elsewhere.net/", nor ".../resource" admit ".../resources/"
    char const last = repository.c_str()[prefix - 1];
    if (last != '/' && url.VisibleLen() > prefix && url.c_str()[prefix] != '/')
        return false;
    // the part after the prefix must not climb out of the repository, not
    // even in escaped form
    std::string rest(url.SubStr(prefix).c_str());
    return !HasParentComponent(rest) && !HasParentComponent(PercentDecoded(rest));
}

// The text with every "%" written as "%25".
tString EscapePercent(tString const &s)
{
    std::string out;
    for (char const *c = s.c_str(); *c; ++c)
    {
        if (*c == '%')
            out += "%25";
        else
            out += *c;
    }
    return tString(out.c_str());
}

// The entries of a source list: separated by ";", blanks around each
// removed, empty ones left out.
std::vector<tString> SplitSources(tString const &list)
{
    std::vector<tString> out;
    char const *c = list.c_str();
    int len = list.VisibleLen();
    int start = 0;
    for (int i = 0; i <= len; ++i)
    {
        if (i < len && c[i] != ';')
            continue;
        tString entry = Trim(list.SubStr(start, i - start));
        if (!entry.Empty())
            out.push_back(entry);
        start = i + 1;
    }
    return out;
}

// ------------------------------------------------------------ HTTP client

// A plain HTTP/1.0 GET whose every wait is bounded by one overall deadline,
// so that a repository that trickles its answer byte by byte (or never
// answers) cannot hold up the server, whose host loop waits for the
// download. Only "http://host[:port]/path" is spoken; no proxy, no
// redirection.
class HttpGet
{
public:
    enum Result
    {
        Done,      // ended by the peer (complete or not)
        NoConnect, // bad URL, unknown host, refused
        TimedOut   // the deadline passed first
    };

    explicit HttpGet(double seconds)
        : deadline_(std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds > 0 ? seconds : 0)))
    {
    }
    ~HttpGet()
    {
        if (fd_ >= 0)
            close(fd_);
    }

    // Connects, sends the request and reads the status line and headers.
    Result Open(std::string const &url)
    {
        std::string host, port = "80", path = "/";
        if (!ParseUrl(url, host, port, path))
            return NoConnect;

        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
            return NoConnect;
        Result r = NoConnect;
        for (addrinfo *a = found; a; a = a->ai_next)
        {
            r = Connect(a);
            if (r != NoConnect)
                break;
        }
        freeaddrinfo(found);
        if (r != Done)
            return r;

        std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host + (port == "80" ? "" : ":" + port) +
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
        size_t end;
        while ((end = head.find("\r\n\r\n")) == std::string::npos)
        {
            if (head.size() > maxHeader)
                return Done;
            char buffer[4096];
            ssize_t got = Receive(buffer, sizeof(buffer));
            if (got == -2)
                return TimedOut;
            if (got <= 0)
                return Done;
            head.append(buffer, static_cast<size_t>(got));
        }
        body_ = head.substr(end + 4);
        head.resize(end);
        ParseHead(head);
        return Done;
    }

    int Status() const { return status_; }
    long long ContentLength() const { return contentLength_; }

    // Up to size bytes of the body: the count, 0 at its end, -1 on a read
    // error, -2 when the deadline passed.
    ssize_t Read(char *buffer, size_t size)
    {
        if (!body_.empty())
        {
            size_t n = std::min(size, body_.size());
            std::memcpy(buffer, body_.data(), n);
            body_.erase(0, n);
            return static_cast<ssize_t>(n);
        }
        return Receive(buffer, size);
    }

private:
    static constexpr size_t maxHeader = 1 << 16;

    static bool ParseUrl(std::string const &url, std::string &host, std::string &port, std::string &path)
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
        size_t colon = authority.rfind(':');
        if (colon != std::string::npos)
        {
            port = authority.substr(colon + 1);
            authority.resize(colon);
            if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
                return false;
        }
        host = authority;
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

    Result Connect(addrinfo *a)
    {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            return NoConnect;
        fd_ = fd;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0)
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

    // Waits for the socket until the deadline; false when it passed.
    bool Wait(short events)
    {
        while (true)
        {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                              std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd_, events, 0};
            int r = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return true;  // the next call reports the error
        }
    }

    ssize_t Receive(char *buffer, size_t size)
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

    void ParseHead(std::string const &head)
    {
        // "HTTP/1.x 200 OK"
        size_t sp = head.find(' ');
        if (head.compare(0, 5, "HTTP/") == 0 && sp != std::string::npos)
            status_ = std::atoi(head.c_str() + sp + 1);
        size_t at = 0;
        while ((at = head.find("\r\n", at)) != std::string::npos)
        {
            at += 2;
            static char const name[] = "content-length:";
            if (strncasecmp(head.c_str() + at, name, sizeof(name) - 1) == 0)
            {
                char *end = nullptr;
                long long n = std::strtoll(head.c_str() + at + sizeof(name) - 1, &end, 10);
                if (end && n >= 0)
                    contentLength_ = n;
            }
        }
    }

    std::chrono::steady_clock::time_point deadline_;
    int fd_ = -1;
    int status_ = 0;
    long long contentLength_ = -1;
    std::string body_;
};

enum FetchResult
{
    FetchOk,
    FetchFailed
};

// Downloads url into writePath; prints the messages of each failure.
FetchResult Fetch(tString const &url, tString const &writePath)
{
    con << tOutput("$resource_downloading", url);

    HttpGet http(tResourceManager::downloadDeadline);
    HttpGet::Result opened = http.Open(url.c_str());
    if (opened == HttpGet::TimedOut)
    {
        con << tOutput("$resource_fetcherror_timeout", url, tResourceManager::downloadDeadline);
        return FetchFailed;
    }
    if (opened == HttpGet::NoConnect || http.Status() == 0)
    {
        con << tOutput("$resource_fetcherror_noconnect", url);
        return FetchFailed;
    }

    int status = http.Status();
    if (status != 200)
    {
        if (status == 404)
            con << tOutput("$resource_fetcherror_404", status);
        else
            con << tOutput("$resource_fetcherror", status);
        return FetchFailed;
    }

    // the body goes to a temporary file first; only a complete download is
    // renamed into place
    tString tempPath(writePath);
    tempPath += ".download";
    FILE *f = std::fopen(tempPath.c_str(), "wb");
    if (!f)
    {
        con << tOutput("$resource_no_write", writePath);
        return FetchFailed;
    }

    long long expected = http.ContentLength();
    long long total = 0;
    bool readError = false;
    bool writeError = false;
    bool timedOut = false;
    std::vector<char> buffer(tResourceManager::chunkSize);
    while (true)
    {
        ssize_t got = http.Read(buffer.data(), buffer.size());
        if (got == -2)
        {
            timedOut = true;
            break;
        }
        if (got < 0)
        {
            readError = true;
            break;
        }
        if (got == 0)
            break;
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), f) != static_cast<size_t>(got))
        {
            writeError = true;
            break;
        }
        total += got;
    }
    if (std::fclose(f) != 0)
        writeError = true;

    if (timedOut)
    {
        std::remove(tempPath.c_str());
        con << tOutput("$resource_fetcherror_timeout", url, tResourceManager::downloadDeadline);
        return FetchFailed;
    }
    if (writeError)
    {
        std::remove(tempPath.c_str());
        con << tOutput("$resource_no_write", writePath);
        return FetchFailed;
    }
    // the connection broke off before the announced body arrived
    if (readError || (expected >= 0 && total != expected))
    {
        std::remove(tempPath.c_str());
        con << tOutput("$resource_fetcherror_incomplete", url);
        return FetchFailed;
    }
    if (std::rename(tempPath.c_str(), writePath.c_str()) != 0)
    {
        std::remove(tempPath.c_str());
        con << tOutput("$resource_no_write", writePath);
        return FetchFailed;
    }

    con << "OK\n";
    return FetchOk;
}
} // namespace

bool st_UrlUnderRepository(tString const &url)
{
    return UnderRepository(url, tResourceManager::resRepoServer) ||
           UnderRepository(url, tResourceManager::resRepoClient);
}

tString tResourceManager::locateResource(char const *uri, char const *file)
{
    tString path(file);
    tString offered;

    int paren = path.StrPos("(");
    if (paren >= 0)
    {
        tString rest = path.SubStr(paren + 1);
        path = path.SubStr(0, paren);
        int close = rest.StrPos(")");
        if (close >= 0)
            offered = rest.SubStr(0, close);
    }

    if (path.Empty())
    {
        con << tOutput("$resource_no_filename");
        return tString();
    }
    if (path[0] == '/' || path[0] == '\\')
    {
        con << tOutput("$resource_abs_path");
        return tString();
    }

    // also applies the path safety check and creates the directories
    tString writePath = tDirectories::Resource().GetWritePath(path.c_str());
    if (writePath.Empty())
    {
        con << tOutput("$resource_no_writepath");
        return tString();
    }

    tString found = tDirectories::Resource().GetReadPath(path.c_str());
    if (!found.Empty())
        return found;

    std::vector<tString> sources;
    // a location written into the name is outside input: only repositories
    // the operator configured are trusted, each ";"-separated entry alone
    for (tString const &location : SplitSources(offered))
    {
        if (st_UrlUnderRepository(location))
            sources.push_back(location);
        else
            con << tOutput("$resource_url_refused", location);
    }
    if (uri && *uri && tString(uri) != "0")
        for (tString const &location : SplitSources(tString(uri)))
            sources.push_back(location);
    // The resource path is never split: a ";" in a name must not turn the
    // rest of it into a download location. A "%" of the name is a character
    // of the file name, not the start of an escape: "%2e%2e" must not reach
    // the repository as ".." and climb out.
    tString urlPath = EscapePercent(path);
    if (resRepoServer.VisibleLen() >= 2)
        sources.push_back(resRepoServer + urlPath.c_str());
    if (resRepoClient.VisibleLen() >= 2 && resRepoClient != resRepoServer)
        sources.push_back(resRepoClient + urlPath.c_str());

    con << tOutput("$resource_not_cached", path);

    for (tString const &s : sources)
    {
        tString url = Trim(s);
        if (url.Empty())
            continue;
        if (Fetch(url, writePath) == FetchOk)
            return writePath;
    }
    return tString();
}

FILE *tResourceManager::openResource(char const *uri, char const *file)
{
    tString path = locateResource(uri, file);
    if (path.Empty())
        return nullptr;
    return std::fopen(path.c_str(), "r");
}

namespace
{
void RInclude(std::istream &s)
{
    // a resource comes from elsewhere: it may neither raise its own rights
    // nor start programs
    tCasaclPreventer preventer(true);

    tString file;
    s >> file;

    tString path = tResourceManager::locateResource(nullptr, file.c_str());
    if (path.Empty())
    {
        con << tOutput("$config_rinclude_not_found", file);
        return;
    }
    std::ifstream in(path.c_str());
    if (!in)
    {
        con << tOutput("$config_rinclude_not_found", file);
        return;
    }
    tConfItemBase::LoadAll(in, false);
}

tConfItemFunc s_rinclude("RINCLUDE", &RInclude);
} // namespace
