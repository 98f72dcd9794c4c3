// Building text: each benchmark does the same work on one text of 1 MB and on
// 16 texts of 64 KB, in turn within every iteration, and reports the cost of
// the large text over that of the 16 small ones as the counter "ratio"
// (bench/ratios.py prints it): about 1 when the work grows linearly with the
// text, about 16 when it grows with its square.

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <string>

#include "nServerMessages.h"
#include "tConsole.h"
#include "tString.h"

namespace
{
constexpr int kLarge = 1 << 20;
constexpr int kSmall = kLarge / 16;

// prose with a colour code every 60 characters or so, as a map's message
std::string Coloured(int length)
{
    static const char *const words[] = {"the ", "0xff8000", "cycle ", "turns ", "0xRESETT", "left ", "at ",
                                        "once. "};
    std::string text;
    for (int i = 0; text.size() < static_cast<size_t>(length); ++i)
        text += words[(i * 7) % 8];
    text.resize(static_cast<size_t>(length));
    return text;
}

// codes inside codes: each removal joins a "0" and an "x" into a new code, so
// that taking codes out pass after pass needs as many passes as there are
// levels
std::string Nested(int length)
{
    int levels = (length - 8) / 8;
    std::string text(static_cast<size_t>(levels), '0');
    text += "0x123456";
    for (int i = 0; i < levels; ++i)
        text += "x123456";
    text.resize(static_cast<size_t>(length), 'a');
    return text;
}

// the processor time of this thread: on a shared machine, time the work
// waits for the processor counts for neither side
double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(std::function<void()> const &work)
{
    double start = ThreadSeconds();
    work();
    return ThreadSeconds() - start;
}

// one large text against 16 small ones, pairs interleaved
void Paired(benchmark::State &state, std::function<void(int)> const &work, int largeLength = kLarge)
{
    double large = 0, small = 0;
    for (auto _ : state)
    {
        large += Seconds([&] { work(largeLength); });
        small += Seconds([&] {
            for (int i = 0; i < 16; ++i)
                work(largeLength / 16);
        });
    }
    double n = static_cast<double>(state.iterations());
    state.counters["ms_large"] = large / n * 1e3;
    state.counters["ms_small"] = small / n * 1e3;
    state.counters["ratio"] = small > 0 ? large / small : 0;
}

void BM_RemoveColors(benchmark::State &state)
{
    std::string texts[2] = {Coloured(kLarge), Coloured(kSmall)};
    Paired(state, [&](int length) {
        tString plain = tColoredString::RemoveColors(texts[length == kLarge ? 0 : 1].c_str());
        benchmark::DoNotOptimize(plain.Len());
    });
}
BENCHMARK(BM_RemoveColors)->Iterations(5)->Unit(benchmark::kMillisecond);

// the length of the large text is the argument
void BM_RemoveColorsNested(benchmark::State &state)
{
    int largeLength = static_cast<int>(state.range(0));
    std::string texts[2] = {Nested(largeLength), Nested(largeLength / 16)};
    Paired(
        state,
        [&](int length) {
            tString plain = tColoredString::RemoveColors(texts[length == largeLength ? 0 : 1].c_str());
            benchmark::DoNotOptimize(plain.Len());
        },
        largeLength);
}
BENCHMARK(BM_RemoveColorsNested)->Arg(kLarge / 16)->Arg(kLarge)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RemoveDarkColors(benchmark::State &state)
{
    std::string texts[2] = {Coloured(kLarge), Coloured(kSmall)};
    Paired(state, [&](int length) {
        tString plain = tColoredString::RemoveColors(texts[length == kLarge ? 0 : 1].c_str(), true);
        benchmark::DoNotOptimize(plain.Len());
    });
}
BENCHMARK(BM_RemoveDarkColors)->Iterations(5)->Unit(benchmark::kMillisecond);

// a character at a time, as the text filters build their results
void BM_AppendCharacters(benchmark::State &state)
{
    Paired(state, [](int length) {
        tString text;
        for (int i = 0; i < length; ++i)
            text += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(text.Len());
    });
}
BENCHMARK(BM_AppendCharacters)->Iterations(5)->Unit(benchmark::kMillisecond);

// pieces of a line, as the console collects them
void BM_AppendPieces(benchmark::State &state)
{
    Paired(state, [](int length) {
        tString text;
        while (text.Len() < length)
            text << "0xff8000" << text.Len() << ' ';
        benchmark::DoNotOptimize(text.Len());
    });
}
BENCHMARK(BM_AppendPieces)->Iterations(5)->Unit(benchmark::kMillisecond);

// a console message as the server prints it: split into pieces of a
// datagram's size, each printed on the console (standard output); every
// message differs, so that none is folded into a repetition report
void BM_ConsoleMessage(benchmark::State &state)
{
    std::string texts[2] = {Coloured(kLarge), Coloured(kSmall)};
    int count = 0;
    Paired(state, [&](int length) {
        tString text;
        text << ++count << texts[length == kLarge ? 0 : 1] << "\n";
        sn_ConsoleOut(tOutput(text));
    });
}
BENCHMARK(BM_ConsoleMessage)->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace
