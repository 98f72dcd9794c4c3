#ifndef VX_GGAMEMENUS_H
#define VX_GGAMEMENUS_H

// The game's own menus of the client: the main and in-game menus, network
// options, hosting, the game-settings menu over one rules record, and the
// client's road into a server (connecting, following redirects, network
// errors, returning to the main menu). Nothing in the server calls them and
// entering a menu returns at once. No setting is registered here: every
// item edits a variable another part owns.

#include "tLocale.h"
#include "tString.h"

class uMenu;
class nServerInfoBase;

extern uMenu *sg_HostMenu;
extern uMenu *sg_IngameMenu;
extern bool sg_RequestedDisconnection;
extern bool just_connected;

void MainMenu(bool ingame = false);
void net_options();
void sg_HostGameMenu();

// The fields of one rules record that the game-settings menu edits, and
// how many AI characters are loaded (the bound of the AI counts).
struct gGameSettingsFields
{
    float &winZoneMinRoundTime;   // "WIN_ZONE_MIN_ROUND_TIME"
    float &winZoneMinLastDeath;   // "WIN_ZONE_MIN_LAST_DEATH"
    bool &balanceTeamsOnQuit;     // "TEAM_BALANCE_ON_QUIT"
    bool &balanceTeamsWithAIs;    // "TEAM_BALANCE_WITH_AIS"
    int &maxTeamImbalance;        // "TEAM_MAX_IMBALANCE"
    int &maxPlayersPerTeam;       // "TEAM_MAX_PLAYERS"
    int &minPlayersPerTeam;       // "TEAM_MIN_PLAYERS"
    int &maxTeams;                // "TEAMS_MAX"
    int &minTeams;                // "TEAMS_MIN"
    int &finishType;              // "FINISH_TYPE"
    int &gameType;                // "GAME_TYPE"
    float &speedFactor;           // "SPEED_FACTOR"
    float &sizeFactor;            // "SIZE_FACTOR"
    float &wallsStayUpDelay;      // "WALLS_STAY_UP_DELAY"
    float &wallsLength;           // "WALLS_LENGTH"
    float &explosionRadius;       // "EXPLOSION_RADIUS"
    bool &autoIQ;                 // "AUTO_IQ"
    bool &autoAIs;                // "AUTO_AIS"
    int &aiIQ;                    // "AI_IQ"
    int &minPlayers;              // "MIN_PLAYERS"
    int &numAIs;                  // "NUM_AIS"
    int aiCharacters;
};

// The game-settings menu over one rules record.
void sg_GameSettingsMenu(gGameSettingsFields const &record);

void GameSettingsMP();
void GameSettingsSP();
void GameSettingsCurrent();

// One connection attempt; true when a pending redirect may be followed.
bool ConnectToServerCore(nServerInfoBase *server);
// Joins a server and follows its redirects; the attempt is the core step
// (replaceable for tests of the redirect rule).
void ConnectToServer(nServerInfoBase *server, bool (*core)(nServerInfoBase *) = &ConnectToServerCore);

// Shows a network error, with the refusal reason and a pending redirect;
// returns the console message's result.
bool sg_NetworkError(tOutput const &title, tOutput const &message);
// the text sg_NetworkError shows
tOutput sg_NetworkErrorText(tOutput const &message);

void PlayerLogIn();
// the version information; sg_DisplayVersionInfo shows it
tOutput sg_VersionInfoText();
void sg_DisplayVersionInfo();
void sg_SinglePlayerGame();
void ret_to_MainMenu();
void Activate(bool active);

#endif
