#ifndef VX_GAIPLAYER_H
#define VX_GAIPLAYER_H

// The AI players: server-owned players without a local profile that are
// never welcomed and never asked for their client's wishes, each given a
// character from "aiplayers.cfg", and the one team they join when they do
// not fill up a team of humans. The server decides how many there are at
// every round (SetNumberOfAIs) and fills teams of humans up with them
// (gAITeam::BalanceWithAIs). How they drive comes with the cycles.

#include "ePlayerNetID.h"
#include "ePath.h"
#include "eTeam.h"
#include "tRandom.h"

class gAICharacter;

// what an AI is doing
enum gAI_STATE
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
    void RightBeforeDeath(int) override {}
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

protected:
    tReproducibleRandomizer randomizer;
    gAICharacter *character;
    // later with the cycles: the hunted cycle and the log of emergency
    // decisions, both reset with every new cycle
    ePath path; // towards the hunted cycle
    float pathSearchedAt;
    int followSide;
    float followSideChangedAt;
    float followSideWish;
    gAI_STATE state;
    float stateLockedUntil;
    float turnBias;
    float lastTime;
    float nextTime;
    float concentration;

private:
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

// the 13 colours AI players choose from
extern float const rgb_ai[13][3];

#endif
