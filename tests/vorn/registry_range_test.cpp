// Settings whose extreme values would stop the game (no cycle moves, none
// can die, the countdown never ends, no team is allowed, or the numbers leave
// what a float holds) or multiply the traffic accept only a range, from a map
// as from the console; values that merely make rounds long stay accepted.
// The whole program's tests link every layer, so the registry here holds the
// server's own items.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tAccessLevel.h"
#include "tConfiguration.h"

namespace
{
std::string ValueOf(tConfItemBase &item)
{
    std::ostringstream o;
    item.WriteVal(o);
    return o.str();
}

void RunLine(std::string const &line)
{
    std::istringstream s(line);
    tConfItemBase::LoadLine(s);
}

TEST(RegistryRange, ValuesThatWouldStopTheGameAreRefusedAndTheRestAccepted)
{
    struct Case
    {
        char const *name;
        char const *value;
        bool accepted;
    };
    Case const cases[] = {
        {"SIZE_FACTOR", "-290", false},
        {"SIZE_FACTOR", "-41", false},
        {"SIZE_FACTOR", "-40", true},
        {"SIZE_FACTOR", "10", true},
        {"SIZE_FACTOR", "10.5", false},
        {"SIZE_FACTOR", "40", false},
        {"SIZE_FACTOR", "300", false},
        {"SP_SIZE_FACTOR", "-290", false},
        {"SP_SIZE_FACTOR", "-6", true},
        {"SPEED_FACTOR", "-300", false},
        {"SPEED_FACTOR", "-40", false},
        {"SPEED_FACTOR", "-10.5", false},
        {"SPEED_FACTOR", "-10", true},
        {"SPEED_FACTOR", "40", true},
        {"SPEED_FACTOR", "41", false},
        {"SP_SPEED_FACTOR", "-300", false},
        {"SP_SPEED_FACTOR", "3", true},
        {"CYCLE_SPEED", "3.4e38", false},
        {"CYCLE_SPEED", "1000001", false},
        {"CYCLE_SPEED", "-10", false},
        {"CYCLE_SPEED", "0", false},
        {"CYCLE_SPEED", "-0", false},
        {"CYCLE_SPEED", "1e-39", false},
        {"CYCLE_SPEED", "1e-30", true},
        {"CYCLE_SPEED", "0.5", true},
        {"CYCLE_SPEED", "1", true},
        {"CYCLE_SPEED", "1e6", true},
        {"CYCLE_SPEED", "35", true},
        {"CYCLE_RUBBER", "3.4e38", false},
        {"CYCLE_RUBBER", "1e9", false},
        {"CYCLE_RUBBER", "-1", false},
        {"CYCLE_RUBBER", "0", true},
        {"CYCLE_RUBBER", "1000001", false},
        {"CYCLE_RUBBER", "1e6", true},
        {"CYCLE_RUBBER", "150", true},
        {"CYCLE_RUBBER", "100", true},
        {"CYCLE_RUBBER", "30", true},
        {"CYCLE_SPEED_MAX", "1e-6", true},
        {"CYCLE_SPEED_MAX", "0.8", true},
        {"CYCLE_SPEED_MAX", "0", true},
        {"CYCLE_SPEED_MAX", "1", true},
        {"CYCLE_SPEED_MAX", "2", true},
        {"CYCLE_SPEED_MAX", "-1", true},
        {"CYCLE_START_SPEED", "3.4e38", false},
        {"CYCLE_START_SPEED", "-1", false},
        {"CYCLE_START_SPEED", "0", true},
        {"CYCLE_START_SPEED", "1e6", true},
        {"LAG_OFFSET_SERVER", "1e30", false},
        {"LAG_OFFSET_SERVER", "-1e30", false},
        {"LAG_OFFSET_SERVER", "-100", false},
        {"LAG_OFFSET_SERVER", "2.1", false},
        {"LAG_OFFSET_SERVER", "-2", true},
        {"LAG_OFFSET_SERVER", "0.5", true},
        {"LAG_OFFSET_CLIENT", "1e30", false},
        {"LAG_OFFSET_CLIENT", "-1e30", false},
        {"LAG_OFFSET_CLIENT", "-2.1", false},
        {"LAG_OFFSET_CLIENT", "2", true},
        {"EXTRA_ROUND_TIME", "1e30", false},
        {"EXTRA_ROUND_TIME", "-1e30", false},
        {"EXTRA_ROUND_TIME", "2.2e9", false},
        {"EXTRA_ROUND_TIME", "262141", false},
        {"EXTRA_ROUND_TIME", "262140", true},
        {"EXTRA_ROUND_TIME", "3600", true},
        {"EXTRA_ROUND_TIME", "120", true},
        {"EXTRA_ROUND_TIME", "-4.5", false},
        {"EXTRA_ROUND_TIME", "60", true},
        {"EXTRA_ROUND_TIME", "-4", true},
        {"CYCLE_INVULNERABLE_TIME", "1e30", false},
        {"CYCLE_INVULNERABLE_TIME", "61", false},
        {"CYCLE_INVULNERABLE_TIME", "60", true},
        {"CYCLE_INVULNERABLE_TIME", "-1e30", true},
        {"CYCLE_WALL_TIME", "1e30", false},
        {"CYCLE_WALL_TIME", "60", true},
        {"CYCLE_WALL_TIME", "-1", true},
        {"TIMESTEP_MAX_COUNT", "0", false},
        {"TIMESTEP_MAX_COUNT", "-3", false},
        {"TIMESTEP_MAX_COUNT", "1001", false},
        {"TIMESTEP_MAX_COUNT", "1", true},
        {"TIMESTEP_MAX_COUNT", "1000", true},
        {"TIMESTEP_MAX", "1e-30", false},
        {"TIMESTEP_MAX", "0.0009", false},
        {"TIMESTEP_MAX", "0.001", true},
        {"TIMESTEP_MAX", "0", true},
        {"TIMESTEP_MAX", "-1", true},
        {"TIME_FACTOR", "0", false},
        {"TIME_FACTOR", "-1", false},
        {"TIME_FACTOR", "1e9", false},
        {"TIME_FACTOR", "0.5", true},
        {"TIME_FACTOR", "1", true},
        {"CYCLE_SYNC_INTERVAL_ENEMY", "0", false},
        {"CYCLE_SYNC_INTERVAL_ENEMY", "-1", false},
        {"CYCLE_SYNC_INTERVAL_ENEMY", "0.24", false},
        {"CYCLE_SYNC_INTERVAL_ENEMY", "0.25", true},
        {"CYCLE_SYNC_INTERVAL_ENEMY", "1e30", true},
        {"CYCLE_SYNC_INTERVAL_SELF", "0", false},
        {"CYCLE_SYNC_INTERVAL_SELF", "0.049", false},
        {"CYCLE_SYNC_INTERVAL_SELF", "0.05", true},
        {"CYCLE_SYNC_INTERVAL_SELF", "0.1", true},
        {"TEAMS_MAX", "-5", false},
        {"TEAMS_MAX", "0", false},
        {"TEAMS_MAX", "1", true},
        {"TEAMS_MAX", "1000", true},
        {"SP_TEAMS_MAX", "0", false},
        {"SP_TEAMS_MAX", "1", true},
    };

    tCurrentAccessLevel level(0, true);
    for (Case const &c : cases)
    {
        tConfItemBase *item = tConfItemBase::FindConfigItem(tString(c.name));
        ASSERT_NE(item, nullptr) << c.name;
        std::string const before = ValueOf(*item);
        RunLine(std::string(c.name) + " " + c.value);
        std::string const after = ValueOf(*item);
        if (c.accepted)
        {
            std::ostringstream expected;
            expected << std::stof(c.value);
            EXPECT_EQ(after, expected.str()) << c.name << " " << c.value;
        }
        else
            EXPECT_EQ(after, before) << c.name << " " << c.value;
        RunLine(std::string(c.name) + " " + before);
        EXPECT_EQ(ValueOf(*item), before) << c.name;
    }
}
} // namespace
