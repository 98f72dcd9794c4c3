#include "gGameSettings.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>

#include "eGameObject.h"
#include "eGrid.h"
#include "eLadderLog.h"
#include "eNetGameObject.h"
#include "ePlayerNetID.h"
#include "eTeam.h"
#include "eTimer.h"
#include "gAICharacter.h"
#include "gArena.h"
#include "gGame.h"
#include "gCycle.h"
#include "gHighscores.h"
#include "gWinZone.h"
#include "nConfig.h"
#include "nServerMessages.h"
#include "nVersion.h"
#include "tConfiguration.h"
#include "tLocale.h"
#include "tString.h"
#include "tSysTime.h"

// the network layer's variables, bound to their settings here
static tConfItem<int> sg_serverPortConf("SERVER_PORT", sn_serverPort);
static tConfItem<tString> sg_serverNameConf("SERVER_NAME", sn_serverName);
static tConfItemColors const sg_serverNameColors{&sg_serverNameConf};
static tConfItem<int> sg_maxOutRateConf("MAX_OUT_RATE", sn_maxRateOut);
static tConfItem<int> sg_maxInRateConf("MAX_IN_RATE", sn_maxRateIn);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sg_guardedGameSettingsConf{&sg_serverPortConf, &sg_maxOutRateConf, &sg_maxInRateConf};
static tConfItem<int> sg_pingCharityConf("PING_CHARITY", pingCharity);

float sg_winZoneRandomness = 0.8f;
static tSettingItem<float> sg_winZoneRandomnessConf("WIN_ZONE_RANDOMNESS", sg_winZoneRandomness);

// ------------------------------------------------------------- rule sets

namespace
{
// the most a speed or size factor may be, either way, for the arena's numbers
float const sg_factorBound = 40;
// the slowest cycles and the largest arena, as the game menu offers them:
// beyond, a cycle needs hours to reach a wall and rounds do not end
float const sg_factorRoundBound = 10;

// Registers one setting of a rule set under the set's prefix.
class gRuleItems
{
public:
    gRuleItems(char const *prefix, std::vector<std::unique_ptr<tConfItemBase>> &items)
        : prefix_(prefix), items_(items)
    {
    }

    // saved to "user.cfg"
    template <class T>
    tConfItem<T> &Saved(char const *name, T &target)
    {
        tConfItem<T> *item = new tConfItem<T>(Name(name), target);
        items_.emplace_back(item);
        return *item;
    }
    // not saved
    template <class T>
    void Unsaved(char const *name, T &target)
    {
        items_.emplace_back(new tSettingItem<T>(Name(name), target));
    }

private:
    tString Name(char const *name) const
    {
        tString full(prefix_);
        full += name;
        return full;
    }

    char const *prefix_;
    std::vector<std::unique_ptr<tConfItemBase>> &items_;
};
} // namespace

gGameSettings::gGameSettings(char const *prefix, Defaults const &d)
    : limitScore(d.limitScore), numAIs(d.numAIs), minPlayers(d.minPlayers), AI_IQ(d.AI_IQ), autoAIs(d.autoAIs),
      autoIQ(d.autoIQ), winZoneMinRoundTime(d.winZoneMinRoundTime), winZoneMinLastDeath(d.winZoneMinLastDeath),
      minTeams(d.minTeams)
{
    gRuleItems items(prefix, items_);
    items.Unsaved("SCORE_WIN", scoreWin);
    items.Unsaved("LIMIT_TIME", limitTime);
    items.Unsaved("LIMIT_ROUNDS", limitRounds);
    items.Unsaved("LIMIT_SCORE", limitScore);
    items.Saved("NUM_AIS", numAIs);
    items.Saved("MIN_PLAYERS", minPlayers);
    items.Saved("AI_IQ", AI_IQ);
    items.Saved("AUTO_AIS", autoAIs);
    items.Saved("AUTO_IQ", autoIQ);
    // factors of 2^(value / 2): 2^20 keeps faster cycles and smaller arenas
    // where the arena's numbers hold them, 2^5 slower cycles and larger
    // arenas where rounds still end
    items.Saved("SPEED_FACTOR", speedFactor).SetRange(-sg_factorRoundBound, sg_factorBound);
    items.Saved("SIZE_FACTOR", sizeFactor).SetRange(-sg_factorBound, sg_factorRoundBound);
    items.Saved("WIN_ZONE_MIN_ROUND_TIME", winZoneMinRoundTime);
    items.Saved("WIN_ZONE_MIN_LAST_DEATH", winZoneMinLastDeath);
    items.Saved("GAME_TYPE", gameType);
    items.Saved("FINISH_TYPE", finishType);
    items.Saved("TEAMS_MIN", minTeams);
    // with no team at all nobody plays and no round starts
    items.Saved("TEAMS_MAX", maxTeams).SetRange(1, std::numeric_limits<int>::max());
    items.Saved("TEAM_MIN_PLAYERS", minPlayersPerTeam);
    items.Saved("TEAM_MAX_PLAYERS", maxPlayersPerTeam);
    items.Saved("TEAM_MAX_IMBALANCE", maxTeamImbalance);
    items.Saved("TEAM_BALANCE_WITH_AIS", balanceTeamsWithAIs);
    items.Saved("TEAM_BALANCE_ON_QUIT", enforceTeamRulesOnQuit);
    items.Saved("WALLS_STAY_UP_DELAY", wallsStayUpDelay);
    items.Saved("WALLS_LENGTH", wallsLength);
    items.Saved("EXPLOSION_RADIUS", explosionRadius);
}

gGameSettings::~gGameSettings() = default;

void gGameSettings::AutoAI(bool humanWon)
{
    if (autoAIs)
    {
        if (humanWon)
        {
            autoAIProgress += 3;
            while (autoAIProgress > 6)
            {
                autoAIProgress -= 6;
                if (numAIs < sg_NumAICharacters())
                    ++numAIs;
            }
            if (autoIQ)
                AI_IQ += numAIs * numAIs * AI_IQ <= 100 ? 3 : 12;
        }
        else
        {
            autoAIProgress -= 1;
            while (autoAIProgress < 0)
            {
                autoAIProgress += 6;
                if (numAIs > 1)
                    --numAIs;
            }
            if (autoIQ)
                AI_IQ -= numAIs * numAIs * AI_IQ >= 100 ? 1 : 4;
        }
    }
    else if (autoIQ)
        AI_IQ += humanWon ? 12 : -4;
    else
        return;
    AI_IQ = std::max(0, std::min(100, AI_IQ));
}

gGameSettings multiPlayer("", {100, 0, 4, 100, false, false, 60, 30, 2});
gGameSettings singlePlayer("SP_", {100000, 1, 0, 30, true, true, 100000, 1000000, 1});
gGameSettings *sg_currentSettings = &multiPlayer;

float exponent(float x)
{
    return std::pow(2.0f, x / 2);
}

// ------------------------------------------------------ handing the rules on

int sg_NumAICharacters()
{
    return static_cast<int>(gAICharacter::s_Characters.size());
}

void sg_copySettings()
{
    gGameSettings const &s = *sg_currentSettings;
    eTeam::minTeams = s.minTeams;
    eTeam::maxTeams = s.maxTeams;
    // a team of no players would take nobody
    eTeam::maxPlayers = s.maxPlayersPerTeam > 0 ? s.maxPlayersPerTeam : 1;
    eTeam::minPlayers = s.minPlayersPerTeam;
    eTeam::maxImbalance = s.maxTeamImbalance;
    eTeam::balanceWithAIs = s.balanceTeamsWithAIs;
    eTeam::enforceRulesOnQuit = s.enforceTeamRulesOnQuit;

    gCycle::SetWallsStayUpDelay(s.wallsStayUpDelay);
    gCycle::SetWallsLength(s.wallsLength);
    gCycle::SetExplosionRadius(s.explosionRadius);
    gCycleMovement::SetSpeedMultiplier(exponent(s.speedFactor));

    gArena::SetSizeMultiplier(exponent(s.sizeFactor));
}

void sg_ChooseRules(bool single)
{
    sg_currentSettings = single ? &singlePlayer : &multiPlayer;
    sg_copySettings();
}

// ---------------------------------------------------------------- winners

namespace
{
gRoundWinners sg_roundWinners;
}

gRoundWinners &sg_RoundWinners()
{
    return sg_roundWinners;
}

void sg_ResetRoundWinners()
{
    sg_roundWinners.winner = 0;
    sg_roundWinners.wishWinner = 0;
    sg_roundWinners.absoluteWinner = false;
}

void sg_DeclareWinner(eTeam *team, char const *message)
{
    gRoundWinners &w = sg_roundWinners;
    if (!team || w.winner != 0 || w.wishWinner != 0)
        return;
    w.wishWinnerMessage = message;
    w.wishWinner = team->ListID() + 1;
}

bool sg_EnemyExists(int team)
{
    if (team < 0 || team >= eTeam::teams.Len())
        return false;
    for (int i = eTeam::teams.Len() - 1; i >= 0; --i)
        if (i != team && eTeam::Enemies(eTeam::teams[team], eTeam::teams[i]))
            return true;
    return false;
}

namespace
{
void sg_DeclareRoundWinner(std::istream &s)
{
    ePlayerNetID *player = ePlayerNetID::ReadPlayer(s);
    if (player && player->CurrentTeam())
        sg_DeclareWinner(player->CurrentTeam(), "$player_win_command");
}
tConfItemFunc sg_declareRoundWinnerConf("DECLARE_ROUND_WINNER", &sg_DeclareRoundWinner);
} // namespace

// ---------------------------------------------------------- round analysis

namespace
{
// Under the fast finish each analysis (one a second) speeds the game timer
// up by this factor, up to the largest speed.
float const sg_finishSpeedup = 1.41f;
float const sg_finishMaxSpeed = 16;

struct gAnalysisState
{
    double nextTime = -1;
    int allAliveLast = 0;
    int lastTeams = 0;
    float wintimer = 0;
    float lastdeath = -100;
    bool roundOver = false;
};
gAnalysisState sg_analysis;

struct gWarning
{
    float below;
    char const *text;
    bool center;
};
// most urgent first
gWarning const sg_warnings[] = {
    {10, "$gamestate_tensecond_warn", true}, {30, "$gamestate_30seconds_warn", true},
    {60, "$gamestate_minute_warn", true},    {120, "$gamestate_2minutes_warn", false},
    {300, "$gamestate_5minutes_warn", false}, {600, "$gamestate_10minutes_warn", false},
};

void sg_TimeWarnings(gGame &game, double now)
{
    if (now - game.MatchStartTime() <= 10)
        return;
    double const r = game.MatchStartTime() + 60.0 * sg_currentSettings->limitTime - now;
    int const levels = sizeof(sg_warnings) / sizeof(sg_warnings[0]);
    for (int i = 0; i < levels; ++i)
    {
        int const level = levels - i;
        if (r < sg_warnings[i].below)
        {
            if (game.WarningLevel() < level)
            {
                game.SetWarningLevel(level);
                tOutput warning(sg_warnings[i].text);
                if (sg_warnings[i].center)
                    sn_CenterMessage(warning);
                tOutput line(sg_warnings[i].text);
                line << "\n";
                sn_ConsoleOut(line);
            }
            return;
        }
    }
}

bool sg_CycleAlive(ePlayerNetID const *p)
{
    return p->Object() && p->Object()->Alive();
}

struct gCount
{
    int players = 0;      // P: not marked disconnected
    int livingTeams = 0;
    int firstLiving = -1; // L
    int humanTeams = 0;   // T
    int aliveHumans = 0;  // H
    int aliveConnected = 0; // K
    int aliveAIs = 0;     // A
};

gCount sg_Count()
{
    gCount c;
    for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
        if (!se_PlayerNetIDs[i]->disconnected)
            ++c.players;
    for (int t = eTeam::teams.Len() - 1; t >= 0; --t)
    {
        eTeam *team = eTeam::teams[t];
        if (team->Alive())
        {
            ++c.livingTeams;
            c.firstLiving = t;
        }
        bool const humanTeam = team->NumHumanPlayers() > 0;
        if (humanTeam)
            ++c.humanTeams;
        for (int m = 0; m < team->NumPlayers(); ++m)
        {
            ePlayerNetID *p = team->Player(m);
            if (!sg_CycleAlive(p))
                continue;
            if (humanTeam && p->IsHuman())
            {
                ++c.aliveHumans;
                if (!p->disconnected)
                    ++c.aliveConnected;
            }
            else
                ++c.aliveAIs;
        }
    }
    return c;
}

// The team at list index i, or none.
eTeam *sg_Team(int i)
{
    return i >= 0 && i < eTeam::teams.Len() ? eTeam::teams[i] : nullptr;
}

void sg_ScoreRoundWinner(int winner, tString const &message)
{
    gGameSettings &rules = *sg_currentSettings;
    eTeam *team = sg_Team(winner - 1);
    if (rules.gameType == gFREESTYLE || !team || !sg_EnemyExists(winner - 1))
        return;
    team->AddScore(rules.scoreWin, tOutput(message.c_str()), tOutput());
    if (sg_currentSettings != &singlePlayer && team->NumHumanPlayers() > 0 && team->NumPlayers() > 0)
    {
        highscore_won_rounds.Add(team, 1);
        highscore_ladder.winner(team);
    }
    if (rules.scoreWin != 0)
    {
        tOutput center("$gamestate_winner_winner");
        center << team->GetColoredName();
        sn_CenterMessage(center);
        se_SaveToScoreFile(center);
    }
    se_ladderRoundWinner << ePlayerNetID::FilterName(team->Name());
    eTeam::WritePlayers(se_ladderRoundWinner, team);
    se_ladderRoundWinner.write();
}

// Whether the match is over; d: seconds since the last death.
void sg_MatchEnd(gGame &game, float t, double now, bool decided, int aliveHumans, int players)
{
    gRoundWinners &w = sg_RoundWinners();
    gGameSettings &rules = *sg_currentSettings;
    ePlayerNetID::SortByScore();
    eTeam::SortByScore();
    int const teams = eTeam::teams.Len();
    if (teams < 1)
        return;
    eTeam *first = eTeam::teams[0];
    if (teams >= 2 && (first->Score() <= eTeam::teams[1]->Score() || !sg_EnemyExists(0)))
        return;
    bool const timeUp = now >= game.MatchStartTime() + 60.0 * rules.limitTime;
    bool const scoreHit = first->Score() >= rules.limitScore;
    int const rounds = game.Rounds() + ((decided || aliveHumans == 0) ? 1 : 0);
    if (!scoreHit && rounds < rules.limitRounds && !timeUp && !(players <= 1 && teams >= 2))
        return;
    // a round winner is shown for a while before the match winner
    float const pause = rules.finishType == gFINISH_EXPRESS ? 2 : 4;
    if (w.winner != 0 && t - sg_analysis.wintimer < pause)
        return;

    sg_analysis.lastdeath = t + (rules.finishType == gFINISH_EXPRESS ? 2 : 6);
    sn_CenterMessage(tOutput("$gamestate_champ_center", first->GetColoredName()));
    se_ladderMatchWinner << ePlayerNetID::FilterName(first->Name());
    eTeam::WritePlayers(se_ladderMatchWinner, first);
    se_ladderMatchWinner.write();

    tColoredString name = first->GetColoredName();
    name << tColoredString::ColorString(1, 1, 1);
    tOutput message("$gamestate_champ_console", name);
    if (!scoreHit && !timeUp)
        message << tOutput("$gamestate_champ_default", game.Rounds() + 1);
    else if (timeUp)
        message << tOutput("$gamestate_champ_timehit", rules.limitTime);
    else
        message << tOutput("$gamestate_champ_scorehit", first->Score(), rules.limitScore);
    tOutput log = message;
    log << "$gamestate_champ_finalscores" << eTeam::Ranking(-1, false) << ePlayerNetID::Ranking(-1, false)
        << st_GetCurrentTime("Time: %Y/%m/%d %H:%M:%S\n") << "\n\n";
    se_SaveToScoreFile(log);
    if (sg_currentSettings != &singlePlayer && first->NumHumanPlayers() > 0)
        highscore_won_matches.Add(first, 1);
    sn_ConsoleOut(message);

    w.absoluteWinner = true;
    sg_analysis.wintimer = t;
    se_SetGameTimerSpeed(1);
    game.StartNewMatch(); // score tables checked, the next round starts a match
}

// clients of protocol 2 and later can show the round-ending zone
nVersionFeature const sg_winZoneFeature(2);

// Brings a round that drags on to its end with a zone: once the round has
// run long enough and nobody died for a while, and every client can show
// it, a win or death zone appears at a random place of the arena.
void sg_WinZoneDue(gGame &game, float t)
{
    gGameSettings const &rules = *sg_currentSettings;
    if (!sg_winZoneFeature.Supported() || game.WinZone() || !game.Grid() || sg_RoundWinners().winner != 0)
        return;
    if (t - sg_analysis.lastdeath > rules.winZoneMinLastDeath && t > rules.winZoneMinRoundTime)
        game.SetWinZone(sg_CreateWinDeathZone(game.Grid(), Arena.GetRandomPos(sg_winZoneRandomness)));
}
} // namespace

void sg_ResetRoundAnalysis()
{
    sg_analysis = gAnalysisState();
}

float sg_LastDeath()
{
    return sg_analysis.lastdeath;
}

void sg_RoundAnalysis(gGame &game, float t)
{
    if (sn_GetNetState() == nCLIENT)
        return;
    double const now = sg_GameClockNow();
    if (now < sg_analysis.nextTime && t >= -10)
        return;
    sg_analysis.nextTime = now + 1;

    gRoundWinners &w = sg_RoundWinners();
    gGameSettings &rules = *sg_currentSettings;
    if (t < -100)
    {
        // the round starts
        sg_analysis.lastdeath = -100;
        sg_analysis.roundOver = false;
    }

    sg_TimeWarnings(game, now);

    gCount c = sg_Count();
    if (sg_NumUsers() <= 0)
        game.NoLongerGoOn();

    // living cycles of players who left keep a round alive only while a
    // connected human plays on
    if (c.aliveConnected < 2 && c.aliveConnected < c.aliveHumans)
        for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
        {
            ePlayerNetID *p = se_PlayerNetIDs[i];
            if (p->disconnected && sg_CycleAlive(p))
                p->Object()->Kill();
        }

    // A human waiting for a cycle does not count as living: a round in which
    // nothing lives ends, and the next one gives him a cycle. (Counting him
    // kept a round open for good when he entered as the last human with a
    // cycle left, since then the number of human teams did not change.)

    if (c.aliveHumans + c.aliveAIs != sg_analysis.allAliveLast)
    {
        sg_analysis.allAliveLast = c.aliveHumans + c.aliveAIs;
        sg_analysis.lastdeath = t;
    }

    sg_WinZoneDue(game, t);

    bool goToRoundEnd = false;
    int const k = std::min(c.humanTeams, 2);
    if (k != sg_analysis.lastTeams)
    {
        game.StartNewMatch();
        if (t < -100)
        {
            game.StartNewMatchNow();
            sg_analysis.lastTeams = k;
        }
        else
        {
            w.winner = -1;
            sg_analysis.wintimer = t;
            sg_analysis.lastTeams = k;
            goToRoundEnd = true;
        }
    }

    float d = t - sg_analysis.lastdeath;
    if (!goToRoundEnd && d >= 1 && w.winner == 0 && !w.absoluteWinner)
    {
        tString message("$player_win_survivor");
        bool const takeWish = w.wishWinner != 0;
        bool const survivor = c.livingTeams < 2 && (rules.gameType == gFREESTYLE || eTeam::teams.Len() >= 2);
        if (survivor)
        {
            if (rules.gameType == gFREESTYLE)
                w.winner = c.livingTeams == 0 ? -1 : 0;
            else
                w.winner = c.firstLiving + 1;
        }
        if (takeWish)
        {
            w.winner = w.wishWinner;
            message = w.wishWinnerMessage;
            w.wishWinner = 0;
        }
        bool const nothingLives = c.livingTeams == 0 && c.aliveAIs == 0 && c.aliveHumans == 0;
        if (w.winner < 1 && nothingLives)
        {
            se_SetGameTimerSpeed(1);
            w.winner = -1;
            sg_analysis.wintimer = t;
        }
        else if (w.winner != 0)
        {
            sg_analysis.wintimer = t;
            // a decided round is watched at normal speed again
            se_SetGameTimerSpeed(1);
            sg_analysis.lastdeath = t;
            if (c.firstLiving >= 0)
                rules.AutoAI(sg_Team(c.firstLiving)->NumHumanPlayers() > 0);
            if (rules.gameType != gFREESTYLE && w.winner > 0)
                sg_ScoreRoundWinner(w.winner, message);
            check_hs(sg_currentSettings == &singlePlayer);
            w.winner = -1;
        }
    }
    d = t - sg_analysis.lastdeath;

    if (!sg_analysis.roundOver && d >= 2 && game.Grid())
    {
        sg_analysis.roundOver = true;
        eGrid *grid = game.Grid();
        for (int i = grid->GameObjects().Len() - 1; i >= 0; --i)
            grid->GameObjects()[i]->OnRoundEnd();
    }

    if (d >= 2 && !w.absoluteWinner && se_PlayerNetIDs.Len() > 0)
        sg_MatchEnd(game, t, now, w.winner != 0, c.aliveHumans, c.players);

    float const u = rules.finishType == gFINISH_EXPRESS ? 2.5f : 6;
    bool const decided = w.winner != 0 || w.absoluteWinner;
    float const sinceDecision = t - sg_analysis.wintimer;
    if (!decided || sinceDecision < u)
    {
        if (c.aliveHumans > 0 || t - sg_analysis.lastdeath <= u - 2 || t - sg_analysis.lastdeath < 2)
            return;
    }
    bool const ends = rules.finishType == gFINISH_EXPRESS || rules.finishType == gFINISH_IMMEDIATELY ||
                      w.absoluteWinner || (c.livingTeams < 2 && t - sg_analysis.lastdeath > 4) ||
                      (decided && sinceDecision > 4);
    if (ends)
    {
        if (game.GoalState() == gStatePlaying)
        {
            game.CountRound();
            game.RaiseGoal(gStateDeletingObjects);
        }
    }
    else if (!decided && rules.finishType == gFINISH_SPEEDUP)
        // the humans are out: the AI players finish the round fast-forward
        se_SetGameTimerSpeed(std::min(se_GameTimerSpeed() * sg_finishSpeedup, sg_finishMaxSpeed));
}
