// Settings whose extreme values would stop the game (no cycle moves, none
// can die, the countdown never ends, no team is allowed, or the numbers leave
// what a float holds) or multiply the traffic accept only a range, from a map
// as from the console; values that merely make rounds long stay accepted.
// Each help text states its setting's range as the range in force.
// The whole program's tests link every layer, so the registry here holds the
// server's own items.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/echo_language.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"

namespace
{
// Gives the value as the text WriteVal prints. The first test compares that text and also puts it
// back into a line to restore the setting.
std::string ValueOf(tConfItemBase &item)
{
    std::ostringstream o;
    item.WriteVal(o);
    return o.str();
}

// Returns nothing, so a refusal shows only in the setting itself: callers read the value before
// and after the line and compare. LoadLine takes its stream by reference, hence the named local.
void RunLine(std::string const &line)
{
    std::istringstream s(line);
    tConfItemBase::LoadLine(s);
}

// Each row runs one line and expects either the new value or the unchanged old one, then puts the
// old value back, so rows do not depend on their order.
TEST(RegistryRange, ValuesThatWouldStopTheGameAreRefusedAndTheRestAccepted)
{
    struct Case
    {
        char const *name;
        char const *value;
        bool accepted;
    };
    // Rows on both sides of a limit pin it down: SIZE_FACTOR takes -40 but not -41, and 10 but not
    // 10.5. A refused value has to differ from the setting's current one, or "unchanged" proves
    // nothing.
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

    // Stays alive to the end of the test, so the restoring lines run under it just as the tried
    // ones do.
    tCurrentAccessLevel level(0, true);
    for (Case const &c : cases)
    {
        tConfItemBase *item = tConfItemBase::FindConfigItem(tString(c.name));
        // The item is dereferenced right after this, so a missing name has to end the test here
        // instead of merely being noted.
        ASSERT_NE(item, nullptr) << c.name;
        std::string const before = ValueOf(*item);
        RunLine(std::string(c.name) + " " + c.value);
        std::string const after = ValueOf(*item);
        if (c.accepted)
        {
            std::ostringstream expected;
            // The typed text goes through a float and a default stream because a value is printed
            // in its own form: "1e6" comes back as "1e+06". Such a stream keeps six digits and an
            // int setting prints all of its own, so accepted int values should stay below a
            // million. Refused rows never get here, which keeps std::stof, which may throw on a
            // number as tiny as 1e-39, away from them.
            expected << std::stof(c.value);
            EXPECT_EQ(after, expected.str()) << c.name << " " << c.value;
        }
        else
            EXPECT_EQ(after, before) << c.name << " " << c.value;
        RunLine(std::string(c.name) + " " + before);
        // The old value has to be accepted too; otherwise this row would leak its value into later
        // rows and tests.
        EXPECT_EQ(ValueOf(*item), before) << c.name;
    }
}

// The bounds a help text states: "<low> to <high>", "at least <low>", "at
// most <high>". Empty where the text states none.
struct StatedRange
{
    // Bounds are kept as written, so that they can be typed into a line exactly as an operator
    // would copy them from the help text.
    std::vector<std::string> lows, highs;
    // Counts phrases, not bounds: "1 to 5" is one statement but fills both lists.
    int statements = 0;
};

// Searches the whole text for three phrasings, in lower case only. They are counted separately, so
// "at least 1 to 5" gives two statements, and so does "at least 1 and at most 5"; the caller wants
// exactly one.
StatedRange StatedIn(std::string const &help)
{
    // One capturing group takes the whole number; the inner groups do not capture, so in the "to"
    // pattern the low is group 1 and the high group 2.
    std::string const number = "(-?[0-9]+(?:\\.[0-9]+)?(?:e[-+]?[0-9]+)?)";
    StatedRange stated;
    // The patterns are named objects because a regex iterator keeps only a pointer to its regex,
    // which must outlive the loop.
    std::regex const both(number + " to " + number);
    for (std::sregex_iterator i(help.begin(), help.end(), both), end; i != end; ++i, ++stated.statements)
    {
        stated.lows.push_back((*i)[1]);
        stated.highs.push_back((*i)[2]);
    }
    std::regex const least("at least " + number), most("at most " + number);
    for (std::sregex_iterator i(help.begin(), help.end(), least), end; i != end; ++i, ++stated.statements)
        stated.lows.push_back((*i)[1]);
    for (std::sregex_iterator i(help.begin(), help.end(), most), end; i != end; ++i, ++stated.statements)
        stated.highs.push_back((*i)[1]);
    return stated;
}

// A number as the console reads it back exactly.
std::string Typed(float v)
{
    // Nine significant digits are enough to tell any two floats apart, so 0.1f is typed as
    // 0.100000001 and reads back as the same float.
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}
std::string Typed(int v)
{
    return std::to_string(v);
}

// The unnamed second argument only picks the overload, passed as T() from the template. strtof
// also returns the tiny neighbours of zero, about 1.4e-45, where std::stof may throw.
float Parsed(std::string const &text, float)
{
    return std::strtof(text.c_str(), nullptr);
}
// atoi stops at the first character that is no digit, so an int bound must be written out in a
// help text: "1e3" would read as 1.
int Parsed(std::string const &text, int)
{
    return std::atoi(text.c_str());
}

// The very next float, not a rounded step: above 10 comes about 10.000001, so even a bound that is
// off by the smallest amount is caught.
float Beyond(float v, bool below)
{
    return std::nextafter(v, below ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity());
}
// The caller must not pass the type's own end, where the step would overflow; CheckBounds sorts
// that case out first.
int Beyond(int v, bool below)
{
    return below ? v - 1 : v + 1;
}

// Checks that a setting takes the bound its help text states, as stated
// (or, where it states none, the type's own end), and refuses the next value
// beyond it.
template <class T>
void CheckBounds(tConfItem<T> &item, StatedRange const &stated)
{
    std::string const name = item.GetName().c_str();
    std::string const before = Typed(item.Target());
    // Tries one value and restores the old one before answering, so each try starts from the same
    // state. Acceptance means that the setting now holds exactly the number typed.
    auto accepts = [&](std::string const &typed) {
        RunLine(name + " " + typed);
        bool const taken = item.Target() == Parsed(typed, T());
        RunLine(name + " " + before);
        EXPECT_EQ(Typed(item.Target()), before) << name;
        return taken;
    };
    struct Side
    {
        std::vector<std::string> const &stated;
        bool below;
        T end;
    };
    // Pairs each list of bounds with the direction that leaves the range and the end of the type
    // used when the list is empty. For floats that is lowest(), since min() is the smallest
    // positive normal value.
    Side const sides[] = {{stated.lows, true, std::numeric_limits<T>::lowest()},
                          {stated.highs, false, std::numeric_limits<T>::max()}};
    for (Side const &side : sides)
    {
        // A side left unstated has to be truly open: an int setting that says only "at least 1"
        // must also take 2147483647.
        if (side.stated.empty())
        {
            EXPECT_TRUE(accepts(Typed(side.end))) << name << ": states no bound but refuses " << Typed(side.end);
            continue;
        }
        // The caller passes only texts with a single statement, so a list that is not empty holds
        // exactly one bound.
        std::string const &bound = side.stated[0];
        T const value = Parsed(bound, T());
        // Nothing lies beyond the type's end, so there is no refusal to test, and stepping on
        // would overflow an int.
        if (value == side.end)
        {
            ADD_FAILURE() << name << ": the type's own end " << bound << " is no bound to state";
            continue;
        }
        EXPECT_TRUE(accepts(bound)) << name << ": the stated bound " << bound << " is refused";
        std::string const beyond = Typed(Beyond(value, side.below));
        EXPECT_FALSE(accepts(beyond)) << name << ": " << beyond << ", beyond the stated bound " << bound
                                      << ", is accepted";
    }
}

// Every setting with a range states it in its help text ("--doc" shows it),
// and states the range in force: its bounds are accepted, the next values
// beyond them refused.
TEST(RegistryRange, EveryRangeTheHelpTextsStateIsTheRangeInForce)
{
    // The patterns in StatedIn are English phrases, so the help texts must resolve to English
    // before they are read.
    UseBundledEnglish();
    tCurrentAccessLevel level(0, true);
    int ranges = 0;
    for (auto const &entry : tConfItemBase::ConfItemMap())
    {
        tConfItemBase *item = entry.second;
        if (!item->HasRange())
            continue;
        ++ranges;
        std::string const name = entry.first.c_str();
        std::string const help = static_cast<char const *>(item->GetHelp());
        StatedRange const stated = StatedIn(help);
        // Without exactly one statement it is unclear which bounds to test, so the setting is
        // reported and the loop goes on, naming all such settings in one run.
        if (stated.statements != 1)
        {
            ADD_FAILURE() << name << ": the help text should state its range once: " << help;
            continue;
        }
        if (auto *f = dynamic_cast<tConfItem<float> *>(item))
            CheckBounds(*f, stated);
        else if (auto *i = dynamic_cast<tConfItem<int> *>(item))
            CheckBounds(*i, stated);
        else
            ADD_FAILURE() << name << ": a range of a type this test does not know";
    }
    // Keeps the test from passing emptily if HasRange stopped reporting ranges and the loop
    // skipped every item.
    EXPECT_GE(ranges, 18);
}
} // namespace
