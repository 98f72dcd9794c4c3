// Search paths, the path safety check, write-path creation, home expansion
// and the directory listing helpers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tString.h"
#include "tools/test_support.h"

namespace
{

std::vector<std::string> PathsOf(tPath const &p)
{
    tArray<tString> a;
    p.Paths(a);
    std::vector<std::string> v;
    for (int i = 0; i < a.Len(); ++i)
        v.push_back(S(a[i]));
    return v;
}

// The defaults name just the data directory and leave the rest empty, so a test fills in only the
// fields it is about. The fields are bare pointers: a std::string whose c_str() goes in here has
// to live at least until Apply() has run.
struct Dirs
{
    char const *data = "D";
    char const *userData = "";
    char const *config = "";
    char const *userConfig = "";
    char const *var = "";
    char const *screenshot = "";
    char const *resource = "";
    char const *autoResource = "";
    char const *included = "";
};

// Sets the empty directories too, so that nothing from an earlier test or table row stays in
// force.
void Apply(Dirs const &d)
{
    tDirectories::SetData(d.data);
    tDirectories::SetUserData(d.userData);
    tDirectories::SetConfig(d.config);
    tDirectories::SetUserConfig(d.userConfig);
    tDirectories::SetVar(d.var);
    tDirectories::SetScreenshot(d.screenshot);
    tDirectories::SetResource(d.resource);
    tDirectories::SetAutoResource(d.autoResource);
    tDirectories::SetIncludedResource(d.included);
}

class DirectoriesTest : public ::testing::Test
{
protected:
    // The English texts, so that refusals print whole lines with their names.
    static void SetUpTestSuite()
    {
        tDirectories::SetUserData("");
        UseBundledEnglish();
    }
    // The switches and directories are static state shared by the tests. gtest calls this even
    // after a failed ASSERT, so the next test starts with the checks on and plain Dirs().
    // SetWritesNothing() and the umask are not reset here; a test that changes them has to put
    // them back itself.
    void TearDown() override
    {
        st_checkPathAbsolute = st_checkPathRelative = st_checkPathHidden = true;
        st_protectFiles = true;
        Apply(Dirs());
    }
};
} // namespace

// Each row applies a whole Dirs and compares the complete list. Reading goes through such a list
// from the back, as ReadingLooksFromMostSpecificToMostGeneral shows for the configuration.
TEST_F(DirectoriesTest, SearchPathsListDirectoriesMostGeneralFirst)
{
    struct Case
    {
        char const *what;
        Dirs dirs;
        tPath const *(*path)();
        std::vector<std::string> expected;
    };
    Dirs none;
    Dirs all;
    all.userData = "U";
    all.config = "C";
    all.userConfig = "UC";
    all.var = "V";
    all.screenshot = "S";
    all.resource = "R";
    all.autoResource = "A";
    all.included = "I";
    // Show where the download directory falls back to without autoResource: R/automatic with a
    // resource directory, U/resource/automatic with user data, D/resource/automatic with neither.
    Dirs resOnly;
    resOnly.resource = "R";
    Dirs userOnly;
    userOnly.userData = "U";

    auto data = []() -> tPath const * { return &tDirectories::Data(); };
    auto config = []() -> tPath const * { return &tDirectories::Config(); };
    auto var = []() -> tPath const * { return &tDirectories::Var(); };
    auto shot = []() -> tPath const * { return &tDirectories::Screenshot(); };
    auto res = []() -> tPath const * { return &tDirectories::Resource(); };

    Case const cases[] = {
        {"data, nothing set", none, data, {"D"}},
        {"data, all set", all, data, {"D", "U"}},
        {"config, nothing set", none, config, {"D/config"}},
        {"config, all set", all, config, {"D/config", "C", "U/config", "UC"}},
        {"var, nothing set", none, var, {"D/var"}},
        {"var, all set", all, var, {"D/var", "U/var", "V"}},
        {"screenshot, all set", all, shot, {"D/screenshot", "U/screenshot", "S"}},
        {"resource, nothing set", none, res, {"D/resource/automatic", "D/resource/included", "D/resource"}},
        {"resource, all set", all, res,
         {"A", "D/resource/included", "I", "D/resource", "U/resource", "R"}},
        {"resource, download below resource dir", resOnly, res,
         {"R/automatic", "D/resource/included", "D/resource", "R"}},
        {"resource, download below user data", userOnly, res,
         {"U/resource/automatic", "D/resource/included", "D/resource", "U/resource"}},
    };
    for (Case const &c : cases)
    {
        Apply(c.dirs);
        EXPECT_EQ(PathsOf(*c.path()), c.expected) << c.what;
    }
}

// The limit concerns GetIncluded(), not the search list: a one-letter "I" is passed over here in
// favour of the default below the data directory, although the same "I" does appear in the
// resource list of the test above.
TEST_F(DirectoriesTest, IncludedResourceNeedsTwoCharacters)
{
    Dirs d;
    d.included = "I";
    Apply(d);
    EXPECT_EQ(S(tPathResource::GetIncluded()), "D/resource/included");
    tDirectories::SetIncludedResource("II");
    EXPECT_EQ(S(tPathResource::GetIncluded()), "II");
}

TEST_F(DirectoriesTest, SafetyCheck)
{
    // The values are also indices into words below, so both must keep the same order: HIDDEN is 4
    // and words[4] is "hidden file".
    enum Verdict
    {
        OK,
        NUL,
        ABSOLUTE,
        RELATIVE,
        HIDDEN
    };
    struct Case
    {
        char const *name;
        bool absolute, relative, hidden; // switches
        Verdict verdict;
    };
    // Slash and backslash both separate components, and a colon anywhere makes a name absolute.
    // Only a component that is exactly ".." leaves the directories: "a..b" and "a/b.." pass, and
    // "..x" is refused merely for its leading dot, so "a/..b" passes once the hidden check is off.
    // Where both rules could apply, as with "../x", the relative one is reported.
    Case const cases[] = {
        {"settings.cfg", true, true, true, OK},
        {"a/b/c.txt", true, true, true, OK},
        {"", true, true, true, NUL},
        {"/etc/passwd", true, true, true, ABSOLUTE},
        {"\\etc", true, true, true, ABSOLUTE},
        {"c:file", true, true, true, ABSOLUTE},
        {"a/b:c", true, true, true, ABSOLUTE},
        {"/etc/passwd", false, true, true, OK},
        {"/../.x", false, false, false, OK},
        {"..", true, true, true, RELATIVE},
        {"../x", true, true, true, RELATIVE},
        {"a/../x", true, true, true, RELATIVE},
        {"a\\..\\x", true, true, true, RELATIVE},
        {"a/..", true, true, true, RELATIVE},
        {"a..b", true, true, true, OK},
        {"a/..b", true, true, false, OK},
        {"a/b..", true, true, true, OK},
        {".hidden", true, true, true, HIDDEN},
        {"a/.hidden", true, true, true, HIDDEN},
        {"a\\.hidden", true, true, true, HIDDEN},
        {"./x", true, true, true, HIDDEN},
        {"a/./x", true, true, true, HIDDEN},
        {"..x", true, true, true, HIDDEN},
        {".hidden", true, true, false, OK},
        {"a/.hidden/b", true, true, false, OK},
        // with the relative check off, ".." is not taken for a hidden component
        {"../x", true, false, true, OK},
    };
    char const *const words[] = {"", "empty file name", "absolute path", "leaves the search directories",
                                 "hidden file"};
    for (Case const &c : cases)
    {
        st_checkPathAbsolute = c.absolute;
        st_checkPathRelative = c.relative;
        st_checkPathHidden = c.hidden;
        // The reason for a refusal is printed, not returned, so stdout is captured around this one
        // call; an accepted name must print nothing.
        testing::internal::CaptureStdout();
        bool valid = tPath::IsValidPath(c.name);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(valid, c.verdict == OK) << "\"" << c.name << "\" abs=" << c.absolute << " rel=" << c.relative
                                          << " hid=" << c.hidden;
        if (c.verdict == OK)
            EXPECT_EQ(out, "") << c.name;
        else
        {
            EXPECT_NE(out.find(words[c.verdict]), std::string::npos) << c.name << ": " << out;
            if (c.verdict != NUL)
            {
                EXPECT_NE(out.find(std::string("\"") + c.name + "\""), std::string::npos) << out;
            }
        }
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(tPath::IsValidPath(nullptr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(words[NUL]), std::string::npos);
}

TEST_F(DirectoriesTest, ReadingLooksFromMostSpecificToMostGeneral)
{
    TempDir t;
    std::string const r = t.Path();
    Dirs d;
    std::string data = r + "/data", conf = r + "/conf", user = r + "/user", uconf = r + "/uconf";
    d.data = data.c_str();
    d.config = conf.c_str();
    d.userData = user.c_str();
    d.userConfig = uconf.c_str();
    Apply(d);

    // The configuration list in reverse. Each file holds the name of its own directory, so the
    // line read back tells which copy was opened.
    std::vector<std::string> const order = {uconf, user + "/config", conf, data + "/config"};
    // Write() gets names relative to the temporary root, so the root and its slash are cut off:
    // with the root "/tmp/x", 6 characters long, substr(7) turns "/tmp/x/conf" into "conf".
    for (std::string const &dir : order)
        t.Write(dir.substr(r.size() + 1) + "/settings.cfg", dir + "\n");

    for (std::string const &dir : order)
    {
        std::string expected = dir + "/settings.cfg";
        EXPECT_EQ(S(tDirectories::Config().GetReadPath("settings.cfg")), expected);
        std::ifstream f;
        ASSERT_TRUE(tDirectories::Config().Open(f, "settings.cfg"));
        std::string line;
        std::getline(f, line);
        EXPECT_EQ(line, dir);
        f.close();
        unlink(expected.c_str()); // the next one down the list is found next
    }
    EXPECT_EQ(S(tDirectories::Config().GetReadPath("settings.cfg")), "");
    std::ifstream f;
    EXPECT_FALSE(tDirectories::Config().Open(f, "settings.cfg"));

    // a folder of the name counts as missing; the file further down is found
    t.Write(uconf.substr(r.size() + 1) + "/settings.cfg/inside.cfg", "x\n");
    t.Write(conf.substr(r.size() + 1) + "/settings.cfg", "below\n");
    EXPECT_EQ(S(tDirectories::Config().GetReadPath("settings.cfg")), conf + "/settings.cfg");
    ASSERT_TRUE(tDirectories::Config().Open(f, "settings.cfg"));
    std::string below;
    std::getline(f, below);
    EXPECT_EQ(below, "below");
    f.close();
    unlink((conf + "/settings.cfg").c_str());
    EXPECT_EQ(S(tDirectories::Config().GetReadPath("settings.cfg")), "");
    EXPECT_FALSE(tDirectories::Config().Open(f, "settings.cfg"));

    testing::internal::CaptureStdout();
    EXPECT_EQ(S(tDirectories::Config().GetReadPath("../settings.cfg")), "");
    testing::internal::GetCapturedStdout();
}

// GetWritePath() picks the directory to write to, creates the folders still missing above the file
// and returns the full name. Creating the file is left to the caller.
TEST_F(DirectoriesTest, WritePathCreatesMissingDirectories)
{
    TempDir t;
    std::string user = t.Path() + "/user";
    Dirs d;
    std::string data = t.Path() + "/data";
    d.data = data.c_str();
    d.userData = user.c_str();
    Apply(d);

    // no var directory: the user data's var directory, created on the way
    EXPECT_EQ(S(tDirectories::Var().GetWritePath("user.cfg")), user + "/var/user.cfg");
    struct stat st;
    ASSERT_EQ(stat((user + "/var").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(stat((user + "/var/user.cfg").c_str(), &st), 0) << "the file itself is not created";

    // several levels deep, below a var directory that does not exist yet
    std::string var = t.Path() + "/v1/v2";
    // Replaces only this directory; the others from Apply() stay, but var now wins over user/var.
    // None of v1, v2, a and b exists, so one call has to make four levels.
    tDirectories::SetVar(var.c_str());
    EXPECT_EQ(S(tDirectories::Var().GetWritePath("a/b/log.txt")), var + "/a/b/log.txt");
    EXPECT_EQ(stat((var + "/a/b").c_str(), &st), 0);

    // an invalid name gives no path and creates nothing
    testing::internal::CaptureStdout();
    EXPECT_EQ(S(tDirectories::Var().GetWritePath("../escape.txt")), "");
    testing::internal::GetCapturedStdout();

    // the resource search path writes into its download directory
    EXPECT_EQ(S(tDirectories::Resource().GetWritePath("au/cat/map-1.vxmap.xml")),
              user + "/resource/automatic/au/cat/map-1.vxmap.xml");
}

TEST_F(DirectoriesTest, WritePathFailsWhenDirectoriesCannotBeCreated)
{
    TempDir t;
    // A plain file stands where a folder is needed, so blocker/var cannot be made by any user.
    // Missing permissions would not stop a run as root.
    t.Write("blocker", "a file where a directory should be\n");
    std::string var = t.Path() + "/blocker/var";
    Dirs d;
    std::string data = t.Path();
    d.data = data.c_str();
    d.var = var.c_str();
    Apply(d);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    tString path = tDirectories::Var().GetWritePath("x.txt");
    std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(S(path), "");
    EXPECT_NE(out.find("Could not create path to " + var + "/x.txt. Check your user's rights."), std::string::npos)
        << out;
    // a folder that cannot be made is no fault of the program: one plain line
    EXPECT_EQ(out.find("Warning in"), std::string::npos) << out;
    // A tERR_WARN report starts with "Warning in" and has a tab after its code location; the
    // absence of both shows the plain form.
    EXPECT_EQ(out.find('\t'), std::string::npos) << out;
    std::ofstream f;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tDirectories::Var().Open(f, "x.txt"));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

TEST_F(DirectoriesTest, NothingIsWrittenWhileWritesAreOff)
{
    TempDir t;
    std::string const user = t.Path() + "/user";
    Dirs d;
    std::string const data = t.Path() + "/data";
    d.data = data.c_str();
    d.userData = user.c_str();
    Apply(d);

    // TearDown() does not reset this switch. The checks up to SetWritesNothing(false) are
    // therefore EXPECTs, which carry on after a failure; a failed ASSERT would leave writes off
    // for later tests.
    tDirectories::SetWritesNothing(true);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(S(tDirectories::Var().GetWritePath("user.cfg")), "");
    EXPECT_EQ(S(tDirectories::Resource().GetWritePath("au/cat/map-1.vxmap.xml")), "");
    std::ofstream f;
    EXPECT_FALSE(tDirectories::Var().Open(f, "consolelog.txt", std::ios::app));
    EXPECT_FALSE(tDirectories::Var().Replace("bans.txt", "x\n"));
    tDirectories::Var().RemoveStaleTemporary("user.cfg");
    std::string const said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    tDirectories::SetWritesNothing(false);
    EXPECT_EQ(said, "") << "a run that writes nothing says nothing about it";
    struct stat st;
    EXPECT_NE(stat(user.c_str(), &st), 0) << "no folder was created on the way";

    // writes on again: the same file is written where it belongs
    EXPECT_EQ(S(tDirectories::Var().GetWritePath("user.cfg")), user + "/var/user.cfg");
}

// With st_checkPathHidden off, IsValidPath() accepts hidden names, but GetWritePath() still
// refuses them. It has to refuse before making folders, or the names below "a/" would leave an
// empty folder behind.
TEST_F(DirectoriesTest, HiddenFilesAreNeverWrittenEvenWithTheCheckOff)
{
    TempDir t;
    Dirs d;
    std::string data = t.Path();
    d.data = data.c_str();
    Apply(d);
    st_checkPathHidden = false;
    for (char const *name : {".hid", "a/.hid", "a/b/.hid"})
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(S(tDirectories::Data().GetWritePath(name)), "") << name;
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    }
    struct stat st;
    EXPECT_NE(stat((t.Path() + "/a").c_str(), &st), 0) << "nothing was created on the way";
}

TEST_F(DirectoriesTest, SensitiveFilesAreOwnerOnly)
{
    TempDir t;
    Dirs d;
    std::string data = t.Path(), var = t.Path() + "/var";
    d.data = data.c_str();
    d.var = var.c_str();
    Apply(d);

    struct Case
    {
        // sensitive is passed to Open(), protect goes into st_protectFiles; the owner-only mode
        // needs both.
        bool sensitive, protect;
        bool ownerOnly;
    };
    Case const cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    // A known mask makes the modes predictable: an ordinary new file gets 0666 without the bits of
    // 022, which is 0644.
    mode_t old = umask(022);
    for (Case const &c : cases)
    {
        std::string file = var + "/user.cfg";
        // Opening an existing file keeps its mode, so without this the 0600 from the first row
        // would remain in the second, which expects 0644.
        unlink(file.c_str());
        // an existing file with wide permissions is tightened as well
        if (c.sensitive && c.protect)
        {
            mkdir(var.c_str(), 0777);
            std::ofstream(file) << "old\n";
            chmod(file.c_str(), 0644);
        }
        st_protectFiles = c.protect;
        std::ofstream f;
        ASSERT_TRUE(tDirectories::Var().Open(f, "user.cfg", std::ios::out, c.sensitive));
        f << "X 1\n";
        f.close();
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        if (c.ownerOnly)
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        else
            EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    // umask() returns the mask it replaces, so this call both puts the old one back and shows that
    // Open() left 022 in force.
    EXPECT_EQ(umask(old), 022u) << "the creation mask is restored";

    // append mode appends
    std::ofstream a;
    ASSERT_TRUE(tDirectories::Var().Open(a, "log.txt", std::ios::app));
    a << "one\n";
    a.close();
    ASSERT_TRUE(tDirectories::Var().Open(a, "log.txt", std::ios::app));
    a << "two\n";
    a.close();
    std::ifstream in(var + "/log.txt");
    // istreambuf_iterator keeps line ends and blanks. The extra parentheses stop the line from
    // being parsed as a function declaration.
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "one\ntwo\n");
}

TEST_F(DirectoriesTest, PathListings)
{
    Dirs d;
    d.userData = "D"; // equal to the data directory: the report leaves the repeat out
    Apply(d);
    EXPECT_EQ(S(tDirectories::Data().GetPaths()), " - D\n");
    tDirectories::SetUserData("U");
    EXPECT_EQ(S(tDirectories::Data().GetPaths()), " - D\n - U\n");
    // The first text follows each path but the last, the second follows the last: D + "/scripts:"
    // + U + "/scripts:". With ":" and "" the list therefore has no trailing colon.
    EXPECT_EQ(S(tDirectories::Data().GetPaths("/scripts:", "/scripts:")), "D/scripts:U/scripts:");
    EXPECT_EQ(S(tDirectories::Var().GetPaths(":", "")), "D/var:U/var");
}

TEST_F(DirectoriesTest, HomeExpansion)
{
    char const *oldHome = getenv("HOME");
    // Copied at once, because the pointer from getenv() need not stay valid after setenv() changes
    // the variable.
    std::string saved = oldHome ? oldHome : "";
    setenv("HOME", "/h", 1);
    setenv("VX_TEST_DIR", "/t", 1);
    unsetenv("VX_TEST_UNSET");
    struct Case
    {
        char const *in, *out;
    };
    // Only a "~" at the very start counts, and a name behind it is dropped, so "~someone" gives
    // HOME too. A variable that is not set becomes nothing, text after a colon has no effect when
    // the variable is set, and an unclosed brace leaves the input as it was.
    Case const cases[] = {
        {"${HOME}/x", "/h/x"},
        {"~/x", "/h/x"},
        {"~", "/h"},
        {"~someone/x", "/h/x"},
        {"${VX_TEST_DIR}/x", "/t/x"},
        {"${VX_TEST_UNSET}/x", "/x"},
        {"${VX_TEST_DIR:someone}/x", "/t/x"},
        {"${HOME/x", "${HOME/x"},
        {"/abs/~x", "/abs/~x"},
        {"rel", "rel"},
        {"", ""},
    };
    for (Case const &c : cases)
        EXPECT_EQ(S(st_ExpandHome(c.in)), c.out) << c.in;

    // without HOME the password database answers for the current user
    unsetenv("HOME");
    // The real home directory differs between machines, so only the replaced "~" and the kept "/x"
    // can be checked.
    std::string viaPasswd = S(st_ExpandHome("~/x"));
    EXPECT_NE(viaPasswd, "~/x");
    EXPECT_EQ(viaPasswd.substr(viaPasswd.size() - 2), "/x");
    EXPECT_EQ(S(st_ExpandHome("${HOME}/x")), viaPasswd);

    if (oldHome)
        setenv("HOME", saved.c_str(), 1);
}

TEST_F(DirectoriesTest, Wildcards)
{
    struct Case
    {
        char const *name, *pattern;
        bool ignoreCase, match;
    };
    // The whole name must match, and "?" takes exactly one character. A backslash makes the next
    // character literal; at the end of the pattern it stands for itself. For "abcabcabd" the star
    // has to give up its tries at 0 and 3 before "abd" fits at 6. The last row has many stars and
    // no "c" to find: trying each way of sharing out the letters would take far too long.
    Case const cases[] = {
        {"map.xml", "*.xml", true, true},
        {"map.XML", "*.xml", true, true},
        {"map.XML", "*.xml", false, false},
        {"map.xml", "*.cfg", true, false},
        {"map.xml", "map.xm", true, false},
        {"map.xml", "?ap.xml", true, true},
        {"ap.xml", "?ap.xml", true, false},
        {"", "*", true, true},
        {"", "?", true, false},
        {"a*b", "a\\*b", true, true},
        {"axb", "a\\*b", true, false},
        {"a\\", "a\\", true, true},
        {"abcabcabd", "*abd", true, true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*c", true, false},
    };
    for (Case const &c : cases)
        EXPECT_EQ(tDirectories::FileMatchesWildcard(c.name, c.pattern, c.ignoreCase), c.match)
            << c.name << " ~ " << c.pattern;
}

TEST_F(DirectoriesTest, MenuNamesAndSpecLists)
{
    struct Case
    {
        char const *in, *out;
    };
    // The name is cut at the first dot after its first character, and underscores become spaces. A
    // leading dot is kept, and a name starting with "$" passes through unchanged.
    Case const cases[] = {
        {"my_map.vxmap.xml", "my map"},
        {".hidden_x.cfg", ".hidden x"},
        {"$menu_item", "$menu_item"},
        {"plain", "plain"},
    };
    for (Case const &c : cases)
    {
        tString out;
        tDirectories::FileNameToMenuName(c.in, out);
        EXPECT_EQ(S(out), c.out) << c.in;
    }
    tString longName;
    tDirectories::FileNameToMenuName(std::string(300, 'a').c_str(), longName);
    EXPECT_EQ(S(longName).size(), 255u);

    tArray<tString> specs;
    // Leading, doubled and trailing semicolons must not produce empty patterns.
    tDirectories::GetSpecList(";*.cfg;;*.txt;", specs);
    ASSERT_EQ(specs.Len(), 2);
    EXPECT_EQ(S(specs[0]), "*.cfg");
    EXPECT_EQ(S(specs[1]), "*.txt");
}

TEST_F(DirectoriesTest, DirectoryListing)
{
    TempDir t;
    t.Write("b.cfg");
    t.Write("A.CFG");
    t.Write("c.txt");
    t.Write(".hidden.cfg");
    t.Write("sub.cfg/inner");
    struct Case
    {
        int kind;
        std::vector<std::string> expected;
    };
    // Kind 0 lists files and folders, 1 only files, 2 only folders; a folder gets a trailing
    // slash. Case is ignored, so A.CFG matches "*.cfg", while .hidden.cfg stays out although the
    // pattern fits.
    Case const cases[] = {
        {0, {"A.CFG", "b.cfg", "c.txt", "sub.cfg/"}},
        {1, {"A.CFG", "b.cfg", "c.txt"}},
        {2, {"sub.cfg/"}},
    };
    for (Case const &c : cases)
    {
        tArray<tString> out;
        // An old entry is put in first, because GetFiles() has to replace the list, not add to it.
        out[0] = "stale";
        tDirectories::GetFiles(t.Path().c_str(), "*.cfg;*.txt", out, c.kind);
        std::vector<std::string> got;
        for (int i = 0; i < out.Len(); ++i)
            got.push_back(S(out[i]));
        EXPECT_EQ(got, c.expected) << "kind " << c.kind;
    }
    tArray<tString> out;
    out[0] = "stale";
    tDirectories::GetFiles((t.Path() + "/missing").c_str(), "*", out, 0);
    EXPECT_EQ(out.Len(), 0);
}

TEST_F(DirectoriesTest, PathReport)
{
    Dirs d;
    d.userData = "U";
    d.var = "V";
    Apply(d);
    tOutput report;
    st_PrintPathInfo(report);
    std::string const text = S(tString(report));
    // Compared in full, so headings, order and line ends all count. U/resource/automatic leads its
    // list because user data is set while resource and autoResource are empty.
    std::string const expected = "0xff8888User configuration file:0xRESETT\n   \n"
                                 "0xff8888Configuration directories:0xRESETT\n - D/config\n - U/config\n"
                                 "0xff8888Resource directories:0xRESETT\n - U/resource/automatic\n"
                                 " - D/resource/included\n - D/resource\n - U/resource\n"
                                 "0xff8888Data directories:0xRESETT\n - D\n - U\n"
                                 "0xff8888Screenshot directories:0xRESETT\n - D/screenshot\n - U/screenshot\n"
                                 "0xff8888Directories for logs and tables:0xRESETT\n - D/var\n - U/var\n - V\n";
    EXPECT_EQ(text, expected);
}
