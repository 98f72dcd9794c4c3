#ifndef VX_TERROR_H
#define VX_TERROR_H

// Reports of internal failures that are written and then survived, and the
// debugger hook.
//
// Three report forms, each naming the reporting function's full signature,
// the source file and the line:
//   tERR_ERROR(msg)      "Error in <func> in <file>:<line> : \n \t<msg>\n",
//                        presented on standard error under the title "Error".
//   tERR_ERROR_INT(msg)  "Internal error in <func> in <file>:<line> : \n \t<msg>
//                        \nPlease send a Bug report!", title "Internal Error".
//   tERR_WARN(msg)       "Warning in <func> in <file>:<line> : \n \t<msg>\n",
//                        printed on the console.
// msg is anything that can be streamed into a std::ostream, pieces joined
// with <<, e.g. tERR_ERROR("Error Allocating " << n << " bytes.").
// None of them stops the program; the reporter decides whether to go on.

#include <sstream>
#include <string>

// Writes title, ": ", text and "\n" to standard error.
void st_PresentError(const char *title, const char *text);
void st_PresentMessage(const char *title, const char *text);

// Does nothing: the place where a debugger stops on suspicious conditions.
void st_Breakpoint();

// Whether p is not null.
bool st_CheckThis(const void *p);

// The report functions behind the macros.
void st_ReportError(const char *function, const char *file, int line, const std::string &message);
void st_ReportInternalError(const char *function, const char *file, int line, const std::string &message);
void st_ReportWarning(const char *function, const char *file, int line, const std::string &message);

// Where warnings go. Until the console is available they go to standard
// error; the console installs its printer here (or tests capture them).
// The printer receives the whole warning text.
typedef void (*tWarningPrinter)(const char *text);
tWarningPrinter st_SetWarningPrinter(tWarningPrinter printer); // returns the previous one

// A warning about what surrounds the program (a folder that cannot be
// made, a name too long for a path), not about its code: the line alone
// (ended by a newline, added when missing), without the report's frame,
// where warnings go.
void st_WarnPlain(const std::string &line);

// The report is built in a function of its own, kept out of line and
// marked rarely taken, so that the checks guarding hot paths (array and
// list accessors) stay small enough to inline.
#define tERR_REPORT_(fn, msg)                                         \
    do                                                                \
    {                                                                 \
        const char *tERR_f_ = __PRETTY_FUNCTION__;                    \
        [&]() __attribute__((noinline, cold)) {                       \
            std::ostringstream tERR_s_;                               \
            tERR_s_ << msg;                                           \
            fn(tERR_f_, __FILE__, __LINE__, tERR_s_.str());           \
        }();                                                          \
    } while (0)

#define tERR_ERROR(msg) tERR_REPORT_(st_ReportError, msg)
#define tERR_ERROR_INT(msg) tERR_REPORT_(st_ReportInternalError, msg)
#define tERR_WARN(msg) tERR_REPORT_(st_ReportWarning, msg)

// Internal error when the condition does not hold; execution continues.
#define tASSERT(cond)                                                 \
    do                                                                \
    {                                                                 \
        if (!(cond))                                                  \
            tERR_ERROR_INT("Assertion " #cond " failed!");            \
    } while (0)

#endif
