// A map's settings may change the game but not the server's guard: who may
// do what, how it defends itself, where it listens and which files it uses.
// Each guarded setting is marked where it is declared; the whole program's
// tests link every layer, so the registry here holds every mark the server
// has.

#include <gtest/gtest.h>

#include <string>

#include "tConfiguration.h"

namespace
{
TEST(RegistryGuard, SettingsThatGuardTheServerAreMarkedAndRulesOfTheGameAreNot)
{
    struct Case
    {
        char const *name;
        bool guarded;
    };
    Case const cases[] = {
        // who may do what
        {"ACCESS_LEVEL_ADMIN", true},
        {"ACCESS_LEVEL_PLAY", true},
        {"ACCESS_LEVEL_VOTE_COMMAND", true},
        {"ACCESS_LEVEL_VOTE_COMMAND_EXECUTE", true},
        {"ACCESS_LEVEL_AUTOKICK_IMMUNITY", true},
        {"ADMIN_LIST_MIN_ACCESS_LEVEL", true},
        {"ALLOW_VOTING", true},
        {"ENABLE_CHAT", true},
        {"MIN_PLAY_TIME_TOTAL", true},
        {"INTERCEPT_COMMANDS", true},
        // how votes are decided: a bias of -100 let one player's vote kick
        {"VOTING_BIAS", true},
        {"VOTING_BIAS_KICK", true},
        {"VOTING_BIAS_COMMAND", true},
        {"VOTING_BIAS_INCLUDE", true},
        {"VOTING_MATURITY", true},
        {"MIN_VOTERS", true},
        {"MAX_VOTES", true},
        {"MAX_VOTES_PER_VOTER", true},
        // accounts, authorities and passwords
        {"AUTHORITY_WHITELIST", true},
        {"AUTHORITY_BLACKLIST", true},
        {"GLOBAL_ID", true},
        {"HASH_METHOD_BLACKLIST", true},
        {"MD5_PREFIX", true},
        {"PASSWORD", true},
        {"ALLOW_IMPOSTORS", true},
        // flood, spoofing and abuse defences
        {"CONNECTION_FLOOD_SENSITIVITY", true},
        {"ANTI_SPOOF", true},
        {"FORCE_TURTLE_MODE", true},
        {"PING_FLOOD_TIME_10", true},
        {"NETWORK_AUTOBAN_OFFSET", true},
        {"SPAM_MAXLEN", true},
        {"SPAM_PROTECTION_CHAT", true},
        {"SPAM_PROTECTION_VOTE", true},
        {"PREFIX_SPAM_ENABLE", true},
        {"TIMEBOT_SENSITIVITY", true},
        {"MAX_CLIENTS_SAME_IP_HARD", true},
        // file protection
        {"PROTECT_SENSITIVE_FILES", true},
        // network address, port and client limits
        {"SERVER_PORT", true},
        {"SERVER_IP", true},
        {"SERVER_DNS", true},
        {"MAX_CLIENTS", true},
        {"MAX_OUT_RATE", true},
        {"MIN_PROTOCOL_VERSION", true},
        {"MAX_PROTOCOL_VERSION", true},
        {"SETTING_LEGACY_BEHAVIOR_BREAKING", true},
        {"SETTING_LEGACY_BEHAVIOR_VISUAL", true},
        {"SPAM_MAXLEN_OVERRIDE", true},
        {"CYCLE_RUBBER_TIME_OVERRIDE", true},
        {"ARENA_AXES_OVERRIDE", true},
        {"MAP_FILE_OVERRIDE", true},
        {"TALK_TO_MASTER", true},
        {"RESOURCE_REPOSITORY_SERVER", true},
        // files, logs and languages
        {"LANGUAGE_FIRST", true},
        {"LANGUAGE_SECOND", true},
        {"CONSOLE_LOG", true},
        {"CHAT_LOG", true},
        {"LADDERLOG_WRITE_NEW_ROUND", true},
        {"LADDERLOG_GAME_TIME_INTERVAL", true},
        {"DEBUG_GNUPLOT", true},
        {"WAIT_FOR_EXTERNAL_SCRIPT", true},
        // saved, and steering the next start's migrations
        {"SAVED_IN_VERSION", true},
        {"FIRST_USE", true},
        // how the server itself runs: its clock, its pacing, its idle exit,
        // its work bounds, where kicked players are sent
        {"TIME_FACTOR", true},
        {"DEDICATED_IDLE", true},
        {"DEDICATED_FPS", true},
        {"DEDICATED_FPS_IDLE_FACTOR", true},
        {"DRAWLINE_TIMEOUT", true},
        {"GAMEOBJECT_MOVE_TIMEOUT", true},
        {"CYCLE_MAX_REFCOUNT", true},
        {"GAME_TIMEOUT", true},
        {"DEFAULT_KICK_TO_SERVER", true},
        {"DEFAULT_KICK_TO_PORT", true},
        {"VOTE_KICK_TO_SERVER", true},
        {"VOTE_KICK_TO_PORT", true},
        // whether players may change teams: off, nobody ever gets one
        {"ALLOW_TEAM_CHANGE", true},
        // rules of the game, and what the server shows
        {"CYCLE_SPEED", false},
        {"CYCLE_RUBBER", false},
        {"CYCLE_DELAY", false},
        {"SIZE_FACTOR", false},
        {"SP_SIZE_FACTOR", false},
        {"SPEED_FACTOR", false},
        {"ARENA_AXES", false},
        {"TEAMS_MAX", false},
        {"TEAM_MAX_PLAYERS", false},
        {"LIMIT_ROUNDS", false},
        {"LIMIT_SCORE", false},
        {"SCORE_WIN", false},
        {"WALLS_LENGTH", false},
        {"WIN_ZONE_MIN_ROUND_TIME", false},
        {"FORTRESS_CONQUERED_WIN", false},
        {"NUM_AIS", false},
        {"SERVER_NAME", false},
        {"MESSAGE_OF_DAY", false},
        {"CYCLE_INVULNERABLE_TIME", false},
        {"EXTRA_ROUND_TIME", false},
        {"ROUND_CONSOLE_MESSAGE", false},
    };
    for (Case const &c : cases)
    {
        tConfItemBase *item = tConfItemBase::FindConfigItem(tString(c.name));
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->IsGuarded(), c.guarded) << c.name;
    }
}

// Whole families guard the server: a setting added to one of them later
// must be marked too. Every "_OVERRIDE" companion of a watched setting is one
// of them, whatever its setting: like the group behaviours it overrides, it
// steers which clients may connect.
TEST(RegistryGuard, EverySettingOfAGuardingFamilyIsMarked)
{
    char const *const prefixes[] = {"ACCESS_LEVEL_", "AUTHORITY_", "LADDERLOG_",        "PING_FLOOD_",
                                    "NETWORK_AUTOBAN_", "SPAM_",  "PREFIX_SPAM_",       "TIMEBOT_",
                                    "CONSOLE_DECORATE_", "LANGUAGE_", "VOTING_", "SETTING_LEGACY_BEHAVIOR_"};
    std::string const overrideSuffix = "_OVERRIDE";
    int seen = 0;
    int overrides = 0;
    for (auto const &entry : tConfItemBase::ConfItemMap())
    {
        std::string const name = entry.first.c_str();
        tConfItemBase const *item = entry.second;
        if (!item->IsSetting())
            continue;
        bool member = false;
        for (char const *prefix : prefixes)
            member = member || name.compare(0, std::string(prefix).size(), prefix) == 0;
        if (name.size() > overrideSuffix.size() &&
            name.compare(name.size() - overrideSuffix.size(), overrideSuffix.size(), overrideSuffix) == 0)
        {
            ++overrides;
            member = true;
        }
        if (member)
        {
            ++seen;
            EXPECT_TRUE(item->IsGuarded()) << name;
        }
    }
    EXPECT_GE(overrides, 52);
    EXPECT_GT(seen, 150);
}
} // namespace
