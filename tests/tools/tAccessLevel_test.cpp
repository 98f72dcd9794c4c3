// Access levels: the level check of command lines, scopes, "ACCESS_LEVEL"
// and "CASACL" with its scope.

#include "tools/registry_support.h"

using namespace registry_test;

namespace
{
// The level under which the last "REG_PROBE_LEVEL" line ran.
int s_probedLevel = -1;
// Notes the level in force while its line runs. Because a stream runs line by line, placing
// REG_PROBE_LEVEL after another command shows which level that command left for the lines behind
// it.
void ProbeLevel(std::istream &)
{
    s_probedLevel = tCurrentAccessLevel::GetAccessLevel();
}

// Registers REG_PROBE_LEVEL for the length of one test. It requires only level 20, so it runs at
// every level from 0 to 20, and the reset to -1 lets a test tell "ran at some level" from "never
// ran".
class AccessLevel : public RegistryTest
{
protected:
    AccessLevel() : probe_("REG_PROBE_LEVEL", &ProbeLevel), probeLevel_(probe_, 20) { s_probedLevel = -1; }

    // Must stay declared before probeLevel_: members are built in the order of their declaration,
    // and the setter needs a finished item.
    tConfItemFunc probe_;
    tAccessLevelSetter probeLevel_;
};

// Must run before any fixture opens a scope: the process starts at 255.
TEST(AccessLevelAtStart, NothingGuardedRunsOutsideEveryScope)
{
    // The fixture's parts are set up by hand because RegistryTest opens a scope at level 0, which
    // would hide the starting level of 255.
    UseTestLanguage();
    CaptureConsole console;
    ASSERT_EQ(tCurrentAccessLevel::GetAccessLevel(), 255);

    int value = 1;
    tConfItem<int> item("REG_AT_START", value);
    // Lower numbers are mightier. The item asks for 20 and the caller has 255, so the line is
    // refused and value stays 1.
    tAccessLevelSetter weakest(item, 20);
    Line("REG_AT_START 2");
    EXPECT_EQ(value, 1);
    EXPECT_EQ(console.Text(), "access_level_error(REG_AT_START,L20,L255)\n");
}

// A line runs when the current level is not greater than the required one: required 1 runs at 0
// and at 1 but is refused at 2.
TEST_F(AccessLevel, ItemRunsOnlyWhenTheCallerIsAtLeastAsMighty)
{
    struct Case
    {
        tAccessLevel required;
        tAccessLevel current;
        bool runs;
    };
    Case const cases[] = {
        {1, 0, true}, {1, 1, true}, {1, 2, false}, {0, 1, false}, {20, 20, true}, {20, 19, true}, {5, 6, false},
    };
    for (Case const &c : cases)
    {
        int value = 0;
        tConfItem<int> item("REG_GUARD", value);
        tAccessLevelSetter setter(item, c.required);
        tCurrentAccessLevel level(c.current, true);
        // The fixture's console lives through the whole loop, so the output of the case before has
        // to go first.
        ClearOut();
        Line("REG_GUARD 3");
        // Covers both outcomes: a line that ran stored 3, a refused one left the 0.
        EXPECT_EQ(value == 3, c.runs) << c.required << " at " << c.current;
        // An item remembers the level of the caller that set it, not the level it requires.
        if (c.runs)
            EXPECT_EQ(item.GetSetLevel(), c.current);
        else
            EXPECT_EQ(Out(), "access_level_error(REG_GUARD,L" + std::to_string(c.required) + ",L" +
                                 std::to_string(c.current) + ")\n");
    }
}

// The change flag is raised before the line runs. A refusal must leave it as it is, or a change
// still waiting to be handled would be lost.
TEST_F(AccessLevel, RefusedLineKeepsAPendingChange)
{
    int value = 0;
    tConfItem<int> item("REG_PENDING", value);
    item.SetChanged(true);
    // The item has no setter and so requires the default level 1, which a caller at 5 does not
    // reach.
    tCurrentAccessLevel level(5, true);
    Line("REG_PENDING 3");
    EXPECT_TRUE(item.HasChanged());
}

// Each scope restores the level it found when it ends, so the checks after the closing braces
// matter as much as those inside.
TEST_F(AccessLevel, ScopesNestAndRefuseElevationWithoutTheRight)
{
    EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 0);
    {
        tCurrentAccessLevel player(20, false);
        EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 20);
        {
            // Without the right to elevate, a request for 2 from level 20 leaves the level at 20.
            // The same request with true is granted below.
            tCurrentAccessLevel sneaky(2, false);
            EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 20);
            {
                tCurrentAccessLevel elevated(2, true);
                EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 2);
                // A scope opened without arguments keeps the current level.
                tCurrentAccessLevel keep;
                EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 2);
            }
            EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 20);
        }
        EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 20);
    }
    EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 0);
}

// The names are the texts of entries such as "config_accesslevel_12", which the test language sets
// to "L12".
TEST_F(AccessLevel, LevelNamesComeFromTheLanguageEntries)
{
    EXPECT_EQ(S(tCurrentAccessLevel::GetName(12)), "L12");
    EXPECT_EQ(S(tCurrentAccessLevel::GetName(0)), "L0");
}

// --------------------------------------------------------------------------
// "ACCESS_LEVEL"

TEST_F(AccessLevel, AccessLevelCommand)
{
    struct Case
    {
        char const *what;
        tAccessLevel callerLevel;
        tAccessLevel itemLevel;
        char const *line;
        tAccessLevel expectedLevel;
        char const *output;
    };
    // Two separate checks guard a change. A caller at 2 may not touch an item that requires 1
    // (nochange_now), nor raise an item from 5 to 1, which would lock out the caller itself
    // (nochange_later); going from 5 to 2 is still allowed. Item names match in either case and
    // are reported in capitals, and setting the level an item already has prints nothing.
    Case const cases[] = {
        {"change", 0, 1, "ACCESS_LEVEL reg_target 5", 5, "access_level_change(REG_TARGET,L5)\n"},
        {"same level", 0, 5, "ACCESS_LEVEL REG_TARGET 5", 5, ""},
        {"item beyond the caller", 2, 1, "ACCESS_LEVEL REG_TARGET 5", 1,
         "access_level_nochange_now(REG_TARGET,L1,L2)\n"},
        {"lock beyond the caller", 2, 5, "ACCESS_LEVEL REG_TARGET 1", 5,
         "access_level_nochange_later(REG_TARGET,L1,L2)\n"},
        {"within the caller", 2, 5, "ACCESS_LEVEL REG_TARGET 2", 2, "access_level_change(REG_TARGET,L2)\n"},
        {"no number", 0, 1, "ACCESS_LEVEL REG_TARGET", 1, "access_level_usage\n"},
        {"nothing", 0, 1, "ACCESS_LEVEL", 1, "access_level_usage\n"},
        {"not a number", 0, 1, "ACCESS_LEVEL REG_TARGET x", 1, "access_level_usage\n"},
        {"unknown item", 0, 1, "ACCESS_LEVEL REG_NO_SUCH_ITEM 3", 1, "config_command_unknown(REG_NO_SUCH_ITEM)\n"},
    };
    for (Case const &c : cases)
    {
        int value = 0;
        tConfItem<int> target("REG_TARGET", value);
        tAccessLevelSetter setter(target, c.itemLevel);
        // the command itself requires level 0; let the caller reach it
        tAccessLevelSetter open(*tConfItemBase::FindConfigItem("ACCESS_LEVEL"), 20);
        // Opened after the setters, so that the preparation still runs at the fixture's level 0
        // and only the line under test at the caller's level.
        tCurrentAccessLevel level(c.callerLevel, true);
        ClearOut();
        Line(c.line);
        EXPECT_EQ(target.GetRequiredLevel(), c.expectedLevel) << c.what;
        EXPECT_EQ(Out(), c.output) << c.what;
    }
    // The command belongs to the whole program, not to this test. It gets its level 0 back here,
    // which the next test relies on.
    tAccessLevelSetter restore(*tConfItemBase::FindConfigItem("ACCESS_LEVEL"), 0);
}

// A caller at 1 could change a target that requires 1, yet is refused because the command itself
// requires 0. The message therefore names ACCESS_LEVEL and not the target.
TEST_F(AccessLevel, AccessLevelCommandNeedsTheOwnerAndIsNeverSaved)
{
    tConfItemBase *command = tConfItemBase::FindConfigItem("ACCESS_LEVEL");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetRequiredLevel(), 0);
    EXPECT_FALSE(command->Save());
    EXPECT_FALSE(command->CanSave());

    int value = 0;
    tConfItem<int> target("REG_TARGET", value);
    tCurrentAccessLevel level(1, true);
    Line("ACCESS_LEVEL REG_TARGET 7");
    EXPECT_EQ(target.GetRequiredLevel(), 1);
    EXPECT_EQ(Out(), "access_level_error(ACCESS_LEVEL,L0,L1)\n");
}

// The switches silence only the reports: the last line still moves the target to 3. The fixture's
// destructor turns both switches on again for later tests.
TEST_F(AccessLevel, AccessLevelCommandQuietWithoutPrintSwitches)
{
    int value = 0;
    tConfItem<int> target("REG_TARGET", value);
    tConfItemBase::printErrors = false;
    tConfItemBase::printChange = false;
    Line("ACCESS_LEVEL");
    Line("ACCESS_LEVEL REG_NO_SUCH_ITEM 3");
    Line("ACCESS_LEVEL REG_TARGET 3");
    EXPECT_EQ(target.GetRequiredLevel(), 3);
    EXPECT_EQ(Out(), "");
}

// --------------------------------------------------------------------------
// "CASACL"

TEST_F(AccessLevel, CasaclGovernsTheRestOfItsStream)
{
    int value = 0;
    tConfItem<int> item("REG_CASACL_TARGET", value);

    struct Case
    {
        char const *what;
        tAccessLevel runLevel;
        char const *casacl;
        int probed;     // level seen by the line after CASACL; -1: not run
        bool targetSet; // the line setting REG_CASACL_TARGET (requires 1) ran
        char const *output;
    };
    // The first number is the level the caller needs, the second the level for the rest of the
    // stream, 20 when left out. With "CASACL 2 20" a caller at 0 passes, the probe sees 20, and
    // the target, which requires 1, is refused. A caller at 5 fails the check against 2. A CASACL
    // that fails for whatever reason shown here ends the stream, so the probe stays at -1.
    Case const cases[] = {
        {"drop to 20", 0, "CASACL 2 20", 20, false,
         "access_level_error(REG_CASACL_TARGET,L1,L20)\n"},
        {"default level 20", 0, "CASACL 5", 20, false, "access_level_error(REG_CASACL_TARGET,L1,L20)\n"},
        {"drop to 1", 0, "casacl 0 1", 1, true, "config_value_changed(REG_CASACL_TARGET,0,3)\n"},
        {"caller too weak", 5, "CASACL 2 20", -1, false,
         "access_level_error(CASACL,L2,L5)\nabort_loading_description(CASACL)\n"},
        {"no number", 0, "CASACL", -1, false, "casacl_usage\nabort_loading_description(CASACL)\n"},
        {"letters", 0, "CASACL x", -1, false, "casacl_usage\nabort_loading_description(CASACL)\n"},
    };
    for (Case const &c : cases)
    {
        // The item is shared by all cases, and the expected message "0,3" holds only if the value
        // starts at 0 each time.
        value = 0;
        s_probedLevel = -1;
        tCurrentAccessLevel level(c.runLevel, true);
        ClearOut();
        // All three lines go into one stream, as the new level lasts only to the end of the stream
        // that holds the CASACL.
        Lines(std::string(c.casacl) + "\nREG_PROBE_LEVEL\nREG_CASACL_TARGET 3\n");
        EXPECT_EQ(s_probedLevel, c.probed) << c.what;
        EXPECT_EQ(value == 3, c.targetSet) << c.what;
        EXPECT_EQ(Out(), c.output) << c.what;
        // Once the stream is done, the caller has its own level back, also after an aborted one.
        EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), c.runLevel) << c.what;
    }
}

// The innermost preventer decides: one built with false lifts the ban until it ends, then the
// outer one holds again.
TEST_F(AccessLevel, CasaclIsRefusedInsideAPreventerScope)
{
    {
        tCasaclPreventer prevent(true);
        EXPECT_TRUE(tCasaclPreventer::InRInclude());
        {
            tCasaclPreventer allow(false);
            EXPECT_FALSE(tCasaclPreventer::InRInclude());
        }
        EXPECT_TRUE(tCasaclPreventer::InRInclude());

        // The fixture's level 0 would satisfy "CASACL 0 20", so the refusal can come only from the
        // preventer.
        Lines("CASACL 0 20\nREG_PROBE_LEVEL\n");
        EXPECT_EQ(s_probedLevel, -1);
        EXPECT_EQ(Out(), "casacl_not_allowed\nabort_loading_description(CASACL)\n");
    }
    EXPECT_FALSE(tCasaclPreventer::InRInclude());
}

TEST_F(AccessLevel, CasaclCommandIsNeverSavedOrShown)
{
    tConfItemBase *command = tConfItemBase::FindConfigItem("CASACL");
    ASSERT_NE(command, nullptr);
    // Open to level 20 so that weak callers reach the command at all; the real check is the one
    // against its first number.
    EXPECT_EQ(command->GetRequiredLevel(), 20);
    EXPECT_FALSE(command->Save());
    EXPECT_FALSE(command->CanSave());
    std::ostringstream saved;
    // Looks at the complete saved text, so that an item written in spite of its Save() answer
    // would be found too.
    tConfItemBase::SaveAll(saved);
    EXPECT_EQ(saved.str().find("CASACL"), std::string::npos);
    EXPECT_EQ(saved.str().find("ACCESS_LEVEL"), std::string::npos);
}
} // namespace
