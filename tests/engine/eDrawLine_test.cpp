// Drawing walls into the arena grid: lines that end in faces, on points and
// on edges, lines that cross walls, growth, and a seeded property run that
// checks the triangulation after every line; simplification afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <random>
#include <vector>

#include "eGrid.h"
#include "engine/grid_support.h"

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

// whether segment a-b crosses segment c-d well inside both, at a clear angle
bool ClearlyCrosses(const eCoord &a, const eCoord &b, const eCoord &c, const eCoord &d)
{
    eCoord u = b - a, v = d - c;
    float cross = u.Cross(v);
    if (std::fabs(cross) < 0.1f * u.Norm() * v.Norm())
        return false;
    float s = (c - a).Cross(v) / cross;
    float t = (c - a).Cross(u) / cross;
    return s > 0.02f && s < 0.98f && t > 0.02f && t < 0.98f && s * u.Norm() > 1e-2f &&
           (1 - s) * u.Norm() > 1e-2f && t * v.Norm() > 1e-2f && (1 - t) * v.Norm() > 1e-2f;
}

// walls on edges that the segment a-b clearly crosses
std::vector<tJUST_CONTROLLED_PTR<eWall>> WallsCrossed(eGrid *g, const eCoord &a, const eCoord &b)
{
    std::vector<tJUST_CONTROLLED_PTR<eWall>> result;
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        if (e->GetWall() && ClearlyCrosses(a, b, *e->Point(), *e->EndPoint()))
            result.push_back(e->GetWall());
    }
    return result;
}

// the triangulation as text: every edge's ends in index order
std::string Layout(eGrid *g)
{
    std::ostringstream s;
    for (int i = 0; i < g->NumEdges(); ++i)
        s << *g->Edge(i) << ';';
    return s.str();
}

struct PropertyRun
{
    unsigned seed;
    int lines;
};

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
        std::vector<tJUST_CONTROLLED_PTR<eWall>> crossed = WallsCrossed(grid.Get(), a, b);
        log.crossed.clear();

        ProbeWall *w = new ProbeWall(grid.Get(), &log);
        walls.push_back(w);
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, w);
        ePoint *end = edge->CopyIntoGrid(grid.Get());

        ASSERT_EQ(GridProblem(grid.Get()), "") << "line " << i << " from " << a << " to " << b;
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
    EXPECT_EQ(GridProblem(grid.Get()), "");
    EXPECT_LT(grid->NumEdges(), before / 4) << "from " << before;
}

INSTANTIATE_TEST_SUITE_P(Seeds, DrawLineProperty,
                         ::testing::Values(PropertyRun{12345, 400}, PropertyRun{7, 400}, PropertyRun{99, 300}));

TEST_F(DrawLineTest, SameSeedGivesTheSameEdgeSequence)
{
    std::string layouts[2];
    for (std::string &layout : layouts)
    {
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

