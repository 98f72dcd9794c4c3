// How AI players think: the random source of a thought, state changes and
// the trace side, the reaction to being blocked, the thinking times, the
// sensors, the timed path search, the emergency check and the last moment.

#include <gtest/gtest.h>

#include <stdexcept>

#include "ai_support.h"
#include "tools/test_support.h"

namespace
{
class AIThink : public AIThinkTest
{
};

// A gRandomController makes its source the current one for its lifetime, and its destructor puts
// the previous one back. Random() therefore answers 0.25, then 0.75 inside the nested scope, then
// 0.25 again, and the differing values tell which source was asked.
TEST_F(AIThink, RandomDrawsComeFromTheInnermostScopeRestoredOnThrow)
{
    ScriptedRandom outer({0.25f}), inner({0.75f});
    {
        gRandomController a(outer);
        EXPECT_FLOAT_EQ(gAIPlayer::Random(), 0.25f);
        try
        {
            // The inner scope has to live inside the try block: the throw unwinds the stack and
            // destroys it before the handler is entered, so the restoring rests on the destructor
            // and not on reaching the end of the block.
            gRandomController b(inner);
            EXPECT_FLOAT_EQ(gAIPlayer::Random(), 0.75f);
            throw std::runtime_error("thought failed");
        }
        catch (std::runtime_error &)
        {
        }
        EXPECT_FLOAT_EQ(gAIPlayer::Random(), 0.25f);
    }
    // With the outermost scope gone no source may stay behind, since the static pointer would
    // otherwise point at a local object that no longer exists.
    EXPECT_EQ(gRandomController::random_, nullptr);
}

TEST_F(AIThink, SwitchToABetterLikedStateHappensWithItsLikingAsProbability)
{
    struct
    {
        const char *what;
        gAI_STATE from;
        gAI_STATE to;
        int trace, combat, path; // properties 3, 4, 5
        // With the path search off, the liking of 9 for the path state has no effect: that row
        // switches without a draw, while the same liking with the search on costs a draw and loses
        // it with 0.95 against 0.9.
        bool pathEnabled;
        float draw;
        bool switched;
        // The number of values taken from the source matters as much as the outcome, because an
        // additional draw would shift the values that later decisions of the same thought receive.
        int draws;
    } const cases[] = {
        {"survive to trace, trace liked 5: no draw", AI_STATE_SURVIVE, AI_STATE_TRACE, 5, 0, 0, true, 0.99f, true, 0},
        {"survive to trace, trace liked 7, low draw", AI_STATE_SURVIVE, AI_STATE_TRACE, 7, 0, 0, true, 0.69f, true, 1},
        {"survive to trace, trace liked 7, high draw", AI_STATE_SURVIVE, AI_STATE_TRACE, 7, 0, 0, true, 0.71f, false, 1},
        {"trace to survive, always liked 10", AI_STATE_TRACE, AI_STATE_SURVIVE, 3, 0, 0, true, 0.99f, true, 1},
        {"trace to path, path disabled", AI_STATE_TRACE, AI_STATE_PATH, 3, 0, 9, false, 0.99f, true, 0},
        {"trace to path, path liked 9", AI_STATE_TRACE, AI_STATE_PATH, 3, 0, 9, true, 0.95f, false, 1},
        {"path to combat, both 4", AI_STATE_PATH, AI_STATE_CLOSE_COMBAT, 0, 4, 4, true, 0.99f, true, 0},
    };
    // k has to stay a reference in the loops of these tests. Several of them compute &k - cases as
    // the row number, which would be meaningless for a copy.
    for (auto const &k : cases)
    {
        if (!k.pathEnabled)
            DisablePathSearch();
        gAIPlayer *ai = AI(0, {{3, k.trace}, {4, k.combat}, {5, k.path}});
        TestClock() = 3;
        ai->SetState(k.from, 0);
        // The source is put in place after the AI is made and its first state is set, so that
        // Draws() counts the draws of SwitchToState alone.
        ScriptedRandom r({k.draw});
        gRandomController scope(r);
        ai->SwitchToState(k.to, 2);
        EXPECT_EQ(ai->State() == k.to, k.switched) << k.what;
        if (k.switched)
        {
            // The second argument of SwitchToState is a duration and not a point in time: at clock
            // 3 with 2 seconds the lock ends at 5.
            EXPECT_FLOAT_EQ(ai->StateLockedUntil(), 5) << k.what;
        }
        EXPECT_EQ(static_cast<int>(r.Draws()), k.draws) << k.what;
        // Whether the path search is enabled is kept outside the AI, so a row that disables it
        // would carry over. The row after the disabled one needs the search on to make its draw.
        sg_ResetAIPathSearch();
    }
}
} // namespace

namespace
{
// The steps build on one another with a single AI, so their order matters. The wish goes 0 + (2 -
// 0 + 1) = 3, then 3 - 1 = 2, then 2 - (4 + 1) = -3, which changes sign and is set to the full
// -10. From there it goes to -10 + 1 = -9, then -9 + 21 = 12, which is clamped to 10.
TEST_F(AIThink, TheTraceSideFollowsTheAccumulatedWish)
{
    struct
    {
        const char *what;
        float now;
        int side;
        // The side followed can differ from the side just asked for: one call to the left at the
        // same moment takes the wish from 3 to 2, which is still positive, so the AI keeps to the
        // right.
        int followSide;
        float wish;
    } const steps[] = {
        // (now - last change + 1) weighs each call
        {"right, after 2 s", 2, 1, 1, 3},
        {"left, at once", 2, -1, 1, 2},
        {"left, 4 s later: the wish flips to the full left", 6, -1, -1, -10},
        {"right, at once", 6, 1, -1, -9},
        {"right, 20 s later: flips and is clamped", 26, 1, 1, 10},
    };
    gAIPlayer *ai = AI(5);
    for (auto const &s : steps)
    {
        TestClock() = s.now;
        ai->SetTraceSide(s.side);
        EXPECT_EQ(ai->FollowSide(), s.followSide) << s.what;
        EXPECT_FLOAT_EQ(ai->FollowSideWish(), s.wish) << s.what;
        // The time is renewed by each call, also when the side followed stays the same. The weight
        // of a call thus counts from the previous call and not from the last flip.
        EXPECT_FLOAT_EQ(ai->FollowSideChangedAt(), s.now) << s.what;
    }
}

// In the remembered rows the winding equals -(aDir + bDir), or differs from it by 4, a full turn
// on a grid of four directions. Two left sides (-1, -1) need 2 and two right sides need -2, and -6
// counts like -2. The odd windings and those off by 2 leave both memories empty.
TEST_F(AIThink, MeetingAWallIsRememberedOnlyForTheRightWindings)
{
    struct
    {
        int winding, aDir, bDir;
        bool remembered;
    } const cases[] = {
        {2, -1, -1, true}, {0, 1, -1, true}, {0, -1, 1, true}, {-2, 1, 1, true}, {-6, 1, 1, true},
        {0, -1, -1, false}, {2, 1, -1, false}, {1, -1, -1, false}, {-1, 1, 1, false},
    };
    for (auto const &k : cases)
    {
        TeamCycle *a = Cycle(eCoord(0, 0));
        TeamCycle *b = Cycle(eCoord(0, 10));
        // The driven distance of a is read from the cycle itself, while that of b is handed to
        // CycleBlocksWay as 17. The different numbers show up any mix-up between the two records.
        SetDistance(a, 40);
        gAIPlayer::CycleBlocksWay(a, b, k.aDir, k.bDir, 17, k.winding);
        std::string what = std::to_string(k.winding) + " " + std::to_string(k.aDir) + " " + std::to_string(k.bDir);
        // These have to be ASSERTs: the checks below read memory(0), which must not be touched
        // while the memory is empty.
        ASSERT_EQ(a->memory.Len(), k.remembered ? 1 : 0) << what;
        ASSERT_EQ(b->memory.Len(), k.remembered ? 1 : 0) << what;
        if (!k.remembered)
            continue;
        // Directions are -1 for left and 1 for right, while the memory indexes its sides with 0
        // for left and 1 for right.
        int aSide = k.aDir < 1 ? 0 : 1;
        int bSide = k.bDir > 0 ? 1 : 0;
        const gCycleMemoryRecord &ra = a->memory(0)->Latest(aSide);
        EXPECT_EQ(a->memory(0)->Other(), b);
        EXPECT_EQ(ra.distance, 40) << what;
        EXPECT_EQ(ra.otherDistance, 17) << what;
        EXPECT_EQ(ra.otherSide, bSide) << what;
        EXPECT_EQ(ra.winding, k.winding) << what;
        // The record of b is the mirror image of that of a: the two distances and the two sides
        // change places and the winding changes its sign. So 40 and 17 become 17 and 40, and a
        // winding of 2 becomes -2.
        const gCycleMemoryRecord &rb = b->memory(0)->Earliest(bSide);
        EXPECT_EQ(b->memory(0)->Other(), a);
        EXPECT_EQ(rb.distance, 17) << what;
        EXPECT_EQ(rb.otherDistance, 40) << what;
        EXPECT_EQ(rb.otherSide, aSide) << what;
        EXPECT_EQ(rb.winding, -k.winding) << what;
    }
}

// Beyond the memory, a meeting can set both drivers hunting each other. The blocked one, b, needs
// property 9 above 5 and the blocker, a, needs it above 0, independently of each other. Neither
// reacts to a team mate or when both directions are equal, though the meeting is still remembered
// in both cases.
TEST_F(AIThink, BeingBlockedMakesAIPlayersTraceAndHunt)
{
    struct
    {
        const char *what;
        int blockedReaction, blockerReaction; // property 9 of b's and a's AI
        bool sameTeam;
        int aDir, bDir;
        gAI_STATE bState, aState;
        bool bHunts, aHunts;
    } const cases[] = {
        {"both react", 6, 1, false, -1, 1, AI_STATE_TRACE, AI_STATE_TRACE, true, true},
        {"the blocked one only above 5", 5, 1, false, -1, 1, AI_STATE_SURVIVE, AI_STATE_TRACE, false, true},
        {"the blocker only above 0", 6, 0, false, -1, 1, AI_STATE_TRACE, AI_STATE_SURVIVE, true, false},
        {"team mates only remember", 10, 10, true, -1, 1, AI_STATE_SURVIVE, AI_STATE_SURVIVE, false, false},
        {"parallel ways do not count", 10, 10, false, 1, 1, AI_STATE_SURVIVE, AI_STATE_SURVIVE, false, false},
    };
    for (auto const &k : cases)
    {
        TestClock() = 20;
        gAIPlayer *aiA = AI(10, {{9, k.blockerReaction}});
        gAIPlayer *aiB = AI(10, {{9, k.blockedReaction}});
        TeamCycle *a = Driven(aiA, eCoord(0, 0));
        TeamCycle *b = Driven(aiB, eCoord(0, 10));
        // The row with equal teams differs from the first also in its reactions of 10 on both
        // sides, so that a missing hunt can come from the team alone and not from a low property.
        a->team = FakeTeam(0);
        b->team = FakeTeam(k.sameTeam ? 0 : 1);
        // The distances are the present ones: 40 for a and 30 for b. The call below places the
        // meeting at 20 on b's wall, so b has driven 10 further since, and this 10 enters both
        // lock times.
        SetDistance(a, 40);
        SetDistance(b, 30);
        aiA->SetState(AI_STATE_SURVIVE, 0);
        aiB->SetState(AI_STATE_SURVIVE, 0);
        // winding chosen so that the meeting counts
        int winding = 2 - 2 * (k.aDir > 0) - 2 * (k.bDir > 0);
        // With directions -1 and 1 the winding comes to 2 - 0 - 2 = 0, and with 1 and 1 to 2 - 2 -
        // 2 = -2. Both pass the winding rule, so the parallel row is turned down for its
        // directions and not for its winding.
        gAIPlayer::CycleBlocksWay(a, b, k.aDir, k.bDir, 20, winding);
        EXPECT_EQ(a->memory.Len(), 1) << k.what;
        EXPECT_EQ(aiB->State(), k.bState) << k.what;
        EXPECT_EQ(aiA->State(), k.aState) << k.what;
        EXPECT_EQ(aiB->Target() == a, k.bHunts) << k.what;
        EXPECT_EQ(aiA->Target() == b, k.aHunts) << k.what;
        // The times are checked just for an AI that hunts, since one that did not react keeps the
        // lock of 0 it was given above.
        if (k.aHunts)
        {
            // 10 + (30 - 20) * 4 / speed
            EXPECT_FLOAT_EQ(aiA->StateLockedUntil(), 20 + 10 + 40 / a->Speed()) << k.what;
            EXPECT_EQ(aiA->FollowSide(), -1) << k.what; // it met the wall on its left
        }
        if (k.bHunts)
        {
            // equal speeds: the blocked one keeps the blocker on the other side
            EXPECT_FLOAT_EQ(aiB->StateLockedUntil(), 20 + 10 / (a->Speed() + b->Speed()) + 10) << k.what;
            EXPECT_EQ(aiB->FollowSide(), 1) << k.what;
        }
        a->team = b->team = nullptr;
    }
}

// The parts run one after the other on one AI, and SetThinking sets the time of the last thought,
// the time of the next one and the concentration anew before most of them. A next time that stays
// as it was set is the sign that no thought took place.
TEST_F(AIThink, ThinkingTimesAndConcentration)
{
    gAIPlayer *ai = AI(5, {{0, 0}, {11, 0}});
    TeamCycle *me = Driven(ai, eCoord(0, 0));
    TestClock() = 1;
    // The cycle has been simulated up to 1 but the step below asks for 2. Thinking then would
    // judge a position that is out of date.
    me->SetLastTime(1);

    // a cycle not yet simulated up to the time: nothing happens
    ai->SetThinking(0, 0, 1);
    ai->Timestep(2);
    EXPECT_FLOAT_EQ(ai->NextTime(), 0);
    EXPECT_FLOAT_EQ(ai->Concentration(), 1);

    // with no concentration the next thought comes 0.6 s later at the earliest
    ai->SetThinking(1, 0.5f, 0);
    ai->Timestep(1);
    EXPECT_GE(ai->NextTime(), 0.5f + 0.6f - 1e-6f);

    // concentration relaxes towards 4 (property 0 + 1) in 25 s
    ai->SetThinking(0, 1000, 1);
    me->SetLastTime(25);
    ai->Timestep(25);
    // The step over 25 s is weighed with 25 / 25 = 1, which gives (4 * 1 + 1) / (1 + 1) = 2.5.
    // This is one implicit step of the relaxation and not an exponential, so two shorter steps
    // would not give the same number.
    EXPECT_FLOAT_EQ(ai->Concentration(), (4 * 1 + 1) / 2.0f);
    EXPECT_FLOAT_EQ(ai->NextTime(), 1000);

    // a dead cycle does not think
    me->Kill();
    // Think() itself answers 100 for a dead cycle, and Timestep leaves the next time alone,
    // although with 0 it is long overdue.
    EXPECT_EQ(ai->Think(), 100);
    ai->SetThinking(25, 0, 1);
    ai->Timestep(25);
    EXPECT_FLOAT_EQ(ai->NextTime(), 0);
}

// The cycle is simulated up to 3 and the thought is due, so the missing character is what holds it
// back. EmergencySurvive is also called directly, because it has to cope with the missing
// character on its own and answer false.
TEST_F(AIThink, WithoutACharacterAnAIDoesNotThink)
{
    gAIPlayer *ai = AI(5);
    TeamCycle *me = Driven(ai, eCoord(0, 0));
    ai->SetCharacter(nullptr);
    me->SetLastTime(3);
    ai->SetThinking(0, 0, 1);
    ai->Timestep(3);
    EXPECT_FLOAT_EQ(ai->NextTime(), 0);
    gAISensor f(me, me->Position(), me->Direction(), 1, 1, 1, 0);
    gAIPlayer::ThinkData data(f, f, f);
    EXPECT_FALSE(ai->EmergencySurvive(data, 0, 0));
}

// The thought installs the AI's own source and hands the current one back afterwards. No value is
// taken from the shared source, and the pointer is back on the outer scope at the end, so other
// users of the shared source get the same sequence whether or not an AI thinks.
TEST_F(AIThink, AThoughtDrawsOnlyFromTheAIsOwnRandomizer)
{
    ScriptedRandom shared({0.5f});
    // a surviving AI whose state is locked thinks again in 0.5 s
    gAIPlayer *ai = AI(10, {{10, 0}, {11, 0}});
    TeamCycle *me = Driven(ai, eCoord(0, 0));
    Rim(eCoord(30, -50), eCoord(30, 50));
    me->SetLastTime(1);
    ai->SetThinking(0, 0, 5);
    gRandomController outer(shared);
    ai->Timestep(1);
    EXPECT_EQ(shared.Draws(), 0u);
    // A next time above 0 proves that a thought took place. Without it the count of no draws would
    // say nothing.
    EXPECT_GT(ai->NextTime(), 0);
    EXPECT_EQ(gRandomController::random_, &outer);
}
} // namespace

namespace
{
class AISensing : public AIThinkTest
{
};

// The ray is 10 long and each extension adds another 10: a wall at 15 needs one extension and a
// wall at 25 needs two. When nothing is hit the distance is reported as 20, twice the length, with
// no extension as well as with one, so an unblocked distance does not tell how far the ray looked.
TEST_F(AISensing, TheFrontRayIsExtendedUpToPropertyTwoTimes)
{
    struct
    {
        int extensions; // property 2
        float wallAt;
        bool blocked;
        float distance;
    } const cases[] = {
        {0, 5, true, 5}, {0, 15, false, 20}, {1, 15, true, 15}, {1, 25, false, 20}, {2, 25, true, 25},
    };
    for (auto const &k : cases)
    {
        gAIPlayer *ai = AI(0, {{2, k.extensions}});
        // The rows lie 100 apart because the walls and cycles of earlier rows stay on the grid.
        // With rays of at most 30 and walls 10 wide, none of them gets in the way of another row.
        TeamCycle *me = Driven(ai, eCoord(0, 100 * (&k - cases)));
        gWallRim *rim = Rim(eCoord(k.wallAt, 100 * (&k - cases) - 5), eCoord(k.wallAt, 100 * (&k - cases) + 5));
        (void)rim;
        gAISensor s(me, me->Position(), me->Direction(), 1, 10, 1, 0);
        EXPECT_EQ(s.blocked, k.blocked) << k.extensions << " " << k.wallAt;
        EXPECT_NEAR(s.distance, k.distance, 0.01f) << k.extensions << " " << k.wallAt;
        EXPECT_EQ(s.hit.wallKind, k.blocked ? WALL_KIND_RIM : WALL_KIND_NONE);
        EXPECT_FALSE(s.sideHit[0].edge || s.sideHit[1].edge); // property 8 = 0: no probes
    }
}

// The cycle drives along y = 0 and meets the wall in its middle, so the driven distance at the hit
// is interpolated halfway between the two ends. That position tells when the owner was there,
// which the check for closed loops builds on.
TEST_F(AISensing, APlayerWallHitTellsItsCyclePositionAndWinding)
{
    gAIPlayer *ai = AI(0);
    TeamCycle *me = Driven(ai, eCoord(0, 0));
    TeamCycle *other = Cycle(eCoord(50, 50));
    gPlayerWall *w = PlayerWall(other, eCoord(8, -10), eCoord(8, 10));
    w->SetWindingNumber(5);
    gAISensor straight(me, me->Position(), me->Direction(), 1, 10, 1, 0);
    ASSERT_TRUE(straight.blocked);
    EXPECT_EQ(straight.hit.wallCycle, other);
    EXPECT_NEAR(straight.hit.wallPos, -15, 0.01f); // halfway between -20 and -10
    EXPECT_EQ(straight.hit.windingOffset, 5);
    EXPECT_EQ(straight.hit.wallKind, WALL_KIND_ENEMY);
    // The same hit seen by a sensor looking to the left (-1) has an offset of 6 instead of 5: the
    // turn the cycle would make is taken into account in the winding.
    gAISensor toTheSide(me, me->Position(), me->Direction(), 1, 10, 1, -1);
    EXPECT_EQ(toTheSide.hit.windingOffset, 6);
    EXPECT_FALSE(straight.loop[0].closed || straight.loop[1].closed);
}

// The rows fit a draw that must lie below property 8 / 10: the scripted 0.5 is not below 5 / 10
// but is below 6 / 10. The walls run parallel to the way at 3 to each side, so the front ray
// cannot meet them and a blocked sensor is the work of the probes.
TEST_F(AISensing, SideProbesFindTheWallsAroundTheCornerAhead)
{
    ScriptedRandom draws({0.5f});
    gRandomController scope(draws);
    struct
    {
        int probing; // property 8
        bool found;
    } const cases[] = {{0, false}, {5, false}, {6, true}, {10, true}};
    for (auto const &k : cases)
    {
        gAIPlayer *ai = AI(0, {{8, k.probing}});
        float y = 100.0f * (&k - cases);
        TeamCycle *me = Driven(ai, eCoord(0, y));
        TeamCycle *other = Cycle(eCoord(50, y + 50));
        // a wall of one cycle on both sides, beyond the corner ahead
        PlayerWall(other, eCoord(2, y + 3), eCoord(20, y + 3));
        PlayerWall(other, eCoord(2, y - 3), eCoord(20, y - 3));
        gAISensor s(me, me->Position(), me->Direction(), 5, 10, 5, 0);
        EXPECT_EQ(s.sideHit[0].wallCycle == other && s.sideHit[1].wallCycle == other, k.found) << k.probing;
        // both probes on walls of the same cycle block the way
        EXPECT_EQ(s.blocked, k.found) << k.probing;
    }
}

// With four directions there is a single direction to each side, so sg_GetSensor has no choice to
// make and leaves the reach at the 1e30 it was given. The caller owns the sensor returned.
TEST_F(AISensing, FourDirectionsGiveOneSideSensorAndNoReach)
{
    gAIPlayer *ai = AI(0);
    TeamCycle *me = Driven(ai, eCoord(0, 0));
    Rim(eCoord(-5, 7), eCoord(5, 7));
    int index = grid->DirectionWinding(me->Direction());
    for (int side = -1; side <= 1; side += 2)
    {
        float reach = 1e30f;
        std::unique_ptr<gAISensor> s(sg_GetSensor(index, me, side, 1, 10, 2, reach));
        ASSERT_TRUE(s);
        EXPECT_EQ(reach, 1e30f);
        // the side of the grid's turn: a wall at y = 7 lies to the left
        EXPECT_EQ(s->blocked, side < 0) << side;
        int turned = index;
        grid->Turn(turned, side);
        EXPECT_NEAR((s->hit.edge ? s->distance : 0), side < 0 ? 7 : 0, 0.01f);
    }
}
} // namespace

namespace
{
// the search times the clock gives, one start and one end per search
std::vector<double> &SearchTimes()
{
    static std::vector<double> times;
    return times;
}
// Stands in for the clock of the path search. Even reads give 0 and odd reads the time of the
// current search, so the difference of a pair is exactly the time wanted. The counter is static
// and outlives a row: a search that read the clock an odd number of times would hand the next one
// its end before its start.
double SearchClock()
{
    static size_t next = 0;
    // Without times there is nothing to index or to divide by, and the counter stays where it is.
    if (SearchTimes().empty())
        return 0;
    double now = 0;
    // each search reads the clock twice: at 0 and after its time
    now = next % 2 == 0 ? 0 : SearchTimes()[(next / 2) % SearchTimes().size()];
    ++next;
    if (next >= 2 * SearchTimes().size())
        next = 0;
    return now;
}

// Two limits switch the search off: a single search above 0.06 s, with 0.06 itself still allowed,
// and an average above 0.03 s. With equal searches of 0.05 s a plain mean would exceed the limit
// at once; that it takes ten of them shows that the average climbs from a lower start, so a few
// slow searches are forgiven.
TEST_F(AIThink, PathSearchSwitchesItselfOffWhenItIsSlow)
{
    struct
    {
        const char *what;
        double time;
        int searches;
        int offAfter; // 0: stays on
    } const cases[] = {
        {"fast searches", 0.001, 12, 0},
        {"one search of exactly 0.06 s", 0.06, 1, 0},
        {"one search above 0.06 s", 0.0601, 1, 1},
        {"searches of 0.05 s push the average above 0.03 s", 0.05, 12, 10},
    };
    for (auto const &k : cases)
    {
        // The average and the switch are kept between thinkers, so each row has to start from a
        // fresh state. Otherwise the third row would leave the search off for the fourth.
        sg_ResetAIPathSearch();
        SearchTimes() = {k.time};
        sg_SetAIPathClock(&SearchClock);
        gAIPlayer *ai = AI(0);
        TeamCycle *me = Driven(ai, eCoord(0, 200 * (&k - cases)));
        ai->SetTarget(Cycle(eCoord(0, 200 * (&k - cases) + 30)));
        gAISensor f(me, me->Position(), me->Direction(), 1, 1, 1, 0);
        for (int i = 1; i <= k.searches; ++i)
        {
            TestClock() = 20.0f * i;
            // The state is set anew before each search and locked far beyond the clock, so that
            // whatever the previous thought did to it does not influence the next one.
            ai->SetState(AI_STATE_PATH, 1e6f);
            gAIPlayer::ThinkData data(f, f, f);
            ai->ThinkPath(data);
            // The search that exceeds the limit is still carried out, and the switch is seen off
            // right after it: with offAfter 10 it is on after search 9 and off after search 10.
            bool on = k.offAfter == 0 || i < k.offAfter;
            ASSERT_EQ(sg_AIPathSearchEnabled(), on) << k.what << " after search " << i;
            if (!on)
                break;
        }
        // The replaced clock belongs to this test and is taken out again, so that later path
        // searches do not read scripted times.
        sg_SetAIPathClock(nullptr);
    }
    SearchTimes().clear();
}

// The entries are ordered from the oldest to the newest. Of the turns 0 to 11 the first two fall
// out, which leaves 2 in front and 11 at the end, and dropping the last one makes 10 the newest.
// Dropping from an empty log must not take the count below 0.
TEST_F(AIThink, TheDecisionLogKeepsTheLastTenEntries)
{
    gAIDecisionLog log;
    for (int i = 0; i < 12; ++i)
        log.Append().turn = i;
    EXPECT_EQ(log.used, 10);
    EXPECT_EQ(log.entries[0].turn, 2);
    EXPECT_EQ(log.entries[9].turn, 11);
    log.DropLast();
    EXPECT_EQ(log.used, 9);
    EXPECT_EQ(log.entries[8].turn, 10);
    gAIDecisionLog empty;
    empty.DropLast();
    EXPECT_EQ(empty.used, 0);
}

// Sets up the emergency check the way a thought does: Sense builds the front and side sensors from
// the AI delay and the speed, and Check runs EmergencySurvive on them.
class AIEmergency : public AIThinkTest
{
protected:
    // a game timer, so that the thinking delay is 0.9 "CYCLE_DELAY" rather
    // than the 5 s frame time of a game without one
    void SetUp() override
    {
        AIThinkTest::SetUp();
        se_MakeGameTimer();
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, the timer before the base it was made on top
        // of.
        se_KillGameTimer();
        AIThinkTest::TearDown();
    }

    // the front and the best side sensors of a thought
    struct Sensors
    {
        // This struct owns the sensors and Data() dereferences all three, so they have to be set
        // before it is called. Keep the struct alive for as long as the data is in use.
        std::unique_ptr<gAISensor> front, left, right;
        gAIPlayer::ThinkData Data() { return gAIPlayer::ThinkData(*front, *left, *right); }
    };
    Sensors Sense(gCycle *me)
    {
        float d = sg_AIDelay();
        float s = me->Speed();
        // The look around the corner reaches as far as the front sensor, but at least as far as
        // the cycle drives in one second. With a delay of 0.1 and a speed of 10 the maximum of 2
        // and 10 is 10.
        float corner = std::max(2 * d * s, s);
        Sensors sensors;
        sensors.front.reset(new gAISensor(me, me->Position(), me->Direction(), 2 * d * s, s, corner, 0));
        float outLeft = 1e30f, outRight = 1e30f;
        int index = grid->DirectionWinding(me->Direction());
        sensors.left.reset(sg_GetSensor(index, me, -1, d * s, s, corner, outLeft));
        sensors.right.reset(sg_GetSensor(index, me, 1, d * s, s, corner, outRight));
        return sensors;
    }

    // the sensors of a thought, then the emergency check
    bool Check(gAIPlayer *ai, gCycle *me, int dir, int side, int *turn = nullptr)
    {
        // The sensors are held in a local variable so that they live until the check is over. The
        // turn has to be read from the data afterwards, as the return value just tells whether
        // there is one.
        Sensors sensors = Sense(me);
        gAIPlayer::ThinkData data = sensors.Data();
        bool result = ai->EmergencySurvive(data, dir, side);
        if (turn)
            *turn = data.turn;
        return result;
    }
};

// The cycle heads along x; a turn of 1 goes right, towards smaller y, and -1 goes left. The check
// acts on a wish or on danger ahead, avoids the side with the nearer wall, and drops a wish that
// leads into one: with a rim 0.3 to the right the preferred right turn is not made. With both
// sides equally near at 0.6 it goes right.
TEST_F(AIEmergency, TheCheckTurnsWhenStraightAheadIsDangerous)
{
    struct
    {
        const char *what;
        float front, left, right; // distance of a rim in that direction, 0: none
        bool emergency;
        int dir, side;
        bool turns;
        int turn;
    } const cases[] = {
        {"open arena, no wish", 0, 0, 0, false, 0, 0, false, 0},
        {"open arena, a preferred turn is taken", 0, 0, 0, false, 1, 0, true, 1},
        {"rim right ahead", 0.5f, 0, 0, false, 0, 0, true, 1},
        {"rim right ahead, closer on the right", 0.5f, 0, 1.5f, false, 0, 0, true, -1},
        {"walled in on three sides, in an emergency", 0.5f, 0.6f, 0.6f, true, 0, 0, true, 1},
        {"the preferred turn is into a wall", 0, 0, 0.3f, false, 1, 0, false, 0},
    };
    for (auto const &k : cases)
    {
        gAIPlayer *ai = AI(0, {{1, 10}});
        float y = 100.0f * (&k - cases);
        TeamCycle *me = Driven(ai, eCoord(0, y));
        if (k.front > 0)
            Rim(eCoord(k.front, y - 20), eCoord(k.front, y + 20));
        // A side rim ends where the front rim stands, so the two meet and leave no gap in the
        // corner. Without a front rim it runs on to 20.
        if (k.left > 0)
            Rim(eCoord(-20, y + k.left), eCoord(k.front > 0 ? k.front : 20, y + k.left));
        if (k.right > 0)
            Rim(eCoord(-20, y - k.right), eCoord(k.front > 0 ? k.front : 20, y - k.right));
        ai->SetEmergency(k.emergency, 10);
        ai->SetTurnBias(0);
        int turn = 0;
        bool turned = Check(ai, me, k.dir, k.side, &turn);
        EXPECT_EQ(turned, k.turns) << k.what;
        EXPECT_EQ(turn, k.turn) << k.what;
        const gAIDecisionLog *log = ai->DecisionLog();
        // Checked before the log is read, since the pointer returned can be null.
        ASSERT_TRUE(log) << k.what;
        if (k.turns)
        {
            ASSERT_EQ(log->used, 1) << k.what;
            EXPECT_EQ(log->entries[0].turn, k.turn) << k.what;
            EXPECT_FALSE(log->noTurn) << k.what;
            // A turn pushes the bias from 0 to 100 against the preferred direction. Without a
            // preference -100 is expected whichever way the cycle went, as in the row that turns
            // to -1.
            EXPECT_FLOAT_EQ(ai->TurnBias(), -100.0f * (k.dir ? k.dir : 1)) << k.what;
        }
        else
        {
            EXPECT_EQ(log->used, 0) << k.what;
            // a check that went as far as weighing the options leaves the flag
            if (k.dir != 0)
            {
                EXPECT_TRUE(log->noTurn) << k.what;
            }
        }
    }
}

// The turn made first uses up the cycle's right to turn for the moment, which the second ASSERT
// confirms before the check is tried. Even with the emergency set the check then answers false and
// logs nothing.
TEST_F(AIEmergency, NoTurnWhileTheCycleCannotTurn)
{
    gAIPlayer *ai = AI(0, {{1, 10}});
    TeamCycle *me = Driven(ai, eCoord(0, 0));
    Rim(eCoord(0.5f, -20), eCoord(0.5f, 20));
    ASSERT_TRUE(me->Turn(1));
    ASSERT_FALSE(me->CanMakeTurn(1) && me->CanMakeTurn(-1));
    ai->SetEmergency(true, 10);
    EXPECT_FALSE(Check(ai, me, 0, 0));
    EXPECT_EQ(ai->DecisionLog()->used, 0);
}

// Being told of its death brings the next thought forward from 9 to 4, the time of the last one,
// in all three rows. Whether the AI also goes into an emergency depends on property 1 while it
// lives: 0 does not react and 10 does. A dead cycle reacts even with 0.
TEST_F(AIEmergency, TheLastMomentReactionDependsOnPropertyOne)
{
    struct
    {
        int reaction; // property 1
        bool alive;
        bool reacts;
    } const cases[] = {{0, true, false}, {10, true, true}, {0, false, true}};
    for (auto const &k : cases)
    {
        gAIPlayer *ai = AI(0, {{1, k.reaction}});
        TeamCycle *me = Driven(ai, eCoord(0, 100.0f * (&k - cases)));
        if (!k.alive)
            me->Kill();
        ai->SetThinking(4, 9, 1);
        // The 77 is a marker: it survives when the AI does not react and is replaced otherwise.
        ai->SetEmergency(false, 77);
        ai->RightBeforeDeath(1);
        EXPECT_FLOAT_EQ(ai->NextTime(), 4) << k.reaction << k.alive;
        EXPECT_EQ(ai->Emergency(), k.reacts) << k.reaction << k.alive;
        // The level is computed in whole numbers, so 1 * 10 / 10 gives 1 for the living row and 1
        // * 0 / 10 gives 0 for the dead one.
        if (k.reacts)
            EXPECT_EQ(ai->ReactionLevel(), 1 * k.reaction / 10) << k.reaction << k.alive;
        else
            EXPECT_EQ(ai->ReactionLevel(), 77);
    }
}

TEST_F(AIEmergency, ActingTurnsTheCycleAndLooksAhead)
{
    gAIPlayer *ai = AI(0);
    TeamCycle *me = Driven(ai, eCoord(0, 0));
    Rim(eCoord(10, -20), eCoord(10, 20));
    // This sensor looks just 1 ahead and does not see the wall at 10. The shorter time below
    // therefore comes from the look that ActOnData takes itself.
    gAISensor f(me, me->Position(), me->Direction(), 1, 1, 1, 0);
    gAIPlayer::ThinkData data(f, f, f);
    data.rethinkAfter = 10;
    ai->ActOnData(data);
    // the wall 10 ahead is reached in 10 / speed; think again at 80 % of that
    EXPECT_NEAR(data.rethinkAfter, 10 / me->Speed() * 0.8f, 0.01f);

    data.turn = 1;
    data.rethinkAfter = 10;
    eCoord before = me->Direction();
    ai->ActOnData(data);
    // The direction has to change before the look ahead. Looking along the old one would find the
    // wall again and shorten the time, although the cycle no longer drives towards it.
    EXPECT_NE(me->Direction().y, before.y);
    // the look ahead follows the new direction, where nothing stands
    EXPECT_FLOAT_EQ(data.rethinkAfter, 10);
}
} // namespace

namespace
{
// the cycle physics tells the AI through its side sensors
TEST_F(AIThink, DrivingAlongAWallFeedsBothMemories)
{
    struct
    {
        const char *what;
        bool client;
        bool ownWall;
        bool remembered;
    } const cases[] = {
        {"another cycle's wall", false, false, true},
        {"its own wall", false, true, false},
        {"on a client", true, false, false},
    };
    for (auto const &k : cases)
    {
        float y = 100.0f * (&k - cases);
        TeamCycle *me = Cycle(eCoord(0, y));
        TeamCycle *other = Cycle(eCoord(-50, y + 50));
        // The wall lies 0.05 to the left and runs along the way from behind the start to 30 ahead,
        // so the side sensor has it in view during the whole drive.
        PlayerWall(k.ownWall ? me : other, eCoord(-10, y + 0.05f), eCoord(30, y + 0.05f));
        if (k.client)
            sn_SetNetStateRaw(nCLIENT);
        for (int i = 1; i <= 5; ++i)
        {
            TestClock() = 0.05f * i;
            // The qualified name bypasses an override of Timestep and runs the movement itself, in
            // five steps of 0.05 s.
            me->gCycleMovement::Timestep(TestClock());
        }
        // The net state is global, so it goes back to standalone for each row, before the checks
        // and whether or not the row changed it.
        sn_SetNetStateRaw(nSTANDALONE);
        EXPECT_EQ(me->memory.Len(), k.remembered ? 1 : 0) << k.what;
        EXPECT_EQ(other->memory.Len(), k.remembered ? 1 : 0) << k.what;
        if (k.remembered)
        {
            // the wall lies on its left, laid at driven distances -20 to -10
            const gCycleMemoryRecord &r = me->memory(0)->Latest(0);
            EXPECT_GT(r.distance, 0) << k.what;
            EXPECT_GT(r.otherDistance, -20) << k.what;
            EXPECT_LT(r.otherDistance, -10) << k.what;
            EXPECT_EQ(r.winding, 0) << k.what;
        }
    }
}
} // namespace

namespace
{
// A played-back run has to repeat the recorded decisions even if the AI now computes others. Each
// difference is reported on the standard output, and the data is overwritten with what was
// recorded, so that the run does not drift apart from the recording.
TEST_F(AIThink, RecordedDecisionsArePlayedBackAndChangesReported)
{
    gAIPlayer *ai = AI(0);
    TeamCycle *me = Driven(ai, eCoord(0, 0));
    std::string text;
    {
        // The recording gets a block of its own and is gone before the playback begins, and the
        // text is copied out after Stop().
        MemoryRecording recording;
        gAIPlayer::ThinkDataBase first{1, 0.5f}, second{0, 0.25f};
        ai->ActOnData(first);
        ai->ActOnData(second);
        recording.Stop();
        text = recording.Text();
    }
    // the recorded turn was made; the played-back one must be possible again
    // so that the cycle records the same sections while it turns
    TestClock() += 1;
    me->Timestep(TestClock());
    EXPECT_NE(text.find("AI 1 0.5"), std::string::npos) << text;
    EXPECT_NE(text.find("AI 0 0.25"), std::string::npos) << text;

    struct
    {
        gAIPlayer::ThinkDataBase computed;
        const char *message;
    } const steps[] = {
        {{1, 0.5f}, ""},
        {{-1, 0.25f + 1e-3f}, "AI turn decision changed!\nAI timing decision changed by "},
    };
    MemoryPlayback playback(text);
    // Queued turns are counted along with those made, since a turn that cannot be carried out at
    // once is held back and would otherwise seem lost.
    int turns = me->GetTurns() + me->QueuedTurns();
    gAIPlayer::ThinkDataBase const recorded[] = {{1, 0.5f}, {0, 0.25f}};
    for (int i = 0; i < 2; ++i)
    {
        // ActOnData writes the recorded decision into its argument, so the row is copied and keeps
        // what was computed.
        gAIPlayer::ThinkDataBase data = steps[i].computed;
        testing::internal::CaptureStdout();
        ai->ActOnData(data);
        std::string out = testing::internal::GetCapturedStdout();
        // The message is compared as a prefix, because the size of the timing change follows it.
        // An empty expectation matches any output in this way, which is why the check below asks
        // for no output at all.
        EXPECT_EQ(out.substr(0, std::string(steps[i].message).size()), steps[i].message) << out;
        if (!*steps[i].message)
        {
            EXPECT_EQ(out, "");
        }
        // the run goes on with the recorded decision
        EXPECT_EQ(data.turn, recorded[i].turn);
        EXPECT_FLOAT_EQ(data.rethinkAfter, recorded[i].rethinkAfter);
    }
    // One turn is expected from two decisions: the recorded 1 is carried out, while in the second
    // step the recorded 0 replaces the computed -1.
    EXPECT_EQ(me->GetTurns() + me->QueuedTurns(), turns + 1);
}
} // namespace

namespace
{
// Nothing but the other cycle stands near, so what turns the AI is its presence. A team mate 8
// ahead makes it turn away to 1, while one to the right leaves the way ahead attractive. An enemy
// coming head on counts from property 7 of 1 on, but not at a distance of 300.
TEST_F(AIEmergency, OtherCyclesNearbyWeighTheOptions)
{
    struct
    {
        const char *what;
        eCoord at, heading;
        bool mate;
        int enemyHandling; // property 7
        bool turns;
        int turn;
    } const cases[] = {
        {"a team mate ahead", eCoord(8, 0), eCoord(1, 0), true, 0, true, 1},
        {"a team mate to the right", eCoord(2, -8), eCoord(1, 0), true, 0, false, 0},
        {"an enemy head on, ignored", eCoord(8, 0), eCoord(-1, 0), false, 0, false, 0},
        {"an enemy head on: turn away from it", eCoord(8, 0), eCoord(-1, 0), false, 1, true, -1},
        {"an enemy far ahead", eCoord(300, 0), eCoord(-1, 0), false, 1, false, 0},
    };
    for (auto const &k : cases)
    {
        gAIPlayer *ai = AI(0, {{1, 10}, {7, k.enemyHandling}});
        eCoord base(0, 1000.0f * (&k - cases));
        TeamCycle *me = Driven(ai, base);
        TeamCycle *other = Cycle(base + k.at, k.heading);
        me->team = FakeTeam(0);
        other->team = FakeTeam(k.mate ? 0 : 1);
        ai->SetEmergency(false, 10);
        ai->SetTurnBias(0);
        int turn = 0;
        EXPECT_EQ(Check(ai, me, 0, 0, &turn), k.turns) << k.what;
        EXPECT_EQ(turn, k.turn) << k.what;
        me->team = other->team = nullptr;
        // Both cycles are killed at the end of a row, so that the next one weighs just the cycles
        // it made itself.
        other->Kill();
        me->Kill();
    }
}

// which others count depends on their distances, on what is in sight and on
// the order they are listed in
TEST_F(AIEmergency, TheNearestEnemyInSightDecidesWhichOthersCount)
{
    struct Other
    {
        eCoord at, heading;
        bool mate;
    };
    struct
    {
        const char *what;
        std::vector<Other> others; // in the order they are listed
        bool wallBehind;           // a wall between the cycle and what lies behind it
        int enemyHandling;         // property 7
        bool turns;
        int turn;
    } const cases[] = {
        {"an enemy nearer than half the mate ahead, listed before it: the mate does not count",
         {{eCoord(0, 10), eCoord(1, 0), false}, {eCoord(30, 0), eCoord(1, 0), true}},
         false, 0, false, 0},
        {"the same listed the other way round: the mate counts",
         {{eCoord(30, 0), eCoord(1, 0), true}, {eCoord(0, 10), eCoord(1, 0), false}},
         false, 0, true, 1},
        {"the enemy beyond half the mate's distance: the mate counts",
         {{eCoord(0, 20), eCoord(1, 0), false}, {eCoord(30, 0), eCoord(1, 0), true}},
         false, 0, true, 1},
        {"the enemy out of sight: the mate counts",
         {{eCoord(-12, 0), eCoord(1, 0), false}, {eCoord(30, 0), eCoord(1, 0), true}},
         true, 0, true, 1},
        {"a far enemy listed before a near one head on: turn away from the near one",
         {{eCoord(0, 200), eCoord(1, 0), false}, {eCoord(8, 0), eCoord(-1, 0), false}},
         false, 1, true, -1},
        {"the far enemy alone counts for nothing",
         {{eCoord(0, 200), eCoord(1, 0), false}},
         false, 1, false, 0},
    };
    for (auto const &k : cases)
    {
        gAIPlayer *ai = AI(0, {{1, 10}, {7, k.enemyHandling}});
        eCoord base(0, 1000.0f * (&k - cases));
        TeamCycle *me = Driven(ai, base);
        me->team = FakeTeam(0);
        std::vector<TeamCycle *> others;
        for (auto const &o : k.others)
        {
            // The cycles are made in the order of the row, which becomes the order they are listed
            // in. Sorting or grouping them here would make the first two rows the same case.
            others.push_back(Cycle(base + o.at, o.heading));
            others.back()->team = FakeTeam(o.mate ? 0 : 1);
        }
        // The wall at x = -6 hides the enemy at -12, which at a distance of 12 would be inside the
        // limit of 15. The mate at 30 ahead stays in sight.
        if (k.wallBehind)
            Rim(base + eCoord(-6, -3), base + eCoord(-6, 3));
        ai->SetEmergency(false, 10);
        ai->SetTurnBias(0);
        int turn = 0;
        EXPECT_EQ(Check(ai, me, 0, 0, &turn), k.turns) << k.what;
        EXPECT_EQ(turn, k.turn) << k.what;
        for (TeamCycle *o : others)
        {
            o->team = nullptr;
            o->Kill();
        }
        me->team = nullptr;
        me->Kill();
    }
}

class AIThinkers : public AIEmergency
{
protected:
    // the thinker of the state runs on the sensors of a thought
    void Run(gAIPlayer *ai, gCycle *me, void (gAIPlayer::*thinker)(gAIPlayer::ThinkData &), float &rethink)
    {
        Sensors sensors = Sense(me);
        gAIPlayer::ThinkData data = sensors.Data();
        (ai->*thinker)(data);
        rethink = data.rethinkAfter;
    }
};

// A search needs an expired lock and a draw below 0.5. An enemy found becomes the target and the
// AI goes over to close combat, even if it is hidden, as long as there is no other. A locked AI
// thinks again after 0.5 s and the others after 1 s.
TEST_F(AIThinkers, SurvivingLooksForTheNearestVisibleEnemy)
{
    struct
    {
        const char *what;
        float locked;
        float search; // the draw: below 0.5 searches
        bool mate, behindWall;
        gAI_STATE state;
        bool hunts;
        float rethink;
    } const cases[] = {
        {"locked: no search", 100, 0.1f, false, false, AI_STATE_SURVIVE, false, 0.5f},
        {"no search on a high draw", 0, 0.9f, false, false, AI_STATE_SURVIVE, false, 1},
        {"a visible enemy", 0, 0.1f, false, false, AI_STATE_CLOSE_COMBAT, true, 1},
        {"an enemy behind a wall, the only one", 0, 0.1f, false, true, AI_STATE_CLOSE_COMBAT, true, 1},
        {"a team mate", 0, 0.1f, true, false, AI_STATE_SURVIVE, false, 1},
    };
    for (auto const &k : cases)
    {
        gAIPlayer *ai = AI(10, {{1, 10}, {7, 0}, {8, 0}});
        eCoord base(0, 5000.0f * (&k - cases));
        TeamCycle *me = Driven(ai, base);
        TeamCycle *other = Cycle(base + eCoord(-30, 40));
        // The line to the other cycle passes y = 20 at x = -15, which lies within the wall from
        // -40 to 10.
        if (k.behindWall)
            Rim(base + eCoord(-40, 20), base + eCoord(10, 20));
        me->team = FakeTeam(0);
        other->team = FakeTeam(k.mate ? 0 : 1);
        TestClock() = 50;
        ai->SetState(AI_STATE_SURVIVE, k.locked);
        // the three sensors draw first
        ScriptedRandom draws({0.1f, 0.1f, 0.1f, k.search, 0.1f});
        // The place of a value in the list decides what it is used for: the search gets the
        // fourth. A further draw before it would hand it one of the 0.1 values and make the row
        // with 0.9 search after all.
        gRandomController scope(draws);
        float rethink = 0;
        Run(ai, me, &gAIPlayer::ThinkSurvive, rethink);
        EXPECT_EQ(ai->State(), k.state) << k.what;
        EXPECT_EQ(ai->Target() == other, k.hunts) << k.what;
        EXPECT_FLOAT_EQ(rethink, k.rethink) << k.what;
        me->team = other->team = nullptr;
        other->Kill();
        me->Kill();
    }
}

// Among several enemies the nearest in sight becomes the target, however
// near one behind a wall is; with none in sight the one asked last (the
// first made of them) is hunted.
TEST_F(AIThinkers, SurvivingHuntsTheNearestEnemyInSightAmongSeveral)
{
    struct
    {
        const char *what;
        bool nearHidden, farHidden;
        bool huntsNear;
    } const cases[] = {
        {"both in sight: the nearer", false, false, true},
        {"the nearer behind a wall: the farther, in sight", true, false, false},
        {"the farther behind a wall: the nearer", false, true, true},
        {"both behind walls: the first made", true, true, true},
    };
    for (auto const &k : cases)
    {
        gAIPlayer *ai = AI(10, {{1, 10}, {7, 0}, {8, 0}});
        eCoord base(0, 5000.0f * (&k - cases));
        TeamCycle *me = Driven(ai, base);
        // The nearer enemy is 50 away and the farther one 100. The order in which they are made
        // decides the last row, where neither is in sight.
        TeamCycle *nearOne = Cycle(base + eCoord(-30, 40));
        TeamCycle *farOne = Cycle(base + eCoord(60, 80));
        // each wall crosses the line of sight to one of them only
        if (k.nearHidden)
            Rim(base + eCoord(-40, 20), base + eCoord(10, 20));
        // The line to the farther enemy passes y = 30 at x = 22.5, inside this wall, and that to
        // the nearer one at -22.5, outside it. The other wall at y = 20 ends at x = 10, short of
        // the farther line, which passes there at 15.
        if (k.farHidden)
            Rim(base + eCoord(15, 30), base + eCoord(40, 30));
        me->team = FakeTeam(0);
        nearOne->team = farOne->team = FakeTeam(1);
        TestClock() = 50;
        ai->SetState(AI_STATE_SURVIVE, 0);
        ScriptedRandom draws({0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
        gRandomController scope(draws);
        float rethink = 0;
        Run(ai, me, &gAIPlayer::ThinkSurvive, rethink);
        EXPECT_EQ(ai->State(), AI_STATE_CLOSE_COMBAT) << k.what;
        EXPECT_EQ(ai->Target(), k.huntsNear ? nearOne : farOne) << k.what;
        me->team = nearOne->team = farOne->team = nullptr;
        farOne->Kill();
        nearOne->Kill();
        me->Kill();
    }
}

// The same AI first thinks with a lock until 60 at clock 50 and then without one. The lock holds
// back the change of state and target but not the thinking, which comes again within 0.3 s in both
// cases.
TEST_F(AIThinkers, TracingThinksOftenAndTurnsToAVisibleEnemy)
{
    gAIPlayer *ai = AI(10, {{1, 10}, {7, 0}, {8, 0}});
    TeamCycle *me = Driven(ai, eCoord(0, 0));
    TeamCycle *other = Cycle(eCoord(20, -30));
    me->team = FakeTeam(0);
    other->team = FakeTeam(1);
    ScriptedRandom draws({0.1f});
    gRandomController scope(draws);
    TestClock() = 50;

    // locked: it keeps tracing and its target
    ai->SetState(AI_STATE_TRACE, 60);
    float rethink = 0;
    Run(ai, me, &gAIPlayer::ThinkTrace, rethink);
    EXPECT_EQ(ai->State(), AI_STATE_TRACE);
    EXPECT_FALSE(ai->Target());
    EXPECT_LE(rethink, 0.3f);
    EXPECT_GT(rethink, 0);

    // free: the enemy to the right becomes the target, for close combat
    ai->SetState(AI_STATE_TRACE, 0);
    Run(ai, me, &gAIPlayer::ThinkTrace, rethink);
    EXPECT_EQ(ai->Target(), other);
    EXPECT_EQ(ai->State(), AI_STATE_CLOSE_COMBAT);
    // This 60 is a new lock, 50 + 10 s. The earlier lock with the same end was replaced by 0 just
    // before.
    EXPECT_FLOAT_EQ(ai->StateLockedUntil(), 60);
    EXPECT_LE(rethink, 0.3f);
    me->team = other->team = nullptr;
}

// The wall at 15 stands between the cycle and its target at 30, so close combat cannot go on. The
// AI changes to the path search where it is available and falls back to surviving where it is not,
// in both cases locked for 5 s, from 50 to 55.
TEST_F(AIThinkers, CloseCombatWithAHiddenTargetLooksForAPath)
{
    struct
    {
        bool pathEnabled;
        gAI_STATE state;
    } const cases[] = {{true, AI_STATE_PATH}, {false, AI_STATE_SURVIVE}};
    for (auto const &k : cases)
    {
        if (!k.pathEnabled)
            DisablePathSearch();
        gAIPlayer *ai = AI(10, {{1, 10}, {7, 0}, {8, 0}});
        eCoord base(0, 1000.0f * (&k - cases));
        TeamCycle *me = Driven(ai, base);
        TeamCycle *other = Cycle(base + eCoord(30, 0));
        Rim(base + eCoord(15, -10), base + eCoord(15, 10));
        TestClock() = 50;
        ai->SetTarget(other);
        ai->SetState(AI_STATE_CLOSE_COMBAT, 0);
        ScriptedRandom draws({0.1f});
        gRandomController scope(draws);
        float rethink = -1;
        Run(ai, me, &gAIPlayer::ThinkCloseCombat, rethink);
        EXPECT_EQ(ai->State(), k.state) << k.pathEnabled;
        EXPECT_FLOAT_EQ(ai->StateLockedUntil(), 55) << k.pathEnabled;
        other->Kill();
        me->Kill();
        sg_ResetAIPathSearch();
    }
}
} // namespace

namespace
{
// A wall of another cycle 8 ahead, whose owner met this cycle's wall later
// on: the two walls close a loop that winds one way.
class AILoops : public AIEmergency
{
protected:
    TeamCycle *LoopAhead(gAIPlayer *ai, float y)
    {
        TeamCycle *me = Driven(ai, eCoord(0, y));
        TeamCycle *other = Cycle(eCoord(50, y + 50));
        PlayerWall(other, eCoord(8, y - 10), eCoord(8, y + 10));
        // The meeting is written straight into the owner's memory instead of being driven. Without
        // this note the wall ahead would be an ordinary wall with no loop behind it.
        other->memory.Remember(me)->Note(0, gCycleMemoryRecord{0, 5, 0, 0});
        return me;
    }
};

// Looking straight ahead the loop is checked with property 6 at 4 but not at 3, and looking to a
// side at 7 but not at 6. The loop closes on the left alone, so the entry for the right has to
// stay open in every row.
TEST_F(AILoops, TheFrontSensorChecksTheWallItHitForALoop)
{
    struct
    {
        int loopDetection; // property 6
        int side;
        bool checked;
    } const cases[] = {{3, 0, false}, {4, 0, true}, {6, 1, false}, {7, -1, true}};
    for (auto const &k : cases)
    {
        gAIPlayer *ai = AI(0, {{6, k.loopDetection}});
        TeamCycle *me = LoopAhead(ai, 100.0f * (&k - cases));
        gAISensor s(me, me->Position(), me->Direction(), 1, 20, 1, k.side);
        // A loop can be found just behind a player's wall, so the hit has to be there before an
        // open loop means anything.
        ASSERT_TRUE(s.hit.wallCycle) << k.loopDetection;
        EXPECT_EQ(s.loop[gAISensor::LoopIndex(-1)].closed, k.checked) << k.loopDetection;
        EXPECT_FALSE(s.loop[gAISensor::LoopIndex(1)].closed) << k.loopDetection;
        // The winding depends on the side as well: the row looking straight ahead gives -3 and the
        // one looking left gives -3 - 1 = -4.
        if (k.checked)
        {
            // -2 around the other wall's end, -1 under test, and the
            // side the sensor looks to
            EXPECT_EQ(s.loop[gAISensor::LoopIndex(-1)].winding, -3 + k.side) << k.loopDetection;
        }
    }
}

// With the loop closing on the left, a wish to turn left is dropped, while the wish to turn right
// from the same position is carried out. The geometry is the same in both rows, so the loop makes
// the difference.
TEST_F(AILoops, AClosedLoopOnOneSideMakesThatTurnDangerous)
{
    struct
    {
        int dir;
        bool turns;
        int turn;
    } const cases[] = {{-1, false, 0}, {1, true, 1}};
    for (auto const &k : cases)
    {
        gAIPlayer *ai = AI(0, {{1, 10}, {6, 10}});
        TeamCycle *me = LoopAhead(ai, 100.0f * (&k - cases));
        ai->SetEmergency(false, 10);
        int turn = 0;
        EXPECT_EQ(Check(ai, me, k.dir, 0, &turn), k.turns) << k.dir;
        EXPECT_EQ(turn, k.turn) << k.dir;
        if (k.turns)
        {
            EXPECT_EQ(ai->DecisionLog()->entries[0].scores[0][0], 40);
        }
    }
}
} // namespace

namespace
{
TEST_F(AIEmergency, WithEightDirectionsEveryDirectionOfTheSideIsTried)
{
    // The grid is changed before the cycle is made and the index is taken, so that the index and
    // the turns of sg_GetSensor count in eighths.
    grid->SetWinding(8);
    gAIPlayer *ai = AI(0);
    TeamCycle *me = Driven(ai, eCoord(0, 0));
    // a wall 3 ahead on the first diagonal to the right
    Rim(eCoord(1.12f, -3.12f), eCoord(3.12f, -1.12f));
    // The wall's middle is at (2.12, -2.12), which is 3 away on the diagonal. It begins at x =
    // 1.12, so the ray straight to the right, along x = 0, passes it and reports the unblocked
    // distance of 2 * 10 = 20.
    int index = grid->DirectionWinding(me->Direction());
    float reach = 1e30f;
    std::unique_ptr<gAISensor> s(sg_GetSensor(index, me, 1, 1, 10, 2, reach));
    ASSERT_TRUE(s);
    // the straight right (the second tried) wins over the diagonal
    EXPECT_NEAR(s->distance, 20, 0.01f);
    EXPECT_FALSE(s->hit.edge);
    // The diagonal is not chosen but still limits the reach: it is the 3 to its wall less the way
    // driven in two delays, each stretched by 1.2. On the left nothing is hit, and the reach keeps
    // its starting value.
    EXPECT_NEAR(reach, 3 - sg_AIDelay() * 1.2f * me->Speed() * 2, 0.05f);
    float none = 1e30f;
    std::unique_ptr<gAISensor> left(sg_GetSensor(index, me, -1, 1, 10, 2, none));
    EXPECT_EQ(none, 1e30f);
}
} // namespace
