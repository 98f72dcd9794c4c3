// Benchmarks of the arena grid: walls laid the way cycles lay them (chains of
// short segments that continue each other without crossing, at a constant
// density over an area that grows with the count), face searches, a
// simplification pass, and random crossing lines that split each other.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "eGrid.h"

namespace
{
// a cycle wall piece: splittable, deletable once the round allows it
class TrailWall : public eWall
{
public:
    explicit TrailWall(eGrid *grid) : eWall(grid) {}
    bool Splittable() const override { return true; }
    bool Deletable() const override { return deletable; }
    void Split(eWall *&first, eWall *&second, float) override
    {
        first = new TrailWall(Grid());
        second = new TrailWall(Grid());
    }
    static bool deletable;
};
bool TrailWall::deletable = false;

const float kSpacing = 4; // distance between neighbouring trails

const int kChain = 5; // pieces of one trail

// lays n trail pieces as trails of kChain short pieces, each trail a zigzag
// in its own cell of a square whose area grows with n; the cells are visited
// in a fixed random order, and the grid is simplified once per kChain pieces
// as the game loop does once per frame
void LayTrails(eGrid *grid, int n)
{
    int trails = (n + kChain - 1) / kChain;
    int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(trails))));
    std::vector<int> cells(side * side);
    for (int i = 0; i < side * side; ++i)
        cells[i] = i;
    // (row by row instead leaves a long front whose fan of thin triangles
    // every new trail must cut through: the cost would grow with the width)
    std::shuffle(cells.begin(), cells.end(), std::mt19937(5));
    int laid = 0;
    for (int t = 0; t < trails; ++t)
    {
        eCoord from((cells[t] % side - side / 2) * kSpacing, (cells[t] / side - side / 2) * kSpacing);
        for (int k = 0; k < kChain && laid < n; ++k, ++laid)
        {
            eCoord to = from + eCoord(kSpacing * 0.7f / kChain, (k & 1) ? -kSpacing * 0.3f : kSpacing * 0.3f);
            tJUST_CONTROLLED_PTR<eTempEdge> piece = new eTempEdge(from, to, new TrailWall(grid));
            piece->CopyIntoGrid(grid);
            from = to;
        }
        grid->SimplifyAll(10);
    }
}

void BM_LayTrailWalls(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        tJUST_CONTROLLED_PTR<eGrid> grid = new eGrid;
        grid->Create();
        state.ResumeTiming();
        LayTrails(grid, n);
        state.PauseTiming();
        grid->Clear();
        state.ResumeTiming();
    }
    state.counters["per_wall"] =
        benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LayTrailWalls)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// face searches for random positions among n trail walls, from the face of a
// nearby position (as a game object asks) or without a hint
void BM_FaceSearch(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    bool hinted = state.range(1) != 0;
    tJUST_CONTROLLED_PTR<eGrid> grid = new eGrid;
    grid->Create();
    LayTrails(grid, n);
    int side = static_cast<int>(std::ceil(std::sqrt((n + kChain - 1) / static_cast<float>(kChain))));
    float half = side * kSpacing / 2;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> coord(-half, half);
    std::vector<eCoord> probes(1024);
    for (eCoord &p : probes)
        p = eCoord(coord(rng), coord(rng));
    std::vector<tJUST_CONTROLLED_PTR<eFace>> hints;
    for (const eCoord &p : probes)
        hints.push_back(grid->FindSurroundingFace(p + eCoord(1, 1)));
    size_t i = 0;
    for (auto _ : state)
    {
        size_t k = i++ & 1023;
        benchmark::DoNotOptimize(grid->FindSurroundingFace(probes[k], hinted ? hints[k].GetPointer() : nullptr));
    }
    hints.clear();
    grid->Clear();
}
BENCHMARK(BM_FaceSearch)->ArgsProduct({{100, 1000, 10000}, {1, 0}});

// one SimplifyAll pass of the game loop (ten edges examined) among n trail
// walls that must stay
void BM_SimplifyPass(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    tJUST_CONTROLLED_PTR<eGrid> grid = new eGrid;
    grid->Create();
    LayTrails(grid, n);
    for (auto _ : state)
        grid->SimplifyAll(10);
    state.counters["edges"] = grid->NumEdges();
    grid->Clear();
}
BENCHMARK(BM_SimplifyPass)->Arg(100)->Arg(1000)->Arg(10000);

// the passes that take n trails back out once they may go
void BM_SimplifyAway(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        tJUST_CONTROLLED_PTR<eGrid> grid = new eGrid;
        grid->Create();
        LayTrails(grid, n);
        TrailWall::deletable = true;
        state.ResumeTiming();
        for (int pass = 0; pass < 4 * grid->NumEdges(); ++pass)
            grid->SimplifyAll(10);
        state.PauseTiming();
        TrailWall::deletable = false;
        state.counters["edges_left"] = grid->NumEdges();
        grid->Clear();
        state.ResumeTiming();
    }
    state.counters["per_wall"] =
        benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SimplifyAway)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// random lines across a fixed area: every line splits the walls it crosses
void BM_CrossingLines(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        tJUST_CONTROLLED_PTR<eGrid> grid = new eGrid;
        grid->Create();
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> coord(-50, 50);
        state.ResumeTiming();
        for (int i = 0; i < n; ++i)
        {
            tJUST_CONTROLLED_PTR<eTempEdge> line =
                new eTempEdge(eCoord(coord(rng), coord(rng)), eCoord(coord(rng), coord(rng)), new TrailWall(grid));
            line->CopyIntoGrid(grid);
        }
        state.PauseTiming();
        grid->Clear();
        state.ResumeTiming();
    }
    state.counters["per_line"] =
        benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CrossingLines)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
} // namespace
