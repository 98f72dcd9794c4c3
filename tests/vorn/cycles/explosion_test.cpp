// Explosions grow in five steps and blow holes only into player walls
// within their radius; sparks bounce; the debris table's start-up draws.

#include <cmath>
#include <vector>

#include "cycle_support.h"
#include "gExplosion.h"
#include "gPlayerWall.h"
#include "gSpark.h"
#include "tRandom.h"

namespace
{
class Explosions : public CycleTest
{
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        Set("CYCLE_START_SPEED", "10");
        Set("CYCLE_SPEED", "10");
        Set("CYCLE_WALL_NEAR", "0");
    }
    void TearDown() override
    {
        explosions_.clear();
        CycleTest::TearDown();
    }

    // a cycle that drove from (0, 0) along x for the time and closed its
    // wall into the grid: the wall's distance coordinate is its x
    TeamCycle *Driver(float until)
    {
        TeamCycle *c = Cycle(eCoord(0, 0));
        for (float t = 0.1f; t <= until + 1e-4f; t += 0.1f)
        {
            TestClock() = t;
            c->Timestep(t);
        }
        c->DropWall(true);
        return c;
    }

    gExplosion *Explode(eCoord at, float time, gCycle *owner = nullptr)
    {
        gExplosion *e = new gExplosion(grid, at, time, gRealColor(), owner);
        explosions_.emplace_back(e);
        e->FindCurrentFace();
        return e;
    }

    // whether the closed wall stands at driven distance x
    static bool Stands(gCycle *c, float x)
    {
        gNetPlayerWall *w = c->ClosedWall();
        return w->IsDangerous(w->Alpha(x), c->LastTime());
    }

    std::vector<tJUST_CONTROLLED_PTR<gExplosion>> explosions_;
};

TEST_F(Explosions, TheRadiusGrowsOverFiveStepsAndHolesOnlyThePlayerWallsInIt)
{
    TeamCycle *c = Driver(4);
    ASSERT_TRUE(c->ClosedWall());
    ASSERT_GT(c->GetDistance(), 35);
    ASSERT_TRUE(Stands(c, 20));

    // a rim wall right by the centre is never holed
    Rim(eCoord(18, 3), eCoord(22, 3));

    // the wall lies 2.5 from the centre: out of reach of the first step's
    // radius 4 x sqrt(0.2) = 1.79, within the second's 2.53
    float t0 = c->LastTime();
    gExplosion *e = Explode(eCoord(20, 2.5f), t0);
    e->Timestep(t0);
    EXPECT_EQ(e->StepsDone(), 1);
    EXPECT_TRUE(Stands(c, 20)) << "step 1 does not reach the wall";
    e->Timestep(t0 + 0.02f);
    EXPECT_EQ(e->StepsDone(), 1) << "the same growth step blows nothing new";
    EXPECT_TRUE(Stands(c, 20));
    e->Timestep(t0 + 0.05f);
    EXPECT_EQ(e->StepsDone(), 2);
    EXPECT_FALSE(Stands(c, 20)) << "step 2 holes the wall at the foot of the perpendicular";
    EXPECT_TRUE(Stands(c, 19)) << "the chord is sqrt(2.53^2 - 2.5^2) = 0.39 to either side";
    e->Timestep(t0 + 0.17f);
    EXPECT_EQ(e->StepsDone(), gExplosion::expansionSteps);
    EXPECT_FALSE(Stands(c, 17.1f)) << "the full radius 4 cuts 3.12 to either side";
    EXPECT_FALSE(Stands(c, 22.9f));
    EXPECT_TRUE(Stands(c, 16.6f));
    EXPECT_TRUE(Stands(c, 23.4f));

    // the hole is blamed on the explosion, which scores one sacrifice at most
    gNetPlayerWall *w = c->ClosedWall();
    EXPECT_EQ(w->Holer(w->Alpha(20), c->LastTime()), e);
    EXPECT_TRUE(e->AccountForHole());
    EXPECT_FALSE(e->AccountForHole());
    EXPECT_FALSE(e->AccountForHole());
}

TEST_F(Explosions, AWallBeyondTheRadiusKeepsStanding)
{
    TeamCycle *c = Driver(4);
    float t0 = c->LastTime();
    gExplosion *e = Explode(eCoord(20, 4.5f), t0);
    for (float t : {t0, t0 + 0.05f, t0 + 0.1f, t0 + 0.15f, t0 + 0.2f})
        e->Timestep(t);
    EXPECT_EQ(e->StepsDone(), gExplosion::expansionSteps);
    for (float x : {16.f, 20.f, 24.f})
        EXPECT_TRUE(Stands(c, x)) << x;
}

TEST_F(Explosions, AHoleInAWallStillBeingLaidEndsAtTheHeadOfThatMoment)
{
    TeamCycle *c = Driver(4);
    // the wall was laid at 10 units a second from time 0: at time 2 its
    // head was at 20. The first step of an explosion of time 2 at (19, 1)
    // reaches 1.48 to either side of 19, but not beyond that head.
    gExplosion *e = Explode(eCoord(19, 1), 2);
    e->Timestep(2);
    EXPECT_FALSE(Stands(c, 19.9f));
    EXPECT_FALSE(Stands(c, 17.6f)) << "the start is not cut back";
    EXPECT_TRUE(Stands(c, 17.4f));
    EXPECT_TRUE(Stands(c, 20.1f)) << "the hole ends at the head of time 2";
}

TEST_F(Explosions, ItLivesFourSecondsAndKillEndsItWithoutFurtherHoles)
{
    TeamCycle *c = Driver(4);
    float t0 = c->LastTime();
    int before = gExplosion::Explosions().Len();
    gExplosion *e = Explode(eCoord(20, 30), t0);
    EXPECT_EQ(gExplosion::Explosions().Len(), before + 1);
    EXPECT_EQ(e->Owner(), nullptr);
    EXPECT_FALSE(e->Timestep(t0 + 1));
    EXPECT_FALSE(e->Timestep(t0 + 4)) << "exactly at four seconds it stays";
    EXPECT_TRUE(e->Timestep(t0 + 4.01f));

    // through the grid: removed and unlisted at the first step after
    eGameObject::s_Timestep(grid, t0 + 5, 0);
    EXPECT_EQ(gExplosion::Explosions().Len(), before);
    EXPECT_FALSE(e->Listed());

    // a killed explosion holes nothing, even a wall in its reach
    gExplosion *k = Explode(eCoord(30, 1), t0 + 5);
    k->Kill();
    EXPECT_TRUE(k->Timestep(t0 + 5));
    EXPECT_TRUE(Stands(c, 30));
}

TEST_F(Explosions, ANewWallIsHoledByTheFullyGrownExplosionsOnly)
{
    // a cycle still laying its wall, from 0 at time 0 to 40 at time 4
    TeamCycle *c = Cycle(eCoord(0, 0));
    for (float t = 0.1f; t <= 4 + 1e-4f; t += 0.1f)
    {
        TestClock() = t;
        c->Timestep(t);
    }
    gNetPlayerWall *w = c->ActiveWall();
    ASSERT_TRUE(w && c->CurrentWall());
    auto stands = [&](float x) { return w->IsDangerous(w->Alpha(x), c->LastTime()); };

    // two explosions that grew without a radius, one fully and one not
    struct Radius
    {
        float saved = gCycle::explosionRadius;
        ~Radius() { gCycle::explosionRadius = saved; }
    } radius;
    gCycle::explosionRadius = 0;
    gExplosion *grown = Explode(eCoord(10, 1), 4);
    gExplosion *young = Explode(eCoord(30, 1), 4);
    for (float t : {4.f, 4.05f, 4.1f, 4.15f, 4.2f})
        grown->Timestep(t);
    young->Timestep(4);
    ASSERT_TRUE(stands(10));
    ASSERT_TRUE(stands(30));

    gCycle::explosionRadius = 4;
    gExplosion::OnNewWall(c->CurrentWall());
    EXPECT_FALSE(stands(10)) << "holed with the full radius";
    EXPECT_FALSE(stands(13.5f));
    EXPECT_TRUE(stands(14.5f));
    EXPECT_EQ(w->Holer(w->Alpha(10), c->LastTime()), nullptr) << "nobody is blamed";
    EXPECT_TRUE(stands(30)) << "the young explosion holes nothing";
}

TEST(Sparks, TheyBounceWithHalfTheirSpeedAndGoAfterFourSeconds)
{
    tJUST_CONTROLLED_PTR<eGrid> grid(new eGrid);
    grid->Create();
    tJUST_CONTROLLED_PTR<gSpark> spark(new gSpark(grid, eCoord(1, 2), eCoord(1, 0), 10, 1, 0, 0, 0, 1, 0));
    for (int i = 0; i < gSpark::kSparks; ++i)
    {
        const gSpark::Particle &p = spark->Spark(i);
        EXPECT_FLOAT_EQ(p.x, 1);
        EXPECT_FLOAT_EQ(p.y, 2);
        EXPECT_FLOAT_EQ(p.height, 0.5f);
        EXPECT_GE(p.lifetime, 2);
        EXPECT_LE(p.lifetime, 3);
        // a unit vector with 1 added to its upward part
        float n = p.vx * p.vx + p.vy * p.vy + (p.vz - 1) * (p.vz - 1);
        EXPECT_NEAR(n, 1, 1e-5);
    }
    // step until every spark has bounced once; each bounce halves the
    // downward speed and turns it up
    float t = 10;
    std::vector<float> before(gSpark::kSparks);
    std::vector<bool> bounced(gSpark::kSparks, false);
    while (t < 13.9f)
    {
        for (int i = 0; i < gSpark::kSparks; ++i)
            before[i] = spark->Spark(i).vz;
        t += 0.01f;
        EXPECT_FALSE(spark->Timestep(t));
        for (int i = 0; i < gSpark::kSparks; ++i)
        {
            const gSpark::Particle &p = spark->Spark(i);
            EXPECT_GE(p.height, 0);
            if (p.lastBounce == t)
            {
                EXPECT_NEAR(p.vz, -0.5f * (before[i] - 5 * 0.01f), 1e-4);
                bounced[i] = true;
            }
        }
    }
    for (int i = 0; i < gSpark::kSparks; ++i)
        EXPECT_TRUE(bounced[i]) << i;
    EXPECT_FALSE(spark->Timestep(14));
    EXPECT_TRUE(spark->Timestep(14.01f));
    spark->RemoveFromGame();
    grid->Clear();
}

// A randomizer that counts its draws and hands out a known sequence.
class CountingRandom : public tRandomizer
{
public:
    CountingRandom() : tRandomizer(1000) {}
    unsigned int GetRawRand() override { return (draws++ * 37) % 1000; }
    int draws = 0;
};

TEST(ExplosionDebris, SixtyTwoDrawsMakeFortyUnitVectors)
{
    CountingRandom random;
    gDebrisTable table;
    sg_FillExplosionDebris(random, table);
    EXPECT_EQ(random.draws, 62);

    float const r2 = std::sqrt(2.f), r3 = std::sqrt(3.f);
    float const fixed[9][3] = {{0, 0, 1},       {0, 1 / r2, 1 / r2},   {0, -1 / r2, 1 / r2},
                               {1 / r2, 0, 1 / r2}, {-1 / r2, 0, 1 / r2}, {1 / r3, 1 / r3, 1 / r3},
                               {-1 / r3, 1 / r3, 1 / r3}, {1 / r3, -1 / r3, 1 / r3}, {-1 / r3, -1 / r3, 1 / r3}};
    for (int i = 0; i < 9; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(table[i][k], fixed[i][k], 1e-6) << i;

    // entry 9 from the first two draws, a then b: ((b - .5) 7, (a - .5) 7, 1)
    float a = 0 / 1000.f, b = 37 / 1000.f;
    float x = (b - 0.5f) * 7, y = (a - 0.5f) * 7;
    float n = std::sqrt(x * x + y * y + 1);
    EXPECT_NEAR(table[9][0], x / n, 1e-6);
    EXPECT_NEAR(table[9][1], y / n, 1e-6);
    EXPECT_NEAR(table[9][2], 1 / n, 1e-6);
    for (auto const &v : table)
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1, 1e-5);

    // start-up filled the module's table the same way
    auto const &startup = sg_ExplosionDebris();
    EXPECT_NEAR(startup[0][2], 1, 1e-6);
    EXPECT_NEAR(startup[39][0] * startup[39][0] + startup[39][1] * startup[39][1] + startup[39][2] * startup[39][2],
                1, 1e-5);
}
} // namespace
