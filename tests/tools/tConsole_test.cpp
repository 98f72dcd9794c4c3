// The console: line assembly, repetition folding, filter order, centre and
// titled messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "support/echo_language.h"

namespace
{
// An output device that remembers every piece it is given.
class CapturingConsole : public tConsole
{
public:
    std::vector<std::string> printed;
    std::vector<std::string> centred;

protected:
    // Receives text after line assembly, filtering and repetition folding, so `printed` holds the
    // final result. Each call adds one entry, which lets tests check how output is split as well
    // as its content.
    void DoPrint(tString const &text) override { printed.push_back(text.c_str()); }
    void DoCenterDisplay(tString const &text, float, float, float, float) override
    {
        centred.push_back(text.c_str());
    }
};

// Routes the global console to a fresh capturing device for each test. The registered device,
// filters and line state are reached through static calls and outlive a test, so SetUp takes them
// over and TearDown hands them back.
class ConsoleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // the repetition report's wording comes from the shipped English texts
        tDirectories::SetUserData(tString(""));
        UseBundledEnglish();
    }

    void SetUp() override
    {
        // filters of other subsystems (linked into every test) stay out
        foreignFilters_ = tConsoleFilter::TakeAll();
        previous_ = tConsole::BetterConsole();
        tConsole::RegisterBetterConsole(&device_);
        tConsole::ResetLineState();
    }

    void TearDown() override
    {
        // Must happen before the fixture is destroyed, because the console holds a pointer to the
        // member `device_`.
        tConsole::RegisterBetterConsole(previous_);
        // Drops text or a repetition run that the test left open, so it can't reach the restored
        // console or the next test.
        tConsole::ResetLineState();
        tConsoleFilter::Restore(foreignFilters_);
    }

    CapturingConsole device_;
    tConsole *previous_ = nullptr;
    std::vector<tConsoleFilter *> foreignFilters_;
};

std::vector<std::string> Repeat(std::string const &line, int n)
{
    return std::vector<std::string>(n, line);
}

// Builds the expected report for `line`, passed without its newline. `count` is the number of
// copies held back since the last print or report, not the length of the whole run. The wording
// has to match the loaded English text exactly.
std::string Report(std::string const &line, int count)
{
    return line + " 0xffffff(last line repeated " + std::to_string(count) + " times)\n";
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> const &parts)
{
    std::vector<std::string> all;
    for (auto const &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
} // namespace

TEST_F(ConsoleTest, TextWaitsForTheNewline)
{
    con << "abc";
    EXPECT_TRUE(device_.printed.empty());
    con << "def" << 5 << "\n";
    // The number is joined to the text around it, and the device gets one piece only once the
    // newline arrives.
    EXPECT_EQ(device_.printed, std::vector<std::string>{"abcdef5\n"});
}

TEST_F(ConsoleTest, PieceWithSeveralLinesIsOneUnit)
{
    con << "a\nb\nc";
    // A newline anywhere releases the whole buffer, so the trailing "c" goes out too instead of
    // waiting for its own newline.
    EXPECT_EQ(device_.printed, std::vector<std::string>{"a\nb\nc"});
}

TEST_F(ConsoleTest, DanglingColourCodeIsRemoved)
{
    // each inserted value loses a colour code left incomplete at its end
    con << tString("x0xff") << "0xff0000" << "\n";
    // "x0xff" is cut to "x" on insertion, before the next value is joined. Without that, the
    // result would be "x0xff0xff0000".
    EXPECT_EQ(device_.printed, std::vector<std::string>{"x0xff0000\n"});
}

// One run of the folding test: the pieces in `lines` are printed in order and the device must
// receive exactly `expected`. `name` becomes part of the test name, so it must be unique and use
// only characters that googletest accepts.
struct RepetitionCase
{
    char const *name;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
};

class ConsoleRepetitionTest : public ConsoleTest, public ::testing::WithParamInterface<RepetitionCase>
{
};

TEST_P(ConsoleRepetitionTest, FoldsRunsOfIdenticalLines)
{
    for (auto const &line : GetParam().lines)
        con.Print(tString(line.c_str()));
    EXPECT_EQ(device_.printed, GetParam().expected);
}

// Ten copies are printed as they are and later ones are held. A report comes once 10, then 100,
// then 1000 are held, so 1120 copies (10 + 10 + 100 + 1000) end exactly on the third report with
// no other line needed. A different line flushes what is still held: 12 copies give 10 prints and
// a report of 2, while a single held copy, as with 11, is printed itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleRepetitionTest,
    ::testing::Values(
        RepetitionCase{"twenty_then_other",
                       Concat({Repeat("x\n", 20), {"y\n"}}),
                       Concat({Repeat("x\n", 10), {Report("x", 10)}, {"y\n"}})},
        RepetitionCase{"twelve_then_other",
                       Concat({Repeat("x\n", 12), {"y\n"}}),
                       Concat({Repeat("x\n", 10), {Report("x", 2)}, {"y\n"}})},
        RepetitionCase{"eleven_then_other",
                       Concat({Repeat("x\n", 11), {"y\n"}}),
                       Concat({Repeat("x\n", 11), {"y\n"}})},
        RepetitionCase{"thresholds_grow_tenfold",
                       Repeat("x\n", 1120),
                       Concat({Repeat("x\n", 10), {Report("x", 10), Report("x", 100), Report("x", 1000)}})},
        RepetitionCase{"held_copies_flushed_before_new_run",
                       Concat({Repeat("x\n", 15), Repeat("y\n", 2)}),
                       Concat({Repeat("x\n", 10), {Report("x", 5)}, Repeat("y\n", 2)})},
        RepetitionCase{"first_line_is_never_a_repetition",
                       {"not the last line\n", "not the last line\n"},
                       {"not the last line\n", "not the last line\n"}},
        RepetitionCase{"report_shows_first_line_of_piece",
                       Concat({Repeat("a\nb\n", 12), {"c\n"}}),
                       Concat({Repeat("a\nb\n", 10), {Report("a", 2)}, {"c\n"}})}),
    [](::testing::TestParamInfo<RepetitionCase> const &info) { return info.param.name; });

namespace
{
// A filter that appends a mark to each line and notes what it saw.
class MarkFilter : public tConsoleFilter
{
public:
    // Construction alone puts the filter into the console's chain; the tests make no separate
    // registration call. The mark is kept as a pointer, so it must outlive the filter, as string
    // literals do.
    MarkFilter(int priority, char const *mark) : priority_(priority), mark_(mark) {}
    std::vector<std::string> seen;

protected:
    void DoFilterLine(tString &line) override
    {
        // Recorded before the mark is added, so `seen` shows what earlier filters produced.
        seen.push_back(line.c_str());
        line += mark_;
    }
    int DoGetPriority() const override { return priority_; }

private:
    int priority_;
    char const *mark_;
};

// Makes all lines equal, so that different input turns into a repetition after filtering.
class ConstantFilter : public tConsoleFilter
{
protected:
    void DoFilterLine(tString &line) override { line = "same"; }
};
} // namespace

// A scope counts the bytes of the lines completed while it lives, as they
// were printed; a silent one keeps them from the filters and the output,
// and leaves the text pending before it pending.
TEST_F(ConsoleTest, LinesAreCountedAndASilentScopeKeepsThemBack)
{
    MarkFilter filter(1, "+");
    con << "pending ";
    {
        tConsoleLines const outer;
        con << "";
        {
            tConsoleLines const silent(true);
            con << "one\n" << "two" << "\nthree\n" << "unfinished";
            // "one\n" gives 4 bytes and "two\nthree\n" gives 10. "unfinished" has no newline, so
            // it isn't counted, and it is dropped when the scope ends.
            EXPECT_EQ(silent.Bytes(), 14);
        }
        EXPECT_TRUE(device_.printed.empty());
        EXPECT_TRUE(filter.seen.empty());
        con << "line\n";
        EXPECT_EQ(outer.Bytes(), 14 + 13) << "counted in every live scope";
    }
    EXPECT_EQ(device_.printed, std::vector<std::string>{"pending line+\n"});
    EXPECT_EQ(filter.seen, std::vector<std::string>{"pending line"});
    con << "after\n";
    EXPECT_EQ(device_.printed.back(), "after+\n");
}

TEST_F(ConsoleTest, FiltersRunInAscendingPriorityWhateverTheirConstructionOrder)
{
    for (bool lowFirst : {true, false})
    {
        SCOPED_TRACE(lowFirst ? "low constructed first" : "high constructed first");
        device_.printed.clear();
        // Starts the second pass without the line remembered from the first.
        tConsole::ResetLineState();

        MarkFilter *low = nullptr;
        MarkFilter *high = nullptr;
        if (lowFirst)
        {
            low = new MarkFilter(0, "[0]");
            high = new MarkFilter(5, "[5]");
        }
        else
        {
            high = new MarkFilter(5, "[5]");
            low = new MarkFilter(0, "[0]");
        }
        con << "line\n";
        EXPECT_EQ(device_.printed, std::vector<std::string>{"line[0][5]\n"});
        // the high-priority filter sees the low one's result
        EXPECT_EQ(high->seen, std::vector<std::string>{"line[0]"});
        // Deleting takes the filters out of the chain, so the second pass runs with its own pair
        // only.
        delete low;
        delete high;
    }
}

TEST_F(ConsoleTest, FiltersSeeLinesWithoutTheirTrailingNewline)
{
    MarkFilter filter(0, "!");
    // Only the final newline is taken off before filtering and put back afterwards. Inner newlines
    // stay visible to the filter, and a lone "\n" reaches it as an empty line.
    struct
    {
        char const *in;
        char const *seen;
        char const *out;
    } cases[] = {
        {"abc", "abc", "abc!"},
        {"abc\n", "abc", "abc!\n"},
        {"a\nb\n", "a\nb", "a\nb!\n"},
        {"\n", "", "!\n"},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.in);
        filter.seen.clear();
        tString line(c.in);
        tConsole::FilterLine(line);
        EXPECT_EQ(filter.seen, std::vector<std::string>{c.seen});
        EXPECT_STREQ(line.c_str(), c.out);
    }
}

TEST_F(ConsoleTest, RemovedFilterIsNoLongerCalled)
{
    {
        MarkFilter filter(0, "!");
        con << "one\n";
    }
    con << "two\n";
    EXPECT_EQ(device_.printed, (std::vector<std::string>{"one!\n", "two\n"}));
}

TEST_F(ConsoleTest, RepetitionIsJudgedAfterFiltering)
{
    {
        ConstantFilter filter;
        for (int i = 0; i < 12; ++i)
            con << "line " << i << "\n";
    }
    // The filter is gone by now, so "z" stays different and ends the run. With the filter alive it
    // would become "same" too and extend it.
    con << "z\n";
    EXPECT_EQ(device_.printed, Concat({Repeat("same\n", 10), {Report("same", 2)}, {"z\n"}}));
}

TEST_F(ConsoleTest, CentreMessageIsFilteredButNeitherBufferedNorCounted)
{
    MarkFilter filter(0, "!");
    con << "abc";
    con.CenterDisplay(tString("middle"));
    con.CenterDisplay(tString("middle"));
    con << "def\n";
    EXPECT_EQ(device_.centred, (std::vector<std::string>{"middle!", "middle!"}));
    // "abc" stays pending across both centre messages and is joined with "def", and the mark
    // appears just once.
    EXPECT_EQ(device_.printed, std::vector<std::string>{"abcdef!\n"});
}

namespace
{
int s_messageCalls = 0;
// Returns false because Message answers true without a callback, so the result shows which path
// ran. IdleTrue likewise reverses the default answer of Idle.
bool RecordMessage(tOutput const &title, tOutput const &text, float)
{
    ++s_messageCalls;
    return false;
}
bool IdleTrue(bool)
{
    return true;
}
} // namespace

TEST_F(ConsoleTest, MessageWithoutCallbackPrintsTitleAndText)
{
    // Relies on no message callback being registered. The title gets a colon, and title and body
    // are printed as separate lines.
    EXPECT_TRUE(tConsole::Message(tOutput("Title"), tOutput("Body")));
    EXPECT_EQ(device_.printed, (std::vector<std::string>{"Title:\n", "Body\n"}));
}

TEST_F(ConsoleTest, MessageAndIdleCallbacksAnswerWhenRegistered)
{
    EXPECT_FALSE(tConsole::Idle(true));
    tConsole::RegisterMessageCallback(&RecordMessage);
    tConsole::RegisterIdleCallback(&IdleTrue);
    EXPECT_FALSE(tConsole::Message(tOutput("Title"), tOutput("Body")));
    EXPECT_TRUE(tConsole::Idle(false));
    // The fixture doesn't restore callbacks, so they are cleared here to keep later tests on the
    // default paths.
    tConsole::RegisterMessageCallback(nullptr);
    tConsole::RegisterIdleCallback(nullptr);
    EXPECT_EQ(s_messageCalls, 1);
    EXPECT_TRUE(device_.printed.empty());
}

TEST_F(ConsoleTest, BaseConsoleWritesColourFreeTextWhenNoDeviceIsRegistered)
{
    // Sends output to the base console's own implementation; TearDown registers the earlier device
    // again.
    tConsole::RegisterBetterConsole(nullptr);
    ::testing::internal::CaptureStdout();
    // Both the hexadecimal code and 0xRESETT are stripped from ordinary lines, unlike the code in
    // the centre message below.
    con << "0xff0000red0xRESETT plain\n";
    con.CenterDisplay(tString("0x00ff00centre"));
    std::string out = ::testing::internal::GetCapturedStdout();
    // centre messages reach standard output unchanged and without a newline
    EXPECT_EQ(out, "red plain\n0x00ff00centre");
    EXPECT_STREQ(con.ColorString(1, 0, 0).c_str(), "");
}
