/*
 * Reads colour codes into float components and compares colours, with darkness judged against
 * global bounds that are also registered as settings.
 */
#include "tColor.h"

#include <cmath>

#include "tConfiguration.h"

float sr_minR = 0.5f;
float sr_minG = 0.5f;
float sr_minB = 0.5f;
float sr_minTotal = 0.7f;

static tSettingItem<float> sr_minRConf("FONT_MIN_R", sr_minR);
static tSettingItem<float> sr_minGConf("FONT_MIN_G", sr_minG);
static tSettingItem<float> sr_minBConf("FONT_MIN_B", sr_minB);
static tSettingItem<float> sr_minTotalConf("FONT_MIN_TOTAL", sr_minTotal);

int hex_to_int(char c)
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i)
        if (digits[i] == c)
            return i;
    return 0;
}

void tColor::FillFrom(const char *code)
{
    bool complete = code != nullptr;
    // Stopping at the first zero byte keeps a short text from being read past its end.
    for (int i = 0; complete && i < 8; ++i)
        if (code[i] == 0)
            complete = false;
    if (!complete)
    {
        r_ = g_ = b_ = 0;
        return;
    }
    // The digits "ff" give 15 * 16 + 15 = 255, so 1.0.
    r_ = (float)((hex_to_int(code[2]) * 16 + hex_to_int(code[3])) / 255.0);
    g_ = (float)((hex_to_int(code[4]) * 16 + hex_to_int(code[5])) / 255.0);
    b_ = (float)((hex_to_int(code[6]) * 16 + hex_to_int(code[7])) / 255.0);
}

bool tColor::IsDark() const
{
    // With the default bounds (0.6, 0, 0) is dark although red passes its own bound, because the
    // sum 0.6 is below 0.7.
    return (r_ < sr_minR && g_ < sr_minG && b_ < sr_minB) || (r_ + g_ + b_ < sr_minTotal);
}

bool tColor::operator==(const tColor &other) const
{
    return std::fabs(r_ - other.r_) < 1e-7 && std::fabs(g_ - other.g_) < 1e-7 &&
           std::fabs(b_ - other.b_) < 1e-7 && std::fabs(a_ - other.a_) < 1e-7;
}
