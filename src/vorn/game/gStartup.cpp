// Start-up and the host loop of the dedicated server.
//
// The start-up and the host loop call the parts they need directly: the AI
// characters and cycles, the display settings, the master servers and the
// score tables.

#include "gStartup.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "rConsoleInput.h"
#include "rScreen.h"
#include "tCommandLine.h"
#include "tConfigFiles.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tError.h"
#include "tException.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tResourceManager.h"
#include "tSysTime.h"
#include "tToDo.h"
#include "tVersion.h"

#include "ePlayer.h"
#include "ePlayerNetID.h"
#include "eLadderLog.h"
#include "eTimer.h"
#include "eTeam.h"
#include "eGameObject.h"
#include "gAICharacter.h"
#include "gAIPlayer.h"
#include "gGame.h"
#include "gGameSettings.h"
#include "gHighscores.h"
#include "nAuthentication.h"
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
// 0 or less: no step length limit; a positive one so short that a frame
// would need more steps than can be counted is refused
tSettingItem<float> s_timestepMaxConf("TIMESTEP_MAX", sg_timestepMax,
                                      [](float const &v) { return v <= 0 || v >= 0.001f; });
// without a step per frame the game would stand still
tSettingItem<int> s_timestepMaxCountConf("TIMESTEP_MAX_COUNT", sg_timestepMaxCount);
tConfItemRange<int> const s_timestepMaxCountRange(s_timestepMaxCountConf, 1, 1000);
tSettingItem<bool> s_talkToMasterConf("TALK_TO_MASTER", sg_talkToMaster);
tSettingItem<float> s_ladderlogGameTimeIntervalConf("LADDERLOG_GAME_TIME_INTERVAL",
                                                    sg_ladderlogGameTimeInterval);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const s_guardedStartupConf{&s_talkToMasterConf, &s_ladderlogGameTimeIntervalConf, &s_dedicatedIdleConf,
                                          &s_dedicatedFPSConf, &s_dedicatedFPSIdleFactorConf};
tSettingItem<float> s_lastChatBreakTimeConf("LAST_CHAT_BREAK_TIME", sg_lastChatBreakTime);
tConfItem<tString> s_savedInVersionConf("SAVED_IN_VERSION", sn_configurationSavedInVersion);
// saved, and steers the configuration migrations of the next start
static tConfItemGuard const s_guardedVersionConf{&s_savedInVersionConf};

// Names of the master-server settings of older versions: accepted and
// ignored, so that old configuration files still load.
void sg_IgnoreLine(std::istream &)
{
}

tConfItemFunc s_quitConf("QUIT", &Quit_conf);
tConfItemFunc s_exitConf("EXIT", &Quit_conf);
// they end the server from inside any wait, where other lines wait for it
struct gQuitActsAtOnce
{
    gQuitActsAtOnce()
    {
        sr_ActAtOnceWhileHeld(s_quitConf);
        sr_ActAtOnceWhileHeld(s_exitConf);
    }
} s_quitActsAtOnce;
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

// A throw-away game verifies the configured map before the first round (the
// game port is open meanwhile, as a map may download). A map that cannot be
// used is treated as at a round start: reported, and the default map is used
// instead; only a default map that fails too ends the process.
void sg_VerifyMap()
{
    tJUST_CONTROLLED_PTR<gGame> check(new gGame());
    // nothing needs the throw-away game once the map is checked, and one
    // left current when the default map fails too would outlive the
    // replicated object table at exit
    struct ForgetCheck
    {
        gGame *check;
        ~ForgetCheck()
        {
            if (sg_currentGame == check)
                sg_currentGame = nullptr;
        }
    } forget{check};
    try
    {
        check->Verify();
    }
    catch (tCleanQuit const &)
    {
        // quit while the map downloaded: no map failed, none is loaded
        return;
    }
    catch (tException const &e)
    {
        tConsole::Message(tOutput(e.GetName()), tOutput(e.GetDescription()), 120000);
        con << tOutput("$map_file_reverting", sg_defaultMap);
        tString const wanted = sg_mapFile;
        sg_mapFile = sg_defaultMap;
        try
        {
            check->Verify();
        }
        catch (tException const &)
        {
            tOutput message("$map_file_load_failure_self", st_ColorCodesShown(wanted));
            message << "$map_file_load_failure_default";
            tString text, title;
            text << message;
            title << tOutput("$map_file_load_failure_title");
            throw tGenericException(text.c_str(), title.c_str());
        }
    }
}
// Receives and dispatches what arrived; a server also empties its control
// socket.
void sg_Receive()
{
    sn_Receive();
    if (sn_GetNetState() == nSERVER)
        sn_DiscardFromControlSocket();
}

// The frame's wait for network input: 1 / ("DEDICATED_FPS" x
// "DEDICATED_FPS_IDLE_FACTOR") seconds; settings that make no positive rate
// wait one second rather than dividing by zero.
float sg_FrameWait()
{
    float rate = sg_dedicatedFPS * sg_dedicatedFPSIdleFactor;
    return rate > 0 ? 1.0f / rate : 1.0f;
}

// the least time between two walks of the players' pings, in seconds
constexpr double sg_pingWalkInterval = 0.1;
} // namespace

// Re-announces the pings that changed enough to matter: a change is worth
// a sync the sooner the more it stands out against the ping's own noise,
// and never within five seconds of the player's last sync.
void sg_ReannouncePings()
{
    if (sn_GetNetState() != nSERVER)
        return;
    double const now = tSysTimeFloat();
    // a walk of every player each frame finds the same: the weights grow
    // slowly, so a tenth of a second more changes no announcement much; a
    // clock that went back (a new frame clock) walks at once
    static double lastWalk = -1e30;
    if (now >= lastWalk && now < lastWalk + sg_pingWalkInterval)
        return;
    lastWalk = now;
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        int const owner = p ? p->Owner() : -1;
        if (owner < 0 || owner > MAXCLIENTS)
            continue;
        // the weight of a change grows from zero five seconds after the
        // last sync: before that no change counts, and the ping, which
        // runs every frame, need not be computed
        double const weight = now - p->lastSync - 5;
        if (!(weight > 0))
            continue;
        nPingAverager const &averager = sn_Connections[owner].ping;
        float const ping = averager.GetPing();
        float const variance = averager.GetSnailAverager().GetDataVariance();
        float const diff = ping - p->ping;
        if (diff == 0)
            continue;
        // a ping without any noise yet: any change counts in full
        float const noise = std::max(0.01f * ping * ping + variance, 1e-12f);
        if (diff * diff / noise * static_cast<float>(weight) > 5)
        {
            p->ping = owner == 0 ? 0 : ping;
            p->RequestSync(false);
        }
    }
}

bool GameLoop(bool flag)
{
    sg_ReannouncePings();
    if (!sg_currentGame)
        return false;
    tJUST_CONTROLLED_PTR<gGame> game(sg_currentGame);
    game->StateUpdate();
    if (uMenu::quickexit != 0)
        return false;
    return game->GameLoop(flag);
}

void gameloop_idle()
{
    sg_Receive();
    nNetObject::SyncAll();
    sn_SendPlanned();
    GameLoop(false);
}

namespace
{
// What arrived is handled at once: the round states advance and only
// objects with a pending event (a cycle that just got a command) are
// stepped, so that answers go out without waiting for the frame's end.
void sg_HandleArrivals()
{
    tAdvanceFrame();
    sg_Receive();
    se_SyncGameTimer();
    if (sg_currentGame)
    {
        tJUST_CONTROLLED_PTR<gGame> game(sg_currentGame);
        game->StateUpdate();
        float const t = se_GameTime();
        if (t > 0)
            eGameObject::s_Timestep(game->Grid(), t, 1e10f);
    }
    // the answers leave together
    nSocketWriteBatch batch;
    nNetObject::SyncAll();
    tAdvanceFrame();
    sn_SendPlanned();
}

// The frame's wait for network input: one wait of at most a frame; what
// arrived by then is handled at once. It watches standard input too, so that
// a console line ends it as a datagram does (and input left for the next
// pass does not wait at all); returns whether standard input was found
// empty, which spares the next console read its poll.
bool sg_WaitForFrame()
{
    gServiceWait const wait = sg_WaitForNetworkOrConsole(sg_FrameWait());
    if (wait.datagram)
        sg_HandleArrivals();
    return wait.stdinEmpty;
}

// The frame loop of a hosted game: console input, the frame's wait for the
// network, and the game's pass (pings, grid, round rules, simulation), which
// runs every frame, whether the wait ended with input or at its time-out.
void sg_EnterGameCore(nNetState state)
{
    if (state != nCLIENT)
    {
        sg_ChooseRules(true);
        gHighscoresBase::LoadAll();
    }
    uMenu::idle = &gameloop_idle;

    bool goOn = true;
    bool consoleEmpty = false;
    while (goOn && sg_currentGame && sn_GetNetState() == state)
    {
        sr_Read_stdin(consoleEmpty);
        consoleEmpty = sg_WaitForFrame();
        tAdvanceFrame();
        goOn = GameLoop(true);
        st_DoToDo();
        tResourceManager::DeliverDownloads();
    }
}

// The lines the console held when QUIT came were sent before it: they run
// before anything is saved, while the server still serves (a ban typed
// before QUIT goes into the ban list saved when serving ends).
void sg_RunLinesBeforeQuit()
{
    if (uMenu::quickexit != 0)
        sr_EndOfInput();
}

// Tears a hosted game down: the score tables are saved first, player
// identities go after the network objects.
void sg_EnterGameCleanup()
{
    sg_RunLinesBeforeQuit();
    gHighscoresBase::SaveAll();
    sn_SetNetState(nSTANDALONE);
    gAIPlayer::ClearAll();
    uMenu::idle = nullptr;
    nNetObject::ClearAll();
    ePlayerNetID::ClearAll();
    sg_currentGame = nullptr;
}

// Runs the frame loop; an exception inside ends this game only. Teams that
// nobody holds any more go afterwards.
void sg_EnterGame(nNetState state)
{
    try
    {
        sg_EnterGameCore(state);
        sg_EnterGameCleanup();
    }
    catch (tCleanQuit const &)
    {
        // quit while the round's map downloaded: an end, not a failure
        sg_EnterGameCleanup();
    }
    catch (tException const &e)
    {
        sg_EnterGameCleanup();
        tConsole::Message(tOutput(e.GetName()), tOutput(e.GetDescription()), 120000);
    }
    for (int i = eTeam::teams.Len() - 1; i >= 0; --i)
    {
        if (i >= eTeam::teams.Len())
            continue;
        tJUST_CONTROLLED_PTR<eTeam> keep(eTeam::teams(i));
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
    ePlayerNetID::UpdateSuspensions();
    ePlayerNetID::UpdateShuffleSpamTesters();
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
    // whatever sent it (a console line, a script, a chat command, a file):
    // what reached the console inputs before it runs before the save
    sr_EndInputAtQuit();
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
    // a dedicated server browses nowhere, so it has no current master and
    // every configured master is told (not by a server that quits before
    // it served: QUIT came while the start-up configuration was read)
    if (sg_talkToMaster && uMenu::quickexit == 0)
        nServerInfo::TellMasterAboutMe(nullptr);

    // The game port is open before the map is checked: a map that
    // downloads keeps the server answering server-list queries, logins and
    // the console meanwhile, as a round's download does.
    sn_SetNetState(nSERVER);
    if (uMenu::quickexit == 0)
    {
        sg_VerifyMap();
        update_settings(nullptr);
        ePlayerNetID::CompleteRebuild();
    }
    tAdvanceFrame();

    // the idle limit counts from the first pass
    static bool started = false;
    static double startTime = 0;
    if (!started)
    {
        started = true;
        startTime = tSysTimeFloat();
    }

    if (sn_NumUsers() == 0 && uMenu::quickexit == 0)
    {
        cp();
        con << tOutput("$online_activity_napping") << "\n";
        sg_Timestamp();

        // the listener is refreshed on the first nap pass and then every 50
        static int listenerCountdown = -1;
        bool stdinEmpty = false;
        while (true)
        {
            if (sg_IdleLimitPassed(startTime) || uMenu::quickexit != 0)
                break;

            sr_Read_stdin(stdinEmpty);
            st_DoToDo();
            tResourceManager::DeliverDownloads();
            // a QUIT just read (one a console include read while it waited
            // among them) does not wait for the next datagram or second
            if (uMenu::quickexit != 0)
                break;
            gGame::NetSync();
            // the datagram that ends the wait is read at the time it came,
            // not at the time the wait began: the flood checks measure
            // their spans by it. A line on standard input ends the wait as
            // a datagram does, and input a pass left at hand does not wait
            // at all.
            gServiceWait const wait = sg_WaitForNetworkOrConsole(1.0f);
            stdinEmpty = wait.stdinEmpty;
            bool const input = wait.datagram;
            // (the passes the console cut short count for nothing towards
            // the listener's refresh)
            bool const consoleTurn = wait.console;
            tAdvanceFrame();

            if (listenerCountdown <= 0)
            {
                // Closing the listener throws away whatever waits in it,
                // typically the login that just ended the wait: read that
                // first, and leave the nap rather than reopen if it was one.
                sg_Receive();
                if (sn_NumUsers() > 0)
                    break;
                // A datagram that was answered (a login by its cookie) is
                // followed by the sender's reply at once, which closing the
                // listener now would throw away too: the refresh waits for
                // a pass without input.
                if (!input)
                {
                    sn_BasicNetworkSystem.AccessListener().Listen(false);
                    sn_BasicNetworkSystem.AccessListener().Listen(true);
                    listenerCountdown = 50;
                }
            }
            else if (!consoleTurn)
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

    cp();
    if (uMenu::quickexit == 0)
        own_game(nSERVER);

    sg_RunLinesBeforeQuit();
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

// The screen switches of the command line.
void sg_ApplyScreenSwitches()
{
    if (sg_FullscreenRequested())
        currentScreensetting.fullscreen = true;
    if (sg_WindowedRequested())
        currentScreensetting.fullscreen = false;
}

// Start-up after the command line: returns normally at the end of the run,
// false when the server could not start.
bool sg_Run(tCommandLineData &commandLine)
{
    // the documentation dump prints and ends: no file of the run is created,
    // not even by a log the configuration turns on
    if (commandLine.Doc())
        tDirectories::SetWritesNothing(true);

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

    if (!tLocale::Load("languages.txt"))
    {
        // without the texts nothing can be said in a language: plain words
        tString const where = tDirectories::Data().GetPathLine();
        std::string const text = std::string("the language files are missing: no language/languages.txt naming "
                                             "the English texts in ") +
                                 where.c_str() + " (--datadir names the folder that holds language/).";
        st_PresentError("Error", text.c_str());
        return false;
    }
    // what a killed run left half downloaded, before anything is fetched
    tResourceManager::RemoveUnfinishedDownloads();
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

    sg_ApplyScreenSwitches();
    gAICharacter::LoadAll(tString("aiplayers.cfg"));
    sg_applyLanguages();
    std::atexit(&sg_ClearLocaleAtExit);

    if (commandLine.Execute())
    {
        // the first line of a run that serves
        se_WriteLadderLogEncoding();

        {
            std::ifstream settings;
            if (!tDirectories::Config().Open(settings, "settings.cfg"))
                tERR_ERROR("Configuration files not found. Check your installation.");
        }

        {
            // Without the var directory the bans, the scores, the ladder log
            // and "user.cfg" would be lost unnoticed while the server ran on:
            // it does not start.
            std::ofstream scoreLog;
            if (!tDirectories::Var().Open(scoreLog, "scorelog.txt", std::ios::app))
            {
                // an operator's matter, not a fault of the program: one plain
                // line, not the report of a fault with its place in the code
                std::string const text = std::string("the var directory ") +
                                         tDirectories::Var().WriteDirectory().c_str() +
                                         " cannot be written or does not exist. It is created on the first "
                                         "start when missing, but something must have gone wrong; check the "
                                         "rights of the folders on the way to it, or name another with --vardir.";
                st_PresentError("Error", text.c_str());
                return false;
            }
        }

        {
            std::ifstream moviepack;
            sg_moviepackInstalled = tDirectories::Data().Open(moviepack, "moviepack/settings.cfg");
        }
        sr_glOut = false;

        // served once even when QUIT came while the configuration was read
        // (an include's wait reads the console): the lines typed before it
        // run as a serving server's lines, their bans loaded and saved
        do
            sg_HostGame();
        while (uMenu::quickexit == 0);

        nNetObject::ClearAll();
        // the server-list entries go (saved first when a list file was loaded)
        nServerInfo::DeleteAll(true);
    }
    return true;
}
} // namespace

int sg_Main(int argc, char **argv)
{
    // before anything is opened: a socket must never take the number of
    // standard input (it would be read as the console) or of the outputs
    if (!st_FillStandardDescriptors())
        return 1;
    // a reader of standard output that goes away (the end of a pipe into
    // a log) loses output, it does not end the server
    st_IgnoreSigPipe();
    // however the run ends, the exit waits for no authority: the login
    // steps still running are cancelled and have ended before it
    struct gEndLogins
    {
        ~gEndLogins() { nAuthentication::Shutdown(); }
    } endLogins;
    try
    {
        tCommandLineData commandLine{tString(VX_VERSION)};
        if (!commandLine.Analyse(argc, argv))
            return 0;
        // a "-d" behind an unopened "--input" decides what its line says
        sr_SayUnopenedInputs();
        // a daemon that could read no console would run until a signal
        // ended it, without saving what it keeps
        if (!sr_ConsoleReachable())
            return 1;
        bool const ran = sg_Run(commandLine);
        ePlayer::Exit();
        return ran ? 0 : 1;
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
