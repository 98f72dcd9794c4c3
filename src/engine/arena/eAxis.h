#ifndef VX_EAXIS_H
#define VX_EAXIS_H

// The driving directions of an arena: n evenly spaced directions numbered
// clockwise (index n - 1 is (1, 0)), or an explicit list given by the map.
// Cycles turn by one index; TurnLeft moves to the next index.

#include "eCoord.h"

class eAxis
{
public:
    // The most directions an arena may have: each costs memory and every
    // nearest-direction search walks all of them.
    static constexpr int MaxWindingNumber = 360;
    // The lengths a direction kept as given may have: a cycle's step along
    // it is the step along a unit direction times its length, so at most
    // ten times as long (the arena and its waits still fit a frame's
    // step) and at least a tenth (a step still moves the cycle off its
    // last turn).
    static constexpr float MinDirectionLength = 0.1f;
    static constexpr float MaxDirectionLength = 10.f;
    // Whether a cycle can drive along d: a finite length above zero and,
    // unless it is to be normalised, within the lengths above.
    static bool UsableDirection(const eCoord &d, bool normalise);

    explicit eAxis(int n = 4);
    ~eAxis();

    // n evenly spaced directions; n <= 0 means 4, and so does n above
    // MaxWindingNumber, with a console warning
    void Init(int n);
    // the n given directions in their order, each divided by its length when
    // normalise is set; n <= 0 or no list means Init(4), n above
    // MaxWindingNumber as in Init(n). A direction that is not usable (see
    // UsableDirection) is no direction a cycle can drive: the list is
    // refused with a console warning and the four default directions are
    // used.
    void Init(int n, const eCoord *dirs, bool normalise);

    // dir = (n + dir + t) mod n with t the turn limited to -1 .. +1
    void Turn(int &dir, int turn) const;
    void TurnRight(int &dir) const;
    void TurnLeft(int &dir) const;

    // the direction at index i mod n (i taken unsigned)
    eCoord GetDirection(int i) const;
    // the index whose angle is nearest to v's; ties go to the lowest index
    int NearestWinding(const eCoord &v) const;

    int WindingNumber() const { return static_cast<int>(windingNumber_); }

private:
    eAxis(const eAxis &) = delete;
    eAxis &operator=(const eAxis &) = delete;

    // fresh arrays for n directions; when an allocation fails the old
    // arrays stay as they were
    void Reset(unsigned int n);
    // n is no count this arena can have: warned about, and 4 used instead
    static bool TooMany(int n);
    void ComputeWinding();
    void SnapWinding();
    void ComputeAngles();

    unsigned int windingNumber_;
    eCoord *windingDirection_; // owned, windingNumber_ entries
    float *windingAngle_;      // owned, windingNumber_ entries: atan2f(y, x)
};

// a - floorf(a / b) * b
float remf(float a, float b);
// the absolute angular difference of two angles, in [0, pi]
float angledifff(float a, float b);

#endif
