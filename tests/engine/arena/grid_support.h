#ifndef VX_TESTS_ENGINE_GRID_SUPPORT_H
#define VX_TESTS_ENGINE_GRID_SUPPORT_H

// What the arena grid tests share: a grid held the way the game holds it, a
// wall whose reactions are recorded, and a check of the triangulation's
// invariants that names the first broken one.

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "eGrid.h"
#include "eWall.h"

namespace
{
// Walls hold a counted reference to their grid, so a grid lives behind a
// counted pointer; TearDown clears it, which breaks the reference cycles.
class GridHolder
{
public:
    GridHolder() : grid(new eGrid) {}
    ~GridHolder()
    {
        if (grid)
            grid->Clear();
    }
    eGrid *operator->() const { return grid; }
    eGrid *Get() const { return grid; }

    tJUST_CONTROLLED_PTR<eGrid> grid;
};

// A wall that records what the grid asks it and can be made splittable and
// deletable.
struct ProbeLog
{
    int splitByActive = 0;
    int splitByActiveNone = 0;
    std::vector<const eWall *> crossed;
    int splits = 0;
    bool allDeletable = false; // every wall of this log may go
};

class ProbeWall : public eWall
{
public:
    ProbeWall(eGrid *grid, ProbeLog *log, bool splittable = true, bool deletable = false, bool parallel = true)
        : eWall(grid), log_(log), splittable_(splittable), deletable_(deletable), parallel_(parallel)
    {
    }

    bool Splittable() const override { return splittable_; }
    bool Deletable() const override { return deletable_ || (log_ && log_->allDeletable); }
    void SetDeletable(bool d) { deletable_ = d; }
    void Split(eWall *&first, eWall *&second, float) override
    {
        if (log_)
            ++log_->splits;
        ProbeWall *a = new ProbeWall(Grid(), log_, splittable_, deletable_, parallel_);
        ProbeWall *b = new ProbeWall(Grid(), log_, splittable_, deletable_, parallel_);
        if (Orientation())
        {
            a->Flip();
            b->Flip();
        }
        first = a;
        second = b;
    }
    void SplitByActive(eWall *other) override
    {
        if (log_)
        {
            if (other)
            {
                ++log_->splitByActive;
                log_->crossed.push_back(other);
            }
            else
                ++log_->splitByActiveNone;
        }
        eWall::SplitByActive(other);
    }
    bool RunsParallelPassive(eWall *) override { return parallel_; }

private:
    ProbeLog *log_;
    bool splittable_;
    bool deletable_;
    bool parallel_;
};

// The first broken invariant of the grid, or an empty text.
[[maybe_unused]] std::string GridProblem(eGrid *g, bool allowNegativeArea = false)
{
    std::ostringstream why;
    for (int i = 0; i < g->NumPoints(); ++i)
    {
        ePoint *p = g->Point(i);
        if (p->id != i)
            return "point index mismatch";
        if (!p->edge)
            return "point without reference edge";
        if (p->edge->Point() != p)
        {
            why << "point " << *p << " has a reference edge starting elsewhere";
            return why.str();
        }
        if (p->edge->id < 0)
            return "point's reference edge not listed";
    }
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        if (e->id != i)
            return "edge index mismatch";
        if (!e->Twin() || e->Twin()->Twin() != e)
            return "twins not paired";
        if (e->Twin()->id < 0)
            return "twin not listed";
        if (!e->Point() || e->Point()->id < 0)
            return "edge start point not listed";
        if (e->Face())
        {
            if (e->Face()->id < 0)
                return "edge on a face that is not listed";
            if (!e->Next() || e->Next()->Prev() != e || e->Next()->Face() != e->Face())
                return "next/prev links broken";
        }
        if (eWall *w = e->GetWall())
            if (w->Holder() != e)
                return "wall does not know its holder";
    }
    for (int i = 0; i < g->NumFaces(); ++i)
    {
        eFace *f = g->Face(i);
        if (f->id != i)
            return "face index mismatch";
        eHalfEdge *e = f->Edge();
        if (!e)
            return "face without reference edge";
        if (!e->Next() || !e->Next()->Next() || e->Next()->Next()->Next() != e)
            return "face is not a triangle";
        for (eHalfEdge *run = e, *end = e; run;)
        {
            if (run->Face() != f)
                return "face edge points elsewhere";
            if (run->Next()->Point() != run->EndPoint())
                return "face edges do not join";
            run = run->Next();
            if (run == end)
                break;
        }
        if (!(f->Area2() >= 0) && !allowNegativeArea && !g->AreaCorrectionRequested())
        {
            why << "face " << *f << " is folded (area2 " << f->Area2() << ")";
            return why.str();
        }
    }
    return std::string();
}

// whether segment a-b crosses segment c-d well inside both, at a clear angle
[[maybe_unused]] bool ClearlyCrosses(const eCoord &a, const eCoord &b, const eCoord &c, const eCoord &d)
{
    eCoord u = b - a, v = d - c;
    float cross = u.Cross(v);
    if (std::fabs(cross) < 0.1f * u.Norm() * v.Norm())
        return false;
    float s = (c - a).Cross(v) / cross;
    float t = (c - a).Cross(u) / cross;
    return s > 0.02f && s < 0.98f && t > 0.02f && t < 0.98f && s * u.Norm() > 1e-2f &&
           (1 - s) * u.Norm() > 1e-2f && t * v.Norm() > 1e-2f && (1 - t) * v.Norm() > 1e-2f;
}

// The sign of the orientation of c against the line a->b (positive: c lies
// to the left), decided exactly from the stored coordinates (the grid's own
// exact test, itself checked against integer arithmetic)
[[maybe_unused]] int ExactOrientation(const eDCoord &a, const eDCoord &b, const eDCoord &c)
{
    return se_Orientation(a, b, c);
}

// whether segment a-b crosses segment c-d, however near an end or at however
// small an angle: the ends of each lie strictly on opposite sides of the
// other's line, decided exactly, so only a crossing through an end is left
// out.
[[maybe_unused]] bool Crosses(const eDCoord &a, const eDCoord &b, const eDCoord &c, const eDCoord &d)
{
    int c1 = ExactOrientation(a, b, c), c2 = ExactOrientation(a, b, d);
    int a1 = ExactOrientation(c, d, a), a2 = ExactOrientation(c, d, b);
    return c1 * c2 < 0 && a1 * a2 < 0;
}

// a wall that knows the line it was laid along, and so do its pieces (Laid
// is the test's own record of that line)
template <class Laid> class LineWallOf : public eWall
{
public:
    LineWallOf(eGrid *grid, const Laid *line) : eWall(grid), line_(line) {}

    const Laid *Line() const { return line_; }
    bool Splittable() const override { return true; }
    void Split(eWall *&first, eWall *&second, float) override
    {
        first = new LineWallOf(Grid(), line_);
        second = new LineWallOf(Grid(), line_);
        if (Orientation())
        {
            first->Flip();
            second->Flip();
        }
    }

private:
    const Laid *line_;
};

// lays a wall along line into g, kept alive in walls as long as the test
// needs it
template <class Laid>
void LayLineWall(eGrid *g, const Laid &line, std::vector<tJUST_CONTROLLED_PTR<eWall>> &walls)
{
    walls.push_back(new LineWallOf<Laid>(g, &line));
    tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(line.a, line.b, walls.back());
    edge->CopyIntoGrid(g);
}

// the number of listed edges that carry a wall
[[maybe_unused]] int WalledEdges(eGrid *g)
{
    int n = 0;
    for (int i = 0; i < g->NumEdges(); ++i)
        if (g->Edge(i)->GetWall())
            ++n;
    return n;
}
} // namespace

#endif
