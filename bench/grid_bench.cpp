// Benchmarks of the arena grid: walls laid the way cycles lay them (chains of
// short segments that continue each other without crossing, at a constant
// density over an area that grows with the count, each new wall starting
// where its cycle's previous one ended), face searches, a simplification
// pass, and random crossing lines that split each other.
//
// Three ways of laying trails: eight cycles filling a square along a
// space-filling curve; eight cycles riding side by side back and forth, each
// row beside the previous one; and one cycle per small square, so that the
// number of cycles grows with the area. bench/ratios.py prints the cost per
// wall at 10,000 walls against 100 for each.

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

const int kCycles = 8; // cycles laying walls in turn

// cell d of a Hilbert curve over a 2^order square: neighbouring d are
// neighbouring cells, and the first m cells fill a compact patch
void HilbertCell(int order, int d, int &x, int &y)
{
    x = y = 0;
    for (int s = 1; s < (1 << order); s *= 2)
    {
        int rx = 1 & (d / 2);
        int ry = 1 & (d ^ rx);
        if (ry == 0)
        {
            if (rx == 1)
            {
                x = s - 1 - x;
                y = s - 1 - y;
            }
            std::swap(x, y);
        }
        x += s * rx;
        y += s * ry;
        d /= 4;
    }
}

// the corners of the trails: n/2 cells along a Hilbert curve, cut into
// kCycles runs, one per cycle. A cycle drives from cell centre to cell
// centre, bending halfway aside by a fifth of the spacing, so every step is
// two walls; neighbouring steps stay apart and the trail never crosses itself.
std::vector<std::vector<eCoord>> TrailCorners(int n)
{
    int per = (n / kCycles + 2) / 2 + 1; // cells per cycle: 2 per - 2 >= n / kCycles + 1 walls
    int cells = per * kCycles;
    int order = 1;
    while ((1 << (2 * order)) < cells)
        ++order;
    float shift = std::sqrt(static_cast<float>(cells)) * kSpacing / 2; // centre the patch
    std::vector<eCoord> centres;
    for (int d = 0; d < cells; ++d)
    {
        int x, y;
        HilbertCell(order, d, x, y);
        centres.push_back(eCoord(x * kSpacing - shift, y * kSpacing - shift));
    }
    std::vector<std::vector<eCoord>> trails(kCycles);
    for (int c = 0; c < kCycles; ++c)
        for (int d = c * per; d < (c + 1) * per; ++d)
        {
            if (d > c * per)
            {
                eCoord step = centres[d] - centres[d - 1];
                eCoord side(-step.y * 0.2f, step.x * 0.2f);
                trails[c].push_back(centres[d - 1] + step * 0.5f + ((d & 1) ? side : side * -1));
            }
            trails[c].push_back(centres[d]);
        }
    return trails;
}

// kCycles lanes side by side, kSpacing apart, drive back and forth across a
// square as one band, each row beside the previous band's; at the ends the
// band turns with nested U-turns, the innermost lane turning tightest
std::vector<std::vector<eCoord>> BandCorners(int n)
{
    int perLane = n / kCycles + 2;
    int cols = std::max(4, static_cast<int>(std::sqrt(static_cast<float>(n)) + 0.5f)); // pieces a row
    float width = cols * kSpacing;
    std::vector<std::vector<eCoord>> trails(kCycles);
    for (int c = 0; c < kCycles; ++c)
    {
        std::vector<eCoord> &t = trails[c];
        // straight on to 'to' in pieces of about kSpacing
        auto go = [&t](const eCoord &to) {
            eCoord from = t.back();
            int pieces = std::max(1, static_cast<int>(std::sqrt((to - from).NormSquared()) / kSpacing + 0.5f));
            for (int k = 1; k <= pieces; ++k)
                t.push_back(from + (to - from) * (static_cast<float>(k) / pieces));
        };
        int row = c; // the lane's row within the band, reversed by every U-turn
        t.push_back(eCoord(-width / 2, row * kSpacing - width / 2));
        for (int band = 0; static_cast<int>(t.size()) <= perLane; ++band)
        {
            bool right = (band % 2) == 0;
            float y = (band * kCycles + row) * kSpacing - width / 2;
            float xEnd = right ? width / 2 : -width / 2;
            int rowNext = kCycles - 1 - row;
            float yNext = ((band + 1) * kCycles + rowNext) * kSpacing - width / 2;
            float xOut = xEnd + (right ? 1 : -1) * (kCycles - row) * kSpacing;
            go(eCoord(xEnd, y));
            go(eCoord(xOut, y));
            go(eCoord(xOut, yNext));
            go(eCoord(xEnd, yNext));
            row = rowNext;
        }
    }
    return trails;
}

// one cycle for each square of 8 x 8 cells, filling it along the curve; the
// squares lie side by side, so the number of cycles grows with the count
std::vector<std::vector<eCoord>> TileCorners(int n)
{
    const int order = 3, side = 1 << order, cells = side * side;
    int cycles = std::max(1, (n + 2 * cells - 3) / (2 * cells - 2));
    int cols = 1;
    while (cols * cols < cycles)
        ++cols;
    float shift = cols * side * kSpacing / 2;
    std::vector<std::vector<eCoord>> trails(cycles);
    for (int c = 0; c < cycles; ++c)
    {
        eCoord origin((c % cols) * side * kSpacing - shift, (c / cols) * side * kSpacing - shift);
        eCoord previous;
        for (int d = 0; d < cells; ++d)
        {
            int x, y;
            HilbertCell(order, d, x, y);
            eCoord centre = origin + eCoord(x * kSpacing, y * kSpacing);
            if (d > 0)
            {
                eCoord step = centre - previous;
                eCoord bend(-step.y * 0.2f, step.x * 0.2f);
                trails[c].push_back(previous + step * 0.5f + ((d & 1) ? bend : bend * -1));
            }
            trails[c].push_back(centre);
            previous = centre;
        }
    }
    return trails;
}

// lays n walls of the cycles in turn, each wall continuing its cycle's
// previous one, and simplifies once per wall as the game loop does once per
// frame
void LayTrails(eGrid *grid, int n, const std::vector<std::vector<eCoord>> &trails)
{
    size_t longest = 0;
    for (const std::vector<eCoord> &trail : trails)
        longest = std::max(longest, trail.size());
    int laid = 0;
    for (size_t k = 1; laid < n && k < longest; ++k)
        for (const std::vector<eCoord> &trail : trails)
        {
            if (k >= trail.size() || laid >= n)
                continue;
            tJUST_CONTROLLED_PTR<eTempEdge> piece = new eTempEdge(trail[k - 1], trail[k], new TrailWall(grid));
            piece->CopyIntoGrid(grid);
            grid->SimplifyAll(10);
            ++laid;
        }
}

void LayTrails(eGrid *grid, int n) { LayTrails(grid, n, TrailCorners(n)); }

typedef std::vector<std::vector<eCoord>> (*Layout)(int n);

void LayWalls(benchmark::State &state, Layout layout)
{
    int n = static_cast<int>(state.range(0));
    int faces = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        tJUST_CONTROLLED_PTR<eGrid> grid = new eGrid;
        grid->Create();
        std::vector<std::vector<eCoord>> trails = layout(n);
        state.ResumeTiming();
        LayTrails(grid, n, trails);
        state.PauseTiming();
        faces = grid->NumFaces();
        grid->Clear();
        state.ResumeTiming();
    }
    state.counters["faces_per_wall"] = static_cast<double>(faces) / n;
    state.counters["per_wall"] =
        benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LayTrailWalls(benchmark::State &state) { LayWalls(state, TrailCorners); }
void BM_LayBandWalls(benchmark::State &state) { LayWalls(state, BandCorners); }
void BM_LayTileWalls(benchmark::State &state) { LayWalls(state, TileCorners); }
BENCHMARK(BM_LayTrailWalls)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayBandWalls)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayTileWalls)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// face searches for random positions among n trail walls, from the face of a
// nearby position (as a game object asks) or without a hint
void BM_FaceSearch(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    bool hinted = state.range(1) != 0;
    tJUST_CONTROLLED_PTR<eGrid> grid = new eGrid;
    grid->Create();
    std::vector<std::vector<eCoord>> trails = TrailCorners(n);
    LayTrails(grid, n, trails);
    // positions near the corners of the trails
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> offset(-kSpacing / 2, kSpacing / 2);
    std::vector<eCoord> probes(1024);
    for (eCoord &p : probes)
    {
        const std::vector<eCoord> &trail = trails[rng() % trails.size()];
        p = trail[rng() % trail.size()] + eCoord(offset(rng), offset(rng));
    }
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
