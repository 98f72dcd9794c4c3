// Durable replacement of small files (ban list, user configuration).

#include "tDurableFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool WriteAll(int fd, std::string const &contents)
{
    size_t done = 0;
    while (done < contents.size())
    {
        ssize_t w = write(fd, contents.data() + done, contents.size() - done);
        if (w > 0)
            done += static_cast<size_t>(w);
        else if (w < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

bool Sync(int fd)
{
    while (fsync(fd) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// The directory that holds path ("." for a bare name).
std::string DirectoryOf(std::string const &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool SyncDirectory(std::string const &directory)
{
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = Sync(fd);
    // file systems that cannot flush a directory say so with EINVAL; there
    // the rename is as durable as it gets
    if (!ok && errno == EINVAL)
        ok = true;
    close(fd);
    return ok;
}
} // namespace

tString tDurableFile::Temporary(tString const &path)
{
    return path + ".tmp";
}

void tDurableFile::RemoveStale(tString const &path)
{
    if (path.Empty())
        return;
    tString temporary = Temporary(path);
    std::remove(temporary.c_str());
}

bool tDurableFile::Replace(tString const &path, std::string const &contents, bool ownerOnly)
{
    if (path.Empty())
        return false;
    std::string const target(path.c_str());
    std::string const temporary(Temporary(path).c_str());

    // a stale temporary file may carry another owner's mode: start afresh
    unlink(temporary.c_str());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0)
        return false;

    bool ok = WriteAll(fd, contents) && Sync(fd);
    if (close(fd) != 0 && errno != EINTR)
        ok = false;
    if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        unlink(temporary.c_str());
        return false;
    }
    return SyncDirectory(DirectoryOf(target));
}
