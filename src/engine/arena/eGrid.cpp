#include "eGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <unordered_set>

#include "eGameObject.h"
#include "nConfig.h"
#include "tConfiguration.h"
#include "tRecorder.h"

short se_bugRip = 0;
static nSettingItem<short> se_bugRipConf("BUG_RIP", se_bugRip);

int se_drawLineTimeout = 10000;
static tSettingItem<int> se_drawLineTimeoutConf("DRAWLINE_TIMEOUT", se_drawLineTimeout);
// a bound on the work one wall may cost: the operator's, never a map's
static tConfItemGuard const se_drawLineTimeoutGuard{&se_drawLineTimeoutConf};

static eGrid *currentGrid = nullptr;

// ---------------------------------------------------------------------------
// points and faces

namespace
{
// Drops one reference; the last one deletes the element. While it is being
// deleted its count reads -1000, so the references its own destruction
// releases do nothing.
template <class T>
void se_ReleaseElement(T const *element, int &count)
{
    if (count == -1000)
        return;
    if (count <= 1)
    {
        count = -1000;
        delete element;
    }
    else
        --count;
}
} // namespace

eDual::~eDual() = default;

ePoint::ePoint(const eDCoord &c) : eDCoord(c), refCtr_(0) {}

ePoint::~ePoint() { edge = nullptr; }

void ePoint::Release() const
{
    se_ReleaseElement(this, refCtr_);
}

void ePoint::Unlink() { edge = nullptr; }

void ePoint::Replace(ePoint *q)
{
    if (!q || q == this)
        return;
    tJUST_CONTROLLED_PTR<ePoint> keep(this);
    q->x = x;
    q->y = y;
    tJUST_CONTROLLED_PTR<eHalfEdge> first = edge;
    eHalfEdge *run = first;
    // a corrupted ring could miss its start; the bound keeps this finite
    for (int guard = 0; run && guard < (1 << 22); ++guard)
    {
        run->point = q;
        run = run->other ? run->other->next.GetPointer() : nullptr;
        if (run == first)
            break;
    }
    if (!q->edge)
        q->edge = first;
    edge = nullptr;
}

void ePoint::Print(std::ostream &s) const { s << '(' << x << ", " << y << ')'; }

std::ostream &operator<<(std::ostream &s, const ePoint &p)
{
    p.Print(s);
    return s;
}

eFace::eFace(eHalfEdge *a, eHalfEdge *b, eHalfEdge *c) : processed(nullptr), refCtr_(0) { Link(a, b, c); }

eFace::eFace(eHalfEdge *a, eHalfEdge *b, eHalfEdge *c, eFace *replaced) : processed(nullptr), refCtr_(0)
{
    Link(a, b, c);
    se_LinkFaces(replaced, this);
}

eFace::eFace(eHalfEdge *a, eHalfEdge *b, eHalfEdge *c, eFace *replaced1, eFace *replaced2)
    : processed(nullptr), refCtr_(0)
{
    Link(a, b, c);
    se_LinkFaces(replaced1, this);
    se_LinkFaces(replaced2, this);
}

void eFace::Link(eHalfEdge *a, eHalfEdge *b, eHalfEdge *c)
{
    edge = a;
    a->next = b;
    b->next = c;
    c->next = a;
    a->prev = c;
    b->prev = a;
    c->prev = b;
    a->face = this;
    b->face = this;
    c->face = this;
    a->point->edge = a;
    b->point->edge = b;
    c->point->edge = c;
}

// Faces whose last reference went while their replacement lists were being
// let go of; each entry holds one reference. Releasing a long chain of
// zombies one inside the other would nest as deep as the chain.
static std::vector<eFace *> se_facesToRelease;
static bool se_releasingFaces = false;

eFace::~eFace()
{
    // nothing links to a face whose last reference went; only its own
    // links remain
    edge = nullptr;
    if (!replacements_)
        return;
    for (auto &r : *replacements_)
        if (r)
        {
            r->AddRef();
            se_facesToRelease.push_back(r);
        }
    replacements_.reset();
    if (se_releasingFaces)
        return;
    se_releasingFaces = true;
    while (!se_facesToRelease.empty())
    {
        eFace *f = se_facesToRelease.back();
        se_facesToRelease.pop_back();
        f->Release();
    }
    se_releasingFaces = false;
}

void eFace::Release() const
{
    se_ReleaseElement(this, refCtr_);
}

void eFace::Unlink()
{
    tJUST_CONTROLLED_PTR<eFace> keep(this);
    eHalfEdge *e = edge;
    for (int i = 0; i < 3 && e; ++i)
    {
        eHalfEdge *n = e->next;
        if (e->face.GetPointer() == this)
            e->face = nullptr;
        e = n;
    }
    edge = nullptr;
}

std::vector<tJUST_CONTROLLED_PTR<eFace>> &eFace::GetReplacementStorage()
{
    if (!replacements_)
        replacements_.reset(new std::vector<tJUST_CONTROLLED_PTR<eFace>>);
    return *replacements_;
}

void se_LinkFaces(eFace *old, eFace *n)
{
    if (old && n && old != n && old->GetRefcount() > 1)
        old->GetReplacementStorage().push_back(n);
}

float eFace::Area2() const
{
    eHalfEdge *e = edge;
    if (!e || !e->next)
        return 0;
    const eDCoord &q0 = *e->point, &q1 = *e->next->point, &q2 = *e->next->next->point;
    return float((q1 - q0).Cross(q2 - q1));
}

int eFace::Orientation() const
{
    eHalfEdge *e = edge;
    if (!e || !e->next || !e->next->next)
        return 0;
    return se_Orientation(*e->point, *e->next->point, *e->next->next->point);
}

bool eFace::Holds(const eDCoord &pos) const
{
    eHalfEdge *run = edge;
    if (!run)
        return false;
    for (int i = 0; i < 3; ++i)
    {
        eHalfEdge *n = run->next;
        if (!n || !run->point || !n->point)
            return false;
        if (se_Orientation(run->point->Pos(), n->point->Pos(), pos) < 0)
            return false;
        run = n;
    }
    return true;
}

bool eFace::IsInside(const eDCoord &pos) const
{
    eHalfEdge *run = edge;
    if (!run)
        return false;
    const double tolerance = 1e-7;
    eDCoord low(1e30, 1e30), high(-1e30, -1e30);
    for (int i = 0; i < 3 && run; ++i)
    {
        eHalfEdge *n = run->next;
        if (!n)
            return false;
        const eDCoord &p = *run->point;
        const eDCoord &q = *n->point;
        if ((pos - q).Cross(p - q) < -tolerance)
            return false;
        low.x = std::min(low.x, p.x);
        low.y = std::min(low.y, p.y);
        high.x = std::max(high.x, p.x);
        high.y = std::max(high.y, p.y);
        run = n;
    }
    return pos.x >= low.x - tolerance && pos.x <= high.x + tolerance && pos.y >= low.y - tolerance &&
           pos.y <= high.y + tolerance;
}

float eFace::Insideness(const eDCoord &pos, const eCoord &dir, const eCoord &lastDir) const
{
    eHalfEdge *run = edge;
    if (!run)
        return -1e9f;
    eDCoord moved = pos - eDCoord(dir) * 1e-6 - eDCoord(lastDir) * 1e-12;
    double result = 1e9;
    for (int i = 0; i < 3 && run; ++i)
    {
        eHalfEdge *n = run->next;
        if (!n)
            return -1e9f;
        const eDCoord &p = *run->point;
        const eDCoord &q = *n->point;
        result = std::min(result, (moved - q).Cross(p - q));
        run = n;
    }
    return float(result);
}

eFace *eFace::FindReplacement(const eCoord &pos, const eCoord &dir, const eCoord &lastDir) const
{
    // Depth-first search over the replacement lists. A listed face scores its
    // insideness; an unlisted one scores the best face found below it. The
    // chains can be long, so the recursion runs on an explicit stack.
    struct Frame
    {
        const eFace *face;
        size_t next;   // next replacement to examine
        eFace *best;   // best candidate so far
        float score;   // its score
    };
    std::unordered_set<const eFace *> visited;
    std::vector<Frame> stack;
    visited.insert(this);
    stack.push_back(Frame{this, 0, nullptr, 0});
    eFace *returned = nullptr; // result of the frame just finished
    float returnedScore = 0;
    bool haveReturn = false;

    while (!stack.empty())
    {
        Frame &top = stack.back();
        if (haveReturn)
        {
            haveReturn = false;
            if (returned && (!top.best || returnedScore > top.score))
            {
                top.best = returned;
                top.score = returnedScore;
            }
        }
        const std::vector<tJUST_CONTROLLED_PTR<eFace>> *list = top.face->replacements_.get();
        if (!list || top.next >= list->size())
        {
            returned = top.best;
            returnedScore = top.score;
            haveReturn = true;
            stack.pop_back();
            continue;
        }
        eFace *candidate = (*list)[top.next++];
        if (!candidate || !visited.insert(candidate).second)
            continue; // a face already visited yields none
        if (candidate->id >= 0)
        {
            float score = candidate->Insideness(pos, dir, lastDir);
            if (!top.best || score > top.score)
            {
                top.best = candidate;
                top.score = score;
            }
        }
        else
            stack.push_back(Frame{candidate, 0, nullptr, 0});
    }
    return returned;
}

void eFace::Print(std::ostream &s) const
{
    s << '[';
    eHalfEdge *run = edge;
    for (int i = 0; i < 3 && run; ++i)
    {
        if (i > 0)
            s << "->";
        if (run->point)
            run->point->Print(s);
        run = run->next;
    }
    s << ']';
}

std::ostream &operator<<(std::ostream &s, const eFace &f)
{
    f.Print(s);
    return s;
}

// ---------------------------------------------------------------------------
// half-edges

eHalfEdge::eHalfEdge(ePoint *p) : origin(16), id(-1), point(p) {}

eHalfEdge::eHalfEdge(ePoint *p1, ePoint *p2, eWall *wall) : origin(16), id(-1), point(p1)
{
    other = new eHalfEdge(p2);
    other->other = this;
    if (wall)
        SetWall(wall);
}

eHalfEdge::~eHalfEdge()
{
    // nothing links to a half-edge whose last reference went; only its own
    // links remain
    RemoveFromHeap();
    point = nullptr;
    face = nullptr;
    next = nullptr;
    prev = nullptr;
    other = nullptr;
}

tHeapBase &eHalfEdge::OpenHeap()
{
    static tHeapBase heap;
    return heap;
}

tHeapBase &eHalfEdge::ClosedHeap()
{
    static tHeapBase heap;
    return heap;
}

tHeapBase *eHalfEdge::Heap() const
{
    if (origin > 15)
        return nullptr;
    return origin < 8 ? &OpenHeap() : &ClosedHeap();
}

void eHalfEdge::ClearPathData()
{
    tHeapBase *heaps[2] = {&OpenHeap(), &ClosedHeap()};
    for (tHeapBase *heap : heaps)
        while (heap->Len() > 0)
        {
            eHalfEdge *e = static_cast<eHalfEdge *>(heap->Remove(heap->Len() - 1));
            if (e)
                e->origin = 16;
        }
}

eDCoord eHalfEdge::Vec() const
{
    if (!point || !other || !other->point)
        return eDCoord();
    return *other->point - *point;
}

void eHalfEdge::Unlink()
{
    // the neighbours' links may hold the last references to this edge
    tJUST_CONTROLLED_PTR<eHalfEdge> keep;
    if (GetRefcount() > 0)
        keep = this;

    if (point && point->edge.GetPointer() == this)
    {
        eHalfEdge *successor = prev ? prev->other.GetPointer() : nullptr;
        if (!successor && other)
            successor = other->next;
        point->edge = successor;
    }
    if (face && face->edge.GetPointer() == this)
        face->edge = prev ? prev.GetPointer() : next.GetPointer();
    if (next && next->prev.GetPointer() == this)
        next->prev = nullptr;
    if (prev && prev->next.GetPointer() == this)
        prev->next = nullptr;
    if (other && other->other.GetPointer() == this)
        other->other = nullptr;

    point = nullptr;
    face = nullptr;
    next = nullptr;
    prev = nullptr;
    other = nullptr;
}

void eHalfEdge::ClearWall() { eWallHolder::SetWall(nullptr); }

void eHalfEdge::SetWall(eWall *w)
{
    if (!w)
        return;
    tJUST_CONTROLLED_PTR<eWall> keep(w);
    eWall *twinWall = other ? other->GetWall() : nullptr;
    eWall *here = GetWall();

    if (se_bugRip)
    {
        if (twinWall && twinWall->Splittable())
            other->ClearWall();
        eWallHolder::SetWall(w);
    }
    else if (twinWall)
    {
        if (!w->RunsParallelActive(twinWall))
            return;
        if (!here)
            eWallHolder::SetWall(w);
        else
        {
            w->RunsParallelActive(here);
            w->RunsParallelActive(twinWall);
        }
    }
    else if (here)
    {
        if (!w->RunsParallelActive(here))
            return;
        if (other)
        {
            w->Flip();
            other->eWallHolder::SetWall(w);
        }
    }
    else
        eWallHolder::SetWall(w);

    w->CalcLen();
}

ePoint *eHalfEdge::IntersectWith(const eHalfEdge *e2) const
{
    if (!e2 || !point || !other || !e2->point || !e2->other)
        return nullptr;
    eDCoord X;
    if (!se_IntersectSegments(*point, *other->point, *e2->point, *e2->other->point, X))
        return nullptr;
    return new ePoint(X);
}

eDCoord eHalfEdge::IntersectWithCareless(const eHalfEdge *e2) const
{
    return se_IntersectLinesCareless(*point, *other->point, *e2->point, *e2->other->point);
}

void eHalfEdge::Print(std::ostream &s) const
{
    s << '[';
    if (point)
        point->Print(s);
    s << "->";
    if (other && other->point)
        other->point->Print(s);
    s << ']';
}

std::ostream &operator<<(std::ostream &s, const eHalfEdge &e)
{
    e.Print(s);
    return s;
}

// ---------------------------------------------------------------------------
// free-standing edges

eTempEdge::eTempEdge(const eDCoord &c1, const eDCoord &c2, eWall *wall)
{
    halfEdges[0] = new eHalfEdge(new ePoint(c1), new ePoint(c2), wall);
    halfEdges[1] = halfEdges[0]->other;
}

eTempEdge::eTempEdge(ePoint *p1, ePoint *p2, eWall *wall)
{
    halfEdges[0] = new eHalfEdge(p1, p2, wall);
    halfEdges[1] = halfEdges[0]->other;
}

eTempEdge::~eTempEdge()
{
    if (halfEdges[0])
        halfEdges[0]->Unlink();
    halfEdges[0] = nullptr;
    halfEdges[1] = nullptr;
}

eCoord eTempEdge::Vec() const { return Coord(1) - Coord(0); }

eCoord eTempEdge::Coord(int i) const
{
    ePoint *p = Point(i);
    return p ? p->Coord() : se_zeroCoord;
}

ePoint *eTempEdge::Point(int i) const
{
    eHalfEdge *e = Edge(i);
    return e ? e->point.GetPointer() : nullptr;
}

eHalfEdge *eTempEdge::Edge(int i) const { return halfEdges[i & 1]; }

eFace *eTempEdge::Face(int i) const
{
    eHalfEdge *e = Edge(i);
    return e ? e->face.GetPointer() : nullptr;
}

eWall *eTempEdge::Wall() const { return halfEdges[0] ? halfEdges[0]->GetWall() : nullptr; }

void eTempEdge::SetWall(eWall *w)
{
    if (!halfEdges[0])
        return;
    halfEdges[0]->ClearWall();
    if (w)
        halfEdges[0]->SetWall(w);
}

// ---------------------------------------------------------------------------
// the grid

eGrid::eGrid() : requestCleanup(false), maxNormSquared(-1), base(100, 100) { currentGrid = this; }

eGrid::~eGrid()
{
    if (currentGrid == this)
        currentGrid = nullptr;
    // a grid destroyed without Clear lets go of what is left. (Walls hold
    // the grid, so a grid with its outer walls never gets here.)
    TakeApart();
}

eGrid *eGrid::CurrentGrid() { return currentGrid; }

eGrid::KeepCurrent::~KeepCurrent() { currentGrid = kept_; }

ePoint *eGrid::Corner(int i) const
{
    switch (i)
    {
    case 0:
        return A;
    case 1:
        return B;
    case 2:
        return C;
    default:
        return nullptr;
    }
}

eHalfEdge *eGrid::OuterEdge(int i) const
{
    switch (i)
    {
    case 0:
        return a;
    case 1:
        return b;
    case 2:
        return c;
    default:
        return nullptr;
    }
}

// --- lists

namespace
{
// The array growth rule adds at most 4,097 slots at a time, so a list of a
// large arena would be copied whole every few thousand additions: the
// grid's lists double instead.
template <class T> void se_MakeRoom(tList<T> &list)
{
    if (list.Len() >= list.Capacity() && list.Len() >= 4096)
        list.Reserve(2 * list.Len());
}
} // namespace

void eGrid::AddPoint(ePoint *p)
{
    if (!p || p->id >= 0)
        return;
    se_MakeRoom(points);
    ++pointsCreated_;
    points.Add(p, p->id);
    p->AddRef();
}

void eGrid::RemovePoint(ePoint *p)
{
    if (!p || p->id < 0)
        return;
    ForgetLineEnd(p);
    points.Remove(p, p->id);
    p->Release();
}

void eGrid::KillPoint(ePoint *p)
{
    if (!p)
        return;
    tJUST_CONTROLLED_PTR<ePoint> keep(p);
    RemovePoint(p);
    p->Unlink();
}

void eGrid::AddEdge(eHalfEdge *e)
{
    if (!e || e->id >= 0)
        return;
    se_MakeRoom(edges);
    ++edgesCreated_;
    edges.Add(e, e->id);
    e->AddRef();
    int index = e->id;
    tRecorderSync<int>::Archive("_GRID_ADD_EDGE", 8, index);
}

void eGrid::RemoveEdge(eHalfEdge *e)
{
    if (!e || e->id < 0)
        return;
    int index = e->id;
    tRecorderSync<int>::Archive("_GRID_REMOVE_EDGE", 8, index);
    edges.Remove(e, e->id);
    e->Release();
}

void eGrid::KillEdge(eHalfEdge *e)
{
    if (!e)
        return;
    tJUST_CONTROLLED_PTR<eHalfEdge> keep(e);
    tJUST_CONTROLLED_PTR<eHalfEdge> twin = e->other;
    RemoveEdge(e);
    e->Unlink();
    if (twin)
    {
        RemoveEdge(twin);
        twin->Unlink();
    }
}

void eGrid::AddFace(eFace *f)
{
    if (!f || f->id >= 0)
        return;
    se_MakeRoom(faces);
    faces.Add(f, f->id);
    f->AddRef();
    // a folded face is flagged for the drawing to open when it ends, and
    // raises the request
    MarkSuspect(f);
    if (f->suspectSlot_ >= 0)
        requestCleanup = true;
}

void eGrid::AddFaceAll(eFace *f)
{
    if (!f)
        return;
    eHalfEdge *run = f->edge;
    for (int i = 0; i < 3 && run; ++i)
    {
        AddEdge(run);
        AddEdge(run->other);
        AddPoint(run->point);
        run = run->next;
    }
    AddFace(f);
}

void eGrid::RemoveFace(eFace *f)
{
    if (!f || f->id < 0)
        return;
    DropSuspect(f);
    for (eFace *&r : recent_)
        if (r == f)
            r = nullptr;
    faces.Remove(f, f->id);
    f->Release();
}

void eGrid::KillFace(eFace *f)
{
    if (!f)
        return;
    tJUST_CONTROLLED_PTR<eFace> keep(f);
    RemoveFace(f);
    f->Unlink();
}

tJUST_CONTROLLED_PTR<eFace> eGrid::ZombifyFace(eFace *f)
{
    tJUST_CONTROLLED_PTR<eFace> keep(f);
    if (f)
    {
        RemoveFace(f);
        f->Unlink();
    }
    return keep;
}

// --- lifecycle

void eGrid::Create()
{
    currentGrid = this;
    // rebuilding on top of a live triangulation would leave two overlapping
    // ones in the lists, so whatever is there goes first
    Clear();

    base = eCoord(20, 100);
    requestCleanup = false;
    // a rebuilt grid searches as a new one does
    for (eFace *&r : recent_)
        r = nullptr;
    recentNext_ = 0;

    A = new ePoint(base);
    B = new ePoint(base.Turn(-0.5f, 0.87f));
    C = new ePoint(base.Turn(-0.5f, -0.87f));

    a = new eHalfEdge(B, C, new eWall(this));
    b = new eHalfEdge(C, A, new eWall(this));
    c = new eHalfEdge(A, B, new eWall(this));

    // the outside loop over the outer twins
    a->other->next = c->other;
    c->other->next = b->other;
    b->other->next = a->other;
    c->other->prev = a->other;
    b->other->prev = c->other;
    a->other->prev = b->other;

    AddFaceAll(new eFace(a, b, c));
    maxNormSquared = base.NormSquared();
}

void eGrid::Grow()
{
    if (!A || maxNormSquared > 1e15f)
        return;

    base = base.Turn(-4, 0);
    maxNormSquared = base.NormSquared();

    a->ClearWall();
    b->ClearWall();
    c->ClearWall();

    tJUST_CONTROLLED_PTR<ePoint> An = new ePoint(base);
    tJUST_CONTROLLED_PTR<ePoint> Bn = new ePoint(base.Turn(-0.5f, 0.87f));
    tJUST_CONTROLLED_PTR<ePoint> Cn = new ePoint(base.Turn(-0.5f, -0.87f));

    tJUST_CONTROLLED_PTR<eHalfEdge> an = new eHalfEdge(Bn, Cn, new eWall(this));
    tJUST_CONTROLLED_PTR<eHalfEdge> bn = new eHalfEdge(Cn, An, new eWall(this));
    tJUST_CONTROLLED_PTR<eHalfEdge> cn = new eHalfEdge(An, Bn, new eWall(this));

    tJUST_CONTROLLED_PTR<eHalfEdge> ABn = new eHalfEdge(A, Bn);
    tJUST_CONTROLLED_PTR<eHalfEdge> ACn = new eHalfEdge(A, Cn);
    tJUST_CONTROLLED_PTR<eHalfEdge> BAn = new eHalfEdge(B, An);
    tJUST_CONTROLLED_PTR<eHalfEdge> BCn = new eHalfEdge(B, Cn);
    tJUST_CONTROLLED_PTR<eHalfEdge> CAn = new eHalfEdge(C, An);
    tJUST_CONTROLLED_PTR<eHalfEdge> CBn = new eHalfEdge(C, Bn);

    AddFaceAll(new eFace(a->other, BAn, CAn->other));
    AddFaceAll(new eFace(b->other, CBn, ABn->other));
    AddFaceAll(new eFace(c->other, ACn, BCn->other));
    AddFaceAll(new eFace(an, ACn->other, ABn));
    AddFaceAll(new eFace(bn, BAn->other, BCn));
    AddFaceAll(new eFace(cn, CBn->other, CAn));

    A = An;
    B = Bn;
    C = Cn;
    a = an;
    b = bn;
    c = cn;

    a->other->next = c->other;
    c->other->next = b->other;
    b->other->next = a->other;
    c->other->prev = a->other;
    b->other->prev = c->other;
    a->other->prev = b->other;
}

float eGrid::Range(float r2)
{
    if (!A)
        Create();
    while (maxNormSquared < 4 * r2 && maxNormSquared < 1e15f)
    {
        float before = maxNormSquared;
        Grow();
        if (maxNormSquared == before)
            break;
    }
    return maxNormSquared;
}

void eGrid::DetachEdge(eHalfEdge *e) { e->Unlink(); }

void eGrid::Clear()
{
    eHalfEdge::ClearPathData();
    // what lives on the grid goes before the grid takes itself apart
    eGameObject::DeleteAll(this);
    maxNormSquared = 0;
    base = eCoord(0, 100);
    TakeApart();
}

void eGrid::TakeApart()
{
    for (int i = faces.Len() - 1; i >= 0; --i)
    {
        tJUST_CONTROLLED_PTR<eFace> f = faces(i);
        f->Unlink();
        RemoveFace(f);
    }
    for (int i = points.Len() - 1; i >= 0; --i)
    {
        tJUST_CONTROLLED_PTR<ePoint> p = points(i);
        p->Unlink();
        RemovePoint(p);
    }
    for (int i = edges.Len() - 1; i >= 0; --i)
    {
        tJUST_CONTROLLED_PTR<eHalfEdge> e = edges(i);
        DetachEdge(e);
        RemoveEdge(e);
    }

    A = B = C = nullptr;
    // outer edges that are not listed (never the case in a built grid) still
    // hold their twins
    eHalfEdge *outer[3] = {a, b, c};
    for (eHalfEdge *e : outer)
        if (e)
            e->Unlink();
    a = b = c = nullptr;
}

// --- queries

eFace *eGrid::FindSurroundingFace(const eDCoord &pos, eFace *hint) const
{
    int n = faces.Len();
    if (n == 0)
        return nullptr;
    bool hintListed = hint && hint->id >= 0 && hint->id < n && faces(hint->id) == hint;
    if (hintListed)
        return WalkToFace(pos, hint);
    eFace *recent = RecentFaceNear(pos);
    return WalkToFace(pos, recent ? recent : faces(0));
}

// slot of a position in the index of line ends: a hash of the exact bits
int eGrid::LineEndSlot(const eCoord &pos)
{
    uint32_t x, y;
    std::memcpy(&x, &pos.x, sizeof x);
    std::memcpy(&y, &pos.y, sizeof y);
    // the top bits of a multiplicative hash depend on every bit of the key;
    // positions on a lattice differ mostly in their high mantissa bits
    uint64_t key = ((static_cast<uint64_t>(x) << 32) | y) * 0x9E3779B97F4A7C15ull;
    key ^= key >> 29;
    key *= 0xBF58476D1CE4E5B9ull;
    return static_cast<int>(key >> (64 - kEndSlotBits));
}

void eGrid::Remember(ePoint *p)
{
    if (!p || !p->edge)
        return;
    eHalfEdge *e = p->edge;
    eFace *f = e->face ? e->face.GetPointer() : (e->other ? e->other->face.GetPointer() : nullptr);
    if (!f || f->id < 0 || f->id >= faces.Len() || faces(f->id) != f)
        return;
    if (p->id >= 0)
    {
        if (lineEnds_.empty())
            lineEnds_.assign(kEndSlots, nullptr);
        int slot = LineEndSlot(*p);
        if (lineEnds_[slot] != p)
        {
            // a point stands in one slot at most: the one its position had
            // when it was last remembered. The point pushed out keeps its
            // stale slot number (touching it would cost a trip to memory);
            // ForgetLineEnd checks the slot before clearing it.
            ForgetLineEnd(p);
            lineEnds_[slot] = p;
            p->endSlot_ = slot;
        }
    }
    for (eFace *r : recent_)
        if (r == f)
            return;
    recent_[recentNext_] = f;
    recentNext_ = (recentNext_ + 1) % kRecent;
}

ePoint *eGrid::LineEndAt(const eDCoord &pos) const
{
    // only a position in floats can be a line's end
    if (lineEnds_.empty() || double(float(pos.x)) != pos.x || double(float(pos.y)) != pos.y)
        return nullptr;
    ePoint *p = lineEnds_[LineEndSlot(pos.Float())];
    // a point that moved since (simplification, area repair) no longer matches
    if (!p || p->id < 0 || p->x != pos.x || p->y != pos.y)
        return nullptr;
    return p;
}

void eGrid::ForgetLineEnd(ePoint *p)
{
    if (p->endSlot_ < 0)
        return;
    if (p->endSlot_ < static_cast<int>(lineEnds_.size()) && lineEnds_[p->endSlot_] == p)
        lineEnds_[p->endSlot_] = nullptr;
    p->endSlot_ = -1;
}

// the remembered face whose reference corner lies nearest pos (the first
// slot on a tie), or none
eFace *eGrid::RecentFaceNear(const eDCoord &pos) const
{
    eFace *best = nullptr;
    double bestD2 = 0;
    for (eFace *r : recent_)
    {
        if (!r || !r->edge || !r->edge->point)
            continue;
        double d2 = (pos - *r->edge->point).NormSquared();
        if (!best || d2 < bestD2)
        {
            best = r;
            bestD2 = d2;
        }
    }
    return best;
}

eFace *eGrid::WalkToFace(const eDCoord &pos, eFace *current) const
{
    int n = faces.Len();
    int budget = n + 2;
    // the ends of the edge the walk crossed last: pos lies on its right, so
    // on the left of its twin (the predicate turns round with the edge
    // exactly), which the face beyond need not ask again
    const ePoint *crossedFrom = nullptr, *crossedTo = nullptr;
    while (budget > 0)
    {
        // pos lies beyond an edge when it is exactly on the edge's right;
        // of those edges, the walk crosses the one pos lies farthest beyond
        eHalfEdge *run = current->edge;
        eHalfEdge *best = nullptr;
        double bestS = 0;
        bool outside = !run, onEdge = false;
        for (int i = 0; i < 3 && run; ++i)
        {
            eHalfEdge *nxt = run->next;
            if (!nxt)
            {
                outside = true;
                break;
            }
            if (run->point == crossedTo && nxt->point == crossedFrom && crossedFrom)
            {
                run = nxt;
                continue;
            }
            const eDCoord &from = *run->point, &to = *nxt->point;
            double w;
            int side = se_Orientation(from, to, pos, &w);
            if (side < 0)
            {
                outside = true;
                if ((!best || -w > bestS) && run->other && run->other->face)
                {
                    bestS = -w;
                    best = run;
                }
            }
            onEdge = onEdge || side == 0;
            run = nxt;
        }
        // no point lies strictly left of every edge of a folded face: only a
        // position on an edge needs the face's own turn checked
        if (!outside && (!onEdge || current->Orientation() > 0))
            return current;
        if (!best)
            break;
        crossedFrom = best->point;
        crossedTo = best->next->point;
        current = best->other->face;
        budget -= 2;
    }
    for (int i = n - 1; i >= 0; --i)
        if (faces(i)->Orientation() > 0 && faces(i)->Holds(pos))
            return faces(i);
    for (int i = n - 1; i >= 0; --i)
        if (faces(i)->IsInside(pos))
            return faces(i);
    return current;
}

namespace
{
// whether the edge a->b counts as near pos: dist is the signed distance of
// pos from the line (negative on the left)
bool se_EdgeNear(const eCoord &a, const eCoord &b, const eCoord &pos, float range, float &dist, bool twoSided)
{
    eCoord u = b - a;
    float len2 = u.NormSquared();
    if (len2 <= 0)
        return false;
    eCoord n = eCoord(-u.y, u.x) * (1 / std::sqrt(len2));
    dist = (a - pos) * n;
    bool inBand = twoSided ? std::fabs(dist) < range : (-range < dist && dist <= 0.01f * range);
    if (!inBand)
        return false;
    float along = ((pos - a) * u) / len2;
    if (along >= 0 && along <= 1)
        return true;
    float r2 = range * range;
    return st_GetDifference(a, pos) < r2 || st_GetDifference(b, pos) < r2;
}

struct eRangeSearch
{
    const eWallProcessor &fn;
    eCoord pos;
    float range;
    std::vector<tJUST_CONTROLLED_PTR<eFace>> marked;

    void Mark(eFace *f)
    {
        f->processed = marked.empty() ? f : marked.back().GetPointer();
        marked.push_back(f);
    }

    void Report(eWall *w)
    {
        if (!w)
            return;
        tJUST_CONTROLLED_PTR<eWall> keep(w);
        fn(w);
    }

    void Search(eFace *f, int depth)
    {
        Mark(f);
        tJUST_CONTROLLED_PTR<eHalfEdge> run = f->Edge();
        for (int i = 0; i < 3 && run; ++i)
        {
            tJUST_CONTROLLED_PTR<eHalfEdge> nxt = run->next;
            eHalfEdge *twin = run->other;
            if (twin && twin->face && nxt && run->point && nxt->point)
            {
                float dist;
                if (se_EdgeNear(*run->point, *nxt->point, pos, range, dist, false))
                {
                    eFace *beyond = twin->face;
                    if (!beyond->processed && depth > 0)
                        Search(beyond, depth - 1);
                    Report(run->GetWall());
                    if (run->other)
                        Report(run->other->GetWall());
                }
            }
            run = nxt;
        }
    }

    ~eRangeSearch()
    {
        for (auto &f : marked)
            f->processed = nullptr;
    }
};
} // namespace

void eGrid::ProcessWallsInRange(const eWallProcessor &fn, const eCoord &pos, float range, eFace *hint)
{
    eFace *f = FindSurroundingFace(pos, hint);
    if (!f)
        return;
    {
        eRangeSearch search{fn, pos, range, {}};
        search.Search(f, 100);
    }
    for (int i = wallsNotYetInserted.Len() - 1; i >= 0; --i)
    {
        if (i >= wallsNotYetInserted.Len())
            continue; // fn removed walls
        eWall *w = wallsNotYetInserted(i);
        eHalfEdge *e = w->Edge();
        if (!e || !e->point || !e->EndPoint())
            continue;
        float dist;
        if (se_EdgeNear(*e->point, *e->EndPoint(), pos, range, dist, true))
        {
            tJUST_CONTROLLED_PTR<eWall> keep(w);
            fn(w);
        }
    }
}
