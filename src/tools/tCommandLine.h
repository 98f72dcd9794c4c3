#ifndef VX_TCOMMANDLINE_H
#define VX_TCOMMANDLINE_H

// Command-line analysis. Options are not parsed in one place: every module
// that wants options defines one global tCommandLineAnalyzer, which joins a
// single chain when it is constructed. tCommandLineData walks the arguments
// once, handles "-h"/"--help", "-v"/"--version" and "--doc" itself and offers
// every other argument to the chain, first in pass 0, then in pass 1.

#include <iosfwd>

#include "tLinkedList.h"
#include "tString.h"

// A cursor over the argument vector (the strings stay owned by the caller).
class tCommandLineParser
{
public:
    tCommandLineParser(int argc, char const *const *argv);

    char const *Executable() const;  // argv[0] ("" when there is none)
    char const *Current() const;     // the argument under the cursor ("" past the end)
    void Advance();                  // move the cursor by one
    bool End() const;                // the cursor is at or past argc

    // When the argument under the cursor equals name (or shortName, when
    // given) exactly, consume it and return true.
    bool GetSwitch(char const *name, char const *shortName = nullptr);

    // As GetSwitch, then take the following argument as the value. When the
    // switch is the last argument the run ends through quitWithMessage.
    bool GetOption(tString &value, char const *name, char const *shortName = nullptr);

    int Index() const { return index_; }

private:
    int argc_;
    char const *const *argv_;
    int index_;
};

// The fixed place of the program's own analyzers in the chain. Static
// initialisation order across files is unspecified, so construction order
// cannot fix it: every analyzer passes its rank to the base constructor, and
// the chain is kept in ascending rank. Analyzers of equal rank (rank 0 for
// any analyzer that has no fixed place) keep the chain rule "most recently
// constructed first"; rank 0 comes before all ranked analyzers.
enum tCommandLineRank
{
    tCommandLineRankNone = 0,
    tCommandLineRankRecording = 1,   // tRecordingCommandLineAnalyzer
    tCommandLineRankDirectories = 2, // tDirectoriesCommandLineAnalyzer
    tCommandLineRankExtraConfig = 3, // tExtraConfigCommandLineAnalyzer
    tCommandLineRankFastForward = 4, // rFastForwardCommandLineAnalyzer
    tCommandLineRankInput = 5,       // rInputCommandLineAnalyzer
    tCommandLineRankMain = 6         // gMainCommandLineAnalyzer
};

// One module's options. Construction links the analyzer into the one chain,
// destruction unlinks it.
class tCommandLineAnalyzer : public tListItem<tCommandLineAnalyzer>
{
public:
    explicit tCommandLineAnalyzer(int rank = tCommandLineRankNone);
    virtual ~tCommandLineAnalyzer();

    // Called once before any argument is looked at; the base does nothing.
    virtual void DoInitialize(tCommandLineParser &parser);
    // When the argument under the cursor belongs to this analyzer, consume it
    // (and its values) and return true; otherwise leave the cursor alone.
    virtual bool DoAnalyze(tCommandLineParser &parser, int pass) = 0;
    // Write this analyzer's lines of the help text.
    virtual void DoHelp(std::ostream &s) = 0;

    // The head of the chain, in rank order (see tCommandLineRank).
    static tCommandLineAnalyzer *First();
    tCommandLineAnalyzer *NextAnalyzer() const;
    int Rank() const { return rank_; }

private:
    int rank_;
};

// The program's analysis object.
class tCommandLineData
{
public:
    explicit tCommandLineData(tString const &programVersion);

    // Runs the analyzers over the arguments. False: the run is over (help or
    // version printed); start-up then ends with status 0. An argument that no
    // analyzer accepts ends the run through quitWithMessage (status 1).
    bool Analyse(int argc, char const *const *argv);

    // Called after the configuration has been loaded; prints the "--doc"
    // documentation dump and returns false when it was asked for.
    bool Execute();

    tString const &ProgramName() const { return programName_; }
    bool Doc() const { return doc_; }

    // Writes the help text (as "-h" prints it) to s.
    void Help(std::ostream &s) const;

private:
    tString programVersion_;  // a copy: callers often pass a temporary
    tString programName_;
    bool doc_;
};

// Thrown by quitWithMessage. It is deliberately not a tException: the entry
// point catches it and ends the process with exit status 1.
class tCommandLineQuit
{
public:
    explicit tCommandLineQuit(int status = 1) : status_(status) {}
    int Status() const { return status_; }

private:
    int status_;
};

// Clears the language tables, writes text to standard output, clears them
// again and throws tCommandLineQuit.
[[noreturn]] void quitWithMessage(char const *text);

#endif
