// Opening the faces a drawing leaves folded, once it ends: the grid's list
// of them, and the flips and moves that turn them the right way again.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "eGrid.h"
#include "eGridInternal.h"

namespace
{
// the face turns the wrong way, decided exactly
bool se_Folded(const eFace *f)
{
    eHalfEdge *e = f->Edge();
    return e && e->Next() && e->Next()->Next() && f->Orientation() < 0;
}

// lists of grid elements that know their own place (slot) in the list
template <class T, class Slot> void se_Enlist(std::vector<T *> &list, T *x, Slot slot)
{
    slot(x) = static_cast<int>(list.size());
    list.push_back(x);
}

template <class T, class Slot> void se_Delist(std::vector<T *> &list, T *x, Slot slot)
{
    int at = slot(x);
    if (at < 0)
        return;
    list[at] = list.back();
    slot(list[at]) = at;
    list.pop_back();
    slot(x) = -1;
}
} // namespace

void eGrid::MarkSuspect(eFace *f)
{
    if (f && f->suspectSlot_ < 0 && f->id >= 0 && se_Folded(f))
        se_Enlist(suspects_, f, [](eFace *g) -> int & { return g->suspectSlot_; });
}

void eGrid::DropSuspect(eFace *f) { se_Delist(suspects_, f, [](eFace *g) -> int & { return g->suspectSlot_; }); }

namespace
{
// Where the walls of several points lying along one line within roundings
// meet a line drawn across them, the faces between those points are
// slivers that no place of a crossing can keep turning the right way: one
// folds, and its corners carry walls. Moved by
// a few roundings, though, one of its corners can turn every face round it
// the right way; its walls bend by no more than that.
//
// The least such move of p, found in doubles and decided exactly: each face
// (p, Q, R) round p asks n.move > -c, with n the normal of Q->R and c the
// face's doubled area. The least move lies on the border of one or two of
// these half-planes, held a rounding inside (or a few, where the rounding
// of the moved point undoes that: the room left can be only a few
// roundings wide). False where p's ring is open, or too long to search, or
// no move within bound holds every face.
bool se_UnfoldingMove(ePoint *p, double bound, eDCoord &found)
{
    struct Side
    {
        eDCoord n;
        double c;
        const ePoint *q, *r;
    };
    std::vector<Side> sides;
    double scale = std::max({std::fabs(p->x), std::fabs(p->y), 1.0});
    bool whole = se_ForEdgesAround(p, [&](eHalfEdge *run) {
        eHalfEdge *far = run->Face() ? run->Next() : nullptr;
        if (!far || !far->Next() || sides.size() > 64)
            return false;
        const ePoint *q = far->Point(), *r = far->EndPoint();
        eDCoord qr = *r - *q, qp = *p - *q;
        sides.push_back({eDCoord(-qr.y, qr.x), qr.Cross(qp), q, r});
        scale = std::max({scale, std::fabs(qp.x), std::fabs(qp.y), std::fabs(qr.x), std::fabs(qr.y)});
        return true;
    });
    if (!whole || sides.size() < 3)
        return false;
    auto holds = [&](const eDCoord &to) {
        for (const Side &s : sides)
            if (se_Orientation(to, *s.q, *s.r) <= 0)
                return false;
        return true;
    };
    for (double rounds : {1.0, 8.0, 512.0})
    {
        // the border of each half-plane, a margin of roundings inside: n.move = t
        std::vector<double> t(sides.size());
        for (size_t i = 0; i < sides.size(); ++i)
            t[i] = std::sqrt(sides[i].n.NormSquared()) * scale * DBL_EPSILON * rounds - sides[i].c;
        std::vector<eDCoord> candidates;
        auto consider = [&](const eDCoord &move) {
            if (!std::isfinite(move.x) || !std::isfinite(move.y) || !(move.NormSquared() <= bound * bound))
                return;
            for (size_t k = 0; k < sides.size(); ++k)
                if (sides[k].n * move < t[k] * (1 - 1e-9) - 1e-300)
                    return;
            candidates.push_back(move);
        };
        for (size_t i = 0; i < sides.size(); ++i)
        {
            const eDCoord &a = sides[i].n;
            double a2 = a.NormSquared();
            if (a2 > 0)
                consider(a * (t[i] / a2));
            for (size_t j = i + 1; j < sides.size(); ++j)
            {
                const eDCoord &b = sides[j].n;
                double det = a.Cross(b);
                if (det != 0)
                    consider(eDCoord((t[i] * b.y - t[j] * a.y) / det, (a.x * t[j] - b.x * t[i]) / det));
            }
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](const eDCoord &a, const eDCoord &b) { return a.NormSquared() < b.NormSquared(); });
        for (const eDCoord &move : candidates)
        {
            eDCoord to = *p + move;
            if ((to.x != p->x || to.y != p->y) && holds(to))
            {
                found = to;
                return true;
            }
        }
    }
    return false;
}
} // namespace

// A face the drawing left folded (its corners carry walls): an edge
// of it that carries no wall is flipped where both new faces turn the
// right way; else one of its corners moves by the least amount (within
// the passing bound) that turns every face round it the right way, where
// its walls stay as near the lines they were laid along as a bend of the
// drawer may take them (the merge reach, where that is wider: near the
// arena's reach, walls merged onto one another lie that far off already). Where
// folds meet, the first one opened can open the way for the next.
void eGrid::LineDrawer::UnfoldLeftFaces()
{
    for (int round = 0; round < 4; ++round)
    {
        bool opened = false;
        std::vector<tJUST_CONTROLLED_PTR<eFace>> left(grid_->suspects_.begin(), grid_->suspects_.end());
        for (eFace *f : left)
            if (f->id >= 0 && (FlipOpen(f) || MoveOpen(f)))
                opened = true;
        if (!opened || grid_->suspects_.empty())
            return;
    }
}

bool eGrid::LineDrawer::FlipOpen(eFace *f)
{
    if (f->Orientation() > 0)
        return false;
    eHalfEdge *run = f->edge;
    for (int i = 0; i < 3 && run; ++i, run = run->next)
    {
        // run = Q->R in (Q, R, P), its twin R->Q in (R, Q, S): Q-R becomes P-S
        eHalfEdge *twin = run->other;
        if (!run->next || !run->next->next || !twin || !twin->face || !twin->next || !twin->next->next ||
            run->GetWall() || twin->GetWall())
            continue;
        const ePoint *P = run->next->next->point, *S = twin->next->next->point;
        if (P == S || se_Orientation(*P, *run->point, *S) <= 0 || se_Orientation(*P, *S, *twin->point) <= 0)
            continue;
        FlipEdge(run);
        return true;
    }
    return false;
}

bool eGrid::LineDrawer::MoveOpen(eFace *f)
{
    eHalfEdge *e = f->edge;
    if (!e || !e->next || !e->next->next || f->Orientation() > 0)
        return false;
    ePoint *chosen = nullptr;
    eDCoord best, to;
    double least = 0;
    for (ePoint *p : {e->point.GetPointer(), e->next->point.GetPointer(), e->next->next->point.GetPointer()})
        if (p && se_UnfoldingMove(p, se_PassingBound(*p), to) && (!chosen || (to - *p).NormSquared() < least) &&
            se_ForEdgesAround(p, [&](eHalfEdge *run) { return se_KeepsWallsNearAsSeen(run, to, BendReach(to)); }))
        {
            chosen = p;
            best = to;
            least = (to - *p).NormSquared();
        }
    if (!chosen)
        return false;
    chosen->x = best.x;
    chosen->y = best.y;
    grid_->DropSuspect(f);
    return true;
}
