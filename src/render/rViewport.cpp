// Viewports and split-screen layouts (headless bookkeeping).

#include "rViewport.h"

#include <cmath>

int sr_screenWidth = 0;
int sr_screenHeight = 0;

int sr_viewportBelongsToPlayer[rViewportConfiguration::MAX_VIEWPORTS] = {0, 1, 2, 3};
int s_newViewportBelongsToPlayer[rViewportConfiguration::MAX_VIEWPORTS] = {0, 1, 2, 3};

int rViewportConfiguration::next_conf_num = 0;

namespace
{
int s_confNum = 0;

rViewport s_viewportFullscreen(0, 0, 1, 1);
rViewport s_viewportTop(0, .5f, 1, .5f);
rViewport s_viewportBottom(0, 0, 1, .5f);
rViewport s_viewportLeft(0, 0, .5f, 1);
rViewport s_viewportRight(.5f, 0, .5f, 1);
rViewport s_viewportTopLeft(0, .5f, .5f, .5f);
rViewport s_viewportTopRight(.5f, .5f, .5f, .5f);
rViewport s_viewportBottomLeft(0, 0, .5f, .5f);
rViewport s_viewportBottomRight(.5f, 0, .5f, .5f);

rViewportConfiguration s_configurations[rViewportConfiguration::NUM_CONFIGURATIONS] = {
    rViewportConfiguration(&s_viewportFullscreen),
    rViewportConfiguration(&s_viewportTop, &s_viewportBottom),
    rViewportConfiguration(&s_viewportLeft, &s_viewportRight),
    rViewportConfiguration(&s_viewportTop, &s_viewportBottomLeft, &s_viewportBottomRight),
    rViewportConfiguration(&s_viewportTopLeft, &s_viewportTopRight, &s_viewportBottom),
    rViewportConfiguration(&s_viewportTopLeft, &s_viewportTopRight, &s_viewportBottomLeft, &s_viewportBottomRight),
};

int ClampConf(int n)
{
    if (n < 0)
        return 0;
    if (n >= rViewportConfiguration::NUM_CONFIGURATIONS)
        return rViewportConfiguration::NUM_CONFIGURATIONS - 1;
    return n;
}
} // namespace

float rViewport::UpDownFOV(float fov) const
{
    float ratio = float(sr_screenWidth) * width_ / (float(sr_screenHeight) * height_);
    // without a screen the shape is unknown (0 / 0): take a square rather
    // than hand the camera a field of view that is not a number
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1;
    float const maxRatio = 1.6666666f;
    if (ratio > maxRatio)
        ratio = maxRatio;
    return float(std::atan(std::tan(double(fov) * M_PI / 360.0) / ratio) * 360.0 / M_PI);
}

void rViewport::Update(int)
{
    s_confNum = ClampConf(rViewportConfiguration::next_conf_num);
    for (int i = 0; i < rViewportConfiguration::MAX_VIEWPORTS; ++i)
        sr_viewportBelongsToPlayer[i] = s_newViewportBelongsToPlayer[i];
}

rViewportConfiguration::rViewportConfiguration(rViewport *a, rViewport *b, rViewport *c, rViewport *d)
    : ports_{a, b, c, d}, count_(0)
{
    while (count_ < MAX_VIEWPORTS && ports_[count_])
        ++count_;
}

rViewport *rViewportConfiguration::Port(int n) const
{
    if (n < 0 || n >= count_)
        return nullptr;
    return ports_[n];
}

rViewportConfiguration *rViewportConfiguration::CurrentViewportConfiguration()
{
    s_confNum = ClampConf(s_confNum);
    return &s_configurations[s_confNum];
}

rViewport *rViewportConfiguration::CurrentViewport(int n)
{
    return CurrentViewportConfiguration()->Port(n);
}
