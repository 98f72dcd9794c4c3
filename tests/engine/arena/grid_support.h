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

} // namespace

// The checks that walk the whole grid, run after every line by the property
// and stress tests: they live in grid_support.cpp, compiled optimised, as
// they are most of those tests' time.

// The first broken invariant of the grid, or an empty text.
std::string GridProblem(eGrid *g, bool allowNegativeArea = false);

// whether segment a-b crosses segment c-d well inside both, at a clear angle
bool ClearlyCrosses(const eCoord &a, const eCoord &b, const eCoord &c, const eCoord &d);

// the walls on edges that the segment a-b clearly crosses
std::vector<tJUST_CONTROLLED_PTR<eWall>> WallsClearlyCrossed(eGrid *g, const eCoord &a, const eCoord &b);

namespace
{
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
// needs it; the point the drawing ended on (see EndListed)
template <class Laid>
ePoint *LayLineWall(eGrid *g, const Laid &line, std::vector<tJUST_CONTROLLED_PTR<eWall>> &walls)
{
    walls.push_back(new LineWallOf<Laid>(g, &line));
    tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(line.a, line.b, walls.back());
    return edge->CopyIntoGrid(g);
}

// what a drawing returned is none or a point of the grid (a point taken out
// of the grid would be freed by then: the sanitizer build sees it read)
[[maybe_unused]] bool EndListed(eGrid *g, const ePoint *end)
{
    return !end || (end->ID() >= 0 && end->ID() < g->NumPoints() && g->Point(end->ID()) == end);
}

// how far the farthest end of a walled half-edge lies off the line its wall
// was laid along (either side of every edge; 0 without such walls)
[[maybe_unused]] double WorstOffLaidLine(eGrid *g)
{
    double worst = 0;
    for (int i = 0; i < g->NumEdges(); ++i)
        for (eHalfEdge *e : {g->Edge(i), g->Edge(i)->Other()})
        {
            eWall *w = e ? e->GetWall() : nullptr;
            if (!w || !w->HasLaidLine())
                continue;
            for (const ePoint *p : {e->Point(), e->EndPoint()})
                worst = std::max(worst, w->OffLaidLine(*p));
        }
    return worst;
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
