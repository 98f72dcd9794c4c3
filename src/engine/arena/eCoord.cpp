#include "eCoord.h"

#include <istream>
#include <ostream>

const eCoord se_zeroCoord(0, 0);

float se_EstimatedRangeOfMult(const eCoord &a, const eCoord &b)
{
    static const eCoord turn(0, 1);
    return std::fabs(a.Cross(b)) + std::fabs(a.Turn(turn).Cross(b));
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
