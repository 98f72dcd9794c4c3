// Cycles kept pressed against walls for seconds, stepped as a round steps
// them: they lean on their rubber, squeeze between walls and crash, but no
// cycle falls behind the simulation (the lag guard is for real faults).

#include "walls_support.h"

#include <cmath>

#include "gAIPlayer.h"
#include "nNetwork.h"

namespace
{
using walls_test::Clock;
using walls_test::WallCycle;

// The owner of the field's walls, parked outside the game: walls laid long
// ago, behind its driven distance, stand as long as it lives.
class Parked : public gCycle
{
public:
    using gCycle::gCycle;
    bool Timestep(float) override { return false; }
};

// A cycle that steps for real and turns away from what is close ahead.
class Driver : public WallCycle
{
public:
    using WallCycle::WallCycle;
    // how far behind its owner's client is
    float Lag() const override { return lagging; }
    bool Timestep(float t) override
    {
        bool result = gCycle::Timestep(t);
        if (Alive() && GetMaxSpaceAhead(3) < 2.5f)
            Turn(side_ = -side_);
        return result;
    }

    float lagging = 0;

private:
    int side_ = 1;
};

class PressedCycles : public walls_test::WallsTest
{
protected:
    void TearDown() override
    {
        owner_ = nullptr;
        field_.clear();
        ClearRound();
        ais_.clear();
        WallsTest::TearDown();
    }

    // a square of rim around a lattice of short walls, alternately along x
    // and y, with free lanes between them on the multiples of the spacing;
    // half the field's side
    float Field(int side, float spacing)
    {
        float half = side * spacing * 0.5f;
        RimBox(eCoord(-half - 5, -half - 5), eCoord(half + 5, half + 5), field_);
        owner_ = new Parked(grid, eCoord(0, 0), eCoord(1, 0), nullptr, true);
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
            {
                eCoord c(-half + (i + 0.5f) * spacing, -half + (j + 0.5f) * spacing);
                eCoord d = (i + j) % 2 ? eCoord(1.2f, 0) : eCoord(0, 1.2f);
                eWall *w = new gPlayerWall(grid, owner_, -10, -9, -10, -9);
                field_.emplace_back(w);
                tJUST_CONTROLLED_PTR<ePoint> start(grid->Insert(c - d));
                grid->DrawLine(start, c + d, w);
            }
        grid->SimplifyAll(100000);
        owner_->FindCurrentFace();
        return half;
    }

    std::vector<tJUST_CONTROLLED_PTR<eWall>> field_;
    std::vector<tJUST_CONTROLLED_PTR<gAIPlayer>> ais_;
    tJUST_CONTROLLED_PTR<Parked> owner_;
};

TEST_F(PressedCycles, NoCycleFallsBehindTheSimulation)
{
    struct Case
    {
        const char *what;
        bool clockStands; // the steps run ahead of the game time, as benchmarks step
        float lag;        // of every other cycle's owner
        const char *packetLoss;
    } const cases[] = {
        {"steps ahead of the game time", true, 0, "0"},
        {"lagging owners forgiven their crashes", false, 0.5f, "4"},
    };
    sn_SetNetStateRaw(nSTANDALONE);
    for (const Case &c : cases)
    {
        Set("CYCLE_PACKETLOSS_TOLERANCE", c.packetLoss);
        const int count = 32;
        const float spacing = 4;
        Clock() = 0;
        float half = Field(24, spacing);
        std::vector<Driver *> drivers;
        for (int k = 0; k < count; ++k)
        {
            // spread over the field, on the lanes between the walls
            float a = k * 2.3999632f;
            float r = half * 0.8f * std::sqrt((k + 0.5f) / count);
            eCoord pos(std::floor(r * std::cos(a) / spacing) * spacing,
                       std::floor(r * std::sin(a) / spacing) * spacing);
            ais_.emplace_back(new gAIPlayer());
            Driver *d = new Driver(grid, pos, k % 2 ? eCoord(1, 0) : eCoord(0, 1), ais_.back(), true);
            cycles_.emplace_back(d);
            d->lagging = k % 2 ? c.lag : 0;
            d->SetLastTime(0);
            d->FindCurrentFace();
            drivers.push_back(d);
        }

        console.Clear();
        const int fps = 40;
        float time = 0;
        for (int frame = 0; frame < 5 * fps; ++frame)
        {
            time += 1.0f / fps;
            if (!c.clockStands)
                Clock() = time;
            gNetPlayerWall::s_CopyIntoGrid();
            eGameObject::s_TimestepRegular(grid, time, fps, 2);
            for (Driver *d : drivers)
                if (d->Alive())
                {
                    EXPECT_GE(d->LastTime(), time - d->Lag() - 1) << c.what << ": a living cycle fell behind";
                }
        }
        int deaths = 0;
        for (Driver *d : drivers)
            deaths += d->Alive() ? 0 : 1;
        EXPECT_FALSE(Told("BUG had to kill a cycle")) << c.what << ": " << Said();
        EXPECT_GT(deaths, count / 4) << c.what << ": the cycles did crash";

        drivers.clear();
        owner_ = nullptr;
        field_.clear();
        ClearRound();
        ais_.clear();
        grid->Create();
    }
}
} // namespace
