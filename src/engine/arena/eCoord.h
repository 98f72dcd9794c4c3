#ifndef VX_ECOORD_H
#define VX_ECOORD_H

// The 2-D vector of the arena: positions and directions, two floats.
//
// Equality is relative: two coordinates are equal when their squared
// distance is at most 1e-14 times se_EstimatedRangeOfMult of the two, a cheap
// estimate of |a|*|b|. The grid, line drawing and simplification all use this
// one tolerance, so that a point found equal in one place is found equal in
// every other.

#include <cmath>
#include <iosfwd>

class eCoord
{
public:
    float x, y;

    eCoord() : x(0), y(0) {}
    eCoord(float xx, float yy) : x(xx), y(yy) {}

    eCoord operator+(const eCoord &a) const { return eCoord(x + a.x, y + a.y); }
    eCoord operator-(const eCoord &a) const { return eCoord(x - a.x, y - a.y); }
    eCoord operator-() const { return eCoord(-x, -y); }
    eCoord operator*(float f) const { return eCoord(x * f, y * f); }
    eCoord &operator+=(const eCoord &a)
    {
        x += a.x;
        y += a.y;
        return *this;
    }
    eCoord &operator-=(const eCoord &a)
    {
        x -= a.x;
        y -= a.y;
        return *this;
    }
    eCoord &operator*=(float f)
    {
        x *= f;
        y *= f;
        return *this;
    }

    // dot product
    float operator*(const eCoord &a) const { return x * a.x + y * a.y; }
    // cross product a.x * b.y - a.y * b.x
    float Cross(const eCoord &a) const { return x * a.y - y * a.x; }
    float operator^(const eCoord &a) const { return Cross(a); }
    float NormSquared() const { return x * x + y * y; }
    float Norm() const { return std::sqrt(NormSquared()); }
    // divides by the length; a zero vector stays zero
    void Normalize()
    {
        float n = Norm();
        if (n > 0)
        {
            x /= n;
            y /= n;
        }
    }

    // complex product: turning by (0, 1) rotates 90 degrees counter-clockwise
    eCoord Turn(const eCoord &t) const { return eCoord(x * t.x - y * t.y, y * t.x + x * t.y); }
    eCoord Turn(float tx, float ty) const { return Turn(eCoord(tx, ty)); }

    // relative equality, see above; exactly (0, 0) on either side means identity
    bool operator==(const eCoord &a) const;
    bool operator!=(const eCoord &a) const { return !(*this == a); }

    // "(" x "," y ")"
    void Print(std::ostream &s) const;
    // one separator character, x, one separator, y, one separator
    void Read(std::istream &s);
};

inline eCoord operator*(float f, const eCoord &c) { return c * f; }

// The grid's own positions: the same vector in double precision. The
// arena's points are kept in it, so that a crossing of two walls lands
// within a rounding of double precision of both lines wherever in the arena
// they meet; game objects and walls keep their float positions and read a
// point's position rounded to floats. Every operation that meets an eCoord
// computes in double.
class eDCoord
{
public:
    double x, y;

    eDCoord() : x(0), y(0) {}
    eDCoord(double xx, double yy) : x(xx), y(yy) {}
    eDCoord(const eCoord &c) : x(c.x), y(c.y) {}
    // rounded to floats
    operator eCoord() const { return eCoord(float(x), float(y)); }
    eCoord Float() const { return eCoord(float(x), float(y)); }
    // Where the game sees the position: rounded to floats, back in doubles.
    // Each coordinate is rounded through a volatile float: GCC 12's
    // vectorizer turns the rounding of both coordinates to floats and back
    // into a plain copy, and a check of a position as the game sees it then
    // checks it unrounded (walls bent to a point beyond their bound as seen).
    eDCoord Seen() const
    {
        volatile float fx = float(x), fy = float(y);
        return eDCoord(fx, fy);
    }

    eDCoord operator+(const eDCoord &a) const { return eDCoord(x + a.x, y + a.y); }
    eDCoord operator-(const eDCoord &a) const { return eDCoord(x - a.x, y - a.y); }
    eDCoord operator-() const { return eDCoord(-x, -y); }
    eDCoord operator*(double f) const { return eDCoord(x * f, y * f); }
    eDCoord &operator+=(const eDCoord &a)
    {
        x += a.x;
        y += a.y;
        return *this;
    }
    eDCoord &operator-=(const eDCoord &a)
    {
        x -= a.x;
        y -= a.y;
        return *this;
    }
    eDCoord &operator*=(double f)
    {
        x *= f;
        y *= f;
        return *this;
    }
    double operator*(const eDCoord &a) const { return x * a.x + y * a.y; }
    double Cross(const eDCoord &a) const { return x * a.y - y * a.x; }
    double NormSquared() const { return x * x + y * y; }
    double Norm() const { return std::sqrt(NormSquared()); }
    eDCoord Turn(const eDCoord &t) const { return eDCoord(x * t.x - y * t.y, y * t.x + x * t.y); }

    // relative equality as eCoord's: within se_mergeStep of their size, and
    // never farther apart than se_mergeMost (below)
    bool operator==(const eDCoord &a) const;
    bool operator!=(const eDCoord &a) const { return !(*this == a); }
};

// The grid's step: the share of their size below which the line drawer
// takes positions for exactly placed (its margins and bounds); rounding in
// double errs by 1e-16, so decisions at this step are never a rounding's.
const double se_gridStep = 1e-12;
// Positions closer than this share of their size are one point of the
// grid: about a float step, the rounding every map and trail coordinate
// already carries. Walls whose ends or crossings lie that close share
// their points instead of keeping slivers between them; the topology is
// still decided exactly, at the grid's step.
const double se_mergeStep = 1e-7;
// ... but never farther apart than this: near the arena's reach a float
// step is 1/128, and points merged that far apart would bend walls off
// their lines by more than the game allows. The line drawer holds every
// merge to the lines the walls through the point were laid along (within
// this distance), so that the bends of many merges do not add up.
const double se_mergeMost = 0.004;

// mixed with floats: computed in double
inline eDCoord operator+(const eDCoord &a, const eCoord &b) { return a + eDCoord(b); }
inline eDCoord operator+(const eCoord &a, const eDCoord &b) { return eDCoord(a) + b; }
inline eDCoord operator-(const eDCoord &a, const eCoord &b) { return a - eDCoord(b); }
inline eDCoord operator-(const eCoord &a, const eDCoord &b) { return eDCoord(a) - b; }
inline double operator*(const eDCoord &a, const eCoord &b) { return a * eDCoord(b); }
inline double operator*(const eCoord &a, const eDCoord &b) { return eDCoord(a) * b; }
inline eDCoord operator*(double f, const eDCoord &c) { return c * f; }
inline eDCoord operator*(float f, const eDCoord &c) { return c * double(f); }
inline bool operator==(const eDCoord &a, const eCoord &b) { return a == eDCoord(b); }
inline bool operator==(const eCoord &a, const eDCoord &b) { return eDCoord(a) == b; }
inline bool operator!=(const eDCoord &a, const eCoord &b) { return !(a == eDCoord(b)); }
inline bool operator!=(const eCoord &a, const eDCoord &b) { return !(eDCoord(a) == b); }

double se_EstimatedRangeOfMult(const eDCoord &a, const eDCoord &b);

// how far p lies from the line through a and b (from a, where they coincide)
double se_DistanceFromLine(const eDCoord &a, const eDCoord &b, const eDCoord &p);

// squared distance |a - b|^2
inline float st_GetDifference(const eCoord &a, const eCoord &b) { return (a - b).NormSquared(); }

// |a x b| + |a.Turn(0, 1) x b|, i.e. |a x b| + |a . b|: estimates |a| * |b|
float se_EstimatedRangeOfMult(const eCoord &a, const eCoord &b);

// Where the line through a and b meets the line through c and d; for
// lines (nearly) parallel, a point between the two segments' middles.
eCoord se_IntersectLinesCareless(const eCoord &a, const eCoord &b, const eCoord &c, const eCoord &d);
// Whether the segments a-b and c-d cross (ends included), and where.
bool se_IntersectSegments(const eCoord &a, const eCoord &b, const eCoord &c, const eCoord &d, eCoord &where);
// the same two in double precision
eDCoord se_IntersectLinesCareless(const eDCoord &a, const eDCoord &b, const eDCoord &c, const eDCoord &d);
bool se_IntersectSegments(const eDCoord &a, const eDCoord &b, const eDCoord &c, const eDCoord &d, eDCoord &where);

// The side of the line a->b that c lies on, decided exactly from the
// stored coordinates: 1 on the left (a, b, c turn counter-clockwise), -1 on
// the right, 0 exactly on the line. Every decision of the grid's topology
// rests on it, so two decisions about the same three points never disagree,
// however close to the line c lies.
// (det, when asked for, gets the determinant as computed in double, a
// measure of how far c lies from the line that is exact in its sign only
// where the sign was clear without the exact evaluation)
int se_OrientationExactly(const eCoord &a, const eCoord &b, const eCoord &c);
inline int se_Orientation(const eCoord &a, const eCoord &b, const eCoord &c, double *det = nullptr)
{
    // the usual determinant in double, with a bound on its rounding error
    // (the differences are rounded too); only a result within that bound
    // needs the exact evaluation
    double acx = double(a.x) - c.x, bcx = double(b.x) - c.x;
    double acy = double(a.y) - c.y, bcy = double(b.y) - c.y;
    double left = acx * bcy, right = acy * bcx;
    double d = left - right;
    if (det)
        *det = d;
    double bound = 3.3306690738754716e-16 * (std::fabs(left) + std::fabs(right));
    if (d > bound)
        return 1;
    if (-d > bound)
        return -1;
    return se_OrientationExactly(a, b, c);
}

// The same for positions in double precision: the determinant's products
// are split exactly (with fused multiply-adds) before they are summed.
int se_OrientationExactly(const eDCoord &a, const eDCoord &b, const eDCoord &c);
inline int se_Orientation(const eDCoord &a, const eDCoord &b, const eDCoord &c, double *det = nullptr)
{
    double acx = a.x - c.x, bcx = b.x - c.x;
    double acy = a.y - c.y, bcy = b.y - c.y;
    double left = acx * bcy, right = acy * bcx;
    double d = left - right;
    if (det)
        *det = d;
    double bound = 3.3306690738754716e-16 * (std::fabs(left) + std::fabs(right));
    if (d > bound)
        return 1;
    if (-d > bound)
        return -1;
    return se_OrientationExactly(a, b, c);
}

std::ostream &operator<<(std::ostream &s, const eDCoord &c);
std::ostream &operator<<(std::ostream &s, const eCoord &c);
std::istream &operator>>(std::istream &s, eCoord &c);

extern const eCoord se_zeroCoord;

#endif
