// The client's game menus and its road into a server.

#include "gGameMenus.h"

#include "eAccessLevel.h"
#include "ePlayer.h"
#include "ePlayerNetID.h"
#include "eScore.h"
#include "eSound.h"
#include "eTimer.h"
#include "eVoter.h"
#include "gArena.h"
#include "gFirstSetup.h"
#include "gFullscreenMessage.h"
#include "gGame.h"
#include "gLanguageMenu.h"
#include "gLogo.h"
#include "gMenus.h"
#include "gPoliceMenu.h"
#include "gServerBrowser.h"
#include "gStartup.h"
#include "gTeam.h"
#include "nAck.h"
#include "nConfig.h"
#include "nConnection.h"
#include "nLogin.h"
#include "nNetObject.h"
#include "nNetwork.h"
#include "nServerInfo.h"
#include "nSocket.h"
#include "nVersion.h"
#include "rConsole.h"
#include "rDisplay.h"
#include "rScreen.h"
#include "rViewport.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tRecorder.h"
#include "tSysTime.h"
#include "tToDo.h"
#include "tVersion.h"
#include "uInput.h"
#include "uMenu.h"

// Set while sg_HostGameMenu runs and null otherwise, which lets ret_to_MainMenu close that menu
// from inside a hosted game.
uMenu *sg_HostMenu = nullptr;
// Set while the in-game main menu is open, so that PlayerLogIn and ret_to_MainMenu can close it.
// It points to a local of MainMenu and has to be null again before that function returns.
uMenu *sg_IngameMenu = nullptr;
// Raised by ret_to_MainMenu. ConnectToServerCore takes it as a sign that the player left on
// purpose and then shows no message about a lost connection.
bool sg_RequestedDisconnection = false;
bool just_connected = false;

namespace
{
// Items created on the heap while a menu function runs, deleted last first.
// A menu deletes the items still in it when it goes, so a function whose
// menus are declared after this list clears it before they go.
class gMenuItems
{
public:
    gMenuItems() = default;
    ~gMenuItems() { Clear(); }
    void Clear()
    {
        for (int i = items_.Len() - 1; i >= 0; --i)
            delete items_[i];
        // Emptying the list makes a second Clear harmless, such as the one from the destructor
        // after an explicit call.
        items_.SetLen(0);
    }
    template <class T>
    T *Add(T *item)
    {
        // Writing at index Len() extends the array by one. From here on the list owns the item.
        items_[items_.Len()] = item;
        return item;
    }

private:
    // A copy would delete the same items a second time.
    gMenuItems(gMenuItems const &) = delete;
    gMenuItems &operator=(gMenuItems const &) = delete;
    tArray<uMenuItem *> items_;
};

// The network-game menu of the full program opens the server browser and
// the favourites; the server has none to offer.
void net_game() {}

// the console's display while a client connects; the full program also
// keeps it from scrolling away
void ConsoleDisplay(bool on)
{
    rConsole::Device().SetFullScreen(on);
}

// whether the server takes logins from the menu
nVersionFeature &MenuLogin()
{
    static nVersionFeature feature(15);
    return feature;
}
} // namespace

// ------------------------------------------------------------ main menu

void MainMenu(bool ingame)
{
    // The in-game menu shrinks the console to a height of 2 and hides the scores; the end of the
    // function sets the height to 7.
    if (ingame)
    {
        rConsole::Device().SetHeight(2, true);
        se_UserShowScores(false);
    }
    gLogo::SetDisplayed(true);
    bool const client = sn_GetNetState() == nCLIENT;
    // Declared before the menus and therefore destroyed after them, which is why the items are
    // cleared by hand once the main menu has closed.
    gMenuItems items;

    // Filled in for clients as well, although it is linked into the main menu further down just
    // for servers and standalone games.
    uMenu gameMenu(ingame ? "$game_menu_ingame_text" : "$game_menu_text");
    if (ingame)
    {
        // A client cannot restart the match, so it does not get this entry.
        if (!client)
            items.Add(new uMenuItemFunction(&gameMenu, "$game_menu_reset_text", "$game_menu_reset_help",
                                            &StartNewMatch));
        items.Add(new uMenuItemFunction(&gameMenu, "$game_settings_menu_text", "$game_settings_menu_help",
                                        &GameSettingsCurrent));
    }
    else
    {
        items.Add(new uMenuItemFunction(&gameMenu, "$game_settings_menu_text", "$game_settings_menu_help",
                                        &GameSettingsSP));
        items.Add(new uMenuItemFunction(&gameMenu, "$game_menu_start_text", "$game_menu_start_help",
                                        &sg_SinglePlayerGame));
        items.Add(new uMenuItemFunction(&gameMenu, "$network_menu_text", "$network_menu_help", &net_game));
    }

    uMenu mainMenu(tOutput(ingame ? "$ingame_menu_text" : "$main_menu_text", VX_VERSION), false);
    // Published before Enter, so that functions started from the menu can close it.
    if (ingame)
        sg_IngameMenu = &mainMenu;

    if (ingame)
        items.Add(new uMenuItemExit(&mainMenu, "$ingame_menu_exit_text", "$ingame_menu_exit_help"));
    else
        items.Add(new uMenuItemExit(&mainMenu, "$main_menu_exit_text", "$main_menu_exit_help"));

    if (ingame)
    {
        // The three labels lead to the same function; the net state decides whether leaving is
        // called disconnecting, shutting down or exiting.
        switch (sn_GetNetState())
        {
        case nCLIENT:
            items.Add(new uMenuItemFunction(&mainMenu, "$game_menu_disconnect_text", "$game_menu_disconnect_help",
                                            &ret_to_MainMenu));
            break;
        case nSERVER:
            items.Add(new uMenuItemFunction(&mainMenu, "$game_menu_shutdown_text", "$game_menu_shutdown_help",
                                            &ret_to_MainMenu));
            break;
        default:
            items.Add(
                new uMenuItemFunction(&mainMenu, "$game_menu_exit_text", "$game_menu_exit_help", &ret_to_MainMenu));
            break;
        }
    }

    // The server's support for logins is asked for last, and so just for a client that is in a
    // game.
    if (client && ingame && MenuLogin().Supported())
        items.Add(new uMenuItemFunction(&mainMenu, "$player_authenticate_text", "$player_authenticate_help",
                                        &PlayerLogIn));

    items.Add(new uMenuItemFunction(&mainMenu, "$main_menu_about_text", "$main_menu_about_help",
                                    &sg_DisplayVersionInfo));

    // The submenus are locals of this function, like the main menu that leads to them, and have to
    // live until Enter has returned.
    uMenu systemMenu("$system_settings_menu_text");
    items.Add(new uMenuItemSubmenu(&mainMenu, &systemMenu, "$system_settings_menu_help"));

    if (ingame)
        items.Add(new uMenuItemFunction(&mainMenu, "$team_menu_title", "$team_menu_help", &gTeam::TeamMenu));

    items.Add(new uMenuItemFunction(&mainMenu, "$player_mainmenu_text", "$player_mainmenu_help", &sg_PlayerMenu));

    // The police and voting entries make sense with other players on the network, so a standalone
    // game leaves them out.
    if (ingame && sn_GetNetState() != nSTANDALONE)
    {
        items.Add(new uMenuItemFunction(&mainMenu, "$player_police_text", "$player_police_help", &sg_PoliceMenu));
        // Checked while the menu is built; a change while it is open shows up the next time it is
        // opened.
        if (eVoter::VotingPossible())
            items.Add(
                new uMenuItemFunction(&mainMenu, "$voting_menu_text", "$voting_menu_help", &eVoter::VotingMenu));
    }

    uMenu miscMenu("$misc_menu_text");
    items.Add(new uMenuItemFunction(&miscMenu, "$misc_initial_menu_title", "$misc_initial_menu_help",
                                    &sg_StartupPlayerMenu));
    items.Add(new uMenuItemFunction(&miscMenu, "$language_menu_title", "$language_menu_help", &sg_LanguageMenu));
    items.Add(new uMenuItemFunction(&miscMenu, "$misc_global_key_text", "$misc_global_key_help",
                                    &su_InputConfigGlobal));
    items.Add(new uMenuItemToggle(&miscMenu, "$misc_menuwrap_text", "$misc_menuwrap_help", uMenu::wrap));
    items.Add(new uMenuItemToggle(&miscMenu, "$misc_textout_text", "$misc_textout_help", sr_textOut));
    items.Add(new uMenuItemToggle(&miscMenu, "$misc_moviepack_text", "$misc_moviepack_help", sg_moviePackUse));
    items.Add(new uMenuItemSubmenu(&systemMenu, &miscMenu, "$misc_menu_help"));

    items.Add(new uMenuItemFunction(&systemMenu, "$sound_menu_text", "$sound_menu_help", &se_SoundMenu));
    // The screen menu is a global that outlives this function; just the item leading to it belongs
    // to the list.
    items.Add(new uMenuItemSubmenu(&systemMenu, &sg_screenMenu, "$display_settings_menu_help"));

    if (!client)
        items.Add(new uMenuItemSubmenu(&mainMenu, &gameMenu,
                                       ingame ? "$game_menu_ingame_help" : "$game_menu_main_help"));

    if (!ingame)
        rViewport::Update(4);

    mainMenu.Enter();
    // Has to come before the end of the function, where the menus go first and would delete the
    // items the list still points to.
    items.Clear();

    if (ingame)
    {
        // The main menu is about to be destroyed, and ret_to_MainMenu calls OnExit on whatever
        // this points to.
        sg_IngameMenu = nullptr;
        gLogo::SetDisplayed(false);
        rConsole::Device().SetHeight(7, true);
    }
}

// ------------------------------------------------------------ network options and hosting

void net_options()
{
    {
        uMenu menu("$network_opts_text");
        uMenuItemInt maxPort(&menu, "$network_opts_maxport_text", "$network_opts_maxport_help",
                             gServerBrowser::highPort, 1024, 65536, 1);
        uMenuItemInt minPort(&menu, "$network_opts_minport_text", "$network_opts_minport_help",
                             gServerBrowser::lowPort, 1024, 65536, 1);
        uMenuItemInt outRate(&menu, "$network_opts_outrate_text", "$network_opts_outrate_help", sn_maxRateOut, 2, 32,
                             1);
        uMenuItemInt inRate(&menu, "$network_opts_inrate_text", "$network_opts_inrate_help", sn_maxRateIn, 3, 64, 1);
        uMenuItemToggle predict(&menu, "$network_opts_predict_text", "$network_opts_predict_help",
                                sr_predictObjects);
        uMenuItemToggle lagometer(&menu, "$network_opts_lagometer_text", "$network_opts_lagometer_help",
                                  sr_laggometer);
        uMenuItemToggle axes(&menu, "$network_opts_axesindicator_text", "$network_opts_axesindicator_help",
                             sr_axesIndicator);
        uMenuItemInt charity(&menu, "$network_opts_pingchar_text", "$network_opts_pingchar_help", pingCharity, 0,
                             300, 20);
        menu.Enter();
    }
    // The two ports are edited independently and may end up crossed. The upper one then gives way:
    // a low port of 5000 with a high port of 4534 leaves both at 5000, so the port entry of the
    // host menu gets a usable range.
    if (gServerBrowser::highPort < gServerBrowser::lowPort)
        gServerBrowser::highPort = gServerBrowser::lowPort;
}

void sg_HostGameMenu()
{
    uMenu menu("$network_host_text");
    // Stays set while sg_HostGame runs from the entry below, so ending the hosted game can close
    // this menu too.
    sg_HostMenu = &menu;
    {
        // The inner block destroys the items before the menu that holds them. The bounds are the
        // ports that net_options keeps in order.
        uMenuItemInt port(&menu, "$network_host_port_text", "$network_host_port_help", sn_serverPort,
                          gServerBrowser::lowPort, gServerBrowser::highPort, 1);
        uMenuItemString name(&menu, "$network_host_name_text", "$network_host_name_help", sn_serverName, 1024);
        uMenuItemFunction settings(&menu, "$game_settings_menu_text", "$game_settings_menu_help", &GameSettingsMP);
        uMenuItemFunction host(&menu, "$network_host_host_text", "$network_host_host_help", &sg_HostGame);
        // Turns round the order in which the items were constructed, so it has to follow the last
        // of them.
        menu.ReverseItems();
        menu.Enter();
    }
    // Cleared while the menu still exists, so the pointer does not outlast it.
    sg_HostMenu = nullptr;
}

// ------------------------------------------------------------ game settings

namespace
{
// the label stems of the three choice lists, each with its value
struct gChoice
{
    // The middle part of a text key: "4second" with the prefix "$game_menu_wallstayup_" gives
    // "$game_menu_wallstayup_4second_text" and the matching key ending in "_help".
    char const *label;
    float value;
};
// -1 stands for walls that stay up for ever, while 0 removes them at once. The wall lengths below
// use -1 for infinite in the same way.
gChoice const s_wallsStayUp[] = {{"infinite", -1}, {"immediate", 0}, {"halfsecond", .5f},
                                 {"second", 1},    {"2second", 2},   {"4second", 4},
                                 {"8second", 8},   {"16second", 16}, {"32second", 32}};
gChoice const s_wallsLength[] = {{"infinite", -1},    {"25meter", 25},     {"50meter", 50},   {"100meter", 100},
                                 {"200meter", 200},   {"300meter", 300},   {"400meter", 400}, {"600meter", 600},
                                 {"800meter", 800},   {"1200meter", 1200}, {"1600meter", 1600}};
gChoice const s_explosionRadius[] = {{"0", 0},       {"2meters", 2},   {"4meters", 4},   {"8meters", 8},
                                     {"16meters", 16}, {"32meters", 32}, {"64meters", 64}, {"128meters", 128}};

template <size_t N>
void AddChoices(uMenuItemSelection<float> &selection, char const *prefix, gChoice const (&choices)[N])
{
    // Adds the choices in table order. Each table row needs both a "_text" and a "_help" entry in
    // the language files.
    for (gChoice const &c : choices)
    {
        tString text(prefix), help(prefix);
        text << c.label << "_text";
        help << c.label << "_help";
        selection.NewChoice(tOutput(text.c_str()), tOutput(help.c_str()), c.value);
    }
}
} // namespace

void sg_GameSettingsMenu(gGameSettingsFields const &r)
{
    // The items work directly on the fields reached through r, so there is no apply step after
    // Enter, and the settings behind r have to outlive this call.
    uMenu menu("$game_settings_menu_text");
    uMenuItemReal wzRound(&menu, "$game_menu_wz_mr_text", "$game_menu_wz_mr_help", r.winZoneMinRoundTime, 0, 1000,
                          10);
    uMenuItemReal wzDeath(&menu, "$game_menu_wz_ld_text", "$game_menu_wz_ld_help", r.winZoneMinLastDeath, 0, 1000,
                          10);
    uMenuItemToggle balanceQuit(&menu, "$game_menu_balance_quit_text", "$game_menu_balance_quit_help",
                                r.balanceTeamsOnQuit);
    uMenuItemToggle balanceAIs(&menu, "$game_menu_balance_ais_text", "$game_menu_balance_ais_help",
                               r.balanceTeamsWithAIs);
    uMenuItemInt imbalance(&menu, "$game_menu_imb_text", "$game_menu_imb_help", r.maxTeamImbalance, 2, 10, 1);
    uMenuItemInt maxPlayers(&menu, "$game_menu_max_players_text", "$game_menu_max_players_help",
                            r.maxPlayersPerTeam, 1, 16, 1);
    uMenuItemInt minPlayers(&menu, "$game_menu_min_players_text", "$game_menu_min_players_help",
                            r.minPlayersPerTeam, 1, 16, 1);
    uMenuItemInt maxTeams(&menu, "$game_menu_max_teams_text", "$game_menu_max_teams_help", r.maxTeams, 1, 16, 1);
    uMenuItemInt minTeams(&menu, "$game_menu_min_teams_text", "$game_menu_min_teams_help", r.minTeams, 1, 16, 1);

    // The numbers given to the choices are the values stored in finishType, so they must keep
    // their meaning when entries are reordered. The same holds for the game modes below.
    uMenuItemSelection<int> finish(&menu, "$game_menu_finish_text", "$game_menu_finish_help", r.finishType);
    finish.NewChoice("$game_menu_finish_expr_text", "$game_menu_finish_expr_help", 0);
    finish.NewChoice("$game_menu_finish_stop_text", "$game_menu_finish_stop_help", 1);
    finish.NewChoice("$game_menu_finish_fast_text", "$game_menu_finish_fast_help", 2);
    finish.NewChoice("$game_menu_finish_normal_text", "$game_menu_finish_normal_help", 3);

    uMenuItemSelection<int> mode(&menu, "$game_menu_mode_text", "$game_menu_mode_help", r.gameType);
    mode.NewChoice("$game_menu_mode_free_text", "$game_menu_mode_free_help", 0);
    mode.NewChoice("$game_menu_mode_lms_text", "$game_menu_mode_lms_help", 1);

    uMenuItemReal speed(&menu, "$game_menu_speed_text", "$game_menu_speed_help", r.speedFactor, -10, 10, .5f);
    uMenuItemReal size(&menu, "$game_menu_size_text", "$game_menu_size_help", r.sizeFactor, -10, 10, .5f);

    uMenuItemSelection<float> stayUp(&menu, "$game_menu_wallstayup_text", "$game_menu_wallstayup_help",
                                     r.wallsStayUpDelay);
    // The prefix has to match the keys in the language files, including its final underscore,
    // because the label is appended to it unchanged.
    AddChoices(stayUp, "$game_menu_wallstayup_", s_wallsStayUp);
    uMenuItemSelection<float> length(&menu, "$game_menu_wallslength_text", "$game_menu_wallslength_help",
                                     r.wallsLength);
    AddChoices(length, "$game_menu_wallslength_", s_wallsLength);
    uMenuItemSelection<float> radius(&menu, "$game_menu_exrad_text", "$game_menu_exrad_help", r.explosionRadius);
    AddChoices(radius, "$game_menu_exrad_", s_explosionRadius);

    uMenuItemToggle autoIQ(&menu, "$game_menu_autoiq_text", "$game_menu_autoiq_help", r.autoIQ);
    uMenuItemToggle autoAIs(&menu, "$game_menu_autoai_text", "$game_menu_autoai_help", r.autoAIs);
    uMenuItemInt iq(&menu, "$game_menu_iq_text", "$game_menu_iq_help", r.aiIQ, 20, 100, 10);
    // The number of AI characters is the upper bound here and for the AI count below.
    uMenuItemInt minAll(&menu, "$game_menu_minplayers_text", "$game_menu_minplayers_help", r.minPlayers, 0,
                        r.aiCharacters, 1);
    uMenuItemInt ais(&menu, "$game_menu_ais_text", "$game_menu_ais_help", r.numAIs, 0, r.aiCharacters, 1);

    menu.Enter();
}

// The rules records this edits are the round rules' own (multi-player,
// single-player and the one in force); they reach this menu through
// sg_GameSettingsMenu.
void GameSettingsMP() {}
void GameSettingsSP() {}
void GameSettingsCurrent() {}

// ------------------------------------------------------------ connecting

tOutput sg_NetworkErrorText(tOutput const &message)
{
    tOutput text(message);
    // A reason this short counts as none. ConnectToServerCore uses the same test to choose between
    // its two refusal messages.
    if (sn_DenyReason.Len() > 2)
    {
        text.AddLiteral("\n\n");
        text.AddLocale("network_kill_preface");
        text.AddLiteral("\n");
        // Added as a literal so that text sent by the server is shown as it is and not looked up
        // as a language key.
        text.AddLiteral(sn_DenyReason.c_str());
    }
    // Just looks at the redirect and leaves it in place; ConnectToServer fetches it later and
    // deletes it.
    if (nServerInfoRedirect *redirect = sn_PeekRedirectTo())
    {
        // Built as an output of its own, which keeps its parameters 1 and 2 apart from those of
        // the message.
        tOutput where;
        where.SetTemplateParameter(1, redirect->GetConnectionName().c_str());
        where.SetTemplateParameter(2, static_cast<int>(redirect->GetPort()));
        where << "$network_redirect";
        text.Append(where);
    }
    return text;
}

bool sg_NetworkError(tOutput const &title, tOutput const &message)
{
    // The answer is handed on: after a connection has ended, ConnectToServerCore returns it to
    // decide whether a redirect is followed.
    return tConsole::Message(title, sg_NetworkErrorText(message), 20);
}

namespace
{
// puts the synchronised settings back however an attempt ends
struct gSavedNetSettings
{
    gSavedNetSettings()
    {
        // Saving has to come first; after the revert there would be nothing but defaults to save.
        nConfItemBase::s_SaveValues();
        nConfItemBase::s_RevertToDefaults();
    }
    ~gSavedNetSettings() { nConfItemBase::s_RevertToSavedValues(); }
};

// keeps the console's text-output switch and puts it back
class gTextOutKeeper
{
public:
    gTextOutKeeper() : textOut_(sr_textOut) {}
    ~gTextOutKeeper() { sr_textOut = textOut_; }

private:
    bool textOut_;
};

// Ends network play before the game, the network objects and the players are dropped. It runs at
// the end of ConnectToServerCore and again in ConnectToServer, which covers the early returns of
// the former.
void ReleaseGame()
{
    sn_SetNetState(nSTANDALONE);
    sg_currentGame = nullptr;
    nNetObject::ClearAll();
    ePlayerNetID::ClearAll();
}
} // namespace

// Runs one attempt from connecting to clean-up. The result tells ConnectToServer whether to go on
// to a redirect; a null server gives false before anything is touched.
bool ConnectToServerCore(nServerInfoBase *server)
{
    if (!server)
        return false;
    ePlayerNetID::ClearAll();
    // A scope object, so the saved settings come back on the early returns below as well.
    gSavedNetSettings saved;
    // Text output is switched on for the attempt further down; this restores the player's own
    // choice on the way out.
    gTextOutKeeper textOut;

    sn_bigBrotherString = renderer_identification;
    nNetObject::ClearAll();
    just_connected = true;
    rViewport::Update(4);

    ConsoleDisplay(true);
    sr_textOut = true;
    nNetObject::ClearAll();
    con << tOutput("$network_connecting_to_server", server->GetName().c_str());

    bool result = false;
    // 0 connected, 1 time-out, 2 refused, 3 aborted
    switch (server->Connect(Login_All))
    {
    case 2:
        sg_NetworkError("$network_message_denied_title", sn_DenyReason.Len() > 2 ? "$network_message_denied_inter2"
                                                                                  : "$network_message_denied_inter");
        // The early returns put the console back themselves, since they skip the clean-up at the
        // end of the function.
        ConsoleDisplay(false);
        return false;
    case 1:
        sg_NetworkError("$network_message_timeout_title", "$network_message_timeout_inter");
        ConsoleDisplay(false);
        return false;
    // An aborted attempt gets no message.
    case 3:
        ConsoleDisplay(false);
        return false;
    default:
        break;
    }

    if (sn_GetNetState() == nCLIENT)
    {
        con << tOutput("$network_connecting_gamestate");
        // The server has 30 seconds to send the game object.
        double const deadline = tSysTimeFloat() + 30;
        // Three things end the wait: the game has arrived, the time is up, or the connection is
        // gone and the state is no longer client.
        while (!sg_currentGame && tSysTimeFloat() < deadline && sn_GetNetState() == nCLIENT)
        {
            // One round of network work by hand: receive, sync the objects, send what is planned,
            // run deferred jobs, then wait a little so that the loop does not spin at full speed.
            tAdvanceFrame(0);
            sn_Receive();
            nNetObject::SyncAll();
            tAdvanceFrame(0);
            sn_SendPlanned();
            st_DoToDo();
            sn_Delay();
        }
        if (!sg_currentGame)
            sg_NetworkError("$network_message_lateto_title", "$network_message_lateto_inter");
        else
        {
            ConsoleDisplay(false);
            con << tOutput("$network_syncing_gamestate");
        }
    }

    ReleaseGame();

    // Leaving on purpose needs no explanation, so both cases skip the message boxes.
    if (sg_RequestedDisconnection || uMenu::quickexit == 2)
        result = true;
    else
    {
        // Deferred jobs run before the quick exit is looked at, so one they request is seen too. A
        // value of 1 is used up here, whereas a 2 set by them stays.
        st_DoToDo();
        if (uMenu::quickexit == 1)
            uMenu::quickexit = 0;
        // A recorded network error means that the connection was lost; without one it counts as
        // aborted.
        if (sn_GetLastError())
            result = sg_NetworkError("$network_message_lostconn_title", "$network_message_lostconn_inter");
        else
            result = sg_NetworkError("$network_message_abortconn_title", "$network_message_abortconn_inter");
    }

    ConsoleDisplay(false);
    return result;
}

// Follows a chain of redirects, one attempt per server, until core returns false or the last
// server names no further one. Passing core in leaves the attempt itself exchangeable.
void ConnectToServer(nServerInfoBase *server, bool (*core)(nServerInfoBase *))
{
    gTextOutKeeper textOut;
    bool goOn = core(server);
    while (goOn)
    {
        // The redirect belongs to this function once fetched, hence the delete below.
        nServerInfoRedirect *redirect = sn_GetRedirectTo();
        if (!redirect)
            break;
        goOn = core(redirect);
        // Deleted after the attempt, because core works with the server information while it
        // connects.
        delete redirect;
    }

    ConsoleDisplay(false);
    // Repeated for attempts that ended early, before core released the game itself.
    ReleaseGame();
    st_DoToDo();
    if (uMenu::quickexit == 1)
        uMenu::quickexit = 0;
}

// ------------------------------------------------------------ actions

void PlayerLogIn()
{
    ePlayer::LogIn();
    // Null when the login was not started from the in-game menu.
    if (sg_IngameMenu)
        sg_IngameMenu->OnExit();
    con << tOutput("$player_authenticate_action");
}

tOutput sg_VersionInfoText()
{
    tOutput text;
    // Fills in the placeholder of the version text added next.
    text.SetTemplateParameter(1, VX_VERSION);
    text << "$version_info_version";
    text.AddLiteral("\n");
    st_PrintPathInfo(text);
    text << "$version_info_misc_stuff";
    text << "$version_info_gl_intro";
    // the display's texts; empty without one
    text << "$version_info_gl_vendor";
    // The display's strings are added as literals, so they are not looked up as language keys.
    text.AddLiteral(gl_vendor.c_str());
    text << "$version_info_gl_renderer";
    text.AddLiteral(gl_renderer.c_str());
    text << "$version_info_gl_version";
    text.AddLiteral(gl_version.c_str());
    return text;
}

void sg_DisplayVersionInfo()
{
    sg_ClientFullscreenMessage("$version_info_title", sg_VersionInfoText(), 1000);
}

void sg_SinglePlayerGame()
{
    sn_SetNetState(nSTANDALONE);
    update_settings(nullptr);
    ePlayerNetID::CompleteRebuild();
}

void ret_to_MainMenu()
{
    // Raised before anything is shut down, so that ConnectToServerCore finds it set when its
    // connection ends.
    sg_RequestedDisconnection = true;
    // Either menu may be closed already or never have been opened; the pointers are null then.
    if (sg_HostMenu)
        sg_HostMenu->OnExit();
    if (sg_IngameMenu)
        sg_IngameMenu->OnExit();
    ConsoleDisplay(true);
    // The game is just told to stop and is not released here; for a client ReleaseGame does that
    // later.
    if (sg_currentGame)
        sg_currentGame->NoLongerGoOn();
    sn_SetNetState(nSTANDALONE);
    uMenu::idle = nullptr;
}

// The window of the full program gained or lost the focus. A full-screen
// window loses it only to a mode change of its own, which is ignored.
void Activate(bool active)
{
    if (!active && currentScreensetting.fullscreen)
        return;
    sr_Activate(active);
    // Getting the focus back resumes the sound in any case. Losing it pauses the sound unless the
    // window is set to stay active.
    if (active || !sr_keepWindowActive)
        se_SoundPause(!active);
    // While the recorder runs, the timer and the chat state below do not react to the focus; the
    // display and sound above still do.
    if (tRecorder::IsRunning())
        return;
    // The timer stops just in a standalone game, since a network game goes on for the others. The
    // away flag below is set in both cases.
    if (sn_GetNetState() == nSTANDALONE)
        se_PauseGameTimer(!active, eTIMER_PAUSE_INACTIVE);
    se_ChatState(ePlayerNetID::ChatFlags_Away, !active);
}
