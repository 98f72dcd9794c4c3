/*
 * Free functions forward to the eFloor constructed last, through the static pointer Floor, and
 * return fixed values or do nothing while it is null. se_MakeColorValid reads the floor colour
 * once through se_FloorColor, then raises the caller's colour in place until it passes both tests.
 */
#include "eFloor.h"

#include <cmath>

#include "rDisplay.h"

eFloor *eFloor::Floor = nullptr;

eFloor::eFloor()
{
    Floor = this;
}

eFloor::~eFloor()
{
    // A newer floor may have taken over the pointer; an older one destroyed after that must leave
    // it alone.
    if (Floor == this)
        Floor = nullptr;
}

int se_FloorDetail()
{
    return sr_floorDetail;
}

float se_GridSize()
{
    return eFloor::Floor ? eFloor::Floor->DoGridSize() : 4.0f;
}

void se_glFloorColor(float alpha, float intensity)
{
    if (eFloor::Floor)
        eFloor::Floor->DoGLFloorColor(alpha, intensity);
}

void se_glFloorTexture()
{
    if (eFloor::Floor)
        eFloor::Floor->DoGLFloorTexture();
}

void se_glFloorTexture_a()
{
    if (eFloor::Floor)
        eFloor::Floor->DoGLFloorTextureA();
}

void se_glFloorTexture_b()
{
    if (eFloor::Floor)
        eFloor::Floor->DoGLFloorTextureB();
}

bool se_BlackSky()
{
    return eFloor::Floor ? eFloor::Floor->DoBlackSky() : false;
}

void se_FloorColor(float &r, float &g, float &b)
{
    r = g = b = 0;
    if (eFloor::Floor && se_FloorDetail() > 1)
        eFloor::Floor->DoFloorColor(r, g, b);
}

void se_MakeColorValid(float &r, float &g, float &b, float factor)
{
    float fr, fg, fb;
    se_FloorColor(fr, fg, fb);

    const float step = 1.0f / 45;
    // scaled comparisons in double precision, so that a colour on the
    // border does not flip with the rounding of single precision
    auto tooClose = [&]() {
        double d = std::fabs(fr - static_cast<double>(r) * factor) + std::fabs(fg - static_cast<double>(g) * factor) +
                   std::fabs(fb - static_cast<double>(b) * factor);
        return d < 0.5;
    };
    auto tooDark = [&]() {
        double l = std::fabs(static_cast<double>(r) * factor) + std::fabs(static_cast<double>(g) * factor) +
                   std::fabs(static_cast<double>(b) * factor);
        return l < 0.5;
    };

    // All components are below 0.95 here, so s is their plain sum and a proportional pass adds
    // 1/45 to it in total.
    while (r < 0.95 && g < 0.95 && b < 0.95 && (tooClose() || tooDark()))
    {
        double s = 0;
        if (r < 0.99)
            s += r;
        if (g < 0.99)
            s += g;
        if (b < 0.99)
            s += b;

        // Near black, dividing by s would fail or blow up. With 0.3, 0.1, 0 the sum is 0.4, so red
        // gains 0.0167 and green 0.0056.
        if (s >= 0.02)
        {
            // the hue stays: each component grows in proportion
            r += static_cast<float>(step * r / s);
            g += static_cast<float>(step * g / s);
            b += static_cast<float>(step * b / s);
        }
        else
        {
            // Pure black becomes grey 0.022 here; its sum of 0.067 sends the next pass to the
            // proportional branch.
            r += step;
            g += step;
            b += step;
        }

        if (r > 1)
            r = 1;
        if (g > 1)
            g = 1;
        if (b > 1)
            b = 1;
    }
}
