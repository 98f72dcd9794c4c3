// A stress run of the arena grid: many seeds of lines of one kind each
// (cycle trails, trails grinding beside earlier walls, tiny lines, lines
// through existing points, long lines, many walls on a few lines, walls on
// two lines 1e-4 to 0.2 apart, and the near-degenerate kinds: nearly
// coincident and nearly collinear lines; scenes mixing all of them, near the
// origin and far out inside a rim at the largest coordinates the arena
// holds), each kind also laid near the arena's reach inside a rim there,
// with checks after every line: the triangulation is sound and folds no
// face, the drawing returns a point of the grid, every wall piece lies within a
// tenth of a unit of its own line (walls close beside each other within
// 0.05), points that carry walls stay where they are, and game objects
// moved across the arena are told of every wall they cross.
//
// Four kinds are laid 500 lines a run, around the origin and at centres
// across the whole reach (near each corner of the rim, and further in):
// many walls on a few shared lines, nearly coincident walls whose every
// coordinate lies within 100 of the centre, walls on two lines 1e-4 to
// 1e-2 apart with trails across them, and walls through one hub at angles
// 1e-7 to 1e-2 rad apart with rings of short walls round it. A fifth lays
// its 500 lines along a rim, at game scale (500 either way) and at the
// reach: walls along, onto and a float step inside the rim's lines round a
// few places on them, walls from them across the arena and trails beside
// them. Every kind is
// also held to checks judged exactly (the orientations are computed from
// the stored coordinates without rounding, by an oracle of the test's own
// in rational arithmetic, not by the grid's predicates): no face is folded or flat once
// a wall is laid and once the grid is simplified, the face search finds a
// face that holds its point, a move is told of every line it crosses well
// inside both (unless an edge carrying walls on both sides runs through
// the crossing, leaving the line's wall no room there), and so is a
// cycle's path, taken in steps of half a unit along a direction from the
// face the last step ended in. The scenes that failed them are kept below,
// cut down to the fewest walls that still failed; they run every time.
// Every run lays the first 100 lines of one seed of each of these five
// kinds; VX_GRID_STRESS_HARD lays all 500 of theirs.
//
// VX_GRID_STRESS_SEEDS and VX_GRID_STRESS_LINES raise the number of seeds
// per kind and of lines per seed for a longer run (VX_GRID_STRESS_FIRST
// starts at another seed), VX_GRID_STRESS_REACH moves the rims elsewhere
// (to see where walls leave their lines beyond the arena's bound),
// VX_GRID_STRESS_SCENE prints the lines of a failing seed as exact
// coordinates, with the move, path or point that found each failure (as
// the scenes below hold them); every kind prints how many seeds pass, how
// far its walls stand off their lines and which checks failed in how many
// seeds, and across the reach the same for each centre.

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "eGameObject.h"
#include "eGrid.h"
#include "eWall.h"
#include "engine/arena/grid_support.h"
#include "nNetwork.h"

namespace
{
// The checks judged exactly ask an oracle of their own, not the grid's
// predicates, so that a fault in those cannot pass its own test: the sign of
// the orientation of c against the line a->b (positive: c lies to the left),
// from the stored double coordinates. The determinant is taken in doubles
// where that decides its sign for certain, and in exact rationals
// everywhere else: where the points lie on one line within roundings.
// The doubles decide where the determinant stands clear of its rounding
// error bound (Shewchuk's, for this very form of it, valid while the
// products stay far above the smallest doubles), and where no step of it
// rounded at all (as on lines along an axis, where most of the scenes' points
// lie exactly on one line).
long long se_oracleExactCalls = 0; // how often the doubles could not decide

// whether x - y came out exactly as d (the error of the subtraction, found
// as Knuth's two-sum finds it, is zero)
bool se_SubtractedExactly(double x, double y, double d)
{
    double back = d - x;
    return (x - (d - back)) + (-y - back) == 0;
}

// whether d1 * d2 came out exactly as p
bool se_MultipliedExactly(double d1, double d2, double p)
{
    return d1 == 0 || d2 == 0 || (std::fabs(p) > 1e-280 && std::fma(d1, d2, -p) == 0);
}

int OracleOrientation(const eDCoord &a, const eDCoord &b, const eDCoord &c)
{
    double acx = a.x - c.x, bcy = b.y - c.y, acy = a.y - c.y, bcx = b.x - c.x;
    // apart, so that no product is fused with the subtraction below
    double left = acx * bcy;
    double right = acy * bcx;
    double det = left - right;
    double sum = std::fabs(left) + std::fabs(right);
    const double eps = DBL_EPSILON / 2; // the unit roundoff
    if (std::isfinite(sum) && sum > 1e-280 && std::fabs(det) > (3 + 16 * eps) * eps * sum)
        return det > 0 ? 1 : -1;
    auto exact = [](double x, double y, double d) { return d == 0 || se_SubtractedExactly(x, y, d); };
    bool leftExact = acx == 0 || bcy == 0 ||
                     (exact(a.x, c.x, acx) && exact(b.y, c.y, bcy) && se_MultipliedExactly(acx, bcy, left));
    bool rightExact = acy == 0 || bcx == 0 ||
                      (exact(a.y, c.y, acy) && exact(b.x, c.x, bcx) && se_MultipliedExactly(acy, bcx, right));
    // the difference of two exact products rounds to the sign it has
    if (leftExact && rightExact && std::isfinite(det))
        return (det > 0) - (det < 0);
    for (double v : {a.x, a.y, b.x, b.y, c.x, c.y})
        if (!std::isfinite(v))
            return 0; // no point of a grid lies there
    ++se_oracleExactCalls;
    mpq_class ax(a.x), ay(a.y), bx(b.x), by(b.y), cx(c.x), cy(c.y);
    mpq_class exactly = (ax - cx) * (by - cy) - (ay - cy) * (bx - cx);
    return sgn(exactly);
}

// whether segment a-b crosses segment c-d, however near an end or at however
// small an angle: the ends of each lie strictly on opposite sides of the
// other's line, decided by the oracle, so only a crossing through an end is
// left out.
bool OracleCrosses(const eDCoord &a, const eDCoord &b, const eDCoord &c, const eDCoord &d)
{
    // segments whose boxes lie apart do not cross (decided by comparisons
    // alone: most pairs a check tries lie far apart)
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return false;
    int c1 = OracleOrientation(a, b, c), c2 = OracleOrientation(a, b, d);
    int a1 = OracleOrientation(c, d, a), a2 = OracleOrientation(c, d, b);
    return c1 * c2 < 0 && a1 * a2 < 0;
}

struct StressLine
{
    eCoord a, b;
};

using LineWall = LineWallOf<StressLine>;

// moved across the arena; records every wall it is told of
class Probe : public eReferencableGameObject
{
public:
    explicit Probe(eGrid *grid) : eReferencableGameObject(grid, eCoord(0, 0), eCoord(1, 0), nullptr, true) {}

    void PassEdge(const eWall *wall, float, float, int) override { told.push_back(wall); }

    // moves from a to b; false when the move did not arrive
    bool Cross(const eCoord &a, const eCoord &b)
    {
        Start(a);
        return Step(b);
    }

    // puts the probe at a, with the face found there, and forgets what it
    // was told
    void Start(const eCoord &a)
    {
        pos = a;
        SetCurrentFace(nullptr);
        FindCurrentFace();
        told.clear();
    }
    // moves on from where the probe is, in the face it is in, as a cycle
    // moves from frame to frame; false when the move did not arrive
    bool Step(const eCoord &b)
    {
        Move(b, time_, time_ + 1);
        time_ += 1;
        return (pos - b).NormSquared() <= 1e-6f * (1 + b.NormSquared());
    }

    std::vector<const eWall *> told;

private:
    float time_ = 0;
};

enum StressKind
{
    kCycles,
    kGrinding,
    kTiny,
    kThroughPoints,
    kLong,
    kNearCoincident,
    kNearCollinear,
    kCollinear,
    kMixed,
    kFar,
    kParallel,
    // the kinds laid 500 lines a run, at home and across the reach
    kSharedLines,
    kCoincident,
    kCloseParallel,
    kHub,
    kAlongRim, // at home and at the reach
};

// where a seed's scene lies: around the origin (the close parallel kind near
// (1000, 1000)), or near the arena's reach inside a rim at the reach, where
// the grid's edges are long and a float step is 1/128
enum StressPlace
{
    kAtHome,
    kNearReach,
    kAcrossReach, // at one of kReachCentres, by seed
};

// Where scenes across the reach lie, inside the rim at the reach: near each
// of its corners, and further in
const eCoord kReachCentres[] = {eCoord(64936, 64936),  eCoord(-64936, -64936), eCoord(64936, -64936),
                                eCoord(-64936, 64936), eCoord(60000, -60000),  eCoord(50000, 50000)};
const int kReachCentreCount = sizeof kReachCentres / sizeof *kReachCentres;
int ReachCentreOf(unsigned seed) { return static_cast<int>(seed % kReachCentreCount); }

const char *KindName(StressKind k)
{
    static const char *names[] = {"cycle-like",
                                  "grinding",
                                  "tiny",
                                  "through points",
                                  "long",
                                  "nearly coincident",
                                  "nearly collinear",
                                  "collinear",
                                  "mixed",
                                  "far out",
                                  "close parallel",
                                  "shared lines",
                                  "coincident within 100",
                                  "parallel with trails across",
                                  "hub and rings",
                                  "along a rim"};
    return names[k];
}

// The lines of one seed. Cycle-like lines start where their cycle's last
// line ended and turn by quarter turns; the other kinds mix their own lines
// with such trails so that they meet earlier walls.
class LineMaker
{
public:
    LineMaker(StressKind kind, StressPlace place, unsigned seed) : kind_(kind), rng_(seed)
    {
        for (int i = 0; i < 6; ++i)
            cycles_.push_back({eCoord(Uniform(-60, 60), Uniform(-60, 60)), Axis(rng_() % 4)});
        // the lines that collinear walls share: along an axis, where their
        // points lie exactly on one line, or at any angle, where they lie on
        // it within a rounding (only for the kinds that use them, so that
        // the other kinds keep their lines)
        for (int i = 0; (kind == kCollinear || kind == kMixed || kind == kFar || kind == kSharedLines) && i < 3; ++i)
        {
            eCoord dir = Chance(0.5f) ? Axis(rng_() % 4) : eCoord(Uniform(-1, 1), Uniform(-1, 1));
            if (!(dir.NormSquared() > 1e-2f))
                dir = eCoord(1, 0);
            dir.Normalize();
            rails_.push_back({eCoord(Uniform(-40, 40), Uniform(-40, 40)), dir, {}});
        }
        // close parallel: walls on two lines a little apart (as cycles
        // grinding along each other's walls lay them), 1e-4 to 0.2 by seed,
        // and trails across both
        // (the parallel kind with trails across: 1e-4 to 1e-2 apart, any
        // gap between)
        if (kind == kParallel || kind == kCloseParallel)
        {
            static const float gaps[] = {1e-4f, 1e-3f, 5e-3f, 1e-2f, 5e-2f, 0.1f, 0.2f};
            gap_ = kind == kParallel ? gaps[seed % (sizeof gaps / sizeof *gaps)] : std::pow(10.0f, Uniform(-4, -2));
            eCoord dir = Chance(0.5f) ? Axis(rng_() % 4) : eCoord(Uniform(-1, 1), Uniform(-1, 1));
            if (!(dir.NormSquared() > 1e-2f))
                dir = eCoord(0, 1);
            dir.Normalize();
            eCoord origin(Uniform(-20, 20), Uniform(-20, 20));
            rails_.push_back({origin, dir, {}});
            rails_.push_back({origin + dir.Turn(0, 1) * gap_, dir, {}});
            centre_ = eCoord(1000 + Uniform(-50, 50), 1000 + Uniform(-50, 50));
        }
        // far out: a mixed scene somewhere inside a rim at the largest
        // coordinates the arena holds
        if (kind == kFar)
            centre_ = eCoord(Uniform(-1, 1), Uniform(-1, 1)) * (FarReach() - 2000);
        // near the reach: the same scene, laid where coordinates are largest
        // (drawn apart from the scene's own numbers, so that they stay)
        if (place == kNearReach && kind != kFar)
        {
            std::mt19937 where(seed * 7919u + 17u);
            auto coordinate = [&where]() {
                float reach = FarReach();
                float c = std::uniform_real_distribution<float>(reach / 2, reach - 2100)(where);
                return where() % 2 ? c : -c;
            };
            float x = coordinate();
            centre_ = eCoord(x, coordinate());
        }
        if (place == kAcrossReach)
            centre_ = kReachCentres[ReachCentreOf(seed)];
        // walls through one hub: the angle of the first
        if (kind == kHub)
            hubAngle_ = Uniform(0, 6.2831853f);
        // walls along a rim: round a few places on its lines, the first
        // the scene's centre
        if (kind == kAlongRim)
        {
            rimReach_ = place == kAtHome ? kHomeRim : FarReach();
            int count = 2 + static_cast<int>(rng_() % 2);
            for (int i = 0; i < count; ++i)
            {
                RimSpot spot;
                spot.side = static_cast<int>(rng_() % 4);
                // near a corner in some places
                float along = Chance(0.3f) ? rimReach_ - Uniform(0, 40) : Uniform(-rimReach_, rimReach_);
                spot.along = Chance(0.5f) ? along : -along;
                spots_.push_back(spot);
            }
            centre_ = OnRim(spots_[0], 0, 0);
        }
        if (kind == kFar || kind == kAlongRim || place == kNearReach || place == kAcrossReach)
        {
            float reach = kind == kAlongRim ? rimReach_ : FarReach();
            eCoord corner[] = {eCoord(-reach, -reach), eCoord(reach, -reach), eCoord(reach, reach),
                               eCoord(-reach, reach)};
            for (int i = 0; i < 4; ++i)
                rim_.push_back({corner[i], corner[(i + 1) % 4]});
        }
    }

    const eCoord &Centre() const { return centre_; }

    // how far out the far kind lays its rim
    static float FarReach()
    {
        const char *text = std::getenv("VX_GRID_STRESS_REACH");
        float reach = text ? float(std::atof(text)) : 0;
        return reach > 4000 ? reach : eGrid::MaxCoordinate;
    }

    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
    bool Chance(float p) { return Uniform(0, 1) < p; }
    // 10 to a power between lo and hi, with a random sign
    float Scale(float lo, float hi) { return (Chance(0.5f) ? -1 : 1) * std::pow(10.0f, Uniform(lo, hi)); }

    StressLine Next(eGrid *g, const std::deque<StressLine> &earlier)
    {
        if (!rim_.empty() && earlier.size() < rim_.size())
            return rim_[earlier.size()];
        StressKind kind = kind_;
        if (kind == kMixed || kind == kFar)
            kind = static_cast<StressKind>(rng_() % kMixed);
        // the scene is made around the origin and laid around its centre
        // (the rim is no scene's: lines laid on from it would run past the
        // arena's reach)
        std::deque<StressLine> local;
        for (size_t i = rim_.size(); i < earlier.size(); ++i)
            local.push_back({earlier[i].a - centre_, earlier[i].b - centre_});
        last_ = Make(g, local, kind);
        return {last_.a + centre_, last_.b + centre_};
    }

private:
    struct Cycle
    {
        eCoord pos, dir;
    };
    // a line shared by walls, with the stretches laid on it so far
    struct Rail
    {
        eCoord origin, dir;
        std::vector<std::pair<float, float>> laid;
        eCoord At(float t) const { return origin + dir * t; }
    };

    // a wall on one of the shared lines: over, inside or beside an earlier
    // one there, touching one at its end, or the same stretch again
    StressLine OnRail()
    {
        Rail &r = rails_[rng_() % rails_.size()];
        float t0 = Uniform(-50, 50), t1 = t0 + Scale(-0.5f, 1.6f);
        if (!r.laid.empty())
        {
            const auto &e = r.laid[std::uniform_int_distribution<size_t>(0, r.laid.size() - 1)(rng_)];
            float len = e.second - e.first;
            switch (rng_() % 4)
            {
            case 0: // touching at an end, going on or turning back over it
                t0 = Chance(0.5f) ? e.first : e.second;
                t1 = t0 + Scale(-0.5f, 1.6f);
                break;
            case 1: // overlapping one end
                t0 = e.first + len * Uniform(-0.5f, 0.5f);
                t1 = e.first + len * Uniform(0.5f, 1.5f);
                break;
            case 2: // the same stretch, either way
                t0 = e.first;
                t1 = e.second;
                break;
            default: // inside it or around it
                if (Chance(0.5f))
                {
                    t0 = e.first + len * Uniform(0.1f, 0.45f);
                    t1 = e.first + len * Uniform(0.55f, 0.9f);
                }
                else
                {
                    t0 = e.first - len * Uniform(0.05f, 0.5f);
                    t1 = e.second + len * Uniform(0.05f, 0.5f);
                }
                break;
            }
            if (Chance(0.5f))
                std::swap(t0, t1);
        }
        r.laid.push_back({std::min(t0, t1), std::max(t0, t1)});
        return {r.At(t0), r.At(t1)};
    }

    static eCoord Axis(int i)
    {
        static const eCoord axes[] = {eCoord(1, 0), eCoord(0, 1), eCoord(-1, 0), eCoord(0, -1)};
        return axes[i & 3];
    }

    // a cycle's next trail piece, its own length chosen by the caller
    StressLine Trail(float len)
    {
        Cycle &c = cycles_[rng_() % cycles_.size()];
        if (Chance(0.7f))
            c.dir = c.dir.Turn(0, Chance(0.5f) ? 1 : -1);
        // turn back towards the middle at the edge of the arena
        eCoord next = c.pos + c.dir * len;
        if (std::fabs(next.x) > 90 || std::fabs(next.y) > 90)
        {
            c.dir = c.dir * -1;
            next = c.pos + c.dir * len;
        }
        StressLine l{c.pos, next};
        c.pos = next;
        return l;
    }

    eCoord ExistingPoint(eGrid *g)
    {
        for (int tries = 0; tries < 20; ++tries)
        {
            eCoord p = g->Point(std::uniform_int_distribution<int>(0, g->NumPoints() - 1)(rng_))->Coord() - centre_;
            if (p.NormSquared() < 200 * 200)
                return p;
        }
        return eCoord(Uniform(-50, 50), Uniform(-50, 50));
    }

    const StressLine &Earlier(const std::deque<StressLine> &earlier)
    {
        return earlier[std::uniform_int_distribution<size_t>(0, earlier.size() - 1)(rng_)];
    }

    // an earlier line that is not too short to lie beside, with its vector
    bool PickEarlier(const std::deque<StressLine> &earlier, StressLine &w, eCoord &v, float &len)
    {
        w = Earlier(earlier);
        v = w.b - w.a;
        len = v.Norm();
        return len > 1e-3f;
    }

    StressLine Make(eGrid *g, const std::deque<StressLine> &earlier, StressKind kind)
    {
        switch (kind)
        {
        case kSharedLines:
            return Chance(0.15f) ? Trail(Uniform(0.5f, 30)) : OnRail();
        case kCoincident:
            return NearlyOver(earlier);
        case kHub:
            return ThroughHub();
        case kAlongRim:
        {
            StressLine l = AlongRim();
            return {l.a - centre_, l.b - centre_};
        }
        case kCloseParallel:
        case kParallel:
        {
            float pick = Uniform(0, 1);
            if (pick < 0.55f)
                return OnRail();
            if (pick < 0.75f)
                return Trail(Uniform(0.5f, 30));
            // across both lines, at any angle but a shallow one
            const Rail &r = rails_[0];
            eCoord n = r.dir.Turn(Uniform(-0.8f, 0.8f), 1);
            n.Normalize();
            eCoord m = r.At(Uniform(-50, 50)) + r.dir.Turn(0, 1) * (gap_ * Uniform(0, 1));
            return Chance(0.5f) ? StressLine{m - n * Uniform(0.01f, 20), m + n * Uniform(0.01f, 20)}
                                : StressLine{m + n * Uniform(0.01f, 20), m - n * Uniform(0.01f, 20)};
        }
        case kCollinear:
            return Chance(0.25f) ? Trail(Uniform(0.5f, 30)) : OnRail();
        case kCycles:
            return Trail(Uniform(0.5f, 30));
        case kGrinding:
        {
            if (earlier.empty() || Chance(0.4f))
                return Trail(Uniform(0.5f, 30));
            // beside an earlier wall, 1e-6 to 0.5 away, as a cycle grinds
            StressLine w;
            eCoord v;
            float len;
            if (!PickEarlier(earlier, w, v, len))
                return Trail(Uniform(0.5f, 30));
            eCoord u = v * (1 / len), n = u.Turn(0, 1);
            float off = Scale(-6, std::log10(0.5f));
            eCoord a = w.a + v * Uniform(-0.2f, 0.8f) + n * off;
            return {a, a + u * (len * Uniform(0.2f, 1.2f) * (Chance(0.8f) ? 1 : -1))};
        }
        case kTiny:
        {
            if (Chance(0.2f))
                return Trail(Uniform(0.5f, 30));
            // a run of tiny steps, each from the last one's end
            eCoord a = Chance(0.8f) ? last_.b : ExistingPoint(g);
            eCoord dir = Chance(0.5f) ? Axis(rng_() % 4) : eCoord(Uniform(-1, 1), Uniform(-1, 1));
            if (!(dir.NormSquared() > 1e-6f))
                dir = eCoord(1, 0);
            dir.Normalize();
            return {a, a + dir * std::fabs(Scale(-5, -1))};
        }
        case kThroughPoints:
        {
            if (Chance(0.3f))
                return Trail(Uniform(0.5f, 30));
            eCoord p = ExistingPoint(g), q = ExistingPoint(g);
            if (Chance(0.3f))
                return {p, q};
            // from p through q and on
            return {p, p + (q - p) * Uniform(1.1f, 2.5f)};
        }
        case kLong:
        {
            if (Chance(0.3f))
                return Trail(Uniform(0.5f, 30));
            return {eCoord(Uniform(-2000, 2000), Uniform(-2000, 2000)),
                    eCoord(Uniform(-2000, 2000), Uniform(-2000, 2000))};
        }
        case kNearCoincident:
        {
            if (earlier.empty() || Chance(0.4f))
                return Trail(Uniform(0.5f, 30));
            // over part of an earlier wall, each end a hair off its line
            StressLine w;
            eCoord v;
            float len;
            if (!PickEarlier(earlier, w, v, len))
                return Trail(Uniform(0.5f, 30));
            eCoord n = v.Turn(0, 1) * (1 / len);
            return {w.a + v * Uniform(-0.3f, 0.7f) + n * Scale(-7, -4),
                    w.a + v * Uniform(0.3f, 1.3f) + n * Scale(-7, -4)};
        }
        case kNearCollinear:
        default:
        {
            if (earlier.empty() || Chance(0.4f))
                return Trail(Uniform(0.5f, 30));
            // on from an earlier wall's end, bent by a hair
            StressLine w;
            eCoord v;
            float len;
            if (!PickEarlier(earlier, w, v, len))
                return Trail(Uniform(0.5f, 30));
            eCoord n = v.Turn(0, 1) * (1 / len);
            eCoord a = w.a + v * Uniform(0.5f, 1.5f);
            return {a, a + v * Uniform(0.3f, 2) + n * (len * Scale(-6, -3))};
        }
        }
    }

    // over part of an earlier wall, each end off its line by 1e-7 to 1e-2,
    // every coordinate within 100 of the centre
    StressLine NearlyOver(const std::deque<StressLine> &earlier)
    {
        for (int tries = 0; !earlier.empty() && !Chance(0.25f) && tries < 10; ++tries)
        {
            StressLine w;
            eCoord v;
            float len;
            if (!PickEarlier(earlier, w, v, len))
                continue;
            eCoord n = v.Turn(0, 1) * (1 / len);
            StressLine l{w.a + v * Uniform(-0.3f, 0.7f) + n * Scale(-7, -2),
                         w.a + v * Uniform(0.3f, 1.3f) + n * Scale(-7, -2)};
            if (Chance(0.5f))
                std::swap(l.a, l.b);
            if (std::max({std::fabs(l.a.x), std::fabs(l.a.y), std::fabs(l.b.x), std::fabs(l.b.y)}) <= 100)
                return l;
        }
        return Trail(Uniform(0.5f, 30));
    }

    // walls through the hub (the origin) at 1e-7 to 1e-2 rad from an
    // earlier one's angle, some from the hub on, rings of short walls
    // round it laid piece by piece as a cycle would, and trails
    StressLine ThroughHub()
    {
        float pick = Uniform(0, 1);
        if (pick < 0.5f)
        {
            double angle =
                hubAngles_.empty()
                    ? hubAngle_
                    : hubAngles_[std::uniform_int_distribution<size_t>(0, hubAngles_.size() - 1)(rng_)] + Scale(-7, -2);
            hubAngles_.push_back(angle);
            eCoord dir(float(std::cos(angle)), float(std::sin(angle)));
            float back = Chance(0.3f) ? 0 : Uniform(0.5f, 32);
            StressLine l{dir * -back, dir * Uniform(0.5f, 32)};
            if (Chance(0.5f))
                std::swap(l.a, l.b);
            return l;
        }
        if (pick < 0.85f)
        {
            if (ringPiece_ >= ringPieces_)
            {
                ringRadius_ = std::pow(10.0f, Uniform(-0.5f, 1.5f));
                ringPieces_ = 8 + static_cast<int>(rng_() % 25);
                ringPhase_ = Uniform(0, 6.2831853f);
                ringPiece_ = 0;
            }
            auto at = [this](int k) {
                double a = ringPhase_ + 6.283185307179586 * k / ringPieces_;
                return eCoord(float(ringRadius_ * std::cos(a)), float(ringRadius_ * std::sin(a)));
            };
            StressLine l{at(ringPiece_), at(ringPiece_ + 1)};
            ++ringPiece_;
            return l;
        }
        return Trail(Uniform(0.5f, 30));
    }

    // a place on the rim's lines: the side (bottom, right, top, left) and
    // where along it
    struct RimSpot
    {
        int side = 0;
        float along = 0;
    };

    // the point along the spot's side of the rim, in from its line
    // (positive: inside), held within the rim
    eCoord OnRim(const RimSpot &spot, float along, float in) const
    {
        float r = rimReach_;
        float t = std::max(-r, std::min(r, spot.along + along));
        switch (spot.side)
        {
        case 0:
            return eCoord(t, -r + in);
        case 1:
            return eCoord(r - in, t);
        case 2:
            return eCoord(t, r - in);
        default:
            return eCoord(-r + in, t);
        }
    }

    // Walls along, onto and a float step inside a rim line, round one of
    // the places on it: lying on it (whole stretches, or a float step or
    // three inside), ending on it or starting on it and going in (some a
    // float step long), crossing it at a shallow angle from inside, from it
    // across the arena, and trails beside it. The numbers are drawn one
    // statement at a time, so that both compilers lay the same scenes.
    StressLine AlongRim()
    {
        const RimSpot &spot = spots_[rng_() % spots_.size()];
        // a float step inside the rim
        float step = rimReach_ - std::nextafter(rimReach_, 0.0f);
        float s0 = Uniform(-30, 30);
        float length = Uniform(0.01f, 25);
        float s1 = s0 + (Chance(0.5f) ? length : -length);
        unsigned steps = 1 + rng_() % 3;
        switch (rng_() % 8)
        {
        case 0:
        case 1: // on the rim line, or a float step or three inside
        {
            float in = Chance(0.6f) ? 0 : steps * step;
            return {OnRim(spot, s0, in), OnRim(spot, s1, in)};
        }
        case 2: // ending on it
        {
            float in = Chance(0.3f) ? steps * step : Uniform(0.01f, 20);
            return {OnRim(spot, s0, in), OnRim(spot, s1, 0)};
        }
        case 3: // starting on it, going in
        {
            float in = Chance(0.3f) ? steps * step : Uniform(0.01f, 20);
            return {OnRim(spot, s0, 0), OnRim(spot, s1, in)};
        }
        case 4: // a float step or a few across it, from inside to the rim line or back
        {
            float in = steps * step * (Chance(0.5f) ? 1 : 40);
            StressLine l{OnRim(spot, s0, in), OnRim(spot, s0, 0)};
            if (Chance(0.5f))
                std::swap(l.a, l.b);
            return l;
        }
        case 5: // across it at a shallow angle, from inside
        {
            float slope = std::pow(10.0f, Uniform(-4, -1));
            float in = slope * length * Uniform(0.2f, 0.8f);
            return {OnRim(spot, s0, in), OnRim(spot, s1, std::max(0.0f, in - slope * length))};
        }
        case 6: // from the rim line across the arena
        {
            float x = Uniform(-rimReach_, rimReach_);
            eCoord far(x, Uniform(-rimReach_, rimReach_));
            StressLine l{OnRim(spot, s0, 0), far};
            if (Chance(0.3f))
                std::swap(l.a, l.b);
            return l;
        }
        default: // a trail beside it, along or across
        {
            float in = Uniform(0.5f, 30);
            if (Chance(0.5f))
                return {OnRim(spot, s0, in), OnRim(spot, s1, in)};
            return {OnRim(spot, s0, in), OnRim(spot, s0, std::max(0.0f, in - length))};
        }
        }
    }

    // the rim the walls along a rim are laid along at home: at game scale
    static constexpr float kHomeRim = 500;

    StressKind kind_;
    std::mt19937 rng_;
    double hubAngle_ = 0;
    std::vector<double> hubAngles_;
    float ringRadius_ = 1, ringPhase_ = 0;
    int ringPieces_ = 0, ringPiece_ = 0;
    std::vector<Cycle> cycles_;
    std::vector<Rail> rails_;
    std::vector<StressLine> rim_;
    float rimReach_ = 0;
    std::vector<RimSpot> spots_;
    eCoord centre_{0, 0};
    float gap_ = 0;
    StressLine last_{eCoord(0, 0), eCoord(0, 0)};
};

// what went wrong in one seed, by check; the first finding of each
// A check made after the walls, to run again on the walls alone: a move,
// a cycle's path (steps of half a unit along a direction) or a face search
struct Probing
{
    enum Type
    {
        kNone,
        kMove,
        kPath,
        kPoint,
    } type = kNone;
    eCoord a, b; // from and to; start and direction; the point
    int steps = 0;
};

struct SeedFindings
{
    std::map<std::string, std::string> first;
    std::map<std::string, Probing> witness; // what found it, when a probe did
    std::size_t fingerprint = 0;            // of the final triangulation
    float worstOff = 0;                     // the largest distance of a wall from its line
    int folded = 0;                         // folded faces, counted exactly after every line
    int flat = 0;                           // faces of zero area, counted the same way
    int points = 0;                         // the grid's points once every line is laid
    unsigned long long lines = 0;           // a fingerprint of the lines laid (LinesFingerprint)
    std::map<std::string, int> after;       // the line after which it was found
    Probing probing;                        // the probe now checking
    int line = -1;                          // the line laid last
    bool Has(const char *check) const { return first.count(check) > 0; }
    void Add(const std::string &check, const std::string &what)
    {
        if (!first.count(check))
        {
            first[check] = what;
            witness[check] = probing;
            after[check] = line;
        }
    }
};

const char *const kStructure = "structure";
const char *const kOffLine = "wall off its line";
const char *const kBeyondEnds = "wall beyond its line's ends";
const char *const kWalledPointMoved = "walled point moved";
const char *const kSilentCrossing = "probe not told of a wall";
const char *const kLaidNowhere = "wall laid nowhere";
const char *const kLineNotTold = "probe not told of a line";
const char *const kFolded = "folded face";
const char *const kFlat = "flat face";
const char *const kWrongFace = "face search misses its point";
const char *const kEndNotListed = "drawing returns no point of the grid";

// the point a drawing returned is a point of the grid
void CheckEndListed(eGrid *g, const ePoint *end, SeedFindings &found, int line)
{
    if (!EndListed(g, end))
        found.Add(kEndNotListed, "line " + std::to_string(line));
}

// How far, in the arena's units, a piece may stand off its line: a cycle
// is about a unit wide, and a move that passes a tenth of a unit beside a
// wall's line must be told of it or not as that line says. Walls close
// beside each other are held closer, so that the pieces of the one do not
// stray onto the other's side.
const float kOffLineBound = 0.1f;
const float kCloseOffLineBound = 0.05f;

// The first problem of the triangulation: its structure, or a folded face
// (judged exactly), with or without a request; nothing opens a face later.
std::string TriangulationProblem(eGrid *g)
{
    std::string structural = GridProblem(g, true);
    if (!structural.empty())
        return structural;
    for (int i = 0; i < g->NumFaces(); ++i)
    {
        eFace *f = g->Face(i);
        eHalfEdge *e = f->Edge();
        if (OracleOrientation(*e->Point(), *e->Next()->Point(), *e->Next()->Next()->Point()) < 0)
        {
            std::ostringstream why;
            why << "face " << *f << " is folded";
            return why.str();
        }
    }
    return std::string();
}

// calls fn(e, l) for every edge e that carries a piece of the line l
template <class F> void ForEveryPiece(eGrid *g, F fn)
{
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        if (auto *w = dynamic_cast<LineWall *>(e->GetWall()))
            fn(e, *w->Line());
    }
}

// Every walled edge lies on its wall's line, within the line's ends, as
// the game sees the edge's ends (rounded to floats). The distances are
// taken in doubles: in floats, their own rounding near the reach (a few
// thousandths on a line across the arena) would hide how far a wall lies.
// How far a wall lies off its line counts past the line's ends too (the
// distance from the stretch laid).
void CheckWallsOnTheirLines(eGrid *g, SeedFindings &found, int line, float tol = kOffLineBound)
{
    ForEveryPiece(g, [&](eHalfEdge *e, const StressLine &l) {
        eDCoord a(l.a), v = eDCoord(l.b) - a;
        double len = v.Norm();
        for (const eCoord &p : {e->Point()->Coord(), e->EndPoint()->Coord()})
        {
            eDCoord ap = eDCoord(p) - a;
            double offD = len > 0 ? std::fabs(v.Cross(ap)) / len : ap.Norm();
            double alongD = len > 0 ? ap * v / len : 0;
            double past = alongD < 0 ? -alongD : (alongD > len ? alongD - len : 0);
            found.worstOff = std::max(found.worstOff, float(std::hypot(offD, past)));
            float off = float(offD), along = float(alongD);
            bool offLine = off > tol && !found.Has(kOffLine);
            bool beyond = (along < -tol || along > len + tol) && !found.Has(kBeyondEnds);
            if (!offLine && !beyond)
                continue;
            std::ostringstream what;
            what << "line " << line << ": piece " << *e << " of " << l.a << "->" << l.b;
            if (offLine)
                found.Add(kOffLine, what.str() + " off by " + std::to_string(off));
            if (beyond)
                found.Add(kBeyondEnds,
                          what.str() + " reaching " + std::to_string(along) + " of " + std::to_string(len));
        }
    });
}

// whether p, a point of the line l, lies on an edge that carries walls on
// both sides: there is no room for l's wall there (the placement rule lays
// at most one wall on each side of an edge)
bool Crowded(const std::vector<eHalfEdge *> &walledBothSides, const eCoord &p, double within = kOffLineBound)
{
    for (eHalfEdge *e : walledBothSides)
    {
        eDCoord q = *e->Point(), v = e->Vec();
        double len = v.Norm();
        double along = len > 0 ? (p - q) * v / len : 0;
        if (len > 0 && std::fabs(v.Cross(p - q)) / len <= within && along >= -within && along <= len + within)
            return true;
    }
    return false;
}

// the edges that carry walls on both sides
std::vector<eHalfEdge *> WalledBothSides(eGrid *g)
{
    std::vector<eHalfEdge *> edges;
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        if (e->GetWall() && e->Twin()->GetWall())
            edges.push_back(e);
    }
    return edges;
}

bool Crowded(eGrid *g, const eCoord &p, double within = kOffLineBound)
{
    return Crowded(WalledBothSides(g), p, within);
}

// A line no longer than twice the distance within which the grid takes two
// positions for one (1e-7 of their size, about a float step) may end where
// it starts: its start can be taken for a point beside it, and its end for
// that point again
bool Vanishing(const StressLine &l)
{
    float size = std::max({std::fabs(l.a.x), std::fabs(l.a.y), std::fabs(l.b.x), std::fabs(l.b.y)});
    return (l.b - l.a).Norm() <= 2 * 1.5e-7f * size;
}

// every line is carried by an edge, unless it is too short to be laid or
// lies where walls on both sides of an edge leave it no room
void CheckEveryLineLaid(eGrid *g, const std::deque<StressLine> &laid, SeedFindings &found, int line,
                        size_t count = ~size_t(0))
{
    if (found.Has(kLaidNowhere))
        return;
    std::set<const StressLine *> carried;
    for (int i = 0; i < g->NumEdges(); ++i)
        if (auto *w = dynamic_cast<LineWall *>(g->Edge(i)->GetWall()))
            carried.insert(w->Line());
    std::vector<eHalfEdge *> crowded = WalledBothSides(g);
    for (size_t i = 0; i < laid.size() && i < count; ++i)
    {
        const StressLine &l = laid[i];
        if (carried.count(&l) || Vanishing(l))
            continue;
        if (!Crowded(crowded, (l.a + l.b) * 0.5f))
        {
            std::ostringstream what;
            what << "line " << line << ": " << l.a << "->" << l.b << " is carried by no edge";
            found.Add(kLaidNowhere, what.str());
        }
    }
}

// the points that carry walls, with their positions. Only a corner of a
// face the drawing could not keep from folding moves, by a few roundings
// (never more than the grid lets a wall bend where it passes a point).
const double kWalledNudge = 1e-4;

struct WalledPoints
{
    std::vector<tJUST_CONTROLLED_PTR<ePoint>> points;
    std::vector<eDCoord> where;

    void Take(eGrid *g)
    {
        points.clear();
        where.clear();
        for (int i = 0; i < g->NumEdges(); ++i)
        {
            eHalfEdge *e = g->Edge(i);
            if (e->GetWall())
                for (ePoint *p : {e->Point(), e->EndPoint()})
                {
                    points.push_back(p);
                    where.push_back(p->Pos());
                }
        }
    }
    void Check(SeedFindings &found, int line, const char *when) const
    {
        for (size_t i = 0; i < points.size(); ++i)
            if (points[i]->id >= 0 && !((*points[i] - where[i]).NormSquared() <= kWalledNudge * kWalledNudge))
            {
                std::ostringstream what;
                what << "line " << line << " (" << when << "): " << where[i] << " moved to " << *points[i];
                found.Add(kWalledPointMoved, what.str());
            }
    }
};

// whether the probe was told of a piece of the line's wall
bool ToldOf(const Probe *probe, const StressLine *line)
{
    return std::any_of(probe->told.begin(), probe->told.end(), [line](const eWall *w) {
        auto *lw = dynamic_cast<const LineWall *>(w);
        return lw && lw->Line() == line;
    });
}

// a position as exact coordinates
std::string Hex(const eCoord &p)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%a, %a)", double(p.x), double(p.y));
    return text;
}

// whether the probe was told, since its told[from], of a piece of the
// line's wall
bool ToldOfSince(const Probe *probe, const StressLine *line, size_t from)
{
    return std::any_of(probe->told.begin() + std::min(from, probe->told.size()), probe->told.end(),
                       [line](const eWall *w) {
                           auto *lw = dynamic_cast<const LineWall *>(w);
                           return lw && lw->Line() == line;
                       });
}

// How far inside both a move and a line their crossing must lie for the
// move to be held to the line itself (where pieces may stand a tenth off)
const double kWellInside = 0.1;

// how far the pieces of each line's wall stand from the line at most
std::map<const StressLine *, double> PiecesOff(eGrid *g)
{
    std::map<const StressLine *, double> off;
    ForEveryPiece(g, [&off](eHalfEdge *e, const StressLine &l) {
        eDCoord v = eDCoord(l.b) - eDCoord(l.a);
        double len = v.Norm();
        double &most = off[&l];
        for (ePoint *p : {e->Point(), e->EndPoint()})
            most = std::max(most, len > 0 ? std::fabs(v.Cross(p->Pos() - eDCoord(l.a))) / len : 0.0);
    });
    return off;
}

// the lines the move a->b crosses well inside both, with where
void LinesCrossedWellInside(const std::deque<StressLine> &laid, const eCoord &a, const eCoord &b,
                            std::vector<std::pair<const StressLine *, eCoord>> &out)
{
    double ux = double(b.x) - a.x, uy = double(b.y) - a.y;
    double ulen = std::sqrt(ux * ux + uy * uy);
    for (const StressLine &l : laid)
    {
        if (!OracleCrosses(a, b, l.a, l.b))
            continue;
        double vx = double(l.b.x) - l.a.x, vy = double(l.b.y) - l.a.y;
        double vlen = std::sqrt(vx * vx + vy * vy);
        double denom = ux * vy - uy * vx;
        double wx = double(l.a.x) - a.x, wy = double(l.a.y) - a.y;
        double sm = (wx * vy - wy * vx) / denom, tl = (wx * uy - wy * ux) / denom;
        if (sm * ulen > kWellInside && (1 - sm) * ulen > kWellInside && tl * vlen > kWellInside &&
            (1 - tl) * vlen > kWellInside)
            out.push_back({&l, eCoord(float(l.a.x + tl * vx), float(l.a.y + tl * vy))});
    }
}

// Whether the ends of the move a->b stand off the line l further than its
// pieces do, by what off says, and the line's ends off the move's line as
// far. Well inside each other also means this: a move that meets a line
// at a grazing angle, a ten-thousandth of a radian, would otherwise be held
// to cross the line units away from where it crosses the pieces laid a
// thousandth beside it, or where it crosses none of them at all. A path's
// steps stand off its straight line by up to wobble, their rounding.
bool EndsClearOfPieces(const StressLine &l, const std::map<const StressLine *, double> &off, const eCoord &a,
                       const eCoord &b, double wobble)
{
    auto piecesOff = off.find(&l);
    // with room for the rounding of both
    double within = (piecesOff == off.end() ? 0.0 : piecesOff->second) + wobble +
                    1e-9 * (1 + (l.b - l.a).Norm() + (b - a).Norm());
    auto clear = [within](const eCoord &p, const eCoord &q, const eCoord &c) {
        double vx = double(q.x) - p.x, vy = double(q.y) - p.y;
        double vlen = std::sqrt(vx * vx + vy * vy);
        return !(vlen > 0) || std::fabs(vx * (double(c.y) - p.y) - vy * (double(c.x) - p.x)) / vlen > within;
    };
    return clear(l.a, l.b, a) && clear(l.a, l.b, b) && clear(a, b, l.a) && clear(a, b, l.b);
}

// How near the place a line is crossed an edge carrying two other walls
// must pass to leave no room for the line's own wall there: a thousandth,
// or eight float steps where those are coarser (the lines' ends are
// floats)
double CrowdedWithin(const eCoord &p)
{
    return std::max(1e-3, 8 * double(FLT_EPSILON) * std::max(std::fabs(p.x), std::fabs(p.y)));
}

// The edges that carry walls on both sides and run along the line l (both
// their ends within CrowdedWithin of the line, between its ends): walls
// laid on one line within a float step share their edges, and a third
// finds no room on an edge the first two hold.
std::vector<eHalfEdge *> CrowdedAlong(const std::vector<eHalfEdge *> &crowded, const StressLine &l)
{
    std::vector<eHalfEdge *> along;
    eDCoord la(l.a), v = eDCoord(l.b) - la;
    double len = v.Norm();
    if (!(len > 0))
        return along;
    for (eHalfEdge *e : crowded)
    {
        bool near = true;
        for (const ePoint *p : {e->Point(), e->EndPoint()})
        {
            double within = CrowdedWithin(p->Coord());
            double at = (p->Pos() - la) * v / len;
            near = near && std::fabs(v.Cross(p->Pos() - la)) / len <= within && at >= -within && at <= len + within;
        }
        if (near)
            along.push_back(e);
    }
    return along;
}

// Whether the move a->b crosses one of the edges along a line (above).
// Where the move meets the line at a grazing angle, the place it crosses
// that edge can lie far along the line from the place it crosses the line
// itself (a step beside the line is a hundred steps along it at a
// hundredth of a radian), so the edge is sought along the whole line.
bool CrossesAny(const std::vector<eHalfEdge *> &along, const eCoord &a, const eCoord &b)
{
    for (eHalfEdge *e : along)
        if (OracleCrosses(a, b, *e->Point(), *e->EndPoint()))
            return true;
    return false;
}

// the lines a move crossed well inside that it was not told of since
// told[from]: a line is let off where an edge carrying walls on both
// sides runs through the crossing, or runs along the line where the move
// crosses it, as the line's wall finds no room there (the move must then
// be told of that edge's walls, which the check of every walled edge
// crossed sees to). A path is held to the steps it took (steps, their
// ends in order): each step's end is rounded to floats on its own, and
// near the reach the steps can pass on the other side of a point than
// the straight line from its start to its end, crossing the edge there
// and the line a step's rounding further along.
void CheckLinesTold(eGrid *g, const Probe *probe, size_t from, const std::deque<StressLine> &laid, const eCoord &a,
                    const eCoord &b, SeedFindings &found, int line, const char *how, double wobble = 0,
                    const std::vector<eCoord> *steps = nullptr)
{
    if (found.Has(kLineNotTold))
        return;
    std::vector<std::pair<const StressLine *, eCoord>> crossed;
    LinesCrossedWellInside(laid, a, b, crossed);
    // the grid does not change while a move or path is checked: its walled
    // edges are gathered once, not for every step of a long path
    std::map<const StressLine *, double> off;
    std::vector<eHalfEdge *> crowded;
    bool offTaken = false;
    for (const auto &c : crossed)
    {
        if (ToldOfSince(probe, c.first, from))
            continue;
        if (!offTaken)
        {
            off = PiecesOff(g);
            crowded = WalledBothSides(g);
            offTaken = true;
        }
        if (!EndsClearOfPieces(*c.first, off, a, b, wobble))
            continue;
        eCoord at = c.second;
        bool crowdedAlong = false;
        std::vector<eHalfEdge *> along = CrowdedAlong(crowded, *c.first);
        if (steps)
            for (size_t k = 0; k + 1 < steps->size(); ++k)
            {
                const eCoord &p = (*steps)[k], &q = (*steps)[k + 1];
                if (OracleCrosses(p, q, c.first->a, c.first->b))
                    at = se_IntersectLinesCareless(p, q, c.first->a, c.first->b);
                crowdedAlong = crowdedAlong || CrossesAny(along, p, q);
            }
        else
            crowdedAlong = CrossesAny(along, a, b);
        if (crowdedAlong || Crowded(crowded, at, CrowdedWithin(at)))
            continue;
        std::ostringstream what;
        what << "line " << line << ": " << how << " " << a << "->" << b << " crossed " << c.first->a << "->"
             << c.first->b << " at " << at;
        found.Add(kLineNotTold, what.str());
    }
}

// whether the face holds p, judged exactly: p lies on no edge's outer side
bool Holds(const eFace *f, const eCoord &p)
{
    eHalfEdge *e = f->Edge();
    if (!e)
        return false;
    for (int k = 0; k < 3; ++k, e = e->Next())
        if (OracleOrientation(*e->Point(), *e->EndPoint(), p) < 0)
            return false;
    return true;
}

void CheckFaceSearchFor(eGrid *g, const eCoord &p, SeedFindings &found, int line);

// the face search finds a face that holds p
void CheckFaceSearch(eGrid *g, const eCoord &p, SeedFindings &found, int line)
{
    if (found.Has(kWrongFace))
        return;
    Probing was = found.probing;
    found.probing = {Probing::kPoint, p, p, 0};
    CheckFaceSearchFor(g, p, found, line);
    found.probing = was;
}

void CheckFaceSearchFor(eGrid *g, const eCoord &p, SeedFindings &found, int line)
{
    eFace *f = g->FindSurroundingFace(p);
    if (f && Holds(f, p))
        return;
    // a point beyond the grid, which grows as walls reach out, has no face
    bool inside = false;
    for (int i = 0; i < g->NumFaces() && !inside; ++i)
        inside = Holds(g->Face(i), p);
    if (!inside)
        return;
    std::ostringstream what;
    what << "line " << line << ": the face found for " << Hex(p) << " is ";
    if (f)
        what << *f;
    else
        what << "none";
    found.Add(kWrongFace, what.str());
}

// every face turns the right way, judged exactly from its corners; a face
// whose corners lie on one line is a finding of its own
void CheckFacesUnfolded(eGrid *g, SeedFindings &found, int line, const char *when)
{
    for (int i = 0; i < g->NumFaces(); ++i)
    {
        eFace *f = g->Face(i);
        eHalfEdge *e = f->Edge();
        if (!e)
            continue;
        int o = OracleOrientation(*e->Point(), *e->Next()->Point(), *e->Next()->Next()->Point());
        found.folded += o < 0;
        found.flat += o == 0;
        if (o > 0 || found.Has(o < 0 ? kFolded : kFlat))
            continue;
        std::ostringstream what;
        what << "line " << line << " (" << when << "): face " << *f;
        found.Add(o < 0 ? kFolded : kFlat, what.str());
    }
}

// A cycle's path: steps of half a unit along dir from start, each moving
// on from the last in the face it ended in. Every walled edge a step
// crosses must be told in that step, every line the whole path crosses
// well inside somewhere along it, and the face search must find the faces
// under the path.
void CheckCyclePath(eGrid *g, Probe *probe, const std::deque<StressLine> &laid, const eCoord &start, const eCoord &dir,
                    int steps, SeedFindings &found, int line)
{
    eCoord end = start + dir * (0.5f * steps);
    // the walled edges near the path, to test each step against
    float lox = std::min(start.x, end.x) - 0.01f, hix = std::max(start.x, end.x) + 0.01f;
    float loy = std::min(start.y, end.y) - 0.01f, hiy = std::max(start.y, end.y) + 0.01f;
    double nx = -double(dir.y), ny = dir.x;
    std::vector<eHalfEdge *> near;
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        if (!dynamic_cast<LineWall *>(e->GetWall()))
            continue;
        const eCoord &p = *e->Point(), &q = *e->EndPoint();
        if (std::max(p.x, q.x) < lox || std::min(p.x, q.x) > hix || std::max(p.y, q.y) < loy ||
            std::min(p.y, q.y) > hiy)
            continue;
        double sp = (double(p.x) - start.x) * nx + (double(p.y) - start.y) * ny;
        double sq = (double(q.x) - start.x) * nx + (double(q.y) - start.y) * ny;
        if ((sp > 0.01 && sq > 0.01) || (sp < -0.01 && sq < -0.01))
            continue;
        near.push_back(e);
    }
    found.probing = {Probing::kPath, start, dir, steps};
    probe->Start(start);
    CheckFaceSearch(g, start, found, line);
    eCoord from = start;
    std::vector<eCoord> taken{start};
    for (int k = 1; k <= steps; ++k)
    {
        eCoord to = start + dir * (0.5f * k);
        size_t before = probe->told.size();
        if (!probe->Step(to))
            return; // a move that does not arrive is a grid problem of its own
        for (eHalfEdge *e : near)
        {
            auto *w = dynamic_cast<LineWall *>(e->GetWall());
            if (w && !found.Has(kSilentCrossing) && OracleCrosses(from, to, *e->Point(), *e->EndPoint()) &&
                !ToldOfSince(probe, w->Line(), before))
            {
                std::ostringstream what;
                what << "line " << line << ": path step " << from << "->" << to << " crossed " << *e;
                found.Add(kSilentCrossing, what.str());
            }
        }
        if (k % 16 == 0)
            CheckFaceSearch(g, to, found, line);
        from = to;
        taken.push_back(to);
    }
    // each step's end is rounded to floats on its own
    double wobble = FLT_EPSILON * std::max({std::fabs(start.x), std::fabs(start.y), std::fabs(end.x), std::fabs(end.y)});
    CheckLinesTold(g, probe, 0, laid, start, end, found, line, "path", wobble, &taken);
}

// moves the probe from a to b and compares what it was told with the walls
// whose edges the move crosses, however near an end: where the move passes
// through the point between two pieces of a wall, either piece will do
void CheckProbe(eGrid *g, Probe *probe, const eCoord &a, const eCoord &b, SeedFindings &found, int line,
                const std::deque<StressLine> *laid = nullptr)
{
    // no game object moves beyond the rim at the reach
    float reach = LineMaker::FarReach();
    if (std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y)}) > reach)
        return;
    found.probing = {Probing::kMove, a, b, 0};
    if (laid)
    {
        CheckFaceSearch(g, a, found, line);
        CheckFaceSearch(g, b, found, line);
    }
    if (!probe->Cross(a, b))
        return; // a move that does not arrive is a grid problem of its own
    if (laid)
        CheckLinesTold(g, probe, 0, *laid, a, b, found, line, "move");
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        auto *w = dynamic_cast<LineWall *>(e->GetWall());
        if (!w || !OracleCrosses(a, b, *e->Point(), *e->EndPoint()))
            continue;
        if (!ToldOf(probe, w->Line()))
        {
            std::ostringstream what;
            what << "line " << line << ": move " << a << "->" << b << " crossed " << *e;
            found.Add(kSilentCrossing, what.str());
        }
    }
}

// the lines of a seed as the regression scenes hold them
void PrintScene(const std::deque<StressLine> &laid)
{
    for (const StressLine &l : laid)
        std::printf("%a %a %a %a\n", double(l.a.x), double(l.a.y), double(l.b.x), double(l.b.y));
}

// The simplification's budget and rotating counter outlive grids: spent on
// an empty grid, they start every scene alike, so that a scene drawn again
// alone is drawn the same
void StartSimplificationAfresh()
{
    tJUST_CONTROLLED_PTR<eGrid> empty = new eGrid;
    empty->SimplifyAll(1 << 30);
}

// The lines of a seed by the bits of their ends (FNV-1a). The lines of a
// seed differ between compilers (the order in which they evaluate a call's
// arguments draws the random numbers in another order), and the kinds that
// draw lines through the grid's own points lay other lines on another grid.
unsigned long long LinesFingerprint(const std::deque<StressLine> &laid)
{
    unsigned long long h = 14695981039346656037ull;
    for (const StressLine &l : laid)
        for (float v : {l.a.x, l.a.y, l.b.x, l.b.y})
        {
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int k = 0; k < 4; ++k)
            {
                h ^= (bits >> (8 * k)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

SeedFindings RunSeed(StressKind kind, StressPlace place, unsigned seed, int lines)
{
    StartSimplificationAfresh();
    float bound = kind == kParallel && place == kAtHome ? kCloseOffLineBound : kOffLineBound;
    SeedFindings found;
    tJUST_CONTROLLED_PTR<eGrid> grid = new eGrid;
    grid->Create();
    std::deque<StressLine> laid;
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls;
    tJUST_CONTROLLED_PTR<Probe> probe = new Probe(grid);
    probe->AddToList();
    LineMaker maker(kind, place, seed);
    std::mt19937 rng(seed ^ 0x9e3779b9u);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // the cycle paths and face searches draw from their own numbers, so
    // that the moves above stay those of earlier runs
    std::mt19937 more(seed * 2654435761u + 7u);
    auto draw = [&more](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(more); };
    WalledPoints walled;

    for (int i = 0; i < lines && !found.first.count(kStructure); ++i)
    {
        StressLine l = maker.Next(grid, laid);
        laid.push_back(l);
        found.line = i;
        found.probing = Probing();
        walled.Take(grid);
        CheckEndListed(grid, LayLineWall(grid, laid.back(), walls), found, i);
        CheckFacesUnfolded(grid, found, i, "drawing");
        walled.Check(found, i, "drawing");
        std::string problem = TriangulationProblem(grid);
        if (!problem.empty())
        {
            std::ostringstream what;
            what << "line " << i << " " << l.a << "->" << l.b << ": " << problem;
            found.Add(kStructure, what.str());
            break;
        }
        walled.Take(grid);
        grid->SimplifyAll(10);
        walled.Check(found, i, "simplifying");
        CheckFacesUnfolded(grid, found, i, "simplifying");
        problem = TriangulationProblem(grid);
        if (!problem.empty())
        {
            found.Add(kStructure, "simplifying after line " + std::to_string(i) + ": " + problem);
            break;
        }
        CheckWallsOnTheirLines(grid, found, i, bound);
        CheckEveryLineLaid(grid, laid, found, i);

        // across the new line, across an earlier wall, and anywhere
        eCoord v = l.b - l.a;
        if (v.NormSquared() > 1e-4f)
        {
            eCoord m = l.a + v * uniform(0.1f, 0.9f);
            eCoord n = v.Turn(eCoord(uniform(-0.5f, 0.5f), 1)) * (1 / v.Norm());
            CheckProbe(grid, probe, m - n * uniform(0.3f, 5), m + n * uniform(0.3f, 5), found, i, &laid);
        }
        const StressLine &o = laid[std::uniform_int_distribution<size_t>(0, laid.size() - 1)(rng)];
        eCoord ov = o.b - o.a;
        if (ov.NormSquared() > 1e-4f)
        {
            eCoord m = o.a + ov * uniform(0.1f, 0.9f);
            eCoord n = ov.Turn(eCoord(uniform(-0.5f, 0.5f), 1)) * (1 / ov.Norm());
            CheckProbe(grid, probe, m - n * uniform(0.3f, 5), m + n * uniform(0.3f, 5), found, i, &laid);
        }
        eCoord c = maker.Centre();
        CheckProbe(grid, probe, c + eCoord(uniform(-100, 100), uniform(-100, 100)),
                   c + eCoord(uniform(-100, 100), uniform(-100, 100)), found, i, &laid);
        // across an earlier wall a hair inside one of its ends, at an angle
        // anywhere from a thousandth of a radian to a right angle: where
        // trails meet at a corner, such a move crosses both
        if (ov.NormSquared() > 1e-4f)
        {
            float olen = ov.Norm();
            eCoord u = ov * (1 / olen);
            bool atEnd = uniform(0, 1) < 0.5f;
            eCoord q = atEnd ? o.b - u * std::min(std::pow(10.0f, uniform(-4, -1)), 0.5f * olen)
                             : o.a + u * std::min(std::pow(10.0f, uniform(-4, -1)), 0.5f * olen);
            float angle = std::pow(10.0f, uniform(-3, 0.2f)) * (uniform(0, 1) < 0.5f ? -1 : 1);
            eCoord dir = u.Turn(eCoord(std::cos(angle), std::sin(angle)));
            CheckProbe(grid, probe, q - dir * uniform(1, 100), q + dir * uniform(1, 100), found, i, &laid);
        }
        // a cycle's path of 20 to 150 units through the new line, along one
        // of the four axes or any way
        {
            eCoord dir(draw(-1, 1), draw(-1, 1));
            if (draw(0, 1) < 0.5f)
            {
                static const eCoord axes[] = {eCoord(1, 0), eCoord(0, 1), eCoord(-1, 0), eCoord(0, -1)};
                dir = axes[more() % 4];
            }
            if (!(dir.NormSquared() > 1e-2f))
                dir = eCoord(0, 1);
            dir.Normalize();
            int steps = 40 + static_cast<int>(more() % 261);
            eCoord through = l.a + v * draw(0.1f, 0.9f);
            CheckCyclePath(grid, probe, laid, through - dir * (0.5f * steps * draw(0.2f, 0.8f)), dir, steps, found, i);
        }
        // the face search, near the new line's ends, on it, and anywhere
        // near the scene
        for (const eCoord &p : {l.a, l.b, l.a + v * draw(0, 1)})
            CheckFaceSearch(grid, p + eCoord(draw(-1, 1), draw(-1, 1)) * std::pow(10.0f, draw(-6, 0)), found, i);
        CheckFaceSearch(grid, maker.Centre() + eCoord(draw(-100, 100), draw(-100, 100)), found, i);
    }

    if (!found.first.empty() && std::getenv("VX_GRID_STRESS_SCENE"))
    {
        std::printf("[ scene    ] seed %u:\n", seed);
        PrintScene(laid);
        // and what found each check's first failure, after which line
        static const char *const types[] = {"walls", "move", "path", "point"};
        for (const auto &w : found.witness)
            std::printf("[ found    ] %s after line %d by %s %a %a %a %a %d\n", w.first.c_str(), found.after[w.first],
                        types[w.second.type], double(w.second.a.x), double(w.second.a.y), double(w.second.b.x),
                        double(w.second.b.y), w.second.steps);
    }

    found.points = grid->NumPoints();
    found.lines = LinesFingerprint(laid);
    // (written out only where a run asks for it)
    if (std::getenv("VX_GRID_STRESS_FINGERPRINT"))
    {
        std::ostringstream layout;
        for (int i = 0; i < grid->NumEdges(); ++i)
            layout << *grid->Edge(i) << (grid->Edge(i)->GetWall() ? "w" : "") << ';';
        found.fingerprint = std::hash<std::string>()(layout.str());
    }

    eGameObject::DeleteAll(grid);
    probe = nullptr;
    grid->Clear();
    return found;
}

// a cycle's path of half-unit steps, as a scene holds it
struct StressPath
{
    eCoord start, dir;
    int steps;
};

// Lays the walls as a seed lays them, from the same start of the
// simplification and with the same checks after each, then makes the moves,
// takes the paths and searches the faces under the points.
SeedFindings RunScene(const std::vector<StressLine> &walls, const std::vector<StressLine> &moves,
                      const std::vector<StressPath> &paths, const std::vector<eCoord> &points)
{
    StartSimplificationAfresh();
    SeedFindings found;
    tJUST_CONTROLLED_PTR<eGrid> grid = new eGrid;
    grid->Create();
    std::deque<StressLine> laid(walls.begin(), walls.end());
    std::vector<tJUST_CONTROLLED_PTR<eWall>> kept;
    // in the grid from the start, as in a seed
    tJUST_CONTROLLED_PTR<Probe> probe = new Probe(grid);
    probe->AddToList();
    for (size_t i = 0; i < laid.size(); ++i)
    {
        int at = static_cast<int>(i);
        found.line = at;
        CheckEndListed(grid, LayLineWall(grid, laid[i], kept), found, at);
        CheckFacesUnfolded(grid, found, at, "drawing");
        std::string problem = TriangulationProblem(grid);
        if (problem.empty())
        {
            grid->SimplifyAll(10);
            CheckFacesUnfolded(grid, found, at, "simplifying");
            problem = TriangulationProblem(grid);
        }
        if (!problem.empty())
        {
            found.Add(kStructure, "line " + std::to_string(at) + ": " + problem);
            break;
        }
        CheckWallsOnTheirLines(grid, found, at);
        CheckEveryLineLaid(grid, laid, found, at, i + 1);
    }
    int last = static_cast<int>(laid.size()) - 1;
    for (const StressLine &m : moves)
        CheckProbe(grid, probe, m.a, m.b, found, last, &laid);
    for (const StressPath &p : paths)
        CheckCyclePath(grid, probe, laid, p.start, p.dir, p.steps, found, last);
    for (const eCoord &p : points)
        CheckFaceSearch(grid, p, found, last);
    eGameObject::DeleteAll(grid);
    probe = nullptr;
    grid->Clear();
    return found;
}

int FromEnvironment(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

struct StressCase
{
    StressKind kind;
    StressPlace place;
    int seeds;
    int lines;
    // every seed passes every check; otherwise only the damage bounds
    // (structure, walled points, line ends) must hold and the rate is shown
    bool everySeed;
    int firstSeed = 0; // of the seeds CI runs
    // a seed cut at the line after which it once failed: laid to that
    // line whatever the kind
    bool cutSeed = false;
};

const char *PlaceName(StressPlace p)
{
    return p == kNearReach ? " near the reach" : p == kAcrossReach ? " across the reach" : "";
}

void PrintTo(const StressCase &c, std::ostream *os) { *os << KindName(c.kind) << PlaceName(c.place); }

// cases of a grid test run without a network
template <class Case> class StandaloneCases : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override { sn_SetNetStateRaw(nSTANDALONE); }
};

using GridStress = StandaloneCases<StressCase>;
} // namespace

// The oracle against exact answers known by hand, and against the grid's
// own exact predicate (two computations made apart must agree) on points
// that lie on one line within a few roundings, where the determinant taken
// in doubles gets the sign wrong: the points of a line through (12, 12) and
// (24, 24) near (0.5, 0.5) and near the reach, moved by single float steps.
TEST(GridStressOracle, DecidesPointsNearlyOnALineExactly)
{
    EXPECT_EQ(OracleOrientation(eDCoord(1, 1), eDCoord(3, 3), eDCoord(2, 2)), 0);
    EXPECT_EQ(OracleOrientation(eDCoord(1, 1), eDCoord(3, 3), eDCoord(2, std::nextafter(2.0, 3.0))), 1);
    EXPECT_EQ(OracleOrientation(eDCoord(1, 1), eDCoord(3, 3), eDCoord(2, std::nextafter(2.0, 1.0))), -1);
    EXPECT_EQ(OracleOrientation(eDCoord(3, 3), eDCoord(1, 1), eDCoord(2, std::nextafter(2.0, 3.0))), -1);
    // 0.3 as a double lies below three times 0.1 as a double
    EXPECT_EQ(OracleOrientation(eDCoord(0, 0), eDCoord(1, 3), eDCoord(0.1, 0.3)), -1);
    EXPECT_EQ(OracleOrientation(eDCoord(0, 0), eDCoord(0.2, 0.6), eDCoord(0.1, 0.3)), 0);
    long long exactBefore = se_oracleExactCalls;
    int wrongInDoubles = 0;
    for (double base : {0.5, 65000.5})
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j)
            {
                double step = std::ldexp(base, -52);
                eDCoord p(base + i * step, base + j * step), q(base + 11.5, base + 11.5), r(base + 23.5, base + 23.5);
                int oracle = OracleOrientation(p, q, r);
                ASSERT_EQ(oracle, se_Orientation(p, q, r)) << Hex(p.Float()) << " " << i << " " << j;
                double naive = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
                if ((naive > 0) - (naive < 0) != oracle)
                    ++wrongInDoubles;
            }
    EXPECT_GT(wrongInDoubles, 0) << "the scene no longer holds points the doubles misjudge";
    EXPECT_GT(se_oracleExactCalls, exactBefore) << "no case reached the rational arithmetic";
}

// The kinds laid 500 lines a run take a minute and more a seed under the
// sanitizers: each run lays the first 100 lines of its seed, and all 500
// when VX_GRID_STRESS_HARD asks for the whole measurement.
static bool HardChecks() { return std::getenv("VX_GRID_STRESS_HARD") != nullptr; }
const int kHeavyLinesEveryRun = 100;

// The grid's points once every line of a seed is laid, as the grid before
// it held points in doubles and decided orientations exactly (commit
// f1ccfe2) laid the same lines: each line as a splittable wall, with a
// simplification pass of 10 after each, on a grid whose simplification
// started afresh, as RunSeed lays them. Only for the kinds whose lines do
// not depend on the grid, at home, near the arena's reach and across it,
// and for the seeds and lines each run lays, with the lines of both
// compilers (by their fingerprints). A seed's grid may hold kPointsGrowth
// times as many points at most: walls that overlap or nearly coincide
// share their points, as they did there (near the reach, where a float
// step is 1/128, within se_mergeMost).
struct PointsBefore
{
    StressKind kind;
    StressPlace place;
    unsigned seed;
    int lines;
    unsigned long long fingerprint;
    int points;
};

const PointsBefore kPointsBefore[] = {
    {kCycles, kAtHome, 1000, 100, 0xfb645c5af8bd1ca5ull, 169}, // clang
    {kCycles, kAtHome, 1000, 100, 0x7aafa14eed9400faull, 168}, // gcc
    {kCycles, kAtHome, 1001, 100, 0x20aa2e2579c9aaf3ull, 161}, // clang
    {kCycles, kAtHome, 1001, 100, 0x43f3e335c148901cull, 172}, // gcc
    {kGrinding, kAtHome, 2000, 100, 0x392350042fdd0dffull, 225}, // clang
    {kGrinding, kAtHome, 2000, 100, 0xe84e13e17fa922e2ull, 230}, // gcc
    {kGrinding, kAtHome, 2001, 100, 0x9256d6441627240aull, 241}, // clang
    {kGrinding, kAtHome, 2001, 100, 0x761db1c8971d7f7full, 242}, // gcc
    {kLong, kAtHome, 5000, 80, 0x8531e1da27d9f2a1ull, 738}, // clang
    {kLong, kAtHome, 5000, 80, 0xe72d1b285f80ada4ull, 722}, // gcc
    {kLong, kAtHome, 5001, 80, 0xc0b1cc48b32715bcull, 616}, // clang
    {kLong, kAtHome, 5001, 80, 0x221faa92bb4d018bull, 615}, // gcc
    {kNearCoincident, kAtHome, 6000, 100, 0xe5302daa26f205cfull, 251}, // clang
    {kNearCoincident, kAtHome, 6000, 100, 0x313c31e7699e9765ull, 261}, // gcc
    {kNearCoincident, kAtHome, 6001, 100, 0x16194b5a03b394a7ull, 294}, // clang
    {kNearCoincident, kAtHome, 6001, 100, 0x60a686a8156b9041ull, 287}, // gcc
    {kNearCollinear, kAtHome, 7000, 100, 0x26dbbf17076e10b7ull, 486}, // clang
    {kNearCollinear, kAtHome, 7000, 100, 0xf581ffdc263a9480ull, 407}, // gcc
    {kNearCollinear, kAtHome, 7001, 100, 0x86009862c0410228ull, 308}, // clang
    {kNearCollinear, kAtHome, 7001, 100, 0x6dd0a4239da27f5bull, 334}, // gcc
    {kCollinear, kAtHome, 8000, 100, 0x325a145f8b3932d8ull, 154}, // clang
    {kCollinear, kAtHome, 8000, 100, 0xcfb11fa6db130eabull, 155}, // gcc
    {kCollinear, kAtHome, 8001, 100, 0xdb068e60391f1816ull, 146}, // clang
    {kCollinear, kAtHome, 8001, 100, 0x6b15bca37e834d19ull, 150}, // gcc
    {kParallel, kAtHome, 11000, 100, 0x34848b8cb49ba880ull, 268}, // clang
    {kParallel, kAtHome, 11000, 100, 0x323b96bbd8a1001eull, 253}, // gcc
    {kParallel, kAtHome, 11001, 100, 0x632e5d3f633cf410ull, 214}, // clang
    {kParallel, kAtHome, 11001, 100, 0x8f6a2fdb5a09fcdcull, 211}, // gcc
    {kSharedLines, kAtHome, 12003, 100, 0xc239665ab39d1c22ull, 138}, // clang
    {kSharedLines, kAtHome, 12003, 100, 0x9cc5e20ee26c3d7ull, 143}, // gcc
    {kCoincident, kAtHome, 13000, 100, 0x14722649a5c2cba2ull, 405}, // clang
    {kCoincident, kAtHome, 13000, 100, 0x67c6822dc4dc4604ull, 500}, // gcc
    {kCloseParallel, kAtHome, 14000, 100, 0x7796a2fe21c652a8ull, 232}, // clang
    {kCloseParallel, kAtHome, 14000, 100, 0x76af929ffd771c42ull, 222}, // gcc
    {kHub, kAtHome, 15003, 100, 0xc8680411c0718f90ull, 635}, // clang
    {kHub, kAtHome, 15003, 100, 0x478a71ab29d6812full, 577}, // gcc
    {kCycles, kNearReach, 1000, 100, 0xc361fe7e5a0eee47ull, 225}, // clang
    {kCycles, kNearReach, 1000, 100, 0x564c9784c985dcc6ull, 217}, // gcc
    {kGrinding, kNearReach, 2000, 100, 0x8868f817c65e6b9eull, 258}, // clang
    {kGrinding, kNearReach, 2000, 100, 0x3261f8c145e54064ull, 266}, // gcc
    {kLong, kNearReach, 5000, 80, 0xcf2a89c69df0c5fbull, 678}, // clang
    {kLong, kNearReach, 5000, 80, 0xf34bc2ef0ef6fd67ull, 677}, // gcc
    {kNearCoincident, kNearReach, 6000, 100, 0xaaf80c2247c9c435ull, 280}, // clang
    {kNearCoincident, kNearReach, 6000, 100, 0x9f17f892149c6380ull, 254}, // gcc
    {kNearCollinear, kNearReach, 7000, 100, 0xf65a1f776d039d6cull, 313}, // clang
    {kNearCollinear, kNearReach, 7000, 100, 0x485d3aec37f36122ull, 272}, // gcc
    {kCollinear, kNearReach, 8000, 100, 0x5310c7a90f3edee3ull, 203}, // clang
    {kCollinear, kNearReach, 8000, 100, 0x1c5111b3f55e6746ull, 226}, // gcc
    {kParallel, kNearReach, 11000, 100, 0x2fbd416342d733e3ull, 355}, // clang
    {kParallel, kNearReach, 11000, 100, 0xdfb55dac0f05a9d8ull, 291}, // gcc
    {kSharedLines, kAcrossReach, 12000, 100, 0x93ded9932ca323f1ull, 156}, // clang
    {kSharedLines, kAcrossReach, 12000, 100, 0x1e96e0137cd040bfull, 178}, // gcc
    {kCoincident, kAcrossReach, 13000, 100, 0xaa980de1973275bull, 208}, // clang
    {kCoincident, kAcrossReach, 13000, 100, 0xc8d74ccd5b98d0b2ull, 214}, // gcc
    {kCloseParallel, kAcrossReach, 14000, 100, 0xdb55536c755ba437ull, 255}, // clang
    {kCloseParallel, kAcrossReach, 14000, 100, 0xae78ed3d05ce897eull, 244}, // gcc
    {kHub, kAcrossReach, 15000, 100, 0xa5d00d854f1a5a79ull, 217}, // clang
    {kHub, kAcrossReach, 15000, 100, 0x1075320895be4e4dull, 224}, // gcc
};
const double kPointsGrowth = 1.2;

bool LinesFromTheGrid(StressKind k) { return k == kTiny || k == kThroughPoints || k == kMixed || k == kFar; }

// the points f1ccfe2's grid held for the seed's lines, or -1 where they
// were not measured
int PointsBeforeFor(StressKind kind, StressPlace place, unsigned seed, int lines, unsigned long long fingerprint)
{
    for (const PointsBefore &p : kPointsBefore)
        if (p.kind == kind && p.place == place && p.seed == seed && p.lines == lines && p.fingerprint == fingerprint)
            return p.points;
    return -1;
}

TEST_P(GridStress, WallsStayOnTheirLines)
{
    const StressCase &c = GetParam();
    bool cut = c.kind >= kSharedLines && !HardChecks() && !c.cutSeed;
    int seeds = FromEnvironment("VX_GRID_STRESS_SEEDS", c.seeds);
    int lines = FromEnvironment("VX_GRID_STRESS_LINES", cut ? std::min(c.lines, kHeavyLinesEveryRun) : c.lines);
    // a longer run starts at the first seed, unless told where
    int first = std::getenv("VX_GRID_STRESS_SEEDS") ? 0 : c.firstSeed;
    if (const char *text = std::getenv("VX_GRID_STRESS_FIRST"))
        first = std::atoi(text);
    // the seeds every run lays are held to the points of the grid before
    // (walls along a rim were not laid on it: their points are compared
    // with an earlier build's in the sweep)
    bool sizeMeasured = !LinesFromTheGrid(c.kind) && c.kind != kAlongRim && !c.cutSeed && !HardChecks() &&
                        !std::getenv("VX_GRID_STRESS_SEEDS") && !std::getenv("VX_GRID_STRESS_LINES") &&
                        !std::getenv("VX_GRID_STRESS_FIRST");
    std::map<std::string, int> failedSeeds;
    long long exactBefore = se_oracleExactCalls;
    int failing = 0, folded = 0, flat = 0;
    long long points = 0;
    std::size_t fingerprint = 0;
    std::vector<float> worst; // each seed's largest distance of a wall from its line
    // across the reach, the same for each centre
    struct AtCentre
    {
        int seeds = 0, failing = 0;
        float worst = 0;
        std::map<std::string, int> failedSeeds;
    };
    std::map<int, AtCentre> centres;
    for (int s = first; s < first + seeds; ++s)
    {
        unsigned seed = 1000u * (c.kind + 1) + s;
        SeedFindings found = RunSeed(c.kind, c.place, seed, lines);
        if (sizeMeasured)
        {
            int before = PointsBeforeFor(c.kind, c.place, seed, lines, found.lines);
            if (before < 0)
                ADD_FAILURE() << KindName(c.kind) << PlaceName(c.place) << " seed " << seed << " of " << lines
                              << " lines: lines " << std::hex << found.lines << std::dec
                              << " not measured on the grid before; " << found.points << " points";
            else
                EXPECT_LE(found.points, kPointsGrowth * before)
                    << KindName(c.kind) << PlaceName(c.place) << " seed " << seed << ": " << found.points
                    << " points against " << before << " on the grid before";
        }
        worst.push_back(found.worstOff);
        folded += found.folded;
        flat += found.flat;
        points += found.points;
        fingerprint = fingerprint * 31 + found.fingerprint;
        AtCentre &at = centres[c.place == kAcrossReach ? ReachCentreOf(seed) : -1];
        ++at.seeds;
        at.worst = std::max(at.worst, found.worstOff);
        if (!found.first.empty())
        {
            ++failing;
            ++at.failing;
        }
        for (const auto &f : found.first)
        {
            ++failedSeeds[f.first];
            ++at.failedSeeds[f.first];
            bool bound = f.first == kStructure || f.first == kWalledPointMoved || f.first == kBeyondEnds ||
                         f.first == kEndNotListed;
            if (c.everySeed || bound)
                ADD_FAILURE() << KindName(c.kind) << " seed " << seed << ": " << f.first << ": " << f.second;
        }
    }
    std::sort(worst.begin(), worst.end());
    std::printf("[ stress   ] %s%s: %d of %d seeds of %d lines pass; walls off "
                "their lines by %g at most, %g in "
                "the median seed",
                KindName(c.kind), PlaceName(c.place), seeds - failing, seeds, lines,
                worst.empty() ? 0.0 : double(worst.back()), worst.empty() ? 0.0 : double(worst[worst.size() / 2]));
    for (const auto &f : failedSeeds)
        std::printf("; %s in %d", f.first.c_str(), f.second);
    std::printf("; %d folded faces after all lines; %d flat faces after all lines; %lld points at the end of all "
                "seeds; %lld orientations decided in rationals",
                folded, flat, points, se_oracleExactCalls - exactBefore);
    // the same run on another build lays the same triangulation when the
    // fingerprints agree
    if (std::getenv("VX_GRID_STRESS_FINGERPRINT"))
        std::printf("; fingerprint %zx", fingerprint);
    std::printf("\n");
    for (const auto &at : centres)
    {
        if (at.first < 0 || centres.size() < 2)
            continue;
        const eCoord &centre = kReachCentres[at.first];
        std::printf("[ stress   ]   at (%g, %g): %d of %d seeds pass; walls off "
                    "their lines by %g at most",
                    double(centre.x), double(centre.y), at.second.seeds - at.second.failing, at.second.seeds,
                    double(at.second.worst));
        for (const auto &f : at.second.failedSeeds)
            std::printf("; %s in %d", f.first.c_str(), f.second);
        std::printf("\n");
    }
}

std::string StressCaseName(const ::testing::TestParamInfo<StressCase> &info)
{
    std::string name = KindName(info.param.kind) + std::string(PlaceName(info.param.place));
    if (info.param.cutSeed)
        name += " seed " + std::to_string(info.param.firstSeed) + " cut at " + std::to_string(info.param.lines);
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// Two seeds of each kind, one near the reach: the faults they found once
// are kept as scenes below, and VX_GRID_STRESS_SEEDS runs as many of each
// as a longer run wants
INSTANTIATE_TEST_SUITE_P(
    Kinds, GridStress,
    ::testing::Values(StressCase{kCycles, kAtHome, 2, 100, true}, StressCase{kGrinding, kAtHome, 2, 100, true},
                      StressCase{kTiny, kAtHome, 2, 100, true}, StressCase{kThroughPoints, kAtHome, 2, 100, true},
                      StressCase{kLong, kAtHome, 2, 80, true}, StressCase{kNearCoincident, kAtHome, 2, 100, true},
                      StressCase{kNearCollinear, kAtHome, 2, 100, true}, StressCase{kCollinear, kAtHome, 2, 100, true},
                      StressCase{kMixed, kAtHome, 2, 100, true}, StressCase{kFar, kAtHome, 2, 100, true},
                      StressCase{kParallel, kAtHome, 2, 100, true}, StressCase{kCycles, kNearReach, 1, 100, true},
                      StressCase{kGrinding, kNearReach, 1, 100, true}, StressCase{kTiny, kNearReach, 1, 100, true},
                      StressCase{kThroughPoints, kNearReach, 1, 100, true},
                      StressCase{kLong, kNearReach, 1, 80, true},
                      StressCase{kNearCoincident, kNearReach, 1, 100, true},
                      StressCase{kNearCollinear, kNearReach, 1, 100, true},
                      StressCase{kCollinear, kNearReach, 1, 100, true}, StressCase{kMixed, kNearReach, 1, 100, true},
                      StressCase{kParallel, kNearReach, 1, 100, true},
                      // the kinds laid 500 lines a run, one seed at home and one
                      // across the reach, whose centre turns with the seed (at
                      // home a seed that lays a lighter scene than the first)
                      StressCase{kSharedLines, kAtHome, 1, 500, true, 3},
                      StressCase{kSharedLines, kAcrossReach, 1, 500, true},
                      StressCase{kCoincident, kAtHome, 1, 500, true},
                      StressCase{kCoincident, kAcrossReach, 1, 500, true},
                      StressCase{kCloseParallel, kAtHome, 1, 500, true},
                      StressCase{kCloseParallel, kAcrossReach, 1, 500, true},
                      StressCase{kHub, kAtHome, 1, 500, true, 3}, StressCase{kHub, kAcrossReach, 1, 500, true},
                      // walls along a rim at game scale and at the reach
                      StressCase{kAlongRim, kAtHome, 1, 500, true},
                      StressCase{kAlongRim, kNearReach, 1, 500, true}),
    StressCaseName);

// Seeds cut at the line after which they failed a check once, with every
// check holding: a target on the far edge of a face beside the edge it
// seemed to lie on left a flat face; a line from a point within a rounding
// of the edge it crosses, and a target a rounding from a corner, folded one.
// So did a crossing that no point on the crossed edge could hold (through
// points 10 at 91 lines), and a line that could go back to one point only
// and met a second it had to go back to (through points 39 at 63 lines with
// clang, 9 at 66 with GCC). Where the points of several walls lie along one
// line within roundings, no crossing of them kept every face sound, and a
// face was left folded (through points 27 at 85 lines with clang, 37 at 83
// with GCC, and 23 at 73 with GCC, where the corner had room to move of a
// few roundings only); and a cycle's step across some hundred thin faces
// between such walls, its progress measured in float fractions of their
// edges, seemed to make none, stopped short and was told of none of the
// walls beyond (through points 42 at 93 lines with clang).
// Near the reach, where points merge farther apart: a crossing of an edge
// whose far point lay on it within roundings could not be shifted along
// the line (the shift was taken for no move, every shifted position
// merging with the crossing), and went through that far point 0.28 off
// the line (close parallel 0 at 203 lines); a line went to and fro
// between two points beside its start, each within the merge distance
// of its line, until its budget ran out, and laid no wall (nearly
// collinear 4 at 264 lines). Walls on shared lines folded a face at
// their last line that only the opening at the drawing's end turned the
// right way (shared lines 11 at 170 lines); the drawing no longer folds
// it, and the seed no longer reaches the opening: the folded scenes near
// the reach and at home in eGridReach_test.cpp hold the opening now.
INSTANTIATE_TEST_SUITE_P(Cut, GridStress,
                         ::testing::Values(StressCase{kTiny, kAtHome, 1, 14, true, 1, true},
                                           StressCase{kThroughPoints, kAtHome, 1, 42, true, 42, true},
                                           StressCase{kThroughPoints, kAtHome, 1, 71, true, 10, true},
                                           StressCase{kThroughPoints, kAtHome, 1, 91, true, 10, true},
                                           StressCase{kThroughPoints, kAtHome, 1, 63, true, 39, true},
                                           StressCase{kThroughPoints, kAtHome, 1, 66, true, 9, true},
                                           StressCase{kThroughPoints, kAtHome, 1, 85, true, 27, true},
                                           StressCase{kThroughPoints, kAtHome, 1, 83, true, 37, true},
                                           StressCase{kThroughPoints, kAtHome, 1, 73, true, 23, true},
                                           StressCase{kThroughPoints, kAtHome, 1, 93, true, 42, true},
                                           StressCase{kParallel, kNearReach, 1, 203, true, 0, true},
                                           StressCase{kNearCollinear, kNearReach, 1, 264, true, 4, true},
                                           StressCase{kSharedLines, kAtHome, 1, 170, true, 11, true}),
                         StressCaseName);

namespace
{
// A seed's lines drawn again alone, each with exact coordinates, from the
// same start of the simplification: where the crossing of a folded face
// came out behind a wall's start, the wall was laid back from it.
struct SceneCase
{
    const char *name;
    std::vector<StressLine> walls;
};

void PrintTo(const SceneCase &c, std::ostream *os) { *os << c.name; }

using FoldedScenes = StandaloneCases<SceneCase>;
} // namespace

TEST_P(FoldedScenes, WallsStayOnTheirLines)
{
    const SceneCase &c = GetParam();
    StartSimplificationAfresh();
    GridHolder grid;
    grid->Create();
    std::deque<StressLine> lines(c.walls.begin(), c.walls.end());
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls;
    SeedFindings found;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        LayLineWall(grid.Get(), lines[i], walls);
        grid->SimplifyAll(10);
        EXPECT_EQ(TriangulationProblem(grid.Get()), "") << "after wall " << i;
        CheckWallsOnTheirLines(grid.Get(), found, static_cast<int>(i));
    }
    CheckEveryLineLaid(grid.Get(), lines, found, static_cast<int>(lines.size()) - 1);
    for (const auto &f : found.first)
        ADD_FAILURE() << f.first << ": " << f.second;
}

INSTANTIATE_TEST_SUITE_P(Cases, FoldedScenes, ::testing::Values(
        // walls on one upright line within float steps (a nearly coincident
        // seed): the last wall's start lies among folded slivers, and it was
        // laid 1.3 units back from its start
        SceneCase{"NearlyCoincidentUpright",
                  {{eCoord(-0x1.740e74p+4f, 0x1.7830cp+2f), eCoord(-0x1.740e74p+4f, 0x1.12b62ap+5f)},
                   {eCoord(-0x1.740e9p+4f, 0x1.038774p+3f), eCoord(-0x1.740e74p+4f, 0x1.05135p+4f)},
                   {eCoord(-0x1.740e68p+4f, -0x1.1b32fp+1f), eCoord(-0x1.740e9p+4f, 0x1.97b13cp+4f)},
                   {eCoord(-0x1.740e92p+4f, 0x1.1be1e2p+3f), eCoord(-0x1.740e84p+4f, 0x1.6580fep+3f)},
                   {eCoord(-0x1.740e82p+4f, 0x1.902a08p+3f), eCoord(-0x1.740e78p+4f, 0x1.e1cfdp+3f)}}},
        // walls on one slanted line, whose points lie on it only within a
        // rounding (a collinear seed): the last wall was laid 0.18 back
        // from its start
        SceneCase{"CollinearSlanted",
                  {{eCoord(0x1.37384p+4f, 0x1.494224p+5f), eCoord(0x1.0893bp+4f, 0x1.3e310ap+5f)},
                   {eCoord(0x1.2cec14p+4f, 0x1.46d0acp+5f), eCoord(0x1.f66c6p+3f, 0x1.3b053cp+5f)},
                   {eCoord(0x1.5017c8p+4f, 0x1.4f28f4p+5f), eCoord(0x1.0f2954p+4f, 0x1.3fc0fep+5f)},
                   {eCoord(0x1.0c8c1p+4f, 0x1.3f2232p+5f), eCoord(0x1.fd483cp+3f, 0x1.3bd588p+5f)}}},
        // walls on two lines 1e-4 apart near (1075, 1029) (a close parallel
        // seed): the last wall was laid 0.3 back from its start
        SceneCase{"CloseParallel",
                  {{eCoord(0x1.0cdef6p+10f, 0x1.01500cp+10f), eCoord(0x1.0d8eaap+10f, 0x1.015584p+10f)},
                   {eCoord(0x1.0ce58ep+10f, 0x1.01504p+10f), eCoord(0x1.0c7f96p+10f, 0x1.014d14p+10f)},
                   {eCoord(0x1.0ca6e2p+10f, 0x1.014e4cp+10f), eCoord(0x1.0cb0ep+10f, 0x1.014e9cp+10f)},
                   {eCoord(0x1.0a721cp+10f, 0x1.013cb4p+10f), eCoord(0x1.0cb35cp+10f, 0x1.014eaep+10f)},
                   {eCoord(0x1.0cbaf6p+10f, 0x1.014eecp+10f), eCoord(0x1.0ca3bap+10f, 0x1.014e34p+10f)},
                   {eCoord(0x1.0ce58ep+10f, 0x1.01504p+10f), eCoord(0x1.0caaaep+10f, 0x1.014e6ap+10f)},
                   {eCoord(0x1.0c936ep+10f, 0x1.014db2p+10f), eCoord(0x1.0cbfdcp+10f, 0x1.014f14p+10f)},
                   {eCoord(0x1.0ca716p+10f, 0x1.014e4ep+10f), eCoord(0x1.0cc9c2p+10f, 0x1.014f62p+10f)}}},
        // a mixed seed: the last wall starts at a point 1e-5 from another,
        // where the only face round its start that holds its direction turns
        // by more than half a turn, and no other was found: it was laid
        // nowhere
        SceneCase{"StartBesideAPoint",
                  {
                   {eCoord(-0x1.c77ceap+4f, 0x1.14dd6p+3f), eCoord(-0x1.c77ceap+4f, 0x1.71d876p+4f)},
                   {eCoord(-0x1.c77ceap+4f, 0x1.6929dcp+4f), eCoord(-0x1.c77f28p+4f, 0x1.637d24p+5f)},
                   {eCoord(-0x1.d98da6p+5f, -0x1.eb758p+0f), eCoord(-0x1.24e6a6p+5f, -0x1.eb758p+0f)},
                   {eCoord(-0x1.c77ca4p+4f, 0x1.1fe72cp+4f), eCoord(-0x1.c77cdep+4f, 0x1.4c1a9ap+4f)},
                   {eCoord(-0x1.c4bb32p+5f, -0x1.52bb52p+5f), eCoord(-0x1.c4bb32p+5f, -0x1.0b85fcp+5f)},
                   {eCoord(-0x1.3cc36p+7f, -0x1.6d8d0cp+10f), eCoord(-0x1.28dfd8p+8f, 0x1.58c418p+10f)},
                   {eCoord(-0x1.3e751cp+7f, -0x1.6933bcp+10f), eCoord(-0x1.1b12p+8f, 0x1.11f85cp+10f)},
                   {eCoord(-0x1.29a5e8p+4f, 0x1.219dd8p+5f), eCoord(0x1.c8a2e8p+2f, 0x1.3b82aep+4f)},
                   {eCoord(0x1.f8b2dcp+2f, -0x1.ae4be8p+5f), eCoord(0x1.e5c43p+1f, -0x1.e587aap+5f)},
                   {eCoord(0x1.1167f8p+10f, -0x1.bf83ep+8f), eCoord(-0x1.815f56p+10f, 0x1.12e7fp+8f)},
                   {eCoord(-0x1.4334e8p+5f, -0x1.9d5fp+4f), eCoord(-0x1.180862p+5f, -0x1.9d5fp+4f)},
                   {eCoord(0x1.f8b2dcp+2f, -0x1.ae4be8p+5f), eCoord(0x1.3468bep+3f, -0x1.96a4b8p+5f)},
                   {eCoord(-0x1.de8434p+7f, 0x1.8a102p+7f), eCoord(-0x1.2f49a6p+8f, 0x1.799da8p+10f)},
                   {eCoord(-0x1.6335a4p+7f, -0x1.0ac388p+10f), eCoord(-0x1.899dep+3f, -0x1.16a608p+12f)},
                   {eCoord(-0x1.c3688ep+4f, 0x1.8d20fp+3f), eCoord(-0x1.c3688ep+4f, 0x1.39d218p+3f)},
                   {eCoord(-0x1.c77ceap+4f, 0x1.71d876p+4f), eCoord(-0x1.de961ep+4f, 0x1.71d876p+4f)},
                   {eCoord(-0x1.9f45ccp+5f, -0x1.fb7118p+3f), eCoord(-0x1.9f45ccp+5f, 0x1.57d1bp+2f)},
                   {eCoord(-0x1.3e4d3p+5f, -0x1.9f12ecp+4f), eCoord(-0x1.17a174p+5f, -0x1.9f12ecp+4f)},
                   {eCoord(-0x1.9f45ccp+5f, 0x1.57d1bp+2f), eCoord(-0x1.00d0ecp+6f, 0x1.57d1bp+2f)},
                   {eCoord(-0x1.f6d184p+7f, 0x1.be485cp+8f), eCoord(-0x1.40e5c4p+8f, 0x1.d3ec58p+10f)},
                   {eCoord(-0x1.f2f126p+5f, -0x1.05321ap+7f), eCoord(-0x1.099e2ap+6f, 0x1.509ceap+7f)},
                   {eCoord(-0x1.c3688ep+4f, 0x1.8d20fp+3f), eCoord(-0x1.c36cd2p+4f, 0x1.8d20fp+3f)},
                   {eCoord(-0x1.4258ecp+11f, 0x1.17a3eap+9f), eCoord(-0x1.061e68p+12f, 0x1.f5092cp+9f)},
                   {eCoord(-0x1.331eccp+5f, -0x1.9d5efep+4f), eCoord(-0x1.1721e6p+5f, -0x1.9d5f0ap+4f)},
                   {eCoord(-0x1.180862p+5f, -0x1.9d5fp+4f), eCoord(-0x1.180862p+5f, -0x1.03d5c8p+3f)}}},
        // a collinear seed near the reach, inside a rim there: the crossing
        // of a folded face came out 0.42 of a 2.4-unit edge past the end
        // ahead of the start, and the last wall was laid through that end, a
        // unit past its own
        SceneCase{"PastAnEndNearTheReach",
                  {
                   {eCoord(-0x1p+16f, -0x1p+16f), eCoord(0x1p+16f, -0x1p+16f)},
                   {eCoord(0x1p+16f, -0x1p+16f), eCoord(0x1p+16f, 0x1p+16f)},
                   {eCoord(0x1p+16f, 0x1p+16f), eCoord(-0x1p+16f, 0x1p+16f)},
                   {eCoord(-0x1p+16f, 0x1p+16f), eCoord(-0x1p+16f, -0x1p+16f)},
                   {eCoord(-0x1.bc6692p+15f, 0x1.8f2e6cp+15f), eCoord(-0x1.bc72c6p+15f, 0x1.8ef18ap+15f)},
                   {eCoord(-0x1.bc9efcp+15f, 0x1.8f2e0ap+15f), eCoord(-0x1.bc9cecp+15f, 0x1.8f2c24p+15f)},
                   {eCoord(-0x1.bc17dep+15f, 0x1.8f33a8p+15f), eCoord(-0x1.bc0c5p+15f, 0x1.8f33a8p+15f)},
                   {eCoord(-0x1.bc6692p+15f, 0x1.8f2e6cp+15f), eCoord(-0x1.bc72c6p+15f, 0x1.8ef18ap+15f)},
                   {eCoord(-0x1.bc8158p+15f, 0x1.8ed1e4p+15f), eCoord(-0x1.bc8158p+15f, 0x1.8ed05ap+15f)},
                   {eCoord(-0x1.bca0dp+15f, 0x1.8f2fb8p+15f), eCoord(-0x1.bc9cecp+15f, 0x1.8f2c24p+15f)},
                   {eCoord(-0x1.bc760ap+15f, 0x1.8ee142p+15f), eCoord(-0x1.bc6318p+15f, 0x1.8f3fc4p+15f)},
                   {eCoord(-0x1.bc72c6p+15f, 0x1.8ef18ap+15f), eCoord(-0x1.bc6692p+15f, 0x1.8f2e6cp+15f)},
                   {eCoord(-0x1.bc72c6p+15f, 0x1.8ef18ap+15f), eCoord(-0x1.bc6692p+15f, 0x1.8f2e6cp+15f)},
                   {eCoord(-0x1.bce24cp+15f, 0x1.8f6996p+15f), eCoord(-0x1.bcbd76p+15f, 0x1.8f6996p+15f)},
                   {eCoord(-0x1.bc67f4p+15f, 0x1.8f2788p+15f), eCoord(-0x1.bc734cp+15f, 0x1.8eeeeep+15f)},
                   {eCoord(-0x1.bc9b7cp+15f, 0x1.8f2adp+15f), eCoord(-0x1.bca184p+15f, 0x1.8f305cp+15f)},
                   {eCoord(-0x1.bc9c8p+15f, 0x1.8f2bcp+15f), eCoord(-0x1.bc9f0ep+15f, 0x1.8f2e1ap+15f)},
                   {eCoord(-0x1.bc0c5p+15f, 0x1.8f33a8p+15f), eCoord(-0x1.bc0c5p+15f, 0x1.8f604cp+15f)},
                   {eCoord(-0x1.bca0dp+15f, 0x1.8f2fb8p+15f), eCoord(-0x1.bc9cecp+15f, 0x1.8f2c24p+15f)},
                   {eCoord(-0x1.bc661ep+15f, 0x1.8f30aap+15f), eCoord(-0x1.bc7782p+15f, 0x1.8ed9ecp+15f)},
                   {eCoord(-0x1.bc2d58p+15f, 0x1.8efd92p+15f), eCoord(-0x1.bc240cp+15f, 0x1.8ef168p+15f)},
                   {eCoord(-0x1.bc2d58p+15f, 0x1.8efd92p+15f), eCoord(-0x1.bc240cp+15f, 0x1.8ef168p+15f)},
                   {eCoord(-0x1.bc6758p+15f, 0x1.8f2a94p+15f), eCoord(-0x1.bc70c2p+15f, 0x1.8efb96p+15f)},
                   {eCoord(-0x1.bc21b2p+15f, 0x1.8eee54p+15f), eCoord(-0x1.bc2e46p+15f, 0x1.8efecap+15f)},
                   {eCoord(-0x1.bc2f0cp+15f, 0x1.8effcap+15f), eCoord(-0x1.bc2d58p+15f, 0x1.8efd92p+15f)},
                   {eCoord(-0x1.bc261ep+15f, 0x1.8ef41ep+15f), eCoord(-0x1.bc2a7ep+15f, 0x1.8ef9d6p+15f)},
                   {eCoord(-0x1.bc6692p+15f, 0x1.8f2e6cp+15f), eCoord(-0x1.bc72c6p+15f, 0x1.8ef18ap+15f)},
                   {eCoord(-0x1.bc2362p+15f, 0x1.8ef08ap+15f), eCoord(-0x1.bc28b8p+15f, 0x1.8ef786p+15f)},
                   {eCoord(-0x1.bcbd76p+15f, 0x1.8f6996p+15f), eCoord(-0x1.bcbd76p+15f, 0x1.8f63e4p+15f)},
                   {eCoord(-0x1.bc2fc8p+15f, 0x1.8f00c2p+15f), eCoord(-0x1.bc2e02p+15f, 0x1.8efe7p+15f)},
                   {eCoord(-0x1.bca184p+15f, 0x1.8f305cp+15f), eCoord(-0x1.bca088p+15f, 0x1.8f2f76p+15f)}}}),
                         [](const ::testing::TestParamInfo<SceneCase> &info) { return std::string(info.param.name); });

namespace
{
// Walls laid within hundred-thousandths of each other, or meeting at a
// corner, and moves across them. Every wall must be carried by an edge and
// stay on its line, and every move must be told of every wall it crosses.
struct NearWallsCase
{
    const char *name;
    std::vector<StressLine> walls;
    std::vector<StressLine> moves;
};

// the walls (by index) the segment a->b crosses, the crossing lying inside
// both segments
std::vector<int> LinesCrossed(const std::vector<StressLine> &walls, const eCoord &a, const eCoord &b)
{
    std::vector<int> crossed;
    for (size_t i = 0; i < walls.size(); ++i)
    {
        if (OracleCrosses(a, b, walls[i].a, walls[i].b))
            crossed.push_back(static_cast<int>(i));
    }
    return crossed;
}

void PrintTo(const NearWallsCase &c, std::ostream *os) { *os << c.name; }

using NearWalls = StandaloneCases<NearWallsCase>;
} // namespace

TEST_P(NearWalls, EveryWallIsLaidAndEveryCrossingTold)
{
    const NearWallsCase &c = GetParam();
    GridHolder grid;
    grid->Create();
    std::deque<StressLine> lines(c.walls.begin(), c.walls.end());
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls;
    for (const StressLine &l : lines)
    {
        LayLineWall(grid.Get(), l, walls);
        // as a frame of the game does after each wall
        grid->SimplifyAll(10);
        EXPECT_EQ(TriangulationProblem(grid.Get()), "") << "after wall " << walls.size() - 1;
    }
    SeedFindings found;
    int last = static_cast<int>(lines.size()) - 1;
    CheckWallsOnTheirLines(grid.Get(), found, last);
    CheckEveryLineLaid(grid.Get(), lines, found, last);
    for (const auto &f : found.first)
        ADD_FAILURE() << f.first << ": " << f.second;

    tJUST_CONTROLLED_PTR<Probe> probe = new Probe(grid.Get());
    probe->AddToList();
    for (const StressLine &m : c.moves)
    {
        EXPECT_TRUE(probe->Cross(m.a, m.b)) << "move " << m.a << "->" << m.b << " did not arrive";
        for (int i : LinesCrossed(c.walls, m.a, m.b))
        {
            // where three walls or more lie over each other, the edge there
            // carries two of them
            const StressLine &l = c.walls[i];
            eCoord u = m.b - m.a, v = l.b - l.a;
            eCoord at = l.a + v * ((m.a - l.a).Cross(u) / v.Cross(u));
            EXPECT_TRUE(ToldOf(probe, &lines[i]) || Crowded(grid.Get(), at))
                << "move " << m.a << "->" << m.b << " not told of wall " << i;
        }
    }
    eGameObject::DeleteAll(grid.Get());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NearWalls,
    ::testing::Values(
        // five walls whose lines meet at and near (40, -38): a direction
        // opposite to an edge around the last line's start once counted as
        // running along it, and that wall was then laid behind its start;
        // around that start two faces are folded for good, and the last wall
        // then fell into no sector there and was laid nowhere
        NearWallsCase{"MeetingAtAPoint",
                      {{eCoord(47.5f, -38), eCoord(38.5f, -38)},
                       {eCoord(42.16065f, -37.999996f), eCoord(32.53799f, -37.999996f)},
                       {eCoord(42.99999f, -33.62f), eCoord(42.99999f, -44.06f)},
                       {eCoord(40, -34.5f), eCoord(40, -38)},
                       {eCoord(40, -38), eCoord(42, -38)}},
                      {{eCoord(41, -30), eCoord(41, -45)}, {eCoord(39, -30), eCoord(39, -45)}}},
        // a corner, and a move crossing both walls at a shallow angle just
        // past the corner: the walk through the faces took the corner for
        // the exit of the face beside the one wall and crossed neither
        NearWallsCase{"ShallowPastACorner",
                      {{eCoord(-12.5f, -54), eCoord(-12.5f, -57.5f)}, {eCoord(-12.5f, -57.5f), eCoord(-18, -57.5f)}},
                      {{eCoord(-150.695541f, -57.5983353f), eCoord(15.8734894f, -57.4755096f)}}},
        // four walls grinding within 3e-5 of each other past the end of a
        // fifth, and moves across them: the last wall crossed a long edge a
        // few float steps from its end, the crossing was moved onto that end
        // (a neighbouring wall's point), and the rest of the wall was laid
        // into a flat face that does not hold it
        NearWallsCase{"Grinding",
                      {{eCoord(-0x1p-1f, -0x1.5cp+5f), eCoord(-0x1p-1f, -0x1.6cp+5f)},
                       {eCoord(0x1.9e6e84p+1f, -0x1.5bff4p+5f), eCoord(-0x1.255cp-5f, -0x1.5bff4p+5f)},
                       {eCoord(0x1.6a6b58p-1f, -0x1.5bff44p+5f), eCoord(-0x1.5de214p+3f, -0x1.5bff44p+5f)},
                       {eCoord(-0x1.a0f41p+1f, -0x1.5bff42p+5f), eCoord(0x1.b2c15cp+1f, -0x1.5bff42p+5f)},
                       {eCoord(-0x1.a906c8p+0f, -0x1.5bff34p+5f), eCoord(0x1.aa7568p+3f, -0x1.5bff34p+5f)}},
                      {{eCoord(10, -40), eCoord(10, -47)},
                       {eCoord(2, -40), eCoord(2, -47)},
                       {eCoord(0.5f, -40), eCoord(0.5f, -47)},
                       {eCoord(-1, -40), eCoord(-1, -47)},
                       {eCoord(-5, -40), eCoord(-5, -47)}}},
        // a long wall laid back along itself at a far angle: the first wall's
        // crossing just short of an edge's end was moved onto that end, later
        // walls met beside it in a sliver folded behind an edge 1e-4 long,
        // whose correction moved a grid point by 517 units; the faces folded
        // by hundreds of units, and the last wall was laid 203 units off its
        // line
        NearWallsCase{"FarBack",
                      {{eCoord(-0x1.4p+6f, -0x1.9p+8f), eCoord(0x1.400008p+8f, 0x1.8ffeeep+10f)},
                       {eCoord(0x1.3ffe2p+8f, 0x1.8ffe86p+10f), eCoord(-0x1.30efc2p+7f, 0x1.76b998p+5f)},
                       {eCoord(0x1.83d3fap+12f, 0x1.0519p+11f), eCoord(-0x1.30eab8p+7f, 0x1.76fb84p+5f)},
                       {eCoord(-0x1.30eaf6p+7f, 0x1.770e3p+5f), eCoord(0x1.403de4p+12f, 0x1.90027ep+14f)}},
                      {}},
        // walls on one line at a slant, whose points lie on it only within
        // a rounding, overlapping and touching: the last wall left a folded
        // sliver between points of the line through an end of it that lay
        // behind the wall's start, and was laid back from its start
        NearWallsCase{"OverlappingOnASlantedLine",
                      {{eCoord(0x1.4dec86p+4f, 0x1.ba46a8p+2f), eCoord(0x1.5098d2p+4f, 0x1.a64dfp+2f)},
                       {eCoord(-0x1.32acdcp+4f, -0x1.4cf448p+5f), eCoord(0x1.8fe4f8p+0f, -0x1.c4a26cp+2f)},
                       {eCoord(0x1.505cecp+4f, 0x1.a80d78p+2f), eCoord(0x1.4f2964p+4f, 0x1.b10738p+2f)},
                       {eCoord(0x1.035b66p+5f, -0x1.d5329ap+3f), eCoord(0x1.4f31dap+4f, 0x1.b0c7f8p+2f)},
                       {eCoord(0x1.4fe82ap+4f, 0x1.ab75dp+2f), eCoord(0x1.4e3aacp+4f, 0x1.b7fedp+2f)}},
                      {{eCoord(23.58f, 8.2f), eCoord(18.34f, 5.28f)},
                       {eCoord(23.54f, 8.28f), eCoord(18.3f, 5.36f)}}},
        // a wall from a point of an earlier one along its line, a float
        // step askew: its crossing of a long edge to a far corner, next to
        // the earlier wall's edge, was held a share of that edge from its
        // end, 4e-3 off the line, and the face there folded for good
        NearWallsCase{"AlongAWallAStepAway",
                      {{eCoord(-0x1.97c976p+4f, -0x1.2e7ed4p+6f), eCoord(-0x1.97c5ap+4f, -0x1.7f76eap+6f)},
                       {eCoord(0x1.85ba8p+5f, 0x1.0f4ap+5f), eCoord(0x1.73b874p+4f, 0x1.0f4ap+5f)},
                       {eCoord(-0x1.97ca7cp+4f, -0x1.fbfb08p+5f), eCoord(-0x1.97cb9ap+4f, -0x1.1a2b8ap+6f)},
                       {eCoord(-0x1.5c3038p+4f, 0x1.96dfd4p+4f), eCoord(-0x1.5c2c72p+4f, 0x1.0170e4p+6f)},
                       {eCoord(0x1.8f6224p+4f, -0x1.4963fp+4f), eCoord(0x1.8f6224p+4f, -0x1.550decp+5f)},
                       {eCoord(0x1.8f6224p+4f, -0x1.3d206p+5f), eCoord(0x1.8f6208p+4f, -0x1.82846cp+5f)},
                       {eCoord(-0x1.1bae48p+4f, 0x1.bd7ab4p+6f), eCoord(-0x1.1ba95p+4f, 0x1.ac9738p+7f)}},
                      {{eCoord(21.96f, -31.71f), eCoord(27.96f, -31.61f)},
                       {eCoord(21.96f, -44.08f), eCoord(27.96f, -43.98f)}}},
        // a rim at the arena's reach, then six walls on one line near its
        // corner: the edges round the scene are 1e5 units long or more, and
        // a crossing kept a share of such an edge away from its end moved
        // the last wall's piece 16.6 units back from its start
        NearWallsCase{"OnOneLineNearTheReach",
                      {{eCoord(-0x1p+16f, -0x1p+16f), eCoord(0x1p+16f, -0x1p+16f)},
                       {eCoord(0x1p+16f, -0x1p+16f), eCoord(0x1p+16f, 0x1p+16f)},
                       {eCoord(0x1p+16f, 0x1p+16f), eCoord(-0x1p+16f, 0x1p+16f)},
                       {eCoord(-0x1p+16f, 0x1p+16f), eCoord(-0x1p+16f, -0x1p+16f)},
                       {eCoord(0x1.fbd62cp+15f, 0x1.fb496ap+15f), eCoord(0x1.fbe76p+15f, 0x1.fb4824p+15f)},
                       {eCoord(0x1.fbf786p+15f, 0x1.fb46f2p+15f), eCoord(0x1.fbf5fcp+15f, 0x1.fb471p+15f)},
                       {eCoord(0x1.fbd162p+15f, 0x1.fb49c6p+15f), eCoord(0x1.fbf862p+15f, 0x1.fb46e2p+15f)},
                       {eCoord(0x1.fbf49ep+15f, 0x1.fb472ap+15f), eCoord(0x1.fbf55cp+15f, 0x1.fb471cp+15f)},
                       {eCoord(0x1.fbe738p+15f, 0x1.fb4828p+15f), eCoord(0x1.fbd3fep+15f, 0x1.fb4994p+15f)},
                       {eCoord(0x1.fbf50ap+15f, 0x1.fb4722p+15f), eCoord(0x1.fbf53cp+15f, 0x1.fb471ep+15f)}},
                      {{eCoord(65018.57f, 64929), eCoord(65018.57f, 64934)},
                       {eCoord(65010, 64934), eCoord(65010, 64929)}}},
        // five walls on one line within 5e-5 near (1017, 965) and a sixth
        // 0.001 beside them: the crossing of a folded face came out behind
        // the last wall's start, no edge from there ran along its line, and
        // the whole wall was laid as a piece 1.5 units long behind its start
        NearWallsCase{"BesideALineAThousandthAway",
                      {{eCoord(0x1.fcabc6p+9f, 0x1.e811a6p+9f), eCoord(0x1.fd1ea2p+9f, 0x1.dd5528p+9f)},
                       {eCoord(0x1.fd1cc2p+9f, 0x1.dd850ep+9f), eCoord(0x1.fd14fep+9f, 0x1.de3eep+9f)},
                       {eCoord(0x1.fcb21ep+9f, 0x1.e779b2p+9f), eCoord(0x1.fcef2ap+9f, 0x1.e1c5p+9f)},
                       {eCoord(0x1.fc7798p+9f, 0x1.ecf218p+9f), eCoord(0x1.fcbcb8p+9f, 0x1.e67c2p+9f)},
                       {eCoord(0x1.fd23dep+9f, 0x1.dcd7ccp+9f), eCoord(0x1.fcb4a8p+9f, 0x1.e73d12p+9f)},
                       {eCoord(0x1.fcbcb8p+9f, 0x1.e67c2p+9f), eCoord(0x1.fd1a0ap+9f, 0x1.ddc30ap+9f)}},
                      {{eCoord(1016, 965), eCoord(1020, 965)}, {eCoord(1020, 960), eCoord(1016, 960)}}}),
    [](const ::testing::TestParamInfo<NearWallsCase> &info) { return std::string(info.param.name); });

namespace
{
// Walls of failing seeds of the kinds above, cut down to the fewest that
// still fail, with the move, path or face search that failed there: every
// wall must stay on its line, no face may fold or lie flat, every move and
// path must be told of every wall it crosses and every face search must
// find a face that holds its point.
struct ExactSceneCase
{
    const char *name;
    std::vector<StressLine> walls;
    std::vector<StressLine> moves;
    std::vector<StressPath> paths;
    std::vector<eCoord> points;
};

void PrintTo(const ExactSceneCase &c, std::ostream *os) { *os << c.name; }

// the walls after the rim at the arena's reach
std::vector<StressLine> Rimmed(std::vector<StressLine> walls)
{
    const float r = eGrid::MaxCoordinate;
    std::vector<StressLine> rimmed{{eCoord(-r, -r), eCoord(r, -r)},
                                   {eCoord(r, -r), eCoord(r, r)},
                                   {eCoord(r, r), eCoord(-r, r)},
                                   {eCoord(-r, r), eCoord(-r, -r)}};
    rimmed.insert(rimmed.end(), walls.begin(), walls.end());
    return rimmed;
}

using ExactScenes = StandaloneCases<ExactSceneCase>;
} // namespace

TEST_P(ExactScenes, HoldEveryCheck)
{
    const ExactSceneCase &c = GetParam();
    SeedFindings found = RunScene(c.walls, c.moves, c.paths, c.points);
    for (const auto &f : found.first)
        ADD_FAILURE() << f.first << ": " << f.second;
    // as the game sees them, in floats
    EXPECT_LE(found.worstOff, 0.01f) << "the walls lie off their lines";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExactScenes,
    ::testing::Values(
        // walls on lines 0.001 apart near (990, 1000) (a close parallel seed),
        // and a trail across them: the move is told of no piece of the last
        // wall
        ExactSceneCase{"CloseParallelAThousandthApart",
                       {{eCoord(0x1.f048b6p+9f, 0x1.f3c402p+9f), eCoord(0x1.eead96p+9f, 0x1.f3d37ep+9f)},
                        {eCoord(0x1.ede5ccp+9f, 0x1.f3db06p+9f), eCoord(0x1.f0e99ap+9f, 0x1.f3bdf4p+9f)},
                        {eCoord(0x1.eeb704p+9f, 0x1.f3d324p+9f), eCoord(0x1.f084f6p+9f, 0x1.f3c1bep+9f)}},
                       {{eCoord(0x1.0d906ep+10f, 0x1.f0e268p+9f), eCoord(0x1.e47554p+9f, 0x1.f48f98p+9f)}},
                       {},
                       {}},
        // walls on lines 1e-4 apart near (956, 1006), and a trail across them:
        // the move is told of no piece of the last wall
        ExactSceneCase{"CloseParallelATenThousandthApart",
                       {{eCoord(0x1.de462p+9f, 0x1.f7ecf4p+9f), eCoord(0x1.de4596p+9f, 0x1.ed7fd6p+9f)},
                        {eCoord(0x1.de45b8p+9f, 0x1.f00e3p+9f), eCoord(0x1.de4618p+9f, 0x1.f7389cp+9f)},
                        {eCoord(0x1.de463cp+9f, 0x1.f9fe06p+9f), eCoord(0x1.de45dcp+9f, 0x1.f2adbp+9f)}},
                       {{eCoord(0x1.de37eep+9f, 0x1.ca9ef4p+9f), eCoord(0x1.de4cdcp+9f, 0x1.064296p+10f)}},
                       {},
                       {}},
        // walls on lines 0.005 apart near (977, 1007), and a trail across them:
        // the move is told of no piece of the last wall
        ExactSceneCase{"CloseParallelFiveThousandthsApart",
                       {{eCoord(0x1.e8c15p+9f, 0x1.f7ff7ap+9f), eCoord(0x1.e89366p+9f, 0x1.f79a7cp+9f)},
                        {eCoord(0x1.eb1a54p+9f, 0x1.fd294cp+9f), eCoord(0x1.e40cdp+9f, 0x1.eda664p+9f)},
                        {eCoord(0x1.e98832p+9f, 0x1.f9b4e4p+9f), eCoord(0x1.e66054p+9f, 0x1.f2c41ep+9f)}},
                       {{eCoord(0x1.d18304p+9f, 0x1.fcc63cp+9f), eCoord(0x1.fb5d4cp+9f, 0x1.f3642ap+9f)}},
                       {},
                       {}},
        // four walls on one upright line within 1e-3 (a seed of walls
        // coincident within 100): laying the last folds a face
        ExactSceneCase{"NearlyCoincidentFold",
                       {{eCoord(-0x1.b7d9ap+4f, 0x1.5ea238p+5f), eCoord(-0x1.b7d9ap+4f, 0x1.079fe4p+4f)},
                        {eCoord(-0x1.b7d99ep+4f, 0x1.d59694p+3f), eCoord(-0x1.b7d9aap+4f, 0x1.086b74p+5f)},
                        {eCoord(-0x1.b7d9acp+4f, 0x1.1b772cp+5f), eCoord(-0x1.b7d264p+4f, 0x1.5217b8p+4f)},
                        {eCoord(-0x1.b7fa9p+4f, 0x1.049f92p+5f), eCoord(-0x1.b7d6a8p+4f, 0x1.db272ep+4f)}},
                       {},
                       {},
                       {}},
        // three walls on one line near (64900, 64970), inside the rim at the
        // reach: a face lies flat, and a move across the line is told of none
        // of them
        ExactSceneCase{"SharedLineNearACorner",
                       Rimmed({{eCoord(0x1.fb2abep+15f, 0x1.fb9324p+15f), eCoord(0x1.fae77p+15f, 0x1.fb9324p+15f)},
                               {eCoord(0x1.fad5ap+15f, 0x1.fb9324p+15f), eCoord(0x1.fb2cbcp+15f, 0x1.fb9324p+15f)},
                               {eCoord(0x1.fb2cf2p+15f, 0x1.fb9324p+15f), eCoord(0x1.fad32cp+15f, 0x1.fb9324p+15f)}}),
                       {{eCoord(0x1.fb706p+15f, 0x1.fb8676p+15f), eCoord(0x1.faec9cp+15f, 0x1.fb9e6cp+15f)}},
                       {},
                       {}},
        // three walls on one line near (50080, 49970), inside the rim: a short
        // move across the line is told of none of them
        ExactSceneCase{"SharedLineFurtherIn",
                       Rimmed({{eCoord(0x1.87424cp+15f, 0x1.865f04p+15f), eCoord(0x1.87336ep+15f, 0x1.865f04p+15f)},
                               {eCoord(0x1.87336ep+15f, 0x1.865f04p+15f), eCoord(0x1.87424cp+15f, 0x1.865f04p+15f)},
                               {eCoord(0x1.874796p+15f, 0x1.865f04p+15f), eCoord(0x1.872fbep+15f, 0x1.865f04p+15f)}}),
                       {{eCoord(0x1.874382p+15f, 0x1.8661aep+15f), eCoord(0x1.873dfap+15f, 0x1.865624p+15f)}},
                       {},
                       {}},
        // walls on one upright line near (64988, 64990) and one across, inside
        // the rim (a nearly collinear seed): a face lies flat, and a move along
        // x = 64987.6 across the line is told of nothing
        ExactSceneCase{"NearlyCollinearNearACorner",
                       Rimmed({{eCoord(0x1.fbb746p+15f, 0x1.fbc43p+15f), eCoord(0x1.fbb746p+15f, 0x1.fbc0c2p+15f)},
                               {eCoord(0x1.fb9aaep+15f, 0x1.fb8a62p+15f), eCoord(0x1.fb6aa4p+15f, 0x1.fb8a62p+15f)},
                               {eCoord(0x1.fbb746p+15f, 0x1.fbbfbep+15f), eCoord(0x1.fbb746p+15f, 0x1.fbbcc2p+15f)},
                               {eCoord(0x1.fbb746p+15f, 0x1.fbadacp+15f), eCoord(0x1.fbb746p+15f, 0x1.fba71cp+15f)},
                               {eCoord(0x1.fbb746p+15f, 0x1.fbbf82p+15f), eCoord(0x1.fbb746p+15f, 0x1.fbbbbap+15f)},
                               {eCoord(0x1.fbb746p+15f, 0x1.fbbd96p+15f), eCoord(0x1.fbb746p+15f, 0x1.fbb844p+15f)},
                               {eCoord(0x1.fbb746p+15f, 0x1.fbbf16p+15f), eCoord(0x1.fbb746p+15f, 0x1.fbbc48p+15f)}}),
                       {{eCoord(0x1.fbb794p+15f, 0x1.fbe394p+15f), eCoord(0x1.fbb6d4p+15f, 0x1.fb83ecp+15f)}},
                       {},
                       {}},
        // walls on lines a float step apart near (60010, -59998), inside the
        // rim: a move across them is told of no piece of one
        ExactSceneCase{"CloseParallelNearTheReach",
                       Rimmed({{eCoord(0x1.d48098p+15f, -0x1.d49e3cp+15f), eCoord(0x1.d48cacp+15f, -0x1.d4bfe4p+15f)},
                               {eCoord(0x1.d4e5bp+15f, -0x1.d4bb3p+15f), eCoord(0x1.d4cc96p+15f, -0x1.d4bb3p+15f)},
                               {eCoord(0x1.d4e18p+15f, -0x1.d4cc48p+15f), eCoord(0x1.d50fd8p+15f, -0x1.d4cc48p+15f)},
                               {eCoord(0x1.d4ee1p+15f, -0x1.d4bb32p+15f), eCoord(0x1.d4ab2p+15f, -0x1.d4bb32p+15f)},
                               {eCoord(0x1.d4e0bcp+15f, -0x1.d4cb42p+15f), eCoord(0x1.d4e032p+15f, -0x1.d4bb0cp+15f)},
                               {eCoord(0x1.d4e6dcp+15f, -0x1.d4bb3p+15f), eCoord(0x1.d4d7cap+15f, -0x1.d4bb3p+15f)},
                               {eCoord(0x1.d4f9ap+15f, -0x1.d4bb32p+15f), eCoord(0x1.d48db2p+15f, -0x1.d4bb32p+15f)}}),
                       {{eCoord(0x1.d43a82p+15f, -0x1.d4b9aap+15f), eCoord(0x1.d51e44p+15f, -0x1.d4bbc6p+15f)}},
                       {},
                       {}},
        // walls through a hub at (60000, -60000) at close angles, inside the
        // rim: a face folds, and a cycle heading north past the hub crosses a
        // wall it is not told of
        ExactSceneCase{"HubNearTheReach",
                       Rimmed({{eCoord(0x1.d4b804p+15f, -0x1.d4c75cp+15f), eCoord(0x1.d4b9cap+15f, -0x1.d4c8e6p+15f)},
                               {eCoord(0x1.d4d0d8p+15f, -0x1.d4b3e2p+15f), eCoord(0x1.d4902ap+15f, -0x1.d4e26cp+15f)},
                               {eCoord(0x1.d4a614p+15f, -0x1.d4d2e8p+15f), eCoord(0x1.d4c7ecp+15f, -0x1.d4ba38p+15f)},
                               {eCoord(0x1.d4c514p+15f, -0x1.d4bc66p+15f), eCoord(0x1.d4cp+15f, -0x1.d4cp+15f)}}),
                       {},
                       {{eCoord(0x1.d4c126p+15f, -0x1.d51a2ep+15f), eCoord(0x0p+0f, 0x1p+0f), 160}},
                       {}},
        // the rim and four walls near (60010, -59995): the face found under a
        // point beside them is a sliver to a far corner that does not hold it
        ExactSceneCase{"SliverNearTheReach",
                       Rimmed({{eCoord(0x1.d4d9d6p+15f, -0x1.d4bb3p+15f), eCoord(0x1.d4e5bp+15f, -0x1.d4bb3p+15f)},
                               {eCoord(0x1.d4e824p+15f, -0x1.d4bb32p+15f), eCoord(0x1.d4ee1p+15f, -0x1.d4bb32p+15f)},
                               {eCoord(0x1.d4e5a8p+15f, -0x1.d4a474p+15f), eCoord(0x1.d4d59p+15f, -0x1.d4d17ap+15f)},
                               {eCoord(0x1.d48b54p+15f, -0x1.d498fep+15f), eCoord(0x1.d481cap+15f, -0x1.d4cb08p+15f)}}),
                       {},
                       {},
                       {eCoord(0x1.d482ecp+15f, -0x1.d45276p+15f)}},
        // three walls within 1e-3 of one line near (17.6, 35) (a seed of walls
        // coincident within 100): a face folds, and a cycle heading north in steps
        // of half a unit crosses a wall it is not told of
        ExactSceneCase{"NearlyCoincidentPath",
                       {{eCoord(0x1.2ad71p+4f, 0x1.180ba6p+5f), eCoord(0x1.0c0d5cp+4f, 0x1.180ebcp+5f)},
                        {eCoord(0x1.160f96p+4f, 0x1.180dbep+5f), eCoord(0x1.1fc50ep+4f, 0x1.180cb2p+5f)},
                        {eCoord(0x1.1cb78ap+4f, 0x1.180cbap+5f), eCoord(0x1.19790ap+4f, 0x1.180d6p+5f)}},
                       {},
                       {{eCoord(0x1.197a88p+4f, -0x1.b119dp+2f), eCoord(0x0p+0f, 0x1p+0f), 242}},
                       {}},
        // six walls through the origin at angles within 5e-3 rad, three of them
        // within 1.5e-5 (a hub seed): a move through the hub is told of no piece
        // of the last
        ExactSceneCase{"ThroughOnePoint",
                       {{eCoord(-0x1.8ca23ap+4f, -0x1.079b7p+3f), eCoord(0x1.30b0cap+4f, 0x1.950064p+2f)},
                        {eCoord(-0x1.653ed8p+4f, -0x1.df9356p+2f), eCoord(0x1.63c4fcp+3f, 0x1.dd9818p+1f)},
                        {eCoord(0x1.c7757p+1f, 0x1.332ceep+0f), eCoord(-0x1.a70d0ep+4f, -0x1.1d5198p+3f)},
                        {eCoord(0x1.e822ecp+1f, 0x1.47a626p+0f), eCoord(0x0p+0f, 0x0p+0f)},
                        {eCoord(-0x1.04091ap+4f, -0x1.5d19c4p+2f), eCoord(0x1.a8e944p+3f, 0x1.1d3958p+2f)},
                        {eCoord(-0x1.0a8ee4p+4f, -0x1.66a174p+2f), eCoord(0x1.3b8f22p+3f, 0x1.a88eap+1f)}},
                       {{eCoord(0x1.cf9774p+4f, 0x1.280298p+5f), eCoord(-0x1.aa8582p+5f, -0x1.105876p+6f)}},
                       {},
                       {}},
        // ten walls on lines a ten-thousandth to a hundredth apart near
        // (49990, 50002), with trails across them (a seed of close parallel
        // walls across the reach): the last one ends 7e-8 beside the edge it
        // runs along, beyond the far edge of the sliver face next to it, and
        // splitting that edge at its end folded a face
        ExactSceneCase{"CloseParallelEndBeyondASliver",
                       {{eCoord(0x1.8681ecp+15f, 0x1.867dbep+15f), eCoord(0x1.864b6cp+15f, 0x1.867dbep+15f)},
                        {eCoord(0x1.868cfep+15f, 0x1.86a5fap+15f), eCoord(0x1.868c56p+15f, 0x1.86a576p+15f)},
                        {eCoord(0x1.8696a8p+15f, 0x1.86adaep+15f), eCoord(0x1.867a54p+15f, 0x1.86971cp+15f)},
                        {eCoord(0x1.867378p+15f, 0x1.869f7ep+15f), eCoord(0x1.8689a6p+15f, 0x1.869426p+15f)},
                        {eCoord(0x1.868c14p+15f, 0x1.86a54p+15f), eCoord(0x1.868d3p+15f, 0x1.86a622p+15f)},
                        {eCoord(0x1.868788p+15f, 0x1.869ebcp+15f), eCoord(0x1.8686e2p+15f, 0x1.86ac2ap+15f)},
                        {eCoord(0x1.868c3ep+15f, 0x1.86a562p+15f), eCoord(0x1.868d54p+15f, 0x1.86a63ep+15f)},
                        {eCoord(0x1.869992p+15f, 0x1.86bp+15f), eCoord(0x1.86817ap+15f, 0x1.869ccep+15f)},
                        {eCoord(0x1.8678dep+15f, 0x1.8695f2p+15f), eCoord(0x1.869414p+15f, 0x1.86abap+15f)},
                        {eCoord(0x1.8691d2p+15f, 0x1.86a9d4p+15f), eCoord(0x1.868b0cp+15f, 0x1.86a46ep+15f)}},
                       {},
                       {},
                       {}},
        // five walls through the origin and near it at close angles (a seed
        // of walls through one hub): the last one leaves a sliver through its
        // far edge, and the crossing there came back to the same sliver
        // without moving, until the stack ran out
        ExactSceneCase{"HubBeyondASliverAgain",
                       {{eCoord(0x1.b6c292p+4f, -0x1.53eeb2p+3f), eCoord(-0x1.da7ff4p+4f, 0x1.6f9f4p+3f)},
                        {eCoord(-0x1.eee64ep+3f, 0x1.82a584p+2f), eCoord(0x1.72afc8p+2f, -0x1.219a84p+1f)},
                        {eCoord(0x0p+0f, 0x0p+0f), eCoord(-0x1.5c298cp+4f, 0x1.1ae088p+3f)},
                        {eCoord(-0x1.a5263ep+3f, 0x1.47e606p+2f), eCoord(0x1.05e092p+4f, -0x1.97c8e8p+2f)},
                        {eCoord(-0x1.09d814p+4f, 0x1.affd4cp+2f), eCoord(0x0p+0f, 0x0p+0f)}},
                       {},
                       {},
                       {}},
        // seven walls over each other on the upright line x = 64928.78 and one
        // on another 25 units beside it (a seed of walls coincident within 100
        // near (64936, 64936)), inside the rim: the last is laid 0.11 off its
        // line
        ExactSceneCase{"NearlyCoincidentNearACorner",
                       Rimmed({{eCoord(0x1.fb419p+15f, 0x1.fb8ee2p+15f), eCoord(0x1.fb419p+15f, 0x1.fba29cp+15f)},
                               {eCoord(0x1.fb419p+15f, 0x1.fba44cp+15f), eCoord(0x1.fb419p+15f, 0x1.fbbbbep+15f)},
                               {eCoord(0x1.fb419p+15f, 0x1.fb9a76p+15f), eCoord(0x1.fb419p+15f, 0x1.fb9a3ap+15f)},
                               {eCoord(0x1.fb419p+15f, 0x1.fb9f4ap+15f), eCoord(0x1.fb419p+15f, 0x1.fb9796p+15f)},
                               {eCoord(0x1.fb419p+15f, 0x1.fb9a2ap+15f), eCoord(0x1.fb419p+15f, 0x1.fb9a8p+15f)},
                               {eCoord(0x1.fb419p+15f, 0x1.fb8c44p+15f), eCoord(0x1.fb419p+15f, 0x1.fba224p+15f)},
                               {eCoord(0x1.fb419p+15f, 0x1.fb9d12p+15f), eCoord(0x1.fb419p+15f, 0x1.fb9ccp+15f)},
                               {eCoord(0x1.fb104ap+15f, 0x1.fbac16p+15f), eCoord(0x1.fb104ap+15f, 0x1.fb75dcp+15f)}}),
                       {},
                       {},
                       {}},
        // a wall laid both ways and a third a float step beside it, on one
        // line near (1000, 1000) at 0.7 rad (a seed of close parallel walls):
        // the third shares the first two's points and finds no room on their
        // edge, and a move 0.02 rad off the line crosses that edge, units
        // along the line from where it crosses the third's own line
        ExactSceneCase{"ThirdWallBesideAWallLaidTwice",
                       {{eCoord(0x1.f1c05ap+9f, 0x1.01f5bcp+10f), eCoord(0x1.fa6da4p+9f, 0x1.fc8fd2p+9f)},
                        {eCoord(0x1.fa6da4p+9f, 0x1.fc8fd2p+9f), eCoord(0x1.f1c05ap+9f, 0x1.01f5bcp+10f)},
                        {eCoord(0x1.eec6dcp+9f, 0x1.03389ap+10f), eCoord(0x1.fe2dfep+9f, 0x1.f9617p+9f)}},
                       {{eCoord(0x1.d8e566p+9f, 0x1.0cd50ap+10f), eCoord(0x1.064c2ap+10f, 0x1.eccb7cp+9f)}},
                       {},
                       {}},
        // the same upright, a float step apart, with a move 0.003 rad off it
        ExactSceneCase{"ThirdWallBesideAnUprightLaidTwice",
                       {{eCoord(0x1.f31d28p+9f, 0x1.f4d61p+9f), eCoord(0x1.f31d28p+9f, 0x1.f49078p+9f)},
                        {eCoord(0x1.f31d28p+9f, 0x1.f49078p+9f), eCoord(0x1.f31d28p+9f, 0x1.f4d61p+9f)},
                        {eCoord(0x1.f31d26p+9f, 0x1.e9d408p+9f), eCoord(0x1.f31d26p+9f, 0x1.f94db8p+9f)}},
                       {{eCoord(0x1.f32ec4p+9f, 0x1.dc2eecp+9f), eCoord(0x1.f315e6p+9f, 0x1.fefdbcp+9f)}},
                       {},
                       {}},
        // the same on a line at 1.67 rad near (1027, 1040) (a seed of walls on
        // two lines with trails across), with a move 0.006 rad off it
        ExactSceneCase{"ThirdWallBesideASteepWallLaidTwice",
                       {{eCoord(0x1.0097c6p+10f, 0x1.040218p+10f), eCoord(0x1.00da3cp+10f, 0x1.01618ap+10f)},
                        {eCoord(0x1.00da3cp+10f, 0x1.01618ap+10f), eCoord(0x1.0097c6p+10f, 0x1.040218p+10f)},
                        {eCoord(0x1.00f00cp+10f, 0x1.0084c6p+10f), eCoord(0x1.0089f6p+10f, 0x1.048dfp+10f)}},
                       {{eCoord(0x1.00527ep+10f, 0x1.06f2b4p+10f), eCoord(0x1.011164p+10f, 0x1.fdb1fep+9f)}},
                       {},
                       {}},
        // four walls within 1e-5 of y = 33.88 (a seed of walls coincident
        // within 100): the last ends on an edge two of the others hold, and
        // a move 0.008 rad off the line crosses that edge a thousandth and
        // more along the line from where it crosses the last one's line
        ExactSceneCase{"CoincidentWallEndingOnAHeldEdge",
                       {{eCoord(0x1.96685p+5f, 0x1.0f0ef6p+5f), eCoord(0x1.38677cp+5f, 0x1.0f0ef6p+5f)},
                        {eCoord(0x1.77e8ecp+5f, 0x1.0f1172p+5f), eCoord(0x1.595844p+5f, 0x1.0f0ef6p+5f)},
                        {eCoord(0x1.4b8e26p+5f, 0x1.0f0ef6p+5f), eCoord(0x1.9d75d2p+5f, 0x1.0f0efep+5f)},
                        {eCoord(0x1.a8d7f8p+5f, 0x1.0f0ec2p+5f), eCoord(0x1.5141dcp+5f, 0x1.0f0ef6p+5f)}},
                       {{eCoord(0x1.6537ep+5f, 0x1.0ef60cp+5f), eCoord(0x1.a56ap+0f, 0x1.11c7fp+5f)}},
                       {},
                       {}},
        // seven walls through or near the origin at angles within 0.01 rad (a
        // seed of walls through one hub): two of them hold an edge the others
        // run along within a float step, and a move 0.001 rad off their lines
        // crosses that edge two units from where it crosses the last one's line
        ExactSceneCase{"HubWallsOnAHeldEdge",
                       {{eCoord(0x1.84a1eap+2f, -0x1.88f66ep+4f), eCoord(-0x1.274092p-1f, 0x1.2a8abcp+1f)},
                        {eCoord(-0x1.d13fcep+2f, 0x1.ebc33ap+4f), eCoord(0x1.41722ap-1f, -0x1.53c3aap+1f)},
                        {eCoord(-0x1.1fd61p+1f, 0x1.274d34p+3f), eCoord(0x1.fb4144p+1f, -0x1.0434a2p+4f)},
                        {eCoord(0x1.6f6724p+2f, -0x1.78c4c8p+4f), eCoord(-0x1.a51802p+2f, 0x1.afd40ap+4f)},
                        {eCoord(0x1.4125b6p+1f, -0x1.49556ep+3f), eCoord(0x0p+0f, 0x0p+0f)},
                        {eCoord(0x1.2bb13cp-2f, -0x1.92e916p+0f), eCoord(0x1.302cbep-1f, -0x1.7c8d4ap+0f)},
                        {eCoord(-0x1.91534cp+1f, 0x1.9b8e0cp+3f), eCoord(0x1.1c5518p+2f, -0x1.23946ep+4f)}},
                       {{eCoord(0x1.7cef5p+2f, -0x1.857802p+4f), eCoord(-0x1.0f5b7ep+3f, 0x1.1465cap+5f)}},
                       {},
                       {}},
        // walls through a hub near (-64936, -64936) at close angles, rings round
        // it and trails, inside the rim: a face folds, and the last wall is laid
        // 0.14 off its line
        ExactSceneCase{
            "HubNearACorner",
            Rimmed({{eCoord(-0x1.fb50ap+15f, -0x1.fb4d5ep+15f), eCoord(-0x1.fb5p+15f, -0x1.fb5p+15f)},
                    {eCoord(-0x1.fb545p+15f, -0x1.fb3d12p+15f), eCoord(-0x1.fb5p+15f, -0x1.fb5p+15f)},
                    {eCoord(-0x1.fb5c16p+15f, -0x1.fb1ae2p+15f), eCoord(-0x1.fb4eep+15f, -0x1.fb54f4p+15f)},
                    {eCoord(-0x1.fb5c3cp+15f, -0x1.fb19d8p+15f), eCoord(-0x1.fb495cp+15f, -0x1.fb6d68p+15f)},
                    {eCoord(-0x1.fb51b8p+15f, -0x1.fb4864p+15f), eCoord(-0x1.fb4968p+15f, -0x1.fb6d2cp+15f)},
                    {eCoord(-0x1.fb5p+15f, -0x1.fb5p+15f), eCoord(-0x1.fb5848p+15f, -0x1.fb2b9cp+15f)},
                    {eCoord(-0x1.fb5264p+15f, -0x1.fb4568p+15f), eCoord(-0x1.fb4e6ep+15f, -0x1.fb56fp+15f)},
                    {eCoord(-0x1.fb422p+15f, -0x1.fb8d66p+15f), eCoord(-0x1.fb5c68p+15f, -0x1.fb191ap+15f)},
                    {eCoord(-0x1.fb5706p+15f, -0x1.fb3124p+15f), eCoord(-0x1.fb4606p+15f, -0x1.fb7bd2p+15f)},
                    {eCoord(-0x1.fb5eacp+15f, -0x1.fb125ap+15f), eCoord(-0x1.fb4ca6p+15f, -0x1.fb5e1ap+15f)},
                    {eCoord(-0x1.fb4a2p+15f, -0x1.fb69d4p+15f), eCoord(-0x1.fb58fap+15f, -0x1.fb2892p+15f)},
                    {eCoord(-0x1.fb5a88p+15f, -0x1.fb1fap+15f), eCoord(-0x1.fb4e56p+15f, -0x1.fb57ap+15f)},
                    {eCoord(-0x1.fb527cp+15f, -0x1.fb44c4p+15f), eCoord(-0x1.fb4d68p+15f, -0x1.fb5bbcp+15f)},
                    {eCoord(-0x1.fb4d98p+15f, -0x1.fb5aa4p+15f), eCoord(-0x1.fb51f8p+15f, -0x1.fb4748p+15f)},
                    {eCoord(-0x1.fb4e94p+15f, -0x1.fb5e84p+15f), eCoord(-0x1.fb4adep+15f, -0x1.fb5da8p+15f)},
                    {eCoord(-0x1.fb434ap+15f, -0x1.fb8856p+15f), eCoord(-0x1.fb54eap+15f, -0x1.fb3a34p+15f)},
                    {eCoord(-0x1.fb427p+15f, -0x1.fb8b9ep+15f), eCoord(-0x1.fb54aep+15f, -0x1.fb3b6ep+15f)}}),
            {},
            {},
            {}},
        // walls along one line near (59250, 42515) (a collinear seed near the
        // reach): the last leaves its start at 0.0007 rad from an edge that
        // passes 6e-8 from that start, and the face beyond the edge is a
        // sliver thinner than a rounding, so no point the line's rounding
        // reaches lies inside it; the split folded a face, and the next
        // crossing fell on the very same point, leaving a flat face
        ExactSceneCase{"CrossingIntoASliverBesideItsStart",
                       {
                        {eCoord(0x1.cf828p+15f, 0x1.4bfc6ap+15f), eCoord(0x1.cfab4ep+15f, 0x1.4bfc6ap+15f)},
                        {eCoord(0x1.cee21ep+15f, 0x1.4c28e4p+15f), eCoord(0x1.ceedb8p+15f, 0x1.4c21eep+15f)},
                        {eCoord(0x1.cedeb6p+15f, 0x1.4c2afp+15f), eCoord(0x1.ceefb8p+15f, 0x1.4c20bap+15f)},
                        {eCoord(0x1.cedcc6p+15f, 0x1.4c2c1ap+15f), eCoord(0x1.cee804p+15f, 0x1.4c255ap+15f)},
                        {eCoord(0x1.cee7dep+15f, 0x1.4c257p+15f), eCoord(0x1.ceda52p+15f, 0x1.4c2d94p+15f)},
                        {eCoord(0x1.cedeb6p+15f, 0x1.4c2afp+15f), eCoord(0x1.cee776p+15f, 0x1.4c25bp+15f)},
                        {eCoord(0x1.cee1fp+15f, 0x1.4c29p+15f), eCoord(0x1.cee39cp+15f, 0x1.4c28p+15f)},
                        {eCoord(0x1.cee13ep+15f, 0x1.4c296cp+15f), eCoord(0x1.cee352p+15f, 0x1.4c282cp+15f)},
                        {eCoord(0x1.cee776p+15f, 0x1.4c25bp+15f), eCoord(0x1.cedeb6p+15f, 0x1.4c2afp+15f)},
                        {eCoord(0x1.cef3d6p+15f, 0x1.4c1e42p+15f), eCoord(0x1.cedc48p+15f, 0x1.4c2c66p+15f)},
                        {eCoord(0x1.cee776p+15f, 0x1.4c25bp+15f), eCoord(0x1.cee496p+15f, 0x1.4c2768p+15f)},
                        {eCoord(0x1.ceefb8p+15f, 0x1.4c20bap+15f), eCoord(0x1.cee266p+15f, 0x1.4c28bap+15f)},
                        {eCoord(0x1.cee532p+15f, 0x1.4c270cp+15f), eCoord(0x1.cee804p+15f, 0x1.4c255ap+15f)},
                        {eCoord(0x1.cee636p+15f, 0x1.4c267p+15f), eCoord(0x1.cee27p+15f, 0x1.4c28b4p+15f)},
                        {eCoord(0x1.cee62cp+15f, 0x1.4c2676p+15f), eCoord(0x1.cee79ep+15f, 0x1.4c2596p+15f)},
                        {eCoord(0x1.ced7cep+15f, 0x1.4c2f16p+15f), eCoord(0x1.cee51ep+15f, 0x1.4c2718p+15f)},
                        {eCoord(0x1.ceee7ap+15f, 0x1.4c217ap+15f), eCoord(0x1.cee13p+15f, 0x1.4c2974p+15f)},
                        {eCoord(0x1.cee15cp+15f, 0x1.4c295ap+15f), eCoord(0x1.cee8aep+15f, 0x1.4c24f4p+15f)}},
                       {},
                       {},
                       {}},
        // walls through the origin at close angles (a seed of walls through one
        // hub): the last, laid towards the hub, crosses an edge among points on
        // its own line where the far point lies behind the crossing, and took the
        // face beyond it for the way on, inserting the hub into a face that does
        // not hold it
        ExactSceneCase{"HubCrossingLeavesTheFarPointBehind",
                       {{eCoord(-0x1.00009ap-1f, 0x1.41ea04p-2f), eCoord(-0x1.26d5b6p-1f, -0x1.0cd422p-3f)},
                        {eCoord(0x1.00009ap-1f, -0x1.41ea04p-2f), eCoord(0x1.26d5b6p-1f, 0x1.0cd422p-3f)},
                        {eCoord(-0x1.3be9b6p+1f, 0x1.2d6da6p-1f), eCoord(0x1.e850dap+3f, -0x1.d1ed32p+1f)},
                        {eCoord(0x1.85ffe2p+2f, -0x1.74e23cp+0f), eCoord(-0x1.98f28cp+4f, 0x1.870004p+2f)},
                        {eCoord(0x0p+0f, 0x0p+0f), eCoord(0x1.bfdfaep+4f, -0x1.abe8d2p+2f)},
                        {eCoord(-0x1.276a72p+4f, 0x1.198d6p+2f), eCoord(0x1.dd8566p+4f, -0x1.c71c8cp+2f)},
                        {eCoord(0x1.b35cfep+4f, -0x1.a05942p+2f), eCoord(-0x1.9c4592p+4f, 0x1.8a4404p+2f)},
                        {eCoord(0x1.ecfabp+4f, -0x1.d87aep+2f), eCoord(0x0p+0f, 0x0p+0f)},
                        {eCoord(0x1.3b1abap+2f, -0x1.2d4c6ap+0f), eCoord(0x0p+0f, 0x0p+0f)},
                        {eCoord(0x1.a8ffbep+3f, -0x1.96763ap+1f), eCoord(0x0p+0f, 0x0p+0f)},
                        {eCoord(-0x1.176b74p+2f, 0x1.0e9b2p+0f), eCoord(0x1.dab01p+4f, -0x1.cbb6f2p+2f)},
                        {eCoord(0x1.ef38ep+4f, -0x1.dcff2ep+2f), eCoord(0x0p+0f, 0x0p+0f)},
                        {eCoord(0x1.1512dcp+4f, -0x1.090b1p+2f), eCoord(0x0p+0f, 0x0p+0f)},
                        {eCoord(0x1.ae021cp+4f, -0x1.9e79a6p+2f), eCoord(0x0p+0f, 0x0p+0f)},
                        {eCoord(0x1.4d872ap+0f, -0x1.3f2478p-2f), eCoord(0x0p+0f, 0x0p+0f)},
                        {eCoord(0x1.2b438cp+3f, -0x1.1e2682p+1f), eCoord(0x0p+0f, 0x0p+0f)},
                        {eCoord(0x1.8341c2p+4f, -0x1.75452p+2f), eCoord(0x0p+0f, 0x0p+0f)}},
                       {},
                       {},
                       {}},
        // walls within a float step of y = 50014 near (50010, 50014) (a seed of walls
        // coincident within 100 across the reach): the last starts on a point
        // within a merge of another across the edge its target lies on, and the
        // line was handed between the two until it gave up, laying its wall
        // nowhere, and a cycle's path across it was told of nothing
        ExactSceneCase{"CoincidentMergingPointsAcrossTheTarget",
                       {{eCoord(0x1.86b9ccp+15f, 0x1.86bbfcp+15f), eCoord(0x1.8683eap+15f, 0x1.86bbfcp+15f)},
                        {eCoord(0x1.8694e6p+15f, 0x1.86bbfep+15f), eCoord(0x1.86b478p+15f, 0x1.86bbf8p+15f)},
                        {eCoord(0x1.86b9dp+15f, 0x1.86a866p+15f), eCoord(0x1.86b9ccp+15f, 0x1.86a85ep+15f)},
                        {eCoord(0x1.86abap+15f, 0x1.86bbfap+15f), eCoord(0x1.86ae16p+15f, 0x1.86bbfap+15f)},
                        {eCoord(0x1.86acb4p+15f, 0x1.86bbfap+15f), eCoord(0x1.86ab72p+15f, 0x1.86bbfcp+15f)},
                        {eCoord(0x1.86604ep+15f, 0x1.86fa5p+15f), eCoord(0x1.86604ep+15f, 0x1.871684p+15f)},
                        {eCoord(0x1.86b6dap+15f, 0x1.86bbfcp+15f), eCoord(0x1.86b8a4p+15f, 0x1.86bbfcp+15f)},
                        {eCoord(0x1.86604ep+15f, 0x1.8701p+15f), eCoord(0x1.86604ep+15f, 0x1.8700f6p+15f)},
                        {eCoord(0x1.86b4b8p+15f, 0x1.86b868p+15f), eCoord(0x1.86b4b8p+15f, 0x1.86d8f8p+15f)},
                        {eCoord(0x1.8683eap+15f, 0x1.86b3d4p+15f), eCoord(0x1.8683eap+15f, 0x1.86967cp+15f)},
                        {eCoord(0x1.86604cp+15f, 0x1.87024cp+15f), eCoord(0x1.86604cp+15f, 0x1.87022cp+15f)},
                        {eCoord(0x1.866b1ep+15f, 0x1.872308p+15f), eCoord(0x1.8645a2p+15f, 0x1.872308p+15f)},
                        {eCoord(0x1.86ec52p+15f, 0x1.8751f8p+15f), eCoord(0x1.86ec52p+15f, 0x1.872d52p+15f)},
                        {eCoord(0x1.86b69cp+15f, 0x1.86bbfcp+15f), eCoord(0x1.8687bap+15f, 0x1.86bbfcp+15f)}},
                       {},
                       {{eCoord(0x1.86c9b4p+15f, 0x1.86def2p+15f), eCoord(-0x1.afe562p-1f, -0x1.12f8f2p-1f), 110}},
                       {}},
        // eight walls on lines of slope 2 near (64921, -64962), within a few float
        // steps of each other (a seed of shared lines across the reach): the last
        // leaves a point a rounding from the edge ahead, whose points lie on one
        // line with it and 4e-4 from its own line, so that no split of that edge
        // holds the faces round it; the split left a flat face
        ExactSceneCase{"SharedLineCrossedBesideItsPoints",
                       {{eCoord(0x1.fb328p+15f, -0x1.fb8306p+15f), eCoord(0x1.fb31e2p+15f, -0x1.fb8452p+15f)},
                        {eCoord(0x1.fb324cp+15f, -0x1.fb8374p+15f), eCoord(0x1.fb3212p+15f, -0x1.fb83ecp+15f)},
                        {eCoord(0x1.fb327ep+15f, -0x1.fb830cp+15f), eCoord(0x1.fb323p+15f, -0x1.fb83bp+15f)},
                        {eCoord(0x1.fb322p+15f, -0x1.fb83cep+15f), eCoord(0x1.fb323cp+15f, -0x1.fb8396p+15f)},
                        {eCoord(0x1.fb323ap+15f, -0x1.fb839ap+15f), eCoord(0x1.fb321cp+15f, -0x1.fb83d8p+15f)},
                        {eCoord(0x1.fb3246p+15f, -0x1.fb838p+15f), eCoord(0x1.fb3212p+15f, -0x1.fb83eep+15f)},
                        {eCoord(0x1.fb322ap+15f, -0x1.fb83bcp+15f), eCoord(0x1.fb323p+15f, -0x1.fb83aep+15f)},
                        {eCoord(0x1.fb3228p+15f, -0x1.fb83cp+15f), eCoord(0x1.fb323p+15f, -0x1.fb83aep+15f)}},
                       {},
                       {},
                       {}},
        // nine walls within 1e-2 of y = -64993.46 near x = 64883.7 and an
        // upright from that line (a seed of walls coincident within 100
        // across the reach), inside the rim: a
        // crossing's far face is a needle a trillionth wide along the edge
        // crossed, no point near the crossing holds the faces round it, and
        // the split there left a fold and then a flat face
        ExactSceneCase{"CrossingIntoANeedle",
                       Rimmed({{eCoord(0x1.fae754p+15f, -0x1.fbc2ecp+15f), eCoord(0x1.fae78p+15f, -0x1.fbc2ecp+15f)},
                               {eCoord(0x1.fae22ap+15f, -0x1.fbc2ecp+15f), eCoord(0x1.faecdep+15f, -0x1.fbc2eep+15f)},
                               {eCoord(0x1.fae756p+15f, -0x1.fbc2ecp+15f), eCoord(0x1.fae778p+15f, -0x1.fbc2ecp+15f)},
                               {eCoord(0x1.faed14p+15f, -0x1.fbc2ecp+15f), eCoord(0x1.faed14p+15f, -0x1.fbd12cp+15f)},
                               {eCoord(0x1.fae874p+15f, -0x1.fbc2ecp+15f), eCoord(0x1.fae738p+15f, -0x1.fbc2eep+15f)},
                               {eCoord(0x1.fae766p+15f, -0x1.fbc2ecp+15f), eCoord(0x1.fae772p+15f, -0x1.fbc2fp+15f)},
                               {eCoord(0x1.fae774p+15f, -0x1.fbc2fp+15f), eCoord(0x1.fae76ap+15f, -0x1.fbc2eep+15f)},
                               {eCoord(0x1.fae76cp+15f, -0x1.fbc2eep+15f), eCoord(0x1.fae76ep+15f, -0x1.fbc2eep+15f)},
                               {eCoord(0x1.fae76ep+15f, -0x1.fbc2ecp+15f), eCoord(0x1.fae768p+15f, -0x1.fbc2eep+15f)},
                               {eCoord(0x1.fae76ap+15f, -0x1.fbc2ecp+15f), eCoord(0x1.fae752p+15f, -0x1.fbc2eep+15f)}}),
                       {},
                       {},
                       {}},
        // nine walls within 1e-3 of a line of slope 4 near (64931, 64962)
        // and the rim's top beyond them (a seed of parallel walls with
        // trails across, across the reach): a crossing's far face is a
        // needle a trillionth wide whose long edge is the edge crossed
        // itself, no point near the crossing holds the faces round it and
        // the needle's ends lie beyond any reach behind K; the split there
        // left a flat face
        ExactSceneCase{"CrossingAlongANeedlesLongEdge",
                       {{eCoord(0x1p+16f, 0x1p+16f), eCoord(-0x1p+16f, 0x1p+16f)},
                        {eCoord(0x1.fb455ap+15f, 0x1.fb814p+15f), eCoord(0x1.fb466ep+15f, 0x1.fb85b2p+15f)},
                        {eCoord(0x1.fb4622p+15f, 0x1.fb847ap+15f), eCoord(0x1.fb45cap+15f, 0x1.fb830cp+15f)},
                        {eCoord(0x1.fb4602p+15f, 0x1.fb83f4p+15f), eCoord(0x1.fb45dap+15f, 0x1.fb8352p+15f)},
                        {eCoord(0x1.fb45f6p+15f, 0x1.fb83cp+15f), eCoord(0x1.fb461cp+15f, 0x1.fb845cp+15f)},
                        {eCoord(0x1.fb463ap+15f, 0x1.fb84dep+15f), eCoord(0x1.fb45d4p+15f, 0x1.fb8338p+15f)},
                        {eCoord(0x1.fb5efap+15f, 0x1.fb797ap+15f), eCoord(0x1.fb2f8ep+15f, 0x1.fba736p+15f)},
                        {eCoord(0x1.fb4d7ap+15f, 0x1.fba2bp+15f), eCoord(0x1.fb45d4p+15f, 0x1.fb8338p+15f)},
                        {eCoord(0x1.fb45f2p+15f, 0x1.fb83bp+15f), eCoord(0x1.fb45ep+15f, 0x1.fb836cp+15f)},
                        {eCoord(0x1.fb4606p+15f, 0x1.fb8406p+15f), eCoord(0x1.fb45d8p+15f, 0x1.fb8344p+15f)}},
                       {},
                       {},
                       {}},
        // twenty walls within a few thousandths of one line near
        // (49950, 50001) and one across them (a seed of parallel walls
        // with trails across, across the reach): the last wall's final
        // crossing lands where its target lies exactly on an edge from the
        // crossing, and the face the crossing chose reads only its other
        // side; inserting the target inside that face left it flat
        ExactSceneCase{"TargetOnTheEdgeFromACrossing",
                       {{eCoord(0x1.862edcp+15f, 0x1.869046p+15f), eCoord(0x1.86286cp+15f, 0x1.86b0acp+15f)},
                        {eCoord(0x1.863f5ap+15f, 0x1.86a31ap+15f), eCoord(0x1.863ea4p+15f, 0x1.86a2eep+15f)},
                        {eCoord(0x1.863bf6p+15f, 0x1.86a246p+15f), eCoord(0x1.863e0ap+15f, 0x1.86a2c8p+15f)},
                        {eCoord(0x1.863d96p+15f, 0x1.86a2acp+15f), eCoord(0x1.863ca2p+15f, 0x1.86a27p+15f)},
                        {eCoord(0x1.863d7cp+15f, 0x1.86a2a4p+15f), eCoord(0x1.863d02p+15f, 0x1.86a286p+15f)},
                        {eCoord(0x1.863b7ap+15f, 0x1.86a226p+15f), eCoord(0x1.863cf8p+15f, 0x1.86a284p+15f)},
                        {eCoord(0x1.863d94p+15f, 0x1.86a2aap+15f), eCoord(0x1.863d5ep+15f, 0x1.86a29ep+15f)},
                        {eCoord(0x1.863ccap+15f, 0x1.86a27ap+15f), eCoord(0x1.863e58p+15f, 0x1.86a2dap+15f)},
                        {eCoord(0x1.863d82p+15f, 0x1.86a2a6p+15f), eCoord(0x1.863c32p+15f, 0x1.86a254p+15f)},
                        {eCoord(0x1.863f68p+15f, 0x1.86a31ep+15f), eCoord(0x1.863bcp+15f, 0x1.86a238p+15f)},
                        {eCoord(0x1.863e2ep+15f, 0x1.86a2dp+15f), eCoord(0x1.863d1p+15f, 0x1.86a28ap+15f)},
                        {eCoord(0x1.863d52p+15f, 0x1.86a29ap+15f), eCoord(0x1.863e46p+15f, 0x1.86a2d6p+15f)},
                        {eCoord(0x1.863d68p+15f, 0x1.86a2ap+15f), eCoord(0x1.863eaep+15f, 0x1.86a2fp+15f)},
                        {eCoord(0x1.863fb2p+15f, 0x1.86a33p+15f), eCoord(0x1.85f4ap+15f, 0x1.8690c2p+15f)},
                        {eCoord(0x1.863d96p+15f, 0x1.86a2acp+15f), eCoord(0x1.863c54p+15f, 0x1.86a25cp+15f)},
                        {eCoord(0x1.863cfp+15f, 0x1.86a282p+15f), eCoord(0x1.863d64p+15f, 0x1.86a2ap+15f)},
                        {eCoord(0x1.863e42p+15f, 0x1.86a2d6p+15f), eCoord(0x1.863c8ap+15f, 0x1.86a26ap+15f)},
                        {eCoord(0x1.863d96p+15f, 0x1.86a2acp+15f), eCoord(0x1.863ce6p+15f, 0x1.86a28p+15f)},
                        {eCoord(0x1.863d0ep+15f, 0x1.86a28ap+15f), eCoord(0x1.863daap+15f, 0x1.86a2bp+15f)},
                        {eCoord(0x1.863cdep+15f, 0x1.86a27ep+15f), eCoord(0x1.863d4cp+15f, 0x1.86a29ap+15f)},
                        {eCoord(0x1.8639d2p+15f, 0x1.86a1bep+15f), eCoord(0x1.863d16p+15f, 0x1.86a28cp+15f)}},
                       {},
                       {},
                       {}},
        // five walls within 0.004 of y = -64893.245 (a seed of walls
        // coincident within 100 across the reach), inside the rim: the last
        // finds no room on an edge two others hold and ends its pieces at
        // that edge's end, bent 0.002 off its line; a path at 0.03 rad
        // steps across that edge just past its end, while the straight line
        // from the path's start to its end (its steps rounded to floats 0.004
        // apart) passes the end on the other side and crosses the last
        // line a tenth of a unit further along
        ExactSceneCase{"PathPastTheEndOfAHeldEdge",
                       Rimmed({{eCoord(0x1.fb45f6p+15f, -0x1.fafa7ep+15f), eCoord(0x1.fb7d3cp+15f, -0x1.fafa7ep+15f)},
                               {eCoord(0x1.fb566p+15f, -0x1.fafa7cp+15f), eCoord(0x1.fb6032p+15f, -0x1.fafa7ep+15f)},
                               {eCoord(0x1.fb56ap+15f, -0x1.fafa7cp+15f), eCoord(0x1.fb5cc4p+15f, -0x1.fafa8p+15f)},
                               {eCoord(0x1.fb6162p+15f, -0x1.fafa7ep+15f), eCoord(0x1.fb5414p+15f, -0x1.fafa7cp+15f)},
                               {eCoord(0x1.fb60dcp+15f, -0x1.fafa7ep+15f), eCoord(0x1.fb53b6p+15f, -0x1.fafa7cp+15f)}}),
                       {},
                       {{eCoord(0x1.faf98ep+15f, -0x1.faf72ep+15f), eCoord(0x1.ffb24p-1f, -0x1.1a1db2p-5f), 151}},
                       {}},
        // two walls a float step apart near (-17764, -22639) and one across
        // them that passes the start of the upper a thousandth from where
        // it crosses the lower (a seed of walls far out): that start merges
        // with the crossing, and the wall across went on from the start
        // alone, leaving an opening two thousandths wide between them; a
        // path along the lower wall's line passed through it
        ExactSceneCase{"OpeningWhereACrossingMergesWithAPoint",
                       {{eCoord(-0x1.159882p+14f, -0x1.61bc8ep+14f), eCoord(-0x1.15743p+14f, -0x1.61bc8ep+14f)},
                        {eCoord(-0x1.158fe8p+14f, -0x1.61bc8cp+14f), eCoord(-0x1.158444p+14f, -0x1.61bc8cp+14f)},
                        {eCoord(-0x1.15a866p+14f, -0x1.621416p+14f), eCoord(-0x1.157abep+14f, -0x1.6170e6p+14f)}},
                       {},
                       {{eCoord(-0x1.1426ep+14f, -0x1.61bc8ep+14f), eCoord(-1, 0), 242}},
                       {}},
        // walls through a hub at (64936, -64936) at close angles and across
        // them (a seed of hubs and rings across the reach): a crossing was
        // taken for a point 0.0077 off two walls through the hub, within
        // twice the merge reach where laid, but 0.0101 off once the point
        // is rounded to floats as the game sees it
        ExactSceneCase{"CrossingTakenForAPointThatRoundsFarOff",
                       {{eCoord(0x1p+16f, -0x1p+16f), eCoord(0x1p+16f, 0x1p+16f)},
                        {eCoord(0x1.fb4cc4p+15f, -0x1.fb5408p+15f), eCoord(0x1.fb761ap+15f, -0x1.fb2094p+15f)},
                        {eCoord(0x1.fb4d44p+15f, -0x1.fb537p+15f), eCoord(0x1.fb5p+15f, -0x1.fb5p+15f)},
                        {eCoord(0x1.fb5p+15f, -0x1.fb5p+15f), eCoord(0x1.fb2ecp+15f, -0x1.fb7a1cp+15f)},
                        {eCoord(0x1.fb49b8p+15f, -0x1.fb57fep+15f), eCoord(0x1.fb5p+15f, -0x1.fb5p+15f)},
                        {eCoord(0x1.fb7874p+15f, -0x1.fb5304p+15f), eCoord(0x1.fb49dcp+15f, -0x1.fb5304p+15f)},
                        {eCoord(0x1.fb4e1ap+15f, -0x1.fb51d6p+15f), eCoord(0x1.fb4e86p+15f, -0x1.fb5232p+15f)}},
                       {},
                       {},
                       {}},
        // eleven walls within a few thousandths of one line near
        // (33922, 33554) (a seed of collinear walls near the reach) and a
        // path along them: a step starts exactly on a wall's end where other
        // walls meet, in a face that lies wholly beside the line, and the
        // walk circled the faces round a point beside the start until it
        // gave up; the next step then crossed a wall untold
        ExactSceneCase{"PathStepFromACornerWhereWallsMeet",
                       {{eCoord(0x1.090396p+15f, 0x1.0625cp+15f), eCoord(0x1.0905ap+15f, 0x1.06234ap+15f)},
                        {eCoord(0x1.090b14p+15f, 0x1.061cbap+15f), eCoord(0x1.090396p+15f, 0x1.0625cp+15f)},
                        {eCoord(0x1.09059p+15f, 0x1.06236p+15f), eCoord(0x1.09048ap+15f, 0x1.062498p+15f)},
                        {eCoord(0x1.09049ep+15f, 0x1.062482p+15f), eCoord(0x1.090396p+15f, 0x1.0625cp+15f)},
                        {eCoord(0x1.092758p+15f, 0x1.064754p+15f), eCoord(0x1.092758p+15f, 0x1.060cf8p+15f)},
                        {eCoord(0x1.0902ap+15f, 0x1.0626e6p+15f), eCoord(0x1.09055ep+15f, 0x1.06239ap+15f)},
                        {eCoord(0x1.090396p+15f, 0x1.0625cp+15f), eCoord(0x1.0905ap+15f, 0x1.06234ap+15f)},
                        {eCoord(0x1.090404p+15f, 0x1.06253ap+15f), eCoord(0x1.09053ap+15f, 0x1.0623c4p+15f)},
                        {eCoord(0x1.09016p+15f, 0x1.062868p+15f), eCoord(0x1.0906aep+15f, 0x1.062206p+15f)},
                        {eCoord(0x1.0903ecp+15f, 0x1.062556p+15f), eCoord(0x1.0905d2p+15f, 0x1.06231p+15f)},
                        {eCoord(0x1.090668p+15f, 0x1.06225cp+15f), eCoord(0x1.09035ap+15f, 0x1.062606p+15f)}},
                       {},
                       {{eCoord(0x1.096a2ep+15f, 0x1.05aadap+15f), eCoord(-0x1.482012p-1f, 0x1.890964p-1f), 213}},
                       {}}),
    [](const ::testing::TestParamInfo<ExactSceneCase> &info) { return std::string(info.param.name); });

