// Command-line analysis: the parser cursor, the chain of analyzers and the
// built-in options "-h"/"--help", "-v"/"--version" and "--doc".

#include "tCommandLine.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tConfiguration.h"
#include "tLocale.h"

// ---------------------------------------------------------------------------
// tCommandLineParser

tCommandLineParser::tCommandLineParser(int argc, char const *const *argv)
    : argc_(argv ? argc : 0), argv_(argv), index_(0)
{
    // A negative count becomes 0, as a null argv already did in the initialiser, so argv_ is read
    // only when there are arguments.
    if (argc_ < 0)
        argc_ = 0;
}

char const *tCommandLineParser::Executable() const
{
    if (argc_ < 1 || !argv_[0])
        return "";
    return argv_[0];
}

char const *tCommandLineParser::Current() const
{
    if (End() || !argv_[index_])
        return "";
    return argv_[index_];
}

// There is no bound check, so the cursor can pass argc_; End() therefore compares with >= and
// Current() gives "" there.
void tCommandLineParser::Advance() { ++index_; }

bool tCommandLineParser::End() const { return index_ >= argc_; }

bool tCommandLineParser::GetSwitch(char const *name, char const *shortName)
{
    if (End())
        return false;
    char const *current = Current();
    if ((name && strcmp(current, name) == 0) || (shortName && strcmp(current, shortName) == 0))
    {
        Advance();
        return true;
    }
    return false;
}

bool tCommandLineParser::GetOption(tString &value, char const *name, char const *shortName)
{
    if (End())
        return false;
    // Copied before GetSwitch moves the cursor, so that the message below names the form that was
    // typed, short or long.
    std::string typed = Current();
    if (!GetSwitch(name, shortName))
        return false;
    // This call throws, so value keeps its old content when the argument is missing.
    if (End())
        quitWithMessage(("  " + typed + " needs another argument.\n").c_str());
    value = tString(Current());
    Advance();
    return true;
}

// ---------------------------------------------------------------------------
// tCommandLineAnalyzer

// Constant-initialised, so it is valid before any analyzer's constructor runs.
static tCommandLineAnalyzer *st_commandLineAnchor = nullptr;

tCommandLineAnalyzer::tCommandLineAnalyzer(int rank)
    : rank_(rank)
{
    // The rank plays no part in linking; the chain is put in order when First() is called.
    Insert(st_commandLineAnchor);
}

tCommandLineAnalyzer::~tCommandLineAnalyzer() {}

// Puts the chain into ascending rank, keeping the order of analyzers of equal
// rank (newest first, as they were linked).
static void st_SortCommandLineChain()
{
    // The chain is copied first because Remove and Insert change the links that the walk depends
    // on.
    std::vector<tCommandLineAnalyzer *> items;
    for (tCommandLineAnalyzer *a = st_commandLineAnchor; a; a = a->Next())
        items.push_back(a);
    std::stable_sort(items.begin(), items.end(),
                     [](tCommandLineAnalyzer const *x, tCommandLineAnalyzer const *y) { return x->Rank() < y->Rank(); });
    for (tCommandLineAnalyzer *a : items)
        a->Remove();
    // Insert links at the head, so the items go in backwards: ranks 0, 3, 6 are inserted as 6, 3,
    // 0 and leave rank 0 at the head.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        (*it)->Insert(st_commandLineAnchor);
}

void tCommandLineAnalyzer::DoInitialize(tCommandLineParser &) {}

bool tCommandLineAnalyzer::DoAnalyze(tCommandLineParser &, int) { return false; }

tCommandLineAnalyzer *tCommandLineAnalyzer::First()
{
    // Sorting on each call also places analyzers that were constructed since the last one.
    st_SortCommandLineChain();
    return st_commandLineAnchor;
}

tCommandLineAnalyzer *tCommandLineAnalyzer::NextAnalyzer() const { return Next(); }

// ---------------------------------------------------------------------------
// quitWithMessage

void quitWithMessage(char const *text)
{
    tLocale::Clear();
    std::cout << (text ? text : "");
    std::cout.flush();
    tLocale::Clear();
    throw tCommandLineQuit(1);
}

// ---------------------------------------------------------------------------
// tCommandLineData

tCommandLineData::tCommandLineData(tString const &programVersion)
    : programVersion_(programVersion), doc_(false)
{
}

void tCommandLineData::Help(std::ostream &s) const
{
    s << "\n\nUsage: " << programName_ << " [Arguments]\n\n";
    s << "Possible arguments:\n\n";
    s << "-h, --help                   : print this message\n";
    s << "--doc                        : print documentation for all console commands\n";
    s << "-v, --version                : print version number\n\n";
    for (tCommandLineAnalyzer *a = tCommandLineAnalyzer::First(); a; a = a->NextAnalyzer())
    {
        a->DoHelp(s);
        s << "\n";
    }
    s << "\n";
}

bool tCommandLineData::Analyse(int argc, char const *const *argv)
{
    tCommandLineParser parser(argc, argv);

    // the program name is what follows the last directory separator of argv[0]
    std::string name;
    // Each separator restarts the name, so "/usr/bin/game" ends as "game".
    for (char const *p = parser.Executable(); *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    // Also covers an argv[0] without any separator, which leaves the name empty.
    if (name.size() < 3)
        name = "velmorix-wip-dedicated";
    programName_ = tString(name.c_str());

    // The cursor still stands on argv[0] here; it moves to the first real argument only after all
    // analyzers are initialised.
    for (tCommandLineAnalyzer *a = tCommandLineAnalyzer::First(); a; a = a->NextAnalyzer())
        a->DoInitialize(parser);

    parser.Advance();
    while (!parser.End())
    {
        // The built-in switches are tested before the chain, so no analyzer gets to see them as
        // options. A value taken by GetOption is not tested: in "-e -h" the "-h" is consumed as
        // the value of "-e".
        if (parser.GetSwitch("--help", "-h"))
        {
            Help(std::cout);
            std::cout.flush();
            tLocale::Clear();
            return false;
        }
        if (parser.GetSwitch("--doc"))
        {
            // Only noted here, because the dump waits for Execute(); the remaining arguments are
            // still analysed.
            doc_ = true;
            continue;
        }
        if (parser.GetSwitch("--version", "-v"))
        {
            std::cout << "This is " << programName_ << " version " << programVersion_ << ".\n";
            std::cout.flush();
            tLocale::Clear();
            return false;
        }

        bool accepted = false;
        // The whole chain refuses an argument in pass 0 before pass 1 begins, so an analyzer that
        // accepts only in pass 1 comes after all pass 0 takers, whatever its rank. An analyzer
        // that returns true must have moved the cursor, or the outer loop would offer the same
        // argument again.
        for (int pass = 0; pass <= 1 && !accepted; ++pass)
            for (tCommandLineAnalyzer *a = tCommandLineAnalyzer::First(); a && !accepted; a = a->NextAnalyzer())
                accepted = a->DoAnalyze(parser, pass);
        if (!accepted)
        {
            // Current() still names the refused argument as long as analyzers returning false
            // leave the cursor alone.
            std::string text = std::string("\n\nUnknown command line option ") + parser.Current() + ". Type " +
                               name + " -h to get a list of possible options.\n\n";
            quitWithMessage(text.c_str());
        }
    }
    return true;
}

bool tCommandLineData::Execute()
{
    // Without "--doc" nothing is printed and true lets the caller go on.
    if (!doc_)
        return true;
    std::cout << "Available console commands/config file settings:\n\n";
    tConfItemBase::DocAll(std::cout);
    std::cout.flush();
    return false;
}
