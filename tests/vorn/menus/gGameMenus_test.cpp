// The client's game menus: what the main and in-game menus hold, the
// network options' port rule, the bounds of the game-settings menu, the
// text of a network error and the redirect rule of a connection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eTimer.h"
#include "gGameMenus.h"
#include "gLogo.h"
#include "gServerBrowser.h"
#include "menu_support.h"
#include "nLogin.h"
#include "nNetwork.h"
#include "nServerInfo.h"
#include "rConsole.h"
#include "rDisplay.h"
#include "rScreen.h"
#include "tVersion.h"

using menu_test::MenuWatch;
using menu_test::SeenMenu;
using menu_test::Text;

namespace
{
// Keeps the port range and the refusal reason, which several tests overwrite. Tests that change
// other globals, such as the text output or the full-screen flag, save and restore them
// themselves.
class GameMenuTest : public menu_test::MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        low_ = gServerBrowser::lowPort;
        high_ = gServerBrowser::highPort;
        deny_ = sn_DenyReason;
    }
    void TearDown() override
    {
        gServerBrowser::lowPort = low_;
        gServerBrowser::highPort = high_;
        sn_DenyReason = deny_;
    }
    int low_ = 0, high_ = 0;
    tString deny_;
};

TEST_F(GameMenuTest, TheMainMenuOutsideAGame)
{
    // The entries expected below are those of a program without a connection, so the network state
    // is checked before the menu is opened.
    ASSERT_EQ(sn_GetNetState(), nSTANDALONE);
    // The callback runs for each menu that opens. The title check limits the step to the main
    // menu, since the game menu opened by it comes through here as well and has no such entry to
    // enter.
    MenuWatch watch([](uMenu &menu) {
        if (Text(menu.Title()) == Text(tOutput("$main_menu_text", VX_VERSION)))
            menu_test::ItemTexted(menu, Text("$game_menu_text"))->Enter();
    });
    // Switched off beforehand, so that finding the logo displayed afterwards shows that the main
    // menu turned it on.
    gLogo::SetDisplayed(false);
    MainMenu(false);
    // the logo stays up in the main menu
    EXPECT_TRUE(gLogo::Displayed());
    // Menus are recorded in the order they open: the main menu first, then the game menu entered
    // from it.
    ASSERT_EQ(watch.seen.size(), 2u);
    std::vector<std::string> const mainItems = {Text("$main_menu_exit_text"), Text("$main_menu_about_text"),
                                                Text("$system_settings_menu_text"), Text("$player_mainmenu_text"),
                                                Text("$game_menu_text")};
    EXPECT_EQ(watch.seen[0].items, mainItems);
    std::vector<std::string> const gameItems = {Text("$menuitem_exit_text"), Text("$game_settings_menu_text"),
                                                Text("$game_menu_start_text"), Text("$network_menu_text")};
    EXPECT_EQ(watch.seen[1].title, Text("$game_menu_text"));
    EXPECT_EQ(watch.seen[1].items, gameItems);
    EXPECT_EQ(sg_IngameMenu, nullptr);
}

TEST_F(GameMenuTest, TheInGameMenuOfAStandaloneGame)
{
    uMenu *open = nullptr;
    bool logoWhileOpen = false;
    bool const textOut = sr_textOut;
    MenuWatch watch([&](uMenu &menu) {
        // Only the first menu that finds the pointer set stores it, together with the state of the
        // logo at that moment. The submenus opened later do not overwrite either.
        if (!open)
        {
            open = sg_IngameMenu;
            logoWhileOpen = gLogo::Displayed();
        }
        // The three title checks form a path: the in-game menu enters the system settings, these
        // enter the miscellaneous menu, and that one switches the text output. Each Enter opens
        // the next menu while the outer one is still open, which gives the three recorded menus.
        if (Text(menu.Title()) == Text("$misc_menu_text"))
            menu_test::ItemTexted(menu, Text("$misc_textout_text"))->Enter();
        if (Text(menu.Title()) == Text(tOutput("$ingame_menu_text", VX_VERSION)))
            menu_test::ItemTexted(menu, Text("$system_settings_menu_text"))->Enter();
        if (Text(menu.Title()) == Text("$system_settings_menu_text"))
            menu_test::ItemTexted(menu, Text("$misc_menu_text"))->Enter();
    });
    MainMenu(true);
    ASSERT_EQ(watch.seen.size(), 3u);
    std::vector<std::string> const mainItems = {
        Text("$ingame_menu_exit_text"), Text("$game_menu_exit_text"),    Text("$main_menu_about_text"),
        Text("$system_settings_menu_text"), Text("$team_menu_title"),    Text("$player_mainmenu_text"),
        Text("$game_menu_ingame_text")};
    EXPECT_EQ(watch.seen[0].items, mainItems);
    std::vector<std::string> const systemItems = {Text("$menuitem_exit_text"), Text("$misc_menu_text"),
                                                  Text("$sound_menu_text"), Text("$display_settings_menu")};
    EXPECT_EQ(watch.seen[1].items, systemItems);
    std::vector<std::string> const miscItems = {Text("$menuitem_exit_text"),   Text("$misc_initial_menu_title"),
                                                Text("$language_menu_title"),  Text("$misc_global_key_text"),
                                                Text("$misc_menuwrap_text"),   Text("$misc_textout_text"),
                                                Text("$misc_moviepack_text")};
    EXPECT_EQ(watch.seen[2].items, miscItems);

    // the in-game menu is known while open, and the console is back to its height after
    EXPECT_NE(open, nullptr);
    // The stored pointer is only compared with null, since the menu it points to need not exist
    // after the call. The global itself must be null again.
    EXPECT_EQ(sg_IngameMenu, nullptr);
    // the logo shows while the in-game menu is open, not after it
    EXPECT_TRUE(logoWhileOpen);
    EXPECT_FALSE(gLogo::Displayed());
    // the text-output item edits the console's switch
    EXPECT_NE(sr_textOut, textOut);
    // The menu really changed this switch, so the value from before the test is put back by hand.
    sr_textOut = textOut;
    EXPECT_EQ(rConsole::Device().Height(), 7);
}

TEST_F(GameMenuTest, LeavingTheNetworkOptionsRaisesTheHighPortToTheLowPort)
{
    // With 5000 and 4000 the range is reversed, and the high port is raised to 5000 while the low
    // one stays. An ordered range and one of a single port pass through unchanged.
    struct
    {
        int low, high, lowAfter, highAfter;
    } const cases[] = {{5000, 4000, 5000, 5000}, {4534, 4540, 4534, 4540}, {3000, 3000, 3000, 3000}};
    for (auto const &c : cases)
    {
        gServerBrowser::lowPort = c.low;
        gServerBrowser::highPort = c.high;
        // Without a callback nothing is edited in the menu, so a changed port can only come from
        // opening and leaving it.
        MenuWatch watch;
        net_options();
        ASSERT_EQ(watch.seen.size(), 1u);
        std::vector<std::string> const items = {
            Text("$menuitem_exit_text"),          Text("$network_opts_maxport_text"),
            Text("$network_opts_minport_text"),   Text("$network_opts_outrate_text"),
            Text("$network_opts_inrate_text"),    Text("$network_opts_predict_text"),
            Text("$network_opts_lagometer_text"), Text("$network_opts_axesindicator_text"),
            Text("$network_opts_pingchar_text")};
        EXPECT_EQ(watch.seen[0].items, items);
        EXPECT_EQ(gServerBrowser::lowPort, c.lowAfter);
        EXPECT_EQ(gServerBrowser::highPort, c.highAfter);
    }
}

TEST_F(GameMenuTest, TheAICountsNeverPassTheLoadedCharacters)
{
    // The settings are locals that the menu edits through the fields object, so they can be
    // checked after the call. The counts start above the limit on purpose: 20 players and 9 AIs
    // against 6 loaded characters, the last argument.
    float wzr = 0, wzd = 0, speed = 0, size = 0, stay = 0, length = 100, radius = 4;
    bool bq = false, ba = false, aiq = false, aia = false;
    int imb = 2, maxp = 4, minp = 1, maxt = 4, mint = 1, finish = 2, type = 1, iq = 50, minPlayers = 20, ais = 9;
    gGameSettingsFields fields{wzr, wzd, bq, ba, imb, maxp, minp, maxt, mint, finish, type, speed,
                               size, stay, length, radius, aiq, aia, iq, minPlayers, ais, 6};
    // Both counts are pushed further upwards and must still end at 6. The wall length starts at
    // 100 and is pushed by 100 steps, far enough to reach its upper bound of 1600.
    MenuWatch watch([](uMenu &menu) {
        menu_test::ItemTexted(menu, Text("$game_menu_ais_text"))->LeftRight(3);
        menu_test::ItemTexted(menu, Text("$game_menu_minplayers_text"))->LeftRight(1);
        menu_test::ItemTexted(menu, Text("$game_menu_wallslength_text"))->LeftRight(100);
    });
    sg_GameSettingsMenu(fields);
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].items.size(), 22u);
    EXPECT_EQ(ais, 6);
    EXPECT_EQ(minPlayers, 6);
    EXPECT_FLOAT_EQ(length, 1600);
}

TEST_F(GameMenuTest, ARefusalReasonOfTwoCharactersOrMoreFollowsTheMessage)
{
    // The cases sit on both sides of the limit: one character is still left out, two are shown.
    struct
    {
        char const *reason;
        bool shown;
    } const cases[] = {{"", false}, {"x", false}, {"no", true}, {"server full", true}};
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.reason);
        sn_DenyReason = c.reason;
        // The reason is read from the global sn_DenyReason, not passed in, so it has to be set
        // before the text is built. When shown, it follows the message after a blank line and a
        // preface, on a line of its own.
        std::string const text = Text(sg_NetworkErrorText(tOutput("$network_message_denied_inter")));
        std::string const plain = Text("$network_message_denied_inter");
        if (c.shown)
            EXPECT_EQ(text, plain + "\n\n" + Text("$network_kill_preface") + "\n" + c.reason);
        else
            EXPECT_EQ(text, plain);
    }
}

// The connection function is passed as a plain function pointer, which cannot capture a local, so
// the attempts are counted in a variable at namespace scope.
int s_attempts = 0;
// Takes the place of the real connection attempt: it ignores the server, counts the call and
// reports failure.
bool FailingCore(nServerInfoBase *)
{
    ++s_attempts;
    return false;
}

TEST_F(GameMenuTest, ARefusedAttemptSendsTheRendererAndRestoresTheTextOutput)
{
    tString const identification = renderer_identification, bigBrother = sn_bigBrotherString;
    bool const textOut = sr_textOut;
    renderer_identification = "test renderer";
    // Set to a known value so that the check after the attempt can tell whether the call left the
    // switch as it found it.
    sr_textOut = false;
    // a record without an address cannot be reached: the login is refused at once
    nServerInfoRedirect nowhere(tString(""), 4534);
    EXPECT_FALSE(ConnectToServerCore(&nowhere));
    // The renderer's identification is stored although the login was refused, so it does not
    // depend on a successful connection.
    EXPECT_EQ(sn_bigBrotherString, tString("test renderer"));
    EXPECT_FALSE(sr_textOut);
    EXPECT_EQ(sn_GetNetState(), nSTANDALONE);
    renderer_identification = identification;
    sn_bigBrotherString = bigBrother;
    sr_textOut = textOut;
}

TEST_F(GameMenuTest, AFailedAttemptFollowsNoRedirect)
{
    nServerInfoRedirect server(tString("127.0.0.1"), 4534);
    // The counter outlives a test, so it is cleared before the call. A count above 1 would mean
    // that another attempt followed the failed one.
    s_attempts = 0;
    ConnectToServer(&server, &FailingCore);
    EXPECT_EQ(s_attempts, 1);
    EXPECT_EQ(sn_GetNetState(), nSTANDALONE);
}
} // namespace

namespace
{
// Does nothing. The test needs only a non-null idle function, so that it can see the pointer
// cleared on leaving the game.
void Idle() {}

TEST_F(GameMenuTest, LeavingTheGameFromTheInGameMenuClosesItAndDisconnects)
{
    // Cleared first, so that a true value afterwards comes from the menu entry. It is cleared
    // again at the end because the flag is global and would reach later tests.
    sg_RequestedDisconnection = false;
    uMenu::idle = &Idle;
    bool closed = false;
    MenuWatch watch([&](uMenu &menu) {
        menu_test::ItemTexted(menu, Text("$game_menu_exit_text"))->Enter();
        // Read inside the callback, directly after the entry was used and while the menu still
        // exists. The result is copied out because the menu must not be touched after MainMenu
        // returns.
        closed = menu.Exited();
    });
    MainMenu(true);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(sg_RequestedDisconnection);
    EXPECT_EQ(uMenu::idle, nullptr);
    EXPECT_EQ(sn_GetNetState(), nSTANDALONE);
    sg_RequestedDisconnection = false;
}

TEST_F(GameMenuTest, LosingTheFocusPausesAStandaloneGameUnlessFullScreen)
{
    bool const fullscreen = currentScreensetting.fullscreen;
    currentScreensetting.fullscreen = false;
    Activate(false);
    // The mask picks out the one pause source that belongs to the focus, so a pause for another
    // reason does not affect the check.
    EXPECT_NE(se_PauseSources() & eTIMER_PAUSE_INACTIVE, 0);
    Activate(true);
    EXPECT_EQ(se_PauseSources() & eTIMER_PAUSE_INACTIVE, 0);

    // a full-screen window loses the focus only to its own mode changes
    currentScreensetting.fullscreen = true;
    // The inactive bit is clear at this point, as checked above. Finding it clear again shows that
    // losing the focus set nothing in full screen.
    Activate(false);
    EXPECT_EQ(se_PauseSources() & eTIMER_PAUSE_INACTIVE, 0);
    currentScreensetting.fullscreen = fullscreen;
}

TEST_F(GameMenuTest, TheVersionInformationNamesTheDisplay)
{
    tString const vendor = gl_vendor, renderer = gl_renderer, version = gl_version;
    gl_vendor = "Vendor-X";
    gl_renderer = "Renderer-Y";
    gl_version = "Version-Z";
    std::string const text = Text(sg_VersionInfoText());
    // The real strings go back as soon as the text is built, before the first ASSERT, which could
    // leave the test early.
    gl_vendor = vendor;
    gl_renderer = renderer;
    gl_version = version;
    // Label and value are searched as one string, so a value printed behind the wrong label is not
    // found.
    size_t const v = text.find(Text("$version_info_gl_vendor") + "Vendor-X");
    size_t const r = text.find(Text("$version_info_gl_renderer") + "Renderer-Y");
    size_t const g = text.find(Text("$version_info_gl_version") + "Version-Z");
    // A text that is not found gives npos, the largest size_t. Without these checks a missing
    // later entry would still satisfy the order comparisons below.
    ASSERT_NE(v, std::string::npos) << text;
    ASSERT_NE(r, std::string::npos) << text;
    ASSERT_NE(g, std::string::npos) << text;
    EXPECT_LT(v, r);
    EXPECT_LT(r, g);
}
} // namespace
