/*
 * Sets up three static fonts and fits a text field's character cell to the screen's pixels. The
 * field's constructor compares the cell with the doubled threshold settings, first to choose a
 * font, then to raise a tiny cell to the minimum size and snap its origin through Pixelize.
 */
#include "rFont.h"

#include "rScreen.h"
#include "rViewport.h"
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

// ------------------------------------------------------------- text layout

rTextField::rTextField(float left, float top, float cwidth, float cheight, rFont *font)
    : left_(left), top_(top), cwidth_(cwidth), cheight_(cheight), font_(font ? font : &rFont::s_defaultFont),
      x_(left), lines_(0)
{
    float const width = float(sr_screenWidth), height = float(sr_screenHeight);
    // without a screen there are no pixels to fit
    if (width <= 0 || height <= 0)
        return;

    // The screen spans 2 units, so the pixel limits are doubled. At 800 pixels wide with a limit
    // of 10, a cell narrower than 20 / 800 = 0.025 gets the small font, even over one passed in;
    // either dimension is enough.
    if (cwidth_ * width < 2 * sr_bigFontThresholdWidth || cheight_ * height < 2 * sr_bigFontThresholdHeight)
        font_ = &rFont::s_defaultFontSmall;

    if (cwidth_ * width <= 2 * sr_smallFontThresholdWidth + .0001f)
    {
        // With a limit of 5 at 800 pixels the width becomes 0.0125. x_ must follow the moved
        // left_, or the first line would start at the unsnapped position.
        cwidth_ = 2 * sr_smallFontThresholdWidth / width;
        left_ = Pixelize(left_, sr_screenWidth);
        x_ = left_;
    }
    if (cheight_ * height <= 2 * sr_smallFontThresholdHeight + .0001f)
    {
        cheight_ = 2 * sr_smallFontThresholdHeight / height;
        top_ = Pixelize(top_, sr_screenHeight);
    }
}

float rTextField::Pixelize(float x, int resolution)
{
    if (resolution <= 0)
        return x;
    // The added half moves the result to a pixel's centre: x = 0 at resolution 800 gives 0.5 * 2 /
    // 800 = 0.00125.
    return (float(int(x * .5f * resolution)) + .5f) * 2 / resolution;
}

void rTextField::FlushLine(bool newline)
{
    if (!newline)
        return;
    ++lines_;
    x_ = left_;
}
