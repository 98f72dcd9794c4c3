// What the grid keeps to stay fast on large arenas: the faces that area
// correction looks at, and the recent faces a search without hint starts
// from. Neither may change what the grid does.

#include <gtest/gtest.h>

#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "eGrid.h"
#include "engine/arena/grid_support.h"
#include "tools/test_support.h"

namespace
{
// every edge with its exact end points, in list order
std::string ExactLayout(eGrid *g)
{
    std::ostringstream s;
    s << std::hexfloat;
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        s << e->Point()->x << ',' << e->Point()->y << '>' << e->EndPoint()->x << ',' << e->EndPoint()->y << ';';
    }
    return s.str();
}

// brings the simplification budget and its rotating counter, which outlive
// grids, to the same state from any history
void ResetSimplification()
{
    GridHolder empty;
    empty->SimplifyAll(1 << 30);
}

// lines that leave faces to correct: through existing points, almost along
// existing edges, short ones among them
void NextLine(std::mt19937 &rng, eGrid *g, eCoord &a, eCoord &b)
{
    std::uniform_real_distribution<float> coord(-30, 30), tiny(-1e-3f, 1e-3f);
    int kind = std::uniform_int_distribution<int>(0, 3)(rng);
    auto existing = [&]() { return g->Point(std::uniform_int_distribution<int>(0, g->NumPoints() - 1)(rng))->Coord(); };
    a = eCoord(coord(rng), coord(rng));
    b = eCoord(coord(rng), coord(rng));
    if (kind == 1)
        a = existing();
    else if (kind == 2)
    {
        eHalfEdge *e = g->Edge(std::uniform_int_distribution<int>(0, g->NumEdges() - 1)(rng));
        a = e->Point()->Coord() + eCoord(tiny(rng), tiny(rng));
        b = e->EndPoint()->Coord() + e->Vec() * 0.5f + eCoord(tiny(rng), tiny(rng));
    }
    else if (kind == 3)
        b = a + eCoord(tiny(rng), tiny(rng)) * 1000;
}

// draws seeded lines with a simplification pass after each; with
// everyFace, every requested correction looks at all faces. Returns the
// layout; corrections counts the passes that had a correction to run.
std::string DrawSeeded(unsigned seed, bool everyFace, int &corrections)
{
    ResetSimplification();
    GridHolder g;
    g->Create();
    std::mt19937 rng(seed);
    corrections = 0;
    for (int i = 0; i < 300; ++i)
    {
        eCoord a, b;
        NextLine(rng, g.Get(), a, b);
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, new ProbeWall(g.Get(), nullptr, true, i % 4 == 0));
        edge->CopyIntoGrid(g.Get());
        if (g->AreaCorrectionRequested())
        {
            ++corrections;
            if (everyFace)
                g->RequestAreaCorrection();
        }
        g->SimplifyAll(10);
    }
    return ExactLayout(g.Get());
}
} // namespace

TEST(GridBookkeeping, CorrectingFlaggedFacesMovesTheSamePointsAsCorrectingAll)
{
    for (unsigned seed : {1u, 2u, 3u, 5u})
    {
        int flaggedCorrections = 0, allCorrections = 0;
        std::string flagged = DrawSeeded(seed, false, flaggedCorrections);
        std::string all = DrawSeeded(seed, true, allCorrections);
        EXPECT_EQ(flagged, all) << "seed " << seed;
        EXPECT_EQ(flaggedCorrections, allCorrections) << "seed " << seed;
        EXPECT_GT(flaggedCorrections, 0) << "seed " << seed << " never asked for a correction";
    }
}

TEST(GridBookkeeping, SearchesWithoutHintFindTheFaceWhereverTheLastLineEnded)
{
    GridHolder g;
    g->Create();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-40, 40);
    ProbeLog log;
    for (int i = 0; i < 200; ++i)
    {
        eCoord a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, new ProbeWall(g.Get(), &log));
        edge->CopyIntoGrid(g.Get());
        eCoord probe(coord(rng), coord(rng));
        eFace *f = g->FindSurroundingFace(probe);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->IsInside(probe)) << "line " << i << ", probe " << probe;
    }

    // the faces the lines ended in go away with the walls; later searches
    // must not start from them (the sanitizer build sees a stale one)
    EXPECT_EQ(GridProblem(g.Get(), g->AreaCorrectionRequested()), "");
    log.allDeletable = true;
    int before = g->NumEdges();
    for (int pass = 0; pass < 8 * before; ++pass)
        g->SimplifyAll(1);
    ASSERT_LT(g->NumEdges(), before / 4) << "the faces of the lines did not go";
    for (int i = 0; i < 20; ++i)
    {
        eCoord probe(coord(rng), coord(rng));
        eFace *f = g->FindSurroundingFace(probe);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->IsInside(probe)) << probe;
    }
}

// Many cycles laying pieces in turn: each piece starts where its cycle's
// previous one ended, dozens of lines ago. Where a point stands exactly there
// the start is that very point; once the walls and their points are gone (or
// the grid is rebuilt) the old positions are inserted afresh rather than
// answered with a point that left (the sanitizer build sees a stale one).
TEST(GridBookkeeping, WallsStartOnTheirCyclesLastEndsLongAgo)
{
    GridHolder g;
    g->Create();
    ProbeLog log;
    const int cycles = 60, pieces = 8;
    std::vector<eCoord> ends;
    for (int c = 0; c < cycles; ++c)
        ends.push_back(eCoord((c % 8) * 10.f - 40, (c / 8) * 10.f - 40));
    auto exactlyAt = [&](const eCoord &pos) -> ePoint * {
        for (int i = 0; i < g->NumPoints(); ++i)
            if (g->Point(i)->x == pos.x && g->Point(i)->y == pos.y)
                return g->Point(i);
        return nullptr;
    };
    int onExisting = 0;
    for (int k = 0; k < pieces; ++k)
        for (int c = 0; c < cycles; ++c)
        {
            eCoord a = ends[c], b = a + eCoord((k % 2) ? 0.5f : -0.5f, 1);
            if (ePoint *there = exactlyAt(a))
            {
                ++onExisting;
                int points = g->NumPoints();
                EXPECT_EQ(g->Insert(a), there) << "cycle " << c << " piece " << k;
                EXPECT_EQ(g->NumPoints(), points) << "cycle " << c << " piece " << k;
            }
            tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, new ProbeWall(g.Get(), &log));
            edge->CopyIntoGrid(g.Get());
            g->SimplifyAll(10); // once a frame, as the game loop does
            ends[c] = b;
        }
    // a line that ends on an edge it crosses stops on that edge, next to its
    // target: only then does the next piece start off every point
    EXPECT_GT(onExisting, (pieces - 1) * cycles * 3 / 4);
    EXPECT_EQ(GridProblem(g.Get(), g->AreaCorrectionRequested()), "");

    log.allDeletable = true;
    int before = g->NumEdges();
    for (int pass = 0; pass < 8 * before; ++pass)
        g->SimplifyAll(1);
    ASSERT_LT(g->NumEdges(), before / 4) << "the walls did not go";
    for (const eCoord &end : ends)
    {
        ePoint *p = g->Insert(end);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Coord(), end);
        EXPECT_GE(p->ID(), 0) << "an unlisted point answered for " << end;
    }

    g->Create();
    for (const eCoord &end : ends)
    {
        ePoint *p = g->Insert(end);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p->ID(), 0) << end;
    }
    EXPECT_EQ(GridProblem(g.Get()), "");
}
