#ifndef VX_GCYCLEMEMORY_H
#define VX_GCYCLEMEMORY_H

// What a cycle remembers of the other cycles whose walls it drove along:
// for each of its sides, the first and the last meeting, with where along
// both walls it happened. Walking these memories from wall to wall tells
// whether walls close a loop around a cycle (CheckLoop, IsTrapped).

#include <memory>
#include <vector>

#include "nObserver.h"

class gCycle;
class gCycleMemory;

// one meeting of two walls, seen from the owning cycle
struct gCycleMemoryRecord
{
    float distance;      // the owner's driven distance at the meeting
    float otherDistance; // the other cycle's driven distance there
    int otherSide;       // the other cycle's side, 0 or 1
    int winding;         // the winding difference of the meeting
};

class gCycleMemoryEntry
{
public:
    enum
    {
        LATEST = 0,  // records[LATEST + side]
        EARLIEST = 2 // records[EARLIEST + side]
    };

    gCycleMemoryEntry(gCycleMemory *memory, gCycle *other);

    gCycle *Other() const;
    gCycleMemoryRecord &Latest(int side) { return records[LATEST + (side ? 1 : 0)]; }
    gCycleMemoryRecord &Earliest(int side) { return records[EARLIEST + (side ? 1 : 0)]; }
    const gCycleMemoryRecord &Latest(int side) const { return records[LATEST + (side ? 1 : 0)]; }
    const gCycleMemoryRecord &Earliest(int side) const { return records[EARLIEST + (side ? 1 : 0)]; }

    // keeps the record as latest when it lies later and as earliest when
    // it lies earlier than what the side holds
    void Note(int side, const gCycleMemoryRecord &record);

    gCycleMemory *memory;
    int listIndex;
    nObserverPtr<gCycle> other;
    gCycleMemoryRecord records[4];
};

class gCycleMemory
{
public:
    gCycleMemory() = default;
    ~gCycleMemory();

    // the entry of the other cycle, made when missing; a null other finds
    // an entry whose cycle is gone
    gCycleMemoryEntry *Remember(gCycle *other);
    // the entry with the latest (earliest) meeting on the side among those
    // whose cycles still live; the last listed when none is better, null
    // when the memory is empty
    gCycleMemoryEntry *Latest(int side) const;
    gCycleMemoryEntry *Earliest(int side) const;

    gCycleMemoryEntry *operator()(int index) const { return entries_[index].get(); }
    int Len() const { return static_cast<int>(entries_.size()); }
    void Clear();

private:
    gCycleMemory(const gCycleMemory &) = delete;
    gCycleMemory &operator=(const gCycleMemory &) = delete;

    std::vector<std::unique_ptr<gCycleMemoryEntry>> entries_;
};

// Follows the walls from the current cycle's wall, at distance along it, on
// the side (0 left, 1 right), walking towards later distances (mode 1) or
// earlier ones (mode 0), from memory to memory for at most 10 links. True
// when the walk comes back to start's wall at or beyond closeDistance: the
// walls close a loop; winding then tells its sense (negative: clockwise
// around the walker's right), and cycles holds the cycles whose heads the
// walk went around. On failure winding is 0.
bool CheckLoop(const gCycle *start, gCycle *current, float distance, int side, int mode,
               std::vector<gCycle *> &cycles, int &winding, float closeDistance);

// whether the cycle's own wall and the walls it met enclose it (a closed
// loop of winding below -2) without the other cycle among the loop's cycles
bool IsTrapped(gCycle *cycle, const gCycle *other);

#endif
