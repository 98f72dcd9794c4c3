// The arena: which spawn point is used next, where a team's cycles stand
// around it, random positions inside the rim, and the grid preparation's
// order (old points gone, "ARENA_AXES" first, new points cleared).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "eWall.h"
#include "gArena.h"
#include "gGameSettings.h"
#include "map_support.h"
#include "tConfiguration.h"
#include "tException.h"

using map_test::MapTest;
using map_test::MapText;

namespace
{
// The rules' speed factor in force for one test.
class SpeedFactor
{
public:
    // The old factor is read before the new one is written, and sg_copySettings() follows the
    // write because it can only pass on what is already set.
    explicit SpeedFactor(float factor) : old_(sg_currentSettings->speedFactor)
    {
        sg_currentSettings->speedFactor = factor;
        sg_copySettings();
    }
    // Runs on every way out of the scope, a failed ASSERT included. It writes through
    // sg_currentSettings again, so that pointer must still name the same settings as at
    // construction.
    ~SpeedFactor()
    {
        sg_currentSettings->speedFactor = old_;
        sg_copySettings();
    }

private:
    float old_;
};

// The arena's size factor in force for one test.
class SizeFactor
{
public:
    // Saves the multiplier as the arena reports it, which need not be the number last asked for: a
    // factor out of reach is cut to a bound.
    explicit SizeFactor(float factor) : old_(gArena::SizeMultiplier()) { gArena::SetSizeMultiplier(factor); }
    ~SizeFactor() { gArena::SetSizeMultiplier(old_); }

private:
    float old_;
};

class ArenaTest : public MapTest
{
};

TEST_F(ArenaTest, NoSpawnPointThrows)
{
    try
    {
        // An exception of another type is not caught here and fails the test through the
        // framework.
        Arena.LeastDangerousSpawnPoint();
        ADD_FAILURE() << "no exception";
    }
    catch (tGenericException const &e)
    {
        EXPECT_EQ(std::string(e.GetDescription().c_str()), "No spawnpoint available.");
    }
}

TEST_F(ArenaTest, EarliestUnusedPointFirstThenTheOther)
{
    Arena.NewSpawnPoint(eCoord(0, 0), eCoord(1, 0));
    Arena.NewSpawnPoint(eCoord(10, 0), eCoord(1, 0));
    // Both points are unused and equally harmless, so the tie goes to the one added first.
    gSpawnPoint *first = Arena.LeastDangerousSpawnPoint();
    EXPECT_EQ(first, Arena.SpawnPoint(0));
    EXPECT_LT(first->Danger(), 0.001f);
    eCoord p, d;
    first->Spawn(p, d);
    // The spawn lifts the danger from about 0 to 11, so the untouched second point now wins.
    EXPECT_NEAR(first->Danger(), 11, 1e-3); // one spawn, just now
    EXPECT_EQ(Arena.LeastDangerousSpawnPoint(), Arena.SpawnPoint(1));
    // Clearing takes the danger away again, and the tie falls back to the first point.
    first->Clear();
    EXPECT_EQ(Arena.LeastDangerousSpawnPoint(), Arena.SpawnPoint(0));
}

TEST_F(ArenaTest, WingmenStandInPairsBehindThePoint)
{
    SpeedFactor speed(0); // 2^0 = 1
    SizeFactor size(1);
    Arena.NewSpawnPoint(eCoord(100, 50), eCoord(1, 0));
    gSpawnPoint *point = Arena.SpawnPoint(0);
    // Offsets from the point for a heading along +x: the first cycle stands on it, then each pair
    // is one step further back, +y side before -y side. The second pair has exactly twice the
    // offsets of the first.
    eCoord const expected[] = {{0, 0},
                               {-2.202896f, 2.75362f},
                               {-2.202896f, -2.75362f},
                               {-4.405792f, 5.50724f},
                               {-4.405792f, -5.50724f}};
    for (eCoord const &offset : expected)
    {
        eCoord p, d;
        point->Spawn(p, d);
        EXPECT_NEAR(p.x, 100 + offset.x, 1e-4) << point->SpawnCount();
        EXPECT_NEAR(p.y, 50 + offset.y, 1e-4) << point->SpawnCount();
        EXPECT_EQ(d.x, 1);
        EXPECT_EQ(d.y, 0);
    }
    EXPECT_EQ(point->SpawnCount(), 5);
}

TEST_F(ArenaTest, SizeScalesThePointSpeedScalesTheOffsets)
{
    struct
    {
        float size, speedFactor;
        // Size moves only the point: 0.5 puts it at (50, 25) with the offset unchanged. Speed
        // stretches only the offset: factor 2 doubles it to (-4.405792, 5.50724) from (100, 50).
        eCoord second; // where the second cycle stands
    } const cases[] = {
        {0.5f, 0, {50 - 2.202896f, 25 + 2.75362f}},
        {1, 2, {100 - 2 * 2.202896f, 50 + 2 * 2.75362f}}, // 2^(2/2) = 2
    };
    for (auto const &c : cases)
    {
        SpeedFactor speed(c.speedFactor);
        SizeFactor size(c.size);
        // Without this, index 0 would still be the point of the previous case.
        Arena.RemoveAllSpawn();
        Arena.NewSpawnPoint(eCoord(100, 50), eCoord(1, 0));
        eCoord p, d;
        Arena.SpawnPoint(0)->Spawn(p, d);
        // The first call yields the point itself; this one overwrites p with the first wingman's
        // place.
        Arena.SpawnPoint(0)->Spawn(p, d);
        EXPECT_NEAR(p.x, c.second.x, 1e-4) << c.size << " " << c.speedFactor;
        EXPECT_NEAR(p.y, c.second.y, 1e-4) << c.size << " " << c.speedFactor;
    }
}

TEST_F(ArenaTest, PrepareGridReplacesAndClearsTheSpawnPoints)
{
    Arena.NewSpawnPoint(eCoord(-1, -1), eCoord(0, 1)); // of an earlier map
    ASSERT_TRUE(Load(MapText("<Spawn x=\"1\" y=\"2\" xdir=\"1\" ydir=\"0\"/>"
                             "<Wall><Point x=\"0\" y=\"0\"/><Point x=\"0\" y=\"100\"/>"
                             "<Point x=\"200\" y=\"100\"/></Wall>")))
        << console_.Text();
    SizeFactor size(1);
    int const axes = sg_arenaAxes;
    // Must be set before PrepareGrid, which takes the winding number from it, and is put back
    // before the first ASSERT that could leave the test.
    sg_arenaAxes = 8;
    Arena.PrepareGrid(grid_.Get(), &parser_);
    sg_arenaAxes = axes;
    EXPECT_EQ(grid_->WindingNumber(), 8);
    ASSERT_EQ(Arena.NumSpawnPoints(), 1);
    EXPECT_EQ(Arena.SpawnPoint(0)->Position().x, 1);
    EXPECT_EQ(Arena.SpawnPoint(0)->SpawnCount(), 0);
    EXPECT_LT(Arena.SpawnPoint(0)->Danger(), 0.001f);

    // random positions keep to the middle of the rim's box
    for (int i = 0; i < 200; ++i)
    {
        // The rim's box is 200 by 100 around (100, 50). A factor of 0.8 leaves 100 ± 80 in x and
        // 50 ± 40 in y; the 1e-3 allows for rounding.
        eCoord p = Arena.GetRandomPos(0.8f);
        EXPECT_GE(p.x, 20 - 1e-3);
        EXPECT_LE(p.x, 180 + 1e-3);
        EXPECT_GE(p.y, 10 - 1e-3);
        EXPECT_LE(p.y, 90 + 1e-3);
    }
    eCoord centre = Arena.GetRandomPos(0);
    EXPECT_NEAR(centre.x, 100, 1e-3);
    EXPECT_NEAR(centre.y, 50, 1e-3);
}

void RunLine(std::string const &line)
{
    // Raises the access level to owner for this scope only, so the line is not refused for lack of
    // rights.
    tCurrentAccessLevel owner(tAccessLevel_Owner, true);
    std::istringstream s(line);
    tConfItemBase::LoadLine(s);
}

TEST_F(ArenaTest, DrivingDirectionsAreBoundedLikeTheMapElement)
{
    int const axes = sg_arenaAxes;
    // A refused value leaves the setting as it was; 361 is just outside the range and 360 just
    // inside.
    RunLine("ARENA_AXES 1000000000\n");
    EXPECT_EQ(sg_arenaAxes, axes);
    RunLine("ARENA_AXES 361\n");
    EXPECT_EQ(sg_arenaAxes, axes);
    RunLine("ARENA_AXES 360\n");
    EXPECT_EQ(sg_arenaAxes, 360);
    sg_arenaAxes = axes;
}

TEST_F(ArenaTest, SpawnsAndWallsAgreeOnASizeOutOfReach)
{
    // "SIZE_FACTOR 200" would make 2^100; both are built at the bound
    SizeFactor size(std::pow(2.0f, 100.0f));
    // The setter cuts an oversized factor to 1000 and reports it on the console.
    EXPECT_EQ(gArena::SizeMultiplier(), 1000);
    EXPECT_TRUE(console_.Contains("is out of reach")) << console_.Text();
    ASSERT_TRUE(Load(MapText("<Spawn x=\"10\" y=\"0\" xdir=\"1\" ydir=\"0\"/>"
                             "<Wall><Point x=\"0\" y=\"0\"/><Point x=\"20\" y=\"0\"/></Wall>")))
        << console_.Text();
    Arena.PrepareGrid(grid_.Get(), &parser_);
    eCoord p, d;
    Arena.SpawnPoint(0)->Spawn(p, d);
    // 10 * 1000 for the spawn point and 20 * 1000 for the wall's far end: had only one used the
    // bound, the two would no longer fit together.
    EXPECT_FLOAT_EQ(p.x, 10000);
    EXPECT_FLOAT_EQ(eWallRim::GetBounds().GetPoint(eCoord(1, 0)).x, 20000);

    // set directly, a size out of reach is refused
    RunLine("REAL_ARENA_SIZE_FACTOR 1e30\n");
    // Here the earlier value stays. The nan line needs its own check because nan compares false
    // with any limit.
    EXPECT_EQ(gArena::SizeMultiplier(), 1000);
    RunLine("REAL_ARENA_SIZE_FACTOR nan\n");
    EXPECT_EQ(gArena::SizeMultiplier(), 1000);
}
} // namespace
