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
#include <cstring>

#include <strings.h>
#include <unistd.h>

#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tHttpGet.h"
#include "tLocale.h"
#include "tVersion.h"

// There is no public repository: a missing resource is looked up only in
// the repositories the operator configured.
tString tResourceManager::resRepoServer("");
tString tResourceManager::resRepoClient("");

float tResourceManager::downloadDeadline = 20;

static tSettingItem<tString> st_resRepoClientConf("RESOURCE_REPOSITORY_CLIENT", tResourceManager::resRepoClient);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const st_guardedConf{&st_resRepoClientConf};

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

enum FetchResult
{
    FetchOk,
    FetchFailed
};

// Downloads url into writePath; prints the messages of each failure.
FetchResult Fetch(tString const &url, tString const &writePath)
{
    con << tOutput("$resource_downloading", url);

    tHttpGet http(tResourceManager::downloadDeadline);
    tHttpGet::Result opened = http.Open(url.c_str());
    if (opened == tHttpGet::TimedOut)
    {
        con << tOutput("$resource_fetcherror_timeout", url, tResourceManager::downloadDeadline);
        return FetchFailed;
    }
    if (opened == tHttpGet::NoConnect || http.Status() == 0)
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

    long long expected = http.ContentLength();
    if (expected > tResourceManager::maxDownloadBytes)
    {
        con << tOutput("$resource_fetcherror_toolarge", url, tResourceManager::maxDownloadBytes);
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

    long long total = 0;
    bool tooLarge = false;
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
        // an answer that does not say how long it is ends at the bound
        if (got > tResourceManager::maxDownloadBytes - total)
        {
            tooLarge = true;
            break;
        }
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), f) != static_cast<size_t>(got))
        {
            writeError = true;
            break;
        }
        total += got;
    }
    if (std::fclose(f) != 0)
        writeError = true;

    if (tooLarge)
    {
        std::remove(tempPath.c_str());
        con << tOutput("$resource_fetcherror_toolarge", url, tResourceManager::maxDownloadBytes);
        return FetchFailed;
    }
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

    // an unsafe name is neither looked up nor fetched (the check prints why)
    if (!tPath::IsValidPath(path.c_str()))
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

    // The download folders are made only now, for a resource that is really
    // to be fetched: a resource found where it is, or one there is nowhere
    // to fetch from, leaves nothing behind in the download directory (which
    // may be in a home the operator never meant the server to write to).
    tString writePath;
    if (!sources.empty())
    {
        writePath = tDirectories::Resource().GetWritePath(path.c_str());
        if (writePath.Empty())
        {
            con << tOutput("$resource_no_writepath");
            return tString();
        }
    }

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
