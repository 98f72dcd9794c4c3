// The global keys and the display, screen-mode, player and viewport menus.

#include "gMenus.h"

#include <initializer_list>
#include <set>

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

// Empty on purpose as far as the key binding goes: con_func still has a function to call, and
// pressing the key leaves sg_consoleHistory untouched.
void sg_ConsoleInput() {}

// The float is ignored, so the result is the same for whatever value the input code passes in.
bool con_func(float)
{
    sg_ConsoleInput();
    return true;
}

// Does nothing but return true, which keeps the action bound to a valid handler; the fullscreen
// handler below works the same way.
bool screenshot_func(float) { return true; }

bool toggle_fullscreen_func(float) { return true; }

namespace
{
// The handlers never count as breaking a global key binding.
struct gGlobalKeys
{
    // Binding happens as a side effect of constructing s_globalKeys during static initialisation,
    // so no other code has to call anything to set up these three keys.
    gGlobalKeys()
        : console(&su_StandardActions().consoleInput, &con_func, true),
          screenshot(&su_StandardActions().screenshot, &screenshot_func, true),
          fullscreen(&su_StandardActions().toggleFullscreen, &toggle_fullscreen_func, true)
    {
    }
    // The three bindings are members so that they live as long as s_globalKeys. Members are
    // constructed in the order declared here, and the initialiser list above keeps to that order.
    uActionGlobalFunc console;
    uActionGlobalFunc screenshot;
    uActionGlobalFunc fullscreen;
} s_globalKeys;

// a selection item's help identifier: the text identifier with "_help" in
// place of "_text"
tString HelpOf(char const *textId)
{
    // With "$detail_dither_text" the suffix is found at position 14, and 14 + 5 equals Len() - 1
    // because Len() also counts the terminating zero. The id is cut to "$detail_dither" and
    // becomes "$detail_dither_help".
    tString id(textId);
    int pos = id.StrPos("_text");
    // Only a suffix is replaced. An identifier without "_text", or with it somewhere other than
    // the end, stays whole and simply gets "_help" appended.
    if (pos >= 0 && pos + 5 == static_cast<int>(id.Len()) - 1)
        id = id.SubStr(0, pos);
    id += "_help";
    return id;
}

// a choice given by its identifier stem: "<stem>_text" and "<stem>_help"
template <class T>
void Choice(uMenuItemSelection<T> &selection, char const *stem, T value)
{
    // The stem "$detail_floor_no" gives "$detail_floor_no_text" and "$detail_floor_no_help", so
    // both entries must exist in the language files for each stem used below.
    tString text(stem), help(stem);
    text += "_text";
    help += "_help";
    selection.NewChoice(tOutput(text.c_str()), tOutput(help.c_str()), value);
}

// Forces a layout number into 0 to NUM_CONFIGURATIONS - 1. It writes through the reference as well
// as returning the result, so the caller's variable is repaired too; pass a copy where the setting
// must not change.
int ClampConfiguration(int &conf)
{
    if (conf < 0)
        conf = 0;
    if (conf > rViewportConfiguration::NUM_CONFIGURATIONS - 1)
        conf = rViewportConfiguration::NUM_CONFIGURATIONS - 1;
    return conf;
}

// the viewport items draw their label a little to the left
void DrawLabel(uMenuItem &item, tOutput const &label, float x, float y, float alpha, bool selected)
{
    // The label is turned into plain text at each draw, so it follows the value being edited.
    tString text(label);
    item.DisplayText(x - 0.02f, y, text.c_str(), selected, alpha);
}

// A slot without a profile yields an empty string instead of a null pointer, so the result can go
// straight into a label.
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

// Builds the label from the current layout number instead of a fixed title. Clamping comes first
// because the number becomes part of a text identifier: layout 2 gives "$viewport_conf_name_2",
// and a number outside the range would name a text for no layout.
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
    // Called for its side effect on conf_; the returned value is not needed here.
    ClampConfiguration(conf_);
}

// The item edits one entry of the shared table s_newViewportBelongsToPlayer. The viewport number
// is kept as well, since the methods below look the entry up again by index.
VelmoRandePlayer_to_viewport_menuitem::VelmoRandePlayer_to_viewport_menuitem(uMenu *menu, tOutput const &title,
                                                                             tOutput const &help, int viewport)
    : uMenuItemInt(menu, title, help, s_newViewportBelongsToPlayer[viewport], 0, 3, 1), viewport_(viewport)
{
}

// Steps through the four profiles in a circle instead of stopping at the ends of the range.
void VelmoRandePlayer_to_viewport_menuitem::LeftRight(int d)
{
    // The direction is passed on before the entry changes, so it is already set when
    // RenderBackground calls CorrectViewport for this same viewport.
    rViewport::SetDirectionOfCorrection(viewport_, d);
    int &entry = s_newViewportBelongsToPlayer[viewport_];
    // Adding 4 keeps the left operand of % from going negative: from profile 0 a step of -1 gives
    // (0 - 1 + 4) % 4 = 3, and from 3 a step of +1 gives 8 % 4 = 0. This holds for steps down to
    // -4.
    entry = (entry + d + 4) % 4;
}

tOutput VelmoRandePlayer_to_viewport_menuitem::Label()
{
    int const player = s_newViewportBelongsToPlayer[viewport_];
    tOutput label;
    // Viewports and profiles count from 0 in the code but from 1 on the screen, so viewport 0 with
    // profile 2 is shown as 1 and 3. The parameters are filled in before the text that uses them
    // is appended.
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
    // no two viewports show the same profile while the table is edited;
    // the full program also labels the viewport on the screen with its player
    rViewport::CorrectViewport(viewport_, 4);
    uMenu::GenericBackground(1.0f);
}

// Each colour component is a whole number from 0 to 15, changed in steps of 1.
VelmoRande_color_menuitem::VelmoRande_color_menuitem(uMenu *menu, tOutput const &title, tOutput const &help,
                                                     int &target)
    : uMenuItemInt(menu, title, help, target, 0, 15, 1)
{
}

// ------------------------------------------------------------ display menu tree

uMenu sg_screenMenu("$display_settings_menu", true);

namespace
{
// These menus must stay above the items that follow. Statics in one source file are constructed
// from top to bottom and destroyed in reverse, so the menus exist before an item attaches to them
// and outlast it.
uMenu screen_menu_tweaks("$performance_tweaks_menu", true);
uMenu screen_menu_detail("$detail_settings_menu", true);
uMenu screen_menu_prefs("$preferences_menu", true);
uMenu hud_prefs("$hud_menu", true);

// selections of the detail menu, their choices added at start-up
template <class T>
struct gSelection : uMenuItemSelection<T>
{
    // Pairs an identifier stem, as Choice expects it, with the value stored in the target when
    // that choice is picked.
    struct Entry
    {
        char const *stem;
        T value;
    };
    // The string returned by HelpOf is a temporary that lives until the base constructor has
    // finished, so its c_str() must not be kept for use in the body.
    gSelection(uMenu *menu, char const *textId, T &target, std::initializer_list<Entry> choices)
        : uMenuItemSelection<T>(menu, textId, HelpOf(textId).c_str(), target)
    {
        for (Entry const &c : choices)
            Choice<T>(*this, c.stem, c.value);
    }
};

// a toggle whose help identifier goes with its text identifier
struct gToggle : uMenuItemToggle
{
    gToggle(uMenu *menu, char const *textId, bool &target)
        : uMenuItemToggle(menu, textId, HelpOf(textId).c_str(), target)
    {
    }
};

// The setting receives the value beside the stem, not the position in the list: the fourth choice
// stores 10, not 3. Reordering the choices is therefore harmless, while changing a number changes
// what the setting holds.
gSelection<int> s_floorMirrorItem(&screen_menu_detail, "$detail_floor_mirror_text", sr_floorMirror,
                                  {{"$detail_floor_mirror_off", 0},
                                   {"$detail_floor_mirror_obj", 1},
                                   {"$detail_floor_mirror_ow", 2},
                                   {"$detail_floor_mirror_ev", 10}});
gToggle s_ditherItem(&screen_menu_detail, "$detail_dither_text", sr_dither);
gSelection<int> s_floorDetailItem(&screen_menu_detail, "$detail_floor_text", sr_floorDetail,
                                  {{"$detail_floor_no", 0},
                                   {"$detail_floor_grid", 1},
                                   {"$detail_floor_tex", 2},
                                   {"$detail_floor_2tex", 3}});
gToggle s_alphaBlendItem(&screen_menu_detail, "$detail_alpha_text", sr_alphaBlend);
gToggle s_smoothShadingItem(&screen_menu_detail, "$detail_smooth_text", sr_smoothShading);

// The HUD menu hangs below the preferences menu, not directly below sg_screenMenu.
uMenuItemSubmenu s_hudSubmenu(&screen_menu_prefs, &hud_prefs, "$hud_menu_help");

uMenuItemFunction s_loadDefaultsItem(&sg_screenMenu, "$graphics_load_defaults_text",
                                     HelpOf("$graphics_load_defaults_text").c_str(), &sr_LoadDefaultConfig);
uMenuItemSubmenu s_tweaksSubmenu(&sg_screenMenu, &screen_menu_tweaks, "$performance_tweaks_menu_help");
uMenuItemSubmenu s_detailSubmenu(&sg_screenMenu, &screen_menu_detail, "$detail_settings_menu_help");
uMenuItemSubmenu s_prefsSubmenu(&sg_screenMenu, &screen_menu_prefs, "$preferences_menu_help");
uMenuItemFunction s_screenModeItem(&sg_screenMenu, "$screen_mode_menu", "$screen_mode_menu_help",
                                   &sg_ScreenModeMenu);
} // namespace

// ------------------------------------------------------------ menus

namespace
{
// The screen sizes the display driver offers; the full program fills the
// set, the server has no driver to ask.
std::set<rScreenSize> &ScreenSizes()
{
    // A static inside the function is built on the first call, so the set is ready even if another
    // static's constructor asks for it. Callers get a reference to this one set.
    static std::set<rScreenSize> sizes;
    return sizes;
}

void AddSizes(uMenuItemSelection<rScreenSize> &selection)
{
    // A std::set is walked in sorted order without duplicates, so the choices come out ordered by
    // size comparison. With an empty set no choice is added.
    for (rScreenSize const &size : ScreenSizes())
    {
        tString label;
        label << size.width << " x " << size.height;
        selection.NewChoice(tOutput(label), tOutput(), size);
    }
}
} // namespace

void sg_ScreenModeMenu()
{
    uMenu menu("$screen_mode_menu");
    // A reference, not a copy: the items below are bound to the live settings record, so there is
    // no separate working copy to discard on leaving the menu.
    rScreenSettings &screen = currentScreensetting;

    // Editing an item only changes stored values; this entry is the one in the menu that runs
    // sr_ReinitDisplay.
    uMenuItemFunction apply(&menu, "$screen_apply_changes_text", HelpOf("$screen_apply_changes_text").c_str(),
                            &sr_ReinitDisplay);
    gToggle keepActive(&menu, "$screen_keep_window_active_text", sr_keepWindowActive);
    gToggle checkErrors(&menu, "$screen_check_errors_text", screen.checkErrors);
    // "$screen_grab_mouse_text" goes here once the mouse-grab setting exists
    gSelection<rColorDepth> zDepth(&menu, "$screen_zdepth_text", screen.zDepth,
                                   {{"$screen_zdepth_16", rCOLOR_DEPTH_16},
                                    {"$screen_zdepth_desk", rCOLOR_DEPTH_DEFAULT},
                                    {"$screen_zdepth_32", rCOLOR_DEPTH_32}});
    gSelection<rColorDepth> colorDepth(&menu, "$screen_colordepth_text", screen.colorDepth,
                                       {{"$screen_colordepth_16", rCOLOR_DEPTH_16},
                                        {"$screen_colordepth_desk", rCOLOR_DEPTH_DEFAULT},
                                        {"$screen_colordepth_32", rCOLOR_DEPTH_32}});
    gToggle fullscreen(&menu, "$screen_fullscreen_text", screen.fullscreen);
    uMenuItemSelection<rScreenSize> resolution(&menu, "$screen_resolution_text",
                                               HelpOf("$screen_resolution_text").c_str(), screen.resolution);
    // Both size selections draw on the same set but write to different fields, one for fullscreen
    // resolution and one for the window.
    AddSizes(resolution);
    uMenuItemSelection<rScreenSize> windowSize(&menu, "$window_size_text", HelpOf("$window_size_text").c_str(),
                                               screen.windowSize);
    AddSizes(windowSize);

    menu.Enter();
}

void viewport_menu_x()
{
    uMenu menu("$viewport_assign_text");
    // Works on a local copy, so clamping here protects the table lookup below without altering the
    // stored layout number.
    int conf = rViewportConfiguration::next_conf_num;
    ClampConfiguration(conf);
    int const count = s_viewportConfigurations[conf]->num_viewports();
    tArray<uMenuItem *> items;
    // Indexing at Len() makes the array grow by one, so this appends. A layout with 3 viewports
    // creates the items for 2, 1 and 0 in that order.
    for (int v = count - 1; v >= 0; --v)
        items[items.Len()] = new VelmoRandePlayer_to_viewport_menuitem(&menu, tOutput(), "$viewport_assign_help", v);
    menu.Enter();
    // The items are freed last-created first, while the local menu they were attached to still
    // exists.
    for (int i = items.Len() - 1; i >= 0; --i)
        delete items[i];
}

// The top of the player settings. The layout item edits next_conf_num directly and viewport_menu_x
// reads it each time it opens, so the assignment menu offers one item per viewport of the layout
// just picked.
void sg_PlayerMenu()
{
    uMenu menu("$player_mainmenu_text");
    uMenuItemFunction assign(&menu, "$viewport_assign_text", "$viewport_assign_help", &viewport_menu_x);
    VelmoRande_viewport_menuitem layout(&menu, "$viewport_menu_title", "$viewport_menu_help",
                                        rViewportConfiguration::next_conf_num);
    tArray<uMenuItem *> profiles;
    // The function name is overloaded; the item type selects the version taking an int, and n is
    // the argument it is called with. Slots 3 to 0 are titled 4 to 1.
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
    // Built on the first call and shared by later ones, so the feature object is not created anew
    // for each profile edited.
    static nVersionFeature feature(5);
    return feature;
}
} // namespace

// Edits profile n, counted from 0, in place: the items are bound to the fields of the profile
// itself. The chat and camera menus are reached through submenu items, so only profileMenu is
// entered. The three menus are declared before their items and thus outlive them.
void sg_PlayerMenu(int n)
{
    ePlayer *profile = ePlayer::PlayerConfig(n);

    uMenu chatMenu("$player_chat_text");
    uMenu profileMenu(tOutput("$player_menu_text", n + 1));
    uMenu cameraMenu("$player_camera_text");
    if (!profile)
        return;

    tArray<uMenuItem *> chats;
    // Labels count from 1 but the array from 0, hence k - 1: chat 1 edits instantChatTexts[0]. The
    // text length is tied to the spam protection's sn_spamMaxLen.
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
    // The array is indexed by eCamMode, so each toggle below must use the constant matching its
    // text; the order of the toggles does not matter.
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
    // The field of view runs from 30 to 160 in steps of 5, so one step up from 90 gives 95.
    uMenuItemInt fov(&cameraMenu, "$player_camera_fov_text", "$player_camera_fov_help", profile->startFieldOfView,
                     30, 160, 5);
    uMenuItemSelection<eCamMode> initial(&cameraMenu, "$player_camera_initial_text", "$player_camera_initial_help",
                                         profile->startCameraMode);
    // Each choice stores the camera mode itself, so the list order is free to differ from that of
    // the enumeration.
    Choice<eCamMode>(initial, "$player_camera_initial_scust", CAMERA_SERVER_CUSTOM);
    Choice<eCamMode>(initial, "$player_camera_initial_cust", CAMERA_CUSTOM);
    Choice<eCamMode>(initial, "$player_camera_initial_int", CAMERA_IN);
    Choice<eCamMode>(initial, "$player_camera_initial_smrt", CAMERA_SMART);
    Choice<eCamMode>(initial, "$player_camera_initial_ext", CAMERA_FOLLOW);
    Choice<eCamMode>(initial, "$player_camera_initial_free", CAMERA_FREE);

    profileMenu.Enter();

    // These items were created with new and need freeing by hand; this happens before chatMenu
    // goes out of scope. The other items are locals and clean up themselves.
    for (int i = chats.Len() - 1; i >= 0; --i)
        delete chats[i];

    // Runs once after the menu is left, not after each field, so several edits lead to a single
    // refresh. The player list is updated before the authentication names are sent.
    if (InGameRenames().Supported())
    {
        ePlayerNetID::Update();
        ePlayer::SendAuthNames();
    }
}
