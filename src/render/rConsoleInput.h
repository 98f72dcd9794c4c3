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
// The daemon switch ("-d"/"--daemon") turns standard input off; input files
// and scripts are still read.

#include <cstdio>

#include "tReferencable.h"
#include "tString.h"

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

    // Runs due playback lines, then reads what is available and runs each
    // complete line at access level 0. One call reads at most
    // maxBytesPerPass bytes and runs at most maxLinesPerPass lines; the rest
    // waits for the next pass, so a source that writes without pause cannot
    // hold up the other streams or the host loop. At end of input a stream
    // with a file handle is kept (the file may grow), any other is dropped; a
    // read error other than EAGAIN drops it.
    bool HandleInput() override;

    static constexpr int maxBytesPerPass = 1 << 16;
    static constexpr int maxLinesPerPass = 256;
    // Bytes are read a block of up to this many at a time, not one per poll
    // and read.
    static constexpr int readAheadSize = 1 << 14;

    // Whether the last HandleInput stopped at its bound with input left.
    bool PassBudgetSpent() const { return budgetSpent_; }
    // Whether bytes read ahead wait for the next pass (a wait on the
    // descriptor does not see them).
    bool HoldsReadAhead() const { return readAt_ < readEnd_; }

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
    static const int maxLineLength = 1 << 20;
    bool overlong_;    // discarding the rest of an overlong line
    bool budgetSpent_ = false;

    // the lines of a block read that one pass may not run wait here for
    // the next
    char readAhead_[readAheadSize];
    int readAt_ = 0;   // the next byte to take
    int readEnd_ = 0;  // past the last byte read

    // Reads what is there into the empty read-ahead, at most most bytes:
    // how many, 0 when nothing is there now (or at the end of a file, which
    // may grow), -1 when the stream is over.
    int ReadAhead(int most);
};

// The per-pass entry point: on the first call (unless in daemon mode) sets up
// standard input and installs the SIGCONT and SIGCHLD handlers; then calls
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
// it holds lines read ahead (sr_StdinHoldsReadAhead). What comes later ends
// the caller's next such wait at once.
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

// Whether standard input holds bytes read ahead that wait for the next
// read pass: a wait on its descriptor does not see them, so the caller's
// wait ends at once.
bool sr_StdinHoldsReadAhead();

// Whether "-d"/"--daemon" was given.
bool sr_DaemonMode();

// Test seam: empties the stream list and forgets that standard input was
// registered, so the next sr_Read_stdin sets it up again. Signal handlers
// stay installed once installed.
void sr_ResetInputStreams();
void sr_SetDaemonMode(bool daemon);

#endif
