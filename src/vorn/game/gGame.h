#ifndef VX_GGAME_H
#define VX_GGAME_H

// The replicated game object and its round state machine.
//
// One gGame exists per hosted game (sg_currentGame). A round walks a fixed
// ring of states; the server sets a goal state and StateUpdate steps towards
// it, doing each state's work on the way and waiting (with time-outs) for the
// clients to report that they have caught up. One StateUpdate call on a
// server runs from the end of a round (or the creation of the game object)
// through every state up to playing; the playing state is left only when the
// round rules raise the goal.
//
// Each state calls the work it needs directly: the rules (gGameSettings),
// the map and the arena (gParser, gArena), the round's cycles and AI
// players, the score tables (gHighscores) and the logins.

#include <vector>

#include "eGrid.h"
#include "nNetObject.h"
#include "tString.h"

class gZone;

// Values lie on a ring of 80 and are carried as unsigned 16-bit numbers.
enum gGameState : unsigned short
{
    gStateGameCreated = 0,
    gStateBetweenRounds = 7,
    gStateCreatingGrid = 10,
    gStateCreatingObjects = 20,
    gStateTransferringObjects = 30,
    gStateCountdownSetup = 35,
    gStateRoundStart = 40,
    gStatePlaying = 50,
    gStateDeletingObjects = 60,
    gStateDeletingGrid = 70
};

enum
{
    sg_stateRing = 80,   // states are counted modulo this
    sg_stateAhead = 20   // a state this far past the goal still counts as reached
};

// How far a lies past b on the ring (0 to 79). Values off the ring are
// taken modulo the ring rather than wrapping through 16 bits.
int sg_StateDistance(unsigned short a, unsigned short b);
// Whether state has reached goal: it lies at most 20 states past it.
bool sg_StateReached(unsigned short state, unsigned short goal);
// Whether a goal received from the server replaces the local one: unless it
// lies at most 20 states behind the local goal.
bool sg_ReceivedGoalTaken(unsigned short localGoal, unsigned short received);
// Whether a value received from the network names a place on the ring.
bool sg_ValidState(unsigned short state);

class eTeam;
// What the spawning of a round does for each team (from the last in the
// list to the first) before its members get their cycles: a team that has
// played no round yet gives up its colour name, and the team is brought up
// to date and counts the round.
void sg_PrepareTeamForRound(eTeam &team);

class gCycle;
// The spawning of a round: for each team (from the last in the list to the
// first) sg_PrepareTeamForRound, then one cycle for each of its connected
// members at the least dangerous spawn point, the member greeted and
// given control of it. The new cycles are added to the list.
void sg_SpawnCycles(eGrid &grid, std::vector<tJUST_CONTROLLED_PTR<gCycle>> &cycles);

class gGame : public nNetObject
{
public:
    gGame();                             // server
    explicit gGame(nMessage &message);   // from a creation message
    ~gGame() override;

    nDescriptor &CreatorDescriptor() const override;
    void WriteSync(nMessage &message) override;
    void ReadSync(nMessage &message) override;
    static bool AcceptClientSyncStatic() { return false; }

    virtual void Verify();
    // Steps towards the goal; does nothing when called from inside a
    // running state update (a wait within a state's work).
    virtual void StateUpdate();
    // Whether a state update is running: the waits inside a state's work
    // then pump only the network and the console.
    static bool StateUpdateRunning();
    virtual void SetState(unsigned short state, unsigned short goal);
    virtual unsigned short GetState() const { return state_; }

    // The game's pass of a frame: the timer, the simulation and the round
    // rules of the playing state; returns whether the game goes on.
    virtual bool GameLoop(bool flag);
    // Steps the simulation up to time in sub-steps of at most
    // "TIMESTEP_MAX" seconds, at most "TIMESTEP_MAX_COUNT" of them.
    virtual void Timestep(float time, bool camera);
    static void s_Timestep(eGrid *grid, float time, bool camera);

    unsigned short GoalState() const { return goalState_; }
    bool GoOn() const { return goOn_; }
    int Rounds() const { return rounds_; }
    bool PlayerUpdateDone() const { return playerUpdateDone_; }
    eGrid *Grid() const { return grid_; }

    void StartNewMatch();
    void StartNewMatchNow();
    void NoLongerGoOn();
    // the rules raise the goal to end the playing state
    void RaiseGoal(unsigned short goal);
    // the rules count a finished round
    void CountRound() { ++rounds_; }
    // the match's start (the waits' clock) and the most urgent time warning
    // given in it, for the round rules
    double MatchStartTime() const { return matchStartTime_; }
    int WarningLevel() const { return warningLevel_; }
    void SetWarningLevel(int level) { warningLevel_ = level; }
    // the zone the rules made to bring the round to its end (none yet);
    // the game holds it until the round's objects go
    gZone *WinZone() const;
    void SetWinZone(gZone *zone);

    // Whether the client holds this game and reported a state from
    // transferring the round's objects to deleting them: only then may it
    // be sent game objects.
    bool GridIsReady(int client) const;

    // Waits on a server until every connected client reported state, or
    // 0.1 x "GAME_TIMEOUT" has passed.
    void SyncState(unsigned short state);

    // One network service step: receive, sync all objects, frame, send.
    static void NetSync();

private:
    void Init();
    void DoStateWork();
    void StateBetweenRounds();
    void StateCreatingGrid();
    void StateCreatingObjects();
    void StateTransferringObjects();
    void StateCountdownSetup();
    void StateRoundStart();
    void StatePlaying();
    void StateDeletingObjects();
    void StateDeletingGrid();
    void CheckMap();
    void AfterState();

    unsigned short state_;
    unsigned short goalState_;
    bool goOn_;
    int rounds_;
    double matchStartTime_;
    int warningLevel_;
    bool playerUpdateDone_;
    tJUST_CONTROLLED_PTR<eGrid> grid_;
    tJUST_CONTROLLED_PTR<gZone> winZone_;
};

extern tJUST_CONTROLLED_PTR<gGame> sg_currentGame;

// Game time reached by the last simulation step, and of the last pass of the
// playing state; both start again at 0 with every round.
extern float lastTimeTimestep;
extern float lastTime_gameloop;

// The number of sub-steps a step of d seconds is cut into.
int sg_TimestepCount(float d);

// One network service step, then waits up to 10 ms for network input.
void sg_NetSyncDelay();

// What one wait of a loop that serves the network and reads the console saw.
struct gServiceWait
{
    bool datagram = false;    // network input came
    bool console = false;     // input was left at hand, or a line came on standard input
    bool stdinEmpty = false;  // standard input was watched and found empty: the
                              // next sr_Read_stdin may skip its poll
};
// The wait between the passes of a loop that serves the network and reads
// the console: up to seconds, ended by a datagram or by a line on standard
// input, and none at all while an input left lines at hand (a pass reads
// 256 lines of each), so that a flood, and a QUIT behind it, is read a pass
// after another rather than a pass a wait. Lines read inside a console
// hold (or by a loop that holds them, holding) wait for the hold's end
// whatever the pace: such a wait watches the network alone, for its time.
gServiceWait sg_WaitForNetworkOrConsole(float seconds, bool holding = false);

// Per client slot (1 to 32), the round state that client last reported.
extern unsigned short client_gamestate[34];

// The clock of the waits (seconds); tests install their own (null: the
// process clock).
typedef double (*gGameClock)();
void sg_SetGameClock(gGameClock clock);
double sg_GameClockNow();

// How the waits for clients pump and which slots they wait for; tests
// install their own (null members: the network's).
struct gClientWaitEnv
{
    void (*pump)(float timeout) = nullptr;     // one service step of the wait
    bool (*connected)(int slot) = nullptr;     // whether the slot holds a client
};
void sg_SetClientWaitEnv(gClientWaitEnv const &env);

// Waits until every connected slot has reported a state that reached state,
// or until timeout seconds have passed; true when all had.
bool sg_WaitForClientStates(unsigned short state, float timeout);

// Sends "client_gamestate" with state to the server.
void sg_SendClientGamestate(unsigned short state);

// GridIsReady of the current game; false without one.
bool GridIsReady(int client);

// Free form of "START_NEW_MATCH".
void StartNewMatch();

// Waits while users are connected but no human plays, then chooses the
// rules. A null goOn means the game goes on. The console's lines run during
// the wait (it is a place for commands), unless holdConsole: inside a map's
// load they are held until the wait is over, and only QUIT acts at once.
void update_settings(bool const *goOn, bool holdConsole = false);
// One pass of the host loop's service while a round waits for a map's
// download: network input and output, the frame clock, console input and
// deferred calls (which deliver the download's messages and its end).
// False when the server is to quit: the download is waited for no longer.
bool sg_ServeWhileDownloading();
// Players in the list that are human, connected and on or wishing a team.
int sg_NumHumans();
int sg_NumUsers();

// The game's settings.
extern float sg_gameTimeout;                    // "GAME_TIMEOUT"
extern tString sg_mapFile;                      // "MAP_FILE"
extern tString sg_mapURI;                       // "MAP_URI"
extern bool sg_waitForExternalScript;           // "WAIT_FOR_EXTERNAL_SCRIPT"
extern float sg_waitForExternalScriptTimeout;   // "WAIT_FOR_EXTERNAL_SCRIPT_TIMEOUT"
extern float sg_extraRoundTime;                 // "EXTRA_ROUND_TIME"
// The longest break a map may add before a round through "EXTRA_ROUND_TIME";
// the operator's own value may go up to the setting's bound.
float const sg_mapExtraRoundTimeMax = 60;
extern tString sg_roundCenterMessage;           // "ROUND_CENTER_MESSAGE"
extern tString sg_roundConsoleMessage;          // "ROUND_CONSOLE_MESSAGE"
extern int sg_spawnPointGroupSize;              // "SPAWN_POINT_GROUP_SIZE"
extern char const *const sg_defaultMap;

#endif
