#ifndef VX_ERECTANGLE_H
#define VX_ERECTANGLE_H

// Axis-aligned box of floats. An empty box has low (1e30, 1e30) and high
// (-1e30, -1e30), so that the first Include sets both corners.

#include "eCoord.h"

class eRectangle
{
public:
    eRectangle() { Clear(); }
    // the two corners as passed, not reordered
    eRectangle(const eCoord &low, const eCoord &high) : low_(low), high_(high) {}

    void Clear()
    {
        low_ = eCoord(1e30f, 1e30f);
        high_ = eCoord(-1e30f, -1e30f);
    }

    // widens the box to contain p
    eRectangle &Include(const eCoord &p);
    // borders inclusive
    bool Contains(const eCoord &p) const;
    // moves p onto the nearest point of the box; returns the largest amount
    // by which p lay outside a side (<= 0 for a point inside, not moved)
    float Clamp(eCoord &p) const;
    // shortens start->end so that end lies in the box; returns the fraction
    // of the segment kept (1 when nothing was cut, 0 when start lies outside)
    float Clip(const eCoord &start, eCoord &end) const;
    // low + (high - low) scaled componentwise by rel
    eCoord GetPoint(const eCoord &rel) const;

    const eCoord &GetLow() const { return low_; }
    const eCoord &GetHigh() const { return high_; }
    eCoord &GetLow() { return low_; }
    eCoord &GetHigh() { return high_; }

private:
    eCoord low_, high_;
};

#endif
