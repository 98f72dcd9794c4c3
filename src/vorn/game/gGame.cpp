#include "gGame.h"

#include <cmath>
#include <fstream>
#include <vector>

#include "eGameObject.h"
#include "eLadderLog.h"
#include "eNetGameObject.h"
#include "ePlayerNetID.h"
#include "eTeam.h"
#include "eTimer.h"
#include "eVoter.h"
#include "gAIPlayer.h"
#include "gArena.h"
#include "gCycle.h"
#include "gPlayerWall.h"
#include "gGameSettings.h"
#include "gHighscores.h"
#include "gParser.h"
#include "gStartup.h"
#include "gWinZone.h"
#include "nAuthentication.h"
#include "nBarrier.h"
#include "nConfig.h"
#include "nConnection.h"
#include "nLogin.h"
#include "nMachine.h"
#include "nNetwork.h"
#include "nReceive.h"
#include "nServerMessages.h"
#include "nSocket.h"
#include "rConsoleInput.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tError.h"
#include "tException.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tResourceManager.h"
#include "tSysTime.h"
#include "tToDo.h"
#include "uMenu.h"

// ------------------------------------------------------------- settings

char const *const sg_defaultMap = "Anonymous/polygon/regular/square-1.0.1.vxmap.xml";

float sg_gameTimeout = 5;
tString sg_mapFile(sg_defaultMap);
tString sg_mapURI("0");
bool sg_waitForExternalScript = false;
float sg_waitForExternalScriptTimeout = 3;
float sg_extraRoundTime = 0;
tString sg_roundCenterMessage("");
tString sg_roundConsoleMessage("");
int sg_spawnPointGroupSize = 0;

namespace
{
tConfItem<float> sg_gameTimeoutConf("GAME_TIMEOUT", sg_gameTimeout);
// the waits for clients that it bounds hold the whole server, so that with
// a long one a client that never answers stops every round: the operator's
// choice of pacing, never a map's
static tConfItemGuard const sg_guardedTimeoutConf{&sg_gameTimeoutConf};
nSettingItem<tString> sg_mapFileConf("MAP_FILE", sg_mapFile);
// clients older than version 8 cannot follow a map change
nConfItemVersionWatcher sg_mapFileWatcher(sg_mapFileConf, nConfItemVersionWatcher::Group_Breaking, 8, -1);
nSettingItem<tString> sg_mapURIConf("MAP_URI", sg_mapURI);
tSettingItem<bool> sg_waitForExternalScriptConf("WAIT_FOR_EXTERNAL_SCRIPT", sg_waitForExternalScript);
tSettingItem<float> sg_waitForExternalScriptTimeoutConf("WAIT_FOR_EXTERNAL_SCRIPT_TIMEOUT",
                                                        sg_waitForExternalScriptTimeout);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sg_guardedGameConf{&sg_waitForExternalScriptConf, &sg_waitForExternalScriptTimeoutConf};
tSettingItem<float> sg_extraRoundTimeConf("EXTRA_ROUND_TIME", sg_extraRoundTime);
// From no countdown at all (the clock starts at 0) to a break of days: any
// of those ends. The bound is where the game clock, a float, starting at
// -4 minus this, would count in steps coarser than a frame at 40 per second
// (its spacing reaches 1/32 s at 2^18 s); below -4 the clock would start
// past 0.
tConfItemRange<float> const sg_extraRoundTimeRange(sg_extraRoundTimeConf, -4, 262140);
tConfItemLine sg_roundCenterMessageConf("ROUND_CENTER_MESSAGE", sg_roundCenterMessage);
tConfItemLine sg_roundConsoleMessageConf("ROUND_CONSOLE_MESSAGE", sg_roundConsoleMessage);
tConfItemColors const sg_roundMessageColors{&sg_roundCenterMessageConf, &sg_roundConsoleMessageConf};
tSettingItem<int> sg_spawnPointGroupSizeConf("SPAWN_POINT_GROUP_SIZE", sg_spawnPointGroupSize);

char const *const sg_ladderTimeFormat = "%Y-%m-%d %H:%M:%S %Z";

void sg_StartNewMatchConf(std::istream &)
{
    StartNewMatch();
}
tConfItemFunc sg_startNewMatchConf("START_NEW_MATCH", &sg_StartNewMatchConf);
} // namespace

// ----------------------------------------------------------------- ring

int sg_StateDistance(unsigned short a, unsigned short b)
{
    int d = (static_cast<int>(a) - static_cast<int>(b)) % sg_stateRing;
    return d < 0 ? d + sg_stateRing : d;
}

bool sg_StateReached(unsigned short state, unsigned short goal)
{
    return sg_StateDistance(state, goal) <= sg_stateAhead;
}

bool sg_ReceivedGoalTaken(unsigned short localGoal, unsigned short received)
{
    return sg_StateDistance(localGoal, received) > sg_stateAhead;
}

bool sg_ValidState(unsigned short state)
{
    return state < sg_stateRing;
}

// ------------------------------------------------------- round objects

void sg_SpawnCycles(eGrid &grid, std::vector<tJUST_CONTROLLED_PTR<gCycle>> &cycles)
{
    int spawned = 0;
    for (int i = eTeam::teams.Len() - 1; i >= 0; --i)
    {
        eTeam *team = eTeam::teams(i);
        if (!team)
            continue;
        sg_PrepareTeamForRound(*team);
        gSpawnPoint *point = Arena.LeastDangerousSpawnPoint();
        int next = spawned + 1;

        // with spawn point groups, every group's last point stays empty
        // between the teams of a one-player team game
        eTeam *first = eTeam::teams(0);
        int const group = sg_spawnPointGroupSize;
        if (first && (first->IsHuman() || first->NumPlayers() == 1) && group > 2)
        {
            int r = next % group;
            if (r == group - 1 && (i == 2 || (r != 0 && i % r == 0 && r * r > i)))
            {
                eCoord scratchPos, scratchDir;
                point->Spawn(scratchPos, scratchDir);
                point = Arena.LeastDangerousSpawnPoint();
                next = spawned + 2;
            }
        }
        spawned = next;

        for (int j = 0; j < team->NumPlayers(); ++j)
        {
            ePlayerNetID *player = team->Player(j);
            if (!player)
                continue;
            if (!team->IsHuman())
            {
                point = Arena.LeastDangerousSpawnPoint();
                ++spawned;
            }
            if (player->disconnected)
                continue;
            eCoord pos, dir;
            point->Spawn(pos, dir);
            player->Greet();
            gCycle *cycle = new gCycle(&grid, pos, dir, player);
            cycles.emplace_back(cycle);
            player->ControlObject(cycle);
            nNetObject::SyncAll();
        }
    }
}

namespace
{
// The cycles of the round, held until its objects go, so that a dead cycle
// stays its player's object.
std::vector<tJUST_CONTROLLED_PTR<gCycle>> &sg_RoundCycles()
{
    static std::vector<tJUST_CONTROLLED_PTR<gCycle>> cycles;
    return cycles;
}

// The round's objects: the AI roster the rules in force ask for first, then
// one cycle for every connected team member.
void sg_SpawnRoundObjects(eGrid &grid)
{
    gGameSettings const &rules = *sg_currentSettings;
    gAIPlayer::SetNumberOfAIs(rules.numAIs, rules.minPlayers, rules.AI_IQ, 3);
    sg_SpawnCycles(grid, sg_RoundCycles());
}

// The walls go, and with them the round's hold on its cycles.
void sg_ClearRoundWalls()
{
    gNetPlayerWall::Clear();
    sg_RoundCycles().clear();
}

// Every AI player thinks once the simulation has reached t.
void sg_AIThink(float t)
{
    if (!think)
        return;
    // runs every frame: the cheap question first, the cast only for the few
    // players that are no humans
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs[i];
        if (p && !p->IsHuman())
            if (gAIPlayer *ai = dynamic_cast<gAIPlayer *>(p))
                ai->Timestep(t);
    }
}
} // namespace

void sg_PrepareTeamForRound(eTeam &team)
{
    if (team.RoundsPlayed() == 0)
        team.NameTeamAfterColor(false);
    team.Update();
    team.PlayRound();
}

// ---------------------------------------------------------------- clock

namespace
{
gGameClock sg_gameClock = nullptr;
gClientWaitEnv sg_clientWaitEnv;
} // namespace

void sg_SetGameClock(gGameClock clock)
{
    sg_gameClock = clock;
}

double sg_GameClockNow()
{
    return sg_gameClock ? sg_gameClock() : tSysTimeFloat();
}

void sg_SetClientWaitEnv(gClientWaitEnv const &env)
{
    sg_clientWaitEnv = env;
}

// ------------------------------------------------------------- messages

unsigned short client_gamestate[34];

tJUST_CONTROLLED_PTR<gGame> sg_currentGame;

namespace
{
nNOInitialisator<gGame> sg_gameInit(310, "game");

// A client's report of the state it reached. Only clients in a slot are
// heard, and a value off the ring is dropped: the waits compare these.
void sg_ClientGamestateHandler(nMessage &message)
{
    int sender = message.SenderID();
    if (sender < 1 || sender > MAXCLIENTS)
        return;
    unsigned short state = 0;
    message.Read(state);
    if (!sg_ValidState(state))
        return;
    client_gamestate[sender] = state;
}
nDescriptor sg_clientGamestateDescriptor(311, &sg_ClientGamestateHandler, "client_gamestate", false, 1);

// A slot's report belongs to its client: a new client in the slot has not
// built any grid yet, whatever the one before it reported.
void sg_ForgetClientState()
{
    int const slot = nCallbackLoginLogout::User();
    if (slot >= 0 && slot <= MAXCLIENTS)
        client_gamestate[slot] = 0;
}
nCallbackLoginLogout sg_forgetClientState(&sg_ForgetClientState);

void sg_DefaultWaitPump(float timeout)
{
    sn_Sync(timeout, true, true);
    sg_NetSyncDelay();
}

bool sg_DefaultConnected(int slot)
{
    return sn_Connections[slot].socket != nullptr;
}
} // namespace

void sg_NetSyncDelay()
{
    gGame::NetSync();
    sn_Delay();
}

gServiceWait sg_WaitForNetworkOrConsole(float seconds, bool holding)
{
    // held lines cannot run before the hold ends: going on at once for
    // them would only spin, and a line on standard input that the hold
    // cannot take (it holds all it may) would end every wait at once
    holding = holding || rConsoleHold::Active();
    bool const inputLeft = !holding && sr_InputLeft();
    int const console = holding ? -1 : sr_StdinDescriptor();
    gServiceWait wait;
    bool consoleReady = false;
    // (a wait of no time still takes what the sockets hold, so that the
    // control socket is emptied as after any wait)
    wait.datagram = sn_BasicNetworkSystem.Select(inputLeft ? 0.0f : seconds, console, consoleReady);
    wait.console = inputLeft || (console >= 0 && consoleReady);
    wait.stdinEmpty = console >= 0 && !consoleReady;
    return wait;
}

void sg_SendClientGamestate(unsigned short state)
{
    nMessage *message = new nMessage(sg_clientGamestateDescriptor);
    message->Write(state);
    message->Send(0);
}

bool sg_WaitForClientStates(unsigned short state, float timeout)
{
    void (*pump)(float) = sg_clientWaitEnv.pump ? sg_clientWaitEnv.pump : &sg_DefaultWaitPump;
    bool (*connected)(int) = sg_clientWaitEnv.connected ? sg_clientWaitEnv.connected : &sg_DefaultConnected;

    double start = sg_GameClockNow();
    pump(timeout);
    while (true)
    {
        // nobody waits for the clients of a server that quits
        if (uMenu::quickexit != 0)
            return false;
        bool all = true;
        for (int slot = MAXCLIENTS; slot >= 1 && all; --slot)
            if (connected(slot) && !sg_StateReached(client_gamestate[slot], state))
                all = false;
        if (all)
            return true;
        if (sg_GameClockNow() - start >= timeout)
            return false;
        pump(timeout);
    }
}

// ------------------------------------------------------------ the game

gGame::gGame()
    : nNetObject(), state_(gStateGameCreated), goalState_(gStateBetweenRounds), goOn_(true), rounds_(0),
      matchStartTime_(0), warningLevel_(0), playerUpdateDone_(true)
{
    if (sn_GetNetState() != nCLIENT)
        RequestSync(true);
    Init();
}

gGame::gGame(nMessage &message)
    : nNetObject(message), state_(gStateGameCreated), goalState_(gStateBetweenRounds), goOn_(true), rounds_(0),
      matchStartTime_(0), warningLevel_(0), playerUpdateDone_(false)
{
    Init();
}

void gGame::Init()
{
    grid_ = new eGrid();
    state_ = gStateGameCreated;
    goalState_ = gStateBetweenRounds;
    goOn_ = true;
    sg_currentGame = this;
    rounds_ = 0;
    StartNewMatchNow();
}

gGame::~gGame()
{
    winZone_ = nullptr;
    if (grid_)
    {
        eGameObject::DeleteAll(grid_);
        grid_->Clear();
    }
    ePlayerNetID::ThrowOutDisconnected();
}

nDescriptor &gGame::CreatorDescriptor() const
{
    return sg_gameInit;
}

void gGame::WriteSync(nMessage &message)
{
    nNetObject::WriteSync(message);
    message.Write(goalState_);
}

void gGame::ReadSync(nMessage &message)
{
    nNetObject::ReadSync(message);
    unsigned short goal = goalState_;
    message.Read(goal);
    // a goal off the ring would make every comparison meaningless
    if (sg_ValidState(goal) && sg_ReceivedGoalTaken(goalState_, goal))
        goalState_ = goal;
}

gZone *gGame::WinZone() const
{
    return winZone_;
}

void gGame::SetWinZone(gZone *zone)
{
    winZone_ = zone;
}

void gGame::StartNewMatchNow()
{
    rounds_ = 0;
    warningLevel_ = 0;
    matchStartTime_ = tSysTimeFloat() - 10;
    ePlayerNetID::ThrowOutDisconnected();
    ePlayerNetID::ResetScore();
}

void gGame::StartNewMatch()
{
    check_hs(sg_currentSettings == &singlePlayer);
    rounds_ = -100;
}

void StartNewMatch()
{
    if (!sg_currentGame)
        return;
    sg_currentGame->StartNewMatch();
    if (sn_GetNetState() != nCLIENT)
    {
        sn_CenterMessage(tOutput("$gamestate_reset_center"));
        sn_ConsoleOut(tOutput("$gamestate_reset_console"));
    }
}

void gGame::NoLongerGoOn()
{
    goOn_ = false;
    if (sn_GetNetState() == nSERVER)
        RequestSync(true);
}

void gGame::RaiseGoal(unsigned short goal)
{
    goalState_ = goal;
    if (sn_GetNetState() == nSERVER)
        RequestSync(true);
}

void gGame::NetSync()
{
    if (tRecorder::Playback("END"))
    {
        tRecorder::Record("END");
        uMenu::quickexit = 2;
    }
    sn_Receive();
    if (sn_GetNetState() == nSERVER)
        sn_DiscardFromControlSocket();
    nNetObject::SyncAll();
    tAdvanceFrame();
    sn_SendPlanned();
}

bool gGame::GridIsReady(int client) const
{
    if (client < 0 || client > MAXCLIENTS || !HasBeenTransmitted(client))
        return false;
    unsigned short const reported = client_gamestate[client];
    return reported >= gStateTransferringObjects && reported <= gStateDeletingObjects;
}

bool GridIsReady(int client)
{
    return sg_currentGame && sg_currentGame->GridIsReady(client);
}

namespace
{
// No game objects reach a client whose grid is not ready.
bool sg_NoTransfer()
{
    return !GridIsReady(eTransferInhibitor::user);
}
eTransferInhibitor sg_gridReadyInhibitor(&sg_NoTransfer);
} // namespace

void gGame::SyncState(unsigned short state)
{
    if (sn_GetNetState() != nSERVER)
        return;
    sg_WaitForClientStates(state, 0.1f * sg_gameTimeout);
}

void gGame::SetState(unsigned short state, unsigned short goal)
{
    state_ = state;
    if (sn_GetNetState() == nSERVER)
    {
        RequestSync(true);
        sg_NetSyncDelay();
        SyncState(state);
    }
    if (goal != goalState_)
    {
        // a client follows the server's goal while the game goes on
        if (sn_GetNetState() == nCLIENT && goOn_)
            return;
        goalState_ = goal;
        if (sn_GetNetState() == nSERVER)
        {
            RequestSync(true);
            sg_NetSyncDelay();
        }
    }
}

void gGame::Verify()
{
    sg_VerifyMap(grid_);
}

namespace
{
bool sg_stateUpdateRunning = false;

// marks a state update as running for as long as it lasts, also when a
// state's work throws
class gStateUpdateMark
{
public:
    gStateUpdateMark() { sg_stateUpdateRunning = true; }
    ~gStateUpdateMark() { sg_stateUpdateRunning = false; }
    gStateUpdateMark(gStateUpdateMark const &) = delete;
    gStateUpdateMark &operator=(gStateUpdateMark const &) = delete;
};
} // namespace

bool gGame::StateUpdateRunning()
{
    return sg_stateUpdateRunning;
}

void gGame::StateUpdate()
{
    // A wait inside a state's work (the players' wait between rounds, a
    // fullscreen message) must not step the states itself: the inner steps
    // would play a round that the outer state's work then throws away.
    if (sg_stateUpdateRunning)
        return;
    gStateUpdateMark running;
    // keeps this game alive through the waits, which may end the hosted game
    tJUST_CONTROLLED_PTR<gGame> keep(this);
    while (goOn_ && !sg_StateReached(state_, goalState_))
    {
        DoStateWork();
        AfterState();
    }
}

void gGame::AfterState()
{
    if (state_ != gStatePlaying)
        nAuthentication::OnBreak();
    switch (sn_GetNetState())
    {
    case nSERVER:
        sg_NetSyncDelay();
        RequestSync(true);
        sg_NetSyncDelay();
        break;
    case nCLIENT:
        sg_NetSyncDelay();
        sg_SendClientGamestate(state_);
        sg_NetSyncDelay();
        break;
    default:
        break;
    }
}

void gGame::DoStateWork()
{
    switch (state_)
    {
    case gStateGameCreated:
    case gStateBetweenRounds:
        StateBetweenRounds();
        break;
    case gStateCreatingGrid:
        StateCreatingGrid();
        break;
    case gStateCreatingObjects:
        StateCreatingObjects();
        break;
    case gStateTransferringObjects:
        StateTransferringObjects();
        break;
    case gStateCountdownSetup:
        StateCountdownSetup();
        break;
    case gStateRoundStart:
        StateRoundStart();
        break;
    case gStatePlaying:
        StatePlaying();
        break;
    case gStateDeletingObjects:
        StateDeletingObjects();
        break;
    case gStateDeletingGrid:
        StateDeletingGrid();
        break;
    default:
        // a state off the list cannot come about here: the server sets
        // only listed states and clients never take a state from the net
        tERR_ERROR_INT("Round state " << state_ << " is unknown.");
        SetState(gStateBetweenRounds, gStateCreatingGrid);
        break;
    }
}

namespace
{
// Deferred from the end of a round: the votes still open are decided.
void sg_VoteMenuIdle()
{
    if (!uMenu::MenuActive())
        eVoter::VotingMenu();
}

// Clears the round's objects: what the grid holds goes, nobody controls
// anything, the walls are forgotten and the grid is emptied.
void sg_ExitGameObjects(eGrid *grid)
{
    eGameObject::DeleteAll(grid);
    if (sn_GetNetState() != nCLIENT)
        for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
            se_PlayerNetIDs[i]->ClearObject();
    sg_ClearRoundWalls();
    grid->Clear();
}
} // namespace

void gGame::CheckMap()
{
    // the map every round start falls back to
    static tString const remembered(sg_defaultMap);
    if (sg_mapFile == remembered)
        return;
    try
    {
        // the round's grid is built from the map read here
        sg_VerifyMap(grid_, true);
    }
    catch (tCleanQuit const &)
    {
        // quit while the map downloaded: no map failed, none is loaded
        grid_->Clear();
        return;
    }
    catch (tException const &e)
    {
        grid_->Clear();
        tConsole::Message(tOutput(e.GetName()), tOutput(e.GetDescription()), 120000);
        con << tOutput("$map_file_reverting", remembered.c_str());
        bool changed = !(sg_mapFile == remembered);
        sg_mapFile = remembered;
        if (changed)
            sg_mapFileConf.WasChanged();
    }
}

void gGame::StateBetweenRounds()
{
    if (sn_GetNetState() != nCLIENT)
    {
        update_settings(&goOn_);
        ePlayerNetID::RemoveChatbots();
    }
    ePlayerNetID::LogScoreDifferences();
    ePlayerNetID::UpdateSuspensions();
    ePlayerNetID::UpdateShuffleSpamTesters();

    tString now = st_GetCurrentTime(sg_ladderTimeFormat);
    se_ladderNewRound << now;
    se_ladderNewRound.write();
    if (rounds_ < 0)
    {
        se_ladderNewMatch << now;
        se_ladderNewMatch.write();
    }

    nMachine::KickSpectators();
    if (playerUpdateDone_ && sn_GetNetState() != nSERVER)
        ePlayerNetID::Update();

    sg_ExitGameObjects(grid_);

    if (sn_GetNetState() != nCLIENT)
        CheckMap();

    nConfItemBase::s_SendConfig(false, -1);
    sn_Sync(0.4f * sg_gameTimeout, true, true);
    SetState(gStateCreatingGrid, gStateCountdownSetup);
}

void gGame::StateCreatingGrid()
{
    sg_ParseMap(&sg_MapParser());
    sn_Statistics();
    sg_Timestamp();
    con << tOutput("$gamestate_creating_grid");
    tAdvanceFrame();
    grid_->Clear();
    se_ResetGameTimer(0);
    se_PauseGameTimer(true, eTIMER_PAUSE_GAME);
    sg_InitGameGrid(grid_, &sg_MapParser());
    nNetObject::ClearAllDeleted();
    SetState(gStateCreatingObjects, gStateCountdownSetup);
}

void gGame::StateCreatingObjects()
{
    if (playerUpdateDone_)
        ePlayerNetID::Update();
    if (sn_GetNetState() != nCLIENT)
        sg_SpawnRoundObjects(*grid_);
    lastTimeTimestep = 0;
    lastTime_gameloop = 0;
    ePlayerNetID::ResetScoreDifferences();
    ePlayerNetID::RankingLadderLog();
    eTeam::WriteLaunchPositions();
    tList<eGameObject> &objects = grid_->GameObjects();
    for (int i = objects.Len() - 1; i >= 0; --i)
        if (i < objects.Len())
            objects(i)->OnRoundBegin();
    sg_RoundAnalysis(*this, -1000);
    s_Timestep(grid_, se_GameTime(), false);
    SetState(gStateTransferringObjects, gStateCountdownSetup);
}

namespace
{
bool sg_HeldReadWhileServing();

// Whether the object still has to reach the client: not transmitted while
// the client is marked to get its creation.
bool sg_TransferPending(nNetObject const *object, int slot)
{
    return !object->HasBeenTransmitted(slot) && (object->PeerState(slot) & 4);
}

// Calls visit(slot, object) for every connected client and every object
// still on its way to it, slots from 32 down, objects last to first; stops
// early when visit answers false.
template <class Visit>
void sg_ForEachPending(Visit visit)
{
    for (int slot = MAXCLIENTS; slot >= 1; --slot)
    {
        if (!sn_Connections[slot].socket)
            continue;
        for (int id = sn_NetObjectsLen() - 1; id >= 0; --id)
        {
            nNetObject *object = sn_NetObjectAt(id);
            if (object && sg_TransferPending(object, slot) && !visit(slot, object))
                return;
        }
    }
}

bool sg_AnyTransferPending()
{
    bool pending = false;
    sg_ForEachPending([&pending](int, nNetObject *) {
        pending = true;
        return false;
    });
    return pending;
}
} // namespace

void gGame::StateTransferringObjects()
{
    if (sn_GetNetState() == nSERVER)
    {
        double deadline = sg_GameClockNow() + 0.4 * sg_gameTimeout;
        bool pending = true;
        while (pending && sg_GameClockNow() < deadline && sg_HeldReadWhileServing())
        {
            sg_NetSyncDelay();
            pending = sg_AnyTransferPending();
        }
        if (!pending)
            con << tOutput("$gamestate_done");
        // (a quit cut the wait short: no client was late)
        else if (uMenu::quickexit == 0)
        {
            con << tOutput("$gamestate_timeout_intro");
            sg_ForEachPending([](int slot, nNetObject *object) {
                tString name;
                object->PrintName(name);
                con << tOutput("$gamestate_timeout_message", slot, object->ID(), name.c_str());
                return true;
            });
            con << "\n\n\n";
        }
        while (ePlayerNetID::WaitToLeaveChat() && sg_HeldReadWhileServing())
        {
            sg_NetSyncDelay();
            se_SyncGameTimer();
        }
    }
    SetState(gStateCountdownSetup, gStateRoundStart);
}

void gGame::StateCountdownSetup()
{
    se_ResetGameTimer(-4 - sg_extraRoundTime);
    se_PauseGameTimer(false, eTIMER_PAUSE_GAME);
    SetState(gStateRoundStart, gStatePlaying);
}

void gGame::StateRoundStart()
{
    SetState(gStatePlaying, gStatePlaying);
    if (sn_GetNetState() != nCLIENT)
    {
        if (rounds_ < 1)
        {
            sn_ConsoleOut(tOutput("$gamestate_resetnow_console"));
            StartNewMatchNow();
            sn_CenterMessage(tOutput("$gamestate_resetnow_center"));
            se_SaveToScoreFile(tOutput("$gamestate_resetnow_log"));
        }
        int limit = sg_currentSettings->limitRounds;
        if (rounds_ < limit)
        {
            if (sg_roundConsoleMessage.Len() > 3)  // the length counts the terminating zero
            {
                tString line(sg_roundConsoleMessage);
                line << "\n";
                sn_ConsoleOut(tOutput(line));
            }
            sn_ConsoleOut(tOutput("$gamestate_newround_console", rounds_ + 1, limit));
        }
        else
            sn_ConsoleOut(tOutput("$gamestate_newround_goldengoal"));
        se_SaveToScoreFile(tOutput("$gamestate_newround_log"));
    }
    se_PauseGameTimer(false, eTIMER_PAUSE_GAME);
    se_SyncGameTimer();
}

void gGame::StatePlaying()
{
    cp();
    if (sg_NumUsers() <= 0)
        goOn_ = false;
    sg_RoundAnalysis(*this, 0);

    if (sg_waitForExternalScript)
    {
        se_ladderWaitForExternalScript.write();
        double start = sg_GameClockNow();
        bool stdinEmpty = false;
        while (sg_waitForExternalScript && sg_GameClockNow() - start < sg_waitForExternalScriptTimeout &&
               uMenu::quickexit == 0)
        {
            sr_Read_stdin(stdinEmpty);
            stdinEmpty = sg_WaitForNetworkOrConsole(0.1f).stdinEmpty;
            gGame::NetSync();
        }
    }

    {
        tCurrentAccessLevel level(tAccessLevel_Owner, true);
        std::ifstream config;
        if (tConfItemBase::OpenFile(config, tString("everytime.cfg"), tConfItemBase::Config))
            tConfItemBase::ReadFile(config);
        std::ifstream var;
        if (tConfItemBase::OpenFile(var, tString("everytime.cfg"), tConfItemBase::Var))
            tConfItemBase::ReadFile(var);
    }

    nPingAverager::weight_ = 1e-20f;
    SetState(gStateDeletingObjects, gStateDeletingGrid);
}

void gGame::StateDeletingObjects()
{
    winZone_ = nullptr;
    if (playerUpdateDone_ && sn_GetNetState() != nSERVER)
        ePlayerNetID::Update();
    gHighscoresBase::SaveAll();
    con << tOutput("$gamestate_deleting_objects");
    sg_ExitGameObjects(grid_);
    st_ToDo(&sg_VoteMenuIdle);
    nNetObject::ClearAllDeleted();
    SetState(gStateDeletingGrid, gStateBetweenRounds);
}

void gGame::StateDeletingGrid()
{
    con << tOutput("$gamestate_deleting_grid");
    if (sn_GetNetState() != nCLIENT)
        sn_CenterMessage(tOutput(sg_roundCenterMessage));
    sg_ExitGameObjects(grid_);
    nNetObject::ClearAllDeleted();
    SetState(gStateBetweenRounds, gStateCreatingGrid);
}

// ------------------------------------------------------------ game loop

float lastTimeTimestep = 0;
float lastTime_gameloop = 0;

int sg_TimestepCount(float d)
{
    if (sg_timestepMaxCount <= 0)
        return 0;
    int n = sg_timestepMax > 0 ? static_cast<int>(std::fabs(d) / sg_timestepMax) : sg_timestepMaxCount;
    if (n < 1)
        n = 1;
    if (n > sg_timestepMaxCount)
        n = sg_timestepMaxCount;
    return n;
}

void gGame::s_Timestep(eGrid *grid, float time, bool camera)
{
    gNetPlayerWall::s_CopyIntoGrid();
    float rate = static_cast<float>(sg_dedicatedFPS);
    float factor = sg_dedicatedFPSIdleFactor;
    if (rate > 0 && factor > 0)
    {
        eGameObject::SetMaxLazyLag((1 + factor) / (factor * rate));
        eGameObject::s_Timestep(grid, time, 0.9f / rate);
    }
    else
        eGameObject::s_Timestep(grid, time, 0);
    lastTimeTimestep = time;
}

void gGame::Timestep(float time, bool camera)
{
    float const from = lastTimeTimestep;
    float const d = time - from;
    if (d < 0)
        return;
    int const n = sg_TimestepCount(d);
    for (int i = 1; i <= n; ++i)
        s_Timestep(grid_, from + i * d / n, camera);
}

bool gGame::GameLoop(bool)
{
    nNetState const state = sn_GetNetState();
    grid_->SimplifyAll(10);
    se_SyncGameTimer();

    float t = se_GameTime();
    if (state_ == gStatePlaying)
    {
        if (sn_GetNetState() != state)
            return false;
        // the countdown before the start, one number per second
        static int lastcountdown = 0;
        // counted only near the start, so that no long break or round leaves
        // the int's range
        int n = t > -5 && t < 1 ? static_cast<int>(std::floor(-t)) + 1 : -1;
        if (n >= 0 && n <= 3 && n != lastcountdown && se_mainGameTimer && se_mainGameTimer->IsSynced())
        {
            lastcountdown = n;
            tString number;
            number << n;
            con.CenterDisplay(number, 0, 1, 1, 1);
        }
    }
    if (sn_GetNetState() != state)
        return false;
    // what arrived in this wake was read already; anything later ends the
    // next wait at once and is handled then
    if (!(sn_GetNetState() == nSERVER && sn_BasicNetworkSystem.ReceivedSinceWait()))
    {
        sn_Receive();
        if (sn_GetNetState() == nSERVER)
            sn_DiscardFromControlSocket();
    }
    sn_SendPlanned();

    if (!playerUpdateDone_ && se_mainGameTimer && se_mainGameTimer->IsSynced())
    {
        ePlayerNetID::Update();
        playerUpdateDone_ = true;
    }

    // the last "GAME_TIME" line; a clock that went back (a new round) is
    // reported at once
    static float lastTime = 0;
    if (sg_ladderlogGameTimeInterval >= 0 && (t >= lastTime + sg_ladderlogGameTimeInterval || lastTime > t))
    {
        se_ladderGameTime << t;
        se_ladderGameTime.write();
        lastTime = t;
    }

    if (state_ == gStatePlaying)
    {
        if (!(t > -3.7f && t < 0))
        {
            nPingAverager::weight_ = 1;
            if (t >= lastTime_gameloop)
                Timestep(t, true);
            lastTime_gameloop = t;
        }
        if (sn_GetNetState() != nCLIENT)
        {
            sg_AIThink(t);
            sg_RoundAnalysis(*this, t);
            if (sn_GetNetState() == nSERVER && t < sg_lastChatBreakTime + 1)
                se_PauseGameTimer(t < sg_lastChatBreakTime && ePlayerNetID::WaitToLeaveChat(), eTIMER_PAUSE_GAME);
        }
        nNetObject::SyncAll();
        sn_SendPlanned();
        if (sn_GetNetState() != state)
            return false;
    }
    else
        tDelay(10000);
    return goOn_;
}

// ------------------------------------------------------------ settings

int sg_NumHumans()
{
    int humans = 0;
    for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
    {
        ePlayerNetID *p = se_PlayerNetIDs[i];
        if (p->IsHuman() && !p->disconnected && (p->CurrentTeam() || p->NextTeam()))
            ++humans;
    }
    return humans;
}

int sg_NumUsers()
{
    return sn_NumUsers();
}

bool sg_ServeWhileDownloading()
{
    if (uMenu::quickexit != 0)
        return false;
    bool const stdinEmpty = sg_WaitForNetworkOrConsole(0.1f).stdinEmpty;
    gGame::NetSync();
    sr_Read_stdin(stdinEmpty);
    st_DoToDo();
    return uMenu::quickexit == 0;
}

namespace
{
// One turn of the console inside a wait that is no place for commands, in
// any network state: what comes is held and runs once the wait is over, in
// the order it came; QUIT acts at once (and the lines held ahead of it
// still run before the server ends). Whether the server goes on.
bool sg_HeldReadAlways()
{
    if (uMenu::quickexit == 0)
    {
        rConsoleHold hold;
        sr_Read_stdin();
    }
    return uMenu::quickexit == 0;
}

// sg_HeldReadAlways, but only while the server serves, or announces itself
// to a master (a client of the master meanwhile), so that QUIT then ends
// the announcement at once: the console's turn in the network's waits for
// its peers (the round start's barriers) and the round start's waits for
// its clients. In any other state it reads nothing.
bool sg_HeldReadWhileServing()
{
    nNetState const state = sn_GetNetState();
    if (state == nSERVER || state == nCLIENT)
        return sg_HeldReadAlways();
    return uMenu::quickexit == 0;
}

// The network's waits end once the server quits: no answer they wait for
// is needed any more.
bool sg_QuitEndsWaits(bool)
{
    return !sg_HeldReadWhileServing();
}

struct gWaitHooks
{
    gWaitHooks()
    {
        // a console include's wait (RINCLUDE) reads the console in any
        // state: an include of the configuration files read at start-up
        // waits before anything is served, and QUIT ends it too
        st_resourceWaitPass.Register(&sg_HeldReadAlways);
        tConsole::RegisterIdleCallback(&sg_QuitEndsWaits);
    }
} sg_waitHooks;
} // namespace

void update_settings(bool const *goOn, bool holdConsole)
{
    if (sn_GetNetState() == nCLIENT)
        return;
    auto goesOn = [goOn]() { return !goOn || *goOn; };

    double deadline = sg_GameClockNow() + 3;
    bool first = true;
    while (sg_NumHumans() <= 0 && sg_NumUsers() >= 1 && goesOn() && uMenu::quickexit == 0)
    {
        if (first && sg_currentGame)
            sg_currentGame->StartNewMatch();
        first = false;
        if (sg_GameClockNow() > deadline)
        {
            sn_CenterMessage(tOutput("$gamestate_wait_players"));
            sn_ConsoleOut(tOutput("$gamestate_wait_players_con"));
            deadline = sg_GameClockNow() + 10;
        }
        st_DoToDo();
        nAuthentication::OnBreak();
        nMachine::KickSpectators();
        ePlayerNetID::RemoveChatbots();
        bool const stdinEmpty = sg_WaitForNetworkOrConsole(0.1f, holdConsole).stdinEmpty;
        gGame::NetSync();
        if (holdConsole)
            sg_HeldReadAlways();
        else
            sr_Read_stdin(stdinEmpty);
    }

    if (sg_NumUsers() <= 0 && sg_currentGame)
        sg_currentGame->NoLongerGoOn();

    static bool singlePlayer = false;
    int humans = sg_NumHumans();
    if ((humans < 2) != singlePlayer && sg_currentGame)
        sg_currentGame->StartNewMatch();
    singlePlayer = humans < 2;
    sg_ChooseRules(singlePlayer);

    for (int i = eTeam::teams.Len() - 1; i >= 0; --i)
        eTeam::teams[i]->UpdateProperties();
}
