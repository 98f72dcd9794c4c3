// The physics of a moving cycle: speed decay, wall acceleration, braking,
// rubber, step limits, turns and the version features that choose the
// integration.

#include <cmath>
#include <limits>

#include "cycle_support.h"
#include "gAIPlayer.h"
#include "gSensor.h"

namespace
{
class CyclePhysics : public CycleTest
{
protected:
    // a cycle at base speed, so that the decay toward it adds nothing
    TeamCycle *Cruising(eCoord pos = eCoord(0, 0), eCoord dir = eCoord(1, 0), ePlayerNetID *player = nullptr)
    {
        TeamCycle *c = Cycle(pos, dir, player);
        c->SetSpeed(10);
        return c;
    }
};

const float kOneWallAtOne = 10 * (1.0f / 3 - 1.0f / 8); // 2.083...

TEST_F(CyclePhysics, AWallAtTheSideAcceleratesByItsKind)
{
    struct Case
    {
        const char *what;
        int kind; // 0 enemy, 1 own, 2 rim, 3 team mate, 4 plain wall
        float expected;
    } cases[] = {
        {"enemy wall", 0, kOneWallAtOne},
        {"own wall", 1, kOneWallAtOne},
        {"rim", 2, 0},
        {"team mate", 3, kOneWallAtOne},
        {"unclassified wall", 4, 0},
    };
    for (const Case &c : cases)
    {
        TearDown();
        SetUp();
        TeamCycle *me = Cruising();
        me->team = FakeTeam(0);
        TeamCycle *other = Cycle(eCoord(0, 40));
        other->team = c.kind == 3 ? FakeTeam(0) : FakeTeam(1);
        eCoord a(-50, 1), b(50, 1);
        switch (c.kind)
        {
        case 0:
        case 3:
            PlayerWall(other, a, b);
            break;
        case 1:
            PlayerWall(me, a, b);
            break;
        case 2:
            Rim(a, b);
            break;
        default:
            Wall(a, b);
        }
        me->CalculateAcceleration();
        EXPECT_NEAR(me->GetAcceleration(), c.expected, 1e-4) << c.what;
    }
}

TEST_F(CyclePhysics, WallsOnBothSidesAreMultipliedBySlingshotOrTunnel)
{
    Set("CYCLE_ACCEL_SLINGSHOT", "2");
    Set("CYCLE_ACCEL_TUNNEL", "3");
    // an open side counts nothing extra; a wall at 1 plus one at 2
    float atTwo = 10 * (1.0f / 4 - 1.0f / 8);
    struct Case
    {
        bool ownAbove, ownBelow;
        float factor;
    } cases[] = {{true, false, 2}, {false, true, 2}, {false, false, 3}};
    for (const Case &c : cases)
    {
        TearDown();
        SetUp();
        Set("CYCLE_ACCEL_SLINGSHOT", "2");
        Set("CYCLE_ACCEL_TUNNEL", "3");
        TeamCycle *me = Cruising();
        TeamCycle *enemy = Cycle(eCoord(0, 40));
        enemy->team = FakeTeam(1);
        PlayerWall(c.ownAbove ? me : enemy, eCoord(-50, 1), eCoord(50, 1));
        PlayerWall(c.ownBelow ? me : enemy, eCoord(-50, -2), eCoord(50, -2));
        me->CalculateAcceleration();
        EXPECT_NEAR(me->GetAcceleration(), (kOneWallAtOne + atTwo) * c.factor, 1e-4);
    }
}

TEST_F(CyclePhysics, AWallAcrossTheSideRayDoesNotAccelerate)
{
    TeamCycle *me = Cruising();
    // steep: its edge has too little length along the driving direction
    PlayerWall(nullptr, eCoord(-1.2f, -3), eCoord(-0.8f, 3));
    me->CalculateAcceleration();
    EXPECT_FLOAT_EQ(me->GetAcceleration(), 0);
}

TEST_F(CyclePhysics, SpeedReturnsTowardTheBaseSpeed)
{
    TeamCycle *slow = Cycle(eCoord(0, 0));
    slow->SetSpeed(6);
    slow->CalculateAcceleration();
    EXPECT_FLOAT_EQ(slow->GetAcceleration(), (10 - 6) * 5.0f);
    TeamCycle *fast = Cycle(eCoord(0, 20));
    fast->SetSpeed(30);
    fast->CalculateAcceleration();
    EXPECT_FLOAT_EQ(fast->GetAcceleration(), (10 - 30) * 0.1f);
}

TEST_F(CyclePhysics, SpeedLimits)
{
    Set("CYCLE_SPEED_DECAY_BELOW", "0");
    Set("CYCLE_SPEED_DECAY_ABOVE", "0");
    Set("CYCLE_ACCEL", "0");
    Set("CYCLE_BRAKE", "-10"); // braking accelerates by 10
    struct Case
    {
        float speed;
        const char *max;
        float expected;
        bool clamped;
    } cases[] = {
        {1, "0", 2.5f, true},     // below the minimal 0.25 x base
        {1000, "0", 1000, false}, // 0: no upper limit
        {30, "2", 20, true},      // at most twice the base speed
        {std::numeric_limits<float>::quiet_NaN(), "0", 0, true},
        {12, "0", 12, false},
    };
    for (const Case &c : cases)
    {
        Set("CYCLE_SPEED_MAX", c.max);
        TeamCycle *me = Cycle(eCoord(0, 0));
        me->SetBraking(true);
        me->SetSpeed(c.speed);
        me->CalculateAcceleration();
        if (std::isfinite(c.speed))
        {
            ASSERT_FLOAT_EQ(me->GetAcceleration(), 10);
        }
        me->ApplyAcceleration(0); // no time: only the limits act
        EXPECT_FLOAT_EQ(me->GetRawSpeed(), c.expected) << c.speed;
        EXPECT_FLOAT_EQ(me->GetAcceleration(), c.clamped ? 0 : 10) << c.speed;
    }
}

TEST_F(CyclePhysics, VerletIntegrationFollowsTheClientsVersions)
{
    Set("CYCLE_SPEED_DECAY_BELOW", "0");
    Set("CYCLE_SPEED_DECAY_ABOVE", "0");
    Set("CYCLE_ACCEL", "0");
    Set("CYCLE_BRAKE", "-10"); // a brake that accelerates by 10
    struct Case
    {
        nVersion clients;
        float expected; // speed after steps of 0.1 and 0.3 from 10
    } cases[] = {
        // h = (0 + 0.1) / 2, then (0.1 + 0.3) / 2
        {nVersion(0, 17), 10 + 10 * 0.05f + 10 * 0.2f},
        // h = dt: plain Euler, applied after the move
        {nVersion(0, 6), 10 + 10 * 0.1f + 10 * 0.3f},
    };
    for (const Case &c : cases)
    {
        sn_SetCurrentVersion(c.clients);
        TeamCycle *me = Cruising();
        me->SetBraking(true);
        me->TimestepCore(0.1f);
        me->TimestepCore(0.4f);
        EXPECT_NEAR(me->GetRawSpeed(), c.expected, 1e-4) << c.clients.Max();
    }
}

TEST_F(CyclePhysics, WithoutClientsEveryFeatureCounts)
{
    EXPECT_EQ(sn_GetNetState(), nSTANDALONE);
    EXPECT_TRUE(sg_verletIntegration.Supported());
    EXPECT_TRUE(sg_nonRippable.Supported());
    EXPECT_TRUE(sg_correctAccelerationScaling.Supported());
}

TEST_F(CyclePhysics, StepLengthIsRepaired)
{
    Set("CYCLE_SPEED_DECAY_BELOW", "0");
    Set("CYCLE_SPEED_DECAY_ABOVE", "0");
    struct Case
    {
        float dt, distance;
    } cases[] = {
        {20, 100}, // as if it lasted 10 seconds
        {2, 20},
        {std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case &c : cases)
    {
        TeamCycle *me = Cruising(eCoord(0, 0), eCoord(0, 1));
        me->TimestepCore(me->LastTime() + c.dt);
        EXPECT_NEAR(me->GetDistance(), c.distance, 1e-3) << c.dt;
        EXPECT_NEAR(me->Position().y, c.distance, 1e-3) << c.dt;
        EXPECT_FLOAT_EQ(me->GetRawSpeed(), 10) << "a broken step keeps the speed: " << c.dt;
    }
}

TEST_F(CyclePhysics, RubberAndMalusDecay)
{
    TeamCycle *me = Cruising();
    me->SetRubber(2);
    me->TimestepCore(1);
    EXPECT_NEAR(me->GetRubber(), 2 / 1.1f, 1e-5);

    Set("CYCLE_RUBBER_TIME", "0");
    Set("CYCLE_RUBBER_MALUS_TURN", "1");
    Set("CYCLE_RUBBER_MALUS_TIME", "0");
    TeamCycle *other = Cruising(eCoord(0, 20));
    other->SetRubber(2);
    ASSERT_TRUE(other->Turn(1));
    EXPECT_FLOAT_EQ(other->GetRubberMalus(), 1);
    other->TimestepCore(0.01f);
    EXPECT_EQ(other->GetRubber(), 0);
    EXPECT_EQ(other->GetRubberMalus(), 0);
}

TEST_F(CyclePhysics, BrakeReservoir)
{
    // the default deplete rate of 0 never empties it
    TeamCycle *me = Cruising();
    me->SetBraking(true);
    for (int i = 1; i <= 100; ++i)
        me->TimestepCore(i * 0.5f);
    EXPECT_FLOAT_EQ(me->GetBrakeEnergy(), 1);
    EXPECT_FLOAT_EQ(me->GetRawSpeed(), 4); // where the brake and the decay cancel

    // with a deplete rate the step is split where it runs dry: the same as
    // stepping to that moment and then on
    Set("CYCLE_BRAKE_DEPLETE", "0.5");
    TeamCycle *split = Cruising(eCoord(0, 20));
    TeamCycle *twice = Cruising(eCoord(0, -20));
    split->SetBraking(true);
    twice->SetBraking(true);
    split->TimestepCore(3);
    twice->TimestepCore(2);
    EXPECT_NEAR(twice->GetBrakeEnergy(), 0, 1e-6);
    twice->AccelerationDiscontinuity();
    twice->TimestepCore(3);
    EXPECT_EQ(split->GetBrakeEnergy(), 0);
    EXPECT_NEAR(split->GetDistance(), twice->GetDistance(), 1e-3);
    EXPECT_NEAR(split->GetRawSpeed(), twice->GetRawSpeed(), 1e-3);

    // refilled while not braking
    Set("CYCLE_BRAKE_REFILL", "0.25");
    split->SetBraking(false);
    split->TimestepCore(5);
    EXPECT_NEAR(split->GetBrakeEnergy(), 0.5f, 1e-5);
}

TEST_F(CyclePhysics, RubberHoldsTheCycleBeforeAWallUntilItIsUsedUp)
{
    gAIPlayer *ai = new gAIPlayer();
    tJUST_CONTROLLED_PTR<gAIPlayer> holdAI(ai);
    Set("CYCLE_PING_RUBBER", "0");
    TeamCycle *me = Cruising(eCoord(0, 0), eCoord(1, 0), ai);
    Wall(eCoord(5, -10), eCoord(5, 10));
    // the cycle's own step turns the death into its end at the wall
    float t = 0;
    for (int i = 0; i < 200 && me->Alive(); ++i)
    {
        t += 0.05f;
        TestClock() = t;
        me->gCycleMovement::Timestep(t);
        if (me->Alive())
        {
            ASSERT_LT(me->Position().x, 5) << "passed the wall at " << t;
        }
    }
    EXPECT_FALSE(me->Alive());
    EXPECT_NEAR(me->Position().x, 5, 0.1);
    EXPECT_GT(t, 0.5f + 0.25f) << "rubber bought time in front of the wall";
    EXPECT_GT(me->warnings, 0);
    EXPECT_FLOAT_EQ(me->GetRubber(), 3);
    EXPECT_TRUE(sg_StepSplitsIdle()) << "the split guards came back when the death left the step";
}

TEST_F(CyclePhysics, AHugeRubberTimeDoesNotOverflowTheCountOfTries)
{
    // the count of steps the rubber still buys is an int: a rubber time of
    // 1e30 must neither overflow it nor change what the rubber does
    gAIPlayer *ai = new gAIPlayer();
    tJUST_CONTROLLED_PTR<gAIPlayer> holdAI(ai);
    Set("CYCLE_PING_RUBBER", "0");
    Set("CYCLE_RUBBER_TIME", "1e30");
    TeamCycle *me = Cruising(eCoord(0, 0), eCoord(1, 0), ai);
    Wall(eCoord(5, -10), eCoord(5, 10));
    for (int i = 1; i < 200 && me->Alive(); ++i)
    {
        TestClock() = i * 0.05f;
        me->gCycleMovement::Timestep(i * 0.05f);
        if (me->Alive())
        {
            ASSERT_LT(me->Position().x, 5);
        }
    }
    EXPECT_FALSE(me->Alive());
}

TEST_F(CyclePhysics, WithoutAPlayerOnlyTheCrossingUsesRubber)
{
    // no look-ahead slows it down: it runs into the wall, is put back each
    // step while the rubber lasts, and dies
    TeamCycle *me = Cruising();
    // a cycle without a player dies only on player walls
    PlayerWall(Cycle(eCoord(0, 40)), eCoord(5, -10), eCoord(5, 10));
    float reached = 0;
    float rubberAtDeath = 0;
    for (int i = 1; i < 200 && me->Alive(); ++i)
    {
        TestClock() = i * 0.1f;
        me->gCycleMovement::Timestep(i * 0.1f);
        reached = std::max(reached, me->Position().x);
        rubberAtDeath = me->GetRubber();
    }
    EXPECT_FALSE(me->Alive());
    EXPECT_FLOAT_EQ(rubberAtDeath, 3);
    EXPECT_GE(reached, 4) << "it came close";
    EXPECT_LE(reached, 5) << "but never beyond the wall";
}

TEST_F(CyclePhysics, LookAheadStopsShortOfTheWall)
{
    TeamCycle *me = Cruising();
    Wall(eCoord(5, -10), eCoord(5, 10));
    float space = me->GetMaxSpaceAhead(100);
    EXPECT_LT(space, 5);
    EXPECT_GT(space, 4.98f);
    // capped by what was asked, and cached until the next step
    EXPECT_FLOAT_EQ(me->GetMaxSpaceAhead(2), 2);
    TeamCycle *open = Cruising(eCoord(0, 30));
    EXPECT_FLOAT_EQ(open->GetMaxSpaceAhead(50), 50);
}

TEST_F(CyclePhysics, TurnKeepsItsShareOfTheSpeed)
{
    TeamCycle *me = Cycle(eCoord(0, 0));
    float before = me->GetRawSpeed();
    ASSERT_TRUE(me->Turn(1));
    EXPECT_FLOAT_EQ(me->GetRawSpeed(), before * 0.95f);
    EXPECT_EQ(me->GetTurns(), 2);
    EXPECT_EQ(me->GetTurnPosition(), eCoord(0, 0));
    EXPECT_NEAR(std::fabs(me->Direction() * eCoord(1, 0)), 0, 1e-6) << "a quarter turn";
    EXPECT_EQ(me->LastDirection(), eCoord(1, 0));
}

TEST_F(CyclePhysics, TurningAwayFromAWallBoosts)
{
    Set("CYCLE_BOOST_ENEMY", "5");
    Set("CYCLE_BOOSTFACTOR_ENEMY", "2");
    TeamCycle *me = Cruising();
    // the wall the cycle turns away from: behind it after the turn
    TeamCycle *other = Cycle(eCoord(0, 30));
    other->team = FakeTeam(1);
    eCoord after;
    {
        TeamCycle *probe = Cruising(eCoord(40, 40));
        probe->Turn(1);
        after = probe->Direction();
    }
    // across the new direction, 2 behind the turning point
    eCoord across(after.y, -after.x);
    PlayerWall(other, after * -2 - across * 10, after * -2 + across * 10);
    ASSERT_TRUE(me->Turn(1));
    float full = 1.0f / 2 - 1.0f / 8;
    float w = 1.0f / 4 - 1.0f / 8;
    EXPECT_NEAR(me->GetRawSpeed(), (1 + (2 - 1) * w / full) * 9.5f + w / full * 5, 1e-4);
}

TEST_F(CyclePhysics, EarlyTurnsWaitInTheQueue)
{
    TeamCycle *me = Cycle(eCoord(0, 0));
    ASSERT_TRUE(me->Turn(-1));
    me->SetLastTime(me->LastTime() + 0.05f);
    EXPECT_FALSE(me->Turn(-1)) << "0.05 s after a turn, with a delay of 0.1";
    EXPECT_EQ(me->QueuedTurns(), 1);
    for (int i = 0; i < 3; ++i)
        me->Turn(-1);
    EXPECT_EQ(me->QueuedTurns(), 4);
    EXPECT_FALSE(me->Turn(1)) << "beyond the memory, a reversal cancels the last";
    EXPECT_EQ(me->QueuedTurns(), 3);
    me->Turn(-1);
    me->Turn(-1);
    EXPECT_EQ(me->QueuedTurns(), 5) << "the same way is queued anyway";

    // the queue is worked off as the delay allows
    int turnsBefore = me->GetTurns();
    me->Timestep(me->LastTime() + 0.2f);
    EXPECT_EQ(me->GetTurns(), turnsBefore + 1);
    EXPECT_EQ(me->QueuedTurns(), 4);
    EXPECT_TRUE(me->PendingEvent());
}

TEST_F(CyclePhysics, FloodedTurnsQueueOnlyAsManyAsACycleKeeps)
{
    TeamCycle *me = Cycle(eCoord(0, 0));
    ASSERT_TRUE(me->Turn(1));
    for (int i = 0; i < 3000; ++i)
        me->Turn(1);
    EXPECT_EQ(me->QueuedTurns(), 256) << "the same turn 3,000 times, far quicker than the delay";
    EXPECT_FALSE(me->Turn(-1));
    EXPECT_EQ(me->QueuedTurns(), 255) << "a reversal still cancels the last";

    // commands still to be executed count as turns to come
    TeamCycle *other = Cycle(eCoord(0, 30));
    ASSERT_TRUE(other->Turn(1));
    sn_SetNetStateRaw(nSERVER); // only a server executes commands
    for (int i = 0; i < 10; ++i)
    {
        gDestination *command = new gDestination(*other);
        command->distance = 100 + i; // far ahead
        other->AddDestination(command);
    }
    ASSERT_NE(other->GetCurrentDestination(), nullptr);
    for (int i = 0; i < 3000; ++i)
        other->Turn(1);
    EXPECT_EQ(other->QueuedTurns(), 246);
    EXPECT_EQ(other->TurnsToCome(), 256);
}

TEST_F(CyclePhysics, TurnDelays)
{
    TeamCycle *me = Cycle(eCoord(0, 0));
    EXPECT_FLOAT_EQ(me->GetTurnDelay(), 0.1f * 0.95f);
    Set("CYCLE_DELAY_DOUBLEBIND_BONUS", "2");
    float t0 = me->LastTime();
    ASSERT_TRUE(me->Turn(1));
    EXPECT_FLOAT_EQ(me->GetNextTurn(1), t0 + 2 * 0.095f);
    EXPECT_FLOAT_EQ(me->GetNextTurn(-1), t0 + 0.095f);
    // a fixed distance: twice the base speed halves the delay
    Set("CYCLE_DELAY_TIMEBASED", "0");
    me->SetSpeed(20);
    EXPECT_FLOAT_EQ(me->GetTurnDelay(), 0.095f / 2);
}

TEST_F(CyclePhysics, WindingNumberWrapsAround)
{
    TeamCycle *me = Cycle(eCoord(0, 0));
    int start = me->WindingNumber();
    for (int i = 0; i < 5; ++i)
    {
        me->SetLastTime(me->LastTime() + 1);
        ASSERT_TRUE(me->Turn(1));
    }
    EXPECT_EQ(me->WindingNumber(), start + 5);
    for (int i = 0; i < 7; ++i)
    {
        me->SetLastTime(me->LastTime() + 1);
        ASSERT_TRUE(me->Turn(-1));
    }
    EXPECT_EQ(me->WindingNumber(), start - 2);
}

TEST_F(CyclePhysics, MaximalSpeed)
{
    EXPECT_FLOAT_EQ(gCycleMovement::MaximalSpeed(), 85);
    Set("CYCLE_BRAKE", "-10");
    Set("CYCLE_BRAKE_REFILL", "1");
    Set("CYCLE_BRAKE_DEPLETE", "1");
    EXPECT_FLOAT_EQ(gCycleMovement::MaximalSpeed(), 145);
    Set("CYCLE_SPEED_DECAY_ABOVE", "0");
    Set("CYCLE_START_SPEED", "2000");
    EXPECT_FLOAT_EQ(gCycleMovement::MaximalSpeed(), 2000);
}

TEST_F(CyclePhysics, SparksDistance)
{
    struct Case
    {
        const char *width, *side;
        float expected;
    } cases[] = {{"0", "0", 0.25f}, {"3", "0.5", 1}, {"1", "1", 1}};
    for (const Case &c : cases)
    {
        Set("CYCLE_WIDTH", c.width);
        Set("CYCLE_WIDTH_SIDE", c.side);
        EXPECT_FLOAT_EQ(sg_GetSparksDistance(), c.expected) << c.width << " " << c.side;
    }
}

TEST_F(CyclePhysics, TooManyReferencesKillTheCycleOnce)
{
    Set("CYCLE_MAX_REFCOUNT", "5");
    TeamCycle *me = Cycle(eCoord(0, 0));
    me->SetLastTime(3);
    std::vector<tJUST_CONTROLLED_PTR<TeamCycle>> refs;
    while (me->GetRefcount() <= 5)
        refs.emplace_back(me);
    EXPECT_FALSE(me->Alive());
    EXPECT_FLOAT_EQ(me->DeathTime(), 3);
    me->SetLastTime(4);
    refs.emplace_back(me);
    EXPECT_FLOAT_EQ(me->DeathTime(), 3) << "a dead cycle may hold more";
}

TEST_F(CyclePhysics, Dying)
{
    TeamCycle *me = Cycle(eCoord(0, 0));
    me->Die(7);
    EXPECT_FALSE(me->Alive());
    EXPECT_FLOAT_EQ(me->DeathTime(), 7);
    me->Die(9);
    EXPECT_FLOAT_EQ(me->DeathTime(), 7);
}

TEST_F(CyclePhysics, PhysicsDigest)
{
    float digest[4];
    sg_FillCyclePhysics(digest);
    EXPECT_FLOAT_EQ(digest[0], 0.1f);
    EXPECT_NEAR(digest[1], (85 - 10) / 10.001f, 1e-4);
    EXPECT_FLOAT_EQ(digest[2], 3);
    EXPECT_FLOAT_EQ(digest[3], 3.0f / 100);
}
} // namespace

namespace
{
TEST_F(CyclePhysics, ADeathInsideASplitStepFreesTheSplit)
{
    Set("CYCLE_RUBBER", "0");
    Set("CYCLE_BRAKE_DEPLETE", "1");
    Set("CYCLE_BRAKE", "10");
    TeamCycle *me = Cruising();
    me->SetBraking(true);
    me->SetBrakeEnergy(0.5f); // runs dry half a second in: the step is split there
    // a cycle without a player dies only on player walls
    PlayerWall(Cycle(eCoord(0, 40)), eCoord(3, -10), eCoord(3, 10));
    TestClock() = 200; // the game is well past the step: nothing postpones the death
    // the cycle's core step ends the cycle where it died
    EXPECT_TRUE(me->TimestepCore(me->LastTime() + 1));
    EXPECT_FALSE(me->Alive());
    EXPECT_TRUE(sg_StepSplitsIdle());
    // and the next cycle's step splits again
    TeamCycle *next = Cruising(eCoord(0, 40));
    next->SetBraking(true);
    next->SetBrakeEnergy(0.5f);
    next->TimestepCore(next->LastTime() + 1);
    EXPECT_EQ(next->GetBrakeEnergy(), 0);
    EXPECT_TRUE(sg_StepSplitsIdle());
}

TEST_F(CyclePhysics, TheSpeedFactorScalesNewCycles)
{
    gCycleMovement::SetSpeedMultiplier(2);
    TeamCycle *fast = new TeamCycle(grid, eCoord(0, 0), eCoord(1, 0));
    cycles_.emplace_back(fast);
    EXPECT_FLOAT_EQ(fast->GetRawSpeed(), 40);
    EXPECT_FLOAT_EQ(fast->GetTurnDelay(), 0.095f / 2);
    gCycleMovement::SetSpeedMultiplier(1);
    EXPECT_FLOAT_EQ(gCycleMovement::SpeedMultiplier(), 1);
}
} // namespace

namespace
{
TEST_F(CyclePhysics, MovingSafelyPassesWallsAlive)
{
    Wall(eCoord(3, -10), eCoord(3, 10));
    Wall(eCoord(-3, -10), eCoord(-3, 10));
    TeamCycle *me = Cruising();
    // the first call of the process tries a plain move first; every call
    // after it moves as a dead cycle; both leave it alive where it was sent
    me->MoveSafely(eCoord(5, 0), 0, 0.5f);
    EXPECT_TRUE(me->Alive());
    EXPECT_EQ(me->Position(), eCoord(5, 0));
    me->MoveSafely(eCoord(-5, 0), 0.5f, 1);
    EXPECT_TRUE(me->Alive());
    EXPECT_EQ(me->Position(), eCoord(-5, 0));
    me->Die(1);
    me->MoveSafely(eCoord(0, 0), 1, 1.5f);
    EXPECT_FALSE(me->Alive()) << "a dead cycle stays dead";
}
} // namespace

namespace
{
TEST_F(CyclePhysics, SqueezedBetweenWallsUsesRubber)
{
    Set("CYCLE_WIDTH", "3");
    Set("CYCLE_WIDTH_RUBBER_MIN", "4");
    Set("CYCLE_WIDTH_RUBBER_MAX", "2");
    TeamCycle *me = Cruising();
    Rim(eCoord(-50, 1), eCoord(50, 1));
    Rim(eCoord(-50, -1), eCoord(50, -1));
    me->CalculateAcceleration();
    // 2 of the 3 units it needs: two thirds of the way from barely to fully
    float expected = 2.0f / 3 * (4 - 2) + 2;
    EXPECT_NEAR(me->GetSqueezeRubberRate(), expected, 1e-5);

    TeamCycle *roomy = Cruising(eCoord(0, 40));
    Rim(eCoord(-50, 42), eCoord(50, 42));
    Rim(eCoord(-50, 38), eCoord(50, 38));
    roomy->CalculateAcceleration();
    EXPECT_EQ(roomy->GetSqueezeRubberRate(), 0) << "4 units between the walls";
}

TEST_F(CyclePhysics, WhereACommandTakesEffect)
{
    TeamCycle *me = Cruising();
    eCoord right = eCoord(0, 0);
    {
        TeamCycle *probe = Cruising(eCoord(40, 40));
        probe->Turn(1);
        right = probe->Direction();
    }
    struct Case
    {
        const char *what;
        eCoord position, direction;
        bool braking;
        float distance;
    } cases[] = {
        {"a turn: where the lines meet", eCoord(7, 0) + right * 3, right, false, 7},
        {"a turn given behind", eCoord(-2, 0), right, false, -2},
        {"a reversal: along the way", eCoord(4, 0), eCoord(-1, 0), false, 4},
        {"a brake: along the way", eCoord(6, 0.5f), eCoord(1, 0), true, 6},
        // the same way and brake: a turn and back, seen where the line
        // through the command's place, one turn toward it, meets the way
        {"a turn and back", eCoord(5, 0) + right * 2, eCoord(1, 0), false, 5},
    };
    for (const Case &c : cases)
    {
        gDestination d(*me);
        d.position = c.position;
        d.direction = c.direction;
        d.braking = c.braking;
        EXPECT_NEAR(me->DistanceToDestination(d), c.distance, 1e-4) << c.what;
    }
}
} // namespace

namespace
{
TEST_F(CyclePhysics, ACrashEndsTheCycleInItsOwnStep)
{
    TeamCycle *me = Cruising();
    // a cycle without a player dies only on player walls
    PlayerWall(Cycle(eCoord(0, 40)), eCoord(5, -10), eCoord(5, 10));
    for (int i = 1; i < 100 && me->Alive(); ++i)
    {
        TestClock() = i * 0.1f;
        EXPECT_NO_THROW(me->Timestep(i * 0.1f));
    }
    EXPECT_FALSE(me->Alive());
    EXPECT_NEAR(me->Position().x, 5, 1e-3) << "where it hit the wall";
    float died = me->DeathTime();
    me->Timestep(20);
    EXPECT_EQ(me->DeathTime(), died);
    EXPECT_NEAR(me->Position().x, 5, 1e-3) << "a dead cycle stands still";
}
} // namespace

namespace
{
TEST_F(CyclePhysics, OldClientsKeepTheOldMinimalDistance)
{
    // fresh: 0.001, plus the reservoir's 0.005, plus what is left of the
    // 0.005 after a turn 10 s ago, plus the share of the 20 long wall
    float fresh = 0.001f + 0.005f + 0.2f / (10 + 0.2f) * 0.005f + 20 * 0.0001f;
    struct Case
    {
        nVersion clients;
        float margin;
    } cases[] = {{nVersion(0, 17), fresh}, {nVersion(0, 3), 0.001f}};
    for (const Case &c : cases)
    {
        sn_SetCurrentVersion(c.clients);
        TeamCycle *me = Cruising();
        Wall(eCoord(5, -10), eCoord(5, 10));
        EXPECT_NEAR(me->GetMaxSpaceAhead(100), 5 - c.margin, 1e-5) << c.clients.Max();
        TearDown();
        SetUp();
    }
}
} // namespace
