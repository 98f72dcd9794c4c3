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
                int err = errno;
                std::cerr << "Error opening input file '" << file.c_str() << "': " << std::strerror(err)
                          << ". Using stdin to poll for input.\n";
                std::cerr.flush();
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
    if (spill_)
        std::fclose(spill_);
    spill_ = nullptr;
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
            if (!TakeHeld(line))
                continue;
        }
        else if (s_inputEnded)
        {
            budgetSpent_ = HoldsLines();
            return true;
        }
        else if (holding ? HoldsAll() : lines >= maxLinesPerPass)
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
            // are, once its wait is over
            s_inputEnded = true;
        }
        else if (holding)
        {
            Hold(line);
            continue;
        }

        RunLine(line);
        ++lines;
    }
}

void rInputStream::Hold(tString &line)
{
    int const size = line.VisibleLen();
    if (spilledLines_ == 0 && static_cast<int>(held_.size()) < maxHeldLines && heldBytes_ + size <= maxHeldBytes)
    {
        heldBytes_ += size;
        held_.emplace_back();
        held_.back().Swap(line);
        return;
    }
    uint32_t const length = static_cast<uint32_t>(size);
    spillOut_.append(reinterpret_cast<char const *>(&length), sizeof(length));
    spillOut_.append(line.c_str(), length);
    ++spilledLines_;
    if (static_cast<int>(spillOut_.size()) >= spillChunk && !spillFailed_)
        FlushSpill();
}

bool rInputStream::FlushSpill()
{
    if (!spill_)
    {
        // unlinked from the start: nothing is left behind, whatever the end
        spill_ = std::tmpfile();
        if (!spill_)
        {
            int const err = errno;
            spillFailed_ = true;
            con << "Console lines held during a wait beyond " << maxHeldLines
                << " stay unread: there is no temporary file to hold them (" << std::strerror(err) << ").\n";
            return false;
        }
        // a spawned script does not inherit it
        fcntl(fileno(spill_), F_SETFD, FD_CLOEXEC);
    }
    // (the records count as written once all of them are: a write cut short
    // leaves them all in memory)
    size_t done = 0;
    while (done < spillOut_.size())
    {
        ssize_t const put =
            pwrite(fileno(spill_), spillOut_.data() + done, spillOut_.size() - done, spillWritten_ + (off_t)done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
        {
            int const err = put < 0 ? errno : ENOSPC;
            spillFailed_ = true;
            con << "Console lines held during a wait stay unread beyond those held now: the temporary file "
                << "that holds them could not be written (" << std::strerror(err) << ").\n";
            return false;
        }
        done += static_cast<size_t>(put);
    }
    spillWritten_ += static_cast<long>(done);
    spillOut_.clear();
    return true;
}

bool rInputStream::TakeHeld(tString &line)
{
    if (!held_.empty())
    {
        line = tString();
        line.Swap(held_.front());
        held_.pop_front();
        heldBytes_ -= line.VisibleLen();
        return true;
    }
    return Unspill(line);
}

bool rInputStream::ReadSpill(long at, long size)
{
    if (at >= spillInAt_ && at + size <= spillInAt_ + static_cast<long>(spillIn_.size()))
        return true;
    // a piece at a time, or the whole record when it is longer
    long const want = std::min(std::max(size, static_cast<long>(spillChunk)), spillWritten_ - at);
    if (want < size)
        return false;
    spillIn_.resize(static_cast<size_t>(want));
    spillInAt_ = at;
    size_t done = 0;
    while (done < spillIn_.size())
    {
        ssize_t const got = pread(fileno(spill_), &spillIn_[done], spillIn_.size() - done, at + (off_t)done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            spillIn_.clear();
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool rInputStream::Unspill(tString &line)
{
    // a record lies whole in the file or whole among those not written
    uint32_t size = 0;
    char const *record = nullptr;
    if (spillAt_ < spillWritten_)
    {
        if (ReadSpill(spillAt_, sizeof(size)))
        {
            std::memcpy(&size, spillIn_.data() + (spillAt_ - spillInAt_), sizeof(size));
            if (size <= static_cast<uint32_t>(maxLineLength) && ReadSpill(spillAt_, sizeof(size) + size))
                record = spillIn_.data() + (spillAt_ - spillInAt_);
        }
    }
    else if (SpillEnd() - spillAt_ >= static_cast<long>(sizeof(size)))
    {
        record = spillOut_.data() + (spillAt_ - spillWritten_);
        std::memcpy(&size, record, sizeof(size));
        if (SpillEnd() - spillAt_ < static_cast<long>(sizeof(size) + size))
            record = nullptr;
    }
    if (!record)
    {
        DropSpill("could not be read back");
        return false;
    }
    line = tString();
    line.AppendBytes(record + sizeof(size), size);
    spillAt_ += static_cast<long>(sizeof(size) + size);
    if (--spilledLines_ == 0)
        DropSpill(nullptr);
    return true;
}

void rInputStream::DropSpill(char const *why)
{
    if (why)
        con << "Console lines lost: " << spilledLines_ << " held during a wait " << why << ".\n";
    spillAt_ = spillWritten_ = spillInAt_ = 0;
    spilledLines_ = 0;
    std::string().swap(spillOut_);
    std::string().swap(spillIn_);
    // the file is emptied, not closed: the next wait may need it again
    if (spill_ && ftruncate(fileno(spill_), 0) != 0)
    {
        std::fclose(spill_);
        spill_ = nullptr;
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

void rInputStream::RunLine(tString const &line)
{
    if (!name_.Empty())
        con << st_ColorCodesShown(name_) << " : " << tConfItemBase::SecretSafeLine(line);

    // the console's own rights, also where an include's wait runs the line
    // (QUIT): the include's limits are not the sender's
    tCasaclPreventer unlimited(false);
    // the lines after it wait until it returned, whatever it waits for
    rConsoleHold hold;
    std::istringstream stream(line.c_str());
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

bool sr_StdinHoldsReadAhead()
{
    return s_stdinStream && s_stdinStream->HoldsReadAhead();
}

bool sr_InputLeft()
{
    tArray<tJUST_CONTROLLED_PTR<rStream>> &list = Streams();
    for (int i = 0; i < list.Len(); ++i)
        if (list[i] && list[i]->InputLeft())
            return true;
    return false;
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
