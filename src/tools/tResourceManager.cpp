// Locating resources and fetching missing ones from a repository.

#include "tResourceManager.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <ftw.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tHttpGet.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tVersion.h"

// There is no public repository: a missing resource is looked up only in
// the repositories the operator configured.
tString tResourceManager::resRepoServer("");
tString tResourceManager::resRepoClient("");

float tResourceManager::downloadDeadline = 20;

tHook<bool()> st_resourceWaitPass("the console's turn while an include waits for its download", false);
tHook<bool(char const *, char const *)> st_freshCopyUsable("the check of a fresh copy of a resource", false);

static tSettingItem<tString> st_resRepoClientConf("RESOURCE_REPOSITORY_CLIENT", tResourceManager::resRepoClient);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const st_guardedResourceManagerConf{&st_resRepoClientConf};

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

// The path with every run of "/" made one: the map reader reads "a//b/c"
// as "a/b/c", so both name one file.
tString NormalisedPath(tString const &path)
{
    std::string out;
    for (char const *c = path.c_str(); *c; ++c)
        if (*c != '/' || out.empty() || out.back() != '/')
            out += *c;
    return tString(out.c_str());
}

// An unfinished download is written beside its place under a hidden name,
// which no resource can have (resource names are refused when hidden), so
// that it is neither mistaken for a resource nor a resource for it.
char const temporaryEnd[] = ".download";

std::string TemporaryPath(std::string const &place)
{
    size_t const slash = place.rfind('/');
    size_t const base = slash == std::string::npos ? 0 : slash + 1;
    return place.substr(0, base) + "." + place.substr(base) + temporaryEnd;
}

// Whether the last component of path has the form of a temporary name.
bool IsTemporaryName(tString const &path)
{
    std::string const p(path.c_str());
    size_t const slash = p.rfind('/');
    std::string const name = p.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t const end = sizeof(temporaryEnd) - 1;
    return name.size() > end + 1 && name[0] == '.' && name.compare(name.size() - end, end, temporaryEnd) == 0;
}

// Whether the name's last component names a file, "name.ext": a name that
// ends in "/", ".", "..", or one without an extension names a folder, or
// could be one on the way to another resource ("a/b" of "a/b/c-1.xml");
// stored, it would stand in that resource's way for good.
bool NamesAFile(std::string const &name)
{
    size_t const slash = name.rfind('/');
    std::string const last = name.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t const dot = last.rfind('.');
    return dot != std::string::npos && dot > 0 && dot + 1 < last.size();
}

// The download folder holds what repositories sent, under names that
// consoles and maps chose, and whatever else was put there: an entry is
// opened or removed only as a regular file, never through a link, and
// never waiting on a FIFO or a device.
constexpr int regularFileFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The regular file at path opened with flags (and the flags above), or -1;
// when same is given, only that very file.
int OpenRegular(std::string const &path, int flags, struct stat const *same = nullptr)
{
    int fd = open(path.c_str(), flags | regularFileFlags, 0644);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (same && (st.st_dev != same->st_dev || st.st_ino != same->st_ino)))
    {
        close(fd);
        return -1;
    }
    return fd;
}

// Removes the unfinished download at path (the regular file st) unless a
// process holds it: a download is locked while it is written. Whether it
// did.
bool RemoveUnlocked(std::string const &path, struct stat const &st)
{
    int fd = OpenRegular(path, O_RDONLY, &st);
    if (fd < 0)
        return false;
    struct stat now;
    // locked, it must still be the file at path: one put in its place
    // meanwhile is somebody else's
    bool const removed = flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &now) == 0 &&
                         now.st_dev == st.st_dev && now.st_ino == st.st_ino && unlink(path.c_str()) == 0;
    close(fd);
    return removed;
}

// Removes a download's own temporary file, as long as it is a regular file:
// nothing put at its name since is removed.
void RemoveTemporary(std::string const &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        unlink(path.c_str());
}

// Whether the temporary file at path is still the file a download wrote,
// open as written: a regular file, that very one. Whatever was put at its
// name since (a FIFO, a link, another file) is not.
bool StillTheFileWritten(std::string const &path, int written)
{
    struct stat was, now;
    return written >= 0 && fstat(written, &was) == 0 && lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
           now.st_dev == was.st_dev && now.st_ino == was.st_ino;
}

// Removes a complete download's temporary file, only while it is still the
// file written, and lets go of it.
void DropWritten(std::string const &path, int written)
{
    if (StillTheFileWritten(path, written))
        unlink(path.c_str());
    if (written >= 0)
        close(written);
}

// What lies at a resource's place in the download folder.
struct tPlace
{
    enum Kind
    {
        Absent,
        File,
        InTheWay // something that is no folder on the way, or no regular file
    } kind = Absent;
    std::string obstacle; // what is in the way
};

// Looks at the resource name's place in the download folder, opening
// nothing and following no link: each folder on the way must be a folder,
// the place a regular file or nothing. When a download may follow (the
// place is empty, or replacing), the download's temporary name beside it
// must hold a regular file or nothing too.
tPlace LookAt(std::string const &downloads, std::string const &name, bool replacing)
{
    tPlace place;
    std::string at = downloads;
    for (size_t start = 0;;)
    {
        size_t const slash = name.find('/', start);
        bool const last = slash == std::string::npos;
        at += "/" + name.substr(start, last ? std::string::npos : slash - start);
        struct stat st;
        // (what cannot be looked at counts as absent: its write says why)
        if (lstat(at.c_str(), &st) != 0)
            break;
        if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode))
        {
            place.kind = tPlace::InTheWay;
            place.obstacle = at;
            return place;
        }
        if (last)
        {
            place.kind = tPlace::File;
            break;
        }
        start = slash + 1;
    }
    if (place.kind == tPlace::Absent || replacing)
    {
        std::string const temporary = TemporaryPath(downloads + "/" + name);
        struct stat st;
        if (lstat(temporary.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        {
            place.kind = tPlace::InTheWay;
            place.obstacle = temporary;
        }
    }
    return place;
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
} // namespace

// What a download hands to the main thread: a message to print, or its end.
struct tDownloadEvent
{
    enum End
    {
        NotEnded,
        Complete, // the temporary file holds it all
        Failed,   // every source failed (each said why)
        Stopped   // nobody waited any more, or the program ends
    };
    std::function<void()> message; // prints on the main thread
    End end = NotEnded;
    // Complete: the temporary file as written, still open (and so still
    // locked); the main thread closes it
    int written = -1;
};

// One resource's download, shared by its worker and the main thread: whoever
// lets go last frees it, so neither can free it under the other, and a
// worker outliving the program's end touches nothing else. The fields above
// the first line are fixed before a worker starts and only read afterwards;
// the flag is the main thread's word to the worker; the queue between the
// lines is the worker's word to the main thread, under a lock of its own
// that either side holds only to add or take an event; the rest belongs to
// the main thread.
struct tDownload
{
    std::string writePath; // where it goes; one download per place at a time
    std::string tempPath;  // where it is written until it is complete
    std::vector<std::string> urls;
    float deadline = 0; // seconds the whole download may take
    // when it is given up, whatever source it is at (set before a worker
    // starts on it)
    std::chrono::steady_clock::time_point until;
    bool replacing = false; // a fresh copy for one that proved unusable
    std::string name;       // the resource's name, for the check of a fresh copy
    // ---
    std::atomic<bool> stop{false}; // nobody waits, or the program ends: stop at once
    // ---
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<tDownloadEvent> events;
    // ---
    enum State
    {
        Waiting, // for a worker
        Running,
        Done,
        Failed
    } state = Waiting;
    int waiters = 0; // the fetches waiting for it
    tString path;    // when done
    // the folders made for it in the download folder, outermost first: a
    // download that fails takes them back (those still empty)
    std::vector<std::string> madeFolders;

    // (worker) the event goes to the main thread
    void Post(tDownloadEvent &&event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(event));
        // notified under the lock: a waiter cannot return and let go of the
        // download while the worker still notifies
        posted.notify_all();
    }

    // (main thread) the events posted so far
    std::deque<tDownloadEvent> Take()
    {
        std::deque<tDownloadEvent> taken;
        std::lock_guard<std::mutex> lock(mutex);
        taken.swap(events);
        return taken;
    }

    // (main thread) waits until an event was posted or the time came
    void AwaitEvent(std::chrono::steady_clock::time_point until)
    {
        std::unique_lock<std::mutex> lock(mutex);
        posted.wait_until(lock, until, [this] { return !events.empty(); });
    }
};

namespace
{
typedef std::shared_ptr<tDownload> tDownloadPtr;

// seconds a blocking wait gives a download beyond its deadline
constexpr double waitGrace = 0.25;

// Removes the folders made for a download that did not bring its resource,
// innermost first, those that are empty. One that holds the place of
// another download under way (by write path) stays, and so do the folders
// around it: they are handed to that download, to be taken back when it
// fails in turn. made (outermost first) is emptied.
void TakeBackFolders(std::map<std::string, tDownloadPtr> const &underWay, std::vector<std::string> &made)
{
    for (size_t i = made.size(); i-- > 0;)
    {
        std::string const inside = made[i] + "/";
        auto const next = underWay.lower_bound(inside);
        if (next != underWay.end() && next->first.compare(0, inside.size(), inside) == 0)
        {
            std::vector<std::string> &heir = next->second->madeFolders;
            heir.insert(heir.begin(), made.begin(), made.begin() + static_cast<std::ptrdiff_t>(i + 1));
            break;
        }
        rmdir(made[i].c_str());
    }
    made.clear();
}

// The downloads under way (main thread only: no worker ever touches it).
struct tDownloads
{
    std::map<std::string, tDownloadPtr> underWay; // by write path
    std::deque<tDownloadPtr> waiting;
    std::vector<tDownloadPtr> running; // on workers

    // At the end of the program the downloads still running are stopped
    // and given a moment to remove their temporary files; one that cannot
    // stop at once (a host name lookup in the system resolver) is left to
    // end by itself, with nothing but its own download.
    ~tDownloads()
    {
        for (tDownloadPtr const &download : running)
            download->stop = true;
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        for (tDownloadPtr const &download : running)
        {
            bool ended = false;
            while (!ended && std::chrono::steady_clock::now() < until)
            {
                for (tDownloadEvent const &event : download->Take())
                {
                    if (event.end == tDownloadEvent::Complete)
                        DropWritten(download->tempPath, event.written);
                    ended = ended || event.end != tDownloadEvent::NotEnded;
                }
                if (!ended)
                    download->AwaitEvent(until);
            }
        }
        // the folders made for them, once their files are gone
        std::vector<std::string> made;
        for (auto const &list : {std::vector<tDownloadPtr>(waiting.begin(), waiting.end()), running})
            for (tDownloadPtr const &download : list)
                made.insert(made.end(), download->madeFolders.begin(), download->madeFolders.end());
        std::sort(made.begin(), made.end());
        TakeBackFolders({}, made);
    }
};

tDownloads &Downloads()
{
    static tDownloads downloads;
    return downloads;
}

void Say(tDownloadPtr const &download, std::function<void()> message)
{
    tDownloadEvent event;
    event.message = std::move(message);
    download->Post(std::move(event));
}

enum FetchResult
{
    FetchOk,
    FetchFailed,
    FetchStopped // nobody waits any more, or the program ends: nothing said
};

// Seconds with one decimal, for a line.
float Seconds(std::chrono::steady_clock::duration d)
{
    return std::round(std::chrono::duration<float>(d).count() * 10) / 10;
}

// Makes the download's temporary file and opens it for writing, locked for
// as long as it is open: a server starting beside this one (sharing the
// download folder) removes only unfinished downloads nobody holds. An
// earlier run's unfinished download there is removed first; null when the
// file cannot be had, another process is writing it, or something that is
// no regular file is in the way (inTheWay).
FILE *OpenTemporary(std::string const &path, bool &inTheWay)
{
    inTheWay = false;
    for (int tries = 0; tries < 2; ++tries)
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | regularFileFlags, 0644);
        if (fd >= 0)
        {
            FILE *f = flock(fd, LOCK_EX | LOCK_NB) == 0 ? fdopen(fd, "wb") : nullptr;
            if (!f)
                close(fd);
            return f;
        }
        struct stat st;
        if (errno != EEXIST || lstat(path.c_str(), &st) != 0)
            return nullptr;
        if (!S_ISREG(st.st_mode))
        {
            inTheWay = true;
            return nullptr;
        }
        if (!RemoveUnlocked(path, st))
            return nullptr;
    }
    return nullptr;
}

// Downloads url into the download's temporary file; says what fails. The
// answer must begin within share; the whole download ends at the
// download's deadline. Runs on a worker: touches nothing but the
// download's own fields and files. written: on success, the temporary file
// still open, so that the main thread renames it only while it is the file
// written here.
FetchResult Fetch(std::string const &url, tDownloadPtr const &download, std::chrono::steady_clock::duration share,
                  int &written)
{
    tString const where(st_ColorCodesShown(url.c_str()));
    Say(download, [where] { con << tOutput("$resource_downloading", where); });

    std::string host, port, path;
    if (!tHttpGet::ParseUrl(url, host, port, path))
    {
        Say(download, [where] { con << tOutput("$resource_fetcherror_badurl", where); });
        return FetchFailed;
    }

    float const deadline = download->deadline;
    tHttpGet http(std::chrono::duration<double>(share).count(), tHttpGet::Requester::Operator());
    http.SetCancel(&download->stop);
    tHttpGet::Result opened = http.Open(url);
    if (download->stop)
        return FetchStopped;
    switch (opened)
    {
    case tHttpGet::Done:
        break;
    case tHttpGet::TimedOut:
    {
        // a repository that was never asked did not fail to answer
        char const *line = "$resource_fetcherror_noanswer";
        switch (http.TimedOutIn())
        {
        case tHttpGet::WaitingForPlace:
            line = "$resource_fetcherror_noplace";
            break;
        case tHttpGet::LookingUp:
            line = "$resource_fetcherror_lookuptimeout";
            break;
        case tHttpGet::Connecting:
            line = "$resource_fetcherror_connecttimeout";
            break;
        case tHttpGet::Answering:
            break;
        }
        float const waited = Seconds(share);
        Say(download, [line, where, waited] { con << tOutput(line, where, waited); });
        return FetchFailed;
    }
    case tHttpGet::NoConnect:
        Say(download, [where] { con << tOutput("$resource_fetcherror_noconnect", where); });
        return FetchFailed;
    case tHttpGet::Unresolved:
        Say(download, [where] { con << tOutput("$resource_fetcherror_unresolved", where); });
        return FetchFailed;
    case tHttpGet::BrokenOff:
        Say(download, [where] { con << tOutput("$resource_fetcherror_noheader", where); });
        return FetchFailed;
    case tHttpGet::Malformed:
        Say(download, [where] { con << tOutput("$resource_fetcherror_malformed", where); });
        return FetchFailed;
    }
    // the answer began in time: the body may take what is left
    http.SetDeadline(download->until);

    int status = http.Status();
    if (status != 200)
    {
        Say(download, [status] {
            if (status == 404)
                con << tOutput("$resource_fetcherror_404", status);
            else
                con << tOutput("$resource_fetcherror", status);
        });
        return FetchFailed;
    }

    // a body in an encoding this reader does not undo (compressed, or in
    // chunks) would be stored as it came, unreadable at every use
    std::string const encoding = http.Encoding();
    if (!encoding.empty())
    {
        tString const how(st_ColorCodesShown(encoding.c_str()));
        Say(download, [where, how] { con << tOutput("$resource_fetcherror_encoding", where, how); });
        return FetchFailed;
    }

    long long const most = tResourceManager::maxDownloadBytes;
    auto tooLarge = [where, most] { con << tOutput("$resource_fetcherror_toolarge", where, most); };
    tString const writePath(st_ColorCodesShown(download->writePath.c_str()));
    auto noWrite = [writePath] { con << tOutput("$resource_no_write", writePath); };
    long long expected = http.ContentLength();
    if (expected > most)
    {
        Say(download, tooLarge);
        return FetchFailed;
    }

    // the body goes to a temporary file first; only a complete download is
    // moved into place (by the main thread)
    bool inTheWay = false;
    FILE *f = OpenTemporary(download->tempPath, inTheWay);
    if (!f)
    {
        tString const temporary(st_ColorCodesShown(download->tempPath.c_str()));
        if (inTheWay)
            Say(download, [temporary, writePath] { con << tOutput("$resource_in_the_way", temporary, writePath); });
        else
            Say(download, noWrite);
        return FetchFailed;
    }

    long long total = 0;
    ssize_t failed = 0; // what ended the body, when it did not end well
    bool overBound = false;
    bool writeError = false;
    std::vector<char> buffer(tResourceManager::chunkSize);
    while (true)
    {
        ssize_t got = http.Read(buffer.data(), buffer.size());
        if (got < 0)
        {
            failed = got;
            break;
        }
        if (got == 0)
            break;
        // an answer that does not say how long it is ends at the bound
        if (got > most - total)
        {
            overBound = true;
            break;
        }
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), f) != static_cast<size_t>(got))
        {
            writeError = true;
            break;
        }
        total += got;
    }
    bool const brokenOff = failed == tHttpGet::readError || (failed == 0 && expected >= 0 && total != expected);
    bool const ok = !failed && !overBound && !writeError && !brokenOff;
    // (the file's lock ends with it: removed first)
    if (!ok)
        RemoveTemporary(download->tempPath);
    else if (std::fflush(f) != 0 || (written = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0)) < 0)
    {
        RemoveTemporary(download->tempPath);
        writeError = true;
    }
    if (std::fclose(f) != 0 && ok && !writeError)
    {
        DropWritten(download->tempPath, written);
        written = -1;
        writeError = true;
    }

    if (failed == tHttpGet::readTimedOut && download->stop)
        return FetchStopped;
    if (overBound)
        Say(download, tooLarge);
    else if (failed == tHttpGet::readTimedOut)
        Say(download, [where, deadline] { con << tOutput("$resource_fetcherror_timeout", where, deadline); });
    else if (failed == tHttpGet::readTooLong)
        Say(download, [where] { con << tOutput("$resource_fetcherror_toolong", where); });
    else if (writeError)
        Say(download, noWrite);
    // the connection broke off before the announced body arrived
    else if (brokenOff)
        Say(download, [where] { con << tOutput("$resource_fetcherror_incomplete", where); });
    else
        return FetchOk;
    return FetchFailed;
}

// Tries the sources in turn and hands the end to the main thread: the last
// thing the worker does with the download. The download's deadline bounds
// them all together; each source must begin its answer within its share of
// the time left (the time left divided among the sources still to try), so
// that one that never answers leaves the next its turn.
void RunDownload(tDownloadPtr const &download)
{
    tDownloadEvent end;
    end.end = tDownloadEvent::Failed;
    try
    {
        size_t const sources = download->urls.size();
        for (size_t i = 0; i < sources; ++i)
        {
            auto const left = download->until - std::chrono::steady_clock::now();
            if (download->stop)
            {
                end.end = tDownloadEvent::Stopped;
                break;
            }
            if (left <= std::chrono::steady_clock::duration::zero())
            {
                // (the last source's time was all gone: it said so)
                float const deadline = download->deadline;
                tString const where(st_ColorCodesShown(download->urls[i].c_str()));
                Say(download, [where, deadline] { con << tOutput("$resource_fetcherror_notried", where, deadline); });
                continue;
            }
            FetchResult result =
                Fetch(download->urls[i], download, left / static_cast<int>(sources - i), end.written);
            if (result == FetchOk)
                end.end = tDownloadEvent::Complete;
            else if (result == FetchStopped)
                end.end = tDownloadEvent::Stopped;
            if (result != FetchFailed)
                break;
        }
    }
    catch (std::exception &)
    {
        // (out of memory) the download fails; its file goes
        if (end.written >= 0)
            DropWritten(download->tempPath, end.written);
        else
            RemoveTemporary(download->tempPath);
        end.written = -1;
        end.end = tDownloadEvent::Failed;
    }
    download->Post(std::move(end));
}

void Forget(tDownloads &d, tDownloadPtr const &download)
{
    auto it = d.underWay.find(download->writePath);
    if (it != d.underWay.end() && it->second == download)
        d.underWay.erase(it);
}

// Hands waiting downloads to free workers (main thread). A worker is a
// thread of its own that holds nothing but its download.
void Dispatch()
{
    tDownloads &d = Downloads();
    while (static_cast<int>(d.running.size()) < tResourceManager::maxDownloads && !d.waiting.empty())
    {
        tDownloadPtr download = d.waiting.front();
        d.waiting.pop_front();
        download->state = tDownload::Running;
        d.running.push_back(download);
        try
        {
            std::thread([download] { RunDownload(download); }).detach();
        }
        catch (std::system_error &)
        {
            // no thread to be had: the download runs here
            RunDownload(download);
        }
    }
}

// Queues the download for a worker; its time starts now (main thread).
void Queue(tDownloads &d, tDownloadPtr const &download)
{
    download->state = tDownload::Waiting;
    download->until = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(download->deadline));
    d.underWay[download->writePath] = download;
    d.waiting.push_back(download);
}

// Moves a complete download into its place (main thread): only the file the
// worker wrote (written, open; let go of here), and only when it is usable;
// whether it did. Says what keeps it out. Something put at the temporary
// name meanwhile is left as it is: it is not the download's to move or
// remove.
bool MoveIntoPlace(tDownload const &job, int written)
{
    tString const place(st_ColorCodesShown(job.writePath.c_str()));
    // nobody asks for it any more: it may no longer be what is wanted
    char const *dropped = job.waiters <= 0 ? "$resource_download_dropped" : nullptr;
    // a copy that proved unusable gives way only to one that is usable (for
    // a map: one that passes every check that may refuse that map); the
    // check reads it by its name, so it is looked at before the check and
    // again just before the move
    if (!dropped && job.replacing && StillTheFileWritten(job.tempPath, written) &&
        !st_freshCopyUsable(job.tempPath.c_str(), job.name.c_str()))
        dropped = "$resource_broken_kept_unusable";
    if (!dropped && !StillTheFileWritten(job.tempPath, written))
    {
        // (what is there is not the file written: only let go of that)
        DropWritten(job.tempPath, written);
        con << tOutput("$resource_temporary_replaced", st_ColorCodesShown(job.tempPath.c_str()), place);
        return false;
    }
    if (!dropped && std::rename(job.tempPath.c_str(), job.writePath.c_str()) != 0)
        dropped = "$resource_no_write";
    if (dropped)
    {
        DropWritten(job.tempPath, written);
        con << tOutput(dropped, place);
        return false;
    }
    // (moved: nothing of it is left at the temporary name)
    DropWritten(job.tempPath, written);
    return true;
}

// The end of a download, on the main thread.
void Ended(tDownloads &d, tDownloadPtr const &download, tDownloadEvent const &event)
{
    d.running.erase(std::remove(d.running.begin(), d.running.end(), download), d.running.end());
    Forget(d, download);
    tDownload &job = *download;
    job.state = tDownload::Failed;
    tDownloadEvent::End const end = event.end;
    if (end == tDownloadEvent::Complete)
    {
        if (MoveIntoPlace(job, event.written))
        {
            con << "OK\n";
            if (job.replacing)
                con << tOutput("$resource_broken_replaced", st_ColorCodesShown(job.writePath.c_str()));
            job.state = tDownload::Done;
            job.path = tString(job.writePath.c_str());
        }
    }
    else if (end == tDownloadEvent::Stopped)
    {
        if (job.waiters > 0)
        {
            // asked for again after it was stopped for want of a waiter:
            // from the start once more, now that its worker let go
            job.stop = false;
            Queue(d, download);
        }
        else
            con << tOutput("$resource_download_dropped", st_ColorCodesShown(job.writePath.c_str()));
    }
    else if (job.replacing)
        con << tOutput("$resource_broken_kept_failed", st_ColorCodesShown(job.writePath.c_str()));
    // what it did not bring asked for nothing to stay (the folders of one
    // that brought its resource now hold it)
    if (job.state == tDownload::Failed)
        TakeBackFolders(d.underWay, job.madeFolders);
}

// Delivers what the workers handed over and starts waiting downloads
// (main thread).
void Deliver()
{
    tDownloads &d = Downloads();
    // (a copy: an end takes the download off the list)
    std::vector<tDownloadPtr> const running = d.running;
    for (tDownloadPtr const &download : running)
        for (tDownloadEvent const &event : download->Take())
        {
            if (event.message)
                event.message();
            if (event.end != tDownloadEvent::NotEnded)
                Ended(d, download, event);
        }
    Dispatch();
}

// Starts the download, or joins the one under way to the same place.
// name: the resource's; made: the folders made for it.
tDownloadPtr StartDownload(std::vector<tString> const &sources, tString const &writePath, bool replacing,
                           tString const &name, std::vector<std::string> const &made)
{
    tDownloads &d = Downloads();
    std::string const place(writePath.c_str());
    tDownloadPtr download;
    auto it = d.underWay.find(place);
    if (it != d.underWay.end())
    {
        download = it->second;
        ++download->waiters;
    }
    else
    {
        download = std::make_shared<tDownload>();
        download->writePath = place;
        download->tempPath = TemporaryPath(place);
        for (tString const &s : sources)
        {
            tString url = Trim(s);
            if (!url.Empty())
                download->urls.emplace_back(url.c_str());
        }
        download->deadline = tResourceManager::downloadDeadline;
        download->replacing = replacing;
        download->name = name.c_str();
        download->madeFolders = made;
        download->waiters = 1;
        Queue(d, download);
        // a recording replays the same only when nothing runs beside it
        if (tRecorder::IsRunning())
        {
            d.waiting.pop_back();
            download->state = tDownload::Running;
            d.running.push_back(download);
            RunDownload(download);
            Deliver();
            return download;
        }
    }
    Dispatch();
    return download;
}
} // namespace

bool st_UrlUnderRepository(tString const &url)
{
    return UnderRepository(url, tResourceManager::resRepoServer) ||
           UnderRepository(url, tResourceManager::resRepoClient);
}

namespace
{
// Where the resource is, or where it is to be fetched from (with a place
// to store it); "found" and "sources" both empty on failure. Prints why a
// resource cannot be had.
struct tResourcePlan
{
    tString found;
    std::vector<tString> sources;
    tString writePath;
    tString name;                         // as stored
    std::vector<std::string> madeFolders; // for the download
};

// The resource in the resource folders other than the download folder, as
// GetReadPath finds it (the most specific folder first): "" when none holds
// it as a readable file. These are the operator's own: links are followed.
tString FindElsewhere(tString const &path, tString const &downloads)
{
    tArray<tString> folders;
    tDirectories::Resource().Paths(folders);
    for (int i = folders.Len() - 1; i >= 0; --i)
    {
        if (folders[i] == downloads)
            continue;
        tString const full = folders[i] + "/" + path.c_str();
        struct stat st;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), R_OK) == 0)
            return full;
    }
    return tString();
}

// Makes the folders of the resource's place in the download folder: its
// path, or "" when they cannot be made. made: the folders made for it,
// outermost first (none are left when it fails).
tString MakePlace(tString const &path, tString const &downloads, std::vector<std::string> &made)
{
    std::string const full = std::string(downloads.c_str()) + "/" + path.c_str();
    std::vector<std::string> missing;
    for (size_t slash = full.find('/', 1); slash != std::string::npos; slash = full.find('/', slash + 1))
    {
        struct stat st;
        std::string const folder = full.substr(0, slash);
        if (lstat(folder.c_str(), &st) != 0 && errno == ENOENT)
            missing.push_back(folder);
    }
    tString const writePath = tDirectories::Resource().GetWritePath(path.c_str());
    for (std::string const &folder : missing)
    {
        struct stat st;
        if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            made.push_back(folder);
    }
    if (writePath.Empty())
        TakeBackFolders(Downloads().underWay, made);
    return writePath;
}

// unusable: the local copy that proved unusable, to be replaced by a fresh
// one (null: the resource is looked up as usual).
tResourcePlan PlanResource(char const *uri, char const *file, tString const *unusable)
{
    tResourcePlan plan;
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
        return plan;
    }
    if (path[0] == '/' || path[0] == '\\')
    {
        con << tOutput("$resource_abs_path");
        return plan;
    }
    // one resource, one name: "a//b/c" is "a/b/c", downloaded once and
    // stored once
    path = NormalisedPath(path);
    plan.name = path;

    // an unsafe name is neither looked up nor fetched (the check prints why)
    if (!tPath::IsValidPath(path.c_str()))
    {
        con << tOutput("$resource_no_writepath");
        return plan;
    }
    // (reachable only where hidden names are let through)
    if (IsTemporaryName(path))
    {
        con << tOutput("$resource_temporary_name", st_ColorCodesShown(path));
        return plan;
    }

    tString const downloads = tPathResource::GetDownloadDirectory();
    tString const copy = downloads + "/" + path.c_str();
    if (unusable)
    {
        // only a downloaded copy makes way for a fresh one; a file of the
        // other resource folders is the operator's own
        if (downloads.Empty() || unusable->Empty() || !(copy == *unusable))
            return plan;
    }
    else
    {
        plan.found = FindElsewhere(path, downloads);
        if (!plan.found.Empty())
            return plan;
    }
    // Only the download folder needs the name of a file: there a name that
    // ends in "/" or names no file is a folder's, which would stand in the
    // way of every resource inside it. The operator's own folders hold what
    // the operator put there, by whatever name it has.
    if (!NamesAFile(path.c_str()))
    {
        con << tOutput("$resource_no_file_part", st_ColorCodesShown(path));
        return plan;
    }
    // the download folder's copy, or its place: something else there stands
    // in the way of this resource alone, and the operator is told to remove it
    tPlace const place =
        downloads.Empty() ? tPlace() : LookAt(downloads.c_str(), path.c_str(), unusable != nullptr);
    if (place.kind == tPlace::InTheWay)
    {
        con << tOutput("$resource_in_the_way", st_ColorCodesShown(place.obstacle.c_str()), st_ColorCodesShown(copy));
        return plan;
    }
    if (place.kind == tPlace::File && !unusable)
    {
        plan.found = copy;
        return plan;
    }

    std::vector<tString> &sources = plan.sources;
    // a location written into the name is outside input: only repositories
    // the operator configured are trusted, each ";"-separated entry alone
    for (tString const &location : SplitSources(offered))
    {
        if (st_UrlUnderRepository(location))
            sources.push_back(location);
        else
            con << tOutput("$resource_url_refused", st_ColorCodesShown(location));
    }
    if (uri && *uri && tString(uri) != "0")
        for (tString const &location : SplitSources(tString(uri)))
            sources.push_back(location);
    // The resource path is never split: a ";" in a name must not turn the
    // rest of it into a download location. A "%" of the name is a character
    // of the file name, not the start of an escape: "%2e%2e" must not reach
    // the repository as ".." and climb out.
    tString urlPath = EscapePercent(path);
    if (tResourceManager::resRepoServer.VisibleLen() >= 2)
        sources.push_back(tResourceManager::resRepoServer + urlPath.c_str());
    if (tResourceManager::resRepoClient.VisibleLen() >= 2 &&
        tResourceManager::resRepoClient != tResourceManager::resRepoServer)
        sources.push_back(tResourceManager::resRepoClient + urlPath.c_str());

    // The download folders are made only now, for a resource that is really
    // to be fetched: a resource found where it is, or one there is nowhere
    // to fetch from, leaves nothing behind in the download directory (which
    // may be in a home the operator never meant the server to write to).
    if (!sources.empty())
    {
        plan.writePath = MakePlace(path, downloads, plan.madeFolders);
        if (plan.writePath.Empty())
        {
            con << tOutput("$resource_no_writepath");
            sources.clear();
            return plan;
        }
    }

    // one line for the outcome: fetched, or not to be had
    if (unusable)
        con << tOutput(sources.empty() ? "$resource_broken_kept" : "$resource_broken_refetch", st_ColorCodesShown(copy));
    else if (sources.empty())
        con << tOutput("$resource_not_cached_nowhere", st_ColorCodesShown(path));
    else
        con << tOutput("$resource_not_cached", st_ColorCodesShown(path));
    return plan;
}
} // namespace

tResourceFetch::tResourceFetch(char const *uri, char const *file)
{
    tResourcePlan plan = PlanResource(uri, file, nullptr);
    if (!plan.found.Empty())
        path_ = plan.found;
    else if (!plan.sources.empty())
        download_ = StartDownload(plan.sources, plan.writePath, false, plan.name, plan.madeFolders);
}

tResourceFetch::tResourceFetch(char const *uri, char const *file, tString const &unusable)
{
    tResourcePlan plan = PlanResource(uri, file, &unusable);
    if (!plan.sources.empty())
        download_ = StartDownload(plan.sources, plan.writePath, true, plan.name, plan.madeFolders);
}

bool tResourceFetch::Started() const
{
    return download_ != nullptr;
}

tResourceFetch::~tResourceFetch()
{
    if (!download_ || (download_->state != tDownload::Waiting && download_->state != tDownload::Running) ||
        --download_->waiters > 0)
        return;
    if (download_->state == tDownload::Running)
    {
        // its worker stops at its next read and lets go of it
        download_->stop = true;
        return;
    }
    // never started: it goes at once
    tDownloads &d = Downloads();
    d.waiting.erase(std::remove(d.waiting.begin(), d.waiting.end(), download_), d.waiting.end());
    Forget(d, download_);
    download_->state = tDownload::Failed;
    TakeBackFolders(d.underWay, download_->madeFolders);
}

bool tResourceFetch::Pending() const
{
    if (!download_)
        return false;
    Deliver();
    return download_->state == tDownload::Waiting || download_->state == tDownload::Running;
}

tString tResourceFetch::Path() const
{
    if (download_)
        return download_->state == tDownload::Done ? download_->path : tString();
    return path_;
}

bool tResourceFetch::Wait(bool (*keepWaiting)())
{
    if (!download_)
        return true;
    // No longer than one download's deadline, whatever runs it: the loop that
    // waits serves nobody meanwhile. A download given up on here stops when
    // this fetch lets go, unless somebody else waits for it.
    // (and a moment more, so that a source whose deadline passes at the
    // same time says so itself)
    auto const until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(download_->deadline + waitGrace));
    // (in slices: a download that waits for a worker gets one only when
    // another's end is delivered; and each slice's turn of the console
    // reads what a pipe holds, so a flood ahead of a QUIT is read at a
    // hundred pipes a second)
    while (Pending() && std::chrono::steady_clock::now() < until)
    {
        if (keepWaiting && !keepWaiting())
            return false;
        download_->AwaitEvent(std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
    }
    return true;
}

int tResourceManager::DownloadsUnderWay()
{
    tDownloads &d = Downloads();
    return static_cast<int>(d.running.size() + d.waiting.size());
}

void tResourceManager::DeliverDownloads()
{
    Deliver();
}

tString tResourceManager::locateResource(char const *uri, char const *file)
{
    tResourceFetch fetch(uri, file);
    fetch.Wait();
    return fetch.Path();
}

namespace
{
int st_unfinishedRemoved = 0;

// (st: the entry as it is, links not followed)
int RemoveIfUnfinished(char const *path, struct stat const *st, int kind, struct FTW *)
{
    if (kind == FTW_NS || !IsTemporaryName(tString(path)))
        return 0;
    if (kind == FTW_F && S_ISREG(st->st_mode))
    {
        // one that another server sharing the folder is writing is locked
        if (RemoveUnlocked(path, *st))
            ++st_unfinishedRemoved;
    }
    else
        con << tOutput("$resource_unfinished_in_the_way", st_ColorCodesShown(path));
    return 0;
}
} // namespace

int tResourceManager::RemoveUnfinishedDownloads()
{
    tString const downloads = tPathResource::GetDownloadDirectory();
    st_unfinishedRemoved = 0;
    // the folder's own tree only: links are not followed out of it
    if (!downloads.Empty())
        nftw(downloads.c_str(), &RemoveIfUnfinished, 16, FTW_PHYS);
    if (st_unfinishedRemoved > 0)
        con << tOutput("$resource_unfinished_removed", st_unfinishedRemoved, st_ColorCodesShown(downloads));
    return st_unfinishedRemoved;
}

FILE *tResourceManager::OpenRegularFile(tString const &path)
{
    // In the download folder no link is followed: what stands there may have
    // been put there since it was looked at. The operator's own folders may
    // lead elsewhere by a link. Neither waits on what is no regular file.
    tString const downloads = tPathResource::GetDownloadDirectory();
    std::string const folder = std::string(downloads.c_str()) + "/";
    std::string const p(path.c_str());
    bool const downloaded = !downloads.Empty() && p.compare(0, folder.size(), folder) == 0;
    int fd = downloaded ? OpenRegular(p, O_RDONLY) : open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int const flags = fcntl(fd, F_GETFL);
    FILE *f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 &&
                      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0
                  ? fdopen(fd, "r")
                  : nullptr;
    if (!f)
        close(fd);
    return f;
}

FILE *tResourceManager::openResource(char const *uri, char const *file)
{
    tString path = locateResource(uri, file);
    if (path.Empty())
        return nullptr;
    return OpenRegularFile(path);
}

namespace
{
// A file read as a stream, a piece at a time.
class tFileReader : public std::streambuf
{
public:
    explicit tFileReader(FILE *file) : file_(file) {}

protected:
    int_type underflow() override
    {
        size_t const got = std::fread(buffer_, 1, sizeof(buffer_), file_);
        if (got == 0)
            return traits_type::eof();
        setg(buffer_, buffer_, buffer_ + got);
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    FILE *file_;
    char buffer_[4096];
};

void RInclude(std::istream &s)
{
    // a resource comes from elsewhere: it may neither raise its own rights
    // nor start programs
    tCasaclPreventer preventer(true);

    tString file;
    s >> file;

    // the console is read while the download comes, so that QUIT ends the
    // wait (and the server) at once
    tResourceFetch fetch(nullptr, file.c_str());
    if (!fetch.Wait([] { return st_resourceWaitPass(); }))
    {
        // (the wait's turn says to give up only when the server quits)
        con << tOutput("$config_rinclude_quitting", st_ColorCodesShown(file));
        return;
    }
    tString path = fetch.Path();
    if (path.Empty())
    {
        con << tOutput("$config_rinclude_not_found", st_ColorCodesShown(file));
        return;
    }
    // read as a map is: a regular file, opened without waiting, and in the
    // download folder through no link
    FILE *opened = tResourceManager::OpenRegularFile(path);
    if (!opened)
    {
        con << tOutput("$config_rinclude_no_file", st_ColorCodesShown(file), st_ColorCodesShown(path));
        return;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> const closing(opened, &std::fclose);
    tFileReader reader(opened);
    std::istream in(&reader);
    tConfItemBase::LoadAll(in, false);
}

tConfItemFunc s_rinclude("RINCLUDE", &RInclude);
} // namespace
