// The exact side-of-line test that the grid's topology rests on, against
// integer arithmetic on points of a lattice that floats hold exactly.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "eCoord.h"

namespace
{
// the lattice: multiples of 2^-20 up to 2^20 either way, so that every
// coordinate is a float and every product of differences fits 128 bits
const double kUnit = 1.0 / (1 << 20);

__int128 Units(float v) { return static_cast<__int128>(std::llround(double(v) / kUnit)); }

int ReferenceOrientation(const eCoord &a, const eCoord &b, const eCoord &c)
{
    __int128 det = (Units(b.x) - Units(a.x)) * (Units(c.y) - Units(a.y)) -
                   (Units(b.y) - Units(a.y)) * (Units(c.x) - Units(a.x));
    return det > 0 ? 1 : (det < 0 ? -1 : 0);
}

// a lattice coordinate of about the given size, as a float
float OnLattice(double v)
{
    double units = std::round(v / kUnit);
    // floats hold 24 bits: keep the coordinate's significant bits within them
    int e = 0;
    std::frexp(units, &e);
    if (e > 24)
    {
        double step = std::ldexp(1.0, e - 24);
        units = std::round(units / step) * step;
    }
    return float(units * kUnit);
}
} // namespace

TEST(Orientation, PlainCases)
{
    struct Case
    {
        eCoord a, b, c;
        int expected;
    } cases[] = {
        {eCoord(0, 0), eCoord(1, 0), eCoord(0, 1), 1},
        {eCoord(0, 0), eCoord(1, 0), eCoord(0, -1), -1},
        {eCoord(0, 0), eCoord(1, 0), eCoord(2, 0), 0},
        {eCoord(0, 0), eCoord(1, 0), eCoord(-5, 0), 0},
        {eCoord(3, 3), eCoord(3, 3), eCoord(7, 1), 0},
        // a float step off the line at the arena's reach
        {eCoord(-65536, -65536), eCoord(65536, 65536), eCoord(65536, std::nextafter(65536.f, 1e9f)), 1},
        {eCoord(-65536, -65536), eCoord(65536, 65536), eCoord(std::nextafter(65536.f, 1e9f), 65536), -1},
        // coordinates far apart in size: the differences round in double
        {eCoord(1e-30f, 0), eCoord(65536, 1), eCoord(131072, 2), -1},
        {eCoord(0, 0), eCoord(65536, 1), eCoord(131072, 2), 0},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(se_Orientation(c.a, c.b, c.c), c.expected) << c.a << c.b << c.c;
        // the same triangle turned round keeps its sign, mirrored flips it
        EXPECT_EQ(se_Orientation(c.b, c.c, c.a), c.expected);
        EXPECT_EQ(se_Orientation(c.b, c.a, c.c), -c.expected);
    }
}

TEST(Orientation, AgreesWithExactArithmeticNearTheLine)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> where(-60000, 60000), share(-1, 2);
    std::uniform_int_distribution<int> nudge(-3, 3), scale(0, 3);
    int onLine = 0, checked = 0;
    for (int i = 0; i < 100000; ++i)
    {
        // a and b anywhere; c on their line (as near as the lattice gets),
        // nudged by a few lattice steps, at several sizes of scene
        double size = std::pow(10.0, -scale(rng));
        eCoord a(OnLattice(where(rng) * size), OnLattice(where(rng) * size));
        eCoord b(OnLattice(where(rng) * size), OnLattice(where(rng) * size));
        double t = share(rng);
        eCoord c(OnLattice(a.x + t * (double(b.x) - a.x) + nudge(rng) * kUnit),
                 OnLattice(a.y + t * (double(b.y) - a.y) + nudge(rng) * kUnit));
        if (i % 4 == 0)
        {
            // exactly on the line, or a lattice step off it: b and c a whole
            // number of steps d from a, all within 24 bits of the lattice
            std::uniform_int_distribution<int> units(-(1 << 21), 1 << 21), k(-2, 3);
            double ax = units(rng), ay = units(rng), dx = units(rng) / 4, dy = units(rng) / 4;
            int m = k(rng);
            a = eCoord(float(ax * kUnit), float(ay * kUnit));
            b = eCoord(float((ax + dx) * kUnit), float((ay + dy) * kUnit));
            c = eCoord(float((ax + m * dx + nudge(rng) % 2) * kUnit), float((ay + m * dy) * kUnit));
        }
        int expected = ReferenceOrientation(a, b, c);
        onLine += expected == 0;
        ++checked;
        ASSERT_EQ(se_Orientation(a, b, c), expected) << a << b << c;
    }
    EXPECT_GT(onLine, 0) << "no case lay exactly on its line";
    EXPECT_EQ(checked, 100000);
}

namespace
{
// the grid's own positions are doubles: a lattice of 2^-30 up to 2^16
// either way, which doubles hold exactly and whose products of differences
// fit 128 bits
const double kFineUnit = 1.0 / (1 << 30);

__int128 FineUnits(double v) { return static_cast<__int128>(std::llround(v / kFineUnit)); }

int ReferenceOrientation(const eDCoord &a, const eDCoord &b, const eDCoord &c)
{
    __int128 det = (FineUnits(b.x) - FineUnits(a.x)) * (FineUnits(c.y) - FineUnits(a.y)) -
                   (FineUnits(b.y) - FineUnits(a.y)) * (FineUnits(c.x) - FineUnits(a.x));
    return det > 0 ? 1 : (det < 0 ? -1 : 0);
}
} // namespace

TEST(Orientation, AgreesWithExactArithmeticInDouble)
{
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<long long> units(-(1ll << 45), 1ll << 45), step(-(1ll << 40), 1ll << 40);
    std::uniform_int_distribution<int> nudge(-2, 2), k(-3, 4);
    std::uniform_real_distribution<double> share(-1, 2);
    int onLine = 0;
    for (int i = 0; i < 100000; ++i)
    {
        eDCoord a(units(rng) * kFineUnit, units(rng) * kFineUnit);
        eDCoord c, b;
        if (i % 2 == 0)
        {
            // b and c a whole number of steps from a: on the line exactly,
            // or a lattice unit off it
            long long dx = step(rng), dy = step(rng);
            int m = k(rng);
            b = eDCoord(a.x + dx * kFineUnit, a.y + dy * kFineUnit);
            c = eDCoord(a.x + (m * dx + nudge(rng)) * kFineUnit, a.y + m * dy * kFineUnit);
        }
        else
        {
            // c on the line through a and b as near as the lattice gets
            b = eDCoord(units(rng) * kFineUnit, units(rng) * kFineUnit);
            double t = share(rng);
            c = eDCoord(std::round((a.x + t * (b.x - a.x)) / kFineUnit + nudge(rng)) * kFineUnit,
                        std::round((a.y + t * (b.y - a.y)) / kFineUnit) * kFineUnit);
        }
        int expected = ReferenceOrientation(a, b, c);
        onLine += expected == 0;
        ASSERT_EQ(se_Orientation(a, b, c), expected) << a << b << c;
        ASSERT_EQ(se_Orientation(c, a, b), expected);
        // an edge's twin gets the opposite side exactly, and the opposite
        // determinant: a walk takes the side of a point beyond an edge it
        // crossed over to the twin in the face beyond
        double det = 0, twinDet = 0;
        se_Orientation(a, b, c, &det);
        ASSERT_EQ(se_Orientation(b, a, c, &twinDet), -expected) << a << b << c;
        ASSERT_EQ(twinDet, -det);
    }
    EXPECT_GT(onLine, 0) << "no case lay exactly on its line";
}

TEST(Orientation, PointsOnLinesParallelToAnAxis)
{
    // cycles drive along lines parallel to an axis: three points on one
    // such line, a hair off it, or sharing a coordinate two by two
    const double hair = std::ldexp(1.0, -36); // a double step near 65536
    struct Case
    {
        eDCoord a, b, c;
        int expected;
    } cases[] = {
        {eDCoord(0, 5), eDCoord(10, 5), eDCoord(-3, 5), 0},
        {eDCoord(0, 5), eDCoord(10, 5), eDCoord(3, 5 + 1e-15), 1},
        {eDCoord(0, 5), eDCoord(10, 5), eDCoord(3, 5 - 1e-15), -1},
        {eDCoord(65536 - hair, -3), eDCoord(65536 - hair, 7), eDCoord(65536 - hair, 1e4), 0},
        {eDCoord(65536 - hair, -3), eDCoord(65536 - hair, 7), eDCoord(65536, 1e4), -1},
        {eDCoord(-65536, 0.1), eDCoord(65536, 0.1), eDCoord(1e-3, 0.1), 0},
        // c on one of the ends
        {eDCoord(2, 3), eDCoord(7, -1), eDCoord(2, 3), 0},
        {eDCoord(2, 3), eDCoord(7, -1), eDCoord(7, -1), 0},
        // a coordinate shared, the point off the line
        {eDCoord(1, 0), eDCoord(3, 2), eDCoord(1, 5), 1},
        {eDCoord(1, 0), eDCoord(3, 2), eDCoord(4, 0), -1},
        {eDCoord(1, 2), eDCoord(3, 2), eDCoord(3, 5), 1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.a << c.b << c.c);
        EXPECT_EQ(se_Orientation(c.a, c.b, c.c), c.expected);
        EXPECT_EQ(se_OrientationExactly(c.a, c.b, c.c), c.expected);
        EXPECT_EQ(se_OrientationExactly(c.b, c.a, c.c), -c.expected);
        EXPECT_EQ(se_OrientationExactly(c.c, c.a, c.b), c.expected);
    }
}
