// The held lines' store: memory first, then a file of its own, in order and
// none lost; the file's folders (the temporary folder, then the var
// directory), a folder that cannot be made in or written, and its bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rHeldLines.h"
#include "tDirectories.h"
#include "support/temp_dir.h"

namespace
{
// A scratch folder, removed with everything in it.
struct Folder
{
    std::string path = vxtest::MakeTempFolder("vx_held_");
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The path a descriptor's file had (with " (deleted)" where it has none).
std::string FolderOf(int descriptor)
{
    char link[PATH_MAX + 1];
    ssize_t const size = readlink(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), link, PATH_MAX);
    return size > 0 ? std::string(link, static_cast<size_t>(size)) : std::string();
}

// A store that tries the folders given, and whose writes into the files of
// the folders named full fail once writtenBeforeFull bytes went there.
struct TestStore : public rHeldLines
{
    std::vector<std::string> folders;
    std::vector<std::string> full;
    long writtenBeforeFull = 0;

    explicit TestStore(std::vector<std::string> f) : folders(std::move(f)) {}
    std::vector<std::string> Candidates() const override { return folders; }
    ssize_t WriteAt(int descriptor, char const *data, size_t size, off_t at) override
    {
        for (std::string const &folder : full)
            if (FolderOf(descriptor).rfind(folder + "/", 0) == 0 && at + static_cast<off_t>(size) > writtenBeforeFull)
            {
                errno = ENOSPC;
                return -1;
            }
        return rHeldLines::WriteAt(descriptor, data, size, at);
    }
};

// Holds count lines of size bytes each ("<i> xxx..."); returns them.
std::vector<std::string> HoldLines(rHeldLines &store, int count, int size)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
    {
        std::string text = std::to_string(i) + " ";
        text.resize(static_cast<size_t>(size), 'x');
        tString line(text.c_str());
        store.Hold(line);
        lines.push_back(text);
    }
    return lines;
}

std::vector<std::string> TakeAll(rHeldLines &store)
{
    std::vector<std::string> taken;
    std::string line;
    while (!store.Empty() && store.Take(line))
        taken.push_back(line);
    return taken;
}

// The file is where it should be, without a name, the owner's alone.
void ExpectUnnamedIn(rHeldLines const &store, std::string const &folder)
{
    ASSERT_GE(store.FileDescriptor(), 0);
    struct stat status;
    ASSERT_EQ(fstat(store.FileDescriptor(), &status), 0);
    EXPECT_EQ(status.st_nlink, 0u);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(FolderOf(store.FileDescriptor()).rfind(folder + "/", 0), 0u) << FolderOf(store.FileDescriptor());
    EXPECT_NE(fcntl(store.FileDescriptor(), F_GETFD) & FD_CLOEXEC, 0);
    // nothing named is left in the folder
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}
} // namespace

// Lines beyond memory's count or bytes go to the file, and come back in
// order, all of them; memory keeps its bounds, and the file is emptied.
TEST(HeldLinesStore, LinesBeyondMemoryGoToTheFileAndComeBackInOrder)
{
    struct Case
    {
        char const *what;
        int lines;
        int size;
    } const cases[] = {
        {"none beyond memory", rHeldLines::maxLines, 16},
        {"short lines beyond the count", 10000, 16},
        {"long lines beyond the bytes", 7, 600000},
    };
    Folder temporary;
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.what);
        TestStore store({temporary.path});
        std::vector<std::string> const held = HoldLines(store, c.lines, c.size);
        EXPECT_EQ(store.Count(), c.lines);
        EXPECT_LE(store.InMemory(), rHeldLines::maxLines);
        EXPECT_LE(static_cast<long>(store.InMemory()) * c.size, long(rHeldLines::maxBytes));
        EXPECT_EQ(store.FileBytes() > 0, c.lines > store.InMemory());
        EXPECT_FALSE(store.Full());
        EXPECT_EQ(TakeAll(store), held);
        EXPECT_TRUE(store.Empty());
        EXPECT_EQ(store.FileBytes(), 0);
    }
}

// The file goes to the first folder that takes it: the temporary folder
// (TMPDIR, else /tmp), then the var directory. It has no name, and it is
// the owner's alone.
TEST(HeldLinesStore, TheFileFollowsTheTemporaryFolderAndTheVarDirectoryComesNext)
{
    Folder temporary, var;
    std::string const saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    tString const savedVar = tDirectories::GetVar();
    tDirectories::SetVar(tString(var.path.c_str()));
    setenv("TMPDIR", temporary.path.c_str(), 1);
    EXPECT_EQ(rHeldLines::Folders(), (std::vector<std::string>{temporary.path, var.path}));
    unsetenv("TMPDIR");
    EXPECT_EQ(rHeldLines::Folders(), (std::vector<std::string>{"/tmp", var.path}));
    setenv("TMPDIR", saved.c_str(), 1);
    tDirectories::SetVar(savedVar);

    Folder other;
    std::string const file = other.path + "/a file";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    struct Case
    {
        char const *what;
        std::string folder;
    } const cases[] = {
        {"a folder that takes it", temporary.path},
        {"a folder that does not exist", temporary.path + "/missing"},
        {"a file, not a folder", file},
    };
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.what);
        TestStore store({c.folder, var.path});
        std::vector<std::string> const held = HoldLines(store, 20000, 16);
        ExpectUnnamedIn(store, c.folder == temporary.path ? temporary.path : var.path);
        EXPECT_EQ(TakeAll(store), held);
    }
}

// A folder whose writes fail (full, or read-only) passes the lines written
// there on to the next folder, and none is lost.
TEST(HeldLinesStore, AFolderThatCannotBeWrittenPassesItsLinesOnAndNoneIsLost)
{
    Folder temporary, var;
    {
        SCOPED_TRACE("the temporary folder fills up while lines are taken");
        TestStore store({temporary.path, var.path});
        store.full = {temporary.path};
        store.writtenBeforeFull = 20 * rHeldLines::chunk;
        std::vector<std::string> held = HoldLines(store, 20000, 40);
        ExpectUnnamedIn(store, temporary.path);
        std::vector<std::string> taken;
        std::string line;
        for (int i = 0; i < 10000 && store.Take(line); ++i)
            taken.push_back(line);
        std::vector<std::string> const more = HoldLines(store, 20000, 40);
        held.insert(held.end(), more.begin(), more.end());
        ExpectUnnamedIn(store, var.path);
        EXPECT_FALSE(store.Full());
        std::vector<std::string> const rest = TakeAll(store);
        taken.insert(taken.end(), rest.begin(), rest.end());
        EXPECT_EQ(taken, held);
    }
    {
        SCOPED_TRACE("the temporary folder fills up before a line is taken");
        TestStore store({temporary.path, var.path});
        store.full = {temporary.path};
        store.writtenBeforeFull = 3 * rHeldLines::chunk;
        std::vector<std::string> const held = HoldLines(store, 20000, 40);
        ExpectUnnamedIn(store, var.path);
        EXPECT_EQ(TakeAll(store), held);
    }
}

// Where no folder takes the lines beyond memory, they stay in memory up to
// a piece (64 KiB) of their own bytes and one line more, however short
// they are: the lengths kept beside them do not count (5,000 console lines
// of 11 bytes fit, as the README says), and a line counts a byte at least. Only then is the store full; none
// is lost, and once it held nothing it tries the folders again.
TEST(HeldLinesStore, WithoutAFolderThePieceHoldsItsBytesOfLines)
{
    struct Case
    {
        char const *what;
        int size;
    } const cases[] = {
        {"empty lines (none comes from a reader: each counts a byte)", 0},
        {"lines of one byte", 1},
        {"console lines", 11},
        {"longer lines", 100},
        {"lines of a seventh of the piece", rHeldLines::chunk / 7},
    };
    Folder temporary, var;
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.what);
        TestStore store({temporary.path + "/missing", var.path});
        store.full = {var.path};
        std::vector<std::string> const held = HoldLines(store, rHeldLines::maxLines, 16);
        std::vector<std::string> beyond;
        long bytes = 0;
        while (!store.Full())
        {
            ASSERT_LT(bytes, 2L * rHeldLines::chunk);
            std::string text = std::to_string(beyond.size()) + " ";
            text.resize(static_cast<size_t>(c.size), 'x');
            store.Hold(tString(text.c_str()));
            beyond.push_back(text);
            bytes += std::max(c.size, 1);
        }
        EXPECT_GE(bytes, rHeldLines::chunk);
        EXPECT_LT(bytes - std::max(c.size, 1), rHeldLines::chunk);
        std::vector<std::string> all = held;
        all.insert(all.end(), beyond.begin(), beyond.end());
        EXPECT_EQ(TakeAll(store), all);
        // tried again: the var directory takes them now
        store.full.clear();
        std::vector<std::string> const again = HoldLines(store, 5000, 16);
        EXPECT_FALSE(store.Full());
        ExpectUnnamedIn(store, var.path);
        EXPECT_EQ(TakeAll(store), again);
    }
}

// The file holds its bound and one line more; then the store is full.
TEST(HeldLinesStore, TheFileIsBounded)
{
    Folder temporary;
    TestStore store({temporary.path});
    long const bound = 1 << 20;
    store.BoundFile(bound);
    std::vector<std::string> held;
    for (int i = 0; !store.Full(); ++i)
    {
        ASSERT_LT(i, 10000);
        std::vector<std::string> const one = HoldLines(store, 1, 50000);
        held.push_back(one[0]);
    }
    EXPECT_GE(store.FileBytes(), bound);
    EXPECT_LE(store.FileBytes(), bound + 50004);
    EXPECT_EQ(TakeAll(store), held);
    EXPECT_FALSE(store.Full());
}
