// The collapse of points along a new wall bends the walls through the point
// that goes to the point it goes into only where each stays within the
// collapse reach of the line it was laid along, in doubles and as the game
// sees the point, in floats.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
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

class GridCollapseBentWalls : public ::testing::TestWithParam<BentWallCase>
{
protected:
    void SetUp() override { sn_SetNetStateRaw(nSTANDALONE); }
};
} // namespace

// A wall already bent toward the edge of its reach (its line as laid set
// beside where it is drawn, as an earlier merge leaves it) is bent no
// further by the collapse: the point stays where moving it would take the
// wall beyond the reach of its line, measured in doubles in one case and
// only once the point is rounded to floats in the other.
TEST_P(GridCollapseBentWalls, NoWallBentBeyondTheCollapseReach)
{
    const BentWallCase &c = GetParam();
    GridHolder grid;
    grid->Create();
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls;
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
