#ifndef VX_GCYCLE_H
#define VX_GCYCLE_H

// The light cycle of one player as the server runs it. The movement below
// it owns the physics (speed, rubber, brakes, the turn queue); the cycle
// adds the walls it lays behind it, its per-frame step with the wall
// prediction and the sync schedule, the brake actions, its settings, and
// the collisions, scoring and network form declared in their own blocks
// further down.
//
// Main thread only.

#include <memory>

#include "gCycleChatBot.h"
#include "gCycleMemory.h"
#include "gCycleMovement.h"
#include "gExplosion.h"
#include "rTexture.h"

class eTeam;
class eSoundPlayer;
class gCycleExtrapolator;
class gCycleChatBot;
class gNetPlayerWall;
class gPlayerWall;
class eLadderLogWriter;
class uActionPlayer;

class gCycle : public gCycleMovement
{
public:
    // Builds a cycle at the position, on the grid's allowed direction
    // nearest to dir, for the player (or none). A cycle is not deleted by
    // the grid when it dies: it stays its player's object until the round's
    // objects go.
    gCycle(eGrid *grid, const eCoord &pos, const eCoord &dir, ePlayerNetID *player = nullptr,
           bool autoDelete = false);
    explicit gCycle(nMessage &message);
    ~gCycle() override;

    nDescriptor &CreatorDescriptor() const override;
    static bool AcceptClientSyncStatic() { return false; }
    void InitAfterCreation() override;
    // "gCycle nr. " and the id, then " owned by " and the player's name
    void PrintName(tString &name) const override;

    // true for the cycle itself and for its extrapolator
    bool IsMe(const eGameObject *other) const;
    eTeam *Team() const override;

    void InteractWith(eGameObject *, float, int) override {}
    bool InteractsWithOthers() const override { return false; }
    // one frame or sub-step: walls, chat bot, prediction, lag check; true
    // when the cycle is dead and may leave the grid's active list
    bool Timestep(float currentTime) override;
    bool TimestepCore(float currentTime, bool calculateAcceleration = true) override;

    // ---- queries
    bool Vulnerable() const override;
    // 0.9 for player walls: path search prefers them slightly over the rim
    float PathfindingModifier(const eWall *wall) const override;
    // the active wall's grid edge and piece, none without one
    eHalfEdge *Edge() const;
    gPlayerWall *CurrentWall() const;
    bool DoIsDestinationUsed(const gDestination *command) const override;
    // the current length of this cycle's walls, the longest they get, and
    // the speed the tail of a limited wall follows at (<= 0: unlimited)
    float ThisWallsLength() const;
    float MaxWallsLength() const;
    float WallEndSpeed() const;
    float CreatedAt() const { return createdAt; }

    // ---- control
    void ReceiveControl(float time, uActionPlayer *action, float value) override;
    bool Act(uActionPlayer *action, float value) override;
    bool ActionOnQuit() override;

    // ---- walls
    // closes the active wall into the grid and, on request, starts a new one
    void DropWall(bool buildNew = true);
    void OnDropTempWall(gPlayerWall *wall, const eCoord &pos, const eCoord &dir) override;
    bool DoTurn(int dir) override;
    gNetPlayerWall *ActiveWall() const;
    gNetPlayerWall *ClosedWall() const;
    gNetPlayerWall *ClosedWallBefore() const;
    // the chat bot looks with the last closed wall hidden, so that its rays
    // see it like any other wall; PutBackLastWall undoes TakeLastWall
    gPlayerWall *TakeLastWall();
    void PutBackLastWall();

    // ---- display state the server keeps
    eCoord CamPos() const override { return PredictPosition(); }
    eCoord CamTop() const override;
    float Lean() const { return lean; }
    const gRealColor &Color() const { return color; }
    const gRealColor &TrailColor() const { return trailColor; }

    // what the AI remembers of other cycles
    gCycleMemory memory;

    // ---- the settings that other parts change at run time:
    // "CYCLE_WALLS_STAY_UP_DELAY", "CYCLE_WALLS_LENGTH" and
    // "CYCLE_EXPLOSION_RADIUS", which the round's rules set at every round
    // the object as a cycle, or none: what a dynamic_cast gives, found by the
    // object's type; the AI asks it of every object in the game each thought
    static gCycle *Of(eGameObject *object);
    static void SetWallsStayUpDelay(float delay);
    static void SetWallsLength(float length);
    static void SetExplosionRadius(float radius);
    static float WallsStayUpDelay() { return wallsStayUpDelay; }
    static float WallsLength() { return wallsLength; }
    static float ExplosionRadius() { return explosionRadius; }

    static float wallsStayUpDelay; // s a dead cycle's walls stay
    static float wallsLength;      // <= 0: unlimited
    static float explosionRadius;

    // the input actions "CYCLE_BRAKE" and "CYCLE_BRAKE_TOGGLE"
    static uActionPlayer &s_brake;
    static uActionPlayer &s_brakeToggle;

protected:
    void MyInitAfterCreation();
    // the display state: wheels and the visual direction
    void AdvanceDisplay(float currentTime);

    std::unique_ptr<eSoundPlayer> engineSound, turnSound, scrapSound;
    float createdAt = 0;
    float smoothedUntil = 0;
    // the lag guard told everybody about this cycle already
    bool lagReported = false;
    std::unique_ptr<gCycleChatBot> chatBot;
    bool wallCopyPending = false;
    float lean = 0, leanRate = 0;
    eCoord wheelFront{1, 0}, wheelRear{1, 0};
    eCoord visualDirection{1, 0};
    float displayUntil = 0; // game time the display state was advanced to
    gRealColor color, trailColor;
    tJUST_CONTROLLED_PTR<gNetPlayerWall> currentWall;
    tJUST_CONTROLLED_PTR<gNetPlayerWall> closedWall;
    tJUST_CONTROLLED_PTR<gNetPlayerWall> closedWallBefore;
    // the closed wall while the chat bot looks without it
    tJUST_CONTROLLED_PTR<gNetPlayerWall> hiddenWall;

private:
    // creates the trace files of "DEBUG_GNUPLOT"
    void StartTraces();

public:
    // a dangerous wall ends the move of a living cycle (collisions block)
    void PassEdge(const eWall *wall, float time, float along, int recursion) override;
    // a wall on the cycle's line is met where it first acts on the cycle,
    // as if crossed there (collisions block)
    void PassEdgeAlong(const eWall *wall, float time, float along, float endTime, float endAlong) override;
    // the death of the game object: explosion, walls closed (collisions block)
    void Kill() override;

    // appends the point to the trace of that kind ("_step", "_sync",
    // "_turn") while "DEBUG_GNUPLOT" is on and the cycle has a player
    void AppendTrace(const char *kind, const eCoord &point) const;

    // ---- walls and collisions (which walls endanger the cycle, who dies
    // when two paths cross, frags, scores and the death itself; defined in
    // gCycleCollision.cpp together with PassEdge and Kill above)
public:
    bool EdgeIsDangerous(const eWall *wall, float time, float alpha) const override;
    // the end of every death by a wall: killer, scores, logs, then Kill()
    void KillAt(const eCoord &pos);
    void Die(float time) override;
    void RightBeforeDeath(int numTries) override;
    void OnRemoveFromGame() override;
    void OnRoundEnd() override;
    // the walls keep the cycle's wall pointers in step with their own life
    friend class gNetPlayerWall;

private:
    // PassEdge when the wall does not endanger the cycle: syncs and the
    // sacrifice of a hole
    void PassSafely(const eWall *wall, float time, float alpha);
    // whether crossing the piece there and then kills this cycle: it is
    // solid there and was laid before
    bool PieceKillsAt(const gPlayerWall *piece, float time, float alpha) const;

public:
    // ---- end of walls and collisions

    // ---- network form (creation and sync messages, the server's sync
    // schedule, late commands, the receiving side's smoothing and
    // extrapolation; gCycleNet.cpp)
public:
    void WriteCreate(nMessage &message) override;
    // the cycle's part of a creation message (its colour), read by the
    // constructor from a message after the bases' parts
    void ReadCreate(nMessage &message);
    void WriteSync(nMessage &message) override;
    void ReadSync(nMessage &message) override;
    bool SyncIsNew(nMessage &message) override;
    void OnNotifyNewDestination(gDestination *command) override;
    eCoord PredictPosition() const override { return predictedPosition; }

    // an extra sync to the owner alone / to everyone, within the schedule
    virtual void RequestSyncOwner();
    virtual void RequestSyncAll();
    // applies newestSync (receiving side)
    virtual void SyncEnemy(const eCoord &turnPos);

    void ResetExtrapolator();
    // steps the extrapolator by dt; true once it has caught up
    bool Extrapolate(float dt);
    void SyncFromExtrapolator();
    void TransferPositionCorrectionToDistanceCorrection();

    // the wall prediction: Timestep prepares it before the movement steps
    // and calculates it after
    struct PredictPositionData
    {
        float rubberDistance = 0; // speed / rubber speed
        float maxDistance = 0;    // how far ahead the look-ahead searches
    };
    void PreparePredictPosition(PredictPositionData &data);
    void CalculatePredictPosition(PredictPositionData &data);

    // what the cycle's steps call: the correction smoothing (TimestepCore,
    // before the movement's core step), the sync schedule (end of
    // TimestepCore, server only) and the extrapolator's fast-forward
    // (Timestep, when an extrapolator exists or a reset is wanted)
    void SmoothCorrection(float currentTime);
    void SyncSchedule();
    void FastForwardExtrapolator(float currentTime);

    gCycleExtrapolator *Extrapolator() const { return extrapolator.get(); }
    // whether the extrapolator still works with the command
    bool ExtrapolatorUses(const gDestination *command) const;
    const SyncData &NewestSync() const { return newestSync; }
    const eCoord &ReachablePosition() const { return reachablePosition; }
    const eCoord &PendingCorrection() const { return pendingCorrection; }
    double NextFullSyncTime() const { return nextFullSyncTime; }
    double NextOwnerSyncTime() const { return nextOwnerSyncTime; }
    float LastSyncWrittenAt() const { return lastSyncWrittenAt; }

    // the state of no sync received yet (time -10000)
    static SyncData NoSync();

protected:
    struct ExtrapolatorDeleter
    {
        void operator()(gCycleExtrapolator *extrapolator) const;
    };

    SyncData newestSync = NoSync();
    eCoord reachablePosition;
    eCoord pendingCorrection;
    eCoord predictedPosition;
    float pendingCorrectionDistance = 0;
    std::unique_ptr<gCycleExtrapolator, ExtrapolatorDeleter> extrapolator;
    bool extrapolatorResetWanted = false;
    double nextFullSyncTime = -1; // system time
    double nextOwnerSyncTime = -1;
    float lastSyncWrittenAt = 0;  // game time
    // ---- end of the network form
};

// ---- network form: its settings and version features (registered in
// gCycleNet.cpp)
extern bool sg_predictWalls;            // "PREDICT_WALLS"
extern float sg_cycleSmoothTime;        // "CYCLE_SMOOTH_TIME"
extern float sg_cycleSmoothMinSpeed;    // "CYCLE_SMOOTH_MIN_SPEED"
extern float sg_cycleSmoothThreshold;   // "CYCLE_SMOOTH_THRESHOLD"
extern float sg_syncIntervalEnemy;      // "CYCLE_SYNC_INTERVAL_ENEMY"
extern float sg_syncIntervalSelf;       // "CYCLE_SYNC_INTERVAL_SELF"
extern bool sg_avoidBadOldClientSync;   // "CYCLE_AVOID_OLDCLIENT_BAD_SYNC"
extern float sg_syncFF;                 // "CYCLE_SYNC_FF"
extern int sg_syncFFSteps;              // "CYCLE_SYNC_FF_STEPS"
extern int sg_extrapolatorSync;         // "EXTRAPOLATOR_SYNC"
// clients that do not tunnel through walls after a sync (protocol 4 on)
extern nVersionFeature sg_NoLocalTunnelOnSync;
// clients that use syncs of cycles at all (protocol 5 on)
extern nVersionFeature sg_SyncsAreUsed;
// ---- end of the network form's settings

// The surface texture of a cycle's model on a display; the server draws
// nothing, so it only keeps what it was made with.
class gTextureCycle : public rSurfaceTexture
{
public:
    gTextureCycle(const rSurface &surface, const gRealColor &color, bool wrapX = false, bool wrapY = false,
                  bool wheel = false);
    ~gTextureCycle() override;
    void ProcessImage(SDL_Surface *) override {}
    void OnSelect() override {}
    using rSurfaceTexture::OnSelect;
    const gRealColor &Color() const { return color_; }
    bool Wheel() const { return wheel_; }

private:
    gRealColor color_;
    bool wheel_;
};

// ---- the cycle's own settings (gCycle.cpp)
extern bool sg_debugGnuplot;              // "DEBUG_GNUPLOT"
extern float sg_minDropInterval;          // "CYCLE_MIN_WALLDROP_INTERVAL"
extern float sg_cycleWallTime;            // "CYCLE_WALL_TIME"
extern float sg_cycleInvulnerableTime;    // "CYCLE_INVULNERABLE_TIME"
extern bool sg_cycleFirstSpawnProtection; // "CYCLE_FIRST_SPAWN_PROTECTION"
extern float sg_cycleRubberWallShrink;    // "CYCLE_RUBBER_WALL_SHRINK"
extern float sg_cycleDistWallShrink;      // "CYCLE_DIST_WALL_SHRINK"
extern float sg_cycleDistWallShrinkOffset; // "CYCLE_DIST_WALL_SHRINK_OFFSET"
// "SCORE_HOLE", "SCORE_SURVIVE", "SCORE_DIE", "SCORE_KILL", "SCORE_SUICIDE"
extern int sg_scoreHole, sg_scoreSurvive, sg_scoreDie, sg_scoreKill, sg_scoreSuicide;
// the death and sacrifice events of the ladder log
extern eLadderLogWriter &sg_deathFragWriter;     // "DEATH_FRAG"
extern eLadderLogWriter &sg_deathSuicideWriter;  // "DEATH_SUICIDE"
extern eLadderLogWriter &sg_deathTeamkillWriter; // "DEATH_TEAMKILL"
extern eLadderLogWriter &sg_sacrificeWriter;     // "SACRIFICE"
// the system clock partial wall copies are limited by (null: the real one);
// tests install their own
void sg_SetCycleSystemClock(double (*clock)());

// the creation type of cycles, "cycle"
nDescriptor &sg_CycleDescriptor();

#endif
