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
// - a download is written to a temporary file and renamed into place only
//   when the whole body arrived, so no truncated resource is ever used;
// - a download has an overall deadline (downloadDeadline): a repository that
//   trickles its answer is given up with an error naming the resource;
// - a download has a size bound (maxDownloadBytes): an answer announcing
//   more is not read, one sending more without saying so is cut off there.
//
// Threads: a download runs on a worker thread (at most maxDownloads at once,
// more wait for a worker), beside the main thread's host loop; one the
// caller blocks for (locateResource) runs on the caller's thread. The worker
// touches nothing but its own download; it hands its console messages and
// its end to the main thread through a locked queue that a deferred call
// drains, and only there is a complete download moved into place. While the
// debug recorder records or plays back, a download runs at once on the main
// thread instead, so that a recording replays the same. One resource is
// downloaded once at a time: asking for it again while it downloads waits
// for the same download. A download that nobody waits for any more tries no
// further source, and what it brings is thrown away. At the end of the
// program the downloads still running are cancelled and waited for, and
// their temporary files removed.

#include <cstdio>
#include <memory>

#include "tString.h"

struct tDownload;

// One resource asked for on the main thread without waiting for its
// download: while Pending(), the caller keeps its loop serving (deferred
// calls included, which deliver the end of the download) and asks again.
class tResourceFetch
{
public:
    // Looks the resource up as tResourceManager::locateResource does and
    // starts its download when it is missing (main thread). here: the
    // caller waits for it at once (Wait), so it runs on the caller's thread
    // unless a worker runs it already.
    tResourceFetch(char const *uri, char const *file, bool here = false);
    // A download still running is no longer waited for by this fetch.
    ~tResourceFetch();
    tResourceFetch(tResourceFetch const &) = delete;
    tResourceFetch &operator=(tResourceFetch const &) = delete;

    // Whether the download has not ended yet.
    bool Pending() const;
    // The local path: "" while pending and on failure.
    tString Path() const;
    // Blocks until the download ended (main thread; nothing is served),
    // or, for one a worker runs, until its deadlines passed.
    void Wait();

private:
    std::shared_ptr<tDownload> download_;
    tString path_;
};

class tResourceManager
{
public:
    // The local path of the resource, downloading it when needed and
    // blocking until the download ends; "" on failure. uri: an extra
    // download source offered by the caller ("0" or empty for none).
    static tString locateResource(char const *uri, char const *file);

    // The resource opened for reading, or null.
    static FILE *openResource(char const *uri, char const *file);

    // The repository the server announces ("RESOURCE_REPOSITORY_SERVER",
    // registered by the game settings) and the one this process prefers
    // ("RESOURCE_REPOSITORY_CLIENT"). Each is a URL prefix: the download URL
    // of a resource is the repository immediately followed by its path.
    static tString resRepoServer;
    static tString resRepoClient;

    // Bytes copied per read of a download.
    static const int chunkSize = 10000;

    // Seconds one download may take from connecting to its last byte: the
    // round waits for a map's download, so no repository may hold a round
    // longer (per source tried).
    static float downloadDeadline;

    // Downloads running on workers at once; more wait for a worker.
    static constexpr int maxDownloads = 4;

    // Downloads started and not yet ended, waiting ones included (main
    // thread; tests).
    static int DownloadsUnderWay();

    // The most bytes one download may bring (16 MiB): many times the largest
    // map the bounds of a map's work let through, small enough to cache and
    // parse; a larger answer, announced or not, is given up with an error.
    static constexpr long long maxDownloadBytes = 16LL << 20;
};

// Whether url lies under one of the configured repositories.
bool st_UrlUnderRepository(tString const &url);

#endif
