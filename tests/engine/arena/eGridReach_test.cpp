// Scenes near the arena's reach, where a float step (1/128 beyond 32768,
// wider still at the rim) is wider than the grid's merge cap: short walls
// and walls a thousandth apart near (60000, -60000) inside the rim, and
// walls laid along, onto and across the rim line x = 65536. Each scene is
// drawn from a seed, with and without the grid simplified after every
// line, and after every drawing (and every simplification) no face may be
// folded or flat, judged exactly; every wall piece stays within 0.01 of the
// line it was laid along, and every drawing returns a point of the grid.
//
// Two scenes cut down from stress seeds fold a face in a drawing that only
// the opening at the drawing's end turns the right way again: a line
// crosses an edge among walls a few thousandths apart where neither corner
// beside the crossing may stand in for it, and the split there folds a
// face; one of its corners is moved by a few roundings once the line ends.
// They are held to the same checks, and drawn again with the walls through
// the corner that the least such move takes laid at their bound beside it:
// the opening then moves another corner, and no wall leaves its bound.
//
// Two scenes of walls along, onto and a float step inside a rim line, at
// game scale and at the reach, are held to the same checks, and so is a
// scene of walls along two lines a float step apart with trails across,
// where a crossing rounds onto the point the line leaves.
//
// VX_GRID_REACH_SEEDS raises the number of seeds of each scene for a longer
// hunt (VX_GRID_REACH_FIRST starts at another seed); a failing seed prints
// its walls as exact coordinates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "eGrid.h"
#include "eGridInternal.h"
#include "eWall.h"
#include "engine/arena/grid_support.h"
#include "nNetwork.h"

namespace grid_reach_test
{
struct ReachLine
{
    eCoord a, b;
};

using ReachWall = LineWallOf<ReachLine>;

const float kReach = eGrid::MaxCoordinate;

// the scenes' families
enum Family
{
    kParallelNearCorner, // walls 1e-3 apart with trails across, near (59972, -59999)
    kAlongRimMiddle,     // walls along, onto and across x = 65536 near y = -6900
    kAlongRimCorner,     // the same at the corner (65536, -65536)
    kParallelOnRim,      // walls 1e-3 apart with trails across, one line the rim's, near y = -6900
};

const char *FamilyName(Family f)
{
    switch (f)
    {
    case kParallelNearCorner:
        return "parallel near the corner";
    case kAlongRimMiddle:
        return "along the rim";
    case kParallelOnRim:
        return "parallel on the rim";
    default:
        return "along the rim at the corner";
    }
}

// the walls after the rim at the reach
std::vector<ReachLine> AfterTheRim(const std::vector<ReachLine> &walls)
{
    std::vector<ReachLine> all{{eCoord(-kReach, -kReach), eCoord(kReach, -kReach)},
                               {eCoord(kReach, -kReach), eCoord(kReach, kReach)},
                               {eCoord(kReach, kReach), eCoord(-kReach, kReach)},
                               {eCoord(-kReach, kReach), eCoord(-kReach, -kReach)}};
    all.insert(all.end(), walls.begin(), walls.end());
    return all;
}

// The walls of one seed of a family, after the rim at the reach.
class SceneMaker
{
public:
    SceneMaker(Family family, unsigned seed) : family_(family), rng_(seed * 2654435761u + 12345u) {}

    std::vector<ReachLine> Make()
    {
        std::vector<ReachLine> walls = AfterTheRim({});
        if (family_ == kParallelNearCorner)
            Parallel(walls, eCoord(59972, -59999), false);
        else if (family_ == kParallelOnRim)
            Parallel(walls, eCoord(kReach, -6900), true);
        else
            AlongRim(walls, family_ == kAlongRimCorner ? -kReach : -6900.0f);
        return walls;
    }

private:
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
    bool Chance(float p) { return Uniform(0, 1) < p; }
    // the numbers are drawn one statement at a time, so that both compilers
    // lay the same scenes (they evaluate a call's arguments in other orders)
    eCoord Pair(float lo, float hi)
    {
        float x = Uniform(lo, hi);
        return eCoord(x, Uniform(lo, hi));
    }
    // between lo and hi, either way
    float Signed(float lo, float hi)
    {
        float sign = Chance(0.5f) ? 1 : -1;
        return sign * Uniform(lo, hi);
    }
    eCoord Axis() { return std::vector<eCoord>{eCoord(1, 0), eCoord(0, 1), eCoord(-1, 0), eCoord(0, -1)}[rng_() % 4]; }

    // Two lines 1e-3 apart (1e-4 to 1e-2 in some seeds) through a point
    // within 10 of the centre, walls laid on them over and beside each
    // other, the rim line drawn again as a wall, and trails 2 to 67 long
    // across the parallels, as cycles lay them, turning by quarter turns.
    // On the rim, the first line is the rim line x = 65536 itself and the
    // other lies inside it, a float step or two away once rounded.
    void Parallel(std::vector<ReachLine> &walls, const eCoord &centre, bool onRim)
    {
        float gap = Chance(0.5f) ? 1e-3f : std::pow(10.0f, Uniform(-4, -2));
        eCoord dir = onRim ? eCoord(0, 1) : Chance(0.5f) ? Axis() : Pair(-1, 1);
        if (!(dir.NormSquared() > 1e-2f))
            dir = eCoord(0, 1);
        dir.Normalize();
        eCoord origin = centre + Pair(-10, 10);
        if (onRim)
            origin.x = centre.x;
        eCoord across = dir.Turn(0, 1);
        int count = 8 + static_cast<int>(rng_() % 30);
        bool rimDrawn = false;
        for (int i = 0; i < count; ++i)
        {
            unsigned what = rng_() % 8;
            if (!rimDrawn && what == 0)
            {
                // the rim line again, whole or a stretch of it
                rimDrawn = true;
                if (Chance(0.5f))
                    walls.push_back({eCoord(kReach, -kReach), eCoord(kReach, kReach)});
                else
                {
                    float from = centre.y + Uniform(-40, 0);
                    walls.push_back({eCoord(kReach, from), eCoord(kReach, centre.y + Uniform(0, 40))});
                }
            }
            else if (what < 4)
            {
                // on one of the two parallels
                float side = rng_() % 2 ? gap : 0;
                float t0 = Uniform(-15, 15), t1 = t0 + Signed(0.5f, 20);
                walls.push_back({origin + across * side + dir * t0, origin + across * side + dir * t1});
            }
            else
            {
                // a trail across both: starting on one side, turning by a
                // quarter or at an angle
                float len = Uniform(2, 67);
                eCoord way = Chance(0.6f) ? across * (rng_() % 2 ? 1.0f : -1.0f) : Pair(-1, 1);
                if (!(way.NormSquared() > 1e-2f))
                    way = across;
                way.Normalize();
                eCoord mid = origin + dir * Uniform(-15, 15);
                float before = Uniform(0.1f, 0.9f) * len;
                eCoord a = mid - way * before, b = mid + way * (len - before);
                walls.push_back({a, b});
                if (Chance(0.4f))
                {
                    // and on from its end, turned
                    eCoord turn = way.Turn(0, rng_() % 2 ? 1 : -1);
                    walls.push_back({b, b + turn * Uniform(2, 30)});
                }
            }
        }
    }

    // Ten walls at the rim line x = 65536 around y0: lying on it, ending on
    // it from inside, crossing it at shallow angles, and (at the corner) the
    // same along y = -65536
    void AlongRim(std::vector<ReachLine> &walls, float y0)
    {
        bool corner = y0 <= -kReach;
        for (int i = 0; i < 10; ++i)
        {
            // at the corner, half the walls along the bottom rim instead
            bool bottom = corner && Chance(0.5f);
            auto at = [&](float along, float in) {
                // along the rim line and in from it (positive: inside)
                return bottom ? eCoord(kReach - along, -kReach + in) : eCoord(kReach - in, y0 + along);
            };
            float lo = corner ? 0.0f : -30.0f;
            float s0 = Uniform(lo, 30), s1 = s0 + Signed(0.01f, 25);
            if (corner && s1 < 0)
                s1 = -s1;
            switch (rng_() % 4)
            {
            case 0: // on the rim line, or a float step or two beside it
            {
                float in = Chance(0.6f) ? 0.0f : (rng_() % 2 + 1) / 256.0f;
                walls.push_back({at(s0, in), at(s1, in)});
                break;
            }
            case 1: // ending on it
                walls.push_back({at(s0, Uniform(0.01f, 20)), at(s1, 0)});
                break;
            case 2: // starting on it, going in
                walls.push_back({at(s0, 0), at(s1, Uniform(0.01f, 20))});
                break;
            default: // across it at a shallow angle
            {
                float slope = std::pow(10.0f, Uniform(-4, -1));
                float len = std::fabs(s1 - s0);
                float in = slope * len * Uniform(0.2f, 0.8f);
                walls.push_back({at(s0, in), at(s1, in - slope * len)});
                break;
            }
            }
        }
    }

    Family family_;
    std::mt19937 rng_;
};

// what one seed left, the first of each finding with its line
struct ReachFindings
{
    int folded = 0, flat = 0, notListed = 0;
    double worstOff = 0;
    std::string first;
    void Note(const std::string &what)
    {
        if (first.empty())
            first = what;
    }
};

// folded and flat faces, judged exactly
void CountFoldedAndFlat(eGrid *g, ReachFindings &found, size_t line, const char *when)
{
    for (int i = 0; i < g->NumFaces(); ++i)
    {
        eHalfEdge *e = g->Face(i)->Edge();
        if (!e || !e->Next() || !e->Next()->Next())
            continue;
        int o = ExactOrientation(*e->Point(), *e->Next()->Point(), *e->Next()->Next()->Point());
        if (o > 0)
            continue;
        (o < 0 ? found.folded : found.flat)++;
        std::ostringstream what;
        what << "line " << line << " (" << when << "): face " << *g->Face(i) << (o < 0 ? " folded" : " flat");
        found.Note(what.str());
    }
}

// how far each wall piece lies from its line as laid, as the game sees its
// ends (floats); beyond the line's ends counts as off it
void MeasureWallsOff(eGrid *g, ReachFindings &found)
{
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        auto *w = dynamic_cast<ReachWall *>(e->GetWall());
        if (!w)
            continue;
        const ReachLine &l = *w->Line();
        for (const ePoint *p : {e->Point(), e->EndPoint()})
        {
            eCoord c = p->Coord();
            double ax = l.a.x, ay = l.a.y, vx = double(l.b.x) - ax, vy = double(l.b.y) - ay;
            double px = double(c.x) - ax, py = double(c.y) - ay;
            double v2 = vx * vx + vy * vy;
            double t = v2 > 0 ? std::min(1.0, std::max(0.0, (px * vx + py * vy) / v2)) : 0;
            double off = std::hypot(px - t * vx, py - t * vy);
            found.worstOff = std::max(found.worstOff, off);
        }
    }
}

std::string Hex(const eCoord &p)
{
    char text[80];
    std::snprintf(text, sizeof text, "eCoord(%af, %af)", double(p.x), double(p.y));
    return text;
}

// Lays the walls in turn into a new grid, simplified after each when asked,
// with the checks after each drawing; seeLine, where given, sees the grid
// before each line is drawn (with the line's index) and after the last one
// (with the number of lines)
ReachFindings LayReachScene(const std::vector<ReachLine> &walls, bool simplify,
                            const std::function<void(eGrid *, size_t)> &seeLine = {})
{
    // the simplification starts from the same budget in every scene
    {
        tJUST_CONTROLLED_PTR<eGrid> empty = new eGrid;
        empty->SimplifyAll(1 << 30);
    }
    ReachFindings found;
    tJUST_CONTROLLED_PTR<eGrid> grid = new eGrid;
    grid->Create();
    std::vector<tJUST_CONTROLLED_PTR<eWall>> kept;
    for (size_t i = 0; i < walls.size(); ++i)
    {
        if (seeLine)
            seeLine(grid, i);
        ePoint *end = LayLineWall(grid.GetPointer(), walls[i], kept);
        if (!EndListed(grid, end))
        {
            ++found.notListed;
            found.Note("line " + std::to_string(i) + ": the drawing returned a point not in the grid");
        }
        CountFoldedAndFlat(grid, found, i, "drawing");
        if (simplify)
        {
            grid->SimplifyAll(10);
            CountFoldedAndFlat(grid, found, i, "simplifying");
        }
        MeasureWallsOff(grid, found);
    }
    if (seeLine)
        seeLine(grid, walls.size());
    grid->Clear();
    return found;
}

int FromEnvironment(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    return text ? std::atoi(text) : fallback;
}

struct ReachCase
{
    Family family;
    bool simplify;
    int seeds;
};

void PrintTo(const ReachCase &c, std::ostream *os) { *os << FamilyName(c.family) << (c.simplify ? ", simplified" : ""); }

class ReachScenes : public ::testing::TestWithParam<ReachCase>
{
protected:
    void SetUp() override { sn_SetNetStateRaw(nSTANDALONE); }
};
} // namespace grid_reach_test

using namespace grid_reach_test;

TEST_P(ReachScenes, LeaveNoFoldNoFlatFaceAndWallsOnTheirLines)
{
    const ReachCase &c = GetParam();
    int seeds = FromEnvironment("VX_GRID_REACH_SEEDS", c.seeds);
    int first = FromEnvironment("VX_GRID_REACH_FIRST", 0);
    int failing = 0, folded = 0, flat = 0;
    double worst = 0;
    for (int s = first; s < first + seeds; ++s)
    {
        std::vector<ReachLine> walls = SceneMaker(c.family, static_cast<unsigned>(s)).Make();
        ReachFindings found = LayReachScene(walls, c.simplify);
        worst = std::max(worst, found.worstOff);
        folded += found.folded;
        flat += found.flat;
        if (found.first.empty() && found.worstOff <= 0.01)
            continue;
        ++failing;
        std::ostringstream scene;
        for (const ReachLine &l : walls)
            scene << "\n    {" << Hex(l.a) << ", " << Hex(l.b) << "},";
        ADD_FAILURE() << "seed " << s << ": " << found.first << "; " << found.folded << " folded, " << found.flat
                      << " flat, walls off their lines by " << found.worstOff << scene.str();
    }
    std::printf("[ reach    ] %s%s: %d of %d seeds pass; %d folded, %d flat face counts; walls off by %g at most\n",
                FamilyName(c.family), c.simplify ? ", simplified" : "", seeds - failing, seeds, folded, flat, worst);
}

INSTANTIATE_TEST_SUITE_P(Families, ReachScenes,
                         ::testing::Values(ReachCase{kParallelNearCorner, false, 50},
                                           ReachCase{kParallelNearCorner, true, 50},
                                           ReachCase{kParallelOnRim, false, 50}, ReachCase{kParallelOnRim, true, 50},
                                           ReachCase{kAlongRimMiddle, false, 50},
                                           ReachCase{kAlongRimMiddle, true, 50},
                                           ReachCase{kAlongRimCorner, false, 50},
                                           ReachCase{kAlongRimCorner, true, 50}),
                         [](const ::testing::TestParamInfo<ReachCase> &info) {
                             std::string name = FamilyName(info.param.family);
                             name += info.param.simplify ? " simplified" : "";
                             for (char &ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

namespace grid_reach_test
{
struct FoldedSceneCase
{
    const char *name;
    std::vector<ReachLine> walls;
    // the corner of the folded face that the least opening move takes, and
    // how far a wall through it may bend from its line as laid: the merge
    // cap near the reach, the passing bound at home
    eDCoord corner;
    double bendReach;
};

void PrintTo(const FoldedSceneCase &c, std::ostream *os) { *os << c.name; }

class ReachFoldedScenes : public ::testing::TestWithParam<FoldedSceneCase>
{
protected:
    void SetUp() override { sn_SetNetStateRaw(nSTANDALONE); }
};
} // namespace grid_reach_test

namespace grid_reach_test
{
// Lays the scene without and with the grid simplified after every line: no
// face is folded or flat after any drawing, and every wall lies within
// 0.01 of its line as the game sees its ends
void ExpectSoundAndNearTheirLines(const std::vector<ReachLine> &walls)
{
    for (bool simplify : {false, true})
    {
        ReachFindings found = LayReachScene(walls, simplify);
        EXPECT_EQ(found.first, "") << (simplify ? "simplified: " : "") << found.folded << " folded, " << found.flat
                                   << " flat";
        EXPECT_LE(found.worstOff, 0.01) << "the walls lie off their lines" << (simplify ? ", simplified" : "");
    }
}
} // namespace grid_reach_test

TEST_P(ReachFoldedScenes, AreOpenedOnceTheLineEnds) { ExpectSoundAndNearTheirLines(GetParam().walls); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReachFoldedScenes,
    ::testing::Values(
        // walls on two lines a few thousandths apart near (49950, 50001),
        // with trails across (a seed of parallel walls with trails across,
        // across the reach): the last crossing folds a face
        FoldedSceneCase{"ParallelWithTrailsNearTheReach",
                        {
                         {eCoord(0x1.86d5cep+15f, 0x1.86d69cp+15f), eCoord(0x1.86da2cp+15f, 0x1.86b47cp+15f)},
                         {eCoord(0x1.863ea4p+15f, 0x1.86a2eep+15f), eCoord(0x1.863f5ap+15f, 0x1.86a31ap+15f)},
                         {eCoord(0x1.862edcp+15f, 0x1.869046p+15f), eCoord(0x1.86286cp+15f, 0x1.86b0acp+15f)},
                         {eCoord(0x1.863bf6p+15f, 0x1.86a246p+15f), eCoord(0x1.863e0ap+15f, 0x1.86a2c8p+15f)},
                         {eCoord(0x1.863d96p+15f, 0x1.86a2acp+15f), eCoord(0x1.863ca2p+15f, 0x1.86a27p+15f)},
                         {eCoord(0x1.863d7cp+15f, 0x1.86a2a4p+15f), eCoord(0x1.863d02p+15f, 0x1.86a286p+15f)},
                         {eCoord(0x1.863b7ap+15f, 0x1.86a226p+15f), eCoord(0x1.863cf8p+15f, 0x1.86a284p+15f)},
                         {eCoord(0x1.863d94p+15f, 0x1.86a2aap+15f), eCoord(0x1.863d5ep+15f, 0x1.86a29ep+15f)},
                         {eCoord(0x1.863ea4p+15f, 0x1.86a2eep+15f), eCoord(0x1.863a3ap+15f, 0x1.86a1d8p+15f)},
                         {eCoord(0x1.863d82p+15f, 0x1.86a2a6p+15f), eCoord(0x1.863c32p+15f, 0x1.86a254p+15f)},
                         {eCoord(0x1.86331ap+15f, 0x1.86a018p+15f), eCoord(0x1.863f28p+15f, 0x1.86a30ep+15f)},
                         {eCoord(0x1.863d52p+15f, 0x1.86a29ap+15f), eCoord(0x1.863e46p+15f, 0x1.86a2d6p+15f)},
                         {eCoord(0x1.863d68p+15f, 0x1.86a2ap+15f), eCoord(0x1.863eaep+15f, 0x1.86a2fp+15f)},
                         {eCoord(0x1.863d96p+15f, 0x1.86a2acp+15f), eCoord(0x1.863c54p+15f, 0x1.86a25cp+15f)},
                         {eCoord(0x1.863cfp+15f, 0x1.86a282p+15f), eCoord(0x1.863d64p+15f, 0x1.86a2ap+15f)},
                         {eCoord(0x1.863d0ep+15f, 0x1.86a28ap+15f), eCoord(0x1.863daap+15f, 0x1.86a2bp+15f)}},
                        eDCoord(0x1.863d82p+15, 0x1.86a2a6p+15),
                        0.004},
        // nearly coincident walls within a few hundredths of (-8.3, 56.2) (a
        // seed of walls coincident within 100): the last crossing folds a
        // face
        FoldedSceneCase{"NearlyCoincidentAtHome",
                        {
                         {eCoord(-0x1.084022p+3f, 0x1.c1975ep+5f), eCoord(-0x1.0d8634p+3f, 0x1.c19b1ap+5f)},
                         {eCoord(-0x1.0a821ap+3f, 0x1.c1a068p+5f), eCoord(-0x1.0a9cc2p+3f, 0x1.c1949p+5f)},
                         {eCoord(-0x1.0a0c7ap+3f, 0x1.c198a4p+5f), eCoord(-0x1.0e233ap+3f, 0x1.c19b96p+5f)},
                         {eCoord(-0x1.0f45dep+3f, 0x1.c19c52p+5f), eCoord(-0x1.0aaacap+3f, 0x1.c19916p+5f)},
                         {eCoord(-0x1.0a8f94p+3f, 0x1.c198b8p+5f), eCoord(-0x1.0a9dc2p+3f, 0x1.c19994p+5f)},
                         {eCoord(-0x1.0ac4cp+3f, 0x1.c1991p+5f), eCoord(-0x1.0a9c6cp+3f, 0x1.c1a54p+5f)},
                         {eCoord(-0x1.0ac1cep+3f, 0x1.c1991cp+5f), eCoord(-0x1.0a5814p+3f, 0x1.c1aaa4p+5f)},
                         {eCoord(-0x1.0a85dep+3f, 0x1.c18674p+5f), eCoord(-0x1.0aa3p+3f, 0x1.c19a8ep+5f)}},
                        eDCoord(-0x1.0aaaca15c77eap+3, 0x1.c1991413e3ec1p+5),
                        1e-4}),
    [](const ::testing::TestParamInfo<FoldedSceneCase> &info) { return std::string(info.param.name); });

namespace grid_reach_test
{
// the point of g at exactly these coordinates
const ePoint *PointAt(eGrid *g, const eDCoord &at)
{
    for (int i = 0; i < g->NumPoints(); ++i)
        if (g->Point(i)->x == at.x && g->Point(i)->y == at.y)
            return g->Point(i);
    return nullptr;
}

// How the walls through a corner p are laid at their bound: beside p to
// the left or the right of each edge, p at the bound itself; or to the side
// where p rounded to floats lies, p as laid within the bound by half that
// rounding, and beyond it by as much as the game sees it
enum AtBound
{
    kLeftOfEdges,
    kRightOfEdges,
    kAsSeen
};

const char *AtBoundName(AtBound how)
{
    switch (how)
    {
    case kLeftOfEdges:
        return "left";
    case kRightOfEdges:
        return "right";
    default:
        return "as seen";
    }
}

// Sets the line as laid of every wall on an edge p->Q so that it runs
// through Q and a point beside p, as far off as p may lie from it (see
// AtBound): the wall lies at its bound at p, and within it anywhere nearer
// Q. How many walls were so laid (as seen: those the game sees beyond it at
// p; where p's rounding lies along the edge, the wall is laid at its bound
// as laid).
int LayWallsAtTheirBound(eGrid *g, const ePoint *p, AtBound how, double bound)
{
    eDCoord seen(p->Coord());
    std::vector<eWall *> done;
    int laid = 0;
    for (int i = 0; i < g->NumEdges(); ++i)
        for (eHalfEdge *e : {g->Edge(i), g->Edge(i)->Other()})
        {
            if (!e || e->Point() != p)
                continue;
            eDCoord q = *e->EndPoint(), along = *p - q;
            for (eWall *w : {e->GetWall(), e->Other() ? e->Other()->GetWall() : nullptr})
            {
                if (!w || std::find(done.begin(), done.end(), w) != done.end())
                    continue;
                done.push_back(w);
                // the farthest point beside p, to the last rounding, that
                // leaves p within the bound (as seen: halfway between p and
                // its rounding)
                auto layBeside = [&](double side, bool asSeen) {
                    eDCoord beside = eDCoord(-along.y, along.x) * (side / along.Norm());
                    double within = 0, beyond = 2 * bound;
                    for (int k = 0; k < 200; ++k)
                    {
                        double mid = (within + beyond) / 2;
                        w->SetLaidLine(q, *p + beside * mid);
                        double off = asSeen ? (w->OffLaidLine(*p) + w->OffLaidLine(seen)) / 2 : w->OffLaidLine(*p);
                        (off <= bound ? within : beyond) = mid;
                    }
                    w->SetLaidLine(q, *p + beside * within);
                };
                auto seenBeyond = [&] { return w->OffLaidLine(seen) > bound && w->OffLaidLine(*p) <= bound; };
                if (how != kAsSeen)
                    layBeside(how == kLeftOfEdges ? 1 : -1, false);
                else
                {
                    layBeside(1, true);
                    if (!seenBeyond())
                        layBeside(-1, true);
                    if (!seenBeyond())
                    {
                        layBeside(1, false);
                        continue;
                    }
                }
                ++laid;
            }
        }
    return laid;
}
} // namespace grid_reach_test

// The least move that opens the fold takes a corner whose walls lie at
// their bound already (their lines as laid set beside it, to either side,
// or beyond it as the game sees the corner): a move of a few roundings
// would bend one of them beyond it, as laid or as seen. The opening moves
// another corner instead, and every wall stays within its bound.
TEST_P(ReachFoldedScenes, OpenElsewhereWhereTheLeastMoveTakesAWallBeyondItsBound)
{
    const FoldedSceneCase &c = GetParam();
    for (bool simplify : {false, true})
        for (AtBound how : {kLeftOfEdges, kRightOfEdges, kAsSeen})
        {
            // a corner at floats already is seen where it lies
            eCoord seen = c.corner.Float();
            if (how == kAsSeen && seen.x == c.corner.x && seen.y == c.corner.y)
                continue;
            SCOPED_TRACE(std::string(simplify ? "simplified, " : "") + AtBoundName(how));
            int set = 0;
            double before = 0, after = 0;
            bool stayed = false;
            ReachFindings found = LayReachScene(c.walls, simplify, [&](eGrid *g, size_t line) {
                if (line + 1 == c.walls.size())
                {
                    const ePoint *corner = PointAt(g, c.corner);
                    set = corner ? LayWallsAtTheirBound(g, corner, how, c.bendReach) : 0;
                    before = WorstOffLaidLine(g) - c.bendReach;
                }
                else if (line == c.walls.size())
                {
                    after = WorstOffLaidLine(g) - c.bendReach;
                    stayed = PointAt(g, c.corner) != nullptr;
                }
            });
            ASSERT_GT(set, 0) << "no wall through the corner laid at its bound before the last line";
            ASSERT_LE(before, 0) << "a wall lay beyond its bound before the last line";
            EXPECT_EQ(found.first, "");
            EXPECT_LE(after, 0) << "a wall was bent beyond its bound";
            EXPECT_TRUE(stayed) << "the corner was moved";
        }
}

namespace grid_reach_test
{
// Walls along, onto and a float step inside a rim line, each scene's first
// wall on the rim line itself. A point laid on the rim line lies on it
// exactly: the line drawn to it left its face through the rim's edge with
// the point on that edge, and the crossing, computed, lay a rounding beside
// the rim line; the needles between such points and the line folded faces,
// or left them flat, as walls were laid along and onto it later.
struct RimSceneCase
{
    const char *name;
    std::vector<ReachLine> walls;
};

void PrintTo(const RimSceneCase &c, std::ostream *os) { *os << c.name; }

class RimScenes : public ::testing::TestWithParam<RimSceneCase>
{
protected:
    void SetUp() override { sn_SetNetStateRaw(nSTANDALONE); }
};
} // namespace grid_reach_test

TEST_P(RimScenes, LeaveNoFoldNoFlatFaceAndWallsOnTheirLines) { ExpectSoundAndNearTheirLines(GetParam().walls); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RimScenes,
    ::testing::Values(
        // along the rim line y = 500 at game scale, with walls a float step
        // inside it and walls from it across the arena
        RimSceneCase{"AlongTheRimAtGameScale",
                     {{eCoord(0x1.f4p+8f, 0x1.f4p+8f), eCoord(-0x1.f4p+8f, 0x1.f4p+8f)},
                      {eCoord(-0x1.4d578ep+7f, 0x1.f3fffep+8f), eCoord(-0x1.310832p+7f, 0x1.f3fffep+8f)},
                      {eCoord(-0x1.56b948p+7f, 0x1.f4p+8f), eCoord(-0x1.56bf74p+7f, 0x1.f4p+8f)},
                      {eCoord(0x1.ef516p+8f, 0x1.f4p+8f), eCoord(-0x1.f3fa22p+8f, -0x1.f2dfa2p+8f)},
                      {eCoord(-0x1.598c2p+7f, 0x1.f4p+8f), eCoord(-0x1.59707p+7f, 0x1.f4p+8f)},
                      {eCoord(0x1.f3fd8ep+8f, 0x1.f4p+8f), eCoord(-0x1.f3f028p+8f, -0x1.f3e304p+8f)},
                      {eCoord(-0x1.417fcp+7f, 0x1.f4p+8f), eCoord(-0x1.3fb548p+7f, 0x1.f4p+8f)},
                      {eCoord(0x1.eb884cp+8f, 0x1.f4p+8f), eCoord(0x1.eced94p+8f, 0x1.f4p+8f)},
                      {eCoord(-0x1.95ec0ap+7f, 0x1.f4p+8f), eCoord(-0x1.7676b4p+7f, 0x1.f4p+8f)},
                      {eCoord(0x1.f3f956p+8f, 0x1.f4p+8f), eCoord(-0x1.f3ffe6p+8f, -0x1.f3d2f4p+8f)}}},
        // along the rim line x = -65536 at the arena's reach
        RimSceneCase{"AlongTheRimAtTheReach",
                     {{eCoord(-0x1p+16f, 0x1p+16f), eCoord(-0x1p+16f, -0x1p+16f)},
                      {eCoord(-0x1.ffffd6p+15f, 0x1.a3b5ecp+12f), eCoord(-0x1p+16f, 0x1.a38856p+12f)},
                      {eCoord(-0x1.fffffap+15f, 0x1.a4bc0ep+12f), eCoord(-0x1.fffffap+15f, 0x1.a4bf88p+12f)},
                      {eCoord(-0x1p+16f, 0x1.ff4708p+15f), eCoord(-0x1.ffffap+15f, 0x1.ff4708p+15f)},
                      {eCoord(-0x1p+16f, 0x1.a4e13ap+12f), eCoord(-0x1p+16f, 0x1.a4c516p+12f)},
                      {eCoord(-0x1p+16f, 0x1.ff9646p+15f), eCoord(-0x1p+16f, 0x1.ff959cp+15f)},
                      {eCoord(-0x1p+16f, 0x1.ff902ep+15f), eCoord(-0x1.fffd82p+15f, 0x1.ff902ep+15f)}}}),
    [](const ::testing::TestParamInfo<RimSceneCase> &info) { return std::string(info.param.name); });

// Walls on two lines a float step apart near (990, 983.7), laid along them
// both ways with trails across (cut down from a seed of parallel walls with
// trails across): the points the trails leave on the lower line lie a
// rounding off it, and the last trail, having crossed an edge along it at
// a point, leaves that point through a face so thin that its crossing with
// the face's far edge rounds onto the point itself. Split there, that edge
// had a second point on the first one's place, and the faces between the
// two lay flat for good (a wall along the lower line, laid from a point
// bent off it, ends on an edge of it exactly, and shapes the faces so).
INSTANTIATE_TEST_SUITE_P(
    Parallel, RimScenes,
    ::testing::Values(
        RimSceneCase{"TrailCrossingOntoItsStart",
                     {{eCoord(0x1.f28ab8p+9f, 0x1.ebdcep+9f), eCoord(0x1.ee2c2ap+9f, 0x1.ebdcep+9f)},
                      {eCoord(0x1.ea9e4cp+9f, 0x1.ebdce4p+9f), eCoord(0x1.ed25b2p+9f, 0x1.ebdce4p+9f)},
                      {eCoord(0x1.f06ad4p+9f, 0x1.ebdcep+9f), eCoord(0x1.ed8966p+9f, 0x1.ebdcep+9f)},
                      {eCoord(0x1.edee8ap+9f, 0x1.ebdcep+9f), eCoord(0x1.ef634cp+9f, 0x1.ebdcep+9f)},
                      {eCoord(0x1.ea9e4cp+9f, 0x1.ebdce4p+9f), eCoord(0x1.f780fep+9f, 0x1.ebdce4p+9f)},
                      {eCoord(0x1.ec045ep+9f, 0x1.e4f55ep+9f), eCoord(0x1.f28e08p+9f, 0x1.f19bacp+9f)},
                      {eCoord(0x1.ee86ap+9f, 0x1.ebdcep+9f), eCoord(0x1.efaef6p+9f, 0x1.ebdcep+9f)},
                      {eCoord(0x1.eeb08cp+9f, 0x1.ebdcep+9f), eCoord(0x1.f01406p+9f, 0x1.ebdcep+9f)},
                      {eCoord(0x1.f1ca2cp+9f, 0x1.e76c9ep+9f), eCoord(0x1.eda1bcp+9f, 0x1.f2839cp+9f)},
                      {eCoord(0x1.ef0594p+9f, 0x1.e715e6p+9f), eCoord(0x1.f041ecp+9f, 0x1.f0d5bep+9f)},
                      {eCoord(0x1.efba38p+9f, 0x1.e2bf2p+9f), eCoord(0x1.efbaeep+9f, 0x1.f40dc2p+9f)}}}),
    [](const ::testing::TestParamInfo<RimSceneCase> &info) { return std::string(info.param.name); });

namespace grid_reach_test
{
// Five walls near (64923, 64927), inside the rim at the reach. The fourth
// wall starts 0.0035 beside an edge of the third that a merge bent 0.004
// off the third's line, and the point was split into that edge where it
// lay, bending the third wall 0.0075 off its line (held from that, a
// crossing taken for a point near the edge bent it as far); the fifth
// wall's first crossing with the third then falls on that edge, and the
// crossing's own rounding to floats (up to 1/512 each way there) took it
// 0.010062 off as the game sees it.
const std::vector<ReachLine> kBentNearTheReach = AfterTheRim({
    {eCoord(0x1.fb5c0cp+15f, 0x1.fb59a4p+15f), eCoord(0x1.fb5000p+15f, 0x1.fb5000p+15f)},
    {eCoord(0x1.fb35b4p+15f, 0x1.fb3cdcp+15f), eCoord(0x1.fb3714p+15f, 0x1.fb3ed0p+15f)},
    {eCoord(0x1.fb5524p+15f, 0x1.fb53bep+15f), eCoord(0x1.fb229cp+15f, 0x1.fb2ef2p+15f)},
    {eCoord(0x1.fb3674p+15f, 0x1.fb3d6ap+15f), eCoord(0x1.fb5a7cp+15f, 0x1.fb6362p+15f)},
    {eCoord(0x1.fb3768p+15f, 0x1.fb4010p+15f), eCoord(0x1.fb3670p+15f, 0x1.fb3d50p+15f)}});
} // namespace grid_reach_test

INSTANTIATE_TEST_SUITE_P(Bent, RimScenes,
                         ::testing::Values(RimSceneCase{"CrossingOnAnEdgeBentNearTheReach", kBentNearTheReach}),
                         [](const ::testing::TestParamInfo<RimSceneCase> &info) {
                             return std::string(info.param.name);
                         });

// The same scene with each coordinate of the five walls moved by a float
// step or none, either way, a hundred times (the same steps every run): no
// point the grid puts on a wall lies farther from its line as laid than
// se_bendMost, which leaves a crossing placed on the wall's edges later room
// for its rounding, and as the game sees them the walls stay within a
// hundredth. Among these, a merge and a split beside an edge bent a wall
// 0.0085 off its line, and crossings taken for points near them 0.0075 and
// 0.0078.
TEST(ReachBentScenes, MovedByFloatStepsKeepEveryWallWithinItsBound)
{
    sn_SetNetStateRaw(nSTANDALONE);
    std::mt19937 steps(2);
    for (int k = 0; k < 100; ++k)
    {
        std::vector<ReachLine> walls = kBentNearTheReach;
        for (size_t i = 4; i < walls.size(); ++i) // (after the rim)
            for (eCoord *end : {&walls[i].a, &walls[i].b})
                for (float *v : {&end->x, &end->y})
                {
                    int step = static_cast<int>(steps() % 3) - 1;
                    if (step)
                        *v = std::nextafter(*v, step * HUGE_VALF);
                }
        for (bool simplify : {false, true})
        {
            double laid = 0;
            ReachFindings found = LayReachScene(walls, simplify, [&](eGrid *g, size_t) {
                laid = std::max(laid, WorstOffLaidLine(g));
            });
            EXPECT_EQ(found.first, "") << "variant " << k << (simplify ? ", simplified" : "");
            EXPECT_LE(laid, se_bendMost) << "variant " << k << (simplify ? ", simplified" : "");
            EXPECT_LE(found.worstOff, 0.01) << "variant " << k << (simplify ? ", simplified" : "");
        }
    }
}
