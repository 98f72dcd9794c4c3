// Walls that overlap on one line or nearly coincide share the grid's
// points: ends and crossings within a float step of each other land on one
// point, so the grid stays about as large as its walls have ends, and no
// face is left folded once a wall is laid.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "eGrid.h"
#include "eWall.h"
#include "engine/arena/grid_support.h"
#include "nNetwork.h"

namespace
{
struct Segment
{
    eCoord a, b;
};

using SegmentWall = LineWallOf<Segment>;

// the faces that turn the wrong way or not at all, decided exactly
int FoldedFaces(eGrid *g)
{
    int n = 0;
    for (int i = 0; i < g->NumFaces(); ++i)
    {
        eHalfEdge *e = g->Face(i)->Edge();
        if (e && ExactOrientation(e->Point()->Pos(), e->Next()->Point()->Pos(), e->Next()->Next()->Point()->Pos()) <= 0)
            ++n;
    }
    return n;
}

// how far the farthest end of a walled edge stands off its wall's line
double WorstOffLine(eGrid *g)
{
    double worst = 0;
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        auto *w = dynamic_cast<SegmentWall *>(e->GetWall());
        if (!w)
            continue;
        eDCoord a(w->Line()->a), v = eDCoord(w->Line()->b) - a;
        for (ePoint *p : {e->Point(), e->EndPoint()})
            worst = std::max(worst, std::fabs(v.Cross(p->Pos() - a)) / v.Norm());
    }
    return worst;
}

// Lays the segments in turn; after each, no face may be folded. The
// grid's points at the end.
struct Laid
{
    int points = 0;
    double worstOff = 0;
    std::string folded; // the first wall after which a face was folded
};

Laid Lay(const std::vector<Segment> &segments)
{
    sn_SetNetStateRaw(nSTANDALONE);
    // simplification starts afresh, whatever budget earlier tests left
    {
        GridHolder empty;
        empty->SimplifyAll(1 << 30);
    }
    GridHolder grid;
    grid->Create();
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls;
    Laid laid;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        LayLineWall(grid.Get(), segments[i], walls);
        if (laid.folded.empty() && FoldedFaces(grid.Get()) > 0)
        {
            std::ostringstream what;
            what << "wall " << i << " " << segments[i].a << "->" << segments[i].b;
            laid.folded = what.str();
        }
        grid->SimplifyAll(10);
    }
    EXPECT_EQ(GridProblem(grid.Get(), grid->AreaCorrectionRequested()), "");
    laid.points = grid->NumPoints();
    laid.worstOff = WorstOffLine(grid.Get());
    return laid;
}

// ends rounded to floats, as a map's are
eCoord Rounded(double x, double y) { return eCoord(float(x), float(y)); }
} // namespace

TEST(GridSharedPoints, WallsOverlappingOnOneLineShareTheirPoints)
{
    // walls along one line at 0.7 rad through (1000, 1000), each end
    // anywhere within 100 of it: every end rounds off the line by up to a
    // float step, and so does every crossing of two of them. Kept apart,
    // those points made the grid sixteen times as large (a hundred times
    // with 400 walls, over what a map may build).
    struct Case
    {
        int walls, mostPoints;
    };
    for (const Case &c : {Case{100, 255}, Case{400, 975}})
    {
        std::mt19937 rng(17u + c.walls);
        std::uniform_real_distribution<double> along(-100, 100);
        const double cs = std::cos(0.7), sn = std::sin(0.7);
        std::vector<Segment> segments;
        for (int i = 0; i < c.walls; ++i)
        {
            double s = along(rng), t = along(rng);
            segments.push_back({Rounded(1000 + cs * s, 1000 + sn * s), Rounded(1000 + cs * t, 1000 + sn * t)});
        }
        Laid laid = Lay(segments);
        EXPECT_LE(laid.points, c.mostPoints) << c.walls << " walls";
        EXPECT_EQ(laid.folded, "") << c.walls << " walls";
        EXPECT_LT(laid.worstOff, 0.01) << c.walls << " walls";
    }
}

TEST(GridSharedPoints, NearlyCoincidentWallsLeaveNoFoldedFace)
{
    // walls over parts of earlier ones, each end a hair (1e-7 to 1e-4) off
    // the earlier wall's line: 12 within 100 of the origin, 200 within 300,
    // and 7 near the rim of the arena's reach, inside that rim. Each left a
    // folded face (up to 21 of them) when points a float step apart were
    // kept apart. The 200 share their points about as the grid before
    // points were held in doubles did (900 points; 1,227 where a line
    // followed the edges of walls along it only within one merge reach of
    // its line as laid). Drawn in the other order (each end's offset before
    // its place along the wall, y before x) the same recipe left 1,945
    // points against that grid's 773: a line ending beside a stack of such
    // walls crossed the stack's edges one by one on its way to its target.
    // A line across such a stack split every edge between its walls whose
    // flip made a corner turn by less than a fixed angle (the faces there
    // are needles): seeds of either order left up to 2,210 points against
    // that grid's 1,169. Each seed is held to 1.5 times that grid's count
    // (given beside it). A stack whose ends lie up to a hundredth off the
    // earlier walls, crossing them at wider angles, left 20,063 points so
    // against that grid's 18,103; flipping, it needs a sixth of that, and
    // is held to half.
    struct Case
    {
        const char *name;
        eCoord centre;
        float spread;
        int walls;
        bool rim;
        unsigned seed;
        int mostPoints; // 0: not held
        bool offsetsFirst;
        float hairFrom = -7, hairTo = -4; // the powers of ten the hairs lie between
    };
    const float reach = eGrid::MaxCoordinate;
    const eCoord origin(0, 0);
    for (const Case &c : {Case{"12 at game scale", origin, 100, 12, false, 3, 0, false},
                          Case{"200 at game scale", origin, 300, 200, false, 5, 1100, false}, // 900
                          Case{"200 at game scale", origin, 300, 200, false, 8, 741, false},  // 494
                          Case{"200 at game scale", origin, 300, 200, false, 19, 1606, false}, // 1,071
                          Case{"200 offsets first", origin, 300, 200, false, 5, 1159, true},  // 773
                          Case{"200 offsets first", origin, 300, 200, false, 2, 940, true},   // 627
                          Case{"200 offsets first", origin, 300, 200, false, 6, 1753, true},  // 1,169
                          Case{"200 offsets first", origin, 300, 200, false, 15, 1293, true}, // 862
                          Case{"200 offsets first", origin, 300, 200, false, 17, 1380, true}, // 920
                          Case{"200 a hundredth off", origin, 300, 200, false, 9, 9051, false, -3, -2}, // 18,103
                          Case{"7 near the rim", eCoord(reach - 600, reach - 600), 100, 7, true, 7, 0, false}})
    {
        // (each draw in a statement of its own: compilers order the
        // operands of one expression differently, and the scene must be
        // the same for both)
        std::mt19937 rng(c.seed);
        auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        auto hair = [&]() {
            float sign = uniform(0, 1) < 0.5f ? -1 : 1;
            return sign * std::pow(10.0f, uniform(c.hairFrom, c.hairTo));
        };
        auto anywhere = [&]() {
            float first = uniform(-c.spread, c.spread);
            float second = uniform(-c.spread, c.spread);
            return c.centre + (c.offsetsFirst ? eCoord(second, first) : eCoord(first, second));
        };
        std::vector<Segment> segments;
        if (c.rim)
            for (const Segment &s : {Segment{eCoord(-reach, -reach), eCoord(reach, -reach)},
                                     Segment{eCoord(reach, -reach), eCoord(reach, reach)},
                                     Segment{eCoord(reach, reach), eCoord(-reach, reach)},
                                     Segment{eCoord(-reach, reach), eCoord(-reach, -reach)}})
                segments.push_back(s);
        size_t first = segments.size();
        segments.push_back({anywhere(), anywhere()});
        while (segments.size() < first + c.walls)
        {
            const Segment &w = segments[first + rng() % (segments.size() - first)];
            eCoord v = w.b - w.a;
            float len = v.Norm();
            if (!(len > 1e-3f))
                continue;
            eCoord n = v.Turn(0, 1) * (1 / len);
            float s = 0, offS = 0, t = 0, offT = 0;
            if (c.offsetsFirst)
            {
                offS = hair();
                s = uniform(-0.3f, 0.7f);
                offT = hair();
                t = uniform(0.3f, 1.3f);
            }
            else
            {
                s = uniform(-0.3f, 0.7f);
                offS = hair();
                t = uniform(0.3f, 1.3f);
                offT = hair();
            }
            segments.push_back({w.a + v * s + n * offS, w.a + v * t + n * offT});
        }
        Laid laid = Lay(segments);
        EXPECT_EQ(laid.folded, "") << c.name << ", seed " << c.seed;
        EXPECT_LT(laid.worstOff, 0.01) << c.name << ", seed " << c.seed;
        if (c.mostPoints > 0)
        {
            EXPECT_LE(laid.points, c.mostPoints) << c.name << ", seed " << c.seed;
        }
    }
}

TEST(GridSharedPoints, WallsNearlyAlongOneLineShareTheirCrossings)
{
    // 200 walls over parts of one line within 300 of the origin, each end
    // up to a hundredth off it: nearly every pair crosses at a shallow
    // angle. The grid before points were held in doubles kept 8,880
    // points; a line that followed the edges of walls along it only within
    // one merge reach of its line as laid crossed them instead: 12,649; one
    // that split the edges between them where a flip made a corner turn by
    // less than a fixed angle, 9,393. Flipping, they need a third of that
    // grid's points, and are held to half.
    // (each draw in a statement of its own, as above)
    std::mt19937 rng(5);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto offset = [&]() {
        float sign = uniform(0, 1) < 0.5f ? -1 : 1;
        return sign * std::pow(10.0f, uniform(-5, -2));
    };
    auto anywhere = [&]() {
        float x = uniform(-300, 300);
        float y = uniform(-300, 300);
        return eCoord(x, y);
    };
    eCoord a = anywhere();
    eCoord b = anywhere();
    eCoord v = b - a, n = v.Turn(0, 1) * (1 / v.Norm());
    std::vector<Segment> segments;
    for (int i = 0; i < 200; ++i)
    {
        float s = uniform(-0.3f, 0.7f), t = uniform(0.3f, 1.3f);
        float offS = offset();
        float offT = offset();
        segments.push_back({a + v * s + n * offS, a + v * t + n * offT});
    }
    Laid laid = Lay(segments);
    EXPECT_LE(laid.points, 4440);
    EXPECT_EQ(laid.folded, "");
    EXPECT_LT(laid.worstOff, 0.01);
}
