/*
 * Searches the triangle grid with A* over half edges and keeps the result as way points to follow.
 * FindPath seeds the start face's edges, then takes edges from the open heap, closes them and
 * offers their neighbours through PossiblePath until one lies in the goal face. The origins stored
 * on the edges then lead back to the start. Keys and origins live on the edges themselves, so one
 * search must finish before another begins.
 */
#include "ePath.h"

#include <cmath>
#include <memory>

#include "eGameObject.h"
#include "eGrid.h"
#include "eSensor.h"
#include "eWall.h"
#include "tError.h"

// ------------------------------------------------------------------- paths

namespace
{
ePath *se_lastClearedPath = nullptr;
} // namespace

ePath::ePath() : current(-1)
{
}

ePath::~ePath()
{
    // Without this, LastCleared() would hand out a destroyed path.
    if (se_lastClearedPath == this)
        se_lastClearedPath = nullptr;
}

ePath *ePath::LastCleared()
{
    return se_lastClearedPath;
}

void ePath::Clear()
{
    positions.SetLen(0);
    offsets.SetLen(0);
    current = -1;
    se_lastClearedPath = this;
}

// Writes at current + 1, not behind the last entry, so build the path completely before calling
// Proceed(); a later Add would overwrite way points.
void ePath::Add(const eCoord &p)
{
    ++current;
    positions[current] = p;
    offsets[current] = eCoord(0, 0);
}

void ePath::Add(eHalfEdge *e)
{
    ++current;
    eCoord start = *e->Point();
    eCoord offset(0, 0);
    eHalfEdge *n = e->Next();
    if (n && n->Point() && n->Next() && n->Next()->Point())
    {
        // In a triangle the edge after e lies opposite e's start. From (0, 0) with an opposite
        // middle of (3, 0), the offset (1.5, 0) is cut to (1, 0).
        eCoord opposite = (*n->Point() + *n->Next()->Point()) * 0.5f;
        offset = (opposite - start) * 0.5f;
        float len = offset.Norm();
        if (len > 1)
            offset = offset * (1 / len);
    }
    positions[current] = start;
    offsets[current] = offset;
}

bool ePath::Proceed()
{
    // Also fails on an empty path, where current is -1.
    if (current > 0)
    {
        --current;
        return true;
    }
    return false;
}

bool ePath::GoBack()
{
    if (current < positions.Len() - 1)
    {
        ++current;
        return true;
    }
    return false;
}

// ------------------------------------------------------------- the search

namespace
{
// origins; closed ones have 8 added
constexpr ePATH_ORIGIN kWalkBack = 0;
constexpr ePATH_ORIGIN kWalkAlong = 1;
constexpr ePATH_ORIGIN kCrossPrev = 2;
constexpr ePATH_ORIGIN kCross = 3;
constexpr ePATH_ORIGIN kStartFace = 4;
constexpr ePATH_ORIGIN kClosed = 8;

float se_PenaltyForDistance(float h)
{
    if (h > 1)
        return 0;
    // 0.9090909 is 1 / 1.1, so the cost fades to about 0 at h = 1 without a jump; h = 0.4 gives
    // about (2 - 0.909) * 100 = 109.
    return (1 / (h + 0.1f) - 0.9090909f) * 100;
}

float se_Distance(const eHalfEdge *e, const eCoord &p)
{
    return (*e->Point() - p).Norm();
}

float se_Length(const eHalfEdge *e)
{
    return e->Vec().Norm();
}

eWall *se_WallOf(const eHalfEdge *e)
{
    if (e->GetWall())
        return e->GetWall();
    return e->Other() ? e->Other()->GetWall() : nullptr;
}

// Everything the search asks of the searching object; without one, the
// rules of the base game object hold.
class ePathRules
{
public:
    ePathRules(const eGameObject *owner, eGrid *grid)
        : owner_(const_cast<eGameObject *>(owner)), stand_(owner ? nullptr : grid)
    {
    }

    bool CanPass(const eHalfEdge *e) const
    {
        eWall *wall = se_WallOf(e);
        if (!owner_)
            return !wall;
        // Edges without a wall get here too, so EdgeIsDangerous must accept null, as must
        // PathfindingModifier below.
        return !owner_->EdgeIsDangerous(wall, owner_->LastTime(), 0.5f);
    }

    float Modifier(const eHalfEdge *e) const
    {
        return owner_ ? owner_->PathfindingModifier(se_WallOf(e)) : 1;
    }

    // how much nearness to a wall in front of the edge costs: nothing beyond
    // one unit, about 909 right at the edge
    float Penalty(eHalfEdge *e)
    {
        eGameObject *caster = Caster();
        if (!caster || !e->Point() || !e->EndPoint())
            return 0;
        eCoord v = e->Vec();
        eCoord n(-v.y, v.x);
        eCoord mid = (*e->Point() + *e->EndPoint()) * 0.5f;
        eCoord dir = n;
        dir.Normalize();
        // The start is shifted by a ten-thousandth of the edge's length, so the ray begins inside
        // the face and not on the edge itself.
        eSensor sensor(caster, mid + n * 1e-4f, dir, e->Face());
        sensor.detect(1);
        return se_PenaltyForDistance(sensor.HitDistance());
    }

private:
    eGameObject *Caster()
    {
        if (owner_)
            return owner_;
        // Built on first need and reused for the later edges of the search.
        if (!standIn_ && stand_)
            standIn_.reset(new eStackGameObject(stand_, eCoord(0, 0), eCoord(1, 0)));
        return standIn_.get();
    }

    eGameObject *owner_;
    eGrid *stand_;
    std::unique_ptr<eStackGameObject> standIn_;
};
} // namespace

float se_PathEdgePenalty(eHalfEdge *e, const eGameObject *owner)
{
    ePathRules rules(owner, owner ? owner->Grid() : eGrid::CurrentGrid());
    return rules.Penalty(e);
}

void eHalfEdge::SetMinPathLength(float key, tHeapBase &heap, ePATH_ORIGIN o)
{
    origin = o;
    SetVal(key, heap);
}

void eHalfEdge::PossiblePath(ePATH_ORIGIN o, float key)
{
    // An origin above 15 marks an edge not reached yet, which takes any key. An open edge, below
    // 8, takes only a smaller key, and a closed one is left alone.
    if (origin > 15 || (origin < kClosed && key < Val()))
        SetMinPathLength(key, OpenHeap(), o);
}

// Walls awaiting insertion are not grid edges yet, so CanPass cannot notice them; they are found
// by geometry instead.
eWall *eHalfEdge::CrossesNewWall(const eGrid *grid) const
{
    if (!grid)
        return nullptr;
    if (!point || !EndPoint())
        return nullptr;
    eSegmentBox box(*point, *EndPoint());
    const tList<eWall> &outside = grid->WallsNotYetInserted();
    for (int i = outside.Len() - 1; i >= 0; --i)
    {
        eWall *w = outside(i);
        eHalfEdge *we = w ? w->Edge() : nullptr;
        if (!we || !we->Point() || !we->EndPoint())
            continue;
        if (!box.Meets(eSegmentBox(*we->Point(), *we->EndPoint())))
            continue;
        tJUST_CONTROLLED_PTR<ePoint> cross(IntersectWith(we));
        if (!cross)
            continue;
        if (we->GetWall())
            return we->GetWall();
        if (we->Other() && we->Other()->GetWall())
            return we->Other()->GetWall();
    }
    return nullptr;
}

void eHalfEdge::FindPath(const eCoord &start, const eFace *startFace, const eCoord &goal, const eFace *goalFace,
                         const eGameObject *owner, ePath &path)
{
    ClearPathData();
    path.Clear();
    if (!startFace || !goalFace || !startFace->Edge())
        return;

    eGrid *grid = owner ? owner->Grid() : eGrid::CurrentGrid();
    ePathRules rules(owner, grid);
    tHeapBase &open = OpenHeap();
    tHeapBase &closed = ClosedHeap();

    {
        eHalfEdge *e = startFace->Edge();
        // A key is the cost so far plus the straight distance to the goal. Here the cost so far is
        // the straight line from start to the edge's first point.
        for (int k = 0; k < 3 && e; ++k, e = e->Next())
            e->SetMinPathLength(se_Distance(e, start) + se_Distance(e, goal), open, kStartFace);
    }

    eHalfEdge *goalEdge = nullptr;
    while (!goalEdge && open.Len() > 0)
    {
        eHalfEdge *c = static_cast<eHalfEdge *>(open.Remove(0));
        // Adding 8 closes the edge but preserves the move that reached it: kCross, 3, becomes 11
        // for the walk back.
        c->SetMinPathLength(c->Val(), closed, c->origin + kClosed);
        if (c->Face() == goalFace)
            goalEdge = c;

        eHalfEdge *n = c->Next();
        eHalfEdge *p = n ? n->Next() : nullptr;
        if (!n || !p)
            continue;

        // every move out of c pays c's penalty and modifier: work them out once
        float key = c->Val();
        float penalty = rules.Penalty(c);
        float modifier = rules.Modifier(c);
        float toGoal = se_Distance(c, goal);

        // The old goal distance is swapped for the new one. With key 10, length 2, modifier 1, no
        // penalty and a goal distance falling from 6 to 5, the new key is 10 + 2 - 1 = 11.
        if (!c->CrossesNewWall(grid))
            n->PossiblePath(kWalkAlong, key + se_Length(c) * modifier - (toGoal - se_Distance(n, goal)) + penalty);
        if (!p->CrossesNewWall(grid))
            p->PossiblePath(kWalkBack, key + se_Length(p) * modifier - (toGoal - se_Distance(p, goal)) + penalty);

        eHalfEdge *twin = c->Other();
        // Both crossing moves lead to an edge starting at the same point as c, so neither length
        // nor goal distance changes; 1e-6 keeps a crossing from being free.
        if (twin && twin->Next() && rules.CanPass(c))
            twin->Next()->PossiblePath(kCross, key + penalty + 1e-6f);
        eHalfEdge *q = p->Other();
        if (q && rules.CanPass(p))
            q->PossiblePath(kCrossPrev, key + penalty + 1e-6f);
    }

    if (goalEdge)
    {
        path.Add(goal);
        eHalfEdge *g = goalEdge;
        // Each case undoes one move, relying on three Next() steps going round a triangle. If
        // start and goal share a face, the loop adds nothing and the path holds just the goal.
        while (g && g->Face() != startFace)
        {
            path.Add(g);
            switch (g->origin)
            {
            case kClosed + kWalkBack:
                g = g->Next();
                break;
            case kClosed + kWalkAlong:
                g = g->Next() ? g->Next()->Next() : nullptr;
                break;
            case kClosed + kCrossPrev:
                g = g->Other() ? g->Other()->Next() : nullptr;
                break;
            case kClosed + kCross:
                g = g->Next() && g->Next()->Next() ? g->Next()->Next()->Other() : nullptr;
                break;
            // Edges of the start face end the loop before the switch, so only an origin that fits
            // no move lands here; jumping to the start face stops the walk.
            default:
                tERR_WARN("Pathfinding error!");
                g = startFace->Edge();
                break;
            }
        }
    }

    ClearPathData();
}
