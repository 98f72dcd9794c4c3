// Entry point of every folder's test executable. All test files of a folder
// are linked into one executable, so the objects of the server are linked
// once per folder instead of once per file; "--vx_file=NAME" runs only the
// tests defined in the source file NAME (its base name), which lets ctest
// still run and report every file on its own.
//
// The program runs in surroundings of its own, as the server does in its
// own: a private folder in the temporary folder, removed at the end, holds
// its home, its temporary folder and the user data directory (and with it
// the var directory and the download directory), so that no test writes
// into the user's home or leaves anything in the temporary folder; the
// bundled languages are loaded, as the server loads them. Each test leaves
// the directories as it found them, and a test that prints an internal
// error it did not catch fails.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/private_folder.h"
#include "tDirectories.h"
#include "tLocale.h"

namespace
{
std::string BaseName(char const *path)
{
    std::string p(path ? path : "");
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The filter that selects every test of the file; empty when it has none.
std::string FilterForFile(std::string const &file)
{
    std::string filter;
    testing::UnitTest *unit = testing::UnitTest::GetInstance();
    for (int s = 0; s < unit->total_test_suite_count(); ++s)
    {
        testing::TestSuite const *suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t)
        {
            testing::TestInfo const *info = suite->GetTestInfo(t);
            if (BaseName(info->file()) != file)
                continue;
            if (!filter.empty())
                filter += ':';
            filter += suite->name();
            filter += '.';
            filter += info->name();
        }
    }
    return filter;
}

// The bundled languages, loaded as the server loads them at start-up
// (English completely, the others when chosen); loaded again after a test
// cleared every language.
void LoadBundledLanguages()
{
    if (tLanguage::FindSloppy(tString("British English")))
        return;
    tString const data = tDirectories::GetData();
    tDirectories::SetData(tString(VX_DATA_DIR));
    tLocale::Load("languages.txt");
    tDirectories::SetData(data);
}

// Every directory variable.
struct Directories
{
    tString data, userData, config, userConfig, var, screenshot, resource, autoResource, includedResource;

    static Directories Current()
    {
        return {tDirectories::GetData(),       tDirectories::GetUserData(),   tDirectories::GetConfig(),
                tDirectories::GetUserConfig(), tDirectories::GetVar(),        tDirectories::GetScreenshot(),
                tDirectories::GetResource(),   tDirectories::GetAutoResource(), tDirectories::GetIncludedResource()};
    }
    void Restore() const
    {
        tDirectories::SetData(data);
        tDirectories::SetUserData(userData);
        tDirectories::SetConfig(config);
        tDirectories::SetUserConfig(userConfig);
        tDirectories::SetVar(var);
        tDirectories::SetScreenshot(screenshot);
        tDirectories::SetResource(resource);
        tDirectories::SetAutoResource(autoResource);
        tDirectories::SetIncludedResource(includedResource);
    }
};

// Standard error of one test at a time goes to a file and is passed on at
// the test's end, so that an internal error a test did not catch is noticed:
// a test that provokes one on purpose captures standard error and asserts
// the report; any other report means a fault. A program that dies during a
// test (a sanitizer's report, an abort) passes the file on as it dies.
namespace watch
{
int saved = -1;          // the real standard error
char file[4096];         // the file of the test running
volatile sig_atomic_t on = 0;

// Passes on what the test printed and gives standard error back; safe in a
// signal handler.
void PassOn()
{
    if (!on)
        return;
    on = 0;
    dup2(saved, 2);
    int fd = open(file, O_RDONLY);
    if (fd < 0)
        return;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;)
        if (write(saved, buffer, static_cast<size_t>(n)) < 0)
            break;
    close(fd);
}

void OnAbort(int sig)
{
    PassOn();
    signal(sig, SIG_DFL);
    raise(sig);
}
} // namespace watch
} // namespace

// called by the sanitizers before they end the program (absent without them)
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace
{
class ErrorWatch
{
public:
    explicit ErrorWatch(std::string const &file)
    {
        watch::saved = dup(2);
        std::snprintf(watch::file, sizeof(watch::file), "%s", file.c_str());
        if (__sanitizer_set_death_callback)
            __sanitizer_set_death_callback(&watch::PassOn);
        signal(SIGABRT, &watch::OnAbort);
    }

    void Begin()
    {
        std::fflush(stderr);
        int fd = open(watch::file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || watch::saved < 0)
        {
            if (fd >= 0)
                close(fd);
            return;
        }
        dup2(fd, 2);
        close(fd);
        watch::on = 1;
    }

    // What the test printed (passed on); empty when nothing was watched.
    std::string End()
    {
        std::fflush(stderr);
        if (!watch::on)
            return "";
        watch::PassOn();
        std::ifstream in(watch::file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// A test that points a directory at its scratch folder and removes the
// folder must not make later tests write there (and so re-create it).
class Surroundings : public testing::EmptyTestEventListener
{
public:
    explicit Surroundings(std::string const &errorFile) : errors_(errorFile) {}

    void OnTestStart(testing::TestInfo const &) override
    {
        LoadBundledLanguages();
        before_ = Directories::Current();
        errors_.Begin();
    }
    // Listeners end in the reverse order of their start, so this one runs
    // before GoogleTest's printer: the failure added here is still the
    // running test's, and the test is shown and counted as failed.
    void OnTestEnd(testing::TestInfo const &) override
    {
        if (errors_.End().find("Please send a Bug report!") != std::string::npos)
            ADD_FAILURE() << "the test printed an internal error that it did not catch (above)";
        before_.Restore();
    }

private:
    Directories before_;
    ErrorWatch errors_;
};
} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleMock(&argc, argv);

    static char const option[] = "--vx_file=";
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], option, sizeof(option) - 1) != 0)
            continue;
        std::string const file = argv[i] + sizeof(option) - 1;
        std::string const filter = FilterForFile(file);
        if (filter.empty())
        {
            // a file whose tests are not linked in must not pass unnoticed
            std::fprintf(stderr, "no tests of %s are linked into %s\n", file.c_str(), argv[0]);
            return 1;
        }
        // an explicit filter wins: the re-run of a death test in a child
        // process names its one test, and so may a developer
        if (GTEST_FLAG_GET(filter) == "*")
            GTEST_FLAG_SET(filter, filter);
    }

    vxtest::PrivateFolder folder("vx-tests-");
    LoadBundledLanguages();
    // after GoogleTest's printer, which must see the failures added here
    testing::UnitTest::GetInstance()->listeners().Append(new Surroundings(folder.Root() + "/stderr.txt"));
    return RUN_ALL_TESTS();
}
