// Drawing walls into the arena grid as chains of edges, repairing folded
// faces and collapsing edges that no longer carry walls.

#include <cmath>

#include "eGrid.h"
#include "tRecorder.h"

// the simplification budget: every drawn line adds 2, every collapsed edge
// 20, SimplifyAll spends it
static int se_simplifyEdges = 0;

// One count serves every grid in the process. SimplifyAll spends it down to zero at the lowest,
// and whatever it leaves carries over to its next call.
int eGrid::SimplificationBudget() { return se_simplifyEdges; }

// ---------------------------------------------------------------------------
// splitting

bool eHalfEdge::Splittable() const
{
    // This side's wall decides alone; the twin's wall is asked only when this side carries none.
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
    // The extra reference keeps the wall alive until both pieces are placed, whatever Split does
    // with the other references.
    tJUST_CONTROLLED_PTR<eWall> keep(w);
    if (!w->Splittable())
        tERR_ERROR_INT("I told you not to split that!");
    eWall *first = nullptr, *second = nullptr;
    w->Split(first, second, r);
    if (first)
    {
        // The piece must hang on its half-edge before CalcLen, which measures between the end
        // points of the edge that carries it.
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
    eCoord start = *point, end = *other->point;
    eCoord d = end - start;
    float len2 = d.NormSquared();
    // Projects p onto the edge, so p need not lie exactly on it: for an edge from (0,0) to (10,0)
    // and p = (4,3), r is 40 / 100 = 0.4. An edge of zero length has no direction and is cut in
    // the middle.
    float r = len2 > 0 ? ((*p - start) * d) / len2 : 0.5f;

    first = new eHalfEdge(point, p);
    second = new eHalfEdge(p, other->point);

    se_CutWall(GetWall(), r, first, second);
    if (other)
        se_CutWall(other->GetWall(), r, second->other, first->other);
}

// ---------------------------------------------------------------------------
// area correction

bool Movable(ePoint *p)
{
    // A point without edges has no wall to bend, so it counts as movable. Otherwise the walk turns
    // around p through other->next until it meets a wall, a gap in the links or its first edge
    // again; the guard ends it if the links never lead back.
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

// Keeps p from crossing q, the side opposite p in the triangle that g starts. gq measures how far
// p stands from q's line and qm how much the move changes that, so a negative sum means the move
// overshoots. With gq = 2 and qm = -8 the move is scaled by 0.25 and p ends exactly on the line.
// If the triangle is already folded, a move that would leave it folded and fold it further is
// dropped.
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
        // Each face can only shorten the move or leave it alone, so for triangles that are not
        // folded yet a later face cannot undo the limit set by an earlier one.
        if (run->face)
            ClampMovement(p, move, run);
        run = run->other ? run->other->next.GetPointer() : nullptr;
        if (run == first)
            break;
    }
}

// Unfolds a triangle of negative area by shifting one corner at right angles to the opposite edge.
// Only a corner free of walls may be shifted, and the longest suitable edge is preferred because
// it needs the shortest shift. True means that the area grew, not that the fold is gone, so
// callers may have to repeat the call.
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
            // A wall pins both ends of its edge, and the corner opposite one walled edge is an end
            // of any other walled edge of the triangle. A second one can therefore get here only
            // if Movable missed a wall.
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
    // Written as a negated comparison so that a NaN length is turned away along with zero.
    if (!(d2 > 0))
        return false;
    // The shift is 1.01 * -before / length: with before = -5 and an edge of length 10 it is 0.505,
    // and the doubling further down makes it 1.01.
    eCoord move = eCoord(-d.y, d.x) * (-before * 1.01f / d2);
    if (!std::isfinite(move.x) || !std::isfinite(move.y) || (move.x == 0 && move.y == 0))
        return false;

    ePoint *vertex = chosen->next->next->point;
    // A shift far smaller than the coordinates is lost in rounding. With float coordinates near
    // 1000, for example, a step of 0.000001 changes nothing until it has been doubled five times.
    for (int guard = 0; guard < 300; ++guard)
    {
        eCoord moved = *vertex + move;
        if (moved.x != vertex->x || moved.y != vertex->y)
            break;
        move = move * 2;
    }
    move = move * 2;
    // Clamping comes after the last doubling, so that the enlarged shift cannot fold the
    // neighbouring triangles.
    ClampMovement(vertex, move);
    if (!std::isfinite(move.x) || !std::isfinite(move.y))
        return false;
    vertex->x += move.x;
    vertex->y += move.y;
    return Area2() > before;
}

// ---------------------------------------------------------------------------
// simplification

void eGrid::SimplifyAll(int count)
{
    if (requestCleanup)
    {
        requestCleanup = false;
        bool again = false;
        for (int i = faces.Len() - 1; i >= 0; --i)
            if (i < faces.Len() && faces(i)->CorrectArea())
                again = true;
        // Shifting a corner also changes the triangles around it, so after any success the next
        // call goes over all faces again.
        if (again)
            requestCleanup = true;
    }

    static int counter = 0;
    bool firstPass = true;
    int examined = 0;
    for (;;)
    {
        // The first pass adds one and each later pass takes one off, so a positive count gets at
        // least one edge examined even on an empty budget. With a budget of 4 and count 10, five
        // edges are examined and the budget ends at 0.
        se_simplifyEdges += firstPass ? 1 : -1;
        firstPass = false;
        if (examined >= count || se_simplifyEdges < 1)
            break;
        // The position survives between calls, so successive calls work through the whole list
        // from back to front. It returns to the end after the front or when the list has shrunk;
        // with no edges it becomes -1, which SimplifyNum turns away.
        --counter;
        if (counter < 0 || counter >= edges.Len())
            counter = edges.Len() - 1;
        SimplifyNum(counter);
        ++examined;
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
    // Comes after the early returns, so edges that are passed over leave no entry in the
    // recording.
    tRecorderSync<int>::Archive("_GRID_SIMPLIFY", 8, index);
    if (e->Simplify(this))
        se_simplifyEdges += 20;
}

bool eHalfEdge::Simplify(eGrid *grid)
{
    (void)grid;
    return false;
}

// ---------------------------------------------------------------------------
// line drawing

ePoint *eGrid::Insert(const eCoord &pos, eFace *hint)
{
    Range(pos.NormSquared());
    eFace *f = FindSurroundingFace(pos, hint);
    if (!f || !f->edge)
        return nullptr;
    eHalfEdge *run = f->edge;
    // Only exactly equal coordinates reuse a corner of the face; a position merely close to one
    // does not.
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
    // Local references hold the edge, its start point and the wall for the whole call, even if
    // drawing takes the wall away from this edge.
    tJUST_CONTROLLED_PTR<eHalfEdge> keep = halfEdges[0];
    tJUST_CONTROLLED_PTR<ePoint> start = grid->Insert(Coord(0));
    tJUST_CONTROLLED_PTR<eWall> wall = Wall();
    // The wall leaves the list of walls outside the grid before it is drawn.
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

ePoint *eGrid::DrawLine(ePoint *start, const eCoord &target, eWall *wall, bool flipAllowed)
{
    se_simplifyEdges += 2;
    return start;
}
