#include "eGameObject.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "eGrid.h"
#include "eSound.h"
#include "eTimer.h"
#include "eWall.h"
#include "nConfig.h"
#include "nNetwork.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tError.h"
#include "uInput.h"
#include "uInputQueue.h"

// ------------------------------------------------------------- settings

int se_moveTimeout = 100;
short se_bugTunnel = 0;
float se_maxSimulateAhead = 0.1f;

namespace
{
tSettingItem<int> se_moveTimeoutConf("GAMEOBJECT_MOVE_TIMEOUT", se_moveTimeout);
// a bound on the work one move may cost: the operator's, never a map's
tConfItemGuard const se_moveTimeoutGuard{&se_moveTimeoutConf};
nSettingItem<short> se_bugTunnelConf("BUG_TUNNEL", se_bugTunnel);
tSettingItem<float> se_maxSimulateAheadConf("MAX_SIMULATE_AHEAD", se_maxSimulateAhead);

float se_maxLazyLag = 0;      // set by game flow before every regular step
float se_simulateAhead = 0;   // the allowance of the object being stepped

eGameTimeSource se_gameTimeSource = nullptr;

bool se_phaseBugWarned = false;

// An object this far outside the rim walls' box has left the arena and is
// killed. Moves stop farther out than that: an object that keeps going
// through a gap in the rim then ends up past the kill line and dies at its
// next step, where a stop short of the line would let it live on out there
// for ever.
constexpr float se_lostBeyond = 20;
constexpr float se_movesEndBeyond = 30;
static_assert(se_movesEndBeyond > se_lostBeyond, "a move must be able to reach the kill line");

// the rim-wall box is empty until the arena's rim walls are known; an empty
// box must neither kill nor clip anything
bool se_RimBoxKnown()
{
    const eRectangle &box = eWallRim::GetBounds();
    return box.GetLow().x <= box.GetHigh().x && box.GetLow().y <= box.GetHigh().y;
}

bool se_Finite(const eCoord &c)
{
    return std::isfinite(c.x) && std::isfinite(c.y);
}

// Puts a warning in front of every console line printed while a face search
// pushes an object back into its face: anything printed then is suspect.
class eFaceFindFilter : public tConsoleFilter
{
protected:
    void DoFilterLine(tString &line) override
    {
        line = tString("FindCurrentFace() is running, so this message probably means there is a BUG: ") + line;
    }
};

// Re-entry flag of FindCurrentFace: set while no push-back walk runs.
bool se_findFaceOutermost = true;

class eOutermostClear
{
public:
    eOutermostClear() { se_findFaceOutermost = false; }
    ~eOutermostClear() { se_findFaceOutermost = true; }
};

// One wall outside the grid crossed by a move: the wall and where along it.
// Or a wall lying on the move's line, met head-on from along on, up to the
// move fraction endFraction and the wall's endAlong.
struct eTempEdgePassing
{
    tJUST_CONTROLLED_PTR<eWall> wall;
    float along;
    bool onLine = false;
    float endFraction = 0, endAlong = 0;
};
typedef std::multimap<float, eTempEdgePassing> ePassings;
} // namespace

struct eGameObject::Passings
{
    ePassings byFraction;

    // the move's line
    eCoord start, vec;
    float len2 = 0, len = 0;
    float scale = 0; // the largest coordinate of the move

    Passings(const eCoord &from, const eCoord &to)
        : start(from), vec(to - from), len2(vec.NormSquared()), len(std::sqrt(len2))
    {
        scale = std::max(Largest(from), Largest(to));
    }
    static float Largest(const eCoord &c) { return std::max(std::fabs(c.x), std::fabs(c.y)); }

    // Whether the segment a..b may lie on the move's line: the first test of
    // NoteOnLine below, made on the points themselves. A face walk asks it
    // of every edge it passes, and most edges are far off the line; the
    // test needs neither the edge's twin nor its wall.
    bool MayLieOnLine(const eCoord &a, const eCoord &b) const
    {
        return MayLieOnLine(Corner(a), Corner(b));
    }
    // the same from what it asks of each point: a face walk asks it of
    // each corner twice
    struct Off
    {
        float largest, cross;
    };
    Off Corner(const eCoord &p) const { return Off{Largest(p), std::fabs(vec.Cross(p - start))}; }
    bool MayLieOnLine(const Off &a, const Off &b) const
    {
        float off = 1e-6f * (1 + std::max(scale, std::max(a.largest, b.largest)));
        return a.cross <= off * len && b.cross <= off * len;
    }

    // Whether the wall from a to b (its coordinate 0 at a, 1 at b) lies on
    // the move's line; such a wall is never crossed, the intersections and
    // the face walk see nothing of it. When it reaches ahead of the start
    // within the move, the move meets it there (at its near end, or at the
    // start when that lies on the wall): it is noted, once.
    bool NoteOnLine(eWall *wall, const eCoord &a, const eCoord &b)
    {
        if (!(len2 > 0))
            return false;
        // how far off the line a point still lies on it: a few roundings of
        // the coordinates
        float off = 1e-6f * (1 + std::max(scale, std::max(Largest(a), Largest(b))));
        if (!MayLieOnLine(a, b))
            return false;
        float fa = ((a - start) * vec) / len2, fb = ((b - start) * vec) / len2;
        if (!(fa != fb))
            return true; // a point on the line: the crossings see to it
        float nearF = std::min(fa, fb), farF = std::max(fa, fb);
        if (!(farF > off / len && nearF <= 1))
            return true; // behind the start, or beyond the end
        for (const auto &entry : byFraction)
            if (entry.second.onLine && entry.second.wall == wall)
                return true;
        eTempEdgePassing passing;
        passing.wall = wall;
        passing.onLine = true;
        float f0 = std::max(nearF, 0.0f);
        passing.endFraction = std::min(farF, 1.0f);
        passing.along = (f0 - fa) / (fb - fa);
        passing.endAlong = (passing.endFraction - fa) / (fb - fa);
        byFraction.insert(std::make_pair(f0, passing));
        return true;
    }

    // the same for the wall of a half-edge or of its twin, in the wall's
    // own coordinate, so that its point there is where the move meets it
    bool NoteOnLine(const eHalfEdge *e)
    {
        if (!e->Point() || !e->EndPoint())
            return false;
        eWall *wall = e->GetWall();
        if (!wall && e->Other())
            wall = e->Other()->GetWall();
        return wall && NoteOnLine(wall, wall->EndPoint(0), wall->EndPoint(1));
    }
};

namespace
{
// Reports (and forgets) every stored passing whose move fraction lies below
// limit, in order, until one ends the move. The passing leaves the map
// before PassEdge runs, which may throw.
void se_ReportPassings(eGameObject *object, ePassings &passings, float limit, float startTime, float endTime)
{
    while (!passings.empty() && passings.begin()->first < limit && !object->MoveEnded())
    {
        float fraction = passings.begin()->first;
        eTempEdgePassing passing = passings.begin()->second;
        passings.erase(passings.begin());
        float time = startTime + fraction * (endTime - startTime);
        if (passing.onLine)
            object->PassEdgeAlong(passing.wall, time, passing.along,
                                  startTime + passing.endFraction * (endTime - startTime), passing.endAlong);
        else
            object->PassEdge(passing.wall, time, passing.along, 0);
    }
}

// Starts a move with a clear end flag and, however it finishes, hands an end
// flag that the enclosing move (if any) had already raised back to it.
class eMoveEndedKeeper
{
public:
    eMoveEndedKeeper(bool &ended, int &depth) : ended_(ended), depth_(depth), outer_(depth > 0 && ended)
    {
        ended_ = false;
        ++depth_;
    }
    ~eMoveEndedKeeper()
    {
        --depth_;
        ended_ = ended_ || outer_;
    }

private:
    bool &ended_;
    int &depth_;
    bool outer_;
};

// Object being removed by RemoveFromGame, and whether its base
// DoRemoveFromGame deleted it (so the hold must not be given back).
eGameObject *se_removing = nullptr;
bool se_removedDeleted = false;
} // namespace

uActionPlayer &eGameObject::se_turnRight = su_StandardActions().cycleTurnRight;
uActionPlayer &eGameObject::se_turnLeft = su_StandardActions().cycleTurnLeft;

void se_SetGameTimeSource(eGameTimeSource source)
{
    se_gameTimeSource = source;
}

float se_GameObjectTime()
{
    return se_gameTimeSource ? se_gameTimeSource() : se_GameTime();
}

void se_ResetPhaseBugWarning()
{
    se_phaseBugWarned = false;
}

// ------------------------------------------------- the grid's object lists

void eGrid::AddGameObjectInteresting(eGameObject *o)
{
    eSoundLocker lock;
    gameObjectsInteresting.Add(o, o->interestingID);
}

void eGrid::RemoveGameObjectInteresting(eGameObject *o)
{
    eSoundLocker lock;
    gameObjectsInteresting.Remove(o, o->interestingID);
}

void eGrid::AddGameObjectInactive(eGameObject *o)
{
    eSoundLocker lock;
    gameObjectsInactive.Add(o, o->inactiveID);
}

void eGrid::RemoveGameObjectInactive(eGameObject *o)
{
    eSoundLocker lock;
    gameObjectsInactive.Remove(o, o->inactiveID);
}

// ------------------------------------------------------------ lifecycle

eGameObject::eGameObject(eGrid *g, const eCoord &p, const eCoord &d, eFace *face, bool autodel)
    : id(-1), hasPendingEvent_(false), interestingID(-1), inactiveID(-1), autodelete(autodel), lastTime(0),
      deathTime(0), pos(p), dir(d), z(0), currentFace(face), grid(g)
{
    float now = se_GameObjectTime();
    lastTime = now < 0 ? 0 : now;
}

eGameObject::~eGameObject()
{
    currentFace = nullptr;
    if (grid && (id >= 0 || inactiveID >= 0 || interestingID >= 0))
    {
        eSoundLocker lock;
        grid->GameObjects().Remove(this, id);
        grid->RemoveGameObjectInactive(this);
        grid->RemoveGameObjectInteresting(this);
    }
    auxiliary_ = nullptr;
}

void eGameObject::SetCurrentFace(eFace *face)
{
    currentFace = face;
}

void eGameObject::OnRemoveFromGame()
{
    currentFace = nullptr;
    RemoveFromListsAll();
}

void eGameObject::DoRemoveFromGame()
{
    if (se_removing == this)
        se_removedDeleted = true;
    delete this;
}

void eGameObject::AddToList()
{
    eSoundLocker lock;
    grid->RemoveGameObjectInactive(this);
    if (id < 0)
    {
        AddRef();
        grid->GameObjects().Add(this, id);
    }
}

void eGameObject::RemoveFromList()
{
    currentFace = nullptr;
    bool wasActive = id >= 0;
    {
        eSoundLocker lock;
        grid->GameObjects().Remove(this, id);
        grid->AddGameObjectInactive(this);
    }
    if (wasActive)
        Release();
}

void eGameObject::RemoveFromListsAll()
{
    currentFace = nullptr;
    bool wasActive = id >= 0;
    {
        eSoundLocker lock;
        grid->GameObjects().Remove(this, id);
        grid->RemoveGameObjectInactive(this);
        grid->RemoveGameObjectInteresting(this);
    }
    if (wasActive)
        Release();
}

void eGameObject::RemoveFromGame()
{
    bool active = id >= 0;
    if (active)
        AddRef();

    eGameObject *outerRemoving = se_removing;
    bool outerDeleted = se_removedDeleted;
    se_removing = this;
    se_removedDeleted = false;

    OnRemoveFromGame();
    DoRemoveFromGame();

    // the default DoRemoveFromGame deletes the object outright; giving the
    // hold back then would touch freed memory
    bool deleted = se_removedDeleted;
    se_removing = outerRemoving;
    se_removedDeleted = outerDeleted;
    if (active && !deleted)
        Release();
}

void eGameObject::DeleteAll(eGrid *grid)
{
    if (!grid)
        return;
    tList<eGameObject> &objects = grid->GameObjects();
    for (int i = objects.Len() - 1; i >= 0; --i)
        if (i < objects.Len())
            objects(i)->RemoveFromGame();
}

// --------------------------------------------------------- default virtuals

void eGameObject::InteractWith(eGameObject *, float, int)
{
}

void eGameObject::PassEdge(const eWall *wall, float, float, int)
{
    if (wall)
        Kill();
}

void eGameObject::PassEdgeAlong(const eWall *wall, float time, float along, float, float)
{
    PassEdge(wall, time, along, 0);
}

bool eGameObject::Timestep(float currentTime)
{
    lastTime = currentTime;
    return false;
}

bool eGameObject::EdgeIsDangerous(const eWall *wall, float, float) const
{
    return wall != nullptr;
}

void eGameObject::RenderAll(eGrid *, const eCamera *)
{
    su_FetchAndStoreSDLInput();
}

// ---------------------------------------------------------------- stepping

float eGameObject::MaxSimulateAhead()
{
    return se_simulateAhead;
}

float eGameObject::GetMaxLazyLag()
{
    return se_maxLazyLag;
}

void eGameObject::SetMaxLazyLag(float lag)
{
    se_maxLazyLag = lag;
}

float eGameObject::LazyLagFor(int fps, float idleFactor)
{
    if (fps <= 0 || !(idleFactor > 0))
        return 0;
    return (1 + idleFactor) / (idleFactor * fps);
}

void eGameObject::s_TimestepRegular(eGrid *grid, float currentTime, int fps, float idleFactor)
{
    SetMaxLazyLag(LazyLagFor(fps, idleFactor));
    // a frame rate that is no rate steps without a minimum
    float minStep = fps > 0 ? 0.9f / fps : 0;
    s_Timestep(grid, currentTime, minStep);
}

void eGameObject::s_Timestep(eGrid *grid, float currentTime, float minTimestep)
{
    if (!grid)
        return;
    // a growing wall whose owner forgot to say so is found again from here
    // on; walls move only while objects step, so a step after one that
    // stepped nothing has nothing to look for
    grid->OutsideWalls().AuditIfDue();
    tList<eGameObject> &objects = grid->GameObjects();
    for (int i = objects.Len() - 1; i >= 0; --i)
        if (i < objects.Len())
            TimestepThisWrapper(grid, currentTime, objects(i), minTimestep);
}

namespace
{
// resets the allowance however the step ends
class eSimulateAheadReset
{
public:
    ~eSimulateAheadReset() { se_simulateAhead = 0; }
};

// holds one reference to an object for a scope
class eObjectHold
{
public:
    explicit eObjectHold(eGameObject *o) : o_(o) { o_->AddRef(); }
    ~eObjectHold() { o_->Release(); }

private:
    eGameObject *o_;
};
} // namespace

void eGameObject::TimestepThisWrapper(eGrid *grid, float currentTime, eGameObject *c, float minTimestep)
{
    su_FetchAndStoreSDLInput();

    eSimulateAheadReset reset;
    float target = currentTime - c->Lag();
    se_simulateAhead = se_maxSimulateAhead + se_maxLazyLag;
    float threshold = c->LagThreshold();

    float stepTo, limit;
    if (c->hasPendingEvent_)
    {
        stepTo = target;
        limit = target + se_simulateAhead;
    }
    else
    {
        stepTo = target - threshold;
        limit = target;
        if (minTimestep + c->lastTime > target - threshold)
            return;
    }
    // whatever the object does from here may move the walls it lays
    if (grid)
        grid->OutsideWalls().MayHaveMoved();

    if (se_RimBoxKnown() && !eWallRim::IsBound(c->Position(), -se_lostBeyond))
    {
        se_simulateAhead = 0;
        try
        {
            c->Kill();
        }
        catch (eDeath &)
        {
            // the object died; that is what Kill is for
        }
        return;
    }

    if (limit > c->lastTime)
    {
        bool remove = false;
        {
            eObjectHold hold(c);
            try
            {
                remove = TimestepThis(stepTo, c);
            }
            catch (eDeath &)
            {
                // a death that escaped the object's own step ends the step;
                // the other objects are still stepped
            }
            if (remove)
            {
                if (c->autodelete)
                    c->RemoveFromGame();
                else
                {
                    c->currentFace = nullptr;
                    c->RemoveFromList();
                }
            }
        }
    }
}

bool eGameObject::TimestepThis(float currentTime, eGameObject *c)
{
    eObjectHold hold(c);

    float lastTime = c->lastTime;
    float ts = currentTime - lastTime;
    int number = static_cast<int>(std::fabs(ts / (currentTime < lastTime ? 0.1f : 0.2f)));
    if (number < 1)
        number = 1;
    if (number > 10)
        number = 10;

    bool ret = false;
    eGrid *grid = c->grid;
    for (int i = 1; i <= number; ++i)
    {
        c->FindCurrentFace();

        if (sn_GetNetState() != nCLIENT && grid && c->InteractsWithOthers())
        {
            tList<eGameObject> &interesting = grid->GameObjectsInteresting();
            for (int j = interesting.Len() - 1; j >= 0; --j)
                if (j < interesting.Len())
                    c->InteractWith(interesting(j), currentTime, 0);
        }

        c->hasPendingEvent_ = false;
        float t = lastTime + i * ts / number;
        if (!ret)
            ret = c->Timestep(t);

        c->FindCurrentFace();

        // the object did not get at least halfway from where it started to
        // this sub-step's time
        if (t + lastTime > 2 * c->lastTime)
            break;
    }

    for (int extra = 0; extra < 11 && c->hasPendingEvent_; ++extra)
    {
        c->hasPendingEvent_ = false;
        if (!ret)
            ret = c->Timestep(currentTime);
        c->FindCurrentFace();
    }

    return ret;
}

// ---------------------------------------------------------------- movement

void eGameObject::Move(const eCoord &dest, float startTime, float endTime, bool useTempWalls)
{
    if (!se_Finite(dest))
        return;
    // a move nested in a PassEdge that has already ended the outer move
    // (through a face search) must not make the outer one go on
    eMoveEndedKeeper keeper(moveEnded_, moveDepth_);

    eCoord start = pos;
    eCoord stop = dest;
    if (se_RimBoxKnown())
    {
        float kept = eWallRim::Clip(start, stop, -se_movesEndBeyond);
        endTime = startTime + (endTime - startTime) * kept;
    }
    grid->Range(stop.NormSquared());

    Passings found(start, stop);
    ePassings &passings = found.byFraction;
    if (useTempWalls)
    {
        eCoord moveVec = stop - start;
        float moveLen2 = moveVec.NormSquared();
        eSegmentBox moveBox(start, stop);
        // only the walls filed near the move, in the order of the list
        for (eWall *w : grid->OutsideWalls().Near(start, stop))
        {
            eHalfEdge *we = w ? w->Edge() : nullptr;
            if (!we || !we->Point() || !we->EndPoint())
                continue;
            // the index is coarse: reject the walls that are nowhere near
            // before intersecting
            if (!moveBox.Meets(eSegmentBox(*we->Point(), *we->EndPoint())))
                continue;
            if (found.NoteOnLine(we))
                continue;
            eCoord x;
            if (!se_IntersectSegments(start, stop, *we->Point(), *we->EndPoint(), x))
                continue;
            eCoord wv = we->Vec();
            float f = moveLen2 > 0 ? ((x - start) * moveVec) / moveLen2 : 0;
            float a = ((x - *we->Point()) * wv) / wv.NormSquared();
            if (!(f >= 0 && f <= 1 && a >= 0 && a <= 1))
                continue;
            eTempEdgePassing passing;
            if (we->GetWall())
            {
                passing.wall = we->GetWall();
                passing.along = a;
            }
            else if (we->Other() && we->Other()->GetWall())
            {
                passing.wall = we->Other()->GetWall();
                passing.along = 1 - a;
            }
            else
                continue;
            passings.insert(std::make_pair(f, passing));
        }
    }

    // a move that ends early leaves the object where it stopped, with its
    // old last step time, like a death does
    FindCurrentFace();
    if (moveEnded_)
        return;

    if (!currentFace)
    {
        // nothing to walk through: the object simply arrives
        pos = dest;
    }
    else
    {
        MoveThroughFaces(start, stop, startTime, endTime, found);
        se_ReportPassings(this, passings, 2, startTime, endTime);
        if (moveEnded_)
            return;
    }

    FindCurrentFace();
    if (moveEnded_)
        return;
    lastTime = endTime;
}

namespace
{
// What a walk along one move's line has decided about the faces it
// passes: consecutive faces share two corners and an edge, and the sides
// taken over from the face before are what deciding them again would give
// (the same predicates on the same points: the side of the stop is only
// turned round with the edge, which the predicate does exactly). Whatever
// the walk calls back (a wall passed, a passing reported) may change the
// grid and free the points, so after it nothing is taken over.
class eMoveWalk
{
public:
    eMoveWalk(const eCoord &start, const eCoord &stop) : start_(start), stop_(stop) {}

    void Forget()
    {
        for (Corner &c : corners_)
            c.point = nullptr;
        edgeFrom_ = edgeTo_ = nullptr;
    }

    // which side of the line p lies on, and the determinant
    int Side(const ePoint *p, double &det) const
    {
        for (const Corner &c : corners_)
            if (c.point == p)
            {
                det = c.det;
                return c.side;
            }
        return se_Orientation(start_, stop_, p->Pos(), &det);
    }

    // keeps the sides of a face's corners for the next face
    void Keep(eHalfEdge *const edges[3], const int sides[3], const double dets[3])
    {
        for (int k = 0; k < 3; ++k)
            corners_[k] = Corner{edges[k]->Point(), sides[k], dets[k]};
    }

    // which side of the edge from a to b the stop lies on
    int StopSide(const ePoint *a, const ePoint *b)
    {
        if (a == edgeTo_ && b == edgeFrom_)
            return -edgeSide_;
        return se_Orientation(a->Pos(), b->Pos(), stop_);
    }

    // keeps the stop's side of the edge from a to b for the face beyond
    void KeepStopSide(const ePoint *a, const ePoint *b, int side)
    {
        edgeFrom_ = a;
        edgeTo_ = b;
        edgeSide_ = side;
    }

    const eDCoord &Stop() const { return stop_; }

private:
    struct Corner
    {
        const ePoint *point = nullptr;
        int side = 0;
        double det = 0;
    };
    eDCoord start_, stop_;
    Corner corners_[3];
    const ePoint *edgeFrom_ = nullptr, *edgeTo_ = nullptr;
    int edgeSide_ = 0;
};

// The edge through which the move's line leaves the face: it runs from a
// corner right of the line to one left of it (a corner on the line counts
// as left, so that the line passes every corner on one side). In a face
// that the line crosses there is exactly one such edge; there is none when
// the line misses the face or its corners are folded over. Which side a
// corner lies on is decided exactly, so each corner gets the same side in
// every face it is a corner of, and a walk by these sides passes from face
// to face without skipping any edge, however near the line runs to a
// corner. s is where the line crosses the edge, as a fraction of the edge
// (from how far the corners lie off the line, in double precision).
// onLine is the face's edge whose two corners lie on the line, if any.
// holds says whether the face holds the stop (as eFace::Holds decides).
eHalfEdge *se_StraightExit(eFace *face, eMoveWalk &walk, double &s, eHalfEdge *&onLine, bool &holds)
{
    onLine = nullptr;
    eHalfEdge *edges[3];
    int sides[3];
    double dets[3];
    eHalfEdge *e = face->Edge();
    for (int k = 0; k < 3; ++k, e = e->Next())
    {
        if (!e || !e->Point())
        {
            walk.Forget();
            holds = face->Holds(walk.Stop());
            return nullptr;
        }
        edges[k] = e;
        sides[k] = walk.Side(e->Point(), dets[k]);
    }
    if (edges[2]->Next() != edges[0])
    {
        walk.Forget();
        holds = face->Holds(walk.Stop());
        return nullptr;
    }
    walk.Keep(edges, sides, dets);
    for (int k = 0; k < 3; ++k)
        if (!onLine && sides[k] == 0 && sides[k == 2 ? 0 : k + 1] == 0)
            onLine = edges[k];
    eHalfEdge *found = nullptr;
    int exit = -1;
    for (int k = 0; k < 3; ++k)
    {
        int n = k == 2 ? 0 : k + 1;
        if (sides[k] < 0 && sides[n] >= 0)
        {
            if (found)
            {
                found = nullptr;
                exit = -1;
                break;
            }
            found = edges[k];
            exit = k;
            double r = dets[k] / (dets[k] - dets[n]);
            s = std::isfinite(r) ? (r < 0 ? 0 : (r > 1 ? 1 : r)) : 0.5;
        }
    }

    // The face holds the stop when it lies on no edge's right. The edge the
    // line leaves through is asked first: short of the stop, the stop lies
    // beyond it, and the other edges need no asking.
    holds = true;
    for (int i = 0; i < 3 && holds; ++i)
    {
        int k = exit < 0 ? i : (exit + i) % 3;
        const ePoint *a = edges[k]->Point(), *b = edges[k == 2 ? 0 : k + 1]->Point();
        int side = walk.StopSide(a, b);
        if (k == exit)
            walk.KeepStopSide(a, b, side);
        holds = side >= 0;
    }
    return found;
}

// Where the move starts exactly on a corner of the face it is in and the
// line does not pass through that face (it lies wholly on one side of the
// line, the corner counting as left), the face round that corner that the
// line leaves through its far edge, or that holds the stop, decided by the
// same exact sides; none where the start is no corner of the face.
eFace *se_FaceAheadAtStart(eFace *face, const eCoord &start, eMoveWalk &walk)
{
    eHalfEdge *first = nullptr;
    eHalfEdge *e = face->Edge();
    for (int k = 0; k < 3 && e && !first; ++k, e = e->Next())
        if (e->Point() && e->Point()->x == start.x && e->Point()->y == start.y)
            first = e;
    if (!first)
        return nullptr;
    eHalfEdge *run = first;
    for (int guard = 0; guard < 100000; ++guard)
    {
        // the next face round the corner: the twin of the edge into it
        eHalfEdge *in = run->Next() ? run->Next()->Next() : nullptr;
        run = in ? in->Other() : nullptr;
        if (!run || run == first || !run->Face())
            return nullptr;
        double s = 0;
        eHalfEdge *onLine = nullptr;
        bool holds = false;
        eHalfEdge *exit = se_StraightExit(run->Face(), walk, s, onLine, holds);
        if (holds || (exit && exit->Point() != run->Point() && exit->EndPoint() != run->Point()))
            return run->Face();
    }
    return nullptr;
}
} // namespace

void eGameObject::MoveThroughFaces(const eCoord &start, const eCoord &stop, float startTime, float endTime,
                                   Passings &found)
{
    ePassings &passings = found.byFraction;
    eCoord moveVec = stop - start;
    float moveLen2 = moveVec.NormSquared();

    if (se_moveTimeout <= 0)
    {
        grid->RequestAreaCorrection();
        return;
    }

    // A move of no length has no line to walk along: every corner lies on
    // it, and the walk would hop from face to face across the arena. An
    // object that the face search at the start pushed off its stop (a dead
    // cycle moved to where it hit a wall lies on that wall, a rounding
    // outside its face) walks back to the stop from where it is now.
    if (start.x == stop.x && start.y == stop.y)
    {
        if (pos.x != stop.x || pos.y != stop.y)
            MoveThroughFaces(pos, stop, startTime, endTime, found);
        return;
    }

    int counter = se_moveTimeout;
    float bestDistance = 1e30f;
    bool stuck = false;
    tJUST_CONTROLLED_PTR<eHalfEdge> entered; // the edge the object came in through
    double reached = -1; // the furthest fraction of the move the walk left a face at
    // a wall on the move's line is an edge of the faces the walk runs along
    NoteLineWalls(currentFace, found);

    // the walk ends in the face that holds the stop, decided exactly: a
    // stop a hair beyond a wall lies beyond it, so the step that gets
    // there is told of the wall
    eMoveWalk walk(start, stop);
    while (counter > 0 && currentFace)
    {
        eHalfEdge *along = nullptr; // an edge of the face on the line
        double exitS = 0;
        bool holds = false;
        eHalfEdge *best = se_StraightExit(currentFace, walk, exitS, along, holds);
        if (holds)
            break;

        float d = (stop - pos).Norm();
        if (d >= bestDistance)
            --counter;
        else
        {
            counter = se_moveTimeout;
            bestDistance = 0.1f * (bestDistance > 1e29f ? 1.1f * d : bestDistance) + 0.8999999f * d;
        }

        float bestS = 0, bestF = 0;
        eCoord bestQ;
        if (best == entered)
            best = nullptr;
        // A position that rounds to the stop has not arrived while the face
        // does not hold the stop: among thin faces near the arena's reach,
        // where a float step is 1/256, the line can pass several walls
        // within that step. The walk ends when the face holds the stop, or
        // when it stops getting closer (the counter).
        if (best)
        {
            // where the line leaves, in double: the face does not hold the
            // stop, so the line leaves it short of the stop, however near
            // (near the arena's reach a float step is 1/128, and a crossing
            // rounded there could seem to lie past a stop just beyond it)
            const eDCoord &a1 = *best->Point();
            // (the fraction in double too: round a bundle of walls a hair
            // apart, a float fraction of an edge a unit long moves the
            // crossing by more than the faces between them, and the walk
            // would seem to make no progress through them)
            eDCoord q = a1 + (*best->Next()->Point() - a1) * exitS;
            bestS = float(exitS);
            double f = ((q - start) * eDCoord(moveVec)) / double(moveLen2);
            bestQ = q;
            bestF = std::isfinite(f) ? float(f < 0 ? 0 : (f > 1 ? 1 : f)) : 0.5f;
            // Leaving a face further along the line is progress, however
            // little of a float step it moves the object: round a point
            // where many walls meet, a step can pass hundreds of thin
            // faces while the position rounds to one float
            if (f > reached)
            {
                reached = f;
                counter = se_moveTimeout;
            }
        }

        // A face beside the line, with an edge on it (the walk started on
        // that edge, or came to it): the line passes to the right of the
        // points on it, as the exact sides say, so the walk goes on in the
        // face beyond that edge without passing anything. Walls running
        // along a trail lay columns of such points, and a move along them
        // would otherwise wander through the faces on their left.
        if (!best && along && along != entered && along->Other() && along->Other()->Face())
        {
            tJUST_CONTROLLED_PTR<eHalfEdge> twin(along->Other());
            currentFace = twin->Face();
            entered = twin;
            NoteLineWalls(currentFace, found);
            continue;
        }

        if (!best)
            if (eFace *ahead = se_FaceAheadAtStart(currentFace, start, walk))
            {
                currentFace = ahead;
                entered = nullptr;
                NoteLineWalls(currentFace, found);
                continue;
            }

        // Every face is sound once a drawing ends (decided exactly), and
        // the walk is in the face it entered or the one that holds the
        // start: the line leaves it through an exit found above. Where it
        // does not, the move stalls and asks for the request.
        if (!best)
        {
            grid->RequestAreaCorrection();
            stuck = true;
            break;
        }

        if (!passings.empty() && passings.begin()->first < bestF)
        {
            walk.Forget();
            se_ReportPassings(this, passings, bestF, startTime, endTime);
        }
        if (moveEnded_)
            return;

        tJUST_CONTROLLED_PTR<eHalfEdge> exit(best);
        pos = bestQ;
        float t = startTime + bestF * (endTime - startTime);
        if (exit->GetWall() || (exit->Other() && exit->Other()->GetWall()))
            walk.Forget();
        if (exit->GetWall())
        {
            PassEdge(exit->GetWall(), t, bestS, 0);
            if (moveEnded_)
                return;
        }

        tJUST_CONTROLLED_PTR<eHalfEdge> twin(exit->Other());
        if (!twin)
        {
            currentFace = nullptr;
            break;
        }
        if (twin->GetWall())
        {
            PassEdge(twin->GetWall(), t, 1 - bestS, 0);
            if (moveEnded_)
                return;
        }

        currentFace = twin->Face();
        entered = twin;
        NoteLineWalls(currentFace, found);
    }

    if (stuck)
        return;
    if (counter > 0)
        pos = stop;
    else
        grid->RequestAreaCorrection();
}

void eGameObject::NoteLineWalls(const eFace *face, Passings &found)
{
    if (!face)
        return;
    if (!(found.len2 > 0))
        return; // a move of no length lies on no wall's line
    const eHalfEdge *e = face->Edge();
    const eHalfEdge *e1 = e ? e->Next() : nullptr;
    const eHalfEdge *e2 = e1 ? e1->Next() : nullptr;
    if (e2 && e2->Next() == e && e->Point() && e1->Point() && e2->Point())
    {
        // a sound face: each corner is asked once
        const eHalfEdge *edges[3] = {e, e1, e2};
        Passings::Off off[3] = {found.Corner(*e->Point()), found.Corner(*e1->Point()), found.Corner(*e2->Point())};
        for (int k = 0; k < 3; ++k)
            if (found.MayLieOnLine(off[k], off[k == 2 ? 0 : k + 1]))
                found.NoteOnLine(edges[k]);
        return;
    }
    for (int k = 0; k < 3 && e; ++k, e = e->Next())
    {
        // an edge runs from its point to its successor's (where its twin
        // starts): one whose points lie off the line carries no wall on it
        const eHalfEdge *next = e->Next();
        if (e->Point() && next && next->Point() && !found.MayLieOnLine(*e->Point(), *next->Point()))
            continue;
        found.NoteOnLine(e);
    }
}

void eGameObject::FindCurrentFace()
{
    if (currentFace && currentFace->ID() < 0)
    {
        if (se_bugTunnel)
            currentFace = nullptr;
        else
        {
            currentFace = currentFace->FindReplacement(pos, Direction(), LastDirection());
            if (!currentFace && sn_GetNetState() != nCLIENT && !se_phaseBugWarned)
            {
                se_phaseBugWarned = true;
                tERR_WARN("Possible phase bug!");
            }
        }
    }

    if (!currentFace)
    {
        if (id < 0)
            return;
        currentFace = grid->FindSurroundingFace(pos);
        if (!currentFace)
            return;
    }

    eFace *face = currentFace;
    float h = face->Insideness(pos);
    if (!(h < 0))
        return;

    // the object lies outside its face: push it back in
    eFaceFindFilter filter;

    eHalfEdge *e0 = face->Edge();
    if (!e0 || !e0->Next() || !e0->Next()->Next())
        return;
    eDCoord corners[3] = {*e0->Point(), *e0->Next()->Point(), *e0->Next()->Next()->Point()};
    eDCoord gd = (corners[0] + corners[1] + corners[2]) * (1 / 3.0);
    eCoord g = gd;
    float gIn = face->Insideness(g);
    eCoord r;
    if (gIn < 0)
        r = g;
    else
    {
        float u = -h / (gIn - h);
        if (u > 1)
            u = 1;
        r = pos + (g - pos) * u;
    }

    if (se_findFaceOutermost)
    {
        // walk back to where the object was, so that it is told of every
        // wall on the way
        eCoord old = pos;
        pos = r;
        eOutermostClear nested;
        try
        {
            Move(old, lastTime, lastTime, false);
        }
        catch (eDeath &)
        {
        }
    }
    else
    {
        // in double, from the face's own corners; a position clamped onto
        // an edge is kept a hair inside it, so that rounding it to floats
        // does not put it back outside
        eDCoord d = pos - gd;
        for (int k = 0; k < 3; ++k)
        {
            const eDCoord &a = corners[k];
            eDCoord v = corners[(k + 1) % 3] - a;
            double cg = v.Cross(a - gd); // negative: g lies on the inner side
            if (cg < 0)
            {
                double factor = v.Cross(d) / cg;
                if (factor > 1)
                    d = d * ((1 - 1e-5) / factor);
            }
        }
        pos = gd + d;
    }
}

// ------------------------------------------------------------ subclasses

eReferencableGameObject::eReferencableGameObject(eGrid *grid, const eCoord &pos, const eCoord &dir, eFace *face,
                                                 bool autodelete)
    : eGameObject(grid, pos, dir, face, autodelete)
{
}

void eReferencableGameObject::AddRef()
{
    tReferencable<eReferencableGameObject>::AddRef();
}

void eReferencableGameObject::Release()
{
    tReferencable<eReferencableGameObject>::Release();
}

eStackGameObject::eStackGameObject(eGrid *grid, const eCoord &pos, const eCoord &dir, eFace *face)
    : eGameObject(grid, pos, dir, face, false)
{
}

void eStackGameObject::DoRemoveFromGame()
{
    tERR_ERROR("Stack game object removed from game.");
}
