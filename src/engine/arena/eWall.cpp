#include "eWall.h"

#include "eGameObject.h"
#include "eGrid.h"
#include "rScreenMode.h"
#include "tConfiguration.h"

bool se_rimWallWrapY = true;
static tSettingItem<bool> se_rimWallWrapYConf("RIM_WALL_WRAP_Y", se_rimWallWrapY);

// ---------------------------------------------------------------------------
// views

tHeapBase &se_wallsVisible(int viewer)
{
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
    if (grid_)
        grid_->wallsNotYetInserted.Remove(this, outsidePos_);
    grid_ = nullptr;
}

eHalfEdge *eWall::Edge() const { return static_cast<eHalfEdge *>(holder_); }

eCoord eWall::EndPoint(int i) const
{
    eHalfEdge *e = Edge();
    if (!e)
        return se_zeroCoord;
    if (i == inverseOrientation_)
        return e->Point() ? e->Point()->Coord() : se_zeroCoord;
    ePoint *end = e->EndPoint();
    return end ? end->Coord() : se_zeroCoord;
}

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
    return (EndPoint(1) - EndPoint(0)) * 0.5f;
}

void eWall::CalcLen()
{
    eHalfEdge *e = Edge();
    if (!e || !e->Point() || !e->EndPoint())
        return;
    len_ = std::sqrt(st_GetDifference(*e->Point(), *e->EndPoint()));
}

void eWall::SetVisHeight(int viewer, float h)
{
    if (h >= SeeHeight() - 1e-7f)
        views_[viewer & 3].SetValue(h);
    else
        views_[viewer & 3].SetValue(-1000);
}

void eWall::Insert()
{
    if (grid_)
        grid_->wallsNotYetInserted.Remove(this, outsidePos_);
}

void eWall::Remove()
{
    if (grid_)
        grid_->wallsNotYetInserted.Add(this, outsidePos_);
}

void eWall::Flip() { inverseOrientation_ = 1 - inverseOrientation_; }
bool eWall::Splittable() const { return false; }
bool eWall::Deletable() const { return false; }

void eWall::Split(eWall *&first, eWall *&second, float)
{
    // only walls that override Splittable() are ever cut; the base makes two
    // plain walls of the same grid
    first = new eWall(grid_);
    second = new eWall(grid_);
    first->inverseOrientation_ = second->inverseOrientation_ = inverseOrientation_;
}

bool eWall::Massive() const { return true; }

void eWall::PassingGameObject(eGameObject *object, float, float, int)
{
    if (object)
        object->Kill();
}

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
        if (w)
            w->holder_ = this;
        return;
    }
    if (w)
    {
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
    if (old)
    {
        if (old->holder_ == this)
            old->holder_ = nullptr;
        old->Release();
    }
}

// ---------------------------------------------------------------------------
// rim walls

namespace
{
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
    if (height_ > 100 && !sr_highRim)
        height_ = 4;
    RimWalls().Add(this, rimPos_);
}

eWallRim::~eWallRim() { RimWalls().Remove(this, rimPos_); }

float eWallRim::BlockHeight() const { return noBlock_ ? 0 : SeeHeight(); }
float eWallRim::SeeHeight() const { return 40 * Height(); }

const eRectangle &eWallRim::GetBounds() { return RimBounds(); }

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
