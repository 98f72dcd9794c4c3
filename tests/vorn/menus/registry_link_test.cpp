// Settings and commands register themselves from static objects spread over
// every source folder; the top layer's tests link them all. Each layer is
// linked whole, so none of them may be dropped by the linker, and the
// registry must hold them all whatever order the static initialisers ran in.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tAccessLevel.h"
#include "tConfiguration.h"

namespace
{
TEST(RegistryLink, SettingsOfEveryFolderAreFoundByName)
{
    struct Case
    {
        char const *folder;
        char const *name;
    };
    Case const cases[] = {
        {"src/tools", "INCLUDE"},
        {"src/tools", "ACCESS_LEVEL"},
        {"src/tools", "CASACL"},
        {"src/tools", "COLOR_STRINGS"},
        {"src/tools", "WORD_DELIMITERS"},
        {"src/tools", "PROTECT_SENSITIVE_FILES"},
        {"src/tools", "TIME_FACTOR"},
        {"src/tools", "RECORDING_DEBUGLEVEL"},
        {"src/tools", "RINCLUDE"},
        {"src/render", "CONSOLE_LOG"},
        {"src/render", "SPAWN_SCRIPT"},
        {"src/render", "VELMORANDE_SCREENMODE"},
        {"src/render", "USE_DISPLAYLISTS"},
        {"src/ui", "KEYBOARD"},
        {"src/network", "BACKWARD_COMPATIBILITY"},
        {"src/network", "SETTING_LEGACY_BEHAVIOR_CHEATING"},
        {"src/engine", "LADDERLOG_DECORATE_TIMESTAMP"},
        {"src/vorn/game", "SERVER_PORT"},
        {"src/vorn/game", "DEDICATED_IDLE"},
        {"src/vorn/game", "SAVED_IN_VERSION"},
        {"src/vorn/game", "QUIT"},
        {"src/vorn/game", "FULLSCREEN_MESSAGE"},
        {"src/vorn/game", "MESSAGE_OF_DAY"},
        {"src/vorn/menus", "LANGUAGE_FIRST"},
        {"src/vorn/menus", "BOOKMARK__MASTER10_PORT"},
        {"src/vorn/menus", "FRIEND_10"},
    };
    for (Case const &c : cases)
    {
        tConfItemBase *item = tConfItemBase::FindConfigItem(tString(c.name));
        ASSERT_NE(item, nullptr) << c.name << " from " << c.folder;
        EXPECT_EQ(std::string(item->GetName().c_str()), c.name);
    }
}

TEST(RegistryLink, RegistryIsOrderedByNameAndEveryItemIsReachable)
{
    tConfItemBase::tConfItemMap &map = tConfItemBase::ConfItemMap();
    ASSERT_GT(map.size(), 20u);
    std::string previous;
    for (auto const &entry : map)
    {
        std::string name = entry.first.c_str();
        EXPECT_LT(previous, name);
        previous = name;
        EXPECT_EQ(entry.second->GetName(), entry.first);
        // names are reached through upper-casing, so only upper-case names can be used
        for (char ch : name)
            EXPECT_FALSE(ch >= 'a' && ch <= 'z') << name;
    }
}

TEST(RegistryLink, ASettingOfAnotherFolderRunsThroughALine)
{
    tConfItemBase *item = tConfItemBase::FindConfigItem(tString("CONSOLE_ROWS"));
    ASSERT_NE(item, nullptr);
    std::ostringstream before;
    item->WriteVal(before);

    tCurrentAccessLevel level(0, true);
    bool const printChange = tConfItemBase::printChange;
    tConfItemBase::printChange = false;
    std::istringstream line("console_rows 23");
    tConfItemBase::LoadLine(line);
    std::ostringstream after;
    item->WriteVal(after);
    EXPECT_EQ(after.str(), "23");

    std::istringstream restore("CONSOLE_ROWS " + before.str());
    tConfItemBase::LoadLine(restore);
    tConfItemBase::printChange = printChange;
}
} // namespace
