#include "rFont.h"

#include "rScreen.h"
#include "tConfiguration.h"
#include "tError.h"

float rCHEIGHT_CON = 1.0f / 15.0f;

float sr_bigFontThresholdWidth = 10;
float sr_bigFontThresholdHeight = 20;
float sr_smallFontThresholdWidth = 5;
float sr_smallFontThresholdHeight = 8;

namespace
{
tSettingItem<float> s_bigFontThresholdWidth("FONT_BIG_THRESHOLD_WIDTH", sr_bigFontThresholdWidth);
tSettingItem<float> s_bigFontThresholdHeight("FONT_BIG_THRESHOLD_HEIGHT", sr_bigFontThresholdHeight);
tSettingItem<float> s_smallFontThresholdWidth("FONT_SMALL_THRESHOLD_WIDTH", sr_smallFontThresholdWidth);
tSettingItem<float> s_smallFontThresholdHeight("FONT_SMALL_THRESHOLD_HEIGHT", sr_smallFontThresholdHeight);

int const sr_fontGroup = 3;
} // namespace

rFont::rFont(char const *fileName, int o, float w, float h, float pixel, int b, rFont *lower)
    : rFileTexture(sr_fontGroup, fileName, false, false), offset(o), charWidth(w), charHeight(h),
      onePixel(pixel), border(b), lowerPart(lower)
{
    StoreAlpha();
}

rFont::rFont(char const *fileName, rFont *lower) : rFont(fileName, 0, 0.0625f, 0.125f, 0.00390625f, 1, lower)
{
}

void rFont::OnSelect(bool enforce)
{
    rFileTexture::OnSelect(enforce);
    if (textureId < 0 && sr_glOut)
        tERR_ERROR("Font file " << FileName().c_str() << " could not be loaded.");
}

rFont sr_lowerPartFont("textures/font_extra.png");
rFont rFont::s_defaultFont("textures/font.png", &sr_lowerPartFont);
rFont rFont::s_defaultFontSmall("textures/font_s.png", 32, 0.0390625f, 0.0703125f, 0.0078125f, -1);
