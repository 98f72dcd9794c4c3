#include "gCycle.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "eFloor.h"
#include "eGrid.h"
#include "eLadderLog.h"
#include "ePlayerNetID.h"
#include "eSound.h"
#include "eTimer.h"
#include "eWall.h"
#include "gCycleChatBot.h"
#include "gCycleExtrapolator.h"
#include "gCycleRecording.h"
#include "gPlayerWall.h"
#include "nConfig.h"
#include "nNetObject.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tConfiguration.h"
#include "tDirectories.h"
#include "tRecorder.h"
#include "tSysTime.h"
#include "uInput.h"

// ---------------------------------------------------------------- settings

typedef nConfItemVersionWatcher W;

bool sg_debugGnuplot = false;
float sg_minDropInterval = 0.05f;
float sg_cycleWallTime = 0;
float sg_cycleInvulnerableTime = 0;
bool sg_cycleFirstSpawnProtection = false;
float sg_cycleRubberWallShrink = 0;
float sg_cycleDistWallShrink = 0;
float sg_cycleDistWallShrinkOffset = 0;
int sg_scoreHole = 0;
int sg_scoreSurvive = 0;
int sg_scoreDie = -2;
int sg_scoreKill = 3;
int sg_scoreSuicide = -4;

namespace
{
float sg_cycleSoundSpeed = 15;
float sg_lagOMeterScale = 1;
float sg_lagOMeterThreshold = 0.5f;
float sg_lagOMeterBlend = 0.5f;
bool sg_lagOMeterUseOld = false;
int sg_blinkFrequency = 10;

tSettingItem<bool> sg_debugGnuplotConf("DEBUG_GNUPLOT", sg_debugGnuplot);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sg_guardedCycleConf{&sg_debugGnuplotConf};
tSettingItem<float> sg_minDropIntervalConf("CYCLE_MIN_WALLDROP_INTERVAL", sg_minDropInterval);
nSettingItem<float> sg_cycleSoundSpeedConf("CYCLE_SOUND_SPEED", sg_cycleSoundSpeed);
gWatched<float> sg_cycleWallTimeConf("CYCLE_WALL_TIME", sg_cycleWallTime, W::Group_Bumpy, 14);
gWatched<float> sg_cycleInvulnerableTimeConf("CYCLE_INVULNERABLE_TIME", sg_cycleInvulnerableTime, W::Group_Bumpy,
                                             12);
// A cycle that cannot die, or lays no wall, for a whole round keeps the round
// from ending: both delays are bounded to a minute (any negative one is none).
tConfItemRange<float> const sg_cycleWallTimeRange(sg_cycleWallTimeConf, std::numeric_limits<float>::lowest(), 60);
tConfItemRange<float> const sg_cycleInvulnerableTimeRange(sg_cycleInvulnerableTimeConf,
                                                          std::numeric_limits<float>::lowest(), 60);
gWatched<bool> sg_cycleFirstSpawnProtectionConf("CYCLE_FIRST_SPAWN_PROTECTION", sg_cycleFirstSpawnProtection,
                                                W::Group_Bumpy, 12);
tSettingItem<int> sg_scoreHoleConf("SCORE_HOLE", sg_scoreHole);
tSettingItem<int> sg_scoreSurviveConf("SCORE_SURVIVE", sg_scoreSurvive);
tSettingItem<int> sg_scoreDieConf("SCORE_DIE", sg_scoreDie);
tSettingItem<int> sg_scoreKillConf("SCORE_KILL", sg_scoreKill);
tSettingItem<int> sg_scoreSuicideConf("SCORE_SUICIDE", sg_scoreSuicide);
gWatched<float> sg_cycleRubberWallShrinkConf("CYCLE_RUBBER_WALL_SHRINK", sg_cycleRubberWallShrink, W::Group_Bumpy,
                                             12);
gWatched<float> sg_cycleDistWallShrinkConf("CYCLE_DIST_WALL_SHRINK", sg_cycleDistWallShrink, W::Group_Bumpy, 12);
gWatched<float> sg_cycleDistWallShrinkOffsetConf("CYCLE_DIST_WALL_SHRINK_OFFSET", sg_cycleDistWallShrinkOffset,
                                                 W::Group_Bumpy, 12);
// kept for the display code of other builds; the server never reads them
tSettingItem<float> sg_lagOMeterScaleConf("LAG_O_METER_SCALE", sg_lagOMeterScale);
tSettingItem<float> sg_lagOMeterThresholdConf("LAG_O_METER_THRESHOLD", sg_lagOMeterThreshold);
tSettingItem<float> sg_lagOMeterBlendConf("LAG_O_METER_BLEND", sg_lagOMeterBlend);
tSettingItem<bool> sg_lagOMeterUseOldConf("LAG_O_METER_USE_OLD", sg_lagOMeterUseOld);
tSettingItem<int> sg_blinkFrequencyConf("CYCLE_BLINK_FREQUENCY", sg_blinkFrequency);

// the shadow under a cycle on a display
rFileTexture sg_cycleShadow(0, "textures/shadow.png", false, false, true);

// the sounds of a cycle: headless bookkeeping only
eWavData sg_engineSound("moviesounds/engine.wav", "sound/cyclrun.wav");
eWavData sg_turnSound("moviesounds/cycturn.wav", "sound/expl.wav");
eWavData sg_scrapSound("sound/expl.wav", "");

double (*sg_cycleSystemClock)() = nullptr;
double sg_Now()
{
    return sg_cycleSystemClock ? sg_cycleSystemClock() : tSysTimeFloat();
}

// While set, the cycle dropping a wall shows this driving direction to the
// face searches the drop triggers (a turn's drop shows its old directions
// reversed and stretched, so that a face search never picks the face ahead
// of the new wall).
const eCoord *sg_fakeDirDrive = nullptr;

// Sets a value for a scope and puts the old one back on every exit path.
template <class T>
class gRestore
{
public:
    gRestore(T &target, const T &value) : target_(target), saved_(target) { target = value; }
    ~gRestore() { target_ = saved_; }

private:
    T &target_;
    T saved_;
};
} // namespace

void sg_SetCycleSystemClock(double (*clock)())
{
    sg_cycleSystemClock = clock;
}

eLadderLogWriter &sg_deathFragWriter = se_ladderDeathFrag;
eLadderLogWriter &sg_deathSuicideWriter = se_ladderDeathSuicide;
eLadderLogWriter &sg_deathTeamkillWriter = se_ladderDeathTeamkill;
eLadderLogWriter &sg_sacrificeWriter = se_ladderSacrifice;

// the brake actions live in the one action table with the other standard
// actions; "CYCLE_BRAKE" is also the name of a setting, kept apart in the
// setting registry
uActionPlayer &gCycle::s_brake = su_StandardActions().cycleBrake;
uActionPlayer &gCycle::s_brakeToggle = su_StandardActions().cycleBrakeToggle;

// ------------------------------------------- walls' and explosions' settings

float gCycle::wallsStayUpDelay = 8;
float gCycle::wallsLength = -1;
float gCycle::explosionRadius = 4;

namespace
{
// Registered with every other setting, before the configuration files run:
// settings.cfg, autoexec.cfg and the console set them from their first line.
// The variables are constant-initialised, so each item takes its default
// from them whatever the order of the static initialisers.
nSettingItem<float> sg_wallsStayUpDelayConf("CYCLE_WALLS_STAY_UP_DELAY", gCycle::wallsStayUpDelay);
nSettingItem<float> sg_wallsLengthConf("CYCLE_WALLS_LENGTH", gCycle::wallsLength);
nSettingItem<float> sg_explosionRadiusConf("CYCLE_EXPLOSION_RADIUS", gCycle::explosionRadius);

// sets the value as a read would, so that clients receive a change
void sg_SetSynced(nSettingItem<float> &item, float value)
{
    if (item.Target() == value)
        return;
    item.Target() = value;
    item.WasChanged();
}
} // namespace

gCycle *gCycle::Of(eGameObject *object)
{
    if (!object)
        return nullptr;
    // A game holds objects of a few types; whether each type is a cycle is
    // asked of dynamic_cast once. Casting the cycles found down is then
    // exact: a cycle holds one game object base, and not a virtual one.
    static thread_local std::vector<std::pair<const std::type_info *, bool>> known;
    const std::type_info &type = typeid(*object);
    for (const auto &k : known)
        if (*k.first == type)
            return k.second ? static_cast<gCycle *>(object) : nullptr;
    gCycle *cycle = dynamic_cast<gCycle *>(object);
    if (known.size() < 32)
        known.emplace_back(&type, cycle != nullptr);
    return cycle;
}

void gCycle::SetWallsStayUpDelay(float delay)
{
    sg_SetSynced(sg_wallsStayUpDelayConf, delay);
}

void gCycle::SetWallsLength(float length)
{
    sg_SetSynced(sg_wallsLengthConf, length);
}

void gCycle::SetExplosionRadius(float radius)
{
    sg_SetSynced(sg_explosionRadiusConf, radius);
}

// ---------------------------------------------------------------- life

static nNOInitialisator<gCycle> sg_cycleInit(320, "cycle");

nDescriptor &sg_CycleDescriptor()
{
    return sg_cycleInit;
}

gCycle::gCycle(eGrid *grid, const eCoord &pos, const eCoord &dir, ePlayerNetID *player, bool autoDelete)
    : gCycleMovement(grid, pos, dir, player, autoDelete)
{
    // a cycle always starts on one of the arena's directions
    windingNumber = directionIndex = grid->DirectionWinding(dir);
    driveDirection = grid->GetDirection(windingNumber);
    visualDirection = driveDirection;
    this->dir = driveDirection;
    priorDriveDirection = driveDirection;

    MyInitAfterCreation();

    sg_Archive("_COORD", driveDirection);
    sg_Archive("_COORD", visualDirection);
    sg_Archive("_COORD", this->pos);
    sg_Archive("_REAL", speed);
}

gCycle::gCycle(nMessage &message) : gCycleMovement(message)
{
    // the colours follow what every network game object's creation carries
    ReadCreate(message);
}

gCycle::~gCycle()
{
    // the grid's lists are left by the game object's own destruction; a
    // removal from the game here would run the removal's reference holds
    // on an object that is already going
    engineSound.reset();
    turnSound.reset();
    scrapSound.reset();
    extrapolator.reset();
    chatBot.reset();
    currentWall = nullptr;
    closedWall = nullptr;
    closedWallBefore = nullptr;
    hiddenWall = nullptr;
}

void gCycle::InitAfterCreation()
{
    gCycleMovement::InitAfterCreation();
    MyInitAfterCreation();
}

void gCycle::MyInitAfterCreation()
{
    wallCopyPending = false;
    extrapolatorResetWanted = false;
    reachablePosition = pos;

    engineSound.reset(new eSoundPlayer(sg_engineSound, true));
    turnSound.reset(new eSoundPlayer(sg_turnSound));
    scrapSound.reset(new eSoundPlayer(sg_scrapSound));
    pendingCorrection = eCoord(0, 0);
    pendingCorrectionDistance = 0;
    lean = leanRate = 0;
    wheelFront = wheelRear = eCoord(1, 0);

    visualDirection = dir;
    if (visualDirection.NormSquared() != 0)
        visualDirection.Normalize();

    if (!sn_IsClient())
    {
        if (player)
        {
            player->Color(color.r, color.g, color.b);
            player->TrailColor(trailColor.r, trailColor.g, trailColor.b);
        }
        else
            color = trailColor = gRealColor();
        se_MakeColorValid(color.r, color.g, color.b, 1.0f);
        se_MakeColorValid(trailColor.r, trailColor.g, trailColor.b, 0.5f);
    }

    nextFullSyncTime = nextOwnerSyncTime = tSysTimeFloat() - 1;
    lastSyncWrittenAt = 0;

    if (!sn_IsClient())
        RequestSync(true);

    grid->AddGameObjectInteresting(this);

    createdAt = smoothedUntil = displayUntil = lastTime;
    // the cycles of the round start are never protected unless asked to
    if (!sg_cycleFirstSpawnProtection && lastTime <= 1)
        createdAt = -1e20f;

    AddToList();
    predictedPosition = pos;

    StartTraces();
}

nDescriptor &gCycle::CreatorDescriptor() const
{
    return sg_cycleInit;
}

void gCycle::PrintName(tString &name) const
{
    name << "gCycle nr. " << ID();
    if (player)
    {
        name << " owned by ";
        player->PrintName(name);
    }
}

eTeam *gCycle::Team() const
{
    return player ? player->CurrentTeam() : nullptr;
}

bool gCycle::IsMe(const eGameObject *other) const
{
    return other == this || (extrapolator && other == extrapolator.get());
}

// ---------------------------------------------------------------- queries

namespace
{
// How far a cycle's own time may fall behind the time it is stepped to
// before the lag guard ends it: its lag plus a second. The step's time is
// already the game's time less the lag (and, for a client's cycle on the
// server, less "LAG_THRESHOLD").
float sg_LagAllowance(gCycle const &cycle)
{
    return cycle.Lag() + 1;
}
} // namespace

bool gCycle::Vulnerable() const
{
    if (!Alive())
        return false;
    // The protection runs out by the cycle's own time, which for a cycle of
    // a client runs Lag() and LagThreshold() behind the game's. A cycle that
    // cannot advance at all (held at a wall while it waits for a command)
    // would stay protected for ever and the lag guard could never end it; so
    // once the game's time is past the end by as much as a cycle stepped in
    // time lags behind, and the lag guard's allowance on top, the cycle
    // counts as frozen and its protection is over all the same.
    float end = createdAt + sg_cycleInvulnerableTime;
    return lastTime > end || se_GameObjectTime() > end + LagThreshold() + sg_LagAllowance(*this);
}

float gCycle::PathfindingModifier(const eWall *wall) const
{
    return dynamic_cast<const gPlayerWall *>(wall) ? 0.9f : 1;
}

gPlayerWall *gCycle::CurrentWall() const
{
    return currentWall ? currentWall->Wall() : nullptr;
}

eHalfEdge *gCycle::Edge() const
{
    gPlayerWall *wall = CurrentWall();
    return wall ? wall->Edge() : nullptr;
}

bool gCycle::DoIsDestinationUsed(const gDestination *command) const
{
    return ExtrapolatorUses(command) || gCycleMovement::DoIsDestinationUsed(command);
}

gNetPlayerWall *gCycle::ActiveWall() const
{
    return currentWall.GetPointer();
}

gNetPlayerWall *gCycle::ClosedWall() const
{
    return closedWall.GetPointer();
}

gNetPlayerWall *gCycle::ClosedWallBefore() const
{
    return closedWallBefore.GetPointer();
}

float gCycle::ThisWallsLength() const
{
    float length = wallsLength;
    if (length <= 0)
        return length;
    float missing = sg_cycleDistWallShrinkOffset - distance;
    if (missing > 0)
        length -= missing * sg_cycleDistWallShrink;
    if (length > 0)
        length -= sg_cycleRubberWallShrink * rubber;
    return length;
}

float gCycle::MaxWallsLength() const
{
    float length = wallsLength;
    if (length <= 0)
        return length;
    float missing = sg_cycleDistWallShrinkOffset - distance;
    if (missing > 0 && sg_cycleDistWallShrink <= 1)
        length -= missing * sg_cycleDistWallShrink;
    // a negative shrink lets the wall grow as the rubber is used
    if (sg_cycleRubberWallShrink < 0 && sg_RubberCycleSetting() >= 0)
        length -= sg_cycleRubberWallShrink * sg_RubberCycleSetting();
    return length;
}

float gCycle::WallEndSpeed() const
{
    float v = Speed();
    float result = freeMoveShare * v;
    if (sg_cycleDistWallShrinkOffset - distance > 0)
        result *= 1 - sg_cycleDistWallShrink;
    float maxRubber = 0, effectiveness = 0;
    sg_RubberValues(player, v, maxRubber, effectiveness);
    if (effectiveness > 0)
        result += v * (1 - freeMoveShare) * sg_cycleRubberWallShrink / effectiveness;
    return result;
}

// ---------------------------------------------------------------- control

void gCycle::ReceiveControl(float time, uActionPlayer *action, float value)
{
    eGameObject::TimestepThis(time, this);
    Act(action, value);
}

bool gCycle::Act(uActionPlayer *action, float value)
{
    if (se_mainGameTimer && (se_mainGameTimer->Speed() <= 0 || se_GameTime() < -1))
        return false;

    if (action == &se_turnLeft)
    {
        if (value > 0.5f)
            Turn(-1);
        return true;
    }
    if (action == &se_turnRight)
    {
        if (value > 0.5f)
            Turn(1);
        return true;
    }

    bool wanted;
    if (action == &s_brake)
        wanted = value > 0;
    else if (action == &s_brakeToggle)
    {
        if (!(value > 0))
            return true; // the key's release
        wanted = !GetBraking();
    }
    else
        return false;

    // a command only for a change, so that a held key does not flood the
    // turn queue
    if (wanted != GetBraking())
    {
        AccelerationDiscontinuity();
        braking = wanted;
        AddDestination();
    }
    return true;
}

bool gCycle::ActionOnQuit()
{
    if (sn_GetNetState() != nSERVER)
        return true;
    TakeOwnership();
    Kill();
    return false;
}

// ---------------------------------------------------------------- walls

void gCycle::DropWall(bool buildNew)
{
    tJUST_CONTROLLED_PTR<gCycle> keep;
    if (GetRefcount() >= 1)
        keep = this;

    if (closedWall && closedWallBefore && closedWall->Time(0.5f) > closedWallBefore->Time(0))
        closedWallBefore = nullptr;

    if (currentWall)
    {
        tJUST_CONTROLLED_PTR<gNetPlayerWall> closing = currentWall;
        closedWall = closing;
        closing->Update(lastTime, pos);
        closing->CopyIntoGrid(grid, false);
        currentWall = nullptr;
    }

    if (buildNew && lastTime >= createdAt + sg_cycleWallTime)
        currentWall = new gNetPlayerWall(this, pos, driveDirection, lastTime, distance);

    {
        gRestore<eCoord> shown(driveDirection, sg_fakeDirDrive ? *sg_fakeDirDrive : driveDirection);
        tList<eGameObject> &objects = grid->GameObjects();
        for (int i = objects.Len() - 1; i >= 0; --i)
        {
            eGameObject *object = objects(i);
            if (object && object->CurrentFace() && object->CurrentFace()->ID() < 0)
                object->FindCurrentFace();
        }
    }

    wallCopyPending = false;
}

void gCycle::OnDropTempWall(gPlayerWall *wall, const eCoord &position, const eCoord &direction)
{
    unsigned short id = ID();
    sg_Archive("_ON_DROP_WALL", id);

    gPlayerWall *piece = CurrentWall();
    eHalfEdge *edge = piece ? piece->Edge() : nullptr;
    bool right = wall && currentWall && wall->NetWall() == currentWall.GetPointer() && edge && edge->Point() &&
                 edge->EndPoint();
    eCoord start, span;
    if (right)
    {
        start = edge->Point()->Coord();
        span = edge->EndPoint()->Coord() - start;
        right = span.NormSquared() >= Speed() * sg_minDropInterval * Speed() * sg_minDropInterval;
    }
    sg_Archive("_ON_DROP_WALL_RIGHT", right);
    if (!right)
        return;

    float alpha = ((position - start) * span) / span.NormSquared();
    sg_Archive("_ON_DROP_WALL_ALPHA", alpha);
    if (!(alpha > -0.5f))
        return;

    sg_Archive("_ON_DROP_WALL_DROP", id);
    wallCopyPending = true;
    priorDriveDirection = -direction;
}

bool gCycle::DoTurn(int d)
{
    d = d > 0 ? 1 : (d < 0 ? -1 : 0);
    if (!Alive())
        return false;

    if (!gCycleMovement::DoTurn(d))
        return false;

    sg_Archive("_COORD", pos);
    leanRate += 4 * d;
    AppendTrace("_turn", pos);

    if (sn_IsClient())
    {
        if (Owner() == sn_myNetID)
            AddDestination();
    }
    else if (sn_GetNetState() == nSERVER)
        RequestSync(true);

    FindCurrentFace();

    eCoord fake = driveDirection * -16;
    gRestore<const eCoord *> shown(sg_fakeDirDrive, &fake);
    gRestore<eCoord> last(priorDriveDirection, priorDriveDirection * -16);
    DropWall(true);
    return true;
}

gPlayerWall *gCycle::TakeLastWall()
{
    PutBackLastWall();
    hiddenWall = closedWall;
    closedWall = nullptr;
    return hiddenWall ? hiddenWall->Wall() : nullptr;
}

void gCycle::PutBackLastWall()
{
    if (!hiddenWall)
        return;
    // a drop while the bot looked closed a newer wall: that one stays
    if (!closedWall)
        closedWall = hiddenWall;
    hiddenWall = nullptr;
}

// ---------------------------------------------------------------- display

eCoord gCycle::CamTop() const
{
    return eCoord(0, lean);
}

void gCycle::AdvanceDisplay(float currentTime)
{
    float dt = currentTime - displayUntil;
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    if (dt > 0.2f)
        dt = 0.2f;
    displayUntil = currentTime;

    float v = Speed();
    float front = 2 * v * dt / 0.43f;
    float rear = 2 * v * dt / 0.73f;
    wheelFront = wheelFront.Turn(std::cos(front), std::sin(front));
    wheelRear = wheelRear.Turn(std::cos(rear), std::sin(rear));
    if (wheelFront.NormSquared() > 0)
        wheelFront.Normalize();
    if (wheelRear.NormSquared() > 0)
        wheelRear.Normalize();

    visualDirection = visualDirection + driveDirection * (3 * dt * v);
    eCoord off = visualDirection - driveDirection;
    float offSquared = off.NormSquared();
    if (offSquared > 0.8f)
        visualDirection = driveDirection + off * std::sqrt(0.8f / offSquared);
    if (visualDirection.NormSquared() > 0)
        visualDirection.Normalize();
}

// ---------------------------------------------------------------- steps

bool gCycle::Timestep(float currentTime)
{
    float rubberFactorBefore = freeMoveShare;
    PredictPositionData prediction;
    PreparePredictPosition(prediction);
    gMaxSpaceAheadHitInfoClearer clearer(lookAheadCache);

    // an early partial copy of the growing wall, for all cycles together
    // at most once an interval
    static double nextDrop = 0;
    if (wallCopyPending)
    {
        double now = sg_Now();
        if (now >= nextDrop)
        {
            unsigned short id = ID();
            sg_Archive("_PARTIAL_COPY_GRID", id);
            nextDrop = now + sg_minDropInterval;
            if (currentWall)
            {
                tJUST_CONTROLLED_PTR<gNetPlayerWall> wall = currentWall;
                wall->Update(lastTime, pos);
                wall->PartialCopyIntoGrid(grid);
            }
            wallCopyPending = false;
        }
    }

    AppendTrace("_step", pos);

    if (!Alive())
    {
        Die(lastTime);
        return true;
    }

    sg_Archive("_COORD", pos);
    sg_Archive("_REAL", speed);

    if (extrapolator || extrapolatorResetWanted)
        FastForwardExtrapolator(currentTime);

    bool result = false;
    if (lastTime > currentTime)
        result = gCycleMovement::Timestep(currentTime);
    else
    {
        try
        {
            if (currentDestination || !queuedTurns.empty())
                result = gCycleMovement::Timestep(currentTime);
            else
            {
                gCycleChatBot::Timestep(chatBot, this, currentTime);
                if (currentDestination || !queuedTurns.empty() || Alive())
                    result = gCycleMovement::Timestep(currentTime);
            }
            if (currentTime > lastTime)
                result = gCycleMovement::Timestep(currentTime);
        }
        catch (gCycleDeath &death)
        {
            KillAt(death.Pos());
            return false;
        }
    }

    CalculatePredictPosition(prediction);
    if (Alive() && currentWall)
    {
        float predictedTime = lastTime;
        float v = Speed();
        if (v > 0)
            predictedTime += (predictedPosition - pos).Norm() / v;
        currentWall->Update(predictedTime, predictedPosition);
    }

    // a checkpoint where the rubber use of the wall's stretch changes, so
    // that the wall's record keeps when the cycle leaned on a wall
    float rubberFactor = freeMoveShare;
    if (currentWall)
    {
        bool rising = rubberFactor >= 0.99f && rubberFactorBefore < 0.99f;
        bool falling = rubberFactor < 0.99f && rubberFactorBefore >= 0.99f;
        bool deep = (rubberFactor < 0.1f && rubberFactorBefore >= 0.1f) ||
                    (rubberFactor < 0.01f && rubberFactorBefore >= 0.01f);
        if (rising || falling || deep)
            currentWall->Checkpoint();
        if (falling && sn_GetNetState() == nSERVER)
            RequestSyncOwner();
    }

    // a cycle fallen behind the simulation is ended where it stands; a
    // protected one cannot be killed, so it waits for its protection to run
    // out, and everybody is told once, not every frame it stays behind
    if (Alive() && currentTime > lastTime + sg_LagAllowance(*this) && Vulnerable())
    {
        if (!lagReported)
        {
            lagReported = true;
            sn_ConsoleOut(tOutput("0xff7777Admin : 0xffff77BUG had to kill a cycle because it lagged behind in the "
                                  "simulation. Probably the invulnerability bug. Investigate!\n"));
        }
        KillAt(pos);
        return false;
    }

    return result;
}

bool gCycle::TimestepCore(float currentTime, bool calculateAcceleration)
{
    if (!std::isfinite(lean))
        lean = 0;
    if (!std::isfinite(leanRate))
        leanRate = 0;

    SmoothCorrection(currentTime);
    AdvanceDisplay(currentTime);

    if (Alive() && !currentWall && currentTime > createdAt + sg_cycleWallTime)
    {
        {
            // the first wall starts here and now, whatever the delay says
            gRestore<float> created(createdAt, createdAt - 1e20f);
            DropWall(true);
        }
        turnPosition = pos;
        calculateAcceleration = true;
    }

    eCoord deathPoint = pos;
    try
    {
        if (gCycleMovement::TimestepCore(currentTime, calculateAcceleration))
            return true;
    }
    catch (gCycleDeath &death)
    {
        deathPoint = death.Pos();
        KillAt(death.Pos());
    }

    if (!Alive())
    {
        MoveSafely(deathPoint, currentTime, currentTime);
        Die(currentTime);
    }

    sg_Archive("_COORD", pos);
    sg_Archive("_REAL", speed);
    if (lean > 0.5f || lean < -0.5f)
    {
        lean = lean > 0 ? 0.5f : -0.5f;
        leanRate = 0;
    }

    if (sn_GetNetState() == nSERVER)
        SyncSchedule();

    return !Alive();
}

gTextureCycle::gTextureCycle(const rSurface &surface, const gRealColor &color, bool wrapX, bool wrapY, bool wheel)
    : rSurfaceTexture(0, surface, wrapX, wrapY), color_(color), wheel_(wheel)
{
}

gTextureCycle::~gTextureCycle() = default;

// ---------------------------------------------------------------- traces

namespace
{
// The trace files are named after a name the player chose: only letters,
// digits, "_" and "-" are kept, so that the name never reaches a path.
tString sg_TraceName(const ePlayerNetID &player, const char *kind)
{
    tString out;
    tString const &name = player.GetUserName();
    for (int i = 0; i < name.Len() - 1; ++i)
    {
        char c = name[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            out << c;
    }
    if (out.Len() <= 1)
        out << "player";
    out << kind;
    return out;
}

void sg_WriteTrace(const ePlayerNetID &player, const char *kind, const eCoord &point, std::ios::openmode mode)
{
    std::ofstream file;
    if (tDirectories::Var().Open(file, sg_TraceName(player, kind).c_str(), mode))
        file << point.x << " " << point.y << "\n";
}
} // namespace

void gCycle::StartTraces()
{
    if (!sg_debugGnuplot || !player)
        return;
    for (const char *kind : {"_step", "_sync", "_turn"})
        sg_WriteTrace(*player, kind, pos, std::ios::out | std::ios::trunc);
}

void gCycle::AppendTrace(const char *kind, const eCoord &point) const
{
    if (!sg_debugGnuplot || !player)
        return;
    sg_WriteTrace(*player, kind, point, std::ios::out | std::ios::app);
}
