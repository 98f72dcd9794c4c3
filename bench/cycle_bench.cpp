// Cycle physics: one simulated second (40 frames) of 32 cycles driving on an
// arena of 10,000 walls, each cycle looking ahead, feeling the walls at its
// sides and turning away from what is in front of it, against one second of
// real time spent on the processor. The ratio is the share of real time
// the simulation needs: 0.005 is 200 times faster than real time.
//
// Wall laying: the cost of one wall drop of a cycle (its wall into the
// triangulation, a new wall started) on an arena of 10,000 walls against
// the same on an arena of 100 (the counter "ratio").

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "cycle_field.h"
#include "eGameObject.h"
#include "eGrid.h"
#include "eWall.h"
#include "gAIPlayer.h"
#include "gCycle.h"
#include "gPlayerWall.h"
#include "gWall.h"
#include "nNetwork.h"

namespace
{
constexpr float kFps = 40;

// A cycle that turns when a wall comes close ahead (the look-ahead its step
// has just made) and, should it still crash, turns and goes on.
class Driver : public gCycle
{
public:
    Driver(eGrid *grid, eCoord pos, eCoord dir, ePlayerNetID *player) : gCycle(grid, pos, dir, player, false) {}

    // the movement alone: a crash reaches the driver's step, which counts
    // it and drives on (the cycle's own core step would end the cycle)
    bool TimestepCore(float t, bool calculateAcceleration) override
    {
        return gCycleMovement::TimestepCore(t, calculateAcceleration);
    }

    bool Timestep(float t) override
    {
        bool result = false;
        try
        {
            result = gCycleMovement::Timestep(t);
        }
        catch (gCycleDeath &)
        {
            ++crashes;
            SetLastTime(t);
            rubber = 0;
        }
        if (GetMaxSpaceAhead(3) < 2.5f)
            Turn(turnSide_ = -turnSide_);
        return result;
    }

    int crashes = 0;

private:
    int turnSide_ = 1;
};

// A square of rim around a field of short walls of nobody's, alternately
// along x and along y, on a square lattice; the lanes between them (the
// multiples of the spacing from the field's corner) are free. Returns half
// the field's side.
// The walls belong to the owner when one is given: laid long ago, behind
// its driven distance, they stand as long as it lives.
float BuildField(eGrid *grid, int walls, std::vector<tJUST_CONTROLLED_PTR<eWall>> &keep, float spacing,
                 gCycle *owner = nullptr)
{
    grid->Create();
    int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(walls))));
    float half = side * spacing * 0.5f;

    eCoord corners[4] = {eCoord(-half - 5, -half - 5), eCoord(half + 5, -half - 5), eCoord(half + 5, half + 5),
                         eCoord(-half - 5, half + 5)};
    tJUST_CONTROLLED_PTR<ePoint> p(grid->Insert(corners[0]));
    for (int i = 1; i <= 4; ++i)
    {
        gWallRim *rim = new gWallRim(grid, 4);
        keep.push_back(rim);
        p = grid->DrawLine(p, corners[i % 4], rim);
    }
    eWallRim::UpdateBounds();

    int placed = 0;
    for (int i = 0; i < side && placed < walls; ++i)
        for (int j = 0; j < side && placed < walls; ++j, ++placed)
        {
            eCoord c(-half + (i + 0.5f) * spacing, -half + (j + 0.5f) * spacing);
            eCoord d = (i + j) % 2 ? eCoord(1.2f, 0) : eCoord(0, 1.2f);
            eWall *w = new gPlayerWall(grid, owner, owner ? -10 : 0, owner ? -9 : 1, -10, -9);
            keep.push_back(w);
            tJUST_CONTROLLED_PTR<ePoint> start(grid->Insert(c - d));
            grid->DrawLine(start, c + d, w);
        }
    grid->SimplifyAll(100000);
    return half;
}

class Arena
{
public:
    Arena(int walls, int cycles)
    {
        sn_SetNetStateRaw(nSTANDALONE);
        grid_ = new eGrid;
        // the field's walls belong to a cycle parked outside the game, so
        // that they stand and the drivers steer round them (walls of
        // nobody's are harmless)
        grid_->Create();
        owner_ = new Parked(grid_, eCoord(0, 0), eCoord(1, 0));
        half_ = BuildField(grid_, walls, walls_, spacing_, owner_);
        owner_->FindCurrentFace();

        for (int k = 0; k < cycles; ++k)
            players_.emplace_back(new gAIPlayer());
    }

    // the cycles at their start, at time 0, on the lanes between the walls
    void Start()
    {
        time_ = 0;
        int cycles = static_cast<int>(players_.size());
        for (int k = 0; k < cycles; ++k)
        {
            eCoord pos = SpreadStart(k, cycles, half_, spacing_);
            eCoord dir = k % 2 ? eCoord(1, 0) : eCoord(0, 1);
            Driver *c = new Driver(grid_, pos, dir, players_[k]);
            drivers_.emplace_back(c);
            c->AddToList();
            c->FindCurrentFace();
        }
    }

    void Stop()
    {
        for (const auto &d : drivers_)
            crashesSeen_ += d->crashes;
        eGameObject::DeleteAll(grid_);
        drivers_.clear();
    }

    ~Arena()
    {
        eGameObject::DeleteAll(grid_);
        drivers_.clear();
        owner_ = nullptr;
        grid_->Clear();
        walls_.clear();
        players_.clear();
        eWallRim::UpdateBounds();
    }

    void Second()
    {
        for (int i = 0; i < kFps; ++i)
        {
            time_ += 1 / kFps;
            eGameObject::s_TimestepRegular(grid_, time_, static_cast<int>(kFps), 2);
        }
    }

    int Crashes() const { return crashesSeen_; }

private:
    tJUST_CONTROLLED_PTR<eGrid> grid_;
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls_;
    std::vector<tJUST_CONTROLLED_PTR<gAIPlayer>> players_;
    std::vector<tJUST_CONTROLLED_PTR<Driver>> drivers_;
    tJUST_CONTROLLED_PTR<Parked> owner_;
    float half_ = 0;
    float spacing_ = 4;
    float time_ = 0;
    int crashesSeen_ = 0;
};

// Every iteration is the first second after the same start, so that each
// costs the same however many run.
void BM_CycleSecond(benchmark::State &state)
{
    Arena arena(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        arena.Start();
        state.ResumeTiming();
        arena.Second();
        state.PauseTiming();
        arena.Stop();
        state.ResumeTiming();
    }
    state.counters["crashes"] = benchmark::Counter(arena.Crashes(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CycleSecond)->ArgNames({"cycles", "walls"})->Args({32, 10000})->Unit(benchmark::kMillisecond);

// One cycle on a free lane of a field of walls, dropping its wall: the wall
// it laid goes into the triangulation and a new one starts.
class DropArena
{
public:
    explicit DropArena(int walls)
    {
        grid_ = new eGrid;
        half_ = BuildField(grid_, walls, walls_, 4);
        Restart();
    }

    ~DropArena()
    {
        cycle_ = nullptr;
        gNetPlayerWall::Clear();
        eGameObject::DeleteAll(grid_);
        grid_->Clear();
        walls_.clear();
    }

    // drives a tenth of a second (not measured), then drops the wall; the
    // seconds the drop took
    double Drop()
    {
        if (cycle_->Position().x > half_ - 10 || !cycle_->Alive())
            Restart();
        time_ += 0.1f;
        cycle_->Timestep(time_);
        auto start = std::chrono::steady_clock::now();
        cycle_->DropWall(true);
        auto end = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(end - start).count();
    }

private:
    // a fresh cycle at the start of the middle lane, the old one's walls gone
    void Restart()
    {
        if (cycle_)
        {
            cycle_->RemoveFromGame();
            cycle_ = nullptr;
        }
        gNetPlayerWall::Clear();
        eWallRim::UpdateBounds();
        time_ = 0;
        cycle_ = new gCycle(grid_, eCoord(-half_ + 8, 0), eCoord(1, 0));
        cycle_->FindCurrentFace();
    }

    tJUST_CONTROLLED_PTR<eGrid> grid_;
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls_;
    tJUST_CONTROLLED_PTR<gCycle> cycle_;
    float half_ = 0;
    float time_ = 0;
};

// The cost of one wall drop with 10,000 walls on the arena against its cost
// with 100, measured in interleaved pairs in the same run.
void BM_WallDrop(benchmark::State &state)
{
    sn_SetNetStateRaw(nSTANDALONE);
    DropArena small(100);
    DropArena large(10000);
    double smallTime = 0, largeTime = 0;
    for (auto _ : state)
    {
        smallTime += small.Drop();
        largeTime += large.Drop();
    }
    double n = static_cast<double>(state.iterations());
    state.counters["us_per_drop_100"] = smallTime / n * 1e6;
    state.counters["us_per_drop_10000"] = largeTime / n * 1e6;
    state.counters["ratio"] = smallTime > 0 ? largeTime / smallTime : 0;
}
BENCHMARK(BM_WallDrop)->Unit(benchmark::kMicrosecond);

// 32 cycles stepped as the game steps them (walls laid and copied into the
// grid, collisions, deaths), on a field of 10,000 walls against one of
// 1,000 of the same density; the counter "ratio" is the cost of a
// simulated second on the large field over that on the small one. The
// field's walls belong to a cycle parked in the middle, so they stand.

// a cycle that steps for real and turns away from what is close ahead
class WallDriver : public gCycle
{
public:
    using gCycle::gCycle;
    bool Timestep(float t) override
    {
        bool result = gCycle::Timestep(t);
        if (Alive() && GetMaxSpaceAhead(3) < 2.5f)
            Turn(side_ = -side_);
        return result;
    }

private:
    int side_ = 1;
};

class SteppedArena
{
public:
    SteppedArena(int walls, int cycles) : walls_(walls)
    {
        for (int k = 0; k < cycles; ++k)
            players_.emplace_back(new gAIPlayer());
    }
    ~SteppedArena() { Clear(); }

    // the field as new, the cycles at their start at time 0
    void Start()
    {
        Clear();
        grid_ = new eGrid;
        grid_->Create();
        owner_ = new Parked(grid_, eCoord(0, 0), eCoord(1, 0));
        half_ = BuildField(grid_, walls_, field_, 4, owner_);
        owner_->FindCurrentFace();
        time_ = 0;
        int cycles = static_cast<int>(players_.size());
        for (int k = 0; k < cycles; ++k)
        {
            eCoord pos = SpreadStart(k, cycles, half_, 4);
            WallDriver *c = new WallDriver(grid_, pos, k % 2 ? eCoord(1, 0) : eCoord(0, 1), players_[k], false);
            drivers_.emplace_back(c);
            c->FindCurrentFace();
        }
    }

    // one simulated second as the game loop runs it; the seconds it took
    double Second()
    {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFps; ++i)
        {
            time_ += 1 / kFps;
            gNetPlayerWall::s_CopyIntoGrid();
            eGameObject::s_TimestepRegular(grid_, time_, static_cast<int>(kFps), 2);
        }
        auto end = std::chrono::steady_clock::now();
        for (const auto &d : drivers_)
            deaths_ += d->Alive() ? 0 : 1;
        return std::chrono::duration<double>(end - start).count();
    }

    int Deaths() const { return deaths_; }

private:
    void Clear()
    {
        if (!grid_)
            return;
        gNetPlayerWall::Clear();
        eGameObject::DeleteAll(grid_);
        drivers_.clear();
        owner_ = nullptr;
        grid_->Clear();
        field_.clear();
        grid_ = nullptr;
        eWallRim::UpdateBounds();
    }

    int walls_;
    tJUST_CONTROLLED_PTR<eGrid> grid_;
    std::vector<tJUST_CONTROLLED_PTR<eWall>> field_;
    std::vector<tJUST_CONTROLLED_PTR<gAIPlayer>> players_;
    std::vector<tJUST_CONTROLLED_PTR<WallDriver>> drivers_;
    tJUST_CONTROLLED_PTR<Parked> owner_;
    float half_ = 0;
    float time_ = 0;
    int deaths_ = 0;
};

void BM_CycleStepWalls(benchmark::State &state)
{
    sn_SetNetStateRaw(nSTANDALONE);
    SteppedArena small(1000, 32), large(10000, 32);
    double smallTime = 0, largeTime = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        small.Start();
        double s = small.Second();
        large.Start();
        double l = large.Second();
        smallTime += s;
        largeTime += l;
        state.ResumeTiming();
    }
    double n = static_cast<double>(state.iterations());
    state.counters["ms_per_second_1000"] = smallTime / n * 1e3;
    state.counters["ms_per_second_10000"] = largeTime / n * 1e3;
    state.counters["ratio"] = smallTime > 0 ? largeTime / smallTime : 0;
    state.counters["deaths_1000"] = benchmark::Counter(small.Deaths(), benchmark::Counter::kAvgIterations);
    state.counters["deaths_10000"] = benchmark::Counter(large.Deaths(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CycleStepWalls)->Iterations(5)->Unit(benchmark::kMillisecond);

// One second of real time on the processor: the reference.
void BM_RealSecond(benchmark::State &state)
{
    for (auto _ : state)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        unsigned long spins = 0;
        while (std::chrono::steady_clock::now() < end)
            benchmark::DoNotOptimize(++spins);
    }
}
BENCHMARK(BM_RealSecond)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
