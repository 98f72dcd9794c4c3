// Durable replacement of a file: contents, modes, failures that leave the
// old file alone, and stale temporary files.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tDirectories.h"
#include "tDurableFile.h"
#include "support/temp_dir.h"

namespace
{
class DurableFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = vxtest::MakeTempFolder("vx-durable-");
        // A fatal failure in SetUp() makes gtest skip the test body. Otherwise Path() would turn
        // an empty dir_ into "/bans.txt" and the test would write at the root.
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string Path(std::string const &name) const { return dir_ + "/" + name; }
    // A missing file reads as "", just like an empty one, so a test that expects "" has to ask
    // Exists() as well.
    static std::string Read(std::string const &path)
    {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static void Write(std::string const &path, std::string const &text)
    {
        std::ofstream f(path);
        f << text;
    }
    static bool Exists(std::string const &path) { return access(path.c_str(), F_OK) == 0; }
    // Gives -1 when stat() fails, which equals no permission mode.
    static int Mode(std::string const &path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    }
    std::string dir_;
};
} // namespace

TEST_F(DurableFile, ReplacesTheFileAndLeavesNoTemporaryBehind)
{
    std::string const path = Path("bans.txt");
    EXPECT_EQ(std::string(tDurableFile::Temporary(tString(path.c_str())).c_str()), path + ".tmp");

    // created, then replaced; a stale temporary file of another mode is no obstacle
    ASSERT_TRUE(tDurableFile::Replace(tString(path.c_str()), "first\n"));
    // The leftover gets mode 0400, which denies writing even to its owner, so simply opening it
    // for writing would fail unless run as root.
    Write(path + ".tmp", "half a fi");
    chmod((path + ".tmp").c_str(), 0400);
    ASSERT_TRUE(tDurableFile::Replace(tString(path.c_str()), "second\nline\n"));
    EXPECT_EQ(Read(path), "second\nline\n");
    EXPECT_FALSE(Exists(path + ".tmp"));

    // an empty list is a valid file too
    ASSERT_TRUE(tDurableFile::Replace(tString(path.c_str()), ""));
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(Read(path), "");
}

TEST_F(DurableFile, OwnerOnlyFilesAreCreatedSoOthersFollowTheUmask)
{
    // With 022 a new file of mode 0666 becomes 0644. The calls before the mask is put back are
    // EXPECTs, so it is restored even if one fails.
    mode_t previous = umask(022);
    std::string const open = Path("open.txt"), secret = Path("user.cfg");
    Write(secret, "old\n");
    // Readable by others on purpose: the old mode must not carry over to the replacement.
    chmod(secret.c_str(), 0644);
    EXPECT_TRUE(tDurableFile::Replace(tString(open.c_str()), "x\n"));
    EXPECT_TRUE(tDurableFile::Replace(tString(secret.c_str()), "PASSWORD_HASH x\n", true));
    umask(previous);
    EXPECT_EQ(Mode(open), 0644);
    EXPECT_EQ(Mode(secret), 0600) << "never readable by others, not even for a moment";
}

TEST_F(DurableFile, AFailedReplacementLeavesTheOldFileAndNoTemporary)
{
    struct Case
    {
        char const *what;
        std::string target;
    };
    // a target that is a non-empty directory cannot be renamed over
    mkdir(Path("taken").c_str(), 0700);
    Write(Path("taken/inside"), "keep\n");
    // The rows fail at different stages: in a missing directory the temporary file cannot be made
    // at all, while next to "taken" it can, and has to be removed once the rename fails.
    Case const cases[] = {
        {"missing directory", Path("nowhere/bans.txt")},
        {"directory in the way", Path("taken")},
        {"no name", std::string()},
    };
    for (Case const &c : cases)
    {
        EXPECT_FALSE(tDurableFile::Replace(tString(c.target.c_str()), "new\n")) << c.what;
        // For an empty target the name would be a bare ".tmp" in the working directory, outside
        // this test's folder.
        if (!c.target.empty())
        {
            EXPECT_FALSE(Exists(c.target + ".tmp")) << c.what;
        }
    }
    EXPECT_EQ(Read(Path("taken/inside")), "keep\n");
}

TEST_F(DurableFile, StaleTemporaryFilesAreRemovedThroughTheVarPath)
{
    tDirectories::SetVar(tString(dir_.c_str()));
    Write(Path("user.cfg"), "complete\n");
    Write(Path("user.cfg.tmp"), "cut sh");
    // Takes the real name and removes only the ".tmp" next to it.
    tDirectories::Var().RemoveStaleTemporary("user.cfg");
    EXPECT_FALSE(Exists(Path("user.cfg.tmp")));
    EXPECT_EQ(Read(Path("user.cfg")), "complete\n");
    tDirectories::Var().RemoveStaleTemporary("bans.txt");  // none there: nothing happens

    ASSERT_TRUE(tDirectories::Var().Replace("bans.txt", "1.2.3.4 60 (0 0 0 0) x\n"));
    EXPECT_EQ(Read(Path("bans.txt")), "1.2.3.4 60 (0 0 0 0) x\n");
}
