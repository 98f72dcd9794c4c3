// The input layer below asks the players module through hooks that the
// module registers at start-up; these tests go through the real wiring (the
// input layer's own tests use stand-ins).

#include <gtest/gtest.h>

#include <string>

#include "ePlayer.h"
#include "render/periphery_support.h"
#include "uInput.h"

using periphery_test::CaptureConsole;
using periphery_test::RunLines;

namespace
{
// Created by this file's static initialisation, possibly before the players
// module's own global objects: the profiles' actions still come first.
uActionPlayer s_early("TEST_EARLY_PLAYER_ACTION");

TEST(PlayerInputHooks, TheTableMakesTheProfilesRightAfterTheStandardActions)
{
    ASSERT_TRUE(su_createLocalPlayers.Registered());
    EXPECT_EQ(uPlayerPrototype::Num(), 4);
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_NE(ePlayer::PlayerConfig(i), nullptr) << i;
        EXPECT_EQ(uPlayerPrototype::PlayerConfig(i), ePlayer::PlayerConfig(i)) << i;
    }
    for (int n = 25; n >= 1; --n)
    {
        ASSERT_NE(se_InstantChatAction(n), nullptr) << n;
        EXPECT_EQ(se_InstantChatAction(n)->ID(), 29 + 25 - n) << n;
        EXPECT_EQ(uActionPlayer::Find(29 + 25 - n), se_InstantChatAction(n)) << n;
    }
    EXPECT_GE(s_early.ID(), 54);
}

// The hints of the cycle and chat actions are vetoed by the profiles: no
// profile steers a living object here, and chat hints are for network games.
TEST(PlayerInputHooks, TooltipsAskTheProfiles)
{
    periphery_test::UseTestLanguage();
    CaptureConsole console;
    RunLines("KEYBOARD 51 PLAYER_BIND CYCLE_BRAKE 1\nKEYBOARD 52 PLAYER_BIND CHAT 1\n"
             "KEYBOARD 53 PLAYER_BIND GLANCE_BACK 1\n"
             "CYCLE_BRAKE_TOOLTIP 9 9 9 9 9\nCHAT_TOOLTIP 9 9 9 9 9\nGLANCE_BACK_TOOLTIP 1 1 1 1 1\n");
    uActionTooltip::ResetRepetition();

    testing::internal::CaptureStderr();
    EXPECT_TRUE(su_StandardActions().glanceBack.Tooltip()->Help(1));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Nothing is registered"), std::string::npos) << err;
    // the brake and chat hints, though wanted more, were vetoed
    ASSERT_EQ(console.Center().size(), 1u);
    EXPECT_EQ(console.Center()[0], "input_glance_back_tooltip(<>)\n");
    EXPECT_EQ(su_cycleTooltipVeto(1), ePlayer::VetoActiveTooltip(1));
    EXPECT_TRUE(su_chatTooltipVeto(1));

    su_ClearKeymap();
    RunLines("CYCLE_BRAKE_TOOLTIP 0 0 0 0 0\nCHAT_TOOLTIP 0 0 0 0 0\nGLANCE_BACK_TOOLTIP 0 0 0 0 0\n");
}
} // namespace
