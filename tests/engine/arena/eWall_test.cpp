// Walls, their holders and the rim walls with their box.

#include <gtest/gtest.h>

#include "eGameObject.h"
#include "eGrid.h"
#include "eWall.h"
#include "engine/arena/grid_support.h"
#include "rScreenMode.h"
#include "tools/test_support.h"

namespace
{
// Drives walls and rim walls directly through their public calls, on free-standing edges that are
// never copied into the grid. Each test gets a fresh grid from the fixture, and walls live as long
// as a counted pointer or an edge holds them, so dropping references is how a test triggers
// destruction. The high-rim switch, the lists of visible walls and the rim box lie outside the
// grid and outlast a single wall, which is why the switch is put back after each test.
class WallTest : public ::testing::Test
{
protected:
    void TearDown() override { sr_highRim = true; }

    // a free-standing edge from a to b
    tJUST_CONTROLLED_PTR<eTempEdge> Edge(eCoord a, eCoord b) { return new eTempEdge(a, b); }

    GridHolder grid;
};

// A game object that counts how often it is killed.
class Victim : public eStackGameObject
{
public:
    explicit Victim(eGrid *grid) : eStackGameObject(grid, eCoord(0, 0), eCoord(1, 0)) {}
    // Counts without calling the base version, so the victim stays usable for a second check.
    void Kill() override { ++kills; }
    int kills = 0;
};
} // namespace

// A wall's coordinate runs along its edge, flipped or not: the walk tells a
// crossing, and the grid cuts a wall, by fractions of the edge.
TEST_F(WallTest, EndPointsAndVectorFollowTheEdgeWhateverTheOrientation)
{
    tJUST_CONTROLLED_PTR<eTempEdge> edge = Edge(eCoord(0, 0), eCoord(2, 0));
    tJUST_CONTROLLED_PTR<eWall> w = new eWall(grid.Get());
    EXPECT_EQ(w->EndPoint(0).x, 0); // no edge: the origin
    EXPECT_EQ(w->Vec().x, 0);
    edge->SetWall(w);
    EXPECT_EQ(w->Edge(), edge->Edge(0));
    EXPECT_FLOAT_EQ(w->Len(), 2);
    // The flip closing each round gives orientations 0, 1, 0, so the third round also shows that
    // two flips restore the start.
    for (int orientation : {0, 1, 0})
    {
        SCOPED_TRACE(orientation);
        EXPECT_EQ(w->Orientation(), orientation);
        // The vector is 1 while the length is 2, so it is not the plain difference of the end
        // points.
        EXPECT_EQ(w->Vec().x, 1);
        EXPECT_EQ(w->EndPoint(0).x, 0);
        EXPECT_EQ(w->EndPoint(1).x, 2);
        EXPECT_FLOAT_EQ(w->Point(0.25f).x, 0.5f);
        w->Flip();
    }
}

TEST_F(WallTest, AWallMovesBetweenHoldersAndIsFreedWithTheLastOne)
{
    tJUST_CONTROLLED_PTR<eTempEdge> e1 = Edge(eCoord(0, 0), eCoord(1, 0));
    tJUST_CONTROLLED_PTR<eTempEdge> e2 = Edge(eCoord(0, 1), eCoord(1, 1));
    // Held by a raw pointer, so the counts of 1 below come from the holding edge alone; a counted
    // pointer here would add one.
    eWall *w = new eWall(grid.Get());
    e1->Edge(0)->eWallHolder::SetWall(w);
    EXPECT_EQ(w->GetRefcount(), 1);
    e2->Edge(0)->eWallHolder::SetWall(w);
    EXPECT_EQ(e1->Edge(0)->GetWall(), nullptr);
    EXPECT_EQ(e2->Edge(0)->GetWall(), w);
    EXPECT_EQ(w->Holder(), e2->Edge(0));
    EXPECT_EQ(w->GetRefcount(), 1);
    // the same wall again changes nothing
    e2->Edge(0)->eWallHolder::SetWall(w);
    EXPECT_EQ(w->GetRefcount(), 1);
    // the last holder lets go: freed (the sanitizer build sees a leak otherwise)
    e2->Edge(0)->ClearWall();
    EXPECT_EQ(e2->Edge(0)->GetWall(), nullptr);
}

TEST_F(WallTest, WallsOutsideTheGridAreListedOnce)
{
    tJUST_CONTROLLED_PTR<eWall> w = new eWall(grid.Get());
    w->Remove();
    w->Remove();
    EXPECT_EQ(grid->WallsNotYetInserted().Len(), 1);
    w->Insert();
    w->Insert();
    EXPECT_EQ(grid->WallsNotYetInserted().Len(), 0);
    w->Remove();
    w = nullptr; // destruction takes it off the list
    EXPECT_EQ(grid->WallsNotYetInserted().Len(), 0);

    tJUST_CONTROLLED_PTR<eWall> gridless = new eWall(nullptr);
    gridless->Remove();
    // A position of -1 means the wall is on no list; without a grid there is none to join.
    EXPECT_EQ(gridless->OutsidePosition(), -1);
}

TEST_F(WallTest, VisibilityKeysAndHeights)
{
    tJUST_CONTROLLED_PTR<eWall> w = new eWall(grid.Get());
    EXPECT_EQ(w->Height(), 1);
    EXPECT_EQ(w->BlockHeight(), 1);
    EXPECT_TRUE(w->Massive());
    EXPECT_FALSE(w->Splittable());
    EXPECT_FALSE(w->Deletable());
    EXPECT_EQ(w->View(2).Belongs(), w.GetPointer());
    EXPECT_GE(w->View(2).GetHeapPos(), 0);
    w->SetVisHeight(2, 0.9999999f);
    EXPECT_FLOAT_EQ(w->View(2).Val(), 0.9999999f);
    // 0.9999999 was kept as given, but 0.99 is stored as -1000, so the cut-off lies between the
    // two.
    w->SetVisHeight(2, 0.99f);
    EXPECT_EQ(w->View(2).Val(), -1000);
    // The list may hold other walls too, so the test compares against a count taken just before
    // the wall goes.
    int before = se_wallsVisible(1).Len();
    w = nullptr;
    EXPECT_EQ(se_wallsVisible(1).Len(), before - 1);
}

TEST_F(WallTest, PassingAWallKillsTheObject)
{
    tJUST_CONTROLLED_PTR<eWall> w = new eWall(grid.Get());
    Victim victim(grid.Get());
    w->PassingGameObject(&victim, 0, 0, 0);
    EXPECT_EQ(victim.kills, 1);
    w->PassingGameObject(nullptr, 0, 0, 0); // nobody passing: nothing to kill
    EXPECT_EQ(victim.kills, 1);
}

TEST_F(WallTest, RimHeightFollowsHighRim)
{
    struct Case
    {
        bool highRim;
        // The last number is 40 times the expected height, as in 4 * 40 = 160. With the switch
        // off, 100 is kept but 150 drops to 4.
        float height, expected, see;
    } cases[] = {{false, 150, 4, 160}, {true, 150, 150, 6000}, {false, 100, 100, 4000}, {false, 50, 50, 2000}};
    for (const Case &c : cases)
    {
        sr_highRim = c.highRim;
        tJUST_CONTROLLED_PTR<eWallRim> rim = new eWallRim(grid.Get(), false, c.height);
        EXPECT_EQ(rim->Height(), c.expected) << c.height << (c.highRim ? " high" : " low");
        EXPECT_EQ(rim->SeeHeight(), c.see);
        EXPECT_EQ(rim->BlockHeight(), c.see);
        tJUST_CONTROLLED_PTR<eWallRim> noBlock = new eWallRim(grid.Get(), true, c.height);
        EXPECT_EQ(noBlock->BlockHeight(), 0);
    }
    RunCommand("HIGH_RIM 0");
    EXPECT_FALSE(sr_highRim);
}

TEST_F(WallTest, RimBoxBoundsClipsAndClamps)
{
    std::vector<tJUST_CONTROLLED_PTR<eTempEdge>> edges;
    std::vector<tJUST_CONTROLLED_PTR<eWallRim>> rims;
    const eCoord corners[4] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    for (int i = 0; i < 4; ++i)
    {
        rims.push_back(new eWallRim(grid.Get(), false, 1));
        // The modulo joins the last corner back to the first, closing the 100 by 50 rectangle.
        edges.push_back(Edge(corners[i], corners[(i + 1) % 4]));
        edges.back()->SetWall(rims.back());
    }
    eWallRim::UpdateBounds();
    EXPECT_EQ(eWallRim::GetBounds().GetHigh().x, 100);
    EXPECT_EQ(eWallRim::GetBounds().GetHigh().y, 50);

    EXPECT_FALSE(eWallRim::IsBound(eCoord(115, 25), 0));
    // A negative margin widens the box: -20 moves the right side from 100 to 120, so 115 is
    // inside. A positive 10 narrows it, which leaves x = 5 out.
    EXPECT_TRUE(eWallRim::IsBound(eCoord(115, 25), -20));
    EXPECT_FALSE(eWallRim::IsBound(eCoord(5, 25), 10));

    eCoord p(130, -10);
    eWallRim::Bound(p, 5);
    // Each coordinate is clamped on its own to the box narrowed by 5: 130 becomes 100 - 5, and -10
    // becomes 0 + 5.
    EXPECT_EQ(p.x, 95);
    EXPECT_EQ(p.y, 5);

    eCoord end(150, 25);
    // The margin of -10 puts the right side at 110, reached after (110 - 50) / 100 = 0.6 of the
    // way; the end point is moved there as well.
    EXPECT_FLOAT_EQ(eWallRim::Clip(eCoord(50, 25), end, -10), 0.6f);
    EXPECT_FLOAT_EQ(end.x, 110);

    // the box keeps its value until the next update
    rims.clear();
    // The edges hold references to the rims too, so both vectors must be emptied before the rims
    // can go.
    edges.clear();
    EXPECT_EQ(eWallRim::GetBounds().GetHigh().x, 100);
    eWallRim::UpdateBounds();
    EXPECT_FALSE(eWallRim::GetBounds().Contains(eCoord(50, 25)));
}

TEST_F(WallTest, RimWallsJoinTheScreenModeChain)
{
    rCallbackBeforeScreenModeChange::Exec(); // runs the rim's empty hook
    // Setting 0 and then 1 makes at least one command change the value, whatever it was before.
    RunCommand("RIM_WALL_WRAP_Y 0");
    EXPECT_FALSE(se_rimWallWrapY);
    RunCommand("RIM_WALL_WRAP_Y 1");
    EXPECT_TRUE(se_rimWallWrapY);
}
