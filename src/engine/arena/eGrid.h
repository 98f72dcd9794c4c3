#ifndef VX_EGRID_H
#define VX_EGRID_H

// The arena: an unbounded plane covered by a triangulation held as a
// half-edge structure. Every vertex is an ePoint, every triangle an eFace,
// every edge a pair of directed eHalfEdges, each with the face on its left.
// Walls hang on half-edges; game objects live in faces.
//
// The elements reference each other through counted pointers, in cycles
// (point -> edge -> point, face -> edge -> face ...). Those cycles are broken
// by explicit unlinking (eHalfEdge::Unlink, ePoint::Unlink, eFace::Unlink)
// before the grid's lists let go of an element; a forgotten unlink is a leak.
//
// A face taken out of the triangulation while something still holds it (a
// game object) becomes a zombie: index -1, linked to no edge, but pointing to
// the faces built in its place, so that its holder can find its new face
// (eFace::FindReplacement).
//
// Every list removes by swapping the last element into the gap. Edge indices
// are written into debug recordings, so the order of every list operation is
// part of the grid's behaviour: playback must see the same indices.

#include <functional>
#include <memory>
#include <vector>

#include "eAxis.h"
#include "eCoord.h"
#include "eWall.h"
#include "tHeap.h"
#include "tList.h"
#include "tReferencable.h"

class eGrid;
class ePoint;
class eFace;
class eHalfEdge;
class eGameObject;
class eCamera;
class ePath;

// where path search reached a half-edge from (16: untouched)
typedef int ePATH_ORIGIN;

// The leading part of points and faces: the index in the grid's list and one
// reference edge.
class eDual
{
public:
    eDual() : id(-1) {}
    ~eDual();

    bool Check(int) const { return true; }
    int ID() const { return id; }
    eHalfEdge *Edge() const { return edge; }

    int id;                              // position in the grid's list, -1 when not listed
    tJUST_CONTROLLED_PTR<eHalfEdge> edge; // reference edge
};

// A vertex: a half-edge starting at it, its position and a reference count.
// The position is held in double precision (see eDCoord); Coord() gives it
// rounded to floats, as game objects and walls use it.
class ePoint : public eDual, public eDCoord
{
public:
    explicit ePoint(const eDCoord &c);
    ~ePoint();

    // releases the reference edge
    void Unlink();
    // q takes over this point: q gets the exact position and every half-edge
    // around this point starts at q afterwards; the reference edge is released
    void Replace(ePoint *q);

    eCoord Coord() const { return Float(); }
    const eDCoord &Pos() const { return *this; }
    // text form "(" x ", " y ")"
    void Print(std::ostream &s) const;

    void AddRef() const { ++refCtr_; }
    void Release() const;
    int GetRefcount() const { return refCtr_; }

private:
    friend class eGrid;
    ePoint(const ePoint &) = delete;
    ePoint &operator=(const ePoint &) = delete;

    mutable int refCtr_;
    int endSlot_ = -1;   // slot in the grid's index of line ends
};

// A triangle of the grid, or a zombie standing in for one.
class eFace : public eDual
{
public:
    // the face of the three half-edges a -> b -> c, linking them
    eFace(eHalfEdge *a, eHalfEdge *b, eHalfEdge *c);
    // the same, built in place of one or two retired faces
    eFace(eHalfEdge *a, eHalfEdge *b, eHalfEdge *c, eFace *replaced);
    eFace(eHalfEdge *a, eHalfEdge *b, eHalfEdge *c, eFace *replaced1, eFace *replaced2);
    ~eFace();

    // releases the face reference of each of its half-edges and its own
    // reference edge
    void Unlink();

    // absolute tolerance 1e-7; a face without a reference edge contains nothing
    bool IsInside(const eDCoord &pos) const;
    // positive inside, negative outside; a position on an edge counts for the
    // face the motion dir leaves
    float Insideness(const eDCoord &pos, const eCoord &dir = se_zeroCoord,
                     const eCoord &lastDir = se_zeroCoord) const;
    // the live face among the replacements (searched deep) that fits pos best,
    // or none when nothing replaced this face
    eFace *FindReplacement(const eCoord &pos, const eCoord &dir = se_zeroCoord,
                           const eCoord &lastDir = se_zeroCoord) const;

    // the replacement list, created on first use
    std::vector<tJUST_CONTROLLED_PTR<eFace>> &GetReplacementStorage();
    bool HasReplacements() const { return replacements_ && !replacements_->empty(); }

    // twice the signed area from the reference edge's corners
    float Area2() const;
    // the sign of that area, decided exactly: 1 for a sound face, 0 for a
    // flat one, -1 for a folded one (and 0 for a face without corners)
    int Orientation() const;
    // pos lies inside the face or on its border, decided exactly
    bool Holds(const eDCoord &pos) const;

    // "[" p0 "->" p1 "->" p2 "]"
    void Print(std::ostream &s) const;

    void AddRef() const { ++refCtr_; }
    void Release() const;
    int GetRefcount() const { return refCtr_; }

    eFace *processed; // chains marked faces in the range query, none otherwise

private:
    friend class eGrid;
    int suspectSlot_ = -1; // position in the grid's list of folded faces
    eFace(const eFace &) = delete;
    eFace &operator=(const eFace &) = delete;

    void Link(eHalfEdge *a, eHalfEdge *b, eHalfEdge *c);

    mutable int refCtr_;
    std::unique_ptr<std::vector<tJUST_CONTROLLED_PTR<eFace>>> replacements_;
};

// appends n to old's replacement list when anyone besides the caller still
// holds old (its count is above 1)
void se_LinkFaces(eFace *old, eFace *n);

// A directed edge. The twin runs the other way between the same two points;
// the face lies on the left.
class eHalfEdge : public tHeapElement, public eWallHolder, public tReferencable<eHalfEdge>
{
public:
    // a lone half-edge starting at p: no twin, no face
    explicit eHalfEdge(ePoint *p);
    // p1 -> p2 with a new twin p2 -> p1; a given wall is placed by the
    // wall-placement rule
    eHalfEdge(ePoint *p1, ePoint *p2, eWall *wall = nullptr);
    ~eHalfEdge() override;

    // the path-search heap the edge is in (by its origin)
    tHeapBase *Heap() const override;

    ePoint *Point() const { return point; }
    ePoint *EndPoint() const { return other ? other->point.GetPointer() : nullptr; }
    eFace *Face() const { return face; }
    eHalfEdge *Next() const { return next; }
    eHalfEdge *Prev() const { return prev; }
    eHalfEdge *Twin() const { return other; }
    eHalfEdge *Other() const { return other; }
    int ID() const { return id; }
    // end - start (zero without a twin)
    eDCoord Vec() const;

    // the wall-placement rule ("BUG_RIP"); a null wall does nothing
    void SetWall(eWall *w);
    // removes the wall from this half-edge only
    void ClearWall();

    // detaches the half-edge from its neighbours, point and face
    void Unlink();

    // a new unlisted point at the crossing of the two segments, or none
    ePoint *IntersectWith(const eHalfEdge *other) const;
    // the crossing of the two lines; for (nearly) parallel edges the weighted
    // midpoint of the two
    eDCoord IntersectWithCareless(const eHalfEdge *other) const;

    // two new unlisted half-edge pairs start->p and p->end carrying the cut
    // walls of this edge and its twin
    void Split(eHalfEdge *&first, eHalfEdge *&second, ePoint *p);
    // the wall's (or else the twin's wall's) Splittable(), else true
    bool Splittable() const;
    // collapses this edge P->Q so that P takes Q's place; true on success
    bool Simplify(eGrid *grid);
    // inserts the start coordinate and draws this edge into the grid
    ePoint *CopyIntoGrid(eGrid *grid, bool flipAllowed);

    bool Check() const { return true; }
    // "[" start "->" end "]"
    void Print(std::ostream &s) const;

    // path search (defined with the path search)
    static void FindPath(const eCoord &start, const eFace *startFace, const eCoord &goal, const eFace *goalFace,
                         const eGameObject *owner, ePath &path);
    eWall *CrossesNewWall(const eGrid *grid) const;
    void SetMinPathLength(float key, tHeapBase &heap, ePATH_ORIGIN origin);
    void PossiblePath(ePATH_ORIGIN origin, float key);

    // empties both path heaps; every edge taken out gets origin 16
    static void ClearPathData();
    static tHeapBase &OpenHeap();
    static tHeapBase &ClosedHeap();

    ePATH_ORIGIN origin; // 16 while path search has not visited the edge
    int id;              // index in the grid's edge list, -1 when not listed
    tJUST_CONTROLLED_PTR<ePoint> point;
    tJUST_CONTROLLED_PTR<eFace> face;
    tJUST_CONTROLLED_PTR<eHalfEdge> next, prev, other;

private:
    eHalfEdge(const eHalfEdge &) = delete;
    eHalfEdge &operator=(const eHalfEdge &) = delete;
};

// A free-standing pair of half-edges: [0] from start to end carrying the
// wall, [1] its twin. Moves of game objects and new cycle walls use it.
class eTempEdge : public tReferencable<eTempEdge>
{
public:
    eTempEdge(const eDCoord &c1, const eDCoord &c2, eWall *wall = nullptr);
    eTempEdge(ePoint *p1, ePoint *p2, eWall *wall = nullptr);
    ~eTempEdge();

    eCoord Vec() const;
    eCoord Coord(int i) const;
    ePoint *Point(int i) const;
    eHalfEdge *Edge(int i) const;
    eFace *Face(int i) const;
    eWall *Wall() const;

    // clears half-edge 0's wall, then places w by the wall-placement rule
    void SetWall(eWall *w);

    // draws the edge into the grid with its wall; the point where it ended
    ePoint *CopyIntoGrid(eGrid *grid);

private:
    eTempEdge(const eTempEdge &) = delete;
    eTempEdge &operator=(const eTempEdge &) = delete;

    tJUST_CONTROLLED_PTR<eHalfEdge> halfEdges[2];
};

// called for each wall found by eGrid::ProcessWallsInRange
typedef std::function<void(eWall *)> eWallProcessor;

class eGrid : public tReferencable<eGrid>
{
public:
    eGrid();
    ~eGrid();

    // The largest coordinate, either way, the arena may be asked to hold.
    // Points are kept in double precision, but game objects and walls
    // read them in floats: a float step here is 1/128, and beyond it
    // walls and trails would stand further off their lines than the
    // game's tenth of a unit allows.
    static constexpr float MaxCoordinate = 65536;

    // lifecycle and growth
    void Create();
    void Clear();
    // grows until the squared corner radius is at least 4 * r2 (or 1e15);
    // creates the grid when needed; returns the squared corner radius
    float Range(float r2);
    void Grow();
    static eGrid *CurrentGrid();
    // Keeps the current grid through its life: a grid built aside (to try
    // a map on) makes itself current, as every grid does, and must not
    // leave the game objects that come later without theirs.
    class KeepCurrent
    {
    public:
        KeepCurrent() : kept_(CurrentGrid()) {}
        ~KeepCurrent();
        KeepCurrent(KeepCurrent const &) = delete;
        KeepCurrent &operator=(KeepCurrent const &) = delete;

    private:
        eGrid *kept_;
    };
    void Check() const {}

    // element lists
    void AddPoint(ePoint *p);
    void RemovePoint(ePoint *p);
    void KillPoint(ePoint *p);
    void AddEdge(eHalfEdge *e);
    void RemoveEdge(eHalfEdge *e);
    void KillEdge(eHalfEdge *e);
    void AddFace(eFace *f);
    void AddFaceAll(eFace *f);
    void RemoveFace(eFace *f);
    void KillFace(eFace *f);
    // takes f out of the triangulation; it lives on while referenced
    tJUST_CONTROLLED_PTR<eFace> ZombifyFace(eFace *f);

    // game object bookkeeping (defined with the game objects)
    void AddGameObjectInteresting(eGameObject *o);
    void RemoveGameObjectInteresting(eGameObject *o);
    void AddGameObjectInactive(eGameObject *o);
    void RemoveGameObjectInactive(eGameObject *o);

    // queries
    eFace *FindSurroundingFace(const eDCoord &pos, eFace *hint = nullptr) const;
    void ProcessWallsInRange(const eWallProcessor &fn, const eCoord &pos, float range, eFace *hint = nullptr);

    // line drawing and simplification
    // from start (or, where the line was laid from a position start merged
    // with, from that position: laidFrom) to target
    ePoint *DrawLine(ePoint *start, const eDCoord &target, eWall *wall = nullptr, bool flipAllowed = true,
                     const eDCoord *laidFrom = nullptr);
    ePoint *Insert(const eDCoord &pos, eFace *hint = nullptr);
    void SimplifyAll(int count = 1);
    void SimplifyNum(int index);

    // driving directions
    void SetWinding(int n) { axis.Init(n); }
    void SetWinding(int n, const eCoord *dirs, bool normalise) { axis.Init(n, dirs, normalise); }
    void Turn(int &dir, int turn) const { axis.Turn(dir, turn); }
    eCoord GetDirection(int i) const { return axis.GetDirection(i); }
    int DirectionWinding(const eCoord &v) const { return axis.NearestWinding(v); }
    int WindingNumber() const { return axis.WindingNumber(); }
    const eAxis &GetAxis() const { return axis; }

    // read access
    bool AreaCorrectionRequested() const { return requestCleanup; }
    // something did not go as it should (a move stalled): noted, and
    // cleared by the next SimplifyAll
    void RequestAreaCorrection() { requestCleanup = true; }
    // points and half-edges listed since the grid was made, flips and cut
    // edges included: what drawing into the grid has cost so far
    unsigned long long PointsCreated() const { return pointsCreated_; }
    unsigned long long EdgesCreated() const { return edgesCreated_; }
    int NumPoints() const { return points.Len(); }
    int NumEdges() const { return edges.Len(); }
    int NumFaces() const { return faces.Len(); }
    ePoint *Point(int i) const { return points(i); }
    eHalfEdge *Edge(int i) const { return edges(i); }
    eFace *Face(int i) const { return faces(i); }
    ePoint *Corner(int i) const;
    eHalfEdge *OuterEdge(int i) const;
    float MaxNormSquared() const { return maxNormSquared; }
    const eCoord &Base() const { return base; }
    bool IsCorner(const ePoint *p) const { return p && (p == A || p == B || p == C); }

    tList<eGameObject> &GameObjects() { return gameObjects; }
    tList<eGameObject> &GameObjectsInactive() { return gameObjectsInactive; }
    tList<eGameObject> &GameObjectsInteresting() { return gameObjectsInteresting; }
    tList<eCamera> &Cameras() { return cameras; }
    // walls join and leave it through eWall::Remove and eWall::Insert only
    const tList<eWall> &WallsNotYetInserted() const { return wallsNotYetInserted.List(); }
    eOutsideWalls &OutsideWalls() { return wallsNotYetInserted; }

    // the simplification budget (kept across grids)
    static int SimplificationBudget();

private:
    friend class eHalfEdge;
    friend class eFace;
    friend class eWall;
    eGrid(const eGrid &) = delete;
    eGrid &operator=(const eGrid &) = delete;

    // one drawing of a line, step by step (DrawLine)
    class LineDrawer;

    // takes an edge out of every link like Unlink, without the list
    void DetachEdge(eHalfEdge *e);
    // fetches what the next SimplifyAll will read
    void PrefetchForSimplify(int counter) const;
    // the face search's walk from a given listed face
    eFace *WalkToFace(const eDCoord &pos, eFace *start) const;
    // lets go of the whole triangulation
    void TakeApart();

    // the faces added folded, for the drawing to open when it ends
    void MarkSuspect(eFace *f);
    void DropSuspect(eFace *f);
    // a line ended at p: one of its faces starts later searches without hint
    void Remember(ePoint *p);
    eFace *RecentFaceNear(const eDCoord &pos) const;
    // the listed line end standing exactly at pos, or none
    ePoint *LineEndAt(const eDCoord &pos) const;
    static int LineEndSlot(const eCoord &pos);
    void ForgetLineEnd(ePoint *p);

    eAxis axis;
    bool requestCleanup; // area-correction request
    std::vector<eFace *> suspects_;  // not counted: a face leaves when it is unlisted
    static const int kRecent = 16;
    eFace *recent_[kRecent] = {};       // not counted, cleared when unlisted
    int recentNext_ = 0;
    // Line ends by exact position (direct-mapped; a newer end takes an
    // occupied slot). A wall usually starts where its cycle's previous one
    // ended, possibly hundreds of lines ago when many cycles drive: this
    // finds that point without walking across the arena. Not counted: a
    // point leaves its slot when it is unlisted.
    static const int kEndSlotBits = 12;
    static const int kEndSlots = 1 << kEndSlotBits;
    std::vector<ePoint *> lineEnds_;
    tJUST_CONTROLLED_PTR<ePoint> A, B, C;
    tJUST_CONTROLLED_PTR<eHalfEdge> a, b, c;
    float maxNormSquared;
    eCoord base;
    unsigned long long pointsCreated_ = 0;
    unsigned long long edgesCreated_ = 0;

    tList<eHalfEdge> edges;
    tList<ePoint> points;
    tList<eFace> faces;

    tList<eGameObject> gameObjects;
    tList<eGameObject> gameObjectsInactive;
    tList<eGameObject> gameObjectsInteresting;
    tList<eCamera> cameras;
    eOutsideWalls wallsNotYetInserted;
};

// "BUG_RIP": nonzero selects the old wall-placement rule
extern short se_bugRip;
// "DRAWLINE_TIMEOUT": step budget of one line
extern int se_drawLineTimeout;

std::ostream &operator<<(std::ostream &s, const ePoint &p);
std::ostream &operator<<(std::ostream &s, const eFace &f);
std::ostream &operator<<(std::ostream &s, const eHalfEdge &e);

#endif
