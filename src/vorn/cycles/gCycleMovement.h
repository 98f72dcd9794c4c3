#ifndef VX_GCYCLEMOVEMENT_H
#define VX_GCYCLEMOVEMENT_H

// How a light cycle moves: speed and its decay toward the base speed, the
// acceleration walls give a cycle driving along them, braking from a
// reservoir, rubber (how far a cycle may lean against a wall before it
// dies), the look-ahead that tells how far it may go, the record of the
// enemy who last threatened it, and its turns and turn commands.
//
// Clients run the same code to predict, and recorded runs replay it: the
// order of every floating-point operation is part of the behaviour.
//
// Main thread only: the step splits and MoveSafely keep process-wide state
// that assumes one cycle is stepped at a time.

#include <deque>

#include "eNetGameObject.h"
#include "nObserver.h"
#include "tReferencable.h"

class gCycleMovement;
class gCycle;
class gPlayerWall;
class gSensor;
class eHalfEdge;
class ePlayerNetID;
class nVersionFeature;

// Ends a cycle's move with its death at the point carried.
class gCycleDeath : public eDeath
{
public:
    explicit gCycleDeath(const eCoord &pos) : pos_(pos) {}
    const eCoord &Pos() const { return pos_; }

private:
    eCoord pos_;
};

// Ends a cycle's move early; the step is undone and repeated.
class gCycleStop : public eDeath
{
};

// One turn or brake command of a cycle, kept in the cycle's ordered list.
class gDestination
{
public:
    // the cycle's own state, as its owner records a command
    explicit gDestination(const gCycleMovement &cycle);
    // from message "destinaton"; cycleID receives the cycle it names
    gDestination(nMessage &message, unsigned short &cycleID);
    ~gDestination();

    // writes the command for the cycle and takes the message's id
    void WriteCreate(nMessage &message, unsigned short cycleID);

    // < 0: this comes first; by message id across the 16-bit wrap when both
    // carry one, else by distance
    int CompareWith(const gDestination &other) const;

    // (re)links the command into the list before the first command that is
    // not smaller
    void InsertIntoList(gDestination **head);
    void RemoveFromList();
    // the last command at or before the distance (none when the first is beyond)
    static gDestination *RightBefore(gDestination *list, float distance);
    // the first command at or beyond the distance, or none
    static gDestination *RightAfter(gDestination *list, float distance);

    float GetGameTime() const { return gameTime; }
    bool GetGameTime(float &t) const
    {
        t = gameTime;
        return true;
    }
    void SetGameTime(float t) { gameTime = t; }

    eCoord position;
    eCoord direction;
    float gameTime;
    float distance;
    float speed;
    bool braking;
    bool chatting;
    unsigned short turns;
    bool hasBeenUsed;
    unsigned short messageID;
    bool mayBeMissed;
    gDestination *next;
    gDestination **prevLink;

private:
    void Init();
    gDestination(const gDestination &) = delete;
    gDestination &operator=(const gDestination &) = delete;
};

// The player whose wall last threatened a cycle, and when: the frag credit.
class gEnemyInfluence
{
public:
    gEnemyInfluence();

    ePlayerNetID *GetEnemy() const;
    float GetTime() const { return lastTime; }

    // the wall the sensor hit, at the hit point
    void AddSensor(const gSensor &sensor, float timePenalty, gCycleMovement *self);
    // the wall at the point nearest to the given one
    void AddWall(const eWall *wall, const eCoord &point, float timePenalty, gCycleMovement *self);
    // the player wall as built at the time
    void AddWall(const gPlayerWall *wall, float time, float timePenalty, gCycleMovement *self);

private:
    tJUST_CONTROLLED_PTR<nObserver> lastEnemy;
    float lastTime;
};

// The cached result of a look-ahead.
struct gMaxSpaceAheadHitInfo
{
    eCoord hitPoint;
    float margin = 0;
    tJUST_CONTROLLED_PTR<eHalfEdge> edge;
    tJUST_CONTROLLED_PTR<gPlayerWall> wall;
    float wallAlpha = 0.5f;
};

// Drops the references of a look-ahead cache when the scope ends.
class gMaxSpaceAheadHitInfoClearer
{
public:
    explicit gMaxSpaceAheadHitInfoClearer(gMaxSpaceAheadHitInfo *&info) : info_(info) {}
    ~gMaxSpaceAheadHitInfoClearer();

private:
    gMaxSpaceAheadHitInfo *&info_;
};

class gCycleMovement : public eNetGameObject
{
public:
    // a sync message's cycle state
    struct SyncData
    {
        eCoord pos, dir, lastTurn;
        float distance = 0, speed = 0, time = 0;
        float rubber = 0, rubberMalus = 0, brakeEnergy = 0;
        unsigned short turns = 0;
        bool braking = false;
        unsigned short messageID = 1;
    };

    gCycleMovement(eGrid *grid, const eCoord &pos, const eCoord &dir, ePlayerNetID *player, bool autoDelete);
    explicit gCycleMovement(nMessage &message);
    ~gCycleMovement() override;

    // ---- virtual operations of the movement
    virtual bool Vulnerable() const { return true; }
    virtual void AccelerationDiscontinuity();
    virtual void CalculateAcceleration();
    virtual void ApplyAcceleration(float dt);
    virtual void OnNotifyNewDestination(gDestination *command);
    virtual void OnDropTempWall(gPlayerWall *wall, const eCoord &pos, const eCoord &dir) {}
    virtual bool DoIsDestinationUsed(const gDestination *command) const;
    virtual bool DoTurn(int dir);
    virtual float DoGetDistanceSinceLastTurn() const;
    virtual void RightBeforeDeath(int numTries) {}
    virtual void Die(float time);
    virtual bool TimestepCore(float currentTime, bool calculateAcceleration = true);

    // ---- overridden operations of the bases
    void AddRef() override;
    void OnRemoveFromGame() override;
    eCoord Direction() const override { return driveDirection; }
    eCoord LastDirection() const override { return priorDriveDirection; }
    float Speed() const override;
    bool Timestep(float currentTime) override;
    bool EdgeIsDangerous(const eWall *wall, float time, float along) const override;
    bool Alive() const override { return alive > 0; }
    void InitAfterCreation() override;

    // ---- turns and commands
    float GetTurnDelay() const;
    float GetTurnDelayDb() const;
    float GetNextTurn(int dir) const;
    bool CanMakeTurn(float time, int dir) const { return GetNextTurn(dir) <= time; }
    bool CanMakeTurn(int dir) const { return queuedTurns.empty() && GetNextTurn(dir) <= lastTime; }
    bool Turn(float dir);
    bool Turn(int dir);
    void AddDestination(gDestination *command);
    void AddDestination();
    void NotifyNewDestination(gDestination *command) { OnNotifyNewDestination(command); }
    gDestination *GetCurrentDestination() const { return currentDestination; }
    void AdvanceDestination() {}
    bool IsDestinationUsed(const gDestination *command) const { return DoIsDestinationUsed(command); }
    float DistanceToDestination(const gDestination &command) const;
    static gDestination *GetDestinationBefore(const SyncData &sync, gDestination *list);
    gDestination *DestinationList() const { return destinationList; }
    int QueuedTurns() const { return static_cast<int>(queuedTurns.size()); }
    // the turns the cycle may still make: queued turns and commands not yet
    // executed (counted up to the most a cycle keeps)
    int TurnsToCome() const;

    // ---- physics queries
    float GetMaxSpaceAhead(float maxReport) const;
    static float MaximalSpeed();
    static float SpeedMultiplier();
    static void SetSpeedMultiplier(float factor);
    static float RubberSpeed();
    static bool RubberMalusActive();
    static float GetTurnSpeedFactor();
    int WindingNumber() const { return windingNumber; }
    void SetWindingNumberWrapped(int w);
    void MoveSafely(const eCoord &dest, float startTime, float endTime);
    void RequestSync(bool ack = true);
    void RequestSync(int peer, bool ack);
    void CopyFrom(const gCycleMovement &other);
    void CopyFrom(const SyncData &sync, const gCycleMovement &last);

    // ---- field access
    float GetDistance() const { return distance; }
    float GetRubber() const { return rubber; }
    float GetRubberMalus() const { return rubberPenalty; }
    float GetBrakeEnergy() const { return brakeEnergy; }
    bool GetBraking() const { return braking != 0; }
    float GetAcceleration() const { return acceleration; }
    float GetFreeMoveShare() const { return freeMoveShare; }
    float GetRawSpeed() const { return speed; }
    unsigned short GetTurns() const { return turns; }
    eCoord GetTurnPosition() const { return turnPosition; }
    float GetTurnTime(int dir) const { return turnTimes[dir > 0 ? 1 : 0]; }
    float GetLastTurnTime() const;
    float GetRubberSpentTime() const { return rubberSpentTime; }
    float GetSqueezeRubberRate() const { return squeezeRubberRate; }
    float GetBrakeDrainRate() const { return brakeDrainRate; }
    float GetMovedUntil() const { return movedUntil; }
    float GetSideGap(int side) const { return sideGap[side > 0 ? 1 : 0]; }
    const gEnemyInfluence &EnemyInfluence() const { return enemyInfluence; }
    gEnemyInfluence &EnemyInfluence() { return enemyInfluence; }
    gDestination *GetLastDestination() const { return lastDestination; }

    // tests and the cycle set these directly
    void SetBraking(bool b) { braking = b; }
    void SetSpeed(float s) { speed = s; }
    void SetRubber(float r) { rubber = r; }
    void SetBrakeEnergy(float e) { brakeEnergy = e; }

protected:
    void SetDefaults();
    // steps to the inner time first, under the guard of that split
    bool SplitStep(bool &guard, float innerTime, float currentTime, float savedSpeed, float savedAcceleration);
    void DropLookAheadCache();
    // the squeeze check of CalculateAcceleration: sets squeezeRubberRate
    void CheckSqueeze(const eCoord &d);
    // one side sensor of CalculateAcceleration; adds to the wall acceleration
    void SideSensor(int side, const eCoord &d, float &wallAcceleration, float &sumDistance, float &minDistance,
                    bool &bothWalled, bool &ownWall);
    // tells the AI that the wall the side sensor found blocks this cycle
    void TellAIBlocking(int side, const gSensor &sensor);
    // the gap measurement of the look-ahead for one side
    void MeasureGap(int side, const gSensor &ahead, float range) const;
    void TurnDirection(int dir);

    short alive;
    gEnemyInfluence enemyInfluence;
    gDestination *destinationList;
    gDestination *currentDestination;
    gDestination *lastDestination;
    eCoord driveDirection;
    eCoord priorDriveDirection;
    float acceleration;
    float previousStepLength;
    float speed;
    float distance;
    mutable bool lookAheadStale;
    float lookAheadMinRange;
    mutable gMaxSpaceAheadHitInfo *lookAheadCache;
    unsigned short turns;
    short braking;
    bool timingSamplePending;
    int windingNumber;
    int directionIndex;
    // per side: [0] for -1, [1] for +1
    mutable float sideGap[2];
    mutable bool sideGapTracked[2];
    mutable bool sideGapBackdoor[2];
    eCoord turnPosition;
    float turnTimes[2];
    float movedUntil;
    std::deque<int> queuedTurns;
    float brakeEnergy;
    float rubber;
    float rubberPenalty;
    float freeMoveShare;
    float rubberSpentTime;
    float brakeDrainRate;
    float squeezeRubberRate;

private:
    // one pass of the command loop of Timestep; see there
    bool ProcessCommands(float currentTime, bool &stepped, bool &result);
    bool RunQueuedTurn(float currentTime, bool &stepped, bool &result);
    void MarkPending(float currentTime);
};

// where along the wall the point nearest to the given one lies (0 to 1)
float sg_WallAlpha(const eWall *wall, const eCoord &point);
// the rubber budget of a player at a speed
void sg_RubberValues(const ePlayerNetID *player, float speed, float &maxRubber, float &effectiveness);
// tells the owner of the player wall the sensor hit to end its growing wall
void sg_DropTempWall(const eCoord &dir, const gSensor &sensor);
float sg_GetSparksDistance();
// "ENEMY_SUICIDE_TIMEOUT": an enemy's threat older than this is no frag
float sg_EnemySuicideTimeout();
// "CYCLE_RUBBER"
float sg_RubberCycleSetting();
// the four floats of the server information's physics digest
void sg_FillCyclePhysics(float out[4]);

// whether no step split is running (each split's guard is free)
bool sg_StepSplitsIdle();

// "CYCLE_DELAY", changed by the command loop for one turn at a time
extern float sg_delayCycle;
// "CYCLE_BRAKE" and "CYCLE_BRAKE_DEPLETE"
extern float sg_brakeCycle;
extern float sg_cycleBrakeDeplete;

// Version features that choose between integration and rubber rules.
extern nVersionFeature sg_verletIntegration;
extern nVersionFeature sg_nonRippable;
extern nVersionFeature sg_CommandTime;
extern nVersionFeature sg_AntiLag;
extern nVersionFeature sg_noRedundantBrakeCommands;
extern nVersionFeature sg_sendCorrectLastTurn;
extern nVersionFeature sg_correctAccelerationScaling;

// the turn-command message type, "destinaton"
nDescriptor &sg_DestinationDescriptor();

#endif
