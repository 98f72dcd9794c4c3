#ifndef VX_GGAMESETTINGS_H
#define VX_GGAMESETTINGS_H

// The rules of rounds and matches: a multiplayer and a single-player rule
// set, each bound to its settings (the single-player ones carry the prefix
// "SP_"), the step that hands the rules in force to teams, cycles and the
// arena, and the winners of rounds.
//
// The file also registers settings bound to variables of the network layer:
// "SERVER_PORT", "SERVER_NAME", "MAX_OUT_RATE", "MAX_IN_RATE" and
// "PING_CHARITY" (all saved to "user.cfg").

#include <memory>
#include <vector>

#include "nNetwork.h"
#include "tString.h"

class eTeam;
class tConfItemBase;

enum gGameType
{
    gFREESTYLE = 0, // free for all: surviving wins nothing
    gDUEL = 1       // last team standing wins the round
};

enum gFinishType
{
    gFINISH_EXPRESS = 0,     // the round ends at once, with short pauses
    gFINISH_IMMEDIATELY = 1, // the round ends when the humans are out
    gFINISH_SPEEDUP = 2,     // the AI players finish it fast-forward
    gFINISH_NORMAL = 3       // the AI players finish it at normal speed
};

class gGameSettings
{
public:
    struct Defaults
    {
        int limitScore, numAIs, minPlayers, AI_IQ;
        bool autoAIs, autoIQ;
        float winZoneMinRoundTime, winZoneMinLastDeath;
        int minTeams;
    };
    // prefix: put before every setting name ("" or "SP_")
    gGameSettings(char const *prefix, Defaults const &defaults);
    ~gGameSettings();

    // Adjusts the AI count and strength after a decided round.
    void AutoAI(bool humanWon);

    int scoreWin = 10;
    int limitTime = 30;
    int limitRounds = 10;
    int limitScore;
    int numAIs;
    int minPlayers;
    int AI_IQ;
    bool autoAIs;
    bool autoIQ;
    float speedFactor = 0;
    float sizeFactor = -3;
    int autoAIProgress = 3;
    float winZoneMinRoundTime;
    float winZoneMinLastDeath;
    gGameType gameType = gDUEL;
    gFinishType finishType = gFINISH_IMMEDIATELY;
    int minTeams;
    int maxTeams = 16;
    int minPlayersPerTeam = 1;
    int maxPlayersPerTeam = 10;
    int maxTeamImbalance = 1;
    bool balanceTeamsWithAIs = true;
    bool enforceTeamRulesOnQuit = false;
    float wallsStayUpDelay = 2;
    float wallsLength = -1;
    float explosionRadius = 4;

private:
    gGameSettings(gGameSettings const &) = delete;
    gGameSettings &operator=(gGameSettings const &) = delete;

    std::vector<std::unique_ptr<tConfItemBase>> items_;
};

extern gGameSettings multiPlayer;
extern gGameSettings singlePlayer;
extern gGameSettings *sg_currentSettings;

// 2 to the power of x / 2: how the speed and size factors are read
float exponent(float x);

// Makes the single- or multi-player rules current and hands them on.
void sg_ChooseRules(bool singlePlayer);
// Hands the rules in force to the teams, the cycles and the arena.
void sg_copySettings();

// How many AI characters there are to choose from (the AI roster's count;
// none until the roster is loaded).
int sg_NumAICharacters();

// The round's winner state. winner and wishWinner: 0 undecided, -1 decided
// without a team, n > 0 the team at list index n - 1.
struct gRoundWinners
{
    int winner = 0;
    int wishWinner = 0;
    tString wishWinnerMessage;
    bool absoluteWinner = false;
};
gRoundWinners &sg_RoundWinners();
// Forgets the round's winners (every grid build).
void sg_ResetRoundWinners();

// Asks for team to win the round, scored with message, unless a winner is
// set or asked for already.
void sg_DeclareWinner(eTeam *team, char const *message);
// Whether a team other than team (searched from the last) is its enemy.
bool sg_EnemyExists(int team);

extern float sg_winZoneRandomness; // "WIN_ZONE_RANDOMNESS"

#endif

class gGame;

// The round rules at game time t (at most once a second of the waits'
// clock, always when t < -10): time warnings, living players counted, the
// round winner decided and scored, the match winner decided, and the round
// ended by raising the game's goal. Does nothing on a client.
void sg_RoundAnalysis(gGame &game, float t);
// Forgets what the analysis remembered between calls (a new hosted game).
void sg_ResetRoundAnalysis();
// The game time of the last change in the number of living cycles.
float sg_LastDeath();
