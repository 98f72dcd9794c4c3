#ifndef VX_TCONSOLE_H
#define VX_TCONSOLE_H

// The console every subsystem prints to.
//
//   con << "text " << 5 << tOutput("$some_entry") << '\n';
//
// Text collects until a line is complete (the printed piece holds a
// newline); the line then passes the line filters (tConsoleFilter, lowest
// priority first, so the highest priority has the final say), runs of
// identical lines are folded into repetition reports, and the result goes
// to the output device (the "better console", registered at start-up; in
// the server the console device writes to standard output and the console
// log). Main thread only; all state is static.

#include <vector>

#include "tLinkedList.h"
#include "tLocale.h"
#include "tString.h"

class tConsole
{
public:
    tConsole();
    virtual ~tConsole(); // unregisters itself when it is the better console

    // the colour-code prefix for a colour; the base asks the better console
    // (empty when none is registered)
    virtual tString ColorString(float r, float g, float b) const;

    // appends text; completes and prints a line when text holds a newline
    tConsole &Print(tString const &text);

    // any value with a string insertion: tOutput, tString, raw texts,
    // numbers, colour proxies...
    template <class T>
    tConsole &operator<<(T const &value)
    {
        tColoredString s;
        s << value;
        s.RemoveTrailingColor();
        return Print(s);
    }

    // a completed line (count <= 1) or a repetition report (count >= 2)
    void PrintLine(tString const &line, int count);

    // a centre message: filtered, never buffered, never a repetition
    void CenterDisplay(tString text, float timeout = 2, float r = 1, float g = 1, float b = 1);

    // a titled message: the message callback when registered, otherwise
    // title, ":\n", text, "\n" on the console; returns the callback's
    // result or true
    typedef bool (*MessageCallback)(tOutput const &title, tOutput const &text, float timeout);
    static bool Message(tOutput const &title, tOutput const &text, float timeout = 0);

    typedef bool (*IdleCallback)(bool);
    // the idle callback's answer, false when none is registered
    static bool Idle(bool arg);

    static void RegisterBetterConsole(tConsole *better);
    static void RegisterMessageCallback(MessageCallback callback);
    static void RegisterIdleCallback(IdleCallback callback);
    static tConsole *BetterConsole();

    // runs the filter chain over a line (a trailing newline is kept out of
    // the filters' sight and put back afterwards)
    static void FilterLine(tString &line);

    // ends a line still waiting for its newline, so that it passes the
    // filters now; nothing happens when no text is pending
    static void EndPendingLine();

    // forgets the pending text and the repetition state, as at start-up
    static void ResetLineState();

protected:
    // one finished piece of text; the base writes it colour-free to
    // standard output
    virtual void DoPrint(tString const &text);
    // a centre message; the base writes it unchanged to standard output
    virtual void DoCenterDisplay(tString const &text, float timeout, float r, float g, float b);
};

// Writes text to standard output and flushes it. When the write fails (the
// reader of standard output went away), the text is lost and nothing else
// happens: the error is cleared and nothing unwritten is kept for later.
void st_WriteStandardOutput(char const *text, int len);

// Has SIGPIPE ignored for the rest of the run, so that a reader of standard
// output or a script that goes away makes writes fail instead of ending the
// process. Called at start-up; calling it again does nothing.
void st_IgnoreSigPipe();

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (a
// program started with "0<&-", as some init scripts and supervisors start
// programs). Otherwise the first file or socket the server opens takes the
// number: a socket on 0 would be read as the console, with the operator's
// rights, and output on 1 or 2 would go to whoever talks to it. Called
// first thing at start-up, before anything is opened. False (said on
// standard error, where it is open) when a closed one could not be filled;
// the server must not start then.
bool st_FillStandardDescriptors();

// the process's console
extern tConsole con;

// Counts the bytes of the console lines completed while it lives, as they
// were printed (newline included, before any filter decorates them), and
// when silent keeps them from the filters and from the output: for a piece
// of work whose console lines are bounded, or only tried. Text left pending
// before a silent scope stays pending after it; what the scope left
// without its newline is dropped. Scopes nest: every live one counts, and
// a line is kept back while any of them is silent. Main thread only.
class tConsoleLines
{
public:
    explicit tConsoleLines(bool silent = false);
    ~tConsoleLines();
    tConsoleLines(tConsoleLines const &) = delete;
    tConsoleLines &operator=(tConsoleLines const &) = delete;

    long long Bytes() const { return bytes_; }

    // counts a completed line in every live scope; whether it is kept back
    static bool Completed(tString const &line);

private:
    bool silent_;
    long long bytes_ = 0;
    tString pendingBefore_;
    tConsoleLines *outer_;
};

// A line filter in front of the console. Filters link themselves into one
// global chain at construction and leave it at destruction.
class tConsoleFilter : public tListItem<tConsoleFilter>
{
public:
    tConsoleFilter();
    ~tConsoleFilter() override;

    void FilterLine(tString &line) { DoFilterLine(line); }
    int GetPriority() const { return DoGetPriority(); }

    static tConsoleFilter *First();

    // Takes every filter out of the chain and returns them; Restore puts
    // them back. Lets tests (and tools) see the console without the filters
    // of other subsystems.
    static std::vector<tConsoleFilter *> TakeAll();
    static void Restore(std::vector<tConsoleFilter *> const &filters);

protected:
    // may rewrite the line in place
    virtual void DoFilterLine(tString &line);
    // never called by the console
    virtual void DoFilterElement(tString &element);
    virtual int DoGetPriority() const;
};

#endif
