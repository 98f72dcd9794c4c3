// The round rules: the two rule sets and their settings, what the rules in
// force hand on, the automatic AI strength, and the round analysis through
// a real game: time warnings, declared winners scored (or not), the match
// winner, the round's end and the zone that brings a long round to its end.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "engine/people/team_support.h"
#include "eTeam.h"
#include "eWall.h"
#include "gArena.h"
#include "gGame.h"
#include "gAICharacter.h"
#include "gCycle.h"
#include "gCycleMovement.h"
#include "gGameSettings.h"
#include "gHighscores.h"
#include "gWinZone.h"
#include "nVersion.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tSysTime.h"

namespace
{
std::string ValueOf(char const *name)
{
    tConfItemBase *item = tConfItemBase::FindConfigItem(name);
    if (!item)
        return "<none>";
    std::ostringstream s;
    item->WriteVal(s);
    return s.str();
}

TEST(RuleSets, EverySettingOfBothSetsWithItsDefault)
{
    struct
    {
        char const *name, *multi, *single;
    } const cases[] = {
        {"SCORE_WIN", "10", "10"},         {"LIMIT_SCORE", "100", "100000"}, {"NUM_AIS", "0", "1"},
        {"MIN_PLAYERS", "4", "0"},         {"AI_IQ", "100", "30"},           {"AUTO_AIS", "0", "1"},
        {"SIZE_FACTOR", "-3", "-3"},       {"GAME_TYPE", "1", "1"},          {"FINISH_TYPE", "1", "1"},
        {"TEAMS_MIN", "2", "1"},           {"TEAM_MAX_PLAYERS", "10", "10"}, {"WALLS_LENGTH", "-1", "-1"},
        {"WIN_ZONE_MIN_ROUND_TIME", "60", "100000"},
    };
    for (auto const &c : cases)
    {
        EXPECT_EQ(ValueOf(c.name), c.multi) << c.name;
        EXPECT_EQ(ValueOf(("SP_" + std::string(c.name)).c_str()), c.single) << c.name;
    }
    // the match limits are not written back to user.cfg, the rest is
    EXPECT_FALSE(tConfItemBase::FindConfigItem("LIMIT_ROUNDS")->Save());
    EXPECT_TRUE(tConfItemBase::FindConfigItem("SP_NUM_AIS")->Save());
}

TEST(RuleSets, TheRulesInForceAreHandedOn)
{
    int const maxPlayers = multiPlayer.maxPlayersPerTeam;
    float const size = gArena::SizeMultiplier();
    multiPlayer.maxPlayersPerTeam = 0;
    multiPlayer.sizeFactor = 2;
    multiPlayer.speedFactor = -2;
    sg_ChooseRules(false);
    EXPECT_EQ(eTeam::maxPlayers, 1); // none is taken as one
    EXPECT_FLOAT_EQ(gArena::SizeMultiplier(), 2);
    multiPlayer.wallsLength = 123;
    multiPlayer.explosionRadius = 7;
    multiPlayer.wallsStayUpDelay = 3;
    sg_ChooseRules(false);
    EXPECT_FLOAT_EQ(gCycle::WallsLength(), 123);
    EXPECT_FLOAT_EQ(gCycle::ExplosionRadius(), 7);
    EXPECT_FLOAT_EQ(gCycle::WallsStayUpDelay(), 3);
    EXPECT_FLOAT_EQ(gCycleMovement::SpeedMultiplier(), 0.5f) << "the cycles drive at the rules' speed";
    sg_ChooseRules(true);
    EXPECT_EQ(sg_currentSettings, &singlePlayer);
    EXPECT_EQ(eTeam::maxPlayers, 10);
    EXPECT_NEAR(gArena::SizeMultiplier(), 0.353553f, 1e-5);

    multiPlayer.maxPlayersPerTeam = maxPlayers;
    multiPlayer.sizeFactor = -3;
    multiPlayer.speedFactor = 0;
    multiPlayer.wallsLength = -1;
    multiPlayer.explosionRadius = 4;
    multiPlayer.wallsStayUpDelay = 2;
    sg_ChooseRules(false);
    gArena::SetSizeMultiplier(size);
}

TEST(RuleSets, AutomaticAIsAndStrength)
{
    struct
    {
        bool autoAIs, autoIQ;
        int numAIs, iq, progress;
        bool humanWon;
        int numAIsAfter, iqAfter, progressAfter;
        int characters = 0;
    } const cases[] = {
        // without AI characters the count cannot grow
        {true, true, 1, 30, 3, true, 1, 33, 6},   // 6 is not above 6
        {true, true, 1, 30, 4, true, 1, 33, 1},
        // with two characters it grows up to their number
        {true, true, 1, 30, 4, true, 2, 42, 1, 2},
        {true, true, 2, 30, 4, true, 2, 42, 1, 2},
        {true, true, 2, 30, 4, true, 2, 42, 1},   // 4 x 30 > 100: +12
        {true, true, 2, 30, 0, false, 1, 26, 5},  // progress below 0: one AI less, 30 < 100: -4
        {true, true, 1, 100, 3, false, 1, 99, 2}, // 100 >= 100: -1
        {true, false, 1, 50, 3, false, 1, 50, 2},
        {false, true, 3, 95, 3, true, 3, 100, 3}, // kept within 0 to 100
        {false, true, 3, 2, 3, false, 3, 0, 3},
        {false, false, 3, 200, 3, true, 3, 200, 3}, // neither: untouched
    };
    gGameSettings &s = singlePlayer;
    bool const autoAIs = s.autoAIs, autoIQ = s.autoIQ;
    int const numAIs = s.numAIs, iq = s.AI_IQ, progress = s.autoAIProgress;
    for (auto const &c : cases)
    {
        gAICharacter::s_Characters.resize(c.characters);
        s.autoAIs = c.autoAIs;
        s.autoIQ = c.autoIQ;
        s.numAIs = c.numAIs;
        s.AI_IQ = c.iq;
        s.autoAIProgress = c.progress;
        s.AutoAI(c.humanWon);
        EXPECT_EQ(s.numAIs, c.numAIsAfter) << c.numAIs << " " << c.iq;
        EXPECT_EQ(s.AI_IQ, c.iqAfter) << c.numAIs << " " << c.iq;
        EXPECT_EQ(s.autoAIProgress, c.progressAfter) << c.numAIs << " " << c.iq;
    }
    s.autoAIs = autoAIs;
    s.autoIQ = autoIQ;
    s.numAIs = numAIs;
    s.AI_IQ = iq;
    s.autoAIProgress = progress;
    gAICharacter::s_Characters.clear();
}

// ------------------------------------------------------- round analysis

double analysisNow = 0;
double AnalysisClock()
{
    return analysisNow;
}

class RoundRules : public team_test::TeamTest
{
protected:
    void SetUp() override
    {
        TeamTest::SetUp();
        sg_SetGameClock(&AnalysisClock);
        sg_ResetRoundAnalysis();
        sg_ResetRoundWinners();
        sg_ChooseRules(false);
        rules_ = multiPlayer.limitTime;
        score_ = multiPlayer.limitScore;
        type_ = multiPlayer.gameType;
        Connect(1);
    }
    void TearDown() override
    {
        // the winners went into the score tables
        highscore_won_rounds.Clear();
        highscore_won_matches.Clear();
        highscore_ladder.Clear();
        multiPlayer.limitTime = rules_;
        multiPlayer.limitScore = score_;
        multiPlayer.gameType = type_;
        game_ = nullptr;
        sg_currentGame = nullptr;
        sg_SetGameClock(nullptr);
        TeamTest::TearDown();
    }

    // a game at the start of a match, the clock at its start
    void NewGame()
    {
        game_ = new gGame();
        game_->StartNewMatchNow();
        analysisNow = game_->MatchStartTime() + 10;
        sg_RoundAnalysis(*game_, -1000);
    }
    // one analysis seconds later by the clock, at game time t
    void At(float t, double seconds = 1)
    {
        analysisNow += seconds;
        sg_RoundAnalysis(*game_, t);
    }

    tJUST_CONTROLLED_PTR<gGame> game_;
    int rules_, score_;
    gGameType type_;
};

TEST_F(RoundRules, TimeWarningsOnlyTheMostUrgentAndEachOnce)
{
    multiPlayer.limitTime = 1;
    TeamOf({Human("Alice")});
    NewGame();
    // 10 s after the start nothing is due yet (warnings begin after that)
    EXPECT_EQ(game_->WarningLevel(), 0);
    At(1); // r = 49: one minute
    EXPECT_EQ(game_->WarningLevel(), 4);
    At(2, 20); // r = 29: thirty seconds
    EXPECT_EQ(game_->WarningLevel(), 5);
    At(3, 2); // still thirty seconds: nothing new
    EXPECT_EQ(game_->WarningLevel(), 5);
    At(4, 18); // r = 9
    EXPECT_EQ(game_->WarningLevel(), 6);
}

TEST_F(RoundRules, ADeclaredWinnerScoresAgainstAnEnemy)
{
    ePlayerNetID *alice = Human("Alice");
    eTeam *a = TeamOf({alice});
    TeamOf({Human("Bob")});
    NewGame();
    std::istringstream declare(" Alice\n");
    tConfItemBase *command = tConfItemBase::FindConfigItem("DECLARE_ROUND_WINNER");
    ASSERT_NE(command, nullptr);
    command->ReadVal(declare);
    EXPECT_EQ(sg_RoundWinners().wishWinner, a->ListID() + 1);

    ClearLadder();
    highscore_won_rounds.Clear();
    At(10);
    EXPECT_EQ(a->Score(), 10);
    EXPECT_NE(Ladder().find("ROUND_WINNER alice alice"), std::string::npos) << Ladder();
    EXPECT_EQ(sg_RoundWinners().winner, -1);
    // the multiplayer rules are in force: the round-winner table counts it
    int const entry = highscore_won_rounds.Find(alice->GetUserName().c_str(), false);
    ASSERT_LT(entry, highscore_won_rounds.Size());
    EXPECT_EQ(highscore_won_rounds.Score(entry), 1);

    // a second declaration while decided does nothing
    std::istringstream again(" Bob\n");
    command->ReadVal(again);
    EXPECT_EQ(sg_RoundWinners().wishWinner, 0);
}

TEST_F(RoundRules, NoEnemyOrFreeForAllScoresNothing)
{
    struct
    {
        gGameType type;
        bool enemy;
    } const cases[] = {{gDUEL, false}, {gFREESTYLE, true}};
    for (auto const &c : cases)
    {
        multiPlayer.gameType = c.type;
        eTeam *a = TeamOf({Human("Carol")});
        if (c.enemy)
            TeamOf({Human("Dave")});
        NewGame();
        sg_DeclareWinner(a, "$player_win_command");
        ClearLadder();
        At(10);
        EXPECT_EQ(a->Score(), 0) << c.type;
        EXPECT_EQ(Ladder().find("ROUND_WINNER"), std::string::npos) << Ladder();
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
        sg_ResetRoundWinners();
        sg_ResetRoundAnalysis();
    }
}

TEST_F(RoundRules, TheScoreLimitEndsTheMatchAfterAPause)
{
    multiPlayer.limitScore = 10;
    eTeam *a = TeamOf({Human("Alice")});
    TeamOf({Human("Bob")});
    NewGame();
    sg_DeclareWinner(a, "$player_win_command");
    ClearLadder();
    At(10);
    EXPECT_EQ(Ladder().find("MATCH_WINNER"), std::string::npos); // the round winner is shown first
    At(13);
    EXPECT_EQ(Ladder().find("MATCH_WINNER"), std::string::npos);
    At(15);
    EXPECT_NE(Ladder().find("MATCH_WINNER alice alice"), std::string::npos) << Ladder();
    EXPECT_TRUE(sg_RoundWinners().absoluteWinner);
    EXPECT_EQ(game_->Rounds(), -100); // the next round starts a new match
}

TEST_F(RoundRules, ADecidedRoundEndsWithTheGoal)
{
    eTeam *a = TeamOf({Human("Alice")});
    TeamOf({Human("Bob")});
    NewGame();
    game_->RaiseGoal(gStatePlaying);
    sg_DeclareWinner(a, "$player_win_command");
    At(10);
    EXPECT_EQ(game_->GoalState(), gStatePlaying); // the decision is shown for a while
    At(17);
    EXPECT_EQ(game_->GoalState(), gStateDeletingObjects);
    EXPECT_EQ(game_->Rounds(), 1);
}

// Nothing lives in this round: a human waiting for a cycle does not keep it
// open, whether he has logged in or not and whether AI players wait beside
// him, so the round ends and the next one gives him a cycle.
TEST_F(RoundRules, ARoundInWhichNothingLivesEndsWhoeverWaitsForACycle)
{
    struct
    {
        bool loggedIn;
        bool ai;
    } const cases[] = {{false, false}, {true, false}, {false, true}};
    for (auto const &c : cases)
    {
        ePlayerNetID *alice = Human("Alice");
        if (c.loggedIn)
        {
            tCurrentAccessLevel granting(tAccessLevel_Owner, true);
            alice->SetAccessLevel(15);
        }
        TeamOf({alice});
        if (c.ai)
            TeamOf({AI("Bot")});
        NewGame();
        game_->RaiseGoal(gStatePlaying);
        for (float t : {1.f, 10.f, 50.f}) // (before any round-ending zone)
            At(t);
        EXPECT_EQ(game_->GoalState(), gStateDeletingObjects) << c.loggedIn << c.ai;
        EXPECT_EQ(game_->Rounds(), 1) << c.loggedIn << c.ai;
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
        sg_ResetRoundWinners();
        sg_ResetRoundAnalysis();
    }
}

// A round that drags on gets one round-ending zone once it has run "WIN_ZONE_MIN_ROUND_TIME" seconds with nobody
// dying for "WIN_ZONE_MIN_LAST_DEATH"; not while a client could not show it,
// nor once the round is decided. The game holds it until the round's
// objects go.
TEST_F(RoundRules, ARoundThatDragsOnGetsOneZone)
{
    enum Case
    {
        Due,
        OldClient,
        Decided
    };
    gZoneSettings const zones = sg_ZoneSettings();
    nVersion const version = sn_CurrentVersion();
    float const roundTime = multiPlayer.winZoneMinRoundTime, lastDeath = multiPlayer.winZoneMinLastDeath;
    multiPlayer.winZoneMinRoundTime = 20;
    multiPlayer.winZoneMinLastDeath = 30;
    for (Case c : {Due, OldClient, Decided})
    {
        sg_ZoneSettings().winZoneDeaths = c == Due ? 0 : 1;
        ePlayerNetID *alice = Human("Alice");
        eTeam *a = TeamOf({alice});
        NewGame();
        game_->RaiseGoal(gStatePlaying);
        eGrid *grid = game_->Grid();
        grid->Create();
        eWallRim::UpdateBounds();
        // Alice drives on all round; the round start's look counts her
        (new gCycle(grid, eCoord(0, 0), eCoord(1, 0), alice, true))->AddToList();
        sg_RoundAnalysis(*game_, -1000);
        if (c == OldClient)
            sn_SetCurrentVersion(nVersion(1, 1));
        if (c == Decided)
            sg_DeclareWinner(a, "$player_win_command");
        At(20); // the round's time has not passed yet (20 is not more)
        EXPECT_EQ(game_->WinZone(), nullptr) << c;
        At(21);
        if (c != Due)
            EXPECT_EQ(game_->WinZone(), nullptr) << c;
        else
        {
            gZone *zone = game_->WinZone();
            ASSERT_NE(zone, nullptr);
            EXPECT_NE(dynamic_cast<gWinZoneHack *>(zone), nullptr);
            EXPECT_GE(zone->ActivePosition(), 0); // on the grid's object list
            At(40);
            EXPECT_EQ(game_->WinZone(), zone); // one zone a round
        }
        sn_SetCurrentVersion(version);
        game_ = nullptr;
        sg_currentGame = nullptr;
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
        sg_ResetRoundWinners();
        sg_ResetRoundAnalysis();
    }
    eWallRim::UpdateBounds();
    sg_ZoneSettings() = zones;
    multiPlayer.winZoneMinRoundTime = roundTime;
    multiPlayer.winZoneMinLastDeath = lastDeath;
}
} // namespace
