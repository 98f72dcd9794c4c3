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
int s_inputsGiven = 0;              // "--input" options
int s_inputsOpened = 0;             // of them, the files opened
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
            ++s_inputsGiven;
            std::string reason;
            rInputStream *stream = rInputStream::OpenFollowed(file, reason);
            if (!stream)
            {
                s_unopenedInputs.errors.push_back(std::string("Error opening input file '") + file.c_str() +
                                                  "': " + reason + ". ");
                return true;
            }
            ++s_inputsOpened;
            sr_AddInputStream(stream);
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
            if (!budgetSpent_ && unreadAtEnd_ > 0 && !unreadSaid_)
            {
                unreadSaid_ = true;
                std::ostringstream what;
                what << "Not run: " << unreadAtEnd_ << " bytes that came ";
                if (name_.Empty())
                    what << "on standard input";
                else if (file_)
                    what << "in input file '" << st_ColorCodesShown(name_).c_str() << "'";
                else
                    what << "from '" << st_ColorCodesShown(name_).c_str() << "'";
                what << " before QUIT (the held lines' bound was met).";
                Say(what.str());
            }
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
    if (follow_)
    {
        // the rest of the file read, and the file waiting at its name
        long rest = 0;
        if (!failed_ && fstat(descriptor_, &status) == 0)
            rest = std::max(0L, static_cast<long>(status.st_size - offset_));
        return rest + WaitingAtName();
    }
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
    // later came after the at-once command. A followed file is read as a
    // pass reads it: a rewrite, or a file new at its name, brought lines
    // that came before the command too, so its whole size counts, and the
    // search for the lines already read is finished here.)
    long left = 0;
    struct stat status;
    if (follow_)
        left = WaitingAtName() + (fstat(descriptor_, &status) == 0 ? static_cast<long>(status.st_size) : 0);
    else if (descriptor_ >= 0)
        left = BytesWaiting();
    finishSearch_ = follow_;
    while (true)
    {
        if (held_.Full())
        {
            // what came before the command but finds no room is never run:
            // the exit says how much (a line is taken whole or not at all,
            // so nothing of the unread is in the partial line)
            unreadAtEnd_ = (follow_ ? BytesWaiting() : left) + (readEnd_ - readAt_);
            break;
        }
        tString line;
        if (TakeLine(line))
        {
            // one more at-once command: what is behind it never runs
            if (sr_ActsAtOnce(line))
                break;
            held_.Hold(line);
            continue;
        }
        if (left <= 0)
            break;
        int const got = ReadAhead(static_cast<int>(std::min(left, static_cast<long>(readAheadSize))));
        if (got <= 0)
            break;
        left -= got;
    }
    finishSearch_ = false;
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

void rInputStream::Say(std::string const &what) const
{
    con << what << "\n";
}

namespace
{
// Opens path for reading without blocking (a named pipe without a writer
// would otherwise hold up the caller) and without handing it to spawned
// scripts. Null with errno set when it cannot be read as lines: a folder
// opens, but its first read would fail.
FILE *OpenReadable(char const *path, struct stat &status)
{
    int const fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE *file = nullptr;
    bool const known = fstat(fd, &status) == 0;
    if (known && S_ISDIR(status.st_mode))
        errno = EISDIR;
    else if (known)
        file = fdopen(fd, "r");
    if (!file)
    {
        int const err = errno;
        close(fd);
        errno = err;
    }
    return file;
}

bool SameFile(struct stat const &a, struct stat const &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameTime(struct timespec const &a, struct timespec const &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether anything a follower compares changed: the size, the times of the
// last write and change.
bool Changed(struct stat const &was, struct stat const &now)
{
    return !SameFile(was, now) || was.st_size != now.st_size || !SameTime(was.st_mtim, now.st_mtim) ||
           !SameTime(was.st_ctim, now.st_ctim);
}

// Whether a file is as it was when it was refused: the same one, with the
// same owner and mode (not its times: another user writing to a refused
// file must not have it said again and again).
bool AsRefused(struct stat const &was, struct stat const &now)
{
    return SameFile(was, now) && was.st_mode == now.st_mode && was.st_uid == now.st_uid &&
           was.st_gid == now.st_gid;
}

// The bytes read at the start of an input file to find the lines before
// its end (the mark): a last line longer than this leaves no mark.
constexpr size_t markLookBack = 1 << 16;
} // namespace

rInputStream *rInputStream::OpenFollowed(tString const &path, std::string &reason)
{
    struct stat status;
    FILE *file = OpenReadable(path.c_str(), status);
    if (!file)
    {
        reason = std::strerror(errno);
        return nullptr;
    }
    rInputStream *stream = new rInputStream(fileno(file), file, path);
    stream->StartFollowing(status);
    return stream;
}

void rInputStream::StartFollowing(struct stat const &status)
{
    int const fd = descriptor_;
    if (!S_ISREG(status.st_mode))
    {
        // a pipe or device is read as it comes; a seekable one from its end
        lseek(fd, 0, SEEK_END);
        return;
    }
    // the operator named this file: files made at its name later are taken
    // when they are as much the operator's
    owner_ = status.st_uid;
    group_ = status.st_gid;
    firstMode_ = status.st_mode;
    // only lines written after start-up are read: what is there now is
    // taken as read, its first and last bytes kept to compare
    follow_ = true;
    seen_ = status;
    offset_ = status.st_size;
    size_t const head = std::min(sampleSize, static_cast<size_t>(status.st_size));
    size_t const tail = std::min(sampleSize, static_cast<size_t>(status.st_size));
    head_.resize(head);
    tail_.resize(tail);
    if (!sr_ReadExactly(fd, &head_[0], head, 0) ||
        !sr_ReadExactly(fd, &tail_[0], tail, status.st_size - static_cast<off_t>(tail)))
    {
        // changed meanwhile: the first comparison reads it afresh
        head_.clear();
        tail_.clear();
        seen_.st_size = -1;
        return;
    }
    // the mark: the lines before the end, from the first line start found
    // (the end counts as a line's end: what is appended begins a line)
    size_t const back = std::min(markLookBack, static_cast<size_t>(status.st_size));
    off_t const from = status.st_size - static_cast<off_t>(back);
    std::vector<char> last(back);
    if (back > 0 && sr_ReadExactly(fd, last.data(), back, from))
    {
        size_t start = 0;
        if (from > 0)
        {
            char const *newline = static_cast<char const *>(std::memchr(last.data(), '\n', back));
            start = newline ? static_cast<size_t>(newline - last.data()) + 1 : back;
        }
        if (start < back)
        {
            // (Track counts from offset_: where these bytes begin)
            offset_ = from + static_cast<off_t>(start);
            Track(last.data() + start, back - start);
            offset_ = status.st_size;
            if (lineLength_ > 0)
                CompleteLine(status.st_size);
        }
    }
}

bool rInputStream::HeadUnchanged()
{
    if (head_.empty())
        return true;
    window_.resize(head_.size());
    ssize_t const got = pread(descriptor_, window_.data(), head_.size(), 0);
    return got == static_cast<ssize_t>(head_.size()) && std::memcmp(window_.data(), head_.data(), head_.size()) == 0;
}

void rInputStream::Track(char const *bytes, size_t count)
{
    size_t at = 0;
    while (at < count)
    {
        char const *newline = static_cast<char const *>(std::memchr(bytes + at, '\n', count - at));
        size_t const end = newline ? static_cast<size_t>(newline - bytes) + 1 : count;
        size_t const piece = end - at;
        if (lineHead_.size() < sampleSize)
            lineHead_.append(bytes + at, std::min(piece, sampleSize - lineHead_.size()));
        if (piece >= sampleSize)
            lineTail_.assign(bytes + end - sampleSize, sampleSize);
        else
        {
            lineTail_.append(bytes + at, piece);
            if (lineTail_.size() > sampleSize)
                lineTail_.erase(0, lineTail_.size() - sampleSize);
        }
        lineLength_ += static_cast<off_t>(piece);
        at = end;
        if (newline)
            CompleteLine(offset_ + static_cast<off_t>(end));
    }
}

void rInputStream::CompleteLine(off_t end)
{
    if (markStale_)
    {
        // the lines of a file read before are no mark of this one
        markStale_ = false;
        recent_.clear();
        markLong_ = false;
    }
    if (lineLength_ > static_cast<off_t>(sampleSize))
    {
        markLong_ = true;
        longHead_.swap(lineHead_);
        longTail_.swap(lineTail_);
        longLength_ = lineLength_;
        recent_.clear();
    }
    else
    {
        // (a short line is whole in its last bytes)
        markLong_ = false;
        recent_ += lineTail_;
        size_t cut = 0;
        while (recent_.size() - cut > sampleSize)
            cut = recent_.find('\n', cut) + 1;
        recent_.erase(0, cut);
    }
    markEnd_ = end;
    lineHead_.clear();
    lineTail_.clear();
    lineLength_ = 0;
}

void rInputStream::Remember(char const *bytes, size_t count)
{
    // (the first bytes only: after a comparison that could not be made,
    // what is read next is not the file's start)
    if (head_.size() < sampleSize && offset_ == static_cast<off_t>(head_.size()))
        head_.append(bytes, std::min(count, sampleSize - head_.size()));
    if (count >= sampleSize)
        tail_.assign(bytes + count - sampleSize, sampleSize);
    else
    {
        tail_.append(bytes, count);
        if (tail_.size() > sampleSize)
            tail_.erase(0, tail_.size() - sampleSize);
    }
    Track(bytes, count);
    offset_ += static_cast<off_t>(count);
}

void rInputStream::BeginResync(bool replaced)
{
    resync_ = Resync::pending;
    replaced_ = replaced;
    emptiedSaid_ = false;
    bestEnd_ = -1;
}

bool rInputStream::MarkEndsAt(off_t end)
{
    std::string const &tail = MarkKey();
    off_t const start = end - MarkLength();
    if (start < 0 || tail.empty())
        return false;
    // the mark stands at a line's start: the byte before it ends a line
    size_t const before = start > 0 ? 1 : 0;
    std::string &probe = probe_;
    probe.resize(tail.size() + before);
    if (!sr_ReadExactly(descriptor_, &probe[0], probe.size(), end - static_cast<off_t>(probe.size())))
        return false;
    if (std::memcmp(probe.data() + probe.size() - tail.size(), tail.data(), tail.size()) != 0)
        return false;
    if (!markLong_)
        return before == 0 || probe[0] == '\n';
    probe.resize(before + longHead_.size());
    return sr_ReadExactly(descriptor_, &probe[0], probe.size(), start - static_cast<off_t>(before)) &&
           (before == 0 || probe[0] == '\n') &&
           std::memcmp(probe.data() + before, longHead_.data(), longHead_.size()) == 0;
}

bool rInputStream::SearchMark(off_t size, off_t bytes)
{
    std::string const &tail = MarkKey();
    off_t const length = MarkLength();
    off_t const key = static_cast<off_t>(tail.size());
    // the marks that end in [searchAt_, last]: the bytes read reach back
    // to the byte before the earliest one's last bytes
    off_t const last = std::min(size, searchAt_ + bytes);
    off_t const from = std::max<off_t>(0, searchAt_ - key - 1);
    std::vector<off_t> ends;
    if (last > from)
    {
        window_.resize(static_cast<size_t>(last - from));
        ssize_t got;
        while ((got = pread(descriptor_, window_.data(), window_.size(), from)) < 0 && errno == EINTR)
        {
        }
        char const *const begin = window_.data();
        char const *const stop = begin + (got > 0 ? got : 0);
        for (char const *at = begin; stop - at >= key;)
        {
            char const *found =
                static_cast<char const *>(memmem(at, static_cast<size_t>(stop - at), tail.data(), tail.size()));
            if (!found)
                break;
            at = found + 1;
            off_t const end = from + (found - begin) + key;
            off_t const start = end - length;
            if (end < searchAt_ || start < 0)
                continue;
            // a long line's first bytes are compared below (the lines its
            // last bytes end are at least that far apart: few)
            if (markLong_ || start == 0 || (found > begin && found[-1] == '\n'))
                ends.push_back(end);
        }
    }
    for (off_t const end : ends)
    {
        // (of two as near, the later: fewer lines run again)
        if ((bestEnd_ < 0 || FromMark(end) <= FromMark(bestEnd_)) && (!markLong_ || MarkEndsAt(end)))
            bestEnd_ = end;
    }
    searchAt_ = last + 1;
    // the ends still ahead are farther from where the mark was than the
    // nearest one found
    return last >= size || (bestEnd_ >= 0 && searchAt_ - markEnd_ > FromMark(bestEnd_));
}

bool rInputStream::Resync()
{
    struct stat status;
    if (fstat(descriptor_, &status) != 0)
    {
        ReadFailed(errno);
        return false;
    }
    if (status.st_size == 0)
    {
        // nothing to tell by yet: the mark is kept until bytes come (a new
        // file at the name is made empty, then written)
        resync_ = Resync::pending;
        // (a file that cannot be read says so now, not once it has bytes)
        char byte;
        if (pread(descriptor_, &byte, 1, 0) < 0 && errno != EINTR && errno != EAGAIN)
        {
            ReadFailed(errno);
            return false;
        }
        if (!replaced_ && !emptiedSaid_)
        {
            emptiedSaid_ = true;
            Say("Input file '" + std::string(st_ColorCodesShown(name_).c_str()) +
                "' was emptied: waiting for what is written to it next.");
        }
        // an empty file is at its end: the name may hold another one (the
        // caller's next turn reads that)
        return SwitchToNameIfReplaced();
    }
    seen_ = status;
    if (MarkKey().empty())
    {
        ReadOnAt(0, false);
        return true;
    }
    if (resync_ == Resync::pending)
    {
        // most rewrites keep what was read where it was (an editor's save
        // with lines added, the same lines and more written in place)
        if (markEnd_ <= status.st_size && MarkEndsAt(markEnd_))
        {
            ReadOnAt(markEnd_, true);
            return true;
        }
        resync_ = Resync::searching;
        searchAt_ = MarkLength();
        bestEnd_ = -1;
    }
    off_t const bytes = finishSearch_ ? status.st_size : searchBytesPerPass;
    while (!SearchMark(status.st_size, bytes))
        if (!finishSearch_)
            return false;
    if (bestEnd_ >= 0)
        ReadOnAt(bestEnd_, true);
    else
        ReadOnAt(0, false);
    return true;
}

void rInputStream::ReadOnAt(off_t at, bool found)
{
    char const *what = replaced_
                           ? (found ? "was replaced by a file that still holds the lines already read: reading on "
                                      "after them."
                                    : "was replaced: reading the new file from its start.")
                           : (found ? "was rewritten and still holds the lines already read: reading on after them."
                                    : "was truncated or overwritten: reading it again from its start.");
    Say(std::string("Input file '") + st_ColorCodesShown(name_).c_str() + "' " + what);
    resync_ = Resync::none;
    offset_ = at;
    // the bytes compared from now on are those of this file before at
    size_t const head = static_cast<size_t>(std::min<off_t>(at, static_cast<off_t>(sampleSize)));
    head_.resize(head);
    tail_.resize(head);
    if (!sr_ReadExactly(descriptor_, &head_[0], head, 0) ||
        !sr_ReadExactly(descriptor_, &tail_[0], head, at - static_cast<off_t>(head)))
    {
        // changed meanwhile: the next comparison sees it
        head_.clear();
        tail_.clear();
        seen_.st_size = -1;
    }
    // the unfinished line of what was read never ends: not even a piece of
    // it may run in front of the new bytes
    partial_ = tString();
    overlong_ = false;
    readAt_ = readEnd_ = 0;
    lineHead_.clear();
    lineTail_.clear();
    lineLength_ = 0;
    // read from the start, the mark is what this file's lines make it
    markStale_ = !found;
    if (found)
        markEnd_ = at;
}

bool rInputStream::Trusted(struct stat const &atName, struct stat const &link, std::string &why,
                           bool &unreadable) const
{
    // another user who may write the folder (as in /tmp) could put a file
    // of their own there, whose lines would run with the console's rights
    auto const ours = [this](uid_t uid) { return uid == owner_ || uid == geteuid(); };
    unreadable = false;
    if (S_ISLNK(link.st_mode) && !ours(link.st_uid))
        why = "a link owned by another user";
    else if (S_ISDIR(atName.st_mode))
    {
        unreadable = true;
        why = std::strerror(EISDIR);
    }
    else if (!S_ISREG(atName.st_mode))
    {
        // (never opened: a device or pipe could hold up or flood the reader)
        unreadable = true;
        why = "not a regular file";
    }
    else if (!ours(atName.st_uid))
        why = "owned by another user";
    else if (((atName.st_mode & S_IWOTH) && !(firstMode_ & S_IWOTH)) ||
             ((atName.st_mode & S_IWGRP) && !((firstMode_ & S_IWGRP) && atName.st_gid == group_)))
        why = "writable by other users";
    else
        return true;
    return false;
}

bool rInputStream::SwitchToNameIfReplaced()
{
    std::string const shown = st_ColorCodesShown(name_).c_str();
    struct stat atName;
    if (stat(name_.c_str(), &atName) != 0)
    {
        if (!nameGone_)
        {
            nameGone_ = true;
            Say("Input file '" + shown + "' is gone: reading it to its end, then the next file made at that name.");
        }
        return false;
    }
    nameGone_ = false;
    if (SameFile(atName, seen_))
        return false;
    struct stat link;
    if (!LookAtName(atName, link) || SameFile(atName, seen_))
        return false;
    if (refusedKnown_ && AsRefused(refused_, atName) && AsRefused(refusedLink_, link))
        return false;
    // what was written to the old file before it left its name may have
    // come after its end was read: it is read first, the switch comes at
    // its next end
    struct stat old;
    if (!failed_ && resync_ == Resync::none && fstat(descriptor_, &old) == 0 && old.st_size > offset_)
        return false;
    std::string why;
    bool unreadable = false;
    FILE *file = nullptr;
    struct stat status;
    if (Trusted(atName, link, why, unreadable))
    {
        file = OpenReadable(name_.c_str(), status);
        if (!file)
        {
            unreadable = true;
            why = std::strerror(errno);
        }
        else
        {
            // the name must still hold what was looked at (a link swapped
            // between the look and the open is looked at again)
            struct stat again;
            if (!SameFile(status, atName) || lstat(name_.c_str(), &again) != 0 || !SameFile(again, link))
            {
                std::fclose(file);
                return false;
            }
        }
    }
    if (!file)
    {
        // (said only of what still stands at the name: one look that fell
        // between a writer's steps is taken again at the next pass)
        struct stat again;
        if (lstat(name_.c_str(), &again) != 0 || !SameFile(again, link))
            return false;
        refused_ = atName;
        refusedLink_ = link;
        refusedKnown_ = true;
        Say("Input file '" + shown + "' was replaced" +
            (unreadable ? ", but the new file cannot be read (" + why + ")"
                        : " by a file the server does not trust (" + why + ")") +
            ": still reading the old one.");
        return false;
    }
    std::fclose(file_);
    file_ = file;
    descriptor_ = fileno(file);
    seen_ = status;
    failed_ = false;
    refusedKnown_ = false;
    BeginResync(true);
    return true;
}

bool rInputStream::LookAtName(struct stat &atName, struct stat &link) const
{
    // the entry first, then what a link at it names: both looks are of one
    // entry, whatever replaces it meanwhile (the open checks it again)
    if (lstat(name_.c_str(), &link) != 0)
        return false;
    if (!S_ISLNK(link.st_mode))
    {
        atName = link;
        return true;
    }
    return stat(name_.c_str(), &atName) == 0;
}

long rInputStream::WaitingAtName() const
{
    struct stat atName, link;
    if (stat(name_.c_str(), &atName) != 0 || SameFile(atName, seen_) || !LookAtName(atName, link) ||
        SameFile(atName, seen_))
        return 0;
    std::string why;
    bool unreadable;
    return Trusted(atName, link, why, unreadable) ? static_cast<long>(atName.st_size) : 0;
}

void rInputStream::ReadFailed(int error)
{
    // the file is done with, its unfinished line never ends; the name is
    // still watched, so that the operator can put a file there again
    if (!failed_)
        Say("Input file '" + std::string(st_ColorCodesShown(name_).c_str()) + "' cannot be read (" +
            std::strerror(error) + "): waiting for the next file made at that name.");
    failed_ = true;
    resync_ = Resync::none;
    partial_ = tString();
    overlong_ = false;
    readAt_ = readEnd_ = 0;
}

int rInputStream::ReadFollowed(int most)
{
    // (each turn but the last reads afresh after a change it met: a file
    // that keeps changing under the reader cannot keep it here)
    if (most <= 0)
        return 0;
    for (int turn = 0; turn < 4; ++turn)
    {
        if (failed_)
        {
            if (SwitchToNameIfReplaced())
                continue;
            return 0;
        }
        if (resync_ != Resync::none)
        {
            if (!Resync())
                return 0;
            continue;
        }
        struct stat status;
        if (fstat(descriptor_, &status) != 0)
        {
            ReadFailed(errno);
            continue;
        }
        if (Changed(seen_, status))
        {
            seen_ = status;
            if (status.st_size < offset_ || !HeadUnchanged())
            {
                BeginResync(false);
                continue;
            }
        }
        // the bytes before the point reached come with what is behind it,
        // in one read: unchanged, the file grew; else it was rewritten
        size_t const back = tail_.size();
        size_t const room = static_cast<size_t>(std::max(0, std::min(most, readAheadSize)));
        window_.resize(back + room);
        ssize_t const got = pread(descriptor_, window_.data(), back + room, offset_ - static_cast<off_t>(back));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return 0;
            ReadFailed(errno);
            continue;
        }
        if (static_cast<size_t>(got) < back || std::memcmp(window_.data(), tail_.data(), back) != 0)
        {
            BeginResync(false);
            continue;
        }
        size_t const count = static_cast<size_t>(got) - back;
        if (count == 0)
        {
            // read to its end: if the name holds another file now, that
            // one is next
            if (SwitchToNameIfReplaced())
                continue;
            return 0;
        }
        std::memcpy(readAhead_, window_.data() + back, count);
        readAt_ = 0;
        readEnd_ = static_cast<int>(count);
        Remember(readAhead_, count);
        return readEnd_;
    }
    return 0;
}

int rInputStream::ReadAhead(int most)
{
    if (follow_)
        return ReadFollowed(most);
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

bool sr_ConsoleReachable()
{
    if (!s_daemon || s_inputsGiven == 0 || s_inputsOpened > 0)
        return true;
    st_PresentError("Error", "no console input is left: -d turns standard input off and no --input file could be "
                             "opened, so only a signal would end this server, without saving its bans and scores. "
                             "Correct the --input path or leave out -d.");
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
