#ifndef VX_FUZZ_INTERNAL_ERROR_H
#define VX_FUZZ_INTERNAL_ERROR_H

// An internal error is a finding like a crash: the server prints it on
// standard error and goes on, so the fuzzers watch what goes there and
// abort once one is printed, which makes libFuzzer keep the input.
//
// Standard error's stream is replaced by one that passes everything on to
// the same file descriptor and looks for the internal error's last line.
// libFuzzer and the sanitizers write to the descriptor (or their own copy
// of the old stream) and are not affected.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz
{
namespace internal_error
{
constexpr char kMark[] = "Please send a Bug report!";

// the end of what was written before, in case the mark is cut in two
inline std::string &Tail()
{
    static std::string *tail = new std::string;
    return *tail;
}

inline ssize_t Write(void *, char const *buffer, size_t size)
{
    for (size_t done = 0; done < size;)
    {
        ssize_t const n = write(2, buffer + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    std::string &tail = Tail();
    tail.append(buffer, size);
    if (tail.find(kMark) != std::string::npos)
    {
        static char const finding[] = "\nan internal error: aborting\n";
        if (write(2, finding, sizeof(finding) - 1) < 0)
        {
        }
        abort();
    }
    if (tail.size() >= sizeof(kMark))
        tail.erase(0, tail.size() - (sizeof(kMark) - 1));
    return static_cast<ssize_t>(size);
}
} // namespace internal_error

// Call once, before the first input.
inline void AbortOnInternalError()
{
    cookie_io_functions_t functions = {};
    functions.write = &internal_error::Write;
    FILE *watched = fopencookie(nullptr, "w", functions);
    if (!watched)
    {
        std::perror("watching standard error");
        std::exit(1);
    }
    setvbuf(watched, nullptr, _IONBF, 0);
    std::fflush(stderr);
    stderr = watched;
}
} // namespace fuzz

#endif
