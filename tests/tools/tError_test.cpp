/*
 * Checks the wording and the destination of error reports and warnings, the names and descriptions
 * of exceptions, and the random number generators. Error texts are caught on standard error, while
 * warnings go through an exchangeable printer; the tests that exchange it collect the text in one
 * shared string, which they clear first, and put the old printer back afterwards. The random tests
 * use fixed raw values and seeds, and the last one sends a seed through a recording and its
 * playback.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tError.h"
#include "tException.h"
#include "tRandom.h"
#include "tRecorder.h"
#include "tools/test_support.h"

// ---------------------------------------------------------------------------
// report texts

// the line of each report below, kept next to it; plain static functions so
// that every compiler spells the signature the same way
static const int errorLine = __LINE__ + 1;
static void ReportError() { tERR_ERROR("boom " << 5); }
// __LINE__ + 1 names the very next line, so each constant must stand directly above its function.
// A line added between the two, even a comment, makes the expected text differ from the report.
static const int internalLine = __LINE__ + 1;
static void ReportInternal() { tERR_ERROR_INT("bad state"); }
static const int warnLine = __LINE__ + 1;
static void ReportWarning() { tERR_WARN("careful" << '!'); }

namespace
{
// Builds the location part of a report. The function is given as its full signature, "void
// ReportError()", not as the bare name.
std::string Where(const char *function, int line)
{
    return std::string(function) + " in " + __FILE__ + ":" + std::to_string(line) + " : \n \t";
}

// Capture() appends and does not clear, so a test has to empty this first; several warnings then
// end up here one after the other.
std::string captured;
void Capture(const char *text) { captured += text; }
} // namespace

TEST(tError, ReportTextsOnStandardError)
{
    struct Case
    {
        void (*report)();
        std::string expected;
    } cases[] = {
        {ReportError, "Error: Error in " + Where("void ReportError()", errorLine) +
                          "boom 5\n\n"},
        {ReportInternal, "Internal Error: Internal error in " +
                             Where("void ReportInternal()", internalLine) +
                             "bad state\nPlease send a Bug report!\n"},
    };
    for (auto const &c : cases)
    {
        testing::internal::CaptureStderr();
        c.report();
        EXPECT_EQ(c.expected, testing::internal::GetCapturedStderr());
    }
}

TEST(tError, WarningsGoToTheWarningPrinterNotStandardError)
{
    captured.clear();
    // The setter returns the previous printer. It is put back before the checks, because
    // WarningsPrintOnTheConsoleByDefault relies on finding the default one.
    tWarningPrinter old = st_SetWarningPrinter(Capture);
    testing::internal::CaptureStderr();
    ReportWarning();
    std::string err = testing::internal::GetCapturedStderr();
    st_SetWarningPrinter(old);
    EXPECT_EQ("", err);
    EXPECT_EQ("Warning in " + Where("void ReportWarning()", warnLine) + "careful!\n",
              captured);
}

TEST(tError, APlainWarningIsItsLineAloneWhereWarningsGo)
{
    captured.clear();
    tWarningPrinter old = st_SetWarningPrinter(Capture);
    st_WarnPlain("a folder cannot be made");
    // A line end is added only where the text lacks one.
    st_WarnPlain("ended already\n");
    st_SetWarningPrinter(old);
    EXPECT_EQ("a folder cannot be made\nended already\n", captured);
}

TEST(tError, WarningsPrintOnTheConsoleByDefault)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ReportWarning();
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", err);
    EXPECT_NE(std::string::npos, out.find("Warning in ")) << out;
    EXPECT_NE(std::string::npos, out.find("careful!")) << out;
}

TEST(tError, PresentAndHelpers)
{
    testing::internal::CaptureStderr();
    st_PresentError("Title", "text");
    st_PresentMessage("Note", "more");
    EXPECT_EQ("Title: text\nNote: more\n", testing::internal::GetCapturedStderr());

    EXPECT_FALSE(st_CheckThis(nullptr));
    EXPECT_TRUE(st_CheckThis(&captured));
    st_Breakpoint();

    testing::internal::CaptureStderr();
    tASSERT(1 + 1 == 2);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    testing::internal::CaptureStderr();
    // A failed assertion has to report and then return, since the next statement still collects
    // the text.
    tASSERT(1 + 1 == 3);
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find("Assertion 1 + 1 == 3 failed!"));
}

// ---------------------------------------------------------------------------
// exceptions

TEST(tException, NamesAndDescriptions)
{
    struct Case
    {
        // The constructor takes the description first and the name second; a name left out or null
        // becomes "Error".
        tGenericException e;
        const char *name, *description;
    };
    Case cases[] = {
        {tGenericException("map missing"), "Error", "map missing"},
        {tGenericException("x", nullptr), "Error", "x"},
        {tGenericException("spawn failed", "Spawn"), "Spawn", "spawn failed"},
    };
    for (auto const &c : cases)
    {
        EXPECT_STREQ(c.name, c.e.GetName());
        EXPECT_STREQ(c.description, c.e.GetDescription());
    }

    tCleanQuit quit;
    EXPECT_STREQ("", quit.GetName());
    EXPECT_STREQ("", quit.GetDescription());

    // Caught by reference to the base class, so the texts must still come from the derived object.
    try
    {
        throw tGenericException("thrown", "Thrown");
    }
    catch (tException const &e)
    {
        EXPECT_STREQ("Thrown", e.GetName());
        EXPECT_STREQ("thrown", e.GetDescription());
    }
}

// ---------------------------------------------------------------------------
// random numbers

TEST(tRandom, ReproducibleGeneratorSteps)
{
    tReproducibleRandomizer r(1, 1);
    // From z = 1 and w = 1 one step gives 36969 and 18000, joined as z * 65536 + w = 2422818384.
    EXPECT_EQ(36969u * 65536u + 18000u, r.GetRawRand());

    // the same seed gives the same sequence; negative states shift in sign bits
    tReproducibleRandomizer a(-7, 123456789), b(-7, 123456789);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a.GetRawRand(), b.GetRawRand()) << "step " << i;

    // z = -1: 36969 * 65535 + (-1); w = 0: 0; result z * 65536
    tReproducibleRandomizer n(-1, 0);
    // Unsigned, since the result 2422763414 does not fit a signed 32-bit int. The shift below
    // moves its lower 16 bits up and drops the rest.
    unsigned int z = 36969u * 65535u - 1u;
    EXPECT_EQ(z << 16, n.GetRawRand());
}

namespace
{
// a source that returns a fixed raw value
class Fixed : public tRandomizer
{
public:
    unsigned int raw = 0;
    unsigned int GetRawRand() override { return raw; }
};
} // namespace

TEST(tRandom, GetCoversBothEndsInclusive)
{
    Fixed f;
    // With n = 6 there are seven results, so half the raw range gives 0.5 * 7 = 3.5 and thus 3,
    // and the topmost raw value must give 6, not 7. A negative n is the lower end of its range.
    struct Case
    {
        unsigned int raw;
        int n;
        int result;
    } cases[] = {
        {0, 6, 0}, {2147483647u, 6, 6}, {2147483647u / 2, 6, 3}, {2147483647u / 7, 6, 0}, {2147483646u, 6, 6},
        // single precision rounds large n upward: the result still stays in 0 .. n
        {2147483647u, 2147483647, 2147483647}, {2147483647u, 2147483000, 2147483000},
        {2147483647u, -2147483000, -2147483000},
    };
    for (auto const &c : cases)
    {
        f.raw = c.raw;
        EXPECT_EQ(c.result, f.Get(c.n)) << c.raw;
    }
    f.raw = 2147483647u;
    EXPECT_FLOAT_EQ(1.0f, f.Get());

    tReproducibleRandomizer r(42, 4242);
    for (int i = 0; i < 10000; ++i)
    {
        int v = r.Get(6);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 6);
        float g = r.Get();
        ASSERT_GE(g, 0.0f);
        ASSERT_LE(g, 1.0f);
    }

    EXPECT_EQ(2147483647u, tRandomizer::GetInstance().GetMax());
    EXPECT_EQ(4294967295u, tReproducibleRandomizer(1, 1).GetMax());
}

namespace
{
std::vector<unsigned int> Draw(tRandomizer &r)
{
    std::vector<unsigned int> out;
    for (int i = 0; i < 5; ++i)
        out.push_back(r.GetRawRand());
    return out;
}
} // namespace

TEST(tRandom, SeedTravelsThroughTheRecording)
{
    std::string text;
    std::vector<unsigned int> recorded;
    {
        testing::internal::CaptureStdout();
        MemoryRecording recording;
        testing::internal::GetCapturedStdout();
        // The randomizer is made while the recording exists, so that its seed is written there.
        // Playback uses another srand() value, 99 instead of 1, so that equal draws point to the
        // recorded seed.
        std::srand(1);
        tReproducibleRandomizer r;
        recorded = Draw(r);
        text = recording.Text();
        recording.Stop();
    }
    size_t first = text.find("RANDOM");
    ASSERT_NE(std::string::npos, first);
    EXPECT_NE(std::string::npos, text.find("RANDOM", first + 1)) << "two sections, z then w";

    {
        MemoryPlayback playback(text);
        std::srand(99);
        tReproducibleRandomizer r;
        EXPECT_EQ(recorded, Draw(r));
    }
}
