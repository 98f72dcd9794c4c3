#ifndef VX_EGAMEOBJECT_H
#define VX_EGAMEOBJECT_H

// Game objects: everything that lives on an arena grid and advances in game
// time (cycles, zones, explosions, sparks, ray sensors). The grid keeps them
// in three lists (active: stepped, holding one reference each; inactive:
// kept but not stepped; interesting: asked to interact with every stepped
// object). An object moves by walking from face to face through the
// triangulation and is told, in time order, of every wall edge it crosses
// (PassEdge); a death inside a move is an exception derived from eDeath,
// which ends the move at the crossing. An object that merely has seen enough
// (a sensor that hit a wall) ends the move through EndMove() instead: a move
// is walked many times a frame, and unwinding costs far more than the walk.
//
// Main thread only.

#include "eCoord.h"
#include "tReferencable.h"

class eGrid;
class eFace;
class eHalfEdge;
class eWall;
class eCamera;
class eTeam;
class uActionPlayer;

// Thrown by subclasses (out of PassEdge, Timestep or Kill) to abort a move
// when an object dies.
class eDeath
{
public:
    virtual ~eDeath() = default;
};

// What a subclass may hang on an object and share with others (a cycle's
// movement shares it with the movement it copies); the object only releases
// it.
class eGameObjectAuxiliary : public tReferencable<eGameObjectAuxiliary>
{
public:
    virtual ~eGameObjectAuxiliary() = default;
};

class eGameObject
{
public:
    eGameObject(eGrid *grid, const eCoord &pos, const eCoord &dir, eFace *face, bool autodelete = true);

    virtual void AddRef() = 0;
    virtual void Release() = 0;

    // default: drops the current face and leaves all three lists
    virtual void OnRemoveFromGame();
    // default: deletes the object
    virtual void DoRemoveFromGame();

    virtual ~eGameObject();

    virtual eCoord Position() const { return pos; }
    virtual eCoord Direction() const { return dir; }
    virtual eCoord LastDirection() const { return dir; }
    virtual float DeathTime() const { return deathTime; }
    virtual float Speed() const { return 20; }
    virtual eCoord PredictPosition() const { return pos; }

    // (other object, time, recursion depth)
    virtual void InteractWith(eGameObject *other, float time, int recursion);
    // false for an object whose InteractWith does nothing: its step skips
    // asking it of every interesting object
    virtual bool InteractsWithOthers() const { return true; }
    // (wall or none, time of the crossing, position along the wall 0..1,
    // recursion depth); default: a wall kills
    virtual void PassEdge(const eWall *wall, float time, float along, int recursion);
    // the move runs on the wall's line, over the wall from (time, along) to
    // (endTime, endAlong): it meets the wall head-on instead of crossing it;
    // default: as if it crossed the wall where it meets it
    virtual void PassEdgeAlong(const eWall *wall, float time, float along, float endTime, float endAlong);
    virtual float PathfindingModifier(const eWall *wall) const { return 1; }
    // advances to the target time; true when the object wants to leave
    virtual bool Timestep(float currentTime);
    virtual bool EdgeIsDangerous(const eWall *wall, float time, float along) const;

    virtual void OnRoundBegin() {}
    virtual void OnRoundEnd() {}
    virtual void Kill() {}
    virtual bool Alive() const { return false; }
    // the team the object plays for; none for objects outside any team
    virtual eTeam *Team() const { return nullptr; }

    // display hooks; the server never renders
    virtual void Render(const eCamera *camera) {}
    virtual bool RendersAlpha() const { return false; }
    virtual bool RenderCockpitFixedBefore(bool primary = true) { return true; }
    virtual void RenderCockpitFixedAfter(bool primary = true) {}
    virtual void RenderCockpitVirtual(bool primary = false) {}
    virtual void SoundMix(unsigned char *dest, unsigned int len, int viewer, float rvol, float lvol) {}

    virtual eCoord CamDir() const { return dir; }
    virtual float CamRise() const { return 0; }
    virtual eCoord CamPos() const { return pos; }
    virtual float CamZ() const { return z; }
    virtual eCoord CamTop() const { return se_zeroCoord; }

    virtual float Lag() const { return 0; }
    virtual float LagThreshold() const { return 0; }

    // (action, value); false: not handled
    virtual bool Act(uActionPlayer *action, float value) { return false; }

    // ---- list membership

    // joins the active list (leaving the inactive one); AddRef on joining
    void AddToList();
    // drops the face, leaves the active list and joins the inactive one;
    // Release last when it was active
    void RemoveFromList();
    // drops the face and leaves all three lists; Release when it was active
    void RemoveFromListsAll();
    // OnRemoveFromGame, then DoRemoveFromGame
    void RemoveFromGame();
    // removes every active object of the grid from the game
    static void DeleteAll(eGrid *grid);

    int ActivePosition() const { return id; }
    int InactivePosition() const { return inactiveID; }
    int InterestingPosition() const { return interestingID; }

    // ---- stepping

    // steps every active object to the target time (see TimestepThisWrapper)
    static void s_Timestep(eGrid *grid, float currentTime, float minTimestep);
    // one regular step of the world: sets the lazy lag from the frame rate
    // settings and steps with a minimum step of 0.9 / fps
    static void s_TimestepRegular(eGrid *grid, float currentTime, int fps, float idleFactor);
    static void TimestepThisWrapper(eGrid *grid, float currentTime, eGameObject *object, float minTimestep);
    // sub-stepped advance; true when the object wants to be removed
    static bool TimestepThis(float currentTime, eGameObject *object);

    // the allowance for simulating beyond the target time while the current
    // object is stepped; 0 outside a step
    static float MaxSimulateAhead();
    static float GetMaxLazyLag();
    static void SetMaxLazyLag(float lag);
    // (1 + idle factor) / (idle factor * fps); 0 for settings that make no
    // positive rate
    static float LazyLagFor(int fps, float idleFactor);

    // ---- movement

    // moves in a straight line to dest, reporting every wall crossed through
    // PassEdge in order; the last step time becomes endTime
    void Move(const eCoord &dest, float startTime, float endTime, bool useTempWalls = true);
    // brings the current face up to date
    void FindCurrentFace();
    // whether the last move was ended by EndMove()
    bool MoveEnded() const { return moveEnded_; }

    // display hook: polls input; the server never calls it
    static void RenderAll(eGrid *grid, const eCamera *camera);

    // ---- field access

    float LastTime() const { return lastTime; }
    void SetLastTime(float t) { lastTime = t; }
    eFace *CurrentFace() const { return currentFace; }
    void SetCurrentFace(eFace *face);
    eGrid *Grid() const { return grid; }
    bool PendingEvent() const { return hasPendingEvent_; }
    void SetPendingEvent(bool pending) { hasPendingEvent_ = pending; }
    bool AutoDelete() const { return autodelete; }
    eGameObjectAuxiliary *Auxiliary() const { return auxiliary_; }
    void SetAuxiliary(eGameObjectAuxiliary *aux) { auxiliary_ = aux; }

    // the two turn actions, "CYCLE_TURN_RIGHT" and "CYCLE_TURN_LEFT"
    static uActionPlayer &se_turnRight;
    static uActionPlayer &se_turnLeft;

protected:
    int id;               // position in the active list, -1 when not listed
    bool hasPendingEvent_; // an extra step is wanted at once
    int interestingID;    // position in the interesting list
    int inactiveID;       // position in the inactive list
    bool autodelete;
    float lastTime;       // simulated up to here
    float deathTime;
    eCoord pos;
    eCoord dir;
    float z;
    tJUST_CONTROLLED_PTR<eGameObjectAuxiliary> auxiliary_;
    tJUST_CONTROLLED_PTR<eFace> currentFace;
    eGrid *grid;

    // called from PassEdge: the running move stops at this crossing, as if
    // PassEdge had thrown (the position stays at the crossing and the last
    // step time is not advanced), but without an exception
    void EndMove() { moveEnded_ = true; }

private:
    friend class eGrid; // keeps the list positions
    eGameObject(const eGameObject &) = delete;
    eGameObject &operator=(const eGameObject &) = delete;

    // the walls outside the grid that a move crosses, and the walls on its
    // line, by move fraction
    struct Passings;
    bool moveEnded_ = false;
    int moveDepth_ = 0; // moves running on this object (PassEdge may move again)

    // the face walk of Move; may throw out of PassEdge, and stops early when
    // PassEdge ends the move
    void MoveThroughFaces(const eCoord &start, const eCoord &stop, float startTime, float endTime,
                          Passings &passings);
    // notes the walls of the face's edges that lie on the move's line
    static void NoteLineWalls(const eFace *face, Passings &passings);
};

// Counted by its own reference count; the last Release deletes it.
class eReferencableGameObject : public eGameObject, public tReferencable<eReferencableGameObject>
{
public:
    eReferencableGameObject(eGrid *grid, const eCoord &pos, const eCoord &dir, eFace *face,
                            bool autodelete = true);

    void AddRef() override;
    void Release() override;
    int GetRefcount() const { return tReferencable<eReferencableGameObject>::GetRefcount(); }

protected:
    // the last reference deletes the object
    void DoRemoveFromGame() override {}
};

// Short-lived objects with automatic storage: counting does nothing and
// removal from the game is an error that deletes nothing.
class eStackGameObject : public eGameObject
{
public:
    eStackGameObject(eGrid *grid, const eCoord &pos, const eCoord &dir, eFace *face = nullptr);

    void AddRef() override {}
    void Release() override {}

protected:
    void DoRemoveFromGame() override;
};

// ---- settings and seams

// "GAMEOBJECT_MOVE_TIMEOUT", "BUG_TUNNEL", "MAX_SIMULATE_AHEAD"
extern int se_moveTimeout;
extern short se_bugTunnel;
extern float se_maxSimulateAhead;

// The game time as game objects read it: the game timer's, unless another
// source is installed (tests run their own clock).
typedef float (*eGameTimeSource)();
void se_SetGameTimeSource(eGameTimeSource source); // null: the game timer
float se_GameObjectTime();

// Lets tests see the one-time "face lost" warning again.
void se_ResetPhaseBugWarning();

#endif
