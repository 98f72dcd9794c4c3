// The round state machine: the ring comparisons across the wrap, the goal a
// client takes from a sync, the client reports and the waits for them, and
// the walk of one StateUpdate from the creation of the game to playing.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/people/team_support.h"
#include "eTimer.h"
#include "gAICharacter.h"
#include "gAIPlayer.h"
#include "gArena.h"
#include "gCycle.h"
#include "gGameSettings.h"
#include "gGame.h"
#include "gHighscores.h"
#include "gParser.h"
#include "nDescriptor.h"
#include "gStartup.h"
#include "nLogin.h"
#include "nNetwork.h"
#include "nSocket.h"
#include "rConsoleInput.h"
#include "tConfiguration.h"
#include "tDirectories.h"
#include "tResourceManager.h"
#include "tSysTime.h"
#include "tToDo.h"
#include "ePlayerNetID.h"

namespace
{
struct RingCase
{
    unsigned short state, goal;
    bool reached;
};

TEST(GameRing, ReachedWhenAtMostTwentyPastTheGoal)
{
    RingCase const cases[] = {
        {7, 7, true},    {10, 7, true},   {27, 7, true},   {28, 7, false}, // past the goal
        {0, 7, false},   {50, 60, false}, {6, 7, false},                   // behind it
        {2, 70, true},   {10, 70, true},  {11, 70, false},                 // across the wrap
        {70, 7, false},  {79, 0, false},  {0, 79, true},
    };
    for (RingCase const &c : cases)
        EXPECT_EQ(sg_StateReached(c.state, c.goal), c.reached) << c.state << " vs goal " << c.goal;
}

TEST(GameRing, DistanceStaysOnTheRingForAnySixteenBitValue)
{
    EXPECT_EQ(sg_StateDistance(0, 79), 1);
    EXPECT_EQ(sg_StateDistance(79, 0), 79);
    // unsigned 16-bit values far apart must not wrap through 65536
    EXPECT_EQ(sg_StateDistance(0, 65535), (0 - 65535 % 80 + 80) % 80);
    for (int a = 0; a < 80; ++a)
        for (int b = 0; b < 80; ++b)
        {
            int d = sg_StateDistance(a, b);
            ASSERT_GE(d, 0);
            ASSERT_LT(d, 80);
            ASSERT_EQ((b + d) % 80, a);
        }
}

TEST(GameRing, ReceivedGoalTakenUnlessAtMostTwentyBehind)
{
    struct
    {
        unsigned short local, received;
        bool taken;
    } const cases[] = {
        {50, 35, false}, // 15 behind: ignored
        {50, 25, true},  // 25 behind: taken
        {50, 60, true},  // ahead: taken
        {10, 75, false}, // 15 behind across the wrap
        {10, 65, true},  // 25 behind across the wrap
        {7, 7, false},
    };
    for (auto const &c : cases)
        EXPECT_EQ(sg_ReceivedGoalTaken(c.local, c.received), c.taken) << c.local << " <- " << c.received;
}

TEST(GameTimestep, StepsCutIntoAtMostTheAllowedSubSteps)
{
    float const maxStep = sg_timestepMax;
    int const maxCount = sg_timestepMaxCount;
    struct
    {
        float step, d;
        int count, expected;
    } const cases[] = {
        {0.2f, 0.05f, 10, 1},  // short steps are still taken
        {0.2f, 0, 10, 1},
        {0.2f, 0.65f, 10, 3},
        {0.2f, 5, 10, 10},     // cut to the count
        {0.2f, 1, 0, 0},       // no count: no step
        {0.2f, 1, -3, 0},
        {0, 1, 4, 4},          // no step size: the whole count
    };
    for (auto const &c : cases)
    {
        sg_timestepMax = c.step;
        sg_timestepMaxCount = c.count;
        EXPECT_EQ(sg_TimestepCount(c.d), c.expected) << c.step << " " << c.d << " " << c.count;
    }
    sg_timestepMax = maxStep;
    sg_timestepMaxCount = maxCount;
}

// ------------------------------------------------------ client reports

class GameReports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (unsigned short &s : client_gamestate)
            s = 0;
    }
    void TearDown() override { sn_myNetID = 0; }

    // a "client_gamestate" message as it arrives from the slot
    static void Arrive(int slot, std::vector<unsigned short> const &words)
    {
        sn_myNetID = slot;
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(*nDescriptor::Find(311)));
        for (unsigned short w : words)
            m->Write(w);
        sn_myNetID = 0;
        nDescriptor::HandleMessage(*m);
    }
};

TEST_F(GameReports, StoredPerSlotAndMalformedOnesDropped)
{
    Arrive(3, {30});
    EXPECT_EQ(client_gamestate[3], 30);
    Arrive(3, {80});     // off the ring
    Arrive(3, {65535});
    Arrive(3, {});       // no state at all
    EXPECT_EQ(client_gamestate[3], 30);
    Arrive(33, {40});    // no slot
    EXPECT_EQ(client_gamestate[33], 0);
    Arrive(32, {79});
    EXPECT_EQ(client_gamestate[32], 79);
}

// ----------------------------------------------------------- the waits

double fakeNow = 0;
int pumps = 0;
std::vector<int> connectedSlots;
std::vector<int> reportingSlots;  // these report the awaited state on the third pump
unsigned short awaited = 0;

double FakeClock()
{
    return fakeNow;
}
void FakePump(float)
{
    fakeNow += 0.05;
    if (++pumps == 3)
        for (int slot : reportingSlots)
            client_gamestate[slot] = awaited;
}
bool FakeConnected(int slot)
{
    for (int s : connectedSlots)
        if (s == slot)
            return true;
    return false;
}

class GameWait : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (unsigned short &s : client_gamestate)
            s = 0;
        fakeNow = 0;
        pumps = 0;
        sg_SetGameClock(&FakeClock);
        gClientWaitEnv env;
        env.pump = &FakePump;
        env.connected = &FakeConnected;
        sg_SetClientWaitEnv(env);
    }
    void TearDown() override
    {
        sg_SetGameClock(nullptr);
        sg_SetClientWaitEnv(gClientWaitEnv());
    }
};

TEST_F(GameWait, ReportingClientsAreWaitedForAndSilentOnesOnlyUntilTheTimeOut)
{
    struct
    {
        std::vector<int> connected, reporting;
        bool allReported;
        int maxPumps;
    } const cases[] = {
        {{}, {}, true, 1},             // nobody to wait for
        {{4}, {4}, true, 3},           // waited for until it reports
        {{4, 9}, {4, 9}, true, 3},
        {{4, 9}, {4}, false, 11},      // the silent one: only until the time-out
        {{12}, {}, false, 11},
    };
    for (auto const &c : cases)
    {
        SetUp();
        connectedSlots = c.connected;
        reportingSlots = c.reporting;
        awaited = gStateCreatingGrid;
        EXPECT_EQ(sg_WaitForClientStates(gStateCreatingGrid, 0.5f), c.allReported);
        EXPECT_LE(pumps, c.maxPumps);
        EXPECT_LE(fakeNow, 0.5 + 0.05 + 1e-9);
    }
}

TEST_F(GameWait, AClientAheadOfTheAwaitedStateCountsAsThere)
{
    connectedSlots = {2};
    reportingSlots = {};
    client_gamestate[2] = gStateCountdownSetup;
    EXPECT_TRUE(sg_WaitForClientStates(gStateTransferringObjects, 0.5f));
    EXPECT_EQ(pumps, 1);
}

// ---------------------------------------------------- a whole round start

gGame *watched = nullptr;
std::vector<int> statesSeen;
double objectNow = 0;

// Clocks that move on at every look, so that every wait of a round start
// ends by its time-out even though the test client never answers.
double ObjectClock()
{
    return objectNow += 0.1;
}
double MovingClock()
{
    return fakeNow += 0.01;
}
// one reporting client: it reports whatever the server's game is at
void ReportingPump(float)
{
    fakeNow += 0.01;
    if (watched)
    {
        int s = watched->GetState();
        if (statesSeen.empty() || statesSeen.back() != s)
            statesSeen.push_back(s);
        client_gamestate[1] = s;
    }
}
bool SlotOne(int slot)
{
    return slot == 1;
}

class GameRound : public team_test::TeamTest
{
protected:
    void SetUp() override
    {
        TeamTest::SetUp();
        for (unsigned short &s : client_gamestate)
            s = 0;
        fakeNow = 0;
        statesSeen.clear();
        sg_SetGameClock(&MovingClock);
        sn_SetObjectClock(&ObjectClock);
        gClientWaitEnv env;
        env.pump = &ReportingPump;
        env.connected = &SlotOne;
        sg_SetClientWaitEnv(env);
        sg_ResetRoundAnalysis();
        // the rounds find the default map in the project's data (the
        // scratch data directory keeps the test language)
        data_ = tDirectories::GetData();
        tDirectories::SetData(tString(VX_SOURCE_DIR "/data"));
        Connect(1);
    }
    void TearDown() override
    {
        watched = nullptr;
        sg_currentGame = nullptr;
        highscore.Clear();
        Arena.RemoveAllSpawn();
        tDirectories::SetData(data_);
        sg_SetGameClock(nullptr);
        sg_SetClientWaitEnv(gClientWaitEnv());
        TeamTest::TearDown();
    }

    // the cycle the player controls (none: null)
    static gCycle *CycleOf(ePlayerNetID *p) { return dynamic_cast<gCycle *>(p->Object()); }

    // the round's spawn on a grid of the test's own with one spawn point
    static std::vector<tJUST_CONTROLLED_PTR<gCycle>> Spawn(eGrid &grid)
    {
        grid.Create();
        Arena.RemoveAllSpawn();
        Arena.NewSpawnPoint(eCoord(10, 20), eCoord(0, 1));
        std::vector<tJUST_CONTROLLED_PTR<gCycle>> cycles;
        sg_SpawnCycles(grid, cycles);
        return cycles;
    }
    // and its cycles gone again
    static void Unspawn(eGrid &grid, std::vector<tJUST_CONTROLLED_PTR<gCycle>> &cycles)
    {
        for (gCycle *c : cycles)
            if (c->Player())
                c->Player()->ClearObject();
        cycles.clear();
        Arena.RemoveAllSpawn();
        eGameObject::DeleteAll(&grid);
        grid.Clear();
    }

    tString data_;
};

TEST_F(GameRound, OneUpdateWalksFromCreationToPlaying)
{
    ePlayerNetID *p = Human("Alice");
    eTeam *team = TeamOf({p});
    // the single-player rules in force when the match starts over let the
    // check of the score tables enter the lone human
    sg_ChooseRules(true);
    tJUST_CONTROLLED_PTR<gGame> game(new gGame());
    watched = game;
    EXPECT_EQ(sg_currentGame, game);
    EXPECT_EQ(game->GetState(), gStateGameCreated);
    EXPECT_EQ(game->GoalState(), gStateBetweenRounds);

    game->StateUpdate();

    EXPECT_EQ(game->GetState(), gStatePlaying);
    EXPECT_EQ(game->GoalState(), gStatePlaying);
    EXPECT_TRUE(game->GoOn());
    std::vector<int> const expected = {10, 20, 30, 35, 40, 50};
    EXPECT_EQ(statesSeen, expected);
    // a lone human plays by the single rules, which starts a new match; its
    // check of the score tables entered him
    EXPECT_EQ(sg_currentSettings, &singlePlayer);
    EXPECT_LT(highscore.Find(p->GetUserName(), false), highscore.Size());
    // the map was parsed and its arena built into the game's grid
    EXPECT_TRUE(sg_MapParser().HasDocument());
    ASSERT_GT(Arena.NumSpawnPoints(), 0);
    EXPECT_GT(game->Grid()->NumPoints(), 3) << "the map's walls are in the grid";
    // the team played the round and its member got a cycle at a spawn point
    EXPECT_EQ(team->RoundsPlayed(), 1);
    gCycle *cycle = CycleOf(p);
    ASSERT_TRUE(cycle);
    EXPECT_TRUE(cycle->Alive());
    int used = 0;
    for (int i = 0; i < Arena.NumSpawnPoints(); ++i)
        used += Arena.SpawnPoint(i)->SpawnCount();
    EXPECT_EQ(used, 1);
    std::string ladder = Ladder();
    EXPECT_NE(ladder.find("NEW_ROUND "), std::string::npos) << ladder;
    EXPECT_NE(ladder.find("NEW_MATCH "), std::string::npos) << ladder;
    EXPECT_EQ(game->Rounds(), 0);  // the match was started over at the round start
    // the round start's analysis counted the lone human team already, so a
    // later one does not start the match over
    fakeNow += 2;
    sg_RoundAnalysis(*game, 1);
    EXPECT_EQ(game->Rounds(), 0);

    // a second update stays in play until the rules raise the goal
    tJUST_CONTROLLED_PTR<gCycle> old(cycle);
    statesSeen.clear();
    game->StateUpdate();
    EXPECT_TRUE(statesSeen.empty());
    game->RaiseGoal(gStateDeletingObjects);
    game->StateUpdate();
    EXPECT_EQ(game->GetState(), gStatePlaying);
    std::vector<int> const after = {60, 70, 7, 10, 20, 30, 35, 40, 50};
    EXPECT_EQ(statesSeen, after);
    // the end of the playing state wrote the player list and saved the
    // score tables
    EXPECT_NE(tree.Read("var/players.txt").find("Alice"), std::string::npos) << tree.Read("var/players.txt");
    EXPECT_NE(tree.Read("var/highscores.txt").find(p->GetUserName().c_str()), std::string::npos);
    for (char const *table : {"won_rounds.txt", "won_matches.txt", "ladder.txt"})
        EXPECT_TRUE(tree.Exists(std::string("var/") + table)) << table;
    // the old round's cycle went with its objects, nothing but the test
    // holds it any more; the new round gave a new one
    EXPECT_EQ(old->GetRefcount(), 1);
    EXPECT_EQ(team->RoundsPlayed(), 2);
    ASSERT_TRUE(CycleOf(p));
    EXPECT_NE(CycleOf(p), old);
    EXPECT_TRUE(CycleOf(p)->Alive());
}

TEST_F(GameRound, AMapThatCannotBeUsedRevertsToTheDefaultAndTheRoundGoesOn)
{
    LoadEchoLanguage("game_round_map_test.txt",
                     EchoLanguageText("TeamTest", {{"resource_not_cached_nowhere", 1},
                                                   {"map_file_load_failure_title", 0},
                                                   {"map_file_reverting", 1}}),
                     "TeamTest");
    ePlayerNetID *p = Human("Alice");
    TeamOf({p});
    // nothing to download it from either
    tString const repoServer = tResourceManager::resRepoServer, repoClient = tResourceManager::resRepoClient;
    tResourceManager::resRepoServer = "";
    tResourceManager::resRepoClient = "";
    sg_mapFile = "Someone/missing/map-1.vxmap.xml";
    tJUST_CONTROLLED_PTR<gGame> game(new gGame());
    watched = game;
    game->StateUpdate();
    tResourceManager::resRepoServer = repoServer;
    tResourceManager::resRepoClient = repoClient;
    EXPECT_EQ(std::string(sg_mapFile.c_str()), std::string(sg_defaultMap));
    EXPECT_EQ(game->GetState(), gStatePlaying);
    // the map was tried once, its failure shown, and the round runs on the
    // default map
    std::string const said = Said();
    for (std::string const key : {"resource_not_cached_nowhere", "map_file_load_failure_title", "map_file_reverting"})
    {
        size_t const first = said.find(key);
        EXPECT_NE(first, std::string::npos) << key << "\n" << said;
        EXPECT_EQ(said.find(key, first + 1), std::string::npos) << key << "\n" << said;
    }
    EXPECT_GT(Arena.NumSpawnPoints(), 0);
    EXPECT_TRUE(CycleOf(p));
    sg_mapFile = sg_defaultMap;
}

TEST_F(GameRound, ANewGameBecomesTheCurrentOne)
{
    tJUST_CONTROLLED_PTR<gGame> first(new gGame());
    tJUST_CONTROLLED_PTR<gGame> second(new gGame());
    EXPECT_EQ(sg_currentGame, second);
}

// The server's own players announce 0, but only once their last sync is
// more than five seconds old: a change right after a sync waits.
// The players are looked at no more often than every tenth of a second of
// the frame clock: a change found within that waits for the next look.
tTime &PingClockTime()
{
    static tTime now(100, 0);
    return now;
}
void PingClock(tTime &t)
{
    t = PingClockTime();
}

TEST_F(GameRound, PingsAreAnnouncedAgainOnlyAfterTheirLastSyncAged)
{
    PingClockTime() = tTime(100, 0);
    st_SetSystemClock(&PingClock);
    st_ResetFrameClock();
    tAdvanceFrame();
    // each case a fifth of a second after the one before
    auto later = [](int microseconds) {
        PingClockTime() = PingClockTime() + tTime(0, microseconds);
        PingClockTime().Normalize();
        tAdvanceFrame();
    };
    struct
    {
        double age;
        float expected;
    } const cases[] = {{100, 0}, {1, 0.3f}, {4, 0.3f}};
    for (auto const &c : cases)
    {
        later(200000);
        ePlayerNetID *p = Human("Alice");
        p->ping = 0.3f;
        p->lastSync = tSysTimeFloat() - c.age;
        sg_ReannouncePings();
        EXPECT_FLOAT_EQ(p->ping, c.expected) << c.age;
        p->RemoveFromGame();
    }

    // a change that comes within the tenth of a second after a look waits
    // for the next one
    later(200000);
    sg_ReannouncePings();
    ePlayerNetID *p = Human("Alice");
    p->ping = 0.3f;
    p->lastSync = tSysTimeFloat() - 100;
    later(50000);
    sg_ReannouncePings();
    EXPECT_FLOAT_EQ(p->ping, 0.3f);
    later(60000);
    sg_ReannouncePings();
    EXPECT_FLOAT_EQ(p->ping, 0);
    p->RemoveFromGame();

    st_SetSystemClock(nullptr);
    st_ResetFrameClock();
}

// A round: every team plays it, and its rules end it
// only once something decides it. While the lone human's cycle lives the
// round runs on however long; a winner declared from the console ends it once the decision was shown.
TEST_F(GameRound, TheRulesEndARoundOnlyOnceItIsDecided)
{
    eTeam *team = TeamOf({Human("Alice")});
    tJUST_CONTROLLED_PTR<gGame> game(new gGame());
    watched = game;
    game->StateUpdate();
    ASSERT_EQ(game->GetState(), gStatePlaying);
    EXPECT_EQ(team->RoundsPlayed(), 1);
    // each analysis a couple of seconds after the one before (by the waits'
    // clock), the game time as given
    auto analyse = [&game](float t) {
        fakeNow += 2;
        sg_RoundAnalysis(*game, t);
    };
    for (float t : {1.f, 8.f, 100.f, 1000.f})
    {
        analyse(t);
        EXPECT_EQ(game->GoalState(), gStatePlaying) << t;
    }
    std::istringstream declare(" Alice\n");
    tConfItemBase *command = tConfItemBase::FindConfigItem("DECLARE_ROUND_WINNER");
    ASSERT_NE(command, nullptr);
    command->ReadVal(declare);
    analyse(1001);
    EXPECT_EQ(game->GoalState(), gStatePlaying); // the decision is shown first
    analyse(1008);
    EXPECT_EQ(game->GoalState(), gStateDeletingObjects);
    EXPECT_EQ(game->Rounds(), 1);
}

// The last human with a cycle leaves and another enters before the rules look
// again, so the number of human teams stays the same: nothing lives in the
// round, so it ends all the same, and the newcomer plays the next one.
TEST_F(GameRound, ARoundInWhichNothingLivesEndsAndTheHumanWaitingForACyclePlaysTheNext)
{
    ePlayerNetID *alice = Human("Alice");
    TeamOf({alice});
    tJUST_CONTROLLED_PTR<gGame> game(new gGame());
    watched = game;
    game->StateUpdate();
    ASSERT_EQ(game->GetState(), gStatePlaying);
    auto analyse = [&game](float t) {
        fakeNow += 2;
        sg_RoundAnalysis(*game, t);
    };
    analyse(1);
    ASSERT_TRUE(CycleOf(alice));
    CycleOf(alice)->Kill();
    alice->RemoveFromGame();
    ePlayerNetID *bravo = Human("Bravo");
    TeamOf({bravo});
    float t = 2;
    for (; t < 100 && game->GoalState() == gStatePlaying; ++t)
        analyse(t);
    EXPECT_EQ(game->GoalState(), gStateDeletingObjects);
    EXPECT_LT(t, 10) << "the round ends soon after its last death";
    EXPECT_FALSE(CycleOf(bravo));
    game->StateUpdate();
    ASSERT_EQ(game->GetState(), gStatePlaying);
    ASSERT_TRUE(CycleOf(bravo));
    EXPECT_TRUE(CycleOf(bravo)->Alive());
}

// Under the fast finish the AI players play on once the humans are out, the
// game's clock faster by 1.41 at each look of the rules (once a second) up to
// 16. A death holds it for as long as the round could not end either: the
// rules end their look there until 4 s of game time have passed since the
// last death, so a death at a high speed costs one step of a second.
TEST_F(GameRound, UnderTheFastFinishTheClockSpeedsUpEverySecondOnceTheHumansAreOutAndWaitsAfterADeath)
{
    ePlayerNetID *alice = Human("Alice");
    TeamOf({alice});
    std::vector<ePlayerNetID *> bots;
    for (char const *name : {"Ada", "Bix", "Cog"})
    {
        bots.push_back(AI(name));
        TeamOf({bots.back()});
    }
    gGameSettings &rules = *sg_currentSettings;
    gFinishType const finishType = rules.finishType;
    float const winZoneMinRoundTime = rules.winZoneMinRoundTime;
    rules.finishType = gFINISH_SPEEDUP;
    rules.winZoneMinRoundTime = 1e6f;
    tJUST_CONTROLLED_PTR<gGame> game(new gGame());
    tJUST_CONTROLLED_PTR<eGrid> grid(new eGrid);
    std::vector<tJUST_CONTROLLED_PTR<gCycle>> cycles = Spawn(*grid);
    ASSERT_EQ(cycles.size(), 4u);
    se_MakeGameTimer();

    // one look of the rules a second by the injected clock, the game's time
    // on by the speed of its clock
    float t = 0;
    std::vector<float> speeds;
    auto second = [&] {
        fakeNow += 1;
        t += se_GameTimerSpeed();
        sg_RoundAnalysis(*game, t);
        speeds.push_back(se_GameTimerSpeed());
    };
    sg_RoundAnalysis(*game, -1000);
    for (int i = 0; i < 3; ++i)
        second();
    dynamic_cast<gCycle *>(alice->Object())->Kill();
    while (speeds.back() < 7.8f)
        second();
    dynamic_cast<gCycle *>(bots[0]->Object())->Kill();
    for (int i = 0; i < 5; ++i)
        second();

    std::vector<float> const expected = {1,     1,     1,                           // Alice plays
                                         1,     1,     1,     1,     1,             // her death, 4 s
                                         1.41f, 1.988f, 2.803f, 3.953f, 5.573f, 7.858f,
                                         7.858f,                                    // Ada's death
                                         11.08f, 15.62f, 16,    16};
    ASSERT_EQ(speeds.size(), expected.size()) << ::testing::PrintToString(speeds);
    for (size_t i = 0; i < speeds.size(); ++i)
        EXPECT_NEAR(speeds[i], expected[i], 0.01f) << i << " " << ::testing::PrintToString(speeds);
    EXPECT_EQ(sg_RoundWinners().winner, 0) << "two AI teams play on";

    se_KillGameTimer();
    Unspawn(*grid, cycles);
    rules.finishType = finishType;
    rules.winZoneMinRoundTime = winZoneMinRoundTime;
}

// The round's spawn: every team plays the round, and each connected member
// gets a cycle at the spawn point, facing its way, and controls it; a
// member marked disconnected gets none.
TEST_F(GameRound, TheSpawnGivesEachConnectedMemberACycle)
{
    ePlayerNetID *alice = Human("Alice");
    ePlayerNetID *bob = Human("Bob");
    eTeam *team = TeamOf({alice, bob});
    bob->disconnected = true;
    tJUST_CONTROLLED_PTR<eGrid> grid(new eGrid);
    std::vector<tJUST_CONTROLLED_PTR<gCycle>> cycles = Spawn(*grid);

    EXPECT_EQ(team->RoundsPlayed(), 1);
    ASSERT_EQ(cycles.size(), 1u);
    gCycle *cycle = dynamic_cast<gCycle *>(alice->Object());
    ASSERT_TRUE(cycle);
    EXPECT_EQ(cycle, cycles[0]);
    EXPECT_TRUE(cycle->Alive());
    EXPECT_EQ(cycle->Player(), alice);
    EXPECT_FLOAT_EQ(cycle->Position().x, 10 * gArena::SizeMultiplier());
    EXPECT_FLOAT_EQ(cycle->Position().y, 20 * gArena::SizeMultiplier());
    EXPECT_NEAR(cycle->Direction().x, 0, 1e-6);
    EXPECT_GT(cycle->Direction().y, 0);
    EXPECT_GE(cycle->ActivePosition(), 0) << "the grid steps it";
    EXPECT_FALSE(bob->Object());

    Unspawn(*grid, cycles);
}

// The spawn of a round brings the AI players to what the rules in force
// ask for: a lone human plays by the single-player rules. In play they
// think with every pass of the game.
TEST_F(GameRound, TheSpawnBringsTheAIPlayersTheRulesAskFor)
{
    TeamOf({Human("Alice")});
    for (char const *name : {"Ada", "Bix", "Cog"})
    {
        gAICharacter::s_Characters.emplace_back();
        gAICharacter::s_Characters.back().name = name;
    }
    int const numAIs = singlePlayer.numAIs, minPlayers = singlePlayer.minPlayers;
    singlePlayer.numAIs = 2;
    singlePlayer.minPlayers = 0;
    tJUST_CONTROLLED_PTR<gGame> game(new gGame());
    watched = game;
    game->StateUpdate();
    EXPECT_EQ(game->GetState(), gStatePlaying);
    int inTeams = 0;
    for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
        if (dynamic_cast<gAIPlayer *>(se_PlayerNetIDs[i]) && se_PlayerNetIDs[i]->CurrentTeam())
            ++inTeams;
    EXPECT_EQ(inTeams, 2);

    // each pass of the playing state lets them think, unless thinking is off
    std::vector<gAIPlayer *> ais;
    for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
        if (gAIPlayer *ai = dynamic_cast<gAIPlayer *>(se_PlayerNetIDs[i]))
            ais.push_back(ai);
    bool const thinking = think;
    se_MakeGameTimer();
    float t = 5;
    for (bool on : {false, true})
    {
        std::vector<float> before;
        for (gAIPlayer *ai : ais)
            before.push_back(ai->NextTime());
        think = on;
        se_ResetGameTimer(t);
        game->GameLoop(true);
        int thought = 0;
        for (size_t i = 0; i < ais.size(); ++i)
            thought += ais[i]->NextTime() != before[i];
        if (on)
            EXPECT_GT(thought, 0);
        else
            EXPECT_EQ(thought, 0);
        t += 1;
    }
    think = thinking;
    se_KillGameTimer();
    gAIPlayer::ClearAll();
    gAICharacter::s_Characters.clear();
    singlePlayer.numAIs = numAIs;
    singlePlayer.minPlayers = minPlayers;
}

// No game objects reach a client before it reported a state from the
// object transfer to the deletion of the round's objects, nor a client the
// game itself has not reached.
TEST_F(GameRound, GameObjectsWaitForAClientsGrid)
{
    EXPECT_FALSE(GridIsReady(1));  // no game
    tJUST_CONTROLLED_PTR<gGame> game(new gGame());
    for (unsigned short reported : {0, 20, 30, 50, 60, 70})
    {
        client_gamestate[1] = reported;
        EXPECT_FALSE(GridIsReady(1)) << reported;  // the game never went out
    }
    EXPECT_FALSE(GridIsReady(-1));
    EXPECT_FALSE(GridIsReady(MAXCLIENTS + 1));
}

// A client that takes over a slot starts unheard of: what the slot's
// previous client reported does not make the new one's grid ready.
TEST_F(GameReports, ALoginOrLogoutForgetsTheSlotsReport)
{
    for (bool in : {true, false})
    {
        client_gamestate[3] = gStatePlaying;
        if (in)
            nCallbackLoginLogout::UserLoggedIn(3);
        else
            nCallbackLoginLogout::UserLoggedOut(3);
        EXPECT_EQ(client_gamestate[3], 0) << in;
    }
    st_DoToDo();  // what the login queued for later runs here
}

// A console input that always says it left input at hand for the next pass.
class InputAtHand : public rStream
{
public:
    bool InputLeft() const override { return true; }
};

// The wait between the passes of a loop that reads the console: none while
// input is left at hand, unless the lines read are held (by the loop or by
// a hold around it) and could not run anyway; its full time otherwise.
TEST(GameServiceWait, InputLeftAtHandEndsTheWaitUnlessItIsHeld)
{
    struct
    {
        bool inputLeft, holdingLoop, holdScope, waits;
    } const cases[] = {
        {false, false, false, true},  // nothing at hand
        {true, false, false, false},
        {true, true, false, true},    // a loop that holds its lines
        {true, false, true, true},    // any wait inside a hold
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(&c - cases);
        sr_ResetInputStreams();
        if (c.inputLeft)
            sr_AddInputStream(new InputAtHand);
        std::unique_ptr<rConsoleHold> hold(c.holdScope ? new rConsoleHold : nullptr);
        // (a fault that waits when it should not waits the whole minute)
        float const seconds = c.waits ? 0.05f : 60.0f;
        double const before = tRealSysTimeFloat();
        gServiceWait const wait = sg_WaitForNetworkOrConsole(seconds, c.holdingLoop);
        double const took = tRealSysTimeFloat() - before;
        if (c.waits)
            EXPECT_GE(took, seconds - 1e-3);
        else
            EXPECT_LT(took, seconds / 2);
        EXPECT_EQ(wait.console, !c.waits);
        // standard input is not read as a stream here: nothing to watch
        EXPECT_FALSE(wait.stdinEmpty);
    }
    sr_ResetInputStreams();
}

// Standard input is watched by the wait: a line that comes ends it at once
// and says so; an empty one lets it run its full time and says that.
TEST(GameServiceWait, ALineOnStandardInputEndsTheWait)
{
    // a wait that never ends fails instead of hanging; disarmed however the
    // test leaves (a failed assertion returns early), or it would end a
    // later test of this binary
    struct Alarm
    {
        Alarm() { alarm(120); }
        ~Alarm() { alarm(0); }
    } const alarmed;
    int const saved = dup(STDIN_FILENO);
    // standard input comes back however the test leaves
    struct Restore
    {
        int saved;
        ~Restore()
        {
            dup2(saved, STDIN_FILENO);
            close(saved);
        }
    } const restore{saved};
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    sr_ResetInputStreams();
    sr_SetDaemonMode(false);
    sr_Read_stdin();  // standard input becomes a stream the wait watches
    ASSERT_EQ(sr_StdinDescriptor(), STDIN_FILENO);
    // the wait watches descriptors beside the network's control socket
    sn_BasicNetworkSystem.Init();
    for (bool const line : {false, true})
    {
        SCOPED_TRACE(line ? "a line comes" : "nothing comes");
        if (line)
        {
            ASSERT_EQ(write(fds[1], "x\n", 2), 2);
        }
        // (a fault that waits when it should not waits the whole minute)
        float const seconds = line ? 60.0f : 0.05f;
        double const before = tRealSysTimeFloat();
        gServiceWait const wait = sg_WaitForNetworkOrConsole(seconds, false);
        double const took = tRealSysTimeFloat() - before;
        if (line)
            EXPECT_LT(took, seconds / 2);
        else
            EXPECT_GE(took, seconds - 1e-3);
        EXPECT_EQ(wait.console, line);
        EXPECT_EQ(wait.stdinEmpty, !line);
    }
    sn_BasicNetworkSystem.Shutdown();
    sr_ResetInputStreams();
    close(fds[1]);
}
} // namespace
