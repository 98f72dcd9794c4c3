// Walls outside the grid as moves see them: the coarse index of where they
// lie must hand every move all the walls it crosses, in the order of the
// grid's list, while walls grow, leave, come back and change edges.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "arena_support.h"
#include "eGameObject.h"
#include "eGrid.h"
#include "eSensor.h"
#include "eWall.h"

namespace
{
struct Crossing
{
    const eWall *wall;
    float time;
};

// Records the walls it is told of.
class Recorder : public eReferencableGameObject
{
public:
    Recorder(eGrid *grid, eCoord pos) : eReferencableGameObject(grid, pos, eCoord(1, 0), nullptr, true) {}
    void PassEdge(const eWall *wall, float time, float, int) override { told.push_back({wall, time}); }
    void Place(eCoord p)
    {
        pos = p;
        FindCurrentFace();
    }
    std::vector<Crossing> told;
};

class OutsideWallsTest : public ArenaTest
{
protected:
    Recorder *NewRecorder(eCoord pos)
    {
        Recorder *o = new Recorder(grid, pos);
        o->AddToList();
        o->FindCurrentFace();
        return o;
    }

    // what a move from a to b must be told of: every listed wall whose edge
    // it crosses, by the fraction of the move, the list's last wall first
    // among those crossed at the same fraction
    std::vector<Crossing> Expected(eCoord a, eCoord b)
    {
        tJUST_CONTROLLED_PTR<eTempEdge> move(new eTempEdge(a, b));
        std::vector<std::pair<float, Crossing>> found;
        const tList<eWall> &list = grid->WallsNotYetInserted();
        eCoord v = b - a;
        for (int i = list.Len() - 1; i >= 0; --i)
        {
            eWall *w = list(i);
            eHalfEdge *we = w->Edge();
            if (!we || !we->Point() || !we->EndPoint())
                continue;
            tJUST_CONTROLLED_PTR<ePoint> x(move->Edge(0)->IntersectWith(we));
            if (!x)
                continue;
            float f = ((*x - a) * v) / v.NormSquared();
            float along = ((*x - *we->Point()) * we->Vec()) / we->Vec().NormSquared();
            if (f >= 0 && f <= 1 && along >= 0 && along <= 1)
                found.push_back({f, {w, f}});
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const std::pair<float, Crossing> &l, const std::pair<float, Crossing> &r) {
                             return l.first < r.first;
                         });
        std::vector<Crossing> out;
        for (auto &p : found)
            out.push_back(p.second);
        return out;
    }

    // a free-standing wall from a to b, outside the grid; its edge kept
    eWall *Free(eCoord a, eCoord b)
    {
        eWall *w = OutsideWall(a, b);
        edges.push_back(outside.back());
        return w;
    }

    std::vector<tJUST_CONTROLLED_PTR<eTempEdge>> edges; // edges[i] carries the i-th free wall
};

void ExpectSame(const std::vector<Crossing> &told, const std::vector<Crossing> &expected)
{
    ASSERT_EQ(told.size(), expected.size());
    for (size_t i = 0; i < told.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(told[i].wall, expected[i].wall);
        EXPECT_NEAR(told[i].time, expected[i].time, 1e-5);
    }
}

eCoord RandomPoint(std::mt19937 &rng, float half)
{
    std::uniform_real_distribution<float> u(-half, half);
    return eCoord(u(rng), u(rng));
}

// Many walls outside the grid (short ones in a few cells, long ones filed
// everywhere, points, walls on the line of a cell border), many moves short
// and long, against a check of every wall; between rounds walls grow (and say
// so), leave the list, come back at its end and swap edges.
TEST_F(OutsideWallsTest, MovesAreToldOfTheSameWallsAsAScanOfEveryWall)
{
    for (unsigned seed = 1; seed <= 6; ++seed)
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0, 1);
        const float half = 120;

        std::vector<eWall *> free;
        for (int i = 0; i < 150; ++i)
        {
            eCoord a = RandomPoint(rng, half);
            float kind = unit(rng);
            eCoord d = RandomPoint(rng, 1);
            float length = kind < 0.6f ? 1 + 10 * unit(rng) : (kind < 0.8f ? 1500 * unit(rng) : 0);
            eCoord b = a + d * (length / (d.Norm() + 1e-6f));
            if (kind > 0.9f) // along the border between two cells
                a.x = b.x = std::round(a.x / eOutsideWalls::kCellSize) * eOutsideWalls::kCellSize;
            free.push_back(Free(a, b));
        }
        std::vector<Recorder *> movers;
        for (int i = 0; i < 8; ++i)
            movers.push_back(NewRecorder(RandomPoint(rng, half)));

        for (int round = 0; round < 6; ++round)
        {
            SCOPED_TRACE(testing::Message() << "round " << round);
            for (int m = 0; m < 60; ++m)
            {
                Recorder *o = movers[m % movers.size()];
                eCoord a = RandomPoint(rng, half);
                float length = unit(rng) < 0.7f ? 20 * unit(rng) : 250 * unit(rng);
                eCoord b = a + RandomPoint(rng, 1) * length;
                if (m % 7 == 0) // a move that ends on a cell corner
                    b = eCoord(std::round(b.x / 16) * 16, std::round(b.y / 16) * 16);
                o->Place(a);
                ASSERT_TRUE(o->CurrentFace());
                std::vector<Crossing> expected = Expected(a, b);
                o->told.clear();
                o->Move(b, 0, 1, true);
                SCOPED_TRACE(testing::Message() << "move " << m);
                ExpectSame(o->told, expected);
            }

            // walls grow at one end and say so
            for (size_t i = 0; i < free.size(); i += 3)
            {
                ePoint *end = edges[i]->Point(1);
                static_cast<eDCoord &>(*end) = *end + RandomPoint(rng, 1) * (40 * unit(rng));
                free[i]->EdgeMoved();
            }
            // some leave the list, some come back at its end
            for (size_t i = 1; i < free.size(); i += 5)
            {
                if (free[i]->OutsidePosition() >= 0)
                    free[i]->Insert();
                else
                    free[i]->Remove();
            }
            // two walls swap their edges
            size_t i = rng() % free.size(), j = rng() % free.size();
            if (i != j)
            {
                tJUST_CONTROLLED_PTR<eWall> keep(free[i]);
                edges[j]->SetWall(free[i]); // i's old edge carries nothing now
                edges[i]->SetWall(free[j]);
                std::swap(edges[i], edges[j]);
            }
            EXPECT_EQ(grid->OutsideWalls().Audit(), 0) << "a wall escaped its cells unseen";
        }
        for (Recorder *o : movers)
            o->RemoveFromGame();
        outside.clear();
        edges.clear();
        walls.clear();
    }
}

// Two walls crossing the move at the same point, one of them filed everywhere
// (too long for the cells): reported in the list's order, last first.
TEST_F(OutsideWallsTest, WallsCrossedAtOnePointKeepTheListOrder)
{
    eWall *longWall = Free(eCoord(5, -2000), eCoord(5, 2000));
    eWall *shortWall = Free(eCoord(5, -1), eCoord(5, 1));
    Recorder *o = NewRecorder(eCoord(0, 0));
    o->Move(eCoord(10, 0), 0, 1, true);
    ASSERT_EQ(o->told.size(), 2u);
    EXPECT_EQ(o->told[0].wall, shortWall);
    EXPECT_EQ(o->told[1].wall, longWall);

    // the short wall leaves and comes back: now it is listed last
    shortWall->Insert();
    longWall->Insert();
    longWall->Remove();
    shortWall->Remove();
    o->told.clear();
    o->Place(eCoord(0, 0));
    o->Move(eCoord(10, 0), 0, 1, true);
    ASSERT_EQ(o->told.size(), 2u);
    EXPECT_EQ(o->told[0].wall, shortWall);
    EXPECT_EQ(o->told[1].wall, longWall);
}

// A growing wall that moved into a move's way without saying so is missed
// at most until the next step of the world, which files it anew and reports
// the fault; one that says so is seen at once.
TEST_F(OutsideWallsTest, AWallThatGrowsUnannouncedIsFoundAtTheNextStep)
{
    eWall *w = Free(eCoord(100, -1), eCoord(100, 1));
    Recorder *o = NewRecorder(eCoord(0, 0));

    // stretched across the way, and said so
    static_cast<eDCoord &>(*edges[0]->Point(0)) = eCoord(5, -1);
    static_cast<eDCoord &>(*edges[0]->Point(1)) = eCoord(5, 1);
    w->EdgeMoved();
    o->Move(eCoord(10, 0), 0, 1, true);
    ASSERT_EQ(o->told.size(), 1u);
    EXPECT_EQ(o->told[0].wall, w);

    // moved away again without a word
    static_cast<eDCoord &>(*edges[0]->Point(0)) = eCoord(-60, -1);
    static_cast<eDCoord &>(*edges[0]->Point(1)) = eCoord(-60, 1);
    se_ResetUnfiledWallReport();
    testing::internal::CaptureStderr();
    eGameObject::s_Timestep(grid, 0, 1e10);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Internal error"), std::string::npos) << report;
    EXPECT_NE(report.find("EdgeMoved"), std::string::npos) << report;
    EXPECT_EQ(grid->OutsideWalls().Audit(), 0); // refiled already
    o->told.clear();
    o->Place(eCoord(-55, 0));
    o->Move(eCoord(-65, 0), 0, 1, true);
    ASSERT_EQ(o->told.size(), 1u);
    EXPECT_EQ(o->told[0].wall, w);
}

// Walls move only while objects step: a step that steps no object leaves
// the walls unlooked at, and the first step after one that stepped an
// object finds a wall that moved unannounced.
TEST_F(OutsideWallsTest, OnlyAStepAfterObjectsMovedLooksForWallsThatEscaped)
{
    Free(eCoord(100, -1), eCoord(100, 1));
    Recorder *o = NewRecorder(eCoord(0, 0));
    EXPECT_EQ(grid->OutsideWalls().Audit(), 0);
    se_ResetUnfiledWallReport();
    testing::internal::CaptureStderr();

    // nothing stepped (the object is not due): the escape stays unseen
    static_cast<eDCoord &>(*edges[0]->Point(0)) = eCoord(-60, -1);
    static_cast<eDCoord &>(*edges[0]->Point(1)) = eCoord(-60, 1);
    eGameObject::s_Timestep(grid, 0, 1e10);
    // the object steps now; what moved is found at the step after
    eGameObject::s_Timestep(grid, 1, 0);
    EXPECT_EQ(grid->OutsideWalls().AuditIfDue(), 1);
    EXPECT_EQ(grid->OutsideWalls().AuditIfDue(), 0);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("EdgeMoved"), std::string::npos) << report;
    o->RemoveFromGame();
}

// A sensor cast ends at a wall outside the grid however far from the origin
// and whichever cells the ray and the wall share.
TEST_F(OutsideWallsTest, ASensorStopsAtAWallOutsideTheGrid)
{
    struct Case
    {
        eCoord from, dir;
        eCoord a, b;
        float distance;
    } cases[] = {
        {eCoord(0, 0), eCoord(1, 0), eCoord(5, -1), eCoord(5, 1), 5},
        {eCoord(31, 40), eCoord(1, 0), eCoord(33, 30), eCoord(33, 50), 2},      // across a cell border
        {eCoord(-100, -100), eCoord(0, 1), eCoord(-1300, -90), eCoord(1300, -90), 10}, // filed everywhere
        {eCoord(60, 60), eCoord(-1, -1), eCoord(40, 60), eCoord(60, 40), 10},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "from " << c.from.x << "," << c.from.y);
        eWall *w = Free(c.a, c.b);
        Recorder *owner = NewRecorder(c.from);
        eSensor s(owner, c.from, c.dir);
        s.detect(40);
        EXPECT_NEAR(s.HitDistance(), c.distance, 1e-3);
        EXPECT_EQ(s.HitEdge(), w->Edge());
        EXPECT_TRUE(s.MoveEnded());
        w->Insert();
        owner->RemoveFromGame();
    }
}
} // namespace
