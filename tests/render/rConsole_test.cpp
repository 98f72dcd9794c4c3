// The console device: standard output, the console log and the bookkeeping
// of the scroll-back console.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <cctype>

#include "rConsole.h"
#include "rFont.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tRecorder.h"
#include "tools/test_support.h"

namespace fs = std::filesystem;

namespace
{
// Drives the console device through the global stream con and compares what reaches standard
// output with what reaches consolelog.txt in a scratch var directory. The fixture installs the
// device, takes away the registered filters and switches the log off, so a test that wants a log
// sets sr_consoleLog itself. Tests print inside Stdout(), then read the file back with Log() and
// check its stamps with StampedPieces(). The last test works on the device's height, timeout and
// scroll position instead, without the fixture.
class ConsoleDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.Path().empty());
        dir_ = scratch_.Path();
        tDirectories::SetData(tString(dir_.c_str()));
        tDirectories::SetUserData(tString(""));
        tDirectories::SetVar(tString((dir_ / "var").c_str()));
        tConsole::RegisterBetterConsole(&rConsole::Device());
        // filters of other subsystems (linked into every test) stay out
        foreignFilters_ = tConsoleFilter::TakeAll();
        tConsole::ResetLineState();
        sr_consoleLog = false;
    }

    void TearDown() override
    {
        sr_consoleLog = false;
        tConsole::ResetLineState();
        // Hands back the filters taken in SetUp; without this, tests of other subsystems in the
        // same program would run without them.
        tConsoleFilter::Restore(foreignFilters_);
    }

    // what the pieces printed by f write to standard output
    template <class F>
    static std::string Stdout(F f)
    {
        ::testing::internal::CaptureStdout();
        // Has to run between the two capture calls, as only output written in between is returned.
        // Captures of the same stream cannot be nested, so f must not call Stdout itself.
        f();
        return ::testing::internal::GetCapturedStdout();
    }

    // A missing file gives an empty string just as an empty one does; tests that need the
    // difference ask LogExists().
    std::string Log() const
    {
        std::ifstream in(dir_ / "var" / "consolelog.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    bool LogExists() const { return fs::exists(dir_ / "var" / "consolelog.txt"); }

    TempDir scratch_{"vx-conlog"};
    fs::path dir_;
    std::vector<tConsoleFilter *> foreignFilters_;
};

// Whether log consists of the given pieces, each behind a time stamp
// "[YYYY/MM/DD-HH:MM:SS] ".
bool StampedPieces(std::string const &log, std::vector<std::string> const &pieces)
{
    // A 'd' stands for any digit and every other character for itself, 22 characters in all. The
    // time is not compared, so the clock cannot make a test fail.
    std::string const shape = "[dddd/dd/dd-dd:dd:dd] ";
    size_t pos = 0;
    for (auto const &piece : pieces)
    {
        // Keeps log[pos + i] below within bounds when the log is shorter than expected.
        if (log.size() < pos + shape.size() + piece.size())
            return false;
        for (size_t i = 0; i < shape.size(); ++i)
        {
            char c = log[pos + i];
            if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
                return false;
        }
        pos += shape.size();
        if (log.compare(pos, piece.size(), piece) != 0)
            return false;
        pos += piece.size();
    }
    // Text left over after the last piece fails too, so an extra or doubled entry is noticed.
    return pos == log.size();
}
} // namespace

TEST_F(ConsoleDeviceTest, TheDeviceIsTheConsolesOutput)
{
    EXPECT_EQ(tConsole::BetterConsole(), &rConsole::Device());
    // 0.5 has to come out as 7f: 127.5 is cut down to 127, not rounded up to 128 (80).
    EXPECT_STREQ(con.ColorString(1, 0.5f, 0).c_str(), "0xff7f00");
}

TEST_F(ConsoleDeviceTest, ColourCodesReachNeitherStandardOutputNorLog)
{
    sr_consoleLog = true;
    std::string out = Stdout([] { con << "0xff0000red alert0xRESETT\n"; });
    EXPECT_EQ(out, "red alert\n");
    EXPECT_TRUE(StampedPieces(Log(), {"red alert\n"}));
}

TEST_F(ConsoleDeviceTest, EachPieceIsAppendedWithOneStampAtItsStart)
{
    sr_consoleLog = true;
    Stdout([] {
        con << "first\n";
        // The line break inside this piece must not start a second stamp.
        con << "two\nlines\n";
    });
    std::string log = Log();
    EXPECT_TRUE(StampedPieces(log, {"first\n", "two\nlines\n"})) << log;

    // appended, never truncated
    Stdout([] { con << "third\n"; });
    EXPECT_EQ(Log().substr(0, log.size()), log);
}

TEST_F(ConsoleDeviceTest, NothingIsLoggedWhileTheLogIsOff)
{
    std::string out = Stdout([] { con << "quiet\n"; });
    EXPECT_EQ(out, "quiet\n");
    EXPECT_FALSE(LogExists());
}

namespace
{
class TestPlayback : public tPlayback
{
protected:
    std::istream &DoGetStream() override { return in_; }

private:
    std::istringstream in_;
};
} // namespace

TEST_F(ConsoleDeviceTest, NothingIsLoggedDuringAPlayback)
{
    sr_consoleLog = true;
    {
        // Playback lasts as long as this object, so the printing has to stay inside the block.
        TestPlayback playback;
        ASSERT_TRUE(tRecorderBase::IsPlayingBack());
        std::string out = Stdout([] { con << "replayed\n"; });
        EXPECT_EQ(out, "replayed\n");
    }
    EXPECT_FALSE(LogExists());
}

TEST_F(ConsoleDeviceTest, UnwritableLogLosesOnlyThatPiece)
{
    sr_consoleLog = true;
    // the var directory cannot be created below a plain file
    { std::ofstream blocker(dir_ / "file"); }
    tDirectories::SetVar(tString((dir_ / "file" / "var").c_str()));
    std::string out = Stdout([] { con << "lost\n"; });
    EXPECT_EQ(out, "lost\n");

    // With the directory usable again logging resumes, and the lost piece is not written late.
    tDirectories::SetVar(tString((dir_ / "var").c_str()));
    Stdout([] { con << "kept\n"; });
    EXPECT_TRUE(StampedPieces(Log(), {"kept\n"}));
}

TEST_F(ConsoleDeviceTest, CentreMessagesGoToStandardOutputOnly)
{
    sr_consoleLog = true;
    std::string out = Stdout([] { con.CenterDisplay(tString("0x00ff00Round starts")); });
    EXPECT_EQ(out, "Round starts\n");
    EXPECT_FALSE(LogExists());
}

TEST(ConsoleDeviceBookkeeping, Heights)
{
    rConsole &c = rConsole::Device();
    // The device and these row counts are shared by the whole program, so they are put back at the
    // end.
    int savedRowsMax = sr_consoleRowsMax;
    int savedRows = sr_consoleRows;

    EXPECT_EQ(c.MaxHeight(), 19);
    sr_consoleRowsMax = 30;
    EXPECT_EQ(c.MaxHeight(), 24); // 1.7 / (1/15) = 25.5, minus one

    // A wanted height within range is kept, 2 is raised to 5, and full screen takes the maximum of
    // 24 whatever is wanted.
    struct
    {
        bool fullscreen;
        int wanted;
        int height;
    } cases[] = {{false, 8, 8}, {false, 2, 5}, {true, 2, 24}};
    for (auto const &k : cases)
    {
        c.SetFullScreen(k.fullscreen);
        c.SetHeight(k.wanted);
        EXPECT_EQ(c.Height(), k.height);
    }
    // Relies on the last case having left full screen on; the timeout set below counts again once
    // it is off.
    EXPECT_EQ(c.Timeout(), 100000000.0f);
    c.SetFullScreen(false);
    c.SetTimeout(3);
    EXPECT_EQ(c.Timeout(), 3.0f);

    c.Scroll(-2);
    EXPECT_EQ(c.TopLine(), 0);
    c.End(5);
    EXPECT_EQ(c.TopLine(), 0);

    c.SetHeight(8);
    c.SetTimeout(2);
    sr_consoleRowsMax = savedRowsMax;
    sr_consoleRows = savedRows;
}
