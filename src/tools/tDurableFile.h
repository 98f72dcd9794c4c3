#ifndef VX_TDURABLEFILE_H
#define VX_TDURABLEFILE_H

// Replacing a file so that a crash or a power cut at any moment leaves
// either the old file or the new one, complete: the new contents go to a
// temporary file beside it ("<path>.tmp"), which is flushed to disk, renamed
// over the old file, and then the directory is flushed as well. Only after
// that does the caller go on (and, say, confirm a ban on the console).

#include <string>

#include "tString.h"

class tDurableFile
{
public:
    // Replaces path with contents. ownerOnly creates the file readable and
    // writable by its owner only; otherwise the process's umask applies.
    // False when a step failed: the old file is then left as it was and no
    // temporary file remains (except when only the final directory flush
    // failed, after which the new file is in place but perhaps not yet on
    // disk).
    static bool Replace(tString const &path, std::string const &contents, bool ownerOnly = false);

    // The temporary file used while path is replaced.
    static tString Temporary(tString const &path);

    // Removes the temporary file of path that an interrupted replacement
    // left behind, if there is one.
    static void RemoveStale(tString const &path);
};

#endif
