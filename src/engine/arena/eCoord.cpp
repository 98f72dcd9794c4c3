#include "eCoord.h"

#include <istream>
#include <ostream>

const eCoord se_zeroCoord(0, 0);

float se_EstimatedRangeOfMult(const eCoord &a, const eCoord &b)
{
    static const eCoord turn(0, 1);
    return std::fabs(a.Cross(b)) + std::fabs(a.Turn(turn).Cross(b));
}

namespace
{
// the two intersections for either precision: C the vector, S its scalar
template <class C, class S> C se_LinesCareless(const C &a, const C &b, const C &c, const C &d)
{
    C u = b - a, v = d - c;
    S cross = u.Cross(v);
    if (std::fabs(cross) > S(1e-7) * S(se_EstimatedRangeOfMult(u, v)))
        return a + u * ((c - a).Cross(v) / cross);
    S la = u.Norm(), lc = v.Norm();
    if (la + lc <= 0)
        return (a + b + c + d) * S(0.25);
    return (((c + d) * la) + ((a + b) * lc)) * (S(0.5) / (la + lc));
}

template <class C, class S> bool se_Segments(const C &a, const C &b, const C &c, const C &d, C &where)
{
    C u = b - a, v = d - c;
    S det = v.x * u.y - u.x * v.y;
    if (det == 0)
        return false;
    // a + u*s on the line c + v*t
    S s = (c - a).Cross(v) / u.Cross(v);
    C X = a + u * s;
    S pa = ((X - a) * u) / u.NormSquared();
    S pc = ((X - c) * v) / v.NormSquared();
    if (!(pa >= 0 && pa <= 1 && pc >= 0 && pc <= 1))
        return false;
    where = X;
    return true;
}
} // namespace

eCoord se_IntersectLinesCareless(const eCoord &a, const eCoord &b, const eCoord &c, const eCoord &d)
{
    return se_LinesCareless<eCoord, float>(a, b, c, d);
}

bool se_IntersectSegments(const eCoord &a, const eCoord &b, const eCoord &c, const eCoord &d, eCoord &where)
{
    return se_Segments<eCoord, float>(a, b, c, d, where);
}

eDCoord se_IntersectLinesCareless(const eDCoord &a, const eDCoord &b, const eDCoord &c, const eDCoord &d)
{
    return se_LinesCareless<eDCoord, double>(a, b, c, d);
}

bool se_IntersectSegments(const eDCoord &a, const eDCoord &b, const eDCoord &c, const eDCoord &d, eDCoord &where)
{
    return se_Segments<eDCoord, double>(a, b, c, d, where);
}

namespace
{
// a + b = x + y exactly, x the rounded sum
inline void se_TwoSum(double a, double b, double &x, double &y)
{
    x = a + b;
    double bv = x - a;
    double av = x - bv;
    y = (a - av) + (b - bv);
}
} // namespace

int se_OrientationExactly(const eCoord &a, const eCoord &b, const eCoord &c)
{
    // Exactly: the determinant is a sum of six products of two floats, each
    // exact in double; their sum is kept as an expansion of non-overlapping
    // doubles (grown one term at a time), whose largest part has its sign.
    const double terms[6] = {double(a.x) * b.y, -double(a.x) * c.y, -double(a.y) * b.x,
                             double(a.y) * c.x, double(b.x) * c.y,  -double(b.y) * c.x};
    double expansion[6];
    int n = 0;
    for (double t : terms)
    {
        double q = t;
        int m = 0;
        for (int i = 0; i < n; ++i)
        {
            double sum, err;
            se_TwoSum(q, expansion[i], sum, err);
            if (err != 0)
                expansion[m++] = err;
            q = sum;
        }
        if (q != 0)
            expansion[m++] = q;
        n = m;
    }
    for (int i = n - 1; i >= 0; --i)
        if (expansion[i] != 0)
            return expansion[i] > 0 ? 1 : -1;
    return 0;
}

namespace
{
// a * b = x + y exactly, x the rounded product
inline void se_TwoProduct(double a, double b, double &x, double &y)
{
    x = a * b;
    y = std::fma(a, b, -x);
}

// adds t to the expansion e of n non-overlapping terms (smallest first)
inline int se_GrowExpansion(double *e, int n, double t)
{
    double q = t;
    int m = 0;
    for (int i = 0; i < n; ++i)
    {
        double sum, err;
        se_TwoSum(q, e[i], sum, err);
        if (err != 0)
            e[m++] = err;
        q = sum;
    }
    if (q != 0)
        e[m++] = q;
    return m;
}
} // namespace

int se_OrientationExactly(const eDCoord &a, const eDCoord &b, const eDCoord &c)
{
    // Three points on a line parallel to an axis (cycles drive along them)
    // leave the filter products of exact zeros: the determinant is
    // (a - c) x (b - c), and a difference of two equal coordinates is
    // zero, so each of its two products vanishes when a factor does.
    if ((a.x == c.x || b.y == c.y) && (a.y == c.y || b.x == c.x))
        return 0;
    // the six products of the determinant, each split exactly into two
    // doubles, summed into an expansion whose largest part has the sign
    const double f[6][2] = {{a.x, b.y}, {-a.x, c.y}, {-a.y, b.x}, {a.y, c.x}, {b.x, c.y}, {-b.y, c.x}};
    double expansion[12];
    int n = 0;
    for (const auto &p : f)
    {
        double hi, lo;
        se_TwoProduct(p[0], p[1], hi, lo);
        if (lo != 0)
            n = se_GrowExpansion(expansion, n, lo);
        n = se_GrowExpansion(expansion, n, hi);
    }
    for (int i = n - 1; i >= 0; --i)
        if (expansion[i] != 0)
            return expansion[i] > 0 ? 1 : -1;
    return 0;
}

double se_EstimatedRangeOfMult(const eDCoord &a, const eDCoord &b)
{
    return std::fabs(a.Cross(b)) + std::fabs(a * b);
}

double se_DistanceFromLine(const eDCoord &a, const eDCoord &b, const eDCoord &p)
{
    eDCoord v = b - a;
    double v2 = v.NormSquared();
    return v2 > 0 ? std::fabs(v.Cross(p - a)) / std::sqrt(v2) : std::sqrt((p - a).NormSquared());
}

bool eDCoord::operator==(const eDCoord &a) const
{
    double d2 = (*this - a).NormSquared();
    return d2 <= se_mergeMost * se_mergeMost && d2 <= se_mergeStep * se_mergeStep * se_EstimatedRangeOfMult(*this, a);
}

std::ostream &operator<<(std::ostream &s, const eDCoord &c)
{
    s << '(' << c.x << ',' << c.y << ')';
    return s;
}

bool eCoord::operator==(const eCoord &a) const
{
    return st_GetDifference(*this, a) <= 1e-14f * se_EstimatedRangeOfMult(*this, a);
}

void eCoord::Print(std::ostream &s) const { s << '(' << x << ',' << y << ')'; }

void eCoord::Read(std::istream &s)
{
    char c;
    s >> c >> x >> c >> y >> c;
}

std::ostream &operator<<(std::ostream &s, const eCoord &c)
{
    c.Print(s);
    return s;
}

std::istream &operator>>(std::istream &s, eCoord &c)
{
    c.Read(s);
    return s;
}
