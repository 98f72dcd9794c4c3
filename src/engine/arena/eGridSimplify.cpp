// Splitting edges, simplifying the grid and collapsing the short edges a
// new wall leaves: the collapses keep every face round the collapsed point
// turning the right way and every wall near the line it was laid along.

#include <algorithm>
#include <cmath>
#include <vector>

#include "eGrid.h"
#include "eGridInternal.h"
#include "tRecorder.h"

// the simplification budget: every drawn line adds 2, every collapsed edge
// 20, SimplifyAll spends it
static int se_simplifyEdges = 0;

int eGrid::SimplificationBudget() { return se_simplifyEdges; }

void se_AddSimplificationBudget(int amount) { se_simplifyEdges += amount; }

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

void se_SplitWall(eWall *w, double r, eWall *&first, eWall *&second)
{
    first = second = nullptr;
    w->Split(first, second, r);
    for (eWall *piece : {first, second})
        if (piece)
            piece->TakeLaidLine(*w);
}

void se_CutWall(eWall *w, double r, eHalfEdge *firstHolder, eHalfEdge *secondHolder)
{
    if (!w)
        return;
    tJUST_CONTROLLED_PTR<eWall> keep(w);
    if (!w->Splittable())
        tERR_ERROR_INT("I told you not to split that!");
    eWall *first = nullptr, *second = nullptr;
    se_SplitWall(w, r, first, second);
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

void eHalfEdge::Split(eHalfEdge *&first, eHalfEdge *&second, ePoint *p)
{
    first = second = nullptr;
    if (!p || !point || !other || !other->point)
        return;
    eDCoord start = *point, end = *other->point;
    eDCoord d = end - start;
    double len2 = d.NormSquared();
    double r = len2 > 0 ? ((*p - start) * d) / len2 : 0.5;

    first = new eHalfEdge(point, p);
    second = new eHalfEdge(p, other->point);

    se_CutWall(GetWall(), r, first, second);
    se_CutWall(other->GetWall(), r, second->other, first->other);
}

// ---------------------------------------------------------------------------
// simplification

void eGrid::SimplifyAll(int count)
{
    // Nothing moves a point to open a folded face here: a face is folded
    // only while a drawing runs, and the drawing opens it when it ends (its
    // faces are built turning the right way, decided exactly, and a
    // collapse keeps every face round the point turning the right way). A
    // request (a line that stopped short, a move that stalled, a face that
    // stayed folded) is taken note of, and the faces it flagged forgotten.
    if (requestCleanup)
    {
        requestCleanup = false;
        while (!suspects_.empty())
            DropSuspect(suspects_.back());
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

namespace
{
// Whether P is the end of no wall: the walls on the edges round P (either
// side of each) pair off, each with a piece of a wall laid along the same
// line that leaves P the other way. Ends of walls stay where they were laid.
bool se_WallsPassThrough(const ePoint *P, const std::vector<eHalfEdge *> &around)
{
    struct Piece
    {
        const eWall *w;
        eDCoord away;
        bool paired;
    };
    std::vector<Piece> pieces;
    for (eHalfEdge *e : around)
        for (eHalfEdge *side : {e, e->Other()})
            if (eWall *w = side->GetWall())
                pieces.push_back({w, *e->EndPoint() - *P, false});
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        if (pieces[i].paired)
            continue;
        bool found = false;
        for (size_t j = i + 1; j < pieces.size() && !found; ++j)
            if (!pieces[j].paired && pieces[i].w->LaidAlongOneLine(*pieces[j].w) &&
                pieces[i].away * pieces[j].away < 0)
                found = pieces[j].paired = true;
        if (!found)
            return false;
    }
    return true;
}

// moves the wall on from (if any) onto to, which carries none
void se_MoveWall(eHalfEdge *from, eHalfEdge *to)
{
    eWall *w = from->GetWall();
    if (!w)
        return;
    tJUST_CONTROLLED_PTR<eWall> keep(w);
    from->ClearWall();
    to->eWallHolder::SetWall(w);
}
} // namespace

// Collapses this edge P->Q, P going where Q is. P may carry walls that pass
// through it (where walls cross a hair apart, as walls through one point at
// close angles do where other walls cross them): they then run through Q,
// each within the collapse reach of the line it was laid along, and the
// piece of wall on P->Q itself goes.
bool eHalfEdge::Simplify(eGrid *grid)
{
    tJUST_CONTROLLED_PTR<eHalfEdge> keep(this);
    // 1. deletable walls go
    if (GetWall() && GetWall()->Deletable() && face)
        ClearWall();
    if (other && other->GetWall() && other->GetWall()->Deletable() && other->face)
        other->ClearWall();

    // 2.
    if (!other || !face || !other->face)
        return false;
    // (every wall in the grid was drawn and knows the line it was laid
    // along; walls on P->Q alone pair with none through P, so the walls on
    // the ring below decide whether the collapse may move walls at all)
    bool walled = GetWall() || other->GetWall();

    tJUST_CONTROLLED_PTR<ePoint> P = point;
    tJUST_CONTROLLED_PTR<ePoint> Q = other->point;
    if (!P || !Q || P == Q)
        return false;
    // walls move only between points within the collapse reach
    double reach = -1;
    auto mayMoveWalls = [&]() {
        if (reach < 0)
        {
            reach = se_CollapseReach(*Q);
            if (!((*P - *Q).NormSquared() <= reach * reach))
                reach = 0;
        }
        return reach > 0;
    };

    // 3. around P, from the twin's next edge on, up to this edge's face
    std::vector<eHalfEdge *> ring;
    eHalfEdge *run = other->next;
    for (int guard = 0;; ++guard)
    {
        if (!run || guard > 100000)
            return false;
        if (run->face == face)
            break;
        if (!run->other || !run->face || run->face->GetRefcount() > 4)
            return false;
        for (eHalfEdge *side : {run, run->other.GetPointer()})
            if (eWall *w = side->GetWall())
            {
                if (!mayMoveWalls() || !(w->OffLaidLine(*Q) <= reach) ||
                    !(w->OffLaidLine(Q->Seen()) <= reach))
                    return false;
                walled = true;
            }
        ring.push_back(run);
        run = run->other->next;
    }
    if (run != this)
        return false;
    for (size_t i = 1; i < ring.size(); ++i)
    {
        // every face round P stays sound with P where Q is, decided exactly
        if (se_Orientation(*Q, *ring[i]->EndPoint(), *ring[i - 1]->EndPoint()) <= 0)
            return false;
    }

    // 4. the other edges of the two faces: each pair that becomes one edge
    // carries one wall on each side at most
    tJUST_CONTROLLED_PTR<eHalfEdge> qxa = next, xap = prev;
    tJUST_CONTROLLED_PTR<eHalfEdge> px1 = other->next, x1q = other->prev;
    eHalfEdge *four[4] = {qxa, xap, px1, x1q};
    for (eHalfEdge *e : four)
        if (!e || !e->other)
            return false;
    // the halves that stay, and the halves whose walls move onto them
    tJUST_CONTROLLED_PTR<eHalfEdge> t1 = qxa->other, t2 = xap->other;
    tJUST_CONTROLLED_PTR<eHalfEdge> t3 = px1->other, t4 = x1q->other;
    eHalfEdge *stay[4] = {t1, t2, t3, t4}, *gone[4] = {xap, qxa, x1q, px1};
    // (without walls through P, as before walls could move: the walls
    // already on the halves that stay, no more)
    for (int i = 0; i < 4; ++i)
        if (gone[i]->GetWall() && (stay[i]->GetWall() || !walled))
            return false;
    tJUST_CONTROLLED_PTR<ePoint> Xa = xap->point, X1 = x1q->point;
    if (Xa == X1)
        return false;
    if (walled)
    {
        std::vector<eHalfEdge *> around(ring);
        around.push_back(this);
        if (!se_WallsPassThrough(P, around))
            return false;
    }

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

    // the point that stays: without walls P, where Q was, so that
    // simplification keeps the points it kept before walls could move; with
    // walls Q itself, so that a point that carries walls never moves
    ePoint *stays = P;
    for (int i = 0; i < 4; ++i)
        se_MoveWall(gone[i], stay[i]);
    if (walled)
    {
        ClearWall();
        other->ClearWall();
        P->x = Q->x;
        P->y = Q->y;
        P->Replace(Q);
        grid->KillPoint(P);
        stays = Q;
    }
    else
    {
        Q->Replace(P);
        grid->KillPoint(Q);
    }
    tJUST_CONTROLLED_PTR<eHalfEdge> twin = other;
    grid->KillEdge(this);

    for (eHalfEdge *e : four)
    {
        grid->RemoveEdge(e);
        e->Unlink();
    }
    t1->other = t2;
    t2->other = t1;
    t3->other = t4;
    t4->other = t3;

    stays->edge = t2; // P->Xa
    Xa->edge = t1;    // Xa->P, formerly Xa->Q
    X1->edge = t3;    // X1->P
    if (walled)
    {
        for (eHalfEdge *e : ring)
            for (eHalfEdge *side : {e, e->other.GetPointer()})
                if (side && side->GetWall())
                    side->GetWall()->CalcLen();
        for (eHalfEdge *e : stay)
            if (e->GetWall())
                e->GetWall()->CalcLen();
    }
    return true;
}

void se_CollapseAlong(eGrid *grid, ePoint *start, const eWall *wall, tJUST_CONTROLLED_PTR<ePoint> &wallEnd)
{
    if (!start || !wall || !wall->HasLaidLine())
        return;
    // the points along the wall, from its start, that have a short edge
    // (mostly none: the walk allocates nothing then)
    std::vector<tJUST_CONTROLLED_PTR<ePoint>> shortAt;
    ePoint *at = start, *before = nullptr;
    for (int guard = 0; at && guard < 100000; ++guard)
    {
        ePoint *next = nullptr;
        bool hasShort = false;
        double reach = se_CollapseReach(*at);
        se_ForEdgesAround(at, [&](eHalfEdge *e) {
            ePoint *end = e->EndPoint();
            if (!end)
                return true;
            hasShort = hasShort || (*end - *at).NormSquared() <= reach * reach;
            if (!next && end != before)
            {
                const eWall *w = e->GetWall() ? e->GetWall() : (e->Other() ? e->Other()->GetWall() : nullptr);
                if (w && w->LaidAlongOneLine(*wall))
                    next = end;
            }
            return true;
        });
        if (hasShort)
            shortAt.push_back(at);
        before = at;
        at = next;
    }
    for (const auto &P : shortAt)
        for (int tries = 0; tries < 16 && P->ID() >= 0; ++tries)
        {
            double reach = se_CollapseReach(*P);
            std::vector<tJUST_CONTROLLED_PTR<eHalfEdge>> shortEdges;
            se_ForEdgesAround(P, [&](eHalfEdge *e) {
                if (e->EndPoint() && (*e->EndPoint() - *P).NormSquared() <= reach * reach)
                    shortEdges.push_back(e);
                return true;
            });
            bool collapsed = false;
            for (const auto &e : shortEdges)
            {
                if (collapsed || e->ID() < 0 || !e->Other())
                    continue;
                // (neither end is a corner of the grid: the grid grows to
                // keep its corners twice as far out as any point it holds)
                tJUST_CONTROLLED_PTR<eHalfEdge> twin = e->Other();
                tJUST_CONTROLLED_PTR<ePoint> ends[2] = {e->Point(), twin->Point()};
                collapsed = e->Simplify(grid) || (twin->ID() >= 0 && twin->Simplify(grid));
                // one of the edge's ends went, into the other
                if (collapsed && (wallEnd == ends[0] || wallEnd == ends[1]) && wallEnd->ID() < 0)
                    wallEnd = wallEnd == ends[0] ? ends[1] : ends[0];
            }
            if (!collapsed)
                break;
        }
}
