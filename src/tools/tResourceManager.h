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

#include <cstdio>

#include "tString.h"

class tResourceManager
{
public:
    // The local path of the resource, downloading it when needed; "" on
    // failure. uri: an extra download source offered by the caller ("0" or
    // empty for none).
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

    // Seconds one download may take from connecting to its last byte; the
    // host loop waits for it, so no repository may hold the server longer.
    static float downloadDeadline;

    // The most bytes one download may bring (16 MiB): many times the largest
    // map the bounds of a map's work let through, small enough to cache and
    // parse; a larger answer, announced or not, is given up with an error.
    static constexpr long long maxDownloadBytes = 16LL << 20;
};

// Whether url lies under one of the configured repositories.
bool st_UrlUnderRepository(tString const &url);

#endif
