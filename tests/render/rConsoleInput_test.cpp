// Console input streams: line assembly, end of input, access level, the
// stream list, standard input set-up, daemon mode and the signal work.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rConsoleInput.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "support/temp_dir.h"

namespace
{
struct Call
{
    std::string args;
    int level;
    bool limited;  // run under an include's limits (tCasaclPreventer)
};
std::vector<Call> s_calls;

// A command that notes its arguments and the access level it ran under.
void NoteCommand(std::istream &s)
{
    std::string rest;
    s >> std::ws;
    std::getline(s, rest);
    s_calls.push_back({rest, tCurrentAccessLevel::GetAccessLevel(), tCasaclPreventer::InRInclude()});
}
tConfItemFunc s_noteCommand("VX_TEST_NOTE", &NoteCommand);

std::vector<std::string> Args()
{
    std::vector<std::string> out;
    for (auto const &c : s_calls)
        out.push_back(c.args);
    return out;
}

void WriteAll(int fd, std::string const &text)
{
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The lines "VX_TEST_NOTE 0" to "VX_TEST_NOTE <total - 1>"; expected gets
// the arguments they are noted with.
std::string NumberedNotes(int total, std::vector<std::string> &expected)
{
    std::string text;
    for (int i = 0; i < total; ++i)
    {
        text += "VX_TEST_NOTE " + std::to_string(i) + "\n";
        expected.push_back(std::to_string(i));
    }
    return text;
}

// A non-blocking pipe read by a stream without file handle (as standard
// input and scripts are read).
struct PipeStream
{
    int fds[2];
    tJUST_CONTROLLED_PTR<rStream> stream;

    explicit PipeStream(char const *name = "")
    {
        EXPECT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        stream = new rInputStream(fds[0], nullptr, tString(name));
    }
    ~PipeStream()
    {
        stream = nullptr;
        close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
    }
    void CloseWriter()
    {
        close(fds[1]);
        fds[1] = -1;
    }
};

class ConsoleInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_calls.clear();
        sr_ResetInputStreams();
        sr_SetDaemonMode(false);
    }
    void TearDown() override
    {
        sr_ResetInputStreams();
        sr_SetDaemonMode(false);
    }
};
} // namespace

TEST_F(ConsoleInput, LinesRunInOrderAndPartialLinesWaitForTheirNewline)
{
    PipeStream p;
    WriteAll(p.fds[1], "VX_TEST_NOTE one\nvx_test_note two\nVX_TEST_NOTE thr");
    EXPECT_TRUE(p.stream->HandleInput());  // no more data now: EAGAIN keeps it
    EXPECT_EQ(Args(), (std::vector<std::string>{"one", "two"}));

    WriteAll(p.fds[1], "ee\n");
    EXPECT_TRUE(p.stream->HandleInput());
    EXPECT_EQ(Args(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(ConsoleInput, LinesRunAtLevelZeroWhateverWasCurrent)
{
    PipeStream p;
    tCurrentAccessLevel weak(20, true);
    WriteAll(p.fds[1], "VX_TEST_NOTE x\n");
    p.stream->HandleInput();
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].level, 0);
    // the previous level returns afterwards
    EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 20);
}

TEST_F(ConsoleInput, EndOfInputDropsAPipeAndNeverRunsItsUnfinishedLine)
{
    PipeStream p;
    WriteAll(p.fds[1], "VX_TEST_NOTE a\nVX_TEST_NOTE unfinished");
    p.CloseWriter();
    EXPECT_FALSE(p.stream->HandleInput());
    EXPECT_EQ(Args(), (std::vector<std::string>{"a"}));
}

TEST_F(ConsoleInput, ReadErrorOtherThanEagainDropsTheStream)
{
    tJUST_CONTROLLED_PTR<rStream> bad = new rInputStream(-1, nullptr, tString());
    EXPECT_FALSE(bad->HandleInput());
}

TEST_F(ConsoleInput, OverlongLineIsDiscardedUpToItsNewline)
{
    PipeStream p;
    // a huge line arrives in pieces; the next line still runs
    std::string chunk(60000, 'x');
    for (int i = 0; i < 20; ++i)
    {
        ssize_t off = 0;
        while (off < static_cast<ssize_t>(chunk.size()))
        {
            ssize_t n = write(p.fds[1], chunk.data() + off, chunk.size() - off);
            if (n > 0)
                off += n;
            p.stream->HandleInput();
        }
    }
    WriteAll(p.fds[1], "\nVX_TEST_NOTE after\n");
    p.stream->HandleInput();
    EXPECT_EQ(Args(), (std::vector<std::string>{"after"}));
}

TEST_F(ConsoleInput, OnePassRunsABoundedNumberOfLinesAndTheRestWaits)
{
    PipeStream p;
    int const perPass = rInputStream::maxLinesPerPass;
    int const total = perPass * 3 + 5;
    std::vector<std::string> expected;
    std::string const text = NumberedNotes(total, expected);
    WriteAll(p.fds[1], text);

    int passes = 0;
    while (s_calls.size() < expected.size() && passes < 100)
    {
        size_t before = s_calls.size();
        EXPECT_TRUE(p.stream->HandleInput());
        ++passes;
        EXPECT_LE(s_calls.size() - before, static_cast<size_t>(perPass));
    }
    EXPECT_EQ(passes, 4);
    EXPECT_EQ(Args(), expected);
}

TEST_F(ConsoleInput, OnePassReadsABoundedNumberOfBytes)
{
    PipeStream p;
    // a pipe that holds more than one pass may read
    int const size = 4 * rInputStream::maxBytesPerPass;
    ASSERT_GE(fcntl(p.fds[1], F_SETPIPE_SZ, size), size);
    std::string junk(3 * rInputStream::maxBytesPerPass, 'x');
    WriteAll(p.fds[1], junk);

    EXPECT_TRUE(p.stream->HandleInput());
    int left = 0;
    ASSERT_EQ(ioctl(p.fds[0], FIONREAD, &left), 0);
    EXPECT_EQ(left, 2 * rInputStream::maxBytesPerPass);

    // the line in progress survives the pass boundaries
    WriteAll(p.fds[1], "\nVX_TEST_NOTE after\n");
    for (int i = 0; i < 10 && s_calls.empty(); ++i)
        p.stream->HandleInput();
    EXPECT_EQ(Args(), (std::vector<std::string>{"after"}));
}

TEST_F(ConsoleInput, AStreamThatNeverPausesLeavesRoomForTheOthers)
{
    // stands for a script that prints without pause: far more than a pass
    // may run is waiting in it
    PipeStream flood("flood");
    ASSERT_GE(fcntl(flood.fds[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "VX_TEST_NOTE flood\n";
    WriteAll(flood.fds[1], text);
    PipeStream typed;
    WriteAll(typed.fds[1], "VX_TEST_NOTE typed\n");
    sr_SetDaemonMode(true);  // only these two streams
    sr_AddInputStream(flood.stream);
    sr_AddInputStream(typed.stream);

    sr_Read_stdin();
    // both were served in one pass; the flood only up to its bound
    ASSERT_FALSE(s_calls.empty());
    EXPECT_EQ(s_calls.front().args, "typed");
    EXPECT_EQ(s_calls.size(), 1u + rInputStream::maxLinesPerPass);
    sr_ResetInputStreams();
}

TEST_F(ConsoleInput, InputFileIsKeptAtEndAndEchoesItsLines)
{
    std::string name = vxtest::TempPattern("vx_input_test_");
    char *path = &name[0];
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "r");
    ASSERT_NE(f, nullptr);
    int writer = open(path, O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    {
        tJUST_CONTROLLED_PTR<rStream> s = new rInputStream(fd, f, tString("cmds.txt"));
        EXPECT_TRUE(s->HandleInput());  // empty file: end of input, kept

        WriteAll(writer, "VX_TEST_NOTE grown\nVX_TEST_NOTE par");
        testing::internal::CaptureStdout();
        EXPECT_TRUE(s->HandleInput());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("cmds.txt : VX_TEST_NOTE grown\n"), std::string::npos) << out;
        EXPECT_EQ(Args(), (std::vector<std::string>{"grown"}));

        WriteAll(writer, "tial\n");
        EXPECT_TRUE(s->HandleInput());
        EXPECT_EQ(Args(), (std::vector<std::string>{"grown", "partial"}));
    }  // the stream closes its file
    close(writer);
    unlink(path);
}

namespace
{
// A stream that answers a fixed result and counts its calls.
struct FixedStream : public rStream
{
    bool keep;
    int calls = 0;
    explicit FixedStream(bool k) : keep(k) {}
    bool HandleInput() override
    {
        ++calls;
        return keep;
    }
};
} // namespace

TEST_F(ConsoleInput, DroppedStreamIsReplacedByTheLastEntry)
{
    sr_SetDaemonMode(true);  // leaves standard input alone
    FixedStream *a = new FixedStream(false);
    FixedStream *b = new FixedStream(true);
    FixedStream *c = new FixedStream(true);
    tJUST_CONTROLLED_PTR<rStream> holdB(b), holdC(c);
    sr_AddInputStream(a);
    sr_AddInputStream(b);
    sr_AddInputStream(c);

    sr_Read_stdin();
    ASSERT_EQ(sr_InputStreamCount(), 2);
    EXPECT_EQ(sr_InputStreamAt(0), c);
    EXPECT_EQ(sr_InputStreamAt(1), b);
    EXPECT_EQ(sr_InputStreamAt(2), nullptr);
    EXPECT_EQ(b->calls, 1);
    EXPECT_EQ(c->calls, 1);
    EXPECT_EQ(sr_StdinDescriptor(), -1);

    sr_Read_stdin();
    EXPECT_EQ(b->calls, 2);
    EXPECT_EQ(c->calls, 2);
}

namespace
{
// A command that waits as an include waits for its download: under the
// include's limits and at a weak level, it reads the console three times.
// Its start and end are noted.
void WaitCommand(std::istream &)
{
    s_calls.push_back({"wait begins", tCurrentAccessLevel::GetAccessLevel(), false});
    {
        tCasaclPreventer limits(true);
        tCurrentAccessLevel weak(20, true);
        for (int i = 0; i < 3; ++i)
            sr_Read_stdin();
    }
    s_calls.push_back({"wait ends", tCurrentAccessLevel::GetAccessLevel(), false});
}
tConfItemFunc s_waitCommand("VX_TEST_WAIT", &WaitCommand);

// A command that acts at once while lines are held, as QUIT does.
void StopCommand(std::istream &)
{
    s_calls.push_back({"stop", tCurrentAccessLevel::GetAccessLevel(), tCasaclPreventer::InRInclude()});
}
tConfItemFunc s_stopCommand("VX_TEST_STOP", &StopCommand);
struct StopActsAtOnce
{
    StopActsAtOnce() { sr_ActAtOnceWhileHeld(s_stopCommand); }
} s_stopActsAtOnce;

// A command that notes only its first word (for long lines).
std::vector<std::string> s_first;
void FirstWordCommand(std::istream &s)
{
    std::string word;
    s >> word;
    s_first.push_back(word);
}
tConfItemFunc s_firstWordCommand("VX_TEST_FIRST", &FirstWordCommand);

class HeldLines : public ConsoleInput
{
protected:
    void SetUp() override
    {
        ConsoleInput::SetUp();
        s_first.clear();
        sr_SetDaemonMode(true);  // only the test's streams
    }
};
} // namespace

// Lines that come while a line waits, on its own stream or on another, run
// after it, in the order they came, with the console's rights and not under
// the limits the waiting command set.
TEST_F(HeldLines, LinesThatComeDuringAWaitRunAfterItInOrder)
{
    for (bool own : {true, false})
    {
        SCOPED_TRACE(own ? "on the waiting line's stream" : "on another stream");
        s_calls.clear();
        PipeStream p, other;
        // (the last stream is read first: the wait begins before the other
        // stream is read)
        sr_AddInputStream(other.stream);
        sr_AddInputStream(p.stream);
        PipeStream &later = own ? p : other;
        WriteAll(p.fds[1], "VX_TEST_WAIT\nVX_TEST_NOTE a\n");
        WriteAll(later.fds[1], "VX_TEST_NOTE b\nVX_TEST_NOTE c\n");
        sr_Read_stdin();
        sr_Read_stdin();
        EXPECT_EQ(Args(), (std::vector<std::string>{"wait begins", "wait ends", "a", "b", "c"}));
        for (Call const &c : s_calls)
        {
            EXPECT_EQ(c.level, 0) << c.args;
            EXPECT_FALSE(c.limited) << c.args;
        }
        sr_ResetInputStreams();
    }
}

// A line the console takes for an at-once command, in any spelling, acts
// while the others wait, with the console's rights; the lines it overtook
// run after the wait, in order and with the console's rights too, and
// nothing after it runs: neither the rest of its write nor later lines.
TEST_F(HeldLines, AnAtOnceCommandActsDuringTheWaitAndTheLinesAheadOfItStillRun)
{
    for (char const *spelling : {"VX_TEST_STOP", "  vx_Test_stop  ", "\tVX_TEST_STOP with words"})
    {
        SCOPED_TRACE(spelling);
        s_calls.clear();
        PipeStream p;
        sr_AddInputStream(p.stream);
        WriteAll(p.fds[1], std::string("VX_TEST_WAIT\nVX_TEST_NOTE held\nVX_TEST_NOTE held too\n") + spelling +
                               "\nVX_TEST_NOTE behind\n");
        sr_Read_stdin();
        WriteAll(p.fds[1], "VX_TEST_NOTE later\n");
        sr_Read_stdin();
        EXPECT_EQ(Args(), (std::vector<std::string>{"wait begins", "stop", "wait ends", "held", "held too"}));
        for (Call const &c : s_calls)
        {
            EXPECT_EQ(c.level, 0) << c.args;
            EXPECT_FALSE(c.limited) << c.args;
        }
        EXPECT_TRUE(sr_InputEnded());
        sr_ResetInputStreams();
    }
}

// Once an at-once command was read, every stream runs what it held before
// it, and none reads anything more; an at-once command read outside a wait
// ends the input the same way.
TEST_F(HeldLines, AfterAnAtOnceCommandEveryStreamRunsWhatItHeldAndReadsNoMore)
{
    PipeStream waiting, other, stopper;
    // read last to first: the wait begins, then the other stream's lines
    // are held, then the stop is read
    sr_AddInputStream(stopper.stream);
    sr_AddInputStream(other.stream);
    sr_AddInputStream(waiting.stream);
    WriteAll(waiting.fds[1], "VX_TEST_WAIT\nVX_TEST_NOTE w\n");
    WriteAll(other.fds[1], "VX_TEST_NOTE o1\nVX_TEST_NOTE o2\n");
    WriteAll(stopper.fds[1], "VX_TEST_STOP\nVX_TEST_NOTE s\n");
    sr_Read_stdin();
    WriteAll(other.fds[1], "VX_TEST_NOTE o3\n");
    sr_Read_stdin();
    EXPECT_EQ(Args(), (std::vector<std::string>{"wait begins", "stop", "wait ends", "w", "o1", "o2"}));
    sr_ResetInputStreams();

    s_calls.clear();
    PipeStream typed;
    sr_AddInputStream(typed.stream);
    WriteAll(typed.fds[1], "VX_TEST_NOTE a\nvx_test_stop\nVX_TEST_NOTE b\n");
    sr_Read_stdin();
    sr_Read_stdin();
    EXPECT_EQ(Args(), (std::vector<std::string>{"a", "stop"}));
}

namespace
{
// The lines "VX_TEST_NOTE <from>" to "VX_TEST_NOTE <to - 1>"; expected gets
// their arguments.
std::string NotesFrom(int from, int to, std::vector<std::string> &expected)
{
    std::string text;
    for (int i = from; i < to; ++i)
    {
        text += "VX_TEST_NOTE " + std::to_string(i) + "\n";
        expected.push_back(std::to_string(i));
    }
    return text;
}
} // namespace

// An at-once command read on one stream first holds what reached every
// other stream before it (a pipe what is in it, a file to its end, and what
// a pass before read ahead), so that it runs before the end, in each
// stream's order, whether the command came inside a wait or outside; what
// comes later is never read, and an at-once command among the lines held
// so ends what that stream holds.
TEST_F(HeldLines, AnAtOnceCommandFirstHoldsWhatReachedEveryOtherStream)
{
    for (bool const file : {false, true})
        for (bool const waiting : {false, true})
        {
            SCOPED_TRACE(std::string(file ? "a file" : "a pipe") + (waiting ? ", in a wait" : ", outside a wait"));
            s_calls.clear();
            PipeStream stopper;
            tJUST_CONTROLLED_PTR<rStream> other;
            int writer = -1;
            std::string name;
            if (file)
            {
                name = vxtest::TempPattern("vx_input_test_");
                int const fd = mkstemp(&name[0]);
                ASSERT_GE(fd, 0);
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
                other = new rInputStream(fd, fdopen(fd, "r"), tString());
                writer = open(name.c_str(), O_WRONLY | O_APPEND);
            }
            else
            {
                int fds[2];
                ASSERT_EQ(pipe(fds), 0);
                fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
                other = new rInputStream(fds[0], nullptr, tString());
                writer = fds[1];
            }
            ASSERT_GE(writer, 0);
            // the stopper is read first
            sr_AddInputStream(other);
            sr_AddInputStream(stopper.stream);
            std::vector<std::string> expected;
            // a pass runs its share and leaves the rest
            WriteAll(writer, NotesFrom(0, 300, expected));
            sr_Read_stdin();
            ASSERT_EQ(s_calls.size(), static_cast<size_t>(rInputStream::maxLinesPerPass));
            expected.insert(expected.begin() + rInputStream::maxLinesPerPass, "stop");
            WriteAll(writer, NotesFrom(300, 2000, expected) + "vx_test_stop\nVX_TEST_NOTE behind\n");
            WriteAll(stopper.fds[1], "VX_TEST_STOP\n");
            if (waiting)
            {
                rConsoleHold hold;
                sr_Read_stdin();
            }
            else
                sr_Read_stdin();
            WriteAll(writer, "VX_TEST_NOTE later\n");
            sr_EndOfInput();
            EXPECT_EQ(Args(), expected);
            sr_ResetInputStreams();
            other = nullptr;
            close(writer);
            if (file)
                unlink(name.c_str());
        }
}

namespace
{
// A command that ends the server as QUIT does, without being read at once:
// a QUIT reaches the console layer so from a chat command or an included
// file.
void EndCommand(std::istream &)
{
    s_calls.push_back({"end", tCurrentAccessLevel::GetAccessLevel(), false});
    sr_EndInputAtQuit();
}
tConfItemFunc s_endCommand("VX_TEST_END", &EndCommand);

// A wait (as an include's) in whose middle the server is told to end from
// elsewhere: a chat command's QUIT between two of its reads.
void WaitThenEndCommand(std::istream &)
{
    rConsoleHold hold;
    sr_Read_stdin();
    s_calls.push_back({"end", tCurrentAccessLevel::GetAccessLevel(), false});
    sr_EndInputAtQuit();
    sr_Read_stdin();
}
tConfItemFunc s_waitThenEndCommand("VX_TEST_WAIT_THEN_END", &WaitThenEndCommand);

// The arguments noted that start with prefix, in order.
std::vector<std::string> ArgsFrom(char prefix)
{
    std::vector<std::string> out;
    for (std::string const &arg : Args())
        if (!arg.empty() && arg[0] == prefix)
            out.push_back(arg);
    return out;
}
} // namespace

// An end that no stream read as a line of its own (a chat command's QUIT,
// one run from an included file) holds what every stream has
// at that moment, a file to its end and a pipe what is in it, even the
// stream whose line is running then: all of it runs before the end, in each
// stream's order; nothing that comes later is read.
TEST_F(HeldLines, AnEndByAnyRouteFirstHoldsWhatEveryStreamHas)
{
    struct Case
    {
        char const *what;
        char const *line;  // the line the running stream sends, or none
    } const cases[] = {
        {"between two reads (a chat command)", nullptr},
        {"from a line that is not read at once (an included file)", "VX_TEST_END"},
        {"inside a line's wait (a chat command during an include's wait)", "VX_TEST_WAIT_THEN_END"},
    };
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.what);
        s_calls.clear();
        PipeStream pipe, running;
        std::string name = vxtest::TempPattern("vx_input_test_");
        int const fd = mkstemp(&name[0]);
        ASSERT_GE(fd, 0);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        tJUST_CONTROLLED_PTR<rStream> file = new rInputStream(fd, fdopen(fd, "r"), tString());
        int const writer = open(name.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(writer, 0);
        // read last to first: the running stream, then the file, the pipe
        sr_AddInputStream(pipe.stream);
        sr_AddInputStream(file);
        sr_AddInputStream(running.stream);
        std::vector<std::string> fromPipe, fromFile;
        auto lines = [](char prefix, int count, std::vector<std::string> &expected) {
            std::string text;
            for (int i = 0; i < count; ++i)
            {
                expected.push_back(prefix + std::to_string(i));
                text += "VX_TEST_NOTE " + expected.back() + "\n";
            }
            return text;
        };
        // more than a pass runs
        int const count = 2 * rInputStream::maxLinesPerPass + 7;
        WriteAll(pipe.fds[1], lines('p', count, fromPipe));
        WriteAll(writer, lines('f', count, fromFile));
        std::vector<std::string> fromRunning{"r0"};
        if (c.line)
        {
            WriteAll(running.fds[1], std::string("VX_TEST_NOTE r0\n") + c.line + "\nVX_TEST_NOTE r1\n");
            fromRunning.push_back("r1");
            sr_Read_stdin();
        }
        else
        {
            WriteAll(running.fds[1], "VX_TEST_NOTE r0\nVX_TEST_NOTE r1\n");
            fromRunning.push_back("r1");
            sr_Read_stdin();
            ASSERT_LT(ArgsFrom('p').size(), fromPipe.size());
            s_calls.push_back({"end", 0, false});
            sr_EndInputAtQuit();
        }
        EXPECT_TRUE(sr_InputEnded());
        for (int const descriptor : {pipe.fds[1], writer, running.fds[1]})
            WriteAll(descriptor, "VX_TEST_NOTE later\n");
        sr_EndOfInput();
        EXPECT_EQ(ArgsFrom('p'), fromPipe);
        EXPECT_EQ(ArgsFrom('f'), fromFile);
        EXPECT_EQ(ArgsFrom('r'), fromRunning);
        std::vector<std::string> const noted = Args();
        EXPECT_EQ(std::count(noted.begin(), noted.end(), "end"), 1);
        EXPECT_EQ(std::count(noted.begin(), noted.end(), "later"), 0);
        for (Call const &call : s_calls)
            EXPECT_EQ(call.level, 0) << call.args;
        sr_ResetInputStreams();
        file = nullptr;
        close(writer);
        unlink(name.c_str());
    }
}

// The end of input (the server's exit) runs every held line at once,
// however many, and reads nothing more; inside a hold they stay held.
TEST_F(HeldLines, TheEndOfInputRunsEveryHeldLineInOnePass)
{
    PipeStream p;
    sr_AddInputStream(p.stream);
    int const total = 3 * rInputStream::maxLinesPerPass + 7;
    std::vector<std::string> expected;
    ASSERT_GE(fcntl(p.fds[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
    WriteAll(p.fds[1], NumberedNotes(total, expected));
    {
        rConsoleHold hold;
        sr_Read_stdin();
        sr_EndOfInput();
    }
    EXPECT_TRUE(s_calls.empty());
    WriteAll(p.fds[1], "VX_TEST_NOTE later\n");
    sr_EndOfInput();
    EXPECT_EQ(Args(), expected);
    sr_Read_stdin();
    EXPECT_EQ(Args(), expected);
}

namespace
{
// Writes text into the pipe from a thread of its own, as a sender that
// writes more than the pipe holds does; joined at the end of the scope.
struct Writer
{
    std::thread thread;
    Writer(int fd, std::string text)
        : thread([fd, text = std::move(text)] {
              size_t done = 0;
              while (done < text.size())
              {
                  ssize_t n = write(fd, text.data() + done, text.size() - done);
                  if (n <= 0)
                      return;
                  done += static_cast<size_t>(n);
              }
          })
    {
    }
    ~Writer() { thread.join(); }
};

int Unread(int fd)
{
    int left = 0;
    EXPECT_EQ(ioctl(fd, FIONREAD, &left), 0);
    return left;
}

// Holds what comes (a wait's turns) until the stream holds count lines or
// more, in a bounded number of passes.
void HoldUntil(rInputStream &stream, int count)
{
    rConsoleHold hold;
    for (int i = 0; i < 20000 && stream.Held().Count() < count; ++i)
    {
        EXPECT_TRUE(stream.HandleInput());
        if (stream.Held().Count() < count)
            usleep(100);
    }
    EXPECT_GE(stream.Held().Count(), count);
}

// Runs what the stream holds and reads, outside any hold, until noted
// holds count words, in a bounded number of passes.
template <class Noted>
void RunUntil(rInputStream &stream, std::vector<Noted> const &noted, size_t count)
{
    for (int i = 0; i < 20000 && noted.size() < count; ++i)
    {
        size_t const before = noted.size();
        EXPECT_TRUE(stream.HandleInput());
        if (noted.size() == before)
            usleep(100);
    }
}
} // namespace

// What comes during a wait beyond the lines kept in memory is held in the
// stream's file, in order, so that the reading goes on (an at-once command
// behind thousands of lines is reached); none is lost, and memory keeps
// only its bound.
TEST_F(HeldLines, LinesBeyondTheMemoryBoundAreHeldInOrderAndNoneIsLost)
{
    struct Case
    {
        char const *what;
        int lines;
        int size;  // bytes of each line's argument
    } const cases[] = {
        {"short lines beyond the count", rHeldLines::maxLines + 50, 1},
        {"ten thousand short lines", 10000, 8},
        {"long lines beyond the bytes", 5, 600000},
    };
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.what);
        s_calls.clear();
        PipeStream p;
        auto &stream = static_cast<rInputStream &>(*p.stream);
        std::vector<std::string> expected;
        std::string text;
        for (int i = 0; i < c.lines; ++i)
        {
            std::string const arg = std::to_string(i) + std::string(c.size, 'x');
            text += "VX_TEST_NOTE " + arg + "\n";
            expected.push_back(arg);
        }
        {
            Writer writer(p.fds[1], text);
            HoldUntil(stream, c.lines);
        }
        // all read, the first ones in memory within its bounds
        EXPECT_EQ(Unread(p.fds[0]), 0);
        EXPECT_TRUE(s_calls.empty());
        EXPECT_EQ(stream.Held().Count(), c.lines);
        EXPECT_LE(stream.Held().InMemory(), rHeldLines::maxLines);
        EXPECT_LE(static_cast<long>(stream.Held().InMemory()) * (c.size + 20), long(rHeldLines::maxBytes));
        EXPECT_GT(stream.Held().FileBytes(), 0);

        // a new wait in the middle of running them holds what comes after
        // them
        EXPECT_TRUE(stream.HandleInput());
        {
            Writer writer(p.fds[1], "VX_TEST_NOTE after\n");
        }
        HoldUntil(stream, stream.Held().Count() + 1);
        expected.push_back("after");
        RunUntil(stream, s_calls, expected.size());
        EXPECT_EQ(stream.Held().Count(), 0);
        EXPECT_EQ(Args(), expected);
        EXPECT_EQ(stream.Held().FileBytes(), 0);
    }
}

// The file holds a bounded amount too: beyond it the rest stays unread in
// the descriptor until the held lines ran, and none is lost.
namespace
{
// A stream whose file holds less than a real one's (the same bound, made
// small enough for a quick test).
struct SmallFileStream : public rInputStream
{
    static constexpr long bound = 8 << 20;
    explicit SmallFileStream(int descriptor) : rInputStream(descriptor, nullptr, tString()) { held_.BoundFile(bound); }
};
} // namespace

TEST_F(HeldLines, TheHeldLinesFileIsBoundedAndTheRestWaitsUnread)
{
    PipeStream p;
    p.stream = new SmallFileStream(p.fds[0]);
    auto &stream = static_cast<rInputStream &>(*p.stream);
    long const bound = SmallFileStream::bound;
    int const size = 512 * 1024;
    int const total = static_cast<int>(bound / size) + 8;
    std::string text;
    for (int i = 0; i < total; ++i)
        text += "VX_TEST_FIRST " + std::to_string(i) + " " + std::string(size, 'y') + "\n";
    Writer writer(p.fds[1], text);
    HoldUntil(stream, static_cast<int>(bound / size) + 1);
    EXPECT_GE(stream.Held().FileBytes(), bound);
    EXPECT_LE(stream.Held().FileBytes(), bound + size + 64);
    EXPECT_LE(stream.Held().InMemory(), 2);
    {
        // full: further passes read nothing
        rConsoleHold hold;
        int const held = stream.Held().Count();
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_TRUE(stream.HandleInput());
            EXPECT_TRUE(stream.PassBudgetSpent());
            usleep(1000);
        }
        EXPECT_EQ(stream.Held().Count(), held);
        EXPECT_LT(held, total);
        EXPECT_GT(Unread(p.fds[0]), 0);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < total; ++i)
        expected.push_back(std::to_string(i));
    RunUntil(stream, s_first, expected.size());
    EXPECT_EQ(s_first, expected);
}

namespace
{
// Whether the lines held while the file cannot grow all ran, in order
// (the writer joined when it returns).
bool HeldLinesRanWithAFullDisk()
{
    PipeStream p;
    auto &stream = static_cast<rInputStream &>(*p.stream);
    int const total = 40;
    std::vector<std::string> expected;
    std::string text;
    for (int i = 0; i < total; ++i)
    {
        text += "VX_TEST_FIRST " + std::to_string(i) + " " + std::string(200000, 'z') + "\n";
        expected.push_back(std::to_string(i));
    }
    Writer writer(p.fds[1], text);
    {
        rConsoleHold hold;
        for (int i = 0; i < 200; ++i)
        {
            stream.HandleInput();
            usleep(2000);
        }
    }
    // stopped with the file full, the lines it could not take kept
    bool const stopped = stream.Held().Count() > 5 && stream.Held().Count() < total;
    RunUntil(stream, s_first, expected.size());
    return stopped && s_first == expected;
}

// The held lines' file cannot grow beyond 4 MiB in this process: the
// lines that came then are still run, in order, and the rest waits unread.
void HoldWithAFullDisk()
{
    alarm(60);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4 << 20, 4 << 20};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::exit(2);
    sr_SetDaemonMode(true);
    std::exit(HeldLinesRanWithAFullDisk() ? 0 : 1);
}
} // namespace

TEST(HeldLinesFile, AFileThatCannotGrowLosesNoLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(HoldWithAFullDisk(), ::testing::ExitedWithCode(0), "");
}

// A stream that ends while it holds lines is kept until they ran.
TEST_F(HeldLines, AStreamThatEndsIsKeptUntilItsHeldLinesRan)
{
    PipeStream p;
    sr_AddInputStream(p.stream);
    WriteAll(p.fds[1], "VX_TEST_NOTE a\nVX_TEST_NOTE b\n");
    p.CloseWriter();
    {
        rConsoleHold hold;
        sr_Read_stdin();
        sr_Read_stdin();
    }
    EXPECT_EQ(sr_InputStreamCount(), 1);
    EXPECT_TRUE(s_calls.empty());
    sr_Read_stdin();
    EXPECT_EQ(Args(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(sr_InputStreamCount(), 0);
}

namespace
{
// Standard input replaced by a pipe for the duration of a test.
struct StdinPipe
{
    int saved;
    int fds[2];
    StdinPipe()
    {
        saved = dup(STDIN_FILENO);
        EXPECT_EQ(pipe(fds), 0);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }
    ~StdinPipe()
    {
        if (fds[1] >= 0)
            close(fds[1]);
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
};

bool StdinNonBlocking()
{
    return (fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK) != 0;
}
} // namespace

TEST_F(ConsoleInput, StandardInputIsSetUpAtFirstReadAndDroppedAtItsEnd)
{
    StdinPipe in;
    alarm(60);  // a blocking read would hang the test instead of failing it
    EXPECT_EQ(sr_InputStreamCount(), 0);
    WriteAll(in.fds[1], "VX_TEST_NOTE typed\n");
    sr_Read_stdin();
    EXPECT_EQ(sr_InputStreamCount(), 1);
    EXPECT_EQ(sr_StdinDescriptor(), STDIN_FILENO);
    EXPECT_FALSE(StdinNonBlocking());
    EXPECT_EQ(Args(), (std::vector<std::string>{"typed"}));

    // stopped and continued: still read without blocking, flags untouched
    raise(SIGCONT);
    sr_Read_stdin();
    EXPECT_FALSE(StdinNonBlocking());
    EXPECT_EQ(sr_StdinDescriptor(), STDIN_FILENO);

    close(in.fds[1]);
    in.fds[1] = -1;
    sr_Read_stdin();
    EXPECT_EQ(sr_InputStreamCount(), 0);
    EXPECT_EQ(sr_StdinDescriptor(), -1);
    alarm(0);
}

// A caller whose wait found standard input empty spares its poll; the other
// streams are read all the same, and the next read without that word reads
// what came since.
TEST_F(ConsoleInput, AReadAfterAWaitThatFoundStandardInputEmptyLeavesItAlone)
{
    StdinPipe in;
    alarm(60);
    sr_Read_stdin();
    ASSERT_EQ(sr_StdinDescriptor(), STDIN_FILENO);
    FixedStream *other = new FixedStream(true);
    tJUST_CONTROLLED_PTR<rStream> hold(other);
    sr_AddInputStream(other);

    WriteAll(in.fds[1], "VX_TEST_NOTE later\n");
    sr_Read_stdin(true);
    EXPECT_EQ(other->calls, 1);
    EXPECT_TRUE(Args().empty());
    sr_Read_stdin();
    EXPECT_EQ(other->calls, 2);
    EXPECT_EQ(Args(), (std::vector<std::string>{"later"}));
    alarm(0);
}

// Lines that one pass read but could not run are no longer in the
// descriptor: a wait finds it empty, yet the next read runs them.
TEST_F(ConsoleInput, LinesReadAheadRunAfterAWaitThatFoundStandardInputEmpty)
{
    StdinPipe in;
    alarm(60);
    std::string text;
    int const total = rInputStream::maxLinesPerPass + 3;
    for (int i = 0; i < total; ++i)
        text += "VX_TEST_NOTE " + std::to_string(i) + "\n";
    ASSERT_LE(text.size(), static_cast<size_t>(rInputStream::readAheadSize));  // read at once
    WriteAll(in.fds[1], text);
    EXPECT_FALSE(sr_InputLeft());

    sr_Read_stdin();
    ASSERT_EQ(s_calls.size(), static_cast<size_t>(rInputStream::maxLinesPerPass));
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 0), 0);  // the rest was read ahead
    EXPECT_TRUE(sr_InputLeft());

    sr_Read_stdin(true);
    ASSERT_EQ(s_calls.size(), static_cast<size_t>(total));
    EXPECT_EQ(s_calls.back().args, std::to_string(total - 1));
    EXPECT_FALSE(sr_InputLeft());
    alarm(0);
}

TEST_F(ConsoleInput, FinishedChildrenAreCollectedBeforeTheNextRead)
{
    StdinPipe in;
    sr_Read_stdin();  // installs the handlers
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);

    // bounded wait until the child is gone from the process table: reaped
    // by the SIGCHLD work of a read pass, not by this test
    std::string proc = "/proc/" + std::to_string(child);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i)
    {
        sr_Read_stdin();
        struct stat st;
        gone = stat(proc.c_str(), &st) != 0;
        if (!gone)
            usleep(10000);
    }
    EXPECT_TRUE(gone);
    errno = 0;
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

namespace
{
void DaemonReadsAndExits()
{
    sr_ResetInputStreams();
    sr_SetDaemonMode(true);
    sr_Read_stdin();
    sr_Read_stdin();
    struct sigaction cont;
    struct sigaction chld;
    sigaction(SIGCONT, nullptr, &cont);
    sigaction(SIGCHLD, nullptr, &chld);
    bool ok = sr_InputStreamCount() == 0 && sr_StdinDescriptor() == -1 && cont.sa_handler == SIG_DFL &&
              chld.sa_handler == SIG_DFL;
    std::exit(ok ? 0 : 1);
}
} // namespace

// A fresh process, where no handler was installed before.
TEST(ConsoleInputDaemon, DaemonModeNeverReadsStdinNorInstallsHandlers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DaemonReadsAndExits(), ::testing::ExitedWithCode(0), "");
}

namespace
{
// Stands for a stop and continue that lands in the middle of a read pass:
// the shell left standard input blocking, then SIGCONT arrived.
void StopAndContinue(std::istream &)
{
    fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) & ~O_NONBLOCK);
    raise(SIGCONT);
}
tConfItemFunc s_stopAndContinue("VX_TEST_STOP_AND_CONTINUE", &StopAndContinue);

void ContinuedInTheMiddleOfAReadPass()
{
    alarm(30);  // a read that blocks ends this process instead of hanging
    int fds[2];
    if (pipe(fds) != 0 || dup2(fds[0], STDIN_FILENO) < 0)
        std::exit(2);
    std::string text = "VX_TEST_STOP_AND_CONTINUE\nVX_TEST_NOTE after\n";
    if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::exit(2);
    sr_ResetInputStreams();
    sr_SetDaemonMode(false);
    // the writer stays open: only a non-blocking read lets this return
    sr_Read_stdin();
    bool ok = Args() == std::vector<std::string>{"after"} && !StdinNonBlocking();
    std::exit(ok ? 0 : 1);
}
} // namespace

TEST(ConsoleInputContinued, AContinueInTheMiddleOfAPassLeavesTheNextReadNonBlocking)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ContinuedInTheMiddleOfAReadPass(), ::testing::ExitedWithCode(0), "");
}

namespace
{
// Standard input and output as one open file, as a terminal gives them to a
// program started from a shell.
enum SharedConsole
{
    sharedTerminal,
    sharedSocket
};

void ReadFromASharedConsole(SharedConsole kind)
{
    alarm(30); // a read that blocks ends this process instead of hanging
    int ours = -1, theirs = -1;
    if (kind == sharedTerminal)
    {
        theirs = posix_openpt(O_RDWR | O_NOCTTY);
        if (theirs < 0 || grantpt(theirs) != 0 || unlockpt(theirs) != 0)
            std::exit(2);
        ours = open(ptsname(theirs), O_RDWR | O_NOCTTY);
    }
    else
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            std::exit(2);
        ours = pair[0];
        theirs = pair[1];
    }
    if (ours < 0 || dup2(ours, STDIN_FILENO) < 0 || dup2(ours, STDOUT_FILENO) < 0)
        std::exit(2);
    int flags = fcntl(STDOUT_FILENO, F_GETFL);

    sr_ResetInputStreams();
    sr_SetDaemonMode(false);
    sr_Read_stdin(); // nothing typed yet: returns at once
    bool unchanged = fcntl(STDOUT_FILENO, F_GETFL) == flags;

    std::string text = "VX_TEST_NOTE typed\n";
    if (write(theirs, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::exit(2);
    // a terminal hands typed input on a moment later: wait for it, bounded
    for (int i = 0; i < 100 && s_calls.empty(); ++i)
    {
        struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
        poll(&ready, 1, 100);
        sr_Read_stdin();
    }
    raise(SIGCONT); // stopped and continued: nothing to re-arm
    sr_Read_stdin();
    unchanged = unchanged && fcntl(STDOUT_FILENO, F_GETFL) == flags && !(flags & O_NONBLOCK);

    bool ok = unchanged && Args() == std::vector<std::string>{"typed"} && sr_StdinDescriptor() == STDIN_FILENO;
    std::exit(ok ? 0 : 1);
}
} // namespace

TEST(ConsoleInputShared, StandardOutputKeepsItsFlagsWhileInputIsReadWithoutBlocking)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReadFromASharedConsole(sharedTerminal), ::testing::ExitedWithCode(0), "") << "terminal";
    EXPECT_EXIT(ReadFromASharedConsole(sharedSocket), ::testing::ExitedWithCode(0), "") << "socket";
}

namespace
{
// Waits, bounded, until typed input is there to read.
bool InputArrives()
{
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    return poll(&ready, 1, 10000) == 1;
}

// Stopped, sent to the background of its terminal and continued there; then
// brought back to the foreground.
void ContinuedInTheBackground()
{
    alarm(30);
    // a read from the background would stop this process; ignored, the read
    // fails instead and drops standard input, which the check below sees
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    if (setsid() < 0)
        std::exit(2);
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
        std::exit(2);
    int console = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    if (console < 0 || ioctl(console, TIOCSCTTY, 0) != 0 || dup2(console, STDIN_FILENO) < 0)
        std::exit(2);

    // another job of the session holds the foreground
    pid_t other = fork();
    if (other == 0)
    {
        setpgid(0, 0);
        pause();
        _exit(0);
    }
    setpgid(other, other);
    if (tcsetpgrp(STDIN_FILENO, other) != 0)
        std::exit(2);

    sr_ResetInputStreams();
    sr_SetDaemonMode(false);
    std::string text = "VX_TEST_NOTE typed\n";
    if (write(terminal, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || !InputArrives())
        std::exit(2);
    sr_Read_stdin();
    bool waited = s_calls.empty() && sr_StdinDescriptor() == -1 && sr_InputStreamCount() == 1;

    // back in the foreground: "fg" continues the job
    tcsetpgrp(STDIN_FILENO, getpgrp());
    raise(SIGCONT);
    sr_Read_stdin();
    kill(other, SIGKILL);
    bool ok = waited && Args() == std::vector<std::string>{"typed"} && sr_StdinDescriptor() == STDIN_FILENO;
    std::exit(ok ? 0 : 1);
}
} // namespace

TEST(ConsoleInputContinued, ATerminalIsReadOnlyWhileTheServerIsInItsForeground)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ContinuedInTheBackground(), ::testing::ExitedWithCode(0), "");
}

namespace
{
// A scratch folder with the file an input stream follows, and an operator
// who appends to it, empties it, overwrites it or replaces it.
struct FollowedFile
{
    std::string folder = vxtest::MakeTempFolder("vx_follow_test_");
    std::string path = folder + "/in.txt";
    tJUST_CONTROLLED_PTR<rStream> stream;
    std::string out;  // what the console printed over the passes so far

    explicit FollowedFile(std::string const &before = "")
    {
        Write(before, "w");
        std::string reason;
        stream = rInputStream::OpenFollowed(tString(path.c_str()), reason);
        EXPECT_TRUE(stream) << reason;
    }
    ~FollowedFile()
    {
        stream = nullptr;
        std::string const rm = "rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(rm.c_str()), 0);
    }
    void Write(std::string const &text, char const *mode, std::string const &where = "") const
    {
        FILE *f = std::fopen((where.empty() ? path : where).c_str(), mode);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
        std::fclose(f);
    }
    void Append(std::string const &text) const { Write(text, "a"); }
    // Reads what is there; true while the stream is kept.
    bool Pass()
    {
        testing::internal::CaptureStdout();
        bool const kept = stream->HandleInput();
        out += testing::internal::GetCapturedStdout();
        return kept;
    }
    size_t Said(std::string const &what) const
    {
        size_t count = 0;
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1))
            ++count;
        return count;
    }
};

std::string Notes(std::vector<std::string> const &args)
{
    std::string text;
    for (auto const &arg : args)
        text += "VX_TEST_NOTE " + arg + "\n";
    return text;
}

std::string const kRestarted = "was truncated or overwritten: reading it again from its start.";
std::string const kReplaced = "was replaced: reading the new file from its start.";
std::string const kGone = "is gone: reading it to its end, then the next file made at that name.";
std::string const kReadOn = "was rewritten and still holds the lines already read: reading on after them.";
std::string const kReplacedOn =
    "was replaced by a file that still holds the lines already read: reading on after them.";
std::string const kEmptied = "was emptied: waiting for what is written to it next.";
} // namespace

// What was read before the file changed under the reader is never read
// twice, what is written afterwards runs once and in order, and the
// unfinished line read before a rewrite never runs, not even in part.
TEST_F(ConsoleInput, AFollowedFileThatIsRewrittenIsReadAgainFromItsStart)
{
    struct Case
    {
        char const *what;
        std::string rewrite;             // written with ">" after the first lines
        std::vector<std::string> after;  // what then runs
        size_t restarts;
    } const cases[] = {
        {"emptied", "", {}, 1},
        {"shorter than what was read", Notes({"short"}), {"short"}, 1},
        {"longer than what was read", Notes({"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "la"}),
         {"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "la"}, 1},
        // the same bytes and more: the file grew, whatever way it was written
        {"rewritten with what was read and more", "VX_TEST_NOTE old\n" + Notes({"a", "b", "c"}) + "VX_TEST_NO",
         {"more"}, 0},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.what);
        s_calls.clear();
        FollowedFile file("VX_TEST_NOTE old\n");
        // what was there at the start does not run
        file.Append(Notes({"a", "b", "c"}) + "VX_TEST_NO");
        EXPECT_TRUE(file.Pass());
        EXPECT_EQ(Args(), (std::vector<std::string>{"a", "b", "c"}));
        file.Write(c.rewrite, "w");
        EXPECT_TRUE(file.Pass());
        file.Append(c.restarts ? Notes({"more"}) : "TE more\n");
        EXPECT_TRUE(file.Pass());
        EXPECT_TRUE(file.Pass());
        std::vector<std::string> expected{"a", "b", "c"};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        if (c.restarts)
            expected.push_back("more");
        EXPECT_EQ(Args(), expected);
        EXPECT_EQ(file.Said(kRestarted), c.restarts) << file.out;
    }
}

// A file rewritten longer between two passes, with other bytes at its
// start, before the point reached, or both: it is read from its start,
// where reading on from the old point would run a piece of a line ("t
// QUIT"), or end the old unfinished line with the new file's bytes.
TEST_F(ConsoleInput, AFollowedFileRewrittenLongerBetweenTwoPassesIsNotReadOnFromTheOldPoint)
{
    // longer than the bytes kept of the file's start
    std::string const line(400, 'x');
    struct Case
    {
        char const *what;
        std::string first, rest;  // the new file's first line, and the rest
        bool readOn;              // the first line is the one read: not run again
    } const cases[] = {
        {"other bytes everywhere", "other " + line, "VX_TEST_NOTE cut QUIT\nVX_TEST_NOTE last\n", false},
        {"the same first line", "first " + line, "VX_TEST_NOTE cut QUIT\nVX_TEST_NOTE last\n", true},
        {"the same bytes before the point reached", "firsT " + line, "VX_TEST_NOTE harm\nVX_TEST_NOTE last\n",
         false},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.what);
        s_calls.clear();
        FollowedFile file;
        file.Append("VX_TEST_NOTE first " + line + "\nVX_TEST_NOTE ha");
        EXPECT_TRUE(file.Pass());
        file.Write("VX_TEST_NOTE " + c.first + "\n" + c.rest, "w");
        EXPECT_TRUE(file.Pass());
        std::vector<std::string> expected{"first " + line};
        if (!c.readOn)
            expected.push_back(c.first);
        for (size_t at = 0; at < c.rest.size();)
        {
            size_t const end = c.rest.find('\n', at);
            expected.push_back(c.rest.substr(at + 13, end - at - 13));
            at = end + 1;
        }
        EXPECT_EQ(Args(), expected);
        EXPECT_EQ(file.Said(kRestarted), c.readOn ? 0u : 1u) << file.out;
        EXPECT_EQ(file.Said(kReadOn), c.readOn ? 1u : 0u) << file.out;
    }
}

// A file moved away is read to its end; a new one at the name is read from
// its start once the old one has nothing more. While nothing is at the name
// that is said once, and the old file is still read.
TEST_F(ConsoleInput, AFollowedFileReplacedAtItsNameIsReadToItsEndThenTheNewOne)
{
    for (bool const gap : {false, true})
    {
        SCOPED_TRACE(gap ? "the name missing for a while" : "replaced at once");
        s_calls.clear();
        FollowedFile file;
        file.Append(Notes({"1"}) + "VX_TEST_NOTE unfini");
        EXPECT_TRUE(file.Pass());
        std::string const moved = file.path + ".1";
        ASSERT_EQ(rename(file.path.c_str(), moved.c_str()), 0);
        if (gap)
        {
            EXPECT_TRUE(file.Pass());
            EXPECT_TRUE(file.Pass());
            EXPECT_EQ(file.Said(kGone), 1u) << file.out;
        }
        // the old file ends its line and grows: read before the new one
        file.Write("shed\n" + Notes({"2"}), "a", moved);
        file.Write(Notes({"new1", "new2"}) + "VX_TEST_NOTE par", "w");
        EXPECT_TRUE(file.Pass());
        EXPECT_TRUE(file.Pass());
        file.Append("tial\n");
        file.Write(Notes({"old, too late"}), "a", moved);
        EXPECT_TRUE(file.Pass());
        EXPECT_EQ(Args(), (std::vector<std::string>{"1", "unfinished", "2", "new1", "new2", "partial"}));
        EXPECT_EQ(file.Said(kReplaced), 1u) << file.out;
        EXPECT_EQ(file.Said(kRestarted), 0u) << file.out;
        EXPECT_EQ(file.Said(kGone), gap ? 1u : 0u) << file.out;
    }
}

// What cannot be read as lines at the name (a folder) is said once and the
// old file is still read; a file made there later is taken.
TEST_F(ConsoleInput, AFolderAtTheNameOfAFollowedFileLeavesTheOldOneRead)
{
    FollowedFile file;
    std::string const moved = file.path + ".1";
    ASSERT_EQ(rename(file.path.c_str(), moved.c_str()), 0);
    ASSERT_EQ(mkdir(file.path.c_str(), 0700), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(file.Pass());
    file.Write(Notes({"old"}), "a", moved);
    EXPECT_TRUE(file.Pass());
    EXPECT_EQ(file.Said("was replaced, but the new file cannot be read (Is a directory): still reading the old "
                        "one."),
              1u)
        << file.out;
    ASSERT_EQ(rmdir(file.path.c_str()), 0);
    file.Write(Notes({"new"}), "w");
    EXPECT_TRUE(file.Pass());
    EXPECT_EQ(Args(), (std::vector<std::string>{"old", "new"}));
}

// Opening: a folder or a missing file is refused with the system's reason;
// a named pipe is read as it comes, nothing rewound nor looked up by name.
TEST_F(ConsoleInput, OnlyWhatCanBeReadAsLinesIsFollowedAndAPipeIsReadAsItComes)
{
    std::string const folder = vxtest::MakeTempFolder("vx_follow_test_");
    ASSERT_FALSE(folder.empty());
    std::string reason;
    EXPECT_EQ(rInputStream::OpenFollowed(tString(folder.c_str()), reason), nullptr);
    EXPECT_EQ(reason, "Is a directory");
    EXPECT_EQ(rInputStream::OpenFollowed(tString((folder + "/missing").c_str()), reason), nullptr);
    EXPECT_EQ(reason, "No such file or directory");

    std::string const fifo = folder + "/in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        tJUST_CONTROLLED_PTR<rInputStream> stream = rInputStream::OpenFollowed(tString(fifo.c_str()), reason);
        ASSERT_TRUE(stream);
        EXPECT_FALSE(stream->Follows());
        int const writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(writer, 0);
        // gone from its name: a pipe is not looked up by name
        ASSERT_EQ(unlink(fifo.c_str()), 0);
        WriteAll(writer, "VX_TEST_NOTE one\nVX_TEST_NOTE tw");
        testing::internal::CaptureStdout();
        EXPECT_TRUE(stream->HandleInput());
        WriteAll(writer, "o\n");
        EXPECT_TRUE(stream->HandleInput());
        std::string const out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Input file"), std::string::npos) << out;
        close(writer);
        EXPECT_TRUE(stream->HandleInput());  // no writer: kept, as a file is
    }
    EXPECT_EQ(Args(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(rmdir(folder.c_str()), 0);
}

namespace
{
// A followed file whose held lines' file holds less than a real one's.
struct SmallFollowedFile : public rInputStream
{
    SmallFollowedFile(int descriptor, FILE *file, char const *name)
        : rInputStream(descriptor, file, tString(name))
    {
        held_.BoundFile(1 << 20);
    }
};
} // namespace

// An end that finds more than the held lines' store takes says, once the
// held lines ran, how many bytes that came before it never ran: exactly the
// bytes of the lines not run, the unfinished one with them.
TEST_F(HeldLines, AnEndWithMoreThanTheStoreTakesSaysWhatWasNotRun)
{
    FollowedFile file;
    int const fd = open(file.path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    tJUST_CONTROLLED_PTR<rStream> small = new SmallFollowedFile(fd, fdopen(fd, "r"), "cmds.txt");
    sr_AddInputStream(small);
    std::string const body(1000, 'q');
    int const total = 4000;
    std::string text;
    for (int i = 0; i < total; ++i)
        text += "VX_TEST_FIRST " + std::to_string(i) + " " + body + "\n";
    text += "VX_TEST_FIRST unfinished";
    file.Append(text);
    sr_EndInputAtQuit();
    testing::internal::CaptureStdout();
    sr_EndOfInput();
    std::string const out = testing::internal::GetCapturedStdout();
    ASSERT_GT(s_first.size(), 1000u);
    ASSERT_LT(s_first.size(), static_cast<size_t>(total));
    for (size_t i = 0; i < s_first.size(); ++i)
        ASSERT_EQ(s_first[i], std::to_string(i));
    size_t ran = 0;
    for (size_t i = 0; i < s_first.size(); ++i)
        ran += std::string("VX_TEST_FIRST " + std::to_string(i) + " " + body + "\n").size();
    long const unread = static_cast<long>(text.size() - ran);
    EXPECT_EQ(static_cast<rInputStream &>(*small).UnreadAtEnd(), unread);
    EXPECT_NE(out.find("Not run: " + std::to_string(unread) +
                       " bytes that came in input file 'cmds.txt' before QUIT (the held lines' bound was met).\n"),
              std::string::npos)
        << out.substr(out.size() > 400 ? out.size() - 400 : 0);
    // said once
    testing::internal::CaptureStdout();
    sr_Read_stdin();
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Not run"), std::string::npos);
    sr_ResetInputStreams();
}

namespace
{
// What the followed file holds at the start: comments and lines, more
// than the last bytes kept of what was read.
std::string const kAtStart = "# the commands of the day\nVX_TEST_NOTE s0\n# more\n" +
                             Notes({"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12",
                                    "s13", "s14", "s15", "s16", "s17", "s18", "s19", "s20"});

// The last whole lines of text, some more bytes than kept of what was read.
std::string LastLines(std::string const &text)
{
    return text.substr(text.find('\n', text.size() - 300) + 1);
}

// Writes text to a new file and renames it over the followed one, as an
// editor saves and as "sed -i" does.
void SaveByRename(FollowedFile &file, std::string const &text)
{
    file.Write(text, "w", file.path + ".tmp");
    ASSERT_EQ(rename((file.path + ".tmp").c_str(), file.path.c_str()), 0);
}

std::string WithoutComments(std::string const &text)
{
    std::string out;
    for (size_t at = 0; at < text.size();)
    {
        size_t const end = text.find('\n', at) + 1;
        if (text[at] != '#')
            out += text.substr(at, end - at);
        at = end;
    }
    return out;
}
} // namespace

// A line of the file runs once: a rewrite that still holds the lines read
// (wherever they now stand) is read on after them, one that does not from
// its start, and the console says which. An emptied file waits for its
// bytes before that is decided.
TEST_F(ConsoleInput, AFileRewrittenOrReplacedIsReadOnAfterTheLinesItStillHolds)
{
    // a day's block: a rule, then its lines
    std::string const rule = "# " + std::string(100, '-') + "\n";
    std::string const block = rule + Notes({"x", "y", "z"});
    struct Case
    {
        char const *what;
        std::string before;  // the file at the start, then the lines "a" to "c" are appended
        std::function<void(FollowedFile &, std::string const &)> change;  // given what the file holds
        std::vector<std::string> runs;  // the lines that then run
        std::string said;               // what is said of the change ("": nothing)
        bool emptied;
        std::vector<std::string> read = {"a", "b", "c"};  // the lines appended and read first
    } const cases[] = {
        {"an editor's save adding a line", kAtStart,
         [](FollowedFile &f, std::string const &text) { SaveByRename(f, text + Notes({"new"})); }, {"new"},
         kReplacedOn, false},
        {"a save that changed nothing", kAtStart + "QUIT\n",
         [](FollowedFile &f, std::string const &text) { SaveByRename(f, text); }, {}, kReplacedOn, false},
        {"the comment lines deleted", kAtStart,
         [](FollowedFile &f, std::string const &text) { SaveByRename(f, WithoutComments(text)); }, {},
         kReplacedOn, false},
        {"trimmed to its last lines", kAtStart,
         [](FollowedFile &f, std::string const &text) { SaveByRename(f, LastLines(text)); }, {},
         kReplacedOn, false},
        {"the same lines and more written through an empty moment", kAtStart,
         [](FollowedFile &f, std::string const &text) {
             f.Write("", "w");
             EXPECT_TRUE(f.Pass());
             EXPECT_TRUE(f.Pass());
             f.Write(text + Notes({"more"}), "w");
         },
         {"more"}, kReadOn, true},
        // a day's block added to a file of such blocks, and a note at its
        // top: the lines read are found where they end nearest to where
        // they stood, not where the first such lines end
        {"a block like those before it added, and a note at the top", block + block + rule,
         [&block](FollowedFile &f, std::string const &text) {
             SaveByRename(f, "# a note at the top\n" + text + block);
         },
         {"x", "y", "z"}, kReplacedOn, false, {"x", "y", "z"}},
        // the same, where the lines read are those the file held at the
        // start
        {"a block added to the file as it was at the start, and a note at the top", block + block + block,
         [&block](FollowedFile &f, std::string const &text) {
             SaveByRename(f, "# a note at the top\n" + text + block);
         },
         {"x", "y", "z"}, kReplacedOn, false, {}},
        // the lines read, but inside a line: another file
        {"a new file holding the lines read behind a word", "",
         [](FollowedFile &f, std::string const &text) { SaveByRename(f, "VX_TEST_NOTE n " + text); },
         {"n VX_TEST_NOTE a", "b", "c"}, kReplaced, false},
        {"renamed away and made anew", kAtStart,
         [](FollowedFile &f, std::string const &) {
             ASSERT_EQ(rename(f.path.c_str(), (f.path + ".1").c_str()), 0);
             f.Write(Notes({"n1", "n2"}), "w");
         },
         {"n1", "n2"}, kReplaced, false},
        {"copied away and emptied, then written", kAtStart,
         [](FollowedFile &f, std::string const &) {
             f.Write("", "w");
             EXPECT_TRUE(f.Pass());
             f.Append(Notes({"n1"}));
         },
         {"n1"}, kRestarted, true},
        {"overwritten with new lines", kAtStart,
         [](FollowedFile &f, std::string const &) { f.Write(Notes({"n1", "n2"}), "w"); }, {"n1", "n2"},
         kRestarted, false},
        // cannot be told from no change at all: nothing runs, nothing is said
        {"the same bytes written again", kAtStart,
         [](FollowedFile &f, std::string const &text) { f.Write(text, "w"); }, {}, "", false},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.what);
        s_calls.clear();
        FollowedFile file(c.before);
        file.Append(Notes(c.read));
        EXPECT_TRUE(file.Pass());
        c.change(file, c.before + Notes(c.read));
        EXPECT_TRUE(file.Pass());
        file.Append(Notes({"after"}));
        EXPECT_TRUE(file.Pass());
        std::vector<std::string> expected = c.read;
        expected.insert(expected.end(), c.runs.begin(), c.runs.end());
        expected.push_back("after");
        EXPECT_EQ(Args(), expected) << file.out;
        for (std::string const &message : {kReplacedOn, kReadOn, kReplaced, kRestarted})
            EXPECT_EQ(file.Said(message), message == c.said ? 1u : 0u) << message << "\n" << file.out;
        EXPECT_EQ(file.Said(kEmptied), c.emptied ? 1u : 0u) << file.out;
    }
}

// An editor's save that finishes the line read unfinished runs it once,
// whole; a file whose only lines read were unfinished has no mark and is
// read from its start.
TEST_F(ConsoleInput, TheUnfinishedLineReadBeforeASaveRunsOnceWhole)
{
    FollowedFile file(kAtStart);
    file.Append(Notes({"a"}) + "VX_TEST_NOTE unfin");
    EXPECT_TRUE(file.Pass());
    SaveByRename(file, kAtStart + Notes({"a", "unfinished", "b"}));
    EXPECT_TRUE(file.Pass());
    EXPECT_EQ(Args(), (std::vector<std::string>{"a", "unfinished", "b"})) << file.out;
    EXPECT_EQ(file.Said(kReplacedOn), 1u) << file.out;

    s_calls.clear();
    FollowedFile unmarked;
    unmarked.Append("VX_TEST_NOTE unfin");
    EXPECT_TRUE(unmarked.Pass());
    SaveByRename(unmarked, Notes({"unfinished"}));
    EXPECT_TRUE(unmarked.Pass());
    EXPECT_EQ(Args(), (std::vector<std::string>{"unfinished"})) << unmarked.out;
    EXPECT_EQ(unmarked.Said(kReplaced), 1u) << unmarked.out;
}

// A mark far into a large file is searched for a bounded piece a pass;
// meanwhile the stream says it has input at hand, so that the caller does
// not wait, and the lines behind the mark run once it is found.
TEST_F(ConsoleInput, TheSearchForTheMarkInALargeFileIsSpreadOverPasses)
{
    FollowedFile file(kAtStart);
    file.Append(Notes({"a", "b"}));
    EXPECT_TRUE(file.Pass());
    std::string filler;
    while (filler.size() < 3u * rInputStream::searchBytesPerPass)
        filler += "# " + std::string(60, '=') + "\n";
    SaveByRename(file, filler + kAtStart + Notes({"a", "b", "c"}));
    int passes = 0;
    do
    {
        EXPECT_TRUE(file.Pass());
        ++passes;
    } while (file.stream->InputLeft() && passes < 100);
    EXPECT_GE(passes, 3);
    EXPECT_FALSE(file.stream->InputLeft());
    EXPECT_EQ(Args(), (std::vector<std::string>{"a", "b", "c"})) << file.out.substr(0, 1000);
    EXPECT_EQ(file.Said(kReplacedOn), 1u);
}

namespace
{
bool Root()
{
    return geteuid() == 0;
}
} // namespace

// Only the operator's regular file is taken at the name: another user's
// file or link there (a folder everybody may write), a file others may
// write, a pipe or a device is said once, never run, and the old file is
// still read; the name is still watched, so the operator's own file made
// there (or the refused one set right) is taken.
TEST_F(ConsoleInput, OnlyTheOperatorsRegularFileIsTakenAtTheName)
{
    std::string const untrusted = "was replaced by a file the server does not trust (";
    std::string const notRegular =
        "was replaced, but the new file cannot be read (not a regular file): still reading the old one.";
    struct Case
    {
        char const *what;
        bool needsRoot;
        std::function<void(FollowedFile &)> put;  // puts it at the name
        std::string said;
        std::function<void(FollowedFile &)> mend;  // sets the name right
    };
    auto const replaceWithOwn = [](FollowedFile &f) {
        ASSERT_EQ(unlink(f.path.c_str()), 0);
        f.Write(Notes({"own"}), "w");
    };
    auto const hostile = [](FollowedFile &f, mode_t mode, uid_t uid) {
        f.Write(Notes({"hostile"}), "w");
        ASSERT_EQ(chmod(f.path.c_str(), mode), 0);
        if (uid != geteuid())
        {
            ASSERT_EQ(chown(f.path.c_str(), uid, static_cast<gid_t>(-1)), 0);
        }
    };
    Case const cases[] = {
        {"writable by everybody", false, [&](FollowedFile &f) { hostile(f, 0666, geteuid()); },
         untrusted + "writable by other users): still reading the old one.",
         [](FollowedFile &f) {
             ASSERT_EQ(truncate(f.path.c_str(), 0), 0);
             ASSERT_EQ(chmod(f.path.c_str(), 0644), 0);
             f.Write(Notes({"own"}), "w");
         }},
        {"writable by its group", false, [&](FollowedFile &f) { hostile(f, 0664, geteuid()); },
         untrusted + "writable by other users): still reading the old one.", replaceWithOwn},
        {"another user's file", true, [&](FollowedFile &f) { hostile(f, 0644, 65534); },
         untrusted + "owned by another user): still reading the old one.", replaceWithOwn},
        {"another user's link to a file of the operator's", true,
         [](FollowedFile &f) {
             f.Write(Notes({"hostile"}), "w", f.folder + "/operators.txt");
             ASSERT_EQ(symlink((f.folder + "/operators.txt").c_str(), f.path.c_str()), 0);
             ASSERT_EQ(lchown(f.path.c_str(), 65534, static_cast<gid_t>(-1)), 0);
         },
         untrusted + "a link owned by another user): still reading the old one.", replaceWithOwn},
        {"a named pipe", false, [](FollowedFile &f) { ASSERT_EQ(mkfifo(f.path.c_str(), 0600), 0); }, notRegular,
         replaceWithOwn},
        {"a device, through a link", false,
         [](FollowedFile &f) { ASSERT_EQ(symlink("/dev/zero", f.path.c_str()), 0); }, notRegular, replaceWithOwn},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !Root())
            continue;
        s_calls.clear();
        FollowedFile file;
        ASSERT_EQ(chmod(file.path.c_str(), 0644), 0);
        // a folder everybody may write, as /tmp
        ASSERT_EQ(chmod(file.folder.c_str(), 01777), 0);
        file.Append(Notes({"a"}));
        EXPECT_TRUE(file.Pass());
        std::string const moved = file.path + ".1";
        ASSERT_EQ(rename(file.path.c_str(), moved.c_str()), 0);
        c.put(file);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_TRUE(file.Pass());
            // what the refused file's writer does changes nothing, nor is
            // it said again
            struct stat what;
            if (stat(file.path.c_str(), &what) == 0 && S_ISREG(what.st_mode))
                file.Append(Notes({"hostile too"}));
        }
        // the old file is still read
        file.Write(Notes({"old"}), "a", moved);
        EXPECT_TRUE(file.Pass());
        EXPECT_EQ(file.Said(c.said), 1u) << file.out;
        struct stat at;
        if (lstat(file.path.c_str(), &at) == 0 && S_ISFIFO(at.st_mode))
        {
            // never opened: a writer finds no reader
            EXPECT_LT(open(file.path.c_str(), O_WRONLY | O_NONBLOCK), 0);
            EXPECT_EQ(errno, ENXIO);
        }
        c.mend(file);
        EXPECT_TRUE(file.Pass());
        file.Write(Notes({"late"}), "a", moved);
        file.Append(Notes({"own too"}));
        EXPECT_TRUE(file.Pass());
        EXPECT_EQ(Args(), (std::vector<std::string>{"a", "old", "own", "own too"})) << file.out;
        EXPECT_EQ(file.Said(kReplaced), 1u) << file.out;
    }
}

// A file at the name that cannot be read is said, and the name is still
// watched: the next file made there is taken (no console left deaf).
TEST_F(ConsoleInput, AFileThatCannotBeReadLeavesTheNameWatched)
{
    FollowedFile file;
    file.Append(Notes({"a"}));
    EXPECT_TRUE(file.Pass());
    ASSERT_EQ(rename(file.path.c_str(), (file.path + ".1").c_str()), 0);
    // a regular file of the server's own whose every read fails
    ASSERT_EQ(symlink("/proc/self/mem", file.path.c_str()), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(file.Pass());
    EXPECT_EQ(file.Said("cannot be read (Input/output error): waiting for the next file made at that name."), 1u)
        << file.out;
    ASSERT_EQ(unlink(file.path.c_str()), 0);
    file.Write(Notes({"new"}), "w");
    EXPECT_TRUE(file.Pass());
    EXPECT_EQ(Args(), (std::vector<std::string>{"a", "new"})) << file.out;
}

namespace
{
// A followed file whose held lines' file holds less than a real one's.
struct SmallStoreFollowed : public rInputStream
{
    explicit SmallStoreFollowed(std::string const &path)
        : rInputStream(open(path.c_str(), O_RDONLY | O_NONBLOCK), nullptr, tString(path.c_str()))
    {
        file_ = fdopen(descriptor_, "r");
        struct stat status;
        fstat(descriptor_, &status);
        StartFollowing(status);
        held_.BoundFile(1 << 20);
    }
};
} // namespace

// The QUIT's pass reads a followed file as a read would: after a rewrite
// or a rotation it had not seen yet, the new lines run before the exit,
// and what the store could not take of them is counted exactly (also when
// it fills in the old file: the new one at the name counts whole).
TEST_F(HeldLines, TheEndReadsWhatARewriteOrARotationBrought)
{
    enum Change
    {
        overwritten,
        rotated,
        rotatedFloodInTheOld
    };
    std::string const body(1000, 'q');
    auto const flood = [&body](int total) {
        std::string text;
        for (int i = 0; i < total; ++i)
            text += "VX_TEST_FIRST " + std::to_string(i) + " " + body + "\n";
        return text;
    };
    for (Change const change : {overwritten, rotated, rotatedFloodInTheOld})
    {
        for (bool const full : {false, true})
        {
            SCOPED_TRACE(std::to_string(change) + (full ? ", a flood" : ""));
            sr_ResetInputStreams();
            s_first.clear();
            FollowedFile file(kAtStart);
            tJUST_CONTROLLED_PTR<rStream> followed = new SmallStoreFollowed(file.path);
            sr_AddInputStream(followed);
            file.Append("VX_TEST_FIRST a\n");
            testing::internal::CaptureStdout();
            sr_Read_stdin();
            std::string const text = flood(full ? 4000 : 2);
            // the lines that run, in order: those of text first, then those
            // of the new file (when text went to the old one)
            std::string const late = change == rotatedFloodInTheOld ? text : "VX_TEST_FIRST late\n";
            std::string const fresh = change == rotatedFloodInTheOld ? "VX_TEST_FIRST new\n" : text;
            if (change != overwritten)
            {
                ASSERT_EQ(rename(file.path.c_str(), (file.path + ".1").c_str()), 0);
                file.Write(late, "a", file.path + ".1");
            }
            file.Write(fresh, "w");
            sr_EndInputAtQuit();
            sr_EndOfInput();
            std::string const out = testing::internal::GetCapturedStdout();
            std::string const sent = (change == overwritten ? "" : late) + fresh;
            size_t ranBytes = 0;
            ASSERT_GE(s_first.size(), 2u) << out.substr(0, 2000);
            EXPECT_EQ(s_first[0], "a");
            for (size_t i = 1; i < s_first.size(); ++i)
            {
                std::string const line = "VX_TEST_FIRST " + s_first[i];
                ASSERT_EQ(sent.compare(ranBytes, line.size(), line), 0) << i;
                ranBytes = sent.find('\n', ranBytes) + 1;
            }
            long const unread = static_cast<long>(sent.size() - ranBytes);
            EXPECT_EQ(static_cast<rInputStream &>(*followed).UnreadAtEnd(), unread);
            if (full)
            {
                EXPECT_GT(unread, 0);
                EXPECT_NE(out.find("Not run: " + std::to_string(unread) + " bytes that came in input file '" +
                                   file.path + "' before QUIT"),
                          std::string::npos);
            }
            else
            {
                EXPECT_EQ(unread, 0);
            }
            followed = nullptr;
            sr_ResetInputStreams();
        }
    }
}

// What replaces a refused link at the name while the reader looks at it is
// looked at whole: the operator's file is taken without a second refusal,
// another refused link is said once (many tries, so that the replacement
// lands between the looks of some pass).
TEST_F(ConsoleInput, WhatReplacesARefusedLinkWhileTheReaderLooksIsSaidOnce)
{
    std::string const notRegular = "the new file cannot be read (not a regular file)";
    for (bool const operators : {true, false})
    {
        SCOPED_TRACE(operators ? "the operator's file" : "a link to another device");
        for (int attempt = 0; attempt < 200; ++attempt)
        {
            s_calls.clear();
            FollowedFile file;
            file.Append(Notes({"a"}));
            EXPECT_TRUE(file.Pass());
            std::string const scratch = file.path + ".new";
            ASSERT_EQ(symlink("/dev/zero", scratch.c_str()), 0);
            ASSERT_EQ(rename(scratch.c_str(), file.path.c_str()), 0);
            EXPECT_TRUE(file.Pass());
            ASSERT_EQ(file.Said(notRegular), 1u) << file.out;
            if (operators)
                file.Write(Notes({"own"}), "w", scratch);
            else
                ASSERT_EQ(symlink("/dev/null", scratch.c_str()), 0);
            std::thread replace([&] { rename(scratch.c_str(), file.path.c_str()); });
            // until what replaced the link was taken or said, and a pass more
            auto const done = [&] { return operators ? Args().size() == 2 : file.Said(notRegular) == 2; };
            while (!done() && file.Pass())
            {
            }
            replace.join();
            EXPECT_TRUE(file.Pass());
            ASSERT_EQ(Args(), operators ? (std::vector<std::string>{"a", "own"}) : std::vector<std::string>{"a"})
                << file.out;
            ASSERT_EQ(file.Said(notRegular), operators ? 1u : 2u) << "attempt " << attempt << "\n" << file.out;
        }
    }
}
