// Path search across small arenas, and the path container.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "arena_support.h"
#include "eGameObject.h"
#include "eGrid.h"
#include "ePath.h"
#include "eWall.h"
#include "nNetwork.h"

namespace
{
// Runs path searches between two points of a small arena and checks the paths they leave, then
// tries the path container by itself. A search test draws lines or walls into the fixture's grid
// and calls Find, which fills an ePath through eHalfEdge::FindPath; ExpectClean then checks that
// the search's shared heaps and edge marks are back at rest. Paths are stored goal first: position
// 0 is the goal, and Proceed walks from the highest index down to 0.
class Seeker : public eReferencableGameObject
{
public:
    Seeker(eGrid *grid, eCoord pos) : eReferencableGameObject(grid, pos, eCoord(1, 0), nullptr, true) {}
};

class PathSearchTest : public ArenaTest
{
protected:
    void Find(eCoord from, eCoord to, ePath &path)
    {
        // The seeker lives on the stack and ends with this call, so the path is all that a search
        // hands back.
        Seeker seeker(grid, from);
        eHalfEdge::FindPath(from, grid->FindSurroundingFace(from), to, grid->FindSurroundingFace(to), &seeker, path);
    }
    // the search leaves no trace on the grid
    void ExpectClean()
    {
        // The heaps are static and the marks sit on the grid's own edges, so leftovers would reach
        // into the next search.
        EXPECT_EQ(eHalfEdge::OpenHeap().Len(), 0);
        EXPECT_EQ(eHalfEdge::ClosedHeap().Len(), 0);
        for (int i = 0; i < grid->NumEdges(); ++i)
        {
            EXPECT_EQ(grid->Edge(i)->origin, 16) << i;
            EXPECT_EQ(grid->Edge(i)->GetHeapPos(), -1) << i;
        }
    }
};

TEST_F(PathSearchTest, SameFaceGivesTheGoalOnly)
{
    ePath path;
    Find(eCoord(1, 1), eCoord(2, 1), path);
    // Start and goal share a face, so there is no edge to cross: the goal is the only entry,
    // already current, and Proceed has nowhere to go.
    ASSERT_EQ(path.Len(), 1);
    EXPECT_EQ(path.Current(), 0);
    EXPECT_FLOAT_EQ(path.CurrentPosition().x, 2);
    EXPECT_FALSE(path.Proceed());
    ExpectClean();
}

TEST_F(PathSearchTest, StraightAcrossAnOpenArena)
{
    // a few lines so that start and goal lie in different faces
    Line(eCoord(-10, 5), eCoord(10, 5));
    Line(eCoord(-10, -5), eCoord(10, -5));
    ePath path;
    Find(eCoord(0, -20), eCoord(0, 20), path);
    ASSERT_GE(path.Len(), 2);
    // Walking starts at the last entry; a path of three would be walked 2, 1, 0.
    EXPECT_EQ(path.Current(), path.Len() - 1);
    EXPECT_FLOAT_EQ(path.Position(0).x, 0);
    EXPECT_FLOAT_EQ(path.Position(0).y, 20);
    for (int i = 0; i < path.Len(); ++i)
        EXPECT_LE(path.Offset(i).Norm(), 1.0001f);
    // walking the path ends at the goal
    while (path.Proceed())
    {
    }
    EXPECT_EQ(path.Current(), 0);
    ExpectClean();
}

TEST_F(PathSearchTest, AroundAWall)
{
    Wall(eCoord(0, -10), eCoord(0, 10));
    ePath path;
    Find(eCoord(-5, 0), eCoord(5, 0), path);
    ASSERT_GE(path.Len(), 2);
    EXPECT_FLOAT_EQ(path.Position(0).x, 5);
    // the route passes one of the wall's ends
    bool aroundAnEnd = false;
    // Entry 0 is the goal at y 0, so the check starts at 1. The wall ends at y -10 and 10, and a
    // way around it needs a position at least that far out, less a little rounding.
    for (int i = 1; i < path.Len(); ++i)
        aroundAnEnd |= std::fabs(path.Position(i).y) >= 10 - 1e-3f;
    EXPECT_TRUE(aroundAnEnd);
    ExpectClean();
}

TEST_F(PathSearchTest, NothingBehindAClosedWall)
{
    Wall(eCoord(-3, -3), eCoord(3, -3));
    Wall(eCoord(3, -3), eCoord(3, 3));
    Wall(eCoord(3, 3), eCoord(-3, 3));
    Wall(eCoord(-3, 3), eCoord(-3, -3));
    ePath path;
    Find(eCoord(-20, 0), eCoord(0, 0), path);
    // A failed search shows as an empty path with current index -1, not as a partial route.
    EXPECT_EQ(path.Len(), 0);
    EXPECT_EQ(path.Current(), -1);
    EXPECT_FALSE(path.Valid());
    ExpectClean();
}

TEST_F(PathSearchTest, EdgePenaltyFollowsTheDistanceToTheWallInFront)
{
    Line(eCoord(-5, 0), eCoord(5, 0));
    // This wall lies 0.1 above the first line, and 3.1 above the second, which is out of reach.
    Wall(eCoord(5, 0.1f), eCoord(-5, 0.1f));
    Line(eCoord(-5, -3), eCoord(5, -3));
    Seeker seeker(grid, eCoord(0, -1));

    // the pieces of the two lines, running in +x (their faces lie above);
    // the ray starts 1e-4 edge lengths in front of the edge
    struct Case
    {
        float y;
        float wallDistance; // 0: no wall within one unit
    } cases[] = {{0, 0.1f}, {-3, 0}};
    for (const Case &c : cases)
    {
        int found = 0;
        for (int i = 0; i < grid->NumEdges(); ++i)
        {
            eHalfEdge *e = grid->Edge(i);
            // The grid may have cut the lines into pieces, so edges are picked by position and
            // direction instead of being remembered from Line.
            if (!e->Face() || !e->EndPoint() || e->Point()->y != c.y || e->EndPoint()->y != c.y ||
                e->EndPoint()->x <= e->Point()->x || e->Point()->x < -5 || e->EndPoint()->x > 5)
                continue;
            ++found;
            // 0.9090909 is 1 / 1.1, which brings the penalty to 0 at a distance of 1. At h = 0.1
            // it is (5 - 0.909) * 100, or 409.
            float h = c.wallDistance - 1e-4f * e->Vec().Norm();
            float expected = c.wallDistance > 0 ? (1 / (h + 0.1f) - 0.9090909f) * 100 : 0; // about 409
            EXPECT_NEAR(se_PathEdgePenalty(e, &seeker), expected, 0.1f) << c.y;
        }
        // If no edge passed the filter, the loop would succeed without checking anything.
        EXPECT_GT(found, 0) << c.y;
    }
}

TEST_F(PathSearchTest, WallsOutsideTheGrid)
{
    eWall *plug = OutsideWall(eCoord(3, -1), eCoord(3, 1));

    tJUST_CONTROLLED_PTR<eTempEdge> across(new eTempEdge(eCoord(2, 0), eCoord(4, 0)));
    tJUST_CONTROLLED_PTR<eTempEdge> beside(new eTempEdge(eCoord(2, 5), eCoord(4, 5)));
    EXPECT_EQ(across->Edge(0)->CrossesNewWall(grid), plug);
    EXPECT_EQ(beside->Edge(0)->CrossesNewWall(grid), nullptr);

    // a box whose only gap the plug covers: crossing an edge is not barred
    // by such a wall, so the search still gets in
    Wall(eCoord(-3, -3), eCoord(3, -3));
    Wall(eCoord(3, 3), eCoord(-3, 3));
    Wall(eCoord(-3, 3), eCoord(-3, -3));
    // The right side is drawn in two pieces, leaving the gap from y -1 to 1.
    Wall(eCoord(3, -3), eCoord(3, -1));
    Wall(eCoord(3, 1), eCoord(3, 3));
    ePath path;
    Find(eCoord(20, 0), eCoord(0, 0), path);
    EXPECT_GE(path.Len(), 2);
    ExpectClean();
}

// ------------------------------------------------------------------- ePath

TEST(PathContainerTest, AddProceedGoBackAndClear)
{
    ePath path;
    EXPECT_EQ(path.Current(), -1);
    path.Add(eCoord(1, 2));
    EXPECT_FALSE(path.Proceed());
    EXPECT_FALSE(path.GoBack());
    path.Add(eCoord(3, 4));
    // Add makes the newest entry current, so the entry added last is the first to be walked.
    EXPECT_EQ(path.Current(), 1);
    EXPECT_FLOAT_EQ(path.CurrentOffset().x, 0);
    EXPECT_TRUE(path.Proceed());
    EXPECT_FLOAT_EQ(path.CurrentPosition().x, 1);
    EXPECT_TRUE(path.GoBack());
    EXPECT_FALSE(path.GoBack());

    path.Clear();
    EXPECT_EQ(path.Len(), 0);
    EXPECT_EQ(path.Current(), -1);
    EXPECT_EQ(ePath::LastCleared(), &path);
    {
        ePath other;
        other.Clear();
        EXPECT_EQ(ePath::LastCleared(), &other);
    }
    // Destroying the path cleared last resets the pointer to null; it does not fall back to the
    // path cleared before.
    EXPECT_EQ(ePath::LastCleared(), nullptr);
}
} // namespace
