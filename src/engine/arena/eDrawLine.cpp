// Drawing walls into the arena grid as chains of edges, repairing folded
// faces and collapsing edges that no longer carry walls.

#include <algorithm>
#include <cmath>

#include "eGrid.h"
#include "tRecorder.h"

// the simplification budget: every drawn line adds 2, every collapsed edge
// 20, SimplifyAll spends it
static int se_simplifyEdges = 0;

int eGrid::SimplificationBudget() { return se_simplifyEdges; }

// ---------------------------------------------------------------------------
// splitting

bool eHalfEdge::Splittable() const
{
    if (GetWall())
        return GetWall()->Splittable();
    if (other && other->GetWall())
        return other->GetWall()->Splittable();
    return true;
}

namespace
{
// cuts w at ratio r; the parts land on the two holders directly
void se_CutWall(eWall *w, float r, eHalfEdge *firstHolder, eHalfEdge *secondHolder)
{
    if (!w)
        return;
    tJUST_CONTROLLED_PTR<eWall> keep(w);
    if (!w->Splittable())
        tERR_ERROR_INT("I told you not to split that!");
    eWall *first = nullptr, *second = nullptr;
    w->Split(first, second, r);
    if (first)
    {
        firstHolder->eWallHolder::SetWall(first);
        first->CalcLen();
    }
    if (second)
    {
        secondHolder->eWallHolder::SetWall(second);
        second->CalcLen();
    }
}
} // namespace

void eHalfEdge::Split(eHalfEdge *&first, eHalfEdge *&second, ePoint *p)
{
    first = second = nullptr;
    if (!p || !point || !other || !other->point)
        return;
    eCoord start = *point, end = *other->point;
    eCoord d = end - start;
    float len2 = d.NormSquared();
    float r = len2 > 0 ? ((*p - start) * d) / len2 : 0.5f;

    first = new eHalfEdge(point, p);
    second = new eHalfEdge(p, other->point);

    se_CutWall(GetWall(), r, first, second);
    se_CutWall(other->GetWall(), r, second->other, first->other);
}

// ---------------------------------------------------------------------------
// area correction

bool Movable(ePoint *p)
{
    if (!p || !p->edge)
        return true;
    eHalfEdge *first = p->edge;
    eHalfEdge *run = first;
    for (int guard = 0; run && guard < (1 << 20); ++guard)
    {
        if (run->GetWall() || (run->other && run->other->GetWall()))
            return false;
        run = run->other ? run->other->next.GetPointer() : nullptr;
        if (run == first)
            break;
    }
    return true;
}

void ClampMovement(ePoint *p, eCoord &move, eHalfEdge *g)
{
    if (!g || !g->next || !g->next->other)
        return;
    eHalfEdge *q = g->next;
    eCoord gv = g->Vec(), qv = q->Vec();
    float qm = qv.Cross(move);
    float gq = gv.Cross(qv);
    if (qm < 0 && qm + gq < 0)
    {
        if (gq < 0)
            move = se_zeroCoord;
        else
            move = move * (-gq / qm);
    }
}

void ClampMovement(ePoint *p, eCoord &move)
{
    if (!p || !p->edge)
        return;
    eHalfEdge *first = p->edge;
    eHalfEdge *run = first;
    for (int guard = 0; run && guard < (1 << 20); ++guard)
    {
        if (run->face)
            ClampMovement(p, move, run);
        run = run->other ? run->other->next.GetPointer() : nullptr;
        if (run == first)
            break;
    }
}

bool eFace::CorrectArea()
{
    eHalfEdge *e0 = edge;
    if (!e0 || !e0->next || !e0->next->next)
        return false;
    float before = Area2();
    if (before >= 0)
        return false;

    eHalfEdge *chosen = nullptr;
    float best = -1;
    bool walledTaken = false;
    eHalfEdge *run = e0;
    for (int i = 0; i < 3; ++i, run = run->next)
    {
        ePoint *opposite = run->next->next->point;
        if (!Movable(opposite))
            continue;
        float len2 = run->Vec().NormSquared();
        bool walled = run->GetWall() || (run->other && run->other->GetWall());
        if (walled)
        {
            if (walledTaken)
            {
                st_Breakpoint();
                return false;
            }
            walledTaken = true;
            chosen = run;
            best = len2;
        }
        else if (len2 > best)
        {
            chosen = run;
            best = len2;
        }
    }
    if (!chosen)
        return false;

    eCoord d = chosen->Vec();
    float d2 = d.NormSquared();
    if (!(d2 > 0))
        return false;
    eCoord move = eCoord(-d.y, d.x) * (-before * 1.01f / d2);
    if (!std::isfinite(move.x) || !std::isfinite(move.y) || (move.x == 0 && move.y == 0))
        return false;

    ePoint *vertex = chosen->next->next->point;
    for (int guard = 0; guard < 300; ++guard)
    {
        eCoord moved = *vertex + move;
        if (moved.x != vertex->x || moved.y != vertex->y)
            break;
        move = move * 2;
    }
    move = move * 2;
    ClampMovement(vertex, move);
    if (!std::isfinite(move.x) || !std::isfinite(move.y))
        return false;
    vertex->x += move.x;
    vertex->y += move.y;
    return Area2() > before;
}

// ---------------------------------------------------------------------------
// the faces area correction looks at

namespace
{
// CorrectArea would do more than look at the face
bool se_NeedsCorrection(const eFace *f)
{
    eHalfEdge *e = f->Edge();
    return e && e->Next() && e->Next()->Next() && !(f->Area2() >= 0);
}

// calls fn for every face around p; false when the ring around p is broken
template <class F> bool se_ForFacesAround(ePoint *p, F fn)
{
    eHalfEdge *first = p->Edge();
    eHalfEdge *run = first;
    for (int guard = 0; run && guard < (1 << 20); ++guard)
    {
        if (run->Face())
            fn(run->Face());
        run = run->Other() ? run->Other()->Next() : nullptr;
        if (run == first)
            return true;
    }
    return !first;
}
} // namespace

namespace
{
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
    if (f && f->suspectSlot_ < 0 && f->id >= 0 && se_NeedsCorrection(f))
        se_Enlist(suspects_, f, [](eFace *g) -> int & { return g->suspectSlot_; });
}

void eGrid::DropSuspect(eFace *f) { se_Delist(suspects_, f, [](eFace *g) -> int & { return g->suspectSlot_; }); }

void eGrid::MarkMoved(ePoint *p)
{
    if (p && p->movedSlot_ < 0 && p->id >= 0)
        se_Enlist(moved_, p, [](ePoint *q) -> int & { return q->movedSlot_; });
}

void eGrid::DropMoved(ePoint *p) { se_Delist(moved_, p, [](ePoint *q) -> int & { return q->movedSlot_; }); }

bool eGrid::CorrectFace(eFace *f)
{
    eHalfEdge *e = f->edge;
    if (!e || !e->next || !e->next->next)
        return f->CorrectArea();
    ePoint *corner[3] = {e->point, e->next->point, e->next->next->point};
    eCoord before[3] = {*corner[0], *corner[1], *corner[2]};
    bool grew = f->CorrectArea();
    for (int i = 0; i < 3; ++i)
    {
        if (!corner[i] || (corner[i]->x == before[i].x && corner[i]->y == before[i].y))
            continue;
        MarkMoved(corner[i]);
        // a running sweep has yet to reach the faces below its index
        if (sweep_)
        {
            std::vector<int> &heap = *sweep_;
            bool whole = se_ForFacesAround(corner[i], [&](eFace *g) {
                if (g->id >= 0 && g->id < sweepAt_)
                {
                    heap.push_back(g->id);
                    std::push_heap(heap.begin(), heap.end());
                }
            });
            if (!whole)
                for (int j = sweepAt_ - 1; j >= 0; --j)
                {
                    heap.push_back(j);
                    std::push_heap(heap.begin(), heap.end());
                }
        }
    }
    return grew;
}

bool eGrid::CorrectEveryFace()
{
    bool again = false;
    for (int i = faces.Len() - 1; i >= 0; --i)
        if (i < faces.Len() && CorrectFace(faces(i)))
            again = true;
    // what is still negative is known now; later sweeps start from there
    while (!moved_.empty())
        DropMoved(moved_.back());
    while (!suspects_.empty())
        DropSuspect(suspects_.back());
    for (int i = faces.Len() - 1; i >= 0; --i)
        MarkSuspect(faces(i));
    return again;
}

bool eGrid::CorrectSuspects()
{
    std::vector<int> heap;
    bool whole = true;
    while (!moved_.empty())
    {
        ePoint *p = moved_.back();
        DropMoved(p);
        whole = se_ForFacesAround(p, [&](eFace *g) {
                    if (g->id >= 0)
                        heap.push_back(g->id);
                }) &&
                whole;
    }
    while (!suspects_.empty())
    {
        eFace *f = suspects_.back();
        DropSuspect(f);
        heap.push_back(f->id);
    }
    if (!whole)
        return CorrectEveryFace(); // a broken ring hides faces: look at all

    std::make_heap(heap.begin(), heap.end());
    bool again = false;
    int last = -1;
    sweep_ = &heap;
    while (!heap.empty())
    {
        std::pop_heap(heap.begin(), heap.end());
        int i = heap.back();
        heap.pop_back();
        if (i == last || i < 0 || i >= faces.Len())
            continue;
        last = i;
        sweepAt_ = i;
        eFace *f = faces(i);
        if (CorrectFace(f))
            again = true;
        MarkSuspect(f);
    }
    sweep_ = nullptr;
    return again;
}

// ---------------------------------------------------------------------------
// simplification

void eGrid::SimplifyAll(int count)
{
    if (requestCleanup)
    {
        requestCleanup = false;
        bool again;
        if (correctEveryFace_)
        {
            correctEveryFace_ = false;
            again = CorrectEveryFace();
        }
        else
            again = CorrectSuspects();
        if (again)
            requestCleanup = true;
    }

    static int counter = 0;
    bool firstPass = true;
    int examined = 0;
    for (;;)
    {
        se_simplifyEdges += firstPass ? 1 : -1;
        firstPass = false;
        if (examined >= count || se_simplifyEdges < 1)
            break;
        --counter;
        if (counter < 0 || counter >= edges.Len())
            counter = edges.Len() - 1;
        SimplifyNum(counter);
        ++examined;
    }
    PrefetchForSimplify(counter);
}

// The rotating counter visits the edge list far from where lines are drawn,
// so on a large grid every edge it examines would wait for memory. The next
// call examines the edges just below the counter: their objects are fetched
// now, and for the nearest ones, fetched by an earlier call, what Simplify
// reads next.
void eGrid::PrefetchForSimplify(int counter) const
{
    int n = edges.Len();
    if (n < 4096) // small grids stay in the caches
        return;
    // stages, each a call or two deep: the edge, then what it points to,
    // then what those point to (its twin's wall, the ring around its start)
    for (int k = 1; k <= 24; ++k)
    {
        int j = counter - k;
        if (j < 0)
            j += n;
        if (j < 0 || j >= n)
            continue;
        const eHalfEdge *e = edges(j);
        if (k > 16)
            __builtin_prefetch(e);
        else if (k > 8)
        {
            __builtin_prefetch(e->other.GetPointer());
            __builtin_prefetch(e->point.GetPointer());
            __builtin_prefetch(e->GetWall());
        }
        else if (const eHalfEdge *t = e->other)
        {
            if (k > 4)
            {
                __builtin_prefetch(t->GetWall());
                __builtin_prefetch(t->next.GetPointer());
                __builtin_prefetch(t->point.GetPointer());
                __builtin_prefetch(e->face.GetPointer());
            }
            else if (const eHalfEdge *r = t->next)
            {
                // the first step of the walk around the edge's start
                __builtin_prefetch(r->other.GetPointer());
                __builtin_prefetch(r->face.GetPointer());
            }
        }
    }
}

void eGrid::SimplifyNum(int i)
{
    if (i < 0 || i >= edges.Len())
        return;
    tJUST_CONTROLLED_PTR<eHalfEdge> e = edges(i);
    if (!e || !e->other || !e->other->point || IsCorner(e->other->point))
        return;
    int index = i;
    tRecorderSync<int>::Archive("_GRID_SIMPLIFY", 8, index);
    if (e->Simplify(this))
        se_simplifyEdges += 20;
}

bool eHalfEdge::Simplify(eGrid *grid)
{
    tJUST_CONTROLLED_PTR<eHalfEdge> keep(this);
    // 1. deletable walls go
    if (GetWall() && GetWall()->Deletable() && face)
        ClearWall();
    if (other && other->GetWall() && other->GetWall()->Deletable() && other->face)
        other->ClearWall();

    // 2.
    if (GetWall() || !other || other->GetWall() || !face || !other->face)
        return false;

    tJUST_CONTROLLED_PTR<ePoint> P = point;
    tJUST_CONTROLLED_PTR<ePoint> Q = other->point;
    if (!P || !Q || P == Q)
        return false;

    // 3. around P, from the twin's next edge on, up to this edge's face
    std::vector<eHalfEdge *> ring;
    eHalfEdge *run = other->next;
    for (int guard = 0;; ++guard)
    {
        if (!run || guard > 100000)
            return false;
        if (run->face == face)
            break;
        if (run->GetWall() || !run->other || run->other->GetWall() || !run->face || run->face->GetRefcount() > 4)
            return false;
        ring.push_back(run);
        run = run->other->next;
    }
    if (run != this)
        return false;
    for (size_t i = 1; i < ring.size(); ++i)
    {
        eCoord X1 = *ring[i - 1]->EndPoint(), X2 = *ring[i]->EndPoint();
        if (!((X2 - *Q).Cross(X1 - *Q) > 0))
            return false;
    }

    // 4. the other edges of the two faces
    tJUST_CONTROLLED_PTR<eHalfEdge> qxa = next, xap = prev;
    tJUST_CONTROLLED_PTR<eHalfEdge> px1 = other->next, x1q = other->prev;
    eHalfEdge *four[4] = {qxa, xap, px1, x1q};
    for (eHalfEdge *e : four)
        if (!e || e->GetWall() || !e->other || e->other->GetWall())
            return false;
    tJUST_CONTROLLED_PTR<ePoint> Xa = xap->point, X1 = x1q->point;
    if (Xa == X1)
        return false;

    // 5.
    int index = id;
    tRecorderSync<int>::Archive("_GRID_SIMPLIFY_REAL", 8, index);

    tJUST_CONTROLLED_PTR<eFace> f1 = grid->ZombifyFace(face);
    tJUST_CONTROLLED_PTR<eFace> f2 = grid->ZombifyFace(other->face);
    for (eHalfEdge *e : ring)
        if (e->face && e->face != f1 && e->face != f2)
        {
            se_LinkFaces(f1, e->face);
            se_LinkFaces(f2, e->face);
        }

    Q->Replace(P);
    grid->KillPoint(Q);
    tJUST_CONTROLLED_PTR<eHalfEdge> twin = other;
    grid->KillEdge(this);

    tJUST_CONTROLLED_PTR<eHalfEdge> t1 = qxa->other, t2 = xap->other;
    tJUST_CONTROLLED_PTR<eHalfEdge> t3 = px1->other, t4 = x1q->other;
    for (eHalfEdge *e : four)
    {
        grid->RemoveEdge(e);
        e->Unlink();
    }
    t1->other = t2;
    t2->other = t1;
    t3->other = t4;
    t4->other = t3;

    P->edge = t2;  // P->Xa
    Xa->edge = t1; // Xa->P, formerly Xa->Q
    X1->edge = t3; // X1->P
    grid->MarkMoved(P); // P stands where Q stood
    // step 3 keeps every face around P turning the right way, but the areas
    // computed from the faces' own corners can still come out a rounding
    // error below zero: such a face is corrected like any other
    se_ForFacesAround(P, [grid](eFace *g) {
        if (se_NeedsCorrection(g))
            grid->requestCleanup = true;
    });
    return true;
}

// ---------------------------------------------------------------------------
// line drawing

ePoint *eGrid::Insert(const eCoord &pos, eFace *hint)
{
    // no face holds a position that is not finite; answering with some face's
    // corner would let a wall start there and run across the arena
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y))
        return nullptr;
    Range(pos.NormSquared());
    if (!hint)
        if (ePoint *end = LineEndAt(pos))
            if (end->edge)
                hint = end->edge->face ? end->edge->face.GetPointer() : nullptr;
    eFace *f = FindSurroundingFace(pos, hint);
    if (!f || !f->edge)
        return nullptr;
    eHalfEdge *run = f->edge;
    for (int i = 0; i < 3 && run; ++i, run = run->next)
        if (run->point->Coord() == pos)
            return run->point;
    return DrawLine(f->edge->point, pos, nullptr, true);
}

ePoint *eTempEdge::CopyIntoGrid(eGrid *grid)
{
    if (!grid || !halfEdges[0])
        return nullptr;
    if (Point(0) == Point(1))
        return Point(0);
    tJUST_CONTROLLED_PTR<eHalfEdge> keep = halfEdges[0];
    tJUST_CONTROLLED_PTR<ePoint> start = grid->Insert(Coord(0));
    if (!start)
        return nullptr; // nothing drawn: the wall stays outside the grid
    tJUST_CONTROLLED_PTR<eWall> wall = Wall();
    if (wall)
        wall->Insert();
    return grid->DrawLine(start, Coord(1), wall, true);
}

ePoint *eHalfEdge::CopyIntoGrid(eGrid *grid, bool flipAllowed)
{
    if (!grid || !point || !other || !other->point)
        return nullptr;
    tJUST_CONTROLLED_PTR<eHalfEdge> keep(this);
    tJUST_CONTROLLED_PTR<ePoint> start = grid->Insert(*point);
    tJUST_CONTROLLED_PTR<eWall> wall = GetWall();
    return grid->DrawLine(start, *other->point, wall, flipAllowed);
}

namespace
{
// d runs along v: v x d within the relative tolerance
bool se_RunsAlong(const eCoord &v, const eCoord &d) { return v.Cross(d) <= 1e-14f * se_EstimatedRangeOfMult(v, d); }

// d is counter-clockwise of v or along it
bool se_CCWOrAlong(const eCoord &v, const eCoord &d)
{
    return v.Cross(d) >= -1e-14f * se_EstimatedRangeOfMult(v, d);
}

// the vertex across the half-edge e (in e's face), or none
ePoint *se_Across(eHalfEdge *e)
{
    if (!e || !e->Face() || !e->Next() || !e->Next()->Next())
        return nullptr;
    return e->Next()->Next()->Point();
}

// whether the quadrilateral K, A, F, B (the diagonal A-B crossed, K-F the
// candidate) is convex with a margin, so that flipping A-B to K-F is sound.
// The corners at A and B, where the flip makes new angles, must turn by more
// than about 4e-4 radians: each cross product is held against the product
// of its own two sides. A margin scaled by the squared length of the longest
// side would call a plainly convex quadrilateral with one far corner flat,
// and every line drawn past a fan of long edges (a trail beside a long wall,
// a region next to open space) would then split those edges instead of
// flipping them, adding a point per crossing and making every later line
// cross more. The corners at K and F are the old faces' own: while a folded
// face waits for its correction they may turn the wrong way, and flipping
// such a quadrilateral would fold the new faces across the line.
bool se_ConvexWithMargin(const eCoord &K, const eCoord &A, const eCoord &F, const eCoord &B)
{
    if (!((A - K).Cross(B - K) > 0 && (B - F).Cross(A - F) > 0))
        return false;
    eCoord bk = K - B, bf = F - B, af = F - A, ak = K - A;
    double atB = bk.Cross(bf), atA = af.Cross(ak);
    if (!(atB > 0 && atA > 0))
        return false;
    const double margin2 = 4e-4 * 4e-4;
    return atB * atB > margin2 * bk.NormSquared() * bf.NormSquared() &&
           atA * atA > margin2 * af.NormSquared() * ak.NormSquared();
}

enum eAlong
{
    eALONG_NO,
    eALONG_YES,
    eALONG_OPEN
};
} // namespace

ePoint *eGrid::DrawLine(ePoint *start, const eCoord &T, eWall *wall, bool flipAllowed)
{
    se_simplifyEdges += 2;
    if (!start)
        return nullptr;

    tJUST_CONTROLLED_PTR<ePoint> K = start;
    tJUST_CONTROLLED_PTR<eWall> keepWall(wall);
    // the drawing edge: always holds the part of the wall not yet placed
    tJUST_CONTROLLED_PTR<eTempEdge> drawing = new eTempEdge(*start, T, wall);
    eHalfEdge *drawEdge = drawing->Edge(0);

    // places the unplaced part of the wall on target by the placement rule
    auto placeW = [&](eHalfEdge *target) {
        eWall *w = drawEdge->GetWall();
        if (w && target)
            target->SetWall(w);
    };
    auto finish = [&](ePoint *result) -> ePoint * {
        tJUST_CONTROLLED_PTR<ePoint> keepResult(result);
        Remember(result);
        if (drawing->GetRefcount() != 1)
            st_Breakpoint();
        drawing = nullptr;
        return result;
    };

    if (!std::isfinite(T.x) || !std::isfinite(T.y))
        return finish(start);

    Range(T.NormSquared());
    int budget = se_drawLineTimeout;

    bool searching = true;
    int searchFailures = 0;
    tJUST_CONTROLLED_PTR<eHalfEdge> e;
    eAlong along = eALONG_OPEN;
    float lastD2 = -1;
    ePoint *lastK = nullptr;

    for (;;)
    {
        // a.
        eCoord d = T - *K;
        float d2 = d.NormSquared();
        if (lastK && d2 > lastD2 && K.GetPointer() != lastK)
            budget -= 100;
        lastD2 = d2;
        lastK = K;
        if (budget < 0)
        {
            requestCleanup = true;
            return finish(K);
        }

        // b. find the face around K that the line enters
        if (searching)
        {
            eHalfEdge *found = nullptr, *fallback = nullptr;
            bool foundAlong = false, fallbackAlong = false;
            eFace *seen = nullptr;
            eHalfEdge *first = K->edge;
            eHalfEdge *run = first;
            for (int guard = 0; run && guard < 100000; ++guard)
            {
                if (run->face && run->next && run->next->next)
                {
                    seen = run->face;
                    eCoord vA = *run->EndPoint() - *K;
                    eCoord vB = *run->next->EndPoint() - *K;
                    if (se_CCWOrAlong(vA, d) && se_CCWOrAlong(d, vB))
                    {
                        bool alongB = se_RunsAlong(d, vB);
                        bool regular = vA.Cross(vB) > 0 && !se_RunsAlong(vA, d);
                        if (regular)
                        {
                            found = run;
                            foundAlong = alongB;
                            break;
                        }
                        if (!fallback)
                        {
                            fallback = run;
                            fallbackAlong = alongB;
                        }
                    }
                }
                if (!run->next || !run->next->next || !run->next->next->other)
                    break;
                run = run->next->next->other;
                if (run == first)
                    break;
            }
            if (!found)
            {
                found = fallback;
                foundAlong = fallbackAlong;
            }
            if (!found)
            {
                if (++searchFailures >= 3)
                {
                    requestCleanup = true;
                    return finish(K);
                }
                ePoint *again = Insert(*K, seen);
                if (!again)
                {
                    requestCleanup = true;
                    return finish(K);
                }
                K = again;
                continue;
            }
            e = found;
            along = foundAlong ? eALONG_YES : eALONG_NO;
            searching = false;
        }

        // c.
        tJUST_CONTROLLED_PTR<eHalfEdge> o = e->next;
        tJUST_CONTROLLED_PTR<eHalfEdge> aR = o ? o->next.GetPointer() : nullptr;
        if (!o || !aR || !e->face)
        {
            // the current edge lost its face: look again
            searching = true;
            if (++searchFailures >= 3)
            {
                requestCleanup = true;
                return finish(K);
            }
            continue;
        }
        if (e->point != K)
            tERR_ERROR_INT("currentEdge not correct!");
        tJUST_CONTROLLED_PTR<ePoint> A = o->point;
        tJUST_CONTROLLED_PTR<ePoint> B = aR->point;
        if (along == eALONG_OPEN)
            along = se_RunsAlong(d, *B - *K) ? eALONG_YES : eALONG_NO;

        // d. the line ends in this face
        if ((*B - *A).Cross(T - *B) > 0)
        {
            if (T == *K)
                return finish(K);
            if (T == *A)
            {
                placeW(e);
                return finish(A);
            }
            if (T == *B)
            {
                placeW(aR->other);
                return finish(B);
            }
            if (along == eALONG_YES)
            {
                tJUST_CONTROLLED_PTR<eHalfEdge> KB = aR->other;
                tJUST_CONTROLLED_PTR<ePoint> G = se_Across(KB);
                if (!G)
                    return finish(K);
                if (T == *G)
                {
                    placeW(KB->next->next->other);
                    return finish(G);
                }
                if (!aR->Splittable())
                    return finish(K);

                tJUST_CONTROLLED_PTR<eHalfEdge> BG = KB->next, GK = KB->next->next;
                tJUST_CONTROLLED_PTR<ePoint> S = new ePoint(T);
                tJUST_CONTROLLED_PTR<eFace> near = ZombifyFace(e->face);
                tJUST_CONTROLLED_PTR<eFace> far = ZombifyFace(KB->face);
                eHalfEdge *first = nullptr, *second = nullptr;
                aR->Split(first, second, S);
                tJUST_CONTROLLED_PTR<eHalfEdge> BS = first, SK = second;
                KillEdge(aR);
                tJUST_CONTROLLED_PTR<eHalfEdge> SG = new eHalfEdge(S, G);
                tJUST_CONTROLLED_PTR<eHalfEdge> SA = new eHalfEdge(S, A);
                placeW(SK->other);
                AddFaceAll(new eFace(SG, GK, SK->other, far));
                AddFaceAll(new eFace(BS->other, BG, SG->other, far));
                AddFaceAll(new eFace(SA, o, BS, near));
                AddFaceAll(new eFace(SK, e, SA->other, near));
                return finish(S);
            }

            tJUST_CONTROLLED_PTR<ePoint> P = new ePoint(T);
            tJUST_CONTROLLED_PTR<eFace> old = ZombifyFace(e->face);
            tJUST_CONTROLLED_PTR<eHalfEdge> KP = new eHalfEdge(K, P);
            tJUST_CONTROLLED_PTR<eHalfEdge> AP = new eHalfEdge(A, P);
            tJUST_CONTROLLED_PTR<eHalfEdge> BP = new eHalfEdge(B, P);
            AddFaceAll(new eFace(aR, KP, BP->other, old));
            AddFaceAll(new eFace(AP, KP->other, e, old));
            AddFaceAll(new eFace(AP->other, o, BP, old));
            placeW(KP);
            return finish(P);
        }

        // e. the line leaves the face through o
        if (T == *K)
            return finish(K);
        if (T == *B)
        {
            placeW(aR->other);
            return finish(B);
        }
        if (T == *A)
        {
            placeW(e);
            return finish(A);
        }

        if (!o->other || !o->other->face)
        {
            // the outer boundary
            st_Breakpoint();
            eWall *blocking = o->GetWall() ? o->GetWall() : (o->other ? o->other->GetWall() : nullptr);
            bool grown = false;
            if (blocking && !blocking->Splittable() && o->other)
            {
                Grow();
                grown = o->other->face;
            }
            if (!grown)
            {
                if (eWall *w = drawEdge->GetWall())
                    w->SplitByActive(o->other ? blocking : nullptr);
                return finish(K);
            }
        }

        tJUST_CONTROLLED_PTR<eHalfEdge> oTwin = o->other;
        tJUST_CONTROLLED_PTR<ePoint> F = se_Across(oTwin);
        if (!F)
            return finish(K);

        // flip
        if (flipAllowed && !o->GetWall() && !oTwin->GetWall() && se_ConvexWithMargin(*K, *A, *F, *B) && !(*F == *K))
        {
            tJUST_CONTROLLED_PTR<eHalfEdge> AF = oTwin->next, FB = oTwin->next->next;
            tJUST_CONTROLLED_PTR<eFace> near = ZombifyFace(e->face);
            tJUST_CONTROLLED_PTR<eFace> far = ZombifyFace(oTwin->face);
            KillEdge(o);
            tJUST_CONTROLLED_PTR<eHalfEdge> KF = new eHalfEdge(K, F);
            AddFaceAll(new eFace(FB, aR, KF, near, far));
            AddFaceAll(new eFace(AF, KF->other, e, near, far));
            if ((*F - *K).Cross(d) > 0)
            {
                e = KF;
                along = eALONG_OPEN;
            }
            else
                along = se_RunsAlong(d, *F - *K) ? eALONG_YES : eALONG_NO;
            if (--budget < 0)
            {
                requestCleanup = true;
                return finish(K);
            }
            continue;
        }

        if (*F == *K)
        {
            K = F;
            searching = true;
            if (--budget < 0)
            {
                requestCleanup = true;
                return finish(K);
            }
            continue;
        }

        // crossing
        eCoord Xc;
        tJUST_CONTROLLED_PTR<eHalfEdge> KX;
        tJUST_CONTROLLED_PTR<ePoint> X;
        {
            tJUST_CONTROLLED_PTR<eHalfEdge> probe = new eHalfEdge(K, new ePoint(T));
            Xc = o->IntersectWithCareless(probe);
            X = new ePoint(Xc);
            eHalfEdge *first = nullptr, *second = nullptr;
            probe->Split(first, second, X);
            KX = first;
            tJUST_CONTROLLED_PTR<eHalfEdge> rest = second;
            rest->Unlink();
            probe->Unlink();
        }
        eCoord ab = *B - *A;
        float ab2 = ab.NormSquared();
        float r = ab2 > 0 ? ((Xc - *A) * ab) / ab2 : 0.5f;

        if (eWall *w = drawEdge->GetWall())
        {
            tJUST_CONTROLLED_PTR<eWall> keepW(w);
            if (o->GetWall())
                w->SplitByActive(o->GetWall());
            if (oTwin->GetWall())
                w->SplitByActive(oTwin->GetWall());
            eCoord kt = T - *K;
            float kt2 = kt.NormSquared();
            float r2 = kt2 > 0 ? ((Xc - *K) * kt) / kt2 : 0;
            eWall *piece = nullptr, *rest = nullptr;
            w->Split(piece, rest, r2);
            tJUST_CONTROLLED_PTR<eWall> keepPiece(piece), keepRest(rest);
            if (piece)
                KX->SetWall(piece);
            drawing->SetWall(rest);
            drawEdge->point = X;
        }

        float rc = r < 1e-5f ? 1e-5f : (r > 0.99999f ? 0.99999f : r);
        if (!(rc == rc))
            rc = 0.5f;
        X->x = A->x + ab.x * rc;
        X->y = A->y + ab.y * rc;

        if (*X == *B || (r >= 1 && !aR->other->GetWall()))
        {
            if (eWall *w = KX->GetWall())
                aR->other->SetWall(w);
            KillEdge(KX);
            K = B;
            searching = true;
        }
        else if (*X == *A || (r <= 0 && !e->GetWall()))
        {
            if (eWall *w = KX->GetWall())
                e->SetWall(w);
            KillEdge(KX);
            K = A;
            searching = true;
        }
        else
        {
            tJUST_CONTROLLED_PTR<eHalfEdge> AF = oTwin->next, FB = oTwin->next->next;
            eHalfEdge *first = nullptr, *second = nullptr;
            oTwin->Split(first, second, X);
            tJUST_CONTROLLED_PTR<eHalfEdge> BX = first, XA = second;
            CorrectFace(e->face);
            CorrectFace(oTwin->face);
            tJUST_CONTROLLED_PTR<eFace> near = ZombifyFace(e->face);
            tJUST_CONTROLLED_PTR<eFace> far = ZombifyFace(oTwin->face);
            KillEdge(o);

            bool FisX = *F == *X;
            bool KisX = !FisX && *K == *X;
            // the edges that play B->X and X->A in the faces below
            tJUST_CONTROLLED_PTR<eHalfEdge> bx = BX, xa = XA;
            if (FisX)
            {
                F->Replace(X);
                KillPoint(F);
                FB->other->SetWall(BX->GetWall());
                FB->SetWall(BX->other->GetWall());
                AF->other->SetWall(XA->GetWall());
                AF->SetWall(XA->other->GetWall());
                KillEdge(BX);
                KillEdge(XA);
                bx = FB->other;
                xa = AF->other;
                se_LinkFaces(far, near);
            }
            else if (KisX)
            {
                K->Replace(X);
                KillPoint(K);
                aR->SetWall(BX->GetWall());
                aR->other->SetWall(BX->other->GetWall());
                e->SetWall(XA->GetWall());
                e->other->SetWall(XA->other->GetWall());
                KillEdge(BX);
                KillEdge(XA);
                KillEdge(KX);
                bx = aR;
                xa = e;
                se_LinkFaces(near, far);
            }
            if (!KisX)
            {
                AddFaceAll(new eFace(aR, KX, bx->other, near));
                AddFaceAll(new eFace(e, xa->other, KX->other, near));
            }
            tJUST_CONTROLLED_PTR<eHalfEdge> XF;
            if (!FisX)
            {
                XF = new eHalfEdge(X, F);
                AddFaceAll(new eFace(AF, XF->other, xa, far));
                AddFaceAll(new eFace(FB, bx, XF, far));
            }

            if (FisX)
            {
                K = X;
                searching = true;
            }
            else if (T == *X)
                return finish(X);
            else
            {
                K = X;
                eCoord tx = T - *X;
                if (tx.Cross(*F - *X) >= 0)
                {
                    e = xa;
                    along = se_RunsAlong(tx, *F - *X) ? eALONG_YES : eALONG_NO;
                }
                else
                {
                    e = XF;
                    along = eALONG_OPEN;
                }
            }
        }

        // f.
        if (d2 <= 0)
        {
            tERR_ERROR_INT("We shound never get here!");
            return finish(nullptr);
        }
        --budget;
    }
}
