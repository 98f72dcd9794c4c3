#ifndef VX_GWALL_H
#define VX_GWALL_H

// Walls of the game: the arena rim as the map builds it, and the walls the
// cycles lay.

#include "eWall.h"

class gCycle;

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

    float BegTextureLength() const { return begTextureLength_; }
    float EndTextureLength() const { return endTextureLength_; }

private:
    float ownHeight_;
    float begTextureLength_;
    float endTextureLength_;
    float time_; // kept for the display code of other builds
};

// A piece of a cycle's wall on one grid edge. Positions along it are the
// owning cycle's driven distance, times are when each point was laid; both
// run linearly from the first end to the second. Holes, growth and the
// network form come with the full walls; what stands here is what sensors
// and the cycle physics ask of a player wall.
class gPlayerWall : public eWall
{
public:
    // (grid, owner or none, driven distance and time at both ends)
    gPlayerWall(eGrid *grid, gCycle *cycle, float begPos, float endPos, float begTime, float endTime);
    ~gPlayerWall() override;

    gCycle *Cycle() const { return cycle_.GetPointer(); }
    float BegPos() const { return begPos_; }
    float EndPos() const { return endPos_; }
    float BegTime() const { return begTime_; }
    float EndTime() const { return endTime_; }
    // the owner's winding number when the piece was laid
    int WindingNumber() const { return windingNumber_; }
    void SetWindingNumber(int w) { windingNumber_ = w; }
    // at wall coordinate a (0: first end, 1: second)
    float Pos(float a) const { return a * (endPos_ - begPos_) + begPos_; }
    float Time(float a) const { return a * (endTime_ - begTime_) + begTime_; }
    // whether the wall stands at coordinate a at time t: the owner has
    // already driven past that point (a wall without owner always stands)
    bool IsDangerous(float a, float t) const;

    bool Splittable() const override { return true; }
    void Split(eWall *&first, eWall *&second, float a) override;

private:
    // counted: a sensor may still meet the wall after its cycle has left
    // the game
    tJUST_CONTROLLED_PTR<gCycle> cycle_;
    float begPos_, endPos_;
    float begTime_, endTime_;
    int windingNumber_;
};

// "TOPOLOGY_POLICE", "TOPOLOGY_POLICE_PARALLEL": whether walls inserted
// through (or along) other walls are checked
extern short sg_topologyPolice;
extern short sg_topologyPoliceParallel;

#endif
