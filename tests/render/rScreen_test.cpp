// Text colours and screen sizes of the headless display layer.

#include <gtest/gtest.h>

#include "rDisplay.h"
#include "rScreen.h"

TEST(TextColours, AlphaIsFoldedInOnlyWithoutAlphaBlending)
{
    struct
    {
        bool blend;
        tColor given;
        tColor stored;
    } cases[] = {
        {false, tColor(1, 0.5f, 0, 0.5f), tColor(0.5f, 0.25f, 0, 1)},
        {true, tColor(1, 0.5f, 0, 0.5f), tColor(1, 0.5f, 0, 0.5f)},
    };
    bool saved = sr_alphaBlend;
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.blend);
        sr_alphaBlend = c.blend;

        rTextField::SetBlendColor(tColor(0, 0, 0, 1));
        rTextField::SetDefaultColor(c.given);
        EXPECT_EQ(rTextField::GetDefaultColor(), c.stored);
        EXPECT_EQ(rTextField::GetBlendColor(), tColor()); // reset to white

        rTextField::SetBlendColor(c.given);
        EXPECT_EQ(rTextField::GetBlendColor(), c.stored);
        EXPECT_EQ(rTextField::GetDefaultColor(), c.stored); // untouched
    }
    sr_alphaBlend = saved;
}

TEST(ScreenSize, EqualWhenWidthAndHeightAgree)
{
    EXPECT_TRUE(rScreenSize(640, 480) == rScreenSize(640, 480));
    EXPECT_FALSE(rScreenSize(640, 480) == rScreenSize(640, 400));
    EXPECT_FALSE(rScreenSize(640, 480) == rScreenSize(800, 480));
    EXPECT_TRUE(rScreenSize(0, 0) == rScreenSize(0, 0));
    EXPECT_FALSE(rScreenSize(0, 480) == rScreenSize(640, 480));
}
