// The cycle on the network: its creation and sync messages, when the server
// sends syncs, how the server compensates turn commands that arrive late, and
// how a receiving machine turns syncs back into smooth motion (smoothing of
// corrections, the extrapolator, wall prediction).
//
// The server is the authority: it writes creation and sync messages and
// never accepts a cycle sync from a client. The sync rates run on the
// system time, never on the game time: a paused or slowed game must not
// flood or starve the clients.

#include <cmath>
#include <limits>

#include "eGrid.h"
#include "eLagCompensation.h"
#include "ePlayerNetID.h"
#include "gCycle.h"
#include "gCycleExtrapolator.h"
#include "gExplosion.h"
#include "gPlayerWall.h"
#include "gSensor.h"
#include "nConfig.h"
#include "nConnection.h"
#include "nNetwork.h"
#include "nVersion.h"
#include "tConfiguration.h"
#include "tSysTime.h"

// ---------------------------------------------------------------- settings

bool sg_predictWalls = true;
// Off, the two prediction methods further down leave predictedPosition at pos and do not widen the
// look-ahead range.
static tSettingItem<bool> sg_predictWallsConf("PREDICT_WALLS", sg_predictWalls);
float sg_cycleSmoothTime = 0.1f;
static tSettingItem<float> sg_cycleSmoothTimeConf("CYCLE_SMOOTH_TIME", sg_cycleSmoothTime);
float sg_cycleSmoothMinSpeed = 0.2f;
static tSettingItem<float> sg_cycleSmoothMinSpeedConf("CYCLE_SMOOTH_MIN_SPEED", sg_cycleSmoothMinSpeed);
float sg_cycleSmoothThreshold = 0.2f;
static tSettingItem<float> sg_cycleSmoothThresholdConf("CYCLE_SMOOTH_THRESHOLD", sg_cycleSmoothThreshold);
float sg_syncIntervalEnemy = 1;
static tSettingItem<float> sg_syncIntervalEnemyConf("CYCLE_SYNC_INTERVAL_ENEMY", sg_syncIntervalEnemy);
float sg_syncIntervalSelf = 0.1f;
static tSettingItem<float> sg_syncIntervalSelfConf("CYCLE_SYNC_INTERVAL_SELF", sg_syncIntervalSelf);
// Shorter intervals multiply what every client receives: a sync to all goes
// to each client for each cycle, so the traffic grows with both. At these
// bounds a client of three cycles receives about twice what it does at the
// defaults (1 s and 0.1 s); at 0 a sync went with every step, about nine
// times as much.
static tConfItemRange<float> const sg_syncIntervalEnemyRange(sg_syncIntervalEnemyConf, 0.25f,
                                                             std::numeric_limits<float>::max());
static tConfItemRange<float> const sg_syncIntervalSelfRange(sg_syncIntervalSelfConf, 0.05f,
                                                            std::numeric_limits<float>::max());
// With this on, SyncSchedule holds back the regular sync to all while a wall is close ahead of a
// cycle whose owner's client lacks sg_NoLocalTunnelOnSync.
bool sg_avoidBadOldClientSync = true;
static tSettingItem<bool> sg_avoidBadOldClientSyncConf("CYCLE_AVOID_OLDCLIENT_BAD_SYNC", sg_avoidBadOldClientSync);
float sg_syncFF = 10;
static tSettingItem<float> sg_syncFFConf("CYCLE_SYNC_FF", sg_syncFF);
int sg_syncFFSteps = 1;
static tSettingItem<int> sg_syncFFStepsConf("CYCLE_SYNC_FF_STEPS", sg_syncFFSteps);
// Zero does not rule the extrapolator out: ReadSync still asks for it for the own cycle when a
// wall blocks the way or a command is waiting.
int sg_extrapolatorSync = 1;
static tSettingItem<int> sg_extrapolatorSyncConf("EXTRAPOLATOR_SYNC", sg_extrapolatorSync);

nVersionFeature sg_NoLocalTunnelOnSync(4);
nVersionFeature sg_SyncsAreUsed(5);

// clients that are not confused when their cycle is moved back in time
static nVersionFeature &sg_NoConfusionFromMoveBack()
{
    static nVersionFeature feature(16);
    return feature;
}

// "CYCLE_RUBBER": the rubber budget of no player
static float sg_MaxRubber()
{
    float maxRubber = 0, effectiveness = 0;
    sg_RubberValues(nullptr, 1, maxRubber, effectiveness);
    return maxRubber;
}

// "CYCLE_BRAKE_REFILL", asked through the registry (the movement keeps the
// variable to itself; only syncs of old servers need it)
static float sg_SettingValue(const char *name, float fallback)
{
    // The value goes out as text and is parsed back. An unknown name, unreadable text or an
    // infinite value ends in the fallback; ReadSync passes 0, which means no refill.
    tConfItemBase *item = tConfItemBase::FindConfigItem(tString(name));
    if (!item)
        return fallback;
    std::ostringstream value;
    item->WriteVal(value);
    std::istringstream in(value.str());
    float result = fallback;
    if (!(in >> result) || !std::isfinite(result))
        return fallback;
    return result;
}

gCycleMovement::SyncData gCycle::NoSync()
{
    SyncData sync;
    // So early that a real sync passes the time test in ReadSync.
    sync.time = -10000;
    return sync;
}

// ---------------------------------------------------------------- creation

void gCycle::WriteCreate(nMessage &message)
{
    // The base class writes first; the three colours follow in the order in which ReadCreate takes
    // them.
    eNetGameObject::WriteCreate(message);
    message << color.r << color.g << color.b;
}

void gCycle::ReadCreate(nMessage &message)
{
    // Read into a local copy so that color and trailColor receive checked values: NaN, infinity
    // and negatives become 0, and 1.7 becomes 1.
    gRealColor read;
    message >> read.r >> read.g >> read.b;
    // a colour is a fraction of full brightness
    for (float *c : {&read.r, &read.g, &read.b})
        if (!std::isfinite(*c) || *c < 0)
            *c = 0;
        else if (*c > 1)
            *c = 1;
    color = trailColor = read;
}

// ---------------------------------------------------------------- sync

void gCycle::WriteSync(nMessage &message)
{
    // Noted just for the message to the owner: OnNotifyNewDestination uses it to avoid moving the
    // cycle back behind a state that an old client has already been sent.
    if (nNetObject::SyncedUser() == Owner())
        lastSyncWrittenAt = lastTime;

    nNetObject::WriteSync(message);
    // The order of these fields is the message format, read by position in SyncIsNew and ReadSync.
    // New values can only go at the end, where a reader tells a shorter message by End().
    message << (Alive() ? lastTime : DeathTime());
    message << Direction();
    message << Position();
    message << (sg_verletIntegration.Supported() ? Speed() : speed);
    message << static_cast<short>(Alive() ? 1 : 0);
    message << distance;
    gNetPlayerWall *wall = currentWall.GetPointer();
    message.Write(wall && !wall->IsPrediction() ? wall->ID() : static_cast<unsigned short>(0));
    message.Write(turns);
    message << static_cast<short>(braking);
    message << turnPosition;

    // The extra 0.1 keeps the divisor above zero when the limit is 0. With a limit of 1 and 0.55
    // rubber used, 0.55 / 1.1 sends 0.5. ReadSync multiplies by its own 1.1, so both sides need
    // the same CYCLE_RUBBER.
    float rubberLimit = sg_MaxRubber() + 0.1f;
    float rubberShare = rubber / rubberLimit;
    message.Write(sg_CompressZeroOne(std::isfinite(rubberShare) ? rubberShare : 0));
    // Squeezes a penalty from 0 upwards into the range from 1 down to 0: a penalty of 3 is sent as
    // 0.25 and read back as 1 / 0.25 - 1 = 3.
    float malus = 1 / (1 + rubberPenalty);
    message.Write(sg_CompressZeroOne(std::isfinite(malus) ? malus : 0));
    message.Write(lastDestination ? lastDestination->messageID : static_cast<unsigned short>(0));
    message.Write(sg_CompressZeroOne(brakeEnergy));
}

// Looks ahead into the message for the alive flag. Reading restarts at the object id, and the
// fields before the flag are read just to get past them.
bool gCycle::SyncIsNew(nMessage &message)
{
    bool isNew = eNetGameObject::SyncIsNew(message);

    // fields 1 to 7, from behind the object id
    message.ResetRead();
    unsigned short id = 0;
    message.Read(id);
    float time = 0, syncSpeed = 0, syncDistance = 0;
    eCoord syncDir, syncPos;
    short syncAlive = 1;
    unsigned short wallID = 0;
    message >> time >> syncDir >> syncPos >> syncSpeed >> syncAlive >> syncDistance;
    message.Read(wallID);

    // the death of a cycle is always news
    return isNew || syncAlive != 1;
}

// whether every value of the sync is a number
static bool sg_SyncFinite(const gCycleMovement::SyncData &sync)
{
    return std::isfinite(sync.time) && std::isfinite(sync.pos.x) && std::isfinite(sync.pos.y) &&
           std::isfinite(sync.dir.x) && std::isfinite(sync.dir.y) && std::isfinite(sync.speed) &&
           std::isfinite(sync.distance) && std::isfinite(sync.lastTurn.x) && std::isfinite(sync.lastTurn.y) &&
           sync.dir.NormSquared() > 0;
}

void gCycle::ReadSync(nMessage &message)
{
    nNetObject::ReadSync(message);

    // Starting from the last accepted sync keeps values that a short message lacks, such as
    // messageID. All reading goes into this copy, so a message rejected further down leaves
    // newestSync as it was.
    SyncData sync = newestSync;
    short syncAlive = 1;
    unsigned short wallID = 0;
    message >> sync.time >> sync.dir >> sync.pos >> sync.speed >> syncAlive >> sync.distance;
    message.Read(wallID);

    if (!message.End())
    {
        short syncBraking = 0;
        message.Read(sync.turns);
        message >> syncBraking;
        sync.braking = syncBraking != 0;
        message >> sync.lastTurn;
    }
    else
    {
        // an old server: what the receiver knows
        sync.turns = turns;
        sync.braking = braking != 0;
        if (currentWall)
            sync.lastTurn = currentWall->Beg();
    }

    bool rubberSent = false;
    if (!message.End())
    {
        unsigned short rubberWord = 0, malusWord = 0;
        message.Read(rubberWord);
        message.Read(malusWord);
        message.Read(sync.messageID);
        sync.rubber = sg_ExpandZeroOne(rubberWord) * (sg_MaxRubber() + 0.1f);
        float q = sg_ExpandZeroOne(malusWord);
        // A word of 0 has no inverse and reads as no penalty.
        sync.rubberMalus = q > 0 ? 1 / q - 1 : 0;
        rubberSent = true;
    }
    else
    {
        sync.rubber = rubber;
        sync.rubberMalus = rubberPenalty;
    }

    if (!message.End())
    {
        unsigned short brakeWord = 0;
        message.Read(brakeWord);
        sync.brakeEnergy = sg_ExpandZeroOne(brakeWord);
    }
    else
    {
        // the reservoir as it must have been at the sync's time
        float dt = lastTime - sync.time;
        // Runs the reservoir backwards from lastTime to the sync; braking has drained it since, so
        // it was fuller then. With 0.5 now, 0.1 s between and a drain of 1 per second it was 0.6;
        // without braking, a refill of 0.2 per second gives 0.48.
        float rate = sync.braking ? sg_cycleBrakeDeplete : -sg_SettingValue("CYCLE_BRAKE_REFILL", 0);
        sync.brakeEnergy = brakeEnergy + dt * rate;
        if (!std::isfinite(sync.brakeEnergy) || sync.brakeEnergy < 0)
            sync.brakeEnergy = 0;
        if (sync.brakeEnergy > 1)
            sync.brakeEnergy = 1;
    }

    // A single NaN or a zero direction would spread through position, distance and walls, so the
    // whole sync is dropped before it reaches them.
    if (!sg_SyncFinite(sync))
        return;

    bool syncDead = syncAlive != 1;
    // stale: older and without news
    if (sync.time <= newestSync.time && !(sync.turns > newestSync.turns) && !syncDead)
        return;

    newestSync = sync;
    // One hundredth of the way back to the last turn, so the point lies on the path already
    // driven: for a turn at 0 and a position at 100 it is 99.
    reachablePosition = sync.pos + (sync.lastTurn - sync.pos) * 0.01f;
    if (sync.dir * driveDirection >= 0.99f * driveDirection.NormSquared())
        reachablePosition = reachablePosition - priorDriveDirection * 0.0001f;

    bool viaExtrapolator = sg_extrapolatorSync != 0 && lastTime > 0;
    // An extrapolator still behind the new sync is replaying what the sync already contains, so it
    // is given up.
    if (viaExtrapolator && extrapolator && extrapolator->LastTime() < sync.time)
        extrapolator.reset();

    if (Alive() && syncDead)
    {
        if (ActivePosition() >= 0)
        {
            // The death takes the server's time and place. The cycle is moved before the wall is
            // dropped, so the wall is dropped at sync.pos and not where this machine had guessed.
            Die(sync.time);
            MoveSafely(sync.pos, lastTime, sync.time);
            distance = sync.distance;
            pendingCorrectionDistance = 0;
            DropWall(false);
            // the grid's list keeps it until its last step
            new gExplosion(grid, sync.pos, sync.time, color, this);
        }
        return;
    }

    if (!Alive())
        return;

    if (ID() == 0)
    {
        // still being created: take the sync as it is
        CopyFrom(sync, *this);
        turnPosition = sync.lastTurn;
        // There is no earlier motion to blend with, so corrections and lean start at zero.
        pendingCorrection = eCoord(0, 0);
        pendingCorrectionDistance = 0;
        lean = leanRate = 0;
        predictedPosition = pos;
        smoothedUntil = lastTime;
        // created where it would have driven that far
        createdAt = sync.speed > 0 ? sync.time - sync.distance / sync.speed : sync.time;
        // A cycle at time 12 that has driven 60 at speed 30 was created at 10. Without first spawn
        // protection, one created by time 1 is dated far into the past, so that the wall delay
        // tested in SyncEnemy counts as over.
        if (!sg_cycleFirstSpawnProtection && createdAt <= 1)
            createdAt = -1e20f;
        sn_Update(turns, sync.turns);
        SetWindingNumberWrapped(grid->DirectionWinding(driveDirection));
        driveDirection = grid->GetDirection(directionIndex);
        return;
    }

    // walls between the sync and where the cycle is now?
    gDestination *before = GetDestinationBefore(sync, destinationList);
    eCoord target = before ? before->position : pos;
    bool blocked = false;
    if ((target - sync.pos).NormSquared() > 0)
    {
        // The ray spans the whole way to the target, so a hit distance below 1 means a wall in
        // between.
        gSensor ray(this, sync.pos, target - sync.pos);
        ray.detect(1);
        blocked = ray.HitEdge() && ray.HitDistance() < 1;
    }

    bool own = Owner() == sn_myNetID;
    // The own cycle may have turned on commands the sync does not know yet, and copying the sync
    // would undo them. This branch therefore changes no position; FastForwardExtrapolator does the
    // work later.
    if (own && (viaExtrapolator || blocked || currentDestination))
    {
        // the extrapolator replays the commands the server had not seen yet
        extrapolatorResetWanted = true;
    }
    else
    {
        eCoord was = pos;
        SyncEnemy(sync.lastTurn);
        if (own)
        {
            // Keeps pos plus pendingCorrection at the old place: if the sync pulls the cycle from
            // 10 back to 9, the correction is 1, and SmoothCorrection lets it fade.
            eCoord jump = was - pos;
            se_SanifyDisplacement(this, jump);
            pendingCorrection = pendingCorrection + jump;
        }
        else
        {
            braking = sync.braking;
            turnPosition = sync.lastTurn;
        }
        if (rubberSent)
        {
            rubber = sync.rubber;
            rubberPenalty = sync.rubberMalus;
        }
    }

    sn_Update(turns, sync.turns);
    // The winding number has to be set first, because the next line takes the exact grid direction
    // from directionIndex.
    SetWindingNumberWrapped(grid->DirectionWinding(driveDirection));
    driveDirection = grid->GetDirection(directionIndex);
}

// Puts the cycle on the state in newestSync, adding a corner it missed on the way, and then
// simulates up to the present. ReadSync must have stored the sync before; the argument is ignored,
// since the turn point is worked out here.
void gCycle::SyncEnemy(const eCoord &)
{
    extrapolatorResetWanted = false;
    const SyncData &sync = newestSync;

    float norms = std::sqrt(sync.dir.NormSquared() * driveDirection.NormSquared());
    bool newDirection = norms > 0 && (sync.dir * driveDirection) < 0.99f * norms;
    // The cast to short lets the turn counter wrap: 2 against 65535 gives 3 missing turns.
    bool missedTurns = static_cast<short>(sync.turns - turns) > 0;
    if (newDirection || missedTurns)
    {
        int missing = static_cast<short>(sync.turns - turns);
        bool backwards = (sync.dir * driveDirection) < 0;
        eCoord turnPoint = sync.pos;
        float turnTime = sync.time;
        float cross = driveDirection ^ sync.dir;
        // The corner can be rebuilt only if a single turn lies between the two straight lines.
        // With more turns, a reversal without a missed turn or nearly parallel lines, the turn is
        // placed at sync.pos instead.
        if (missing <= 1 && !(missing < 1 && backwards) && std::fabs(cross) > 0.01f)
        {
            // where the old and the new path cross
            float along = ((sync.pos - pos) ^ sync.dir) / cross;
            // Driving (1, 0) from (0, 0), with a sync at (10, 5) heading (0, 1) at speed 5: cross
            // is 1, along is 10, the corner is (10, 0) and the turn was 1 s before the sync.
            turnPoint = pos + driveDirection * along;
            float speedNow = sync.speed > 0 ? sync.speed : 1;
            turnTime = sync.time - (sync.pos - turnPoint).Norm() / speedNow;
            if (currentWall)
                currentWall->Update(turnTime, turnPoint);
        }
        else if (currentWall)
            currentWall->CopyIntoGrid(grid, false);

        float turnDistance = sync.distance - (sync.pos - turnPoint).Norm();
        // Position, time and distance must all be those of the corner before DropWall runs, or the
        // walls would not meet there.
        MoveSafely(turnPoint, lastTime, turnTime);
        lastTime = turnTime;
        distance = turnDistance;
        driveDirection = sync.dir;
        bool wallTime = turnTime > createdAt + sg_cycleWallTime;
        DropWall(wallTime);
    }

    MoveSafely(sync.pos, lastTime, sync.time);
    speed = sync.speed;
    distance = sync.distance;
    rubber = sync.rubber;
    rubberPenalty = sync.rubberMalus;
    brakeEnergy = sync.brakeEnergy;
    lastTime = sync.time;
    driveDirection = sync.dir;
    dir = sync.dir;
    if (priorDriveDirection * driveDirection < -0.99f * driveDirection.NormSquared())
        priorDriveDirection = driveDirection;

    if (Owner() != sn_myNetID)
    {
        // how far behind the foreign cycle's owner is
        float estimate = se_GameObjectTime() - sync.time;
        if (!(newDirection && sn_GetNetState() == nCLIENT))
        {
            // One sync may shift lag by a fifth at most, so a single delayed message does not
            // throw the cycle far ahead: with a lag of 0.1 s, an estimate of 0.3 s counts as 0.12.
            if (estimate > lag * 1.2f)
                estimate = lag * 1.2f;
            if (estimate < lag * 0.8f)
                estimate = lag * 0.8f;
            if (std::isfinite(estimate) && estimate >= 0)
                lag = estimate;
        }
    }

    TimestepThis(se_GameObjectTime(), this);
}

// ---------------------------------------------------------------- schedule

void gCycle::RequestSyncAll()
{
    if (sn_GetNetState() != nSERVER || !Alive() || Owner() == 0)
        return;
    double now = tSysTimeFloat();
    // Extra syncs borrow from the schedule, each pushing the regular one back by an interval. With
    // 1 s and the next sync due in 0.5 s, two requests pass (due in 1.5 s, then 2.5 s) and a third
    // is refused.
    if (nextFullSyncTime < now + 2 * sg_syncIntervalEnemy)
    {
        RequestSync(false);
        nextFullSyncTime += sg_syncIntervalEnemy;
    }
}

// the time between extra syncs to the owner
static float sg_OwnerSyncInterval(int owner)
{
    // At the defaults this is 0.1 s for an owner with the feature and 10 s for one without.
    return sg_NoLocalTunnelOnSync.Supported(owner) ? sg_syncIntervalSelf : 10 * sg_syncIntervalEnemy;
}

void gCycle::RequestSyncOwner()
{
    if (sn_GetNetState() != nSERVER || !Alive() || Owner() == 0)
        return;
    double now = tSysTimeFloat();
    float interval = sg_OwnerSyncInterval(Owner());
    if (nextOwnerSyncTime < now + 2 * interval)
    {
        RequestSync(Owner(), false);
        nextOwnerSyncTime += interval;
    }
}

void gCycle::SyncSchedule()
{
    if (sn_GetNetState() != nSERVER)
        return;
    double now = tSysTimeFloat();
    int owner = Owner();
    // an AI's cycle has no client to protect
    bool ownerTunnels = owner != 0 && !sg_NoLocalTunnelOnSync.Supported(owner);

    if (now > nextFullSyncTime)
    {
        bool send = true;
        if (sg_avoidBadOldClientSync && ownerTunnels)
        {
            // Half the way the cycle covers until the next regular sync: at speed 20 and an
            // interval of 1 s, 10 units must be free ahead.
            float needed = Speed() * sg_syncIntervalEnemy * 0.5f;
            send = GetMaxSpaceAhead(needed) >= needed;
        }
        if (send)
        {
            RequestSync(false);
            if (currentWall)
                currentWall->Checkpoint();
        }
        // Set even when the sync was held back, so the next attempt comes an interval later and
        // not at the next step. The owner's extra sync is put off too, since a sync to all
        // includes the owner.
        nextFullSyncTime = now + sg_syncIntervalEnemy;
        nextOwnerSyncTime = now + sg_OwnerSyncInterval(owner);
    }
    else if (now > nextOwnerSyncTime && owner > 0 && owner <= MAXCLIENTS &&
             sn_Connections[owner].bandwidthControl_.Control(nBandwidthControl::Usage_Planning) > 200)
        RequestSyncOwner();
}

// ---------------------------------------------------------------- late commands

void gCycle::OnNotifyNewDestination(gDestination *command)
{
    AppendTrace("_sync", command->position);

    gCycleMovement::OnNotifyNewDestination(command);

    nNetState state = sn_GetNetState();
    if (state == nCLIENT && Owner() == sn_myNetID)
    {
        // The command goes to the server and also to a running extrapolator, whose replay would
        // otherwise end without this turn.
        tJUST_CONTROLLED_PTR<nMessage> message(new nMessage(sg_DestinationDescriptor()));
        command->WriteCreate(*message, ID());
        message->BroadCast(true);
        if (extrapolator)
            extrapolator->NotifyNewDestination(command);
    }

    // late commands of clients only: the server's own cycles have no lag
    if (state != nSERVER || Owner() < 1 || Owner() > MAXCLIENTS)
        return;

    float now = se_GameObjectTime();
    // Lateness is measured against the delay already expected of this owner: at time 10 with a lag
    // of 0.1 s, a command for 9.7 is 0.2 s late.
    float lateness = now - Lag() - command->gameTime;
    eLag::Report(Owner(), lateness);

    gNetPlayerWall *wall = currentWall.GetPointer();
    float rubberSpeedFactor = GetFreeMoveShare();
    // The comparison is negated so that NaN returns here as well.
    if (!wall || !wall->Wall() || !(rubberSpeedFactor >= 0.9999999f))
        return;

    float gap = (now - Lag()) - lastTime;
    if (!(lateness - gap >= 0))
        return;
    // This equals lastTime minus the command's time, the stretch simulated past the turn. In the
    // example above with lastTime 9.85, gap is 0.05 and moveBack 0.15.
    float moveBack = lateness - gap;
    float segment = distance - wall->BegPos();
    // The step back covers at most four fifths of the current wall: on a segment of 10 units at
    // speed 20 that is 8 units, or 0.4 s.
    if (distance - command->distance > 0.8f * segment && speed > 0)
        moveBack = 0.8f * segment * rubberSpeedFactor / speed;

    // The gap is charged to the credit too and then taken off again, so a client short of credit
    // can end below zero and get no step back.
    float granted = eLag::TakeCredit(Owner(), moveBack + gap) - gap;
    if (!sg_NoConfusionFromMoveBack().Supported(Owner()) && lastTime - granted < lastSyncWrittenAt)
        granted = lastTime - lastSyncWrittenAt;
    if (!(granted > 0))
        return;

    TimestepCore(lastTime - granted, true);
    float wallStart = wall->BegPos();
    // If the step back ended before the start of the wall, this one drives forward to it: 2 units
    // at speed 20 take 0.1 s.
    if (distance < wallStart && speed > 0)
        TimestepCore((wallStart - distance) / speed + lastTime, true);
}

// ---------------------------------------------------------------- smoothing

void gCycle::TransferPositionCorrectionToDistanceCorrection()
{
    float old = pendingCorrectionDistance;
    if (!std::isfinite(old))
        old = 0;
    if (old > 100)
        old = 100;
    if (old < -100)
        old = -100;
    float norm = driveDirection.NormSquared();
    // The part of the correction along the driving direction is contained in distance. Just the
    // change since the last call is added: when it fades from 2 to 1.5, distance loses 0.5, and
    // nothing counts twice.
    pendingCorrectionDistance = norm > 0 ? (driveDirection * pendingCorrection) / norm : 0;
    if (!std::isfinite(pendingCorrectionDistance))
        pendingCorrectionDistance = 0;
    distance += pendingCorrectionDistance - old;
}

void gCycle::SmoothCorrection(float currentTime)
{
    float dt = currentTime - lastTime;
    if (!std::isfinite(dt))
        dt = 0;
    if (dt > 10)
        dt = 10;
    if (dt < -10)
        dt = -10;
    // With a smooth time of 0.1 s, a step of 0.1 s gives 0.5 and one of 0.3 s gives 0.75. A smooth
    // time of 0 gives 1 as soon as time moves forward.
    float factor = dt > 0 && sg_cycleSmoothTime > 0 ? 1 - 1 / (dt / sg_cycleSmoothTime + 1) : (dt > 0 ? 1 : 0);

    TransferPositionCorrectionToDistanceCorrection();

    float elapsed = 0;
    // Counts each stretch of time once: a second call for the same time gets 0 and so no further
    // minimum movement.
    float since = currentTime - smoothedUntil;
    if (since >= 0 && std::isfinite(since))
    {
        elapsed = since;
        smoothedUntil = currentTime;
    }

    float v = Speed();
    float minSpeed = v * sg_cycleSmoothMinSpeed * elapsed;
    float threshold = sg_cycleSmoothThreshold * v;
    DecaySmooth(pendingCorrection.x, factor, minSpeed, threshold);
    DecaySmooth(pendingCorrection.y, factor, minSpeed, threshold);

    float size = pendingCorrection.NormSquared();
    if (size > 1e-7f)
    {
        ClampDisplacement(this, pendingCorrection, pendingCorrection * 2, pos);
        ClampDisplacement(this, pendingCorrection, pendingCorrection * -1, pos);
        float norm = driveDirection.Norm();
        if (norm > 0)
            ClampDisplacement(this, pendingCorrection, driveDirection * (2 * std::sqrt(size) / norm), pos);
    }
}

// ---------------------------------------------------------------- wall prediction

void gCycle::PreparePredictPosition(PredictPositionData &data)
{
    // Must run before CalculatePredictPosition, which uses the distances stored here. At speed 20
    // and a rubber speed of 40, rubberDistance is 0.5.
    float rubberSpeed = RubberSpeed();
    data.rubberDistance = rubberSpeed > 0 ? Speed() / rubberSpeed : 0;
    data.maxDistance = data.rubberDistance + (GetMaxLazyLag() + MaxSimulateAhead()) * Speed();
    if (sg_predictWalls)
        lookAheadMinRange = data.maxDistance;
}

void gCycle::CalculatePredictPosition(PredictPositionData &data)
{
    predictedPosition = pos;
    if (!sg_predictWalls || !Alive())
        return;
    // The prediction stops short of the wall by the rubber distance: with 5 units free and 0.5 for
    // rubber it ends 4.5 ahead of pos.
    float length = GetMaxSpaceAhead(data.maxDistance) - data.rubberDistance;
    float v = Speed();
    float norm = driveDirection.Norm();
    if (length > 0 && v > 0 && norm > 0)
        predictedPosition = pos + driveDirection * (length / norm);
}

// ---------------------------------------------------------------- extrapolation

bool gCycle::ExtrapolatorUses(const gDestination *command) const
{
    return extrapolator && command && extrapolator->GetCurrentDestination() == command;
}

void gCycle::ResetExtrapolator()
{
    extrapolatorResetWanted = false;
    if (!extrapolator)
        extrapolator.reset(new gCycleExtrapolator(grid, pos, driveDirection, this));
    // The replay starts from the server's state in newestSync, not from where this cycle has
    // driven since.
    extrapolator->CopyFrom(newestSync, *this);
    extrapolator->TimestepCore(extrapolator->LastTime(), true);
}

// Moves the replay on by dt, but not beyond the cycle's own lastTime. True means that no command
// is left to replay and the result can be taken over; false also covers a missing extrapolator.
bool gCycle::Extrapolate(float dt)
{
    gCycleExtrapolator *ex = extrapolator.get();
    if (!ex)
        return false;

    float target = lastTime;
    float time = ex->LastTime() + dt;
    if (time > target)
        time = target;
    if (time > ex->LastTime())
        ex->Timestep(time);

    gDestination *next = ex->GetCurrentDestination();
    if (!next)
        return true;

    // too far behind to ever catch up: start over from the next sync
    float ping = sn_Connections[0].ping.GetPing();
    // With lag, ping and turn delay at 0.1 s each, the window is 0.8 s. The flag set below makes
    // the next FastForwardExtrapolator build a new replay from newestSync.
    float window = 2 * Lag() + 2 * ping + 4 * GetTurnDelay();
    if (next->gameTime < target - window)
    {
        extrapolator.reset();
        extrapolatorResetWanted = true;
    }
    return false;
}

void gCycle::SyncFromExtrapolator()
{
    gCycleExtrapolator *ex = extrapolator.get();
    if (!ex)
        return;
    // The old place must be noted before the copy overwrites it; the difference then fades like
    // that of a direct sync. The extrapolator goes last, because its distance is still needed.
    eCoord before = pos;
    gCycleMovement::CopyFrom(*ex);

    eCoord jump = before - pos;
    se_SanifyDisplacement(this, jump);
    pendingCorrection = pendingCorrection + jump;
    distance = ex->TrueDistance();
    extrapolator.reset();
}

void gCycle::FastForwardExtrapolator(float currentTime)
{
    if (extrapolatorResetWanted)
        ResetExtrapolator();
    int steps = sg_syncFFSteps > 0 ? sg_syncFFSteps : 1;
    // For a step of 0.02 s, a factor of 10 and 2 steps, each round replays 0.1 s. lastTime must
    // still be the old time here, or dt would be 0. The loop also ends when Extrapolate gives the
    // replay up.
    float dt = (currentTime - lastTime) * sg_syncFF / steps;
    for (int i = 0; i < steps && extrapolator; ++i)
        if (Extrapolate(dt))
        {
            SyncFromExtrapolator();
            return;
        }
}
