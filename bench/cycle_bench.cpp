// Cycle physics as a round runs it: cycles with their own step (walls laid
// and copied into the grid, collisions, grinding, deaths), driven by a
// seeded driver that turns now and then where lanes cross and away from a
// wall close ahead, among 10,000 walls, over five simulated seconds stepped
// as the server's game pass steps them, once a frame of 1 / ("DEDICATED_FPS"
// x "DEDICATED_FPS_IDLE_FACTOR") seconds (80 a second by default); against
// five seconds of real time spent on the processor. The ratio is the share
// of real time the simulation needs: 0.01 is 100 times faster than real
// time.
//
// Cost per cycle at 128 cycles against 32: an arena of four fields of
// 10,000 walls side by side, each with its own rim; 32 cycles drive on each
// of the four against 32 on the first alone, starting and turning alike, so
// that both sides have the same arena, the same density of walls and cycles
// and about the same share of deaths (the counters show it; the first
// field's cycles do exactly the same on both).
//
// Wall laying: the cost of one wall drop of a cycle (its wall into the
// triangulation, a new wall started) on an arena of 10,000 walls against
// the same on an arena of 100 (the counter "ratio").
//
// Cycle step among walls: the same 32 cycles in the same places with the
// same turns on a field of 10,000 walls against one of 1,000 (the counter
// "ratio").

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "cycle_field.h"
#include "eGameObject.h"
#include "eGrid.h"
#include "eWall.h"
#include "gAIPlayer.h"
#include "gCycle.h"
#include "gGame.h"
#include "gPlayerWall.h"
#include "gStartup.h"
#include "gWall.h"
#include "nNetwork.h"

namespace
{
constexpr float kSpacing = 4; // between the field's lanes

// the server's frames a second: its game pass steps the game once a frame
float FramesPerSecond()
{
    return static_cast<float>(sg_dedicatedFPS) * sg_dedicatedFPSIdleFactor;
}

// A cycle driven as a player drives it, from a seeded generator: where its
// lane crosses another it turns now and then to a random side, and it
// turns away from a wall close ahead. The generator draws only at lane
// crossings, so the same cycle in the same place makes the same turns.
class RoundDriver : public gCycle
{
public:
    RoundDriver(eGrid *grid, eCoord pos, eCoord dir, ePlayerNetID *player, unsigned seed)
        : gCycle(grid, pos, dir, player, false), random_(seed)
    {
    }

    bool Timestep(float t) override
    {
        bool result = gCycle::Timestep(t);
        if (!Alive())
            return result;
        eCoord d = Direction();
        int cell = static_cast<int>(std::floor((Position() * d) / kSpacing));
        bool crossed = d.x == lastDir_.x && d.y == lastDir_.y && cell != lastCell_;
        lastDir_ = d;
        lastCell_ = cell;
        if (crossed && random_() % 6 == 0)
            Turn(random_() % 2 ? 1 : -1);
        else if (GetMaxSpaceAhead(3) < 2.5f)
            Turn(side_ = -side_);
        return result;
    }

private:
    std::mt19937 random_;
    eCoord lastDir_;
    int lastCell_ = 0;
    int side_ = 1;
};

// Half the side of a field of that many walls, and the half side of its rim:
// 5 beyond the field, or rimHalf when that is further, rounded up to a
// multiple of the spacing.
float FieldHalf(int walls, float spacing)
{
    return std::ceil(std::sqrt(static_cast<float>(walls))) * spacing * 0.5f;
}
float FieldRim(int walls, float spacing, float rimHalf)
{
    return std::ceil(std::max(FieldHalf(walls, spacing) + 5, rimHalf) / spacing) * spacing;
}

// The centre of tile k of tiles x tiles fields, each reaching rim from its
// centre.
eCoord TileCentre(int k, int tiles, float rim)
{
    return eCoord(-tiles * rim + rim * (2 * (k / tiles) + 1), -tiles * rim + rim * (2 * (k % tiles) + 1));
}

// A square of rim around a field of short walls of nobody's, alternately
// along x and along y, on a square lattice; the lanes between them (the
// multiples of the spacing from the field's corner) are free. Returns half
// the field's side.
// The walls belong to the owner when one is given: laid long ago, behind
// its driven distance, they stand as long as it lives.
// The rim stands at FieldRim. With tiles > 1 there are tiles x
// tiles such fields side by side, each with its own square of rim, centred
// on multiples of the spacing, so that lanes and walls lie alike in each.
float BuildField(eGrid *grid, int walls, std::vector<tJUST_CONTROLLED_PTR<eWall>> &keep, float spacing,
                 gCycle *owner = nullptr, float rimHalf = 0, int tiles = 1)
{
    grid->Create();
    int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(walls))));
    float half = FieldHalf(walls, spacing);
    float rim = FieldRim(walls, spacing, rimHalf);

    // the rim: the lines between the tiles' corners, each piece drawn once
    auto corner = [&](int i, int j) { return eCoord(-tiles * rim + 2 * rim * i, -tiles * rim + 2 * rim * j); };
    auto drawRim = [&](eCoord from, eCoord to) {
        gWallRim *piece = new gWallRim(grid, 4);
        keep.push_back(piece);
        tJUST_CONTROLLED_PTR<ePoint> start(grid->Insert(from));
        grid->DrawLine(start, to, piece);
    };
    for (int i = 0; i <= tiles; ++i)
        for (int j = 0; j <= tiles; ++j)
        {
            if (i < tiles)
                drawRim(corner(i, j), corner(i + 1, j));
            if (j < tiles)
                drawRim(corner(i, j), corner(i, j + 1));
        }
    eWallRim::UpdateBounds();

    for (int ti = 0; ti < tiles; ++ti)
        for (int tj = 0; tj < tiles; ++tj)
        {
            eCoord centre = TileCentre(ti * tiles + tj, tiles, rim);
            int placed = 0;
            for (int i = 0; i < side && placed < walls; ++i)
                for (int j = 0; j < side && placed < walls; ++j, ++placed)
                {
                    eCoord c = centre + eCoord(-half + (i + 0.5f) * spacing, -half + (j + 0.5f) * spacing);
                    eCoord d = (i + j) % 2 ? eCoord(1.2f, 0) : eCoord(0, 1.2f);
                    eWall *w = new gPlayerWall(grid, owner, owner ? -10 : 0, owner ? -9 : 1, -10, -9);
                    keep.push_back(w);
                    tJUST_CONTROLLED_PTR<ePoint> start(grid->Insert(c - d));
                    grid->DrawLine(start, c + d, w);
                }
        }
    grid->SimplifyAll(100000);
    return half;
}

// A field of walls with cycles on it, built anew for every run: the
// field's walls belong to a cycle parked outside the game, so that they
// stand and the drivers steer round them (walls of nobody's are harmless).
// The cycles start on the lanes of a disc of 0.8 times startHalf (0: the
// field's half side); the rim stands at rimHalf when that is further out
// than the field's own. With tiles > 1 the arena is tiles x tiles such
// fields; the cycles fill them perField at a time (0: all on the first),
// each field's cycles starting as on a field of its own. Every run has new players, so that nothing a
// player learnt in one run (the timing of its turns) changes the next.
class RoundArena
{
public:
    RoundArena(int walls, int cycles, float startHalf = 0, float rimHalf = 0, int tiles = 1, int perField = 0)
        : walls_(walls), cycles_(cycles), startHalf_(startHalf), rimHalf_(rimHalf), tiles_(tiles),
          perField_(perField > 0 ? perField : cycles)
    {
    }
    ~RoundArena() { Clear(); }

    // the field as new, the cycles at their start at time 0
    void Start()
    {
        Clear();
        sn_SetNetStateRaw(nSTANDALONE);
        grid_ = new eGrid;
        grid_->Create();
        const float rim = FieldRim(walls_, kSpacing, rimHalf_);
        owner_ = new Parked(grid_, TileCentre(0, tiles_, rim), eCoord(1, 0));
        float half = BuildField(grid_, walls_, field_, kSpacing, owner_, rimHalf_, tiles_);
        owner_->FindCurrentFace();
        time_ = 0;
        for (int k = 0; k < cycles_; ++k)
            players_.emplace_back(new gAIPlayer());
        for (int k = 0; k < cycles_; ++k)
        {
            // cycle i of its tile starts and drives as cycle i of one field
            const int i = k % perField_;
            eCoord pos = TileCentre(k / perField_, tiles_, rim) +
                         SpreadStart(i, perField_, startHalf_ > 0 ? startHalf_ : half, kSpacing);
            RoundDriver *c = new RoundDriver(grid_, pos, i % 2 ? eCoord(1, 0) : eCoord(0, 1), players_[k], i + 1);
            drivers_.emplace_back(c);
            c->FindCurrentFace();
        }
    }

    // simulated seconds as the game loop runs them: the game's step of
    // the objects with the walls copied into the grid, then a
    // simplification pass, every frame
    void Run(float seconds)
    {
        const float fps = FramesPerSecond();
        for (int i = 0; i < seconds * fps; ++i)
        {
            time_ += 1 / fps;
            grid_->SimplifyAll(10);
            gGame::s_Timestep(grid_, time_, false);
        }
    }

    // what the cycles did since Start, added to the totals
    void Count()
    {
        for (const auto &d : drivers_)
        {
            turns_ += d->GetTurns();
            deaths_ += d->Alive() ? 0 : 1;
        }
        ++runs_;
    }

    double Turns() const { return runs_ ? static_cast<double>(turns_) / runs_ : 0; }
    double Deaths() const { return runs_ ? static_cast<double>(deaths_) / runs_ : 0; }
    int Edges() const { return grid_ ? grid_->NumEdges() : 0; }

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
        players_.clear();
        grid_ = nullptr;
        eWallRim::UpdateBounds();
    }

private:
    int walls_;
    int cycles_;
    float startHalf_;
    float rimHalf_;
    int tiles_;
    int perField_;
    tJUST_CONTROLLED_PTR<eGrid> grid_;
    std::vector<tJUST_CONTROLLED_PTR<eWall>> field_;
    std::vector<tJUST_CONTROLLED_PTR<gAIPlayer>> players_;
    std::vector<tJUST_CONTROLLED_PTR<RoundDriver>> drivers_;
    tJUST_CONTROLLED_PTR<Parked> owner_;
    float time_ = 0;
    long turns_ = 0, deaths_ = 0, runs_ = 0;
};

constexpr float kRoundSeconds = 5;

// Every iteration is the same five seconds from the same start, so that
// each costs the same however many run.
void BM_CycleRound(benchmark::State &state)
{
    const int cycles = static_cast<int>(state.range(0));
    RoundArena arena(static_cast<int>(state.range(1)), cycles, 0, 0, static_cast<int>(state.range(2)),
                     static_cast<int>(state.range(3)));
    for (auto _ : state)
    {
        state.PauseTiming();
        arena.Start();
        state.ResumeTiming();
        arena.Run(kRoundSeconds);
        state.PauseTiming();
        arena.Count();
        arena.Clear();
        state.ResumeTiming();
    }
    state.counters["turns"] = arena.Turns();
    state.counters["deaths"] = arena.Deaths();
    state.counters["death_share"] = arena.Deaths() / cycles;
}
// walls: per field; tiles: fields a side; per_field: cycles a field
BENCHMARK(BM_CycleRound)
    ->ArgNames({"cycles", "walls", "tiles", "per_field"})
    ->Args({32, 10000, 1, 32})
    ->Args({128, 10000, 1, 128})
    ->Args({32, 10000, 2, 32})
    ->Args({128, 10000, 2, 32})
    ->Unit(benchmark::kMillisecond);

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

// 32 cycles stepped as the game steps them for one simulated second, on a
// field of 10,000 walls against one of 1,000 of the same lattice inside the
// same rim: the cycles start in the same places near the middle, where both
// fields are alike, and stay inside the small field's walls for the second,
// so that they meet the same walls and make the same turns on both (the
// counters show it; a ray along a free lane reaches the rim on both). The counter "ratio" is the cost on the large field over that
// on the small one; each pair is run in turn, one field at a time.
void BM_CycleStepWalls(benchmark::State &state)
{
    // the large field's rim: 100 walls a side, 4 apart, and 5 beyond
    const float rim = 100 * kSpacing / 2 + 5;
    RoundArena small(1000, 32, 40, rim), large(10000, 32, 40, rim);
    double smallTime = 0, largeTime = 0;
    auto second = [](RoundArena &arena) {
        arena.Start();
        auto start = std::chrono::steady_clock::now();
        arena.Run(1);
        auto end = std::chrono::steady_clock::now();
        arena.Count();
        arena.Clear();
        return std::chrono::duration<double>(end - start).count();
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        smallTime += second(small);
        largeTime += second(large);
        state.ResumeTiming();
    }
    double n = static_cast<double>(state.iterations());
    state.counters["ms_per_second_1000"] = smallTime / n * 1e3;
    state.counters["ms_per_second_10000"] = largeTime / n * 1e3;
    state.counters["ratio"] = smallTime > 0 ? largeTime / smallTime : 0;
    state.counters["turns_1000"] = small.Turns();
    state.counters["turns_10000"] = large.Turns();
    state.counters["deaths_1000"] = small.Deaths();
    state.counters["deaths_10000"] = large.Deaths();
}
BENCHMARK(BM_CycleStepWalls)->Iterations(5)->Unit(benchmark::kMillisecond);

// Seconds of real time on the processor: the reference.
void BM_RealSeconds(benchmark::State &state)
{
    for (auto _ : state)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(state.range(0));
        unsigned long spins = 0;
        while (std::chrono::steady_clock::now() < end)
            benchmark::DoNotOptimize(++spins);
    }
}
BENCHMARK(BM_RealSeconds)->ArgName("seconds")->Arg(static_cast<int>(kRoundSeconds))->Iterations(1)->Unit(
    benchmark::kMillisecond);
} // namespace
