#ifndef VX_EWALL_H
#define VX_EWALL_H

// Walls: what makes a grid edge an obstacle. A wall hangs on at most one
// half-edge of the arena grid through that half-edge's eWallHolder base; the
// grid and the game objects ask the wall whether it may be split, merged or
// passed and how high it is. eWallRim is the arena boundary; all rim walls
// together span the rim-wall box that positions are clamped and clipped to.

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

    // with an edge: its start point when i equals the orientation, else its
    // end point; without one the origin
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

private:
    friend class eWallHolder;
    friend class eGrid;
    eWall(const eWall &) = delete;
    eWall &operator=(const eWall &) = delete;

    eWallView views_[4];
    eWallHolder *holder_;
    tJUST_CONTROLLED_PTR<eGrid> grid_;
    float len_;
    int inverseOrientation_; // 1 when the wall runs against its edge
    int outsidePos_;         // position in the grid's list of walls outside it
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

// "RIM_WALL_WRAP_Y": stored, read by nothing on the server
extern bool se_rimWallWrapY;

#endif
