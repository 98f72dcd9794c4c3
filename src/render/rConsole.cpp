/*
 * Writes console text, stripped of colour codes, to standard output and, if asked, to a log file.
 * The one static rConsole registers itself in its constructor, and DoPrint and DoCenterDisplay
 * then do the output. The height and scroll methods only update or read stored numbers. The
 * callback classes at the end each run their own chain of registered functions.
 */
#include "rConsole.h"

#include <cstdio>
#include <fstream>

#include "rFont.h"
#include "tConfiguration.h"
#include "tDirectories.h"
#include "tError.h"
#include "tRecorder.h"
#include "tSysTime.h"

int sr_consoleRows = 5;
int sr_consoleRowsMax = 19;
bool sr_consoleLog = false;

static tConfItem<int> s_consoleRows("CONSOLE_ROWS", sr_consoleRows);
static tConfItem<int> s_consoleRowsMax("CONSOLE_ROWS_MAX", sr_consoleRowsMax);
static tConfItem<bool> s_consoleLog("CONSOLE_LOG", sr_consoleLog);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const s_guardedConsoleConf{&s_consoleLog};

// These null pointers are in place before any constructor runs, so callbacks registered during
// static initialisation are not wiped out later.
tCallbackOr *rForceTextCallback::anchor = nullptr;
tCallbackOr *rSmallConsoleCallback::anchor = nullptr;
tCallback *rCenterDisplayCallback::anchor = nullptr;
tCallbackOr *rNoAutoDisplayAtNewlineCallback::anchor = nullptr;

// the device; it registers itself as the console's output at construction
static rConsole sr_con;

rConsole::rConsole()
{
    RegisterBetterConsole(this);
}

rConsole::~rConsole() = default;

rConsole &rConsole::Device()
{
    return sr_con;
}

tString rConsole::ColorString(float r, float g, float b) const
{
    tColoredString code;
    code << tColoredStringProxy(r, g, b);
    return code;
}

static void sr_WriteStandardOutput(tString const &text)
{
    st_WriteStandardOutput(text.c_str(), text.VisibleLen());
}

static void sr_IgnoreWarning(char const *)
{
}

void rConsole::DoPrint(tString const &text)
{
    tString clean = tColoredString::RemoveColors(text);
    sr_WriteStandardOutput(clean);

    // Opening the log can itself print (a var directory that cannot be
    // created is warned about on the console); such text must neither reach
    // the log attempt again nor recurse, and the failure is silent anyway.
    static bool s_logging = false;
    // A nested call still reaches standard output above but skips the log. A playback writes no
    // log either.
    if (sr_consoleLog && !s_logging && !tRecorderBase::IsPlayingBack())
    {
        s_logging = true;
        tWarningPrinter previous = st_SetWarningPrinter(&sr_IgnoreWarning);
        std::ofstream log;
        bool open = tDirectories::Var().Open(log, "consolelog.txt", std::ios::app);
        // Put back before the text is written, so warnings are silenced only for the opening.
        st_SetWarningPrinter(previous);
        if (open)
            log << st_GetCurrentTime("[%Y/%m/%d-%H:%M:%S] ") << clean;
        s_logging = false;
    }
}

void rConsole::DoCenterDisplay(tString const &text, float, float, float, float)
{
    tString clean = tColoredString::RemoveColors(text);
    clean += '\n';
    sr_WriteStandardOutput(clean);
}

int rConsole::MaxHeight() const
{
    // Rows that fit into 1.7 units of height, less one: a row height of 0.25 fits 6 and gives 5.
    int fit = static_cast<int>(1.7f / rCHEIGHT_CON) - 1;
    return sr_consoleRowsMax < fit ? sr_consoleRowsMax : fit;
}

int rConsole::Height() const
{
    // Full screen wins over the small console, which wins over the wanted height. With the
    // defaults, 8 wanted against 5 configured rows gives 8.
    if (fullscreen_)
        return MaxHeight();
    if (rSmallConsoleCallback::SmallColsole())
        return sr_consoleRows;
    return wantedHeight_ > sr_consoleRows ? wantedHeight_ : sr_consoleRows;
}

float rConsole::Timeout() const
{
    return fullscreen_ ? 100000000.0f : timeout_;
}

void rConsole::SetHeight(int rows, bool backdate)
{
    wantedHeight_ = rows;
    // Makes the last activity look 30 seconds old.
    if (backdate)
        lastActivity_ = tSysTimeFloat() - 30;
}

void rConsole::End(int n)
{
    top_ = lines_ - n;
    if (top_ < 0)
        top_ = 0;
}

void rConsole::Scroll(int n)
{
    rCenterDisplayCallback::CenterDisplay();

    top_ += 10 * n;
    if (top_ < 0)
        top_ = 0;

    double now = tSysTimeFloat();
    // With 50 lines and the top at 30, one step leaves 10 lines and counts as activity now. The
    // next reaches 50 and is dated 10 seconds back; a further one is pulled back from 60 to 50 and
    // dated 20 seconds back.
    lastActivity_ = (lines_ - top_ <= 9) ? now - 10 : now;

    if (top_ > lines_)
    {
        top_ = lines_;
        lastActivity_ = now - 20;
    }
}

// The anchor handed to the base class is this class's own, which keeps its chain apart from the
// other callback types.
rForceTextCallback::rForceTextCallback(BOOLRETFUNC *f) : tCallbackOr(anchor, f)
{
}

bool rForceTextCallback::ForceText()
{
    return tCallbackOr::Exec(anchor);
}

rSmallConsoleCallback::rSmallConsoleCallback(BOOLRETFUNC *f) : tCallbackOr(anchor, f)
{
}

bool rSmallConsoleCallback::SmallColsole()
{
    return tCallbackOr::Exec(anchor);
}

rCenterDisplayCallback::rCenterDisplayCallback(AA_VOIDFUNC *f) : tCallback(anchor, f)
{
}

void rCenterDisplayCallback::CenterDisplay()
{
    tCallback::Exec(anchor);
}

rNoAutoDisplayAtNewlineCallback::rNoAutoDisplayAtNewlineCallback(BOOLRETFUNC *f)
    : tCallbackOr(anchor, f)
{
}

bool rNoAutoDisplayAtNewlineCallback::NoAutoDisplayAtNewline()
{
    return tCallbackOr::Exec(anchor);
}
