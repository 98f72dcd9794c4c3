// The per-user configuration commands from the server console, the level a
// login gets from them, and banned login names.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "eAccessLevel.h"
#include "eUserConfig.h"
#include "engine/people/rights_support.h"
#include "nMachine.h"
#include "tConfiguration.h"

namespace
{
// The maps of levels, reserved names, aliases and bans are global, so they are emptied before and
// after each test. Otherwise one test's entries would decide another's lookups.
class UserConfigTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rights_test::UseRightsLanguage(); }
    void SetUp() override
    {
        Clear();
        ResetNetwork();
        nMachine::ClearAll();
        // The tests judge a command largely by what it prints, so both the error texts and the
        // change messages have to be switched on.
        tConfItemBase::printErrors = true;
        tConfItemBase::printChange = true;
    }
    void TearDown() override
    {
        Clear();
        nMachine::ClearAll();
        ResetNetwork();
    }
    static void Clear()
    {
        se_UserLevels().Clear();
        se_AuthorityLevels().Clear();
        se_ReservedScreenNames().Clear();
        se_UserAliases().Clear();
        se_BannedUsers().Clear();
        se_UnbannedUsers().Clear();
    }
    // runs a console line at the given level; returns what it printed
    static std::string Run(std::string const &line, int level = 0)
    {
        // The capture has to exist before the line is loaded, since it supplies the returned text.
        ConsoleCapture console;
        // Level 0 is the owner and larger numbers are weaker. The default therefore lets a line do
        // anything, and a test passes 1 to see it refused.
        tCurrentAccessLevel scope(level, true);
        std::istringstream s(line);
        tConfItemBase::LoadLine(s);
        return console.Text();
    }
};

// An empty search text is found in any string, so a table that expects no output needs a check of
// its own.
bool Has(std::string const &text, std::string const &what)
{
    return text.find(what) != std::string::npos;
}
} // namespace

// A line with a name but no usable level still stores an entry, at level 15, and prints the usage.
// A line without a name stores nothing. In "USER_LEVEL a b@x 3" the name ends at the first space,
// so the key is "a" and "b@x" fails as a number.
TEST_F(UserConfigTest, LevelLinesAreParsed)
{
    struct Case
    {
        char const *line;
        bool user; // USER_LEVEL, else AUTHORITY_LEVEL
        char const *key;
        // A negative level is raised to 0 and reported, so -3 is stored as 0.
        int level; // -100: no entry
        char const *printed;
    } const cases[] = {
        {"USER_LEVEL \"a b@x\" 3", true, "a\\_b@x", 3, "user_level_change(a\\_b@x,L3)"},
        {"USER_LEVEL a b@x 3", true, "a", 15, "user_level_usage"},
        {"USER_LEVEL a@x", true, "a@x", 15, "user_level_usage"},
        {"USER_LEVEL a:b@x 18", true, "a\\:b@x", 18, "user_level_change"},
        {"USER_LEVEL", true, "", -100, "user_level_usage"},
        {"USER_LEVEL a@x -3", true, "a@x", 0, "INTERNAL ERROR, security violation"},
        {"AUTHORITY_LEVEL b 17", false, "b", 17, "authority_level_change(b,L17)"},
        {"AUTHORITY_LEVEL a@b 3", false, "a@b", 15, "authority_level_usage"},
        {"AUTHORITY_LEVEL b x", false, "b", 15, "authority_level_usage"},
        {"AUTHORITY_LEVEL", false, "", -100, "authority_level_usage"},
    };
    for (Case const &c : cases)
    {
        // The maps are emptied for each case because the check at the end expects exactly one
        // entry, which shows that the line did not write under a second key.
        Clear();
        std::string const printed = Run(c.line);
        EXPECT_TRUE(Has(printed, c.printed)) << c.line << ": " << printed;
        eUserConfig<tAccessLevel> &map = c.user ? se_UserLevels() : se_AuthorityLevels();
        tAccessLevel const *entry = map.Find(c.key);
        if (c.level == -100)
            EXPECT_TRUE(map.Values().empty()) << c.line;
        else
        {
            // A fatal check, since the next line reads through the pointer.
            ASSERT_NE(entry, nullptr) << c.line;
            EXPECT_EQ(*entry, c.level) << c.line;
            EXPECT_EQ(map.Values().size(), 1u) << c.line;
        }
    }
}

// Values are stored decoded: "\\_" becomes a space and "%E9" the single byte E9. This differs from
// the level lines above, whose keys keep the escaped form.
TEST_F(UserConfigTest, LoginNameLinesStoreUnescapedLogins)
{
    struct Case
    {
        char const *line;
        // Each case names the function that returns its map, so one loop can check both reserved
        // names and aliases.
        eUserConfig<tString> &(*map)();
        char const *key;
        char const *value; // null: no entry
        char const *printed;
    } const cases[] = {
        {"RESERVE_SCREEN_NAME Bob bob\\_b@forum", &se_ReservedScreenNames, "bob", "bob b@forum",
         "reserve_screen_name_change(bob,bob b@forum)"}, // keys are filtered screen names
        {"RESERVE_SCREEN_NAME Bob", &se_ReservedScreenNames, "bob", "", "reserve_screen_name_usage"},
        {"RESERVE_SCREEN_NAME", &se_ReservedScreenNames, "", nullptr, "reserve_screen_name_usage"},
        {"USER_ALIAS a@x b\\_c%E9@y", &se_UserAliases, "a@x", "b c\xE9@y", "alias_change(a@x,b c\xE9@y)"},
        {"USER_ALIAS a@x", &se_UserAliases, "a@x", "", "user_alias_usage"},
    };
    for (Case const &c : cases)
    {
        Clear();
        std::string const printed = Run(c.line);
        EXPECT_TRUE(Has(printed, c.printed)) << c.line << ": " << printed;
        eUserConfig<tString> &map = c.map();
        // A null value means that the line named no key and the map has to stay empty. An empty
        // string means that there is an entry, but without a login in it.
        if (!c.value)
        {
            EXPECT_TRUE(map.Values().empty()) << c.line;
            continue;
        }
        tString const *entry = map.Find(c.key);
        ASSERT_NE(entry, nullptr) << c.line;
        EXPECT_EQ(std::string(entry->c_str()), c.value) << c.line;
    }
    // This relies on the last case of the table: its line without a value left an empty entry for
    // a@x in the map, and the lookup has to treat that like no alias.
    EXPECT_EQ(se_GetUserAlias("a@x"), "") << "an alias line without a value stores nothing usable";
}

// Level 1 is the strongest level below the owner, so a refusal here shows that the commands need
// level 0 itself.
TEST_F(UserConfigTest, OnlyTheOwnerConfiguresUsers)
{
    char const *const lines[] = {"USER_LEVEL a@x 0",       "AUTHORITY_LEVEL x 0", "RESERVE_SCREEN_NAME n a@x",
                                 "USER_ALIAS a@x b@x",     "BAN_USER a@x",        "UNBAN_USER a@x"};
    for (char const *line : lines)
    {
        std::string const printed = Run(line, 1);
        EXPECT_TRUE(Has(printed, "access_level_error(")) << line << ": " << printed;
    }
    // The printed error is not enough. The empty maps show that the refused lines changed nothing
    // before or after the check.
    EXPECT_TRUE(se_UserLevels().Values().empty());
    EXPECT_TRUE(se_AuthorityLevels().Values().empty());
    EXPECT_TRUE(se_ReservedScreenNames().Values().empty());
    EXPECT_TRUE(se_UserAliases().Values().empty());
    EXPECT_TRUE(se_BannedUsers().Values().empty());

    tConfItemBase *list = tConfItemBase::FindConfigItem("BAN_USER_LIST");
    ASSERT_NE(list, nullptr);
    // Listing the bans is open to level 1, unlike changing them.
    EXPECT_EQ(list->GetRequiredLevel(), 1);
    for (char const *name : {"USER_LEVEL", "AUTHORITY_LEVEL", "RESERVE_SCREEN_NAME", "USER_ALIAS", "BAN_USER",
                             "UNBAN_USER"})
    {
        tConfItemBase *item = tConfItemBase::FindConfigItem(name);
        ASSERT_NE(item, nullptr) << name;
        // These items add to maps and have no single value. They take no part in saving, and
        // writing their value yields an empty text.
        EXPECT_FALSE(item->Save()) << name;
        std::ostringstream o;
        item->WriteVal(o);
        EXPECT_EQ(o.str(), "") << name;
    }
}

// Unbanning writes false under the name and does not erase the entry, so the list has to pick the
// entries that are true and not just print the keys.
TEST_F(UserConfigTest, BansAreListedInKeyOrder)
{
    // Each name used in this test contains an at sign, so its absence means that no name was
    // listed.
    EXPECT_FALSE(Has(Run("BAN_USER_LIST"), "@")) << "nothing when none is banned";

    EXPECT_TRUE(Has(Run("BAN_USER zed@x"), "ban_user_message(zed@x)"));
    Run("BAN_USER alf@x");
    Run("BAN_USER mia@x");
    EXPECT_TRUE(Has(Run("UNBAN_USER mia@x"), "unban_user_message(mia@x)"));
    Run("UNBAN_USER never@x");
    EXPECT_TRUE(Has(Run("BAN_USER"), "ban_user_usage"));

    ASSERT_NE(se_BannedUsers().Find("never@x"), nullptr) << "unbanning creates a false entry";
    EXPECT_FALSE(*se_BannedUsers().Find("never@x"));
    std::string const list = Run("BAN_USER_LIST");
    // zed was banned first, so this order can come only from the sorted keys. The line break in
    // the expected text shows that nothing follows zed.
    EXPECT_TRUE(Has(list, "alf@x, zed@x\n")) << list;
    EXPECT_FALSE(Has(list, "mia")) << list;
    EXPECT_FALSE(Has(list, "never")) << list;
}

// Ban keys are compared in their escaped form. The ban on "bad\\_guy@x" does not match "bad
// guy@x", so a caller has to pass the login as it is escaped in the key.
TEST_F(UserConfigTest, BannedNameIsKickedByItsExactForm)
{
    Run("BAN_USER bad\\_guy@x");
    struct Case
    {
        int client;
        char const *name;
        // The result tells whether the name is banned, not whether somebody was kicked. Client 0
        // gets true without a kick.
        bool banned;
        char const *printed;
    } const cases[] = {
        {3, "bad\\_guy@x", true, "network_kill_log(3,network_kill_banned(60,)"},
        {3, "bad guy@x", false, ""},       // unescaped form is another key
        {0, "bad\\_guy@x", true, ""},      // the server's own players are not kicked
        {4, "good@x", false, ""},
    };
    for (Case const &c : cases)
    {
        ConsoleCapture console;
        EXPECT_EQ(se_IsUserBannedKick(c.client, c.name), c.banned) << c.name;
        std::string const printed = console.Text();
        if (*c.printed)
            EXPECT_TRUE(Has(printed, c.printed)) << c.name << ": " << printed;
        else
            EXPECT_FALSE(Has(printed, "network_kill_log")) << c.name << ": " << printed;
    }
}

// A smaller number is a stronger level. A user entry weaker than 15 sets the level outright, so 18
// replaces a granted 15. One of 15 or better can only improve, so 14 leaves a granted 12 alone.
TEST_F(UserConfigTest, LoginLevelRule)
{
    struct Case
    {
        char const *what;
        char const *config; // lines separated by '\n'
        char const *login;
        // A remote login that is granted 19 rises to 15 without entries. The local account "a@",
        // with nothing behind the at sign, keeps what it was granted.
        int granted;
        int expected;
    } const cases[] = {
        {"no entries: a remote login ends at 15", "", "a@b", 15, 15},
        {"no entries: a weak level rises to 15", "", "a@b", 19, 15},
        {"no entries: a local account keeps 12", "", "a@", 12, 12},
        {"weak authority entry is overruled by the missing user entry", "AUTHORITY_LEVEL b 17", "a@b", 15, 15},
        {"weak user entry sets the level outright", "AUTHORITY_LEVEL b 17\nUSER_LEVEL a@b 18", "a@b", 15, 18},
        {"strong user entry improves", "AUTHORITY_LEVEL b 17\nUSER_LEVEL a@b 3", "a@b", 15, 3},
        {"strong authority entry improves", "AUTHORITY_LEVEL b 5", "a@b", 15, 5},
        {"an entry of 15 or better never worsens", "USER_LEVEL a@b 14", "a@b", 12, 12},
        {"the user entry of another authority does not apply", "USER_LEVEL a@c 1", "a@b", 15, 15},
        {"escaped user names match their escaped key", "USER_LEVEL \"a b@b\" 4", "a\\_b@b", 15, 4},
        {"the authority is split at the last at sign", "AUTHORITY_LEVEL c 6", "a@b@c", 15, 6},
    };
    for (Case const &c : cases)
    {
        Clear();
        std::istringstream lines(c.config);
        std::string line;
        // The lines run in order at the owner's level. An empty configuration yields no line, so
        // nothing is run for it.
        while (std::getline(lines, line))
            Run(line);
        // The granted level goes in and the resulting one comes out through the same variable, so
        // it is set anew for each case.
        tAccessLevel level = c.granted;
        se_CheckAccessLevel(level, c.login);
        EXPECT_EQ(level, c.expected) << c.what;
    }
}
