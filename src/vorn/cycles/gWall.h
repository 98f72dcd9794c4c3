#ifndef VX_GWALL_H
#define VX_GWALL_H

// Walls of the game: the arena rim as the map builds it, and (gPlayerWall.h)
// the walls the cycles lay.

#include "eWall.h"
#include "gPlayerWall.h"

// A stretch of the arena rim built from a map. Besides the grid's rim wall
// it knows its own height and where the rim texture runs along it, so that
// cutting it keeps the texture continuous.
class gWallRim : public eWallRim
{
public:
    gWallRim(eGrid *grid, float height);
    gWallRim(eGrid *grid, float height, float begTextureLength, float endTextureLength);
    ~gWallRim() override;

    bool Splittable() const override { return true; }
    // two rim walls of this height; the texture length where they meet is
    // interpolated linearly at a
    void Split(eWall *&first, eWall *&second, float a) override;
    bool RunsParallelPassive(eWall *other) override;

    // The wall's own height and twice that. They sit beside the grid's height
    // operations rather than replacing them: the grid keeps using those of
    // the rim wall it knows.
    using eWallRim::Height;
    using eWallRim::SeeHeight;
    virtual float Height() { return ownHeight_; }
    virtual float SeeHeight() { return 2 * ownHeight_; }

    // nothing to check in this build
    void Check() const {}

    float BegTextureLength() const { return begTextureLength_; }
    float EndTextureLength() const { return endTextureLength_; }

private:
    float ownHeight_;
    float begTextureLength_;
    float endTextureLength_;
    float time_; // kept for the display code of other builds
};

// "TOPOLOGY_POLICE", "TOPOLOGY_POLICE_PARALLEL": whether walls inserted
// through (or along) other walls are checked
extern short sg_topologyPolice;
extern short sg_topologyPoliceParallel;

#endif
