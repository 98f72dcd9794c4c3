// How an AI player decides: when it thinks, what it senses, the thinkers of
// its states, the emergency check they all end in, and how a decision
// becomes a turn of its cycle.

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "eGameObject.h"
#include "eGrid.h"
#include "eTimer.h"
#include "gAICharacter.h"
#include "gAIPlayer.h"
#include "gAISensor.h"
#include "gCycle.h"
#include "gCycleMemory.h"
#include "gWall.h"
#include "nNetwork.h"
#include "tError.h"
#include "tRandom.h"
#include "tRecorder.h"
#include "tSysTime.h"

float sg_AIArenaSize(); // gAIPlayer.cpp

namespace
{
// options of the emergency check
enum
{
    OPT_LEFT = 0,
    OPT_STRAIGHT = 1,
    OPT_RIGHT = 2
};
int sg_Option(int turn)
{
    return turn > 0 ? OPT_RIGHT : (turn < 0 ? OPT_LEFT : OPT_STRAIGHT);
}

// a score term truncated to an integer; a degenerate term (a zero speed
// over a zero distance) counts nothing rather than an undefined conversion
int sg_Int(double x)
{
    // Only NaN differs from itself. The bounds below catch infinities as well, since casting a
    // value beyond the range of int is undefined.
    if (!(x == x))
        return 0;
    if (x > 1e6)
        return 1000000;
    if (x < -1e6)
        return -1000000;
    return static_cast<int>(x);
}

bool sg_Contains(const std::vector<gCycle *> &cycles, const gCycle *c)
{
    return c && std::find(cycles.begin(), cycles.end(), c) != cycles.end();
}

// Two cycles without a team are enemies, though their Team() is equal: having no team does not
// make them mates.
bool sg_OtherTeam(const gCycle *a, const gCycle *b)
{
    return !a->Team() || a->Team() != b->Team();
}

// path search
bool sg_pathEnabled = true;
double sg_pathTimeAverage = 0;
gAIPathClock *sg_pathClock = nullptr;

double sg_PathClockNow()
{
    return sg_pathClock ? sg_pathClock() : tRealSysTimeFloat();
}
} // namespace

void sg_SetAIPathClock(gAIPathClock *clock)
{
    sg_pathClock = clock;
}

bool sg_AIPathSearchEnabled()
{
    return sg_pathEnabled;
}

void sg_ResetAIPathSearch()
{
    sg_pathEnabled = true;
    sg_pathTimeAverage = 0;
}

// ------------------------------------------------------------- random source

gRandomController *gRandomController::random_ = nullptr;

// previous takes the old controller before the body replaces it. The scopes form a stack through
// these pointers, so they have to end in reverse order, as local variables do.
gRandomController::gRandomController(tRandomizer &r) : randomizer(&r), previous(random_)
{
    random_ = this;
}

gRandomController::~gRandomController()
{
    random_ = previous;
}

float gAIPlayer::Random()
{
    tRandomizer &r = gRandomController::random_ ? *gRandomController::random_->randomizer : tRandomizer::GetInstance();
    return r.Get();
}

// ------------------------------------------------------------- decision log

gAIDecisionLog::Entry &gAIDecisionLog::Append()
{
    // Entries 1 to 9 move down by one and the new one goes to the last place. The returned
    // reference stays meaningful only until the next Append() or DropLast().
    if (used >= SIZE)
    {
        std::copy(entries + 1, entries + SIZE, entries);
        used = SIZE - 1;
    }
    entries[used] = Entry();
    return entries[used++];
}

void gAIDecisionLog::DropLast()
{
    if (used > 0)
        --used;
}

// ------------------------------------------------------------- bookkeeping

gCycle *gAIPlayer::Cycle() const
{
    return gCycle::Of(Object());
}

gCycle *gAIPlayer::Target() const
{
    return target.Get();
}

void gAIPlayer::SetTarget(gCycle *c)
{
    target = c;
}

int gAIPlayer::Property(int i) const
{
    return character ? character->properties[i] : 0;
}

// If the new state is liked more than the current one, a draw decides: from tracing at 4 to close
// combat at 7, r is 0 to 10 and the switch happens in about 7 of 10 cases. Otherwise the switch is
// made without a draw. Survive is wanted with 10, which no draw exceeds, so it is never refused. A
// refusal leaves both the state and its lock as they were.
void gAIPlayer::SwitchToState(gAI_STATE newState, float duration)
{
    int current = 0;
    switch (state)
    {
    case AI_STATE_PATH:
        current = Property(5);
        break;
    case AI_STATE_CLOSE_COMBAT:
        current = Property(4);
        break;
    case AI_STATE_TRACE:
        current = Property(3);
        break;
    default:
        current = 10 - Property(3);
        break;
    }
    int wanted = 10;
    switch (newState)
    {
    case AI_STATE_PATH:
        wanted = sg_pathEnabled ? Property(5) : 0;
        break;
    case AI_STATE_CLOSE_COMBAT:
        wanted = Property(4);
        break;
    case AI_STATE_TRACE:
        wanted = Property(3);
        break;
    default:
        break;
    }
    if (current < wanted)
    {
        float r = 10 * Random();
        if (r > wanted)
            return;
    }
    state = newState;
    stateLockedUntil = se_GameObjectTime() + duration;
}

void gAIPlayer::SetTraceSide(int side)
{
    float now = se_GameObjectTime();
    // The longer the last wish lies back, the more a new one counts. With followSide 1 and a wish
    // of 10, a call for -1 after 4 seconds leaves 10 - 5 = 5; a second one 4 seconds later gives
    // 0, and the side flips to -1 with a wish of -10.
    followSideWish += side * (now - followSideChangedAt + 1);
    followSideChangedAt = now;
    if (followSide * followSideWish <= 0)
    {
        followSide = followSideWish > 0 ? 1 : -1;
        followSideWish = 10.0f * followSide;
    }
    followSideWish = std::max(-10.0f, std::min(10.0f, followSideWish));
}

// ------------------------------------------------------------- thinking times

void gAIPlayer::Timestep(float time)
{
    if (!character)
    {
        st_Breakpoint();
        return;
    }
    gCycle *cycle = Cycle();
    // lastTime is left alone here, so the skipped time is still in dt when the cycle has caught
    // up.
    if (cycle && cycle->LastTime() < time - 1e-7f)
        return;

    float dt = time - lastTime;
    lastTime = time;
    // A mean of the old value and the character's level 4 * property 0 + 4, in which the level
    // weighs dt / 25. With property 0 at 4, an old value of 0 and dt = 25 it becomes (20 + 0) / 2
    // = 10.
    concentration = ((4 * Property(0) + 4) * dt / 25 + std::max(0.0f, concentration)) / (dt / 25 + 1);

    if (cycle && cycle->Alive() && time > nextTime)
    {
        gRandomController scope(randomizer);
        float t = Think();
        // Low concentration delays the next thought: at 0.2 the wait is at least 0.4 seconds,
        // whatever Think() asked for.
        float u = static_cast<float>(std::max(0.6 - static_cast<double>(concentration), static_cast<double>(t)));
        // Added to the time the thought was due, not to the current one, so a late call does not
        // shift the later thoughts.
        nextTime += u;
        // Only waits below 0.225 seconds cost concentration; one of 0.1 halves it.
        if (4 * u + 0.1f < 1)
            concentration *= 4 * u + 0.1f;
    }
}

float gAIPlayer::Think()
{
    float d = sg_AIDelay();
    gCycle *cycle = Cycle();
    if (!cycle || !cycle->Alive())
        return 100;

    emergency = false;
    float s = cycle->Speed();
    eCoord dir = cycle->Direction();
    eCoord pos = cycle->Position();
    float corner = std::max(2 * d * s, s);

    gAISensor front(cycle, pos, dir, 2 * d * s, s, corner, 0);
    float outLeft = 1e30f, outRight = 1e30f;
    int index = cycle->Grid()->DirectionWinding(dir);
    std::unique_ptr<gAISensor> left(sg_GetSensor(index, cycle, -1, d * s, s, corner, outLeft));
    std::unique_ptr<gAISensor> right(sg_GetSensor(index, cycle, 1, d * s, s, corner, outRight));
    float reach = std::max(outLeft, outRight);
    if (front.distance > reach)
        front.distance = reach;

    if (state == AI_STATE_PATH || state == AI_STATE_CLOSE_COMBAT)
    {
        gCycle *t = target.Get();
        if (!t || !t->Alive())
            SwitchToState(AI_STATE_SURVIVE, 1);
    }

    reactionLevel = 10;

    float result = 1;
    if (left && right)
    {
        ThinkData data(front, *left, *right);
        // A state number outside the four cases runs no thinker: turn and rethinkAfter stay 0, and
        // Timestep() alone sets the least wait.
        switch (state)
        {
        case AI_STATE_SURVIVE:
            ThinkSurvive(data);
            break;
        case AI_STATE_TRACE:
            ThinkTrace(data);
            break;
        case AI_STATE_PATH:
            ThinkPath(data);
            break;
        case AI_STATE_CLOSE_COMBAT:
            ThinkCloseCombat(data);
            break;
        }
        ActOnData(data);
        result = data.rethinkAfter;
    }

    // A squared distance that limits the wait. With 30 free ahead at speed 10 and no other cycle
    // near, the wait is at most sqrt(7200) / 30 = 2.8 seconds; another cycle 15 away, on any side,
    // cuts it to 0.5.
    float m = 8 * front.distance * front.distance;
    tList<eGameObject> &objects = cycle->Grid()->GameObjects();
    for (int i = 0; i < objects.Len(); ++i)
    {
        gCycle *other = gCycle::Of(objects(i));
        if (other && other != cycle)
            m = std::min(m, (other->Position() - pos).NormSquared());
    }
    return std::min(result, static_cast<float>(std::sqrt(static_cast<double>(m)) / (3.0 * s)));
}

// ------------------------------------------------------------- thinkers

// The enemies of the cycle nearer than best, in the order of the game's list
// from its end, each with where it is from the cycle. Whether a cycle is
// trapped is a walk along the walls it met: the distance is asked first.
namespace
{
// An empty list on loan from the thread's spare one of its kind: the lists
// of a thought made anew each time were allocations growing with the
// players in every thought. A loan within a loan of the same kind finds no
// spare list and makes its own.
template <class T> class gSpareList
{
public:
    gSpareList() { Swap(); }
    ~gSpareList() { Swap(); }
    gSpareList(const gSpareList &) = delete;
    gSpareList &operator=(const gSpareList &) = delete;

    std::vector<T> list;

private:
    // Used both ways: the constructor takes the spare buffer and the destructor gives it back.
    // Clearing keeps the capacity, which is what the loan saves. What the returned buffer still
    // holds is wiped when the next loan takes it.
    void Swap()
    {
        static thread_local std::vector<T> spare;
        list.swap(spare);
        list.clear();
    }
};

struct gTargetCandidate
{
    gCycle *cycle;
    eCoord rel;
    float distance2;
};

// Fills candidates from the end of the list, the order in which FindTarget() settles ties. Dead
// cycles are not left out, so the callers of FindTarget() ask Alive() themselves.
void sg_TargetCandidates(gCycle *cycle, const eCoord &best, std::vector<gTargetCandidate> &candidates)
{
    eCoord pos = cycle->Position();
    float limit = best.NormSquared();
    tList<eGameObject> &objects = cycle->Grid()->GameObjects();
    for (int i = objects.Len() - 1; i >= 0; --i)
    {
        gCycle *other = gCycle::Of(objects(i));
        if (!other || other == cycle)
            continue;
        eCoord rel = other->Position() - pos;
        float d2 = rel.NormSquared();
        if (!(d2 < limit) || !sg_OtherTeam(other, cycle) || IsTrapped(other, cycle))
            continue;
        candidates.push_back(gTargetCandidate{other, rel, d2});
    }
}
} // namespace

// Looks for an enemy nearer than the length of best and stores one in sight in target. found gets
// the offset the search ended with, nearer the last one asked in list order, in sight or not. With
// blockedCounts a hidden candidate narrows the search too as long as there is no living target;
// otherwise only cycles in sight do. Null means that nobody is in sight, and target is then left
// as it was.
gCycle *gAIPlayer::FindTarget(eCoord best, bool blockedCounts, eCoord &found, gCycle *&nearer)
{
    gCycle *cycle = Cycle();
    eCoord pos = cycle->Position();
    gCycle *hit = nullptr;
    nearer = nullptr;
    gSpareList<gTargetCandidate> loan;
    std::vector<gTargetCandidate> &candidates = loan.list;
    sg_TargetCandidates(cycle, best, candidates);

    auto inSight = [&](const gTargetCandidate &c) {
        gSensor ray(cycle, pos, c.rel);
        ray.detect(0.98f);
        return ray.HitDistance() >= 0.98f;
    };

    if (!blockedCounts)
    {
        // Taken in list order, a cycle nearer than every one in sight before
        // it is asked and, in sight, becomes the target: the target is the
        // nearest in sight (the first listed of equally near ones), and the
        // last one asked is the last listed that is nearer than it, or the
        // target itself. So the nearest are asked first, until one is in sight.
        gSpareList<size_t> orderLoan;
        std::vector<size_t> &order = orderLoan.list;
        order.resize(candidates.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        // nearest first, equally near ones in list order
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            float da = candidates[a].distance2, db = candidates[b].distance2;
            return da < db || (!(db < da) && a < b);
        });
        size_t seen = candidates.size();
        for (size_t k : order)
            if (inSight(candidates[k]))
            {
                seen = k;
                break;
            }
        if (seen == candidates.size())
        {
            // nobody in sight: every one was asked
            if (!candidates.empty())
                nearer = candidates.back().cycle;
            found = best;
            return nullptr;
        }
        hit = candidates[seen].cycle;
        target = hit;
        found = candidates[seen].rel;
        nearer = hit;
        // With A at 30 in sight, then B at 10 and C at 20 both hidden, listed in this order, the
        // target is A and nearer is C, the last listed one closer than A.
        for (size_t k = candidates.size() - 1; k > seen; --k)
            if (candidates[k].distance2 < candidates[seen].distance2)
            {
                nearer = candidates[k].cycle;
                break;
            }
        return hit;
    }

    for (const gTargetCandidate &c : candidates)
    {
        if (!(c.distance2 < best.NormSquared()))
            continue;
        nearer = c.cycle;
        gCycle *t = target.Get();
        if (!(t && t->Alive()))
            best = c.rel;
        if (inSight(c))
        {
            hit = c.cycle;
            target = c.cycle;
            best = c.rel;
        }
    }
    found = best;
    return hit;
}

void gAIPlayer::ThinkSurvive(ThinkData &data)
{
    EmergencySurvive(data, data.left.hit.wallKind == WALL_KIND_RIM ? 1 : -1, 0);
    if (stateLockedUntil > se_GameObjectTime())
    {
        data.rethinkAfter = 0.5f;
        return;
    }
    if (Random() < 0.5f)
    {
        eCoord found;
        gCycle *nearer = nullptr;
        gCycle *hit = FindTarget(eCoord(100, 1000), false, found, nearer);
        if (hit && hit->Alive())
            SwitchToState(AI_STATE_CLOSE_COMBAT, 1);
        else if (!hit && !nearer)
            target = nullptr;
        else if (!hit)
        {
            target = nearer;
            if (nearer->Alive())
                SwitchToState(AI_STATE_CLOSE_COMBAT, 1);
        }
    }
    data.rethinkAfter = 1;
}

void gAIPlayer::ThinkTrace(ThinkData &data)
{
    gCycle *cycle = Cycle();
    float d = sg_AIDelay();
    float speed = cycle->Speed();
    eCoord pos = cycle->Position();
    eCoord dir = cycle->Direction();

    if (data.left.hit.wallKind == WALL_KIND_RIM)
        SetTraceSide(1);
    if (data.right.hit.wallKind == WALL_KIND_RIM)
        SetTraceSide(-1);

    bool tooClose = data.front.blocked && d * speed > data.front.distance;
    bool decided = EmergencySurvive(data, 0, (tooClose ? -1 : 1) * followSide);

    // how far ahead the wall beside ends
    auto wallEnd = [&](const gAISensor &sensor) {
        eHalfEdge *edge = sensor.hit.edge;
        // Projects both ends of the wall piece onto the driving direction and takes the farther
        // one: ends at -20 and 5 give 5. A piece that lies wholly behind gives a negative value
        // and is ignored below.
        float a = (*edge->Point() - pos) * dir;
        ePoint *end = edge->EndPoint();
        return end ? std::max(a, float((*end - pos) * dir)) : a;
    };
    float rethink = 100;
    bool haveLeft = data.left.hit.edge != nullptr;
    if (haveLeft)
    {
        float l = wallEnd(data.left);
        if (l > 0)
            rethink = l;
    }
    if (data.right.hit.edge)
    {
        float r = wallEnd(data.right);
        if (r > 0 && (r < rethink || !haveLeft))
            rethink = r;
    }
    // Until here rethink is a distance. Dividing by a little less than the speed puts the thought
    // just past the end of the wall: 9.8 at speed 20 gives 0.5 seconds, which the limit below cuts
    // to 0.3.
    rethink /= 0.98f * speed;
    if (!(cycle->CanMakeTurn(1) && cycle->CanMakeTurn(-1) && !decided))
        rethink = std::min(rethink, 1.5f * d);
    rethink = std::min(rethink, 0.3f);
    data.rethinkAfter = rethink;

    float now = se_GameObjectTime();
    if (stateLockedUntil > now)
        return;

    eCoord best;
    gCycle *nearer = nullptr;
    FindTarget(eCoord(1000, 100), true, best, nearer);
    gCycle *t = target.Get();
    auto traceTowards = [&](gCycle *other) {
        int a = speed < other->Speed() ? -1 : 1;
        int b = (dir ^ best) < 0 ? 10 : -10;
        SetTraceSide(a * b);
    };
    if (t && t->Alive())
    {
        SwitchToState(AI_STATE_CLOSE_COMBAT, 1);
        traceTowards(t);
    }
    else if (nearer)
    {
        target = nearer;
        if (nearer->Alive())
            traceTowards(nearer);
    }
    else if (t)
        target = nullptr;
    stateLockedUntil = now + 10;
}

void gAIPlayer::ThinkPath(ThinkData &data)
{
    gCycle *cycle = Cycle();
    gCycle *t = target.Get();
    float now = se_GameObjectTime();
    if (!t || !t->CurrentFace() || IsTrapped(t, cycle))
    {
        SwitchToState(AI_STATE_SURVIVE, 1);
        EmergencySurvive(data, -1, 0);
        data.rethinkAfter = 4;
        return;
    }
    eCoord pos = cycle->Position();
    eCoord dir = cycle->Direction();
    eCoord toTarget = t->Position() - pos;

    // Once the lock has run out, a free straight line to the target ends the path following. The
    // returns here leave rethinkAfter at 0, so the wait is the least one Timestep() allows.
    if (stateLockedUntil < now)
    {
        if (!sg_pathEnabled)
        {
            SwitchToState(AI_STATE_SURVIVE, 5);
            EmergencySurvive(data, -1, 0);
            return;
        }
        gSensor ray(cycle, pos, toTarget);
        ray.detect(0.9999999f);
        if (ray.HitDistance() >= 0.9999999f)
        {
            SwitchToState(AI_STATE_CLOSE_COMBAT, 5);
            EmergencySurvive(data, -1, 0);
            return;
        }
    }

    if (pathSearchedAt < now - 10)
    {
        if (!sg_pathEnabled)
        {
            SwitchToState(AI_STATE_SURVIVE, 5);
            EmergencySurvive(data, -1, 0);
            return;
        }
        cycle->FindCurrentFace();
        double start = sg_PathClockNow();
        eHalfEdge::FindPath(pos, cycle->CurrentFace(), t->Position(), t->CurrentFace(), cycle, path);
        double spent = sg_PathClockNow() - start;
        // a playback uses the recorded time so that it switches the search
        // off exactly when the run did
        if (tRecorder::IsPlayingBack() && !tRecorder::Playback("PATH_TIME", spent))
            tRecorder::ActivateDesyncedPlayback();
        tRecorder::Record("PATH_TIME", spent);
        // Each search moves the average by an eleventh of the difference: 0.06 after an average of
        // 0 gives 0.0055. So slow searches have to repeat before the average passes 0.03, while a
        // single one above 0.06 is enough by itself.
        sg_pathTimeAverage = (0.1 * spent + sg_pathTimeAverage) / 1.1;
        if (spent > 0.06 || sg_pathTimeAverage > 0.03)
            sg_pathEnabled = false;
        pathSearchedAt = now;
    }

    if (!path.Valid())
    {
        data.rethinkAfter = 1;
        return;
    }

    // Goes up to eleven steps further along the path than the last thought ended; the twelfth is
    // only tried and taken back. From there the loop below walks back until a point can be
    // reached.
    for (int i = 0; i < 11; ++i)
        path.Proceed();
    if (path.Proceed())
        path.GoBack();

    // A point counts when the cycle can get there with one turn: straight on to the foot, then
    // square to it. From (0, 0) driving along (1, 0) to the point (6, 4) the foot is (6, 0), and
    // rays must be free over (6, 0) and then (0, 4). A point lying against the path's own
    // direction is refused.
    auto usable = [&](eCoord &p, eCoord &pathDir) {
        pathDir = path.CurrentOffset();
        p = path.CurrentPosition() + pathDir * 0.1f;
        eCoord foot = pos + dir * ((p - pos) * dir);
        eCoord offset = foot - pos;
        if (offset.NormSquared() > 0)
        {
            gSensor toFoot(cycle, pos, offset);
            toFoot.detect(1.1f);
            if (!(toFoot.HitDistance() > 1))
                return false;
        }
        if ((p - pos) * pathDir < 0)
            return false;
        eCoord across = p - foot;
        if (across.NormSquared() > 0)
        {
            gSensor toPoint(cycle, foot, across);
            toPoint.detect(1);
            if (!(toPoint.HitDistance() > 1))
                return false;
        }
        return true;
    };

    eCoord p, pathDir;
    bool found = false;
    for (;;)
    {
        if (usable(p, pathDir))
        {
            found = true;
            break;
        }
        if (!path.GoBack())
            break;
    }

    int wish = 0;
    float u = 10;
    if (!found)
    {
        // Brings the next search one second nearer, since no point of this path could be reached.
        pathSearchedAt -= 1;
        SwitchToState(AI_STATE_SURVIVE, 10);
    }
    else
    {
        // While this is positive the cycle drives on and thinks again at the latest when that way
        // is done. Otherwise it wishes to turn to the point's side, unless that side has less than
        // 3 free or the point lies within 3 beside it and not more than 10 back.
        float ahead = (p - pos) * dir + pathDir * dir;
        if (ahead > 0)
            u = ahead;
        else
        {
            float lateral = dir ^ (p - pos); // positive on the left
            wish = lateral > 0 ? -1 : 1;
            if ((lateral > 0 && data.left.distance < 3) || (lateral < 0 && data.right.distance < 3) ||
                (std::fabs(lateral) <= 3 && ahead >= -10))
                wish = 0;
        }
    }

    EmergencySurvive(data, 1, wish);
    float speed = cycle->Speed();
    float rethink = std::min(0.2f * toTarget.Norm(), u) / speed;
    if (rethink > 0.4f)
        rethink *= 0.7f;
    data.rethinkAfter = rethink;
}

void gAIPlayer::ThinkCloseCombat(ThinkData &data)
{
    gCycle *cycle = Cycle();
    gCycle *t = target.Get();
    eCoord pos = cycle->Position();

    if (t && t->Alive() && !IsTrapped(t, cycle) && stateLockedUntil < se_GameObjectTime())
    {
        gSensor ray(cycle, pos, t->Position() - pos);
        ray.detect(1);
        if (ray.HitDistance() <= 0.999999f)
        {
            SwitchToState(sg_pathEnabled ? AI_STATE_PATH : AI_STATE_SURVIVE, 5);
            EmergencySurvive(data, -1, 0);
            return;
        }
    }

    float r1 = Random();
    float r2 = Random();
    // The product of two draws leans towards 0: with evenly spread draws rr is below 1 in about 33
    // of 100 thoughts and below 0.01 in fewer than 1 of 100. These are the odds of the rarer
    // wishes below.
    float rr = 10 * r1 * r2;

    int w = 0;
    float interval = 0;
    float base = 0;
    if (t && t->Alive())
    {
        eCoord dir = cycle->Direction();
        eCoord rel = t->Position() - pos;
        eCoord tdir = t->Direction();
        float side = -(dir ^ rel);
        float forward = dir * rel;
        float tSide = -(dir ^ tdir);
        float tForward = dir * tdir;
        int T = 1;
        gAISensor *sideSensor = &data.right;
        // Mirrors the scene so that the target is on the positive side from here on; T keeps the
        // real side, 1 for right, and turns the result back.
        if (side < 0)
        {
            T = -1;
            sideSensor = &data.left;
            side = -side;
            tSide = -tSide;
        }

        float vo = cycle->Speed();
        float vt = t->Speed();
        base = (std::fabs(rel.x) + std::fabs(rel.y)) / vt;
        float lagDist = t->Lag() * vt;
        float margin = 0.4f * vt + lagDist;
        float A = forward - lagDist * tForward - 0.2f * vo;
        // The margin goes first into lifting A to 0.01 and the rest is taken off B. With a margin
        // of 8 and A = -3, c is 3.01, A becomes 0.01 and B loses 4.99.
        float c = std::min(std::max(0.01f - A, 0.0f), margin);
        A += c;
        float B = side - tSide * lagDist - (margin - c);

        // Compares times without dividing: for positive values it holds when this cycle covers A
        // at vo no later than the target covers B at vt.
        if (vt * A <= vo * B)
        {
            if (-B * vt <= vo * A)
            {
                if (B <= 80)
                {
                    if (B < 40 && std::fabs(A) < 20 && rr < 0.01f)
                        w = -T, interval = 1;
                }
                else if (rr < 1)
                    w = T, interval = 1;
            }
            else
            {
                float Ds = sideSensor->distance;
                float Df = data.front.distance;
                bool hold = data.front.blocked && Df < 20 &&
                            -Ds * vt - (Ds - B - vo * A) * vo <= vo * B - (vt - vo) * Df - vt * A;
                if (!hold)
                    w = T, interval = 1;
            }
        }
        else
        {
            if (rr < 0.01f)
                w = T, interval = 1;
            if (A > 20 || (tSide >= 0 && tForward >= 0 && (tForward == 0 || rr >= 0.001f)))
                w = -w;
            else
            {
                // Without the rare draw above w is 0 and becomes -T, a wish away from the target.
                // With it the result is -2T, which means the same, as EmergencySurvive() uses only
                // the sign.
                w = -(w + T);
                interval += 1;
                if (vo < vt)
                {
                    SetTraceSide(-T);
                    SwitchToState(AI_STATE_TRACE, 10);
                }
            }
        }
    }

    // w is only the side wish, which counts when the dangers are even and no bias is left.
    // interval lengthens the wait only if a turn was really decided.
    if (EmergencySurvive(data, 1, w))
        data.rethinkAfter = interval + 0.5f * base;
    else
        data.rethinkAfter = 0.5f * base;
}

// ------------------------------------------------------------- emergency

bool gAIPlayer::EmergencyTrace(ThinkData &data)
{
    return EmergencySurvive(data, -1, -followSide);
}

bool gAIPlayer::EmergencyPath(ThinkData &data)
{
    return EmergencySurvive(data, -1, 0);
}

bool gAIPlayer::EmergencyCloseCombat(ThinkData &data)
{
    return EmergencyPath(data);
}

namespace
{
// another cycle as the emergency check sees it
struct gEmergencyOther
{
    gCycle *cycle;
    eCoord rel;
    float dist;
    bool teammate;
    int seen; // -1 not asked yet
};

} // namespace

// Scores how dangerous left, straight on and right are in four rows (loops, walls, nearest enemy,
// team mates), merges the rows into one number per direction and compares them. A turn goes into
// data.turn and the log and gives true; false means driving on. The cycle itself turns later, in
// ActOnData(). A call changes more than data: the reaction level and the turn bias are scaled, and
// the AI may start to trace.
bool gAIPlayer::EmergencySurvive(ThinkData &data, int dir, int side)
{
    if (!character)
        return false;
    if (!decisionLog)
        decisionLog.reset(new gAIDecisionLog);

    // Integer arithmetic: 10 with property 1 at 7 gives 7, but a level of 1 with 5 gives 0, which
    // switches off the check of another cycle's wall ahead below.
    reactionLevel = reactionLevel * Property(1) / 10;
    // Starting from 0, one turn with dir 1 moves the bias to -100, and a tie then goes left. At 5
    // percent less per call it takes 90 calls until the cast below makes it 0.
    turnBias *= 0.95f;

    gCycle *cycle = Cycle();
    if (!cycle)
        return false;
    gAISensor &front = data.front;
    gAISensor &left = data.left;
    gAISensor &right = data.right;

    gCycle *frontCycle = front.hit.wallCycle;
    if (reactionLevel > 0 && frontCycle && frontCycle != cycle)
    {
        if (front.loop[gAISensor::LoopIndex(1)].closed && left.hit.wallCycle && left.hit.wallCycle != frontCycle)
            return false;
        if (front.loop[gAISensor::LoopIndex(-1)].closed && right.hit.wallCycle && right.hit.wallCycle != frontCycle)
            return false;
    }

    if (!cycle->CanMakeTurn(1) || !cycle->CanMakeTurn(-1))
        return false;

    int score[4][3] = {};
    if (emergency)
        score[1][OPT_STRAIGHT] += 40;
    float d = sg_AIDelay();
    float reach = cycle->Speed() * d;
    bool targetInLoop = false;
    gCycle *t = target.Get();

    // row 0: loops
    bool const trapped = IsTrapped(cycle, nullptr);
    if (!trapped)
    {
        for (int k = 1; k >= -1; k -= 2)
        {
            gAISensor &sideSensor = k > 0 ? right : left;
            int const opt = sg_Option(k);
            int const opposite = sg_Option(-k);
            const gAILoop &frontLoop = front.loop[gAISensor::LoopIndex(k)];
            // A loop closed on side k adds danger to turning there, but only when the wall ahead
            // is nearer than five times the room on that side.
            if (frontLoop.closed && front.distance < 5 * sideSensor.distance)
            {
                score[0][opt] += 40;
                if (front.hit.wallKind == WALL_KIND_OWN && front.hit.lr == k)
                    score[0][opt] += 40;
                if (sg_Contains(frontLoop.cycles, t))
                    targetInLoop = true;
            }
            for (int j = 0; j < 2; ++j)
                if (front.sideLoop[j][gAISensor::LoopIndex(k)].closed)
                    score[0][opt] += 1;
            if (sideSensor.loop[gAISensor::LoopIndex(-k)].closed && !sideSensor.loop[gAISensor::LoopIndex(k)].closed)
            {
                score[0][OPT_STRAIGHT] += 20;
                if (sideSensor.distance <= reach)
                    score[0][opt] += 10;
                else
                    score[0][opposite] += 10;
            }
            if (Property(6) > 9 && targetInLoop && !emergency)
                return false;
        }
    }

    // row 1: walls
    float const size = sg_AIArenaSize();
    float const fd = front.distance;
    if (front.blocked && (left.distance > fd + reach || right.distance > fd + reach))
    {
        if (front.hit.wallKind == WALL_KIND_RIM)
            score[1][OPT_STRAIGHT] += sg_Int(size * reach * 100 / (0.1f * reach + fd));
        // With a reach of 10 and a wall 8 ahead this adds 50 / 10 = 5, and the step after it 1 +
        // 200 / 10 = 21, because the wall is nearer than the reach. A rim has already added 1000 /
        // 9 = 111 at size 1.
        score[1][OPT_STRAIGHT] += sg_Int(5 * reach / (0.2f * reach + fd));
        if (fd < reach)
            score[1][OPT_STRAIGHT] += 1 + sg_Int(20 * reach / (0.2f * reach + fd));
    }
    for (int k = 1; k >= -1; k -= 2)
    {
        gAISensor &sideSensor = k > 0 ? right : left;
        int const opt = sg_Option(k);
        float const sd = sideSensor.distance;
        if (!(sideSensor.blocked && sd < fd + reach))
            continue;
        if (sideSensor.hit.wallKind == WALL_KIND_RIM)
            score[1][opt] += sg_Int(size * reach * 150 / (0.1f * reach + sd));
        score[1][opt] += sg_Int(5 * reach / (0.1f * reach + sd));
        if (sd < reach)
            score[1][opt] += sg_Int(20 * reach / (0.1f * reach + sd));
        if (score[1][opt] > 2 * score[1][OPT_STRAIGHT])
            score[0][OPT_LEFT] -= 2 * score[1][opt];
    }

    // rows 2 and 3: other cycles
    eCoord const pos = cycle->Position();
    eCoord const drive = cycle->Direction();
    // Of the enemies only the nearest in sight counts (the first listed of
    // equally near ones); a team mate counts when in sight and nearer than
    // twice the nearest enemy in sight listed before it. Whether a cycle is
    // in sight (a ray each way) is asked at most once and only where the
    // answer matters: the enemies are asked nearest first.
    using Other = gEmergencyOther;
    gSpareList<Other> othersLoan;
    std::vector<Other> &others = othersLoan.list;
    tList<eGameObject> &objects = cycle->Grid()->GameObjects();
    for (int i = 0; i < objects.Len(); ++i)
    {
        gCycle *other = gCycle::Of(objects(i));
        if (!other || other == cycle || !other->Alive())
            continue;
        eCoord rel = other->Position() - pos;
        others.push_back(Other{other, rel, rel.Norm(), !sg_OtherTeam(other, cycle), -1});
    }
    auto inSight = [&](Other &o) {
        if (o.seen < 0)
        {
            gSensor there(cycle, pos, o.rel);
            there.detect(1);
            o.seen = 0;
            if (there.HitDistance() >= 0.999f)
            {
                gSensor back(o.cycle, o.cycle->Position(), -o.rel);
                back.detect(1);
                o.seen = back.HitDistance() >= 0.999f ? 1 : 0;
            }
        }
        return o.seen > 0;
    };
    // the enemies nearest first (equally near ones in list order), taken
    // from a heap only as far as they are asked: the nearest in sight is
    // mostly among the first few
    gSpareList<std::pair<float, size_t>> pendingLoan;
    gSpareList<size_t> enemiesLoan;
    std::vector<std::pair<float, size_t>> &pending = pendingLoan.list;
    std::vector<size_t> &enemies = enemiesLoan.list;
    for (size_t k = 0; k < others.size(); ++k)
        if (!others[k].teammate && others[k].dist < 1000)
            pending.emplace_back(others[k].dist, k);
    // The greater comparison puts the smallest pair on top of the heap. Pairs compare by distance
    // and then by list index, which gives the order among equally near ones.
    std::greater<std::pair<float, size_t>> later;
    std::make_heap(pending.begin(), pending.end(), later);
    auto enemyAt = [&](size_t j) {
        while (enemies.size() <= j && !pending.empty())
        {
            std::pop_heap(pending.begin(), pending.end(), later);
            enemies.push_back(pending.back().second);
            pending.pop_back();
        }
        return j < enemies.size();
    };
    // the nearest enemy in sight among the first listed ones
    auto nearestListedBefore = [&](size_t limit, gCycle **found) {
        // Enemies come nearest first, so the first one in sight that is listed before limit is the
        // answer. The 1000 for none matches the limit of the heap and lets a team mate count up to
        // 2000.
        for (size_t j = 0; enemyAt(j); ++j)
            if (size_t k = enemies[j]; k < limit && inSight(others[k]))
            {
                if (found)
                    *found = others[k].cycle;
                return others[k].dist;
            }
        return 1000.0f;
    };
    gCycle *enemy = nullptr;
    nearestListedBefore(others.size(), &enemy);
    for (size_t k = 0; k < others.size(); ++k)
    {
        Other &o = others[k];
        if (!o.teammate || !(o.dist < 2 * nearestListedBefore(k, nullptr)) || !inSight(o))
            continue;
        float fwd = o.rel * drive;
        float sideways = -(drive ^ o.rel);
        if (fwd > 1.5f * std::fabs(sideways))
            score[3][OPT_STRAIGHT] += 10;
        else
            score[3][sideways > 0 ? OPT_RIGHT : OPT_LEFT] += 10;
    }

    // row 2: the nearest enemy
    if (enemy && Property(7) >= 1)
    {
        eCoord rel = enemy->Position() - pos;
        float forward = rel * drive;
        float sideE = -(drive ^ rel); // to the right of the driving direction
        float eForward = enemy->Direction() * drive;
        float vo = cycle->Speed();
        float ve = enemy->Speed();
        float dist = rel.Norm();

        if (Property(7) > 7 && !trapped)
        {
            for (int k = -1; k <= 1; k += 2)
            {
                int const loopSide = k < 0 ? 1 : 0;
                gAISensor &S = k < 0 ? left : right;
                std::vector<gCycle *> cycles;
                int winding = 0;
                if (!CheckLoop(enemy, cycle, cycle->GetDistance() + 16, loopSide, 0, cycles, winding, 0))
                    continue;
                int wc = winding - cycle->WindingNumber() + enemy->WindingNumber();
                if (!(-k * wc < 0))
                    continue;
                if (ve > vo + dist)
                {
                    SetTraceSide(k);
                    SwitchToState(AI_STATE_TRACE, 10);
                }
                int const opt = sg_Option(-k); // the side under test
                // Negative when the enemy is on side k, so that opt is then the side away from it.
                float e = -k * sideE;
                if (e < 0)
                {
                    bool cond = vo * e < -ve * forward + 1000 || vo + dist < ve ||
                                (S.blocked && S.distance < 5 * vo * d && left.distance > vo * d &&
                                 !left.loop[gAISensor::LoopIndex(-k)].closed);
                    bool ownWalls = front.hit.wallKind == WALL_KIND_OWN && S.hit.wallKind == WALL_KIND_OWN &&
                                    front.distance < 10 * left.distance;
                    if (cond && !ownWalls)
                    {
                        if (eForward < -0.2f && forward < 0)
                            SetTraceSide(k);
                        score[2][OPT_STRAIGHT] += 10;
                    }
                    score[2][opt] += 20;
                }
                else if (!(forward <= 0 && ve <= vo + dist))
                    score[2][opt] += 20;
            }
        }

        // head on
        float closeBy = 0.3f * (vo + ve);
        // Only enemies within 0.3 seconds of the joint speed count. Two cycles at 20 driving at
        // each other, 8 apart and 1 aside, close in at 40 and meet after 0.2 seconds; 4 / 0.21
        // truncated plus 1 gives 20, just above the 19 tested at the end.
        if (std::fabs(forward) < closeBy && std::fabs(sideE) < closeBy)
        {
            float closing = vo - ve * eForward;
            if (closing > 0)
            {
                float meet = forward / closing;
                if (eForward <= 0.2f && 0 < meet && meet < std::fabs(sideE) / closing + 0.4f &&
                    std::fabs(sideE) < std::fabs(forward))
                    score[2][OPT_STRAIGHT] += sg_Int(4 / (meet + 0.01f)) + 1;
            }
        }

        // crossing
        int const towards = sideE > 0 ? OPT_RIGHT : OPT_LEFT;
        int const away = sideE > 0 ? OPT_LEFT : OPT_RIGHT;
        if (sg_OtherTeam(enemy, cycle) && eForward <= -0.2f && ve * forward * 1.1f > vo * std::fabs(sideE))
            score[2][away] += 5;
        else if (score[2][towards] > 0)
            score[2][away] += 5;
        else if (-(forward + 0.3f) * vo < ve * std::fabs(sideE) * 1.2f)
            score[2][towards] += 10;
    }

    // combining
    int danger[3];
    // The rows are not added: a later row replaces the danger so far only when it is more than 2
    // higher. 4, 6, 5, 0 stay at 4, while 4, 7, 9, 0 give 7.
    for (int o = 0; o < 3; ++o)
    {
        danger[o] = score[0][o];
        for (int row = 1; row < 4; ++row)
            if (score[row][o] > danger[o] + 2)
                danger[o] = score[row][o];
    }
    int const S = danger[OPT_STRAIGHT], L = danger[OPT_LEFT], R = danger[OPT_RIGHT];

    if (dir == 0 && S == 0)
        return false;

    // The side to turn to, 1 for right. Danger decides first, then the bias, then the caller's
    // side times the lr of the wall ahead, unless that is a rim, and at last the larger room, with
    // right taken when both are equal.
    int p = L - R;
    if (p == 0)
        p = static_cast<int>(turnBias);
    if (p == 0 && front.hit.wallKind != WALL_KIND_RIM)
        p = side * front.hit.lr;
    if (p == 0)
        p = left.distance <= right.distance ? 1 : -1;
    p = p > 0 ? 1 : -1;

    if (targetInLoop)
    {
        SwitchToState(AI_STATE_TRACE, 10);
        SetTraceSide(-p);
    }

    // Entered before the decision and taken back by DropLast() when no turn is made, so the log
    // keeps turns only. entry must not be used after that.
    gAIDecisionLog::Entry &entry = decisionLog->Append();
    std::copy(&score[0][0], &score[0][0] + 12, &entry.scores[0][0]);
    entry.reactionLevel = reactionLevel;
    entry.time = se_GameObjectTime();
    entry.turn = 0;
    decisionLog->noTurn = false;

    int turn = 0;
    bool general = dir == 0;
    if (dir != 0)
    {
        int X = danger[sg_Option(dir)];
        int Y = danger[sg_Option(-dir)];
        // The preferred turn may be more dangerous than the others, but not by much: with straight
        // on and the other side at 10 it is taken up to 17, as 2 * 17 - 5 = 29 is within 30. With
        // all three at 0 it is taken as well.
        if (2 * X - 5 <= 3 * S && 2 * X - 5 <= 3 * Y)
            turn = dir;
        else
            general = 2 * S > 3 * Y + 3;
    }
    // With dir 1, R = 30, S = 10 and L = 5 the preferred turn fails, 2 * 10 > 3 * 5 + 3 opens the
    // general choice, and since 10 > 5 + 3 the turn goes left.
    if (!turn && general && (S > L + 3 || S > R + 3 || S > 19))
        turn = p;

    if (turn)
    {
        data.turn = turn;
        entry.turn = turn;
        turnBias -= 100 * (dir ? dir : 1);
        return true;
    }
    decisionLog->noTurn = true;
    decisionLog->DropLast();
    return false;
}

// ------------------------------------------------------------- acting

void gAIPlayer::ActOnData(ThinkData &data)
{
    // The decision is recorded and the turn made first; the shortening below is not part of the
    // record and is worked out again on playback.
    ActOnData(static_cast<ThinkDataBase &>(data));
    gCycle *cycle = Cycle();
    if (!cycle)
        return;
    float speed = cycle->Speed();
    if (speed > 0 && data.rethinkAfter > 0)
    {
        gSensor ray(cycle, cycle->Position(), cycle->Direction());
        // Looks half as far again as the cycle drives until the next thought. At speed 20 and 0.5
        // seconds that is 15; a wall at 10 shortens the wait to 10 / 20 * 0.8 = 0.4 seconds.
        ray.detect(speed * data.rethinkAfter * 1.5f);
        if (ray.HitEdge())
            data.rethinkAfter = std::min(data.rethinkAfter, ray.HitDistance() / speed * 0.8f);
    }
}

void gAIPlayer::ActOnData(ThinkDataBase &data)
{
    static float threshold = 1e-7f;
    {
        tPlaybackBlock playback;
        if (playback.Initialize("AI"))
        {
            int turn = 0;
            float rethink = 0;
            playback >> turn >> rethink;
            if (turn != data.turn)
            {
                std::cout << "AI turn decision changed!\n";
                st_Breakpoint();
            }
            float difference = std::fabs(rethink - data.rethinkAfter);
            if (difference > threshold)
            {
                threshold = 2 * difference;
                std::cout << "AI timing decision changed by " << difference << " from " << rethink << " to "
                          << data.rethinkAfter << "!\n";
                st_Breakpoint();
            }
            // The recorded decision replaces the new one, so the playback turns as the recorded
            // run did even after a difference was reported.
            data.turn = turn;
            data.rethinkAfter = rethink;
        }
    }
    {
        tRecordingBlock recording;
        if (recording.Initialize("AI"))
            recording << data.turn << data.rethinkAfter;
    }
    if (data.turn != 0)
        if (gCycle *cycle = Cycle())
            cycle->Turn(data.turn);
}

// ------------------------------------------------------------- last moment

void gAIPlayer::RightBeforeDeath(int tries)
{
    if (sn_GetNetState() == nCLIENT || !character)
        return;
    gCycle *cycle = Cycle();
    if (!cycle)
        return;

    // Makes the next Timestep() with a later time think again.
    nextTime = lastTime;
    gRandomController scope(randomizer);

    if (cycle->Alive())
    {
        // A living cycle reacts with the chance of property 1 in 10: at 7 about three of ten last
        // thoughts are skipped.
        float r = 10 * Random();
        if (r > Property(1))
            return;
    }

    reactionLevel = tries;
    emergency = tries < 2;

    float d = sg_AIDelay();
    float s = cycle->Speed();
    eCoord pos = cycle->Position();
    eCoord dir = cycle->Direction();
    eGrid *grid = cycle->Grid();
    int index = grid->DirectionWinding(dir);
    // Works on a copy, because Turn() changes the winding index it is given and both sides start
    // from the same one.
    auto turned = [&](int side) {
        int i = index;
        grid->Turn(i, side);
        return grid->GetDirection(i);
    };
    gAISensor front(cycle, pos, dir, d * s, s, 0.3f * s, 0);
    gAISensor left(cycle, pos, turned(-1), d * s, s, 0.3f * s, -1);
    gAISensor right(cycle, pos, turned(1), d * s, s, 0.3f * s, 1);

    gCycle *t = target.Get();
    if (!(t && t->Alive()) && state != AI_STATE_TRACE)
        SwitchToState(AI_STATE_SURVIVE, 1);

    // Only the turn matters here. rethinkAfter stays 0, so ActOnData() skips its look ahead.
    ThinkData data(front, left, right);
    switch (state)
    {
    case AI_STATE_SURVIVE:
        EmergencySurvive(data, -1, 0);
        break;
    case AI_STATE_TRACE:
        EmergencyTrace(data);
        break;
    case AI_STATE_PATH:
        EmergencyPath(data);
        break;
    case AI_STATE_CLOSE_COMBAT:
        EmergencyCloseCombat(data);
        break;
    }
    ActOnData(data);
}

// ------------------------------------------------------------- being blocked

void gAIPlayer::CycleBlocksWay(gCycle *a, gCycle *b, int aDir, int bDir, float bDistance, int winding)
{
    if (!a || !b)
        return;
    bool left = aDir < 1;
    // The remainder of a negative number is negative in C++, hence the correction below. With
    // winding 0 only opposite signs of aDir and bDir give 2: 1 and -1 pass, while 1 and 1 give 4 %
    // 4 = 0 and end here.
    int m = (winding + 2 * (aDir > 0 ? 1 : 0) + 2 * (bDir > 0 ? 1 : 0)) % 4;
    if (m < 0)
        m += 4;
    if (m != 2)
        return;

    int const bSide = bDir > 0 ? 1 : 0;
    // Both cycles note the meeting with the roles exchanged: own distance first, sides swapped,
    // winding negated. Team mates note it too; only what follows is for enemies.
    a->memory.Remember(b)->Note(left ? 0 : 1, gCycleMemoryRecord{a->GetDistance(), bDistance, bSide, winding});
    b->memory.Remember(a)->Note(bSide, gCycleMemoryRecord{bDistance, a->GetDistance(), left ? 0 : 1, -winding});

    if (!sg_OtherTeam(a, b))
        return;

    float now = se_GameObjectTime();
    bool crossing = (aDir > 0) != (bDir > 0);
    // An AI may start to trace when its lock ends within 5 seconds and its side wish is older than
    // 5, which keeps quickly repeated meetings from pulling it about.
    auto ready = [&](gAIPlayer *ai) {
        return crossing && ai->stateLockedUntil < now + 5 && ai->followSideChangedAt < now - 5;
    };

    gAIPlayer *aiB = dynamic_cast<gAIPlayer *>(b->Player());
    if (aiB && aiB->Property(9) > 5 && ready(aiB))
    {
        // This need not run within a thought of this AI, so the scope makes the draw in
        // SwitchToState() come from its own randomizer.
        gRandomController scope(aiB->randomizer);
        float dd = b->GetDistance() - bDistance;
        float duration = 10;
        // True when a is clearly faster and makes up dd within 10 seconds: with speeds 30 and 20
        // and dd = 80 it gains 100. With dd = 200 it does not, and the tracing lasts 200 / 50 + 10
        // = 14 seconds.
        if (a->Speed() > 1.2f * b->Speed() && (a->Speed() - b->Speed()) * 10 > dd)
            aiB->SetTraceSide(left ? -1 : 1);
        else
        {
            aiB->SetTraceSide(left ? 1 : -1);
            duration = dd / (a->Speed() + b->Speed()) + 10;
        }
        aiB->SwitchToState(AI_STATE_TRACE, duration);
        aiB->target = a;
    }

    gAIPlayer *aiA = dynamic_cast<gAIPlayer *>(a->Player());
    if (aiA && aiA->Property(9) > 0 && ready(aiA))
    {
        gRandomController scope(aiA->randomizer);
        aiA->SetTraceSide(left ? -1 : 1);
        // Four times the time a needs to drive the distance b is ahead, plus 10: 50 at speed 20
        // gives 20 seconds.
        aiA->SwitchToState(AI_STATE_TRACE, 10 + (b->GetDistance() - bDistance) * 4 / a->Speed());
        aiA->target = b;
    }
}
