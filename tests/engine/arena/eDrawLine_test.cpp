// Drawing walls into the arena grid: lines that end in faces, on points and
// on edges, lines that cross walls, growth, and a seeded property run that
// checks the triangulation after every line; simplification afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <random>
#include <vector>

#include "eGrid.h"
#include "engine/arena/grid_support.h"
#include "tRecorder.h"
#include "tools/test_support.h"

namespace
{
class DrawLineTest : public ::testing::Test
{
protected:
    void SetUp() override { grid->Create(); }

    // draws a wall from a to b the way new cycle walls arrive
    ePoint *Draw(const eCoord &a, const eCoord &b, eWall *w)
    {
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, w);
        return edge->CopyIntoGrid(grid.Get());
    }

    GridHolder grid;
    ProbeLog log;
};

// one random line of the property run, of a kind chosen by the generator
struct RandomLines
{
    explicit RandomLines(unsigned seed) : rng(seed) {}

    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

    void Next(eGrid *g, eCoord &a, eCoord &b)
    {
        int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        auto existing = [&]() -> eCoord {
            return g->NumPoints() ? g->Point(std::uniform_int_distribution<int>(0, g->NumPoints() - 1)(rng))->Coord()
                                  : eCoord(0, 0);
        };
        switch (kind)
        {
        case 0: // along an existing edge, or part of it
        {
            eHalfEdge *e = g->Edge(std::uniform_int_distribution<int>(0, g->NumEdges() - 1)(rng));
            a = e->Point()->Coord();
            b = a + e->Vec() * Uniform(0.2f, 1.5f);
            break;
        }
        case 1: // through existing points
            a = existing();
            b = existing();
            break;
        case 2: // zero length
            a = eCoord(Uniform(-50, 50), Uniform(-50, 50));
            b = a;
            break;
        case 3: // nearly parallel to the last line
            a = last0 + eCoord(Uniform(-1e-3f, 1e-3f), Uniform(-1, 1));
            b = a + (last1 - last0) * Uniform(0.5f, 1.5f) + eCoord(Uniform(-1e-4f, 1e-4f), 0);
            break;
        case 4: // far out: the grid must grow
            a = eCoord(Uniform(-50, 50), Uniform(-50, 50));
            b = eCoord(Uniform(-3000, 3000), Uniform(-3000, 3000));
            break;
        case 5: // axis-aligned like cycle walls
            a = eCoord(std::round(Uniform(-40, 40)), std::round(Uniform(-40, 40)));
            b = (rng() & 1) ? eCoord(a.x + std::round(Uniform(-30, 30)), a.y)
                            : eCoord(a.x, a.y + std::round(Uniform(-30, 30)));
            break;
        default: // crossing lines
            a = eCoord(Uniform(-60, 60), Uniform(-60, 60));
            b = eCoord(Uniform(-60, 60), Uniform(-60, 60));
            break;
        }
        last0 = a;
        last1 = b;
    }

    std::mt19937 rng;
    eCoord last0, last1{1, 0};
};

// the triangulation as text: every edge's ends in index order
std::string Layout(eGrid *g)
{
    std::ostringstream s;
    for (int i = 0; i < g->NumEdges(); ++i)
        s << *g->Edge(i) << ';';
    return s.str();
}

// the listed half-edge from a to b, or none
eHalfEdge *FindEdge(eGrid *g, const eCoord &a, const eCoord &b)
{
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        if (e->Point()->Coord() == a && e->EndPoint()->Coord() == b)
            return e;
    }
    return nullptr;
}

// the listed point at c, or none
ePoint *FindPoint(eGrid *g, const eCoord &c)
{
    for (int i = 0; i < g->NumPoints(); ++i)
        if (g->Point(i)->Coord() == c)
            return g->Point(i);
    return nullptr;
}

float SmallestArea(eGrid *g)
{
    float smallest = 1e30f;
    for (int i = 0; i < g->NumFaces(); ++i)
        smallest = std::min(smallest, g->Face(i)->Area2());
    return smallest;
}

// The simplification budget and its rotating counter live as long as the
// program; spending the budget on an empty grid brings both to the same
// state (budget 0, counter before the first edge) from any history.
void ResetSimplification()
{
    GridHolder empty;
    empty->SimplifyAll(1 << 30);
}

struct PropertyRun
{
    unsigned seed;
    int lines;
};

// The triangulation is checked after each of a run's first lines, then
// after every few lines and at the end: the check walks the whole grid, so
// checking after every line made a run's cost grow with the square of its
// length. A fault a line leaves stays in the grid and is found a few lines
// later; VX_DRAWLINE_CHECK_EVERY_LINE checks after every line, to find the
// line that left it.
constexpr int kCheckedEveryLine = 150;
constexpr int kCheckEvery = 5;

bool CheckAfterLine(int line, int lines)
{
    static bool const everyLine = std::getenv("VX_DRAWLINE_CHECK_EVERY_LINE") != nullptr;
    return everyLine || line < kCheckedEveryLine || line % kCheckEvery == 0 || line == lines - 1;
}

class DrawLineProperty : public ::testing::TestWithParam<PropertyRun>
{
protected:
    GridHolder grid;
    ProbeLog log;
};
} // namespace

TEST_P(DrawLineProperty, EveryLineKeepsTheTriangulationSound)
{
    grid->Create();
    RandomLines lines(GetParam().seed);
    std::vector<tJUST_CONTROLLED_PTR<ProbeWall>> walls;
    for (int i = 0; i < GetParam().lines; ++i)
    {
        eCoord a, b;
        lines.Next(grid.Get(), a, b);
        // growth takes the walls off the old outer edges: grow first
        grid->Range(a.NormSquared());
        grid->Range(b.NormSquared());
        std::vector<tJUST_CONTROLLED_PTR<eWall>> crossed = WallsClearlyCrossed(grid.Get(), a, b);
        log.crossed.clear();

        ProbeWall *w = new ProbeWall(grid.Get(), &log);
        walls.push_back(w);
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, w);
        ePoint *end = edge->CopyIntoGrid(grid.Get());

        if (CheckAfterLine(i, GetParam().lines))
        {
            ASSERT_EQ(GridProblem(grid.Get()), "") << "line " << i << " from " << a << " to " << b;
        }
        ASSERT_NE(end, nullptr) << "line " << i;
        if (!(end->Coord() == b))
            continue; // stopped early; the rest of the wall stays unplaced
        for (eWall *c : crossed)
        {
            bool told = std::find(log.crossed.begin(), log.crossed.end(), c) != log.crossed.end();
            EXPECT_TRUE(told) << "line " << i << " from " << a << " to " << b << " crossed a wall silently";
        }
    }

    // once the walls may go, simplification takes the edges back out
    int before = grid->NumEdges();
    log.allDeletable = true;
    for (int pass = 0; pass < 8 * before; ++pass)
        grid->SimplifyAll(1);
    EXPECT_LT(grid->NumEdges(), before / 4) << "from " << before;
    // no face is left folded, request or not
    EXPECT_FALSE(grid->AreaCorrectionRequested());
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

// 1000 folds a face while drawing that its correction cannot open at once,
// which must raise the area-correction request; 127704 ends its
// simplification with a face no correction can open; 279165 draws a line
// past faces folded by a rounding error, which must not flip across them;
// 693953 collapses an edge and leaves a face a rounding error below zero,
// which must raise the request too
INSTANTIATE_TEST_SUITE_P(Seeds, DrawLineProperty,
                         ::testing::Values(PropertyRun{12345, 400}, PropertyRun{7, 400}, PropertyRun{99, 300},
                                           PropertyRun{1000, 400}, PropertyRun{127704, 400},
                                           PropertyRun{279165, 400}, PropertyRun{693953, 400}));

TEST_F(DrawLineTest, SameSeedGivesTheSameEdgeSequence)
{
    std::string layouts[2];
    for (std::string &layout : layouts)
    {
        ResetSimplification();
        GridHolder g;
        g->Create();
        RandomLines lines(4242);
        for (int i = 0; i < 150; ++i)
        {
            eCoord a, b;
            lines.Next(g.Get(), a, b);
            tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, new ProbeWall(g.Get(), nullptr, true, i % 3 == 0));
            edge->CopyIntoGrid(g.Get());
            if (i % 10 == 9)
                g->SimplifyAll(20);
        }
        layout = Layout(g.Get());
    }
    EXPECT_EQ(layouts[0], layouts[1]);
}


// (and raise no request: a line of no length is no line that stopped short)
TEST_F(DrawLineTest, ZeroLengthAndNonFiniteLinesChangeNothing)
{
    ePoint *p = grid->Insert(eCoord(3, 4));
    std::string before = Layout(grid.Get());
    const eCoord targets[] = {eCoord(3, 4), eCoord(NAN, 0), eCoord(0, INFINITY)};
    for (const eCoord &t : targets)
    {
        int budget = eGrid::SimplificationBudget();
        tJUST_CONTROLLED_PTR<eWall> w = new ProbeWall(grid.Get(), &log);
        EXPECT_EQ(grid->DrawLine(p, t, w), p) << t;
        EXPECT_EQ(eGrid::SimplificationBudget(), budget + 2);
        EXPECT_EQ(Layout(grid.Get()), before);
        EXPECT_EQ(w->Edge(), nullptr);
        EXPECT_FALSE(grid->AreaCorrectionRequested()) << t;
    }
    EXPECT_EQ(grid->DrawLine(nullptr, eCoord(1, 1)), nullptr);
    // a wall of no length, anywhere: on a point of the grid, on an edge, in
    // a face, as cycles lay them, a point at its place and nothing else
    Draw(eCoord(0, 0), eCoord(10, 0), new ProbeWall(grid.Get(), &log));
    for (const eCoord &at : {eCoord(3, 4), eCoord(5, 0), eCoord(-7, 2.5f)})
    {
        ePoint *end = Draw(at, at, new ProbeWall(grid.Get(), &log));
        ASSERT_NE(end, nullptr) << at;
        EXPECT_EQ(end->Coord(), at);
        EXPECT_FALSE(grid->AreaCorrectionRequested()) << at;
    }
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

TEST_F(DrawLineTest, LinesEndingOnExistingPointsCreateNoPoint)
{
    Draw(eCoord(0, 0), eCoord(10, 0), new ProbeWall(grid.Get(), &log));
    ePoint *target = FindPoint(grid.Get(), eCoord(10, 0));
    ASSERT_NE(target, nullptr);
    int points = grid->NumPoints();
    EXPECT_EQ(Draw(eCoord(5, 8), eCoord(10, 0), new ProbeWall(grid.Get(), &log)), target);
    EXPECT_EQ(grid->NumPoints(), points + 1); // only the start
    // a corner within a float step of its size is returned as it is; a few
    // hundred float steps away is another point
    ePoint *corner = grid->Corner(0);
    EXPECT_EQ(grid->Insert(corner->Pos() + eDCoord(1e-13 * corner->Norm(), 0)), corner);
    EXPECT_EQ(grid->Insert(corner->Pos() * (1 - 5e-8)), corner);
    ePoint *beside = grid->Insert(corner->Pos() * (1 - 1e-5));
    ASSERT_NE(beside, nullptr);
    EXPECT_NE(beside, corner);
    EXPECT_EQ(grid->Insert(eCoord(10, 0)), target);
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

TEST_F(DrawLineTest, LinesAlongExistingEdgesShareThemWithoutSlivers)
{
    tJUST_CONTROLLED_PTR<eWall> first = new ProbeWall(grid.Get(), &log);
    Draw(eCoord(0, 0), eCoord(10, 0), first);
    int points = grid->NumPoints();
    float smallest = SmallestArea(grid.Get());

    // the same line again runs parallel: it goes on the twin, flipped
    tJUST_CONTROLLED_PTR<eWall> again = new ProbeWall(grid.Get(), &log);
    Draw(eCoord(0, 0), eCoord(10, 0), again);
    EXPECT_EQ(grid->NumPoints(), points);
    eHalfEdge *forward = FindEdge(grid.Get(), eCoord(0, 0), eCoord(10, 0));
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->GetWall(), first.GetPointer());
    EXPECT_EQ(forward->Twin()->GetWall(), again.GetPointer());
    EXPECT_EQ(again->Orientation(), 1);

    // the reverse direction along part of it: the edge is split once
    tJUST_CONTROLLED_PTR<eWall> part = new ProbeWall(grid.Get(), &log);
    Draw(eCoord(10, 0), eCoord(4, 0), part);
    EXPECT_EQ(grid->NumPoints(), points + 1);
    EXPECT_NE(FindEdge(grid.Get(), eCoord(10, 0), eCoord(4, 0)), nullptr);
    EXPECT_NE(FindEdge(grid.Get(), eCoord(4, 0), eCoord(0, 0)), nullptr);
    EXPECT_GE(SmallestArea(grid.Get()), std::min(smallest, 1.f));
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

TEST_F(DrawLineTest, CrossingWallsAreToldAndSplitOnBothSides)
{
    tJUST_CONTROLLED_PTR<eWall> vertical = new ProbeWall(grid.Get(), &log);
    Draw(eCoord(0, -10), eCoord(0, 10), vertical);
    tJUST_CONTROLLED_PTR<eWall> horizontal = new ProbeWall(grid.Get(), &log);
    log.crossed.clear();
    ePoint *end = Draw(eCoord(-10, 0), eCoord(10, 0), horizontal);
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(end->Coord() == eCoord(10, 0));
    EXPECT_NE(std::find(log.crossed.begin(), log.crossed.end(), vertical.GetPointer()), log.crossed.end());

    ASSERT_NE(FindPoint(grid.Get(), eCoord(0, 0)), nullptr);
    const eCoord ends[][2] = {{{0, -10}, {0, 0}}, {{0, 0}, {0, 10}}, {{-10, 0}, {0, 0}}, {{0, 0}, {10, 0}}};
    for (const auto &seg : ends)
    {
        eHalfEdge *e = FindEdge(grid.Get(), seg[0], seg[1]);
        ASSERT_NE(e, nullptr) << seg[0] << "->" << seg[1];
        EXPECT_NE(e->GetWall(), nullptr) << seg[0] << "->" << seg[1];
    }
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

TEST_F(DrawLineTest, SplittingASolidWallIsReportedAndDoneAnyway)
{
    tJUST_CONTROLLED_PTR<eWall> solid = new ProbeWall(grid.Get(), &log, false);
    Draw(eCoord(0, -10), eCoord(0, 10), solid);
    ::testing::internal::CaptureStderr();
    ePoint *end = Draw(eCoord(-10, 0), eCoord(10, 0), new ProbeWall(grid.Get(), &log));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Internal Error"), std::string::npos);
    EXPECT_NE(err.find("I told you not to split that!"), std::string::npos);
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(end->Coord() == eCoord(10, 0));
    EXPECT_NE(FindEdge(grid.Get(), eCoord(0, -10), eCoord(0, 0))->GetWall(), nullptr);
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

TEST_F(DrawLineTest, ALineEndingOnAnEdgeSplitsIt)
{
    tJUST_CONTROLLED_PTR<eWall> base = new ProbeWall(grid.Get(), &log);
    Draw(eCoord(0, 0), eCoord(10, 0), base);
    ePoint *end = Draw(eCoord(5, 5), eCoord(5, 0), new ProbeWall(grid.Get(), &log));
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(end->Coord() == eCoord(5, 0));
    EXPECT_NE(FindEdge(grid.Get(), eCoord(0, 0), eCoord(5, 0))->GetWall(), nullptr);
    EXPECT_NE(FindEdge(grid.Get(), eCoord(5, 0), eCoord(10, 0))->GetWall(), nullptr);
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

TEST_F(DrawLineTest, FarTargetsGrowTheGridFirst)
{
    float before = grid->MaxNormSquared();
    ePoint *end = Draw(eCoord(0, 0), eCoord(5000, -3000), new ProbeWall(grid.Get(), &log));
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(end->Coord() == eCoord(5000, -3000));
    EXPECT_GE(grid->MaxNormSquared(), 4 * (5000.f * 5000 + 3000.f * 3000));
    EXPECT_GT(grid->MaxNormSquared(), before);
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

TEST_F(DrawLineTest, AnExhaustedStepBudgetStopsTheLine)
{
    for (int i = 0; i < 20; ++i)
        Draw(eCoord(-30, -20 + 2 * i), eCoord(30, -19 + 2 * i), new ProbeWall(grid.Get(), &log));
    int saved = se_drawLineTimeout;
    se_drawLineTimeout = 3;
    tJUST_CONTROLLED_PTR<eWall> w = new ProbeWall(grid.Get(), &log);
    ePoint *end = Draw(eCoord(0, -40), eCoord(1, 40), w);
    se_drawLineTimeout = saved;
    ASSERT_NE(end, nullptr);
    EXPECT_FALSE(end->Coord() == eCoord(1, 40));
    EXPECT_TRUE(grid->AreaCorrectionRequested());
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

TEST_F(DrawLineTest, SimplifyAllClearsTheRequestAndSpendsItsBudget)
{
    grid->RequestAreaCorrection();
    int budget = eGrid::SimplificationBudget();
    grid->SimplifyAll(0);
    EXPECT_FALSE(grid->AreaCorrectionRequested());
    EXPECT_EQ(eGrid::SimplificationBudget(), budget + 1);
}

TEST_F(DrawLineTest, SimplificationKeepsSolidWallsAndCorners)
{
    tJUST_CONTROLLED_PTR<eWall> solid = new ProbeWall(grid.Get(), &log);
    Draw(eCoord(-10, 0), eCoord(10, 0), solid);
    // wall-less points that may go
    for (int i = 0; i < 10; ++i)
        grid->Insert(eCoord(-25 + 5.f * i, (i % 2 ? 20.f : -20.f) + i));
    int points = grid->NumPoints();
    for (int i = 0; i < 50 * grid->NumEdges(); ++i)
        grid->SimplifyAll(1);
    EXPECT_NE(FindEdge(grid.Get(), eCoord(-10, 0), eCoord(10, 0)), nullptr);
    EXPECT_LE(grid->NumPoints(), points - 8);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(grid->Corner(i)->ID() >= 0, true);
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

namespace
{
// the same drawing and simplification, run once under a recording and once
// under its playback
void DrawAndSimplify(eGrid *g)
{
    ResetSimplification();
    g->Create();
    RandomLines lines(31);
    for (int i = 0; i < 60; ++i)
    {
        eCoord a, b;
        lines.Next(g, a, b);
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, new ProbeWall(g, nullptr, true, i % 2 == 0));
        edge->CopyIntoGrid(g);
        g->SimplifyAll(30);
    }
}
} // namespace

TEST(GridRecording, EdgeIndicesAreRecordedAndReplayWithoutDifference)
{
    st_ResetRecorderStateForTests();
    RunCommand("RECORDING_DEBUGLEVEL 8");
    std::string text;
    {
        MemoryRecording rec;
        GridHolder g;
        DrawAndSimplify(g.Get());
        text = rec.Text();
    }
    st_ResetRecorderStateForTests();
    for (const char *section : {"_GRID_ADD_EDGE", "_GRID_REMOVE_EDGE", "_GRID_SIMPLIFY", "_GRID_SIMPLIFY_REAL"})
        EXPECT_NE(text.find(section), std::string::npos) << section;

    ::testing::internal::CaptureStdout();
    {
        MemoryPlayback playback(text);
        GridHolder g;
        DrawAndSimplify(g.Get());
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Syncing difference"), std::string::npos) << out.substr(0, 300);
    st_ResetRecorderStateForTests();
    RunCommand("RECORDING_DEBUGLEVEL 0");
}

TEST_F(DrawLineTest, PositionsBeyondReachNeverCorruptTheGrid)
{
    // a start that is not finite places nothing
    std::string before = Layout(grid.Get());
    tJUST_CONTROLLED_PTR<eWall> w = new ProbeWall(grid.Get(), &log);
    EXPECT_EQ(Draw(eCoord(NAN, 0), eCoord(5, 5), w), nullptr);
    EXPECT_EQ(grid->Insert(eCoord(0, -INFINITY)), nullptr);
    EXPECT_EQ(Layout(grid.Get()), before);
    EXPECT_EQ(w->Edge(), nullptr);

    // a target beyond the largest grid ends at its rim
    ePoint *end = Draw(eCoord(1, 1), eCoord(1e20f, -1e20f), new ProbeWall(grid.Get(), &log));
    ASSERT_NE(end, nullptr);
    EXPECT_LT(end->Coord().NormSquared(), 1e17f);
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

// A trail that rides back and forth beside its own earlier rows, far inside a
// large grid: every row crosses the long edges that join the previous row to
// the grid's far corners. Those crossings must flip, not split, or each row
// adds a point per edge it crosses and the next row has more to cross.
TEST_F(DrawLineTest, TrailBesideEarlierRowsFlipsPastLongEdges)
{
    grid->Range(1e6f); // corners thousands of units away, rows of 120
    const int rows = 20, pieces = 30;
    const float step = 4;
    std::vector<eCoord> trail{eCoord(-30, 0)};
    for (int r = 0; r < rows; ++r)
    {
        float y = r * step, dir = (r % 2) ? -1 : 1;
        eCoord from = trail.back();
        for (int k = 1; k <= pieces; ++k)
            trail.push_back(from + eCoord(dir * step * k, 0));
        trail.push_back(trail.back() + eCoord(dir * step, 0)); // out
        trail.push_back(trail.back() + eCoord(0, step));       // up
        trail.push_back(eCoord(trail.back().x - dir * step, y + step)); // back in
    }
    int points = grid->NumPoints();
    for (size_t i = 1; i < trail.size(); ++i)
    {
        ASSERT_NE(Draw(trail[i - 1], trail[i], new ProbeWall(grid.Get(), &log)), nullptr) << "piece " << i;
        grid->SimplifyAll(10); // once a frame, as the game loop does
    }
    int walls = static_cast<int>(trail.size()) - 1;
    // one new point a piece, a few more where a piece crosses a thin face
    // (splitting instead of flipping made six a piece here)
    EXPECT_LT(grid->NumPoints() - points, walls + walls / 4) << walls << " pieces";
    EXPECT_EQ(GridProblem(grid.Get(), grid->AreaCorrectionRequested()), "");
}

TEST(DrawLineCrossing, ACrossingNearAnEndOfTheCrossedEdgeStaysOnTheLine)
{
    // each line crosses a wall along y = 0 within a millionth of a unit of
    // its end at (10, 0): held back from that end, the crossing and the
    // piece of wall with it would stand a ten-thousandth off the line, and
    // a move at a grazing angle would meet the wall units away from where
    // it meets the line. Through that end, two float steps away, it stays
    // within a few float steps.
    const float x = std::nextafter(std::nextafter(10.f, 0.f), 0.f);
    struct Crossing
    {
        eCoord a, b;
    };
    for (const Crossing &c : {Crossing{eCoord(x, -5), eCoord(x, 5)}, Crossing{eCoord(x - 3, -4), eCoord(x + 3, 4)}})
    {
        GridHolder grid;
        ProbeLog log;
        grid->Create();
        for (const Crossing &l : {Crossing{eCoord(0, 0), eCoord(10, 0)}, c})
        {
            tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(l.a, l.b, new ProbeWall(grid.Get(), &log));
            edge->CopyIntoGrid(grid.Get());
        }
        // the pieces off y = 0 are the crossing line's
        eDCoord v = eDCoord(c.b) - eDCoord(c.a);
        int pieces = 0;
        for (int i = 0; i < grid->NumEdges(); ++i)
        {
            eHalfEdge *e = grid->Edge(i);
            if (!dynamic_cast<ProbeWall *>(e->GetWall()) || (e->Point()->y == 0 && e->EndPoint()->y == 0))
                continue;
            ++pieces;
            for (ePoint *p : {e->Point(), e->EndPoint()})
                EXPECT_LT(std::fabs(v.Cross(p->Pos() - eDCoord(c.a))) / v.Norm(), 4 * FLT_EPSILON * 10)
                    << "piece " << *e << " of " << c.a << "->" << c.b;
        }
        EXPECT_GE(pieces, 2) << c.a << "->" << c.b;
        EXPECT_EQ(GridProblem(grid.Get()), "");
    }
}

TEST(DrawLineCrossing, ACrossingAtAnEndOfALongEdgeGoesThroughThatEnd)
{
    // Four short walls at game scale, each end a hair from the others': the
    // last crosses the 105-unit edge from the grid's far corner to the
    // second wall's start, its line 2e-8 from that start, so that the
    // crossing rounds to the start itself. Held back from that end by the
    // end margin (a thousandth along the edge), the wall was laid through a
    // point a thousandth off its line and back, five times the passing
    // bound; through the end, it stays within roundings. (Since edges
    // between nearly coincident walls flip wherever that holds exactly,
    // this scene crosses elsewhere; GridBookkeeping's walls through points
    // reach that crossing.)
    struct Line
    {
        eCoord a, b;
    };
    const Line lines[] = {{eCoord(0x1.388eap+1f, 0x1.84303p+2f), eCoord(0x1.3caf78p+1f, 0x1.85e4fcp+2f)},
                          {eCoord(0x1.3853f4p+1f, 0x1.8417fp+2f), eCoord(0x1.d46beap+1f, 0x1.c48b84p+2f)},
                          {eCoord(0x1.380632p+1f, 0x1.83f896p+2f), eCoord(0x1.3852eep+1f, 0x1.841784p+2f)},
                          {eCoord(0x1.362b98p+1f, 0x1.83343p+2f), eCoord(0x1.38542p+1f, 0x1.841802p+2f)}};
    GridHolder grid;
    grid->Create();
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls;
    for (const Line &l : lines)
        LayLineWall(grid.Get(), l, walls);
    EXPECT_LE(WorstOffLaidLine(grid.Get()), 2e-4); // twice the passing bound
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

TEST(DrawLineCrossing, ATargetOnAWallBesideTheEdgeItFollowsLeavesNoFlatFace)
{
    // A line from a point a hair above the wall along y = 0 to a point of
    // that wall just short of the wall's crossing at P = (7, 0): it runs
    // along the edge from its start to P within the grid's step, but its
    // target lies on the wall, not on that edge. Splitting that edge there
    // would leave a face whose corners all lie on the wall.
    for (float h : {4e-5f, 1e-3f})
    {
        GridHolder grid;
        ProbeLog log;
        grid->Create();
        const eCoord walls[][2] = {{eCoord(0, 0), eCoord(10, 0)},
                                   {eCoord(7, -1), eCoord(7, 1)},
                                   {eCoord(0, h), eCoord(std::nextafter(7.f, 0.f), 0)}};
        for (const auto &w : walls)
        {
            tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(w[0], w[1], new ProbeWall(grid.Get(), &log));
            edge->CopyIntoGrid(grid.Get());
        }
        for (int i = 0; i < grid->NumFaces(); ++i)
        {
            eHalfEdge *e = grid->Face(i)->Edge();
            EXPECT_GT(se_Orientation(*e->Point(), *e->Next()->Point(), *e->Next()->Next()->Point()), 0)
                << h << ": face " << *grid->Face(i);
        }
        EXPECT_EQ(GridProblem(grid.Get()), "") << h;
    }
}

TEST(DrawLineCrossing, NoFlipLeavesAFaceTooThinToCross)
{
    // Ten walls near the arena's reach, of a scene of parallel walls with
    // trails across. Four of their points lie within a trillionth of a unit
    // of one wall's line, and the quadrilateral they make is convex,
    // exactly: flipped, its diagonal left a needle with a corner that close
    // to its long side, and the next line, leaving the needle through that
    // side, found no point to cross it at that left the faces round it any
    // area. No face may turn the wrong way or not at all after any wall.
    const float ends[][4] = {
        {0x1.87b66ep+15f, 0x1.a5b7c8p+15f, 0x1.87b7dcp+15f, 0x1.a5b7bap+15f},
        {0x1.87c222p+15f, 0x1.a5b758p+15f, 0x1.878beep+15f, 0x1.a5b962p+15f},
        {0x1.87b5fap+15f, 0x1.a5b7ccp+15f, 0x1.87b88cp+15f, 0x1.a5b7b4p+15f},
        {0x1.879da6p+15f, 0x1.a5b8b8p+15f, 0x1.87b764p+15f, 0x1.a5b7bep+15f},
        {0x1.87b7acp+15f, 0x1.a5b7bcp+15f, 0x1.87b5f6p+15f, 0x1.a5b7ccp+15f},
        {0x1.87b7d4p+15f, 0x1.a5b7bap+15f, 0x1.87b608p+15f, 0x1.a5b7ccp+15f},
        {0x1.87b69p+15f, 0x1.a5b7c6p+15f, 0x1.87b7c4p+15f, 0x1.a5b7bcp+15f},
        {0x1.87b65ep+15f, 0x1.a5b7c8p+15f, 0x1.87b742p+15f, 0x1.a5b7cp+15f},
        {0x1.87b768p+15f, 0x1.a5b7bep+15f, 0x1.87be7ap+15f, 0x1.a5b77ap+15f},
        {0x1.87ad18p+15f, 0x1.a5d002p+15f, 0x1.87bc78p+15f, 0x1.a5ac22p+15f},
    };
    ResetSimplification();
    GridHolder grid;
    ProbeLog log;
    grid->Create();
    int line = 0;
    for (const auto &w : ends)
    {
        tJUST_CONTROLLED_PTR<eTempEdge> edge =
            new eTempEdge(eCoord(w[0], w[1]), eCoord(w[2], w[3]), new ProbeWall(grid.Get(), &log));
        edge->CopyIntoGrid(grid.Get());
        for (int i = 0; i < grid->NumFaces(); ++i)
        {
            eHalfEdge *e = grid->Face(i)->Edge();
            EXPECT_GT(se_Orientation(*e->Point(), *e->Next()->Point(), *e->Next()->Next()->Point()), 0)
                << "after wall " << line << ": face " << *grid->Face(i);
        }
        grid->SimplifyAll(10);
        ++line;
    }
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

TEST(DrawLineMerging, ALinePastPointsDriftingOffItStaysNearItsLine)
{
    // Far out, where points merge up to se_mergeMost apart and a float
    // step is half that: a wall whose points each lie a float step farther
    // off the line than the one before, every one within that distance of
    // the line from the one before to the target. A line that followed its
    // edges, measured from where it stood, would end up many times that
    // distance off its line; held to its line as laid, it leaves the wall
    // where the wall leaves that distance.
    for (float step : {1.0f / 512, -1.0f / 512})
    {
        GridHolder grid;
        ProbeLog log;
        grid->Create();
        const float c = 30000;
        for (int k = 1; k < 12; ++k)
        {
            tJUST_CONTROLLED_PTR<eTempEdge> piece =
                new eTempEdge(eCoord(c + 2 * k, c + k * step), eCoord(c + 2 * k + 2, c + (k + 1) * step),
                              new eWall(grid.Get()));
            piece->CopyIntoGrid(grid.Get());
        }
        const eCoord a(c, c), b(c + 30, c);
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, new ProbeWall(grid.Get(), &log));
        edge->CopyIntoGrid(grid.Get());
        int pieces = 0;
        double worst = 0;
        for (int i = 0; i < grid->NumEdges(); ++i)
        {
            eHalfEdge *e = grid->Edge(i);
            if (!dynamic_cast<ProbeWall *>(e->GetWall()))
                continue;
            ++pieces;
            for (ePoint *p : {e->Point(), e->EndPoint()})
                worst = std::max(worst, std::fabs(p->y - double(c)));
        }
        EXPECT_GE(pieces, 1) << step;
        EXPECT_LE(worst, se_mergeMost * (1 + 1e-9)) << step;
        EXPECT_EQ(GridProblem(grid.Get()), "") << step;
    }
}

namespace
{
struct SceneLine
{
    eCoord a, b;
};

struct CloseCrossingScene
{
    const char *name;
    std::vector<SceneLine> lines;
    int mostPoints; // the grid's points once all are laid (0: not held)
};

void PrintTo(const CloseCrossingScene &s, std::ostream *os) { *os << s.name; }

class DrawLineCloseCrossings : public ::testing::TestWithParam<CloseCrossingScene>
{
};

// Walls through one point at close angles (near the arena's reach, where
// points merge up to se_mergeMost apart) crossed by a short wall right by
// that point: the crossings lie a few thousandths apart, too far apart to
// merge while the walls were drawn. Once the walls through them stay near
// their lines at one of them, the other goes, as their points do where
// they lie nearer; the ends of walls stay where they were laid, and no
// wall lies farther off its line than twice the merge reach and a float
// step. The scene is laid twice: without simplification, where the
// collapse along the new wall does it alone (given budget that earlier
// tests left, simplification took the same edges, and the test passed
// without the collapse), and with simplification going over every edge a
// few times after each wall, whatever the budget, with the same bounds.
TEST_P(DrawLineCloseCrossings, CollapseWhereTheWallsStayNearTheirLines)
{
    const CloseCrossingScene &s = GetParam();
    for (bool simplify : {false, true})
    {
        ResetSimplification();
        GridHolder grid;
        grid->Create();
        std::deque<SceneLine> laid;
        std::vector<tJUST_CONTROLLED_PTR<eWall>> walls;
        for (const SceneLine &l : s.lines)
        {
            laid.push_back(l);
            LayLineWall(grid.Get(), laid.back(), walls);
            if (simplify)
                grid->SimplifyAll(10);
        }
        EXPECT_EQ(GridProblem(grid.Get()), "") << simplify;
        if (s.mostPoints > 0)
        {
            EXPECT_LE(grid->NumPoints(), s.mostPoints) << simplify;
        }
        // (where an end is laid within se_mergeMost of a point, it is that point)
        for (const SceneLine &l : laid)
            for (const eCoord &end : {l.a, l.b})
            {
                bool kept = false;
                for (int i = 0; i < grid->NumPoints() && !kept; ++i)
                    kept = (*grid->Point(i) - eDCoord(end)).NormSquared() <= se_mergeMost * se_mergeMost;
                EXPECT_TRUE(kept) << "the end " << end << " moved (" << simplify << ")";
            }
        for (int i = 0; i < grid->NumEdges(); ++i)
        {
            eHalfEdge *e = grid->Edge(i);
            for (eHalfEdge *side : {e, e->Other()})
            {
                auto *w = side ? dynamic_cast<LineWallOf<SceneLine> *>(side->GetWall()) : nullptr;
                if (!w)
                    continue;
                for (ePoint *p : {e->Point(), e->EndPoint()})
                    EXPECT_LE(se_DistanceFromLine(w->Line()->a, w->Line()->b, eDCoord(p->Coord())),
                              2 * se_mergeMost + 1.0 / 128)
                        << "a piece of " << w->Line()->a << "->" << w->Line()->b << " at " << *p << " ("
                        << simplify << ")";
            }
        }
    }
}

// a ring's wall right by the hub of a seed of walls through one hub near a
// corner of the reach, cut down to the walls that left a point too many
const std::vector<SceneLine> kByTheHub = {
    {eCoord(-0x1.fb5226p+15f, -0x1.fb34dap+15f), eCoord(-0x1.fb5e2ap+15f, -0x1.fb34dap+15f)},
    {eCoord(-0x1.fb6186p+15f, -0x1.fb13cap+15f), eCoord(-0x1.fb41d8p+15f, -0x1.fb80a4p+15f)},
    {eCoord(-0x1.fb5cbp+15f, -0x1.fb24bap+15f), eCoord(-0x1.fb49eep+15f, -0x1.fb64b2p+15f)}};

std::vector<SceneLine> WithWallEndingAt(std::vector<SceneLine> lines, const eCoord &end)
{
    lines.push_back({end + eCoord(0, -7), end});
    return lines;
}

// the same wall laid again the other way: both pieces at the end leave it
// the same way, along one line, and the end is still an end
std::vector<SceneLine> WithWallLaidBothWaysEndingAt(std::vector<SceneLine> lines, const eCoord &end)
{
    lines = WithWallEndingAt(lines, end);
    lines.push_back({end, end + eCoord(0, -7)});
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, DrawLineCloseCrossings,
    ::testing::Values(CloseCrossingScene{"ByTheHub", kByTheHub, 30},
                      // walls ending on the ring's wall and beside it, a few
                      // thousandths from where it crosses the first wall
                      // through the hub: they keep their ends
                      CloseCrossingScene{"AWallEndingOnTheRingByACrossing",
                                         WithWallEndingAt(kByTheHub, eCoord(-64939.9453125f, -64922.42578125f)), 0},
                      CloseCrossingScene{"AWallLaidBothWaysEndingOnTheRingByACrossing",
                                         WithWallLaidBothWaysEndingAt(kByTheHub,
                                                                      eCoord(-64939.9453125f, -64922.42578125f)),
                                         0},
                      CloseCrossingScene{"AWallEndingBesideACrossing",
                                         WithWallEndingAt(kByTheHub, eCoord(-64939.94921875f, -64922.43359375f)), 0}),
    [](const ::testing::TestParamInfo<CloseCrossingScene> &i) { return std::string(i.param.name); });
} // namespace

// Walls a few float steps long on one level line at game scale, laid over
// each other: the collapse along the last one takes its end point out of
// the grid, into a point beside it. What the drawing returns is the point
// that stayed, listed in the grid, where the wall ends.
TEST_F(DrawLineTest, TheEndOfAWallCollapsedIntoAnotherIsAPointOfTheGrid)
{
    const std::vector<std::vector<std::pair<eCoord, eCoord>>> scenes = {
        {{eCoord(0x1.fdc50ap+7f, 0x1.98p+7f), eCoord(0x1.fdc50cp+7f, 0x1.98p+7f)},
         {eCoord(0x1.fdc51ap+7f, 0x1.98p+7f), eCoord(0x1.fdc512p+7f, 0x1.98p+7f)}},
        {{eCoord(-0x1.189b24p+8f, -0x1.22p+7f), eCoord(-0x1.189b2cp+8f, -0x1.22p+7f)},
         {eCoord(-0x1.189b22p+8f, -0x1.22p+7f), eCoord(-0x1.189b2cp+8f, -0x1.22p+7f)},
         {eCoord(-0x1.189b28p+8f, -0x1.22p+7f), eCoord(-0x1.189b2ap+8f, -0x1.22p+7f)}},
    };
    for (size_t i = 0; i < scenes.size(); ++i)
    {
        SCOPED_TRACE("scene " + std::to_string(i));
        GridHolder scene;
        scene->Create();
        std::vector<tJUST_CONTROLLED_PTR<ProbeWall>> walls;
        for (const auto &line : scenes[i])
        {
            walls.push_back(new ProbeWall(scene.Get(), &log));
            tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(line.first, line.second, walls.back());
            ePoint *end = edge->CopyIntoGrid(scene.Get());
            ASSERT_NE(end, nullptr);
            ASSERT_GE(end->ID(), 0);
            EXPECT_EQ(scene->Point(end->ID()), end);
            EXPECT_LE((*end - eDCoord(line.second)).NormSquared(), se_mergeMost * se_mergeMost);
        }
        EXPECT_EQ(GridProblem(scene.Get()), "");
    }
}

namespace
{
struct HubLine
{
    eCoord a, b;
};

// Walls through one hub at the origin at close angles, with walls passing
// it a hair away and two short ones beside it (a stress seed's scene of a
// hub, turned a quarter): later lines cross the hub's walls a few roundings
// from where those cross each other, in faces thinner than a rounding, and
// the crossing is taken a few roundings along the line, bending the crossed
// wall by as much.
const HubLine kHubAtGameScale[] = {
    {eCoord(0x1.41ea04p-2f, 0x1.00009ap-1f), eCoord(-0x1.0cd422p-3f, 0x1.26d5b6p-1f)},
    {eCoord(-0x1.41ea04p-2f, -0x1.00009ap-1f), eCoord(0x1.0cd422p-3f, -0x1.26d5b6p-1f)},
    {eCoord(0x1.2d6da6p-1f, 0x1.3be9b6p+1f), eCoord(-0x1.d1ed32p+1f, -0x1.e850dap+3f)},
    {eCoord(-0x1.74e23cp+0f, -0x1.85ffe2p+2f), eCoord(0x1.870004p+2f, 0x1.98f28cp+4f)},
    {eCoord(0, 0), eCoord(-0x1.abe8d2p+2f, -0x1.bfdfaep+4f)},
    {eCoord(0x1.198d6p+2f, 0x1.276a72p+4f), eCoord(-0x1.c71c8cp+2f, -0x1.dd8566p+4f)},
    {eCoord(-0x1.a05942p+2f, -0x1.b35cfep+4f), eCoord(0x1.8a4404p+2f, 0x1.9c4592p+4f)},
    {eCoord(-0x1.d87aep+2f, -0x1.ecfabp+4f), eCoord(0, 0)},
    {eCoord(-0x1.2d4c6ap+0f, -0x1.3b1abap+2f), eCoord(0, 0)},
    {eCoord(-0x1.96763ap+1f, -0x1.a8ffbep+3f), eCoord(0, 0)},
    {eCoord(0x1.0e9b2p+0f, 0x1.176b74p+2f), eCoord(-0x1.cbb6f2p+2f, -0x1.dab01p+4f)},
    {eCoord(-0x1.dcff2ep+2f, -0x1.ef38ep+4f), eCoord(0, 0)},
    {eCoord(-0x1.090b1p+2f, -0x1.1512dcp+4f), eCoord(0, 0)},
    {eCoord(-0x1.9e79a6p+2f, -0x1.ae021cp+4f), eCoord(0, 0)},
    {eCoord(-0x1.3f2478p-2f, -0x1.4d872ap+0f), eCoord(0, 0)},
    {eCoord(-0x1.1e2682p+1f, -0x1.2b438cp+3f), eCoord(0, 0)},
    {eCoord(-0x1.754520p+2f, -0x1.8341c2p+4f), eCoord(0, 0)}};

// the wall of kHubAtGameScale that the later lines cross so
const int kHubWallCrossedBeside = 3;
} // namespace

// The bends of crossings taken beside the line are held to the line each
// crossed wall was laid along, so that they do not add up: a wall bent
// before as far as any crossing may bend it at game scale (its line as laid
// set twice the passing bound, 2e-4, beside where it is drawn, to either
// side) is bent no further by the crossings taken a few roundings along
// the lines that cross it; measured from the edge as it lies, each such
// bend took it that much farther.
TEST(DrawLineCrossing, CrossingsBesideTheLineBendNoWallBeyondItsBound)
{
    const double bound = 2e-4;
    // a few roundings of the scene's largest coordinates (under 32)
    const double roundings = 4 * DBL_EPSILON * 32;
    for (double side : {1.0, -1.0})
    {
        SCOPED_TRACE(side);
        GridHolder grid;
        grid->Create();
        std::vector<tJUST_CONTROLLED_PTR<eWall>> walls;
        for (const HubLine &l : kHubAtGameScale)
        {
            walls.push_back(new LineWallOf<HubLine>(grid.Get(), &l));
            if (&l == &kHubAtGameScale[kHubWallCrossedBeside])
            {
                eDCoord a(l.a), b(l.b), v = b - a;
                eDCoord beside = eDCoord(-v.y, v.x) * (side * bound / v.Norm());
                walls.back()->SetLaidLine(a + beside, b + beside);
            }
            tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(l.a, l.b, walls.back());
            edge->CopyIntoGrid(grid.Get());
        }
        EXPECT_LE(WorstOffLaidLine(grid.Get()) - bound, roundings);
        EXPECT_EQ(GridProblem(grid.Get()), "");
    }
}
