/*
 * Grows cycle walls, records where they are solid, sends them over the network and puts them into
 * the grid. Growth moves a wall's free edge and the last entry of its list; finalising fixes the
 * end, and the edge then goes into the grid at once or from s_CopyIntoGrid when due, while a
 * client's prediction is dropped instead. Pieces hold a stretch of driven distance and ask their
 * shared net wall for time and danger, so a hole blown later shows in the pieces already in the
 * grid. An insertion can kill a cycle, so the copying steps guard against re-entry.
 */
#include "gPlayerWall.h"

#include <algorithm>
#include <cmath>

#include "eGrid.h"
#include "eNetGameObject.h"
#include "ePlayerNetID.h"
#include "eTimer.h"
#include "gCycle.h"
#include "gExplosion.h"
#include "gWall.h"
#include "nConnection.h"
#include "nLogin.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tConsole.h"
#include "tLocale.h"

static nNOInitialisator<gNetPlayerWall> sg_netPlayerWallInit(300, "gNetPlayerWall");

nDescriptor &sg_NetPlayerWallDescriptor()
{
    return sg_netPlayerWallInit;
}

// ReadSync sets this on the first coordinate list it accepts; from then on BlowHole on a client
// leaves the server's walls alone.
bool sg_ServerSentHoles = false;

// a client that logs in anew gets the holes from the new server again
static void sg_ForgetServerHoles()
{
    sg_ServerSentHoles = false;
}
static nCallbackLoginLogout sg_forgetServerHoles(&sg_ForgetServerHoles);

namespace
{
// the walls not yet in the grid, and those in it; each wall knows its index
std::vector<gNetPlayerWall *> sg_netPlayerWalls;
// Both lists hold plain pointers that keep no wall alive, so a wall has to leave them before it
// dies; the destructor sees to that through ReleaseDataNow.
std::vector<gNetPlayerWall *> sg_netPlayerWallsGridded;

float sg_GameTime()
{
    return se_GameObjectTime();
}

// Inserting a wall into the triangulation may end in a death (the topology
// police) whose own wall would be inserted while the first line is still
// being drawn, with the triangulation half rebuilt around it; such a wall
// waits for the next sub-step instead.
int sg_insertionDepth = 0;
// Counts in the constructor and destructor, so the depth also falls back when an exception leaves
// the insertion.
class gInsertion
{
public:
    gInsertion() { ++sg_insertionDepth; }
    ~gInsertion() { --sg_insertionDepth; }
};
} // namespace

// ===================================================================== pieces

gPlayerWall::gPlayerWall(gNetPlayerWall *netWall, gCycle *cycle)
    : eWall(cycle ? cycle->Grid() : nullptr), cycle_(cycle), netWall_(netWall),
      windingNumber_(cycle ? cycle->WindingNumber() : 0), begPos_(netWall->BegPos()), endPos_(netWall->EndPos())
{
}

gPlayerWall::gPlayerWall(eGrid *grid, gCycle *cycle, float begPos, float endPos, float begTime, float endTime)
    : eWall(grid), cycle_(cycle), windingNumber_(cycle ? cycle->WindingNumber() : 0), begPos_(begPos),
      endPos_(endPos)
{
    // the coordinate list runs forwards in distance; a piece laid against
    // it is the flipped piece of such a list
    bool forwards = begPos <= endPos;
    // For begPos 30 and endPos 20 the list runs from 20 to 30 while the piece keeps 30 to 20, so
    // local coordinate 0 maps to the far end of the list.
    gNetPlayerWall *data = new gNetPlayerWall(cycle, forwards ? begPos : endPos, forwards ? begTime : endTime);
    gPlayerWallCoord &last = data->segmentList_.back();
    last.Pos = forwards ? endPos : begPos;
    last.Time = forwards ? endTime : begTime;
    netWall_ = data;
}

gPlayerWall::~gPlayerWall() = default;

gCycleMovement *gPlayerWall::CycleMovement() const
{
    return cycle_.GetPointer();
}

float gPlayerWall::Alpha(float pos) const
{
    float span = endPos_ - begPos_;
    return span > 0 ? (pos - begPos_) / span : pos - begPos_;
}

// Goes through the driven distance: on a net wall from 100 to 140, a piece from 110 to 130 turns a
// = 0.25 into distance 115 and that into 0.375. A net wall without length gives the plain offset
// instead of dividing by zero.
float gPlayerWall::LocalToGlobal(float a) const
{
    float first = netWall_->BegPos();
    float span = netWall_->EndPos() - first;
    float g = Pos(a) - first;
    return span > 0 ? g / span : g;
}

// The inverse of LocalToGlobal: with the same walls 0.375 gives distance 115 and so 0.25. A piece
// without length has no unique answer and reports its middle.
float gPlayerWall::GlobalToLocal(float g) const
{
    float span = endPos_ - begPos_;
    if (span == 0)
        return 0.5f;
    float first = netWall_->BegPos();
    return (first + g * (netWall_->EndPos() - first) - begPos_) / span;
}

float gPlayerWall::Time(float a) const
{
    return netWall_->Time(LocalToGlobal(a));
}

float gPlayerWall::BegTime() const
{
    return netWall_->Time(netWall_->Alpha(begPos_));
}

float gPlayerWall::EndTime() const
{
    return netWall_->Time(netWall_->Alpha(endPos_));
}

bool gPlayerWall::IsDangerous(float a, float t) const
{
    return netWall_->IsDangerous(LocalToGlobal(a), t);
}

// Answers for the whole net wall, not for this stretch, so a piece can still count as dangerous
// here when its own part has gone.
bool gPlayerWall::IsDangerousAnywhere(float t) const
{
    return netWall_->IsDangerousAnywhere(t);
}

gExplosion *gPlayerWall::Holer(float a, float t) const
{
    return netWall_->Holer(LocalToGlobal(a), t);
}

void gPlayerWall::BlowHole(float begin, float end, gExplosion *holer)
{
    netWall_->BlowHole(begin, end, holer);
}

// Only the piece's two distances trade places; the net wall's list keeps running forwards.
// Afterwards begPos_ may be the larger one, so code using a piece must not assume an order.
void gPlayerWall::Flip()
{
    std::swap(begPos_, endPos_);
    eWall::Flip();
}

bool gPlayerWall::Deletable() const
{
    if (!cycle_)
        return true;
    // Asking about a moment one second ago keeps a dead owner's wall a second past its danger:
    // with wallsStayUpDelay at 8 it becomes deletable 9.2 seconds after the death. The wall length
    // limit gets no such extra time, as that test ignores the time.
    return !IsDangerousAnywhere(sg_GameTime() - 1);
}

void gPlayerWall::Split(eWall *&first, eWall *&second, float a)
{
    // A piece from 20 to 30 split at a = 0.25 becomes 20 to 22.5 and 22.5 to 30. Both halves share
    // the net wall, so the coordinate list needs no change.
    float m = begPos_ + (endPos_ - begPos_) * a;
    gPlayerWall *w1 = new gPlayerWall(netWall_, cycle_);
    gPlayerWall *w2 = new gPlayerWall(netWall_, cycle_);
    w1->begPos_ = begPos_;
    w1->endPos_ = m;
    w2->begPos_ = m;
    w2->endPos_ = endPos_;
    w1->TakeOrientation(*this);
    w2->TakeOrientation(*this);
    // The constructor took the cycle's present winding number, which may have changed since this
    // piece was laid, so the old one is copied over it.
    w1->windingNumber_ = w2->windingNumber_ = windingNumber_;
    first = w1;
    second = w2;
}

// The police look at the crossing before the base class does its part of the split; without
// another wall there is nothing to test and the owner is killed directly.
void gPlayerWall::SplitByActive(eWall *other)
{
    if (!other)
        sg_TopologyPoliceKill(cycle_);
    else if (Edge() && other->Edge())
        sg_TopologyPoliceCheck(cycle_, other, this, Edge()->IntersectWithCareless(other->Edge()), true);
    eWall::SplitByActive(other);
}

bool gPlayerWall::RunsParallelActive(eWall *other)
{
    if (!other)
        sg_TopologyPoliceKill(cycle_);
    else if (Edge() && other->Edge())
        sg_TopologyPoliceCheck(cycle_, other, this, (Point(0.5f) + other->Point(0.5f)) * 0.5f, false);
    return eWall::RunsParallelActive(other);
}

float gPlayerWall::BlockHeight() const
{
    // The height drops to 0 as soon as the owner is dead, although IsDangerous may still hold for
    // the time of wallsStayUpDelay.
    return cycle_ && cycle_->Alive() ? 1 : 0;
}

float gPlayerWall::SeeHeight() const
{
    return BlockHeight();
}

// ================================================================ net walls

gNetPlayerWall::gNetPlayerWall(gCycle *cycle, const eCoord &begin, const eCoord &dir, float time, float distance)
    : nNetObject(cycle ? cycle->Owner() : -1), wallIndex_(-1), griddedIndex_(-1), cycle_(cycle),
      insertedPart_(nullptr), dir_(dir), begDistance_(distance), beg_(begin), end_(begin), begTime_(time),
      endTime_(time), finalised_(0), gridInsertTime_(1e20f), isPrediction_(sn_IsClient()), retiredTime_(-100)
{
    MyInitAfterCreation();
}

// the data-only wall of a piece drawn directly: listed nowhere, no edge
gNetPlayerWall::gNetPlayerWall(gCycle *cycle, float distance, float time)
    : nNetObject(-1), wallIndex_(-1), griddedIndex_(-1), cycle_(cycle), insertedPart_(nullptr), dir_(1, 0),
      begDistance_(distance), begTime_(time), endTime_(time), finalised_(1), gridInsertTime_(1e20f),
      isPrediction_(false), retiredTime_(-100)
{
    InitArray();
}

gNetPlayerWall::gNetPlayerWall(nMessage &message)
    : nNetObject(message), wallIndex_(-1), griddedIndex_(-1), insertedPart_(nullptr), begDistance_(0),
      begTime_(0), endTime_(0), finalised_(0), gridInsertTime_(1e20f), isPrediction_(false), retiredTime_(-100)
{
    // The fields are read in the order WriteCreate puts them after the base class's data; a change
    // to one needs the same change in the other.
    gCycle *cycle = nullptr;
    message >> cycle;
    cycle_ = cycle;
    message >> beg_ >> dir_ >> begDistance_ >> begTime_;
    int prediction = 0;
    message >> prediction;
    isPrediction_ = prediction != 0;
    end_ = beg_;
    endTime_ = begTime_;
    InitArray();
}

gNetPlayerWall::~gNetPlayerWall()
{
    // Calls the inner release directly, because a counted pointer to an object already being
    // destroyed must not be taken.
    ReleaseDataNow();
    segmentList_.clear();
    edge_ = nullptr;
    cycle_ = nullptr;
}

void gNetPlayerWall::InitAfterCreation()
{
    nNetObject::InitAfterCreation();
    MyInitAfterCreation();
}

// May run more than once on the same wall: the list is built only if it has fewer than two
// entries, and CreateEdge and ListIn do nothing when their work is done.
void gNetPlayerWall::MyInitAfterCreation()
{
    if (segmentList_.size() < 2)
        InitArray();
    CreateEdge();
    ListIn(sg_netPlayerWalls, wallIndex_);
    if (gPlayerWall *piece = Wall())
    {
        for (int i = 3; i >= 0; --i)
            piece->SetVisHeight(i, 0);
        piece->Remove();
    }
}

// Sets up the rule the rest relies on: at least two entries, with Pos and Time not falling from
// one to the next. IndexPos, Grow and the setters reach for the last two entries without checking.
void gNetPlayerWall::InitArray()
{
    segmentList_.clear();
    segmentList_.resize(2);
    segmentList_[0].Pos = begDistance_;
    segmentList_[0].Time = begTime_;
    segmentList_[1].Pos = std::max(begDistance_, begDistance_ + (end_ - beg_).Norm());
    segmentList_[1].Time = std::max(endTime_, begTime_);
}

void gNetPlayerWall::CreateEdge()
{
    if (edge_ || !cycle_)
        return;
    gPlayerWall *piece = new gPlayerWall(this, cycle_);
    edge_ = new eTempEdge(beg_, end_, piece);
}

void gNetPlayerWall::ListIn(std::vector<gNetPlayerWall *> &list, int &index)
{
    if (index >= 0)
        return;
    index = static_cast<int>(list.size());
    list.push_back(this);
}

void gNetPlayerWall::ListOut(std::vector<gNetPlayerWall *> &list, int &index)
{
    if (index < 0)
        return;
    // The last wall fills the gap, so removal is quick but changes the order: taking A out of A,
    // B, C leaves C, B. Loops over the lists therefore run backwards and test their index again
    // after each step.
    gNetPlayerWall *last = list.back();
    list[index] = last;
    if (&list == &sg_netPlayerWalls)
        last->wallIndex_ = index;
    else
        last->griddedIndex_ = index;
    list.pop_back();
    // Has to come last: when the wall is itself the last entry, the lines above have just written
    // its old index back.
    index = -1;
}

int gNetPlayerWall::WallsNotInGrid()
{
    return static_cast<int>(sg_netPlayerWalls.size());
}

int gNetPlayerWall::WallsInGrid()
{
    return static_cast<int>(sg_netPlayerWallsGridded.size());
}

gNetPlayerWall *gNetPlayerWall::WallNotInGrid(int i)
{
    return sg_netPlayerWalls.at(i);
}

gNetPlayerWall *gNetPlayerWall::WallInGrid(int i)
{
    return sg_netPlayerWallsGridded.at(i);
}

// ---------------------------------------------------------------- network

bool gNetPlayerWall::ActionOnQuit()
{
    if (sn_GetNetState() == nSERVER)
    {
        // The server takes the wall over, so that it can outlast its owner's connection.
        TakeOwnership();
        return false;
    }
    ReleaseData();
    return true;
}

bool gNetPlayerWall::ClearToTransmit(int user) const
{
    // A growing wall is not sent; it goes out once finalised. The cycle has to be known to the
    // receiver first, since WriteCreate refers to it by its ID.
    return finalised_ && cycle_ && nNetObject::ClearToTransmit(user) && !eTransferInhibitor::no_transfer(user) &&
           cycle_->HasBeenTransmitted(user);
}

void gNetPlayerWall::WriteCreate(nMessage &message)
{
    nNetObject::WriteCreate(message);
    message.Write(cycle_ ? cycle_->ID() : 0);
    message << beg_ << dir_ << begDistance_ << begTime_ << static_cast<int>(isPrediction_ ? 1 : 0);
}

void gNetPlayerWall::WriteSync(nMessage &message)
{
    nNetObject::WriteSync(message);
    message << (finalised_ ? end_ : beg_) << (finalised_ ? endTime_ : begTime_);
    message.Write(finalised_);
    // Two solid entries say no more than the end point and time already sent, so the list is left
    // out; the receiver notices by the message ending there and rebuilds the stretch in Grow.
    bool plain = segmentList_.size() == 2 && segmentList_[0].IsDangerous && segmentList_[1].IsDangerous;
    if (plain)
        return;
    message.Write(static_cast<unsigned short>(segmentList_.size()));
    // Sent from the last entry to the first; ReadSync fills its list from the back to match.
    for (auto it = segmentList_.rbegin(); it != segmentList_.rend(); ++it)
    {
        message.Write(it->IsDangerous ? 1 : 0);
        message << it->Pos << it->Time;
    }
}

bool gNetPlayerWall::SyncIsNew(nMessage &message)
{
    return nNetObject::SyncIsNew(message);
}

void gNetPlayerWall::ReadSync(nMessage &message)
{
    nNetObject::ReadSync(message);
    eCoord point;
    float time = 0;
    unsigned short finalised = 0;
    message >> point >> time;
    message.Read(finalised);

    std::vector<gPlayerWallCoord> list;
    bool hasList = !message.End();
    if (hasList)
    {
        unsigned short n = 0;
        message.Read(n);
        // five words an entry: more than the message holds is a lie, not a
        // reason to allocate
        if (n < 2 || static_cast<int>(n) * 5 > message.DataLen() - message.ReadPosition())
            throw nIgnore();
        list.resize(n);
        for (int i = n - 1; i >= 0; --i)
        {
            unsigned short dangerous = 0;
            message.Read(dangerous);
            message >> list[i].Pos >> list[i].Time;
            list[i].IsDangerous = dangerous != 0;
            // Tested before the ordering loop below, because std::max with a NaN as its first
            // argument returns the NaN and would let it through.
            if (!std::isfinite(list[i].Pos) || !std::isfinite(list[i].Time))
                throw nIgnore();
        }
        // keep the list's order whatever was sent
        for (size_t i = 1; i < list.size(); ++i)
        {
            list[i].Pos = std::max(list[i].Pos, list[i - 1].Pos);
            list[i].Time = std::max(list[i].Time, list[i - 1].Time);
        }
    }
    // The last check that can throw. The wall's line and list are changed only after it, so a bad
    // message leaves them as they were.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(time))
        throw nIgnore();
    time = std::max(time, begTime_);

    // A wall in the grid has given its edge away and must not get a second one.
    if (griddedIndex_ < 0)
        CreateEdge();
    // Applies to finalised walls too, which is how holes blown after the end of growth reach a
    // client. The swap comes before Grow, which works on the last entries of the new list.
    if (hasList)
    {
        segmentList_.swap(list);
        sg_ServerSentHoles = true;
    }
    if (!finalised_)
        Grow(time, point);
    if (finalised && !finalised_)
    {
        // Force is needed because a client does not finalise a server's wall on its own. Without a
        // grid the wall is just marked as due, and s_CopyIntoGrid inserts it.
        CopyIntoGrid(nullptr, true);
        if (!isPrediction_ && cycle_)
            for (int i = static_cast<int>(sg_netPlayerWalls.size()) - 1; i >= 0; --i)
            {
                // RealWallReceived can release walls and shorten the list, so the index may
                // already lie past its end.
                if (i >= static_cast<int>(sg_netPlayerWalls.size()))
                    continue;
                gNetPlayerWall *w = sg_netPlayerWalls[i];
                if (w != this && w->isPrediction_ && w->cycle_ == cycle_)
                    w->RealWallReceived(this);
            }
    }
}

void gNetPlayerWall::RealWallReceived(gNetPlayerWall *real)
{
    if (!isPrediction_ || !real)
        return;
    // The latest server end time is kept even while the prediction still grows, as CopyIntoGrid
    // makes the same comparison later. With 3 ms of tolerance, a prediction ending at 12.000 is
    // retired by a server wall ending at 11.998, but not by one ending at 11.990.
    retiredTime_ = std::max(retiredTime_, real->EndTime());
    if (finalised_ && retiredTime_ > EndTime() - 0.003f)
        real_CopyIntoGrid(cycle_ ? cycle_->Grid() : nullptr);
}

nDescriptor &gNetPlayerWall::CreatorDescriptor() const
{
    return sg_netPlayerWallInit;
}

void gNetPlayerWall::PrintName(tString &name) const
{
    name << "gNetPlayerWall nr. " << wallIndex_;
    if (cycle_)
    {
        name << " owned by ";
        cycle_->PrintName(name);
    }
}

// ---------------------------------------------------------------- coordinates

float gNetPlayerWall::BegPos() const
{
    return segmentList_.front().Pos;
}

float gNetPlayerWall::EndPos() const
{
    return segmentList_.back().Pos;
}

float gNetPlayerWall::BegTime() const
{
    return segmentList_.front().Time;
}

float gNetPlayerWall::EndTime() const
{
    return segmentList_.back().Time;
}

float gNetPlayerWall::Pos(float alpha) const
{
    return alpha * (EndPos() - BegPos()) + BegPos();
}

float gNetPlayerWall::Alpha(float pos) const
{
    float span = EndPos() - BegPos();
    return span > 0 ? (pos - BegPos()) / span : pos - BegPos();
}

// Finds the stretch holding a distance; one exactly on an entry belongs to the stretch before it.
// With entries at 0, 10 and 20, distance 10 gives 0 and 10.5 gives 1. Distances outside the wall
// get the first or last stretch, so the entry after the result exists.
int gNetPlayerWall::IndexPos(float pos) const
{
    int i = static_cast<int>(segmentList_.size()) - 2;
    while (i > 0 && pos <= segmentList_[i].Pos)
        --i;
    return std::max(i, 0);
}

float gNetPlayerWall::Time(float alpha) const
{
    float pos = Pos(alpha);
    int i = IndexPos(pos);
    const gPlayerWallCoord &lower = segmentList_[i];
    const gPlayerWallCoord &upper = segmentList_[i + 1];
    // Checkpoint and Grow can leave two entries at one distance, which would mean a division by
    // zero below.
    if (upper.Pos == lower.Pos)
        return lower.Time;
    // Between distance 10 laid at time 2 and distance 20 laid at time 4, distance 15 gives 3.
    // Beyond the last entry the same slope is carried on.
    return lower.Time + (pos - lower.Pos) / (upper.Pos - lower.Pos) * (upper.Time - lower.Time);
}

void gNetPlayerWall::SetEndTime(float t)
{
    size_t n = segmentList_.size();
    segmentList_[n - 1].Time = std::max(segmentList_[n - 2].Time, t);
}

void gNetPlayerWall::SetEndPos(float p)
{
    size_t n = segmentList_.size();
    segmentList_[n - 1].Pos = std::max(segmentList_[n - 2].Pos, p);
}

void gNetPlayerWall::Checkpoint()
{
    gPlayerWallCoord copy = segmentList_.back();
    segmentList_.push_back(copy);
}

eCoord gNetPlayerWall::Vec() const
{
    return edge_ ? edge_->Vec() : eCoord(0, 0);
}

gPlayerWall *gNetPlayerWall::Wall() const
{
    return edge_ ? static_cast<gPlayerWall *>(edge_->Wall()) : nullptr;
}

gCycleMovement *gNetPlayerWall::CycleMovement() const
{
    return cycle_.GetPointer();
}

// ---------------------------------------------------------------- growth

void gNetPlayerWall::Update(float time, const eCoord &endPoint)
{
    // On a client only predictions grow here; the server's walls grow from ReadSync, which calls
    // Grow directly.
    if (finalised_ || (sn_IsClient() && !isPrediction_))
        return;
    Grow(time, endPoint);
}

void gNetPlayerWall::Grow(float time, const eCoord &endPoint)
{
    size_t n = segmentList_.size();
    // If a hole ends at the last entry, moving that entry would stretch the hole. A copy is moved
    // instead: hole at 20 and solid at 25, grown to 30, becomes hole at 20, solid at 25, solid at
    // 30.
    if (segmentList_[n - 1].IsDangerous != segmentList_[n - 2].IsDangerous)
        Checkpoint();

    end_ = endPoint;
    endTime_ = time;
    // An end point behind the start, seen along dir_, would turn the wall round, so the wall
    // shrinks to its start instead.
    if ((end_ - beg_) * dir_ < 0)
    {
        end_ = beg_;
        endTime_ = begTime_;
    }

    float dir2 = dir_.NormSquared();
    if (dir2 > 0)
    {
        eCoord d = end_ - beg_;
        // Shifts the start sideways until the wall runs parallel to dir_ again: with start (0,0),
        // direction (1,0) and end (10,1), u is 1 and the start becomes (0,1). A zero direction
        // skips this, as it could not be divided by.
        float u = (d.x * -dir_.y + d.y * dir_.x) / dir2;
        beg_ = beg_ + eCoord(-dir_.y, dir_.x) * u;
    }

    gPlayerWall *piece = Wall();
    if (edge_ && edge_->Point(0) && edge_->Point(1))
    {
        static_cast<eDCoord &>(*edge_->Point(1)) = end_;
        // Once a part has been inserted, this edge begins where that part ended, so its first
        // point has to stay.
        if (!insertedPart_)
            static_cast<eDCoord &>(*edge_->Point(0)) = beg_;
        if (piece)
            piece->EdgeMoved();
    }

    // The projection on dir_, counted in lengths of dir_: with begDistance_ 50, direction (1,0)
    // and an end 10 further along, v is 60.
    float v = dir2 > 0 ? ((end_ - beg_) * dir_) / dir2 + begDistance_ : begDistance_;
    // When the end moves back, entries beyond it are merged: solid entries at 0, 20 and 30 with v
    // = 15 become 0 and 30, and the last is then set to 15. A change between solid and hole stops
    // the merging, so the edge of a hole is not lost.
    while (segmentList_.size() > 2)
    {
        size_t m = segmentList_.size();
        gPlayerWallCoord &last = segmentList_[m - 1];
        gPlayerWallCoord &before = segmentList_[m - 2];
        if (last.IsDangerous != before.IsDangerous || !(v < before.Pos))
            break;
        before = last;
        segmentList_.pop_back();
    }

    size_t m = segmentList_.size();
    gPlayerWallCoord &last = segmentList_[m - 1];
    const gPlayerWallCoord &before = segmentList_[m - 2];
    // If the loop stopped at such an edge, v can still lie before it; the clamp then keeps the
    // list in order at the cost of a last stretch without length.
    last.Pos = std::max(before.Pos, v);
    last.Time = std::max(before.Time, endTime_);

    if (piece)
    {
        if (piece->Edge())
            piece->CalcLen();
        if (!insertedPart_)
            piece->SetBegPos(begDistance_);
        piece->SetEndPos(last.Pos);
    }
}

// ---------------------------------------------------------------- danger

bool gNetPlayerWall::IsDangerousApartFromHoles(float alpha, float t) const
{
    gCycle *owner = cycle_.GetPointer();
    if (gCycle::wallsStayUpDelay >= 0)
    {
        // With a delay of 0 or more an ownerless wall is gone; with a negative delay, where walls
        // stay up after a death, it counts as solid below.
        if (!owner)
            return false;
        if (!owner->Alive() && t >= owner->DeathTime() + gCycle::wallsStayUpDelay + 0.2f)
            return false;
    }
    if (!owner)
        return true;

    float pos = Pos(alpha);
    float dt = t - owner->LastTime();
    if (gCycle::wallsLength > 0)
    {
        float m = owner->GetDistance();
        if (owner->Alive())
            m += owner->WallEndSpeed() * dt;
        // The tail of a wall of limited length: at driven distance 500 and a length of 300,
        // everything laid before distance 200 is gone. For a living owner the tail is moved on to
        // time t first.
        if (m > owner->ThisWallsLength() + pos)
            return false;
    }

    float m = owner->GetDistance();
    if (owner->Alive() && dt > 0)
        m += owner->Speed() * owner->GetFreeMoveShare() * dt;
    // What lies beyond the owner's place at time t has not been laid yet. The place is carried
    // forward for later times, but not moved back for earlier ones.
    return pos <= m;
}

bool gNetPlayerWall::IsDangerous(float alpha, float t) const
{
    return IsDangerousApartFromHoles(alpha, t) && segmentList_[IndexAlpha(alpha)].IsDangerous;
}

gExplosion *gNetPlayerWall::Holer(float alpha, float t) const
{
    // Without this test an explosion would be named for a spot where the wall is already gone for
    // another reason.
    if (!IsDangerousApartFromHoles(alpha, t))
        return nullptr;
    return segmentList_[IndexAlpha(alpha)].holer.GetPointer();
}

bool gNetPlayerWall::IsDangerousAnywhere(float t) const
{
    gCycle *owner = cycle_.GetPointer();
    if (!owner)
        return false;
    if (gCycle::wallsStayUpDelay >= 0 && !owner->Alive() &&
        t - owner->DeathTime() > 0.2f + gCycle::wallsStayUpDelay)
        return false;
    if (gCycle::wallsLength <= 0)
        return true;
    // Compares the end, the part laid last, with the longest length allowed, so the answer stays
    // true until the whole wall is out of reach: an end at 200 is given up once the owner has
    // passed 500 with a maximum of 300.
    return !(EndPos() < owner->GetDistance() - owner->MaxWallsLength());
}

// ---------------------------------------------------------------- holes

void gNetPlayerWall::BlowHole(float begin, float end, gExplosion *holer)
{
    // The server's list would overwrite a hole worked out here. Predictions still take local
    // holes.
    if (sn_IsClient() && sg_ServerSentHoles && !isPrediction_)
        return;

    std::vector<gPlayerWallCoord> &list = segmentList_;
    int n = static_cast<int>(list.size());
    float first = list.front().Pos, lastPos = list.back().Pos;

    float start = std::max(begin, first);
    bool reachesEnd = false;
    if (end > lastPos)
    {
        end = lastPos;
        bool ownersGrowingWall = cycle_ && cycle_->currentWall == this;
        // A hole past the end of a finished wall leaves nothing solid behind it. On the wall its
        // owner is still laying, with the end within 10 of the driven distance, what grows next
        // must be solid again.
        reachesEnd = !(ownersGrowingWall && std::fabs(lastPos - cycle_->GetDistance()) <= 10);
    }
    // Written as a negation so that a NaN distance is turned away too, along with a hole wholly
    // outside the wall.
    if (!(start <= end))
        return;

    // widen over the holes it meets or touches
    for (bool widened = true; widened;)
    {
        widened = false;
        for (int i = 0; i + 1 < n; ++i)
            if (!list[i].IsDangerous && list[i].Pos <= end && list[i + 1].Pos >= start &&
                (list[i].Pos < start || list[i + 1].Pos > end))
            {
                start = std::min(start, list[i].Pos);
                end = std::max(end, list[i + 1].Pos);
                widened = true;
            }
    }
    if (end >= lastPos && !list.back().IsDangerous)
        reachesEnd = true;

    if (!sn_IsClient())
        RequestSync();

    // Both times come from the old list, before the entries inside the hole are dropped.
    float startTime = Time(Alpha(start));
    float endTime = Time(Alpha(end));
    // the stretch after the hole keeps its state
    bool after = list[0].IsDangerous;
    for (int i = 0; i < n && list[i].Pos <= end; ++i)
        after = list[i].IsDangerous;
    if (reachesEnd)
        after = false;

    // A solid wall from 0 to 100 with a hole from 40 to 60 ends up as solid 0, hole 40, solid 60,
    // solid 100. The first and last distances stay the same, so the coordinates of pieces already
    // in the grid remain valid.
    std::vector<gPlayerWallCoord> result;
    result.reserve(n + 2);
    for (int i = 0; i < n && list[i].Pos < start; ++i)
        result.push_back(list[i]);
    gPlayerWallCoord holeStart;
    holeStart.Pos = start;
    holeStart.Time = result.empty() ? startTime : std::max(startTime, result.back().Time);
    holeStart.IsDangerous = false;
    holeStart.holer = holer;
    result.push_back(holeStart);

    int next = 0;
    while (next < n && list[next].Pos <= end)
        ++next;
    gPlayerWallCoord holeEnd;
    holeEnd.Pos = end;
    // Held between its neighbours' times, since a rounding error in the interpolation could
    // otherwise break the order of the list.
    holeEnd.Time = std::max(holeStart.Time, next < n ? std::min(endTime, list[next].Time) : endTime);
    holeEnd.IsDangerous = after;
    result.push_back(holeEnd);
    for (int i = next; i < n; ++i)
        result.push_back(list[i]);
    list.swap(result);
}

// ---------------------------------------------------------------- into the grid

void gNetPlayerWall::CopyIntoGrid(eGrid *grid, bool force)
{
    if (finalised_)
        return;
    if (!(force || !sn_IsClient() || isPrediction_))
        return;
    // Set before anything else, so a second call returns at once and Update no longer moves the
    // end.
    finalised_ = 1;
    float now = sg_GameTime();
    gridInsertTime_ = now + 1;

    bool copyNow = true;
    if (sn_IsClient())
    {
        // A client's prediction waits this long for the server's wall, with a ping of 0.1 for 14
        // seconds, before s_CopyIntoGrid drops it. Server walls and retired predictions do not
        // wait.
        gridInsertTime_ = now + 10 + 40 * sn_Connections[0].ping.GetPing();
        copyNow = retiredTime_ > endTime_ - 0.003f || !isPrediction_;
    }
    else
        RequestSync();

    if (!copyNow)
        return;
    if (grid)
        real_CopyIntoGrid(grid);
    else
        gridInsertTime_ = now + 0.000001f;
}

void gNetPlayerWall::s_CopyIntoGrid()
{
    float now = sg_GameTime();
    for (int i = static_cast<int>(sg_netPlayerWalls.size()) - 1; i >= 0; --i)
    {
        if (i >= static_cast<int>(sg_netPlayerWalls.size()))
            continue;
        gNetPlayerWall *w = sg_netPlayerWalls[i];
        if (!w->finalised_ || !(now >= w->gridInsertTime_))
            continue;
        // The copy may release the wall, which must outlive its own method call.
        tJUST_CONTROLLED_PTR<gNetPlayerWall> keep(w);
        w->real_CopyIntoGrid(w->cycle_ ? w->cycle_->Grid() : nullptr);
    }
}

void gNetPlayerWall::real_CopyIntoGrid(eGrid *grid)
{
    if (!cycle_ || griddedIndex_ >= 0)
        return;
    tJUST_CONTROLLED_PTR<gNetPlayerWall> keep(this);
    // Server walls take the place of predictions, so a prediction is let go here rather than put
    // into the grid.
    if (isPrediction_)
    {
        if (gPlayerWall *piece = Wall())
            piece->Insert();
        ReleaseData();
        return;
    }
    if (!grid || !edge_)
        return;
    if (sg_insertionDepth > 0)
    {
        // Another insertion is under way further up the call stack. The wall stays in its list and
        // is due at once, so a later s_CopyIntoGrid tries again.
        gridInsertTime_ = sg_GameTime();
        return;
    }
    gInsertion insertion;
    // List entries and edge_ are changed before the edge goes in, because the insertion can kill
    // the cycle and lead back to this wall, which then has to look inserted already.
    ListOut(sg_netPlayerWalls, wallIndex_);
    ListIn(sg_netPlayerWallsGridded, griddedIndex_);
    tJUST_CONTROLLED_PTR<eTempEdge> edge = edge_;
    edge_ = nullptr;
    if (gPlayerWall *piece = static_cast<gPlayerWall *>(edge->Wall()))
        piece->Insert();
    edge->CopyIntoGrid(grid);
}

// Unlike the full copy, this leaves the wall unfinalised and among those outside the grid, so it
// keeps growing.
void gNetPlayerWall::PartialCopyIntoGrid(eGrid *grid)
{
    if (griddedIndex_ >= 0 || !cycle_ || isPrediction_ || !edge_ || !grid || sg_insertionDepth > 0)
        return;
    gInsertion insertion;
    tJUST_CONTROLLED_PTR<gNetPlayerWall> keep(this);
    tJUST_CONTROLLED_PTR<eTempEdge> edge = edge_;
    edge_ = nullptr;
    if (gPlayerWall *piece = static_cast<gPlayerWall *>(edge->Wall()))
    {
        piece->Insert();
        // Serves as a mark that a part is in the grid; Grow tests it against null and does not
        // follow the pointer.
        insertedPart_ = piece;
    }
    edge->CopyIntoGrid(grid);

    gPlayerWall *next = new gPlayerWall(this, cycle_);
    edge_ = new eTempEdge(end_, end_, next);
    for (int i = 3; i >= 0; --i)
        next->SetVisHeight(i, 0);
    next->Remove();
    // The new piece starts out covering the whole wall. After a part from 50 to 60 it must begin
    // at 60, and growth to 65 then makes it 60 to 65.
    next->SetBegPos(next->EndPos());
}

// ---------------------------------------------------------------- life

void gNetPlayerWall::ReleaseData()
{
    // Dropping the edge or the cycle's pointers can give up the last reference, so the wall holds
    // itself until the release is done. With no references yet, such a hold would delete the wall
    // when it ends.
    if (GetRefcount() >= 1)
    {
        tJUST_CONTROLLED_PTR<gNetPlayerWall> keep(this);
        ReleaseDataNow();
    }
    else
        ReleaseDataNow();
}

void gNetPlayerWall::ReleaseDataNow()
{
    tListItem<gNetPlayerWall>::Remove();
    // The cycle's pointers to this wall are cleared while cycle_ still leads to the cycle.
    if (gCycle *owner = cycle_.GetPointer())
    {
        if (owner->currentWall == this)
            owner->currentWall = nullptr;
        if (owner->closedWall == this)
            owner->closedWall = nullptr;
        if (owner->closedWallBefore == this)
            owner->closedWallBefore = nullptr;
    }
    if (edge_)
    {
        // Has to happen before edge_ is cleared, since Wall() finds the piece through the edge.
        if (gPlayerWall *piece = Wall())
            piece->Insert();
        edge_ = nullptr;
    }
    cycle_ = nullptr;
    ListOut(sg_netPlayerWalls, wallIndex_);
    ListOut(sg_netPlayerWallsGridded, griddedIndex_);
}

void gNetPlayerWall::Clear()
{
    // Takes the last wall each time instead of counting, since a release may shorten either list.
    for (std::vector<gNetPlayerWall *> *list : {&sg_netPlayerWallsGridded, &sg_netPlayerWalls})
        while (!list->empty())
        {
            tJUST_CONTROLLED_PTR<gNetPlayerWall> keep(list->back());
            keep->ReleaseData();
            if (!list->empty() && list->back() == keep)
            {
                // a wall that stays listed after its release would loop
                int &index = list == &sg_netPlayerWalls ? keep->wallIndex_ : keep->griddedIndex_;
                keep->ListOut(*list, index);
            }
        }
}

// ============================================================ topology police

namespace
{
// rewrites every console line into the police's report of it
class gTopologyPoliceConsoleFiler : public tConsoleFilter
{
protected:
    void DoFilterLine(tString &line) override
    {
        tOutput message("$player_topologypolice", line);
        line = tString(message);
    }
    int DoGetPriority() const override { return 100; }
};

// the wall coordinate (0: first end, 1: second) of the point's projection
// on the wall, clamped to the wall
float sg_EdgeCoordinate(const eWall *wall, const eCoord &point)
{
    if (!wall->Edge())
        return 0.5f;
    eCoord a = wall->EndPoint(0);
    eCoord v = wall->EndPoint(1) - a;
    // The wall from (0,0) to (10,0) and the point (3,2) give 30 / 100 = 0.3. A wall without length
    // gives no finite number and falls back to the middle.
    float r = ((point - a) * v) / v.NormSquared();
    if (!std::isfinite(r))
        return 0.5f;
    return std::min(1.0f, std::max(0.0f, r));
}
} // namespace

void sg_TopologyPoliceCheck(gCycle *cycle, eWall *other, gPlayerWall *piece, const eCoord &point, bool crossing)
{
    if (!sg_topologyPolice || !cycle || !other || !piece)
        return;
    if (!crossing && !sg_topologyPoliceParallel)
        return;
    float now = sg_GameTime();
    float alphaPiece = sg_EdgeCoordinate(piece, point);
    float alphaOther = sg_EdgeCoordinate(other, point);
    // The moment the owner laid this spot, used as the time of the crossing; whether the walls are
    // solid is judged by the present time instead.
    float t2 = piece->Time(alphaPiece);
    if (!piece->IsDangerous(alphaPiece, now))
        return;
    // Another cycle's wall must be solid at that spot as well; walls of other kinds go straight to
    // the collision.
    if (gPlayerWall *otherPlayerWall = dynamic_cast<gPlayerWall *>(other))
        if (!otherPlayerWall->IsDangerous(alphaOther, now))
            return;

    tJUST_CONTROLLED_PTR<gCycle> keep(cycle);
    // Declared outside the try block, so it is in place both for PassEdge and for the kill in the
    // handler.
    gTopologyPoliceConsoleFiler filter;
    try
    {
        // Replays the crossing as if the cycle drove through the other wall; a gCycleDeath thrown
        // there means it would not have survived, and it is killed at the position the exception
        // carries.
        cycle->PassEdge(other, t2, alphaOther, 1);
    }
    catch (gCycleDeath &death)
    {
        cycle->KillAt(death.Pos());
    }
}

void sg_TopologyPoliceKill(gCycle *cycle)
{
    // Clients leave this to the server, and a cycle already dead is not reported again.
    if (!cycle || sn_IsClient() || !cycle->Alive())
        return;
    tJUST_CONTROLLED_PTR<gCycle> keep(cycle);
    tString name;
    if (ePlayerNetID *player = cycle->Player())
        name = player->GetName();
    else
        cycle->PrintName(name);
    tOutput message("$player_topologypolice", name);
    message.AddLiteral("\n");
    sn_ConsoleOut(message, -1);
    cycle->Kill();
}
