// The threat record behind frag credit: whose wall last threatened a cycle,
// and when.

#include "cycle_support.h"
#include "gAIPlayer.h"
#include "gSensor.h"

namespace
{
class EnemyInfluence : public CycleTest
{
protected:
    gAIPlayer *Player()
    {
        gAIPlayer *p = new gAIPlayer();
        players_.emplace_back(p);
        return p;
    }
    std::vector<tJUST_CONTROLLED_PTR<gAIPlayer>> players_;

    void TearDown() override
    {
        CycleTest::TearDown();
        players_.clear();
    }
};

TEST_F(EnemyInfluence, ANewRecordHasNoEnemy)
{
    gEnemyInfluence fresh;
    EXPECT_EQ(fresh.GetEnemy(), nullptr);
    EXPECT_FLOAT_EQ(fresh.GetTime(), -10000);
}

TEST_F(EnemyInfluence, AWallAlongsideIsRecordedWithTheTimeItWasBuilt)
{
    gAIPlayer *ann = Player(), *bob = Player();
    TeamCycle *me = Cycle(eCoord(0, 0), eCoord(1, 0), ann);
    me->SetSpeed(10);
    TeamCycle *enemy = Cycle(eCoord(0, 40), eCoord(1, 0), bob);
    enemy->team = FakeTeam(1);
    // laid from x = -50 at time 0 to x = 50 at time 10; by time 20 the
    // wall is there, not still coming
    PlayerWall(enemy, eCoord(-50, 1), eCoord(50, 1), 0, 10);
    me->SetLastTime(20);
    me->CalculateAcceleration();
    EXPECT_EQ(me->EnemyInfluence().GetEnemy(), bob);
    // the side ray meets it at x = -1: built at 4.9; less the time the
    // cycle needs for the ray's length
    float penalty = std::sqrt(2.0f) * 1 / me->Speed();
    EXPECT_NEAR(me->EnemyInfluence().GetTime(), 4.9f - penalty, 1e-4);

    // its own wall threatens nobody
    TeamCycle *alone = Cycle(eCoord(0, -40), eCoord(1, 0), ann);
    PlayerWall(alone, eCoord(-50, -39), eCoord(50, -39), 0, 10);
    alone->CalculateAcceleration();
    EXPECT_EQ(alone->EnemyInfluence().GetEnemy(), nullptr);
}

TEST_F(EnemyInfluence, TheLaterThreatWinsAndADeadOwnersCountsAsOlder)
{
    gAIPlayer *ann = Player(), *bob = Player(), *cid = Player();
    TeamCycle *me = Cycle(eCoord(0, 0), eCoord(1, 0), ann);
    me->team = FakeTeam(0);
    TeamCycle *bobs = Cycle(eCoord(0, 40), eCoord(1, 0), bob);
    TeamCycle *cids = Cycle(eCoord(0, -40), eCoord(1, 0), cid);
    tJUST_CONTROLLED_PTR<gPlayerWall> bobWall = new gPlayerWall(grid, bobs, 0, 10, 0, 10);
    tJUST_CONTROLLED_PTR<gPlayerWall> cidWall = new gPlayerWall(grid, cids, 0, 10, 0, 10);

    gEnemyInfluence record;
    record.AddWall(bobWall.GetPointer(), 5, 0, me);
    EXPECT_EQ(record.GetEnemy(), bob);
    record.AddWall(cidWall.GetPointer(), 4, 0, me);
    EXPECT_EQ(record.GetEnemy(), bob) << "an older threat";
    record.AddWall(cidWall.GetPointer(), 6, 0.5f, me);
    EXPECT_EQ(record.GetEnemy(), cid);
    EXPECT_FLOAT_EQ(record.GetTime(), 5.5f);

    // a dead owner's threat counts as older by the dead penalty
    Set("ENEMY_DEAD_PENALTY", "3");
    bobs->Die(6);
    record.AddWall(bobWall.GetPointer(), 8, 0, me);
    EXPECT_EQ(record.GetEnemy(), cid) << "8 - 3 is not later than 5.5";

    // dating the threat from now
    Set("ENEMY_CURRENTTIME_INFLUENCE", "1");
    me->SetLastTime(20);
    gEnemyInfluence now;
    now.AddWall(cidWall.GetPointer(), 2, 0, me);
    EXPECT_FLOAT_EQ(now.GetTime(), 20);
}

TEST_F(EnemyInfluence, AGonePlayerLeavesNoEnemy)
{
    gAIPlayer *ann = Player();
    TeamCycle *me = Cycle(eCoord(0, 0), eCoord(1, 0), ann);
    gEnemyInfluence record;
    {
        tJUST_CONTROLLED_PTR<gAIPlayer> bob(new gAIPlayer());
        TeamCycle *bobs = Cycle(eCoord(0, 40), eCoord(1, 0), bob);
        tJUST_CONTROLLED_PTR<gPlayerWall> wall = new gPlayerWall(grid, bobs, 0, 10, 0, 10);
        record.AddWall(wall.GetPointer(), 5, 0, me);
        EXPECT_EQ(record.GetEnemy(), bob.GetPointer());
        bobs->SetPlayer(nullptr);
    }
    EXPECT_EQ(record.GetEnemy(), nullptr);
}
} // namespace
