#ifndef VX_EGRIDINTERNAL_H
#define VX_EGRIDINTERNAL_H

// What the line drawer and the grid's simplification share, and nothing
// outside the two reads: how far points count as on one line and merge, the
// walk round a point, the cutting of walls and the collapses along a new
// wall.

#include <algorithm>
#include <cmath>

#include "eGrid.h"

// how far, as a share of the coordinates' size, a point may lie off a line
// and still count as on it when walls share that line: two float steps, as
// the ends of walls laid on one line are each rounded off it by up to one
// (and never farther than the grid merges points)
const double kCollinearShare = 2 * se_mergeStep;

// How far points merge: a share of the coordinates' size, capped
inline double se_MergeReachAt(const eDCoord &Q)
{
    return std::min(kCollinearShare * std::max(std::fabs(Q.x), std::fabs(Q.y)), se_mergeMost);
}

// How far from its line as laid a line may follow the edges of walls laid
// along the same line: their points lie off it by the roundings of every
// wall's ends and the merges of their crossings, several merge reaches at
// game scale, and a line held to one merge reach crossed them instead,
// leaving a point at each crossing (a third again as many points where
// hundreds of walls nearly coincide). Held to the line as laid, not to the
// line from where the walk stands, these bends do not add up; capped as
// merging is.
inline double se_FollowReachAt(double scale) { return std::min(8 * kCollinearShare * scale, se_mergeMost); }

// How far from its line as laid a wall through a collapsed point may bend
// to the point it is collapsed into: half as far again as the merge reach,
// short of the twice that a crossing taken for a point near it may bend
// the crossed walls. Collapses, like merges, are held to the lines as laid,
// so they do not add up. The game sees the walls' ends in floats: the
// point rounded so is held there too, as a crossing's is.
inline double se_CollapseReach(const eDCoord &Q) { return 1.5 * se_MergeReachAt(Q); }

// every drawn line adds to the simplification budget (see SimplifyAll)
void se_AddSimplificationBudget(int amount);

// cuts w at ratio r into two pieces that keep its line as laid
void se_SplitWall(eWall *w, double r, eWall *&first, eWall *&second);

// cuts w at ratio r; the parts land on the two holders directly
void se_CutWall(eWall *w, double r, eHalfEdge *firstHolder, eHalfEdge *secondHolder);

// Calls fn for every half-edge that starts at p, going round p from its
// reference edge, until fn answers false; false when the ring is open.
// While a line is drawn the ring around a point can be open (its new faces
// are added one at a time): the walk then goes on from the reference edge the other way round, so that it
// reaches every edge joined to p by a face on either side of the gap.
template <class F> bool se_ForEdgesAround(ePoint *p, F fn)
{
    eHalfEdge *first = p ? p->Edge() : nullptr;
    if (!first)
        return true;
    const int guardMax = 1 << 20;
    eHalfEdge *run = first;
    for (int guard = 0; guard < guardMax; ++guard)
    {
        if (!fn(run))
            return false;
        run = run->Other() ? run->Other()->Next() : nullptr;
        if (run == first)
            return true;
        if (!run)
            break;
    }
    // the other way round: the edge before, in the face on the left
    run = first;
    for (int guard = 0; guard < guardMax; ++guard)
    {
        run = run->Prev() ? run->Prev()->Other() : nullptr;
        if (!run || run == first || !fn(run))
            break;
    }
    return false;
}

// Where a wall is laid across walls that cross it a hair apart (walls
// through one point at close angles), or beside points it passes a hair
// from, it leaves points within the collapse reach of each other along it.
// Each point on the new wall tries to collapse the short edges round it,
// either way, wherever the walls through the point that goes stay near
// their lines and every face stays sound (see Simplify). Where a collapse
// takes out wallEnd (the point the wall ends on), wallEnd becomes the point
// it went into.
void se_CollapseAlong(eGrid *grid, ePoint *start, const eWall *wall, tJUST_CONTROLLED_PTR<ePoint> &wallEnd);

#endif
