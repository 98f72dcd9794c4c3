// Moving through the arena grid: walls crossed in order, walls outside the
// grid interleaved, deaths in the middle of a move, clipping to the rim box,
// and keeping the current face up to date.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arena_support.h"
#include "grid_support.h"
#include "eGameObject.h"
#include "eGrid.h"
#include "eWall.h"
#include "nNetwork.h"
#include "tError.h"

namespace
{
class MoveDeath : public eDeath
{
};

struct Passing
{
    const eWall *wall;
    float time;
    float along;
};

// Records every wall it is told of; may die at the n-th one.
class Walker : public eReferencableGameObject
{
public:
    Walker(eGrid *grid, eCoord pos) : eReferencableGameObject(grid, pos, eCoord(1, 0), nullptr, true) {}

    void PassEdge(const eWall *wall, float time, float along, int) override
    {
        passings.push_back({wall, time, along});
        if (throwAway)
        {
            // far outside the face: a nested search must pull the object
            // back in without walking (and without coming back here)
            pos = pos + eCoord(0, 500);
            FindCurrentFace();
            nestedInside = CurrentFace() && CurrentFace()->Insideness(pos) >= -1e-3f;
            throwAway = false;
        }
        if (nested)
            FindCurrentFace();
        if (onPass)
        {
            // (once: what it does may be crossed later in the move)
            auto hook = onPass;
            onPass = nullptr;
            hook();
        }
        int n = static_cast<int>(passings.size());
        bool dies = dieAt > 0 && n == dieAt, ends = endAt > 0 && n == endAt;
        if (ends)
            EndMove();
        if ((dies || ends) && searchAfterEnd)
        {
            // a step past the crossing and a face search walking back to it
            // (that walk, a move of its own, must not revive the ended one)
            pos = pos + eCoord(0.25f, 0);
            FindCurrentFace();
        }
        if (dies)
            throw MoveDeath();
    }
    void Teleport(eCoord p) { pos = p; }

    std::vector<Passing> passings;
    int dieAt = 0;
    int endAt = 0;
    bool searchAfterEnd = false;
    bool nested = false;
    bool throwAway = false;
    bool nestedInside = false;
    std::function<void()> onPass; // runs at the next wall passed
};

std::string &Warnings()
{
    static std::string text;
    return text;
}
void CollectWarning(const char *text)
{
    Warnings() += text;
}

class GameObjectMoveTest : public ArenaTest
{
protected:
    void SetUp() override
    {
        ArenaTest::SetUp();
        se_moveTimeout = 100;
        se_bugTunnel = 0;
    }
    void TearDown() override
    {
        ArenaTest::TearDown();
        se_moveTimeout = 100;
        se_bugTunnel = 0;
    }

    eWall *Rim(eCoord a, eCoord b) { return Draw(new eWallRim(grid, false, 4), a, b); }
    Walker *NewWalker(eCoord pos)
    {
        Walker *o = new Walker(grid, pos);
        o->AddToList();
        o->FindCurrentFace();
        return o;
    }
};

TEST_F(GameObjectMoveTest, WallsAreReportedInOrderWithOutsideWallsInterleaved)
{
    eWall *w2 = Wall(eCoord(2, -3), eCoord(2, 3));
    eWall *w5 = Wall(eCoord(5, -3), eCoord(5, 3));
    eWall *w8 = Wall(eCoord(8, 3), eCoord(8, -3));
    eWall *free = OutsideWall(eCoord(6.5f, -3), eCoord(6.5f, 1));

    Walker *o = NewWalker(eCoord(0, 0));
    o->Move(eCoord(10, 0), 0, 10, true);

    ASSERT_EQ(o->passings.size(), 4u);
    const eWall *order[] = {w2, w5, free, w8};
    const float times[] = {2, 5, 6.5f, 8};
    const float along[] = {0.5f, 0.5f, 0.75f, 0.5f};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(o->passings[i].wall, order[i]);
        EXPECT_NEAR(o->passings[i].time, times[i], 1e-3);
        EXPECT_NEAR(o->passings[i].along, along[i], 1e-3);
    }
    EXPECT_NEAR(o->Position().x, 10, 1e-4);
    EXPECT_FLOAT_EQ(o->LastTime(), 10);
    ASSERT_TRUE(o->CurrentFace());
    EXPECT_TRUE(o->CurrentFace()->IsInside(o->Position()));

    // without the outside flag that wall is not seen
    o->passings.clear();
    o->Move(eCoord(0, 0), 10, 20, false);
    EXPECT_EQ(o->passings.size(), 3u);
}

// A wall passed may change the grid (a cycle hitting it dies and lays its
// last wall): the rest of the move walks the faces as they are then, and
// hears of the walls drawn across its way ahead, through new points.
TEST_F(GameObjectMoveTest, WallsDrawnWhileAMoveRunsAreHeardAhead)
{
    // the move runs along y = base + off, each case in its own band
    const float offsets[] = {-0.5f, 0.0f, 0.5f};
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(k);
        const float base = 10.0f * k, y = base + offsets[k];
        Wall(eCoord(2, base - 3), eCoord(2, base + 3));
        Wall(eCoord(8, base + 3), eCoord(8, base - 3));
        // where the move should cross each wall, in order
        std::vector<float> crossings = {2};
        Walker *o = NewWalker(eCoord(0, y));
        o->onPass = [&] {
            // a fan of walls across the way ahead, cutting the faces the
            // walk was about to enter, and one beyond the last wall
            for (int i = 0; i < 6; ++i)
            {
                eCoord a(3.5f + i * 0.7f, base - 2 - 0.1f * i), b(3.2f + i * 0.8f, base + 2 + 0.1f * i);
                Wall(a, b);
                crossings.push_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
            }
            crossings.push_back(8);
            Wall(eCoord(9, y + 1), eCoord(9, y - 1));
            crossings.push_back(9);
        };
        o->Move(eCoord(10, y), 0, 10, true);

        // (a wall cut by the walls drawn later may be told as a piece)
        ASSERT_EQ(o->passings.size(), crossings.size());
        for (size_t i = 0; i < crossings.size(); ++i)
        {
            SCOPED_TRACE(i);
            eCoord at = o->passings[i].wall->Point(o->passings[i].along);
            EXPECT_NEAR(at.x, crossings[i], 1e-3);
            EXPECT_NEAR(at.y, y, 1e-3);
            EXPECT_NEAR(o->passings[i].time, crossings[i], 1e-3);
        }
        EXPECT_NEAR(o->Position().x, 10, 1e-4);
        ASSERT_TRUE(o->CurrentFace());
        EXPECT_TRUE(o->CurrentFace()->Holds(o->Position()));
        o->RemoveFromList();
    }
}

TEST_F(GameObjectMoveTest, AMovePastAPointWhereManyWallsMeetHearsOfEveryOne)
{
    // 300 walls fanning out steeply from one point far out, where a float
    // step is 1/256: a move just past the point crosses all of them within
    // a float step, through twice as many thin faces, while its position
    // rounds to one or two floats
    const eCoord hub(50000, 50000);
    for (int i = 0; i < 300; ++i)
    {
        float angle = -1.5707963f + (i - 150) * 0.002f;
        Wall(hub, hub + eCoord(std::cos(angle), std::sin(angle)) * 50);
    }
    Walker *o = NewWalker(hub + eCoord(-10, -0.01f));
    o->Move(hub + eCoord(10, -0.01f), 0, 10, true);
    // (a wall cut where it crossed edges on its way is told as a piece)
    EXPECT_EQ(o->passings.size(), 300u);
    for (size_t i = 1; i < o->passings.size(); ++i)
        EXPECT_NE(o->passings[i].wall, o->passings[i - 1].wall);
}

TEST_F(GameObjectMoveTest, AMoveHearsOfWallsWithinAFloatStepOfItsStop)
{
    // far out, where a float step u is 1/256: two walls from one point
    // cross the move's line 0.4 u and 0.25 u before its stop, so the
    // position after the first crossing rounds to the stop itself
    const float c = 60000, u = 1.0f / 256;
    eCoord top(c, c + 10);
    eWall *first = Wall(eCoord(c + u, c - 15), top);
    Wall(eCoord(c + u, c - 30), top);
    Walker *o = NewWalker(eCoord(c + 1, c));
    o->Move(eCoord(c, c), 0, 1, true);
    // Each is told once. (The second, never farther than 0.4 u from the
    // first, shares its points and lies on the other side of its edges, as
    // a wall laid twice does: the two are told at one crossing, in either
    // order. Where it was cut on its way, it is told as a piece.)
    ASSERT_EQ(o->passings.size(), 2u);
    EXPECT_NE(o->passings[0].wall, o->passings[1].wall);
    EXPECT_TRUE(o->passings[0].wall == first || o->passings[1].wall == first);
}

TEST_F(GameObjectMoveTest, AMoveAlongAColumnOfWallEndsHearsOfTheWallAheadAlone)
{
    // 300 short walls end on the line x = c, a thousandth apart, from its
    // left: a move starting on that line between two of their ends runs
    // along the column of ends to a wall across its way. The faces left of
    // the column hold the move's line only on their edges; the line passes
    // right of the ends, so the move crosses none of the short walls
    for (float c : {1000.f, 60000.f})
    {
        for (int i = 0; i < 300; ++i)
        {
            float y = c + i * 1e-3f * (c / 1000);
            Wall(eCoord(c - 1 - (i % 7), y + 0.3f * (c / 1000) * 1e-3f), eCoord(c, y));
        }
        // (a wall cut where it crossed edges on its way is told as a piece)
        Wall(eCoord(c - 1, c + 0.5f * (c / 1000)), eCoord(c + 1, c + 0.5f * (c / 1000)));
        Walker *o = NewWalker(eCoord(c, c + 0.5f * 1e-3f * (c / 1000)));
        o->Move(eCoord(c, c + (c / 1000)), 0, 10, true);
        EXPECT_TRUE(o->Position() == eCoord(c, c + (c / 1000))) << c << ": stopped at " << o->Position();
        ASSERT_EQ(o->passings.size(), 1u) << c;
        EXPECT_NEAR(o->passings[0].time, 5, 0.01) << c;
    }
}

TEST_F(GameObjectMoveTest, ADeathEndsTheMoveAtTheCrossing)
{
    Wall(eCoord(2, -3), eCoord(2, 3));
    Wall(eCoord(5, -3), eCoord(5, 3));
    Wall(eCoord(8, -3), eCoord(8, 3));

    Walker *o = NewWalker(eCoord(0, 0));
    o->SetLastTime(1);
    o->dieAt = 2;
    EXPECT_THROW(o->Move(eCoord(10, 0), 1, 11, true), MoveDeath);

    EXPECT_EQ(o->passings.size(), 2u);
    EXPECT_NEAR(o->Position().x, 5, 1e-3);
    EXPECT_FLOAT_EQ(o->LastTime(), 1);
    // still listed once, with its face, holding one list reference
    EXPECT_EQ(o->GetRefcount(), 1);
    EXPECT_EQ(grid->GameObjects().Len(), 1);
    ASSERT_TRUE(o->CurrentFace());
    EXPECT_GE(o->CurrentFace()->Insideness(o->Position()), -1e-3);

    // the object goes on from there
    o->dieAt = 0;
    o->passings.clear();
    o->Move(eCoord(10, 0), 1, 11, true);
    EXPECT_EQ(o->passings.size(), 2u);
    EXPECT_NEAR(o->Position().x, 10, 1e-4);
}

// Ending a move from PassEdge leaves the object exactly where a death at the
// same crossing leaves it: at the crossing, with its old time, told of no
// wall beyond. The n-th crossing is a grid wall, a wall outside the grid, or
// the twin of a grid wall seen from both sides.
TEST_F(GameObjectMoveTest, AnEndedMoveStopsLikeADeath)
{
    Wall(eCoord(2, -3), eCoord(2, 3));
    OutsideWall(eCoord(3.5f, -3), eCoord(3.5f, 3));
    eWall *both = Wall(eCoord(5, -3), eCoord(5, 3));
    both->Edge()->Other()->SetWall(new eWall(grid)); // the edge's twin carries a wall too
    walls.push_back(both->Edge()->Other()->GetWall());
    Wall(eCoord(8, -3), eCoord(8, 3));

    struct Case
    {
        int at;      // the crossing that ends the move
        bool search; // PassEdge steps on and searches the face at the end
        float x;     // where the object stops without the search
    } cases[] = {
        {1, false, 2}, {2, false, 3.5f}, {3, false, 5}, {4, false, 5}, {5, false, 8},
        {1, true, 0},  {2, true, 0},     {3, true, 0},  {4, true, 0},  {5, true, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "crossing " << c.at << (c.search ? ", searching" : ""));
        eCoord where[2];
        size_t told[2];
        float time[2];
        for (int ending = 0; ending < 2; ++ending)
        {
            Walker *o = NewWalker(eCoord(0, 0));
            o->SetLastTime(1);
            o->searchAfterEnd = c.search;
            (ending ? o->endAt : o->dieAt) = c.at;
            if (ending)
            {
                o->Move(eCoord(10, 0), 1, 11, true);
                EXPECT_TRUE(o->MoveEnded());
            }
            else
                EXPECT_THROW(o->Move(eCoord(10, 0), 1, 11, true), MoveDeath);
            where[ending] = o->Position();
            told[ending] = o->passings.size();
            time[ending] = o->LastTime();
            ASSERT_TRUE(o->CurrentFace());
            EXPECT_GE(o->CurrentFace()->Insideness(o->Position()), -1e-3);

            // the next move goes on from there
            o->dieAt = o->endAt = 0;
            o->Move(eCoord(10, 0), 1, 11, true);
            EXPECT_FALSE(o->MoveEnded());
            EXPECT_NEAR(o->Position().x, 10, 1e-4);
            o->RemoveFromGame();
        }
        if (!c.search)
        {
            EXPECT_EQ(told[0], static_cast<size_t>(c.at));
            EXPECT_NEAR(where[0].x, c.x, 1e-3);
        }
        EXPECT_EQ(told[1], told[0]);
        EXPECT_NEAR(where[1].x, where[0].x, 1e-6);
        EXPECT_NEAR(where[1].y, where[0].y, 1e-6);
        EXPECT_FLOAT_EQ(time[0], 1);
        EXPECT_FLOAT_EQ(time[1], 1);
    }
}

TEST_F(GameObjectMoveTest, DestinationsBeyondTheRimAreClipped)
{
    Rim(eCoord(-50, -50), eCoord(50, -50));
    Rim(eCoord(50, -50), eCoord(50, 50));
    Rim(eCoord(50, 50), eCoord(-50, 50));
    Rim(eCoord(-50, 50), eCoord(-50, -50));
    eWallRim::UpdateBounds();

    Walker *o = NewWalker(eCoord(0, 0));
    o->Move(eCoord(200, 0), 0, 10, true);
    // kept: 80 of 200 units (the move ends 30 past the box), so the move
    // ends at time 4
    EXPECT_NEAR(o->Position().x, 80, 1e-3);
    EXPECT_NEAR(o->LastTime(), 4, 1e-5);
    ASSERT_EQ(o->passings.size(), 1u);
    EXPECT_NEAR(o->passings[0].time, 2.5f, 1e-3);
}

// Drives on in a straight line at 10 units a second whenever it is stepped,
// and notes where it was killed.
class Driver : public Walker
{
public:
    Driver(eGrid *grid, eCoord pos, eCoord dir) : Walker(grid, pos), heading(dir) {}

    bool Timestep(float t) override
    {
        Move(pos + heading * (10 * (t - lastTime)), lastTime, t, true);
        return false;
    }
    void Kill() override
    {
        ++kills;
        killedAt = pos;
    }

    eCoord heading;
    int kills = 0;
    eCoord killedAt;
};

TEST_F(GameObjectMoveTest, AnObjectDrivingOutThroughAGapInTheRimDiesOutside)
{
    // a rim around (-50, -50)-(50, 50) with its top side open
    Rim(eCoord(-50, 50), eCoord(-50, -50));
    Rim(eCoord(-50, -50), eCoord(50, -50));
    Rim(eCoord(50, -50), eCoord(50, 50));
    eWallRim::UpdateBounds();

    struct Case
    {
        const char *what;
        eCoord heading;
    };
    Case const cases[] = {
        {"straight out", eCoord(0, 1)},
        {"slanting out", eCoord(0.6f, 0.8f)},
    };
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.what);
        Driver *o = new Driver(grid, eCoord(0, 0), c.heading);
        o->AddToList();
        o->FindCurrentFace();
        for (int frame = 1; frame <= 400 && o->kills == 0; ++frame)
            eGameObject::s_Timestep(grid, frame * 0.05f, 0);
        // it crossed no wall, left the box by more than the kill line's 20
        // units and was killed once, before its moves stopped 30 out
        EXPECT_TRUE(o->passings.empty());
        ASSERT_EQ(o->kills, 1);
        EXPECT_GT(o->killedAt.y, 70);
        EXPECT_LE(o->killedAt.y, 80.001f);
        EXPECT_FALSE(eWallRim::IsBound(o->killedAt, -20));
        o->RemoveFromGame();
    }
}

TEST_F(GameObjectMoveTest, MovesThatDoNothing)
{
    Walker *o = NewWalker(eCoord(1, 1));

    // a broken destination changes nothing
    o->Move(eCoord(NAN, 0), 0, 5, true);
    o->Move(eCoord(0, INFINITY), 0, 5, true);
    EXPECT_FLOAT_EQ(o->Position().x, 1);
    EXPECT_FLOAT_EQ(o->LastTime(), 0);

    // no face steps allowed: the object stays, its time moves on
    se_moveTimeout = 0;
    o->Move(eCoord(5, 1), 0, 5, true);
    EXPECT_FLOAT_EQ(o->Position().x, 1);
    EXPECT_FLOAT_EQ(o->LastTime(), 5);
    EXPECT_TRUE(grid->AreaCorrectionRequested());
}

// A wall laid twice on one line: the grid hangs the second on the first's
// twin, flipped. A move across them in either direction hears of both, and
// each wall's point at the coordinate told is where the move crossed it.
TEST_F(GameObjectMoveTest, EveryWallTellsTheCrossingWhereTheMoveCrossedIt)
{
    eWall *first = Wall(eCoord(2, -10), eCoord(2, 10));
    eWall *again = Wall(eCoord(2, -10), eCoord(2, 10));
    ASSERT_NE(first->Orientation(), again->Orientation());
    for (float side : {1.0f, -1.0f})
    {
        SCOPED_TRACE(side);
        Walker *o = NewWalker(eCoord(2 - 2 * side, 7));
        o->Move(eCoord(2 + 4 * side, 7), 0, 1);
        ASSERT_EQ(o->passings.size(), 2u);
        for (const Passing &p : o->passings)
        {
            EXPECT_NEAR(p.wall->Point(p.along).x, 2, 1e-5);
            EXPECT_NEAR(p.wall->Point(p.along).y, 7, 1e-5);
        }
        o->RemoveFromGame();
    }
}

// An object that died where it crossed a wall lies on that wall, a rounding
// outside the face it came from, here a face a ten-thousandth wide between
// two walls on one line and a third crossing them a hair aslant. Moving it
// to where it is (as a dead cycle is moved to its death point) keeps it
// there: the move of no length once hopped from face to face across the
// arena, and the face search then pulled the object into the face it had
// got lost in, tens of units away.
TEST_F(GameObjectMoveTest, AMoveOfNoLengthStaysWhereItIs)
{
    for (eCoord o : {eCoord(0, 0), eCoord(60000, 60000)})
    {
        SCOPED_TRACE(o.x);
        // walls the grid may cut where they cross, like a map's
        auto mapWall = [&](eCoord a, eCoord b) { Draw(new ProbeWall(grid, nullptr), o + a, o + b); };
        mapWall(eCoord(0, -53), eCoord(0, -37));
        mapWall(eCoord(0, -53), eCoord(0, -37));
        mapWall(eCoord(-1e-4f, -53), eCoord(1e-4f, -37));
        Walker *w = NewWalker(o + eCoord(-80, -48.1754f));
        w->dieAt = 1;
        EXPECT_THROW(w->Move(o + eCoord(20, -48.1754f), 0, 5), MoveDeath);
        eCoord hit = w->Position();
        EXPECT_NEAR(hit.x, o.x, 1e-3);

        w->dieAt = 0;
        w->Move(hit, 5, 5);
        EXPECT_NEAR(w->Position().x, hit.x, 1e-3);
        EXPECT_NEAR(w->Position().y, hit.y, 1e-3);
        ASSERT_TRUE(w->CurrentFace());
        EXPECT_GE(w->CurrentFace()->Insideness(w->Position()), -1e-3f);
        w->RemoveFromGame();
    }
}

// An object standing on a corner of its face, with the face beside its
// line (both other corners to the left), has no edge that the line leaves
// the face through: a sensor cast from a cycle standing on a point of the
// grid starts so. The walk then goes round the corner by the scores of the
// exits until the line passes through a face, and goes on from there. From
// every such face round the start, the move hears of the wall ahead alone,
// once, and arrives.
TEST_F(GameObjectMoveTest, AMoveFromACornerOfAFaceBesideItsLineFindsItsWay)
{
    const eCoord start(0, 0), stop(10, 0);
    tJUST_CONTROLLED_PTR<ePoint> corner = grid->Insert(start);
    for (eCoord p : {eCoord(3, 1), eCoord(2, 3), eCoord(0, 3), eCoord(-2, 3), eCoord(-3, 1), eCoord(-3, -2),
                     eCoord(2, -3)})
        grid->Insert(p);
    eWall *ahead = Wall(eCoord(5, -3), eCoord(5, 3));
    Wall(eCoord(-4, -3), eCoord(-4, 3)); // behind the start
    ASSERT_TRUE(corner->Edge());

    std::vector<tJUST_CONTROLLED_PTR<eFace>> beside;
    eHalfEdge *first = corner->Edge(), *run = first;
    do
    {
        eHalfEdge *next = run->Next();
        if (run->Face() && next && next->Next() && se_Orientation(eDCoord(start), eDCoord(stop), *run->EndPoint()) > 0 &&
            se_Orientation(eDCoord(start), eDCoord(stop), *next->EndPoint()) > 0)
            beside.push_back(run->Face());
        run = run->Prev() ? run->Prev()->Other() : nullptr;
    } while (run && run != first);
    ASSERT_GE(beside.size(), 2u) << "no face round the start lies beside the line";

    for (eFace *face : beside)
    {
        SCOPED_TRACE(::testing::PrintToString(*face));
        Walker *o = NewWalker(start);
        o->SetCurrentFace(face);
        o->Move(stop, 0, 10);
        ASSERT_EQ(o->passings.size(), 1u);
        EXPECT_EQ(o->passings[0].wall, ahead);
        EXPECT_NEAR(o->passings[0].time, 5, 1e-3);
        EXPECT_NEAR(o->passings[0].along, 0.5f, 1e-3);
        EXPECT_EQ(o->Position().x, stop.x);
        EXPECT_EQ(o->Position().y, stop.y);
        ASSERT_TRUE(o->CurrentFace());
        EXPECT_TRUE(o->CurrentFace()->IsInside(stop));
        EXPECT_FALSE(grid->AreaCorrectionRequested());
        o->RemoveFromGame();
    }
}

TEST_F(GameObjectMoveTest, AnObjectOutsideItsFaceWalksBackAndHearsOfTheWall)
{
    eWall *w = Wall(eCoord(2, -100), eCoord(2, 100));
    for (bool nested : {false, true})
    {
        SCOPED_TRACE(nested);
        Walker *o = NewWalker(eCoord(1, 0));
        o->nested = nested; // PassEdge asks for the face again
        ASSERT_TRUE(o->CurrentFace());
        o->Teleport(eCoord(3, 0));
        o->FindCurrentFace();

        ASSERT_EQ(o->passings.size(), 1u);
        EXPECT_EQ(o->passings[0].wall, w);
        EXPECT_NEAR(o->Position().x, 3, 1e-3);
        ASSERT_TRUE(o->CurrentFace());
        EXPECT_TRUE(o->CurrentFace()->IsInside(o->Position()));
        o->RemoveFromGame();
    }
}

TEST_F(GameObjectMoveTest, ANestedSearchPullsTheObjectInWithoutWalking)
{
    Wall(eCoord(2, -100), eCoord(2, 100));
    Walker *o = NewWalker(eCoord(1, 0));
    o->throwAway = true;
    o->Teleport(eCoord(3, 0));
    o->FindCurrentFace();
    EXPECT_TRUE(o->nestedInside);
    EXPECT_EQ(o->passings.size(), 1u);
    ASSERT_TRUE(o->CurrentFace());
    EXPECT_GE(o->CurrentFace()->Insideness(o->Position()), -1e-3f);

    // the outermost search works as before afterwards
    o->passings.clear();
    o->Teleport(eCoord(-5, 0));
    o->FindCurrentFace();
    ASSERT_TRUE(o->CurrentFace());
    EXPECT_TRUE(o->CurrentFace()->IsInside(o->Position()));
}

TEST_F(GameObjectMoveTest, ALostFaceWarnsOnce)
{
    // two objects off the lists holding faces that the grid then drops
    Walker a(grid, eCoord(1, 1));
    Walker b(grid, eCoord(-1, -1));
    a.SetCurrentFace(grid->FindSurroundingFace(a.Position()));
    b.SetCurrentFace(grid->FindSurroundingFace(b.Position()));
    ASSERT_TRUE(a.CurrentFace());
    grid->Clear();

    se_ResetPhaseBugWarning();
    Warnings().clear();
    tWarningPrinter old = st_SetWarningPrinter(&CollectWarning);
    a.FindCurrentFace();
    b.FindCurrentFace();
    st_SetWarningPrinter(old);

    // objects off the active list do not search again
    EXPECT_FALSE(a.CurrentFace());
    EXPECT_FALSE(b.CurrentFace());
    const std::string &text = Warnings();
    EXPECT_NE(text.find("Warning in void eGameObject::FindCurrentFace()"), std::string::npos) << text;
    EXPECT_NE(text.find("Possible phase bug!"), std::string::npos);
    EXPECT_EQ(text.find("Possible phase bug!"), text.rfind("Possible phase bug!")) << "warned twice";
}

TEST_F(GameObjectMoveTest, TunnelSettingDropsALostFaceSilently)
{
    se_bugTunnel = 1;
    Walker *o = NewWalker(eCoord(1, 1));
    tJUST_CONTROLLED_PTR<eFace> old(o->CurrentFace());
    // the grid grows around the object; its face may be replaced
    Wall(eCoord(0, 0), eCoord(3, 3));
    o->FindCurrentFace();
    ASSERT_TRUE(o->CurrentFace());
    EXPECT_GE(o->CurrentFace()->ID(), 0);
    EXPECT_TRUE(o->CurrentFace()->IsInside(o->Position()));
}
} // namespace
