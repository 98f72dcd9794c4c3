#ifndef VX_TCOLOR_H
#define VX_TCOLOR_H

// A colour of four floats, and the reader of colour codes ("0x" + six
// lower-case hexadecimal digits) found inside coloured text.

// darkness test bounds: "FONT_MIN_R", "FONT_MIN_G", "FONT_MIN_B" (0.5 each)
// and "FONT_MIN_TOTAL" (0.7, bound on red + green + blue)
extern float sr_minR;
extern float sr_minG;
extern float sr_minB;
extern float sr_minTotal;

// value of a lower-case hexadecimal digit; any other character (upper-case
// letters included) gives 0
int hex_to_int(char c);

class tColor
{
public:
    float r_, g_, b_, a_;

    tColor() : r_(1), g_(1), b_(1), a_(1) {}
    tColor(float r, float g, float b, float a = 1) : r_(r), g_(g), b_(b), a_(a) {}
    // alpha 1, then the text is read with FillFrom
    explicit tColor(const char *code) : r_(1), g_(1), b_(1), a_(1) { FillFrom(code); }

    // Reads the eight characters of a colour code; the "0x" prefix is not
    // examined. When any of the first eight bytes is zero (or code is null)
    // red, green and blue become 0; alpha is unchanged. "0xRESETT" reads as
    // black.
    void FillFrom(const char *code);

    // dark when all of red, green, blue lie below their bounds, or when their
    // sum lies below the total bound (strict comparisons)
    bool IsDark() const;

    // all four components differ by less than 1e-7
    bool operator==(const tColor &other) const;
    bool operator!=(const tColor &other) const { return !(*this == other); }
};

#endif
