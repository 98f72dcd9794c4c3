// What the grid keeps to stay fast on large arenas: the faces that area
// correction looks at, and the recent faces a search without hint starts
// from. Neither may change what the grid does.

#include <gtest/gtest.h>

#include <cmath>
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

// One line of a scene: its wall may go (and does, when simplified) or not.
struct SceneLine
{
    eCoord a, b;
    bool deletable;
};

// Lines of a kind that leaves faces to correct (short ones almost along
// earlier edges, lines through earlier points), reduced to the few whose
// last line left a face folded under a correction request while the grid
// kept its points in floats. Exact coordinates: the fold came from how
// these very numbers round.
const SceneLine kFoldingScene[] = {
    {eCoord(-0x1.84p+6f, -0x1.04ccccp+5f), eCoord(0x1.9f414cp+4f, -0x1.dfe3e4p+4f), true},
    {eCoord(0x1.4p+4f, 0x1.9p+6f), eCoord(-0x1.fab58cp+3f, -0x1.875adep+4f), false},
    {eCoord(-0x1.ae6c38p+2f, -0x1.2885fcp+3f), eCoord(0x1.45e99p+3f, -0x1.8c69b8p+2f), false},
    {eCoord(0x1.2a1cep+1f, 0x1.4c756p+4f), eCoord(0x1.59876cp+1f, 0x1.4d3e7ap+4f), false},
    {eCoord(-0x1.b2482p+1f, 0x1.6afe24p+4f), eCoord(-0x1.039b1cp+4f, -0x1.c5b53ap+4f), true},
    {eCoord(-0x1.ae79dp+2f, -0x1.288096p+3f), eCoord(0x1.2a3866p+4f, -0x1.2a18c4p+2f), false},
    {eCoord(-0x1.a72064p+4f, 0x1.6b044cp+4f), eCoord(0x1.4769fp+3f, -0x1.819648p+4f), true},
    {eCoord(0x1.45e814p+3f, -0x1.8c5dbp+2f), eCoord(0x1.45e0e2p+3f, -0x1.8c62p+2f), false},
    {eCoord(0x1.ec0718p+3f, 0x1.a15bfp+2f), eCoord(-0x1.aa6bp-2f, -0x1.498d38p+2f), false},
    {eCoord(0x1.fdbb4p+3f, 0x1.13af4p+1f), eCoord(-0x1.b477d6p+4f, 0x1.3a7c58p+3f), false},
    {eCoord(-0x1.661a5cp+3f, -0x1.0a9374p+3f), eCoord(0x1.08a56p+3f, 0x1.b1ea88p+3f), false},
    {eCoord(0x1.20b2d4p+4f, 0x1.9e97acp+3f), eCoord(-0x1.a7f7a4p+3f, -0x1.881b18p+4f), false},
    {eCoord(-0x1.07e5a8p+1f, -0x1.0d5f26p+3f), eCoord(0x1.eb00bap+0f, -0x1.ec8e14p+2f), false},
    {eCoord(0x1.15ed08p+4f, -0x1.10a0fcp+4f), eCoord(-0x1.770992p+4f, 0x1.3238cp+2f), false},
    {eCoord(0x1.72ea68p+3f, 0x1.5be2p-2f), eCoord(-0x1.d3cbbcp+4f, -0x1.cb561p+4f), false},
    {eCoord(0x1.a40658p-2f, -0x1.fe0022p+2f), eCoord(-0x1.dc1778p-3f, -0x1.02c838p+3f), true},
};

// Lines through earlier points (their ends at those points' positions in
// floats, a rounding beside them), cut at the line whose crossing among the
// points a rounding apart leaves a face folded under a correction request.
const SceneLine kFoldingAmongPoints[] = {
    {eCoord(-0x1.84p+6f, -0x1.04ccccp+5f), eCoord(-0x1.84p+6f, -0x1.04ccccp+5f), false},
    {eCoord(0x1.4p+4f, 0x1.9p+6f), eCoord(0x1.34p+6f, -0x1.0d999ap+6f), false},
    {eCoord(0x1.34p+6f, -0x1.0d999ap+6f), eCoord(-0x1.32a3a2p+7f, -0x1.556094p+4f), false},
    {eCoord(0x1.4p+4f, 0x1.9p+6f), eCoord(0x1.14139cp+7f, -0x1.ed51d4p+7f), false},
    {eCoord(0x1.a8388p+3f, 0x1.d64e3p+3f), eCoord(0x1.f265dp+1f, 0x1.d64e3p+3f), false},
    {eCoord(-0x1.32a3a2p+7f, -0x1.556094p+4f), eCoord(0x1.401bd6p+7f, 0x1.739cfep+5f), false},
    {eCoord(0x1.3400dep+6f, -0x1.0d990ep+6f), eCoord(-0x1.131122p+8f, 0x1.815dcp+1f), false},
    {eCoord(0x1.a837bcp+3f, 0x1.d64e3p+3f), eCoord(-0x1.705ffep+8f, -0x1.0f7224p+6f), false},
    {eCoord(-0x1.0268e8p+3f, -0x1.b8f018p+5f), eCoord(0x1.291f78p+1f, -0x1.b8f018p+5f), false},
    {eCoord(-0x1.32a0bp+7f, -0x1.55654cp+4f), eCoord(0x1.64352cp+6f, 0x1.f1810cp+4f), false},
    {eCoord(-0x1.68cccp+3f, -0x1.15c338p+4f), eCoord(0x1.19b12p+2f, -0x1.15c338p+4f), false},
    {eCoord(0x1.291f78p+1f, -0x1.b8f018p+5f), eCoord(0x1.94bb34p+4f, -0x1.b8f018p+5f), false},
    {eCoord(0x1.f29db4p+3f, -0x1.b8f018p+5f), eCoord(0x1.3505dcp+5f, -0x1.b8f018p+5f), false},
    {eCoord(0x1.94bb34p+4f, -0x1.b8f018p+5f), eCoord(0x1.94bb34p+4f, -0x1.f0cf86p+4f), false},
    {eCoord(0x1.94bb34p+4f, -0x1.f0cf86p+4f), eCoord(-0x1.5ac6dp+3f, 0x1.7b11dp+5f), false},
    {eCoord(0x1.94bb34p+4f, -0x1.f0cf86p+4f), eCoord(0x1.dadeb4p+4f, -0x1.f0cf86p+4f), false},
    {eCoord(-0x1.32a0bp+7f, -0x1.55654cp+4f), eCoord(0x1.b1b564p+8f, 0x1.a6990cp+6f), false},
    {eCoord(-0x1.029cbcp+5f, -0x1.1238e4p+4f), eCoord(-0x1.029cbcp+5f, -0x1.a927bcp+4f), false},
    {eCoord(0x1.19b12p+2f, -0x1.15c338p+4f), eCoord(0x1.8fdfcap+6f, 0x1.1e5cc2p+6f), false},
    {eCoord(0x1.74b5aap+5f, 0x1.5e807ep+4f), eCoord(0x1.74bd3p+5f, 0x1.5e83cp+4f), false},
    {eCoord(0x1.f29db4p+3f, -0x1.b8f018p+5f), eCoord(0x1.34006ep+6f, -0x1.0d99fap+6f), false},
    {eCoord(0x1.dadeb4p+4f, -0x1.f0cf86p+4f), eCoord(0x1.dadeb4p+4f, -0x1.3fc60cp+3f), false},
    {eCoord(0x1.fe8a32p+1f, 0x1.e661e4p+3f), eCoord(0x1.f29db4p+3f, -0x1.b8f018p+5f), false},
    {eCoord(0x1.f265dp+1f, 0x1.d64e3p+3f), eCoord(-0x1.9598bep+4f, 0x1.d64e3p+3f), false},
    {eCoord(-0x1.5e5aacp+5f, 0x1.49178p+1f), eCoord(-0x1.060924p+6f, 0x1.49178p+1f), false},
    {eCoord(0x1.f2b38cp+3f, -0x1.b8f018p+5f), eCoord(0x1.401bd6p+7f, 0x1.739cfep+5f), false},
    {eCoord(0x1.04923ep+2f, 0x1.d64e3p+3f), eCoord(0x1.688a5ep+4f, 0x1.d64e3p+3f), false},
    {eCoord(0x1.18d3c8p+2f, 0x1.98e016p+3f), eCoord(0x1.8fdfcap+6f, 0x1.1e5cc2p+6f), false},
    {eCoord(-0x1.32a0bp+7f, -0x1.55654cp+4f), eCoord(0x1.e0112p+8f, 0x1.ceb4bcp+6f), false},
    {eCoord(0x1.19b12p+2f, -0x1.15c338p+4f), eCoord(0x1.875d1cp+2f, -0x1.15c338p+4f), false},
    {eCoord(0x1.94bb34p+4f, -0x1.f0cf86p+4f), eCoord(0x1.8e3d88p+3f, -0x1.f72dbcp+5f), false},
    {eCoord(0x1.3505dcp+5f, -0x1.b8f018p+5f), eCoord(-0x1.5786fp+4f, 0x1.0a7a7ep+6f), false},
    {eCoord(-0x1.e12b6p+2f, 0x1.3ac9ap+2f), eCoord(-0x1.7e823p+1f, 0x1.3ac9ap+2f), false},
    {eCoord(-0x1.7e823p+1f, 0x1.3ac9ap+2f), eCoord(-0x1.7e823p+1f, -0x1.249b36p+4f), false},
    {eCoord(0x1.a83e9ep+3f, 0x1.d6464ep+3f), eCoord(0x1.62207p+1f, 0x1.8db16ep+3f), false},
    {eCoord(0x1.ee1bap+5f, -0x1.6a6b94p+4f), eCoord(-0x1.11258cp+6f, 0x1.beb8aap+5f), false},
    {eCoord(0x1.8fdfcap+6f, 0x1.1e5cc2p+6f), eCoord(0x1.54bfccp+7f, 0x1.511218p+5f), false},
    {eCoord(0x1.64352cp+6f, 0x1.f1810cp+4f), eCoord(0x1.401c08p+7f, 0x1.739bc6p+5f), false},
    {eCoord(-0x1.32a3e8p+7f, -0x1.556934p+4f), eCoord(0x1.6fa014p+7f, 0x1.9cb9c6p+5f), false},
    {eCoord(0x1.18e64p+2f, 0x1.98e4cap+3f), eCoord(0x1.fd6b9ap+7f, 0x1.0bb5eap+6f), false},
    {eCoord(-0x1.e12b6p+2f, 0x1.3ac9ap+2f), eCoord(0x1.55bd72p+3f, 0x1.c46fe2p+3f), false},
    {eCoord(-0x1.7e823p+1f, -0x1.249b36p+4f), eCoord(-0x1.7e823p+1f, -0x1.50beap+4f), false},
    {eCoord(0x1.55bd72p+3f, 0x1.c46fe2p+3f), eCoord(-0x1.f19d6p+0f, 0x1.6d1ab4p+3f), false},
    {eCoord(-0x1.060924p+6f, 0x1.49178p+1f), eCoord(-0x1.060924p+6f, -0x1.309142p+4f), false},
    {eCoord(-0x1.060924p+6f, -0x1.2bd2bap+1f), eCoord(0x1.77a9ap+5f, 0x1.5fcd3p+4f), false},
    {eCoord(-0x1.9598bep+4f, 0x1.d64e3p+3f), eCoord(-0x1.9598bep+4f, 0x1.6a8384p+3f), false},
    {eCoord(0x1.875d1cp+2f, -0x1.15c338p+4f), eCoord(0x1.0d751cp+5f, -0x1.15c338p+4f), false},
    {eCoord(0x1.1c31b2p+3f, 0x1.b7fedcp+3f), eCoord(0x1.b98cc4p+3f, 0x1.da005ap+3f), false},
    {eCoord(-0x1.68cccp+3f, -0x1.15c338p+4f), eCoord(-0x1.285986p+8f, -0x1.955e8p+4f), false},
};

// what a drawing did
struct Drawn
{
    std::string layout;
    int corrections = 0; // passes that had a correction to run
    int folds = 0;       // of those, passes with a folded face
};

// draws the lines with a simplification pass after each, as a frame does;
// with everyFace, every requested correction looks at all faces
template <class Lines> Drawn DrawScene(const Lines &lines, bool everyFace)
{
    ResetSimplification();
    GridHolder g;
    g->Create();
    Drawn drawn;
    for (const SceneLine &l : lines)
    {
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(l.a, l.b, new ProbeWall(g.Get(), nullptr, true, l.deletable));
        edge->CopyIntoGrid(g.Get());
        if (g->AreaCorrectionRequested())
        {
            ++drawn.corrections;
            for (int f = 0; f < g->NumFaces(); ++f)
                if (g->Face(f)->Area2() < 0)
                {
                    ++drawn.folds;
                    break;
                }
            if (everyFace)
                g->RequestAreaCorrection();
        }
        g->SimplifyAll(10);
    }
    drawn.layout = ExactLayout(g.Get());
    return drawn;
}

std::vector<SceneLine> SeededLines(unsigned seed)
{
    ResetSimplification();
    GridHolder g;
    g->Create();
    std::mt19937 rng(seed);
    std::vector<SceneLine> lines;
    for (int i = 0; i < 300; ++i)
    {
        eCoord a, b;
        NextLine(rng, g.Get(), a, b);
        lines.push_back({a, b, i % 4 == 0});
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, new ProbeWall(g.Get(), nullptr, true, i % 4 == 0));
        edge->CopyIntoGrid(g.Get());
        g->SimplifyAll(10);
    }
    return lines;
}
} // namespace

TEST(GridBookkeeping, CorrectingFlaggedFacesMovesTheSamePointsAsCorrectingAll)
{
    // a scene that folds, and seeded ones that may (how often they do
    // depends on the compiler's code for the rounding)
    std::vector<std::pair<std::string, std::vector<SceneLine>>> scenes = {
        {"folding scene", std::vector<SceneLine>(std::begin(kFoldingScene), std::end(kFoldingScene))},
        {"folding among points",
         std::vector<SceneLine>(std::begin(kFoldingAmongPoints), std::end(kFoldingAmongPoints))}};
    for (unsigned seed : {1u, 2u, 3u, 5u})
        scenes.push_back({"seed " + std::to_string(seed), SeededLines(seed)});
    for (const auto &scene : scenes)
    {
        Drawn flagged = DrawScene(scene.second, false);
        Drawn all = DrawScene(scene.second, true);
        EXPECT_EQ(flagged.layout, all.layout) << scene.first;
        EXPECT_EQ(flagged.corrections, all.corrections) << scene.first;
        if (scene.first == "folding among points")
        {
            EXPECT_GT(flagged.folds, 0) << "the scene no longer folds a face";
        }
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
        // decided exactly, not only within the tolerance: near the line just
        // drawn as well as anywhere
        EXPECT_TRUE(f->Holds(probe)) << "line " << i << ", probe " << probe;
        eCoord near = a + (b - a) * 0.37f + eCoord(std::nextafter(0.f, 1.f), 0);
        eFace *g2 = g->FindSurroundingFace(near);
        ASSERT_NE(g2, nullptr);
        EXPECT_TRUE(g2->Holds(near) || g2->Orientation() <= 0) << "line " << i << ", point " << near;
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
