// The local player profiles: start names and colours, the settings and
// actions they register, viewport look-ups, tooltip vetoes and the routing
// of player actions.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "eCamera.h"
#include "ePlayer.h"
#include "nNetwork.h"
#include "rViewport.h"
#include "render/periphery_support.h"
#include "tConfiguration.h"
#include "tRandom.h"

using periphery_test::CaptureConsole;

namespace
{
void UseProfileTestLanguage()
{
    // The echo language answers with the key and its arguments, so a console check looks for
    // player_toggle_spectator_on(Player 2) and does not depend on any translated wording.
    std::string text = EchoLanguageText("ProfileTest", {{"player_toggle_spectator_on", 1},
                                                        {"player_toggle_spectator_off", 1},
                                                        {"input_instant_chat_text", 1}});
    LoadEchoLanguage("profile_test.txt", text, "ProfileTest");
}

// Records what a profile asks of the players module.
class FakeLink : public ePlayerLink
{
public:
    bool netPlayer = true;
    // The number of the profile that is typing, or -1 while nobody is. The value matters for
    // instant chat, which treats the profile's own prompt differently from that of another
    // profile.
    int typing = -1;
    bool allowControl = false;
    bool object = false;
    bool alive = true;
    bool objectUses = true;
    float gameTime = 1;
    // Requests in the order they came. Tests compare the whole joined list, so an extra call or a
    // changed order fails as surely as a missing one.
    std::vector<std::string> calls;

    bool HasNetPlayer(int) override { return netPlayer; }
    void Say(int p, tString const &t) override { calls.push_back("say " + std::to_string(p) + " " + t.c_str()); }
    int TypingProfile() override { return typing; }
    void PlanChat(int p, tString const &t) override
    {
        calls.push_back("plan " + std::to_string(p) + " " + t.c_str());
    }
    void InsertIntoChat(tString const &t) override { calls.push_back(std::string("insert ") + t.c_str()); }
    bool AllowControlDuringChat() override { return allowControl; }
    bool HasControlledObject(int) override { return object; }
    bool ControlledObjectAlive(int) override { return alive; }
    bool ObjectAct(int p, uAction *a, float) override
    {
        // Recorded before the answer is given, so an offer shows up in the list even when
        // objectUses makes the object refuse it.
        calls.push_back("object " + std::to_string(p) + " " + a->InternalName().c_str());
        return objectUses;
    }
    float GameTime() override { return gameTime; }
    void Activity(int p) override { calls.push_back("active " + std::to_string(p)); }
    void UpdatePlayers() override { calls.push_back("update"); }
    void WantLogin(int p) override { calls.push_back("want " + std::to_string(p)); }
    void SendLoginWish(int p) override { calls.push_back("wish " + std::to_string(p)); }

    std::string Calls() const
    {
        std::string all;
        for (std::string const &c : calls)
            all += (all.empty() ? "" : "; ") + c;
        return all;
    }
};

class Profiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseProfileTestLanguage();
        ePlayer::SetLink(&link);
        sn_SetNetStateRaw(nSTANDALONE);
        // Profile 1 carries the visible name "Player 2", which is why the expected texts show 2
        // where the recorded calls show 1. The profiles outlive a single test, so the spectator
        // flag and chat texts are set back here.
        profile = ePlayer::PlayerConfig(1);
        ASSERT_NE(profile, nullptr);
        profile->isSpectating = false;
        for (tString &t : profile->instantChatTexts)
            t = "";
    }
    void TearDown() override
    {
        // The link is a member of the fixture and dies with it, so the profiles must let go of it
        // before the next test starts.
        ePlayer::SetLink(nullptr);
        sn_SetNetStateRaw(nSTANDALONE);
    }

    FakeLink link;
    ePlayer *profile = nullptr;
};

std::string Value(char const *name)
{
    tConfItemBase *item = tConfItemBase::FindConfigItem(tString(name));
    // An unknown name yields a text that no setting is expected to have, so the comparison fails
    // with a readable message and a null item is never used.
    if (!item)
        return "<missing>";
    std::ostringstream s;
    item->WriteVal(s);
    return s.str();
}

std::string Saved()
{
    std::ostringstream s;
    tConfItemBase::SaveAll(s);
    return s.str();
}

int PaletteIndex(ePlayer const &p)
{
    // All three channels must match one row, and the row number is returned. The answer -1 means
    // the colour is not one of these four, which the rotation test rejects before it calculates
    // with the result.
    int const palette[4][3] = {{15, 3, 3}, {3, 15, 3}, {3, 3, 15}, {15, 15, 3}};
    for (int i = 0; i < 4; ++i)
        if (p.colorRed == palette[i][0] && p.colorGreen == palette[i][1] && p.colorBlue == palette[i][2])
            return i;
    return -1;
}
} // namespace

TEST(ProfileNames, UserNameOnlyForTheFirstProfile)
{
    // Only number 0 takes the user name, and only if it is not empty. Every other row falls back
    // to "Player " and the number plus one, so 3 gives "Player 4" even for alice.
    struct Case
    {
        int n;
        char const *user;
        char const *name;
    } const cases[] = {
        {0, "", "Player 1"},        {0, "alice", "alice"},     {1, "alice", "Player 2"},
        {3, "alice", "Player 4"},   {2, "", "Player 3"},
    };
    for (Case const &c : cases)
        EXPECT_STREQ(ePlayer::StartName(c.n, tString(c.user)).c_str(), c.name) << c.n << " " << c.user;

    // the live profiles follow the same rule with the process's user name
    EXPECT_STREQ(ePlayer::PlayerConfig(0)->Name(), ePlayer::StartName(0, se_UserName()).c_str());
    EXPECT_STREQ(ePlayer::PlayerConfig(3)->Name(), "Player 4");
}

TEST(ProfileNames, UserNameSeedingLeavesTheReproducibleSourceAlone)
{
    // Both generators start from the same seeds. In each round a draws before the user name
    // look-up and b after it, so b has always seen one look-up more at the same draw. The lists
    // stay equal only if the look-up leaves the generators alone.
    tReproducibleRandomizer a(7, 11), b(7, 11);
    std::vector<unsigned> first, second;
    for (int i = 0; i < 3; ++i)
    {
        first.push_back(a.GetRawRand());
        se_UserName();
        second.push_back(b.GetRawRand());
    }
    EXPECT_EQ(first, second);
}

TEST_F(Profiles, StartColoursAreARotationOfThePaletteAndSurviveARebuild)
{
    // The offset is read from profile 0 because it is not fixed. With a start of 2 the four
    // profiles must show the rows 2, 3, 0 and 1.
    int start = PaletteIndex(*ePlayer::PlayerConfig(0));
    ASSERT_GE(start, 0);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(PaletteIndex(*ePlayer::PlayerConfig(n)), (start + n) % 4) << n;

    // a new set in the same run keeps the offset and numbers itself 0 to 3
    ePlayer::Exit();
    // Exit has to remove more than the array: the look-ups answer null, and the actions and
    // settings which the profiles registered are gone by name, leaving the names free for the next
    // Init.
    EXPECT_EQ(se_Players, nullptr);
    EXPECT_EQ(ePlayer::PlayerConfig(0), nullptr);
    EXPECT_EQ(se_InstantChatAction(1), nullptr);
    EXPECT_EQ(uAction::Find("INSTANT_CHAT_1"), nullptr);
    EXPECT_EQ(tConfItemBase::FindConfigItem(tString("VIEWPORT_TO_PLAYER_1")), nullptr);

    ePlayer::Init();
    ASSERT_NE(se_Players, nullptr);
    for (int n = 0; n < 4; ++n)
    {
        ASSERT_EQ(ePlayer::PlayerConfig(n), &se_Players[n]);
        EXPECT_EQ(PaletteIndex(se_Players[n]), (start + n) % 4) << n;
    }
    EXPECT_NE(uAction::Find("INSTANT_CHAT_25"), nullptr);
    EXPECT_EQ(Value("VIEWPORT_TO_PLAYER_4"), "3");
    // a second Init changes nothing
    ePlayer *players = se_Players;
    // The array's address is compared, so a repeated Init may not replace the set that others
    // already point to.
    ePlayer::Init();
    EXPECT_EQ(se_Players, players);
    // The pointer from SetUp belongs to the set that Exit took down, so it is fetched again from
    // the new one.
    profile = ePlayer::PlayerConfig(1);
}

TEST_F(Profiles, ViewportSettingsAreSavedAndTheCameraSettingsAreNot)
{
    // Setting names count from 1 and their values from 0, so VIEWPORT_TO_PLAYER_3 holds 2. These
    // are start values, so a test that changes the table has to put it back.
    for (int k = 1; k <= 4; ++k)
    {
        std::string name = "VIEWPORT_TO_PLAYER_" + std::to_string(k);
        EXPECT_EQ(Value(name.c_str()), std::to_string(k - 1));
    }
    std::string saved = Saved();
    // The line break belongs to the search text: it pins the whole value, so that a saved 20 would
    // not pass for 2.
    EXPECT_NE(saved.find("VIEWPORT_TO_PLAYER_3 2\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("CAMERA_"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("INSTANT_CHAT_"), std::string::npos) << saved;
}

TEST_F(Profiles, ViewportLookUpSearchesTheCurrentLayoutLastFirst)
{
    // The assignment table and the layout number are shared by the whole process. Both are kept
    // here and restored at the end, otherwise later tests would see the assignments made below.
    int const saved[4] = {s_newViewportBelongsToPlayer[0], s_newViewportBelongsToPlayer[1],
                          s_newViewportBelongsToPlayer[2], s_newViewportBelongsToPlayer[3]};
    int const savedConf = rViewportConfiguration::next_conf_num;

    // one full-screen viewport shows profile 0
    rViewportConfiguration::next_conf_num = 0;
    // Setting next_conf_num only asks for a layout. The look-ups work on the current one, which
    // changes in this call.
    rViewport::Update(4);
    EXPECT_EQ(ePlayer::PlayerViewport(0), rViewportConfiguration::CurrentViewport(0));
    EXPECT_EQ(ePlayer::PlayerViewport(1), nullptr);
    EXPECT_TRUE(ePlayer::PlayerIsInGame(0));
    EXPECT_FALSE(ePlayer::PlayerIsInGame(1));
    // Numbers outside the four profiles are answered with null, both above and below the range.
    EXPECT_EQ(ePlayer::PlayerViewport(7), nullptr);
    EXPECT_EQ(ePlayer::PlayerViewport(-1), nullptr);

    // the settings edit the pending table; the layout update makes it current
    periphery_test::RunLines("VIEWPORT_TO_PLAYER_2 1\nVIEWPORT_TO_PLAYER_4 1\n");
    // Both the new layout and the new assignments are still pending at this point, so profile 1
    // must stay without a viewport until the update that follows.
    rViewportConfiguration::next_conf_num = 5;
    EXPECT_EQ(ePlayer::PlayerViewport(1), nullptr);
    rViewport::Update(4);
    // the update gives the fourth viewport, which asked for profile 1 as
    // well, the next free profile
    EXPECT_EQ(ePlayer::PlayerViewport(1), rViewportConfiguration::CurrentViewport(1));
    EXPECT_EQ(ePlayer::PlayerViewport(3), rViewportConfiguration::CurrentViewport(3));
    EXPECT_EQ(rViewportConfiguration::CurrentViewport(4), nullptr);

    // an index beyond the layouts counts as the last one
    rViewportConfiguration::next_conf_num = 99;
    rViewport::Update(4);
    EXPECT_EQ(rViewportConfiguration::CurrentViewportConfiguration()->num_viewports(), 4);

    for (int i = 0; i < 4; ++i)
        s_newViewportBelongsToPlayer[i] = saved[i];
    rViewportConfiguration::next_conf_num = savedConf;
    // Restoring the variables is not enough, because the layout chosen through 99 stays current
    // until this update.
    rViewport::Update(4);
}

TEST(ViewportShape, VerticalFieldOfView)
{
    // On the 800 by 600 screen set below, the second viewport is 800 by 150 pixels. That is wider
    // than 5:3, so it exercises the limit, while the full one at 4:3 stays under it.
    rViewport full(0, 0, 1, 1), wide(0, 0, 1, .25f);
    int const w = sr_screenWidth, h = sr_screenHeight;
    // without a screen the viewport counts as square
    EXPECT_NEAR(full.UpDownFOV(90), 90, 1e-4);
    sr_screenWidth = 800;
    sr_screenHeight = 600;
    EXPECT_NEAR(full.UpDownFOV(90), 73.7398, 1e-3); // atan(0.75) * 2
    // wider than 5:3 counts as 5:3
    EXPECT_NEAR(wide.UpDownFOV(90), 61.9275, 1e-3); // atan(0.6) * 2
    sr_screenWidth = w;
    sr_screenHeight = h;
}

TEST_F(Profiles, TooltipVetoNeedsALivingSteeredObject)
{
    // Profiles are numbered from 1 here, so 0 and 5 lie outside and are vetoed although all else
    // is in order. The next three rows each take away one condition, and only the last, with
    // everything present, lets the tooltip through.
    struct Case
    {
        int p;
        bool netPlayer, object, alive, veto;
    } const cases[] = {
        {0, true, true, true, true},   {5, true, true, true, true},    {2, false, true, true, true},
        {2, true, false, true, true},  {2, true, true, false, true},   {2, true, true, true, false},
    };
    for (Case const &c : cases)
    {
        link.netPlayer = c.netPlayer;
        link.object = c.object;
        link.alive = c.alive;
        EXPECT_EQ(ePlayer::VetoActiveTooltip(c.p), c.veto) << c.p << c.netPlayer << c.object << c.alive;
    }
    // The link still holds the values of the last row, which allow a tooltip, so the net state
    // alone makes the difference between these two answers.
    sn_SetNetStateRaw(nSERVER);
    EXPECT_FALSE(se_ChatTooltipVeto(1));
    sn_SetNetStateRaw(nSTANDALONE);
    EXPECT_TRUE(se_ChatTooltipVeto(1));
}

TEST_F(Profiles, ToggleSpectator)
{
    uAction *toggle = &su_StandardActions().toggleSpectator;
    CaptureConsole console;
    EXPECT_TRUE(profile->Act(toggle, 1));
    EXPECT_TRUE(profile->isSpectating);
    EXPECT_TRUE(console.Contains("player_toggle_spectator_on(Player 2)"));
    // Becoming a spectator asks nothing of the players module, while coming back below requests an
    // update. Neither press is noted as activity, since the toggle is handled before the ordinary
    // route.
    EXPECT_EQ(link.Calls(), "");

    EXPECT_TRUE(profile->Act(toggle, 1));
    EXPECT_FALSE(profile->isSpectating);
    EXPECT_TRUE(console.Contains("player_toggle_spectator_off(Player 2)"));
    EXPECT_EQ(link.Calls(), "update");

    // a release is an ordinary action: no object, not used
    link.calls.clear();
    EXPECT_FALSE(profile->Act(toggle, 0));
    EXPECT_FALSE(profile->isSpectating);
    EXPECT_EQ(link.Calls(), "active 1");
}

TEST_F(Profiles, ChatPlansThePromptUnlessSomeoneTypes)
{
    uAction *chat = &su_StandardActions().chat;
    EXPECT_TRUE(profile->Act(chat, 1));
    EXPECT_EQ(link.Calls(), "plan 1 ");
    link.calls.clear();
    // The release is swallowed too: it counts as used but asks for nothing. The spectator toggle
    // differs here, as its release goes the ordinary way.
    EXPECT_TRUE(profile->Act(chat, 0));
    EXPECT_EQ(link.Calls(), "");

    // someone typing: an ordinary action, refused while control is off
    link.typing = 3;
    // With control during chat off, the ordinary route stops early, so not even the activity is
    // noted.
    EXPECT_FALSE(profile->Act(chat, 1));
    EXPECT_EQ(link.Calls(), "");
}

TEST_F(Profiles, InstantChat)
{
    // Text goes into the prompt only if this very profile, number 1, is typing; with 0 typing it
    // is said directly. A trailing backslash is cut off and leaves the text open for editing, so
    // "open\" is planned as "open". A lone backslash and an empty text are said as they are.
    struct Case
    {
        char const *text;
        int typing;
        bool netPlayer;
        bool used;
        char const *calls;
    } const cases[] = {
        {"hello", -1, true, true, "say 1 hello"},
        {"hello", 1, true, true, "insert hello"},
        {"hello", 0, true, true, "say 1 hello"},
        {"open\\", -1, true, true, "plan 1 open"},
        {"open\\", 1, true, true, "insert open"},
        {"\\", -1, true, true, "say 1 \\"},
        {"", -1, true, true, "say 1 "},
        // without a network player the action is an ordinary one
        {"hello", -1, false, false, ""},
    };
    // Action names count from 1 and the texts from 0, so action 4 reads instantChatTexts[3].
    uAction *action = se_InstantChatAction(4);
    ASSERT_NE(action, nullptr);
    for (Case const &c : cases)
    {
        link.calls.clear();
        link.typing = c.typing;
        link.netPlayer = c.netPlayer;
        link.allowControl = true;
        profile->instantChatTexts[3] = c.text;
        EXPECT_EQ(profile->Act(action, 1), c.used) << c.text << " " << c.typing;
        EXPECT_EQ(link.Calls(), c.calls) << c.text << " " << c.typing;
        // The backslash may only be cut from a copy. If the stored text lost it, the next press
        // would send at once what should stay open.
        EXPECT_STREQ(profile->instantChatTexts[3].c_str(), c.text);
    }

    // a release says nothing
    link.calls.clear();
    link.typing = -1;
    link.netPlayer = true;
    EXPECT_FALSE(profile->Act(action, 0));
    EXPECT_EQ(link.Calls(), "active 1");
}

TEST_F(Profiles, OrdinaryActionsGoToTheSteeredObject)
{
    uAction *brake = &su_StandardActions().cycleBrake;
    // The object is asked first and the activity noted afterwards. A game time of 0 still lets the
    // action through, -1 does not. Activity is noted even for an unused action, but not while
    // someone types, as the last row shows with control allowed.
    struct Case
    {
        int typing;
        bool allow, object;
        float gameTime;
        bool used;
        char const *calls;
    } const cases[] = {
        {-1, false, true, 1, true, "object 1 CYCLE_BRAKE; active 1"},
        {-1, false, true, 0, true, "object 1 CYCLE_BRAKE; active 1"},
        {-1, false, true, -1, false, "active 1"},
        {-1, false, false, 1, false, "active 1"},
        {2, false, true, 1, false, ""},
        {2, true, true, 1, true, "object 1 CYCLE_BRAKE"},
    };
    for (Case const &c : cases)
    {
        link.calls.clear();
        link.typing = c.typing;
        link.allowControl = c.allow;
        link.object = c.object;
        link.gameTime = c.gameTime;
        EXPECT_EQ(profile->Act(brake, 1), c.used) << c.typing << c.allow << c.object << c.gameTime;
        EXPECT_EQ(link.Calls(), c.calls) << c.typing << c.allow << c.object << c.gameTime;
    }
}

TEST_F(Profiles, TheCameraIsOfferedAnActionFirst)
{
    eCameraGrid grid;
    eCamera camera(&grid, nullptr, nullptr, profile, CAMERA_FREE);
    camera.SetFOV(100);
    profile->camera = &camera;
    // An object stands ready to take the action, so its absence from the calls proves that the
    // camera used the zoom and ended the search.
    link.object = true;

    EXPECT_TRUE(profile->Act(&su_StandardActions().zoomIn, 1));
    EXPECT_LT(camera.FOV(), 100);
    EXPECT_EQ(link.Calls(), "active 1");

    // the camera never takes the turns: the object still gets them
    link.calls.clear();
    EXPECT_TRUE(profile->Act(&su_StandardActions().cycleTurnLeft, 1));
    EXPECT_EQ(link.Calls(), "object 1 CYCLE_TURN_LEFT; active 1");
    // The camera is a local variable, while the profile lives on, so the pointer must be cleared
    // before the test ends.
    profile->camera = nullptr;
}

TEST_F(Profiles, LoginWishesOnlyOnAClient)
{
    ePlayer::SendAuthNames();
    ePlayer::LogIn();
    EXPECT_EQ(link.Calls(), "");

    sn_SetNetStateRaw(nCLIENT);
    ePlayer::SendAuthNames();
    // The profiles are walked from the last to the first. LogIn below keeps that order and
    // registers the want of each profile before sending its wish.
    EXPECT_EQ(link.Calls(), "wish 3; wish 2; wish 1; wish 0");
    link.calls.clear();
    // LogIn passes over profiles without a network player, so even on a client it makes no request
    // here.
    link.netPlayer = false;
    ePlayer::LogIn();
    EXPECT_EQ(link.Calls(), "");
    link.netPlayer = true;
    ePlayer::LogIn();
    EXPECT_EQ(link.Calls(), "want 3; wish 3; want 2; wish 2; want 1; wish 1; want 0; wish 0");
}

TEST_F(Profiles, ColouredNameAndOwnedSettings)
{
    ePlayer &p = *profile;
    int const r = p.colorRed, g = p.colorGreen, b = p.colorBlue;
    p.colorRed = 15;
    p.colorGreen = 0;
    p.colorBlue = 0;
    tColoredString s("x");
    s << p;
    // The string starts with an "x" to show that the profile is appended. Channel value 15 becomes
    // ff and 0 becomes 00, which gives the code 0xff0000 before the name.
    EXPECT_STREQ(s.c_str(), "x0xff0000Player 2");

    // The start colours have to come back, since the rotation test reads them from the same
    // profile.
    p.colorRed = r;
    p.colorGreen = g;
    p.colorBlue = b;

    // the profile owns and deletes the items stored with it
    static int valueA = 1, valueB = 2;
    // The return value is the position of the item in the profile's list, so the first gives 0 and
    // the second 1. This relies on the list being empty beforehand.
    EXPECT_EQ(p.StoreConfitem(new tSettingItem<int>("PROFILE_TEST_A", valueA)), 0);
    EXPECT_EQ(p.StoreConfitem(new tSettingItem<int>("PROFILE_TEST_B", valueB)), 1);
    EXPECT_NE(tConfItemBase::FindConfigItem(tString("PROFILE_TEST_B")), nullptr);
    // The items must leave the global look-up as well as the profile's list, since a name that
    // stayed behind would lead to a deleted item.
    p.DeleteConfitems();
    EXPECT_EQ(p.ConfitemCount(), 0);
    EXPECT_EQ(tConfItemBase::FindConfigItem(tString("PROFILE_TEST_A")), nullptr);
    EXPECT_EQ(tConfItemBase::FindConfigItem(tString("PROFILE_TEST_B")), nullptr);
}
