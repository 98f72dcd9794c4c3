#include "eRectangle.h"

#include <algorithm>

eRectangle &eRectangle::Include(const eCoord &p)
{
    low_.x = std::min(low_.x, p.x);
    low_.y = std::min(low_.y, p.y);
    high_.x = std::max(high_.x, p.x);
    high_.y = std::max(high_.y, p.y);
    return *this;
}

bool eRectangle::Contains(const eCoord &p) const
{
    return low_.x <= p.x && p.x <= high_.x && low_.y <= p.y && p.y <= high_.y;
}

float eRectangle::Clamp(eCoord &p) const
{
    float out = -1e30f;
    out = std::max(out, low_.x - p.x);
    out = std::max(out, low_.y - p.y);
    out = std::max(out, p.x - high_.x);
    out = std::max(out, p.y - high_.y);

    if (p.x < low_.x)
        p.x = low_.x;
    if (p.x > high_.x)
        p.x = high_.x;
    if (p.y < low_.y)
        p.y = low_.y;
    if (p.y > high_.y)
        p.y = high_.y;
    return out;
}

namespace
{
// Clips end against the half-plane where (p - bound) * sign >= 0 along one
// axis; returns the factor kept. A start outside the side gives in = 0, so
// end lands on start and the factor is 0.
float ClipSide(const eCoord &start, eCoord &end, float bound, float sign, bool xAxis)
{
    float s = xAxis ? start.x : start.y;
    float e = xAxis ? end.x : end.y;
    float out = (bound - e) * sign; // how far end lies outside
    float in = (s - bound) * sign;  // how far start lies inside
    if (in < 0)
        in = 0;
    if (out > 0 && out + in > 0)
    {
        end = (end * in + start * out) * (1 / (out + in));
        return in / (out + in);
    }
    return 1;
}
} // namespace

float eRectangle::Clip(const eCoord &start, eCoord &end) const
{
    float kept = 1;
    float f = ClipSide(start, end, low_.x, 1, true);
    kept *= f;
    if (f == 1)
        kept *= ClipSide(start, end, high_.x, -1, true);
    f = ClipSide(start, end, low_.y, 1, false);
    kept *= f;
    if (f == 1)
        kept *= ClipSide(start, end, high_.y, -1, false);
    return kept;
}

eCoord eRectangle::GetPoint(const eCoord &rel) const
{
    return eCoord(low_.x + (high_.x - low_.x) * rel.x, low_.y + (high_.y - low_.y) * rel.y);
}
