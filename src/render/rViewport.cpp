// Viewports and split-screen layouts (headless bookkeeping).

#include "rViewport.h"

#include <algorithm>
#include <cmath>

#include "rScreen.h"
#include "tConfiguration.h"

int sr_screenWidth = 0;
int sr_screenHeight = 0;

int sr_viewportBelongsToPlayer[rViewportConfiguration::MAX_VIEWPORTS] = {0, 1, 2, 3};
int s_newViewportBelongsToPlayer[rViewportConfiguration::MAX_VIEWPORTS] = {0, 1, 2, 3};

int rViewportConfiguration::next_conf_num = 0;

// slightly below 4/3, as configurations have always stored it
float sr_HUDMaxWidth = 1.333333f;

namespace
{
tConfItem<int> s_viewportConf("VIEWPORT_CONF", rViewportConfiguration::next_conf_num);
tConfItem<float> s_HUDMaxWidth("HUD_MAX_WIDTH", sr_HUDMaxWidth);

// Index of the current layout. It is kept apart from next_conf_num, so a new "VIEWPORT_CONF" value
// has no effect on CurrentViewportConfiguration until UpdateConf copies it.
int s_confNum = 0;
// per viewport, the direction the next correction searches in
int vpb_dir[rViewportConfiguration::MAX_VIEWPORTS] = {0, 0, 0, 0};

rViewport s_viewportFullscreen(0, 0, 1, 1);
rViewport s_viewportTop(0, .5f, 1, .5f);
rViewport s_viewportBottom(0, 0, 1, .5f);
rViewport s_viewportLeft(0, 0, .5f, 1);
rViewport s_viewportRight(.5f, 0, .5f, 1);
rViewport s_viewportTopLeft(0, .5f, .5f, .5f);
rViewport s_viewportTopRight(.5f, .5f, .5f, .5f);
rViewport s_viewportBottomLeft(0, 0, .5f, .5f);
rViewport s_viewportBottomRight(.5f, 0, .5f, .5f);
rViewport s_viewportDemonstation(.55f, .05f, .4f, .4f);

// The position in this array is the value of "VIEWPORT_CONF"; the pointer and name tables below
// must keep the same order.
rViewportConfiguration s_configurations[rViewportConfiguration::NUM_CONFIGURATIONS] = {
    rViewportConfiguration(&s_viewportFullscreen),
    rViewportConfiguration(&s_viewportTop, &s_viewportBottom),
    rViewportConfiguration(&s_viewportLeft, &s_viewportRight),
    rViewportConfiguration(&s_viewportTop, &s_viewportBottomLeft, &s_viewportBottomRight),
    rViewportConfiguration(&s_viewportTopLeft, &s_viewportTopRight, &s_viewportBottom),
    rViewportConfiguration(&s_viewportTopLeft, &s_viewportTopRight, &s_viewportBottomLeft, &s_viewportBottomRight),
};

// The setting may hold any integer, so it is forced into the array's range before use: -2 gives 0
// and 9 gives 5.
int ClampConf(int n)
{
    if (n < 0)
        return 0;
    if (n >= rViewportConfiguration::NUM_CONFIGURATIONS)
        return rViewportConfiguration::NUM_CONFIGURATIONS - 1;
    return n;
}

bool ValidViewport(int v)
{
    return v >= 0 && v < rViewportConfiguration::MAX_VIEWPORTS;
}
} // namespace

int const s_viewportNumConfigurations = rViewportConfiguration::NUM_CONFIGURATIONS;
rViewportConfiguration *const s_viewportConfigurations[rViewportConfiguration::NUM_CONFIGURATIONS] = {
    &s_configurations[0], &s_configurations[1], &s_configurations[2],
    &s_configurations[3], &s_configurations[4], &s_configurations[5],
};
char const *const s_viewportConfigurationNames[rViewportConfiguration::NUM_CONFIGURATIONS] = {
    "$viewport_conf_name_0", "$viewport_conf_name_1", "$viewport_conf_name_2",
    "$viewport_conf_name_3", "$viewport_conf_name_4", "$viewport_conf_name_5",
};

// Divides the tangent of half the horizontal angle by the width-to-height ratio; the factor 360
// instead of 180 does the halving. At ratio 1 the angle is unchanged, while 90 degrees at the 5:3
// limit gives about 62.
float rViewport::UpDownFOV(float fov) const
{
    float ratio = float(sr_screenWidth) * width_ * currentScreensetting.aspect / (float(sr_screenHeight) * height_);
    // without a screen the shape is unknown (0 / 0): take a square rather
    // than hand the camera a field of view that is not a number
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1;
    float const maxRatio = 1.6666666f;
    if (ratio > maxRatio)
        ratio = maxRatio;
    return float(std::atan(std::tan(double(fov) * M_PI / 360.0) / ratio) * 360.0 / M_PI);
}

// Derives the height from the width and narrows the copy only if that height exceeds the limit.
// With a full-screen viewport, a width multiplier of 1 and "HUD_MAX_WIDTH" 1, r is 4/3 and the
// limit 1, so the height becomes 1, the width .75 and the left edge .125. The bottom edge stays
// put.
rViewport rViewport::CorrectAspectBottom() const
{
    rViewport ret(*this);
    // Zero or a negative setting turns the limit off: the height is 4/3 of the width and nothing
    // is narrowed.
    if (sr_HUDMaxWidth <= 0)
    {
        ret.height_ = float(double(width_) * 4.0 / 3.0);
        return ret;
    }
    float const r = (4.0f / 3.0f) / rTextField::AspectWidthMultiplier();
    ret.height_ = r * width_;
    // A viewport taller than wide gets a proportionally higher limit: the left half of the screen,
    // .5 by 1, doubles it.
    float const limit = std::max(1.0f, height_ / width_) * sr_HUDMaxWidth;
    if (r > limit)
    {
        ret.height_ = limit * width_;
        float const newWidth = limit * width_ / r;
        ret.left_ += (width_ - newWidth) * .5f;
        ret.width_ = newWidth;
    }
    return ret;
}

// Is 1 up to a 4:3 screen and shrinks beyond it: 1920 by 1080 gives .75. With both sizes 0 the
// quotient is not a number, and std::min then returns its first argument, so the order of the
// arguments matters.
float rTextField::AspectWidthMultiplier()
{
    return std::min(1.0f, float(sr_screenHeight) * 1.3333334f / float(sr_screenWidth));
}

float rTextField::AspectHeightMultiplier()
{
    return std::min(1.0f, float(sr_screenWidth) * .75f / float(sr_screenHeight));
}

void rViewport::SetDirectionOfCorrection(int v, int direction)
{
    if (ValidViewport(v))
        vpb_dir[v] = direction;
}

void rViewport::CorrectViewport(int v, int players)
{
    int const n = players;
    if (!ValidViewport(v) || n <= 0)
        return;
    // A reference, so the default direction chosen below is also stored for later corrections.
    int &d = vpb_dir[v];
    if (d != 1 && d != -1)
        d = 1;

    // Counts the viewports of the pending layout, whereas CorrectViewports loops over the current
    // one; Update makes the two agree first.
    int const k = s_configurations[ClampConf(rViewportConfiguration::next_conf_num)].num_viewports();
    // a search with fewer profiles than viewports would never end
    if (n < k)
        return;
    int *const table = s_newViewportBelongsToPlayer;
    auto heldByOther = [&](int player) {
        for (int w = 0; w < k; ++w)
            if (w != v && table[w] == player)
                return true;
        return false;
    };

    // an entry read from a configuration file may be any number
    int const start = int((static_cast<long long>(n) - d + table[v]) % n);
    // The start lies one step before the viewport's present profile, so the first candidate tried
    // is that profile itself and an entry without a conflict stays. With four profiles, direction
    // 1 and entry 0, the start is 3 and the search runs 0, 1, 2, 3.
    int candidate = start;
    bool collision = false;
    do
    {
        candidate = (candidate + d + n) % n;
        table[v] = candidate;
        if (!heldByOther(candidate))
            break;
        collision = true;
    } while (candidate != start);

    // every other profile is taken: swap with the viewport that holds the
    // one just behind the start
    if (candidate == start && collision)
    {
        // This is the profile v began with. It goes back to v, and its holder moves to the start,
        // the one profile left. With two profiles, two viewports and table {0, 0}, correcting
        // viewport 1 gives {1, 0}.
        int const behind = (start + d + n) % n;
        for (int w = 0; w < k; ++w)
            if (w != v && table[w] == behind)
                table[w] = start;
        table[v] = behind;
    }
}

void rViewport::CorrectViewports(int players)
{
    for (int v = rViewportConfiguration::CurrentViewportConfiguration()->num_viewports() - 1; v >= 0; --v)
        CorrectViewport(v, players);
}

void rViewport::Update(int players)
{
    // The layout has to be switched before the correction, which depends on its number of
    // viewports, and the table is copied only once it is corrected.
    rViewportConfiguration::UpdateConf();
    CorrectViewports(players);
    // Copies all four entries; those beyond the layout's viewports were not corrected and may
    // repeat a profile.
    for (int i = 0; i < rViewportConfiguration::MAX_VIEWPORTS; ++i)
        sr_viewportBelongsToPlayer[i] = s_newViewportBelongsToPlayer[i];
}

rViewportConfiguration::rViewportConfiguration(rViewport *a, rViewport *b, rViewport *c, rViewport *d)
    : ports_{a, b, c, d}, count_(0)
{
    // Counting stops at the first null, so a viewport passed after a gap would not belong to the
    // layout.
    while (count_ < MAX_VIEWPORTS && ports_[count_])
        ++count_;
}

rViewport *rViewportConfiguration::Port(int n) const
{
    if (n < 0 || n >= count_)
        return nullptr;
    return ports_[n];
}

void rViewportConfiguration::UpdateConf()
{
    s_confNum = ClampConf(next_conf_num);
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
