// Driving directions (evenly spaced and explicit lists, turning, nearest
// direction) and the axis-aligned rectangle.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "eAxis.h"
#include "eGrid.h"
#include "eRectangle.h"
#include "tConsole.h"

namespace
{
// Remembers every console line printed while it exists.
class ConsoleLines : public tConsoleFilter
{
public:
    std::vector<std::string> lines;

protected:
    // Keeps a copy of the text, so the lines can be examined after the console has moved on.
    void DoFilterLine(tString &line) override { lines.push_back(line.c_str()); }
};

void ExpectDefaultFour(const eAxis &axis)
{
    // A failed ASSERT leaves only this helper, not the calling test, but it does so before
    // directions are compared under a wrong count.
    ASSERT_EQ(axis.WindingNumber(), 4);
    // The comparison is exact on purpose: a direction computed by sine and cosine and left
    // unsnapped would show a tiny remainder where 0 is expected.
    const eCoord expected[4] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(axis.GetDirection(i).x, expected[i].x) << i;
        EXPECT_EQ(axis.GetDirection(i).y, expected[i].y) << i;
    }
}
} // namespace

TEST(AxisWinding, FourByDefaultSnappedExactly)
{
    eAxis axis;
    ExpectDefaultFour(axis);
}

TEST(AxisWinding, InvalidCountsAndMissingListsMeanFour)
{
    const eCoord dirs[2] = {{1, 0}, {0, 1}};
    // c and d start with seven directions, so finding four afterwards shows that the failed Init
    // replaced the earlier winding rather than keeping it.
    eAxis a(0), b(-3), c(7), d(7);
    c.Init(0, dirs, true);
    d.Init(5, nullptr, true);
    ExpectDefaultFour(a);
    ExpectDefaultFour(b);
    ExpectDefaultFour(c);
    ExpectDefaultFour(d);

    // more directions than an arena may have: warned about
    ConsoleLines console;
    eAxis most(eAxis::MaxWindingNumber), tooMany(eAxis::MaxWindingNumber + 1), huge(1000000000);
    EXPECT_EQ(most.WindingNumber(), eAxis::MaxWindingNumber);
    ExpectDefaultFour(tooMany);
    ExpectDefaultFour(huge);
    // Every direction in this list is usable, so its length, one above the limit, is the only
    // reason to refuse it.
    std::vector<eCoord> const list(eAxis::MaxWindingNumber + 1, eCoord(1, 0));
    most.Init(static_cast<int>(list.size()), list.data(), true);
    ExpectDefaultFour(most);
    // One warning each for tooMany, huge and the oversized list; the axis with exactly the maximum
    // prints none.
    EXPECT_EQ(console.lines.size(), 3u);
}

TEST(AxisWinding, EvenlySpacedRunClockwiseEndingAtPlusX)
{
    eAxis axis(6);
    ASSERT_EQ(axis.WindingNumber(), 6);
    EXPECT_EQ(axis.GetDirection(5).x, 1);
    EXPECT_EQ(axis.GetDirection(5).y, 0);
    // index 4 lies 60 degrees clockwise of index 5
    EXPECT_NEAR(axis.GetDirection(4).x, 0.5f, 1e-6);
    // With y pointing up, index 4 lies at 60 degrees, (0.5, 0.866), and index 5 at 0 degrees, so a
    // rising index turns clockwise.
    EXPECT_NEAR(axis.GetDirection(4).y, std::sqrt(3.f) / 2, 1e-6);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(axis.GetDirection(i).NormSquared(), 1, 1e-6);
}

TEST(AxisWinding, ExplicitListsAreNormalisedOnRequestAndSnapped)
{
    // Normalising divides (3, 4) by its length 5, giving (0.6, 0.8), and (0, -2) by 2. In the
    // third entry x becomes 2e-9, small enough to be snapped to 0.
    const eCoord dirs[3] = {{3, 4}, {0, -2}, {1e-8f, 5}};
    eAxis normalised, raw;
    normalised.Init(3, dirs, true);
    raw.Init(3, dirs, false);
    EXPECT_FLOAT_EQ(normalised.GetDirection(0).x, 0.6f);
    EXPECT_FLOAT_EQ(normalised.GetDirection(0).y, 0.8f);
    EXPECT_EQ(normalised.GetDirection(1).y, -1);
    EXPECT_EQ(normalised.GetDirection(2).x, 0); // snapped
    EXPECT_EQ(raw.GetDirection(0).x, 3);
    EXPECT_EQ(raw.GetDirection(1).y, -2);
}

TEST(AxisWinding, UnusableDirectionsFallBackToFourWithAWarning)
{
    const float nan = std::nanf("");
    // Each list holds one bad direction, a zero, a NaN or an infinity, beside good ones: a single
    // bad entry rejects the whole list.
    const std::vector<std::vector<eCoord>> lists = {
        {{1, 0}, {0, 0}, {0, 1}},
        {{1, 0}, {nan, 1}},
        {{INFINITY, 0}, {0, 1}},
    };
    // with or without normalising: a cycle cannot drive a zero direction
    for (bool normalise : {true, false})
        for (const auto &list : lists)
        {
            ConsoleLines console;
            eAxis axis(6);
            axis.Init(static_cast<int>(list.size()), list.data(), normalise);
            ExpectDefaultFour(axis);
            EXPECT_FALSE(console.lines.empty());
        }
}

TEST(AxisWinding, DirectionsKeptAsGivenAreBoundedInLength)
{
    // kept as given, a direction must be 0.1 to 10 long; normalised, any
    // finite length above zero will do
    struct
    {
        // (6, 8) is exactly 10 long and so sits on the upper bound. (1e-30, 0) is refused even for
        // normalising: its squared length, 1e-60, is too small for a float and becomes zero.
        eCoord direction;
        bool raw, normalised;
    } const cases[] = {
        {{0, 10}, true, true},     {{0.1f, 0}, true, true},  {{6, 8}, true, true},
        {{0, 10.01f}, false, true}, {{0.099f, 0}, false, true}, {{1e6f, 0}, false, true},
        {{1e-30f, 0}, false, false}, {{0, 0}, false, false},
    };
    for (auto const &c : cases)
        for (bool normalise : {false, true})
        {
            bool const usable = normalise ? c.normalised : c.raw;
            EXPECT_EQ(eAxis::UsableDirection(c.direction, normalise), usable)
                << c.direction.x << "," << c.direction.y << " " << normalise;
            ConsoleLines console;
            eAxis axis(6);
            // The first entry is good, so the outcome hangs on the tested direction alone: two
            // directions and a silent console if it is usable, otherwise four and a warning.
            eCoord const list[2] = {{1, 0}, c.direction};
            axis.Init(2, list, normalise);
            EXPECT_EQ(axis.WindingNumber(), usable ? 2 : 4);
            EXPECT_EQ(console.lines.empty(), usable);
        }
}

TEST(AxisWinding, TurningWrapsAndLimitsTheStep)
{
    eAxis axis;
    struct Case
    {
        // A turn of 5 or -7 counts as a single step, taking 2 to 3 and 2 to 1. Without the limit,
        // 2 - 7 = -5 would wrap to 3 instead.
        int from, turn, expected;
    } cases[] = {{3, 1, 0}, {0, -1, 3}, {2, 5, 3}, {2, -7, 1}, {1, 0, 1}};
    for (const Case &c : cases)
    {
        int dir = c.from;
        axis.Turn(dir, c.turn);
        EXPECT_EQ(dir, c.expected) << c.from << " turned by " << c.turn;
    }
    // Left raises the index and right lowers it; both are tried across the wrap between 3 and 0.
    int dir = 3;
    axis.TurnLeft(dir);
    EXPECT_EQ(dir, 0);
    dir = 0;
    axis.TurnRight(dir);
    EXPECT_EQ(dir, 3);
}

TEST(AxisWinding, DirectionIndexIsTakenUnsigned)
{
    eAxis axis;
    // 4294967295 mod 4 = 3
    EXPECT_EQ(axis.GetDirection(-1).x, 1);
    EXPECT_EQ(axis.GetDirection(-1).y, 0);
    // 6 mod 4 = 2, the direction (0, 1).
    EXPECT_EQ(axis.GetDirection(6).y, 1);
}

TEST(AxisWinding, NearestWindingPrefersTheLowerIndexOnTies)
{
    eAxis axis;
    EXPECT_EQ(axis.NearestWinding(eCoord(5, 0.1f)), 3);
    EXPECT_EQ(axis.NearestWinding(eCoord(1, -1)), 0); // between 3 and 0
    EXPECT_EQ(axis.NearestWinding(eCoord(-1, 0)), 1);
    eAxis one(1);
    // With a single direction the answer is 0, however far the vector points away from it.
    EXPECT_EQ(one.NearestWinding(eCoord(-1, -1)), 0);
}

TEST(AxisWinding, AngleDifferenceStaysWithinHalfATurn)
{
    const float pi = 3.14159265f;
    EXPECT_NEAR(angledifff(0.1f, -0.1f), 0.2f, 1e-6);
    // The results are distances without a sign. The plain difference here is 2 pi - 0.2, but
    // across the wrap the two angles are only 0.2 apart.
    EXPECT_NEAR(angledifff(pi - 0.1f, -pi + 0.1f), 0.2f, 1e-5);
    EXPECT_NEAR(angledifff(0, pi), pi, 1e-5);
    // The remainder takes the sign of the divisor, so -1 gives 2, where std::fmod would give -1.
    EXPECT_NEAR(remf(-1, 3), 2, 1e-6);
}

TEST(AxisWinding, GridWrappersDelegate)
{
    tJUST_CONTROLLED_PTR<eGrid> grid = new eGrid;
    grid->SetWinding(8);
    EXPECT_EQ(grid->WindingNumber(), 8);
    // The last index is the one that points along +x, hence 7 of 8, and turning on from there
    // wraps to 0.
    EXPECT_EQ(grid->DirectionWinding(eCoord(1, 0)), 7);
    int dir = 7;
    grid->Turn(dir, 1);
    EXPECT_EQ(dir, 0);
}

TEST(Rectangle, EmptyContainsNothingAndOneIncludeContainsExactlyThePoint)
{
    // An empty rectangle is not a box of size zero at the origin, so even (0, 0) lies outside it.
    // Clear() returns to this state.
    eRectangle r;
    EXPECT_FALSE(r.Contains(eCoord(0, 0)));
    r.Include(eCoord(2, 3));
    EXPECT_TRUE(r.Contains(eCoord(2, 3)));
    EXPECT_FALSE(r.Contains(eCoord(2.001f, 3)));
    r.Clear();
    EXPECT_FALSE(r.Contains(eCoord(2, 3)));
}

TEST(Rectangle, ClampMovesOutsidePointsOntoTheBorder)
{
    eRectangle r(eCoord(0, 0), eCoord(10, 10));
    eCoord inside(4, 5);
    EXPECT_LE(r.Clamp(inside), 0);
    EXPECT_EQ(inside.x, 4);
    eCoord outside(13, -2);
    // The point is 3 too far in x and 2 too far in y. Clamp returns the larger excess, not the
    // diagonal distance of about 3.6, and a value of 0 or less for a point inside.
    EXPECT_FLOAT_EQ(r.Clamp(outside), 3);
    EXPECT_EQ(outside.x, 10);
    EXPECT_EQ(outside.y, 0);
}

TEST(Rectangle, ClipShortensTheSegmentToTheBox)
{
    eRectangle r(eCoord(0, 0), eCoord(10, 10));
    struct Case
    {
        eCoord start, end;
        // The fraction of the segment, measured from the start, that remains: from (5, 5) to (5,
        // 25) the box ends after 5 of 20 units, so 0.25.
        float kept;
        eCoord clipped;
    } cases[] = {
        {{1, 1}, {9, 9}, 1, {9, 9}},       // wholly inside
        {{5, 5}, {15, 5}, 0.5f, {10, 5}},  // out through high x
        {{5, 5}, {-5, 5}, 0.5f, {0, 5}},   // out through low x
        {{5, 5}, {5, 25}, 0.25f, {5, 10}}, // out through high y
        {{5, 5}, {15, 15}, 0.5f, {10, 10}},
        {{-5, 5}, {-2, 5}, 0, {-5, 5}}, // both outside one side: end on start
        {{-5, 5}, {5, 5}, 1, {5, 5}},   // only the start outside: end kept
    };
    for (const Case &c : cases)
    {
        // Clip moves the end through its argument, so it works on a copy and the table stays as it
        // is.
        eCoord end = c.end;
        EXPECT_NEAR(r.Clip(c.start, end), c.kept, 1e-6) << c.start << "->" << c.end;
        EXPECT_NEAR(end.x, c.clipped.x, 1e-5) << c.start << "->" << c.end;
        EXPECT_NEAR(end.y, c.clipped.y, 1e-5) << c.start << "->" << c.end;
    }
}

TEST(Rectangle, RelativePoints)
{
    eRectangle r(eCoord(-10, 0), eCoord(10, 4));
    // The arguments are fractions of the box: x = -10 + 0.5 * 20 = 0 and y = 0 + 0.25 * 4 = 1.
    eCoord p = r.GetPoint(eCoord(0.5f, 0.25f));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 1);
}
