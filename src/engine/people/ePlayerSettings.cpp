// The block of player settings.

#include "ePlayerSettings.h"

#include "nConfig.h"
#include "tConfiguration.h"

// Holds the player settings as plain globals with their start values and ties each one to a
// configuration name, so that other code reads the variable directly while the configuration
// system changes it. Each item refers to its variable, which must therefore outlive it. The guards
// at the end take the addresses of finished items and so have to stay below them.
bool se_autoTeam = true;
bool se_autoTeamSpecSpam = true;
bool se_allowTeamChanges = true;
int se_maxPlayersPerIP = 4;
bool se_bugColorOverflow = true;
bool se_allowEnemiesSameIP = false;
bool se_allowEnemiesSameClient = false;
bool se_randomizeColor = false;
// Play times are counted in minutes, so 480 is eight hours.
float se_playTimeTotal = 480;
float se_playTimeOnline = 480;
float se_playTimeTeam = 480;
float se_minPlayTimeTotal = 0;
float se_minPlayTimeOnline = 0;
float se_minPlayTimeTeam = 0;
int se_pingCharityMax = 500;
int se_pingCharityMin = 0;
// Removal and kick times are in seconds, unlike the play times above: 180 is three minutes.
float se_chatterRemoveTime = 180;
float se_idleRemoveTime = 0;
float se_idleKickTime = 0;
bool se_silenceDefault = false;

nVersionFeature se_pingCharityServerControlled(14);

namespace
{
// The quoted names are what configuration files and the console use; changing one makes existing
// configuration lines miss their setting.
tSettingItem<bool> s_autoTeamConf("AUTO_TEAM", se_autoTeam);
tSettingItem<bool> s_autoTeamSpecSpamConf("AUTO_TEAM_SPEC_SPAM", se_autoTeamSpecSpam);
tSettingItem<bool> s_allowTeamChangesConf("ALLOW_TEAM_CHANGE", se_allowTeamChanges);
tSettingItem<int> s_maxPlayersPerIPConf("MAX_PLAYERS_SAME_IP", se_maxPlayersPerIP);
tSettingItem<bool> s_bugColorOverflowConf("BUG_COLOR_OVERFLOW", se_bugColorOverflow);
tSettingItem<bool> s_allowEnemiesSameIPConf("ALLOW_ENEMIES_SAME_IP", se_allowEnemiesSameIP);
tSettingItem<bool> s_allowEnemiesSameClientConf("ALLOW_ENEMIES_SAME_CLIENT", se_allowEnemiesSameClient);
tSettingItem<bool> s_randomizeColorConf("PLAYER_RANDOM_COLOR", se_randomizeColor);
// These three use tConfItem, unlike their neighbours, because the play times collected so far are
// saved.
tConfItem<float> s_playTimeTotalConf("PLAY_TIME_TOTAL", se_playTimeTotal);
tConfItem<float> s_playTimeOnlineConf("PLAY_TIME_ONLINE", se_playTimeOnline);
tConfItem<float> s_playTimeTeamConf("PLAY_TIME_TEAM", se_playTimeTeam);
// The networked item type carries the server's minimum to the clients; a plain tSettingItem would
// leave each machine with its own value.
nSettingItem<float> s_minPlayTimeTotalConf("MIN_PLAY_TIME_TOTAL", se_minPlayTimeTotal);
nSettingItem<float> s_minPlayTimeOnlineConf("MIN_PLAY_TIME_ONLINE", se_minPlayTimeOnline);
nSettingItem<float> s_minPlayTimeTeamConf("MIN_PLAY_TIME_TEAM", se_minPlayTimeTeam);
tSettingItem<int> s_pingCharityMaxConf("PING_CHARITY_MAX", se_pingCharityMax);
tSettingItem<int> s_pingCharityMinConf("PING_CHARITY_MIN", se_pingCharityMin);
tSettingItem<float> s_chatterRemoveTimeConf("CHATTER_REMOVE_TIME", se_chatterRemoveTime);
tSettingItem<float> s_idleRemoveTimeConf("IDLE_REMOVE_TIME", se_idleRemoveTime);
tSettingItem<float> s_idleKickTimeConf("IDLE_KICK_TIME", se_idleKickTime);
tSettingItem<bool> s_silenceDefaultConf("SILENCE_DEFAULT", se_silenceDefault);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const s_guardedPlayerSettingsConf{&s_silenceDefaultConf, &s_minPlayTimeOnlineConf, &s_minPlayTimeTeamConf,
                                          &s_minPlayTimeTotalConf, &s_maxPlayersPerIPConf, &s_idleKickTimeConf};
// with team changes off a player without a team never gets one (joining
// the default team is a change too), so that no round ever starts: the
// operator's choice, never a map's
static tConfItemGuard const s_guardedTeamChangesConf{&s_allowTeamChangesConf};
} // namespace
