#ifndef VX_RCONSOLEINPUT_H
#define VX_RCONSOLEINPUT_H

// Console input streams. Administrators drive the server with console
// commands, one per line, from standard input, from input files named with
// "--input" (followed like a growing log) and from the output of spawned
// scripts. All of them are streams in one list; sr_Read_stdin, called at
// least once per host-loop pass and per frame, drains every stream without
// blocking and runs each complete line through the setting registry with
// the most powerful access level (0).
//
// Lines run one after another, in the order they came: while a line runs
// (and inside any wait that reads the console without being a place for
// commands, such as the round start's waits for its clients), what the
// streams bring is read but held, each stream's lines in its own queue, and
// run at the next read outside every such scope. Only the commands
// registered with sr_ActAtOnceWhileHeld (QUIT, EXIT) act at once, so that a
// wait can be ended whatever it waits for. Such a command ends the input,
// whatever route it ran by (a line of a stream, a chat command, an
// included file: the command itself calls sr_EndInputAtQuit). First every
// other stream reads what reached it before the command (a file to its
// current end, a pipe what is in it) and holds it; then no stream reads
// anything more (what the command's own stream sent behind it never runs;
// a command no stream sent as a line of its own has no such stream). The
// lines that came before it, on any stream, still run, in each stream's
// order and with its rights, as soon as the wait it ended is over and at
// the latest on the exit's way out (sr_EndOfInput), before the server
// saves what it keeps.
//
// The daemon switch ("-d"/"--daemon") turns standard input off; input files
// and scripts are still read. An input file that cannot be opened (or is a
// folder) is said on standard error with what is read instead (standard
// input, or nothing in daemon mode), once the whole command line was read;
// a daemon whose every input file failed would read no console at all, and
// does not start (sr_ConsoleReachable).
//
// An input file is followed as an operator's log follower would, and each
// of its lines runs once: lines appended run; a file that changed under the
// reader (shorter than what was read, or other bytes before the point
// reached) or a new file at its name (once the old one was read to its
// end) is searched for the last lines read (the mark): read on after them
// where found, from its start where not; an emptied file keeps the mark
// until bytes come. A line on the console says each, and the unfinished
// line read before never runs, not even in part. Only the operator's
// regular file is taken at the name (owned as the first file was, not
// writable by others unless that one was); anything else is said once and
// the name stays watched, also after a read error. A named pipe given as
// the file is simply read.

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "rHeldLines.h"
#include "tReferencable.h"
#include "tString.h"

class tConfItemBase;

// A scope in which the console streams hold the complete lines they read
// instead of running them (the registered at-once commands excepted).
// Scopes nest; the held lines run at the first read after the outermost
// one ended.
class rConsoleHold
{
public:
    rConsoleHold();
    ~rConsoleHold();
    static bool Active();

private:
    rConsoleHold(rConsoleHold const &) = delete;
    rConsoleHold &operator=(rConsoleHold const &) = delete;
};

// A command that runs at once even while lines are held: a line whose word
// the console takes for this item (in any spelling the console accepts) is
// run as it is read, before the lines held ahead of it, and ends the input
// (see above).
void sr_ActAtOnceWhileHeld(tConfItemBase const &item);

// An at-once command ran, by any route: ends the input as said above, the
// stream that read the command's line excluded (that stream ended it as it
// read the line); once ended, nothing more happens here.
void sr_EndInputAtQuit();

// The server ends: nothing more is read from any stream, and the lines the
// streams hold run now, in order, without any per-pass bound (they were
// sent before the end and take effect before the server saves its state).
// Inside an rConsoleHold scope they cannot run yet and stay held.
void sr_EndOfInput();
// Whether an at-once command or sr_EndOfInput ended the input.
bool sr_InputEnded();

// Base of all input streams; reference counted (the list holds one
// reference per entry).
class rStream : public tReferencable<rStream>
{
public:
    rStream();
    virtual ~rStream();

    // Reads what is there and runs complete lines. false: drop the stream.
    virtual bool HandleInput();
    // Sends a line to the stream's consumer (scripts); the base does nothing.
    virtual void Output(char const *line);
    // Whether the last HandleInput left input it had at hand for the next
    // pass (its bound met, bytes read ahead, lines held): a wait on the
    // stream's descriptor would not see it.
    virtual bool InputLeft() const;
    // An at-once command was read on another stream: holds the complete
    // lines that reached this one before it (what the descriptor holds at
    // this moment: a file to its current end, a pipe what is in it), so
    // that they run before the server ends; the base holds nothing.
    virtual void HoldWhatCame();

private:
    rStream(rStream const &) = delete;
    rStream &operator=(rStream const &) = delete;
};

// Reads lines from a file descriptor.
class rInputStream : public rStream
{
public:
    // file: the stdio handle of an input file (closed with the stream), or
    // null. name: empty for standard input; a named stream echoes its lines
    // as name, " : ", line before running them.
    rInputStream(int descriptor, FILE *file, tString const &name);
    ~rInputStream() override;

    // Runs due playback lines, then the lines held earlier, then reads what
    // is available and runs each complete line at access level 0, without
    // the limits of an include it may run inside. One call reads at most
    // maxBytesPerPass bytes and runs at most maxLinesPerPass lines; the rest
    // waits for the next pass, so a source that writes without pause cannot
    // hold up the other streams or the host loop. Inside an rConsoleHold
    // scope the complete lines are held instead (rHeldLines), and only the
    // at-once commands run: up to maxHeldBytesPerPass bytes are read a pass
    // (holding costs little, and an at-once command behind a flood must be
    // reached within a wait's few passes), until the store is full; the rest
    // stays unread in the descriptor. Once the input ended (sr_EndOfInput)
    // nothing more is read: a pass outside a hold runs every held line. At
    // end of input a stream with a file handle is kept (the file may grow),
    // any other is dropped once it holds no lines; a read error other than
    // EAGAIN drops it the same way.
    bool HandleInput() override;
    // Holds up to what the store takes; an at-once command among the lines
    // ends it (what is behind that never runs). What the store could not
    // take is said once every held line ran (UnreadAtEnd).
    void HoldWhatCame() override;

    // Opens path as an input file that is followed (see above), at its
    // end: only what is written later runs. Null when it cannot be read as
    // lines (missing, unreadable, a folder), with the system's reason.
    static rInputStream *OpenFollowed(tString const &path, std::string &reason);
    // Whether the stream follows a regular file at its name.
    bool Follows() const { return follow_; }
    // The bytes that came before an at-once command on this input but did
    // not fit the held lines' store, so never run (0: none).
    long UnreadAtEnd() const { return unreadAtEnd_; }

    static constexpr int maxBytesPerPass = 1 << 16;
    static constexpr int maxLinesPerPass = 256;
    static constexpr int maxHeldBytesPerPass = 1 << 20;
    // Bytes are read a block of up to this many at a time, not one per poll
    // and read.
    static constexpr int readAheadSize = 1 << 14;
    // How much of a rewritten file one pass searches for the lines already
    // read; the search goes on at the next pass (which does not wait).
    static constexpr off_t searchBytesPerPass = 1 << 20;

    // Whether the last HandleInput stopped at its bound with input left,
    // or left lines held for a later pass.
    bool PassBudgetSpent() const { return budgetSpent_; }
    bool InputLeft() const override { return budgetSpent_ || HoldsReadAhead() || resync_ == Resync::searching; }
    // Whether bytes read ahead or lines held wait for the next pass (a wait
    // on the descriptor does not see them).
    bool HoldsReadAhead() const { return readAt_ < readEnd_ || HoldsLines(); }
    rHeldLines const &Held() const { return held_; }

    int Descriptor() const { return descriptor_; }
    FILE *File() const { return file_; }
    tString const &Name() const { return name_; }
    tString const &PartialLine() const { return partial_; }

protected:
    int descriptor_;   // read from
    FILE *file_;       // only input files have one
    tString name_;     // empty for standard input
    tString partial_;  // bytes read since the last newline

    // Longest line kept; the bytes of a longer line are thrown away up to
    // its newline, so a peer that never ends its line cannot eat memory.
    static const int maxLineLength = rHeldLines::maxLineLength;
    bool overlong_;    // discarding the rest of an overlong line
    bool budgetSpent_ = false;

    // the lines of a block read that one pass may not run wait here for
    // the next
    char readAhead_[readAheadSize];
    int readAt_ = 0;   // the next byte to take
    int readEnd_ = 0;  // past the last byte read

    // the complete lines read inside an rConsoleHold scope
    rHeldLines held_;

    // Reads what is there into the empty read-ahead, at most most bytes:
    // how many, 0 when nothing is there now (or at the end of a file, which
    // may grow), -1 when the stream is over.
    int ReadAhead(int most);
    // Takes the next complete line out of the bytes read ahead (an overlong
    // one is thrown away); false when they end in the middle of a line,
    // which is kept for the next read.
    bool TakeLine(tString &line);
    bool HoldsLines() const { return !held_.Empty(); }
    // The bytes the descriptor holds now, unread: a file's to its end (a
    // followed one's and that of the file waiting at its name), a pipe's
    // or terminal's in it (0 when that cannot be told).
    long BytesWaiting() const;
    // (held lines run without becoming a tString again: a string's
    // characters are made and unmade one at a time)
    void RunLine(char const *line);

    // The bytes not taken when the input ended, said once the held lines ran.
    long unreadAtEnd_ = 0;
    bool unreadSaid_ = false;

    // ---- following a regular file at its name
    // Bytes kept of what was read, to tell a file rewritten under the
    // reader from one that grew: the first ones and the last ones before
    // the point reached.
    static constexpr size_t sampleSize = 256;
    bool follow_ = false;
    off_t offset_ = 0;         // what was read of the file (read with pread)
    std::string head_;         // its first bytes, up to sampleSize
    std::string tail_;         // the bytes before offset_, up to sampleSize
    struct stat seen_ {};      // the file as it was last compared
    bool nameGone_ = false;    // said that nothing is at the name
    // what was last refused at the name (said once): the file and, where
    // the name is a link, the link; any change to either looks again
    struct stat refused_ {};
    struct stat refusedLink_ {};
    bool refusedKnown_ = false;
    std::vector<char> window_;  // tail_ and the bytes read behind it
    std::string probe_;         // the bytes compared with the mark
    // whose files are taken at the name: the first file's owner (or the
    // server's own user), and whether that file was writable by its group
    // or by everybody
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t firstMode_ = 0;
    // the file now open could not be read: only the name is watched
    bool failed_ = false;

    // The mark: the last whole lines read (up to sampleSize bytes), or,
    // when the last line is longer, its first and last sampleSize bytes
    // and its length. A file rewritten or replaced under the reader that
    // still holds it is read on after it; one that does not, from its
    // start.
    std::string recent_;       // short lines, each with its newline
    bool markLong_ = false;    // the last line was long: the three below
    std::string longHead_, longTail_;
    off_t longLength_ = 0;
    off_t markEnd_ = 0;        // where the mark ends in the file read
    bool markStale_ = false;   // read afresh from a start: the next line is the mark
    // the line being read (its first and last bytes, its length)
    std::string lineHead_, lineTail_;
    off_t lineLength_ = 0;

    // A change seen: where to read on is decided once the file holds
    // bytes (an emptied one keeps the mark until then).
    enum class Resync
    {
        none,
        pending,
        searching
    };
    Resync resync_ = Resync::none;
    bool replaced_ = false;      // the change is a new file at the name
    bool emptiedSaid_ = false;
    bool finishSearch_ = false;  // the QUIT's pass: no per-pass bound
    off_t searchAt_ = 0;         // the least end of a mark not looked at
    off_t bestEnd_ = -1;         // the nearest end of the mark found so far

    // Follows the file now open (status: its), from its end: a regular
    // file is followed at its name, anything else read as it comes.
    void StartFollowing(struct stat const &status);
    // ReadAhead for a followed file.
    int ReadFollowed(int most);
    // The file's first bytes are still those read.
    bool HeadUnchanged();
    // The file changed under the reader (or another one is read now):
    // where to read on is decided by Resync.
    void BeginResync(bool replaced);
    // Decides where to read on, searching the file for the mark; false
    // while that is not decided yet (the file is empty, or the search
    // goes on at the next pass); true too when another file at the name
    // is read now, whose turn is next.
    bool Resync();
    // Reads on at, after the mark (found) or from the start; says which.
    void ReadOnAt(off_t at, bool found);
    // The mark's last bytes (searched for), its whole length, and how far
    // an end lies from where the mark ended in the file read.
    std::string const &MarkKey() const { return markLong_ ? longTail_ : recent_; }
    off_t MarkLength() const { return markLong_ ? longLength_ : static_cast<off_t>(recent_.size()); }
    off_t FromMark(off_t end) const { return end > markEnd_ ? end - markEnd_ : markEnd_ - end; }
    // Whether the mark ends at end in the file now open.
    bool MarkEndsAt(off_t end);
    // Looks for the mark in [searchAt_, searchAt_ + bytes]; true once the
    // whole file was looked at (or no nearer end can be found).
    bool SearchMark(off_t size, off_t bytes);
    // At the end of the file: the name now holds another file, which is
    // opened and read (see Resync); false when it is still this one, or
    // none, or one that is not taken (each said once).
    bool SwitchToNameIfReplaced();
    // Whether the file at the name (atName, the link itself in link) would
    // be taken; else why not, and whether as a file that cannot be read.
    bool Trusted(struct stat const &atName, struct stat const &link, std::string &why, bool &unreadable) const;
    // Looks at the entry at the name (link) and at what it names (atName:
    // the same, unless it is a link); false when nothing is there.
    bool LookAtName(struct stat &atName, struct stat &link) const;
    // The size of a file at the name that a read would switch to (0: none).
    long WaitingAtName() const;
    // Takes in bytes just read at offset_.
    void Remember(char const *bytes, size_t count);
    // Notes the lines of bytes read at at for the mark.
    void Track(char const *bytes, size_t count);
    void CompleteLine(off_t end);
    // The file now open cannot be read: said, and the name is watched.
    void ReadFailed(int error);
    void Say(std::string const &what) const;
};

// The per-pass entry point: on the first call says the input files that
// could not be opened and (unless in daemon mode) sets up standard input and
// installs the SIGCONT and SIGCHLD handlers; then calls
// HandleInput on every stream, last to first, and drops those that answer
// false (the last entry takes the dropped one's place).
//
// Standard input is never made non-blocking: it often shares one open file
// with standard output (a terminal), whose writes would then fail when the
// terminal is slow. Every read is preceded by a poll instead. A terminal is
// read only while the server is in its foreground; after a SIGCONT (a stop
// and continue, the only way a job changes between background and
// foreground) that is asked again before the next read. Finished child
// processes are collected before the next read after a SIGCHLD.
//
// stdinEmpty: the caller's wait since its last call watched standard input
// (sr_StdinDescriptor) and found nothing there; its poll is skipped, unless
// it holds lines read ahead (a caller's wait sees them through
// sr_InputLeft). What comes later ends the caller's next such wait at once.
void sr_Read_stdin(bool stdinEmpty = false);

// Collects every finished child process without blocking.
void sr_HandleSigChild(int);

// The stream list (scripts add their streams here).
void sr_AddInputStream(rStream *stream);
int sr_InputStreamCount();
rStream *sr_InputStreamAt(int index);  // null when out of range

// The descriptor of standard input while it is read as a stream, else -1
// (daemon mode, before the first read, after it was dropped, or while the
// server is in the background of its terminal). The host loop's nap may
// wait on it.
int sr_StdinDescriptor();

// Whether any stream left input at hand for the next read pass (see
// rStream::InputLeft): a caller about to wait should not, so that a flood
// (and the QUIT behind it) is read a pass after another, not a pass a wait.
bool sr_InputLeft();

// Whether "-d"/"--daemon" was given.
bool sr_DaemonMode();

// Says the "--input" files that could not be opened, with what is read
// instead; called once the command line was analysed whole (else the first
// read pass, or the exit, says them).
void sr_SayUnopenedInputs();

// Whether any console can be read: false (said on standard error) for a
// daemon whose every "--input" file failed to open, which only a signal
// could end, without saving what it keeps; the server does not start then.
bool sr_ConsoleReachable();

// Test seam: empties the stream list and forgets that standard input was
// registered, so the next sr_Read_stdin sets it up again. Signal handlers
// stay installed once installed.
void sr_ResetInputStreams();
void sr_SetDaemonMode(bool daemon);

#endif
