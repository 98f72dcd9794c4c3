// The console: line assembly, line filters, repetition folding.

#include "tConsole.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <cerrno>

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include "tError.h"
#include "tLocale.h"

namespace
{
// All console state is static and shared by every console object. It is
// created on first use, so that text printed during static initialisation of
// other files finds it ready, and never destroyed, so that destructors of
// other global objects may still print at exit.
struct tConsoleState
{
    tConsole *better = nullptr;
    tConsole::MessageCallback message = nullptr;
    tConsole::IdleCallback idle = nullptr;
    tString pending;
    // the first line printed must never count as a repetition
    tString lastLine{"not the last line"};
    int held = 0;
    int threshold = 1;
};

tConsoleState &State()
{
    static tConsoleState *state = new tConsoleState;
    return *state;
}

tConsoleFilter *s_filterAnchor = nullptr;

// The threshold grows tenfold; past a billion it stays there, so a line
// repeated forever is reported once per billion copies instead of
// overflowing the counter.
int NextThreshold(int threshold)
{
    if (threshold <= 9)
        return threshold + 1;
    if (threshold <= 100000000)
        return threshold * 10;
    return threshold;
}

void PrintToStandardOutput(tString const &text)
{
    tString clean = tColoredString::RemoveColors(text);
    st_WriteStandardOutput(clean.c_str(), clean.VisibleLen());
}

int st_Compare(tListItemBase const *a, tListItemBase const *b)
{
    auto const *fa = static_cast<tConsoleFilter const *>(static_cast<tListItem<tConsoleFilter> const *>(a));
    auto const *fb = static_cast<tConsoleFilter const *>(static_cast<tListItem<tConsoleFilter> const *>(b));
    return fb->GetPriority() - fa->GetPriority();
}

// warnings of the error reporter appear on the console
void PrintWarningOnConsole(char const *text)
{
    con << text;
}

struct tInstallWarningPrinter
{
    tInstallWarningPrinter() { st_SetWarningPrinter(&PrintWarningOnConsole); }
};
tInstallWarningPrinter s_installWarningPrinter;
} // namespace

tConsole con;

void st_WriteStandardOutput(char const *text, int len)
{
    if (len > 0)
        std::fwrite(text, 1, static_cast<size_t>(len), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
    {
        // the output is lost; what stdio still holds would otherwise go out
        // (out of order) at a later flush, or pile up
        __fpurge(stdout);
        std::clearerr(stdout);
    }
}

void st_IgnoreSigPipe()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

bool st_FillStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
    {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // the lowest free number is the one closed: the lower ones are open
        int const opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        bool filled = opened == descriptor;
        if (opened >= 0 && !filled)
        {
            // (another thread could have taken it meanwhile; none runs yet)
            filled = dup2(opened, descriptor) == descriptor;
            close(opened);
        }
        if (!filled)
        {
            std::fputs("Error: closed standard descriptors could not be opened on /dev/null.\n", stderr);
            return false;
        }
    }
    return true;
}

tConsole::tConsole()
{
    State();
}

tConsole::~tConsole()
{
    if (State().better == this)
        State().better = nullptr;
}

tString tConsole::ColorString(float r, float g, float b) const
{
    tConsole *better = State().better;
    if (better && better != this)
        return better->ColorString(r, g, b);
    return tString();
}

void tConsole::DoPrint(tString const &text)
{
    PrintToStandardOutput(text);
}

void tConsole::DoCenterDisplay(tString const &text, float, float, float, float)
{
    st_WriteStandardOutput(text.c_str(), text.VisibleLen());
}

tConsole &tConsole::Print(tString const &text)
{
    tConsoleState &state = State();
    state.pending += text;

    bool hasNewline = false;
    for (int i = 0; i < text.VisibleLen(); ++i)
        if (text[i] == '\n')
        {
            hasNewline = true;
            break;
        }
    if (!hasNewline)
        return *this;

    // take the pending text first: a filter or device that prints while we
    // work starts a fresh line of its own instead of re-entering this one
    tString line = state.pending;
    state.pending = "";
    if (tConsoleLines::Completed(line))
        return *this;
    FilterLine(line);

    if (line != state.lastLine)
    {
        if (state.held > 0)
        {
            tString last = state.lastLine;
            int held = state.held;
            state.held = 0;
            PrintLine(last, held);
        }
        state.held = 0;
        state.threshold = 1;
        state.lastLine = line;
        PrintLine(line, 1);
    }
    else
    {
        ++state.held;
        if (state.held >= state.threshold || state.threshold <= 9)
        {
            int held = state.held;
            state.threshold = NextThreshold(state.threshold);
            state.held = 0;
            PrintLine(line, held);
        }
    }
    return *this;
}

void tConsole::PrintLine(tString const &line, int count)
{
    tConsole *target = State().better ? State().better : this;

    if (count <= 1)
    {
        // the console itself may be asked to print before its own
        // construction has run (static initialisation elsewhere): call the
        // base directly, which needs no object state
        if (target == &con)
            con.tConsole::DoPrint(line);
        else
            target->DoPrint(line);
        return;
    }

    tString report;
    for (int i = 0; i < line.VisibleLen() && line[i] != '\n'; ++i)
        report += line[i];
    report += " 0xffffff";
    tOutput text;
    text.SetTemplateParameter(1, count);
    text.AddLocale("console_repetition");
    report << text;
    PrintLine(report, 1);
}

void tConsole::CenterDisplay(tString text, float timeout, float r, float g, float b)
{
    FilterLine(text);
    tConsole *target = State().better ? State().better : this;
    if (target == &con)
        con.tConsole::DoCenterDisplay(text, timeout, r, g, b);
    else
        target->DoCenterDisplay(text, timeout, r, g, b);
}

bool tConsole::Message(tOutput const &title, tOutput const &text, float timeout)
{
    if (State().message)
        return State().message(title, text, timeout);
    con << title << ":\n" << text << "\n";
    return true;
}

bool tConsole::Idle(bool arg)
{
    if (State().idle)
        return State().idle(arg);
    return false;
}

void tConsole::RegisterBetterConsole(tConsole *better)
{
    State().better = better;
}

void tConsole::RegisterMessageCallback(MessageCallback callback)
{
    State().message = callback;
}

void tConsole::RegisterIdleCallback(IdleCallback callback)
{
    State().idle = callback;
}

tConsole *tConsole::BetterConsole()
{
    return State().better;
}

void tConsole::FilterLine(tString &line)
{
    if (!s_filterAnchor)
        return;

    s_filterAnchor->Sort(&st_Compare);

    bool cutNewline = false;
    int len = line.VisibleLen();
    if (len > 0 && line[len - 1] == '\n')
    {
        cutNewline = true;
        line = line.SubStr(0, len - 1);
    }

    for (tConsoleFilter *filter = s_filterAnchor; filter; filter = filter->Next())
        filter->FilterLine(line);

    if (cutNewline)
        line += '\n';
}

void tConsole::EndPendingLine()
{
    if (!State().pending.Empty())
        con.Print(tString("\n"));
}

void tConsole::ResetLineState()
{
    tConsoleState &state = State();
    state.pending = "";
    state.lastLine = "not the last line";
    state.held = 0;
    state.threshold = 1;
}

namespace
{
tConsoleLines *s_innermostLines = nullptr;
}

tConsoleLines::tConsoleLines(bool silent) : silent_(silent), outer_(s_innermostLines)
{
    if (silent_)
    {
        pendingBefore_ = State().pending;
        State().pending = "";
    }
    s_innermostLines = this;
}

tConsoleLines::~tConsoleLines()
{
    s_innermostLines = outer_;
    if (silent_)
        State().pending = pendingBefore_;
}

bool tConsoleLines::Completed(tString const &line)
{
    bool silent = false;
    for (tConsoleLines *lines = s_innermostLines; lines; lines = lines->outer_)
    {
        lines->bytes_ += line.VisibleLen();
        silent = silent || lines->silent_;
    }
    return silent;
}

tConsoleFilter::tConsoleFilter()
{
    Insert(s_filterAnchor);
}

tConsoleFilter::~tConsoleFilter() = default;

tConsoleFilter *tConsoleFilter::First()
{
    return s_filterAnchor;
}

std::vector<tConsoleFilter *> tConsoleFilter::TakeAll()
{
    std::vector<tConsoleFilter *> taken;
    while (s_filterAnchor)
    {
        taken.push_back(s_filterAnchor);
        s_filterAnchor->Remove();
    }
    return taken;
}

void tConsoleFilter::Restore(std::vector<tConsoleFilter *> const &filters)
{
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        (*it)->Insert(s_filterAnchor);
}

void tConsoleFilter::DoFilterLine(tString &)
{
}

void tConsoleFilter::DoFilterElement(tString &)
{
}

int tConsoleFilter::DoGetPriority() const
{
    return 0;
}
