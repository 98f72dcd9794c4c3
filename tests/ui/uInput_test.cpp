// Input actions (ids fixed whatever the link order), local profiles, key
// bindings with the "KEYBOARD" setting, and action tooltips.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "rConsole.h"
#include "render/periphery_support.h"
#include "uInput.h"
#include "uMenu.h"

using periphery_test::CaptureConsole;
using periphery_test::RunLines;

namespace
{
// The players module lies above this folder. Its part is played here by four
// profiles that handle nothing and 25 instant-chat actions, registered as the
// real ones are: before any global object is built. The tests through the
// real players module are in tests/engine/people.
class StandInProfile : public uPlayerPrototype
{
public:
    bool Act(uAction *, float) override { return false; }
    char const *Name() const override { return "stand-in"; }
};

StandInProfile *s_profiles;
uActionPlayer *s_instantChat[25];

void CreateStandInPlayers()
{
    s_profiles = new StandInProfile[uPlayerPrototype::MAX_PLAYERS];
    for (int n = 25; n >= 1; --n)
    {
        std::string name = "INSTANT_CHAT_" + std::to_string(n);
        s_instantChat[n - 1] = new uActionPlayer(name.c_str(), 100);
    }
}

// no profile steers anything, and this is no network game
bool VetoEverything(int)
{
    return true;
}

struct StandInPlayers
{
    StandInPlayers()
    {
        su_createLocalPlayers.Register(&CreateStandInPlayers);
        su_cycleTooltipVeto.Register(&VetoEverything);
        su_chatTooltipVeto.Register(&VetoEverything);
    }
} s_standInPlayers tHOOK_EARLY;

// Created by this file's static initialisation, which may run before or
// after the module's own: it must never take one of the fixed ids.
uActionPlayer s_linkOrderAction("TEST_LINK_ORDER_ACTION");

// A global action of the test's own with a counting handler.
uActionGlobal s_testGlobal("TEST_GLOBAL_ACTION");
int s_handled = 0;
float s_lastValue = 0;
bool CountingHandler(float value)
{
    ++s_handled;
    s_lastValue = value;
    return true;
}
uActionGlobalFunc s_testGlobalFunc(&s_testGlobal, &CountingHandler);

enum Kind
{
    Player,
    Camera,
    Global
};

Kind KindOf(uAction *a)
{
    if (dynamic_cast<uActionPlayer *>(a))
        return Player;
    if (dynamic_cast<uActionCamera *>(a))
        return Camera;
    return Global;
}

std::string KeyboardValue()
{
    std::ostringstream s;
    tConfItemBase::FindConfigItem(tString("KEYBOARD"))->WriteVal(s);
    return s.str();
}

class KeyTable : public ::testing::Test
{
protected:
    void SetUp() override { su_ClearKeymap(); }
    void TearDown() override { su_ClearKeymap(); }
};

TEST(Actions, FixedIdsKindsPrioritiesAndTooltips)
{
    struct Row
    {
        int id;
        char const *name;
        Kind kind;
        int priority;
        int type;
        bool tooltip;
    } const rows[] = {
        {0, "CYCLE_BRAKE", Player, -9, 0, true},      {1, "CYCLE_BRAKE_TOGGLE", Player, -9, 0, false},
        {2, "CONSOLE_INPUT", Global, 0, 0, false},    {3, "SCREENSHOT", Global, 0, 0, false},
        {4, "TOGGLE_FULLSCREEN", Global, 0, 0, false}, {5, "CYCLE_TURN_RIGHT", Player, -10, 0, true},
        {6, "CYCLE_TURN_LEFT", Player, -10, 0, true}, {7, "MOVE_BACK", Camera, -10, 1, false},
        {8, "MOVE_FORWARD", Camera, -20, 1, false},   {9, "MOVE_DOWN", Camera, -30, 1, false},
        {10, "MOVE_UP", Camera, -40, 1, false},       {11, "MOVE_RIGHT", Camera, -50, 1, false},
        {12, "MOVE_LEFT", Camera, -60, 1, false},     {13, "ZOOM_OUT", Camera, -70, 1, false},
        {14, "ZOOM_IN", Camera, -80, 1, false},       {15, "GLANCE_BACK", Camera, -90, 0, true},
        {16, "GLANCE_RIGHT", Camera, -100, 0, true},  {17, "GLANCE_LEFT", Camera, -110, 0, true},
        {18, "BANK_DOWN", Camera, -120, 1, false},    {19, "BANK_UP", Camera, -130, 1, false},
        {20, "LOOK_RIGHT", Camera, -140, 1, false},   {21, "LOOK_LEFT", Camera, -150, 1, false},
        {22, "SWITCH_VIEW", Camera, -160, 0, true},   {23, "TOGGLE_SPECTATOR", Player, -7, 0, true},
        {24, "CHAT", Player, -8, 0, true},            {25, "SCORE", Global, 0, 0, false},
        {26, "MESS_UP", Global, 1, 0, false},         {27, "MESS_DOWN", Global, 2, 0, false},
        {28, "MESS_END", Global, 3, 0, false},
    };
    for (Row const &r : rows)
    {
        uAction *a = uAction::Find(r.name);
        ASSERT_NE(a, nullptr) << r.name;
        EXPECT_EQ(a->ID(), r.id) << r.name;
        EXPECT_EQ(a->TableIndex(), r.id) << r.name;
        EXPECT_EQ(su_allActions[r.id], a) << r.name;
        EXPECT_EQ(KindOf(a), r.kind) << r.name;
        EXPECT_EQ(a->Priority(), r.priority) << r.name;
        EXPECT_EQ(a->Type(), r.type) << r.name;
        EXPECT_EQ(a->Tooltip() != nullptr, r.tooltip) << r.name;
        if (r.tooltip)
        {
            EXPECT_EQ(std::string(a->Tooltip()->GetName().c_str()), std::string(r.name) + "_TOOLTIP");
        }
    }

    // the instant-chat actions count down from 25 at id 29 to 1 at id 53
    for (int n = 25; n >= 1; --n)
    {
        std::string name = "INSTANT_CHAT_" + std::to_string(n);
        uAction *a = uAction::Find(name.c_str());
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->ID(), 29 + 25 - n) << name;
        EXPECT_EQ(KindOf(a), Player) << name;
        EXPECT_EQ(a->Priority(), 100) << name;
        EXPECT_EQ(a, s_instantChat[n - 1]);
    }

    // anything else, whenever it was created, comes after them
    EXPECT_GE(s_linkOrderAction.ID(), 54);
    EXPECT_GE(s_testGlobal.ID(), 54);
}

TEST(Actions, LookupByNameAndByControlMessageId)
{
    EXPECT_EQ(uAction::Find("cycle_brake"), nullptr);
    EXPECT_EQ(uAction::Find("NO_SUCH_ACTION"), nullptr);

    struct Case
    {
        int id;
        char const *found; // null: the id is ignored
    } const cases[] = {
        {0, "CYCLE_BRAKE"}, {6, "CYCLE_TURN_LEFT"}, {24, "CHAT"}, {53, "INSTANT_CHAT_1"},
        {7, nullptr},       {26, nullptr},          {2, nullptr}, {-1, nullptr},
        {10000, nullptr},
    };
    for (Case const &c : cases)
    {
        uActionPlayer *a = uActionPlayer::Find(c.id);
        if (!c.found)
        {
            EXPECT_EQ(a, nullptr) << c.id;
        }
        else
        {
            ASSERT_NE(a, nullptr) << c.id;
            EXPECT_STREQ(a->InternalName().c_str(), c.found);
        }
    }
    // ids above the fixed ones: only player actions are found
    EXPECT_EQ(uActionPlayer::Find(s_linkOrderAction.ID()), &s_linkOrderAction);
    EXPECT_EQ(uActionPlayer::Find(s_testGlobal.ID()), nullptr);
    EXPECT_TRUE(*uActionPlayer::Find(0) == su_StandardActions().cycleBrake);
}

TEST(Actions, GlobalHandlers)
{
    rConsole &device = rConsole::Device();
    int top = device.TopLine();
    // the console handlers answer handled even when they do nothing
    EXPECT_TRUE(GlobalAct(&su_StandardActions().messUp, 0));
    EXPECT_TRUE(uActionGlobalFunc::GlobalAct(&su_StandardActions().messEnd, 0));
    EXPECT_EQ(device.TopLine(), top);
    // no handler: not handled ("SCORE" has the show-scores toggle)
    EXPECT_FALSE(GlobalAct(&su_StandardActions().chat, 1));
    EXPECT_FALSE(uActionGlobal::IsBreakingGlobalBind(5));
    EXPECT_FALSE(uActionGlobalFunc::IsBreakingGlobalBind(&su_StandardActions().messUp));
}

TEST(Profiles, FourNumberedProfiles)
{
    EXPECT_EQ(uPlayerPrototype::Num(), 4);
    for (int i = 0; i < 4; ++i)
    {
        uPlayerPrototype *p = uPlayerPrototype::PlayerConfig(i);
        ASSERT_EQ(p, &s_profiles[i]) << i;
        EXPECT_EQ(p->Number(), i);
    }
    EXPECT_EQ(uPlayerPrototype::PlayerConfig(4), nullptr);
    EXPECT_EQ(uPlayerPrototype::PlayerConfig(-1), nullptr);
}

// Without the players module's vetoes a hint is a wiring fault: reported as
// an internal error and not shown.
TEST_F(KeyTable, TooltipWithoutVetoIsAnInternalError)
{
    periphery_test::UseTestLanguage();
    CaptureConsole console;
    uActionTooltip *brake = su_StandardActions().cycleBrake.Tooltip();
    uActionTooltip *chat = su_StandardActions().chat.Tooltip();
    RunLines("KEYBOARD 51 PLAYER_BIND CYCLE_BRAKE 1\nKEYBOARD 52 PLAYER_BIND CHAT 1\n"
             "CYCLE_BRAKE_TOOLTIP 5 5 5 5 5\nCHAT_TOOLTIP 5 5 5 5 5\n");
    uActionTooltip::ResetRepetition();

    struct Case
    {
        tHook<bool(int)> &hook;
        uActionTooltip *tip;
    } const cases[] = {{su_cycleTooltipVeto, brake}, {su_chatTooltipVeto, chat}};
    for (Case const &c : cases)
    {
        tHook<bool(int)>::Function registered = c.hook.Register(nullptr);
        testing::internal::CaptureStderr();
        bool shown = c.tip->Help(1);
        std::string err = testing::internal::GetCapturedStderr();
        c.hook.Register(registered);
        EXPECT_FALSE(shown) << c.tip->GetName().c_str();
        EXPECT_NE(err.find("Internal error"), std::string::npos) << err;
        EXPECT_NE(err.find("tooltip veto"), std::string::npos) << err;
    }
    EXPECT_TRUE(console.Center().empty());
    RunLines("CYCLE_BRAKE_TOOLTIP 0 0 0 0 0\nCHAT_TOOLTIP 0 0 0 0 0\n");
}

TEST_F(KeyTable, EmptyTableIsMinusOne)
{
    EXPECT_EQ(KeyboardValue(), "-1");
    RunLines("KEYBOARD -1\n");
    EXPECT_EQ(KeyboardValue(), "-1");
}

TEST_F(KeyTable, BindingsShareObjectsAndRoundTripThroughUserCfg)
{
    RunLines("KEYBOARD 32\tPLAYER_BIND\tCYCLE_BRAKE\t1\nKEYBOARD 40 PLAYER_BIND CYCLE_BRAKE 1\n"
             "KEYBOARD 41\tPLAYER_BIND\tMESS_UP\t0\n");
    ASSERT_NE(static_cast<uBind *>(keymap[32]), nullptr);
    EXPECT_EQ(static_cast<uBind *>(keymap[32]), static_cast<uBind *>(keymap[40]));
    EXPECT_EQ(keymap[32]->GetRefcount(), 2);
    EXPECT_EQ(KeyboardValue(), "41\tPLAYER_BIND\tMESS_UP\t0\nKEYBOARD\t40\tPLAYER_BIND\tCYCLE_BRAKE\t1\n"
                               "KEYBOARD\t32\tPLAYER_BIND\tCYCLE_BRAKE\t1");

    std::ostringstream saved;
    tConfItemBase::SaveAll(saved);
    std::string text = saved.str();
    std::string expected = std::string(20, ' ') +
                           "KEYBOARD 41\tPLAYER_BIND\tMESS_UP\t0\nKEYBOARD\t40\tPLAYER_BIND\tCYCLE_BRAKE\t1\n"
                           "KEYBOARD\t32\tPLAYER_BIND\tCYCLE_BRAKE\t1\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;

    // reading the saved lines back restores the same table
    su_ClearKeymap();
    RunLines(expected);
    EXPECT_EQ(KeyboardValue(), "41\tPLAYER_BIND\tMESS_UP\t0\nKEYBOARD\t40\tPLAYER_BIND\tCYCLE_BRAKE\t1\n"
                               "KEYBOARD\t32\tPLAYER_BIND\tCYCLE_BRAKE\t1");
    EXPECT_EQ(static_cast<uBind *>(keymap[32]), static_cast<uBind *>(keymap[40]));
}

TEST_F(KeyTable, MalformedAndUnknownLines)
{
    RunLines("KEYBOARD 32 PLAYER_BIND CYCLE_BRAKE 1\n");
    std::string before = KeyboardValue();

    // lines that change nothing
    for (char const *line : {"KEYBOARD 32 OTHER_BIND CHAT 1\n", "KEYBOARD -5 PLAYER_BIND CHAT 1\n",
                             "KEYBOARD 1038 PLAYER_BIND CHAT 1\n", "KEYBOARD 99999999999 PLAYER_BIND CHAT 1\n",
                             "KEYBOARD x PLAYER_BIND CHAT 1\n", "KEYBOARD\n"})
    {
        RunLines(line);
        EXPECT_EQ(KeyboardValue(), before) << line;
    }

    // an action nobody registered unbinds the key
    RunLines("KEYBOARD 32 PLAYER_BIND NO_SUCH_ACTION 1\n");
    EXPECT_EQ(static_cast<uBind *>(keymap[32]), nullptr);
    EXPECT_EQ(KeyboardValue(), "-1");
}

TEST_F(KeyTable, ActivationReachesHandlersOnlyForValidPlayers)
{
    uBindPlayer *global = uBindPlayer::NewBind(&s_testGlobal, 0);
    keymap[10] = global;
    s_handled = 0;
    EXPECT_TRUE(global->Activate(1, true)); // a binding for the program is never delayed
    EXPECT_EQ(s_handled, 1);

    // player bindings: the profile does not handle; delayed ones wait
    uBindPlayer *player = uBindPlayer::NewBind(&su_StandardActions().cycleBrake, 1);
    keymap[11] = player;
    EXPECT_FALSE(player->Activate(1, false));
    EXPECT_TRUE(player->Activate(0.5f, true));
    EXPECT_EQ(player->NextValue(), 0.5f);

    // numbers without a profile are stored and written back, never acted on
    RunLines("KEYBOARD 12 PLAYER_BIND TEST_GLOBAL_ACTION 9\n");
    ASSERT_NE(static_cast<uBind *>(keymap[12]), nullptr);
    s_handled = 0;
    EXPECT_FALSE(keymap[12]->Activate(1, false));
    EXPECT_EQ(s_handled, 0);

    // releasing all keys: only pressed, bound keys are activated, with -1
    pressed[10] = true;
    su_ClearKeys();
    EXPECT_EQ(s_handled, 1);
    EXPECT_EQ(s_lastValue, -1);
    for (int k = 0; k < SDLK_NEWLAST; ++k)
        ASSERT_FALSE(pressed[k]) << k;
    su_ClearKeys();
    EXPECT_EQ(s_handled, 1);
}

TEST_F(KeyTable, TooltipSettingsAndHints)
{
    periphery_test::UseTestLanguage();
    CaptureConsole console;
    uActionTooltip *glance = su_StandardActions().glanceBack.Tooltip();
    uActionTooltip *brake = su_StandardActions().cycleBrake.Tooltip();
    ASSERT_NE(glance, nullptr);
    ASSERT_NE(brake, nullptr);

    std::ostringstream fresh;
    glance->WriteVal(fresh);
    EXPECT_EQ(fresh.str(), "0 0 0 0 0 ");
    RunLines("GLANCE_BACK_TOOLTIP 0 3 0 0 7\nCYCLE_BRAKE_TOOLTIP 5 5 5 5 5\n");
    std::ostringstream read;
    glance->WriteVal(read);
    EXPECT_EQ(read.str(), "0 3 0 0 7 ");

    RunLines("KEYBOARD 50 PLAYER_BIND GLANCE_BACK 1\nKEYBOARD 51 PLAYER_BIND CYCLE_BRAKE 1\n");
    uActionTooltip::ResetRepetition();

    // the brake hint is vetoed (no living cycle); the glance hint is shown
    // three times in a row, then the hint on getting rid of hints
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(glance->Help(1));
    EXPECT_TRUE(glance->Help(1));
    ASSERT_EQ(console.Center().size(), 4u);
    EXPECT_EQ(console.Center()[0], "input_glance_back_tooltip(<>)\n");
    EXPECT_EQ(console.Center()[2], "input_glance_back_tooltip(<>)\n");
    EXPECT_EQ(console.Center()[3], "tooltip_how_to_get_rid_of\n");

    // nobody else has a binding; out-of-range players have no counters
    EXPECT_FALSE(glance->Help(2));
    EXPECT_FALSE(glance->Help(5));
    EXPECT_FALSE(glance->Help(-1));

    // counting down, and switching a player's hints off
    EXPECT_EQ(glance->Counter(1), 3);
    glance->Count(1);
    EXPECT_EQ(glance->Counter(1), 2);
    uActionTooltip::Disable(1);
    EXPECT_EQ(glance->Counter(1), 0);
    EXPECT_EQ(brake->Counter(1), 0);
    EXPECT_EQ(brake->Counter(2), 5); // not bound for player 2: untouched
    EXPECT_EQ(glance->Counter(4), 7);
    RunLines("GLANCE_BACK_TOOLTIP 0 0 0 0 0\nCYCLE_BRAKE_TOOLTIP 0 0 0 0 0\n");
}

TEST_F(KeyTable, ConfigurationMenuSortsTheChainByPriority)
{
    su_InputConfig(0);
    su_InputConfigCamera(1);
    su_InputConfigGlobal();
    for (uAction *chain : {uActionPlayer::s_playerActions, uActionCamera::s_cameraActions,
                           uActionGlobal::s_globalActions})
    {
        int n = 0;
        for (uAction *a = chain; a && a->Next(); a = a->Next(), ++n)
            EXPECT_LE(a->Priority(), a->Next()->Priority()) << a->InternalName().c_str();
        EXPECT_GT(n, 0);
    }
    // the lookup by id still finds every player action after sorting
    EXPECT_EQ(uActionPlayer::Find(0), &su_StandardActions().cycleBrake);
    EXPECT_EQ(uActionPlayer::Find(53), s_instantChat[0]);
}
} // namespace
