// The command-line parser, the analyzer chain and the built-in options.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tCommandLine.h"
#include "tConfiguration.h"
#include "tDirectories.h"
#include "tString.h"
#include "test_support.h"

namespace
{

// Takes "--test-flag" and "--test-opt <value>" in pass 0 and any argument
// ending in ".tst" in pass 1; records what it saw.
class TestAnalyzer : public tCommandLineAnalyzer
{
public:
    // A count and not a flag, so that a second initialisation would show.
    int initialized = 0;
    bool flag = false;
    std::vector<std::string> values;
    std::vector<std::string> pass1;
    // Pairs of pass and argument, including the ones that were declined.
    std::vector<std::pair<int, std::string>> offered;

    void DoInitialize(tCommandLineParser &) override { ++initialized; }
    bool DoAnalyze(tCommandLineParser &p, int pass) override
    {
        // Recorded before matching, because a successful GetSwitch or GetOption moves the parser
        // on and Current() would then name a later argument.
        offered.emplace_back(pass, p.Current());
        if (pass == 0)
        {
            if (p.GetSwitch("--test-flag", "-T"))
            {
                flag = true;
                return true;
            }
            tString v;
            // On a match this takes the name and its value together. With no value left it throws
            // tCommandLineQuit, so the push below is skipped.
            if (p.GetOption(v, "--test-opt"))
            {
                values.push_back(S(v));
                return true;
            }
            // Declining leaves the parser where it is, so the next analyzer in the chain is
            // offered the same argument.
            return false;
        }
        std::string cur = p.Current();
        // The size test comes first because the subtraction is unsigned. It also turns away a bare
        // ".tst"; "file.tst" has 8 characters, so the last 4 are compared from position 4.
        if (cur.size() > 4 && cur.compare(cur.size() - 4, 4, ".tst") == 0)
        {
            pass1.push_back(cur);
            // Nothing here has consumed the argument yet, unlike in pass 0 where the matching call
            // does it, so the parser has to be moved on by hand.
            p.Advance();
            return true;
        }
        return false;
    }
    void DoHelp(std::ostream &s) override
    {
        s << "--test-opt <Value>           : a test option\n";
    }
};

// Start-up discovery may print a warning first (the test executable sits in
// no installation), so outputs are compared at their end.
bool EndsWith(std::string const &s, std::string const &tail)
{
    // The length check guards the unsigned subtraction. An empty tail matches every string, so a
    // caller that expects no output needs a further check.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// When quit is set, result still holds its default of true, because Analyse threw before returning
// a value. Look at quit first, then at either status or result.
struct RunResult
{
    bool result = true;
    bool quit = false;
    int status = 0;
    std::string out;
};

// Runs the analysis with both output streams captured. The argument vector has no null terminator,
// so the count passed along is the only bound. Catching the quit exception here lets the captures
// end normally, and the next capture can start.
RunResult Analyse(tCommandLineData &data, std::vector<char const *> args)
{
    RunResult r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try
    {
        r.result = data.Analyse(static_cast<int>(args.size()), args.data());
    }
    catch (tCommandLineQuit const &q)
    {
        r.quit = true;
        r.status = q.Status();
    }
    r.out = testing::internal::GetCapturedStdout();
    // Ends the capture and drops the text; only standard output is compared.
    testing::internal::GetCapturedStderr();
    return r;
}

// Options write to process-wide settings, so the var directory and the hidden-path check are put
// back after each test. Otherwise the values from one command line would leak into the next test.
class CommandLineTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        tDirectories::SetVar("");
        st_checkPathHidden = true;
    }
};
} // namespace

TEST(CommandLineParser, SwitchesAndOptions)
{
    char const *argv[] = {"prog", "--long", "-s", "--Long", "--opt", "value", "--last"};
    tCommandLineParser p(7, argv);
    EXPECT_STREQ(p.Executable(), "prog");
    // The parser starts on the program name itself, so one Advance is needed before the first real
    // argument.
    EXPECT_STREQ(p.Current(), "prog");
    p.Advance();
    // A mere prefix of the argument does not match, and the short name may be null.
    EXPECT_FALSE(p.GetSwitch("--lon", nullptr));
    EXPECT_TRUE(p.GetSwitch("--long", "-s"));
    EXPECT_TRUE(p.GetSwitch("--long", "-s")) << "the short name";
    EXPECT_FALSE(p.GetSwitch("--long", "-s")) << "case-sensitive";
    // The failed match left the parser on "--Long", so it is skipped by hand.
    p.Advance();
    tString v;
    EXPECT_FALSE(p.GetOption(v, "--other"));
    // Takes "--opt" and "value" in one call and leaves the parser on "--last".
    EXPECT_TRUE(p.GetOption(v, "--opt"));
    EXPECT_EQ(S(v), "value");
    EXPECT_FALSE(p.End());

    // an option that is the last argument ends the run
    testing::internal::CaptureStdout();
    bool threw = false;
    try
    {
        // The name is consumed before the missing value is noticed, which is why End() is true
        // after the exception.
        p.GetOption(v, "--last");
    }
    catch (tCommandLineQuit const &q)
    {
        threw = true;
        EXPECT_EQ(q.Status(), 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  --last needs another argument.\n");
    EXPECT_TRUE(threw);
    EXPECT_TRUE(p.End());
    EXPECT_FALSE(p.GetSwitch("--last", nullptr)) << "past the end";
    EXPECT_FALSE(p.GetOption(v, "--last"));
}

TEST_F(CommandLineTest, AnalyzersJoinAtTheHeadAndAreInitialisedOnce)
{
    TestAnalyzer first;
    TestAnalyzer second;
    EXPECT_EQ(tCommandLineAnalyzer::First(), &second);
    // second was constructed later and so sits in front of first.
    EXPECT_EQ(second.NextAnalyzer(), &first);

    tCommandLineData data(tString("1.2.3"));
    // The long and the short form of the flag are both given, so an analyzer that missed one would
    // leave an unknown option and end the run.
    RunResult r = Analyse(data, {"/bin/prog", "--test-flag", "--test-opt", "x", "-T"});
    EXPECT_TRUE(r.result);
    EXPECT_FALSE(r.quit);
    EXPECT_EQ(first.initialized, 1);
    EXPECT_EQ(second.initialized, 1);
    // the head of the chain gets every argument first
    EXPECT_TRUE(second.flag);
    EXPECT_EQ(second.values, std::vector<std::string>{"x"});
    // second consumed everything, so nothing was left to offer to first.
    EXPECT_FALSE(first.flag);
    EXPECT_TRUE(first.values.empty());
    {
        TestAnalyzer third;
        EXPECT_EQ(tCommandLineAnalyzer::First(), &third);
    }
    EXPECT_EQ(tCommandLineAnalyzer::First(), &second) << "destruction unlinks";
}

TEST_F(CommandLineTest, ChainKeepsTheFixedRankOrderWhateverTheConstructionOrder)
{
    // constructed out of order, as static initialisation across files may do
    struct Ranked : tCommandLineAnalyzer
    {
        // Passes the rank to the base, which chooses the place in the chain. TestAnalyzer gives no
        // rank and so covers the default.
        explicit Ranked(int r) : tCommandLineAnalyzer(r) {}
        bool DoAnalyze(tCommandLineParser &, int) override { return false; }
        void DoHelp(std::ostream &) override {}
    };
    Ranked input(tCommandLineRankInput);
    Ranked recording(tCommandLineRankRecording);
    TestAnalyzer plainOld;
    Ranked mainRank(tCommandLineRankMain);
    Ranked extra(tCommandLineRankExtraConfig);
    TestAnalyzer plainNew;

    std::vector<tCommandLineAnalyzer *> chain;
    for (tCommandLineAnalyzer *a = tCommandLineAnalyzer::First(); a; a = a->NextAnalyzer())
        chain.push_back(a);
    // The six analyzers built here may share the chain with ones registered at start-up, so the
    // size is only a lower bound. It has to hold before the entries are indexed.
    ASSERT_GE(chain.size(), 6u);
    EXPECT_EQ(chain[0], &plainNew) << "unranked analyzers first, newest first";
    EXPECT_EQ(chain[1], &plainOld);
    // Comparing neighbours is enough: if no adjacent pair is out of order, the whole chain is
    // sorted. Equal ranks are allowed.
    for (size_t i = 1; i < chain.size(); ++i)
        EXPECT_LE(chain[i - 1]->Rank(), chain[i]->Rank()) << "position " << i;
    // An analyzer that is not in the chain gets the position chain.size(), one past the last
    // entry.
    auto pos = [&chain](tCommandLineAnalyzer *a) {
        return std::find(chain.begin(), chain.end(), a) - chain.begin();
    };
    // These three comparisons fix the order recording, extra configuration, input, main, although
    // the objects were built as input, recording, main, extra.
    EXPECT_LT(pos(&recording), pos(&extra));
    EXPECT_LT(pos(&extra), pos(&input));
    EXPECT_LT(pos(&input), pos(&mainRank));
}

TEST_F(CommandLineTest, PassOneComesAfterEveryAnalyzerDeclinedPassZero)
{
    TestAnalyzer a;
    TestAnalyzer b;
    tCommandLineData data(tString("1"));
    RunResult r = Analyse(data, {"prog", "file.tst", "--test-flag"});
    EXPECT_TRUE(r.result);
    EXPECT_EQ(b.pass1, std::vector<std::string>{"file.tst"});
    EXPECT_TRUE(a.pass1.empty());
    // a was offered the file in pass 0 (declined), then never in pass 1
    std::vector<std::pair<int, std::string>> const expectA = {{0, "file.tst"}};
    // b is the head. It declines "file.tst" in pass 0, a declines it too, and then b takes it in
    // pass 1. The next argument starts over in pass 0, where b takes "--test-flag" before a is
    // asked.
    std::vector<std::pair<int, std::string>> const expectB = {{0, "file.tst"}, {1, "file.tst"}, {0, "--test-flag"}};
    EXPECT_EQ(a.offered, expectA);
    EXPECT_EQ(b.offered, expectB);
    EXPECT_TRUE(b.flag);
}

TEST_F(CommandLineTest, BuiltInOptionsAndFailures)
{
    struct Case
    {
        char const *what;
        std::vector<char const *> args;
        bool result, quit;
        std::string out;
    };
    std::string const unknown =
        "\n\nUnknown command line option --bogus. Type prog -h to get a list of possible options.\n\n";
    // Arguments are handled strictly from left to right. "--version" stops the analysis with a
    // false result, so the "--bogus" behind it goes unreported, while a "--bogus" in front of "-h"
    // quits before any help is printed. A quit carries a status, and a plain stop only a false
    // result.
    Case const cases[] = {
        {"version", {"/usr/bin/prog", "-v"}, false, false, "This is prog version 9.8.7.\n"},
        {"long version", {"/usr/bin/prog", "--version", "--bogus"}, false, false, "This is prog version 9.8.7.\n"},
        {"doc then version", {"/usr/bin/prog", "--doc", "--version"}, false, false, "This is prog version 9.8.7.\n"},
        {"unknown", {"/usr/bin/prog", "--bogus"}, false, true, unknown},
        {"help after unknown", {"/usr/bin/prog", "--bogus", "-h"}, false, true, unknown},
        {"missing value", {"/usr/bin/prog", "--vardir"}, false, true, "  --vardir needs another argument.\n"},
        {"missing value, own analyzer", {"/usr/bin/prog", "--test-opt"}, false, true,
         "  --test-opt needs another argument.\n"},
        {"nothing", {"/usr/bin/prog"}, true, false, ""},
    };
    // Has to be linked for the case with "--test-opt", which would otherwise be an unknown option.
    TestAnalyzer a;
    for (Case const &c : cases)
    {
        tCommandLineData data(tString("9.8.7"));
        RunResult r = Analyse(data, c.args);
        EXPECT_EQ(r.quit, c.quit) << c.what;
        if (r.quit)
            EXPECT_EQ(r.status, 1) << c.what;
        else
            EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_TRUE(EndsWith(r.out, c.out)) << c.what << ": " << r.out;
        // The comparison above passes for any output when the expected text is empty, so this case
        // also checks that no version line was printed.
        if (c.out.empty())
        {
            EXPECT_EQ(r.out.find("This is"), std::string::npos) << r.out;
        }
    }
}

TEST_F(CommandLineTest, ValuesAreTakenInOrderEvenWhenTheyLookLikeOptions)
{
    tCommandLineData data(tString("1"));
    // "--vardir" takes the next argument whatever it looks like, so "--doc" becomes the directory
    // name and the documentation flag stays off. Parsing goes on with "--path-no-hiddencheck" as
    // an option.
    RunResult r = Analyse(data, {"prog", "--vardir", "--doc", "--path-no-hiddencheck"});
    EXPECT_TRUE(r.result);
    EXPECT_FALSE(data.Doc());
    EXPECT_EQ(S(tDirectories::GetVar()), "--doc");
    EXPECT_FALSE(st_checkPathHidden);
}

TEST_F(CommandLineTest, ProgramName)
{
    struct Case
    {
        char const *argv0, *name;
    };
    // Both slash kinds separate directories, and the last one counts: "dir/sub\\abc" gives "abc".
    // Without a directory part, or with only zero to two characters after the separator as in
    // "./ab", the default name is used.
    Case const cases[] = {
        {"/usr/bin/velmorix-dedicated", "velmorix-dedicated"},
        {"C:\\games\\srv.exe", "srv.exe"},
        {"dir/sub\\abc", "abc"},
        {"velmorix-dedicated", "velmorix-wip-dedicated"}, // no directory part: no name
        {"/x", "velmorix-wip-dedicated"},
        {"./ab", "velmorix-wip-dedicated"},
        {"dir/", "velmorix-wip-dedicated"},
    };
    for (Case const &c : cases)
    {
        tCommandLineData data(tString("1"));
        Analyse(data, {c.argv0});
        EXPECT_EQ(S(data.ProgramName()), c.name) << c.argv0;
    }
}

TEST_F(CommandLineTest, HelpText)
{
    TestAnalyzer a;
    tCommandLineData data(tString("1"));
    // "-h" stops the analysis with a false result, so "--bogus" is not reported, while the flag in
    // front of it has already been set.
    RunResult r = Analyse(data, {"x", "--test-flag", "-h", "--bogus"});
    EXPECT_FALSE(r.result);
    EXPECT_FALSE(r.quit);
    EXPECT_TRUE(a.flag) << "arguments before the help are handled";

    std::string const head = "\n\nUsage: velmorix-wip-dedicated [Arguments]\n\n"
                             "Possible arguments:\n\n"
                             "-h, --help                   : print this message\n"
                             "--doc                        : print documentation for all console commands\n"
                             "-v, --version                : print version number\n\n";
    std::ostringstream help;
    data.Help(help);
    std::string const text = help.str();
    EXPECT_TRUE(EndsWith(r.out, text)) << "-h writes the help text";
    // Keeps the substr calls below in range; substr throws when its start lies beyond the end of
    // the text.
    ASSERT_GE(text.size(), head.size());
    EXPECT_EQ(text.substr(0, head.size()), head);
    // the newest analyzer (this test's) comes first, each followed by a blank line
    std::string const own = "--test-opt <Value>           : a test option\n\n";
    EXPECT_EQ(text.substr(head.size(), own.size()), own);
    std::string const dirs = "--datadir <Directory>        : read the server's data (language texts, default\n"
                             "                               configuration and bundled maps) from this directory\n"
                             "--userdatadir <Directory>    : read customized game data from this directory\n"
                             "--configdir <Directory>      : read game configuration (.cfg-files)\n"
                             "                               from this directory\n"
                             "--userconfigdir <Directory>  : read user game configuration from this directory\n"
                             "--vardir <Directory>         : save game logs and highscores in this directory\n\n"
                             "--resourcedir <Directory>    : look for resources in this directory\n\n"
                             "--autoresourcedir <Directory>: download missing resources into this directory\n\n"
                             "--path-no-absolutecheck      : disables security check against absolute paths\n"
                             "--path-no-hiddencheck        : disables security check against hidden paths\n"
                             "--path-no-relativecheck      : disables security check against relative paths.\n"
                             "                               Not recommended, this check is really important.\n\n"
                             "--prefix                     : prints the prefix the game was installed to\n\n";
    EXPECT_NE(text.find(dirs), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

namespace
{
int st_docTestValue = 5;
// Defined at file scope, so it is registered before the tests run and is there for the
// documentation dump to list.
tSettingItem<int> st_docTestSetting("VX_TEST_COMMANDLINE_DOC", st_docTestValue);
} // namespace

TEST_F(CommandLineTest, DocumentationDumpComesFromExecute)
{
    tCommandLineData data(tString("1"));
    RunResult r = Analyse(data, {"prog", "--doc"});
    EXPECT_TRUE(r.result) << "the dump waits for the configuration";
    EXPECT_EQ(r.out.find("Available"), std::string::npos);
    EXPECT_TRUE(data.Doc());

    // Analyse has already ended its own capture, so the dump needs a new one.
    testing::internal::CaptureStdout();
    bool go = data.Execute();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(go);
    std::string const title = "Available console commands/config file settings:\n\n";
    EXPECT_EQ(out.substr(0, title.size()), title);
    // The newline in front shows that the name starts its line, and the blanks behind it show that
    // the name is padded.
    EXPECT_NE(out.find("\nVX_TEST_COMMANDLINE_DOC      "), std::string::npos) << out;

    tCommandLineData plain(tString("1"));
    Analyse(plain, {"prog"});
    testing::internal::CaptureStdout();
    // True means the program should go on; after the dump above, Execute returned false.
    EXPECT_TRUE(plain.Execute());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
