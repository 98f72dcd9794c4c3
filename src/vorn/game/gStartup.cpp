// Start-up and the host loop of the dedicated server.
//
// Several steps belong to subsystems that come later (network state, game
// objects, players, master servers, AI characters, display settings). Each
// of them sits behind a small seam function below, named after what runs
// there later; until then the seam does nothing, so the order of the steps
// that do run is already the final one.

#include "gStartup.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>


#include "rConsoleInput.h"
#include "tCommandLine.h"
#include "tConfigFiles.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tError.h"
#include "tException.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tSysTime.h"
#include "tToDo.h"
#include "tVersion.h"

#include "ePlayerNetID.h"
#include "eLadderLog.h"
#include "eTeamWish.h"
#include "eTimer.h"
#include "eTeam.h"
#include "gAICharacter.h"
#include "gAIPlayer.h"
#include "gGame.h"
#include "gHighscores.h"
#include "nConnection.h"
#include "nLogin.h"
#include "nNetObject.h"
#include "nNetwork.h"
#include "nReceive.h"
#include "nServerInfo.h"
#include "nSocket.h"
#include "uMenu.h"

// ------------------------------------------------------------- settings

float sg_dedicatedIdle = 24;
int sg_dedicatedFPS = 40;
float sg_dedicatedFPSIdleFactor = 2;
float sg_timestepMax = 0.2f;
int sg_timestepMaxCount = 10;
bool sg_talkToMaster = true;
float sg_ladderlogGameTimeInterval = -1;
float sg_lastChatBreakTime = -1;
tString sn_configurationSavedInVersion("0.2.8");

bool think = true;

tHook<void()> sg_applyLanguages("applying the configured languages");
bool sg_moviepackInstalled = false;

namespace
{
tSettingItem<float> s_dedicatedIdleConf("DEDICATED_IDLE", sg_dedicatedIdle);
tSettingItem<int> s_dedicatedFPSConf("DEDICATED_FPS", sg_dedicatedFPS);
tSettingItem<float> s_dedicatedFPSIdleFactorConf("DEDICATED_FPS_IDLE_FACTOR", sg_dedicatedFPSIdleFactor);
tSettingItem<float> s_timestepMaxConf("TIMESTEP_MAX", sg_timestepMax);
tSettingItem<int> s_timestepMaxCountConf("TIMESTEP_MAX_COUNT", sg_timestepMaxCount);
tSettingItem<bool> s_talkToMasterConf("TALK_TO_MASTER", sg_talkToMaster);
tSettingItem<float> s_ladderlogGameTimeIntervalConf("LADDERLOG_GAME_TIME_INTERVAL",
                                                    sg_ladderlogGameTimeInterval);
tSettingItem<float> s_lastChatBreakTimeConf("LAST_CHAT_BREAK_TIME", sg_lastChatBreakTime);
tConfItem<tString> s_savedInVersionConf("SAVED_IN_VERSION", sn_configurationSavedInVersion);

// Names of the master-server settings of older versions: accepted and
// ignored, so that old configuration files still load.
void sg_IgnoreLine(std::istream &)
{
}

tConfItemFunc s_quitConf("QUIT", &Quit_conf);
tConfItemFunc s_exitConf("EXIT", &Quit_conf);
tConfItemFunc s_masterQueryIntervalConf("MASTER_QUERY_INTERVAL", &sg_IgnoreLine);
tConfItemFunc s_masterSaveIntervalConf("MASTER_SAVE_INTERVAL", &sg_IgnoreLine);
tConfItemFunc s_masterIdleConf("MASTER_IDLE", &sg_IgnoreLine);
tConfItemFunc s_masterPortConf("MASTER_PORT", &sg_IgnoreLine);

// "-fullscreen"/"-f" and "-window"/"-w"/"-windowed": they only set the
// screen mode at start-up. The two display-driver flags are never set here.
class gMainCommandLineAnalyzer : public tCommandLineAnalyzer
{
public:
    gMainCommandLineAnalyzer() : tCommandLineAnalyzer(tCommandLineRankMain) {}

    bool fullscreen_ = false;
    bool windowed_ = false;
    bool useDriver_ = false;
    bool dontUseDriver_ = false;

    bool DoAnalyze(tCommandLineParser &parser, int pass) override
    {
        if (pass > 0)
            return false;
        if (parser.GetSwitch("-fullscreen", "-f"))
        {
            fullscreen_ = true;
            return true;
        }
        if (parser.GetSwitch("-window", "-w") || parser.GetSwitch("-windowed"))
        {
            windowed_ = true;
            return true;
        }
        return false;
    }

    void DoHelp(std::ostream &) override {}
};

gMainCommandLineAnalyzer commandLineAnalyzer;

// ---------------------------------------------------------------- seams
//
// Each of these runs the step of a subsystem that is not part of the
// program yet. They do nothing now and are filled when that subsystem lands.

// Later: the fullscreen field of the screen-mode setting becomes 1 for
// "-fullscreen" and 0 for "-windowed".
void sg_SeamApplyScreenSwitches() {}
void sg_SeamLoadAICharacters()
{
    gAICharacter::LoadAll(tString("aiplayers.cfg"));
}
// Later: gCycle::PrivateSettings.
void sg_SeamCyclePrivateSettings() {}
// Later: the display output is switched off (headless display settings).
void sg_SeamDisplayOff() {}
// The server-list entries go (saved first when a list file was loaded).
void sg_SeamDeleteServerList()
{
    nServerInfo::DeleteAll(true);
}

// A throw-away game verifies the configured map before anybody is let in.
// A map that cannot be used is treated as at a round start: reported, and
// the default map is used instead; only a default map that fails too ends
// the process.
void sg_VerifyMap()
{
    tJUST_CONTROLLED_PTR<gGame> check(new gGame());
    try
    {
        check->Verify();
    }
    catch (tException const &e)
    {
        tConsole::Message(tOutput(e.GetName()), tOutput(e.GetDescription()), 120000);
        tOutput reverting("$map_file_reverting");
        reverting.SetTemplateParameter(1, sg_defaultMap);
        con << reverting;
        sg_mapFile = sg_defaultMap;
        check->Verify();
    }
    // nothing needs the throw-away game once the map is known to work
    if (sg_currentGame == check)
        sg_currentGame = nullptr;
}
// The server announces itself: a dedicated server browses nowhere, so it
// has no current master and every configured master is told.
void sg_SeamTellMasterAboutMe()
{
    nServerInfo::TellMasterAboutMe(nullptr);
}
// Later: update_settings(nullptr) (waits while users are connected but no
// human plays, then chooses the single- or multi-player rules) and
// ePlayerNetID::CompleteRebuild.
void sg_SeamUpdateSettingsAndPlayers() {}
// The player list "players.txt" is rewritten.
void sg_SeamWritePlayerList()
{
    sg_RoundWork().WritePlayerList();
}
// Receives and dispatches what arrived; a server also empties its control
// socket.
void sg_Receive()
{
    sn_Receive();
    if (sn_GetNetState() == nSERVER)
        sn_DiscardFromControlSocket();
}

// One network service step of the nap (the game's network synchronisation):
// a playback that reaches the recorded "END" mark quits as the recorded run
// did.
void sg_NetSync()
{
    if (tRecorder::Playback("END"))
    {
        tRecorder::Record("END");
        uMenu::quickexit = 2;
    }
    sg_Receive();
    nNetObject::SyncAll();
    tAdvanceFrame();
    sn_SendPlanned();
}

// Interim: until the round state machine calls the player layer at its
// state changes and in its game loop, every frame of a hosted game runs the
// per-frame player update here (names rebuilt, measured pings stored and
// re-announced), and team wishes that the wished teams accept are applied.
void sg_InterimPlayerRoundUpdate()
{
    ePlayerNetID::UpdateAll();
    se_ApplyAcceptedTeamWishes();
}

// The game timer's share of the game's pass, until that pass exists: the
// timer is synchronised every frame and its due syncs go out with this
// frame's sends, also in frames without network input.
void sg_GamePassTimerStep()
{
    se_SyncGameTimer();
    nNetObject::SyncAll();
}

// The frame's wait for network input: 1 / ("DEDICATED_FPS" x
// "DEDICATED_FPS_IDLE_FACTOR") seconds; settings that make no positive rate
// wait one second rather than dividing by zero.
float sg_FrameWait()
{
    float rate = sg_dedicatedFPS * sg_dedicatedFPSIdleFactor;
    return rate > 0 ? 1.0f / rate : 1.0f;
}

// The frame loop of a hosted game. Until the frames drive the game object's
// round state machine (StateUpdate, gGame::GameLoop), a frame runs only its
// console, network, game-timer and deferred-call steps with the per-frame
// player update, and the loop ends when the network state changes, a quit is
// requested or the last user has left, where the game would end.
void sg_EnterGameCore(nNetState state)
{
    while (sn_GetNetState() == state && uMenu::quickexit == 0 && sn_NumUsers() > 0)
    {
        sr_Read_stdin();
        if (sn_BasicNetworkSystem.Select(sg_FrameWait()))
        {
            tAdvanceFrame();
            sg_Receive();
            se_SyncGameTimer();
            // later: the game's StateUpdate and the objects with a pending
            // event stepped, before the sync
            nNetObject::SyncAll();
            tAdvanceFrame();
            sn_SendPlanned();
        }
        tAdvanceFrame();
        // later: GameLoop(true), the game's pass; its timer and network
        // steps stay
        sg_GamePassTimerStep();
        sg_Receive();
        sn_SendPlanned();
        sg_InterimPlayerRoundUpdate();
        st_DoToDo();
    }
}

// Tears a hosted game down: the score tables are saved first, AI players
// are cleared after the state change. Later: player identities after the
// network objects.
void sg_EnterGameCleanup()
{
    sg_RoundWork().SaveScoreTables();
    sn_SetNetState(nSTANDALONE);
    gAIPlayer::ClearAll();
    nNetObject::ClearAll();
    sg_currentGame = nullptr;
}

// Runs the frame loop; an exception inside ends this game only.
void sg_EnterGame(nNetState state)
{
    gHighscoresBase::LoadAll();
    try
    {
        sg_EnterGameCore(state);
        sg_EnterGameCleanup();
    }
    catch (tException const &e)
    {
        sg_EnterGameCleanup();
        tConsole::Message(tOutput(e.GetName()), tOutput(e.GetDescription()), 120000);
    }
}

// One hosted game: the game object and the timer are made first and go
// last; "GAME_END" marks the end in the ladder log.
void own_game(nNetState state)
{
    new gGame();
    se_MakeGameTimer();
    sg_EnterGame(state);
    ePlayerNetID::LogScoreDifferences();
    se_ladderGameEnd << st_GetCurrentTime("%Y-%m-%d %H:%M:%S %Z");
    se_ladderGameEnd.write();
    sg_currentGame = nullptr;
    se_KillGameTimer();
}

bool sg_IdleLimitPassed(double startTime)
{
    return sg_dedicatedIdle > 0 && tSysTimeFloat() >= startTime + 3600.0 * sg_dedicatedIdle;
}
} // namespace

// ------------------------------------------------------------- commands

void Quit_conf(std::istream &)
{
    if (sg_currentGame)
        sg_currentGame->NoLongerGoOn();
    tRecorder::Playback("END");
    tRecorder::Record("END");
    uMenu::quickexit = 2;
}

bool sg_FullscreenRequested()
{
    return commandLineAnalyzer.fullscreen_;
}

bool sg_WindowedRequested()
{
    return commandLineAnalyzer.windowed_;
}

// ----------------------------------------------------------- time stamps

void sg_PrintCurrentTime(char const *format)
{
    con << st_GetCurrentTime(format);
}

void sg_PrintCurrentDate()
{
    sg_PrintCurrentTime("%Y%m%d");
}

void sg_PrintCurrentTime()
{
    sg_PrintCurrentTime("%H%M%S");
}

void sg_Timestamp()
{
    sg_PrintCurrentTime("Timestamp: %Y/%m/%d %H:%M:%S\n");
    if (tRecorder::IsRunning())
        con << "Uptime: " << static_cast<int>(tSysTimeFloat()) << " seconds.\n";
}

// ------------------------------------------------------------- host loop

void sg_HostGame()
{
    sg_VerifyMap();

    if (sg_talkToMaster)
        sg_SeamTellMasterAboutMe();

    sn_SetNetState(nSERVER);
    sg_SeamUpdateSettingsAndPlayers();
    tAdvanceFrame();

    // the idle limit counts from the first pass
    static bool started = false;
    static double startTime = 0;
    if (!started)
    {
        started = true;
        startTime = tSysTimeFloat();
    }

    if (sn_NumUsers() == 0)
    {
        sg_SeamWritePlayerList();
        con << tOutput("$online_activity_napping") << "\n";
        sg_Timestamp();

        // the listener is refreshed on the first nap pass and then every 50
        static int listenerCountdown = -1;
        while (true)
        {
            if (sg_IdleLimitPassed(startTime) || uMenu::quickexit != 0)
                break;

            sr_Read_stdin();
            st_DoToDo();
            sg_NetSync();
            sn_Delay();
            sn_BasicNetworkSystem.Select(1.0f);

            if (listenerCountdown <= 0)
            {
                // Closing the listener throws away whatever waits in it,
                // typically the login that just ended the wait: read that
                // first, and leave the nap rather than reopen if it was one.
                sg_Receive();
                if (sn_NumUsers() > 0)
                    break;
                sn_BasicNetworkSystem.AccessListener().Listen(false);
                sn_BasicNetworkSystem.AccessListener().Listen(true);
                listenerCountdown = 50;
            }
            else
                --listenerCountdown;

            if (sn_NumUsers() > 0)
                break;
        }

        if (sn_NumUsers() == 0 && sg_IdleLimitPassed(startTime))
        {
            sg_Timestamp();
            con << "Server exiting due to DEDICATED_IDLE after "
                << static_cast<float>((tSysTimeFloat() - startTime) / 3600.0) << " hours.\n";
            uMenu::quickexit = 2;
        }
    }

    sg_SeamWritePlayerList();
    if (uMenu::quickexit == 0)
        own_game(nSERVER);

    sn_SetNetState(nSTANDALONE);
    sn_BasicNetworkSystem.AccessListener().Listen(false);
}

// --------------------------------------------------------------- start-up

namespace
{
void sg_ClearLocaleAtExit()
{
    tLocale::Clear();
}

// Start-up after the command line: returns normally at the end of the run.
void sg_Run(tCommandLineData &commandLine)
{
    // the program version travels through the debug recording
    tString version(VX_VERSION);
    tRecorder::Playback("VERSION", version);
    tRecorder::Record("VERSION", version);

    // the headless flag: a playback must hold it
    bool dedicated = true;
    if (!tRecorder::Playback("DEDICATED", dedicated))
    {
        if (tPlayback::Current())
            tRecorder::ActivateDesyncedPlayback();
        dedicated = true;
    }
    tRecorder::Record("DEDICATED", dedicated);

    // (the local player profiles are created by static initialisation, so
    // that input action ids never depend on link order)
    // a replacement of these files that was cut short leaves its temporary
    // file behind; the complete old file is still in place
    tDirectories::Var().RemoveStaleTemporary("user.cfg");
    tDirectories::Var().RemoveStaleTemporary("bans.txt");

    tLocale::Load("languages.txt");
    st_LoadConfig();

    // configuration migrations
    tString const programVersion(VX_VERSION);
    if (sn_configurationSavedInVersion != programVersion)
    {
        if (st_FirstUse)
            sn_configurationSavedInVersion = tString("0.0");
        tConfigMigration::Migrate(sn_configurationSavedInVersion);
    }
    if (tConfigMigration::SavedBefore(sn_configurationSavedInVersion.c_str(), programVersion.c_str()))
        sn_configurationSavedInVersion = programVersion;

    // fixes the debug level for the run
    tRecorderSyncBase::GetDebugLevelPlayback();

    // the rounds' work of the parts not built yet: the least that keeps
    // rounds going
    sg_SetRoundWork(&sg_RoundWorkStub());
    sg_SeamApplyScreenSwitches();
    sg_SeamLoadAICharacters();
    sg_applyLanguages();
    std::atexit(&sg_ClearLocaleAtExit);
    se_WriteLadderLogEncoding();

    if (commandLine.Execute())
    {
        sg_SeamCyclePrivateSettings();

        {
            std::ifstream settings;
            if (!tDirectories::Config().Open(settings, "settings.cfg"))
                tERR_ERROR("Configuration files not found. Check your installation.");
        }

        {
            std::ofstream scoreLog;
            if (!tDirectories::Var().Open(scoreLog, "scorelog.txt", std::ios::app))
                tERR_ERROR("var directory not writable or does not exist. It should reside inside your "
                           "user data directory and should have been created automatically on first "
                           "start, but something must have gone wrong. Your user data directory is "
                           "subdirectory named .velmorix in your home directory.");
        }

        {
            std::ifstream moviepack;
            sg_moviepackInstalled = tDirectories::Data().Open(moviepack, "moviepack/settings.cfg");
        }
        sg_SeamDisplayOff();

        while (uMenu::quickexit == 0)
            sg_HostGame();

        nNetObject::ClearAll();
        sg_SeamDeleteServerList();
    }
}
} // namespace

int sg_Main(int argc, char **argv)
{
    // a reader of standard output that goes away (the end of a pipe into
    // a log) loses output, it does not end the server
    st_IgnoreSigPipe();
    try
    {
        tCommandLineData commandLine{tString(VX_VERSION)};
        if (!commandLine.Analyse(argc, argv))
            return 0;
        sg_Run(commandLine);
        return 0;
    }
    catch (tCommandLineQuit const &quit)
    {
        return quit.Status();
    }
    catch (tCleanQuit const &)
    {
        return 0;
    }
    catch (tException const &e)
    {
        st_PresentError(e.GetName().c_str(), e.GetDescription().c_str());
        return 1;
    }
    catch (...)
    {
        return 1;
    }
}
