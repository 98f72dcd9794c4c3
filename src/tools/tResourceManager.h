#ifndef VX_TRESOURCEMANAGER_H
#define VX_TRESOURCEMANAGER_H

// Resources: shared data files (maps above all) named by a relative resource
// path such as "Anonymous/polygon/regular/square-1.0.1.vxmap.xml". A resource
// missing from every resource directory is fetched over HTTP from a resource
// repository and stored in the download directory, so the next request finds
// it locally.
//
// Safety rules kept by the fetcher:
// - the resource path passes the same path check as any local file name;
// - a download location written into a resource name, "path(URL)", is only
//   followed when it lies under one of the configured repositories;
// - a resource has one name: runs of "/" in it count as one, so two
//   spellings of one map share one download and one file;
// - a resource's name names a file ("name.ext"): one that ends in "/" or
//   names no file is a folder's, refused before anything is made or
//   fetched;
// - in the download folder only regular files are opened or removed, never
//   through a link and never waiting (on a FIFO, say); whatever else stands
//   at a resource's place or its temporary name, or is no folder where one
//   is needed, is named in a line that says to remove it, and that
//   resource alone is refused;
// - the folders made for a download that brings nothing are removed again
//   (those still empty);
// - a download is written to a temporary file (a hidden name beside its
//   place, ".name.download", which no resource can have) and renamed into
//   place only when the whole body arrived, so no truncated resource is
//   ever used; what a killed process left unfinished is removed at the next
//   start (RemoveUnfinishedDownloads);
// - a download has one overall deadline (downloadDeadline) for all its
//   sources together: a repository that trickles its answer is given up
//   with an error naming the resource; a source that has not begun to
//   answer within its share of the time left (divided among the sources
//   still to try) is left for the next;
// - a download has a size bound (maxDownloadBytes): an answer announcing
//   more is not read, one sending more without saying so is cut off there.
//
// Threads: a download runs on a worker thread of its own (at most
// maxDownloads at once, more wait for a worker), beside the main thread's
// host loop. A download is one object its worker and the main thread share
// (counted: whoever lets go last frees it); the worker touches nothing
// else. It posts its console messages and its end into the download's own
// small queue, whose lock either side holds only to add or take an event,
// and the main thread collects them when it polls (DeliverDownloads, and
// every look at a pending fetch); only there is a complete download moved
// into place. So no worker ever waits for the main thread, whatever the
// main thread runs, and the main thread never waits for a worker beyond a
// bound. While the debug recorder records or plays back, a download runs
// at once on the main thread instead, so that a recording replays the
// same. One resource is downloaded once at a time: asking for it again
// while it downloads waits for the same download. A download that nobody
// waits for any more is stopped at its next read (within a tenth of a
// second), frees its worker and keeps nothing. At the end of the program
// the downloads still running are stopped and given half a second to
// remove their temporary files; a worker that cannot stop at once (its
// host name lookup in the system resolver) ends by itself later, holding
// nothing but its own download.

#include <cstdio>
#include <memory>

#include "tHook.h"
#include "tString.h"

struct tDownload;

// One resource asked for on the main thread without waiting for its
// download: while Pending(), the caller keeps its loop serving and asks
// again (each look delivers what the workers handed over).
class tResourceFetch
{
public:
    // Looks the resource up as tResourceManager::locateResource does and
    // starts its download when it is missing (main thread).
    tResourceFetch(char const *uri, char const *file);
    // The resource was found at unusable and proved unusable (a map that
    // fails to load): when that is its downloaded copy and a source is at
    // hand, a fresh copy is fetched to a temporary file and replaces it
    // only once it arrived whole and proved usable (st_freshCopyUsable);
    // otherwise the copy stays. Either way a
    // console line says what is done (nothing for a file of the other
    // resource folders, which is the operator's own).
    tResourceFetch(char const *uri, char const *file, tString const &unusable);
    // A download still running is no longer waited for by this fetch; one
    // nobody waits for any more is stopped.
    ~tResourceFetch();
    tResourceFetch(tResourceFetch const &) = delete;
    tResourceFetch &operator=(tResourceFetch const &) = delete;

    // Whether a download was started (or joined).
    bool Started() const;
    // Whether the download has not ended yet.
    bool Pending() const;
    // The local path: "" while pending and on failure.
    tString Path() const;
    // Blocks until the download ended, at most one download deadline
    // (main thread; nothing is served meanwhile but what keepWaiting does,
    // called every twentieth of a second). False when keepWaiting ended it.
    bool Wait(bool (*keepWaiting)() = nullptr);

private:
    std::shared_ptr<tDownload> download_;
    tString path_;
};

class tResourceManager
{
public:
    // The local path of the resource, downloading it when needed and
    // blocking until the download ends, at most one download deadline; ""
    // on failure. uri: an extra
    // download source offered by the caller ("0" or empty for none).
    static tString locateResource(char const *uri, char const *file);

    // The resource opened for reading, or null.
    static FILE *openResource(char const *uri, char const *file);

    // The file at path (one a lookup found) opened for reading, or null when
    // it is no regular file; never waits (on a FIFO, say).
    static FILE *OpenRegularFile(tString const &path);

    // Removes what downloads of an earlier run left unfinished (the
    // temporary files of a process that was killed) from the download
    // folder, with a console line; files another process is still writing
    // stay, and so does anything at such a name that is no regular file
    // (with a line that says to remove it). Called once at start-up. The
    // count removed.
    static int RemoveUnfinishedDownloads();

    // The repository the server announces ("RESOURCE_REPOSITORY_SERVER",
    // registered by the game settings) and the one this process prefers
    // ("RESOURCE_REPOSITORY_CLIENT"). Each is a URL prefix: the download URL
    // of a resource is the repository immediately followed by its path.
    static tString resRepoServer;
    static tString resRepoClient;

    // Bytes copied per read of a download.
    static const int chunkSize = 10000;

    // Seconds one download may take from its start to its last byte,
    // whatever sources it tries: the round waits for a map's download, so
    // no repository may hold a round longer.
    static float downloadDeadline;

    // Downloads running on workers at once; more wait for a worker.
    static constexpr int maxDownloads = 4;

    // Downloads started and not yet ended, waiting ones included (main
    // thread; tests).
    static int DownloadsUnderWay();

    // Prints what the workers said, ends the downloads that ended and hands
    // waiting ones to free workers (main thread, each pass of a host loop).
    static void DeliverDownloads();

    // The most bytes one download may bring (16 MiB): many times the largest
    // map the bounds of a map's work let through, small enough to cache and
    // parse; a larger answer, announced or not, is given up with an error.
    static constexpr long long maxDownloadBytes = 16LL << 20;
};

// One turn of the console while a console command ("RINCLUDE") waits for
// its download: reads console input, so that QUIT is seen (the other lines
// are held and run after the include); false when the program quits (the
// wait ends). Registered by the game.
extern tHook<bool()> st_resourceWaitPass;

// Whether the fresh copy at path of the resource name (a download's
// temporary file), fetched to replace a downloaded copy that proved
// unusable, is usable itself: only then does it replace that copy. For a
// map: whether it loads as a map. It says its verdict alone and leaves the
// program as it found it (no setting changed, nobody waited for), as it
// runs beside the game. Registered by the game.
extern tHook<bool(char const *path, char const *name)> st_freshCopyUsable;

// Whether url lies under one of the configured repositories.
bool st_UrlUnderRepository(tString const &url);

#endif
