/*
 * Ties walls to the edges of the grid, ranks them by visible height for four viewers and indexes
 * those outside the grid, so that a move finds the ones it may cross. A wall and its holder point
 * at each other; SetWall keeps both pointers and the reference count in step and has the wall
 * refiled when its edge changes. The index files a listed wall under the cells its edge's box
 * covers, or in a catch-all list; Near collects candidates from both and Audit corrects stale
 * filings. Rim walls list themselves, and UpdateBounds derives the arena's rectangle from that
 * list.
 */
#include "eWall.h"

#include <algorithm>
#include <cmath>

#include "eGameObject.h"
#include "eGrid.h"
#include "tError.h"
#include "rScreenMode.h"
#include "tConfiguration.h"

bool se_rimWallWrapY = true;
static tSettingItem<bool> se_rimWallWrapYConf("RIM_WALL_WRAP_Y", se_rimWallWrapY);

// ---------------------------------------------------------------------------
// views

tHeapBase &se_wallsVisible(int viewer)
{
    // The viewer number wraps, here and in SetVisHeight: viewer 5 uses heap 1.
    static tHeapBase heaps[4];
    return heaps[viewer & 3];
}

eWallView::~eWallView() { RemoveFromHeap(); }

tHeapBase *eWallView::Heap() const { return &se_wallsVisible(viewer_); }

void eWallView::SetValue(float value) { SetVal(value, *Heap()); }

// ---------------------------------------------------------------------------
// walls

eWall::eWall(eGrid *grid) : holder_(nullptr), grid_(grid), len_(0), inverseOrientation_(0), outsidePos_(-1)
{
    for (int i = 3; i >= 0; --i)
    {
        // The viewer has to be set before SetValue, which picks the heap by it.
        views_[i].viewer_ = i;
        views_[i].wall_ = this;
        views_[i].SetValue(0);
    }
}

eWall::~eWall()
{
    if (holder_)
    {
        // only reached for a wall destroyed while still held (the holder's
        // reference would have kept it alive otherwise): just unhook it
        holder_->wall_ = nullptr;
        holder_ = nullptr;
    }
    for (int i = 3; i >= 0; --i)
        views_[i].RemoveFromHeap();
    // The index holds plain pointers, so a wall that goes must leave it first.
    if (grid_)
        grid_->wallsNotYetInserted.Delist(this);
    grid_ = nullptr;
}

// The cast is unchecked and relies on the holder being a half edge.
eHalfEdge *eWall::Edge() const { return static_cast<eHalfEdge *>(holder_); }

// Any i but 0 means the far end. A missing edge or point yields the zero coordinate, which a
// caller cannot tell from a real end there.
eCoord eWall::EndPoint(int i) const
{
    eHalfEdge *e = Edge();
    if (!e)
        return se_zeroCoord;
    if (i == 0)
        return e->Point() ? e->Point()->Coord() : se_zeroCoord;
    ePoint *end = e->EndPoint();
    return end ? end->Coord() : se_zeroCoord;
}

// Runs from the start at a = 0 to the end at a = 1; values outside that range are not clamped and
// lie beyond the ends.
eCoord eWall::Point(float a) const
{
    if (!Edge())
        return se_zeroCoord;
    eCoord p0 = EndPoint(0), p1 = EndPoint(1);
    return p0 + (p1 - p0) * a;
}

eCoord eWall::Vec() const
{
    if (!Edge())
        return se_zeroCoord;
    // Half the edge: from (0, 0) to (4, 0) this is (2, 0), the way from one end to the middle.
    return (EndPoint(1) - EndPoint(0)) * 0.5f;
}

void eWall::CalcLen()
{
    eHalfEdge *e = Edge();
    // Without both points the last known length stays.
    if (!e || !e->Point() || !e->EndPoint())
        return;
    len_ = std::sqrt(st_GetDifference(*e->Point(), *e->EndPoint()));
}

// A wall seen at less than its full height is ranked at -1000. With the base SeeHeight of 1, h = 1
// is filed as 1 and h = 0.5 as -1000; the small tolerance absorbs rounding.
void eWall::SetVisHeight(int viewer, float h)
{
    if (h >= SeeHeight() - 1e-7f)
        views_[viewer & 3].SetValue(h);
    else
        views_[viewer & 3].SetValue(-1000);
}

// Going into the grid means leaving the outside index, and Remove is the reverse. Both may be
// repeated, since Enlist and Delist ignore a wall that is already in the wanted state.
void eWall::Insert()
{
    if (grid_)
        grid_->wallsNotYetInserted.Delist(this);
}

void eWall::Remove()
{
    if (grid_)
        grid_->wallsNotYetInserted.Enlist(this);
}

// Has to follow each move of a listed wall's ends: searches go by the filed cells and would
// otherwise look for the wall at its old place.
void eWall::EdgeMoved()
{
    if (grid_ && outsidePos_ >= 0)
        grid_->wallsNotYetInserted.Refile(this);
}

void eWall::Flip() { inverseOrientation_ = 1 - inverseOrientation_; }
bool eWall::Splittable() const { return false; }
bool eWall::Deletable() const { return false; }

double eWall::OffLaidLine(const eDCoord &p) const { return se_DistanceFromLine(laidFrom_, laidTo_, p); }

void eWall::Split(eWall *&first, eWall *&second, float)
{
    // only walls that override Splittable() are ever cut; the base makes two
    // plain walls of the same grid
    first = new eWall(grid_);
    second = new eWall(grid_);
    // Only grid and orientation carry over; both new walls still lack a holder and have length 0.
    first->inverseOrientation_ = second->inverseOrientation_ = inverseOrientation_;
}

bool eWall::Massive() const { return true; }

void eWall::PassingGameObject(eGameObject *object, float, float, int)
{
    if (object)
        object->Kill();
}

// Hands the call on to the other wall with this one as argument, so that the other wall's override
// decides what happens.
void eWall::SplitByActive(eWall *other)
{
    if (other)
        other->SplitByPassive(this);
}

void eWall::SplitByPassive(eWall *) {}

bool eWall::RunsParallelActive(eWall *other)
{
    if (other)
        return other->RunsParallelPassive(this);
    return true;
}

bool eWall::RunsParallelPassive(eWall *) { return true; }
float eWall::Height() const { return 1; }
float eWall::BlockHeight() const { return 1; }
float eWall::SeeHeight() const { return 1; }
void eWall::OnBlocksCamera(eCamera *, float) const {}

// ---------------------------------------------------------------------------
// holders

eWallHolder::~eWallHolder() { SetWall(nullptr); }

void eWallHolder::SetWall(eWall *w)
{
    eWall *old = wall_;
    if (old == w)
    {
        // The reference is already held, so only the back pointer is renewed; another AddRef would
        // never be released.
        if (w)
            w->holder_ = this;
        return;
    }
    if (w)
    {
        // The new reference is taken first, so that giving up the previous holder's below cannot
        // destroy the wall.
        w->AddRef();
        if (w->holder_ && w->holder_ != this)
        {
            // the wall moves: its old holder lets go of it
            eWallHolder *previous = w->holder_;
            previous->wall_ = nullptr;
            w->Release();
        }
        w->holder_ = this;
    }
    wall_ = w;
    // a wall outside the grid that changes edges may now lie elsewhere
    if (w)
        w->EdgeMoved();
    if (old)
    {
        // Clears the back pointer only if it still names this holder.
        if (old->holder_ == this)
            old->holder_ = nullptr;
        // Has to come before Release, which may destroy the wall.
        old->EdgeMoved();
        old->Release();
    }
}

// ---------------------------------------------------------------------------
// the index of walls outside the grid

namespace
{
// the cell of a coordinate; kCellSize is a power of two, so the scaling is
// exact and the cell grows with the coordinate
int se_Cell(float v)
{
    // Rounding down rather than towards zero keeps the cells equally wide on both sides of 0: a
    // scaled value of -0.5 falls into cell -1, not 0.
    float c = std::floor(v * (1 / eOutsideWalls::kCellSize));
    // The limit keeps the conversion to int defined. Coordinates beyond it share the outermost
    // cell, which can only add candidates, not lose any.
    const float limit = 1 << 20;
    if (c < -limit)
        c = -limit;
    if (c > limit)
        c = limit;
    return static_cast<int>(c);
}

bool se_FiniteCoord(const eCoord &c)
{
    return std::isfinite(c.x) && std::isfinite(c.y);
}

// Fills the gap with the last entry, so the order in a cell is not kept; Near sorts its result for
// that reason.
template <class T> void se_SwapOut(std::vector<T *> &v, T *x)
{
    auto it = std::find(v.begin(), v.end(), x);
    if (it == v.end())
        return;
    *it = v.back();
    v.pop_back();
}

bool se_reportedUnfiled = false;
} // namespace

void se_ResetUnfiledWallReport()
{
    se_reportedUnfiled = false;
}

eOutsideWalls::~eOutsideWalls()
{
    // walls keep their grid alive, so none is listed any more; clear the
    // filings of any that are, all the same
    for (int i = list_.Len() - 1; i >= 0; --i)
        if (list_(i))
            list_(i)->filing_ = eWall::Filing();
}

eOutsideWalls::Cells eOutsideWalls::CellsOf(const eCoord &a, const eCoord &b)
{
    // A coordinate that is not finite has no cell, so it goes with the catch-all cases and an
    // empty cell range.
    if (!se_FiniteCoord(a) || !se_FiniteCoord(b))
        return {0, 0, -1, -1, true};
    eSegmentBox box(a, b);
    Cells c{se_Cell(box.lowX), se_Cell(box.lowY), se_Cell(box.highX), se_Cell(box.highY), false};
    // Columns 2 to 4 and rows 1 to 2 make 3 * 2 = 6 cells. Counted in 64 bits, since a box between
    // the cell limits would overflow an int.
    long long count = (static_cast<long long>(c.x1) - c.x0 + 1) * (static_cast<long long>(c.y1) - c.y0 + 1);
    c.everywhere = count > kMaxCells;
    return c;
}

eOutsideWalls::Cells eOutsideWalls::CellsOf(const eWall *w)
{
    eHalfEdge *e = w->Edge();
    if (!e || !e->Point() || !e->EndPoint())
        return {0, 0, -1, -1, true};
    return CellsOf(*e->Point(), *e->EndPoint());
}

// Expects a wall that is not filed: the old filing is overwritten, and entries made under it could
// no longer be found.
void eOutsideWalls::File(eWall *w)
{
    Cells c = CellsOf(w);
    eWall::Filing &f = w->filing_;
    f = eWall::Filing();
    if (c.everywhere)
    {
        f.everywhere = static_cast<int>(everywhere_.size());
        everywhere_.push_back(w);
        return;
    }
    f.x0 = c.x0;
    f.y0 = c.y0;
    f.x1 = c.x1;
    f.y1 = c.y1;
    for (int x = c.x0; x <= c.x1; ++x)
        for (int y = c.y0; y <= c.y1; ++y)
            cells_[Key(x, y)].push_back(w);
}

void eOutsideWalls::Unfile(eWall *w)
{
    eWall::Filing &f = w->filing_;
    // Goes by the stored filing and not by the edge, which may have moved since.
    if (f.everywhere >= 0)
    {
        // The last wall takes the vacated place and learns its new index. This also works when w
        // is the last one, as its filing is cleared at the end.
        eWall *last = everywhere_.back();
        everywhere_[f.everywhere] = last;
        last->filing_.everywhere = f.everywhere;
        everywhere_.pop_back();
    }
    else
        for (int x = f.x0; x <= f.x1; ++x)
            for (int y = f.y0; y <= f.y1; ++y)
            {
                auto it = cells_.find(Key(x, y));
                if (it != cells_.end())
                    se_SwapOut(it->second, w);
            }
    f = eWall::Filing();
}

void eOutsideWalls::Enlist(eWall *w)
{
    if (!w || w->outsidePos_ >= 0)
        return;
    list_.Add(w, w->outsidePos_);
    File(w);
    auditDue_ = true;
}

void eOutsideWalls::Delist(eWall *w)
{
    if (!w || w->outsidePos_ < 0)
        return;
    Unfile(w);
    list_.Remove(w, w->outsidePos_);
}

// Compares the filing with where the edge lies now. For a wall filed in columns 2 to 4, with its
// rows unchanged, an edge now in column 3 fits, while one in columns 4 to 5 has escaped and
// searches in column 5 would miss it.
eOutsideWalls::Fit eOutsideWalls::FitOf(const eWall *w)
{
    const eWall::Filing &f = w->filing_;
    Cells c = CellsOf(w);
    // Each search includes the catch-all list, so a wall there cannot be missed, only filed more
    // widely than needed.
    if (f.everywhere >= 0)
        return c.everywhere ? kFits : kNarrower;
    eHalfEdge *e = w->Edge();
    if (!e || !e->Point() || !e->EndPoint())
        return kNarrower; // an edge taken apart: nothing can cross it
    if (!c.everywhere && c.x0 >= f.x0 && c.y0 >= f.y0 && c.x1 <= f.x1 && c.y1 <= f.y1)
        return kFits; // a wall that shrank is still found where it is filed
    return kEscaped;
}

void eOutsideWalls::Refile(eWall *w)
{
    if (!w || w->outsidePos_ < 0 || FitOf(w) == kFits)
        return;
    Unfile(w);
    File(w);
}

// Returns candidates by cell, not proven crossings, so the caller still has to test them. The
// vector is reused: the next call overwrites the result.
const std::vector<eWall *> &eOutsideWalls::Near(const eCoord &a, const eCoord &b)
{
    found_.clear();
    Cells q = CellsOf(a, b);
    long long count = (static_cast<long long>(q.x1) - q.x0 + 1) * (static_cast<long long>(q.y1) - q.y0 + 1);
    if (q.everywhere)
    {
        for (int i = list_.Len() - 1; i >= 0; --i)
            found_.push_back(list_(i));
        return found_;
    }
    // A search over 6 cells with 5 listed walls scans the list instead.
    if (count > list_.Len())
    {
        // looking through every wall is as cheap; its filing tells whether
        // it may meet the search, without a look at its edge
        for (int i = list_.Len() - 1; i >= 0; --i)
        {
            eWall *w = list_(i);
            const eWall::Filing &f = w->filing_;
            // Two ranges meet when each starts no later than the other ends: columns 2 to 4 and 4
            // to 6 share column 4.
            if (f.everywhere >= 0 || (f.x0 <= q.x1 && q.x0 <= f.x1 && f.y0 <= q.y1 && q.y0 <= f.y1))
                found_.push_back(w);
        }
        return found_;
    }

    // When the counter wraps, stamps from long-past searches could match again, so they are
    // cleared and counting restarts at 1.
    if (++stamp_ == 0)
    {
        for (int i = list_.Len() - 1; i >= 0; --i)
            list_(i)->filing_.stamp = 0;
        stamp_ = 1;
    }
    for (int x = q.x0; x <= q.x1; ++x)
        for (int y = q.y0; y <= q.y1; ++y)
        {
            auto it = cells_.find(Key(x, y));
            if (it == cells_.end())
                continue;
            // A wall stands in each cell it covers; the stamp lets it into the result once.
            for (eWall *w : it->second)
                if (w->filing_.stamp != stamp_)
                {
                    w->filing_.stamp = stamp_;
                    found_.push_back(w);
                }
        }
    // Walls in the catch-all list stand in no cell, so they cannot be in the result yet.
    found_.insert(found_.end(), everywhere_.begin(), everywhere_.end());
    // the order of a scan from the last listed wall to the first: moves
    // report walls crossed at the same point in that order
    std::sort(found_.begin(), found_.end(),
              [](const eWall *l, const eWall *r) { return l->outsidePos_ > r->outsidePos_; });
    return found_;
}

// Checks each listed wall and refiles those whose filing no longer suits them. The result counts
// only escaped walls, though narrower ones are refiled as well.
int eOutsideWalls::Audit()
{
    auditDue_ = false;
    int moved = 0;
    for (int i = list_.Len() - 1; i >= 0; --i)
    {
        eWall *w = list_(i);
        Fit fit = FitOf(w);
        if (fit == kFits)
            continue;
        // a wall that got or lost an edge since is no fault
        if (fit == kEscaped)
            ++moved;
        // Refiling leaves the list itself alone, so the loop's positions stay valid.
        Unfile(w);
        File(w);
    }
    if (moved && !se_reportedUnfiled)
    {
        se_reportedUnfiled = true;
        tERR_ERROR_INT("A wall outside the grid moved without EdgeMoved(); moves may have missed it.");
    }
    return moved;
}

// ---------------------------------------------------------------------------
// rim walls

namespace
{
// Being local to the function, the list exists from its first use, whatever the order in which
// static objects are set up; the same goes for the bounds below.
tList<eWallRim> &RimWalls()
{
    static tList<eWallRim> list;
    return list;
}

eRectangle &RimBounds()
{
    static eRectangle bounds;
    return bounds;
}

rCallbackBeforeScreenModeChange se_rimDisplayListDestroyer(&eWallRim::DestroyDisplayList);
} // namespace

eWallRim::eWallRim(eGrid *grid, bool noBlock, float height)
    : eWall(grid), rimPos_(-1), noBlock_(noBlock), height_(height)
{
    // Without sr_highRim a height of 500 becomes 4, while exactly 100 stays.
    if (height_ > 100 && !sr_highRim)
        height_ = 4;
    RimWalls().Add(this, rimPos_);
}

eWallRim::~eWallRim() { RimWalls().Remove(this, rimPos_); }

float eWallRim::BlockHeight() const { return noBlock_ ? 0 : SeeHeight(); }
float eWallRim::SeeHeight() const { return 40 * Height(); }

const eRectangle &eWallRim::GetBounds() { return RimBounds(); }

// Has to be called after rim walls come, go or move, as none of that updates the bounds. A rim
// wall without an edge counts with the zero coordinate and may stretch the rectangle to it.
void eWallRim::UpdateBounds()
{
    eRectangle &bounds = RimBounds();
    bounds.Clear();
    tList<eWallRim> &list = RimWalls();
    for (int i = list.Len() - 1; i >= 0; --i)
    {
        bounds.Include(list(i)->EndPoint(0));
        bounds.Include(list(i)->EndPoint(1));
    }
}

// Moves each side inwards by margin: 0 to 100 with margin 5 becomes 5 to 95. A margin of more than
// half the extent puts the low corner above the high one.
eRectangle eWallRim::ShrunkBounds(float margin)
{
    const eRectangle &b = RimBounds();
    return eRectangle(b.GetLow() + eCoord(margin, margin), b.GetHigh() - eCoord(margin, margin));
}

void eWallRim::Bound(eCoord &p, float margin) { ShrunkBounds(margin).Clamp(p); }

bool eWallRim::IsBound(const eCoord &p, float margin) { return ShrunkBounds(margin).Contains(p); }

float eWallRim::Clip(const eCoord &start, eCoord &end, float margin) { return ShrunkBounds(margin).Clip(start, end); }

void eWallRim::RenderAll(eCamera *) {}
void eWallRim::DestroyDisplayList() {}

int eWallRim::Count() { return RimWalls().Len(); }
eWallRim *eWallRim::Get(int i) { return RimWalls()(i); }
