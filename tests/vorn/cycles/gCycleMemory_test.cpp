// What cycles remember of the walls they met, and the walk along those
// memories that finds closed loops of walls and trapped cycles.

#include <gtest/gtest.h>

#include "ai_support.h"

namespace
{
class CycleMemoryTest : public AIThinkTest
{
};

TEST_F(CycleMemoryTest, ANewEntryHoldsNoMeetingAndIsFoundAgain)
{
    TeamCycle *a = Cycle(eCoord(0, 0));
    TeamCycle *b = Cycle(eCoord(10, 0));
    gCycleMemoryEntry *e = a->memory.Remember(b);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Other(), b);
    EXPECT_EQ(e->listIndex, 0);
    EXPECT_EQ(e->memory, &a->memory);
    for (int side = 0; side < 2; ++side)
    {
        EXPECT_EQ(e->Latest(side).distance, -1e30f);
        EXPECT_EQ(e->Earliest(side).distance, 1e30f);
        EXPECT_EQ(e->Latest(side).otherSide, -100);
        EXPECT_EQ(e->Earliest(side).otherDistance, 0);
    }
    EXPECT_EQ(a->memory.Remember(b), e);
    EXPECT_EQ(a->memory.Len(), 1);
    EXPECT_EQ(a->memory(0), e);
    // a null cycle is none of the living ones
    EXPECT_NE(a->memory.Remember(nullptr), e);
    EXPECT_EQ(a->memory.Len(), 2);
    a->memory.Clear();
    EXPECT_EQ(a->memory.Len(), 0);
    EXPECT_FALSE(a->memory.Latest(0));
    EXPECT_FALSE(a->memory.Earliest(1));
}

TEST_F(CycleMemoryTest, NotesKeepTheEarliestAndTheLatestMeetingPerSide)
{
    TeamCycle *a = Cycle(eCoord(0, 0));
    TeamCycle *b = Cycle(eCoord(10, 0));
    gCycleMemoryEntry *e = a->memory.Remember(b);
    struct
    {
        int side;
        float distance;
        float latest0, earliest0, latest1, earliest1;
    } const steps[] = {
        {0, 5, 5, 5, -1e30f, 1e30f},
        {0, 3, 5, 3, -1e30f, 1e30f},
        {0, 4, 5, 3, -1e30f, 1e30f},
        {1, 8, 5, 3, 8, 8},
        {0, 9, 9, 3, 8, 8},
    };
    for (auto const &s : steps)
    {
        e->Note(s.side, gCycleMemoryRecord{s.distance, 2 * s.distance, 1, 0});
        EXPECT_EQ(e->Latest(0).distance, s.latest0) << s.distance;
        EXPECT_EQ(e->Earliest(0).distance, s.earliest0) << s.distance;
        EXPECT_EQ(e->Latest(1).distance, s.latest1) << s.distance;
        EXPECT_EQ(e->Earliest(1).distance, s.earliest1) << s.distance;
    }
    EXPECT_EQ(e->Latest(0).otherDistance, 18);
    EXPECT_EQ(e->Earliest(0).otherDistance, 6);
}

TEST_F(CycleMemoryTest, LatestAndEarliestPreferLivingCyclesAndTheLastListedOnTies)
{
    TeamCycle *me = Cycle(eCoord(0, 0));
    TeamCycle *b = Cycle(eCoord(10, 0));
    TeamCycle *c = Cycle(eCoord(20, 0));
    TeamCycle *dead = Cycle(eCoord(30, 0));
    me->memory.Remember(b)->Note(0, gCycleMemoryRecord{10, 0, 0, 0});
    me->memory.Remember(c)->Note(0, gCycleMemoryRecord{10, 0, 0, 0});
    me->memory.Remember(dead)->Note(0, gCycleMemoryRecord{50, 0, 0, 0});
    dead->Kill();
    // the last listed is taken first; an equal or a dead one does not replace it
    EXPECT_EQ(me->memory.Latest(0)->Other(), dead);
    EXPECT_EQ(me->memory.Earliest(0)->Other(), c);
    me->memory.Remember(b)->Note(0, gCycleMemoryRecord{60, 0, 0, 0});
    EXPECT_EQ(me->memory.Latest(0)->Other(), b);
    me->memory.Remember(b)->Note(0, gCycleMemoryRecord{1, 0, 0, 0});
    EXPECT_EQ(me->memory.Earliest(0)->Other(), b);
}

TEST_F(CycleMemoryTest, AnEmptyMemoryClosesNoLoop)
{
    TeamCycle *a = Cycle(eCoord(0, 0));
    std::vector<gCycle *> cycles;
    int winding = 7;
    EXPECT_FALSE(CheckLoop(a, a, a->GetDistance(), 1, 0, cycles, winding, a->GetDistance() - 1));
    EXPECT_EQ(winding, 0);
    // it went around its own head once before giving up
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(cycles[0], a);
    EXPECT_FALSE(IsTrapped(a, nullptr));
    EXPECT_FALSE(CheckLoop(a, nullptr, 0, 1, 1, cycles, winding, 0));
}

// Cycle a at driven distance 100 met b's wall on its right (at a's 95,
// b's 30, b's side 0); b met a's wall on its left at b's 60, a's
// meetDistance, a's side 0. Walking backward from a's head on its right
// leads to b, forward along b to a's wall again.
TEST_F(CycleMemoryTest, TwoWallsCloseALoopAroundTheCycle)
{
    struct
    {
        const char *what;
        float meetDistance; // where b's meeting lies along a's wall
        int windingAB, windingBA;
        bool bIsOther;
        bool closed;
        int winding;
        bool trapped;
    } const cases[] = {
        {"closed, winding -4", 99.5f, 0, 0, false, true, -4, true},
        {"closed, a wide winding", 99.5f, -1, -1, false, true, -6, true},
        {"closed but winding -2 only", 99.5f, 1, 1, false, true, -2, false},
        {"meets a's wall before the close distance", 50, 0, 0, false, false, 0, false},
        {"the other cycle is not around its head", 99.5f, 0, 0, true, true, -4, true},
    };
    for (auto const &k : cases)
    {
        TeamCycle *a = Cycle(eCoord(0, 0));
        TeamCycle *b = Cycle(eCoord(50, 50));
        a->memory.Clear();
        b->memory.Clear();
        SetDistance(a, 100);
        a->memory.Remember(b)->Note(1, gCycleMemoryRecord{95, 30, 0, k.windingAB});
        b->memory.Remember(a)->Note(0, gCycleMemoryRecord{60, k.meetDistance, 0, k.windingBA});

        std::vector<gCycle *> cycles;
        int winding = 0;
        bool closed = CheckLoop(a, a, 100, 1, 0, cycles, winding, 99);
        EXPECT_EQ(closed, k.closed) << k.what;
        EXPECT_EQ(winding, k.winding) << k.what;
        EXPECT_EQ(IsTrapped(a, k.bIsOther ? b : nullptr), k.trapped) << k.what;
    }
}

TEST_F(CycleMemoryTest, ALoopAroundTheOtherCyclesHeadDoesNotTrapAgainstIt)
{
    // b's wall has no meeting beyond where a met it: the walk goes round
    // b's head and comes back along its other side to a's wall
    TeamCycle *a = Cycle(eCoord(0, 0));
    TeamCycle *b = Cycle(eCoord(50, 50));
    SetDistance(a, 100);
    SetDistance(b, 40);
    a->memory.Remember(b)->Note(1, gCycleMemoryRecord{95, 30, 0, 0});
    // after turning around b's head the walk runs backward on b's side 1
    b->memory.Remember(a)->Note(1, gCycleMemoryRecord{20, 99.5f, 0, -2});
    std::vector<gCycle *> cycles;
    int winding = 0;
    EXPECT_TRUE(CheckLoop(a, a, 100, 1, 0, cycles, winding, 99));
    EXPECT_EQ(std::count(cycles.begin(), cycles.end(), b), 1);
    EXPECT_EQ(winding, -4);
    EXPECT_TRUE(IsTrapped(a, nullptr));
    EXPECT_FALSE(IsTrapped(a, b));
}
} // namespace
