#ifndef VX_EPATH_H
#define VX_EPATH_H

// A route across the arena grid found by eHalfEdge::FindPath: way points
// from the goal (index 0) towards the start, each with a small offset that
// points into its face. AI players follow it from the current index (the
// way point nearest the start after a search) towards index 0.

#include "eCoord.h"
#include "tArray.h"

class eHalfEdge;
class eGameObject;

class ePath
{
public:
    ePath();
    ~ePath();

    // empties the path; it becomes the most recently cleared path
    void Clear();

    // appends a way point at p with offset (0, 0)
    void Add(const eCoord &p);
    // appends the start point of e, its offset pointing halfway towards the
    // middle of the face's opposite edge (at most 1 long)
    void Add(eHalfEdge *e);

    // one way point nearer the goal; false at the goal
    bool Proceed();
    // one way point back towards the start; false at the start
    bool GoBack();

    bool Valid() const { return current >= 0 && current < positions.Len(); }
    int Len() const { return positions.Len(); }
    int Current() const { return current; }
    // the way point and offset at the current index (Valid() must hold)
    eCoord CurrentPosition() const { return positions[current]; }
    eCoord CurrentOffset() const { return offsets[current]; }
    eCoord Position(int i) const { return positions[i]; }
    eCoord Offset(int i) const { return offsets[i]; }

    // the path cleared last, or none once it is destroyed
    static ePath *LastCleared();

private:
    ePath(const ePath &) = delete;
    ePath &operator=(const ePath &) = delete;

    tArray<eCoord> positions;
    tArray<eCoord> offsets;
    int current;
};

// What the path search charges for leaving the edge: 0 with no wall within
// one unit in front of it (a ray cast from its middle into its face), up to
// about 909 for a wall right at it.
float se_PathEdgePenalty(eHalfEdge *e, const eGameObject *owner);

#endif
