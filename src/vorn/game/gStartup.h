#ifndef VX_GSTARTUP_H
#define VX_GSTARTUP_H

// The program's start-up and its host loop.
//
// sg_Main analyses the command line, records the version and the headless
// flag, loads the languages and the configuration, and then runs host-loop
// passes (sg_HostGame) until a quit is requested. Exceptions become exit
// statuses: a clean quit 0, any other exception 1 after it was presented.
//
// An empty server naps: once per pass it reads console input, runs deferred
// calls, services the network and waits for up to one second. "QUIT"/"EXIT"
// end the run; "DEDICATED_IDLE" ends it after that many hours without
// anybody connected.

#include <iosfwd>

#include "tHook.h"
#include "tString.h"

// Applies the configured first and second language once the configuration
// has loaded; the game menus above register it at start-up.
extern tHook<void()> sg_applyLanguages;

// The program's entry point (main only calls this).
int sg_Main(int argc, char **argv);

// One pass of the host loop.
void sg_HostGame();

// On a server, the ping of every player whose measured ping moved far
// enough from the one last announced, measured against the ping's noise and
// the time since the player's last sync, is announced anew (players of the
// server itself announce 0). The players are looked at no more often than
// every tenth of a second of the frame clock.
void sg_ReannouncePings();

// One pass of the game loop: pings re-announced where they changed enough,
// then the current game's round states and its own pass; false when there
// is no game, a quit is requested or the game ends.
bool GameLoop(bool flag);
// Receive, sync, send, then a game-loop pass: what runs while something
// else waits during a hosted game (the menu idle hook).
void gameloop_idle();

// "QUIT" / "EXIT": ends the console input (what reached every input before
// it runs before the save, by whatever route the command came: see
// sr_EndInputAtQuit), ends the current game, passes the "END" mark through
// the debug recorder and requests the quit.
void Quit_conf(std::istream &s);

// The local time formatted by strftime, printed on the console.
void sg_PrintCurrentTime(char const *format);
void sg_PrintCurrentDate();  // "%Y%m%d"
void sg_PrintCurrentTime();  // "%H%M%S"
// "Timestamp: " with date and time and, while a debug recording or playback
// runs, the uptime in whole seconds.
void sg_Timestamp();

// Settings of the host loop and the frame loop.
extern float sg_dedicatedIdle;                // "DEDICATED_IDLE", hours
extern int sg_dedicatedFPS;                   // "DEDICATED_FPS"
extern float sg_dedicatedFPSIdleFactor;       // "DEDICATED_FPS_IDLE_FACTOR"
extern float sg_timestepMax;                  // "TIMESTEP_MAX", seconds
extern int sg_timestepMaxCount;               // "TIMESTEP_MAX_COUNT"
extern bool sg_talkToMaster;                  // "TALK_TO_MASTER"
extern float sg_ladderlogGameTimeInterval;    // "LADDERLOG_GAME_TIME_INTERVAL"
extern float sg_lastChatBreakTime;            // "LAST_CHAT_BREAK_TIME"
extern tString sn_configurationSavedInVersion;  // "SAVED_IN_VERSION" (saved)

// AI players think each pass.
extern bool think;
// "moviepack/settings.cfg" exists in the data directory.
extern bool sg_moviepackInstalled;

// The screen switches of the command line ("-fullscreen"/"-f",
// "-window"/"-w"/"-windowed").
bool sg_FullscreenRequested();
bool sg_WindowedRequested();

#endif
