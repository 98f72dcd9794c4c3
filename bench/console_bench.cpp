// Reading an "--input" file: a followed file (compared with what was read,
// looked up by name at its end) against the same file read as a plain
// descriptor, the reference, doing the same work in turn within every
// iteration; the counter "ratio" is the followed file's cost over the
// reference's (bench/ratios.py prints it).
// - at its end: what every pass of the host loop costs while nothing comes
//   (40 a second at the default DEDICATED_FPS);
// - a flood: 4 MiB of lines appended, read and run (echoed to a console
//   that writes nowhere).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rConsoleInput.h"
#include "tConfiguration.h"
#include "tDirectories.h"
#include "tLocale.h"

namespace
{
double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(std::function<void()> const &work)
{
    double const start = ThreadSeconds();
    work();
    return ThreadSeconds() - start;
}

void BenchNothing(std::istream &)
{
}
tConfItemFunc s_benchLine("VX_BENCH_LINE", &BenchNothing);

// A file in a private folder, read by a followed stream and by a plain one.
struct Input
{
    // (the benchmarks' entry point points TMPDIR at its private folder)
    std::string folder = std::string(std::getenv("TMPDIR")) + "/console";
    std::string path = folder + "/in.txt";
    tJUST_CONTROLLED_PTR<rStream> followed, plain;

    Input()
    {
        // the console's texts (an echoed line)
        static bool const loaded = [] {
            tDirectories::SetData(VX_SOURCE_DIR "/data");
            return tLocale::Load("languages.txt");
        }();
        (void)loaded;
        mkdir(folder.c_str(), 0700);
        std::fclose(std::fopen(path.c_str(), "w"));
        std::string reason;
        followed = rInputStream::OpenFollowed(tString(path.c_str()), reason);
        int const fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        lseek(fd, 0, SEEK_END);
        plain = new rInputStream(fd, fdopen(fd, "r"), tString(path.c_str()));
    }
    ~Input()
    {
        followed = plain = nullptr;
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
    void Append(std::string const &text) const
    {
        FILE *f = std::fopen(path.c_str(), "a");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
};

// Runs work on the followed stream and on the plain one in turn.
void Paired(benchmark::State &state, Input &input, std::function<void(rStream &)> const &work)
{
    double followed = 0, plain = 0;
    for (auto _ : state)
    {
        followed += Seconds([&] { work(*input.followed); });
        plain += Seconds([&] { work(*input.plain); });
    }
    double const n = static_cast<double>(state.iterations());
    state.counters["us_followed"] = followed / n * 1e6;
    state.counters["us_plain"] = plain / n * 1e6;
    state.counters["ratio"] = plain > 0 ? followed / plain : 0;
}

void BM_InputFileAtItsEnd(benchmark::State &state)
{
    Input input;
    Paired(state, input, [](rStream &stream) {
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(stream.HandleInput());
    });
}
BENCHMARK(BM_InputFileAtItsEnd)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_InputFileFlood(benchmark::State &state)
{
    // the echo goes nowhere: the reading is measured, not a terminal
    std::fflush(stdout);
    int const out = dup(STDOUT_FILENO);
    int const null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    {
        Input input;
        std::string text;
        while (text.size() < (4u << 20))
            text += "VX_BENCH_LINE " + std::string(100, 'f') + "\n";
        for (auto _ : state)
        {
            state.PauseTiming();
            input.Append(text);
            state.ResumeTiming();
            double const followed = Seconds([&] {
                while (input.followed->HandleInput() && input.followed->InputLeft())
                    ;
            });
            double const plain = Seconds([&] {
                while (input.plain->HandleInput() && input.plain->InputLeft())
                    ;
            });
            state.counters["ms_followed"] += followed * 1e3;
            state.counters["ms_plain"] += plain * 1e3;
        }
        double const n = static_cast<double>(state.iterations());
        state.counters["ratio"] = state.counters["ms_followed"] / state.counters["ms_plain"];
        state.counters["ms_followed"] = state.counters["ms_followed"] / n;
        state.counters["ms_plain"] = state.counters["ms_plain"] / n;
    }
    std::fflush(stdout);
    dup2(out, STDOUT_FILENO);
    close(out);
    close(null);
}
BENCHMARK(BM_InputFileFlood)->Iterations(5)->Unit(benchmark::kMillisecond);
} // namespace
