// Entry point of every benchmark: the benchmarks run the server's code, which
// writes the ladder log, scores and the like into the var directory; here
// that lies in a private folder, removed at the end, never in the user's
// home.

#include <benchmark/benchmark.h>

#include "support/private_folder.h"

int main(int argc, char **argv)
{
    vxtest::PrivateFolder folder("vx-bench-");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
