#ifndef VX_EGRIDINTERNAL_H
#define VX_EGRIDINTERNAL_H

// What the line drawer, the unfolding at a drawing's end and the grid's
// simplification share, and nothing outside them reads: how far points count
// as on one line and merge, the walk round a point, the cutting of walls, the
// collapses along a new wall and the drawer itself.

#include <algorithm>
#include <cmath>
#include <vector>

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

// The most a wall is bent off its line as laid at any point the grid puts
// on it, so that the game, which sees the point rounded to floats, sees the
// wall within a hundredth of a unit of its line wherever the arena reaches.
// Within that reach (each coordinate within eGrid::MaxCoordinate, 2^16,
// itself a float, with floats 2^-8 apart below it) rounding moves each
// coordinate by half a step, 2^-9, at most, and a point across a line with
// normal n by 2^-9 (|n.x| + |n.y|), at most 2^-9 sqrt 2 = 0.00276.
// Every point the grid puts on a wall is held to the wall's line as laid:
// merged within the merge cap (0.004), followed within the follow reach
// (0.004), passed or bent through within the bend reach (0.004), collapsed
// within the collapse reach (0.006), moved to open a fold within the bend
// reach, or bent where a crossing of the wall's edge takes a point near it,
// or a target beside the edge splits it (twice the bend reach, 0.008 near
// the reach, held to this). A point placed on a wall's edge, or beside it
// no farther from the wall's line than the edge's ends (a crossing, a
// target on the edge), is held to nothing more: it lies no farther from
// the line, in doubles, than the farther of the edge's ends, a point bent
// so, but its own rounding adds to that. So this leaves room for one
// rounding, with a margin for the few double roundings of a crossing:
// 0.0072 + 0.00276 < 0.00997. (Past the reach, where a trail runs up to 30
// units beyond a rim at it, floats lie 2^-7 apart along that axis and a
// point there may be seen up to 0.0072 + 2^-8 sqrt 2 = 0.0128 off.)
const double se_bendMost = 0.0072;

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

// How far beside a line a point may lie for the line to be laid through
// it where the faces round a crossing are too thin to hold it: a
// ten-thousandth of a unit (or two of the grid's steps, where those are
// coarser)
inline double se_PassingBound(const eDCoord &P)
{
    return std::max(1e-4, 2 * se_gridStep * std::max(std::fabs(P.x), std::fabs(P.y)));
}

// The walls on the edge (either side) may bend through P: it lies within
// the given distance of the line each was laid along
inline bool se_KeepsWallsNear(eHalfEdge *edge, const eDCoord &P, double within)
{
    for (eHalfEdge *side : {edge, edge ? edge->Other() : nullptr})
    {
        eWall *w = side ? side->GetWall() : nullptr;
        if (!w)
            continue;
        double off = w->HasLaidLine() ? w->OffLaidLine(P) : se_DistanceFromLine(*side->Point(), *side->EndPoint(), P);
        if (!(off <= within))
            return false;
    }
    return true;
}

// The same, for P as it is laid and as the game sees it, rounded to floats:
// a bend near the bound would otherwise take a wall half a float step
// farther off its line, which is a few thousandths near the arena's reach
inline bool se_KeepsWallsNearAsSeen(eHalfEdge *edge, const eDCoord &P, double within)
{
    eDCoord seen = P.Seen();
    return se_KeepsWallsNear(edge, P, within) &&
           ((seen.x == P.x && seen.y == P.y) || se_KeepsWallsNear(edge, seen, within));
}

// One drawing of a line: the walk from the start point towards the target
// and its numbered steps. Each step of a pass either hands on to the next
// step, starts the next pass at once, or ends the line.
class eGrid::LineDrawer
{
public:
    LineDrawer(eGrid *grid, ePoint *start, const eDCoord &from, const eDCoord &target, eWall *wall, bool flipAllowed);
    ePoint *Run();

private:
    // whether the line runs along the current edge: not yet known, or known
    enum eAlong
    {
        eALONG_NO,
        eALONG_YES,
        eALONG_OPEN
    };
    enum Pass
    {
        ePASS_ONWARD, // on to the pass's next step
        ePASS_AGAIN,  // start the next pass now
        ePASS_ENDED   // the line ends at end_
    };

    Pass End(ePoint *p)
    {
        end_ = p;
        return ePASS_ENDED;
    }
    // the line stops short: the request notes it
    Pass GiveUp()
    {
        grid_->requestCleanup = true;
        return End(K_);
    }
    // places the unplaced part of the wall on target by the placement rule
    void PlaceWall(eHalfEdge *target)
    {
        eWall *w = drawEdge_->GetWall();
        if (w && target)
            target->SetWall(w);
    }

    // the steps of a pass, in their order
    Pass CheckProgress();   // a. the step budget
    Pass FindCurrentEdge(); // b. the face around K that the line enters
    Pass ReadCurrentFace(); // c. the edges of that face
    bool EndsInFace() const;
    Pass EndInFace();       // d. the target lies in the face
    Pass LeaveFace(bool follow = true); // e. the line leaves the face through o
    Pass CountPass();       // f.

    // parts of d.
    Pass SplitEdgeAtTarget(eHalfEdge *PK);
    Pass GoAlongTo(eHalfEdge *edge, ePoint *P);
    Pass InsertTargetInFace();
    // parts of e.
    bool CrossOuterBoundary();
    Pass FlipCrossedEdge();
    Pass CrossEdge();
    bool Collinear(const eDCoord &P) const;
    double MergeReach(const eDCoord &P) const;
    bool OnLaidLine(const eDCoord &P, double within) const;
    // where the faces round a crossing are too thin to hold it, the line
    // may go through a nearby point instead: within the passing bound of
    // the line as laid, or within the merge reach where that is larger
    double BendReach(const eDCoord &P) const { return std::max(se_PassingBound(P), MergeReach(P)); }
    // the line may go through P in place of a point P merges with
    bool MayPassThrough(const eDCoord &P) const { return OnLaidLine(P, MergeReach(P)); }
    bool MayBendThrough(const eDCoord &P) const { return OnLaidLine(P, BendReach(P)); }
    // how far a crossed edge's walls may bend where the crossing takes a
    // point near it: the edge may lie the bend reach off a wall it carries
    // (the wall followed it, or was bent before), and the walls get as much
    // again, no more than se_bendMost
    double CrossedBendReach(const eDCoord &P) const { return std::min(2 * BendReach(P), se_bendMost); }
    bool FollowCollinearEdge(Pass &pass);
    bool FollowCollinearEdgeAroundK(Pass &pass);
    bool CrossAheadAroundK(Pass &pass);
    bool TargetOnOpposite() const;
    bool TargetOnOppositeExactly() const;
    bool SplitFolds(const eDCoord &X) const;
    bool ShiftAlongLine(eDCoord &X) const;
    Pass SplitOppositeAtTarget();
    Pass SplitCrossedEdge(ePoint *X, eHalfEdge *KX, int opened = 0);
    bool SoundBesideLine(eDCoord &X) const;
    bool OpenFarFace();

    // 4. the end of the drawing
    ePoint *Finish(ePoint *result);
    void UnfoldLeftFaces();
    bool FlipOpen(eFace *f);
    tJUST_CONTROLLED_PTR<eHalfEdge> FlipEdge(eHalfEdge *o);
    bool MoveOpen(eFace *f);

    eGrid *grid_;
    // the line as laid: from where the drawing started to the target. Every
    // point the line passes through lies near it, however many merges the
    // walk made on its way
    eDCoord S0_;
    eDCoord T_;
    bool flipAllowed_;
    tJUST_CONTROLLED_PTR<ePoint> K_;
    tJUST_CONTROLLED_PTR<eWall> keepWall_;
    // the drawing edge: always holds the part of the wall not yet placed
    tJUST_CONTROLLED_PTR<eTempEdge> drawing_;
    eHalfEdge *drawEdge_;

    int budget_ = 0;
    bool searching_ = true;
    int searchFailures_ = 0;
    std::vector<const ePoint *> wentBackTo_; // the points a line went back to
    bool leavingBeyond_ = false;             // leaving through a sliver's far edge
    double lastD2_ = -1;
    ePoint *lastK_ = nullptr;

    // the current pass: direction to the target, the current edge e = K->A
    // in the face (K, A, B), o = A->B opposite K and aR = B->K
    eDCoord d_;
    double d2_ = 0;
    tJUST_CONTROLLED_PTR<eHalfEdge> e_;
    eAlong along_ = eALONG_OPEN;
    tJUST_CONTROLLED_PTR<eHalfEdge> o_, aR_, oTwin_;
    tJUST_CONTROLLED_PTR<ePoint> A_, B_, F_;

    tJUST_CONTROLLED_PTR<ePoint> end_;
    ePoint *outerDrawingFrom_;
};

#endif
