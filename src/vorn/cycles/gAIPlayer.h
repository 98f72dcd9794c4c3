#ifndef VX_GAIPLAYER_H
#define VX_GAIPLAYER_H

// The AI players: server-owned players without a local profile that are
// never welcomed and never asked for their client's wishes, each given a
// character from "aiplayers.cfg", and the one team they join when they do
// not fill up a team of humans. The server decides how many there are at
// every round (SetNumberOfAIs) and fills teams of humans up with them
// (gAITeam::BalanceWithAIs). How they drive comes with the cycles.

#include <memory>

#include "ePlayerNetID.h"
#include "ePath.h"
#include "nObserver.h"
#include "eTeam.h"
#include "tRandom.h"

class gAICharacter;
class gAISensor;
class gCycle;
class tRandomizer;

// While it lives, Random() of the AI draws from its randomizer; scopes nest
// and each restores the one before, also when a thought throws.
class gRandomController
{
public:
    explicit gRandomController(tRandomizer &randomizer);
    ~gRandomController();

    static gRandomController *random_; // the innermost active one

    tRandomizer *randomizer;
    gRandomController *previous;

private:
    gRandomController(const gRandomController &) = delete;
    gRandomController &operator=(const gRandomController &) = delete;
};

// The last emergency decisions that turned: each with the danger scores
// (rows: loops, walls, the nearest enemy, team mates; columns: left,
// straight, right), the reaction level, the game time and the turn.
class gAIDecisionLog
{
public:
    enum
    {
        SIZE = 10
    };
    struct Entry
    {
        int scores[4][3];
        int reactionLevel;
        float time;
        int turn;
    };

    // the new entry, the oldest dropped when all are used
    Entry &Append();
    // takes back the entry appended last
    void DropLast();

    Entry entries[SIZE] = {};
    int used = 0;
    bool noTurn = false;
};

// what an AI is doing
// (a character file may give any number: values outside these think nothing)
enum gAI_STATE : int
{
    AI_STATE_SURVIVE = 0,
    AI_STATE_TRACE = 1,
    AI_STATE_PATH = 2,
    AI_STATE_CLOSE_COMBAT = 3
};

class gAIPlayer : public ePlayerNetID
{
public:
    gAIPlayer();                          // server
    explicit gAIPlayer(nMessage &message); // from a creation message (clients)
    ~gAIPlayer() override;

    nDescriptor &CreatorDescriptor() const override;
    // the server alone steers it
    bool AcceptClientSync() const override { return false; }
    static bool AcceptClientSyncStatic() { return false; }
    // the reset for every new cycle
    void NewObject() override;
    // the cycle is about to crash within tries steps: a last thought
    void RightBeforeDeath(int tries) override;
    bool IsHuman() const override { return false; }
    void Color(float &r, float &g, float &b) const override;

    gAICharacter *Character() const { return character; }
    void SetCharacter(gAICharacter *c) { character = c; }
    gAI_STATE State() const { return state; }
    float NextTime() const { return nextTime; }
    float StateLockedUntil() const { return stateLockedUntil; }

    // Server: adds or removes AI players, by at most one each per pass and
    // at most tries + 1 passes, towards max(num, minPlayers - the active
    // humans), swapping characters towards iq.
    static void SetNumberOfAIs(int num, int minPlayers, int iq, int tries = 3);
    // Releases every AI player the server made, and the AI team when
    // nobody is left in it (end of a game).
    static void ClearAll();
    static void ConfigureAIs() {}
    // AI players the server made and holds
    static int Count();

    // ---- thinking
    // what a thought decides: turn (0 straight, the sign the side in the
    // sense of eGrid::Turn) and the seconds until the next thought
    struct ThinkDataBase
    {
        int turn;
        float rethinkAfter;
    };
    struct ThinkData : public ThinkDataBase
    {
        ThinkData(gAISensor &f, gAISensor &l, gAISensor &r) : ThinkDataBase{0, 0}, front(f), left(l), right(r) {}
        gAISensor &front;
        gAISensor &left;
        gAISensor &right;
    };

    // thinks when it is due, once the cycle has been simulated up to time
    void Timestep(float time);

    virtual void ThinkSurvive(ThinkData &data);
    virtual void ThinkTrace(ThinkData &data);
    virtual void ThinkPath(ThinkData &data);
    virtual void ThinkCloseCombat(ThinkData &data);
    // the common check whether to turn now: dir is the caller's preferred
    // turn (0 none), side a tie-breaking wish; true when a turn was stored
    virtual bool EmergencySurvive(ThinkData &data, int dir = -1, int side = 0);
    virtual bool EmergencyTrace(ThinkData &data);
    virtual bool EmergencyPath(ThinkData &data);
    virtual bool EmergencyCloseCombat(ThinkData &data);
    // shortens the next thought by a look ahead, then acts
    virtual void ActOnData(ThinkData &data);
    // records or replays the decision and turns the cycle
    virtual void ActOnData(ThinkDataBase &data);
    // senses, runs the state's thinker and acts; seconds to the next thought
    virtual float Think();

    // may change the state, and locks it for duration seconds
    void SwitchToState(gAI_STATE newState, float duration);
    // adds to the wish to keep the traced wall on the side
    void SetTraceSide(int side);

    // cycle a drives along the wall cycle b laid at its driven distance
    // bDistance: both remember it and AI players may start tracing
    static void CycleBlocksWay(gCycle *a, gCycle *b, int aDir, int bDir, float bDistance, int winding);
    static void CycleBlocksRim(gCycle *, int) {}
    static void BreakWall(gCycle *, float) {}

    // 0 to 1 from the randomizer of the AI thinking now, else the shared one
    static float Random();

    gCycle *Cycle() const;
    gCycle *Target() const;
    void SetTarget(gCycle *c);
    int FollowSide() const { return followSide; }
    float FollowSideWish() const { return followSideWish; }
    float FollowSideChangedAt() const { return followSideChangedAt; }
    float Concentration() const { return concentration; }
    float TurnBias() const { return turnBias; }
    int ReactionLevel() const { return reactionLevel; }
    bool Emergency() const { return emergency; }
    const gAIDecisionLog *DecisionLog() const { return decisionLog.get(); }
    tRandomizer &Randomizer() { return randomizer; }

    // tests set the thinking state directly
    void SetState(gAI_STATE s, float lockedUntil) { state = s, stateLockedUntil = lockedUntil; }
    void SetThinking(float last, float next, float conc) { lastTime = last, nextTime = next, concentration = conc; }
    void SetEmergency(bool e, int level) { emergency = e, reactionLevel = level; }
    void SetTurnBias(float b) { turnBias = b; }

protected:
    tReproducibleRandomizer randomizer;
    gAICharacter *character;
    nObserverPtr<gCycle> target; // the hunted cycle
    ePath path; // towards the hunted cycle
    float pathSearchedAt;
    int followSide;
    float followSideChangedAt;
    float followSideWish;
    gAI_STATE state;
    float stateLockedUntil;
    bool emergency;
    int reactionLevel;
    float turnBias;
    float lastTime;
    float nextTime;
    float concentration;
    std::unique_ptr<gAIDecisionLog> decisionLog;

private:
    // the target search of the survive and trace thinkers
    gCycle *FindTarget(eCoord best, bool blockedCounts, eCoord &found, gCycle *&nearer);
    int Property(int i) const;
    void InitThinking();
    void ChooseColor();
};

// The team of the AI players that fill no human team.
class gAITeam : public eTeam
{
public:
    gAITeam();
    explicit gAITeam(nMessage &message);

    nDescriptor &CreatorDescriptor() const override;
    bool PlayerMayJoin(ePlayerNetID const *player) const override;
    bool BalanceThisTeam() const override { return false; }
    bool IsHuman() const override { return false; }
    static bool AcceptClientSyncStatic() { return false; }

    // Fills every team but the AI team up to the size of the largest human
    // team (or "TEAM_MIN_PLAYERS") with AI players; without balance only
    // teams without humans (while fewer than "TEAM_MIN_TEAMS" teams have
    // humans) are filled.
    static void BalanceWithAIs(bool balance);
};

// The AI team, made on first use.
gAITeam *AITeam();
// The AI team if it exists.
gAITeam *sg_ExistingAITeam();

// A new cycle's first thought waits a character's time scaled by the
// arena's size and the cycles' speed (the size multiplier divided by the
// speed multiplier). The game layer, which knows both, registers it; a new
// cycle of an AI with a character before that is an internal error.
typedef float gAIThinkScale();
void sg_SetAIThinkScale(gAIThinkScale *scale);

// Path search, timed with the clock given (the real time when none); it is
// switched off for the rest of the run when a search takes more than 0.06 s
// or the average more than 0.03 s.
typedef double gAIPathClock();
void sg_SetAIPathClock(gAIPathClock *clock);
bool sg_AIPathSearchEnabled();
// switches path search on again with a fresh average (a new run; tests)
void sg_ResetAIPathSearch();

// the 13 colours AI players choose from
extern float const rgb_ai[13][3];

#endif
