// Drawing walls into the arena grid as chains of edges.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "eGrid.h"
#include "eGridInternal.h"
#include "tRecorder.h"

namespace
{
// how far a target may lie off an edge and still count as on it: less
// than a float step, so that walls laid a step apart stay apart
const double kOnEdgeShare = 0.5 * se_mergeStep;
// how many times that distance the line or edge must be long to have a
// direction
const double kCollinearMinLength = 64;
} // namespace

// Non-null while a line is drawn: a drawing inside a drawing (Insert)
// leaves the faces it folds to the outer one, whose steps have read them.
static ePoint *se_drawingFrom = nullptr;

// ---------------------------------------------------------------------------
// line drawing

ePoint *eGrid::Insert(const eDCoord &pos, eFace *hint)
{
    // no face holds a position that is not finite; answering with some face's
    // corner would let a wall start there and run across the arena
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y))
        return nullptr;
    Range(pos.NormSquared());
    if (!hint)
        if (ePoint *end = LineEndAt(pos))
            if (end->edge)
                hint = end->edge->face ? end->edge->face.GetPointer() : nullptr;
    // Among flat faces the line to a new point may stop short; a wall would
    // then start away from its line. Such a point is left behind and pos
    // inserted again; when that fails too, there is no point at pos.
    ePoint *result = nullptr;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        eFace *f = FindSurroundingFace(pos, hint);
        if (!f || !f->edge)
            return nullptr;
        eHalfEdge *run = f->edge;
        for (int i = 0; i < 3 && run; ++i, run = run->next)
            if (*run->point == pos)
                return run->point;
        result = DrawLine(f->edge->point, pos, nullptr, true);
        if (!result || *result == pos)
            return result;
        hint = nullptr;
    }
    return nullptr;
}

ePoint *eTempEdge::CopyIntoGrid(eGrid *grid)
{
    if (!grid || !halfEdges[0])
        return nullptr;
    if (Point(0) == Point(1))
        return Point(0);
    tJUST_CONTROLLED_PTR<eHalfEdge> keep = halfEdges[0];
    tJUST_CONTROLLED_PTR<ePoint> start = grid->Insert(Coord(0));
    if (!start)
        return nullptr; // nothing drawn: the wall stays outside the grid
    tJUST_CONTROLLED_PTR<eWall> wall = Wall();
    if (wall)
        wall->Insert();
    eDCoord from = Coord(0);
    tJUST_CONTROLLED_PTR<ePoint> end = grid->DrawLine(start, Coord(1), wall, true, &from);
    se_CollapseAlong(grid, start, wall, end);
    return end;
}

ePoint *eHalfEdge::CopyIntoGrid(eGrid *grid, bool flipAllowed)
{
    if (!grid || !point || !other || !other->point)
        return nullptr;
    tJUST_CONTROLLED_PTR<eHalfEdge> keep(this);
    tJUST_CONTROLLED_PTR<ePoint> start = grid->Insert(*point);
    tJUST_CONTROLLED_PTR<eWall> wall = GetWall();
    return grid->DrawLine(start, *other->point, wall, flipAllowed);
}

namespace
{
// The direction from K to T runs exactly along K->P, the same way
bool se_RunsAlong(const eDCoord &K, const eDCoord &P, const eDCoord &T)
{
    return se_Orientation(K, P, T) == 0 && (P - K) * (T - K) > 0;
}

// the direction from K to Q is counter-clockwise of the one from K to P, or
// runs exactly along it, decided exactly
bool se_CCWOrAlong(const eDCoord &K, const eDCoord &P, const eDCoord &Q)
{
    int o = se_Orientation(K, P, Q);
    return o > 0 || (o == 0 && (P - K) * (Q - K) > 0);
}

// The walls on the edge (either side) may bend through P where P lies within
// the given distance of the edge itself and leaves each wall no farther from
// the line it was laid along than the edge's ends already do: a wall bent
// off its line before, at a point P that all but lies on the edge
bool se_KeepsWallsAsNear(eHalfEdge *edge, const eDCoord &P, double within)
{
    const eDCoord &a = *edge->Point(), &b = *edge->EndPoint();
    if (!(se_DistanceFromLine(a, b, P) <= within))
        return false;
    for (eHalfEdge *side : {edge, edge->Other()})
    {
        eWall *w = side ? side->GetWall() : nullptr;
        if (w && w->HasLaidLine() && !(w->OffLaidLine(P) <= std::max({within, w->OffLaidLine(a), w->OffLaidLine(b)})))
            return false;
    }
    return true;
}

// the vertex across the half-edge e (in e's face), or none
ePoint *se_Across(eHalfEdge *e)
{
    if (!e || !e->Face() || !e->Next() || !e->Next()->Next())
        return nullptr;
    return e->Next()->Next()->Point();
}

// whether flipping the diagonal A-B of the quadrilateral K, A, F, B to K-F
// is sound: the two faces it has and the two the flip makes all turn the
// right way, decided exactly, and neither new face is so thin that a corner
// lies within kFlipRoom double steps of the coordinates' size of its
// opposite side. Where walls nearly coincide, the faces between them are
// needles whose corners turn by a ten-thousandth of a radian and less: held
// to a margin on the angles, a line laid along such a stack split every
// edge it passed instead of flipping it, one point per edge: up to nearly
// three times the points. But four points within a trillionth of a unit of
// one wall's line near the arena's reach (less than a double step there)
// are convex too, exactly, and a line leaving the needle their flip made
// through its long side found no point to cross it at that left the faces
// round it any area. Such a flip is not taken (the line crosses the edge
// instead, as where the quadrilateral is not convex); the room asked is
// well beyond the few double steps by which a crossing's rounding misses.
const double kFlipRoom = 4096;
bool se_FlipHolds(const eDCoord &K, const eDCoord &A, const eDCoord &F, const eDCoord &B)
{
    if (se_Orientation(F, B, K) <= 0 || se_Orientation(A, F, K) <= 0 || se_Orientation(K, A, B) <= 0 ||
        se_Orientation(B, A, F) <= 0)
        return false;
    double scale = std::max({std::fabs(K.x), std::fabs(K.y), std::fabs(A.x), std::fabs(A.y), std::fabs(F.x),
                             std::fabs(F.y), std::fabs(B.x), std::fabs(B.y)});
    double room = kFlipRoom * DBL_EPSILON * scale;
    // a corner's distance from the opposite side is twice the area over
    // that side's length: the least is over the longest side
    auto roomy = [room](const eDCoord &p, const eDCoord &q, const eDCoord &r) {
        double longest2 = std::max({(q - p).NormSquared(), (r - q).NormSquared(), (p - r).NormSquared()});
        double area2 = (q - p).Cross(r - p);
        return area2 * area2 > room * room * longest2;
    };
    return roomy(F, B, K) && roomy(A, F, K);
}

// How close to an end of an edge, as a share of the edge, a crossing X may
// lie: a share of 1e-5, so that the faces beside it are not too thin to
// hold it, but no farther from the end than a thousandth of a unit (or
// eight of the grid's steps, where those are coarser). On an edge a
// hundred thousand units long (the edges round a scene near the arena's
// reach) the share alone would move the crossing, and the wall with it, by
// a unit.
double se_EndMargin(double ab2, const eDCoord &X)
{
    const double share = 1e-5, steps = 8 * se_gridStep;
    double most = std::max(1e-3, steps * std::max(std::fabs(X.x), std::fabs(X.y)));
    return share * share * ab2 > most * most ? most / std::sqrt(ab2) : share;
}

// where p lies along a->b: 0 at a, 1 at b, held within the two
double se_Along(const eDCoord &a, const eDCoord &b, const eDCoord &p)
{
    eDCoord v = b - a;
    double v2 = v.NormSquared();
    double r = v2 > 0 ? ((p - a) * v) / v2 : 0;
    return r > 1 ? 1 : (r > 0 ? r : 0);
}

// Where the line K->T crosses the edge o. The line leaves K's face through
// o, so it crosses o's line between K and T; a careless intersection that
// says otherwise is ill-conditioned (a line at a small angle to o crosses
// it anywhere in double arithmetic) and would lay the wall on past its ends:
// the crossing is then computed again in double precision and held between
// K and T.
eDCoord se_Crossing(const eDCoord &K, const eDCoord &T, eHalfEdge *line, eHalfEdge *o)
{
    eDCoord X = o->IntersectWithCareless(line);
    eDCoord u = T - K;
    double u2 = u.NormSquared();
    double along = u2 > 0 ? ((X - K) * u) / u2 : 0;
    if (along >= 0 && along <= 1)
        return X;
    eDCoord A = *o->Point(), B = *o->EndPoint();
    double ux = u.x, uy = u.y;
    double vx = double(B.x) - A.x, vy = double(B.y) - A.y;
    double den = ux * vy - uy * vx;
    double s = along > 1 ? 1 : 0;
    if (den != 0)
    {
        s = ((double(A.x) - K.x) * vy - (double(A.y) - K.y) * vx) / den;
        s = s > 1 ? 1 : (s > 0 ? s : 0);
    }
    return eDCoord(double(K.x + ux * s), double(K.y + uy * s));
}
} // namespace

eGrid::LineDrawer::LineDrawer(eGrid *grid, ePoint *start, const eDCoord &from, const eDCoord &target, eWall *wall,
                              bool flipAllowed)
    : grid_(grid), S0_(from), T_(target), flipAllowed_(flipAllowed), K_(start), keepWall_(wall),
      drawing_(new eTempEdge(*start, target, wall)), drawEdge_(drawing_->Edge(0)),
      outerDrawingFrom_(se_drawingFrom)
{
    // a wall drawn again (a piece copied back into the grid) keeps the
    // line it was first laid along
    if (wall && !wall->HasLaidLine())
        wall->SetLaidLine(S0_, T_);
}

ePoint *eGrid::DrawLine(ePoint *start, const eDCoord &T, eWall *wall, bool flipAllowed, const eDCoord *laidFrom)
{
    // 1.
    se_AddSimplificationBudget(2);
    if (!start)
        return nullptr;
    return LineDrawer(this, start, laidFrom ? *laidFrom : eDCoord(*start), T, wall, flipAllowed).Run();
}

ePoint *eGrid::LineDrawer::Run()
{
    // 2.
    if (!std::isfinite(T_.x) || !std::isfinite(T_.y))
        return Finish(K_);
    grid_->Range(T_.NormSquared());
    budget_ = se_drawLineTimeout;

    // 3.
    for (;;)
    {
        Pass pass = CheckProgress();
        if (pass == ePASS_ONWARD && searching_)
            pass = FindCurrentEdge();
        if (pass == ePASS_ONWARD)
            pass = ReadCurrentFace();
        if (pass == ePASS_ONWARD)
            pass = EndsInFace() ? EndInFace() : LeaveFace();
        if (pass == ePASS_ONWARD)
            pass = CountPass();
        if (pass == ePASS_ENDED)
            return Finish(end_);
    }
}

ePoint *eGrid::LineDrawer::Finish(ePoint *result)
{
    tJUST_CONTROLLED_PTR<ePoint> keepResult(result);
    se_drawingFrom = outerDrawingFrom_;
    // a drawing inside another leaves the points alone: the outer one's
    // steps have read them
    if (!outerDrawingFrom_ && !grid_->suspects_.empty())
        UnfoldLeftFaces();
    grid_->Remember(result);
    if (drawing_->GetRefcount() != 1)
        st_Breakpoint();
    drawing_ = nullptr;
    return result;
}

eGrid::LineDrawer::Pass eGrid::LineDrawer::CheckProgress()
{
    se_drawingFrom = K_;
    d_ = T_ - *K_;
    d2_ = d_.NormSquared();
    // a line of no length (or one that reached its target through a merge)
    // ends where it is: no face round K holds the direction of no line
    if (d2_ == 0)
        return End(K_);
    if (lastK_ && d2_ > lastD2_ && K_.GetPointer() != lastK_)
        budget_ -= 100;
    lastD2_ = d2_;
    lastK_ = K_;
    if (budget_ < 0)
        return GiveUp();
    return ePASS_ONWARD;
}

eGrid::LineDrawer::Pass eGrid::LineDrawer::FindCurrentEdge()
{
    eHalfEdge *found = nullptr, *fallback = nullptr;
    bool foundAlong = false, fallbackAlong = false;
    eFace *seen = nullptr;
    eHalfEdge *first = K_->edge;
    eHalfEdge *run = first;
    // Every face round K turns the right way (decided exactly), so their
    // sectors at K cover the turn once and the exact tests below find the
    // one that holds d. A face that does not (a fold the drawing left while
    // it runs, opened when it ends) can leave d in no sector: K is then
    // inserted again below.
    for (int guard = 0; run && guard < 100000; ++guard)
    {
        if (run->face && run->next && run->next->next)
        {
            seen = run->face;
            const ePoint &A = *run->EndPoint(), &B = *run->next->EndPoint();
            if (se_CCWOrAlong(*K_, A, T_) && se_CCWOrAlong(*K_, T_, B))
            {
                bool alongB = se_RunsAlong(*K_, B, T_);
                bool regular = se_Orientation(*K_, A, B) > 0 && !se_RunsAlong(*K_, A, T_);
                if (regular)
                {
                    found = run;
                    foundAlong = alongB;
                    break;
                }
                if (!fallback)
                {
                    fallback = run;
                    fallbackAlong = alongB;
                }
            }
        }
        if (!run->next || !run->next->next || !run->next->next->other)
            break;
        run = run->next->next->other;
        if (run == first)
            break;
    }
    if (!found)
    {
        found = fallback;
        foundAlong = fallbackAlong;
    }
    if (!found)
    {
        // insert K's position again and look from the point that gives
        if (++searchFailures_ >= 3)
            return GiveUp();
        ePoint *again = grid_->Insert(*K_, seen);
        // (a point K merges with lies within the merge distance of K,
        // which may take the line off its line as laid by that much again)
        if (!again || (again != K_ && !MayPassThrough(*again)))
            return GiveUp();
        K_ = again;
        return ePASS_AGAIN;
    }
    e_ = found;
    along_ = foundAlong ? eALONG_YES : eALONG_NO;
    searching_ = false;
    return ePASS_ONWARD;
}

eGrid::LineDrawer::Pass eGrid::LineDrawer::ReadCurrentFace()
{
    o_ = e_->next;
    aR_ = o_ ? o_->next.GetPointer() : nullptr;
    if (!o_ || !aR_ || !e_->face)
    {
        // the current edge lost its face: look again
        searching_ = true;
        if (++searchFailures_ >= 3)
            return GiveUp();
        return ePASS_AGAIN;
    }
    if (e_->point != K_)
        tERR_ERROR_INT("currentEdge not correct!");
    A_ = o_->point;
    B_ = aR_->point;
    if (along_ == eALONG_OPEN)
        along_ = se_RunsAlong(*K_, *B_, T_) ? eALONG_YES : eALONG_NO;
    return ePASS_ONWARD;
}

// T lies on K's side of o. A folded face (waiting to be opened at the
// drawing's end) holds nothing: its sides face the wrong way, and a target far beyond it
// would seem to lie inside. The line then leaves it through o like any
// other face.
bool eGrid::LineDrawer::EndsInFace() const
{
    return se_Orientation(*A_, *B_, T_) > 0 && e_->face->Orientation() >= 0;
}

eGrid::LineDrawer::Pass eGrid::LineDrawer::EndInFace()
{
    if (T_ == *K_)
        return End(K_);
    if (T_ == *A_)
    {
        PlaceWall(e_);
        return End(A_);
    }
    if (T_ == *B_)
    {
        PlaceWall(aR_->other);
        return End(B_);
    }
    if (along_ == eALONG_YES)
    {
        // T lies beyond B, whatever the side test of a thin face said
        if ((*B_ - *K_) * d_ < d2_)
            return GoAlongTo(aR_->other, B_);
        return SplitEdgeAtTarget(aR_);
    }
    // T on K->A, decided exactly: a face a crossing chose reads only B's
    // side, and a target inserted inside would leave the face (K, A, T)
    // flat; that edge is split there
    if (se_RunsAlong(*K_, *A_, T_) && e_->other && e_->other->face)
        return SplitEdgeAtTarget(e_->other);
    Pass pass;
    if (FollowCollinearEdge(pass))
        return pass;
    if (TargetOnOpposite() && !SplitFolds(T_))
        return SplitOppositeAtTarget();
    return InsertTargetInFace();
}

// the line runs along the edge K->P past P: the wall's piece up to P goes on
// that edge and the walk goes on from P
eGrid::LineDrawer::Pass eGrid::LineDrawer::GoAlongTo(eHalfEdge *edge, ePoint *P)
{
    tJUST_CONTROLLED_PTR<ePoint> keep(P);
    if (eWall *w = drawEdge_->GetWall())
    {
        tJUST_CONTROLLED_PTR<eWall> keepW(w);
        eWall *piece = nullptr, *rest = nullptr;
        se_SplitWall(w, se_Along(*K_, T_, *P), piece, rest);
        tJUST_CONTROLLED_PTR<eWall> keepPiece(piece), keepRest(rest);
        if (piece)
            edge->SetWall(piece);
        drawing_->SetWall(rest);
        drawEdge_->point = P;
    }
    K_ = P;
    searching_ = true;
    return ePASS_ONWARD;
}

// the target lies on the edge K->P, the twin of PK: split that edge at the
// target. PK's face (P, K, Q) is the near face, K->P's face the far one.
eGrid::LineDrawer::Pass eGrid::LineDrawer::SplitEdgeAtTarget(eHalfEdge *PKin)
{
    tJUST_CONTROLLED_PTR<eHalfEdge> PK = PKin;
    tJUST_CONTROLLED_PTR<eHalfEdge> KP = PK->other;
    tJUST_CONTROLLED_PTR<eHalfEdge> KQ = PK->next, QP = PK->next->next;
    tJUST_CONTROLLED_PTR<ePoint> Q = KQ->EndPoint();
    tJUST_CONTROLLED_PTR<ePoint> G = se_Across(KP);
    if (!G)
        return End(K_);
    if (T_ == *G)
    {
        PlaceWall(KP->next->next->other);
        return End(G);
    }
    if (!PK->Splittable())
        return End(K_);

    tJUST_CONTROLLED_PTR<eHalfEdge> PG = KP->next, GK = KP->next->next;
    // The target lies on K->P exactly, or within the grid's step where the
    // line follows an edge along it: a target off the edge by a step can
    // fold one of the four faces (where that face is thinner still); it
    // then goes inside the face on its side instead. So it does where, off
    // the edge (a line follows an edge within the merge cap), it would bend
    // K->P's walls farther from their lines than the edge's ends lie or the
    // crossed bend reach allows: with the edge bent by a merge at K already
    // and the target the merge cap beside it, a wall was bent 0.0075 off its
    // line, and a crossing placed on that edge later seen beyond a hundredth.
    ePoint *P = KP->EndPoint();
    auto holds = [&](const eDCoord &S) {
        return se_Orientation(S, *G, *K_) > 0 && se_Orientation(S, *P, *G) > 0 && se_Orientation(S, *Q, *P) > 0 &&
               se_Orientation(S, *K_, *Q) > 0 &&
               (se_Orientation(*K_, *P, S) == 0 || se_KeepsWallsAsNear(KP, S, CrossedBendReach(S)));
    };
    eDCoord at = T_;
    if (!holds(at))
    {
        // Where walls nearly coincide, the faces beside K->P are slivers
        // and the target lies beyond them; leaving through them crosses
        // edge after edge of the stack before the target, each crossing a
        // point. The line ends on K->P instead, at the target's foot on it,
        // where that lies within the merge reach of the target (as a
        // target merges with a point) and the four faces hold it (decided
        // exactly): K->P's walls keep their line, the new wall's end moves
        // by no more than a merge.
        eDCoord kp = *P - *K_;
        double kp2 = kp.NormSquared();
        double t = kp2 > 0 ? ((T_ - *K_) * kp) / kp2 : -1;
        eDCoord foot = *K_ + kp * t;
        double reach = MergeReach(T_);
        if (t > 0 && t < 1 && (foot - T_).NormSquared() <= reach * reach && holds(foot))
            at = foot;
    }
    if (!holds(at))
    {
        // (or on that face's far edge, exactly: a walled line the target
        // ends on; that edge is split there)
        for (eHalfEdge *side : {KQ.GetPointer(), KP.GetPointer()})
        {
            eHalfEdge *n = side->next, *nn = n ? n->next.GetPointer() : nullptr;
            if (!side->face || !nn || se_Orientation(*K_, *n->point, T_) <= 0 ||
                se_Orientation(*nn->point, *K_, T_) <= 0)
                continue;
            int onFar = se_Orientation(*n->point, *nn->point, T_);
            e_ = side;
            o_ = n;
            aR_ = nn;
            A_ = o_->point;
            B_ = aR_->point;
            // (or beyond it, where that face is thinner than the target's
            // distance from K->P: the line leaves the face through it; not
            // again from inside that crossing, which can come back here
            // through the ways round K without having moved)
            if (onFar < 0 && leavingBeyond_)
                continue;
            if (onFar < 0)
            {
                along_ = eALONG_NO;
                leavingBeyond_ = true;
                Pass pass = LeaveFace(false);
                leavingBeyond_ = false;
                return pass;
            }
            if (onFar > 0)
                return InsertTargetInFace();
            if (o_->other && o_->other->face && se_Across(o_->other) && !SplitFolds(T_))
                return SplitOppositeAtTarget();
        }
        // or, a rounding from a corner of these faces, the line ends on
        // that corner
        eHalfEdge *nearest = nullptr;
        double best = 0;
        for (eHalfEdge *toCorner : {KP.GetPointer(), KQ.GetPointer(), GK->other.GetPointer()})
        {
            if (!toCorner)
                continue;
            double bound = se_PassingBound(*toCorner->EndPoint());
            double d2 = (*toCorner->EndPoint() - T_).NormSquared();
            if (d2 <= bound * bound && (!nearest || d2 < best))
            {
                nearest = toCorner;
                best = d2;
            }
        }
        if (nearest)
        {
            PlaceWall(nearest);
            return End(nearest->EndPoint());
        }
    }
    tJUST_CONTROLLED_PTR<ePoint> S = new ePoint(at);
    tJUST_CONTROLLED_PTR<eFace> near = grid_->ZombifyFace(PK->face);
    tJUST_CONTROLLED_PTR<eFace> far = grid_->ZombifyFace(KP->face);
    eHalfEdge *first = nullptr, *second = nullptr;
    PK->Split(first, second, S);
    tJUST_CONTROLLED_PTR<eHalfEdge> PS = first, SK = second;
    grid_->KillEdge(PK);
    tJUST_CONTROLLED_PTR<eHalfEdge> SG = new eHalfEdge(S, G);
    tJUST_CONTROLLED_PTR<eHalfEdge> SQ = new eHalfEdge(S, Q);
    PlaceWall(SK->other);
    grid_->AddFaceAll(new eFace(SG, GK, SK->other, far));
    grid_->AddFaceAll(new eFace(PS->other, PG, SG->other, far));
    grid_->AddFaceAll(new eFace(SQ, QP, PS, near));
    grid_->AddFaceAll(new eFace(SK, KQ, SQ->other, near));
    return End(S);
}

// the target lies inside the face: a new point there, joined to the corners
eGrid::LineDrawer::Pass eGrid::LineDrawer::InsertTargetInFace()
{
    tJUST_CONTROLLED_PTR<ePoint> P = new ePoint(T_);
    tJUST_CONTROLLED_PTR<eFace> old = grid_->ZombifyFace(e_->face);
    tJUST_CONTROLLED_PTR<eHalfEdge> KP = new eHalfEdge(K_, P);
    tJUST_CONTROLLED_PTR<eHalfEdge> AP = new eHalfEdge(A_, P);
    tJUST_CONTROLLED_PTR<eHalfEdge> BP = new eHalfEdge(B_, P);
    PlaceWall(KP);
    grid_->AddFaceAll(new eFace(aR_, KP, BP->other, old));
    grid_->AddFaceAll(new eFace(AP, KP->other, e_, old));
    grid_->AddFaceAll(new eFace(AP->other, o_, BP, old));
    return End(P);
}

eGrid::LineDrawer::Pass eGrid::LineDrawer::LeaveFace(bool follow)
{
    if (T_ == *K_)
        return End(K_);
    if (T_ == *B_)
    {
        PlaceWall(aR_->other);
        return End(B_);
    }
    if (T_ == *A_)
    {
        PlaceWall(e_);
        return End(A_);
    }
    // T lies on K->B short of B, whatever the side test said: in a face
    // that is flat or nearly so, it has no say, and crossing o would lay
    // the wall on past T
    if (along_ == eALONG_YES && (*B_ - *K_) * d_ > d2_)
        return SplitEdgeAtTarget(aR_);
    if ((!o_->other || !o_->other->face) && !CrossOuterBoundary())
        return End(K_);
    // T lies on o exactly (a walled line the line ends on: a rim, or walls
    // laid along it): o is split at T itself. The crossing, computed, would
    // round off o's line and leave a needle between the two that the next
    // wall along or onto that line folds.
    if (TargetOnOppositeExactly() && !SplitFolds(T_))
        return SplitOppositeAtTarget();

    oTwin_ = o_->other;
    F_ = se_Across(oTwin_);
    if (!F_)
        return End(K_);
    // (F merges with K only where the line may pass through F, and only
    // where F lies nearer the target: two points within a merge of each
    // other on either side of o, with the target on o, would otherwise
    // hand the line to and fro between them)
    bool FisK = *F_ == *K_ && MayPassThrough(*F_) && (T_ - *F_).NormSquared() < d2_;
    bool flippable = flipAllowed_ && !o_->GetWall() && !oTwin_->GetWall();
    if (flippable && !FisK && se_FlipHolds(*K_, *A_, *F_, *B_))
        return FlipCrossedEdge();
    // Merging is no licence to leave a gap: K and F lie up to the merge
    // reach apart, and a wall that went on from F alone would leave an
    // opening between them that a move along the line could pass through.
    // The wall goes on from K to F on an edge of its own, made by flipping
    // o where both faces that leaves turn the right way (decided exactly);
    // else the line crosses o like any other, and the crossing may take F.
    if (FisK && flippable && se_Orientation(*F_, *B_, *K_) > 0 && se_Orientation(*A_, *F_, *K_) > 0)
    {
        tJUST_CONTROLLED_PTR<ePoint> F = F_;
        tJUST_CONTROLLED_PTR<eHalfEdge> KF = FlipEdge(o_);
        if (--budget_ < 0)
            return GiveUp();
        return GoAlongTo(KF, F);
    }
    Pass pass;
    if (follow && FollowCollinearEdge(pass))
        return pass;
    return CrossEdge();
}

// K->P and the line K->T run along one line within the grid's step of the
// coordinates, P lying ahead of K
bool eGrid::LineDrawer::Collinear(const eDCoord &P) const
{
    eDCoord kp = P - *K_;
    double kp2 = kp.NormSquared();
    if (!(kp * d_ > 0))
        return false;
    double scale = std::max({std::fabs(K_->x), std::fabs(K_->y), std::fabs(T_.x), std::fabs(T_.y), std::fabs(P.x),
                            std::fabs(P.y)});
    double tol = std::min(kCollinearShare * scale, se_mergeMost);
    // the rest of the line must be long enough to have a direction
    if (!(d2_ > kCollinearMinLength * kCollinearMinLength * tol * tol))
        return false;
    // and P must lie ahead more than beside: a point within the tolerance
    // of K but off to the side is on the line by distance alone, and two
    // such points would send the line to and fro between them
    double off = d_.Cross(kp), ahead = kp * d_;
    return off * off <= tol * tol * std::max(kp2, d2_) && ahead > std::fabs(off) &&
           OnLaidLine(P, se_FollowReachAt(scale));
}

// How far from the line as laid a point may lie for the line to go through
// it in place of a crossing or a target it merges with: two merge steps of
// the coordinates' size, capped as merging is
double eGrid::LineDrawer::MergeReach(const eDCoord &P) const
{
    double scale = std::max({std::fabs(P.x), std::fabs(P.y), std::fabs(T_.x), std::fabs(T_.y)});
    return std::min(kCollinearShare * scale, se_mergeMost);
}

// P lies within the given distance of the line as laid. Each decision to
// go through a point off the line K->T is held to this fixed line, not to
// the line from K, which itself may lie off it by an earlier such decision:
// measured from K, the bends would add up along a line that passes many
// points within the reach.
bool eGrid::LineDrawer::OnLaidLine(const eDCoord &P, double within) const
{
    return se_DistanceFromLine(S0_, T_, P) <= within;
}

// T lies on o within the grid's step of the coordinates, between its ends, and
// o has a face beyond it
bool eGrid::LineDrawer::TargetOnOpposite() const
{
    if (!o_->other || !o_->other->face || !se_Across(o_->other))
        return false;
    eDCoord ab = *B_ - *A_, at = T_ - *A_;
    double ab2 = ab.NormSquared();
    double along = at * ab;
    if (!(along > 0 && along < ab2))
        return false;
    double scale = std::max({std::fabs(A_->x), std::fabs(A_->y), std::fabs(B_->x), std::fabs(B_->y), std::fabs(T_.x),
                            std::fabs(T_.y)});
    double tol = std::min(kOnEdgeShare * scale, se_mergeMost);
    if (!(ab2 > kCollinearMinLength * kCollinearMinLength * tol * tol))
        return false;
    double off = ab.Cross(at);
    return off * off <= tol * tol * ab2 && se_KeepsWallsNear(o_, T_, MergeReach(T_));
}

// T lies on o exactly, between its ends, and o has a face beyond it
bool eGrid::LineDrawer::TargetOnOppositeExactly() const
{
    if (!o_->other || !o_->other->face || !se_Across(o_->other) || se_Orientation(*A_, *B_, T_) != 0)
        return false;
    double along = (T_ - *A_) * (*B_ - *A_);
    return along > 0 && along < (*B_ - *A_).NormSquared();
}

// Whether splitting o at X (with K's face and the far face) would leave a
// face that does not turn the right way, decided exactly. X not strictly
// inside the quadrilateral K, A, F, B lies within roundings of an end of o
// or of K, where the faces are too thin to hold it.
bool eGrid::LineDrawer::SplitFolds(const eDCoord &X) const
{
    ePoint *F = o_->other ? se_Across(o_->other) : nullptr;
    if (!F)
        return false;
    if (se_Orientation(*K_, *A_, X) <= 0 || se_Orientation(*A_, *F, X) <= 0)
        return true;
    return se_Orientation(*B_, *K_, X) <= 0 || se_Orientation(*F, *B_, X) <= 0;
}

// Where K (or F) lies within roundings of o, no point on o holds the four
// faces round the crossing. One on the line a little past o or short of it
// may: o's wall then bends there, and the line's own wall stays on its
// line. Each new face turns the right way on a stretch of the line (the
// faces are (K, A, X), (A, F, X), (B, K, X) and (F, B, X)); the point taken
// is the nearest to the crossing, of those halfway and nearer towards the
// middle of the stretch, that the exact test passes, that lies within the
// passing bound of o and that takes none of o's walls farther from the line
// it was laid along than that bound or than o's ends already lie: bends so
// held to the laid lines do not add up.
bool eGrid::LineDrawer::ShiftAlongLine(eDCoord &X) const
{
    ePoint *F = o_->other ? se_Across(o_->other) : nullptr;
    if (!F || !(d2_ > 0))
        return false;
    double lo = 0, hi = 1;
    auto clip = [&](const eDCoord &P, const eDCoord &Q) {
        // (P, Q, K + t d) turns the right way where c0 + t c1 > 0
        eDCoord pq = Q - P;
        double c0 = pq.Cross(*K_ - P), c1 = pq.Cross(d_);
        if (c1 > 0)
            lo = std::max(lo, -c0 / c1);
        else if (c1 < 0)
            hi = std::min(hi, -c0 / c1);
        else if (!(c0 > 0))
            hi = -1;
    };
    clip(*K_, *A_);
    clip(*A_, *F);
    clip(*B_, *K_);
    clip(*F, *B_);
    double bound = se_PassingBound(X);
    auto take = [&](const eDCoord &Y) {
        if ((Y.x == X.x && Y.y == X.y) || !se_KeepsWallsAsNear(o_, Y, bound) || SplitFolds(Y))
            return false;
        X = Y;
        return true;
    };
    double tc = (X - *K_) * d_ / d2_, mid = (lo + hi) / 2;
    if (hi > lo)
        for (int j = 52; j >= 0; --j)
            if (take(*K_ + d_ * (tc + (mid - tc) * std::ldexp(1.0, -j))))
                return true;
    // where the stretch is too short for the estimate in doubles, steps
    // of growing length either way along the line
    eDCoord u = d_ * (1 / std::sqrt(d2_));
    double scale = std::max({std::fabs(X.x), std::fabs(X.y), 1.0});
    for (double h = 4 * DBL_EPSILON * scale; h <= bound; h *= 2)
        for (double sign : {1.0, -1.0})
        {
            eDCoord Y = X + u * (sign * h);
            double along = (Y - *K_) * d_;
            if (along > 0 && along < d2_ && take(Y))
                return true;
        }
    return false;
}

// A target on o within a rounding: inside K's face, a new point there would
// leave a sliver face beside o that folds at the next rounding (walls laid
// on one line end on each other this way). o is split at the target
// instead, as where a line crosses it.
eGrid::LineDrawer::Pass eGrid::LineDrawer::SplitOppositeAtTarget()
{
    oTwin_ = o_->other;
    F_ = se_Across(oTwin_);
    tJUST_CONTROLLED_PTR<ePoint> X = new ePoint(T_);
    tJUST_CONTROLLED_PTR<eHalfEdge> KX = new eHalfEdge(K_, X);
    PlaceWall(KX);
    return SplitCrossedEdge(X, KX);
}

// Walls laid on one line meet the line again at points that lie on it
// only within a rounding, and the faces between such points are slivers in
// which a crossing's place is anybody's guess: the crossing may come out
// behind K, and the wall with it. Where an edge of K's face runs along the
// line, the line follows that edge instead: up to its end when the end
// comes first, else the edge is split at the target.
bool eGrid::LineDrawer::FollowCollinearEdge(Pass &pass)
{
    if (Collinear(*B_))
    {
        pass = (*B_ - *K_) * d_ < d2_ ? GoAlongTo(aR_->other, B_) : SplitEdgeAtTarget(aR_);
        return true;
    }
    if (Collinear(*A_) && e_->other && e_->other->face)
    {
        pass = (*A_ - *K_) * d_ < d2_ ? GoAlongTo(e_, A_) : SplitEdgeAtTarget(e_->other);
        return true;
    }
    return false;
}

// Between points of a shared line the faces round K are slivers, and
// where they have folded (their corners carry walls; they are opened at
// the drawing's end) the sector that holds the line's direction is anybody's guess: the
// face found may have its far edge end behind K. Searching again finds the
// same face; an edge from K that runs along the line is taken instead: the
// line follows it to its end, or splits it at the target. False when K has
// no such edge.
bool eGrid::LineDrawer::FollowCollinearEdgeAroundK(Pass &pass)
{
    eHalfEdge *best = nullptr;
    double bestAlong = 0;
    se_ForEdgesAround(K_, [&](eHalfEdge *run) {
        ePoint *P = run->EndPoint();
        if (P && run->Face() && run->Other() && run->Other()->Face() && Collinear(*P))
        {
            double along = (*P - *K_) * d_;
            if (!best || along < bestAlong)
            {
                best = run;
                bestAlong = along;
            }
        }
        return true;
    });
    if (!best)
        return false;
    tJUST_CONTROLLED_PTR<ePoint> P = best->EndPoint();
    searching_ = true;
    if (T_ == *P)
    {
        PlaceWall(best);
        pass = End(P);
    }
    else if (bestAlong < d2_)
    {
        GoAlongTo(best, P);
        pass = --budget_ < 0 ? GiveUp() : ePASS_AGAIN;
    }
    else
        pass = SplitEdgeAtTarget(best->Other());
    return true;
}

// The same folded faces, with no edge from K along the line: the line
// leaves K instead through the face whose far edge it crosses nearest ahead
// of K, between that edge's ends (kept the margin away from them, as the
// crossing will be) and with a face beyond. Where the line passes an end of
// such an edge instead, within a hair of it (it runs beside walls a
// thousandth away, whose points it passes), it goes through that end.
// False when no face round K offers either.
bool eGrid::LineDrawer::CrossAheadAroundK(Pass &pass)
{
    eHalfEdge *best = nullptr, *bestAlong = nullptr;
    double bestAhead = 0;
    double dx = d_.x, dy = d_.y, dn = std::sqrt(dx * dx + dy * dy);
    se_ForEdgesAround(K_, [&](eHalfEdge *run) {
        eHalfEdge *far = run->Next();
        if (run == e_ || !run->Face() || !far || !far->Next() || !far->Other() || !far->Other()->Face())
            return true;
        const ePoint *a = far->Point(), *b = far->EndPoint();
        // K + s d = a + t (b - a)
        double vx = double(b->x) - a->x, vy = double(b->y) - a->y;
        double ax = double(a->x) - K_->x, ay = double(a->y) - K_->y;
        double den = dx * vy - dy * vx;
        if (den == 0 || !(dn > 0))
            return true;
        double s = (ax * vy - ay * vx) / den, t = (ax * dy - ay * dx) / den;
        if (!(s > 0) || (best && s >= bestAhead))
            return true;
        eDCoord X(double(K_->x + dx * s), double(K_->y + dy * s));
        double margin = se_EndMargin(double(vx * vx + vy * vy), X);
        if (t > margin && t < 1 - margin)
        {
            best = run;
            bestAlong = nullptr;
            bestAhead = s;
            return true;
        }
        // the end the line passes, and the edge from K to it
        bool atA = t < 0.5;
        const ePoint *P = atA ? a : b;
        eHalfEdge *toP = atA ? run : far->Next()->Other();
        double px = double(P->x) - K_->x, py = double(P->y) - K_->y;
        double off = std::fabs(dx * py - dy * px) / dn;
        if (toP && toP->Face() && toP->Other() && toP->Other()->Face() && px * dx + py * dy > 0 &&
            off <= se_PassingBound(*P) && MayBendThrough(*P))
        {
            best = run;
            bestAlong = toP;
            bestAhead = s;
        }
        return true;
    });
    if (!best)
        return false;
    if (bestAlong)
    {
        tJUST_CONTROLLED_PTR<ePoint> P = bestAlong->EndPoint();
        searching_ = true;
        if (T_ == *P)
        {
            PlaceWall(bestAlong);
            pass = End(P);
            return true;
        }
        if (!((*P - *K_) * d_ < d2_))
        {
            // the line ends short of P, beside the edge to it
            pass = SplitEdgeAtTarget(bestAlong->Other());
            return true;
        }
        GoAlongTo(bestAlong, P);
    }
    else
    {
        e_ = best;
        along_ = eALONG_OPEN;
    }
    pass = --budget_ < 0 ? GiveUp() : ePASS_AGAIN;
    return true;
}

// o lies on the outer boundary: true when the grid grew past it, so that
// the line crosses it
bool eGrid::LineDrawer::CrossOuterBoundary()
{
    st_Breakpoint();
    eWall *blocking = o_->GetWall() ? o_->GetWall() : (o_->other ? o_->other->GetWall() : nullptr);
    bool grown = false;
    if (blocking && !blocking->Splittable() && o_->other)
    {
        grid_->Grow();
        grown = o_->other->face;
    }
    if (!grown)
        if (eWall *w = drawEdge_->GetWall())
            w->SplitByActive(o_->other ? blocking : nullptr);
    return grown;
}

// o becomes K->F; K stays and the walk goes on without a new search
// The edge o = A->B between the faces (K, A, B) and (B, A, F) becomes
// K->F, which is returned
tJUST_CONTROLLED_PTR<eHalfEdge> eGrid::LineDrawer::FlipEdge(eHalfEdge *oIn)
{
    tJUST_CONTROLLED_PTR<eHalfEdge> o = oIn, twin = o->other, BK = o->next, KA = o->next->next;
    tJUST_CONTROLLED_PTR<eHalfEdge> AF = twin->next, FB = twin->next->next;
    tJUST_CONTROLLED_PTR<eFace> near = grid_->ZombifyFace(o->face);
    tJUST_CONTROLLED_PTR<eFace> far = grid_->ZombifyFace(twin->face);
    grid_->KillEdge(o);
    tJUST_CONTROLLED_PTR<eHalfEdge> KF = new eHalfEdge(KA->point, FB->point);
    grid_->AddFaceAll(new eFace(FB, BK, KF, near, far));
    grid_->AddFaceAll(new eFace(AF, KF->other, KA, near, far));
    return KF;
}

eGrid::LineDrawer::Pass eGrid::LineDrawer::FlipCrossedEdge()
{
    tJUST_CONTROLLED_PTR<eHalfEdge> KF = FlipEdge(o_);
    if ((*F_ - *K_).Cross(d_) > 0)
    {
        e_ = KF;
        along_ = eALONG_OPEN;
    }
    else
        along_ = se_RunsAlong(*K_, *F_, T_) ? eALONG_YES : eALONG_NO;
    if (--budget_ < 0)
        return GiveUp();
    return ePASS_AGAIN;
}

// the line crosses o at a new point X: the wall's piece up to X is placed
// and the walk goes on from X (or from the end of o that X coincides with)
eGrid::LineDrawer::Pass eGrid::LineDrawer::CrossEdge()
{
    eDCoord Xc;
    tJUST_CONTROLLED_PTR<eHalfEdge> KX;
    tJUST_CONTROLLED_PTR<ePoint> X;
    eDCoord ab = *B_ - *A_;
    double ab2 = ab.NormSquared();
    double r, margin;
    {
        tJUST_CONTROLLED_PTR<eHalfEdge> probe = new eHalfEdge(K_, new ePoint(T_));
        Xc = se_Crossing(*K_, T_, probe, o_);
        r = ab2 > 0 ? ((Xc - *A_) * ab) / ab2 : 0.5;
        // In a folded face the crossing can come out at an end of o that
        // lies behind K, and the wall would be laid back from K: an edge
        // from K along the line takes it instead, or else the face round K
        // that the line leaves ahead of K, where there is one.
        margin = se_EndMargin(ab2, Xc);
        const ePoint *end = r >= 1 - margin ? B_.GetPointer() : (r <= margin ? A_.GetPointer() : nullptr);
        // So it can come out well past an end ahead of K: the line would
        // go through that end, a unit and more beside its own line.
        bool astray = end && (!((*end - *K_) * d_ > 0) ||
                              (r < 0 ? -r : r - 1) * std::sqrt(ab2) > se_PassingBound(*end));
        Pass along;
        if (astray &&
            (FollowCollinearEdgeAroundK(along) || CrossAheadAroundK(along)))
        {
            probe->Unlink();
            return along;
        }
        X = new ePoint(Xc);
        eHalfEdge *first = nullptr, *second = nullptr;
        probe->Split(first, second, X);
        KX = first;
        tJUST_CONTROLLED_PTR<eHalfEdge> rest = second;
        rest->Unlink();
        probe->Unlink();
    }

    if (eWall *w = drawEdge_->GetWall())
    {
        tJUST_CONTROLLED_PTR<eWall> keepW(w);
        if (o_->GetWall())
            w->SplitByActive(o_->GetWall());
        if (oTwin_->GetWall())
            w->SplitByActive(oTwin_->GetWall());
        double r2 = se_Along(*K_, T_, Xc);
        eWall *piece = nullptr, *rest = nullptr;
        se_SplitWall(w, r2, piece, rest);
        tJUST_CONTROLLED_PTR<eWall> keepPiece(piece), keepRest(rest);
        if (piece)
            KX->SetWall(piece);
        drawing_->SetWall(rest);
        drawEdge_->point = X;
    }

    // X goes on o, held a little away from its ends at first: a point
    // closer to an end can leave a sliver face there that folds at the next
    // rounding. A crossing at or beyond an end goes through that end,
    // unless the edge from K to that end carries a wall (the piece would be
    // laid over it); X then stays beside the end.
    double rc = r < margin ? margin : (r > 1 - margin ? 1 - margin : r);
    if (!(rc == rc))
        rc = 0.5;
    X->x = A_->x + ab.x * rc;
    X->y = A_->y + ab.y * rc;
    // Held back from an end, though, X leaves the line by as much as the
    // margin along o: a wall a thousandth beside its line is crossed units
    // away by a move at a grazing angle. The crossing itself is kept
    // instead, where the four faces round it are sound (decided exactly)
    // and it is no end of o.
    // A crossing that rounds onto an end of o is that end: held back from
    // it, X would stand the margin off the line.
    eDCoord onO(A_->x + ab.x * r, A_->y + ab.y * r);
    bool atB = onO == *B_, atA = onO == *A_;
    if (rc != r && r > 0 && r < 1)
    {
        if (!atA && !atB && !SplitFolds(onO))
        {
            X->x = onO.x;
            X->y = onO.y;
            rc = r;
        }
    }
    // A line along an axis (as trails and rims mostly run) keeps its
    // coordinate exactly at a crossing it meets where it is: the rounding
    // goes along it, unless that would fold a face
    if (rc == r && (K_->x == T_.x || K_->y == T_.y))
    {
        eDCoord onLine(K_->x == T_.x ? T_.x : X->x, K_->y == T_.y ? T_.y : X->y);
        if (!SplitFolds(onLine))
        {
            X->x = onLine.x;
            X->y = onLine.y;
        }
    }
    bool splitFolds = SplitFolds(*X);
    if (splitFolds)
    {
        eDCoord Y = *X;
        if (ShiftAlongLine(Y))
        {
            X->x = Y.x;
            X->y = Y.y;
            splitFolds = false; // the shift holds the four faces, tested exactly
        }
    }
    // A split that would fold a face (X within roundings of an end of o
    // or of K, among faces too thin to hold it) goes through the end of o
    // nearer the crossing instead, where that end lies within the bend
    // reach of the line's piece from K to the target: ahead of K, or
    // behind it by no more than that reach where K itself lies within a
    // rounding of o, and past the target by no more than that where the
    // line is shorter than a rounding of o; the line comes back from there.
    // (Near the arena's reach the faces round a line along a shared wall
    // are thinner than a rounding for a merge's width about it: an end
    // within the passing bound alone may be none.)
    int folds = splitFolds ? (r >= 0.5 ? 2 : 1) : 0;
    if (folds)
    {
        const ePoint &E = folds == 2 ? *B_ : *A_;
        eDCoord ke = E - *K_;
        double along = d2_ > 0 ? (ke * d_) / d2_ : 0;
        along = along < 0 ? 0 : (along > 1 ? 1 : along);
        double bound = BendReach(E);
        bool back = ke * d_ <= 0;
        bool again = back && std::find(wentBackTo_.begin(), wentBackTo_.end(), &E) != wentBackTo_.end();
        if (!(d2_ > 0) || !((ke - d_ * along).NormSquared() <= bound * bound) || again || !MayBendThrough(E))
            folds = 0;
        else if (back)
            wentBackTo_.push_back(&E); // once a point, so that it cannot go to and fro
    }

    if (((*X == *B_ || atB) && MayPassThrough(*B_)) || (r >= 1 && !aR_->other->GetWall()) || folds == 2)
    {
        if (eWall *w = KX->GetWall())
            aR_->other->SetWall(w);
        grid_->KillEdge(KX);
        K_ = B_;
        searching_ = true;
        return ePASS_ONWARD;
    }
    if (((*X == *A_ || atA) && MayPassThrough(*A_)) || (r <= 0 && !e_->GetWall()) || folds == 1)
    {
        if (eWall *w = KX->GetWall())
            e_->SetWall(w);
        grid_->KillEdge(KX);
        K_ = A_;
        searching_ = true;
        return ePASS_ONWARD;
    }
    return SplitCrossedEdge(X, KX);
}

// Where o's far face is a sliver thinner than a rounding (F within
// roundings of o's line), or K's own face is one (K within roundings of o),
// no point the line's rounding reaches may lie inside the faces round the
// crossing, and a split anywhere on the line folds a face (or, at K itself,
// leaves a flat one). A point of the lattice of doubles a few roundings
// from the crossing may lie inside: the lattice's columns along the line
// and along o, nearest the crossing first, are searched for a point that
// holds the four faces round it (decided exactly) and bends neither o nor
// the line by more than the passing bound: o's walls held to the lines they
// were laid along (no farther off than the bound or o's ends), the line to
// its line as laid (within the bend reach), so that such bends do not add
// up along a wall.
bool eGrid::LineDrawer::SoundBesideLine(eDCoord &X) const
{
    if (!(d2_ > 0))
        return false;
    const eDCoord at = X, ab = *B_ - *A_;
    double bound = se_PassingBound(at);
    // ahead of K first; then also up to the passing bound behind it, across
    // the line (where the line leaves K nearly across o)
    double behind = 0;
    auto take = [&](const eDCoord &Y) {
        double along = (Y - *K_) * d_, off = d_.Cross(Y - *K_);
        if (!(along > -behind && along < d2_ && off * off <= bound * bound * d2_) ||
            !se_KeepsWallsAsNear(o_, Y, bound) || !MayBendThrough(Y) || SplitFolds(Y))
            return false;
        X = Y;
        return true;
    };
    const int columns = 512;
    for (int pass = 0; pass < 2; ++pass, behind = bound * std::sqrt(d2_))
        for (int i = 0; i <= 2 * columns; ++i)
            for (const eDCoord &dir : {d_, ab})
            {
                // the columns across the direction's main axis, one double apart
                bool steep = std::fabs(dir.y) > std::fabs(dir.x);
                double u0 = steep ? at.y : at.x, v0 = steep ? at.x : at.y;
                double step = std::nextafter(std::fabs(u0), HUGE_VAL) - std::fabs(u0);
                double u = u0 + step * ((i + 1) / 2) * (i % 2 ? 1 : -1);
                double v = v0 + (u - u0) * (steep ? dir.x / dir.y : dir.y / dir.x);
                for (double w : {v, std::nextafter(v, HUGE_VAL), std::nextafter(v, -HUGE_VAL)})
                    if (take(steep ? eDCoord(w, u) : eDCoord(u, w)))
                        return true;
            }
    return false;
}

// Where no point near the crossing holds the faces round it and o's far
// face is a needle along o, its corner C at an end of o lying within
// roundings of the needle's long edge (from the other end of o to F), that
// long edge is flipped to run from C to the corner beyond it, where both
// new faces turn the right way, decided exactly. Its walls are carried
// through C onto the two edges from C, where those have room and C lies
// within the passing bound of the walls' lines, or of the long edge itself
// where the walls lie off their lines at its ends by as much as at C
// already (a wall bent before: at C, a trillionth off the edge, it bends no
// further). o then has a new far face, and the crossing is decided again.
// False where nothing was flipped.
bool eGrid::LineDrawer::OpenFarFace()
{
    if (!flipAllowed_ || !oTwin_ || !oTwin_->face)
        return false;
    // the far face's longest edge other than o
    eHalfEdge *L = nullptr;
    double longest = (*B_ - *A_).NormSquared();
    for (eHalfEdge *side : {oTwin_->next.GetPointer(), oTwin_->next ? oTwin_->next->next.GetPointer() : nullptr})
        if (side && side->next && side->next->next && (*side->EndPoint() - *side->Point()).NormSquared() > longest)
        {
            L = side;
            longest = (*side->EndPoint() - *side->Point()).NormSquared();
        }
    if (!L || !L->other || !L->other->face || !L->other->next || !L->other->next->next)
        return false;
    // L = P->Q in (C, P, Q); its twin Q->P in (Q, P, G)
    tJUST_CONTROLLED_PTR<eHalfEdge> PC = L->next->next->other, CQ = L->next->other;
    ePoint *C = L->next->EndPoint(), *G = se_Across(L->other);
    const ePoint &P = *L->Point(), &Q = *L->EndPoint();
    if (!PC || !CQ || !G || se_Orientation(*G, Q, *C) <= 0 || se_Orientation(P, *G, *C) <= 0 ||
        !(se_KeepsWallsNear(L, *C, se_PassingBound(*C)) || se_KeepsWallsAsNear(L, *C, se_PassingBound(*C))))
        return false;
    eWall *onward = L->GetWall(), *back = L->other->GetWall();
    if ((onward && (PC->GetWall() || CQ->GetWall())) || (back && (PC->other->GetWall() || CQ->other->GetWall())))
        return false;
    double r = se_Along(P, Q, *C);
    se_CutWall(onward, r, PC, CQ);
    se_CutWall(back, r, CQ->other, PC->other);
    FlipEdge(L);
    F_ = se_Across(oTwin_);
    return F_;
}

// X lies inside o: o and its faces are split there (or X merges with F or
// with K when it coincides with one of them)
eGrid::LineDrawer::Pass eGrid::LineDrawer::SplitCrossedEdge(ePoint *X, eHalfEdge *KXin, int opened)
{
    tJUST_CONTROLLED_PTR<eHalfEdge> KX = KXin;
    // X is taken for F (or K) where it coincides with it, or where it lies
    // too near it for the faces round X to hold it (they are thin beyond
    // what a rounding of X may miss) and nearer to it than to the other;
    // either only where the faces left round that point are sound
    bool soundF = se_Orientation(*B_, *K_, *F_) > 0 && se_Orientation(*K_, *A_, *F_) > 0;
    bool soundK = se_Orientation(*A_, *F_, *K_) > 0 && se_Orientation(*F_, *B_, *K_) > 0;
    bool nearerF = (*X - *F_).NormSquared() < (*X - *K_).NormSquared();
    bool folds = SplitFolds(*X);
    // (o's walls then bend through that point, and for F the line too:
    // only where each stays near the line it was laid along. o itself may
    // lie the bend reach off a wall it carries, where that wall followed
    // it or was bent before: the walls get as much again, no more, and no
    // more than se_bendMost, which leaves a crossing placed on their edges
    // later room for its rounding to floats.)
    bool mergesF = *F_ == *X;
    bool takeF = soundF && (mergesF ? MayPassThrough(*F_) : folds && (nearerF || !soundK) && MayBendThrough(*F_)) &&
                 se_KeepsWallsNearAsSeen(o_, *F_, CrossedBendReach(*F_));
    // A crossing that rounds onto K itself (K within a rounding of o, the
    // line leaving it nearly along o) is K, sound or not: a split there
    // would put a second point on K's place, and the faces between the two
    // would lie flat for good, where a face folded round K is opened once
    // the line ends.
    bool atK = X->x == K_->x && X->y == K_->y;
    bool takeK = !takeF && (soundK || atK) && (*K_ == *X || folds) &&
                 se_KeepsWallsNearAsSeen(o_, *K_, CrossedBendReach(*K_));
    if (folds && !takeF && !takeK)
    {
        eDCoord Y = *X;
        if (SoundBesideLine(Y))
        {
            X->x = Y.x;
            X->y = Y.y;
        }
        else if (opened < 4 && OpenFarFace())
            return SplitCrossedEdge(X, KX, opened + 1);
    }
    tJUST_CONTROLLED_PTR<eHalfEdge> AF = oTwin_->next, FB = oTwin_->next->next;
    eHalfEdge *first = nullptr, *second = nullptr;
    oTwin_->Split(first, second, X);
    tJUST_CONTROLLED_PTR<eHalfEdge> BX = first, XA = second;
    tJUST_CONTROLLED_PTR<eFace> near = grid_->ZombifyFace(e_->face);
    tJUST_CONTROLLED_PTR<eFace> far = grid_->ZombifyFace(oTwin_->face);
    grid_->KillEdge(o_);

    bool FisX = takeF;
    bool KisX = takeK;
    // the edges that play B->X and X->A in the faces below
    tJUST_CONTROLLED_PTR<eHalfEdge> bx = BX, xa = XA;
    if (FisX)
    {
        F_->Replace(X);
        grid_->KillPoint(F_);
        FB->other->SetWall(BX->GetWall());
        FB->SetWall(BX->other->GetWall());
        AF->other->SetWall(XA->GetWall());
        AF->SetWall(XA->other->GetWall());
        grid_->KillEdge(BX);
        grid_->KillEdge(XA);
        bx = FB->other;
        xa = AF->other;
        se_LinkFaces(far, near);
    }
    else if (KisX)
    {
        K_->Replace(X);
        grid_->KillPoint(K_);
        aR_->SetWall(BX->GetWall());
        aR_->other->SetWall(BX->other->GetWall());
        e_->SetWall(XA->GetWall());
        e_->other->SetWall(XA->other->GetWall());
        grid_->KillEdge(BX);
        grid_->KillEdge(XA);
        grid_->KillEdge(KX);
        bx = aR_;
        xa = e_;
        se_LinkFaces(near, far);
    }
    if (!KisX)
    {
        grid_->AddFaceAll(new eFace(aR_, KX, bx->other, near));
        grid_->AddFaceAll(new eFace(e_, xa->other, KX->other, near));
    }
    tJUST_CONTROLLED_PTR<eHalfEdge> XF;
    if (!FisX)
    {
        XF = new eHalfEdge(X, F_);
        grid_->AddFaceAll(new eFace(AF, XF->other, xa, far));
        grid_->AddFaceAll(new eFace(FB, bx, XF, far));
    }

    // Where X took K's place, K's face is gone and the faces round X are
    // those round K: which of them the line enters is for a new search (the
    // choice below takes F to lie ahead of X, beyond o, and a folded face
    // may have had F behind K)
    if (FisX || KisX)
    {
        K_ = X;
        searching_ = true;
        return ePASS_ONWARD;
    }
    if (T_ == *X)
        return End(X);
    K_ = X;
    eDCoord tx = T_ - *X;
    bool towardsA = tx.Cross(*F_ - *X) >= 0;
    // The line goes on into the far face on T's side of X->F, where F lies
    // ahead of X. A crossing taken beside o, or one among points on a line
    // with the target, can leave F behind X, where neither face holds the
    // line's way on (decided exactly): the search round X finds the face
    // that does
    if (!(towardsA ? se_CCWOrAlong(*X, *A_, T_) && se_CCWOrAlong(*X, T_, *F_)
                   : se_CCWOrAlong(*X, *F_, T_) && se_CCWOrAlong(*X, T_, *B_)))
    {
        searching_ = true;
        return ePASS_ONWARD;
    }
    if (towardsA)
    {
        e_ = xa;
        along_ = se_RunsAlong(*X, *F_, T_) ? eALONG_YES : eALONG_NO;
    }
    else
    {
        e_ = XF;
        along_ = eALONG_OPEN;
    }
    return ePASS_ONWARD;
}

eGrid::LineDrawer::Pass eGrid::LineDrawer::CountPass()
{
    if (d2_ <= 0)
    {
        tERR_ERROR_INT("We shound never get here!");
        return End(nullptr);
    }
    --budget_;
    return ePASS_ONWARD;
}
