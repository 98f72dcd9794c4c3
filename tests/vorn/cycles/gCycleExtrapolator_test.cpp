// The extrapolator on its own: a stripped copy of a cycle that starts at a
// sync and replays the commands its machine knows until it catches up, never
// dying on the way, and which of the parent's walls it may pass.

#include "cyclenet_support.h"
#include "gPlayerWall.h"

namespace
{
class Extrapolation : public CycleTest
{
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        sn_SetNetStateRaw(nCLIENT);
        sn_myNetID = 2;
    }
    void TearDown() override
    {
        own_.clear();
        CycleTest::TearDown();
        sn_myNetID = 0;
    }

    // the own cycle of this client, at the test clock's time
    NetCycle *Own(eCoord pos = eCoord(0, 0), eCoord dir = eCoord(1, 0))
    {
        return PlaceNetCycle(grid, own_, pos, dir, sn_myNetID);
    }

    // a sync of the cycle at the time and position, heading along +x
    static gCycleMovement::SyncData Sync(float time, eCoord pos, float distance)
    {
        gCycleMovement::SyncData s = gCycle::NoSync();
        s.time = time;
        s.pos = pos;
        s.lastTurn = pos;
        s.dir = eCoord(1, 0);
        s.distance = distance;
        s.speed = 10;
        s.brakeEnergy = 1;
        s.turns = 1;
        return s;
    }

    std::vector<tJUST_CONTROLLED_PTR<NetCycle>> own_;
};

TEST_F(Extrapolation, StartsAtTheSyncAndCatchesUpWithoutPendingCommands)
{
    NetCycle *c = Own();
    TestClock() = 1;
    c->Timestep(1);
    c->SetNewestSync(Sync(0.5f, eCoord(4.8f, 0), 4.8f));

    c->ResetExtrapolator();
    gCycleExtrapolator *ex = c->Extrapolator();
    ASSERT_TRUE(ex);
    EXPECT_FALSE(ex->Player()) << "a copy without player";
    EXPECT_LT(ex->ActivePosition(), 0) << "never stepped by the grid";
    EXPECT_FLOAT_EQ(ex->LastTime(), 0.5f);
    EXPECT_NEAR(ex->Position().x, 4.8f, 0.001f);
    EXPECT_TRUE(c->IsMe(ex));

    // a small step does not pass the cycle's time, and with no command
    // pending it has caught up
    EXPECT_TRUE(c->Extrapolate(0.2f));
    EXPECT_NEAR(ex->LastTime(), 0.7f, 1e-5f);
    EXPECT_TRUE(c->Extrapolate(5));
    EXPECT_NEAR(ex->LastTime(), c->LastTime(), 1e-5f) << "never past the cycle";

    c->SyncFromExtrapolator();
    EXPECT_FALSE(c->Extrapolator());
}

TEST_F(Extrapolation, ReplaysAKnownCommandBeforeItCountsAsCaughtUp)
{
    NetCycle *c = Own();
    TestClock() = 0.4f;
    c->Timestep(0.4f);
    // the client turned at distance 6: the command stays in its list
    gDestination *turn = TurnCommand(c, eCoord(6, 0), eCoord(0, 1), 6, 0.6f);
    c->AddDestination(turn);
    c->SetNewestSync(Sync(0.3f, eCoord(3, 0), 3));

    c->ResetExtrapolator();
    ASSERT_TRUE(c->Extrapolator());
    TestClock() = 1;
    c->SetLastTime(1);
    EXPECT_FALSE(c->Extrapolate(0.1f)) << "the turn is still ahead";
    EXPECT_TRUE(c->ExtrapolatorUses(turn));
    bool caught = false;
    for (int i = 0; i < 20 && !caught; ++i)
        caught = c->Extrapolate(0.1f);
    ASSERT_TRUE(caught);
    EXPECT_EQ(c->Extrapolator()->Direction(), eCoord(0, 1)) << "the turn was made";
}

TEST_F(Extrapolation, FallingTooFarBehindStartsOver)
{
    NetCycle *c = Own();
    TestClock() = 0.2f;
    c->Timestep(0.2f);
    c->AddDestination(TurnCommand(c, eCoord(2, 0), eCoord(0, 1), 2, 0.2f));
    c->SetNewestSync(Sync(0.1f, eCoord(1, 0), 1));
    c->ResetExtrapolator();

    // the cycle is far ahead in time; a tiny step leaves the command more
    // than the lag, ping and four turn delays behind
    c->SetLastTime(10);
    EXPECT_FALSE(c->Extrapolate(0.0001f));
    EXPECT_FALSE(c->Extrapolator());
    EXPECT_TRUE(c->ResetWanted());
}

TEST_F(Extrapolation, NeverDiesAtAWall)
{
    NetCycle *c = Own();
    TestClock() = 2;
    c->SetLastTime(2);
    Rim(eCoord(5, -10), eCoord(5, 10));
    c->SetNewestSync(Sync(0, eCoord(0, 0), 0));
    c->ResetExtrapolator();
    gCycleExtrapolator *ex = c->Extrapolator();
    for (int i = 0; i < 10; ++i)
        ex->TimestepCore(ex->LastTime() + 0.2f, true);
    EXPECT_TRUE(ex->Alive());
    EXPECT_LE(ex->Position().x, 5.0001f) << "stopped at the wall";
}

TEST_F(Extrapolation, WhichWallsEndangerIt)
{
    NetCycle *c = Own();
    TestClock() = 5;
    c->SetLastTime(5);
    c->SetNewestSync(Sync(4, eCoord(0, 0), 0));
    c->ResetExtrapolator();
    gCycleExtrapolator *ex = c->Extrapolator();

    TeamCycle *other = Cycle(eCoord(0, 30));
    gPlayerWall *old = PlayerWall(other, eCoord(3, -5), eCoord(3, 5), 1, 2);
    gPlayerWall *later = PlayerWall(other, eCoord(4, -5), eCoord(4, 5), 6, 7);
    gPlayerWall *ownFresh = PlayerWall(c, eCoord(5, -5), eCoord(5, 5), 3.9f, 4);
    gWallRim *rim = Rim(eCoord(8, -5), eCoord(8, 5));
    struct Case
    {
        eWall *wall;
        bool dangerous;
        const char *what;
    } cases[] = {
        {old, true, "an enemy's wall standing at the time"},
        {later, false, "a wall laid after the time"},
        {ownFresh, false, "the parent's wall within two turn delays"},
        {rim, true, "the rim"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(ex->EdgeIsDangerous(k.wall, 4.1f, 0.5f), k.dangerous) << k.what;
}
} // namespace
