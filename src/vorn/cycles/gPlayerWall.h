#ifndef VX_GPLAYERWALL_H
#define VX_GPLAYERWALL_H

// The walls cycles lay. The wall between two turns of a cycle is one
// replicated gNetPlayerWall: a straight line (start point, direction, the
// owner's driven distance and the time at the start) with a coordinate list
// along it that records, stretch by stretch, the owner's driven distance,
// when the stretch was laid and whether it is solid or a hole an explosion
// blew. While the cycle drives the wall grows at its end on a free-standing
// edge that the grid does not treat as an obstacle; once the cycle turns or
// dies the wall is finalised and copied into the grid as gPlayerWall
// pieces, each covering a stretch of the wall's distance coordinate.
//
// Main thread only.

#include <vector>

#include "eWall.h"
#include "nNetObject.h"
#include "tLinkedList.h"

class eGrid;
class eTempEdge;
class gCycle;
class gCycleMovement;
class gExplosion;
class gNetPlayerWall;

// One entry of a wall's coordinate list; it describes the stretch from
// itself to the next entry.
struct gPlayerWallCoord
{
    float Pos = 0;            // the owner's driven distance
    float Time = 0;           // when this point was laid
    bool IsDangerous = true;  // solid (true) or a hole (false)
    tJUST_CONTROLLED_PTR<gExplosion> holer; // the explosion that blew the hole starting here
};

// A piece of a cycle's wall on one grid edge, covering the stretch
// begPos..endPos of its net wall's distance coordinate.
class gPlayerWall : public eWall
{
public:
    // the piece covering the whole net wall
    gPlayerWall(gNetPlayerWall *netWall, gCycle *cycle);
    // A finished wall of the cycle (or of none) that is known by its data
    // only: driven distance and time at both ends, solid throughout. It is on
    // no wall list and never sent; it is for walls drawn into a grid directly.
    gPlayerWall(eGrid *grid, gCycle *cycle, float begPos, float endPos, float begTime, float endTime);
    ~gPlayerWall() override;

    gCycle *Cycle() const { return cycle_.GetPointer(); }
    gCycleMovement *CycleMovement() const;
    gNetPlayerWall *NetWall() const { return netWall_.GetPointer(); }
    int WindingNumber() const { return windingNumber_; }
    void SetWindingNumber(int w) { windingNumber_ = w; }

    // local coordinates: a = 0 at begPos, 1 at endPos
    float BegPos() const { return begPos_; }
    float EndPos() const { return endPos_; }
    void SetBegPos(float p) { begPos_ = p; }
    void SetEndPos(float p) { endPos_ = p; }
    float Pos(float a) const { return a * (endPos_ - begPos_) + begPos_; }
    float Alpha(float pos) const;
    // local coordinate to the net wall's and back
    float LocalToGlobal(float a) const;
    float GlobalToLocal(float g) const;

    float Time(float a) const;
    float BegTime() const;
    float EndTime() const;
    bool IsDangerous(float a, float t) const;
    bool IsDangerousAnywhere(float t) const;
    gExplosion *Holer(float a, float t) const;
    // a hole from driven distance begin to end (the explosion blamed, or none)
    void BlowHole(float begin, float end, gExplosion *holer);

    void Flip() override;
    bool Splittable() const override { return true; }
    bool Deletable() const override;
    void Split(eWall *&first, eWall *&second, float a) override;
    void SplitByActive(eWall *other) override;
    bool RunsParallelActive(eWall *other) override;
    float BlockHeight() const override;
    float SeeHeight() const override;

    // the piece is in the grid: off the grid's list of walls outside it
    void Insert() { eWall::Insert(); }
    void Check() const {}

private:
    tJUST_CONTROLLED_PTR<gCycle> cycle_;
    tJUST_CONTROLLED_PTR<gNetPlayerWall> netWall_;
    int windingNumber_;
    float begPos_, endPos_;
};

class gNetPlayerWall : public tListItem<gNetPlayerWall>, public nNetObject
{
public:
    // a new wall of the cycle, starting at begin at the time and the cycle's
    // driven distance, running along dir
    gNetPlayerWall(gCycle *cycle, const eCoord &begin, const eCoord &dir, float time, float distance);
    // from message 300 "gNetPlayerWall"
    explicit gNetPlayerWall(nMessage &message);
    ~gNetPlayerWall() override;

    void InitAfterCreation() override;
    bool ActionOnQuit() override;
    bool ClearToTransmit(int user) const override;
    void WriteSync(nMessage &message) override;
    void ReadSync(nMessage &message) override;
    void WriteCreate(nMessage &message) override;
    nDescriptor &CreatorDescriptor() const override;
    void PrintName(tString &name) const override;
    bool SyncIsNew(nMessage &message) override;

    // grows the wall to the end point at the time
    void Update(float time, const eCoord &endPoint);
    // duplicates the last entry, so that what follows is a stretch of its own
    void Checkpoint();
    void SetEndTime(float t);
    void SetEndPos(float p);

    float BegPos() const;
    float EndPos() const;
    float BegTime() const;
    float EndTime() const;
    float Pos(float alpha) const;
    float Alpha(float pos) const;
    int IndexPos(float pos) const;
    int IndexAlpha(float alpha) const { return IndexPos(Pos(alpha)); }
    float Time(float alpha) const;

    bool IsDangerousApartFromHoles(float alpha, float t) const;
    bool IsDangerous(float alpha, float t) const;
    gExplosion *Holer(float alpha, float t) const;
    bool IsDangerousAnywhere(float t) const;

    // a hole from driven distance begin to end, blamed on the explosion
    void BlowHole(float begin, float end, gExplosion *holer);

    // finalises the wall and hands it to the grid (now, or when it is due)
    void CopyIntoGrid(eGrid *grid, bool force = false);
    void real_CopyIntoGrid(eGrid *grid);
    // inserts the part laid so far; a new piece continues the wall
    void PartialCopyIntoGrid(eGrid *grid);
    // copies the walls that are due into their grids (every sub-step)
    static void s_CopyIntoGrid();
    // forgets every wall (end of a round)
    static void Clear();
    // lets go of the wall's edge, owner and list entries
    void ReleaseData();
    // a client: the server's wall ending at the time replaces this prediction
    void RealWallReceived(gNetPlayerWall *real);

    eCoord Vec() const;
    gPlayerWall *Wall() const;
    gCycle *Cycle() const { return cycle_.GetPointer(); }
    gCycleMovement *CycleMovement() const;
    eTempEdge *Edge() const { return edge_.GetPointer(); }
    void Check() const {}
    void ClearDisplayList(int, int = 0) {}

    const eCoord &Beg() const { return beg_; }
    const eCoord &End() const { return end_; }
    const eCoord &Dir() const { return dir_; }
    float BegDistance() const { return begDistance_; }
    bool Finalised() const { return finalised_ != 0; }
    bool IsPrediction() const { return isPrediction_; }
    float GridInsertTime() const { return gridInsertTime_; }
    bool InGrid() const { return griddedIndex_ >= 0; }
    const std::vector<gPlayerWallCoord> &Segments() const { return segmentList_; }

    static int WallsNotInGrid();
    static int WallsInGrid();
    static gNetPlayerWall *WallNotInGrid(int i);
    static gNetPlayerWall *WallInGrid(int i);

private:
    // the data of a piece drawn directly (see gPlayerWall): listed nowhere,
    // without edge, finalised, two solid entries at distance and time
    gNetPlayerWall(gCycle *cycle, float distance, float time);
    void ReleaseDataNow();
    void MyInitAfterCreation();
    void InitArray();
    void CreateEdge();
    // the growth step of Update
    void Grow(float time, const eCoord &endPoint);
    // list bookkeeping of the two arrays
    void ListIn(std::vector<gNetPlayerWall *> &list, int &index);
    void ListOut(std::vector<gNetPlayerWall *> &list, int &index);

    int wallIndex_;
    int griddedIndex_;
    tJUST_CONTROLLED_PTR<gCycle> cycle_;
    tJUST_CONTROLLED_PTR<eTempEdge> edge_;
    eWall *insertedPart_;
    eCoord dir_;
    float begDistance_;
    eCoord beg_, end_;
    float begTime_, endTime_;
    unsigned short finalised_;
    float gridInsertTime_;
    bool isPrediction_;
    float retiredTime_;
    std::vector<gPlayerWallCoord> segmentList_;

    friend class gPlayerWall;
};

// Set at all times except while a cycle's PassEdge tests a real collision:
// sensors and look-aheads run with it set.
class gJustChecking
{
public:
    static bool justChecking;
};

// the cycle's player gets "SCORE_HOLE" for a sacrifice
void sg_HoleScore(gCycle &cycle);
// blows away what of the cycle's wall lies beyond its driven distance
void sg_KillFutureWall(gCycle *cycle, gNetPlayerWall *wall);

// the creation type of walls, "gNetPlayerWall"
nDescriptor &sg_NetPlayerWallDescriptor();

// A client: set when the server sent a wall's coordinate list (so holes come
// from the server); cleared at every login or logout.
extern bool sg_ServerSentHoles;

// The topology police: cycle's piece, being inserted, crosses (crossing) or
// runs along the other wall at the point.
void sg_TopologyPoliceCheck(gCycle *cycle, eWall *other, gPlayerWall *piece, const eCoord &point, bool crossing);
// a piece of the cycle's wall was inserted without another wall to blame
void sg_TopologyPoliceKill(gCycle *cycle);

#endif
