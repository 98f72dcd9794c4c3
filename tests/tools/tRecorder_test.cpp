/*
 * Checks that a run can be written as named text sections and played back from them in the same
 * order. Most tests create a MemoryRecording or MemoryPlayback, which becomes the current recorder
 * while it lives, and then use the static tRecorder calls or blocks that work on whatever is
 * current. The format tests come first, followed by strict and non-strict playback, desync
 * handling, level-dependent sync values, text files and the command line. Reaching the final END
 * or the end of the input detaches the playback, after which the code runs on live values. The
 * recorder state, the debug level and the list of warnings are shared by the whole process, so the
 * fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tAccessLevel.h"
#include "tCommandLine.h"
#include "tConfiguration.h"
#include "tDirectories.h"
#include "tError.h"
#include "tRecorder.h"
#include "tString.h"
#include "tools/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A coordinate in the shape the grid engine gives it: Print and Read.
struct Coord
{
    float x = 0, y = 0;
    std::ostream &Print(std::ostream &s) const { return s << "(" << x << "," << y << ")"; }
    void Read(std::istream &s)
    {
        // Formatted reads skip blanks, and c swallows the bracket, comma and closing bracket
        // without checking them: "(1,2)" sets x to 1 and y to 2.
        char c;
        s >> c >> x >> c >> y >> c;
    }
};

// Global because the warning printer is a plain function pointer and cannot carry a reference to
// the fixture. SetUp empties it, so the counts in a test start at zero.
std::vector<std::string> warnings;
void CollectWarning(char const *text) { warnings.push_back(text); }

// Goes through the console command, so the level is set the same way as from a configuration line.
void SetDebugLevel(int level) { RunCommand("RECORDING_DEBUGLEVEL " + std::to_string(level)); }

class RecorderTest : public ::testing::Test
{
protected:
    // Resets the state before the test as well as after it, so that leftovers from other tests in
    // this process do not matter. The previous warning printer is kept for TearDown to put back.
    void SetUp() override
    {
        st_ResetRecorderStateForTests();
        SetDebugLevel(0);
        warnings.clear();
        previousPrinter_ = st_SetWarningPrinter(&CollectWarning);
    }
    void TearDown() override
    {
        st_SetWarningPrinter(previousPrinter_);
        st_ResetRecorderStateForTests();
        SetDebugLevel(0);
        // The recorders are local variables of the test bodies and are already destroyed when
        // TearDown runs. One that is still current here would feed or record the next test.
        ASSERT_FALSE(tRecorderBase::IsRunning()) << "a test left a recorder current";
    }

    tWarningPrinter previousPrinter_ = nullptr;
};

// ---------------------------------------------------------------- format

TEST_F(RecorderTest, SectionsAreWrittenInTheTextFormat)
{
    MemoryRecording rec;
    ASSERT_TRUE(tRecorderBase::IsRecording());
    ASSERT_TRUE(tRecorder::Record("VERSION", tString("0.1.0")));
    ASSERT_TRUE(tRecorder::Record("DEDICATED", true));
    {
        tRecordingBlock block;
        ASSERT_TRUE(block.Initialize("T"));
        block << 3 << 250000;
    }
    // One third is not exact as a float. It is written with ten significant digits, as
    // 0.3333333433, which is more than the nine a float needs to be read back unchanged.
    ASSERT_TRUE(tRecorder::Record("PING", 1.0f / 3.0f));
    ASSERT_TRUE(tRecorder::Record("END"));
    {
        // a run of byte values closed by the separator; chars are numbers
        tRecordingBlock block;
        ASSERT_TRUE(block.Initialize("READ"));
        block << 2 << static_cast<signed char>(-7) << static_cast<unsigned char>(200);
        block.Separator();
        block << Coord{1.5f, -2.0f};
    }
    // A section starts with a line feed and its name, and values follow after one blank. A string
    // value also ends with its own line feed, hence the empty line after VERSION. After Separator
    // the next value starts its line directly, so the coordinate has no blank before it.
    EXPECT_EQ(rec.Text(), "\nVERSION L0.1.0\n"
                          "\nDEDICATED 1"
                          "\nT 3 250000"
                          "\nPING 0.3333333433"
                          "\nEND"
                          "\nREAD 2 -7 200\n(1.5,-2)");
}

// Without a current recorder, requests return false and leave their arguments alone, and even a
// strict request does not count as a desync. This lets program code call the recorder
// unconditionally in normal runs.
TEST_F(RecorderTest, NothingIsWrittenOrReadWithoutARecorder)
{
    int value = 5;
    EXPECT_FALSE(tRecorder::Record("X", value));
    EXPECT_FALSE(tRecorder::Record("X"));
    EXPECT_FALSE(tRecorder::Playback("X", value));
    EXPECT_FALSE(tRecorder::PlaybackStrict("X", value));
    EXPECT_FALSE(tRecorder::PlaybackStrict("X"));
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(tRecorder::DesyncedPlayback());

    tPlaybackBlock play;
    EXPECT_FALSE(play.Initialize("X", true));
    play >> value; // detached: no effect, no crash
    EXPECT_EQ(value, 5);
}

struct LineCase
{
    char const *name;
    std::string value;
    std::string written; // the recorded value, "L" to its line feed
    std::string readBack;
};

class RecorderLineValue : public RecorderTest, public ::testing::WithParamInterface<LineCase>
{
};

// Records a string followed by a number, then plays the text back. The inner scope ends the
// recording before the playback starts, and the number after the string reveals a reader that
// stops too early or too late.
TEST_P(RecorderLineValue, WrittenOnOneLineAndReadBack)
{
    LineCase const &c = GetParam();
    std::string text;
    {
        MemoryRecording rec;
        tRecorder::Record("CONFIG", tString(c.value.c_str()));
        tRecorder::Record("NEXT", 7);
        text = rec.Text();
    }
    EXPECT_EQ(text, "\nCONFIG " + c.written + "\nNEXT 7");

    MemoryPlayback play(text);
    // The old content makes sure that an empty recorded value really replaces the string instead
    // of leaving it untouched.
    tString line("stale");
    int next = 0;
    ASSERT_TRUE(tRecorder::PlaybackStrict("CONFIG", line));
    EXPECT_EQ(std::string(line), c.readBack);
    // the value did not swallow or leave anything: the next section follows
    ASSERT_TRUE(tRecorder::PlaybackStrict("NEXT", next));
    EXPECT_EQ(next, 7);
    EXPECT_FALSE(tRecorder::DesyncedPlayback());
}

// Line feeds, carriage returns and backslashes are escaped, so a value stays on one line: a, line
// feed, b, backslash, c is written as "La\nb\\c". Without this, the value in LooksLikeSection
// would create an END section of its own. Leading blanks are written but lost on reading, so that
// case does not return its original value.
INSTANTIATE_TEST_SUITE_P(
    Strings, RecorderLineValue,
    ::testing::Values(
        LineCase{"Empty", "", "L\n", ""},
        LineCase{"Plain", "say hello", "Lsay hello\n", "say hello"},
        LineCase{"LeadingBlanksDropped", "  \tindented", "L  \tindented\n", "indented"},
        LineCase{"TrailingBlanksKept", "end  ", "Lend  \n", "end  "},
        LineCase{"LineFeedAndBackslash", "a\nb\\c", "La\\nb\\\\c\n", "a\nb\\c"},
        LineCase{"CarriageReturn", "one\rtwo\r\n", "Lone\\rtwo\\r\\n\n", "one\rtwo\r\n"},
        LineCase{"LiteralBackslashN", "\\n", "L\\\\n\n", "\\n"},
        LineCase{"TrailingBackslash", "dir\\", "Ldir\\\\\n", "dir\\"},
        LineCase{"LooksLikeSection", "\nEND", "L\\nEND\n", "\nEND"}),
    [](::testing::TestParamInfo<LineCase> const &info) { return std::string(info.param.name); });

TEST_F(RecorderTest, UnknownEscapeInAFileStaysABackslash)
{
    MemoryPlayback play("\nCONFIG La\\qb\\\n\nFILE_READ Lx\n 1");
    tString line;
    ASSERT_TRUE(tRecorder::Playback("CONFIG", line));
    EXPECT_EQ(std::string(line), "a\\qb\\");
    tPlaybackBlock block;
    ASSERT_TRUE(block.Initialize("FILE_READ"));
    bool eof = false;
    block >> line >> eof;
    EXPECT_EQ(std::string(line), "x");
    EXPECT_TRUE(eof);
}

TEST_F(RecorderTest, ValuesOfEveryTypeRoundTrip)
{
    std::string text;
    {
        MemoryRecording rec;
        tRecorder::Record("I", -123456);
        // 4000000000 does not fit a signed 32-bit integer, so reading it through an int would fail
        // or change it. The 65535 below does the same for a signed short.
        tRecorder::Record("U", 4000000000UL);
        tRecorder::Record("S", static_cast<unsigned short>(65535));
        tRecorder::Record("B", false);
        tRecorder::Record("F", 12345.678f);
        tRecorder::Record("C", Coord{0.25f, 1e-3f});
        tRecorder::Record("STD", std::string("a\\b\n"));
        tRecorder::Record("STR", tString("x y"));
        tRecorder::Record("END");
        text = rec.Text();
    }
    MemoryPlayback play(text);
    // The starting values differ from the recorded ones, so a request that returns true without
    // storing anything is caught. The flag starts as true because false is recorded.
    int i = 0;
    unsigned long u = 0;
    unsigned short s = 0;
    bool b = true;
    float f = 0;
    Coord c;
    tString str;
    std::string stdString;
    EXPECT_TRUE(tRecorder::PlaybackStrict("I", i));
    EXPECT_TRUE(tRecorder::PlaybackStrict("U", u));
    EXPECT_TRUE(tRecorder::PlaybackStrict("S", s));
    EXPECT_TRUE(tRecorder::PlaybackStrict("B", b));
    EXPECT_TRUE(tRecorder::PlaybackStrict("F", f));
    EXPECT_TRUE(tRecorder::PlaybackStrict("C", c));
    EXPECT_TRUE(tRecorder::PlaybackStrict("STD", stdString));
    EXPECT_EQ(stdString, "a\\b\n");
    // reading the last section moves to the final "END": the playback
    // detaches there, without the abrupt-end notice
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(tRecorder::PlaybackStrict("STR", str));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(tRecorderBase::IsPlayingBack());
    EXPECT_EQ(out.find("abruptly"), std::string::npos) << out;
    EXPECT_EQ(i, -123456);
    EXPECT_EQ(u, 4000000000UL);
    EXPECT_EQ(s, 65535);
    EXPECT_FALSE(b);
    // Exact comparison is intended: the digits written are enough to restore the same float.
    EXPECT_EQ(f, 12345.678f);
    EXPECT_EQ(c.x, 0.25f);
    EXPECT_EQ(c.y, 1e-3f);
    EXPECT_EQ(std::string(str), "x y");
    EXPECT_FALSE(tRecorder::DesyncedPlayback());
}

// ---------------------------------------------------------------- playback order and sync

TEST_F(RecorderTest, NonStrictMismatchLeavesThePosition)
{
    MemoryPlayback play("\nCONFIG Lset x\n\nT 1 2");
    int seconds = 0;
    // A non-strict request asks whether the next section has this name. On a mismatch it consumes
    // nothing and raises no alarm, so callers can probe for optional sections and CONFIG can still
    // be read afterwards.
    EXPECT_FALSE(tRecorder::Playback("T", seconds));
    EXPECT_FALSE(tRecorder::Playback("T"));
    EXPECT_TRUE(play.NextSectionIs("CONFIG"));
    EXPECT_EQ(std::string(play.GetNextSection()), "CONFIG");
    EXPECT_FALSE(tRecorder::DesyncedPlayback());

    tString line;
    EXPECT_TRUE(tRecorder::Playback("CONFIG", line));
    EXPECT_EQ(std::string(line), "set x");
    EXPECT_TRUE(play.NextSectionIs("T"));
}

// A strict request states that the section must come now. The first mismatch sets the desync flag,
// prints one warning and writes a marker into the recording running alongside; later mismatches
// find the flag set and stay silent. The marker in the input is not next in line, so it is not
// consumed.
TEST_F(RecorderTest, StrictMismatchDesyncsOnceAndMarksTheRecording)
{
    MemoryRecording rec;
    MemoryPlayback play("\nCONFIG Lx\n\nDESYNC_DETECTED\nCONFIG Ly\n");
    int value = 0;
    EXPECT_FALSE(tRecorder::PlaybackStrict("T", value));
    EXPECT_TRUE(tRecorder::DesyncedPlayback());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Warning in "), std::string::npos);
    EXPECT_NE(warnings[0].find("Playback no longer in sync."), std::string::npos);
    EXPECT_EQ(rec.Text(), "\nDESYNC_DETECTED");

    // a second mismatch adds nothing
    EXPECT_FALSE(tRecorder::PlaybackStrict("T"));
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(rec.Text(), "\nDESYNC_DETECTED");
    // the playback goes on where it stood
    EXPECT_TRUE(play.NextSectionIs("CONFIG"));
}

TEST_F(RecorderTest, DesyncConsumesARecordedMarker)
{
    MemoryPlayback play("\nDESYNC_DETECTED\nCONFIG Ly\n");
    // A marker that is next in line was recorded at this same point by an earlier run. It is
    // skipped, so that the following request sees CONFIG.
    tRecorder::ActivateDesyncedPlayback();
    EXPECT_TRUE(tRecorder::DesyncedPlayback());
    EXPECT_TRUE(play.NextSectionIs("CONFIG"));
}

TEST_F(RecorderTest, ExpectedDesyncPrintsNoWarning)
{
    MemoryPlayback play("\nCONFIG Lx\n");
    // Announcing a probable desync suppresses just the warning. The strict mismatch below still
    // fails and still sets the desync flag.
    tRecorder::ActivateProbablyDesyncedPlayback();
    EXPECT_TRUE(tRecorder::ProbablyDesyncedPlayback());
    EXPECT_FALSE(tRecorder::PlaybackStrict("T"));
    EXPECT_TRUE(tRecorder::DesyncedPlayback());
    EXPECT_TRUE(warnings.empty());
}

TEST_F(RecorderTest, UnreadValuesPutThePlaybackOutOfStep)
{
    // the consumer reads one of two values: the second is taken for the
    // next section name and the next strict request finds a wrong name
    MemoryPlayback play("\nFILE_OPEN 1 0\nFILE_READ Lx\n 1");
    bool opened = false;
    EXPECT_TRUE(tRecorder::PlaybackStrict("FILE_OPEN", opened));
    EXPECT_TRUE(opened);
    EXPECT_EQ(std::string(play.GetNextSection()), "0");
    EXPECT_FALSE(tRecorder::PlaybackStrict("FILE_READ"));
    EXPECT_TRUE(tRecorder::DesyncedPlayback());
}

// With true as its second argument, Initialize passes over sections until the name matches. Here
// it skips CONFIG, FILE_READ and the first T, and after the 5 has been read the position is at the
// second T.
TEST_F(RecorderTest, SkippingInitializeFindsTheSectionOrTheEnd)
{
    MemoryPlayback play("\nCONFIG La\n\nFILE_READ Lb\n 0\nT 1 2\nSERVERINFO 5\nT 3 4");
    {
        tPlaybackBlock block;
        ASSERT_TRUE(block.Initialize("SERVERINFO", true));
        int v = 0;
        block >> v;
        EXPECT_EQ(v, 5);
    }
    EXPECT_TRUE(play.NextSectionIs("T"));
    {
        // skipping to a name that never comes: true at the end, and a
        // block that yields nothing
        ::testing::internal::CaptureStdout();
        tPlaybackBlock block;
        // True means that the search ended, not that the section was found. Callers must not take
        // the return value as proof of data, so the values they read into need usable defaults,
        // like the 42 here.
        EXPECT_TRUE(block.Initialize("SERVERINFOEND", true));
        int v = 42;
        block >> v;
        EXPECT_EQ(v, 42);
        ::testing::internal::GetCapturedStdout();
    }
    EXPECT_FALSE(tRecorderBase::IsPlayingBack());
    EXPECT_TRUE(play.NextSectionIs("EOF"));
}

// A recording without a final END counts as cut off. The values before the end are still
// delivered, then the notice is printed and the playback detaches.
TEST_F(RecorderTest, AbruptEndIsReportedAndTheRunGoesOnLive)
{
    MemoryPlayback play("\nT 1 2");
    ::testing::internal::CaptureStdout();
    int a = 0, b = 0;
    {
        tPlaybackBlock block;
        ASSERT_TRUE(block.Initialize("T"));
        // Both values are valid although the input ends directly after the 2. The notice belongs
        // to the step that looks for the next section, so the capture has to enclose the whole
        // block.
        block >> a >> b;
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_NE(out.find("Recording ends abruptly here, prepare for a crash!"), std::string::npos) << out;
    EXPECT_FALSE(tRecorderBase::IsPlayingBack());

    // live from here: requests find nothing and declare nothing
    EXPECT_FALSE(tRecorder::PlaybackStrict("T"));
    EXPECT_FALSE(tRecorder::DesyncedPlayback());
}

TEST_F(RecorderTest, HostileRecordingIsNeverTrusted)
{
    // What must hold after bad input: no value is made up from what cannot
    // be read, and the run ends up live or knows the playback is desynced.
    struct Case
    {
        char const *what;
        std::string input;
        tString line;  // the CONFIG value taken ("untouched" when none)
        // Zero is also the starting value of the variables in the loop. For the out-of-range case
        // this means the block must not store what a plain stream read would leave behind, which
        // is the largest or smallest int.
        int a, b;      // the T values taken
    } const cases[] = {
        {"words where numbers belong", "\nT x y\nT 1 2", tString("untouched"), 0, 0},
        {"overlong section name", "\n" + std::string(5000, 'A') + " 1", tString("untouched"), 0, 0},
        {"binary bytes", std::string("\nCONFIG L\0\xff\x01", 7), tString("untouched"), 0, 0},
        {"line value cut by the end", "\nCONFIG Lno end", tString("no end"), 0, 0},
        {"numbers out of range", "\nT 99999999999999999999 -99999999999999", tString("untouched"), 0, 0},
        {"empty file", "", tString("untouched"), 0, 0},
    };
    for (Case const &c : cases)
    {
        ::testing::internal::CaptureStdout();
        MemoryPlayback play(c.input);
        tString line("untouched");
        int a = 0, b = 0;
        // At most four rounds, so that input on which the playback makes no progress cannot hang
        // the test. A round offers CONFIG and T, and if neither moves things on, the strict
        // request for OTHER forces a mismatch and with it the desync flag.
        for (int i = 0; i < 4 && tRecorderBase::IsPlayingBack(); ++i)
        {
            tRecorder::Playback("CONFIG", line);
            tPlaybackBlock block;
            if (block.Initialize("T"))
                block >> a >> b;
            else
                tRecorder::PlaybackStrict("OTHER");
        }
        // True if the playback is still attached and believes itself in step, the one outcome
        // these inputs must not have.
        bool const trusted = tRecorderBase::IsPlayingBack() && !tRecorder::DesyncedPlayback();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(line, c.line) << c.what;
        EXPECT_EQ(a, c.a) << c.what;
        EXPECT_EQ(b, c.b) << c.what;
        EXPECT_FALSE(trusted) << c.what;
    }
}

TEST_F(RecorderTest, RecordingAndPlaybackTogetherCopySections)
{
    MemoryPlayback play("\nCONFIG Lfrom playback\n\nEND");
    MemoryRecording rec;
    tString line;
    // The usual pattern for an input: take it from the playback if there is one, otherwise get it
    // live, then record whichever was used. A playback that is recorded at the same time thereby
    // reproduces its sections. END is not among them, because reaching it merely detaches the
    // playback.
    if (!tRecorder::Playback("CONFIG", line))
        line = "live";
    tRecorder::Record("CONFIG", line);
    EXPECT_EQ(std::string(line), "from playback");
    EXPECT_EQ(rec.Text(), "\nCONFIG Lfrom playback\n");
}

TEST_F(RecorderTest, StopRecordingStopsWriting)
{
    MemoryRecording rec;
    tRecorder::Record("A");
    RunCommand("STOP_RECORDING");
    // The recorder object still exists but is no longer current, so its text keeps what was
    // written before the command.
    EXPECT_FALSE(tRecorderBase::IsRecording());
    EXPECT_FALSE(tRecorder::Record("B"));
    EXPECT_EQ(rec.Text(), "\nA");
}

// ---------------------------------------------------------------- debug synchronisation

void WriteSyncValues(float &f, int &i, bool &b, unsigned short &us, unsigned long &ul, Coord &c)
{
    // The second argument is the lowest debug level at which the value takes part. The levels here
    // run 1, 7, 3, 8, 5, 12, out of order, so the tests show that sections follow the order of the
    // calls and not their levels. A recording played back through this function must list them in
    // this same order.
    tRecorderSync<float>::Archive("_REAL", 1, f);
    tRecorderSync<Coord>::Archive("_COORD", 7, c);
    tRecorderSync<int>::Archive("_NETOBJECT_DESTROYED", 3, i);
    tRecorderSync<bool>::Archive("_GRID_SIMPLIFY", 8, b);
    tRecorderSync<unsigned short>::Archive("_MESSAGE_ID_SEND", 5, us);
    tRecorderSync<unsigned long>::Archive("_RATE_CONTROL", 12, ul);
}

struct LevelCase
{
    int level;
    std::vector<std::string> written;
};

class RecorderSyncLevel : public RecorderTest, public ::testing::WithParamInterface<LevelCase>
{
};

TEST_P(RecorderSyncLevel, WritesTheValuesUpToTheLevel)
{
    SetDebugLevel(GetParam().level);
    MemoryRecording rec;
    float f = 1.5f;
    int i = 2;
    bool b = true;
    unsigned short us = 3;
    unsigned long ul = 4;
    Coord c{5, 6};
    WriteSyncValues(f, i, b, us, ul, c);

    // The level itself is recorded in front of the values, even when it is 0 and no value follows,
    // so that a playback knows which values to expect.
    std::string expected = "\nDEBUGLEVEL " + std::to_string(GetParam().level);
    for (std::string const &s : GetParam().written)
        expected += "\n" + s;
    EXPECT_EQ(rec.Text(), expected);
}

// The limit is inclusive: level 1 writes the value of level 1, and level 12 the one of level 12.
// Level 9 has no value of its own and writes those of 1, 7, 3, 8 and 5.
INSTANTIATE_TEST_SUITE_P(Levels, RecorderSyncLevel,
                         ::testing::Values(LevelCase{0, {}}, LevelCase{1, {"_REAL 1.5"}},
                                           LevelCase{9,
                                                     {"_REAL 1.5", "_COORD (5,6)", "_NETOBJECT_DESTROYED 2",
                                                      "_GRID_SIMPLIFY 1", "_MESSAGE_ID_SEND 3"}},
                                           LevelCase{12,
                                                     {"_REAL 1.5", "_COORD (5,6)", "_NETOBJECT_DESTROYED 2",
                                                      "_GRID_SIMPLIFY 1", "_MESSAGE_ID_SEND 3",
                                                      "_RATE_CONTROL 4"}}));

TEST_F(RecorderTest, PlaybackDebugLevelAndValuesReplaceLiveOnes)
{
    // the setting says 0, the recording says 12: the recording wins
    MemoryPlayback play("\nDEBUGLEVEL 12\n_REAL 9.25\n_COORD (1,2)\n_NETOBJECT_DESTROYED 7\n"
                        "_GRID_SIMPLIFY 0\n_MESSAGE_ID_SEND 11\n_RATE_CONTROL 13\nEND");
    // These live values all differ from the recorded ones, so the checks below pass only if
    // Archive overwrites its argument during playback.
    float f = 1.5f;
    int i = 2;
    bool b = true;
    unsigned short us = 3;
    unsigned long ul = 4;
    Coord c{5, 6};
    ::testing::internal::CaptureStdout();
    WriteSyncValues(f, i, b, us, ul, c);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(tRecorderSyncBase::GetDebugLevelPlayback(), 12);
    EXPECT_EQ(f, 9.25f);
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.y, 2);
    EXPECT_EQ(i, 7);
    EXPECT_FALSE(b);
    EXPECT_EQ(us, 11);
    EXPECT_EQ(ul, 13u);
    EXPECT_EQ(out.find("Syncing difference"), std::string::npos) << out;
    EXPECT_FALSE(tRecorder::DesyncedPlayback());
    // Reading the last value moves on to END, which detaches the playback. With one value skipped
    // or left over, it would not have arrived there in step.
    EXPECT_FALSE(tRecorderBase::IsPlayingBack());
}

TEST_F(RecorderTest, MissingSyncValueIsReported)
{
    // This recording has no DEBUGLEVEL section, so the level comes from the setting. At 0, _REAL
    // would not be expected and its absence would go unnoticed.
    SetDebugLevel(1);
    MemoryPlayback play("\n_COORD (1,2)\nEND");
    float f = 1.5f;
    ::testing::internal::CaptureStdout();
    tRecorderSync<float>::Archive("_REAL", 1, f);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Syncing difference found: expected _REAL.\n"), std::string::npos) << out;
    EXPECT_TRUE(tRecorder::DesyncedPlayback());
    EXPECT_EQ(f, 1.5f); // the live value stays
    EXPECT_TRUE(play.NextSectionIs("_COORD"));
}

// ---------------------------------------------------------------- text files

class DirPath : public tPath
{
public:
    explicit DirPath(std::string dir) : dir_(std::move(dir)) {}
    // Assigning to the element at the current length appends to the array, so entries already in
    // out are kept.
    void Paths(tArray<tString> &out) const override { out[out.Len()] = tString(dir_.c_str()); }

private:
    std::string dir_;
};

class RecorderFileTest : public RecorderTest
{
protected:
    // The base class goes first, since it resets the recorder state and installs the warning
    // printer. A failed assertion here keeps the test body from running without a directory.
    void SetUp() override
    {
        RecorderTest::SetUp();
        ASSERT_FALSE(scratch_.Path().empty());
        dir_ = scratch_.Path();
    }
    TempDir scratch_{"vx-recorder-test"};
    std::string dir_;
};

TEST_F(RecorderFileTest, TextFileContentsTravelInTheRecording)
{
    {
        std::ofstream f(dir_ + "/aiplayers.cfg");
        // Covers leading blanks, empty lines, a backslash, a carriage return before the line feed
        // and a last line without a line feed. Three lines come out, without the blanks, the empty
        // lines or the carriage return.
        f << "  first line\n\n\nsecond\\line\r\nthird";
    }
    DirPath path(dir_);
    std::string text;
    std::vector<std::string> live;
    {
        MemoryRecording rec;
        tTextFileRecorder file(path, "aiplayers.cfg");
        while (!file.EndOfFile())
            live.push_back(std::string(file.GetLine()));
        tTextFileRecorder missing(path, "missing.cfg");
        EXPECT_TRUE(missing.EndOfFile());
        // Must be copied here, while the recorder that holds the text still exists.
        text = rec.Text();
    }
    EXPECT_EQ(live, (std::vector<std::string>{"first line", "second\\line", "third"}));
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text. FILE_OPEN holds whether the file was opened and whether it is already at its
    // end: "1 0" for this file and "0 1" for the missing one. FILE_READ holds a line and the same
    // end flag after it.
    EXPECT_EQ(text.rfind("\nFILE_OPEN 1 0\nFILE_READ Lfirst line\n 0", 0), 0u) << text;
    EXPECT_NE(text.find("\nFILE_OPEN 0 1"), std::string::npos) << text;

    // the file is gone; the playback still reads its lines
    std::remove((dir_ + "/aiplayers.cfg").c_str());
    MemoryPlayback play(text + "\nEND");
    tTextFileRecorder file;
    // Open succeeds although the file has been removed, because during playback the answer comes
    // from the recorded FILE_OPEN section.
    EXPECT_TRUE(file.Open(path, "aiplayers.cfg"));
    std::vector<std::string> played;
    while (!file.EndOfFile())
        played.push_back(std::string(file.GetLine()));
    EXPECT_EQ(played, live);
    tTextFileRecorder missing;
    EXPECT_FALSE(missing.Open(path, "missing.cfg"));
    EXPECT_TRUE(missing.EndOfFile());
    EXPECT_FALSE(tRecorder::DesyncedPlayback());
    EXPECT_FALSE(tRecorderBase::IsPlayingBack());
}

TEST_F(RecorderFileTest, TextFileWithoutRecordedLinesEnds)
{
    DirPath path(dir_);
    // The recording says the file is open and not at its end, but has no FILE_READ to go with it.
    // The first GetLine then gives an empty string and sets the end, so the usual loop over the
    // lines finishes instead of spinning.
    MemoryPlayback play("\nFILE_OPEN 1 0\nEND");
    tTextFileRecorder file(path, "gone.cfg");
    EXPECT_FALSE(file.EndOfFile());
    EXPECT_EQ(std::string(file.GetLine()), "");
    EXPECT_TRUE(file.EndOfFile());
}

TEST_F(RecorderFileTest, FileRecordersRoundTripARun)
{
    std::string name = dir_ + "/run.vxrec";
    ::testing::internal::CaptureStdout();
    {
        // The scope closes the file, so that the whole text is on disk before the playback opens
        // it.
        tFileRecording rec(name.c_str());
        ASSERT_TRUE(rec.IsOpen());
        tRecorder::Record("VERSION", tString("1.2"));
        tRecorder::Record("RANDOM", 12345);
        tRecorder::Record("END");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Recording!\n");

    tFilePlayback play(name.c_str());
    // Reads the first section name, which the requests below are compared with. Here this is a
    // separate step after opening the file, while the tests with MemoryPlayback start their
    // requests right away.
    play.AdvanceSection();
    tString version;
    int seed = 0;
    EXPECT_TRUE(tRecorder::PlaybackStrict("VERSION", version));
    EXPECT_TRUE(tRecorder::PlaybackStrict("RANDOM", seed));
    EXPECT_EQ(std::string(version), "1.2");
    EXPECT_EQ(seed, 12345);
    EXPECT_FALSE(tRecorderBase::IsPlayingBack());
    EXPECT_FALSE(tRecorder::DesyncedPlayback());
}

TEST_F(RecorderFileTest, UnreadablePlaybackFileGoesLive)
{
    ::testing::internal::CaptureStdout();
    tFilePlayback play((dir_ + "/none.vxrec").c_str());
    // A file that cannot be opened behaves like an empty recording: the first step finds the end,
    // prints the notice and detaches.
    play.AdvanceSection();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Recording ends abruptly here, prepare for a crash!"), std::string::npos);
    EXPECT_FALSE(tRecorderBase::IsPlayingBack());
}

// ---------------------------------------------------------------- command line
//
// The recorders the command line creates live for the whole process, so
// each case runs in a child process of its own.

int Analyse(std::vector<char const *> args)
{
    // The parser gets a normal argument list, with the program name at index 0. The vector was
    // passed by value, so the caller's list is not changed, but the strings are borrowed and must
    // outlive the call.
    args.insert(args.begin(), "velmorix-dedicated");
    tCommandLineData data(tString("test"));
    return data.Analyse(static_cast<int>(args.size()), args.data()) ? 1 : 0;
}

class RecorderCommandLineTest : public RecorderFileTest
{
};

TEST_F(RecorderCommandLineTest, RecordCreatesOneOwnerOnlyFile)
{
    std::string first = dir_ + "/first.vxrec";
    std::string second = dir_ + "/second.vxrec";
    {
        // an existing file with loose permissions is truncated and tightened
        std::ofstream f(first);
        // The old text has 12 bytes and the new recording 4, so a file that was not truncated
        // would still show the remains.
        f << "old contents";
    }
    // Sets the mode explicitly, because the one the stream created depends on the umask of whoever
    // runs the tests.
    chmod(first.c_str(), 0644);
    // The child reports through its exit status: 0 if the checks held, 3 if not. Its recorder
    // state ends with it, so the parent learns about the recording from the file alone.
    EXPECT_EXIT(
        {
            Analyse({"--record", first.c_str(), "--record", second.c_str()});
            bool ok = tRecorderBase::IsRecording() && !tRecorderBase::IsPlayingBack();
            tRecorder::Record("END");
            std::exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    struct stat st;
    // An assertion and not an expectation, because st has no defined content if stat fails.
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream f(first);
    std::string contents((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "\nEND");
    EXPECT_NE(access(second.c_str(), F_OK), 0) << "the second --record must be ignored";
}

TEST_F(RecorderCommandLineTest, RecordingThatCannotBeCreatedIsAnError)
{
    // The parent directories do not exist, so creating the file must fail. The child then checks
    // that no recorder is active and that no success line was printed, while the message naming
    // the file is matched on its stderr.
    std::string bad = dir_ + "/no/such/dir/run.vxrec";
    EXPECT_EXIT(
        {
            ::testing::internal::CaptureStdout();
            Analyse({"--record", bad.c_str()});
            std::string out = ::testing::internal::GetCapturedStdout();
            bool ok = !tRecorderBase::IsRecording() && out.find("Recording!") == std::string::npos;
            std::exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "Error: .*run\\.vxrec");
}

TEST_F(RecorderCommandLineTest, PlaybackOptionsOpenTheRecording)
{
    std::string name = dir_ + "/Run.VXREC";
    {
        std::ofstream f(name);
        f << "\nVERSION L1\n\nEND";
    }
    struct Case
    {
        std::vector<char const *> args;
    };
    // The last case names a second recording that does not exist. It passes only if the first
    // --playback wins and the later one is ignored.
    std::vector<Case> cases = {{{"--playback", name.c_str()}},
                               {{name.c_str()}}, // bare, any case of ".vxrec"
                               {{"--playback", name.c_str(), "--playback", "/nonexistent"}}};
    for (Case const &c : cases)
    {
        // The conditions are evaluated from left to right, and that order matters: the playback
        // must be attached before VERSION is read and detached after it, since that read moves on
        // to END.
        EXPECT_EXIT(
            {
                Analyse(c.args);
                tString version;
                bool ok = tRecorderBase::IsPlayingBack() && tRecorder::PlaybackStrict("VERSION", version) &&
                          std::string(version) == "1" && !tRecorderBase::IsPlayingBack();
                std::exit(ok ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(RecorderCommandLineTest, HelpListsTheThreeFormsFirstOfTheProgramsAnalyzers)
{
    // the recording analyzer holds its fixed rank, so that an unranked
    // analyzer (or the construction order of globals) cannot move it
    tCommandLineAnalyzer *recording = nullptr;
    // Walks the linked list of registered analyzers and recognises the recording one by the start
    // of its help text, because the list offers no lookup by name.
    for (tCommandLineAnalyzer *a = tCommandLineAnalyzer::First(); a; a = a->NextAnalyzer())
    {
        std::ostringstream lines;
        a->DoHelp(lines);
        if (lines.str().rfind("--record ", 0) == 0)
            recording = a;
    }
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(recording->Rank(), tCommandLineRankRecording);

    tCommandLineData data(tString("test"));
    std::ostringstream help;
    data.Help(help);
    std::string text = help.str();
    // The leading line feed ties the match to the start of a line, so a mention of the option
    // inside another description does not count.
    size_t const record = text.find("\n--record ");
    size_t const datadir = text.find("\n--datadir ");
    size_t const extra = text.find("\n-e, --extraconfig");
    size_t const daemon = text.find("\n-d, --daemon");
    ASSERT_NE(record, std::string::npos) << text;
    EXPECT_LT(record, datadir) << text;
    // These two options are compared only when the help text has them, so the test also holds in a
    // program without their analyzers. The data directory option has no such guard: if it were
    // missing, datadir would be npos and the comparison with record would still pass.
    if (extra != std::string::npos)
    {
        EXPECT_LT(datadir, extra) << text;
    }
    if (daemon != std::string::npos)
    {
        EXPECT_LT(datadir, daemon) << text;
    }
    EXPECT_NE(text.find("--record <filename>          : creates a DEBUG recording while running\n"
                        "--playback <filename>        : plays back a DEBUG recording\n"
                        "<filename.vxrec>             : short form, plays back a DEBUG recording, recording "
                        "must end in .vxrec\n\n"),
              std::string::npos)
        << text;
}
} // namespace
