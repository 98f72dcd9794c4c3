// Game object costs: one frame of the world (N objects moving among M walls,
// each casting one ray sensor ahead and followed by one wall of its own that
// is not in the grid yet, as cycles are), one path search across an arena of
// 10,000 walls, and one ray sensor cast that hits a wall against the same
// cast that passes it.

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "eGameObject.h"
#include "eGrid.h"
#include "ePath.h"
#include "eSensor.h"
#include "eWall.h"
#include "nNetwork.h"

namespace
{
constexpr float kFps = 40;

// A walls-blind runner: drives straight, turns back at the arena's edge,
// looks ahead with a sensor every step. Walls do not stop it, so the work
// per frame stays the same however long the benchmark runs.
class Runner : public eReferencableGameObject
{
public:
    Runner(eGrid *grid, eCoord pos, eCoord dir, float half)
        : eReferencableGameObject(grid, pos, dir, nullptr, false), half_(half)
    {
    }

    bool Timestep(float t) override
    {
        float dt = t - lastTime;
        eCoord next = pos + dir * (Speed() * dt);
        if (std::fabs(next.x) > half_ || std::fabs(next.y) > half_)
        {
            dir = dir * -1;
            next = pos + dir * (Speed() * dt);
        }
        eSensor ahead(this, pos, dir);
        ahead.detect(10);
        benchmark::DoNotOptimize(ahead.HitDistance());
        Move(next, lastTime, t, true);
        return false;
    }

    float half_;
};

// An arena of about m short walls on a square lattice inside a rim.
class Arena
{
public:
    Arena(int walls, int objects, bool trails = true)
    {
        sn_SetNetStateRaw(nSTANDALONE);
        grid_ = new eGrid;
        grid_->Create();

        int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(walls))));
        const float spacing = 4;
        half_ = side * spacing * 0.5f;

        // the rim
        eCoord corners[4] = {eCoord(-half_ - 5, -half_ - 5), eCoord(half_ + 5, -half_ - 5),
                             eCoord(half_ + 5, half_ + 5), eCoord(-half_ - 5, half_ + 5)};
        tJUST_CONTROLLED_PTR<ePoint> p(grid_->Insert(corners[0]));
        for (int i = 1; i <= 4; ++i)
        {
            eWallRim *rim = new eWallRim(grid_, false, 4);
            walls_.push_back(rim);
            p = grid_->DrawLine(p, corners[i % 4], rim);
        }
        eWallRim::UpdateBounds();

        // short walls, alternately horizontal and vertical
        int placed = 0;
        for (int i = 0; i < side && placed < walls; ++i)
            for (int j = 0; j < side && placed < walls; ++j, ++placed)
            {
                eCoord c(-half_ + (i + 0.5f) * spacing, -half_ + (j + 0.5f) * spacing);
                eCoord d = (i + j) % 2 ? eCoord(1.2f, 0) : eCoord(0, 1.2f);
                eWall *w = new eWall(grid_);
                walls_.push_back(w);
                tJUST_CONTROLLED_PTR<ePoint> start(grid_->Insert(c - d));
                grid_->DrawLine(start, c + d, w);
            }
        grid_->SimplifyAll(100000);

        // the runners, each with a wall of its own outside the grid
        for (int k = 0; k < objects; ++k)
        {
            float a = k * 2.3999632f; // golden angle: spread evenly
            float r = half_ * 0.8f * std::sqrt((k + 0.5f) / objects);
            eCoord pos(r * std::cos(a), r * std::sin(a));
            eCoord dir = k % 2 ? eCoord(1, 0) : eCoord(0, 1);
            Runner *o = new Runner(grid_, pos, dir, half_);
            o->AddToList();
            if (!trails)
                continue;
            eWall *trail = new eWall(grid_);
            walls_.push_back(trail);
            trails_.push_back(new eTempEdge(pos - dir * 3 + eCoord(0.3f, 0.3f), pos + eCoord(0.3f, 0.3f), trail));
            trail->Remove();
        }
    }

    ~Arena()
    {
        eGameObject::DeleteAll(grid_);
        trails_.clear();
        grid_->Clear();
        walls_.clear();
        eWallRim::UpdateBounds();
    }

    void Frame()
    {
        time_ += 1 / kFps;
        eGameObject::s_TimestepRegular(grid_, time_, static_cast<int>(kFps), 2);
    }

    eGrid *Grid() const { return grid_; }
    float Half() const { return half_; }

private:
    tJUST_CONTROLLED_PTR<eGrid> grid_;
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls_;
    std::vector<tJUST_CONTROLLED_PTR<eTempEdge>> trails_;
    float half_ = 0;
    float time_ = 0;
};

void BM_ObjectsFrame(benchmark::State &state)
{
    Arena arena(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)), state.range(2) != 0);
    for (auto _ : state)
        arena.Frame();
    state.counters["faces"] = arena.Grid()->NumFaces();
    state.counters["outside_walls"] = arena.Grid()->WallsNotYetInserted().Len();
}
// third argument 0: no walls outside the grid, so no object's move depends
// on how many others there are
BENCHMARK(BM_ObjectsFrame)
    ->ArgNames({"objects", "walls", "trails"})
    ->ArgsProduct({{16, 64, 128}, {1000, 10000}, {1, 0}})
    ->Iterations(400) // the same 10 seconds of game time in every run
    ->Unit(benchmark::kMicrosecond);

void BM_PathSearch(benchmark::State &state)
{
    Arena arena(10000, 0);
    eGrid *grid = arena.Grid();
    float h = arena.Half() - 1;
    eCoord from(-h, -h), to(h, h);
    eStackGameObject seeker(grid, from, eCoord(1, 0));
    eFace *fromFace = grid->FindSurroundingFace(from);
    eFace *toFace = grid->FindSurroundingFace(to);
    ePath path;
    for (auto _ : state)
    {
        eHalfEdge::FindPath(from, fromFace, to, toFace, &seeker, path);
        benchmark::DoNotOptimize(path.Len());
    }
    state.counters["waypoints"] = path.Len();
}
BENCHMARK(BM_PathSearch)->Unit(benchmark::kMillisecond);

// Looks ahead through walls it may declare harmless.
class Looker : public eReferencableGameObject
{
public:
    Looker(eGrid *grid, eCoord pos) : eReferencableGameObject(grid, pos, eCoord(1, 0), nullptr, false) {}
    bool EdgeIsDangerous(const eWall *wall, float, float) const override { return dangerous && wall; }
    bool dangerous = true;
};

// The same ray through the same faces, crossing a wall 5 units ahead; the
// argument says whether the owner finds the wall dangerous (the cast stops
// there) or not (the cast runs on to its range of 6). A hit should cost no
// more than the walk up to it.
void BM_SensorCast(benchmark::State &state)
{
    Arena arena(100, 0);
    eGrid *grid = arena.Grid();
    eCoord from(-arena.Half() + 0.5f, 0.3f);
    eWall *wall = new eWall(grid);
    tJUST_CONTROLLED_PTR<eWall> keep(wall);
    tJUST_CONTROLLED_PTR<ePoint> start(grid->Insert(from + eCoord(5, -0.2f)));
    grid->DrawLine(start, from + eCoord(5, 0.2f), wall);
    Looker *owner = new Looker(grid, from);
    owner->AddToList();
    owner->FindCurrentFace();
    owner->dangerous = state.range(0) != 0;
    for (auto _ : state)
    {
        eSensor ray(owner, from, eCoord(1, 0));
        ray.detect(6);
        benchmark::DoNotOptimize(ray.HitDistance());
    }
    eSensor ray(owner, from, eCoord(1, 0));
    ray.detect(6);
    state.counters["hit"] = ray.HitDistance() < 6;
}
BENCHMARK(BM_SensorCast)->ArgName("hit")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
} // namespace
