/*
 * Registers the rim and topology settings and implements a rim wall that can be cut in two. A wall
 * carries texture lengths for its two ends, and a cut hands each piece its share of that range,
 * along with the height and orientation of the wall it came from.
 */
#include "gWall.h"

#include "gCycle.h"
#include "tConfiguration.h"

// Texture running lengths of the rim: only the display code of other builds
// reads them; the server accepts them so that configurations load.
static float sg_rimWallStretchX = 100;
static float sg_rimWallStretchY = 100;
static float sg_moviepackRimWallStretchX = 50;
static float sg_moviepackRimWallStretchY = 50;
static tSettingItem<float> sg_rimWallStretchXConf("RIM_WALL_STRETCH_X", sg_rimWallStretchX);
static tSettingItem<float> sg_rimWallStretchYConf("RIM_WALL_STRETCH_Y", sg_rimWallStretchY);
static tSettingItem<float> sg_moviepackRimWallStretchXConf("MOVIEPACK_RIM_WALL_STRETCH_X",
                                                           sg_moviepackRimWallStretchX);
static tSettingItem<float> sg_moviepackRimWallStretchYConf("MOVIEPACK_RIM_WALL_STRETCH_Y",
                                                           sg_moviepackRimWallStretchY);

short sg_topologyPolice = 0;
short sg_topologyPoliceParallel = 1;
static tSettingItem<short> sg_topologyPoliceConf("TOPOLOGY_POLICE", sg_topologyPolice);
static tSettingItem<short> sg_topologyPoliceParallelConf("TOPOLOGY_POLICE_PARALLEL",
                                                         sg_topologyPoliceParallel);

// Without texture lengths both ends are 0, so the pieces of a later cut get 0 as well.
gWallRim::gWallRim(eGrid *grid, float height) : gWallRim(grid, height, 0, 0) {}

gWallRim::gWallRim(eGrid *grid, float height, float begTextureLength, float endTextureLength)
    : eWallRim(grid, false, height),
      ownHeight_(height),
      begTextureLength_(begTextureLength),
      endTextureLength_(endTextureLength),
      time_(-100)
{
    (void)time_;
}

gWallRim::~gWallRim() = default;

void gWallRim::Split(eWall *&first, eWall *&second, float a)
{
    // With lengths 0 and 8, a = 0.25 gives 2: the pieces run 0 to 2 and 2 to 8, sharing the value
    // at the cut so the texture does not jump there.
    float t = (1 - a) * begTextureLength_ + a * endTextureLength_;
    gWallRim *w1 = new gWallRim(Grid(), ownHeight_, begTextureLength_, t);
    gWallRim *w2 = new gWallRim(Grid(), ownHeight_, t, endTextureLength_);
    w1->TakeOrientation(*this);
    w2->TakeOrientation(*this);
    first = w1;
    second = w2;
}

bool gWallRim::RunsParallelPassive(eWall *) { return false; }
