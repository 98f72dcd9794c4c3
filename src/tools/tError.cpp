/*
 * Builds the text of errors, internal errors and warnings, sends it out and returns to the caller.
 * Both kinds of error go straight to standard error, while warnings pass through one replaceable
 * function pointer, shared by all callers, that starts out aimed at the console.
 */
#include "tError.h"

#include <cstdio>
#include <string>

#include "tConsole.h"


void st_PresentError(const char *title, const char *text)
{
    // Null for %s is undefined behaviour, so a null title or text prints as empty.
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    std::fflush(stderr);
}

void st_PresentMessage(const char *title, const char *text)
{
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    std::fflush(stderr);
}

void st_Breakpoint()
{
    // a debugger sets its stop here; keep the call from being folded away
    static volatile int hits = 0;
    hits = hits + 1;
}

bool st_CheckThis(const void *p)
{
    return p != nullptr;
}

namespace
{
std::string Where(const char *kind, const char *function, const char *file, int line,
                  const std::string &message)
{
    std::string text = kind;
    text += function ? function : "";
    text += " in ";
    text += file ? file : "";
    text += ":";
    text += std::to_string(line);
    text += " : \n \t";
    text += message;
    return text;
}

// the console collects pieces until a line ends; the warning ends in one
void WarningToConsole(const char *text)
{
    con << text;
}

tWarningPrinter warningPrinter = WarningToConsole;
} // namespace

// A null printer restores the console default, so the pointer is never null and is called
// unchecked.
tWarningPrinter st_SetWarningPrinter(tWarningPrinter printer)
{
    tWarningPrinter old = warningPrinter;
    warningPrinter = printer ? printer : WarningToConsole;
    return old;
}

void st_ReportError(const char *function, const char *file, int line, const std::string &message)
{
    std::string text = Where("Error in ", function, file, line, message) + "\n";
    st_PresentError("Error", text.c_str());
}

void st_ReportInternalError(const char *function, const char *file, int line,
                            const std::string &message)
{
    std::string text =
        Where("Internal error in ", function, file, line, message) + "\nPlease send a Bug report!";
    st_PresentError("Internal Error", text.c_str());
}

void st_ReportWarning(const char *function, const char *file, int line, const std::string &message)
{
    std::string text = Where("Warning in ", function, file, line, message) + "\n";
    warningPrinter(text.c_str());
}

void st_WarnPlain(const std::string &line)
{
    // The emptiness test must come first, since back() on an empty string is undefined; an empty
    // line becomes "\n".
    warningPrinter((!line.empty() && line.back() == '\n' ? line : line + "\n").c_str());
}
