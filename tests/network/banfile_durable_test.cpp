// The ban list on disk: a ban or an unban is in "bans.txt" before the
// console confirms it, and no temporary file is left beside it.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "login_support.h"
#include "nMachine.h"
#include "nNetwork.h"
#include "nTestSupport.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tDirectories.h"
#include "tools/test_support.h"

namespace
{
// Runs BAN_IP and UNBAN_IP through the configuration parser and checks what the list on disk held
// at the moment the console named the host. The fixture points the var directory at a scratch
// directory, enters the server state and loads the list before a test starts. Run then feeds in
// one command line while a FileWatchingConsole pairs each printed piece with a snapshot of the
// file. The clock stands still at 5000, so the seconds left of a ban come out as exact numbers.
double s_banFileNow = 5000;
double BanFileClock()
{
    return s_banFileNow;
}

std::string ReadFile(std::string const &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Notes, for every piece printed, what the ban list held at that moment.
class FileWatchingConsole : public ConsoleCapture
{
public:
    explicit FileWatchingConsole(std::string path) : path_(std::move(path)) {}
    // the file as it was when a printed piece first held the text
    std::string FileWhenPrinted(std::string const &text) const
    {
        for (auto const &p : printed_)
            if (p.first.find(text) != std::string::npos)
                return p.second;
        // The ban list never holds this text, so a message that was not printed fails the checks
        // that follow and shows in their output.
        return "<never printed>";
    }

protected:
    void DoPrint(tString const &text) override
    {
        ConsoleCapture::DoPrint(text);
        // The snapshot is taken while the command is still printing, so a file written only after
        // the message would show its old contents here.
        printed_.emplace_back(text.c_str(), ReadFile(path_));
    }

private:
    std::string path_;
    std::vector<std::pair<std::string, std::string>> printed_;
};

class BanListOnDisk : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { LoadEnglishOnce(); }
    void SetUp() override
    {
        ResetNetwork();
        nMachine::ClearAll();
        nMachine::SetClock(&BanFileClock);
        ASSERT_FALSE(scratch_.Path().empty());
        dir_ = scratch_.Path();
        tDirectories::SetVar(tString(dir_.c_str()));
        sn_SetNetStateRaw(nSERVER);
        ConsoleCapture quiet;
        nMachinePersistor::LoadMachines();
    }
    void TearDown() override
    {
        {
            ConsoleCapture quiet;
            sn_SaveBanList();
        }
        sn_SetNetStateRaw(nSTANDALONE);
        nMachine::ClearAll();
        nMachine::SetClock(nullptr);
        ResetNetwork();
    }
    static void Run(char const *line)
    {
        tCurrentAccessLevel level(0, true);
        std::istringstream s(line);
        tConfItemBase::LoadLine(s);
    }
    std::string Path() const { return dir_ + "/bans.txt"; }
    TempDir scratch_{"vx-banfile"};
    std::string dir_;
};
} // namespace

TEST_F(BanListOnDisk, BanAndUnbanAreOnDiskBeforeTheyAreConfirmed)
{
    {
        FileWatchingConsole console(Path());
        Run("BAN_IP 7.7.7.7 5 flooding the server\n");
        std::string then = console.FileWhenPrinted("7.7.7.7");
        // Five minutes are stored as 5 * 60 = 300 seconds, and the space after the number keeps
        // 3000 from matching.
        EXPECT_NE(then.find("7.7.7.7 300 "), std::string::npos) << then;
        EXPECT_NE(then.find("flooding the server\n"), std::string::npos) << then;
    }
    {
        FileWatchingConsole console(Path());
        Run("UNBAN_IP 7.7.7.7\n");
        std::string then = console.FileWhenPrinted("7.7.7.7");
        // An unbanned host keeps its line with 0 seconds left, so the test looks for the zero and
        // not for a missing line.
        EXPECT_NE(then.find("7.7.7.7 0 "), std::string::npos) << then;
    }
    EXPECT_NE(access(Path().c_str(), F_OK), -1);
    EXPECT_EQ(access((Path() + ".tmp").c_str(), F_OK), -1) << "no temporary file is left";
}
