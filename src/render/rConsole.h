#ifndef VX_RCONSOLE_H
#define VX_RCONSOLE_H

// The console device: the output end of `con`. It writes every piece of
// text, colour codes removed, to standard output and, while "CONSOLE_LOG" is
// on, appends it with a time stamp to "consolelog.txt" in the var directory
// (opened and closed for each piece, so the log survives a crash). Centre
// messages go to standard output only.
//
// The scroll-back state of a graphical console is kept as bookkeeping so
// that callers elsewhere keep working; the server never shows it.

#include "tArray.h"
#include "tCallback.h"
#include "tConsole.h"
#include "tString.h"

// "CONSOLE_ROWS", "CONSOLE_ROWS_MAX", "CONSOLE_LOG"
extern int sr_consoleRows;
extern int sr_consoleRowsMax;
extern bool sr_consoleLog;

class rConsole : public tConsole
{
public:
    rConsole();
    ~rConsole() override;

    tString ColorString(float r, float g, float b) const override;

    // the device itself
    static rConsole &Device();

    void DisplayAtNewline() {}

    int MaxHeight() const;
    int Height() const;
    float Timeout() const;
    void SetHeight(int rows, bool backdate = false);
    void SetTimeout(float timeout) { timeout_ = timeout; }
    void End(int n = 0);
    void Scroll(int n);

    int TopLine() const { return top_; }
    int LineCount() const { return lines_; }
    double LastActivity() const { return lastActivity_; }
    bool FullScreen() const { return fullscreen_; }
    void SetFullScreen(bool fullscreen) { fullscreen_ = fullscreen; }

protected:
    void DoPrint(tString const &text) override;
    void DoCenterDisplay(tString const &text, float timeout, float r, float g, float b) override;

private:
    tArray<tString> backlog_; // the server never fills it
    int top_ = 0;
    int lines_ = 0;
    double lastActivity_ = -20;
    int wantedHeight_ = 8;
    float timeout_ = 2.0f;
    bool fullscreen_ = false;
};

// Display callback chains.
class rForceTextCallback : public tCallbackOr
{
public:
    explicit rForceTextCallback(BOOLRETFUNC *f);
    static bool ForceText();

private:
    static tCallbackOr *anchor;
};

class rSmallConsoleCallback : public tCallbackOr
{
public:
    explicit rSmallConsoleCallback(BOOLRETFUNC *f);
    static bool SmallColsole();

private:
    static tCallbackOr *anchor;
};

class rCenterDisplayCallback : public tCallback
{
public:
    explicit rCenterDisplayCallback(AA_VOIDFUNC *f);
    static void CenterDisplay();

private:
    static tCallback *anchor;
};

class rNoAutoDisplayAtNewlineCallback : public tCallbackOr
{
public:
    explicit rNoAutoDisplayAtNewlineCallback(BOOLRETFUNC *f);
    static bool NoAutoDisplayAtNewline();

private:
    static tCallbackOr *anchor;
};

#endif
