#ifndef VX_TESTS_ENGINE_RIGHTS_SUPPORT_H
#define VX_TESTS_ENGINE_RIGHTS_SUPPORT_H

// Shared by the tests of access levels, the per-user configuration, logins
// and the timing detector: a language in which every message shows its
// identifier and parameters, the captured console and a clean network.

#include <string>

#include "network/nTestSupport.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tools/test_support.h"

namespace rights_test
{
// Loads the echo language (see LoadEchoLanguage) and makes it the first
// choice; level names read "L<n>".
inline void UseRightsLanguage()
{
    std::string text = EchoLanguageText("RightsTest", {
        {"access_level_play_changed", 2}, {"user_level_usage", 0},
        {"user_level_change", 2},         {"authority_level_usage", 0},
        {"authority_level_change", 2},    {"reserve_screen_name_usage", 0},
        {"reserve_screen_name_change", 2}, {"user_alias_usage", 0},
        {"alias_change", 2},              {"ban_user_usage", 0},
        {"ban_user_message", 1},          {"unban_user_usage", 0},
        {"unban_user_message", 1},        {"network_kill_banned", 2},
        {"network_kill_log", 2},          {"login_message_requested", 3},
        {"login_request_redundant", 0},   {"login_request_local", 0},
        {"login_request", 1},             {"login_request_failed", 0},
        {"login_request_failed_dup", 0},  {"login_failed_message", 1},
        {"login_message_byorder", 1},     {"login_message_special", 4},
        {"logout_message", 2},            {"logout_message_deop", 3},
        {"player_will_be_renamed", 2},    {"player_rename_rejected_admin", 2},
        {"player_rename_silenced", 0},    {"player_rename_rejected_votekick", 2},
        {"timebot_action_medium", 1},     {"timebot_action_high", 1},
        {"timebot_action_max", 1},        {"network_opts_deletepw_complete", 0},
        {"config_error_read", 1},         {"access_level_error", 3},
    });
    for (int level = 0; level <= 20; ++level)
        text += "config_accesslevel_" + std::to_string(level) + " L" + std::to_string(level) + "\n";
    text += "config_accesslevel_255 L255\n";

    LoadEchoLanguage("rights_test.txt", text, "RightsTest", EchoFallback::Bundled);
}
} // namespace rights_test

#endif
