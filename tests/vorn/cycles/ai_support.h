#ifndef VX_TESTS_VORN_CYCLES_AI_SUPPORT_H
#define VX_TESTS_VORN_CYCLES_AI_SUPPORT_H

// What the AI thinking tests share: cycles on an arena driven by AI players
// of characters the test writes, and a random source that yields what the
// test asks for.

#include <deque>
#include <vector>

#include "cycle_support.h"
#include "eTimer.h"
#include "gAICharacter.h"
#include "gAIPlayer.h"
#include "gAISensor.h"
#include "gCycleMemory.h"
#include "tRandom.h"

namespace
{
// Get() returns the values given, in turn, then the last one again.
class ScriptedRandom : public tRandomizer
{
public:
    explicit ScriptedRandom(std::vector<float> values) : tRandomizer(1000000), values_(std::move(values)) {}
    unsigned int GetRawRand() override
    {
        float v = values_.empty() ? 0 : values_[std::min(next_, values_.size() - 1)];
        ++next_;
        return static_cast<unsigned int>(v * 1000000 + 0.5f);
    }
    size_t Draws() const { return next_; }

private:
    std::vector<float> values_;
    size_t next_ = 0;
};

// sets the driven distance a cycle reports, as if it had driven that far
struct DistanceAccess : public TeamCycle
{
    using TeamCycle::distance;
};
void SetDistance(gCycle *c, float d)
{
    float gCycleMovement::*field = &DistanceAccess::distance;
    c->*field = d;
}

float UnitThinkScale()
{
    return 1;
}

class AIThinkTest : public CycleTest
{
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        sg_SetAIThinkScale(&UnitThinkScale);
        sg_ResetAIPathSearch();
    }
    void TearDown() override
    {
        for (auto &c : cycles_)
            c->memory.Clear();
        for (auto &ai : ais_)
            ai->ClearObject();
        CycleTest::TearDown();
        ais_.clear();
        sg_SetAIThinkScale(nullptr);
        sg_SetAIPathClock(nullptr);
        sg_ResetAIPathSearch();
    }

    // an AI player whose character has every property at value, with the
    // listed exceptions (property, value)
    gAIPlayer *AI(int value, std::vector<std::pair<int, int>> changes = {})
    {
        characters_.emplace_back();
        gAICharacter &c = characters_.back();
        for (int &p : c.properties)
            p = value;
        for (auto const &ch : changes)
            c.properties[ch.first] = ch.second;
        gAIPlayer *ai = new gAIPlayer();
        ais_.emplace_back(ai);
        ai->SetCharacter(&c);
        return ai;
    }
    // a cycle driven by the AI
    TeamCycle *Driven(gAIPlayer *ai, eCoord pos, eCoord dir = eCoord(1, 0))
    {
        TeamCycle *c = Cycle(pos, dir, ai);
        ai->ControlObject(c);
        ai->NewObject();
        return c;
    }

    // a path search that takes 0.1 s switches path search off
    void DisablePathSearch()
    {
        static double now;
        now = 0;
        sg_SetAIPathClock([] { return now += 0.1; });
        gAIPlayer *ai = AI(0);
        TeamCycle *me = Driven(ai, eCoord(-40, -40));
        ai->SetTarget(Cycle(eCoord(-40, -10)));
        ai->SetState(AI_STATE_PATH, 100);
        gAISensor f(me, me->Position(), me->Direction(), 1, 1, 1, 0);
        gAIPlayer::ThinkData data(f, f, f);
        float saved = TestClock();
        TestClock() = 20;
        ai->ThinkPath(data);
        TestClock() = saved;
        ASSERT_FALSE(sg_AIPathSearchEnabled());
        sg_SetAIPathClock(nullptr);
    }

    std::deque<gAICharacter> characters_;
    std::vector<tJUST_CONTROLLED_PTR<gAIPlayer>> ais_;
};
} // namespace

#endif
