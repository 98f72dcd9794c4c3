// Split-screen layouts: the pending layout and viewport-to-profile table
// becoming current, the correction that keeps two viewports from showing
// the same profile, the field-of-view conversion and the head-up display's
// aspect correction.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rScreen.h"
#include "rViewport.h"
#include "render/periphery_support.h"

namespace
{
class Viewports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i)
        {
            pending_[i] = s_newViewportBelongsToPlayer[i];
            rViewport::SetDirectionOfCorrection(i, 0);
        }
        conf_ = rViewportConfiguration::next_conf_num;
        width_ = sr_screenWidth;
        height_ = sr_screenHeight;
        hud_ = sr_HUDMaxWidth;
    }
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i)
        {
            s_newViewportBelongsToPlayer[i] = pending_[i];
            rViewport::SetDirectionOfCorrection(i, 0);
        }
        rViewportConfiguration::next_conf_num = conf_;
        rViewport::Update(4);
        sr_screenWidth = width_;
        sr_screenHeight = height_;
        sr_HUDMaxWidth = hud_;
    }
    static void Pending(std::vector<int> const &table)
    {
        for (int i = 0; i < 4; ++i)
            s_newViewportBelongsToPlayer[i] = table[i];
    }
    static std::vector<int> Current()
    {
        return std::vector<int>(sr_viewportBelongsToPlayer, sr_viewportBelongsToPlayer + 4);
    }
    static std::vector<int> PendingTable()
    {
        return std::vector<int>(s_newViewportBelongsToPlayer, s_newViewportBelongsToPlayer + 4);
    }

    int pending_[4] = {};
    int conf_ = 0, width_ = 0, height_ = 0;
    float hud_ = 0;
};

TEST_F(Viewports, ALayoutBeyondTheLastCountsAsTheLast)
{
    bool const print = tConfItemBase::printChange;
    tConfItemBase::printChange = false;
    periphery_test::RunLines("VIEWPORT_CONF 7\n");
    tConfItemBase::printChange = print;
    // the setting keeps what was read; the update takes layout 5
    EXPECT_EQ(rViewportConfiguration::next_conf_num, 7);
    rViewport::Update(4);
    EXPECT_EQ(rViewportConfiguration::CurrentViewportConfiguration()->num_viewports(), 4);
    rViewport *bottomRight = rViewportConfiguration::CurrentViewport(3);
    ASSERT_NE(bottomRight, nullptr);
    EXPECT_FLOAT_EQ(bottomRight->Left(), .5f);
    EXPECT_FLOAT_EQ(bottomRight->Bottom(), 0);
    EXPECT_EQ(rViewportConfiguration::CurrentViewport(4), nullptr);
    EXPECT_EQ(rViewportConfiguration::CurrentViewport(-1), nullptr);

    rViewportConfiguration::next_conf_num = -3;
    rViewport::Update(4);
    EXPECT_EQ(rViewportConfiguration::CurrentViewportConfiguration()->num_viewports(), 1);
}

TEST_F(Viewports, TheLayoutsByIndex)
{
    int const counts[] = {1, 2, 2, 3, 3, 4};
    ASSERT_EQ(s_viewportNumConfigurations, 6);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(s_viewportConfigurations[i]->num_viewports(), counts[i]) << i;
        EXPECT_EQ(s_viewportConfigurations[i]->Port(counts[i]), nullptr);
    }
    // three above two: the top one spans the screen
    EXPECT_FLOAT_EQ(s_viewportConfigurations[3]->Port(0)->Width(), 1);
    EXPECT_FLOAT_EQ(s_viewportConfigurations[4]->Port(2)->Width(), 1);
    EXPECT_STREQ(s_viewportConfigurationNames[5], "$viewport_conf_name_5");
}

TEST_F(Viewports, UpdateCorrectsTheLastViewportFirst)
{
    rViewportConfiguration::next_conf_num = 1;
    Pending({0, 0, 2, 3});
    rViewport::Update(4);
    EXPECT_EQ(Current(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(PendingTable(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(Viewports, CorrectionSearchesInItsDirection)
{
    struct
    {
        int conf;
        std::vector<int> table;
        int viewport, direction;
        std::vector<int> after;
    } const cases[] = {
        // already unique: kept
        {5, {0, 1, 2, 3}, 2, 1, {0, 1, 2, 3}},
        // a clash searched upwards, then downwards
        {5, {0, 1, 1, 3}, 2, 1, {0, 1, 2, 3}},
        {5, {0, 3, 2, 3}, 3, -1, {0, 3, 2, 1}},
        // wrapping around the end of the profiles
        {5, {0, 1, 2, 2}, 3, 1, {0, 1, 2, 3}},
        {1, {3, 3, 2, 1}, 1, 1, {3, 0, 2, 1}},
        // viewports outside the pending layout do not count
        {0, {1, 1, 1, 1}, 0, 1, {1, 1, 1, 1}},
        // entries read from a file may lie anywhere
        {1, {-6, 9, 0, 0}, 1, 1, {-6, 1, 0, 0}},
        {1, {0, 2147483647, 0, 0}, 1, 1, {0, 3, 0, 0}},
        {1, {0, -2147483647 - 1, 0, 0}, 1, -1, {0, 3, 0, 0}},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.table) + " viewport " + std::to_string(c.viewport));
        rViewportConfiguration::next_conf_num = c.conf;
        Pending(c.table);
        rViewport::SetDirectionOfCorrection(c.viewport, c.direction);
        rViewport::CorrectViewport(c.viewport, 4);
        EXPECT_EQ(PendingTable(), c.after);
    }
}

TEST_F(Viewports, WhenEveryOtherProfileIsTakenTheTwoViewportsSwap)
{
    rViewportConfiguration::next_conf_num = 1;
    Pending({1, 1, 2, 3});
    rViewport::SetDirectionOfCorrection(0, 1);
    rViewport::CorrectViewport(0, 2);
    EXPECT_EQ(PendingTable()[0], 1);
    EXPECT_EQ(PendingTable()[1], 0);
}

TEST_F(Viewports, FewerProfilesThanViewportsLeaveTheTableAlone)
{
    // no search could end: nothing changes rather than looping forever
    rViewportConfiguration::next_conf_num = 5;
    Pending({0, 0, 0, 0});
    rViewport::CorrectViewport(3, 2);
    rViewport::CorrectViewport(0, 0);
    EXPECT_EQ(PendingTable(), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(Viewports, VerticalFieldOfView)
{
    rViewport full(0, 0, 1, 1);
    sr_screenWidth = 800;
    sr_screenHeight = 600;
    EXPECT_NEAR(full.UpDownFOV(90), std::atan(1 / 1.3333334) * 360 / M_PI, 1e-4);
    EXPECT_NEAR(full.UpDownFOV(90), 73.74, 1e-2);
    // capped at 5:3
    sr_screenWidth = 1920;
    sr_screenHeight = 1080;
    EXPECT_NEAR(full.UpDownFOV(90), std::atan(1 / 1.6666666) * 360 / M_PI, 1e-4);
    // the pixel aspect of the screen mode counts
    sr_screenWidth = 800;
    sr_screenHeight = 800;
    float const aspect = currentScreensetting.aspect;
    currentScreensetting.aspect = 1.25f;
    EXPECT_NEAR(full.UpDownFOV(90), std::atan(1 / 1.25) * 360 / M_PI, 1e-4);
    currentScreensetting.aspect = aspect;
}

TEST_F(Viewports, HeadUpDisplayAspect)
{
    rViewport full(0, 0, 1, 1);
    // 16:10 screen: text widened to keep its shape asks for 1.6 x 1 of
    // height, more than the HUD may take: narrowed to 1.333333, centred
    sr_screenWidth = 1280;
    sr_screenHeight = 800;
    sr_HUDMaxWidth = 1.333333f;
    rViewport r = full.CorrectAspectBottom();
    EXPECT_NEAR(r.Height(), 1.333333, 1e-5);
    EXPECT_NEAR(r.Width(), 1.333333 / 1.6, 1e-5);
    EXPECT_NEAR(r.Left(), (1 - 1.333333 / 1.6) / 2, 1e-5);
    // a wider limit leaves the width alone
    sr_HUDMaxWidth = 2;
    r = full.CorrectAspectBottom();
    EXPECT_NEAR(r.Height(), 1.6, 1e-5);
    EXPECT_FLOAT_EQ(r.Width(), 1);
    EXPECT_FLOAT_EQ(r.Left(), 0);

    // a 5:4 screen and a HUD at most 1.1 wide: narrowed and centred
    sr_screenWidth = 1280;
    sr_screenHeight = 1024;
    sr_HUDMaxWidth = 1.1f;
    r = full.CorrectAspectBottom();
    EXPECT_NEAR(r.Height(), 1.1, 1e-5);
    EXPECT_NEAR(r.Width(), 1.1 / (4 / 3.0), 1e-5);
    EXPECT_NEAR(r.Left(), (1 - 1.1 / (4 / 3.0)) / 2, 1e-5);

    // no limit: the height follows 4:3
    sr_HUDMaxWidth = 0;
    r = rViewport(0, 0, .5f, 1).CorrectAspectBottom();
    EXPECT_NEAR(r.Height(), .5 * 4 / 3, 1e-6);
    EXPECT_FLOAT_EQ(r.Width(), .5f);
}
} // namespace
