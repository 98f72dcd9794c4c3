// AI players as a round runs them: cycles with their own step (walls laid,
// collisions, deaths) on a walled arena, each driven by an AI player that thinks when it wants to.
//
// Thinking against driving: one simulated second of 8 AI cycles against
// the same cycles driven without thinking, making the very turns the AI
// made, at the same moments (recorded while the AI drove, played back in
// the reference), so that both sides do the same physics and the ratio is
// what the thinking adds (the counter "ratio"; the turns and deaths of
// both sides are shown and must agree).
//
// One thought in place: the cost of the thoughts the AI players have while
// they drive a second, each timed where it happens, per thought, with 128
// AI players against 8 on an arena of the same density (the counter
// "ratio").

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
#include "gGame.h"
#include "gPlayerWall.h"
#include "gWall.h"
#include "nNetwork.h"
#include "tDirectories.h"
#include "tLocale.h"

namespace
{
constexpr float kFps = 40;

float sg_benchNow = 0;
float BenchClock()
{
    return sg_benchNow;
}
float UnitScale()
{
    return 1;
}

// What an AI asked of its cycle: the turns of each of its calls, in order.
// A call is either a last thought right before a crash, made inside the
// cycle's step, or the AI's step after the frame's physics.
struct Call
{
    int frame;
    bool inStep;
    std::vector<int> turns;
};

// A cycle that records, while its AI drives, the turns the AI asks for;
// when it plays them back, its last thoughts before a crash make the
// recorded turns instead of thinking.
class Stepped : public gCycle
{
public:
    using gCycle::gCycle;

    bool DoTurn(int dir) override
    {
        if (open)
            open->turns.push_back(dir);
        return gCycle::DoTurn(dir);
    }

    void RightBeforeDeath(int tries) override
    {
        if (!playback)
        {
            calls.push_back(Call{frame, true, {}});
            Open(calls.back());
            gCycle::RightBeforeDeath(tries);
            open = nullptr;
            return;
        }
        if (calls.empty() || !calls.front().inStep || calls.front().frame != frame)
        {
            ++diverged;
            return;
        }
        Call call = calls.front();
        calls.pop_front();
        for (int dir : call.turns)
            Turn(dir);
    }

    void Open(Call &call) { open = &call; }
    void Close() { open = nullptr; }

    // the recorded AI's turns of this frame, after its physics
    void PlayAfterStep()
    {
        while (!calls.empty() && !calls.front().inStep && calls.front().frame == frame)
        {
            Call call = calls.front();
            calls.pop_front();
            for (int dir : call.turns)
                Turn(dir);
        }
    }

    std::deque<Call> calls;
    Call *open = nullptr;
    bool playback = false;
    int frame = 0;
    int diverged = 0;
};

enum class Drive
{
    Thinking, // the AI players think and drive
    Playback  // the cycles make the turns recorded while the AI drove
};

// A square arena with a rim and a cross of walls inside, 200 across for 8
// players and growing with their number so that the density stays the same;
// built anew for every run, so that no run leaves anything to the next.
class AIArena
{
public:
    explicit AIArena(int players) : scale_(std::sqrt(players / 8.0f))
    {
        // the players' texts resolve in the bundled languages
        tDirectories::SetData(VX_SOURCE_DIR "/data");
        tLocale::Load("languages.txt");
        sn_SetNetStateRaw(nSTANDALONE);
        se_SetGameTimeSource(&BenchClock);
        sg_SetAIThinkScale(&UnitScale);
        se_MakeGameTimer();

        for (int i = 0; i < gAICharacter::PROPERTIES; ++i)
            character_.properties[i] = 7;
        character_.properties[10] = 0; // start surviving
        character_.properties[11] = 0; // at once
        character_.properties[12] = 0;
        for (int k = 0; k < players; ++k)
        {
            gAIPlayer *ai = new gAIPlayer();
            ai->SetCharacter(&character_);
            players_.emplace_back(ai);
        }
    }

    ~AIArena()
    {
        Stop();
        players_.clear();
        se_KillGameTimer();
        sg_SetAIThinkScale(nullptr);
        se_SetGameTimeSource(nullptr);
    }

    // the arena as new, the cycles at their start at time 0; a playback
    // takes the turns the cycles recorded in the last thinking run
    void Start(Drive drive)
    {
        std::vector<std::deque<Call>> recorded;
        for (auto &c : cycles_)
            recorded.push_back(c->calls);
        Stop();
        drive_ = drive;
        sg_benchNow = 0;
        frame_ = 0;
        grid_ = new eGrid;
        grid_->Create();

        auto draw = [this](eCoord a, eCoord b, eWall *w) {
            walls_.push_back(w);
            tJUST_CONTROLLED_PTR<ePoint> start(grid_->Insert(a));
            grid_->DrawLine(start, b, w);
        };
        const float h = 100 * scale_;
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
            eCoord a(k % 2 ? 0 : -0.6f * h, k % 2 ? -0.6f * h : 0);
            if (k >= 2)
                a = -a;
            draw(a, a * 0.3f, new gPlayerWall(grid_, owner_, -10, -9, -10, -9));
        }
        owner_->FindCurrentFace();

        int n = static_cast<int>(players_.size());
        for (int k = 0; k < n; ++k)
        {
            // spread evenly over a disc (the golden angle), off the cross
            float a = k * 2.3999632f + 0.2f;
            float r = 0.75f * h * std::sqrt((k + 0.5f) / n);
            eCoord pos(r * std::cos(a), r * std::sin(a));
            if (std::fabs(pos.x) < 2)
                pos.x += pos.x < 0 ? -3 : 3;
            if (std::fabs(pos.y) < 2)
                pos.y += pos.y < 0 ? -3 : 3;
            eCoord dir = k % 2 ? eCoord(0, 1) : eCoord(1, 0);
            Stepped *c = new Stepped(grid_, pos, dir, players_[k], false);
            c->playback = drive == Drive::Playback;
            if (c->playback && k < static_cast<int>(recorded.size()))
                c->calls = recorded[k];
            cycles_.emplace_back(c);
            c->FindCurrentFace();
            players_[k]->ControlObject(c);
            players_[k]->NewObject();
        }
        thoughts_ = 0;
        thinking_ = 0;
    }

    // simulated seconds as the game loop runs them: every frame the
    // game's step of the objects with the walls copied into the grid, a
    // simplification pass, then the AI players think (each of their
    // thoughts timed where it happens), or the recorded turns are made
    void Run(float seconds)
    {
        for (int f = 0; f < seconds * kFps; ++f)
        {
            sg_benchNow += 1 / kFps;
            ++frame_;
            for (auto &c : cycles_)
                c->frame = frame_;
            gGame::s_Timestep(grid_, sg_benchNow, false);
            grid_->SimplifyAll(10);
            for (size_t i = 0; i < cycles_.size(); ++i)
            {
                Stepped *c = cycles_[i];
                if (drive_ == Drive::Playback)
                {
                    c->PlayAfterStep();
                    continue;
                }
                gAIPlayer *ai = players_[i];
                c->calls.push_back(Call{frame_, false, {}});
                c->Open(c->calls.back());
                float next = ai->NextTime();
                // processor time: a thought is short, and a busy machine
                // would add its waits to a clock on the wall. Reading that
                // clock is a system call; a run timed as a whole reads none,
                // as its playback does not.
                double start = timeThoughts_ ? ThreadSeconds() : 0;
                ai->Timestep(sg_benchNow);
                double end = timeThoughts_ ? ThreadSeconds() : 0;
                c->Close();
                if (ai->NextTime() != next)
                {
                    ++thoughts_;
                    thinking_ += end - start;
                }
            }
        }
    }

    // the arena's cycles, their turns and the calls whose playback went astray
    void Count(long &turns, long &deaths, long &diverged) const
    {
        for (const auto &c : cycles_)
        {
            turns += c->GetTurns();
            deaths += c->Alive() ? 0 : 1;
            diverged += c->diverged + static_cast<long>(drive_ == Drive::Playback ? c->calls.size() : 0);
        }
    }

    // whether each thought is timed where it happens
    void TimeThoughts(bool on) { timeThoughts_ = on; }
    long Thoughts() const { return thoughts_; }
    double ThinkingSeconds() const { return thinking_; }
    int Edges() const { return grid_ ? grid_->NumEdges() : 0; }

    void Stop()
    {
        if (!grid_)
            return;
        for (auto &ai : players_)
            ai->ClearObject();
        for (auto &c : cycles_)
            c->memory.Clear();
        gNetPlayerWall::Clear();
        eGameObject::DeleteAll(grid_);
        cycles_.clear();
        owner_ = nullptr;
        grid_->Clear();
        walls_.clear();
        grid_ = nullptr;
        eWallRim::UpdateBounds();
    }

private:
    float scale_;
    Drive drive_ = Drive::Thinking;
    bool timeThoughts_ = false;
    tJUST_CONTROLLED_PTR<eGrid> grid_;
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls_;
    tJUST_CONTROLLED_PTR<Parked> owner_;
    std::vector<tJUST_CONTROLLED_PTR<Stepped>> cycles_;
    std::vector<tJUST_CONTROLLED_PTR<gAIPlayer>> players_;
    gAICharacter character_;
    int frame_ = 0;
    long thoughts_ = 0;
    double thinking_ = 0;
};

// one run of the arena; the processor seconds it took
double TimedRun(AIArena &arena, Drive drive, float seconds)
{
    arena.Start(drive);
    double start = ThreadSeconds();
    arena.Run(seconds);
    return ThreadSeconds() - start;
}

void BM_AIAgainstPlayback(benchmark::State &state)
{
    AIArena arena(static_cast<int>(state.range(0)));
    double thinking = 0, playback = 0;
    long turns[2] = {0, 0}, diverged[2] = {0, 0}, deaths[2] = {0, 0};
    for (auto _ : state)
    {
        state.PauseTiming();
        thinking += TimedRun(arena, Drive::Thinking, 1);
        arena.Count(turns[0], deaths[0], diverged[0]);
        playback += TimedRun(arena, Drive::Playback, 1);
        arena.Count(turns[1], deaths[1], diverged[1]);
        state.ResumeTiming();
    }
    double n = static_cast<double>(state.iterations());
    state.counters["ms_thinking"] = thinking / n * 1e3;
    state.counters["ms_playback"] = playback / n * 1e3;
    state.counters["ratio"] = playback > 0 ? thinking / playback : 0;
    state.counters["turns_thinking"] = turns[0] / n;
    state.counters["turns_playback"] = turns[1] / n;
    state.counters["deaths_thinking"] = deaths[0] / n;
    state.counters["deaths_playback"] = deaths[1] / n;
    state.counters["diverged"] = diverged[1] / n;
}
BENCHMARK(BM_AIAgainstPlayback)->ArgName("players")->Arg(8)->Iterations(10)->Unit(benchmark::kMillisecond);

// the thoughts of a second's drive at 8 players and at many, in turn
void BM_AIThoughtInPlace(benchmark::State &state)
{
    AIArena few(8), many(static_cast<int>(state.range(0)));
    few.TimeThoughts(true);
    many.TimeThoughts(true);
    double fewTime = 0, manyTime = 0;
    long fewThoughts = 0, manyThoughts = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int k = 0; k < 2; ++k)
        {
            AIArena &arena = k ? many : few;
            arena.Start(Drive::Thinking);
            arena.Run(2);
            (k ? manyTime : fewTime) += arena.ThinkingSeconds();
            (k ? manyThoughts : fewThoughts) += arena.Thoughts();
            arena.Stop();
        }
        state.ResumeTiming();
    }
    double fewEach = fewThoughts ? fewTime / fewThoughts : 0;
    double manyEach = manyThoughts ? manyTime / manyThoughts : 0;
    double n = static_cast<double>(state.iterations());
    state.counters["us_per_thought_8"] = fewEach * 1e6;
    state.counters["us_per_thought_many"] = manyEach * 1e6;
    state.counters["ratio"] = fewEach > 0 ? manyEach / fewEach : 0;
    state.counters["thoughts_8"] = fewThoughts / n;
    state.counters["thoughts_many"] = manyThoughts / n;
}
BENCHMARK(BM_AIThoughtInPlace)->ArgName("players")->Arg(128)->Iterations(5)->Unit(benchmark::kMillisecond);
} // namespace
