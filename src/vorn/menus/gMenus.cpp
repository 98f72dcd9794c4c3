// The global keys and the display, screen-mode, player and viewport menus.

#include "gMenus.h"

#include "ePlayer.h"
#include "ePlayerNetID.h"
#include "nSpamProtection.h"
#include "nVersion.h"
#include "rDisplay.h"
#include "rScreen.h"
#include "rViewport.h"
#include "uInput.h"

// ------------------------------------------------------------ global keys

std::deque<tString> sg_consoleHistory;

void sg_ConsoleInput() {}

bool con_func(float)
{
    sg_ConsoleInput();
    return true;
}

bool screenshot_func(float) { return true; }

bool toggle_fullscreen_func(float) { return true; }

namespace
{
// The handlers never count as breaking a global key binding.
struct gGlobalKeys
{
    gGlobalKeys()
        : console(&su_StandardActions().consoleInput, &con_func, true),
          screenshot(&su_StandardActions().screenshot, &screenshot_func, true),
          fullscreen(&su_StandardActions().toggleFullscreen, &toggle_fullscreen_func, true)
    {
    }
    uActionGlobalFunc console;
    uActionGlobalFunc screenshot;
    uActionGlobalFunc fullscreen;
} s_globalKeys;

// a selection item's help identifier: the text identifier with "_help" in
// place of "_text"
tString HelpOf(char const *textId)
{
    tString id(textId);
    int pos = id.StrPos("_text");
    if (pos >= 0 && pos + 5 == static_cast<int>(id.Len()) - 1)
        id = id.SubStr(0, pos);
    id += "_help";
    return id;
}

// a choice given by its identifier stem: "<stem>_text" and "<stem>_help"
template <class T>
void Choice(uMenuItemSelection<T> &selection, char const *stem, T value)
{
    tString text(stem), help(stem);
    text += "_text";
    help += "_help";
    selection.NewChoice(tOutput(text.c_str()), tOutput(help.c_str()), value);
}

int ClampConfiguration(int &conf)
{
    if (conf < 0)
        conf = 0;
    if (conf > rViewportConfiguration::NUM_CONFIGURATIONS - 1)
        conf = rViewportConfiguration::NUM_CONFIGURATIONS - 1;
    return conf;
}

// How many viewports each split-screen layout has. The display code makes
// only the current layout reachable, and the assignment menu works on the
// pending one.
int const s_viewportsOfLayout[rViewportConfiguration::NUM_CONFIGURATIONS] = {1, 2, 2, 3, 3, 4};

// the viewport items draw their label a little to the left
void DrawLabel(uMenuItem &item, tOutput const &label, float x, float y, float alpha, bool selected)
{
    tString text(label);
    item.DisplayText(x - 0.02f, y, text.c_str(), selected, alpha);
}

char const *ProfileName(int n)
{
    ePlayer *p = ePlayer::PlayerConfig(n);
    return p ? p->Name() : "";
}
} // namespace

// ------------------------------------------------------------ item classes

VelmoRande_viewport_menuitem::VelmoRande_viewport_menuitem(uMenu *menu, tOutput const &title, tOutput const &help,
                                                           int &target)
    : uMenuItemInt(menu, title, help, target, 0, rViewportConfiguration::NUM_CONFIGURATIONS - 1, 1), conf_(target)
{
}

tOutput VelmoRande_viewport_menuitem::Label()
{
    int conf = ClampConfiguration(conf_);
    tString name("$viewport_conf_name_");
    name << conf;
    tOutput label("$viewport_conf_text");
    label.AddSpace();
    label.AddString(name.c_str());
    return label;
}

void VelmoRande_viewport_menuitem::Render(float x, float y, float alpha, bool selected)
{
    DrawLabel(*this, Label(), x, y, alpha, selected);
}

// the full program also numbers the viewports of the layout on the screen
void VelmoRande_viewport_menuitem::RenderBackground()
{
    uMenu::GenericBackground(1.0f);
    ClampConfiguration(conf_);
}

VelmoRandePlayer_to_viewport_menuitem::VelmoRandePlayer_to_viewport_menuitem(uMenu *menu, tOutput const &title,
                                                                             tOutput const &help, int viewport)
    : uMenuItemInt(menu, title, help, s_newViewportBelongsToPlayer[viewport], 0, 3, 1), viewport_(viewport),
      direction_(0)
{
}

void VelmoRandePlayer_to_viewport_menuitem::LeftRight(int d)
{
    direction_ = d;
    int &entry = s_newViewportBelongsToPlayer[viewport_];
    entry = (entry + d + 4) % 4;
}

tOutput VelmoRandePlayer_to_viewport_menuitem::Label()
{
    int const player = s_newViewportBelongsToPlayer[viewport_];
    tOutput label;
    label.SetTemplateParameter(1, viewport_ + 1);
    label.SetTemplateParameter(2, player + 1);
    label.SetTemplateParameter(3, ProfileName(player));
    label << "$viewport_belongs_text";
    return label;
}

void VelmoRandePlayer_to_viewport_menuitem::Render(float x, float y, float alpha, bool selected)
{
    DrawLabel(*this, Label(), x, y, alpha, selected);
}

void VelmoRandePlayer_to_viewport_menuitem::RenderBackground()
{
    // the full program also labels the viewport on the screen with its player
    uMenu::GenericBackground(1.0f);
}

VelmoRande_color_menuitem::VelmoRande_color_menuitem(uMenu *menu, tOutput const &title, tOutput const &help,
                                                     int &target)
    : uMenuItemInt(menu, title, help, target, 0, 15, 1)
{
}

// ------------------------------------------------------------ display menu tree

uMenu sg_screenMenu("$display_settings_menu", true);

namespace
{
uMenu screen_menu_tweaks("$performance_tweaks_menu", true);
uMenu screen_menu_detail("$detail_settings_menu", true);
uMenu screen_menu_prefs("$preferences_menu", true);
uMenu hud_prefs("$hud_menu", true);

// The variables these items edit belong to the display settings; of them,
// the server keeps "ALPHA_BLEND".
uMenuItemToggle s_alphaBlendItem(&screen_menu_detail, "$detail_alpha_text", HelpOf("$detail_alpha_text").c_str(),
                                 sr_alphaBlend);

uMenuItemSubmenu s_hudSubmenu(&screen_menu_prefs, &hud_prefs, "$hud_menu_help");

uMenuItemSubmenu s_tweaksSubmenu(&sg_screenMenu, &screen_menu_tweaks, "$performance_tweaks_menu_help");
uMenuItemSubmenu s_detailSubmenu(&sg_screenMenu, &screen_menu_detail, "$detail_settings_menu_help");
uMenuItemSubmenu s_prefsSubmenu(&sg_screenMenu, &screen_menu_prefs, "$preferences_menu_help");
uMenuItemFunction s_screenModeItem(&sg_screenMenu, "$screen_mode_menu", "$screen_mode_menu_help",
                                   &sg_ScreenModeMenu);
} // namespace

// ------------------------------------------------------------ menus

void sg_ScreenModeMenu()
{
    uMenu menu("$screen_mode_menu");
    // The apply item, the window, error-check, mouse-grab, depth and
    // full-screen toggles and the two size selections edit the current
    // screen record of the display settings; the server has none, so this
    // menu holds its exit item only.
    menu.Enter();
}

void viewport_menu_x()
{
    uMenu menu("$viewport_assign_text");
    int conf = rViewportConfiguration::next_conf_num;
    ClampConfiguration(conf);
    int const count = s_viewportsOfLayout[conf];
    tArray<uMenuItem *> items;
    for (int v = count - 1; v >= 0; --v)
        items[items.Len()] = new VelmoRandePlayer_to_viewport_menuitem(&menu, tOutput(), "$viewport_assign_help", v);
    menu.Enter();
    for (int i = items.Len() - 1; i >= 0; --i)
        delete items[i];
}

void sg_PlayerMenu()
{
    uMenu menu("$player_mainmenu_text");
    uMenuItemFunction assign(&menu, "$viewport_assign_text", "$viewport_assign_help", &viewport_menu_x);
    VelmoRande_viewport_menuitem layout(&menu, "$viewport_menu_title", "$viewport_menu_help",
                                        rViewportConfiguration::next_conf_num);
    tArray<uMenuItem *> profiles;
    for (int n = 3; n >= 0; --n)
        profiles[profiles.Len()] = new uMenuItemFunctionInt(&menu, tOutput("$player_menu_text", n + 1),
                                                            tOutput("$player_menu_help", n + 1), &sg_PlayerMenu, n);
    menu.Enter();
    for (int i = profiles.Len() - 1; i >= 0; --i)
        delete profiles[i];
}

namespace
{
// whether the server takes renames during a game; the player list is
// refreshed after a profile edit only then
nVersionFeature &InGameRenames()
{
    static nVersionFeature feature(5);
    return feature;
}
} // namespace

void sg_PlayerMenu(int n)
{
    ePlayer *profile = ePlayer::PlayerConfig(n);

    uMenu chatMenu("$player_chat_text");
    uMenu profileMenu(tOutput("$player_menu_text", n + 1));
    uMenu cameraMenu("$player_camera_text");
    if (!profile)
        return;

    tArray<uMenuItem *> chats;
    for (int k = ePlayer::INSTANT_CHATS; k >= 1; --k)
        chats[chats.Len()] = new uMenuItemString(&chatMenu, tOutput("$player_chat_chat", k), "$player_chat_chat_help",
                                                 profile->instantChatTexts[k - 1], sn_spamMaxLen);

    uMenuItemToggle autoLogin(&profileMenu, "$player_autologin_text", "$player_autologin_help",
                              profile->wantsAutoLogin);
    uMenuItemString globalId(&profileMenu, "$player_global_id_text", "$player_global_id_help",
                             profile->authenticationName, 400);
    uMenuItemToggle stealth(&profileMenu, "$player_stealth_text", "$player_stealth_help", profile->isStealth);
    uMenuItemToggle spectator(&profileMenu, "$player_spectator_text", "$player_spectator_help",
                              profile->isSpectating);
    uMenuItemToggle nameTeam(&profileMenu, "$player_name_team_text", "$player_name_team_help",
                             profile->teamNamedAfterMe);
    uMenuItemInt teamSize(&profileMenu, "$player_num_per_team_text", "$player_num_per_team_help",
                          profile->preferredTeamSize, 1, 16, 1);
    VelmoRande_color_menuitem blue(&profileMenu, "$player_blue_text", "$player_blue_help", profile->colorBlue);
    VelmoRande_color_menuitem green(&profileMenu, "$player_green_text", "$player_green_help", profile->colorGreen);
    VelmoRande_color_menuitem red(&profileMenu, "$player_red_text", "$player_red_help", profile->colorRed);
    uMenuItemSubmenu chatSub(&profileMenu, &chatMenu, "$player_chat_chat_help");
    uMenuItemSubmenu cameraSub(&profileMenu, &cameraMenu, "$player_camera_help");
    uMenuItemFunctionInt cameraInput(&profileMenu, "$player_camera_input_text", "$player_camera_input_help",
                                     &su_InputConfigCamera, n);
    uMenuItemFunctionInt input(&profileMenu, "$player_input_text", "$player_input_help", &su_InputConfig, n);
    uMenuItemString name(&profileMenu, "$player_name_text", "$player_name_help", profile->displayName, 16);

    uMenuItemToggle glance(&cameraMenu, "$camera_smart_glance_custom_text", "$camera_smart_glance_custom_help",
                           profile->customGlanceSmart);
    uMenuItemToggle autoIn(&cameraMenu, "$player_camera_autoin_text", "$player_camera_autoin_help",
                           profile->incamAutoSwitch);
    uMenuItemToggle wobble(&cameraMenu, "$player_camera_wobble_text", "$player_camera_wobble_help",
                           profile->incamWobbles);
    uMenuItemToggle center(&cameraMenu, "$player_camera_center_int_text", "$player_camera_center_int_help",
                           profile->incamCentersOnTurn);
    bool *allowed = profile->allowedCameraModes;
    uMenuItemToggle smart(&cameraMenu, "$player_camera_smartcam_text", "$player_camera_smartcam_help",
                          allowed[CAMERA_SMART]);
    uMenuItemToggle fixed(&cameraMenu, "$player_camera_fixed_text", "$player_camera_fixed_help",
                          allowed[CAMERA_FOLLOW]);
    uMenuItemToggle freeCam(&cameraMenu, "$player_camera_free_text", "$player_camera_free_help", allowed[CAMERA_FREE]);
    uMenuItemToggle custom(&cameraMenu, "$player_camera_custom_text", "$player_camera_custom_help",
                           allowed[CAMERA_CUSTOM]);
    uMenuItemToggle serverCustom(&cameraMenu, "$player_camera_server_custom_text",
                                 "$player_camera_server_custom_help", allowed[CAMERA_SERVER_CUSTOM]);
    uMenuItemToggle incam(&cameraMenu, "$player_camera_incam_text", "$player_camera_incam_help", allowed[CAMERA_IN]);
    uMenuItemInt fov(&cameraMenu, "$player_camera_fov_text", "$player_camera_fov_help", profile->startFieldOfView,
                     30, 160, 5);
    uMenuItemSelection<eCamMode> initial(&cameraMenu, "$player_camera_initial_text", "$player_camera_initial_help",
                                         profile->startCameraMode);
    Choice<eCamMode>(initial, "$player_camera_initial_scust", CAMERA_SERVER_CUSTOM);
    Choice<eCamMode>(initial, "$player_camera_initial_cust", CAMERA_CUSTOM);
    Choice<eCamMode>(initial, "$player_camera_initial_int", CAMERA_IN);
    Choice<eCamMode>(initial, "$player_camera_initial_smrt", CAMERA_SMART);
    Choice<eCamMode>(initial, "$player_camera_initial_ext", CAMERA_FOLLOW);
    Choice<eCamMode>(initial, "$player_camera_initial_free", CAMERA_FREE);

    profileMenu.Enter();

    for (int i = chats.Len() - 1; i >= 0; --i)
        delete chats[i];

    if (InGameRenames().Supported())
    {
        ePlayerNetID::Update();
        ePlayer::SendAuthNames();
    }
}
