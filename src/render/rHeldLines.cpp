// The lines a console input holds during a wait: memory first, then a file.

#include "rHeldLines.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "tConsole.h"
#include "tDirectories.h"

namespace
{
// A file in folder that has no name from the start, or -1 (errno says why).
int OpenUnnamed(std::string const &folder)
{
    int const descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return descriptor;
    // a file system without unnamed files: named for an instant only
    std::string path = folder + "/vx-held-XXXXXX";
    int const named = mkostemp(&path[0], O_CLOEXEC);
    if (named >= 0)
        unlink(path.c_str());
    return named;
}

void Describe(std::string &into, std::string const &folder, int error)
{
    if (!into.empty())
        into += "; ";
    into += folder + ": " + std::strerror(error);
}
} // namespace

rHeldLines::rHeldLines() = default;

rHeldLines::~rHeldLines()
{
    if (file_ >= 0)
        close(file_);
}

std::vector<std::string> rHeldLines::Folders()
{
    std::vector<std::string> folders;
    char const *temporary = std::getenv("TMPDIR");
    folders.push_back(temporary && *temporary ? temporary : "/tmp");
    std::string const var = tDirectories::Var().WriteDirectory().c_str();
    if (!var.empty() && var != folders[0])
        folders.push_back(var);
    return folders;
}

std::vector<std::string> rHeldLines::Candidates() const
{
    return Folders();
}

ssize_t rHeldLines::WriteAt(int descriptor, char const *data, size_t size, off_t at)
{
    return pwrite(descriptor, data, size, at);
}

bool rHeldLines::Full() const
{
    // (without a file, the lines' own bytes count, not the lengths kept
    // beside them: a piece holds as many short lines as it says)
    return FileBytes() >= bound_ || (failed_ && outLineBytes_ >= chunk);
}

void rHeldLines::Hold(tString const &line)
{
    int const size = line.VisibleLen();
    if (fileLines_ == 0 && static_cast<int>(memory_.size()) < maxLines && memoryBytes_ + size <= maxBytes)
    {
        memoryBytes_ += size;
        memory_.emplace_back(line.c_str(), static_cast<size_t>(size));
        return;
    }
    uint32_t const length = static_cast<uint32_t>(size);
    out_.append(reinterpret_cast<char const *>(&length), sizeof(length));
    out_.append(line.c_str(), length);
    // (a line the reader holds has its newline: an empty one, which no
    // reader holds, counts a byte all the same, so that the piece's memory
    // stays bounded whatever it is given)
    outLineBytes_ += std::max(size, 1);
    ++fileLines_;
    if (static_cast<int>(out_.size()) >= chunk && !failed_)
        Flush();
}

bool sr_ReadExactly(int descriptor, char *into, size_t count, off_t at)
{
    size_t done = 0;
    while (done < count)
    {
        ssize_t const got = pread(descriptor, into + done, count - done, at + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool rHeldLines::WriteAll(int descriptor, char const *data, size_t size, off_t at, int &error)
{
    size_t done = 0;
    while (done < size)
    {
        ssize_t const put = WriteAt(descriptor, data + done, size - done, at + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
        {
            error = put < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

bool rHeldLines::Flush()
{
    // (the records count as written once all of them are: a write cut short
    // leaves them all in memory)
    if (file_ < 0 && !Move(0))
        return false;
    int error = 0;
    while (!WriteAll(file_, out_.data(), out_.size(), written_, error))
    {
        // the folder is full or read-only: the next one takes the records
        ++folder_;
        if (!Move(error))
            return false;
    }
    written_ += static_cast<long>(out_.size());
    out_.clear();
    outLineBytes_ = 0;
    return true;
}

bool rHeldLines::Move(int why)
{
    std::vector<std::string> const folders = Candidates();
    // what each folder tried answered
    std::string refused;
    if (why)
        Describe(refused, folders[folder_ - 1], why);
    for (; folder_ < folders.size(); ++folder_)
    {
        int const descriptor = OpenUnnamed(folders[folder_]);
        int error = errno;
        // the records written so far come along, from the oldest not taken
        bool moved = descriptor >= 0;
        long const live = written_ - readAt_;
        for (long at = 0; moved && at < live; at += chunk)
        {
            long const size = std::min(static_cast<long>(chunk), live - at);
            moved = ReadFile(readAt_ + at, size) &&
                    WriteAll(descriptor, in_.data() + (readAt_ + at - inAt_), static_cast<size_t>(size), at, error);
        }
        if (moved)
        {
            if (file_ >= 0)
                close(file_);
            file_ = descriptor;
            written_ = live;
            readAt_ = inAt_ = 0;
            std::string().swap(in_);
            if (!refused.empty())
                con << "Console lines held during a wait go to a file in " << folders[folder_].c_str() << " ("
                    << refused.c_str() << ").\n";
            return true;
        }
        if (descriptor >= 0)
            close(descriptor);
        Describe(refused, folders[folder_], error);
    }
    failed_ = true;
    con << "Console lines held during a wait beyond those held now stay unread: no folder takes the file that "
        << "would hold them (" << refused.c_str() << ").\n";
    return false;
}

bool rHeldLines::Take(std::string &line)
{
    if (!memory_.empty())
    {
        line.swap(memory_.front());
        memory_.pop_front();
        memoryBytes_ -= static_cast<int>(line.size());
        return true;
    }
    return TakeFromFile(line);
}

bool rHeldLines::ReadFile(long at, long size)
{
    if (at >= inAt_ && at + size <= inAt_ + static_cast<long>(in_.size()))
        return true;
    // a piece at a time, or the whole record when it is longer
    long const want = std::min(std::max(size, static_cast<long>(chunk)), written_ - at);
    if (want < size)
        return false;
    in_.resize(static_cast<size_t>(want));
    inAt_ = at;
    if (!sr_ReadExactly(file_, &in_[0], in_.size(), at))
    {
        in_.clear();
        return false;
    }
    return true;
}

bool rHeldLines::TakeFromFile(std::string &line)
{
    // a record lies whole in the file or whole among those not written
    uint32_t size = 0;
    char const *record = nullptr;
    if (readAt_ < written_)
    {
        if (ReadFile(readAt_, sizeof(size)))
        {
            std::memcpy(&size, in_.data() + (readAt_ - inAt_), sizeof(size));
            if (size <= static_cast<uint32_t>(maxLineLength) && ReadFile(readAt_, sizeof(size) + size))
                record = in_.data() + (readAt_ - inAt_);
        }
    }
    else if (End() - readAt_ >= static_cast<long>(sizeof(size)))
    {
        record = out_.data() + (readAt_ - written_);
        std::memcpy(&size, record, sizeof(size));
        if (End() - readAt_ < static_cast<long>(sizeof(size) + size))
            record = nullptr;
    }
    if (!record)
    {
        Drop("could not be read back");
        return false;
    }
    line.assign(record + sizeof(size), size);
    readAt_ += static_cast<long>(sizeof(size) + size);
    if (--fileLines_ == 0)
        Drop(nullptr);
    return true;
}

void rHeldLines::Drop(char const *why)
{
    if (why)
        con << "Console lines lost: " << fileLines_ << " held during a wait " << why << ".\n";
    readAt_ = written_ = inAt_ = 0;
    fileLines_ = 0;
    std::string().swap(out_);
    outLineBytes_ = 0;
    std::string().swap(in_);
    // the file is emptied, not closed: the next wait may need it again;
    // after a failure the folders are tried afresh
    if (failed_ || (file_ >= 0 && ftruncate(file_, 0) != 0))
    {
        if (file_ >= 0)
            close(file_);
        file_ = -1;
        folder_ = 0;
        failed_ = false;
    }
}
