// The collapse of points along a new wall bends the walls through the point
// that goes to the point it goes into only where each stays within the
// collapse reach of the line it was laid along, in doubles and as the game
// sees the point, in floats; it moves walls through a point only where they
// pass through it, never the end of a wall, and leaves a point of two edges
// where it is. Without walls through the point that goes, it moves no wall
// off the half-edge it is on.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "eGrid.h"
#include "eWall.h"
#include "engine/arena/grid_support.h"
#include "nNetwork.h"

namespace
{
struct CollapseLine
{
    eCoord a, b;
};

// How far a collapse may bend a wall off its line as laid where points
// merge up to se_mergeMost apart (near the arena's reach, where a float
// step is wider): half as far again
const double kCollapseReachNearTheReach = 1.5 * se_mergeMost;

// how far the farthest point of a walled edge lies off its wall's line as
// laid, beyond that reach, in doubles or in floats (negative where every
// point lies within it)
double WorstBeyondCollapseReach(eGrid *g)
{
    double worst = -1;
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        for (eHalfEdge *side : {e, e->Other()})
        {
            eWall *w = side ? side->GetWall() : nullptr;
            if (!w || !w->HasLaidLine())
                continue;
            for (ePoint *p : {e->Point(), e->EndPoint()})
                for (const eDCoord &at : {p->Pos(), eDCoord(p->Coord())})
                    worst = std::max(worst, w->OffLaidLine(at) - kCollapseReachNearTheReach);
        }
    }
    return worst;
}

// Walls through one hub at close angles near a corner of the arena's reach
// and a ring's wall right by the hub (a stress seed cut down): the ring's
// wall crosses the hub's walls a few thousandths apart, and the collapse
// along it takes one crossing into the other, bending the walls through
// the one that goes.
const CollapseLine kHub[] = {
    {eCoord(-0x1.fb5226p+15f, -0x1.fb34dap+15f), eCoord(-0x1.fb5e2ap+15f, -0x1.fb34dap+15f)},
    {eCoord(-0x1.fb6186p+15f, -0x1.fb13cap+15f), eCoord(-0x1.fb41d8p+15f, -0x1.fb80a4p+15f)},
    {eCoord(-0x1.fb5cbp+15f, -0x1.fb24bap+15f), eCoord(-0x1.fb49eep+15f, -0x1.fb64b2p+15f)}};

struct BentWallCase
{
    const char *name;
    int wall;     // the wall of kHub laid as if bent before
    double shift; // its line as laid, beside where it is drawn, in collapse reaches
};

void PrintTo(const BentWallCase &c, std::ostream *os) { *os << c.name; }

// cases of a collapse run without a network, on a grid of their own
template <class Case> class CollapseCases : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        sn_SetNetStateRaw(nSTANDALONE);
        grid->Create();
    }
    GridHolder grid;
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls;
};

using GridCollapseBentWalls = CollapseCases<BentWallCase>;

// the listed half-edge from P to Q, or none
eHalfEdge *ListedEdge(eGrid *g, const ePoint *P, const ePoint *Q)
{
    for (int i = 0; i < g->NumEdges(); ++i)
        if (g->Edge(i)->Point() == P && g->Edge(i)->EndPoint() == Q)
            return g->Edge(i);
    return nullptr;
}
} // namespace

// A wall already bent toward the edge of its reach (its line as laid set
// beside where it is drawn, as an earlier merge leaves it) is bent no
// further by the collapse: the point stays where moving it would take the
// wall beyond the reach of its line, measured in doubles in one case and
// only once the point is rounded to floats in the other.
TEST_P(GridCollapseBentWalls, NoWallBentBeyondTheCollapseReach)
{
    const BentWallCase &c = GetParam();
    for (int i = 0; i < 3; ++i)
    {
        walls.push_back(new LineWallOf<CollapseLine>(grid.Get(), &kHub[i]));
        if (i == c.wall)
        {
            eDCoord a(kHub[i].a), b(kHub[i].b), v = b - a;
            eDCoord beside = eDCoord(-v.y, v.x) * (c.shift * kCollapseReachNearTheReach / v.Norm());
            walls.back()->SetLaidLine(a + beside, b + beside);
        }
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(kHub[i].a, kHub[i].b, walls.back());
        edge->CopyIntoGrid(grid.Get());
    }
    EXPECT_LE(WorstBeyondCollapseReach(grid.Get()), 0);
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, GridCollapseBentWalls,
                         ::testing::Values(BentWallCase{"FirstHubWallInDoubles", 0, -0.3},
                                           BentWallCase{"SecondHubWallInFloats", 2, -0.9}),
                         [](const ::testing::TestParamInfo<BentWallCase> &i) { return std::string(i.param.name); });

namespace
{
// A point P at game scale, where the collapse reach is 0.006, and a point
// Q beside it, too far from P to merge with it as it was laid (0.0055
// apart) but within the collapse reach of P and of the line through P
// along x (0.0039 off it; both exact in floats).
const eDCoord kP(20000, 20000);
const eDCoord kQ(20000 - 2 * 0.001953125, 20000 + 2 * 0.001953125);

struct PassThroughCase
{
    const char *name;
    CollapseLine walls[2]; // laid in this order, along the line through P
    int laid;
    bool collapses; // the collapse of P into Q goes ahead
};

void PrintTo(const PassThroughCase &c, std::ostream *os) { *os << c.name; }

using GridCollapsePassThrough = CollapseCases<PassThroughCase>;
} // namespace

// Walls move through P onto Q only where they pass through P: a wall
// through P bends through Q, but two walls laid both ways along one line
// that both end at P leave it the same way, and pair with neither, so P
// (their end) stays where they were laid.
TEST_P(GridCollapsePassThrough, WallsMoveOnlyWhereTheyPassThrough)
{
    const PassThroughCase &c = GetParam();
    for (int i = 0; i < c.laid; ++i)
        LayLineWall(grid.Get(), c.walls[i], walls);
    tJUST_CONTROLLED_PTR<ePoint> P = grid->Insert(kP), Q = grid->Insert(kQ);
    ASSERT_TRUE(P && Q && P != Q);
    eHalfEdge *PQ = ListedEdge(grid.Get(), P, Q);
    ASSERT_NE(PQ, nullptr);
    EXPECT_EQ(PQ->Simplify(grid.Get()), c.collapses);
    EXPECT_EQ(P->ID() < 0, c.collapses);
    EXPECT_EQ(GridProblem(grid.Get()), "");
    EXPECT_LE(WorstBeyondCollapseReach(grid.Get()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridCollapsePassThrough,
    ::testing::Values(PassThroughCase{"WallThroughThePoint",
                                      {{eCoord(19990, 20000), eCoord(20010, 20000)}, {eCoord(), eCoord()}},
                                      1,
                                      true},
                      PassThroughCase{"WallsLaidBothWaysEndingAtThePoint",
                                      {{eCoord(20000, 20000), eCoord(20010, 20000)},
                                       {eCoord(20010, 20000), eCoord(20000, 20000)}},
                                      2,
                                      false}),
    [](const ::testing::TestParamInfo<PassThroughCase> &i) { return std::string(i.param.name); });

// A point of two edges: two faces over the same three corners, one folded
// over the other (as a drawing that left a fold could leave them round a
// point). Collapsing one of its edges would leave no face round it and
// join the two faces' other edges to themselves; the point stays.
TEST(GridCollapse, PointOfTwoEdgesStays)
{
    sn_SetNetStateRaw(nSTANDALONE);
    GridHolder grid;
    tJUST_CONTROLLED_PTR<ePoint> P = new ePoint(eCoord(0, 0)), Q = new ePoint(eCoord(0.001f, 0)),
                                 X = new ePoint(eCoord(0, 1));
    tJUST_CONTROLLED_PTR<eHalfEdge> PQ = new eHalfEdge(P, Q), QX = new eHalfEdge(Q, X), XP = new eHalfEdge(X, P);
    grid->AddFaceAll(new eFace(PQ, QX, XP));
    grid->AddFaceAll(new eFace(PQ->Other(), XP->Other(), QX->Other()));
    ASSERT_EQ(grid->NumFaces(), 2);
    EXPECT_FALSE(PQ->Simplify(grid.Get()));
    EXPECT_EQ(grid->NumFaces(), 2);
    EXPECT_EQ(grid->NumPoints(), 3);
    for (eHalfEdge *e : {PQ.GetPointer(), QX.GetPointer(), XP.GetPointer()})
    {
        EXPECT_GE(e->ID(), 0);
        EXPECT_EQ(e->Other() ? e->Other()->Other() : nullptr, e);
    }
}

namespace
{
// A wall from (0, 0) to (10, 0) and a point P above it, with no wall
// through P: the face left of P->(0, 0) is (P, (0, 0), (10, 0)), so the
// collapse of P into (0, 0) joins the edges from P and from (0, 0) to
// (10, 0), the wall's edge.
const eDCoord kFreeP(5, 1), kWallFrom(0, 0), kWallTo(10, 0);

struct FreePointCase
{
    const char *name;
    int laid;       // 0: the line without a wall; 1: laid from (0, 0); -1: from (10, 0)
    bool collapses; // the collapse of P into (0, 0) goes ahead
};

void PrintTo(const FreePointCase &c, std::ostream *os) { *os << c.name; }

using GridCollapseFreePoint = CollapseCases<FreePointCase>;
} // namespace

// Where no wall passes through the point that goes, the collapse moves no
// wall off the half-edge it is on: a wall on a half-edge that goes with the
// collapsed faces (laid from (0, 0), it faces P) keeps P where it is; one
// on the half-edge that stays (laid the other way) stays put, and P goes.
// Without a wall P goes too, so it is the wall that keeps it.
TEST_P(GridCollapseFreePoint, NoWallLeavesItsEdgeWithoutWallsThroughThePoint)
{
    const FreePointCase &c = GetParam();
    CollapseLine line{kWallFrom.Float(), kWallTo.Float()};
    if (c.laid < 0)
        std::swap(line.a, line.b);
    if (c.laid != 0)
        LayLineWall(grid.Get(), line, walls);
    else
        grid->DrawLine(grid->Insert(line.a), line.b);
    tJUST_CONTROLLED_PTR<ePoint> P = grid->Insert(kFreeP), Q = grid->Insert(kWallFrom);
    ASSERT_TRUE(P && Q && P != Q);
    eHalfEdge *PQ = ListedEdge(grid.Get(), P, Q);
    ASSERT_NE(PQ, nullptr);
    ASSERT_EQ(*PQ->Next()->EndPoint(), kWallTo);
    std::vector<eHalfEdge *> holders;
    for (const auto &w : walls)
        holders.push_back(w->Edge());
    int points = grid->NumPoints();

    EXPECT_EQ(PQ->Simplify(grid.Get()), c.collapses);
    EXPECT_EQ(P->ID() < 0 || Q->ID() < 0, c.collapses);
    EXPECT_EQ(grid->NumPoints(), points - (c.collapses ? 1 : 0));
    for (size_t i = 0; i < walls.size(); ++i)
    {
        EXPECT_EQ(walls[i]->Edge(), holders[i]);
        ASSERT_NE(walls[i]->Edge(), nullptr);
        EXPECT_EQ(*walls[i]->Edge()->Point(), eDCoord(line.a));
        EXPECT_EQ(*walls[i]->Edge()->EndPoint(), eDCoord(line.b));
    }
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, GridCollapseFreePoint,
                         ::testing::Values(FreePointCase{"NoWall", 0, true},
                                           FreePointCase{"WallOnAHalfThatGoes", 1, false},
                                           FreePointCase{"WallOnAHalfThatStays", -1, true}),
                         [](const ::testing::TestParamInfo<FreePointCase> &i) { return std::string(i.param.name); });
