// The global keys and the display, player and viewport menus: what each
// menu holds, that entering them changes nothing, and the viewport items'
// own rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ePlayer.h"
#include "gMenus.h"
#include "rDisplay.h"
#include "menu_support.h"
#include "rScreen.h"
#include "rViewport.h"
#include "uInput.h"

using menu_test::MenuTest;
using menu_test::MenuWatch;
using menu_test::SeenMenu;
using menu_test::Text;

namespace
{
// keeps the pending layout and viewport table of the display code
class ViewportMenuTest : public menu_test::MenuTest
{
protected:
    // The tests write straight into the pending layout number and the table of viewport owners.
    // Both are global, so they are copied here and put back in TearDown.
    void SetUp() override
    {
        MenuTest::SetUp();
        conf_ = rViewportConfiguration::next_conf_num;
        for (int i = 0; i < 4; ++i)
            belongs_[i] = s_newViewportBelongsToPlayer[i];
    }
    void TearDown() override
    {
        rViewportConfiguration::next_conf_num = conf_;
        for (int i = 0; i < 4; ++i)
            s_newViewportBelongsToPlayer[i] = belongs_[i];
    }
    int conf_ = 0;
    int belongs_[4] = {};
};

// Adds nothing to the base fixture and only groups the tests under a name. No display setting is
// saved here, so each test restores what it changes.
class DisplayMenus : public MenuTest
{
};
class ProfileMenus : public MenuTest
{
};

TEST_F(DisplayMenus, GlobalKeysConsoleScreenshotAndFullscreenAreHandledAndBreakNoBinding)
{
    uStandardActions &a = su_StandardActions();
    // The addresses are taken from the shared set of standard actions, which is why it is bound by
    // reference above: a copy would hold other action objects.
    for (uActionGlobal *action : {&a.consoleInput, &a.screenshot, &a.toggleFullscreen})
    {
        SCOPED_TRACE(action->InternalName().c_str());
        EXPECT_TRUE(uActionGlobalFunc::GlobalAct(action, 1));
        EXPECT_FALSE(uActionGlobalFunc::IsBreakingGlobalBind(action));
    }
    // Handling the console key must not leave an entry in the history of console input.
    EXPECT_TRUE(sg_consoleHistory.empty());
}

// Reads the entries from the menu object itself, so the menu need not be opened as it must be for
// a MenuWatch. Position i in the result is the text of Item(i), and the fixed item numbers in the
// tests below rely on that order.
std::vector<std::string> Texts(uMenu &menu)
{
    std::vector<std::string> texts;
    for (int i = 0; i < menu.NumItems(); ++i)
        texts.push_back(menu.Item(i)->Text().c_str());
    return texts;
}

TEST_F(DisplayMenus, TheTreeHoldsItsSubmenusAndItsDetailItems)
{
    std::vector<std::string> const expected = {Text("$menuitem_exit_text"), Text("$graphics_load_defaults_text"),
                                               Text("$performance_tweaks_menu"), Text("$detail_settings_menu"),
                                               Text("$preferences_menu"), Text("$screen_mode_menu")};
    EXPECT_EQ(Texts(sg_screenMenu), expected);

    // Item 3 is the detail settings entry in the list checked above. The cast also proves that it
    // leads to a submenu.
    auto *detail = dynamic_cast<uMenuItemSubmenu *>(sg_screenMenu.Item(3));
    ASSERT_NE(detail, nullptr);
    uMenu &sub = *detail->Submenu();
    std::vector<std::string> const details = {Text("$menuitem_exit_text"), Text("$detail_floor_mirror_text"),
                                              Text("$detail_dither_text"),  Text("$detail_floor_text"),
                                              Text("$detail_alpha_text"),   Text("$detail_smooth_text")};
    EXPECT_EQ(Texts(sub), details);
    // A result of 0 means that the help begins with this text. More may follow it.
    EXPECT_EQ(std::string(sub.Item(4)->Help().c_str()).find(Text("$detail_alpha_help")), 0u);

    // the selections offer their values, the toggles edit the display settings
    struct
    {
        int item;
        // A reference, so that a row reads and writes the live display setting. Each loop keeps
        // the old value and puts it back before the next row.
        int &setting;
        std::vector<int> values;
    } const selections[] = {{1, sr_floorMirror, {0, 1, 2, 10}}, {3, sr_floorDetail, {0, 1, 2, 3}}};
    for (auto const &c : selections)
    {
        auto *selection = dynamic_cast<uMenuItemSelection<int> *>(sub.Item(c.item));
        ASSERT_NE(selection, nullptr);
        ASSERT_EQ(selection->NumChoices(), static_cast<int>(c.values.size()));
        int const kept = c.setting;
        // Sets the first value directly, so the walk has a known start whatever the setting was
        // before.
        c.setting = c.values[0];
        selection->Render(0, 0); // the selection follows the setting when drawn
        std::vector<int> seen = {c.setting};
        // One step fewer than there are values, as the first is already in the list. For the floor
        // mirror, three steps to the right from 0 must give 1, 2 and 10. The setting is read
        // rather than the selection, which shows that each step is written through.
        for (size_t i = 1; i < c.values.size(); ++i)
        {
            selection->LeftRight(1);
            seen.push_back(c.setting);
        }
        EXPECT_EQ(seen, c.values);
        c.setting = kept;
    }
    struct
    {
        int item;
        bool &setting;
    } const toggles[] = {{2, sr_dither}, {4, sr_alphaBlend}, {5, sr_smoothShading}};
    for (auto const &c : toggles)
    {
        bool const kept = c.setting;
        // Entering a toggle flips it once, so any result equal to the kept value means that the
        // item edits something else.
        sub.Item(c.item)->Enter();
        EXPECT_NE(c.setting, kept) << c.item;
        c.setting = kept;
    }
}

TEST_F(DisplayMenus, EnteringTheSubmenusAndTheScreenModeMenuChangesNothing)
{
    // Opening a menu must have no side effect, so a sample of the settings reachable from these
    // submenus is kept for comparison.
    bool const alpha = sr_alphaBlend, fullscreen = currentScreensetting.fullscreen;
    int const mirror = sr_floorMirror, detail = sr_floorDetail;
    rColorDepth const depth = currentScreensetting.colorDepth;
    MenuWatch watch;
    // item 1 is the load-defaults action
    for (int i = 2; i < sg_screenMenu.NumItems(); ++i)
        sg_screenMenu.Item(i)->Enter();
    EXPECT_EQ(sr_alphaBlend, alpha);
    EXPECT_EQ(sr_floorMirror, mirror);
    EXPECT_EQ(sr_floorDetail, detail);
    EXPECT_EQ(currentScreensetting.fullscreen, fullscreen);
    EXPECT_EQ(currentScreensetting.colorDepth, depth);
    // Items 2 to 5 open one menu each, which makes four. The last of them, at index 3, is the
    // screen mode menu.
    ASSERT_EQ(watch.seen.size(), 4u);
    EXPECT_EQ(watch.seen[3].title, Text("$screen_mode_menu"));
}

TEST_F(DisplayMenus, TheScreenModeMenuEditsTheCurrentScreenRecordAndOffersNoSizes)
{
    // The whole record is copied, since the callback changes several of its fields. One assignment
    // at the end restores them together.
    rScreenSettings const kept = currentScreensetting;
    bool const keepActive = sr_keepWindowActive;
    // The start value -1 cannot be mistaken for an empty selection. If the callback never runs, or
    // an item is not a selection of sizes, the later comparison with 0 fails.
    int sizeChoices = -1, windowChoices = -1;
    MenuWatch watch([&](uMenu &menu) {
        std::vector<std::string> const expected = {
            Text("$menuitem_exit_text"),       Text("$screen_apply_changes_text"), Text("$screen_keep_window_active_text"),
            Text("$screen_check_errors_text"), Text("$screen_zdepth_text"),        Text("$screen_colordepth_text"),
            Text("$screen_fullscreen_text"),   Text("$screen_resolution_text"),    Text("$window_size_text")};
        EXPECT_EQ(Texts(menu), expected);
        auto choices = [&](int i) {
            auto *s = dynamic_cast<uMenuItemSelection<rScreenSize> *>(menu.Item(i));
            return s ? s->NumChoices() : -1;
        };
        sizeChoices = choices(7);
        windowChoices = choices(8);
        // The depth is set to a known entry first. Rendering makes the selection follow the
        // setting, and only then does the step to the right lead from 16 bits to the default
        // depth. Without the rendering the step could start from another entry.
        currentScreensetting.colorDepth = rCOLOR_DEPTH_16;
        menu.Item(5)->Render(0, 0);
        menu.Item(5)->LeftRight(1);
        // Items 6 and 2 are the toggles for full screen and for keeping the window active, counted
        // in the order checked above.
        menu.Item(6)->Enter();
        menu.Item(2)->Enter();
    });
    sg_ScreenModeMenu();
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(sizeChoices, 0);
    EXPECT_EQ(windowChoices, 0);
    EXPECT_EQ(currentScreensetting.colorDepth, rCOLOR_DEPTH_DEFAULT);
    EXPECT_NE(currentScreensetting.fullscreen, kept.fullscreen);
    EXPECT_NE(sr_keepWindowActive, keepActive);
    currentScreensetting = kept;
    sr_keepWindowActive = keepActive;
}

TEST_F(ViewportMenuTest, LeftOnProfileZeroGivesProfileThreeAndTheCorrectionSearchesThatWay)
{
    rViewportConfiguration::next_conf_num = 1; // two viewports
    uMenu menu("m", false);
    // Viewport 0 holds profile 3 and viewport 1, the one this item edits, holds profile 0.
    // Stepping left from 0 wraps round to 3, so both now claim the same profile.
    s_newViewportBelongsToPlayer[0] = 3;
    s_newViewportBelongsToPlayer[1] = 0;
    VelmoRandePlayer_to_viewport_menuitem item(&menu, tOutput(), tOutput("$viewport_assign_help"), 1);
    item.LeftRight(-1);
    EXPECT_EQ(s_newViewportBelongsToPlayer[1], 3);
    // profile 3 is taken by the other viewport: drawing moves on downwards
    item.RenderBackground();
    // The key press alone may leave a duplicate, which is resolved when the item is drawn. The
    // search goes on in the direction of the last step, here from 3 down to 2, and the other
    // viewport keeps its profile.
    EXPECT_EQ(s_newViewportBelongsToPlayer[1], 2);
    EXPECT_EQ(s_newViewportBelongsToPlayer[0], 3);

    // The step from 2 leads to the taken profile 3 again. This time the search runs upwards, and
    // past 3 it wraps to 0, which is free.
    item.LeftRight(1);
    EXPECT_EQ(s_newViewportBelongsToPlayer[1], 3);
    // now upwards, past the taken one and round to profile 0
    item.RenderBackground();
    EXPECT_EQ(s_newViewportBelongsToPlayer[1], 0);

    // The label counts from one: viewport 1 is shown as 2 and profile 0 as 1, followed by the name
    // of that profile.
    EXPECT_EQ(std::string(tString(item.Label()).c_str()),
              Text(tOutput("$viewport_belongs_text", 2, 1, ePlayer::PlayerConfig(0)->Name())));
}

TEST_F(ViewportMenuTest, TheLayoutItemClampsThePendingLayoutWhenDrawn)
{
    uMenu menu("m", false);
    VelmoRande_viewport_menuitem item(&menu, tOutput("$viewport_menu_title"), tOutput("$viewport_menu_help"),
                                      rViewportConfiguration::next_conf_num);
    // Changed after the item was built, so the item has to look at the variable itself when it is
    // drawn. The clamp is written back to it: 9 becomes 5 and -3 becomes 0, whether Render or
    // RenderBackground is called.
    rViewportConfiguration::next_conf_num = 9;
    item.Render(0, 0);
    EXPECT_EQ(rViewportConfiguration::next_conf_num, 5);
    rViewportConfiguration::next_conf_num = -3;
    item.RenderBackground();
    EXPECT_EQ(rViewportConfiguration::next_conf_num, 0);
    EXPECT_FLOAT_EQ(item.SpaceRight(), 1.0f);
}

TEST_F(ViewportMenuTest, TheAssignmentMenuHasOneItemPerViewportOfThePendingLayout)
{
    // The count is the viewports of the layout plus the exit item: layout 0 has one viewport and
    // gives 2, layout 3 has three and gives 4. Numbers out of range count as the nearest layout,
    // so 9 gives the 5 items of layout 5, and -1 gives the 2 of layout 0.
    struct
    {
        int conf;
        size_t items; // the exit item included
    } const cases[] = {{0, 2}, {1, 3}, {3, 4}, {5, 5}, {9, 5}, {-1, 2}};
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.conf);
        rViewportConfiguration::next_conf_num = c.conf;
        MenuWatch watch;
        viewport_menu_x();
        ASSERT_EQ(watch.seen.size(), 1u);
        EXPECT_EQ(watch.seen[0].title, Text("$viewport_assign_text"));
        EXPECT_EQ(watch.seen[0].items.size(), c.items);
        // building the menu leaves the pending layout as it was
        EXPECT_EQ(rViewportConfiguration::next_conf_num, c.conf);
    }
}

TEST_F(ViewportMenuTest, ThePlayerMenuOffersTheAssignmentTheLayoutAndEachProfile)
{
    MenuWatch watch;
    sg_PlayerMenu();
    ASSERT_EQ(watch.seen.size(), 1u);
    SeenMenu const &m = watch.seen[0];
    EXPECT_EQ(m.title, Text("$player_mainmenu_text"));
    // The profiles are listed from the highest number to the lowest, in the order of the item
    // indices.
    std::vector<std::string> const expected = {
        Text("$menuitem_exit_text"),        Text("$viewport_assign_text"),       Text("$viewport_menu_title"),
        Text(tOutput("$player_menu_text", 4)), Text(tOutput("$player_menu_text", 3)),
        Text(tOutput("$player_menu_text", 2)), Text(tOutput("$player_menu_text", 1))};
    EXPECT_EQ(m.items, expected);
}

TEST_F(ProfileMenus, HoldsTheProfileItemsInOrderAndChangesNothing)
{
    // Profiles are indexed from zero but numbered from one in the texts, so profile 1 has the
    // title with number 2.
    ePlayer *p = ePlayer::PlayerConfig(1);
    ASSERT_NE(p, nullptr);
    tString const name = p->displayName;
    int const red = p->colorRed;
    bool const stealth = p->isStealth;
    tString const chat = p->instantChatTexts[4];

    // No callback is given, so no item is used. The comparisons at the end then show that building
    // and showing the menu writes nothing to the profile.
    MenuWatch watch;
    sg_PlayerMenu(1);
    ASSERT_EQ(watch.seen.size(), 1u);
    SeenMenu const &m = watch.seen[0];
    EXPECT_EQ(m.title, Text(tOutput("$player_menu_text", 2)));
    std::vector<std::string> const expected = {
        Text("$menuitem_exit_text"),     Text("$player_autologin_text"),    Text("$player_global_id_text"),
        Text("$player_stealth_text"),    Text("$player_spectator_text"),    Text("$player_name_team_text"),
        Text("$player_num_per_team_text"), Text("$player_blue_text"),       Text("$player_green_text"),
        Text("$player_red_text"),        Text("$player_chat_text"),         Text("$player_camera_text"),
        Text("$player_camera_input_text"), Text("$player_input_text"),      Text("$player_name_text")};
    EXPECT_EQ(m.items, expected);

    EXPECT_EQ(p->displayName, name);
    EXPECT_EQ(p->colorRed, red);
    EXPECT_EQ(p->isStealth, stealth);
    EXPECT_EQ(p->instantChatTexts[4], chat);
}

TEST_F(ProfileMenus, ChatAndCameraSubmenusHoldTheirItems)
{
    // the user opens both submenus while the profile menu is open
    MenuWatch watch([](uMenu &menu) {
        // The callback is also called for the two submenus. These do not hold the entries looked
        // up below, so it returns for every title but that of the profile menu.
        if (Text(menu.Title()) != Text(tOutput("$player_menu_text", 1)))
            return;
        menu_test::ItemTexted(menu, Text("$player_chat_text"))->Enter();
        menu_test::ItemTexted(menu, Text("$player_camera_text"))->Enter();
    });
    sg_PlayerMenu(0);
    // Looked up by title instead of position, so the check does not depend on the order in which
    // the menus were opened.
    SeenMenu const *chat = watch.Titled(Text("$player_chat_text"));
    ASSERT_NE(chat, nullptr);
    // The exit item and 25 chat texts. The texts run backwards, so index i holds number 26 - i:
    // index 1 is text 25 and index 25 is text 1.
    ASSERT_EQ(chat->items.size(), 26u);
    EXPECT_EQ(chat->items[1], Text(tOutput("$player_chat_chat", 25)));
    EXPECT_EQ(chat->items[25], Text(tOutput("$player_chat_chat", 1)));

    SeenMenu const *camera = watch.Titled(Text("$player_camera_text"));
    ASSERT_NE(camera, nullptr);
    std::vector<std::string> const expected = {
        Text("$menuitem_exit_text"),          Text("$camera_smart_glance_custom_text"),
        Text("$player_camera_autoin_text"),   Text("$player_camera_wobble_text"),
        Text("$player_camera_center_int_text"), Text("$player_camera_smartcam_text"),
        Text("$player_camera_fixed_text"),    Text("$player_camera_free_text"),
        Text("$player_camera_custom_text"),   Text("$player_camera_server_custom_text"),
        Text("$player_camera_incam_text"),    Text("$player_camera_fov_text"),
        Text("$player_camera_initial_text")};
    EXPECT_EQ(camera->items, expected);
}

TEST_F(ProfileMenus, AProfileIndexWithoutAProfileBuildsAndEntersNothing)
{
    MenuWatch watch;
    // One index beyond the last profile and one below the first. Both calls must return without
    // opening a menu, so the watch stays empty.
    sg_PlayerMenu(7);
    sg_PlayerMenu(-1);
    EXPECT_TRUE(watch.seen.empty());
}
} // namespace
