#include "gFullscreenMessage.h"

#include <istream>

#include "eTimer.h"
#include "ePlayerNetID.h"
#include "gGame.h"
#include "gStartup.h"
#include "nConnection.h"
#include "nDescriptor.h"
#include "nLogin.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "nVersion.h"
#include "rConsoleInput.h"
#include "rScreenMode.h"
#include "tConfiguration.h"
#include "tLocale.h"
#include "tResourceManager.h"
#include "tSysTime.h"
#include "tToDo.h"
#include "uMenu.h"

float sg_fullscreenMessageTimeout = 0;

tString sg_messageOfDay;
tString sg_titleOfDay;
float sg_messageOfDayTimeout = 60;

namespace
{
tConfItemLine s_messageOfDay("MESSAGE_OF_DAY", sg_messageOfDay);
tConfItemLine s_titleOfDay("TITLE_OF_DAY", sg_titleOfDay);
tConfItemColors const s_messageOfDayColors{&s_messageOfDay, &s_titleOfDay};
tSettingItem<float> s_messageOfDayTimeout("MESSAGE_OF_DAY_TIMEOUT", sg_messageOfDayTimeout);

tConfItemFunc s_fullscreenMessageConf("FULLSCREEN_MESSAGE", &sg_FullscreenMessageConf);

// clients from protocol 14 on show the message type
nVersionFeature sg_fullscreenMessages(14);

// what a client received, shown by a deferred call
tString sg_fullscreenMessageTitle;
tString sg_fullscreenMessageMessage;

void sg_TodoClientFullscreenMessage()
{
    sg_ClientFullscreenMessage(tOutput(sg_fullscreenMessageTitle), tOutput(sg_fullscreenMessageMessage),
                               sg_fullscreenMessageTimeout);
}

void sg_ClientFullscreenMessageHandler(nMessage &m)
{
    // only servers send it
    if (sn_GetNetState() != nCLIENT)
        return;
    sg_fullscreenMessageTimeout = 60;
    m >> sg_fullscreenMessageTitle;
    m >> sg_fullscreenMessageMessage;
    if (!m.End())
        m >> sg_fullscreenMessageTimeout;
    st_ToDo(&sg_TodoClientFullscreenMessage);
}

nDescriptor sg_clientFullscreenMessage(312, &sg_ClientFullscreenMessageHandler, "client_fsm");

bool sg_GameTimerPaused()
{
    return se_mainGameTimer && se_mainGameTimer->Speed() < 0.0001f;
}

// whether any player is still reading (or chatting)
bool sg_SomebodyReads()
{
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (p && (p->chatting || p->chatFlags != 0))
            return true;
    }
    return false;
}

} // namespace

void sg_FullscreenMessage(tOutput const &title, tOutput const &message, float timeout, int client)
{
    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(sg_clientFullscreenMessage));
    *m << title << message << timeout;

    // the form for clients too old for the message type
    tString plain;
    plain << tString(title) << "\n" << tString(message) << "\n";

    if (client > 0)
    {
        if (sg_fullscreenMessages.Supported(client))
            m->Send(client);
        else
            sn_ConsoleOutString(plain, client);
        return;
    }

    if (sg_fullscreenMessages.Supported())
        m->BroadCast();
    else
        for (int peer = MAXCLIENTS; peer >= 1; --peer)
        {
            if (!sn_Connections[peer].socket)
                continue;
            if (sg_fullscreenMessages.Supported(peer))
                m->Send(peer);
            else
                sn_ConsoleOutString(plain, peer);
        }

    double const shown = sg_GameClockNow();
    sg_ClientFullscreenMessage(title, message, timeout);
    sg_fullscreenMessageTimeout = timeout - float(sg_GameClockNow() - shown);
    st_ToDo(&sg_FullscreenMessageWait);
}

void sg_ClientFullscreenMessage(tOutput const &title, tOutput const &message, float timeout)
{
    rPerFrameTask idle(&sg_FullscreenIdle);

    bool const paused = sg_GameTimerPaused();
    bool const client = sn_GetNetState() == nCLIENT;
    if (!client)
        se_PauseGameTimer(true, eTIMER_PAUSE_GAME);
    ePlayerNetID::SpectateAll(true);
    se_ChatState(ePlayerNetID::ChatFlags_Menu, true);

    uMenu::Message(title, message, timeout);

    if (!client)
        se_PauseGameTimer(paused, eTIMER_PAUSE_GAME);
    ePlayerNetID::SpectateAll(false);
    se_ChatState(ePlayerNetID::ChatFlags_Menu, false);
}

void sg_FullscreenIdle()
{
    tAdvanceFrame();
    se_SyncGameTimer();
    gGame::NetSync();
    // inside a state's work the states are stepped by that state update
    if (sg_currentGame && !gGame::StateUpdateRunning())
    {
        // the state machine may end the game; keep it for this call
        tJUST_CONTROLLED_PTR<gGame> game(sg_currentGame);
        game->StateUpdate();
    }
}

void sg_FullscreenMessageWait()
{
    if (sn_GetNetState() != nSERVER)
        return;

    bool const paused = sg_GameTimerPaused();
    se_PauseGameTimer(true, eTIMER_PAUSE_GAME);
    sg_NetSyncDelay();

    double const start = sg_GameClockNow();
    double now = start;
    while (now - start < sg_fullscreenMessageTimeout && uMenu::quickexit == 0)
    {
        sg_FullscreenIdle();
        // the hosted game's own idle step (receive, sync, send, its pass);
        // a wait that runs inside a state's work (the wait for players
        // between rounds) only reads the console besides the network
        if (gGame::StateUpdateRunning())
            sr_Read_stdin();
        else if (uMenu::idle)
            uMenu::idle();
        // the downloads go on and end meanwhile
        tResourceManager::DeliverDownloads();
        // a round that started meanwhile must not let time run
        if (se_GameTime() > sg_lastChatBreakTime)
            se_PauseGameTimer(true, eTIMER_PAUSE_GAME);

        now = sg_GameClockNow();
        if (now - start > 1 && (se_PlayerNetIDs.Len() == 0 || !sg_SomebodyReads()))
            break;
        // wait for network input rather than spin through the time-out
        sn_BasicNetworkSystem.Select(0.01f);
    }

    se_PauseGameTimer(paused, eTIMER_PAUSE_GAME);
    sg_NetSyncDelay();
}

void sg_FullscreenMessageConf(std::istream &s)
{
    float timeout = 60;
    s >> timeout;
    if (s.fail())
    {
        s.clear();
        tString rest;
        rest.ReadLine(s);
        con << "Usage: FULLSCREEN_MESSAGE <timeout> <message>\n";
        return;
    }

    tString text;
    text.ReadLine(s, true);
    text << "\n";
    sg_FullscreenMessage(tOutput("$fullscreen_message_title"), tOutput(text), timeout, 0);
}

namespace
{
void sg_LoginCallback()
{
    static bool wasClient = false;

    int const user = nCallbackLoginLogout::User();
    bool const login = nCallbackLoginLogout::Login();
    if (user >= 0 && user < int(sizeof(client_gamestate) / sizeof(client_gamestate[0])))
        client_gamestate[user] = 0;

    if (login && user > 0 && sg_messageOfDay.Len() > 1)
    {
        if (sg_titleOfDay.Len() <= 1)
            sg_titleOfDay = "Server message";
        sg_FullscreenMessage(tOutput(sg_titleOfDay), tOutput(sg_messageOfDay), sg_messageOfDayTimeout, user);
    }

    // a client whose server went away leaves
    if (login && user == 0)
        wasClient = true;
    else if (!login && wasClient && sn_GetNetState() == nSTANDALONE && uMenu::quickexit == 0)
        uMenu::quickexit = 1;
}

nCallbackLoginLogout s_loginCallback(&sg_LoginCallback);
} // namespace
