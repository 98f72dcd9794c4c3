// The cycle sensor tells the kind of wall that stopped it: the rim, an
// enemy's, a team mate's or its owner's own wall.

#include "cycle_support.h"
#include "gSensor.h"

namespace
{
class CycleSensor : public CycleTest
{
};

TEST_F(CycleSensor, KindOfTheWallHit)
{
    // a wall without a cycle stands only while the walls of the dead stay
    // up for ever
    struct StayUp
    {
        float saved = gCycle::wallsStayUpDelay;
        ~StayUp() { gCycle::wallsStayUpDelay = saved; }
    } stayUp;
    gCycle::wallsStayUpDelay = -1;
    TeamCycle *me = Cycle(eCoord(0, 0));
    me->team = FakeTeam(0);
    TeamCycle *mate = Cycle(eCoord(0, -30));
    mate->team = FakeTeam(0);
    TeamCycle *enemy = Cycle(eCoord(0, 30));
    enemy->team = FakeTeam(1);
    TeamCycle *loner = Cycle(eCoord(30, 30)); // on no team, like me were I on none

    // one wall in each direction from the sensor's start
    PlayerWall(me, eCoord(5, -3), eCoord(5, 3));
    PlayerWall(mate, eCoord(-3, 5), eCoord(3, 5));
    PlayerWall(enemy, eCoord(-5, -3), eCoord(-5, 3));
    PlayerWall(nullptr, eCoord(-3, -5), eCoord(3, -5));
    Rim(eCoord(8, 5), eCoord(5, 8));
    PlayerWall(loner, eCoord(-8, 5), eCoord(-5, 8));
    Wall(eCoord(8, -5), eCoord(5, -8));

    struct Case
    {
        eCoord dir;
        gSensorWallKind kind;
        const char *what;
    } cases[] = {
        {eCoord(1, 0), WALL_KIND_OWN, "own wall"},
        {eCoord(0, 1), WALL_KIND_TEAMMATE, "team mate"},
        {eCoord(-1, 0), WALL_KIND_ENEMY, "other team"},
        {eCoord(0, -1), WALL_KIND_ENEMY, "wall of no cycle"},
        {eCoord(1, 1), WALL_KIND_RIM, "rim"},
        {eCoord(-1, 1), WALL_KIND_ENEMY, "cycle on no team"},
        {eCoord(1, -1), WALL_KIND_NONE, "a plain wall"},
    };
    for (const Case &c : cases)
    {
        gSensor s(me, eCoord(0, 0), c.dir);
        EXPECT_EQ(s.wallKind, WALL_KIND_NONE);
        s.detect(20);
        ASSERT_TRUE(s.HitEdge()) << c.what;
        EXPECT_EQ(s.wallKind, c.kind) << c.what;
    }

    // without an owner on a team nothing is a team mate
    me->team = nullptr;
    gSensor s(me, eCoord(0, 0), eCoord(0, 1));
    s.detect(20);
    EXPECT_EQ(s.wallKind, WALL_KIND_ENEMY);
}

TEST_F(CycleSensor, AMissLeavesTheKindUnset)
{
    TeamCycle *me = Cycle(eCoord(0, 0));
    PlayerWall(me, eCoord(5, -3), eCoord(5, 3));
    gSensor s(me, eCoord(0, 0), eCoord(1, 0));
    s.detect(4);
    EXPECT_EQ(s.HitEdge(), nullptr);
    EXPECT_EQ(s.wallKind, WALL_KIND_NONE);
    EXPECT_FLOAT_EQ(s.HitDistance(), 4 + 1e-5f);
}

TEST_F(CycleSensor, AWallLaidBackwardsInTimeReportsTheOtherSide)
{
    TeamCycle *me = Cycle(eCoord(0, 0));
    TeamCycle *other = Cycle(eCoord(0, 30));
    PlayerWall(other, eCoord(5, -3), eCoord(5, 3), -10, -5);
    PlayerWall(other, eCoord(-5, -3), eCoord(-5, 3), -5, -10); // the same way, laid backwards

    gSensor forward(me, eCoord(0, 0), eCoord(1, 0));
    forward.detect(20);
    gSensor plain(me, eCoord(10, 0), eCoord(-1, 0));
    plain.detect(20); // the first wall from the far side
    gSensor backward(me, eCoord(0, 0), eCoord(-1, 0));
    backward.detect(20);
    ASSERT_TRUE(forward.HitEdge() && plain.HitEdge() && backward.HitEdge());
    EXPECT_NE(forward.HitSide(), 0);
    EXPECT_EQ(plain.HitSide(), -forward.HitSide());
    // hit from the same side as "plain", but the wall runs back in time
    EXPECT_EQ(backward.HitSide(), forward.HitSide());
}
} // namespace
