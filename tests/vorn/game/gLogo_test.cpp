// The title logo's flags: shown or hidden, and the display status that only
// a change "at once" moves.

#include <gtest/gtest.h>

#include "gLogo.h"

namespace
{
TEST(Logo, OnlyAChangeAtOnceMovesTheStatus)
{
    // nothing changed it yet in this program
    EXPECT_TRUE(gLogo::Displayed());
    EXPECT_FLOAT_EQ(gLogo::DisplayStatus(), -1.0f);

    gLogo::SetDisplayed(true, false);
    EXPECT_TRUE(gLogo::Displayed());
    EXPECT_FLOAT_EQ(gLogo::DisplayStatus(), -1.0f);

    gLogo::SetDisplayed(false, true);
    EXPECT_FALSE(gLogo::Displayed());
    EXPECT_FLOAT_EQ(gLogo::DisplayStatus(), 0.0f);

    gLogo::SetDisplayed(true, false);
    EXPECT_TRUE(gLogo::Displayed());
    EXPECT_FLOAT_EQ(gLogo::DisplayStatus(), 0.0f);

    gLogo::SetDisplayed(true, true);
    EXPECT_FLOAT_EQ(gLogo::DisplayStatus(), 1.0f);
}
} // namespace
