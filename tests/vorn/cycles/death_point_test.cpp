// Where a cycle that runs into a wall is said to have died: on the wall it
// hit, however the grid cut that wall where others cross or nearly
// coincide with it.

#include <cmath>

#include "walls_support.h"

namespace
{
using walls_test::WallCycle;

class DeathPoint : public walls_test::WallsTest
{
protected:
    // a map's wall from a to b, as the map reader draws it
    void MapWall(eCoord a, eCoord b)
    {
        gWallRim *w = new gWallRim(grid, 10000);
        keep_.emplace_back(w);
        tJUST_CONTROLLED_PTR<ePoint> start(grid->Insert(a));
        grid->DrawLine(start, b, w);
    }
    // drives the cycle along until it dies (at most 10 s), as the game
    // steps it; its position then is what every client is sent
    static void DriveUntilDead(WallCycle *c)
    {
        for (float t = 0.05f; t < 10 && c->Alive(); t += 0.05f)
        {
            walls_test::Clock() = t;
            c->Timestep(t);
        }
    }
    void TearDown() override
    {
        ClearRound();
        keep_.clear();
        WallsTest::TearDown();
    }

    std::vector<tJUST_CONTROLLED_PTR<eWall>> keep_;
};

// Two walls laid on one line and a third crossing them at (0, -45), a
// ten-thousandth aslant: the cycle hits the slanted one a hair short of
// x = 0 and is then moved to that point; from inside the thin face between
// the walls, the move once hopped from face to face across the arena.
TEST_F(DeathPoint, ACycleDiesWhereItHitsCrossingAndCoincidingWalls)
{
    struct Case
    {
        float rim;
        eCoord centre;
    } const cases[] = {
        {300, eCoord(0, 0)},
        {200, eCoord(0, 0)},
        {300, eCoord(60000, 60000)},
        {200, eCoord(60000, 60000)},
    };
    for (const Case &k : cases)
    {
        std::string what = "rim " + std::to_string(k.rim) + " centred at x " + std::to_string(k.centre.x);
        eCoord o = k.centre;
        RimBox(o + eCoord(-k.rim, -k.rim), o + eCoord(k.rim, k.rim), keep_);
        MapWall(o + eCoord(0, -53), o + eCoord(0, -37));
        MapWall(o + eCoord(0, -53), o + eCoord(0, -37));
        MapWall(o + eCoord(-1e-4f, -53), o + eCoord(1e-4f, -37));
        walls_test::Clock() = 0;
        WallCycle *c = NewCycle(o + eCoord(-80, -48.1754f), eCoord(1, 0), PlayerOf("Ann"));
        DriveUntilDead(c);
        EXPECT_FALSE(c->Alive()) << what;
        EXPECT_NEAR(c->Position().x, o.x, 0.01) << what;
        EXPECT_NEAR(c->Position().y, o.y - 48.1754f, 0.01) << what;
        ClearRound();
        keep_.clear();
        grid->Create();
    }
}

// The same stretch of a cycle's wall laid twice (a wall drawn again along
// one it drove through the hole of): the grid hangs the second piece on the
// first's twin, flipped. A cycle crossing from either side dies where it
// crossed, on the piece it hit first.
TEST_F(DeathPoint, ACycleDiesWhereItHitsAWallLaidTwice)
{
    WallCycle *owner = NewCycle(eCoord(-80, -80), eCoord(1, 0), PlayerOf("Own"));
    owner->Place(eCoord(-80, -80), 100, 0);
    for (int i = 0; i < 2; ++i)
    {
        gPlayerWall *w = new gPlayerWall(grid, owner, 0, 20, -10, -5);
        keep_.emplace_back(w);
        tJUST_CONTROLLED_PTR<ePoint> start(grid->Insert(eCoord(0, -10)));
        grid->DrawLine(start, eCoord(0, 10), w);
    }
    for (float side : {1.0f, -1.0f})
    {
        WallCycle *passer = NewCycle(eCoord(-5 * side, 7), eCoord(side, 0), PlayerOf(side > 0 ? "Pat" : "Kim"));
        eCoord at(1e9f, 1e9f);
        try
        {
            passer->Move(eCoord(5 * side, 7), 1, 2);
        }
        catch (gCycleDeath &death)
        {
            at = death.Pos();
        }
        EXPECT_NEAR(at.x, 0, 1e-4) << side;
        EXPECT_NEAR(at.y, 7, 1e-4) << side;
        passer->RemoveFromGame();
    }
}
} // namespace
