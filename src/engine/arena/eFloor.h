#ifndef VX_EFLOOR_H
#define VX_EFLOOR_H

// The floor's look, asked for by the game code as if a display were
// present. The floor itself is a replaceable provider that the dedicated
// server never installs; the rule that keeps player colours apart from the
// floor colour still runs.

class eFloor
{
public:
    // becomes the current floor
    eFloor();
    // the current floor that goes clears it
    virtual ~eFloor();

    static eFloor *Floor;

    virtual void DoGLFloorColor(float alpha, float intensity) = 0;
    virtual void DoFloorColor(float &r, float &g, float &b) = 0;
    virtual void DoGLFloorTexture() = 0;
    virtual void DoGLFloorTextureA() = 0;
    virtual void DoGLFloorTextureB() = 0;
    virtual float DoGridSize() = 0;
    virtual bool DoBlackSky() = 0;

private:
    eFloor(eFloor const &) = delete;
    eFloor &operator=(eFloor const &) = delete;
};

// 4 without a floor
float se_GridSize();
void se_glFloorColor(float alpha, float intensity);
void se_glFloorTexture();
void se_glFloorTexture_a();
void se_glFloorTexture_b();
// false without a floor
bool se_BlackSky();
// the floor's colour when a floor exists and the floor detail is above 1;
// black otherwise
void se_FloorColor(float &r, float &g, float &b);

// Brightens a colour in steps of 1/45, keeping its hue, until it is bright
// enough and far enough from the floor colour (each measured with the
// colour scaled by factor) or one component reaches 0.95.
void se_MakeColorValid(float &r, float &g, float &b, float factor);

// The floor detail of the display settings ("FLOOR_DETAIL": 0 no floor,
// 1 grid, 2 texture, 3 two textures).
int se_FloorDetail();

#endif
