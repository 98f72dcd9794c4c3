/*
 * Keeps an entry for each other cycle that one cycle has met, and searches such entries for walls
 * that close around a cycle. Entries come from Remember and are filled through Note. CheckLoop
 * then hops from wall to wall, picking the next hop with Latest or Earliest of the memory it
 * currently stands in; its state is the current cycle, the distance along that wall, the side and
 * the mode. IsTrapped starts this walk at the cycle's own head and judges the winding it returns.
 */
#include "gCycleMemory.h"

#include "eGrid.h"
#include "gCycle.h"

namespace
{
// how far apart two meetings along a wall may lie and still be matched
float const sg_loopMargin = 4;
// a walk gives up after this many links
int const sg_loopLinks = 10;
} // namespace

gCycleMemoryEntry::gCycleMemoryEntry(gCycleMemory *memory_, gCycle *other_)
    : memory(memory_), listIndex(-1), other(other_)
{
    // The latest slots start at -1e30 and the earliest ones at 1e30, so the first meeting noted on
    // a side replaces both. Until then otherSide is -100, which is neither side and makes
    // CheckLoop give up if it follows such a record.
    for (int i = 0; i < 4; ++i)
    {
        records[i].distance = i < EARLIEST ? -1e30f : 1e30f;
        records[i].otherDistance = 0;
        records[i].otherSide = -100;
        records[i].winding = 0;
    }
}

gCycle *gCycleMemoryEntry::Other() const
{
    return other.Get();
}

void gCycleMemoryEntry::Note(int side, const gCycleMemoryRecord &record)
{
    if (record.distance > Latest(side).distance)
        Latest(side) = record;
    if (record.distance < Earliest(side).distance)
        Earliest(side) = record;
}

gCycleMemory::~gCycleMemory()
{
    Clear();
}

void gCycleMemory::Clear()
{
    for (auto &entry : entries_)
        entry->listIndex = -1;
    entries_.clear();
}

gCycleMemoryEntry *gCycleMemory::Remember(gCycle *other)
{
    for (auto &entry : entries_)
        if (entry->Other() == other)
            return entry.get();
    // The vector holds pointers, so an entry keeps its address when the vector grows; it stays
    // valid until Clear or the destructor frees it.
    entries_.emplace_back(new gCycleMemoryEntry(this, other));
    entries_.back()->listIndex = static_cast<int>(entries_.size()) - 1;
    return entries_.back().get();
}

namespace
{
bool sg_Lives(const gCycleMemoryEntry *entry)
{
    gCycle *c = entry->Other();
    return c && c->Alive();
}
} // namespace

gCycleMemoryEntry *gCycleMemory::Latest(int side) const
{
    gCycleMemoryEntry *best = nullptr;
    for (int i = Len() - 1; i >= 0; --i)
    {
        gCycleMemoryEntry *e = entries_[i].get();
        if (!best || (e->Latest(side).distance > best->Latest(side).distance && sg_Lives(e)))
            best = e;
    }
    return best;
}

gCycleMemoryEntry *gCycleMemory::Earliest(int side) const
{
    gCycleMemoryEntry *best = nullptr;
    for (int i = Len() - 1; i >= 0; --i)
    {
        gCycleMemoryEntry *e = entries_[i].get();
        if (!best || (e->Earliest(side).distance < best->Earliest(side).distance && sg_Lives(e)))
            best = e;
    }
    return best;
}

bool CheckLoop(const gCycle *start, gCycle *current, float distance, int side, int mode,
               std::vector<gCycle *> &cycles, int &winding, float closeDistance)
{
    winding = 0;
    if (!current)
        return false;
    // Passing around an end of a wall reverses the walking direction, which is half a full turn: 2
    // on a grid whose winding number is 4.
    int const half = current->Grid()->WindingNumber() / 2;
    gCycle *const first = current;
    int headTurns = 0;

    for (int link = 0; link < sg_loopLinks && current; ++link)
    {
        if (current == start && mode == 1 && closeDistance <= distance)
            return true;

        gCycleMemory &memory = current->memory;
        if (mode == 0)
        {
            gCycleMemoryEntry *earliest = memory.Earliest(side);
            if (earliest && earliest->Earliest(side).distance < distance - sg_loopMargin)
            {
                // Only the first and last meetings are stored, so the walk knows the nearest
                // meeting behind it only if the last one lies behind it too. At distance 50 a
                // latest meeting at 45 is followed, while one at 48 is above 50 - 4 and ends the
                // walk.
                gCycleMemoryEntry *latest = memory.Latest(side);
                if (!latest || latest->Latest(side).distance > distance - sg_loopMargin)
                    break;
                gCycleMemoryRecord const record = latest->Latest(side);
                winding += (side == 0 ? half : -half) + record.winding;
                current = latest->Other();
                distance = record.otherDistance;
                if (record.otherSide != side)
                    mode = 1;
                side = record.otherSide;
            }
            else
            {
                // around the start of the wall
                winding += side == 1 ? half : -half;
                side = 1 - side;
                mode = 1;
                // Starting below zero lets meetings right at the beginning of the wall pass the
                // margin test of mode 1: anything beyond -8 + 4 = -4 counts as ahead.
                distance = -8;
            }
        }
        else
        {
            gCycleMemoryEntry *latest = memory.Latest(side);
            if (!latest || !(latest->Latest(side).distance > distance + sg_loopMargin))
            {
                // around the head of the wall
                if (current == first && ++headTurns > 1)
                    break;
                winding += side == 0 ? half : -half;
                side = 1 - side;
                mode = 0;
                distance = current->GetDistance();
                cycles.push_back(current);
            }
            else
            {
                gCycleMemoryEntry *earliest = memory.Earliest(side);
                if (!earliest || earliest->Earliest(side).distance < distance + sg_loopMargin)
                    break;
                gCycleMemoryRecord const record = earliest->Earliest(side);
                winding += record.winding + (side == 1 ? half : -half);
                current = earliest->Other();
                mode = record.otherSide == side ? 1 : 0;
                side = record.otherSide;
                distance = record.otherDistance;
            }
        }
        // a record of a cycle met through a broken record carries no side
        if (side != 0 && side != 1)
            break;
    }
    winding = 0;
    return false;
}

bool IsTrapped(gCycle *cycle, const gCycle *other)
{
    if (!cycle)
        return false;
    std::vector<gCycle *> cycles;
    int winding = 0;
    float d = cycle->GetDistance();
    // The walk leaves the head backwards along side 1 and has to return to the cycle's own wall
    // within the last unit before the head. CheckLoop must run first, since it sets winding.
    if (!CheckLoop(cycle, cycle, d, 1, 0, cycles, winding, d - 1) || winding >= -2)
        return false;
    if (!other)
        return true;
    for (gCycle *c : cycles)
        if (c == other)
            return false;
    return true;
}
