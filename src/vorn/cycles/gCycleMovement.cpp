/*
 * Drives a cycle through time: it carries out queued turns and received commands, derives the
 * acceleration from nearby walls, and spends rubber where a wall ahead leaves too little room.
 * Timestep walks the command list through currentDestination, steps up to each command with
 * TimestepCore and applies it with DoTurn or a brake change. TimestepCore applies the
 * acceleration, asks GetMaxSpaceAhead for the room, charges rubber, moves and only then advances
 * lastTime, splitting itself where conditions change inside the step. The look-ahead result is
 * cached until lookAheadStale is set, and the split guards are shared by the cycles.
 */
#include "gCycleMovement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "eGrid.h"
#include "eLagCompensation.h"
#include "ePlayerNetID.h"
#include "eTimer.h"
#include "gAIPlayer.h"
#include "gAISensor.h"
#include "gCycle.h"
#include "gCycleRecording.h"
#include "gSensor.h"
#include "gWall.h"
#include "nConfig.h"
#include "nConnection.h"
#include "nNetwork.h"
#include "tError.h"
#include "tRecorder.h"
#include "uInput.h"

// ---------------------------------------------------------------- settings

typedef nConfItemVersionWatcher W;

float sg_brakeCycle = 30;
static float sg_cycleBrakeRefill = 0;
float sg_cycleBrakeDeplete = 0;
static float sg_cycleWidth = 0;
static float sg_cycleWidthSide = 0;
static float sg_cycleWidthRubberMin = 1;
static float sg_cycleWidthRubberMax = 1;
static float sg_speedCycle = 10;
static float sg_speedCycleDecayBelow = 5;
static float sg_speedCycleDecayAbove = 0.1f;
static float sg_speedCycleMin = 0.25f;
static float sg_speedCycleMax = 0;
static float sg_speedCycleStart = 20;
float sg_delayCycle = 0.1f;
static float sg_delayCycleDoublebindBonus = 1;
// With 3, a fourth waiting turn still joins the queue in DoTurn. From then on a turn opposite to
// the last queued one removes that one instead of being added.
static int sg_turnMemory = 3;
static float sg_delayCycleTimeBased = 1;
static float sg_delayCycleBonus = 0.95f;
static float sg_cycleTurnSpeedFactor = 0.95f;
// A wall at distance hit accelerates by this value times 1 / (hit + sg_accelerationCycleOffs) - 1
// / (sg_accelerationCycleOffs + sg_nearCycle), scaled by the factor for the wall's kind. With the
// values here a wall at distance 0 gives 10 * (1/2 - 1/8) = 3.75 before that factor.
static float sg_accelerationCycle = 10;
static float sg_accelerationCycleSelf = 1;
static float sg_accelerationCycleTeam = 1;
static float sg_accelerationCycleEnemy = 1;
static float sg_accelerationCycleRim = 0;
static float sg_accelerationCycleSlingshot = 1;
static float sg_accelerationCycleTunnel = 1;
static float sg_accelerationCycleOffs = 2;
static float sg_nearCycle = 6;
static float sg_boostSelf = 0, sg_boostTeam = 0, sg_boostEnemy = 0, sg_boostRim = 0;
static float sg_boostFactorSelf = 1, sg_boostFactorTeam = 1, sg_boostFactorEnemy = 1, sg_boostFactorRim = 1;
static float sg_packetLossTolerance = 0;
static float sg_packetMissTolerance = 3;
static float sg_rubberCycle = 3;
static float sg_rubberCycleTimeBased = 0;
static bool sg_rubberCycleLegacy = true;
static float sg_rubberCyclePing = 3;
static float sg_rubberCycleTime = 10;
static float sg_rubberCycleSpeed = 40;
// GetMaxSpaceAhead sums the margin kept to a wall from these: a fixed part, a part that grows with
// the length of the wall, a part that shrinks as the rubber is used up, and a part that fades with
// the time since the last turn.
static float sg_rubberCycleMinDistance = 0.001f;
static float sg_rubberCycleMinDistanceRatio = 0.0001f;
static float sg_rubberCycleMinDistanceReservoir = 0.005f;
static float sg_rubberCycleMinDistanceUnprepared = 0.005f;
static float sg_rubberCycleMinDistancePreparation = 0.2f;
static float sg_rubberCycleMinDistanceLegacy = 1;
static float sg_rubberCycleMinAdjust = 0.05f;
static float sg_rubberCycleDelay = 0;
static float sg_rubberCycleDelayBonus = 0.5f;
static float sg_rubberCycleMalusTurn = 0;
static float sg_rubberCycleMalusTime = 5;
static float sg_timeTolerance = 0.1f;
static int sg_cycleMaxRefCount = 30000;
static float sg_enemyFriendTimePenalty = 2500;
static float sg_enemyDeadTimePenalty = 0;
static float sg_suicideTimeout = 10000;
static float sg_enemyCurrentTimeInfluence = 0;
static float sg_cycleSpeedMultiplier = 1;
static float sg_cycleRubberMinDistanceGap = 0;
static float sg_cycleRubberMinDistanceGapBackdoor = 0;
static float sg_cycleRubberMinDistanceGapSide = 0.5f;
static bool sg_cycleFairAntilag = true;

static nSettingItem<float> c_brake("CYCLE_BRAKE", sg_brakeCycle);
static gWatched<float> c_brakeRefill("CYCLE_BRAKE_REFILL", sg_cycleBrakeRefill, W::Group_Annoying, 2);
static gWatched<float> c_brakeDeplete("CYCLE_BRAKE_DEPLETE", sg_cycleBrakeDeplete, W::Group_Annoying, 2);
static gWatched<float> c_width("CYCLE_WIDTH", sg_cycleWidth, W::Group_Bumpy, 14);
static gWatched<float> c_widthSide("CYCLE_WIDTH_SIDE", sg_cycleWidthSide, W::Group_Bumpy, 14);
static gWatched<float> c_widthRubberMin("CYCLE_WIDTH_RUBBER_MIN", sg_cycleWidthRubberMin, W::Group_Bumpy, 14);
static gWatched<float> c_widthRubberMax("CYCLE_WIDTH_RUBBER_MAX", sg_cycleWidthRubberMax, W::Group_Bumpy, 14);
static nSettingItem<float> c_speed("CYCLE_SPEED", sg_speedCycle);
// Any speed above 0 drives (a slow one only makes rounds long); at 0 or below
// the physics divides by it and no cycle moves. A cycle faster than 1e6
// leaves the numbers of the arena in one step.
static tConfItemRange<float> const c_speedRange(c_speed, std::numeric_limits<float>::min(), 1e6f);
static gWatched<float> c_speedMin("CYCLE_SPEED_MIN", sg_speedCycleMin, W::Group_Bumpy, 9);
// 0 or less is no cap; any cap above 0 is a speed the cycles can keep
static gWatched<float> c_speedMax("CYCLE_SPEED_MAX", sg_speedCycleMax, W::Group_Bumpy, 14);
static gWatched<float> c_decayBelow("CYCLE_SPEED_DECAY_BELOW", sg_speedCycleDecayBelow, W::Group_Bumpy, 8);
static gWatched<float> c_decayAbove("CYCLE_SPEED_DECAY_ABOVE", sg_speedCycleDecayAbove, W::Group_Bumpy, 8);
static tSettingItem<float> c_startSpeed("CYCLE_START_SPEED", sg_speedCycleStart);
// a cycle may start standing (it speeds up to "CYCLE_SPEED"), not beyond
// what "CYCLE_SPEED" may be
static tConfItemRange<float> const c_startSpeedRange(c_startSpeed, 0, 1e6f);
static nSettingItem<float> c_delay("CYCLE_DELAY", sg_delayCycle);
static gWatched<float> c_delayDb("CYCLE_DELAY_DOUBLEBIND_BONUS", sg_delayCycleDoublebindBonus, W::Group_Bumpy, 14);
static tSettingItem<int> c_turnMemory("CYCLE_TURN_MEMORY", sg_turnMemory);
static gWatched<float> c_delayTimeBased("CYCLE_DELAY_TIMEBASED", sg_delayCycleTimeBased, W::Group_Bumpy, 7);
static tSettingItem<float> c_delayBonus("CYCLE_DELAY_BONUS", sg_delayCycleBonus);
static gWatched<float> c_turnSpeedFactor("CYCLE_TURN_SPEED_FACTOR", sg_cycleTurnSpeedFactor, W::Group_Bumpy, 7);
static nSettingItem<float> c_accel("CYCLE_ACCEL", sg_accelerationCycle);
static gWatched<float> c_accelSelf("CYCLE_ACCEL_SELF", sg_accelerationCycleSelf, W::Group_Bumpy, 8);
static gWatched<float> c_accelTeam("CYCLE_ACCEL_TEAM", sg_accelerationCycleTeam, W::Group_Bumpy, 14);
static gWatched<float> c_accelEnemy("CYCLE_ACCEL_ENEMY", sg_accelerationCycleEnemy, W::Group_Bumpy, 14);
static gWatched<float> c_accelRim("CYCLE_ACCEL_RIM", sg_accelerationCycleRim, W::Group_Bumpy, 8);
static gWatched<float> c_accelSlingshot("CYCLE_ACCEL_SLINGSHOT", sg_accelerationCycleSlingshot, W::Group_Bumpy, 8);
static gWatched<float> c_accelTunnel("CYCLE_ACCEL_TUNNEL", sg_accelerationCycleTunnel, W::Group_Bumpy, 14);
static nSettingItem<float> c_accelOffset("CYCLE_ACCEL_OFFSET", sg_accelerationCycleOffs);
static nSettingItem<float> c_wallNear("CYCLE_WALL_NEAR", sg_nearCycle);
static gWatched<float> c_boostSelf("CYCLE_BOOST_SELF", sg_boostSelf, W::Group_Bumpy, 14);
static gWatched<float> c_boostTeam("CYCLE_BOOST_TEAM", sg_boostTeam, W::Group_Bumpy, 14);
static gWatched<float> c_boostEnemy("CYCLE_BOOST_ENEMY", sg_boostEnemy, W::Group_Bumpy, 14);
static gWatched<float> c_boostRim("CYCLE_BOOST_RIM", sg_boostRim, W::Group_Bumpy, 14);
static gWatched<float> c_boostFactorSelf("CYCLE_BOOSTFACTOR_SELF", sg_boostFactorSelf, W::Group_Bumpy, 14);
static gWatched<float> c_boostFactorTeam("CYCLE_BOOSTFACTOR_TEAM", sg_boostFactorTeam, W::Group_Bumpy, 14);
static gWatched<float> c_boostFactorEnemy("CYCLE_BOOSTFACTOR_ENEMY", sg_boostFactorEnemy, W::Group_Bumpy, 14);
static gWatched<float> c_boostFactorRim("CYCLE_BOOSTFACTOR_RIM", sg_boostFactorRim, W::Group_Bumpy, 14);
static tSettingItem<float> c_packetLoss("CYCLE_PACKETLOSS_TOLERANCE", sg_packetLossTolerance);
static tSettingItem<float> c_packetMiss("CYCLE_PACKETMISS_TOLERANCE", sg_packetMissTolerance);
static nSettingItem<float> c_rubber("CYCLE_RUBBER", sg_rubberCycle);
// No negative reservoir, and no more than the float counts precisely. A
// pressed cycle's rubber decays by "CYCLE_RUBBER_TIME", so whether it ever
// dies depends on the reservoir against its speed times that time: high
// rubber is a style of play that makes rounds long, not a fault.
static tConfItemRange<float> const c_rubberRange(c_rubber, 0, 1e6f);
static gWatched<float> c_rubberTimeBased("CYCLE_RUBBER_TIMEBASED", sg_rubberCycleTimeBased, W::Group_Visual, 7);
static nSettingItem<bool> c_rubberLegacy("CYCLE_RUBBER_LEGACY", sg_rubberCycleLegacy);
static nSettingItem<float> c_rubberPing("CYCLE_PING_RUBBER", sg_rubberCyclePing);
static gWatched<float> c_rubberTime("CYCLE_RUBBER_TIME", sg_rubberCycleTime, W::Group_Visual, 7);
static gWatched<float> c_rubberSpeed("CYCLE_RUBBER_SPEED", sg_rubberCycleSpeed, W::Group_Cheating, 4);
static gWatched<float> c_rubberMinDistance("CYCLE_RUBBER_MINDISTANCE", sg_rubberCycleMinDistance,
                                           W::Group_Annoying, 4);
static gWatched<float> c_rubberMinDistanceRatio("CYCLE_RUBBER_MINDISTANCE_RATIO", sg_rubberCycleMinDistanceRatio,
                                                W::Group_Annoying, 4);
static gWatched<float> c_rubberMinDistanceReservoir("CYCLE_RUBBER_MINDISTANCE_RESERVOIR",
                                                    sg_rubberCycleMinDistanceReservoir, W::Group_Annoying, 7);
static gWatched<float> c_rubberMinDistanceUnprepared("CYCLE_RUBBER_MINDISTANCE_UNPREPARED",
                                                     sg_rubberCycleMinDistanceUnprepared, W::Group_Annoying, 7);
static gWatched<float> c_rubberMinDistancePreparation("CYCLE_RUBBER_MINDISTANCE_PREPARATION",
                                                      sg_rubberCycleMinDistancePreparation, W::Group_Annoying, 7);
static nSettingItem<float> c_rubberMinDistanceLegacy("CYCLE_RUBBER_MINDISTANCE_LEGACY",
                                                     sg_rubberCycleMinDistanceLegacy);
static gWatched<float> c_rubberMinAdjust("CYCLE_RUBBER_MINADJUST", sg_rubberCycleMinAdjust, W::Group_Annoying, 4);
static gWatched<float> c_rubberDelay("CYCLE_RUBBER_DELAY", sg_rubberCycleDelay, W::Group_Visual, 6);
static gWatched<float> c_rubberDelayBonus("CYCLE_RUBBER_DELAY_BONUS", sg_rubberCycleDelayBonus, W::Group_Visual, 6);
static gWatched<float> c_rubberMalusTurn("CYCLE_RUBBER_MALUS_TURN", sg_rubberCycleMalusTurn, W::Group_Visual, 6);
static nSettingItem<float> c_rubberMalusTime("CYCLE_RUBBER_MALUS_TIME", sg_rubberCycleMalusTime);
static gWatched<float> c_timeTolerance("CYCLE_TIME_TOLERANCE", sg_timeTolerance, W::Group_Visual, 6);
static tSettingItem<int> c_maxRefCount("CYCLE_MAX_REFCOUNT", sg_cycleMaxRefCount);
// a bound on the server's work, not a rule of the game
static tConfItemGuard const c_guardedConf{&c_maxRefCount};
static tSettingItem<float> c_teammatePenalty("ENEMY_TEAMMATE_PENALTY", sg_enemyFriendTimePenalty);
static tSettingItem<float> c_deadPenalty("ENEMY_DEAD_PENALTY", sg_enemyDeadTimePenalty);
static tSettingItem<float> c_suicideTimeout("ENEMY_SUICIDE_TIMEOUT", sg_suicideTimeout);
static tSettingItem<float> c_currentTimeInfluence("ENEMY_CURRENTTIME_INFLUENCE", sg_enemyCurrentTimeInfluence);
static nSettingItem<float> c_speedMultiplier("REAL_CYCLE_SPEED_FACTOR", sg_cycleSpeedMultiplier);
static gWatched<float> c_minDistanceGap("CYCLE_RUBBER_MINDISTANCE_GAP", sg_cycleRubberMinDistanceGap, W::Group_Bumpy,
                                       14);
static gWatched<float> c_minDistanceGapBackdoor("CYCLE_RUBBER_MINDISTANCE_GAP_BACKDOOR",
                                                sg_cycleRubberMinDistanceGapBackdoor, W::Group_Bumpy, 17);
static nSettingItem<float> c_minDistanceGapSide("CYCLE_RUBBER_MINDISTANCE_GAP_SIDE", sg_cycleRubberMinDistanceGapSide);
static nSettingItem<bool> c_fairAntilag("CYCLE_FAIR_ANTILAG", sg_cycleFairAntilag);

// Each feature selects between two behaviours further down. sg_verletIntegration, for example,
// decides whether TimestepCore updates the speed before or after the move, and sg_CommandTime
// whether the time written in a command bounds when it may run. Supported with an argument asks
// about one peer.
nVersionFeature sg_verletIntegration(7);
nVersionFeature sg_nonRippable(4);
nVersionFeature sg_CommandTime(4);
nVersionFeature sg_AntiLag(5);
nVersionFeature sg_noRedundantBrakeCommands(13);
nVersionFeature sg_sendCorrectLastTurn(8);
nVersionFeature sg_correctAccelerationScaling(8);

float sg_RubberCycleSetting()
{
    return sg_rubberCycle;
}

// ---------------------------------------------------------------- helpers

// The most commands a cycle keeps, and the most turns it keeps waiting
// (queued early turns and commands not yet executed). A client sends a
// handful a second and every executed one is deleted; a sender that floods
// commands it never lets the cycle reach, or turns far quicker than the
// turn delay lets the cycle make them, would otherwise grow the list or the
// queue (and the time spent on them) without bound.
static const int sg_maxDestinations = 256;

namespace
{
// Clears a split guard for its scope and sets it again on every way out.
class gGuardScope
{
public:
    // The former value is remembered instead of assuming true, so a scope opened while the guard
    // is already closed leaves it closed when it ends.
    explicit gGuardScope(bool &free) : free_(free), was_(free) { free_ = false; }
    ~gGuardScope() { free_ = was_; }

private:
    bool &free_;
    bool was_;
};

// the five split guards: true while that split may run
bool sg_brakeSplitFree = true;
bool sg_rubberDelaySplitFree = true;
bool sg_freeSpaceSplitFree = true;
bool sg_harmlessWallSplitFree = true;
bool sg_rubberBudgetSplitFree = true;

} // namespace

// The guards belong to the whole program rather than to one cycle. A false result means some split
// step is still on the call stack.
bool sg_StepSplitsIdle()
{
    return sg_brakeSplitFree && sg_rubberDelaySplitFree && sg_freeSpaceSplitFree && sg_harmlessWallSplitFree &&
           sg_rubberBudgetSplitFree;
}

namespace
{
// "CYCLE_DELAY" set to 0 for one turn, then put back
class gNoDelayScope
{
public:
    // GetTurnDelay multiplies by sg_delayCycle, so at 0 GetNextTurn returns the time of the last
    // turn and DoTurn acts at once instead of queueing. The destructor also restores the value
    // when the turn throws.
    explicit gNoDelayScope(bool active) : saved_(sg_delayCycle), active_(active)
    {
        if (active_)
            sg_delayCycle = 0;
    }
    ~gNoDelayScope()
    {
        if (active_)
            sg_delayCycle = saved_;
    }

private:
    float saved_;
    bool active_;
};

// the direction of one turn of index toward side
eCoord sg_TurnedDirection(const eGrid *grid, int index, int side)
{
    // Turn changes the index it is given; here that is the function's own copy, so the caller's
    // index keeps its value.
    grid->Turn(index, side);
    return grid->GetDirection(index);
}

// Maps a turn direction to its slot in turnTimes, sideGap and the other arrays kept per side: 1 to
// slot 1, -1 to slot 0. GetNextTurn uses the same mapping.
int sg_Side(int dir)
{
    return dir > 0 ? 1 : 0;
}
} // namespace

// the coordinate of a point on a wall: 0 at its first end, 1 at its second
float sg_WallAlpha(const eWall *wall, const eCoord &point)
{
    eCoord a = wall->EndPoint(0), b = wall->EndPoint(1);
    eCoord v = b - a;
    float len2 = v.NormSquared();
    // A wall without length has no direction to project on, and the middle is reported. The
    // negated test also catches a NaN length. Otherwise the point is projected: on a wall from (0,
    // 0) to (10, 0) the point (3, 2) gives 30 / 100 = 0.3.
    if (!(len2 > 0))
        return 0.5f;
    float alpha = ((point - a) * v) / len2;
    return alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha);
}

// ---------------------------------------------------------------- rubber budget

void sg_RubberValues(const ePlayerNetID *player, float speed, float &maxRubber, float &effectiveness)
{
    maxRubber = sg_rubberCycle;
    effectiveness = 1;
    if (player)
    {
        float pingRubber = player->ping * sg_rubberCyclePing;
        if (maxRubber <= 0)
            maxRubber += pingRubber;
        else
            effectiveness = (pingRubber + maxRubber) / maxRubber;
    }
    // With sg_rubberCycleTimeBased at 0 the power is 1 and the speed does not matter. At 1 the
    // effectiveness grows in proportion to the speed.
    effectiveness *= std::pow(speed / (sg_cycleSpeedMultiplier * sg_speedCycle), sg_rubberCycleTimeBased);
}

// Tells the cycle owning the wall a sensor hit where and from which direction it was hit. On a
// client, without a hit, or for a wall that is no player wall or has no cycle, nothing happens.
void sg_DropTempWall(const eCoord &dir, const gSensor &sensor)
{
    if (sn_IsClient())
        return;
    eHalfEdge *edge = sensor.HitEdge();
    if (!edge)
        return;
    gPlayerWall *wall = dynamic_cast<gPlayerWall *>(edge->GetWall());
    if (!wall)
        return;
    eCoord e = edge->Vec();
    // The cross product is the product of both lengths and the sine of the angle between them. For
    // a dir of length 1 the test therefore rejects angles below 30 degrees.
    if (std::fabs(dir ^ e) < 0.5f * e.Norm())
        return; // too parallel to say where the wall ends
    if (gCycle *cycle = wall->Cycle())
        cycle->OnDropTempWall(wall, sensor.BeforeHit(), dir);
}

float sg_EnemySuicideTimeout()
{
    return sg_suicideTimeout;
}

// Gives the smaller of the full width and twice the side width while the side width is positive. A
// width of 2 and a side width of 0.5 give 1; a width of 1 and a side width of 0.75 give 1. With
// both at 0 the result is 0.25.
float sg_GetSparksDistance()
{
    if (2 * sg_cycleWidthSide > sg_cycleWidth)
        return sg_cycleWidth;
    if (sg_cycleWidthSide > 0)
        return 2 * sg_cycleWidthSide;
    return 0.25f;
}

// ---------------------------------------------------------------- commands

void gDestination::Init()
{
    gameTime = -1000;
    distance = 0;
    speed = 0;
    braking = false;
    chatting = false;
    turns = 0;
    hasBeenUsed = false;
    messageID = 1;
    mayBeMissed = true;
    next = nullptr;
    prevLink = nullptr;
}

gDestination::gDestination(const gCycleMovement &cycle)
{
    Init();
    position = cycle.Position();
    direction = cycle.Direction();
    gameTime = cycle.LastTime();
    distance = cycle.GetDistance();
    speed = cycle.Speed();
    braking = cycle.GetBraking();
    turns = cycle.GetTurns();
    if (cycle.Owner() && cycle.Player())
        chatting = cycle.Player()->chatting;
    // Once the rubber has run out, the command carries the moment that happened instead of the
    // cycle's current time.
    if (cycle.GetRubberSpentTime() > 0)
        gameTime = cycle.GetRubberSpentTime();
}

// Reads the fields in the order WriteCreate writes them. The time and the turn count are read only
// while data is left, so a shorter message keeps gameTime at -1000 and turns at 0; with 0 Timestep
// never concludes that turns were lost.
gDestination::gDestination(nMessage &message, unsigned short &cycleID)
{
    Init();
    message >> position >> direction >> distance;
    unsigned short flags = 0;
    message.Read(flags);
    braking = (flags & 1) != 0;
    chatting = (flags & 2) != 0;
    message.Read(cycleID);
    messageID = message.MessageID();
    turns = 0;
    if (!message.End())
        message >> gameTime;
    if (!message.End())
        message.Read(turns);
}

// Unlinking here means a command can be deleted at any position in the list, and that deleting the
// head moves the list on to its successor.
gDestination::~gDestination()
{
    RemoveFromList();
}

void gDestination::WriteCreate(nMessage &message, unsigned short cycleID)
{
    message << position << direction << distance;
    message.Write(static_cast<unsigned short>((braking ? 1 : 0) | (chatting ? 2 : 0)));
    message.Write(cycleID);
    message << gameTime;
    message.Write(turns);
    // The number of the sent message becomes the command's identity. CompareWith sorts by it, and
    // GetDestinationBefore finds the command again by the number a sync names.
    messageID = message.MessageID();
}

int gDestination::CompareWith(const gDestination &other) const
{
    if (messageID > 1 && other.messageID > 1 && messageID != other.messageID)
    {
        // The numbers have 16 bits and wrap around. The signed difference keeps the order across
        // the wrap: 2 against 65535 yields 3, so 2 counts as the later one.
        short difference = static_cast<short>(messageID - other.messageID);
        return difference < 0 ? -1 : 1;
    }
    if (distance < other.distance)
        return -1;
    if (distance > other.distance)
        return 1;
    return 0;
}

// prevLink points at the pointer that leads to this command, either the list head or the next of
// its predecessor. Removing the first command thus needs no special case, and a second call does
// nothing.
void gDestination::RemoveFromList()
{
    if (!prevLink)
        return;
    *prevLink = next;
    if (next)
        next->prevLink = prevLink;
    next = nullptr;
    prevLink = nullptr;
}

// Sorts the command in before the first one that does not compare as earlier, so among equals the
// newest comes first. A command already in a list is taken out first, which allows calling this
// again to restore its position.
void gDestination::InsertIntoList(gDestination **head)
{
    RemoveFromList();
    gDestination **link = head;
    while (*link && CompareWith(**link) > 0)
        link = &(*link)->next;
    next = *link;
    if (next)
        next->prevLink = &next;
    prevLink = link;
    *link = this;
}

// With commands at 10, 20 and 30, a dist of 25 finds the one at 20 and a dist of 5 finds none. A
// first command lying exactly at dist is returned too.
gDestination *gDestination::RightBefore(gDestination *list, float dist)
{
    if (!list || list->distance > dist)
        return nullptr;
    while (list->next && list->next->distance < dist)
        list = list->next;
    return list;
}

// Returns the first command at or beyond dist: among 10, 20 and 30 a dist of 25 finds 30 and a
// dist of 20 finds 20. Beyond the last one the result is null.
gDestination *gDestination::RightAfter(gDestination *list, float dist)
{
    while (list && list->distance < dist)
        list = list->next;
    return list;
}

// Turns a received message into a command for the cycle it names. The unique_ptr frees the command
// on each early return; only the release at the end hands it to the cycle's list. Values that are
// not finite are refused first, because positions and times would carry them into the physics.
static void sg_NewDestinationHandler(nMessage &message)
{
    unsigned short cycleID = 0;
    std::unique_ptr<gDestination> command(new gDestination(message, cycleID));
    if (!std::isfinite(command->position.x) || !std::isfinite(command->position.y) || !std::isfinite(command->direction.x) ||
        !std::isfinite(command->direction.y) || !std::isfinite(command->distance) || !std::isfinite(command->gameTime))
        return;

    nNetObject *object = nNetObject::ObjectDangerous(cycleID);
    // The id comes from the message and may name no object or one of another kind, so the
    // descriptor is compared before the owner is looked at.
    if (!object || &object->CreatorDescriptor() != &sg_CycleDescriptor())
        return;
    // A server accepts commands for a cycle only from the client that owns it and reports other
    // senders.
    if (sn_GetNetState() == nSERVER && object->Owner() != message.SenderID())
    {
        nNetObject::Cheater(message.SenderID());
        return;
    }
    if (object->Owner() == sn_myNetID)
        return;
    gCycle *cycle = dynamic_cast<gCycle *>(object);
    if (!cycle)
        return;
    int kept = 0;
    for (gDestination *d = cycle->DestinationList(); d; d = d->next)
        ++kept;
    if (kept >= sg_maxDestinations)
        return;
    if (cycle->Player() && !command->chatting)
        cycle->Player()->Activity();
    // A command that came without a time, still at -1000, is given one three lags after the
    // current game time.
    if (command->gameTime < -100)
        command->gameTime = se_GameObjectTime() + 3 * cycle->Lag();
    cycle->AddDestination(command.release());
}

// position, direction (two floats each), distance, flags and cycle
static nDescriptor sg_destinationDescriptor(321, &sg_NewDestinationHandler, "destinaton", false, 12);

nDescriptor &sg_DestinationDescriptor()
{
    return sg_destinationDescriptor;
}

// ---------------------------------------------------------------- threats

gEnemyInfluence::gEnemyInfluence() : lastTime(-sg_suicideTimeout) {}

ePlayerNetID *gEnemyInfluence::GetEnemy() const
{
    if (!lastEnemy)
        return nullptr;
    const nNetObject *object = lastEnemy->GetNetObject();
    return object ? dynamic_cast<ePlayerNetID *>(const_cast<nNetObject *>(object)) : nullptr;
}

void gEnemyInfluence::AddSensor(const gSensor &sensor, float timePenalty, gCycleMovement *self)
{
    eHalfEdge *edge = sensor.HitEdge();
    if (!edge)
        return;
    eGameObject *owner = sensor.Owner();
    float v = owner ? owner->Speed() : 0;
    // A distant wall counts as older, by the time its owner needs to drive that distance. The hit
    // distance is scaled by the length of the sensor's direction; with length 1, a hit at 6 and an
    // owner at speed 20 add 6 / 20 = 0.3.
    if (v > 0)
        timePenalty += sensor.Direction().Norm() * sensor.HitDistance() / v;
    AddWall(edge->GetWall(), sensor.BeforeHit(), timePenalty, self);
}

void gEnemyInfluence::AddWall(const eWall *wall, const eCoord &point, float timePenalty, gCycleMovement *self)
{
    const gPlayerWall *playerWall = dynamic_cast<const gPlayerWall *>(wall);
    if (!playerWall)
        return;
    // Without an edge the wall has no end points to project on, so its middle is used.
    float alpha = playerWall->Edge() ? sg_WallAlpha(playerWall, point) : 0.5f;
    AddWall(playerWall, playerWall->Time(alpha), timePenalty, self);
}

// Keeps the owner of the most recently built wall met as the enemy to credit. Clients skip this,
// as do walls of the cycle itself, walls without a player and, when self is given, owners that are
// not its enemies.
void gEnemyInfluence::AddWall(const gPlayerWall *wall, float time, float timePenalty, gCycleMovement *self)
{
    if (sn_IsClient() || !wall)
        return;
    gCycle *cycle = wall->Cycle();
    if (!cycle || (self && cycle->IsMe(self)))
        return;
    ePlayerNetID *owner = cycle->Player();
    if (!owner)
        return;
    if (self)
    {
        if (!ePlayerNetID::Enemies(self->Player(), owner))
            return;
        // Blends the wall's time towards the present: an influence of 0 keeps the time it was
        // built, 1 replaces it with the current time of self.
        time = (self->LastTime() - time) * sg_enemyCurrentTimeInfluence + time;
    }

    time -= timePenalty;

    // The wall of a player on the same team counts as no newer than its owner's last turn, and
    // older still by the penalty.
    if (self && self->Player() && owner->CurrentTeam() && owner->CurrentTeam() == self->Player()->CurrentTeam())
        time = std::min(time, cycle->GetLastTurnTime()) - sg_enemyFriendTimePenalty;

    // The penalties for dead players enter only the two values compared here. lastTime stores the
    // time without them, so a later comparison can judge anew whether the recorded enemy is alive.
    ePlayerNetID *recorded = GetEnemy();
    float recordedCounted = lastTime;
    if (recorded && !(recorded->Object() && recorded->Object()->Alive()))
        recordedCounted -= sg_enemyDeadTimePenalty;
    float newCounted = time;
    if (!cycle->Alive())
        newCounted -= sg_enemyDeadTimePenalty;

    // A tie keeps the enemy already recorded.
    if (recorded && newCounted <= recordedCounted)
        return;
    lastEnemy = &owner->GetObserver();
    lastTime = time;
}

// ---------------------------------------------------------------- look-ahead cache

gMaxSpaceAheadHitInfoClearer::~gMaxSpaceAheadHitInfoClearer()
{
    // Only the references to the edge and the wall are dropped. The hit point and the margin stay,
    // and they are what GetMaxSpaceAhead needs to report a distance from the cache.
    if (info_)
    {
        info_->edge = nullptr;
        info_->wall = nullptr;
    }
}

void gCycleMovement::DropLookAheadCache()
{
    // Resetting the pointer makes repeated calls harmless, which matters because SetDefaults,
    // OnRemoveFromGame, the destructor and GetMaxSpaceAhead call this in varying order.
    delete lookAheadCache;
    lookAheadCache = nullptr;
}

// ---------------------------------------------------------------- life

gCycleMovement::gCycleMovement(eGrid *grid, const eCoord &pos, const eCoord &dir, ePlayerNetID *player,
                               bool autoDelete)
    : eNetGameObject(grid, pos, dir, player, autoDelete),
      alive(1),
      destinationList(nullptr),
      currentDestination(nullptr),
      lastDestination(nullptr),
      driveDirection(dir),
      priorDriveDirection(0, 0),
      previousStepLength(0),
      speed(sg_speedCycleStart * sg_cycleSpeedMultiplier),
      lookAheadCache(nullptr),
      brakeDrainRate(0),
      squeezeRubberRate(0)
{
    // Both start equal but drift apart: directionIndex stays within one full turn, while
    // windingNumber keeps adding up turns in SetWindingNumberWrapped.
    windingNumber = directionIndex = grid->DirectionWinding(dir);
    // SetDefaults deletes the look-ahead cache, so the initialiser has to have set that pointer to
    // null before this call.
    SetDefaults();
}

gCycleMovement::gCycleMovement(nMessage &message)
    : eNetGameObject(message),
      alive(1),
      destinationList(nullptr),
      currentDestination(nullptr),
      lastDestination(nullptr),
      driveDirection(1, 0),
      priorDriveDirection(0, 0),
      previousStepLength(0),
      speed(5),
      lookAheadCache(nullptr),
      windingNumber(2),
      directionIndex(2),
      brakeDrainRate(0),
      squeezeRubberRate(0)
{
    SetDefaults();
}

gCycleMovement::~gCycleMovement()
{
    // The destructor of a command unlinks it, which moves destinationList to the next one until
    // the list is empty.
    while (destinationList)
        delete destinationList;
    currentDestination = lastDestination = nullptr;
    distance = 0;
    speed = 0;
    DropLookAheadCache();
    queuedTurns.clear();
}

// Brings the cycle into its starting state at the current pos and lastTime, which must be set
// beforehand: the last turn position, movedUntil and the turn times are taken from them.
void gCycleMovement::SetDefaults()
{
    braking = 0;
    brakeEnergy = 1;
    rubberSpentTime = 0;
    dir = driveDirection;
    priorDriveDirection = driveDirection;
    timingSamplePending = false;
    acceleration = 0;
    lookAheadStale = true;
    lookAheadMinRange = 0;
    DropLookAheadCache();
    turnPosition = pos;
    distance = 0;
    rubber = 0;
    rubberPenalty = 0;
    freeMoveShare = 1;
    // Turn times ten seconds back let the first turn happen without waiting for the turn delay.
    turnTimes[0] = turnTimes[1] = lastTime - 10;
    for (int i = 0; i < 2; ++i)
    {
        // 1e30 means that no gap has been measured on this side yet; MeasureGap lowers it. DoTurn
        // resets the three arrays the same way, as gaps only hold for one driving direction.
        sideGap[i] = 1e30f;
        sideGapTracked[i] = true;
        sideGapBackdoor[i] = true;
    }
    alive = 1;
    z = 0.75f;
    // Counting starts at 1 because a turn count of 0 stands for unknown.
    turns = 1;
    movedUntil = lastTime;
    if (!std::isfinite(speed))
    {
        st_Breakpoint();
        speed = 1;
    }
    if (speed < 0.1f)
        speed = 0.1f;
}

void gCycleMovement::InitAfterCreation()
{
    eNetGameObject::InitAfterCreation();
    // Runs again after the base class, so the state derived from pos and lastTime matches the
    // values in force by then.
    SetDefaults();
}

void gCycleMovement::OnRemoveFromGame()
{
    DropLookAheadCache();
    eNetGameObject::OnRemoveFromGame();
}

void gCycleMovement::AddRef()
{
    eNetGameObject::AddRef();
    // A living cycle that gathers more references than the setting allows is killed. The limit is
    // raised by 100 during Kill, since the references Kill takes would otherwise bring control
    // back here. Restore resets the limit even when Kill throws.
    if (GetRefcount() > sg_cycleMaxRefCount && Alive())
    {
        // the kill takes references of its own
        int limit = sg_cycleMaxRefCount;
        struct Restore
        {
            int &target;
            int value;
            ~Restore() { target = value; }
        } restore{sg_cycleMaxRefCount, limit};
        sg_cycleMaxRefCount = limit + 100;
        Kill();
    }
}

// alive is 1 for a living cycle and 0 for a dead one. From -1 it also goes to 0, but without
// setting deathTime; a call on a dead cycle changes nothing.
void gCycleMovement::Die(float time)
{
    if (alive == 1)
    {
        deathTime = time;
        alive = 0;
    }
    else if (alive == -1)
        alive = 0;
}

float gCycleMovement::Speed() const
{
    // With the averaged step of ApplyAcceleration, speed belongs to the middle of the last step,
    // and half a step of acceleration brings it to the end. A speed of 20 with acceleration 4 and
    // a last step of 0.1 gives 20.2.
    float s = speed + 0.5f * acceleration * previousStepLength;
    return s > 0 ? s : 0;
}

// Moves speed to the present and starts the stepping afresh, so the old acceleration is not
// applied beyond this point. It has to run before a change that makes the acceleration jump, such
// as a turn or the brake.
void gCycleMovement::AccelerationDiscontinuity()
{
    speed = Speed();
    previousStepLength = 0;
}

float gCycleMovement::DoGetDistanceSinceLastTurn() const
{
    // Measures along the driving direction only: the offset from turnPosition is projected on it,
    // and sideways displacement drops out.
    return ((pos - turnPosition) * driveDirection) / driveDirection.NormSquared();
}

// No wall means no danger, and a wall that is not a player's is dangerous at any time. Only a
// player's wall depends on the place along it and on the time.
bool gCycleMovement::EdgeIsDangerous(const eWall *wall, float time, float along) const
{
    if (!wall)
        return false;
    if (const gPlayerWall *playerWall = dynamic_cast<const gPlayerWall *>(wall))
        return playerWall->IsDangerous(along, time);
    return true;
}

float gCycleMovement::GetLastTurnTime() const
{
    return std::max(turnTimes[0], turnTimes[1]);
}

void gCycleMovement::RequestSync(bool ack)
{
    if (Alive())
        nNetObject::RequestSync(ack);
}

void gCycleMovement::RequestSync(int peer, bool ack)
{
    if (Alive())
        nNetObject::RequestSync(peer, ack);
}

void gCycleMovement::SetWindingNumberWrapped(int w)
{
    // The change is taken the short way around. With 4 directions, going from 3 to 0 gives -3,
    // which becomes 1, and going from 0 to 3 becomes -1. An exact half turn has no short way and
    // ends up as -2 from either side.
    int d = w - directionIndex;
    int n = grid->WindingNumber();
    if (2 * d <= -n)
        d += n;
    directionIndex = w;
    if (2 * d >= n)
        d -= n;
    windingNumber += d;
}

static bool sg_moveSafelyFirst = true;

void gCycleMovement::MoveSafely(const eCoord &dest, float startTime, float endTime)
{
    // alive is set to 0 for the second Move and gets its former value back on every way out, also
    // when that Move throws.
    struct Restore
    {
        short &target;
        short value;
        ~Restore() { target = value; }
    } restore{alive, alive};
    if (sg_moveSafelyFirst)
    {
        sg_moveSafelyFirst = false;
        try
        {
            Move(dest, startTime, endTime);
            return;
        }
        catch (eDeath &)
        {
        }
    }
    alive = 0;
    Move(dest, startTime, endTime);
}

void gCycleMovement::CopyFrom(const gCycleMovement &other)
{
    driveDirection = other.driveDirection;
    dir = other.dir;
    SetCurrentFace(other.CurrentFace());
    pos = other.pos;
    lastTime = other.lastTime;
    SetAuxiliary(other.Auxiliary());
    distance = other.distance;
    previousStepLength = other.previousStepLength;
    speed = other.speed;
    acceleration = other.acceleration;
    rubber = other.rubber;
    rubberPenalty = other.rubberPenalty;
    brakeEnergy = other.brakeEnergy;
    windingNumber = other.windingNumber;
    directionIndex = other.directionIndex;
    // The turn count is taken over only when the other cycle has been free to turn for more than
    // two turn delays. Shortly after a turn this cycle keeps its own count.
    float nextTurn = std::max(other.GetNextTurn(1), other.GetNextTurn(-1));
    if (lastTime > nextTurn + 2 * other.GetTurnDelay())
        turns = other.turns;
}

void gCycleMovement::CopyFrom(const SyncData &sync, const gCycleMovement &last)
{
    previousStepLength = 0;
    driveDirection = sync.dir;
    dir = sync.dir;
    speed = sync.speed;
    rubber = sync.rubber;
    rubberPenalty = sync.rubberMalus;
    braking = sync.braking;
    distance = sync.distance;
    turns = sync.turns;
    brakeEnergy = sync.brakeEnergy;
    // Goes through the wrapped setter so that the accumulated winding number follows the synced
    // direction; setting directionIndex directly would lose that turn.
    SetWindingNumberWrapped(grid->DirectionWinding(driveDirection));
    acceleration = 0;
    SetPlayer(last.Player());
    SetCurrentFace(last.CurrentFace());
    currentDestination = GetDestinationBefore(sync, last.destinationList);
    if (sn_IsClient() && currentDestination)
    {
        // The command found is the last one the synced state may contain. It is skipped when the
        // server is known to report it correctly, or when its braking and direction already match
        // the state; otherwise it is carried out again from here.
        gDestination *d = currentDestination;
        if (sg_sendCorrectLastTurn.Supported(0) ||
            (d->braking == (braking != 0) && std::fabs(d->direction ^ driveDirection) <= 0.01f))
            currentDestination = d->next;
    }
    // The direction, speed and distance have been set by now; this brings the position and the
    // time to those of the sync.
    MoveSafely(sync.pos, lastTime, sync.time);
    turnTimes[0] = turnTimes[1] = -100;
}

// ---------------------------------------------------------------- speed

float gCycleMovement::SpeedMultiplier()
{
    return sg_cycleSpeedMultiplier;
}

void gCycleMovement::SetSpeedMultiplier(float factor)
{
    if (factor == sg_cycleSpeedMultiplier)
        return;
    sg_cycleSpeedMultiplier = factor;
    c_speedMultiplier.WasChanged(); // tells the clients at once
}

float gCycleMovement::RubberSpeed()
{
    return sg_rubberCycleSpeed;
}

bool gCycleMovement::RubberMalusActive()
{
    return sg_rubberCycleMalusTurn > 0;
}

float gCycleMovement::GetTurnSpeedFactor()
{
    return sg_cycleTurnSpeedFactor;
}

// Estimates the speed at which the decay cancels the strongest wall acceleration, speed + wall /
// decay. With the initial settings the best case is a slingshot between two walls, 20 * (1/2 -
// 1/8) = 7.5, which gives 10 + 7.5 / 0.1 = 85. Without decay there is no such balance and 100
// times the base speed is used.
float gCycleMovement::MaximalSpeed()
{
    float A = sg_accelerationCycle;
    float other = std::max(0.0f, std::max(sg_accelerationCycleTeam * A,
                                          std::max(sg_accelerationCycleEnemy * A, sg_accelerationCycleRim * A)));
    float single = std::max(sg_accelerationCycleSelf * A, other);
    float sling = std::max((sg_accelerationCycleSelf * A + single) * sg_accelerationCycleSlingshot, other);
    float wall = std::max(sg_accelerationCycleTunnel * other, sling) *
                 (1 / sg_accelerationCycleOffs - 1 / (sg_accelerationCycleOffs + sg_nearCycle));
    float D = sg_speedCycleDecayAbove, S = sg_speedCycle, B = sg_brakeCycle;
    float R = sg_cycleBrakeRefill, P = sg_cycleBrakeDeplete;
    float v;
    if (B >= 0)
        v = D > 0 ? S + wall / D : 100 * S;
    else
    {
        // A negative brake value speeds the cycle up. va assumes it is held all the time. vb
        // counts only the share R / (R + P) that refilling can sustain, and the later B / P adds
        // the gain from emptying one full reservoir. The smaller result applies.
        float va = D > 0 ? S + (wall - B) / D : 100 * S;
        float vb;
        if (D > 0 && R + P > 0)
            vb = S + (wall - R / (R + P) * B) / D;
        else if (D > 0)
            vb = va;
        else
            vb = 100 * S;
        v = P > 0 ? std::min(va, vb - B / P) : va;
    }
    return std::max(sg_speedCycleStart, v) * sg_cycleSpeedMultiplier;
}

// Condenses the settings into four numbers: the turn delay, how far the maximal speed exceeds the
// base speed relative to it, the rubber in units of the distance driven during one turn delay, and
// the rubber divided by the base speed times the rubber time. Rubber 3 with delay 0.1 at speed 10
// gives 3 for the third and, with time 10, 0.03 for the fourth.
void sg_FillCyclePhysics(float out[4])
{
    float delay = sg_delayCycle / sg_cycleSpeedMultiplier;
    if (delay < su_doubleBindTimeout)
        delay = std::min(su_doubleBindTimeout, 0.05f);
    out[0] = delay;
    float v = sg_speedCycle * sg_cycleSpeedMultiplier;
    out[1] = (gCycleMovement::MaximalSpeed() - v) / (v + 0.001f);
    float rubberRatio = sg_rubberCycle / (delay * v);
    if (rubberRatio > 1 && sg_rubberCycleDelay > 0)
    {
        float dly = sg_rubberCycleDelay;
        float rest = 1 - dly;
        if (dly > 0.999f)
        {
            dly = 0.999f;
            rest = 0.0009999871f;
        }
        float b = std::max(0.0f, sg_rubberCycleDelayBonus);
        // Reduces the ratio for the part of the turn delay in which rubber works differently. With
        // dly and b both 0.5 the factor is 0.5 / (0.5 + 0.25), so a ratio of 3 becomes 2; with b
        // at 1 it stays as it is.
        rubberRatio *= b / (dly + rest * b);
        if (rubberRatio < 1)
            rubberRatio = 1;
    }
    out[2] = rubberRatio;
    out[3] = sg_rubberCycle / (v * sg_rubberCycleTime);
}

// ---------------------------------------------------------------- acceleration

void gCycleMovement::CheckSqueeze(const eCoord &d)
{
    float sum = 0, minimum = 2 * sg_cycleWidthSide;
    for (int s = 1; s >= -1; s -= 2)
    {
        gSensor sensor(this, pos, eCoord(d.x - s * d.y, d.y + s * d.x));
        sensor.detect(sg_nearCycle);
        if (sensor.HitEdge() && sensor.HitEdge()->Next())
        {
            sum += sensor.HitDistance();
            minimum = std::min(minimum, sensor.HitDistance());
        }
        else
            sum += sg_cycleWidth;
    }
    if (sum < sg_cycleWidth || minimum < sg_cycleWidthSide)
    {
        float ratio = std::min(sg_cycleWidth > 0 ? sum / sg_cycleWidth : 1,
                               sg_cycleWidthSide > 0 ? minimum / sg_cycleWidthSide : 1);
        // The rate runs linearly from the maximum at ratio 0 to the minimum at ratio 1. With a
        // minimum of 1 and a maximum of 3, a ratio of 0.5 gives 0.5 * (1 - 3) + 3 = 2.
        squeezeRubberRate = ratio * (sg_cycleWidthRubberMin - sg_cycleWidthRubberMax) + sg_cycleWidthRubberMax;
    }
}

// Reports to the AI players that this cycle drives close along a rim wall or another cycle's wall.
// Only SideSensor calls it, off clients, when the wall is within the cycle width plus 0.1.
void gCycleMovement::TellAIBlocking(int s, const gSensor &sensor)
{
    gCycle *self = dynamic_cast<gCycle *>(this);
    if (!self)
        return;
    if (sensor.wallKind == WALL_KIND_RIM)
    {
        gAIPlayer::CycleBlocksRim(self, -s);
        return;
    }
    if (sensor.wallKind != WALL_KIND_ENEMY && sensor.wallKind != WALL_KIND_TEAMMATE)
        return;
    gPlayerWall *wall = sg_PlayerWall(sensor.HitEdge());
    gCycle *other = wall ? wall->Cycle() : nullptr;
    if (!other || other == self)
        return;
    int difference = windingNumber - other->WindingNumber();
    // On a grid with 4 directions an odd difference means the two cycles drove across each other,
    // not along a common line.
    if (difference % 2 != 0)
        return;
    float along = wall->Pos(sg_WallAlpha(wall, sensor.BeforeHit()));
    gAIPlayer::CycleBlocksWay(self, other, -s, sensor.HitSide(), along, difference);
}

// Probes diagonally backwards on side s, so it sees the wall the cycle drives along or has just
// passed. It adds this side's share to the sums that CalculateAcceleration starts. Both calls
// share bothWalled, which either of them may clear, and ownWall, which either may set.
void gCycleMovement::SideSensor(int s, const eCoord &d, float &wallAcceleration, float &sumDistance,
                                float &minDistance, bool &bothWalled, bool &ownWall)
{
    gSensor sensor(this, pos, eCoord(-d.x - s * d.y, s * d.x - d.y));
    sensor.detect(sg_nearCycle);
    enemyInfluence.AddSensor(sensor, 0, this);

    eHalfEdge *edge = sensor.HitEdge();
    if (!edge)
    {
        bothWalled = false;
        return;
    }
    float hit = sensor.HitDistance();
    if (hit < sg_cycleWidth + 0.1f && !sn_IsClient())
        TellAIBlocking(s, sensor);

    // The distance counts for the squeeze test even if the wall turns out below not to run
    // alongside.
    minDistance = std::min(minDistance, hit);
    if (hit < 0.01f * speed)
        sg_DropTempWall(sensor.Direction(), sensor);

    eCoord e = edge->Vec();
    // With a d of length 1, the edge has to extend more than 0.9 along the driving direction. A
    // wall standing across the path fails this and gives no acceleration, slingshot or tunnel.
    if (!(std::fabs(e * d) > 0.9f * d.NormSquared()))
    {
        bothWalled = false;
        return;
    }

    // After a turn the wall the cycle was heading for lies on the side opposite to the turn: if
    // side 1 was turned to last, turnTimes[1] is larger and only s = -1 passes.
    if (timingSamplePending && player && (turnTimes[1] - turnTimes[0]) * s < 0)
    {
        eWall *wall = edge->GetWall();
        if (!wall && edge->Next())
            wall = edge->Next()->GetWall();
        gPlayerWall *playerWall = dynamic_cast<gPlayerWall *>(wall);
        float lastTurn = GetLastTurnTime();
        // A wall begun and ended after the turn cannot have been the reason for it, so the sample
        // keeps waiting.
        if (!(playerWall && playerWall->BegTime() > lastTurn && playerWall->EndTime() > lastTurn))
        {
            timingSamplePending = false;
            if (sensor.wallKind != WALL_KIND_TEAMMATE && sensor.wallKind != WALL_KIND_OWN)
            {
                // Converts the remaining distance into the time the player could still have
                // waited: 0.5 at speed 20 is 0.025. If the turn was not a right angle, dividing by
                // c gives the longer way along the former direction.
                float x = hit / (speed + 0.0000000001f);
                const eCoord &l = priorDriveDirection;
                float c = s * (d.y * l.x - d.x * l.y);
                if (0 < c && c < 1)
                    x /= c;
                player->AnalyzeTiming(x);
            }
        }
    }

    sumDistance += hit;
    // Subtracting the value at sg_nearCycle makes the contribution fade to 0 at the sensor's range
    // instead of jumping there.
    float contribution = sg_cycleSpeedMultiplier * sg_accelerationCycle *
                         (1 / (hit + sg_accelerationCycleOffs) - 1 / (sg_accelerationCycleOffs + sg_nearCycle));
    switch (sensor.wallKind)
    {
    case WALL_KIND_RIM:
        contribution *= sg_accelerationCycleRim;
        break;
    case WALL_KIND_ENEMY:
        contribution *= sg_accelerationCycleEnemy;
        break;
    case WALL_KIND_TEAMMATE:
        contribution *= sg_accelerationCycleTeam;
        break;
    case WALL_KIND_OWN:
        contribution *= sg_accelerationCycleSelf;
        ownWall = true;
        break;
    case WALL_KIND_NONE:
        contribution = 0;
        bothWalled = false;
        break;
    }
    wallAcceleration += contribution;
}

// Sets acceleration, brakeDrainRate and squeezeRubberRate from the present position and speed. It
// also has side effects through SideSensor: it updates the enemy record, informs AI players and
// may drop temporary walls. Callers that have just run it pass false to TimestepCore so that it
// does not run twice.
void gCycleMovement::CalculateAcceleration()
{
    acceleration = 0;
    brakeDrainRate = 0;
    squeezeRubberRate = 0;

    static nVersionFeature brakeDepletion(2);
    static nVersionFeature brakeDepletionBySettings(10);
    // A server knowing neither depletion rule lets the brake work without limit, and the client
    // has to predict the same.
    if (sn_IsClient() && !brakeDepletion.Supported(0) && !brakeDepletionBySettings.Supported(0))
    {
        if (braking)
            acceleration -= sg_brakeCycle * sg_cycleSpeedMultiplier;
    }
    else if (braking)
    {
        if (brakeEnergy > 0)
        {
            // brakeEnergy runs from 0 to 1 and falls by this rate per second, so a rate of 0.5
            // empties a full reservoir in 2 seconds. Releasing the brake uses a negative rate,
            // which refills it.
            brakeDrainRate = sg_cycleBrakeDeplete;
            acceleration -= sg_brakeCycle * sg_cycleSpeedMultiplier;
        }
        else
            brakeEnergy = 0;
    }
    else if (brakeEnergy < 1)
        brakeDrainRate = -sg_cycleBrakeRefill;
    else
        brakeEnergy = 1;

    float target = sg_cycleSpeedMultiplier * sg_speedCycle;
    float comparison = sg_correctAccelerationScaling.Supported() ? target : sg_speedCycle;
    acceleration += (target - speed) * (speed > comparison ? sg_speedCycleDecayAbove : sg_speedCycleDecayBelow);

    float wallAcceleration = 0, sumDistance = 0, minDistance = 2 * sg_cycleWidthSide;
    bool bothWalled = true, ownWall = false;
    eCoord d = driveDirection;
    SideSensor(1, d, wallAcceleration, sumDistance, minDistance, bothWalled, ownWall);
    SideSensor(-1, d, wallAcceleration, sumDistance, minDistance, bothWalled, ownWall);

    if (bothWalled)
    {
        if (sumDistance < sg_cycleWidth || minDistance < sg_cycleWidthSide)
            CheckSqueeze(d);
        // Walls on both sides multiply the sum once: by the slingshot factor if at least one
        // belongs to the cycle, otherwise by the tunnel factor.
        wallAcceleration *= ownWall ? sg_accelerationCycleSlingshot : sg_accelerationCycleTunnel;
    }
    else if (minDistance < sg_cycleWidthSide)
        CheckSqueeze(d);

    sg_Archive("CYCLE_WALL_ACCELERATION", wallAcceleration);
    acceleration += wallAcceleration;
    sg_Archive("CYCLE_ACCELERATION", acceleration);
    sg_Archive("CYCLE_BRAKE_DRAIN", brakeDrainRate);
    sg_Archive("CYCLE_SQUEEZE_RUBBER", squeezeRubberRate);
}

void gCycleMovement::ApplyAcceleration(float dt)
{
    // a broken step length would make the speed NaN, and the limits below
    // would then stop the cycle dead
    if (!std::isfinite(dt))
        dt = 0;
    // Averaging the last and the new step length carries speed from the middle of one step to the
    // middle of the next. After AccelerationDiscontinuity the last length is 0 and only half the
    // new step counts.
    float h = sg_verletIntegration.Supported() ? (previousStepLength + dt) / 2 : dt;
    previousStepLength = dt;
    float m = std::max(h, dt);

    float target = sg_cycleSpeedMultiplier * sg_speedCycle;
    bool integrated = false;
    // When the decay covers more than a tenth of the difference in one step, a plain step becomes
    // inaccurate and with longer ones overshoots the target.
    if (sg_speedCycleDecayBelow * m > 0.1f || sg_speedCycleDecayAbove * m > 0.1f)
    {
        float comparison = sg_correctAccelerationScaling.Supported() ? target : sg_speedCycle;
        float k = speed < comparison ? sg_speedCycleDecayBelow : sg_speedCycleDecayAbove;
        if (k * m > 0.1f && dt > 0.0000001f)
        {
            // a stiff decay: integrated exactly
            acceleration -= (target - speed) * k;
            // What remains of the acceleration shifts the speed at which the cycle settles. With
            // target 10, k = 5 and a remaining acceleration of 5 that is 11; starting from 6 with
            // h = 0.1 the new speed is 11 - 5 * exp(-0.5), about 7.97.
            float equilibrium = acceleration / k + target;
            speed = (speed - equilibrium) * std::exp(-k * h) + equilibrium;
            // Rewritten so that Speed, which adds half a step of acceleration, lands on the
            // exponential curve as well.
            acceleration = (1 - std::exp(-k * dt / 2)) * (equilibrium - speed) / (dt / 2);
            integrated = true;
        }
    }
    if (!integrated)
        speed += h * acceleration;

    // Both limits are factors of the base speed: 0.25 at speed 10 allows no less than 2.5. At a
    // limit the acceleration is cleared, since Speed would otherwise still add it and leave the
    // range.
    float minimum = sg_speedCycleMin * target;
    float maximum = sg_speedCycleMax > 0 ? target * sg_speedCycleMax : (target + 100) * 100000;
    if (!std::isfinite(speed))
    {
        speed = 0;
        acceleration = 0;
    }
    else if (speed < minimum)
    {
        speed = minimum;
        acceleration = 0;
    }
    else if (speed > maximum)
    {
        speed = maximum;
        acceleration = 0;
    }
}

// ---------------------------------------------------------------- look-ahead

// The gap between the wall ahead (edge) and a wall a side sensor saw.
static float sg_Gap(eHalfEdge *ahead, const eCoord &d, const gSensor &side)
{
    eHalfEdge *sideEdge = side.HitEdge();
    if (!sideEdge || !sideEdge->Next() || !sideEdge->EndPoint())
        return side.HitDistance() * 0.5f;
    eCoord e = ahead->Vec();
    float L = e.Norm();
    if (!(L > 0))
        return side.HitDistance() * 0.5f;
    // u is the sine between the wall ahead and the driving direction. Dividing by it turns a
    // distance perpendicular to the wall into one measured along d. With the wall at x = 5, d =
    // (1, 0) and a side wall from (2, 1) to (4, 1) the ends give 3 and 1, and the gap is 1.
    float u = (e.x * d.y - e.y * d.x) / L;
    eCoord start = *ahead->Point();
    eCoord normal(e.y, -e.x);
    float c[2];
    const eCoord ends[2] = {*sideEdge->Point(), *sideEdge->EndPoint()};
    for (int i = 0; i < 2; ++i)
    {
        c[i] = ((ends[i] - start) * normal) / L;
        if (u != 0)
            c[i] /= u;
    }
    return std::min(c[0], c[1]);
}

void gCycleMovement::MeasureGap(int s, const gSensor &ahead, float) const
{
    int i = sg_Side(s);
    // Measuring stops once nothing was seen on this side or the known gap is no larger than the
    // distance still to go. It resumes after DoTurn has reset the side.
    if (!sideGapTracked[i] || !(sideGap[i] > ahead.HitDistance()))
        return;
    eHalfEdge *aheadEdge = ahead.HitEdge();
    eCoord toward = sg_TurnedDirection(grid, directionIndex, s);
    int index = directionIndex;
    grid->Turn(index, s);
    float range = Speed() * sg_cycleRubberMinDistanceGapSide;
    bool sawAny = false;
    for (int k = 0; k < 3; ++k)
    {
        eCoord further = grid->GetDirection(index);
        gSensor side(const_cast<gCycleMovement *>(this), pos, (toward + further) * 0.5f);
        side.detect(range);
        grid->Turn(index, s);
        if (!side.HitEdge())
            continue;
        sawAny = true;
        float gap = sg_Gap(aheadEdge, driveDirection, side);
        if (gap < sideGap[i])
        {
            sideGap[i] = gap;
            bool sameWall = side.HitEdge()->GetWall() == aheadEdge->GetWall() && side.HitSide() == ahead.HitSide();
            bool bothOwn = side.wallKind == WALL_KIND_OWN && ahead.wallKind == WALL_KIND_OWN;
            // The gap counts as a backdoor only if it lies between two different wall faces that
            // do not both belong to this cycle.
            sideGapBackdoor[i] = !sameWall && !bothOwn;
        }
    }
    if (!sawAny)
        sideGapTracked[i] = false;
    // A gap still at its starting value was never measured; 0 marks that, and GetMaxSpaceAhead
    // ignores gaps of 0 or less.
    if (sideGap[i] > 5e19f)
        sideGap[i] = 0;
}

// Returns the free distance ahead minus a margin, at most maxReport; it can be negative. Only the
// first call after lookAheadStale was set casts a sensor. Later calls measure from the current pos
// to the cached hit point, so whatever changes the direction has to set that flag again.
float gCycleMovement::GetMaxSpaceAhead(float maxReport) const
{
    if (lookAheadStale)
    {
        lookAheadStale = false;
        float range = std::max(maxReport, lookAheadMinRange);
        float md = sg_rubberCycleMinDistance;
        float maxRubber, effectiveness;
        sg_RubberValues(player, speed, maxRubber, effectiveness);
        if (maxRubber > 0)
        {
            // fill estimates the used share of the reservoir including the braking of the last
            // step. The emptier the reservoir still is of use, the wider the margin: with 1.5 of 3
            // used and unhindered driving, half of the 0.005 is added.
            float fill = ((1 - freeMoveShare) * speed / effectiveness * previousStepLength + rubber) / maxRubber;
            md += (fill <= 1 ? 1 - fill : 0) * sg_rubberCycleMinDistanceReservoir;
        }
        if (sg_rubberCycleMinDistancePreparation > 0)
        {
            float P = sg_rubberCycleMinDistancePreparation;
            // Right after a turn the full unprepared margin is added. Once the preparation time of
            // 0.2 has passed it is half of that, and it keeps fading.
            md += P / ((lastTime - GetLastTurnTime()) + P) * sg_rubberCycleMinDistanceUnprepared;
        }
        // The sensor reaches past the range by twice the margin, since a wall slightly beyond it
        // can still reduce the reported space.
        range += 2 * md * sg_rubberCycleMinDistanceLegacy;

        gSensor sensor(const_cast<gCycleMovement *>(this), Position(), Direction());
        sensor.detect(range);
        const_cast<gCycleMovement *>(this)->DropLookAheadCache();
        eHalfEdge *edge = sensor.HitEdge();
        if (edge)
        {
            // An edge may carry its wall on its opposite half, found through Next.
            if (!edge->GetWall() && edge->Next())
                edge = edge->Next();
            gPlayerWall *wall = dynamic_cast<gPlayerWall *>(edge->GetWall());
            float alpha = 0.5f;
            if (wall && wall->Cycle())
                alpha = sg_WallAlpha(wall, sensor.BeforeHit());
            else
                wall = nullptr;

            float m0 = edge->Vec().Norm() * sg_rubberCycleMinDistanceRatio + md;
            sg_DropTempWall(Direction(), sensor);

            if (sg_cycleRubberMinDistanceGap > 0 || sg_cycleRubberMinDistanceGapBackdoor > 0)
            {
                MeasureGap(-1, sensor, range);
                MeasureGap(1, sensor, range);
                // Picks the smaller of the measured gaps. Its kind decides which setting applies,
                // the general one also serving a backdoor when the backdoor setting is off.
                float g = 0;
                bool backdoor = false;
                for (int i = 0; i < 2; ++i)
                    if (sideGap[i] > 0 && (g <= 0 || sideGap[i] < g))
                    {
                        g = sideGap[i];
                        backdoor = sideGapBackdoor[i];
                    }
                if (g > 0)
                {
                    float factor = 0;
                    if (sg_cycleRubberMinDistanceGapBackdoor > 0 && backdoor)
                        factor = sg_cycleRubberMinDistanceGapBackdoor;
                    else if (sg_cycleRubberMinDistanceGap > 0)
                        factor = sg_cycleRubberMinDistanceGap;
                    if (factor > 0)
                        m0 = factor <= 1 ? std::min(m0, factor * g) : factor * m0;
                }
            }

            if (sg_rubberCycleLegacy && !sg_nonRippable.Supported())
                m0 = std::min(m0, 0.001f);
            // The margin takes at most 95 percent of the way from the last turn to the wall with
            // the initial setting, which leaves some room to advance however short that way is.
            m0 = std::min(m0, (DoGetDistanceSinceLastTurn() + sensor.HitDistance()) * (1 - sg_rubberCycleMinAdjust));
            // Allows for the rounding of coordinates, which grows with the distance from the
            // origin: 500 away from it this adds 0.0001.
            m0 += 2 * pos.Norm() * 0.0000001f;

            lookAheadCache = new gMaxSpaceAheadHitInfo;
            lookAheadCache->hitPoint = sensor.BeforeHit();
            lookAheadCache->margin = m0;
            lookAheadCache->edge = edge;
            lookAheadCache->wall = wall;
            lookAheadCache->wallAlpha = alpha;
        }
    }
    float result = 1e30f;
    if (lookAheadCache)
        result = ((lookAheadCache->hitPoint - pos) * driveDirection) - lookAheadCache->margin;
    return std::min(result, maxReport);
}

// ---------------------------------------------------------------- one step

// How long beyond its own lag a cycle at most stands waiting for commands
// (its own, that may avoid a crash, or those of the owner of a predicted
// wall ahead of it): well within the second after which a cycle behind the
// simulation is killed as a fault.
static const float sg_standingPatience = 0.5f;

// Redoes a step in two parts, first to innerTime with the acceleration already known, then to
// currentTime with a new one. Speed and acceleration are restored beforehand because the abandoned
// attempt may have changed them. The guard stays closed during both parts, so the same split
// cannot recurse, while the other kinds still can.
bool gCycleMovement::SplitStep(bool &guard, float innerTime, float currentTime, float savedSpeed,
                               float savedAcceleration)
{
    speed = savedSpeed;
    acceleration = savedAcceleration;
    gGuardScope scope(guard);
    if (TimestepCore(innerTime, false))
        return true;
    return TimestepCore(currentTime, true);
}

// Advances the cycle to currentTime in one piece or through splits. A normal return without an
// undo leaves lastTime at currentTime. If the move is undone or the cycle waits, lastTime stays
// and false is returned, so callers must look at lastTime to see whether time passed.
bool gCycleMovement::TimestepCore(float currentTime, bool calculateAcceleration)
{
    float dt = currentTime - lastTime;
    float savedSpeed = speed;
    if (calculateAcceleration)
        CalculateAcceleration();
    float savedAcceleration = acceleration;

    // the brake reservoir runs dry inside the step
    if (sg_brakeSplitFree && brakeEnergy > 0 && brakeDrainRate > 0 && brakeEnergy - dt * brakeDrainRate < 0)
    {
        speed = savedSpeed;
        acceleration = savedAcceleration;
        gGuardScope scope(sg_brakeSplitFree);
        // Stops at the moment the reservoir is empty: 0.1 left at a rate of 0.5 lasts 0.2 seconds.
        // The rest of the step then runs without the brake.
        if (TimestepCore(lastTime + brakeEnergy / brakeDrainRate, false))
            return true;
        AccelerationDiscontinuity();
        // A value just below 0 keeps this split from triggering again, and CalculateAcceleration
        // sets it to 0 without braking.
        brakeEnergy = -0.0000001f;
        return TimestepCore(currentTime, true);
    }

    bool verlet = sg_verletIntegration.Supported();
    if (verlet)
        ApplyAcceleration(dt);

    sg_Archive("CYCLE_POS_X", pos.x);
    sg_Archive("CYCLE_POS_Y", pos.y);
    sg_Archive("CYCLE_DT", dt);
    sg_Archive("CYCLE_SPEED", speed);

    if (!std::isfinite(dt))
        dt = 0;
    else if (dt < -10)
        dt = -10;
    else if (dt > 10)
        dt = 10;
    float step = dt * speed;
    freeMoveShare = 1;

    float maxRubber, effectiveness;
    sg_RubberValues(player, speed, maxRubber, effectiveness);
    // A penalty of 1 halves what a unit of rubber achieves.
    effectiveness /= (rubberPenalty + 1);

    // For a part of the turn delay after a turn, rubber works with sg_rubberCycleDelayBonus
    // applied. If that period ends inside the step, the step is split there so each part uses its
    // own effectiveness.
    float delayEnd = GetLastTurnTime() + GetTurnDelay() * sg_rubberCycleDelay;
    if (delayEnd > lastTime)
    {
        effectiveness *= sg_rubberCycleDelayBonus;
        if (delayEnd < currentTime && sg_rubberDelaySplitFree)
            return SplitStep(sg_rubberDelaySplitFree, delayEnd, currentTime, savedSpeed, savedAcceleration);
    }

    bool client = sn_IsClient();
    bool rubberInPlay = false;
    int tries = 0;
    // Without rubber the cycle drives on unbraked and Move decides about a crash. Clients keep
    // using rubber even when it is spent, and so does a cycle that is not vulnerable.
    bool rubberOff = !player || (rubber >= maxRubber && !client && Vulnerable()) || sg_rubberCycleSpeed <= 0 ||
                     step <= -0.0000001f || (!client && effectiveness <= 0);
    if (!rubberOff)
    {
        if (client && effectiveness <= 0)
            effectiveness = 1e20f;

        // Rubber lets the cycle cover only the share f of the space ahead in a step, so it
        // approaches a wall ever more slowly. A dt of 0.01 at rubber speed 40 gives f = 1 -
        // exp(-0.4), about 0.33. For a tiny r both values use the limit of the formula, avoiding a
        // division of small numbers.
        float r = dt * sg_rubberCycleSpeed;
        float f, reach;
        if (r > 0.001f)
        {
            f = 1 - std::exp(-r);
            reach = step / f;
        }
        else
        {
            f = r;
            reach = speed / sg_rubberCycleSpeed;
        }
        f = std::min(f, 0.999f);
        if (sg_rubberCycleLegacy && !sg_nonRippable.Supported())
            f = std::max(f, 0.5f);

        float range = 3 * step > reach ? 3 * step : reach;
        if (dt < -0.0000001f)
            range = 3 * step;
        float space = GetMaxSpaceAhead(range);
        if (space < range)
        {
            // Down to this space the cycle still drives at full speed, 20 / 40 = 0.5 at speed 20.
            // If the step would cross that point it is split there: with a space of 0.6 and a step
            // of 0.2, q is 0.5.
            float minSpace = speed / sg_rubberCycleSpeed;
            bool freeSplitTried = false;
            if (space > minSpace && sg_freeSpaceSplitFree)
            {
                freeSplitTried = true;
                float q = (space - minSpace) / step;
                if (0.0000001f < q && q < 0.9999999f)
                    return SplitStep(sg_freeSpaceSplitFree, lastTime + q * (currentTime - lastTime), currentTime,
                                     savedSpeed, savedAcceleration);
            }

            gPlayerWall *hitWall = lookAheadCache ? lookAheadCache->wall.GetPointer() : nullptr;
            float hitAlpha = lookAheadCache ? lookAheadCache->wallAlpha : 0.5f;
            if (!freeSplitTried && hitWall && hitWall->Cycle() && hitWall->Pos(hitAlpha) > hitWall->Cycle()->GetDistance())
            {
                // the wall there is only predicted: wait for its owner's
                // commands, but never so long that the cycle falls behind
                // the simulation (a slow owner, or a step ahead of the game
                // time, would otherwise hold it until the lag guard ends it)
                float ahead = (se_GameObjectTime() - lastTime) - LagThreshold();
                bool patient = currentTime - lastTime < Lag() + sg_standingPatience;
                if ((Lag() > ahead || hitWall->Cycle()->Lag() > ahead) && patient)
                {
                    speed = savedSpeed;
                    acceleration = savedAcceleration;
                    return false;
                }
            }

            if (hitWall && !hitWall->IsDangerous(hitAlpha, currentTime) && currentTime > lastTime + 0.001f)
            {
                float v = Speed();
                float tt = v > 0 ? space / v : 0;
                float lo = lastTime + tt, hi = currentTime + tt;
                // Halves the interval until it is at most 0.001 long. hi is kept at a time when
                // the wall is no longer dangerous, lo at one taken to be still dangerous. Both are
                // shifted by tt, the time the cycle needs to reach the wall.
                while (lo + 0.001f < hi)
                {
                    float mid = (lo + hi) * 0.5f;
                    if (hitWall->IsDangerous(hitAlpha, mid))
                        lo = mid;
                    else
                        hi = mid;
                }
                if (sg_harmlessWallSplitFree)
                    return SplitStep(sg_harmlessWallSplitFree, hi - tt, currentTime, savedSpeed, savedAcceleration);
            }

            float positiveStep = step > 0 ? step : 0;
            // need is the part of the step the rubber has to hold back. With a step of 0.2, f =
            // 0.33 and a space of 0.3 the cycle may advance 0.099, and 0.101 is charged.
            float need = std::max(0.0f, positiveStep - std::min(positiveStep, f * space));
            float budget = (maxRubber - rubber) * effectiveness;
            if (!client && need > budget && Vulnerable())
            {
                // When the rubber covers only part of the step, the step is split where it runs
                // out. Too close to either end the split is skipped and need is cut to the budget,
                // so the cycle moves further than rubber would allow.
                float ratio = budget / need;
                if (0.01f < ratio && ratio < 0.99f && currentTime - lastTime > 0.001f && sg_rubberBudgetSplitFree)
                    return SplitStep(sg_rubberBudgetSplitFree, lastTime + ratio * (currentTime - lastTime),
                                     currentTime, savedSpeed, savedAcceleration);
                need = budget;
            }

            rubber += need / effectiveness;
            // a huge reservoir or rubber time must not overflow the count
            float triesLeft = ((maxRubber - rubber) * sg_rubberCycleTime - 1) / (sg_rubberCycleTime * step * 1.5f + 1);
            tries = triesLeft >= 1e6f ? 1000000 : triesLeft > -1e6f ? static_cast<int>(triesLeft) : -1000000;

            // The share of the step that was really driven. Timestep, the timing sample in DoTurn
            // and the margin in GetMaxSpaceAhead read it to tell whether rubber is slowing the
            // cycle.
            freeMoveShare = step > 0 ? 1 - need / step : space / range;
            if (freeMoveShare < 0)
                freeMoveShare = 0;
            step = std::max(0.0f, step - need);

            if (!client && currentDestination && !currentDestination->hasBeenUsed && need >= budget &&
                (currentDestination->gameTime - lastTime) * speed > 1.25f * space)
                throw gCycleDeath(pos + driveDirection * space); // the next turn comes too late

            rubberInPlay = true;
        }
    }

    sg_Archive("CYCLE_STEP", step);
    // Driving backwards stops at the last turn, because the path before it runs in another
    // direction.
    if (step < 0)
        step = std::max(step, -DoGetDistanceSinceLastTurn());

    float startTime = lastTime;
    eCoord target = speed > 0 ? pos + driveDirection * step : pos;
    eCoord start = pos;
    // The face is held by a counted pointer so that it can be set again if Move fails after
    // leaving it.
    tJUST_CONTROLLED_PTR<eFace> startFace(CurrentFace());
    bool moved = true;
    try
    {
        Move(target, lastTime, currentTime, true);
    }
    catch (gCycleStop &)
    {
        // A stop undoes the step completely, including lastTime, and the same stretch of time is
        // tried again later.
        pos = start;
        SetCurrentFace(startFace);
        lastTime = startTime;
        speed = savedSpeed;
        acceleration = savedAcceleration;
        return false;
    }
    catch (gCycleDeath &)
    {
        freeMoveShare = 0;
        // If the rubber left can pay for the whole step, the cycle stays where it was and is
        // charged for it. Time still advances here, unlike in the undo for late commands further
        // down.
        bool rubberSaves = effectiveness > 0 && step < effectiveness * (maxRubber - rubber) &&
                           !(sg_rubberCycleMinDistance < 0 && player && player->IsHuman());
        if (rubberSaves)
        {
            pos = start;
            SetCurrentFace(startFace);
            rubber = std::max(0.0f, rubber + step / effectiveness);
            rubberInPlay = true;
            tries = 0;
            moved = false;
        }
        else
        {
            // With a command waiting the crash stands. Without one, the lag and the credit of the
            // owner decide how long the cycle may wait.
            if (!currentDestination)
            {
                float tolerance = Lag() * sg_packetLossTolerance;
                int owner = Owner();
                if (owner > 0)
                    tolerance += eLag::Credit(owner);
                if (sn_GetNetState() == nSERVER && player && owner > 0 && owner <= MAXCLIENTS)
                {
                    float deviation =
                        std::sqrt(std::max(0.0f, sn_Connections[owner].ping.GetSnailAverager().GetDataVariance()));
                    tolerance += std::min(tolerance, 2 * deviation);
                }
                // the crash is undone while a command that avoids it may
                // still come; the cycle stands meanwhile, so never longer
                // than it may fall behind the simulation, counted by the
                // game time and by the step itself (which may run ahead of
                // the game time)
                tolerance = std::min(tolerance, Lag() + sg_standingPatience);
                float standing = std::max(se_GameObjectTime() - Lag(), currentTime) - movedUntil;
                if (tolerance > standing)
                {
                    pos = start;
                    SetCurrentFace(startFace);
                    lastTime = startTime;
                    speed = savedSpeed;
                    acceleration = savedAcceleration;
                    return false;
                }
            }
            // Move has left pos at the place of the crash, so the distance is brought up to it
            // before the exception goes on.
            rubber = maxRubber;
            distance += ((pos - start) * driveDirection) / driveDirection.NormSquared();
            throw;
        }
    }

    if (moved)
    {
        movedUntil = currentTime;
        distance += step;
    }

    // Driving through a narrow passage costs rubber in proportion to the distance driven. If
    // rubber has no effect, the amount is set above the maximum, which leads to the overflow case
    // below.
    if (effectiveness > 0)
        rubber += squeezeRubberRate * dt * speed / effectiveness;
    else if (squeezeRubberRate > 0)
        rubber = maxRubber + 10;
    squeezeRubberRate = 0;

    bool overflow = false;
    if (rubber > maxRubber)
    {
        if (!client)
            throw gCycleDeath(pos);
        // A client never decides this death itself. It caps the rubber and remembers the overflow,
        // because the decay further down would hide that the reservoir was full.
        rubber = maxRubber;
        overflow = true;
    }

    brakeEnergy -= dt * brakeDrainRate;
    if (!std::isfinite(brakeEnergy) || brakeEnergy < 0)
        brakeEnergy = 0;
    else if (brakeEnergy > 1)
        brakeEnergy = 1;

    // Rubber recovers by this division, which stays stable for long steps: with time 10 a step of
    // 0.1 divides it by 1.01.
    if (sg_rubberCycleTime > 0)
        rubber /= (1 + dt / sg_rubberCycleTime);
    else
        rubber = 0;
    if (sg_rubberCycleMalusTime > 0)
        rubberPenalty /= (1 + dt / sg_rubberCycleMalusTime);
    else
        rubberPenalty = 0;

    if (rubber >= maxRubber || overflow)
    {
        if (!overflow)
            rubber = maxRubber;
        // Keeps the start of the first step in which the rubber ran out, until it recovers. New
        // commands are stamped with this time.
        if (rubberSpentTime <= 0)
            rubberSpentTime = startTime;
    }
    else
        rubberSpentTime = 0;

    // Has to come after the move and the recovery but before RightBeforeDeath, which runs with the
    // new time.
    lastTime = currentTime;
    if (rubberInPlay)
        RightBeforeDeath(tries);

    if (!verlet)
        ApplyAcceleration(dt);

    return eNetGameObject::Timestep(currentTime);
}

// ---------------------------------------------------------------- turns

float gCycleMovement::GetTurnDelay() const
{
    return sg_delayCycle * sg_delayCycleBonus / sg_cycleSpeedMultiplier *
           std::pow(speed / (sg_cycleSpeedMultiplier * sg_speedCycle), sg_delayCycleTimeBased - 1);
}

float gCycleMovement::GetTurnDelayDb() const
{
    return GetTurnDelay() * sg_delayCycleDoublebindBonus;
}

// A turn has to respect the last turn to each side: the delay with the doublebind bonus after one
// to the same side, the plain delay after one to the other.
float gCycleMovement::GetNextTurn(int dir) const
{
    int same = dir == 1 ? 1 : 0;
    return std::max(turnTimes[same] + GetTurnDelayDb(), turnTimes[1 - same] + GetTurnDelay());
}

bool gCycleMovement::Turn(float dir)
{
    if (dir > 0)
        return Turn(1);
    if (dir < 0)
        return Turn(-1);
    return false;
}

bool gCycleMovement::Turn(int dir)
{
    return DoTurn(dir);
}

// Turns at once and returns true, or queues the turn when the delay has not passed and returns
// false. False therefore does not mean that the turn is lost; RunQueuedTurn makes it when it is
// due.
bool gCycleMovement::DoTurn(int d)
{
    if (turns == 0)
        turns = 1;
    d = d > 0 ? 1 : (d < 0 ? -1 : 0);
    if (d == 0)
        return false;

    if (GetNextTurn(d) > lastTime)
    {
        if (static_cast<int>(queuedTurns.size()) > sg_turnMemory && queuedTurns.back() == -d)
        {
            queuedTurns.pop_back(); // the two cancel out
            return false;
        }
        // each queued turn waits a turn delay for the one before it: a
        // client that floods turns would keep the cycle turning for minutes
        // and grow the queue without bound
        if (TurnsToCome() >= sg_maxDestinations)
            return false;
        queuedTurns.push_back(d);
        return false;
    }

    // Only a turn made well after it became possible, and without rubber slowing the cycle, says
    // something about the player's timing. SideSensor completes the sample when it finds the wall.
    if (sn_GetNetState() == nSERVER && lastTime - GetNextTurn(d) > 0.05f)
        timingSamplePending = freeMoveShare >= 1;

    turns += 1;
    lookAheadStale = true;
    freeMoveShare = 1;
    turnPosition = pos;
    // Must precede the speed factor below: it still adds half a step of the old acceleration to
    // the speed.
    AccelerationDiscontinuity();

    speed *= sg_cycleTurnSpeedFactor;
    for (int i = 0; i < 2; ++i)
    {
        sideGap[i] = 1e30f;
        sideGapTracked[i] = true;
        sideGapBackdoor[i] = true;
    }
    rubberPenalty += sg_rubberCycleMalusTurn;

    int index = directionIndex;
    grid->Turn(index, d);
    SetWindingNumberWrapped(index);
    eCoord newDirection = grid->GetDirection(index);

    float r = Speed() * 0.1f;
    {
        gSensor front(this, pos, newDirection);
        front.detect(r);
        sg_DropTempWall(newDirection, front);
        // This sensor starts a little behind the cycle, so it also finds a wall lying right at its
        // position that the one in front could start beyond.
        gSensor behind(this, pos - newDirection * r * 0.5f, newDirection);
        behind.detect(r);
        sg_DropTempWall(newDirection, behind);
    }
    // The wall behind the new direction is the one the cycle pushes off from. It is sought at
    // least as far as sg_nearCycle, as the boost depends on it.
    gSensor back(this, pos, -newDirection);
    back.detect(std::max(sg_nearCycle, r));
    sg_DropTempWall(-newDirection, back);

    // The boost fades with the distance like the wall acceleration, and full is its value at
    // distance 0. With the initial settings that is 0.375; a wall 2 away has weight 0.125, so a
    // third of the factor's effect and of the boost is applied.
    float full = 1 / sg_accelerationCycleOffs - 1 / (sg_nearCycle + sg_accelerationCycleOffs);
    if (back.HitDistance() < sg_nearCycle && full > 0)
    {
        float w = 1 / (sg_accelerationCycleOffs + back.HitDistance()) - 1 / (sg_nearCycle + sg_accelerationCycleOffs);
        float factor = 1, boost = 0;
        switch (back.wallKind)
        {
        case WALL_KIND_RIM:
            factor = sg_boostFactorRim;
            boost = sg_boostRim;
            break;
        case WALL_KIND_ENEMY:
            factor = sg_boostFactorEnemy;
            boost = sg_boostEnemy;
            break;
        case WALL_KIND_TEAMMATE:
            factor = sg_boostFactorTeam;
            boost = sg_boostTeam;
            break;
        case WALL_KIND_OWN:
            factor = sg_boostFactorSelf;
            boost = sg_boostSelf;
            break;
        case WALL_KIND_NONE:
            break;
        }
        speed = (1 + (factor - 1) * w / full) * speed + w * sg_cycleSpeedMultiplier / full * boost;
    }

    FindCurrentFace();
    // The old direction has to be saved before it is overwritten, as the timing sample in
    // SideSensor compares both.
    priorDriveDirection = driveDirection;
    turnTimes[sg_Side(d)] = lastTime;
    driveDirection = newDirection;
    dir = newDirection;
    return true;
}

// ---------------------------------------------------------------- commands of the cycle

void gCycleMovement::OnNotifyNewDestination(gDestination *command)
{
    if (sn_GetNetState() == nSTANDALONE)
        return;
    bool onlyThis = destinationList == command && !command->next;
    if (Owner() != sn_myNetID || onlyThis)
        if (!currentDestination || currentDestination == command->next)
            currentDestination = command;
}

bool gCycleMovement::DoIsDestinationUsed(const gDestination *command) const
{
    return destinationList && (destinationList == currentDestination || destinationList == lastDestination);
}

// Takes ownership of the command and may delete it at once, so the caller must not use it
// afterwards. It is inserted first because only its place in the list shows whether its successor
// was already executed.
void gCycleMovement::AddDestination(gDestination *command)
{
    command->InsertIntoList(&destinationList);
    if (command->next && command->next->hasBeenUsed)
    {
        delete command; // stale: its successor was already executed
        return;
    }
    SetPendingEvent(true);
    OnNotifyNewDestination(command);
    command->InsertIntoList(&destinationList);
}

void gCycleMovement::AddDestination()
{
    if (sn_GetNetState() != nCLIENT)
        return;
    AddDestination(new gDestination(*this));
}

float gCycleMovement::DistanceToDestination(const gDestination &command) const
{
    const eCoord &d = driveDirection;
    eCoord v = command.direction;
    eCoord rel = command.position - pos;
    float c = d.y * v.x - d.x * v.y;
    // Intersects the cycle's line with the line through the command's position along its
    // direction. From (0, 0) heading (1, 0), a command at (5, 0.2) heading (0, 1) is 5 away; the
    // sideways offset of 0.2 does not matter.
    if (std::fabs(c) >= 0.0000001f)
        return (rel.y * v.x - rel.x * v.y) / c;
    // Parallel lines have no intersection. For a reversal or a change of the brake the offset is
    // projected on the driving direction.
    if (v * d <= 0 || command.braking != (braking != 0))
        return (rel * d) / d.NormSquared();
    // Same direction and same brake: a direction one turn towards the command's side serves as the
    // second line.
    int side = d.x * rel.y - d.y * rel.x <= 0 ? 1 : -1;
    v = sg_TurnedDirection(grid, directionIndex, side);
    c = d.y * v.x - d.x * v.y;
    return (rel.y * v.x - rel.x * v.y) / c;
}

// Finds the command that led to a synced state. A sync naming a message is matched by that number
// alone, and an unknown number yields null; otherwise the driven distances decide.
gDestination *gCycleMovement::GetDestinationBefore(const SyncData &sync, gDestination *list)
{
    if (sync.messageID != 1 && !tRecorder::DesyncedPlayback())
    {
        for (gDestination *d = list; d; d = d->next)
            if (d->messageID == sync.messageID)
                return d;
        return nullptr;
    }

    float d = (sync.pos - sync.lastTurn).Norm();
    gDestination *best = nullptr;
    float bestError = 0;
    bool braked = false;
    for (gDestination *c = list; c; c = c->next)
    {
        float a = (sync.distance - d) - c->distance;
        float b = c->distance - sync.distance;
        float e = std::min(a, b);
        if (e < 0)
            e = 0;
        float error;
        bool negative = std::min(a, b) < 0;
        if (!braked && negative && (c->braking || sync.braking))
        {
            // Without braking the command nearest to the last turn wins. Once braking is involved,
            // commands may follow that turn and closeness to the sync's own distance decides. The
            // added 1 lets a later candidate beat one rated by the former rule.
            braked = true;
            if (best)
                bestError += 1;
        }
        if (braked)
            error = std::fabs(0.01f * a + b) * 0.0001f + e;
        else
            error = std::fabs(a) * 0.1f + e;

        if (!(c->direction * sync.dir > 0.9f * sync.dir.NormSquared()))
            continue;
        if (c->braking != sync.braking)
            continue;
        if (tRecorder::DesyncedPlayback() && sync.turns != 0 && c->turns != sync.turns)
            continue;
        if (!best || error < bestError)
        {
            best = c;
            bestError = error;
        }
    }
    return best;
}

// ---------------------------------------------------------------- processing commands

int gCycleMovement::TurnsToCome() const
{
    int count = static_cast<int>(queuedTurns.size());
    for (const gDestination *d = currentDestination; d && count < sg_maxDestinations; d = d->next)
        if (!d->hasBeenUsed)
            ++count;
    return count;
}

void gCycleMovement::MarkPending(float currentTime)
{
    bool pending = currentDestination != nullptr;
    // A queued turn is pending only if it comes due before the furthest time the cycle may be
    // simulated to.
    if (!pending && !queuedTurns.empty())
        pending = GetNextTurn(queuedTurns.front()) < currentTime + MaxSimulateAhead();
    SetPendingEvent(pending);
}

// Makes the first queued turn if it is due before currentTime, stepping up to that moment first.
// The return value tells whether a turn was attempted; the outcome of the step goes to stepped and
// result, which stay untouched when no step was needed.
bool gCycleMovement::RunQueuedTurn(float currentTime, bool &stepped, bool &result)
{
    if (queuedTurns.empty())
        return false;
    int d = queuedTurns.front();
    float due = GetNextTurn(d);
    if (!(due < currentTime))
        return false;
    if (due > lastTime)
    {
        result = TimestepCore(due, true);
        stepped = true;
    }
    if (lastTime < due)
        return false; // the step was undone: try again next time
    // The entry leaves the queue first, since DoTurn may queue the turn again and counts what is
    // waiting.
    queuedTurns.pop_front();
    DoTurn(d);
    return true;
}

// Brings the cycle to currentTime. Waiting commands are handled only while no turn is queued; then
// a queued turn may run, and one last step covers the remaining time. The result is that of the
// last step, or false if there was none.
bool gCycleMovement::Timestep(float currentTime)
{
    lookAheadStale = true;
    if (!std::isfinite(rubber) || rubber < 0)
        rubber = 0;
    if (rubber > sg_rubberCycle)
        rubber = sg_rubberCycle;

    // Holds a reference so the cycle survives its own step. A cycle that nobody references yet is
    // left alone, as releasing the only reference would delete it.
    tJUST_CONTROLLED_PTR<gCycleMovement> keep;
    if (GetRefcount() > 0)
        keep = this;
    gMaxSpaceAheadHitInfoClearer clearer(lookAheadCache);

    // Executed commands are removed from the front, except the current and the last one. The last
    // one is still needed to recognise whether the next command follows it directly.
    while (destinationList && destinationList->hasBeenUsed && !DoIsDestinationUsed(destinationList))
        delete destinationList;

    bool result = false;
    bool stepped = false;
    bool plain = false; // stop and simulate without marking pending events
    bool client = sn_IsClient();

    if (queuedTurns.empty())
    {
        bool waited = false;     // the previous pass waited for the turn delay
        bool noProgress = false; // an earlier pass could not advance
        // Each pass either steps towards the command, executes it or gives up; the limit bounds
        // the work in one call.
        int passes = 10;
        while (currentDestination && passes-- > 0)
        {
            gDestination *command = currentDestination;
            float dist = DistanceToDestination(*command);
            float dt = currentTime - lastTime;
            CalculateAcceleration();
            float v = speed;
            if (acceleration > 0)
                v += acceleration * sg_cycleSpeedMultiplier * dt * 0.5f;

            bool free = freeMoveShare >= 0.999f;
            float space = 1e30f;
            if (!free)
            {
                // Near a wall the cycle advances more slowly than its speed says, so the expected
                // speed is scaled and the distance is limited to the room left.
                v *= std::max(freeMoveShare, 0.0000001f);
                space = GetMaxSpaceAhead(2 * (std::fabs(dist) + std::fabs(dt * v)));
                dist = std::min(dist, space);
            }

            float ct = command->gameTime;
            float end = ct + sg_timeTolerance;
            // Without usable command times the lower bound lies so far back that only the distance
            // matters. With them, a command for time 12 may run from 11.9 to 12.1 at a tolerance
            // of 0.1.
            float start = ct - sg_timeTolerance - 100;
            bool ownerCommandTime = sg_CommandTime.Supported(Owner());
            if (ownerCommandTime && (!client || sg_AntiLag.Supported(Owner())) &&
                (!sg_cycleFairAntilag || sg_CommandTime.Supported()))
            {
                if (!free)
                {
                    float tol = freeMoveShare * sg_timeTolerance;
                    start = ct - tol;
                    end = ct + tol;
                    if (speed > 0)
                    {
                        float maxRubber, effectiveness;
                        sg_RubberValues(player, speed, maxRubber, effectiveness);
                        // Ends the waiting before the rubber runs out: with 2 units left, a space
                        // of 0.2 and speed 20 that is (1.8 + 0.2) / 20 = 0.1 from now. It never
                        // falls before the command's own time.
                        float limit = std::max(ct, lastTime + ((maxRubber - rubber) * 0.9f + space) / speed);
                        if (limit < end)
                            end = limit;
                    }
                }
                else
                    start = ct - sg_timeTolerance;
            }

            float ahead = MaxSimulateAhead();
            // The command is out of reach in distance and its time has not run out, or it is too
            // far in the future. The cycle then simply drives to currentTime.
            if (((ahead + dt) * v < dist && currentTime < end) || (currentTime + ahead < start && ownerCommandTime))
            {
                plain = true;
                break;
            }

            // what the command asks for
            bool parallel = std::fabs(driveDirection ^ command->direction) < 0.01f;
            bool sameBrake = command->braking == (braking != 0);
            // An ordinary command changes either the direction or the brake. One that changes both
            // or neither suggests that another command was lost in between.
            bool irregular = parallel == sameBrake;
            bool differs = (driveDirection - command->direction).NormSquared() >= 0.0000001f;
            bool isTurn = !parallel;
            if (irregular)
            {
                // Consecutive message numbers prove that nothing was lost, so the command is taken
                // at its word.
                if (lastDestination && lastDestination->messageID == static_cast<unsigned short>(command->messageID - 1))
                {
                    irregular = false;
                    isTurn = differs && sameBrake;
                }
                else if (sn_GetNetState() == nSERVER && !sg_noRedundantBrakeCommands.Supported(Owner()))
                {
                    float dtc = ct - lastTime;
                    // For a client that may send redundant brake commands, the position expected
                    // at the command's time is compared with the one it reports. If they are
                    // close, no turn can have been lost.
                    eCoord predicted = pos + driveDirection * ((acceleration * 0.5f * dtc + speed) * dtc);
                    eCoord off = command->position - predicted;
                    float norm = driveDirection.Norm();
                    float along = std::fabs(off * driveDirection) / norm;
                    float across = std::fabs(off ^ driveDirection) / norm;
                    float limit = GetTurnDelay() * speed;
                    if (along < limit && across < limit * 0.5f)
                    {
                        irregular = false;
                        isTurn = differs;
                    }
                }
            }
            // The command's count includes its own turn, so one less is expected. A cycle with 4
            // turns facing a command with 6 lacks one, as 4 < 5.
            bool missing = static_cast<int>(turns) < static_cast<int>(command->turns) - 1;
            if (missing)
                irregular = true;

            eCoord rel = command->position - pos;
            int side = 0;
            if (irregular)
            {
                // The lower score belongs to the turned direction that points more directly at the
                // command's position.
                auto score = [&](int s) {
                    eCoord t = sg_TurnedDirection(grid, directionIndex, s);
                    return (std::fabs(t ^ rel) - 0.1f * (t * rel)) / rel.NormSquared();
                };
                side = score(1) <= score(-1) ? 1 : -1;
            }
            else if (isTurn)
            {
                float plus = (sg_TurnedDirection(grid, directionIndex, 1) - command->direction).NormSquared();
                float minus = (sg_TurnedDirection(grid, directionIndex, -1) - command->direction).NormSquared();
                side = plus <= minus ? 1 : -1;
            }
            bool allowed = (!irregular && !isTurn) || (queuedTurns.empty() && GetNextTurn(side) <= lastTime) || waited;

            // Steps closer instead of executing: the time window has not opened, the turn delay
            // has not passed, or the place is still 0.01 or more away with time left. The last
            // pass and a pass without progress no longer wait for the place.
            if (lastTime < start || !allowed || (!noProgress && dist >= 0.01f && passes > 0 && lastTime < end))
            {
                float toGo;
                bool waiting = false;
                if (!allowed)
                {
                    toGo = GetNextTurn(side) - lastTime;
                    if (toGo > ahead + dt)
                    {
                        plain = true;
                        break;
                    }
                    // Remembered for the next pass, which then turns without a delay; otherwise a
                    // lastTime that rounding left just short of the due time would queue the turn.
                    waiting = true;
                }
                else
                {
                    toGo = dist / v;
                    if (toGo > end - lastTime)
                        toGo = end - lastTime;
                    if (toGo < start - lastTime)
                        toGo = start - lastTime;
                }
                if (toGo < 0)
                {
                    st_Breakpoint();
                    break;
                }
                float cap = ahead + dt;
                if (toGo > cap)
                    toGo = cap;
                if (cap <= 0.0000001f)
                    break;
                if (toGo > 0.0000001f)
                {
                    result = TimestepCore(lastTime + toGo, false);
                    stepped = true;
                }
                else
                    noProgress = true;
                waited = waiting;
                continue;
            }

            if (irregular)
            {
                if (lastTime > currentTime - Lag() * sg_packetMissTolerance)
                    return !Alive(); // the missing commands may still come
                if (missing)
                {
                    // Counts the lost turn as made and examines the command again, so the
                    // difference shrinks with each pass.
                    turns += 1;
                    waited = false;
                    continue;
                }
                // A turn is made up for only if the command lies clearly off the cycle's line, by
                // more than a fifth of the distance driven in a turn delay. At speed 20 and delay
                // 0.095 that is 0.38. A smaller offset just marks the command as done.
                float across = std::fabs(driveDirection ^ rel) / driveDirection.Norm();
                if (across > GetTurnDelay() * speed * 0.2f)
                {
                    gNoDelayScope noDelay(waited);
                    DoTurn(side); // a turn was lost on the way: catch up
                    waited = false;
                    if (!queuedTurns.empty())
                        break;
                    continue;
                }
            }
            else if (!isTurn)
            {
                // Settles the speed with the old acceleration before the brake state changes it.
                AccelerationDiscontinuity();
                braking = command->braking;
                if (!client)
                    RequestSync();
            }
            else
            {
                gNoDelayScope noDelay(waited);
                DoTurn(side);
            }
            waited = false;

            // A client leaves the mark unset, so the command stays in its list and can be found
            // again when a sync arrives.
            command->hasBeenUsed = !client;
            lastDestination = command;
            gDestination *nextCommand = command->next;
            while (nextCommand && nextCommand->hasBeenUsed)
                nextCommand = nextCommand->next;
            currentDestination = nextCommand;
            // DoTurn queued the turn instead of making it; later commands have to wait until the
            // queue is empty.
            if (!queuedTurns.empty())
                break;
        }
    }

    RunQueuedTurn(currentTime, stepped, result);
    // Covers what commands and the queued turn left over, or the whole step if they could not
    // advance the cycle.
    if (lastTime < currentTime)
    {
        result = TimestepCore(currentTime, true);
        stepped = true;
    }
    if (!plain)
        MarkPending(currentTime);
    return stepped ? result : false;
}
