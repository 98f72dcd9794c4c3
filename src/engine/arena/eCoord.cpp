#include "eCoord.h"

#include <istream>
#include <ostream>

const eCoord se_zeroCoord(0, 0);

float se_EstimatedRangeOfMult(const eCoord &a, const eCoord &b)
{
    static const eCoord turn(0, 1);
    return std::fabs(a.Cross(b)) + std::fabs(a.Turn(turn).Cross(b));
}

eCoord se_IntersectLinesCareless(const eCoord &a, const eCoord &b, const eCoord &c, const eCoord &d)
{
    eCoord u = b - a, v = d - c;
    float cross = u.Cross(v);
    if (std::fabs(cross) > 1e-7f * se_EstimatedRangeOfMult(u, v))
        return a + u * ((c - a).Cross(v) / cross);
    float la = u.Norm(), lc = v.Norm();
    if (la + lc <= 0)
        return (a + b + c + d) * 0.25f;
    return (((c + d) * la) + ((a + b) * lc)) * (0.5f / (la + lc));
}

bool se_IntersectSegments(const eCoord &a, const eCoord &b, const eCoord &c, const eCoord &d, eCoord &where)
{
    eCoord u = b - a, v = d - c;
    float det = v.x * u.y - u.x * v.y;
    if (det == 0)
        return false;
    // a + u*s on the line c + v*t
    float s = (c - a).Cross(v) / u.Cross(v);
    eCoord X = a + u * s;
    float pa = ((X - a) * u) / u.NormSquared();
    float pc = ((X - c) * v) / v.NormSquared();
    if (!(pa >= 0 && pa <= 1 && pc >= 0 && pc <= 1))
        return false;
    where = X;
    return true;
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
