// AI players: one simulated second (40 frames) of 8 cycles on a walled
// arena, each driven by an AI player that thinks when it wants to, against
// the same 8 cycles driven without thinking (a cycle that turns away from
// what is close ahead); and the cost of a single thought against that
// second of physics.

#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "cycle_field.h"
#include "eGameObject.h"
#include "eGrid.h"
#include "eTimer.h"
#include "gAICharacter.h"
#include "gAIPlayer.h"
#include "gCycle.h"
#include "gPlayerWall.h"
#include "gWall.h"
#include "nNetwork.h"
#include "tDirectories.h"
#include "tLocale.h"

namespace
{
constexpr float kFps = 40;
constexpr int kCycles = 8;

float sg_benchNow = 0;
float BenchClock()
{
    return sg_benchNow;
}
float UnitScale()
{
    return 1;
}

// a cycle whose crash reaches the arena's step, which counts it and drives
// on (the cycle's own core step would end the cycle, and a dead cycle
// costs nothing to think for)
class Stepped : public gCycle
{
public:
    using gCycle::gCycle;
    bool TimestepCore(float t, bool calculateAcceleration) override
    {
        return gCycleMovement::TimestepCore(t, calculateAcceleration);
    }
};

class AIArena
{
public:
    explicit AIArena(bool thinking) : thinking_(thinking)
    {
        // the players' texts resolve in the bundled languages
        tDirectories::SetData(VX_SOURCE_DIR "/data");
        tLocale::Load("languages.txt");
        sn_SetNetStateRaw(nSTANDALONE);
        se_SetGameTimeSource(&BenchClock);
        sg_SetAIThinkScale(&UnitScale);
        se_MakeGameTimer();
        grid_ = new eGrid;
        grid_->Create();

        // a square of rim, 200 across, with a cross of walls inside
        auto draw = [this](eCoord a, eCoord b, eWall *w) {
            walls_.push_back(w);
            tJUST_CONTROLLED_PTR<ePoint> start(grid_->Insert(a));
            grid_->DrawLine(start, b, w);
        };
        const float h = 100;
        eCoord corners[4] = {eCoord(-h, -h), eCoord(h, -h), eCoord(h, h), eCoord(-h, h)};
        for (int i = 0; i < 4; ++i)
            draw(corners[i], corners[(i + 1) % 4], new gWallRim(grid_, 4));
        eWallRim::UpdateBounds();
        // the cross belongs to a cycle parked outside the game: laid long
        // ago, behind its driven distance, the walls stand as long as it
        // lives (walls of nobody's are harmless, and nobody would steer
        // round them)
        owner_ = new Parked(grid_, eCoord(0, 0), eCoord(1, 0));
        for (int k = 0; k < 4; ++k)
        {
            eCoord a(k % 2 ? 0 : -60, k % 2 ? -60 : 0);
            if (k >= 2)
                a = -a;
            draw(a, a * 0.3f, new gPlayerWall(grid_, owner_, -10, -9, -10, -9));
        }
        owner_->FindCurrentFace();

        for (int i = 0; i < gAICharacter::PROPERTIES; ++i)
            character_.properties[i] = 7;
        character_.properties[10] = 0; // start surviving
        character_.properties[11] = 0; // at once
        character_.properties[12] = 0;
        for (int k = 0; k < kCycles; ++k)
        {
            gAIPlayer *ai = new gAIPlayer();
            ai->SetCharacter(&character_);
            players_.emplace_back(ai);
        }
    }

    void Start()
    {
        sg_benchNow = 0;
        for (int k = 0; k < kCycles; ++k)
        {
            float a = k * 2 * 3.14159265f / kCycles;
            eCoord pos(70 * std::cos(a), 70 * std::sin(a));
            eCoord dir = k % 2 ? eCoord(0, 1) : eCoord(1, 0);
            gCycle *c = new Stepped(grid_, pos, dir, players_[k], false);
            cycles_.emplace_back(c);
            c->AddToList();
            c->FindCurrentFace();
            players_[k]->ControlObject(c);
            players_[k]->NewObject();
        }
    }

    // one simulated second; a cycle that crashes goes on, so that every
    // second has the same cycles, and without an AI a cycle turns away from
    // a wall close ahead
    void Second()
    {
        turnSides_.resize(cycles_.size(), 1);
        for (int f = 0; f < kFps; ++f)
        {
            sg_benchNow += 1 / kFps;
            // the walls laid go into the grid as the game loop has them
            gNetPlayerWall::s_CopyIntoGrid();
            for (size_t i = 0; i < cycles_.size(); ++i)
            {
                gCycle *c = cycles_[i];
                try
                {
                    c->gCycleMovement::Timestep(sg_benchNow);
                }
                catch (gCycleDeath &)
                {
                    ++crashes_;
                    c->SetLastTime(sg_benchNow);
                    c->SetRubber(0);
                    c->Turn(1);
                }
                if (!thinking_ && c->GetMaxSpaceAhead(3) < 2.5f)
                    c->Turn(turnSides_[i] = -turnSides_[i]);
            }
            if (thinking_)
                for (auto &ai : players_)
                    ai->Timestep(sg_benchNow);
        }
    }

    float Thought() { return players_[0]->Think(); }
    int Crashes() const { return crashes_; }

    void Stop()
    {
        for (auto &ai : players_)
            ai->ClearObject();
        for (auto &c : cycles_)
            c->memory.Clear();
        // the parked owner outlives every second: what it remembered of
        // the cycles that met its walls would pile up from one iteration to
        // the next, so that a thought grows dearer with every iteration run
        owner_->memory.Clear();
        gNetPlayerWall::Clear();
        eGameObject::DeleteAll(grid_);
        cycles_.clear();
    }

    ~AIArena()
    {
        Stop();
        grid_->Clear();
        walls_.clear();
        players_.clear();
        owner_ = nullptr;
        eWallRim::UpdateBounds();
        se_KillGameTimer();
        sg_SetAIThinkScale(nullptr);
        se_SetGameTimeSource(nullptr);
    }

private:
    bool thinking_;
    tJUST_CONTROLLED_PTR<eGrid> grid_;
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls_;
    tJUST_CONTROLLED_PTR<Parked> owner_;
    std::vector<tJUST_CONTROLLED_PTR<gCycle>> cycles_;
    std::vector<int> turnSides_;
    std::vector<tJUST_CONTROLLED_PTR<gAIPlayer>> players_;
    gAICharacter character_;
    int crashes_ = 0;
};

void BM_EightCyclesSecond(benchmark::State &state)
{
    AIArena arena(state.range(0) != 0);
    for (auto _ : state)
    {
        state.PauseTiming();
        arena.Stop();
        arena.Start();
        state.ResumeTiming();
        arena.Second();
    }
    arena.Stop();
    // how often a cycle crashed (and went on) per simulated second
    state.counters["crashes"] = benchmark::Counter(arena.Crashes(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EightCyclesSecond)->ArgName("thinking")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AIThought(benchmark::State &state)
{
    AIArena arena(true);
    arena.Start();
    arena.Second();
    for (auto _ : state)
        benchmark::DoNotOptimize(arena.Thought());
}
BENCHMARK(BM_AIThought)->Unit(benchmark::kMicrosecond);
} // namespace
