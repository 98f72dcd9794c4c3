// What happens when a cycle crosses a wall: whether the wall endangers it,
// who dies when two cycles' paths cross, who gets the frag, whether driving
// through a hole was a sacrifice; then the death itself with its scores,
// messages and ladder lines, and the survivors' score at round end.

#include <algorithm>
#include <functional>
#include <vector>

#include "eLadderLog.h"
#include "ePlayerNetID.h"
#include "eTeam.h"
#include "eTimer.h"
#include "gCycle.h"
#include "gExplosion.h"
#include "gPlayerWall.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tLocale.h"
#include "tSysTime.h"

bool gJustChecking::justChecking = true;

namespace
{
// A real collision test runs while it lives; the flag comes back on every
// way out, exceptions included.
class gRealCollisionTest
{
public:
    gRealCollisionTest() { gJustChecking::justChecking = false; }
    ~gRealCollisionTest() { gJustChecking::justChecking = true; }
    void End() { gJustChecking::justChecking = true; }
};

// holds the object through an operation that may drop its last reference
template <class T>
class gKeepAlive
{
public:
    explicit gKeepAlive(T *object) : object_(object->GetRefcount() >= 1 ? object : nullptr) {}

private:
    tJUST_CONTROLLED_PTR<T> object_;
};

// the player's coloured name, then back to white
tColoredString sg_ColoredName(const ePlayerNetID &player)
{
    tColoredString name;
    name << player << tColoredString::ColorString(1, 1, 1);
    return name;
}
} // namespace

// ---------------------------------------------------------------- danger

bool gCycle::EdgeIsDangerous(const eWall *wall, float time, float alpha) const
{
    if (const gPlayerWall *piece = dynamic_cast<const gPlayerWall *>(wall))
    {
        if (!Vulnerable())
            return false;
        gNetPlayerWall *net = piece->NetWall();
        if (net && (net == currentWall || net == closedWall))
            return false;
        if (net && net == closedWallBefore && Owner() != sn_myNetID)
            return false;
        // sensors and look-aheads do not fear what another cycle lays just
        // now in front of them
        if (gJustChecking::justChecking && piece->Time(alpha) > time)
        {
            gCycle *other = piece->Cycle();
            if (!other || other->Team() != Team() || !other->currentWall || net == other->currentWall)
                return false;
        }
    }
    return gCycleMovement::EdgeIsDangerous(wall, time, alpha);
}

// ---------------------------------------------------------------- collision

void gCycle::PassEdge(const eWall *wall, float time, float alpha, int)
{
    gRealCollisionTest test;
    if (!(EdgeIsDangerous(wall, time, alpha) && Alive()))
    {
        test.End();
        PassSafely(wall, time, alpha);
        return;
    }

    test.End();
    RequestSyncOwner();
    eCoord p = wall->Point(alpha);
    enemyInfluence.AddWall(wall, p, 0, this);

    const gPlayerWall *piece = dynamic_cast<const gPlayerWall *>(wall);
    if (!piece)
    {
        if (player && !sn_IsClient() && Alive())
            throw gCycleDeath(p);
        return;
    }

    gCycle *other = piece->Cycle();
    float laid = piece->Time(alpha);
    if (!other || laid * 0.99999988f <= time)
        throw gCycleDeath(p);

    // the other cycle drove into this cycle's path after this cycle passed
    gKeepAlive<gCycle> keepOther(other);
    other->RequestSyncOwner();
    float s = piece->Pos(alpha);
    if (s > 1.0000001f * other->distance || !other->Vulnerable())
        return;

    if (other->currentWall && piece->NetWall() == other->currentWall)
    {
        float back = std::max(0.001f * other->DoGetDistanceSinceLastTurn(), 0.01f);
        eCoord d = other->driveDirection;
        float c = std::min(back, 0.5f * ((p - other->turnPosition) * d) / d.NormSquared());
        if (c > 0)
        {
            other->MoveSafely(p - d * c, other->lastTime, laid - c / other->Speed());
            if (other->currentWall)
                other->currentWall->Update(other->lastTime, other->pos);
            other->wallCopyPending = false;
            wallCopyPending = true;
            return;
        }
    }

    float v = Speed();
    float length = ThisWallsLength();
    if (!(v < 0 || gCycle::wallsLength <= 0 || length <= 0))
    {
        float delta = length / v - (laid - time);
        if (delta < 0)
            return; // this cycle's wall had already vanished there
        float maxRubber = 0, effectiveness = 0;
        sg_RubberValues(other->player, other->Speed(), maxRubber, effectiveness);
        if (effectiveness > 0)
        {
            other->rubber += other->Speed() * delta / effectiveness;
            if (!(other->rubber > maxRubber))
                return;
            other->rubber = maxRubber;
        }
    }

    if (sn_IsClient())
        return;
    if (currentWall && currentWall->Wall())
        other->enemyInfluence.AddWall(currentWall->Wall(), lastTime, 0, other);
    other->distance = s;
    other->DropWall(true);
    other->KillAt(p);
    for (int i = gNetPlayerWall::WallsNotInGrid() - 1; i >= 0; --i)
        if (i < gNetPlayerWall::WallsNotInGrid())
            sg_KillFutureWall(other, gNetPlayerWall::WallNotInGrid(i));
    for (int i = gNetPlayerWall::WallsInGrid() - 1; i >= 0; --i)
        if (i < gNetPlayerWall::WallsInGrid())
            sg_KillFutureWall(other, gNetPlayerWall::WallInGrid(i));
}

// A wall on the cycle's own line is never crossed: the cycle runs into it
// head-on. It hits the wall where it first meets a solid stretch laid before
// it got there, as if it crossed the wall there: where it meets the wall, or
// further along when the wall is a hole there or was laid only after the
// cycle came (cycles meeting head-on: the other's wall reaches ahead of the
// other to where it is predicted to be, and both meet between their fronts).
void gCycle::PassEdgeAlong(const eWall *wall, float time, float alpha, float endTime, float endAlpha)
{
    const gPlayerWall *piece = dynamic_cast<const gPlayerWall *>(wall);
    gNetPlayerWall *net = piece ? piece->NetWall() : nullptr;
    bool own = net && (net == currentWall || net == closedWall);
    if (!piece || !piece->Cycle() || own || !Alive() || !(endAlpha != alpha) || PieceKillsAt(piece, time, alpha))
    {
        PassEdge(wall, time, alpha, 0);
        return;
    }

    // the game time of the cycle at the wall's coordinate a
    auto timeAt = [&](float a) { return time + (endTime - time) * ((a - alpha) / (endAlpha - alpha)); };
    auto kills = [&](float a) { return PieceKillsAt(piece, timeAt(a), a); };

    // where the wall's record changes along the stretch (the ends of holes
    // among them), a hair past each, and the end of the stretch
    float from = piece->Pos(alpha), to = piece->Pos(endAlpha);
    float low = std::min(from, to), high = std::max(from, to);
    std::vector<float> marks;
    if (net)
        for (const gPlayerWallCoord &c : net->Segments())
            if (c.Pos > low && c.Pos < high)
                marks.push_back(alpha + (endAlpha - alpha) * ((c.Pos - from) / (to - from)));
    float hair = (endAlpha - alpha) * 1e-5f;
    for (float &mark : marks)
        mark += hair;
    marks.push_back(endAlpha - hair);
    if (endAlpha > alpha)
        std::sort(marks.begin(), marks.end());
    else
        std::sort(marks.begin(), marks.end(), std::greater<float>());

    float before = alpha;
    for (float mark : marks)
    {
        if (kills(mark))
        {
            // no change of the record lies in between: the wall was laid at
            // a steady pace from one to the other, and it kills from the
            // point on where it was laid before the cycle came (where
            // cycles meeting head-on met)
            for (int i = 0; i < 24; ++i)
            {
                float middle = (before + mark) * 0.5f;
                if (kills(middle))
                    mark = middle;
                else
                    before = middle;
            }
            PassEdge(wall, timeAt(mark), mark, 0);
            return;
        }
        before = mark;
    }
    PassEdge(wall, time, alpha, 0);
}

bool gCycle::PieceKillsAt(const gPlayerWall *piece, float time, float alpha) const
{
    gRealCollisionTest test;
    return EdgeIsDangerous(piece, time, alpha) && piece->Time(alpha) * 0.99999988f <= time;
}

void gCycle::PassSafely(const eWall *wall, float time, float alpha)
{
    const gPlayerWall *piece = dynamic_cast<const gPlayerWall *>(wall);
    bool ownPiece = piece && ((currentWall && piece == currentWall->Wall()) ||
                              (closedWall && piece == closedWall->Wall()));
    if (!ownPiece)
        RequestSyncAll();

    if (!piece || !Alive() || sg_scoreHole == 0)
        return;
    gExplosion *explosion = piece->Holer(alpha, time);
    gCycle *holer = explosion ? explosion->Owner() : nullptr;
    gCycle *owner = piece->Cycle();
    if (!holer || holer == this || !owner)
        return;
    ePlayerNetID *passer = player, *blower = holer->player, *victim = owner->player;
    if (!passer || !blower || !victim)
        return;
    if (blower->CurrentTeam() != passer->CurrentTeam() || victim->CurrentTeam() == passer->CurrentTeam())
        return;
    if (!explosion->AccountForHole())
        return;
    se_ladderSacrifice << passer->GetUserName() << blower->GetUserName() << victim->GetUserName();
    se_ladderSacrifice.write();
    if (sg_scoreHole > 0)
        sg_HoleScore(*holer);
    else
        sg_HoleScore(*this);
}

void sg_HoleScore(gCycle &cycle)
{
    if (ePlayerNetID *p = cycle.Player())
        p->AddScore(sg_scoreHole, tOutput("$player_win_hole"), tOutput("$player_lose_hole"));
}

void sg_KillFutureWall(gCycle *cycle, gNetPlayerWall *wall)
{
    if (!cycle || !wall || wall->Cycle() != cycle)
        return;
    float distance = cycle->GetDistance();
    if (wall->EndPos() > distance)
        wall->BlowHole(distance, wall->EndPos() + 100, nullptr);
}

// ---------------------------------------------------------------- death

void gCycle::KillAt(const eCoord &deathPos)
{
    if (!Vulnerable())
    {
        MoveSafely(deathPos, lastTime, lastTime);
        return;
    }

    ePlayerNetID *killer = player;
    if (ePlayerNetID *enemy = enemyInfluence.GetEnemy())
        if (eNetGameObject *object = enemy->Object())
            killer = object->Player();
    if (lastTime - enemyInfluence.GetTime() > sg_EnemySuicideTimeout() || !killer)
        killer = player;

    if (!Alive() || sn_IsClient())
        return;

    gKeepAlive<gCycle> keep(this);
    ePlayerNetID *victim = player;
    if (killer != victim && killer)
    {
        if (victim && killer->CurrentTeam() == victim->CurrentTeam())
        {
            se_ladderDeathTeamkill << victim->GetUserName() << killer->GetUserName();
            se_ladderDeathTeamkill.write();
            sn_ConsoleOut(tOutput("$player_teamkill", sg_ColoredName(*killer), sg_ColoredName(*victim)), -1);
        }
        else if (victim)
        {
            se_ladderDeathFrag << victim->GetUserName() << killer->GetUserName();
            se_ladderDeathFrag.write();
            if (sg_scoreKill != 0)
            {
                // the parameter goes first: the text is printed with it
                tOutput win;
                win.SetTemplateParameter(3, sg_ColoredName(*victim));
                win << "$player_win_frag";
                killer->AddScore(sg_scoreKill, win, tOutput());
            }
            else
                sn_ConsoleOut(tOutput("$player_free_frag", sg_ColoredName(*killer), sg_ColoredName(*victim)), -1);
        }
        else
            killer->AddScore(sg_scoreKill, tOutput("$player_win_frag_ai"), tOutput());
    }
    if (killer != victim && victim)
        victim->AddScore(sg_scoreDie, tOutput(), tOutput("$player_lose_frag"));
    if (killer == victim && victim)
    {
        se_ladderDeathSuicide << victim->GetUserName();
        se_ladderDeathSuicide.write();
        if (sg_scoreSuicide != 0)
            victim->AddScore(sg_scoreSuicide, tOutput(), tOutput("$player_lose_suicide"));
        else
            sn_ConsoleOut(tOutput("$player_free_suicide", sg_ColoredName(*victim)), -1);
    }
    pos = deathPos;
    Kill();
}

void gCycle::Kill()
{
    if (sn_IsClient())
        return;
    gKeepAlive<gCycle> keep(this);
    RequestSync(true);
    if (!Alive() || !grid || ActivePosition() < 0)
        return;
    Die(lastTime);
    new gExplosion(grid, pos, lastTime, color, this);
    if (currentWall)
    {
        if (currentWall->Pos(1) > distance || currentWall->EndTime() > lastTime)
            currentWall->Update(lastTime, pos);
        tJUST_CONTROLLED_PTR<gNetPlayerWall> wall = currentWall;
        currentWall = nullptr;
        wall->CopyIntoGrid(nullptr, false);
    }
}

void gCycle::Die(float time)
{
    if (!sn_IsClient())
        RequestSync(true);
    if (player && Alive())
        player->AnalyzeTiming(-1);
    gCycleMovement::Die(time);

    predictedPosition = pos;
    pendingCorrection = eCoord(0, 0);
    distance -= pendingCorrectionDistance;
    pendingCorrectionDistance = 0;

    for (int i = gNetPlayerWall::WallsNotInGrid() - 1; i >= 0; --i)
    {
        if (i >= gNetPlayerWall::WallsNotInGrid())
            continue;
        gNetPlayerWall *wall = gNetPlayerWall::WallNotInGrid(i);
        if (wall->Cycle() == this && wall->IsPrediction())
            wall->real_CopyIntoGrid(grid);
    }
}

void gCycle::RightBeforeDeath(int numTries)
{
    if (player)
        player->RightBeforeDeath(numTries);
    if (sg_avoidBadOldClientSync && !sg_NoLocalTunnelOnSync.Supported(Owner()))
    {
        double now = tSysTimeFloat();
        nextFullSyncTime = now + sg_syncIntervalEnemy;
        nextOwnerSyncTime = now + 10 * sg_syncIntervalEnemy;
    }
    pendingCorrection = pendingCorrection * 0.5f;
}

void gCycle::OnRemoveFromGame()
{
    gKeepAlive<gCycle> keep(this);
    Turn(0);
    if (!sn_IsClient())
        RequestSync(true);
    if (Alive())
        Die(lastTime);
    if (currentWall)
    {
        tJUST_CONTROLLED_PTR<gNetPlayerWall> wall = currentWall;
        currentWall = nullptr;
        wall->CopyIntoGrid(nullptr, false);
    }
    closedWall = nullptr;
    closedWallBefore = nullptr;
    gCycleMovement::OnRemoveFromGame();
}

void gCycle::OnRoundEnd()
{
    if (Alive() && player)
        player->AddScore(sg_scoreSurvive, tOutput("$player_win_survive"), tOutput());
}
