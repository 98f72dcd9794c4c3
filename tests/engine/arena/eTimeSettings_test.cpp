// The settings of the lag credit, the game timer and sound: each registered
// under its name with its default, saved to "user.cfg" or not, sent to
// clients or not.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "eSound.h"
#include "nConfig.h"
#include "tConfiguration.h"
#include "tools/test_support.h"

namespace
{
// Looks settings up by name and compares their text, saved flag and type with a table, then sets
// the sound settings by command and checks both the variables and the saved text. Values are
// compared as WriteVal prints them, so the table holds strings. The table expects defaults, so a
// test that changes a setting has to put it back.
std::string ValueOf(tConfItemBase &item)
{
    std::ostringstream s;
    item.WriteVal(s);
    return s.str();
}

TEST(TimeSettings, AreRegisteredWithTheirDefaultsAndBehaviour)
{
    struct Case
    {
        char const *name;
        char const *value;
        bool saved;
        bool synced;
    };
    Case const cases[] = {
        {"LAG_MAX_SPEEDUP_TIMER", "0.2", false, false},
        {"LAG_SLOW_TIME", "30", false, false},
        {"LAG_FAST_TIME", "2", false, false},
        {"LAG_SLOW_WEIGHT", "0.2", false, false},
        {"LAG_FAST_WEIGHT", "1", false, false},
        {"LAG_CREDIT", "0.5", false, false},
        {"LAG_CREDIT_SINGLE", "0.1", false, false},
        {"LAG_CREDIT_VARIANCE", "3", false, false},
        {"LAG_SWEET_SPOT", "0.5", false, false},
        {"LAG_CREDIT_TIME", "600", false, false},
        {"LAG_FREQUENCY_THRESHOLD", "0.2", false, false},
        {"LAG_THRESHOLD", "0", false, false},
        {"LAG_OFFSET_CLIENT", "0", false, false},
        {"LAG_OFFSET_SERVER", "0", false, true},
        {"LAG_OFFSET_LEGACY", "0", false, false},
        {"CULL_DELAY_END", "3", false, false},
        {"CULL_DELAY_PER_SECOND", "3", false, false},
        {"CULL_DELAY_MIN", "10", false, false},
        {"SOUND_BUFFER_SHIFT", "0", true, false},
        {"SOUND_QUALITY", "2", true, false},
        {"SOUND_SOURCES", "10", true, false},
    };
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.name);
        tConfItemBase *item = tConfItemBase::FindConfigItem(tString(c.name));
        // A missing item ends the test here, because the lines below dereference it.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(ValueOf(*item), c.value);
        EXPECT_EQ(item->Save(), c.saved);
        // Whether a setting is sent to clients is read from its type: synced ones derive from
        // nConfItemBase.
        EXPECT_EQ(dynamic_cast<nConfItemBase *>(item) != nullptr, c.synced);
    }
}

TEST(TimeSettings, SoundSettingsLoadAndSave)
{
    // The settings are globals shared with the other tests. The checks below do not abort on
    // failure, so the restoring lines at the end are still reached.
    int quality = se_soundQuality, sources = se_soundSources, shift = se_soundBufferShift;
    RunCommand("SOUND_QUALITY 3");
    RunCommand("SOUND_SOURCES 16");
    RunCommand("SOUND_BUFFER_SHIFT -2");
    EXPECT_EQ(se_soundQuality, 3);
    EXPECT_EQ(se_soundSources, 16);
    EXPECT_EQ(se_soundBufferShift, -2);

    std::ostringstream saved;
    tConfItemBase::SaveAll(saved);
    // Names are right-aligned to 28 columns: 15 spaces and 13 letters here, 10 and 18 for
    // SOUND_BUFFER_SHIFT.
    EXPECT_NE(saved.str().find("               SOUND_QUALITY 3\n"), std::string::npos) << saved.str();
    EXPECT_NE(saved.str().find("               SOUND_SOURCES 16\n"), std::string::npos);
    EXPECT_NE(saved.str().find("          SOUND_BUFFER_SHIFT -2\n"), std::string::npos);
    // The search also catches longer names that begin this way, such as LAG_CREDIT_TIME.
    EXPECT_EQ(saved.str().find("LAG_CREDIT"), std::string::npos) << "lag settings are never saved";

    se_soundQuality = quality;
    se_soundSources = sources;
    se_soundBufferShift = shift;
}
} // namespace
