#ifndef VX_RFONT_H
#define VX_RFONT_H

// Fonts and text sizes of the display. The server draws nothing; the
// console device still sizes its (bookkeeping) console by them, and the
// three fonts exist for the whole run without ever being loaded.

#include "rTexture.h"

// the console's character height, as a fraction of the screen (1/15)
extern float rCHEIGHT_CON;

// Below these sizes in pixels (doubled) text switches to the small font and
// is snapped to whole pixels ("FONT_BIG_THRESHOLD_*", "FONT_SMALL_THRESHOLD_*").
extern float sr_bigFontThresholdWidth;
extern float sr_bigFontThresholdHeight;
extern float sr_smallFontThresholdWidth;
extern float sr_smallFontThresholdHeight;

class rFont : public rFileTexture
{
public:
    rFont(char const *fileName, int offset, float charWidth, float charHeight, float onePixel, int border,
          rFont *lowerPart = nullptr);
    rFont(char const *fileName, rFont *lowerPart = nullptr);

    // Selecting a font that could not be loaded is an error where graphics
    // output exists.
    void OnSelect(bool enforce) override;
    using rFileTexture::OnSelect;
    void ProcessImage(SDL_Surface *) override {}

    int Offset() const { return offset; }
    float CharWidth() const { return charWidth; }
    float CharHeight() const { return charHeight; }
    float OnePixel() const { return onePixel; }
    int Border() const { return border; }
    rFont *LowerPart() const { return lowerPart; }

    static rFont s_defaultFont;
    static rFont s_defaultFontSmall;

private:
    int offset;      // first character code
    float charWidth, charHeight;
    float onePixel;  // in texture coordinates
    int border;
    rFont *lowerPart; // not owned
};

extern rFont sr_lowerPartFont;

#endif
