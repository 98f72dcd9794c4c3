#include "gGameSettings.h"

#include <algorithm>
#include <cmath>
#include <istream>

#include "ePlayerNetID.h"
#include "eTeam.h"
#include "gArena.h"
#include "nConfig.h"
#include "tConfiguration.h"
#include "tString.h"

// the network layer's variables, bound to their settings here
static tConfItem<int> sg_serverPortConf("SERVER_PORT", sn_serverPort);
static tConfItem<tString> sg_serverNameConf("SERVER_NAME", sn_serverName);
static tConfItem<int> sg_maxOutRateConf("MAX_OUT_RATE", sn_maxRateOut);
static tConfItem<int> sg_maxInRateConf("MAX_IN_RATE", sn_maxRateIn);
static tConfItem<int> sg_pingCharityConf("PING_CHARITY", pingCharity);

float sg_winZoneRandomness = 0.8f;
static tSettingItem<float> sg_winZoneRandomnessConf("WIN_ZONE_RANDOMNESS", sg_winZoneRandomness);

// ------------------------------------------------------------- rule sets

namespace
{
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
    void Saved(char const *name, T &target)
    {
        items_.emplace_back(new tConfItem<T>(Name(name), target));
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
    items.Saved("SPEED_FACTOR", speedFactor);
    items.Saved("SIZE_FACTOR", sizeFactor);
    items.Saved("WIN_ZONE_MIN_ROUND_TIME", winZoneMinRoundTime);
    items.Saved("WIN_ZONE_MIN_LAST_DEATH", winZoneMinLastDeath);
    items.Saved("GAME_TYPE", gameType);
    items.Saved("FINISH_TYPE", finishType);
    items.Saved("TEAMS_MIN", minTeams);
    items.Saved("TEAMS_MAX", maxTeams);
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

namespace
{
gCycleRules sg_cycleRules;
}

gCycleRules const &sg_CycleRules()
{
    return sg_cycleRules;
}

int sg_NumAICharacters()
{
    // the AI roster is not loaded yet
    return 0;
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

    sg_cycleRules.wallsStayUpDelay = s.wallsStayUpDelay;
    sg_cycleRules.wallsLength = s.wallsLength;
    sg_cycleRules.explosionRadius = s.explosionRadius;
    sg_cycleRules.speedMultiplier = exponent(s.speedFactor);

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
