#ifndef VX_EWALL_H
#define VX_EWALL_H

// Walls: what makes a grid edge an obstacle. A wall hangs on at most one
// half-edge of the arena grid through that half-edge's eWallHolder base; the
// grid and the game objects ask the wall whether it may be split, merged or
// passed and how high it is. eWallRim is the arena boundary; all rim walls
// together span the rim-wall box that positions are clamped and clipped to.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "eCoord.h"
#include "eRectangle.h"
#include "tHeap.h"
#include "tList.h"
#include "tReferencable.h"

class eGrid;
class eHalfEdge;
class eWall;
class eWallHolder;
class eGameObject;
class eCamera;

// One viewer's entry for a wall in that viewer's heap of visible walls. The
// server keeps the bookkeeping only.
class eWallView : public tHeapElement
{
public:
    eWallView() : viewer_(0), wall_(nullptr) {}
    ~eWallView() override;

    tHeapBase *Heap() const override;
    // sets the key in the viewer's heap
    void SetValue(float value);
    // the wall this view is part of
    eWall *Belongs() const { return wall_; }
    int Viewer() const { return viewer_; }

private:
    friend class eWall;
    int viewer_;   // 0 to 3
    eWall *wall_;  // the wall whose view this is
};

// The heap of visible walls of a viewer (0 to 3).
tHeapBase &se_wallsVisible(int viewer);

class eWall : public tReferencable<eWall>
{
public:
    explicit eWall(eGrid *grid);
    virtual ~eWall();

    // the half-edge that carries the wall, or none
    eHalfEdge *Edge() const;
    eWallHolder *Holder() const { return holder_; }
    eGrid *Grid() const { return grid_; }

    // with an edge: its start point for i = 0, its end point for 1; without
    // one the origin. A wall's coordinate runs along the edge that carries
    // it, whatever its orientation: the walk through the grid tells a
    // crossing as a fraction of the edge crossed, the grid cuts a wall at a
    // fraction of its edge, and a flipped player wall swaps its distances
    // to match. (Measured the other way, a wall laid twice on one line,
    // which the grid hangs on the twin flipped, put a crossing's point at
    // the mirror of where it was hit.)
    eCoord EndPoint(int i) const;
    // the point at fraction a from the first end point to the second
    eCoord Point(float a) const;
    // half the vector from the first end point to the second; users take
    // only its direction
    eCoord Vec() const;
    // length = distance between the edge's end points (needs an edge)
    void CalcLen();
    float Len() const { return len_; }
    int Orientation() const { return inverseOrientation_; }

    // the viewer's view key: h when h reaches SeeHeight() - 1e-7, else -1000
    void SetVisHeight(int viewer, float h);
    eWallView &View(int viewer) { return views_[viewer & 3]; }

    // the wall is in the grid: it leaves the grid's list of walls outside it
    void Insert();
    // the wall is outside the grid: it joins that list
    void Remove();
    int OutsidePosition() const { return outsidePos_; }
    // to be called after the end points of the free-standing edge that
    // carries a wall outside the grid were moved (a growing wall): game
    // objects find such walls through a coarse index of where they lie
    void EdgeMoved();

    // The line the wall was laid along when it was first drawn into the
    // grid; its pieces keep it. The grid merges points only where that
    // keeps every wall through them near this line, so that the bends of
    // many merges cannot add up along a wall.
    void SetLaidLine(const eDCoord &from, const eDCoord &to)
    {
        laidFrom_ = from;
        laidTo_ = to;
        laid_ = true;
    }
    void TakeLaidLine(const eWall &whole)
    {
        laidFrom_ = whole.laidFrom_;
        laidTo_ = whole.laidTo_;
        laid_ = whole.laid_;
    }
    bool HasLaidLine() const { return laid_; }
    // both were laid along the very same line (either way along it): pieces
    // of one wall are
    bool LaidAlongOneLine(const eWall &o) const
    {
        return laid_ && o.laid_ &&
               ((laidFrom_.x == o.laidFrom_.x && laidFrom_.y == o.laidFrom_.y && laidTo_.x == o.laidTo_.x &&
                 laidTo_.y == o.laidTo_.y) ||
                (laidFrom_.x == o.laidTo_.x && laidFrom_.y == o.laidTo_.y && laidTo_.x == o.laidFrom_.x &&
                 laidTo_.y == o.laidFrom_.y));
    }
    // how far p lies from the line as laid
    double OffLaidLine(const eDCoord &p) const;

    virtual void Flip();
    virtual bool Splittable() const;
    virtual bool Deletable() const;
    // cuts the wall at fraction a into two new walls
    virtual void Split(eWall *&first, eWall *&second, float a);
    virtual bool Massive() const;
    // default: the object is killed
    virtual void PassingGameObject(eGameObject *object, float time, float a, int recursion);
    // this wall, being drawn, runs into other (or into nothing)
    virtual void SplitByActive(eWall *other);
    virtual void SplitByPassive(eWall *other);
    virtual bool RunsParallelActive(eWall *other);
    virtual bool RunsParallelPassive(eWall *other);
    virtual float Height() const;
    virtual float BlockHeight() const;
    virtual float SeeHeight() const;
    virtual void OnBlocksCamera(eCamera *camera, float height) const;

protected:
    // the pieces a wall is cut into run the way the wall ran
    void TakeOrientation(const eWall &whole) { inverseOrientation_ = whole.inverseOrientation_; }

private:
    friend class eWallHolder;
    friend class eGrid;
    friend class eOutsideWalls;
    eWall(const eWall &) = delete;
    eWall &operator=(const eWall &) = delete;

    eWallView views_[4];
    eWallHolder *holder_;
    tJUST_CONTROLLED_PTR<eGrid> grid_;
    float len_;
    int inverseOrientation_; // 1 when the wall was laid against its edge
    int outsidePos_;         // position in the grid's list of walls outside it
    bool laid_ = false;      // laidFrom_ and laidTo_ hold the line as laid
    eDCoord laidFrom_, laidTo_;

    // where the index of walls outside the grid has filed the wall: the
    // cells x0..x1, y0..y1, or (everywhere >= 0) its position in the list of
    // walls every search returns
    struct Filing
    {
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
        int everywhere = -1;
        unsigned stamp = 0; // the last search that returned the wall
    } filing_;
};

// The bounding box of a segment: two segments can only cross where their
// boxes meet.
class eSegmentBox
{
public:
    eSegmentBox(const eCoord &a, const eCoord &b)
        : lowX(a.x < b.x ? a.x : b.x), lowY(a.y < b.y ? a.y : b.y), highX(a.x < b.x ? b.x : a.x),
          highY(a.y < b.y ? b.y : a.y)
    {
    }
    bool Meets(const eSegmentBox &o) const
    {
        return !(o.lowX > highX || o.highX < lowX || o.lowY > highY || o.highY < lowY);
    }

private:
    friend class eOutsideWalls;
    float lowX, lowY, highX, highY;
};

// A grid's walls outside the triangulation (Remove()d walls on free-standing
// edges: the walls cycles are still laying), listed, and filed in a coarse
// square-cell index of their edges' bounding boxes, so that a move looks only
// at the walls near it rather than at every one; with 128 cycles each laying
// one, scanning them all made a frame cost grow with the square of the
// cycles. A wall without an edge, with a broken or a very large box is filed
// everywhere. Whoever moves the end points of such a wall's edge calls
// EdgeMoved(); a wall found outside its cells without that is refiled at the
// next step of the world and reported as an internal error.
class eOutsideWalls
{
public:
    eOutsideWalls() = default;
    ~eOutsideWalls();

    const tList<eWall> &List() const { return list_; }
    int Len() const { return list_.Len(); }
    eWall *operator()(int i) const { return list_(i); }

    // joins the list (when not on it) and the index
    void Enlist(eWall *w);
    // leaves both
    void Delist(eWall *w);
    // files the wall anew when its edge no longer lies within its cells
    void Refile(eWall *w);

    // the walls whose edge's box may meet the box of a..b, in the order of a
    // scan of the list from the last wall to the first; a superset of the
    // walls whose box does meet it. Valid until the next call.
    const std::vector<eWall *> &Near(const eCoord &a, const eCoord &b);

    // refiles every wall that moved out of its cells without EdgeMoved();
    // the number of such walls
    int Audit();
    // walls may have moved since the last audit (an object of the grid was
    // stepped): the next AuditIfDue looks at them
    void MayHaveMoved() { auditDue_ = true; }
    // Audit(), but only when something may have moved since the last one:
    // a world stepped many times a frame walks the walls once per step
    // that moved anything
    int AuditIfDue() { return auditDue_ ? Audit() : 0; }

    // the side of a cell
    static constexpr float kCellSize = 16;
    // a wall or a search covering more cells is treated as covering all
    static constexpr int kMaxCells = 64;

private:
    eOutsideWalls(const eOutsideWalls &) = delete;
    eOutsideWalls &operator=(const eOutsideWalls &) = delete;

    struct Cells
    {
        int x0, y0, x1, y1;
        bool everywhere;
    };
    static Cells CellsOf(const eWall *w);
    // how a wall's filing fits where its edge lies now
    enum Fit
    {
        kFits,     // found wherever it is searched for
        kNarrower, // it gained or lost an edge: filed anew, no fault
        kEscaped,  // its edge left its cells: searches may miss it
    };
    static Fit FitOf(const eWall *w);
    static Cells CellsOf(const eCoord &a, const eCoord &b);
    static std::uint64_t Key(int x, int y)
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y);
    }
    void File(eWall *w);
    void Unfile(eWall *w);

    tList<eWall> list_;
    std::unordered_map<std::uint64_t, std::vector<eWall *>> cells_;
    std::vector<eWall *> everywhere_;
    std::vector<eWall *> found_;
    unsigned stamp_ = 0;
    bool auditDue_ = true;
};

// Holds one counted reference to a wall; base of eHalfEdge. A wall is carried
// by at most one holder: giving it to a new holder takes it from the old one.
class eWallHolder
{
public:
    eWallHolder() : wall_(nullptr) {}
    ~eWallHolder();

    // carries w (or nothing), see above
    void SetWall(eWall *w);
    eWall *GetWall() const { return wall_; }

private:
    friend class eWall;
    eWallHolder(const eWallHolder &) = delete;
    eWallHolder &operator=(const eWallHolder &) = delete;

    eWall *wall_; // holds one reference while set
};

// The arena boundary.
class eWallRim : public eWall
{
public:
    // a height above 100 becomes 4 unless "HIGH_RIM" is on
    eWallRim(eGrid *grid, bool noBlock, float height);
    ~eWallRim() override;

    float Height() const override { return height_; }
    float BlockHeight() const override;
    float SeeHeight() const override;

    // the rim-wall box as of the last UpdateBounds
    static const eRectangle &GetBounds();
    // the box of both end points of every rim wall
    static void UpdateBounds();
    // clamps p into the box shrunk by margin on every side
    static void Bound(eCoord &p, float margin);
    static bool IsBound(const eCoord &p, float margin);
    // clips start->end into the shrunk box by moving end; the fraction kept
    static float Clip(const eCoord &start, eCoord &end, float margin);

    static void RenderAll(eCamera *camera);
    static void DestroyDisplayList();

    // the rim walls in existence
    static int Count();
    static eWallRim *Get(int i);

private:
    static eRectangle ShrunkBounds(float margin);

    int rimPos_;
    bool noBlock_;
    float height_;
};

// Lets tests see the one-time report of a wall that moved unannounced again.
void se_ResetUnfiledWallReport();

// "RIM_WALL_WRAP_Y": stored, read by nothing on the server
extern bool se_rimWallWrapY;

#endif
