// Console input streams: standard input, "--input" files and (through the
// scripts module) the output of spawned scripts.

#include "rConsoleInput.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <iostream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tAccessLevel.h"
#include "tArray.h"
#include "tCommandLine.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tError.h"

namespace
{
// The streams, in the order they were added. The list is a function-local
// static so that input files added during command-line analysis find it
// however the static initialisers are ordered.
struct rStreamList
{
    tArray<tJUST_CONTROLLED_PTR<rStream>> streams;
    // set while the list is emptied at exit: a stream destroyed then may add
    // another (a stopped script leaves a collector behind), which must not
    // land in an array that is being destroyed
    bool closing = false;

    ~rStreamList()
    {
        closing = true;
        while (streams.Len() > 0)
        {
            int last = streams.Len() - 1;
            tJUST_CONTROLLED_PTR<rStream> removed = streams[last];
            streams[last] = nullptr;
            streams.SetLen(last);
        }
    }
};

rStreamList &StreamList()
{
    static rStreamList list;
    return list;
}

tArray<tJUST_CONTROLLED_PTR<rStream>> &Streams()
{
    return StreamList().streams;
}

bool s_daemon = false;              // "-d" / "--daemon"
bool s_stdinRegistered = false;     // standard input was set up as a stream
bool s_handlersInstalled = false;   // SIGCONT and SIGCHLD handlers are in place
rInputStream *s_stdinStream = nullptr;  // the standard-input stream (not a reference)
int s_holdDepth = 0;                // rConsoleHold scopes open
// an at-once command ran (or the server ends): nothing more is read, the
// lines held before it run
bool s_inputEnded = false;

// The commands that act at once while lines are held (function-local, as
// the items register during static initialisation).
std::vector<tConfItemBase const *> &AtOnce()
{
    static std::vector<tConfItemBase const *> items;
    return items;
}

// Whether the line's word names an at-once command, read as the console
// reads it.
bool sr_ActsAtOnce(tString const &line)
{
    // the word is read from the line's start (after blanks) alone: no
    // command's name is this long, and a flood of long lines is read at the
    // pace of its bytes, not of copies of each whole line
    constexpr size_t longestWord = 256;
    char const *text = line.c_str();
    if (!text)
        return false;
    size_t const size = std::strlen(text);
    size_t const start = std::strspn(text, " \t\n\v\f\r");
    std::istringstream stream(std::string(text + start, std::min(size - start, longestWord)));
    tConfItemBase const *item = tConfItemBase::FindConfigItem(tConfItemBase::ReadCommandWord(stream));
    return item && std::find(AtOnce().begin(), AtOnce().end(), item) != AtOnce().end();
}

// Ends the input: every input but reader (the one that read the at-once
// command as a line of its own, or none) first holds what it has at this
// moment. Once ended, it stays so.
void EndInputAfterWhatCame(rStream const *reader)
{
    if (s_inputEnded)
        return;
    tArray<tJUST_CONTROLLED_PTR<rStream>> &list = Streams();
    for (int i = 0; i < list.Len(); ++i)
        if (list[i] && list[i].GetPointer() != reader)
            list[i]->HoldWhatCame();
    s_inputEnded = true;
}

// Signal handlers only note that something happened; the work runs on the
// main thread at the start of the next read pass, before any stream is read.
volatile sig_atomic_t s_sigContPending = 0;
volatile sig_atomic_t s_sigChldPending = 0;

extern "C" void sr_OnSigCont(int)
{
    s_sigContPending = 1;
}

extern "C" void sr_OnSigChld(int)
{
    s_sigChldPending = 1;
}

void SetNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Whether standard input may be read now. A terminal is read only while
// this process group is its foreground: a read from the background would
// stop the whole server (SIGTTIN). A job moves between background and
// foreground only through a stop and a continue, so this is asked when
// standard input is set up and after every SIGCONT. A terminal that is not
// our controlling one (no foreground group to ask) is always ours.
bool s_stdinOurs = true;

void CheckStdinOwnership()
{
    pid_t foreground = isatty(STDIN_FILENO) ? tcgetpgrp(STDIN_FILENO) : -1;
    s_stdinOurs = foreground < 0 || foreground == getpgrp();
}

void InstallHandler(int sig, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

// Work noted by the signal handlers.
void RunPendingSignalWork()
{
    if (s_sigContPending)
    {
        s_sigContPending = 0;
        CheckStdinOwnership();
    }
    if (s_sigChldPending)
    {
        s_sigChldPending = 0;
        sr_HandleSigChild(SIGCHLD);
    }
}

// Removes the entry holding stream (wherever it is now): the last entry
// takes its place and the list shrinks by one.
void RemoveStream(rStream *stream)
{
    tArray<tJUST_CONTROLLED_PTR<rStream>> &list = Streams();
    for (int i = list.Len() - 1; i >= 0; --i)
    {
        if (list[i].GetPointer() == stream)
        {
            int last = list.Len() - 1;
            tJUST_CONTROLLED_PTR<rStream> removed = list[i];
            list[i] = list[last];
            list[last] = nullptr;
            list.SetLen(last);
            if (stream == s_stdinStream)
                s_stdinStream = nullptr;
            return;  // the local copy releases the list's reference
        }
    }
}

// The "--input" files that could not be opened. Whether standard input is
// read instead depends on a "-d" that may stand after them, so they are said
// once the command line was read whole (sr_SayUnopenedInputs), else where
// standard input is set up (or left alone in daemon mode), or at the exit of
// a run that ended before.
struct rUnopenedInputs
{
    // "Error opening input file '<path>': <reason>. " each
    std::vector<std::string> errors;

    void Say()
    {
        for (std::string const &error : errors)
            std::cerr << error
                      << (s_daemon ? "Not polling stdin for input (daemon mode).\n" : "Using stdin to poll for input.\n");
        if (!errors.empty())
            std::cerr.flush();
        errors.clear();
    }
    ~rUnopenedInputs() { Say(); }
} s_unopenedInputs;

// "-d"/"--daemon" and "--input <file>".
class rInputCommandLineAnalyzer : public tCommandLineAnalyzer
{
public:
    rInputCommandLineAnalyzer() : tCommandLineAnalyzer(tCommandLineRankInput) {}

    bool DoAnalyze(tCommandLineParser &parser, int pass) override
    {
        if (pass > 0)
            return false;

        if (parser.GetSwitch("--daemon", "-d"))
        {
            s_daemon = true;
            return true;
        }

        tString file;
        if (parser.GetOption(file, "--input"))
        {
            // opened without blocking: a named pipe without a writer would
            // otherwise hold up the start-up until somebody opens it
            FILE *f = nullptr;
            int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0)
            {
                f = fdopen(fd, "r");
                if (!f)
                {
                    int err = errno;
                    close(fd);
                    errno = err;
                }
            }
            if (!f)
            {
                int const err = errno;
                s_unopenedInputs.errors.push_back(std::string("Error opening input file '") + file.c_str() +
                                                  "': " + std::strerror(err) + ". ");
                return true;
            }
            SetNonBlocking(fd);
            // only lines written after start-up are read
            lseek(fd, 0, SEEK_END);
            sr_AddInputStream(new rInputStream(fd, f, file));
            return true;
        }

        return false;
    }

    void DoHelp(std::ostream &s) override
    {
        s << "-d, --daemon                 : allow the dedicated server to run as a daemon\n"
          << "                               (will not poll for input, unless overridden by --input)\n"
          << "--input <file>               : Poll for input from this file in addition to/instead of\n"
          << "                              (if -d is also given) stdin. Can be used multiple times.\n";
    }
};

rInputCommandLineAnalyzer s_inputAnalyzer;
} // namespace

// ----------------------------------------------------------- holding

rConsoleHold::rConsoleHold()
{
    ++s_holdDepth;
}

rConsoleHold::~rConsoleHold()
{
    --s_holdDepth;
}

bool rConsoleHold::Active()
{
    return s_holdDepth > 0;
}

void sr_ActAtOnceWhileHeld(tConfItemBase const &item)
{
    AtOnce().push_back(&item);
}

void sr_EndInputAtQuit()
{
    EndInputAfterWhatCame(nullptr);
}

void sr_EndOfInput()
{
    s_inputEnded = true;
    sr_Read_stdin();
}

bool sr_InputEnded()
{
    return s_inputEnded;
}

// ---------------------------------------------------------------- rStream

rStream::rStream() = default;
rStream::~rStream() = default;

bool rStream::HandleInput()
{
    return true;
}

bool rStream::InputLeft() const
{
    return false;
}

void rStream::HoldWhatCame()
{
}

void rStream::Output(char const *)
{
}

// ----------------------------------------------------------- rInputStream

rInputStream::rInputStream(int descriptor, FILE *file, tString const &name)
    : descriptor_(descriptor), file_(file), name_(name), overlong_(false)
{
}

rInputStream::~rInputStream()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

bool rInputStream::HandleInput()
{
    // console input has full rights, whatever level was current
    tCurrentAccessLevel level(0, true);

    // a running playback supplies the console lines of this moment
    tConfItemBase::LoadPlayback(true);

    // (a line this pass runs holds what nested reads bring; the lines held
    // so come before anything still unread, and the next turn runs them)
    bool const holding = rConsoleHold::Active();
    int const byteBudget = holding ? maxHeldBytesPerPass : maxBytesPerPass;
    budgetSpent_ = false;
    int bytes = 0;
    int lines = 0;
    std::string held;
    while (true)
    {
        tString line;
        if (!holding && HoldsLines())
        {
            // once the input ended, the server is on its way out: every
            // line sent before that runs now
            if (lines >= maxLinesPerPass && !s_inputEnded)
            {
                budgetSpent_ = true;
                return true;
            }
            if (held_.Take(held))
            {
                RunLine(held.c_str());
                ++lines;
            }
            continue;
        }
        else if (s_inputEnded)
        {
            budgetSpent_ = HoldsLines();
            return true;
        }
        else if (holding ? held_.Full() : lines >= maxLinesPerPass)
        {
            budgetSpent_ = true;
            return true;
        }
        else if (!TakeLine(line))
        {
            if (bytes >= byteBudget)
            {
                budgetSpent_ = true;
                return true;
            }
            int got = ReadAhead(byteBudget - bytes);
            if (got <= 0)
            {
                // held lines are input left: they keep even a stream that
                // is over until they ran
                budgetSpent_ = HoldsLines();
                return got == 0 || budgetSpent_;
            }
            bytes += got;
            continue;
        }
        else if (sr_ActsAtOnce(line))
        {
            // the lines behind it are never run; those held ahead of it
            // are, once its wait is over, and so are those that reached
            // the other inputs before it
            EndInputAfterWhatCame(this);
        }
        else if (holding)
        {
            held_.Hold(line);
            continue;
        }

        RunLine(line.c_str());
        ++lines;
    }
}

long rInputStream::BytesWaiting() const
{
    struct stat status;
    if (fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode))
    {
        off_t const at = lseek(descriptor_, 0, SEEK_CUR);
        return at < 0 ? 0 : std::max(0L, static_cast<long>(status.st_size - at));
    }
    int count = 0;
    return ioctl(descriptor_, FIONREAD, &count) == 0 ? count : 0;
}

void rInputStream::HoldWhatCame()
{
    // (what a descriptor holds is counted before the first read: what comes
    // later came after the at-once command)
    long left = descriptor_ >= 0 ? BytesWaiting() : 0;
    while (!held_.Full())
    {
        tString line;
        if (TakeLine(line))
        {
            // one more at-once command: what is behind it never runs
            if (sr_ActsAtOnce(line))
                return;
            held_.Hold(line);
            continue;
        }
        if (left <= 0)
            return;
        int const got = ReadAhead(static_cast<int>(std::min(left, static_cast<long>(readAheadSize))));
        if (got <= 0)
            return;
        left -= got;
    }
}

bool rInputStream::TakeLine(tString &line)
{
    while (readAt_ < readEnd_)
    {
        // the bytes up to the next line end, or all that was read ahead
        char const *from = readAhead_ + readAt_;
        int const available = readEnd_ - readAt_;
        char const *newline = static_cast<char const *>(std::memchr(from, '\n', (size_t)available));
        int const take = newline ? static_cast<int>(newline - from) + 1 : available;
        readAt_ += take;

        if (overlong_)
        {
            if (newline)
                overlong_ = false;
            continue;
        }

        if (partial_.VisibleLen() + take - (newline ? 1 : 0) >= maxLineLength)
        {
            // the line is too long: thrown away, with the rest of it
            partial_ = tString();
            overlong_ = !newline;
            continue;
        }
        partial_.AppendBytes(from, (size_t)take);
        if (!newline)
            continue;

        // a complete line; the partial line is empty again before it runs,
        // so that a command that reads console input itself starts afresh
        line = tString();
        line.Swap(partial_);
        return true;
    }
    return false;
}

void rInputStream::RunLine(char const *line)
{
    if (!name_.Empty())
        con << st_ColorCodesShown(name_) << " : " << tConfItemBase::SecretSafeLine(tString(line));

    // the console's own rights, also where an include's wait runs the line
    // (QUIT): the include's limits are not the sender's
    tCasaclPreventer unlimited(false);
    // the lines after it wait until it returned, whatever it waits for
    rConsoleHold hold;
    std::istringstream stream(line);
    tConfItemBase::LoadAll(stream, true);
}

int rInputStream::ReadAhead(int most)
{
    while (true)
    {
        // a stop and continue can land between two reads of a pass and
        // leave the server in the background of its terminal
        if (s_sigContPending)
        {
            s_sigContPending = 0;
            CheckStdinOwnership();
        }
        if (this == s_stdinStream && !s_stdinOurs)
            return 0;

        // Asked before every read instead of setting the descriptor
        // non-blocking: standard input usually shares its open file with
        // standard output (one terminal), and a non-blocking flag there
        // would make console output fail when the terminal is slow.
        if (descriptor_ < 0)
            return -1;
        struct pollfd ready;
        ready.fd = descriptor_;
        ready.events = POLLIN;
        ready.revents = 0;
        int polled = poll(&ready, 1, 0);
        if (polled < 0)
        {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (ready.revents & POLLNVAL)
            return -1;
        if (polled == 0 || !(ready.revents & (POLLIN | POLLHUP | POLLERR)))
            return 0;  // nothing there yet

        size_t const room = most < readAheadSize ? (size_t)most : (size_t)readAheadSize;
        ssize_t got = read(descriptor_, readAhead_, room);
        if (got > 0)
        {
            readAt_ = 0;
            readEnd_ = static_cast<int>(got);
            return readEnd_;
        }
        if (got == 0)
        {
            // end of input: an input file may still grow, anything else is over
            return file_ != nullptr ? 0 : -1;
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// ------------------------------------------------------------ the list

void sr_AddInputStream(rStream *stream)
{
    if (!stream)
        return;
    if (StreamList().closing)
    {
        tJUST_CONTROLLED_PTR<rStream> unused(stream);  // deleted at once
        return;
    }
    tArray<tJUST_CONTROLLED_PTR<rStream>> &list = Streams();
    list[list.Len()] = stream;
}

int sr_InputStreamCount()
{
    return Streams().Len();
}

rStream *sr_InputStreamAt(int index)
{
    tArray<tJUST_CONTROLLED_PTR<rStream>> &list = Streams();
    if (index < 0 || index >= list.Len())
        return nullptr;
    return list[index];
}

int sr_StdinDescriptor()
{
    return s_stdinStream && s_stdinOurs ? STDIN_FILENO : -1;
}

bool sr_InputLeft()
{
    tArray<tJUST_CONTROLLED_PTR<rStream>> &list = Streams();
    for (int i = 0; i < list.Len(); ++i)
        if (list[i] && list[i]->InputLeft())
            return true;
    return false;
}

void sr_SayUnopenedInputs()
{
    s_unopenedInputs.Say();
}

bool sr_DaemonMode()
{
    return s_daemon;
}

void sr_SetDaemonMode(bool daemon)
{
    s_daemon = daemon;
}

void sr_ResetInputStreams()
{
    tArray<tJUST_CONTROLLED_PTR<rStream>> &list = Streams();
    while (list.Len() > 0)
    {
        int last = list.Len() - 1;
        tJUST_CONTROLLED_PTR<rStream> removed = list[last];
        list[last] = nullptr;
        list.SetLen(last);
    }
    s_stdinStream = nullptr;
    s_stdinRegistered = false;
    s_inputEnded = false;
}

// ------------------------------------------------------ standard input

void sr_HandleSigChild(int)
{
    int saved = errno;
    int status;
    while (waitpid(-1, &status, WNOHANG) > 0)
    {
    }
    errno = saved;
}

namespace
{
void InstallSignalHandlers()
{
    if (!s_handlersInstalled)
    {
        s_handlersInstalled = true;
        InstallHandler(SIGCONT, &sr_OnSigCont);
        InstallHandler(SIGCHLD, &sr_OnSigChld);
    }
}
} // namespace

void sr_Read_stdin(bool stdinEmpty)
{
    RunPendingSignalWork();

    if (!s_stdinRegistered)
    {
        s_stdinRegistered = true;
        s_unopenedInputs.Say();
        if (!s_daemon)
        {
            // standard input keeps its file status flags (see HandleInput)
            InstallSignalHandlers();
            CheckStdinOwnership();
            rInputStream *in = new rInputStream(STDIN_FILENO, nullptr, tString());
            s_stdinStream = in;
            sr_AddInputStream(in);
        }
    }

    tArray<tJUST_CONTROLLED_PTR<rStream>> &list = Streams();
    for (int i = list.Len() - 1; i >= 0; --i)
    {
        // a command run by a stream may add or drop streams
        if (i >= list.Len())
            continue;
        tJUST_CONTROLLED_PTR<rStream> stream = list[i];
        // what a pass before read ahead is not seen by a wait
        if (!stream || (stdinEmpty && stream == s_stdinStream && !s_stdinStream->HoldsReadAhead()))
            continue;
        if (!stream->HandleInput())
            RemoveStream(stream);
    }
}
