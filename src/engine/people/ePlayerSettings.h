#ifndef VX_EPLAYERSETTINGS_H
#define VX_EPLAYERSETTINGS_H

// The settings of player identity, lifecycle and team joining, and the
// protocol features players depend on (the server information is in
// eServerInfo.h).

#include "eLagCompensation.h" // sn_pingCharityServer
#include "nVersion.h"
#include "tString.h"

// "AUTO_TEAM", "AUTO_TEAM_SPEC_SPAM", "ALLOW_TEAM_CHANGE"
extern bool se_autoTeam;
extern bool se_autoTeamSpecSpam;
extern bool se_allowTeamChanges;
// "MAX_PLAYERS_SAME_IP"
extern int se_maxPlayersPerIP;
// "BUG_COLOR_OVERFLOW", "ALLOW_ENEMIES_SAME_IP", "ALLOW_ENEMIES_SAME_CLIENT"
extern bool se_bugColorOverflow;
extern bool se_allowEnemiesSameIP;
extern bool se_allowEnemiesSameClient;
// "PLAYER_RANDOM_COLOR"
extern bool se_randomizeColor;
// "PLAY_TIME_TOTAL", "PLAY_TIME_ONLINE", "PLAY_TIME_TEAM" (minutes, saved)
extern float se_playTimeTotal;
extern float se_playTimeOnline;
extern float se_playTimeTeam;
// "MIN_PLAY_TIME_TOTAL", "MIN_PLAY_TIME_ONLINE", "MIN_PLAY_TIME_TEAM"
// (minutes, sent to clients)
extern float se_minPlayTimeTotal;
extern float se_minPlayTimeOnline;
extern float se_minPlayTimeTeam;
// "PING_CHARITY_MAX", "PING_CHARITY_MIN" ("PING_CHARITY_SERVER", which the
// player update computes from them, belongs to the lag code: eLagCompensation.h)
extern int se_pingCharityMax;
extern int se_pingCharityMin;
// "CHATTER_REMOVE_TIME", "IDLE_REMOVE_TIME", "IDLE_KICK_TIME" (seconds)
extern float se_chatterRemoveTime;
extern float se_idleRemoveTime;
extern float se_idleKickTime;
// "SILENCE_DEFAULT"
extern bool se_silenceDefault;

// clients that let the server set the ping charity
extern nVersionFeature se_pingCharityServerControlled;

#endif
