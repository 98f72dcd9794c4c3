// Ray sensors on a small arena: what they hit, from which side, and what
// they ignore.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "arena_support.h"
#include "eGrid.h"
#include "eSensor.h"
#include "eWall.h"
#include "nNetwork.h"

namespace
{
// The owner of the sensors; it may declare walls harmless and records the
// times it is asked about.
class Owner : public eReferencableGameObject
{
public:
    Owner(eGrid *grid, eCoord pos) : eReferencableGameObject(grid, pos, eCoord(1, 0), nullptr, true) {}
    bool EdgeIsDangerous(const eWall *wall, float time, float along) const override
    {
        asked.push_back(time);
        return dangerous && wall;
    }
    bool dangerous = true;
    mutable std::vector<float> asked;
};

// A wall objects may drive through.
class GhostWall : public eWall
{
public:
    explicit GhostWall(eGrid *grid) : eWall(grid) {}
    bool Massive() const override { return false; }
};

class SensorTest : public ArenaTest
{
protected:
    void SetUp() override
    {
        ArenaTest::SetUp();
        owner = new Owner(grid, eCoord(0, 0));
        owner->AddToList();
        owner->FindCurrentFace();
    }

    Owner *owner = nullptr;
};

TEST_F(SensorTest, BeforeTheFirstCastNothingIsHit)
{
    eSensor s(owner, eCoord(0, 0), eCoord(1, 0));
    EXPECT_FLOAT_EQ(s.HitDistance(), 1000);
    EXPECT_EQ(s.HitEdge(), nullptr);
    EXPECT_EQ(s.CurrentFace(), owner->CurrentFace());
}

TEST_F(SensorTest, HitDistanceAndSide)
{
    // both walls drawn upwards; the rays run into them from either side
    eWall *east = Draw(new eWall(grid), eCoord(3, -5), eCoord(3, 5));
    eWall *west = Draw(new eWall(grid), eCoord(-2, -5), eCoord(-2, 5));
    struct Case
    {
        eCoord dir;
        eWall *wall;
        float distance;
        int side;
    } cases[] = {
        {eCoord(1, 0), east, 3, -1},
        {eCoord(-1, 0), west, 2, 1},
        // a direction of length 2 counts distances in its own units
        {eCoord(2, 0), east, 1.5f, -1},
    };
    for (const Case &c : cases)
    {
        eSensor s(owner, eCoord(0, 0), c.dir);
        s.detect(10);
        EXPECT_NEAR(s.HitDistance(), c.distance, 1e-4);
        EXPECT_EQ(s.HitSide(), c.side);
        ASSERT_TRUE(s.HitEdge());
        EXPECT_EQ(s.HitEdge(), c.wall->Edge());
        eCoord wallPoint = c.wall->Point(0.5f);
        EXPECT_NEAR(s.BeforeHit().x, wallPoint.x, 1e-4);
        EXPECT_LT(std::fabs(s.BeforeHit().x), std::fabs(wallPoint.x));
    }
}

TEST_F(SensorTest, NothingWithinRange)
{
    Draw(new eWall(grid), eCoord(3, -5), eCoord(3, 5));
    eSensor s(owner, eCoord(0, 0), eCoord(1, 0));
    s.detect(2);
    EXPECT_GT(s.HitDistance(), 2);
    EXPECT_EQ(s.HitEdge(), nullptr);
    EXPECT_NEAR(s.BeforeHit().x, 1.999f, 1e-4);
}

TEST_F(SensorTest, HarmlessWallsAreIgnored)
{
    Draw(new GhostWall(grid), eCoord(2, -5), eCoord(2, 5));
    Draw(new eWall(grid), eCoord(4, -5), eCoord(4, 5));
    {
        eSensor s(owner, eCoord(0, 0), eCoord(1, 0));
        s.detect(10);
        EXPECT_NEAR(s.HitDistance(), 4, 1e-4); // the ghost is not even asked about
        EXPECT_EQ(owner->asked.size(), 1u);
    }
    owner->dangerous = false;
    eSensor s(owner, eCoord(0, 0), eCoord(1, 0));
    s.detect(10);
    EXPECT_GT(s.HitDistance(), 10);
}

TEST_F(SensorTest, OwnerIsAskedAtTheTimeOfTheHit)
{
    Draw(new eWall(grid), eCoord(3, -5), eCoord(3, 5));
    owner->SetLastTime(10);
    eSensor s(owner, eCoord(0, 0), eCoord(1, 0));
    s.SetInverseSpeed(0.5f);
    s.detect(10);
    ASSERT_EQ(owner->asked.size(), 1u);
    EXPECT_NEAR(owner->asked[0], 11.5f, 1e-4);
}

TEST_F(SensorTest, WallsOutsideTheGridAreSeen)
{
    eWall *w = OutsideWall(eCoord(5, -5), eCoord(5, 5));
    eSensor s(owner, eCoord(0, 0), eCoord(1, 0));
    s.detect(10);
    EXPECT_NEAR(s.HitDistance(), 5, 1e-4);
    EXPECT_EQ(s.HitEdge(), w->Edge());
}

TEST_F(SensorTest, AParallelCastHitsFromNoSide)
{
    eWall *w = new eWall(grid);
    walls.push_back(w);
    outside.push_back(new eTempEdge(eCoord(2, 0), eCoord(6, 0), w));
    eSensor s(owner, eCoord(0, 0), eCoord(1, 0));
    s.PassEdge(w, 2, 0, 0);
    EXPECT_TRUE(s.MoveEnded());
    EXPECT_EQ(s.HitSide(), 0);
    EXPECT_FLOAT_EQ(s.HitDistance(), 2);
}

// A sensor given a face that does not hold its start walks there first; a
// wall on that walk is the hit, and the cast ends with it rather than going
// on to the wall ahead.
TEST_F(SensorTest, AHitWhileFindingTheFaceEndsTheCast)
{
    eWall *between = Draw(new eWall(grid), eCoord(3, -5), eCoord(3, 5));
    Draw(new eWall(grid), eCoord(7, -5), eCoord(7, 5));
    owner->FindCurrentFace();
    eFace *ownerFace = owner->CurrentFace();
    ASSERT_TRUE(ownerFace);
    ASSERT_GE(ownerFace->ID(), 0);
    ASSERT_FALSE(ownerFace->IsInside(eCoord(5, 0)));
    eSensor s(owner, eCoord(5, 0), eCoord(1, 0), ownerFace);
    s.detect(10);
    EXPECT_EQ(s.HitEdge(), between->Edge());
    EXPECT_TRUE(s.MoveEnded());
    // the next cast from where it stopped finds the wall ahead
    eSensor t(owner, eCoord(5, 0), eCoord(1, 0));
    t.detect(10);
    EXPECT_NEAR(t.HitDistance(), 2, 1e-4);
}

TEST_F(SensorTest, SensorsFindTheirOwnFace)
{
    // far from the owner's face the sensor searches one from its start
    eSensor s(owner, eCoord(60, -40), eCoord(1, 0));
    ASSERT_TRUE(s.CurrentFace());
    EXPECT_TRUE(s.CurrentFace()->IsInside(eCoord(60, -40)));

    // an owner without a face: searched from the start too
    Owner lonely(grid, eCoord(0, 0));
    eSensor t(&lonely, eCoord(1, 1), eCoord(1, 0));
    ASSERT_TRUE(t.CurrentFace());
    EXPECT_TRUE(t.CurrentFace()->IsInside(eCoord(1, 1)));
}
} // namespace
