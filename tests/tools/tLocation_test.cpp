// Executable location, prefix relocation and the discovery of the default
// data and configuration directories.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tDirectories.h"
#include "tLocation.h"
#include "tString.h"
#include "tools/test_support.h"

namespace
{

std::string Take(char *p)
{
    if (!p)
        return "<none>";
    std::string s(p);
    free(p);
    return s;
}

// Puts the process-wide directory settings back to their starting values. The tests call it before
// a discovery, so that an earlier result cannot pass for a new one, and once more at their end, so
// that later tests do not inherit temporary paths. The data directory "." has one character, which
// discovery treats as not given.
void ResetDirectories()
{
    tDirectories::SetData(".");
    tDirectories::SetConfig("");
    tDirectories::SetUserData("");
    tDirectories::SetIncludedResource("");
}
} // namespace

TEST(BinReloc, PathHelpers)
{
    struct Case
    {
        char const *path, *dir, *prefix;
    };
    // The directory is what stands before the last slash, and the prefix drops one more component:
    // "/opt/x/bin/prog" gives "/opt/x/bin" and then "/opt/x". When nothing is left to drop, as
    // with "/prog" or "a/b", the prefix is "/". A path without a slash has the directory "." and
    // is returned unchanged as its own prefix.
    Case const cases[] = {
        {"/usr/bin/prog", "/usr/bin", "/usr"},
        {"/opt/x/bin/prog", "/opt/x/bin", "/opt/x"},
        {"/bin/prog", "/bin", "/"},
        {"/prog", "/", "/"},
        {"prog", ".", "prog"},
        {"a/b", "a", "/"},
    };
    for (Case const &c : cases)
    {
        EXPECT_EQ(Take(br_extract_dir(c.path)), c.dir) << c.path;
        EXPECT_EQ(Take(br_extract_prefix(c.path)), c.prefix) << c.path;
    }
    // A null operand of br_strcat counts as an empty string, whichever side it is on.
    EXPECT_EQ(Take(br_strcat("ab", nullptr)), "ab");
    EXPECT_EQ(Take(br_strcat(nullptr, "cd")), "cd");
    // The count is an upper limit: 3 cuts "abcdef" to "abc", while 10 on a two-character string
    // yields just those two characters.
    EXPECT_EQ(Take(br_strndup("abcdef", 3)), "abc");
    EXPECT_EQ(Take(br_strndup("ab", 10)), "ab");

    // Null arguments are reported on stderr and answered with null. The capture keeps the two
    // expected reports out of the test output and makes their exact text available for the checks.
    testing::internal::CaptureStderr();
    EXPECT_EQ(br_extract_dir(nullptr), nullptr);
    EXPECT_EQ(br_locate(nullptr), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("** BinReloc (br_extract_dir): assertion path != (char *) NULL failed\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("** BinReloc (br_locate): assertion symbol != NULL failed\n"), std::string::npos) << err;
}

TEST(BinReloc, LocateReadsTheMemoryMap)
{
    TempDir t;
    std::string maps = t.Path() + "/maps";
    // The text follows the layout of /proc/self/maps, so the lookup can be tested with known
    // addresses. The lines cover a writable mapping, a deleted executable whose suffix must be cut
    // off, a bracketed name that is not a path, and a path containing a space.
    t.Write("maps",
            "00400000-00410000 r-xp 00000000 08:01 1 /opt/a/bin/first\n"
            "00410000-00420000 rw-p 00000000 08:01 1 /opt/a/bin/writable\n"
            "00420000-00430000 r--p 00000000 08:01 2 /opt/b/bin/prog (deleted)\n"
            "00430000-00440000 r-xp 00000000 00:00 0 [vdso]\n"
            "00440000-00450000 r--p 00000000 08:01 3 /opt/c/bin/with space\n");
    struct Case
    {
        std::uintptr_t address;
        char const *path;
    };
    // Ranges include their start and exclude their end. 0x0040ffff is the last byte of the first
    // mapping and still finds it, while 0x00450000 is one past the last mapping and finds nothing.
    Case const cases[] = {
        {0x00400000, "/opt/a/bin/first"},
        {0x0040ffff, "/opt/a/bin/first"},
        {0x00415000, "<none>"}, // writable mappings do not count
        {0x00425000, "/opt/b/bin/prog"},
        {0x00435000, "<none>"}, // no path
        {0x00445000, "/opt/c/bin/with space"},
        {0x00450000, "<none>"},
    };
    for (Case const &c : cases)
        EXPECT_EQ(Take(br_locate_in(maps.c_str(), reinterpret_cast<void *>(c.address))), c.path) << std::hex
                                                                                                   << c.address;

    // an unreadable map asks the fallback
    br_set_locate_fallback_func([](void *, void *data) { return strdup(static_cast<char const *>(data)); },
                                const_cast<char *>("/fallback/bin/x"));
    // The second argument given at registration comes back as the callback's data, here the path
    // to return. The callback duplicates it because Take frees the result.
    EXPECT_EQ(Take(br_locate_in((t.Path() + "/missing").c_str(), reinterpret_cast<void *>(1))), "/fallback/bin/x");
    // Removing the fallback shows that the same lookup then yields null, and it keeps the
    // process-wide hook from answering for later tests.
    br_set_locate_fallback_func(nullptr, nullptr);
    EXPECT_EQ(Take(br_locate_in((t.Path() + "/missing").c_str(), reinterpret_cast<void *>(1))), "<none>");

    // this process: the address of a function of this test names this test's executable
    char self[4096] = {0};
    // readlink does not add a terminator. The zero-filled buffer and the byte held back from the
    // size guarantee one.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(Take(br_locate(reinterpret_cast<void *>(&Take))), self);
}

TEST(BinReloc, ThreadLocalStoreKeepsOneString)
{
    // The store takes over the heap string it is given and hands back a pointer to it. That
    // pointer is valid until the next call, so a must not be read once b has been set.
    char const *a = br_thread_local_store(strdup("first"));
    EXPECT_STREQ(a, "first");
    char const *b = br_thread_local_store(strdup("second")); // frees "first"
    EXPECT_STREQ(b, "second");
}

TEST(Prefix, ComputedFromTheExecutablesDirectory)
{
    TempDir t;
    t.Write("build/Makefile");
    t.Write("ninja/build.ninja");
    t.Write("plain/prog");
    struct Case
    {
        std::string exe;
        std::string prefix; // "<build>" when the build directory is detected
        bool relocationError;
    };
    // The expected prefix is the executable's directory without its last four characters, the
    // length of "/bin". "/usr/bin" gives "/usr" and "/bin" gives an empty prefix, but "/opt/x"
    // gives "/o", which is why that case also expects the relocation error. An empty path or one
    // without a slash falls back to "/usr" silently.
    Case const cases[] = {
        {"/opt/x/bin/prog", "/opt/x", false},
        {"/usr/bin/prog", "/usr", false},
        {"", "/usr", false},
        {"prog", "/usr", false},
        {"/bin/prog", "", false},
        {"/opt/x/prog", "/o", true},
        {t.Path() + "/plain/prog", t.Path() + "/p", true},
        {t.Path() + "/build/prog", "<build>", false},
        {t.Path() + "/ninja/prog", "<build>", false},
    };
    for (Case const &c : cases)
    {
        testing::internal::CaptureStderr();
        std::string got;
        try
        {
            // A Makefile or build.ninja beside the executable makes the computation throw instead
            // of returning a prefix. The handler maps this to "<build>", and because it sits
            // inside the capture, stderr is collected on both ways out.
            got = S(st_ComputePrefix(c.exe.c_str()));
        }
        catch (tRunningInBuildDirectory const &)
        {
            got = "<build>";
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.prefix) << c.exe;
        if (c.relocationError)
        {
            std::string dir = c.exe.substr(0, c.exe.rfind('/'));
            EXPECT_EQ(err.compare(0, 7, "Error: "), 0) << err;
            EXPECT_NE(err.find("Relocation error. The binary was supposed to be installed into /usr/bin and found "
                               "itself in " +
                               dir + " and could not find out what this means for the prefix /usr.\n"),
                      std::string::npos)
                << err;
        }
        else
            EXPECT_EQ(err, "") << c.exe;
    }
}

// Runs discovery four times over one temporary tree: complete, without its own configuration
// directory, from a place where nothing is installed, and with the data directory already set. The
// order matters, since the second run depends on files changed after the first.
TEST(Prefix, DiscoveryFindsAnInstalledTree)
{
    TempDir t;
    std::string const prefix = t.Path() + "/opt/x";
    std::string const data = prefix + "/share/games/velmorix-wip-dedicated";
    std::string const conf = prefix + "/etc/games/velmorix-wip-dedicated";
    t.Write("opt/x/share/games/velmorix-wip-dedicated/language/english_base.txt");
    t.Write("opt/x/etc/games/velmorix-wip-dedicated/settings.cfg");
    t.Write("opt/x/bin/velmorix-dedicated");

    ResetDirectories();
    st_DiscoverDirectoriesFor((prefix + "/bin/velmorix-dedicated").c_str());
    EXPECT_EQ(S(GetPrefix()), prefix);
    EXPECT_EQ(S(tDirectories::GetData()), data);
    EXPECT_EQ(S(tDirectories::GetConfig()), conf);
    // Relocation swaps a leading "/usr" for the discovered prefix and leaves paths outside it,
    // such as "/var/x", as they are.
    EXPECT_EQ(S(st_RelocatePath("/usr/share/x")), prefix + "/share/x");
    EXPECT_EQ(S(st_RelocatePath("/var/x")), "/var/x");

    // no configuration directory of its own: the data directory's "config"
    t.Write("opt/x/share/games/velmorix-wip-dedicated/config/settings.cfg");
    std::system(("rm -rf '" + conf + "'").c_str());
    ResetDirectories();
    st_DiscoverDirectoriesFor((prefix + "/bin/velmorix-dedicated").c_str());
    EXPECT_EQ(S(tDirectories::GetConfig()), data + "/config");

    // nothing found: defaults stay, and a warning says so
    ResetDirectories();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    st_DiscoverDirectoriesFor((t.Path() + "/elsewhere/bin/velmorix-dedicated").c_str());
    // Joining both streams keeps the check independent of which one carries the warning.
    std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(S(tDirectories::GetData()), ".");
    EXPECT_EQ(S(tDirectories::GetConfig()), "");
    EXPECT_NE(out.find("Could not determine path to configuration files. Using defaults or command line arguments."),
              std::string::npos)
        << out;

    // a data directory given before discovery (more than one character) is kept
    tDirectories::SetData("/given");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    st_DiscoverDirectoriesFor((prefix + "/bin/velmorix-dedicated").c_str());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(S(tDirectories::GetData()), "/given");
    ResetDirectories();
}

TEST(Prefix, BuildDirectoryUsesTheSourceTreesData)
{
    TempDir t;
    t.Write("build/build.ninja");
    ResetDirectories();
    // The user data directory is set before discovery so that the later check can tell whether
    // discovery in a build directory overwrote it.
    tDirectories::SetUserData("/home/op/.velmorix-wip-dedicated");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    st_DiscoverDirectoriesFor((t.Path() + "/build/velmorix-dedicated").c_str());
    std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(S(tDirectories::GetData()), std::string(VX_SOURCE_DIR) + "/data");
    EXPECT_EQ(S(tDirectories::GetConfig()), std::string(VX_SOURCE_DIR) + "/data/config");
    // what it writes goes where an installed server writes it, not into
    // the current folder
    EXPECT_EQ(S(tDirectories::GetUserData()), "/home/op/.velmorix-wip-dedicated");
    EXPECT_EQ(S(tDirectories::GetIncludedResource()), "");
    EXPECT_EQ(S(tDirectories::Var().GetPaths()).find(" - ./"), std::string::npos);
    ResetDirectories();
}
