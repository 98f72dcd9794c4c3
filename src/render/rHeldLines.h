#ifndef VX_RHELDLINES_H
#define VX_RHELDLINES_H

// The complete lines a console input holds while the console is held (see
// rConsoleHold), oldest first. The first maxLines lines or maxBytes bytes
// wait in memory, the later ones in a file of the store's own, up to its
// bound (and one line more); beyond that the store is full and the reader
// leaves the rest unread. Lines go to the file and come back from it chunk
// bytes at a time (or one line, when longer), so memory holds maxBytes and
// two such pieces.
//
// The file is unnamed from birth (O_TMPFILE, or removed the moment it is
// made where the file system has no unnamed files), readable and writable
// by the owner alone, and never inherited by a spawned script: nothing is
// left behind, whatever the end. It goes to the first folder of Folders()
// that takes it: the temporary folder (TMPDIR, else /tmp), else the var
// directory (the server does not start without it). A folder that cannot
// be written (the file cannot be made there, or a write fails: a full or
// read-only file system) passes the lines it holds on to the next. Only
// where no folder takes them do the lines that would go there stay in
// memory, up to chunk bytes of them (the lines' own bytes; each also keeps
// its 4-byte length, and counts one byte at least, as a line with its
// newline has) and one line, and the store is full beyond; it tries the
// folders again once it held nothing.

#include <deque>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tString.h"

// Reads exactly count bytes of the file at at (pread, again after a
// signal); false when fewer are there, or on an error.
bool sr_ReadExactly(int descriptor, char *into, size_t count, off_t at);

class rHeldLines
{
public:
    static constexpr int maxLines = 256;
    static constexpr int maxBytes = 1 << 20;
    static constexpr long maxFileBytes = 64L << 20;
    static constexpr int chunk = 1 << 16;
    // no line held is longer (the reader throws longer ones away): a record
    // read back that says otherwise is not believed
    static constexpr int maxLineLength = 1 << 20;

    rHeldLines();
    virtual ~rHeldLines();

    bool Empty() const { return memory_.empty() && fileLines_ == 0; }
    int Count() const { return static_cast<int>(memory_.size()) + fileLines_; }
    int InMemory() const { return static_cast<int>(memory_.size()); }
    // the bytes of the lines behind those in memory (with their lengths)
    long FileBytes() const { return End() - readAt_; }
    // Whether it takes no more lines: the file holds its bound, or, without
    // a file, the bytes of the lines that would go there fill a piece.
    bool Full() const;

    // Holds a complete line after the others.
    void Hold(tString const &line);
    // Takes the oldest line; false when none could be taken (the file could
    // not be read back: its lines are lost, and that is said).
    bool Take(std::string &line);

    // The folders the file may go to, in the order they are tried.
    static std::vector<std::string> Folders();

    // Makes the file's bound smaller (tests).
    void BoundFile(long bytes) { bound_ = bytes; }
    // The descriptor of the file, or -1 (tests).
    int FileDescriptor() const { return file_; }

protected:
    // The folders this store tries (Folders(); a test gives its own).
    virtual std::vector<std::string> Candidates() const;
    // pwrite (a test makes a folder full).
    virtual ssize_t WriteAt(int descriptor, char const *data, size_t size, off_t at);

private:
    rHeldLines(rHeldLines const &) = delete;
    rHeldLines &operator=(rHeldLines const &) = delete;

    std::deque<std::string> memory_;
    int memoryBytes_ = 0;

    // The lines behind those in memory: records of a 4-byte length and the
    // line's bytes, at offsets that run through the file (up to written_)
    // and on through out_, the records not written yet. Read from readAt_
    // (through in_, the bytes read from the file at inAt_); all of it is
    // emptied whenever every such line was taken.
    int file_ = -1;
    size_t folder_ = 0;    // the index of the file's folder among the candidates
    bool failed_ = false;  // no folder took the records: they stay in out_
    long written_ = 0;
    std::string out_;
    int outLineBytes_ = 0;  // the bytes of the lines in out_, without their lengths
    long readAt_ = 0;
    std::string in_;
    long inAt_ = 0;
    int fileLines_ = 0;
    long bound_ = maxFileBytes;

    long End() const { return written_ + static_cast<long>(out_.size()); }
    // Writes out_ to the file, in the next folder that takes it if need be;
    // false when none does.
    bool Flush();
    // Makes the file in the first folder from folder_ on that takes the
    // records written so far; false when none does. why: the failure that
    // left the folder before (0 at first).
    bool Move(int why);
    bool WriteAll(int descriptor, char const *data, size_t size, off_t at, int &error);
    bool TakeFromFile(std::string &line);
    // Makes bytes [at, at + size) of the file readable from in_.
    bool ReadFile(long at, long size);
    void Drop(char const *why);
};

#endif
