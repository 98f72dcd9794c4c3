/*
 * Keeps the table of driving directions and answers turn and nearest-direction queries on it. Init
 * checks the count, Reset allocates the arrays, the directions are computed or copied, SnapWinding
 * tidies them, and ComputeAngles comes last because NearestWinding compares only the angles. A
 * refused count or list falls back to four directions, so a constructed table has at least one
 * entry and the modulo in the queries has no zero divisor.
 */
#include "eAxis.h"

#include <cmath>
#include <memory>

#include "tConsole.h"
#include "tLocale.h"

namespace
{
const double kPi = 3.14159265358979323846;
}

// The floor makes the result non-negative for positive b even when a is negative: remf(-1, 4) is
// -1 + 4 = 3.
float remf(float a, float b) { return a - floorf(a / b) * b; }

float angledifff(float a, float b)
{
    // Shifting by pi before the wrap and back after it measures across the seam: for 3 and -3,
    // 9.14 wraps to 2.86, less pi is -0.28, so the difference is 0.28.
    float shifted = static_cast<float>(static_cast<double>(a - b) + kPi);
    float r = remf(shifted, 6.2831855f);
    return std::fabs(static_cast<float>(static_cast<double>(r) - kPi));
}

eAxis::eAxis(int n) : windingNumber_(0), windingDirection_(nullptr), windingAngle_(nullptr) { Init(n); }

eAxis::~eAxis()
{
    delete[] windingDirection_;
    delete[] windingAngle_;
}

void eAxis::Reset(unsigned int n)
{
    // Should the second allocation throw, the unique_ptr frees the first array.
    std::unique_ptr<eCoord[]> directions(new eCoord[n]);
    std::unique_ptr<float[]> angles(new float[n]);
    delete[] windingDirection_;
    delete[] windingAngle_;
    windingNumber_ = n;
    windingDirection_ = directions.release();
    windingAngle_ = angles.release();
}

bool eAxis::TooMany(int n)
{
    if (n <= MaxWindingNumber)
        return false;
    con << tOutput("$axis_count_invalid", n, MaxWindingNumber) << "\n";
    return true;
}

void eAxis::Init(int n)
{
    if (n <= 0 || TooMany(n))
        n = 4;
    Reset(static_cast<unsigned int>(n));
    ComputeWinding();
    SnapWinding();
    ComputeAngles();
}

void eAxis::Init(int n, const eCoord *dirs, bool normalise)
{
    if (n <= 0 || !dirs || TooMany(n))
    {
        Init(4);
        return;
    }
    // a direction without a usable length would leave a cycle standing,
    // give it NaN directions once normalised or, kept as given, carry it
    // across the arena in a step: refuse the whole list
    for (int i = 0; i < n; ++i)
    {
        if (!UsableDirection(dirs[i], normalise))
        {
            con << tOutput("$axis_direction_invalid", i + 1) << "\n";
            Init(4);
            return;
        }
    }
    Reset(static_cast<unsigned int>(n));
    for (int i = 0; i < n; ++i)
    {
        windingDirection_[i] = dirs[i];
        if (normalise)
            windingDirection_[i] *= 1 / dirs[i].Norm();
    }
    SnapWinding();
    ComputeAngles();
}

bool eAxis::UsableDirection(const eCoord &d, bool normalise)
{
    float const len = d.Norm();
    // The negated test also turns away a NaN length, which compares false with everything.
    if (!(len > 0) || !std::isfinite(len))
        return false;
    return normalise || (len >= MinDirectionLength && len <= MaxDirectionLength);
}

void eAxis::ComputeWinding()
{
    unsigned int n = windingNumber_;
    for (unsigned int k = 0; k < n; ++k)
    {
        // With n = 4, index 0 gets 3/2 pi, which is (0, -1), and index 3 gets angle 0.
        float angle = static_cast<float>((n - 1 - k) * 2 * kPi / n);
        windingDirection_[k] = eCoord(cosf(angle), sinf(angle));
    }
}

void eAxis::SnapWinding()
{
    for (unsigned int k = 0; k < windingNumber_; ++k)
    {
        eCoord &d = windingDirection_[k];
        // cosf of a quarter turn gives about -4e-8 instead of 0; without this, axis-parallel
        // directions would be slightly skewed.
        if (std::fabs(d.x) < 1e-7f)
            d.x = 0;
        if (std::fabs(d.y) < 1e-7f)
            d.y = 0;
    }
}

void eAxis::ComputeAngles()
{
    for (unsigned int k = 0; k < windingNumber_; ++k)
        windingAngle_[k] = atan2f(windingDirection_[k].y, windingDirection_[k].x);
}

void eAxis::Turn(int &dir, int turn) const
{
    if (turn > 1)
        turn = 1;
    if (turn < -1)
        turn = -1;
    unsigned int n = windingNumber_;
    // Adding n first keeps a right turn from index 0 in range: with n = 4, 4 + 0 - 1 = 3.
    dir = static_cast<int>((n + static_cast<unsigned int>(dir) + static_cast<unsigned int>(turn)) % n);
}

void eAxis::TurnRight(int &dir) const
{
    unsigned int n = windingNumber_;
    dir = static_cast<int>((static_cast<unsigned int>(dir) - 1 + n) % n);
}

void eAxis::TurnLeft(int &dir) const
{
    unsigned int n = windingNumber_;
    dir = static_cast<int>((static_cast<unsigned int>(dir) + 1) % n);
}

eCoord eAxis::GetDirection(int i) const { return windingDirection_[static_cast<unsigned int>(i) % windingNumber_]; }

int eAxis::NearestWinding(const eCoord &v) const
{
    float angle = atan2f(v.y, v.x);
    int best = 0;
    float bestDiff = angledifff(angle, windingAngle_[0]);
    for (unsigned int k = 1; k < windingNumber_; ++k)
    {
        float diff = angledifff(angle, windingAngle_[k]);
        if (diff < bestDiff)
        {
            bestDiff = diff;
            best = static_cast<int>(k);
        }
    }
    return best;
}
