// Player walls: their growth and coordinate list, holes, danger, the wire
// form, the way into the grid, the rim wall pieces and the topology police.

#include "walls_support.h"

#include <cmath>

#include "engine/arena/grid_support.h"
#include "nNetwork.h"

namespace
{
using walls_test::Clock;
using walls_test::WallCycle;

class Walls : public walls_test::WallsTest
{
protected:
    // a wall of the cycle from (0, 0) along +x, laid from distance 0 at
    // time 0 to distance (and x) length at time length / 10
    gNetPlayerWall *Straight(gCycle *owner, float length = 100)
    {
        gNetPlayerWall *w = new gNetPlayerWall(owner, eCoord(0, 0), eCoord(1, 0), 0, 0);
        kept_.emplace_back(w);
        w->Update(length / 10, eCoord(length, 0));
        return w;
    }
    std::vector<tJUST_CONTROLLED_PTR<gNetPlayerWall>> kept_;

    void TearDown() override
    {
        kept_.clear();
        WallsTest::TearDown();
    }
};

TEST_F(Walls, GrowthKeepsTheListInOrder)
{
    WallCycle *c = NewCycle(eCoord(0, 0));
    gNetPlayerWall *w = new gNetPlayerWall(c, eCoord(0, 0), eCoord(1, 0), 2, 5);
    kept_.emplace_back(w);
    EXPECT_EQ(Entries(*w), "5:S 5:S");
    EXPECT_FLOAT_EQ(w->EndTime(), 2);

    // the end point off the line: the start moves sideways instead
    w->Update(3, eCoord(10, 1));
    EXPECT_EQ(Entries(*w), "5:S 15:S");
    EXPECT_NEAR(w->Beg().y, 1, 1e-6);
    EXPECT_FLOAT_EQ(w->EndTime(), 3);
    ASSERT_TRUE(w->Edge());
    EXPECT_NEAR(w->Edge()->Coord(1).x, 10, 1e-5) << "the edge follows the end";
    EXPECT_NEAR(w->Wall()->EndPos(), 15, 1e-5) << "and so does the piece";

    // a point behind the start collapses the wall instead of turning it
    w->Update(4, eCoord(-5, 1));
    EXPECT_EQ(Entries(*w), "5:S 5:S");
    EXPECT_FLOAT_EQ(w->EndTime(), 2);
    ExpectOrderedList(*w);

    // the end never gets a time before the entry before it
    w->Update(6, eCoord(20, 1));
    w->Update(1, eCoord(30, 1));
    EXPECT_FLOAT_EQ(w->EndTime(), 2);
    ExpectOrderedList(*w);
}

TEST_F(Walls, HolesMergeAndKeepTheListInOrder)
{
    struct Hole
    {
        float from, to;
    };
    struct Case
    {
        const char *what;
        std::vector<Hole> holes;
        const char *entries;
    } const cases[] = {
        {"one hole", {{20, 30}}, "0:S 20:H 30:S 100:S"},
        {"two apart", {{10, 20}, {50, 60}}, "0:S 10:H 20:S 50:H 60:S 100:S"},
        {"overlapping", {{20, 30}, {25, 40}}, "0:S 20:H 40:S 100:S"},
        {"overlapping from before", {{20, 30}, {10, 25}}, "0:S 10:H 30:S 100:S"},
        {"touching", {{20, 30}, {30, 40}}, "0:S 20:H 40:S 100:S"},
        {"inside another", {{20, 40}, {25, 30}}, "0:S 20:H 40:S 100:S"},
        {"bridging two", {{10, 20}, {50, 60}, {15, 55}}, "0:S 10:H 60:S 100:S"},
        {"from before the start", {{-10, 5}}, "0:H 5:S 100:S"},
        {"past the end of a finished wall", {{90, 120}}, "0:S 90:H 100:H"},
        {"over everything", {{-5, 200}}, "0:H 100:H"},
        {"beyond the end", {{120, 130}}, "0:S 100:S"},
        {"backwards", {{30, 20}}, "0:S 100:S"},
    };
    for (const Case &c : cases)
    {
        WallCycle *owner = NewCycle(eCoord(0, 0));
        gNetPlayerWall *w = Straight(owner);
        for (const Hole &h : c.holes)
            w->BlowHole(h.from, h.to, nullptr);
        EXPECT_EQ(Entries(*w), c.entries) << c.what;
        ExpectOrderedList(*w, c.what);
        // a hole's ends keep the times the wall was laid there
        for (const gPlayerWallCoord &e : w->Segments())
            EXPECT_NEAR(e.Time, e.Pos / 10, 1e-5) << c.what << " at " << e.Pos;
    }
}

TEST_F(Walls, AHoleIsBlamedOnItsExplosion)
{
    WallCycle *owner = NewCycle(eCoord(0, 0));
    WallCycle *dead = NewCycle(eCoord(0, 50));
    gNetPlayerWall *w = Straight(owner);
    tJUST_CONTROLLED_PTR<gExplosion> boom = new gExplosion(grid, eCoord(25, 0), 1, gRealColor(), dead);
    w->BlowHole(20, 30, boom);
    owner->Place(eCoord(100, 0), 100, 10);
    EXPECT_EQ(w->Holer(0.25f, 10), boom.GetPointer());
    EXPECT_FALSE(w->IsDangerous(0.25f, 10));
    EXPECT_TRUE(w->IsDangerous(0.35f, 10));
    EXPECT_EQ(w->Holer(0.35f, 10), nullptr);
    boom->Kill();
}

TEST_F(Walls, AHoleAtTheTipOfTheGrowingWallEndsThereAndTheWallGoesOnSolid)
{
    WallCycle *c = NewCycle(eCoord(0, 0));
    c->DropWall(true);
    gNetPlayerWall *w = c->ActiveWall();
    ASSERT_TRUE(w);
    c->Place(eCoord(50, 0), 50, 5);
    w->Update(5, eCoord(50, 0));
    EXPECT_EQ(Entries(*w), "0:S 50:S");

    // the explosion reaches past the tip, which is where the owner is
    w->BlowHole(45, 60, nullptr);
    EXPECT_EQ(Entries(*w), "0:S 45:H 50:S");
    // the next growth starts a solid stretch at the old tip
    c->Place(eCoord(60, 0), 60, 6);
    w->Update(6, eCoord(60, 0));
    EXPECT_EQ(Entries(*w), "0:S 45:H 50:S 60:S");
    ExpectOrderedList(*w);

    // the same blast at a wall whose owner is far from its end holes the
    // end, and what grows after it stays a hole
    gNetPlayerWall *other = Straight(NewCycle(eCoord(0, 30)), 50);
    other->BlowHole(45, 60, nullptr);
    EXPECT_EQ(Entries(*other), "0:S 45:H 50:H");
}

TEST_F(Walls, AWallShrinksBackOverItsCheckpoints)
{
    WallCycle *c = NewCycle(eCoord(0, 0));
    gNetPlayerWall *w = Straight(c, 30);
    w->Checkpoint();
    w->Update(4, eCoord(40, 0));
    EXPECT_EQ(Entries(*w), "0:S 30:S 40:S");
    // moved back behind the checkpoint (a cycle set back), the list shrinks
    w->Update(4, eCoord(20, 0));
    EXPECT_EQ(Entries(*w), "0:S 20:S");
    ExpectOrderedList(*w);
}

TEST_F(Walls, ASplitPieceCoversItsShareOfTheWall)
{
    struct Case
    {
        float a, firstEnd;
    } const cases[] = {{0.25f, 15}, {0.5f, 20}, {0, 10}, {1, 30}};
    WallCycle *c = NewCycle(eCoord(0, 0));
    for (const Case &k : cases)
    {
        tJUST_CONTROLLED_PTR<gPlayerWall> piece = new gPlayerWall(grid, c, 10, 30, 1, 3);
        eWall *first = nullptr, *second = nullptr;
        piece->Split(first, second, k.a);
        tJUST_CONTROLLED_PTR<eWall> keep1(first), keep2(second);
        gPlayerWall *p1 = dynamic_cast<gPlayerWall *>(first);
        gPlayerWall *p2 = dynamic_cast<gPlayerWall *>(second);
        ASSERT_TRUE(p1 && p2);
        EXPECT_FLOAT_EQ(p1->BegPos(), 10) << k.a;
        EXPECT_FLOAT_EQ(p1->EndPos(), k.firstEnd) << k.a;
        EXPECT_FLOAT_EQ(p2->BegPos(), k.firstEnd) << k.a;
        EXPECT_FLOAT_EQ(p2->EndPos(), 30) << k.a;
        EXPECT_EQ(p1->NetWall(), piece->NetWall());
        EXPECT_EQ(p2->Cycle(), c);
        // times follow the net wall: laid from time 1 at 10 to 3 at 30
        EXPECT_NEAR(p2->BegTime(), 1 + (k.firstEnd - 10) / 10, 1e-5) << k.a;
        EXPECT_NEAR(p1->Time(1), p2->Time(0), 1e-5) << k.a;
    }
    // a flipped piece runs the other way
    tJUST_CONTROLLED_PTR<gPlayerWall> piece = new gPlayerWall(grid, c, 10, 30, 1, 3);
    piece->Flip();
    EXPECT_FLOAT_EQ(piece->BegPos(), 30);
    EXPECT_FLOAT_EQ(piece->Pos(0.25f), 25);
    EXPECT_NEAR(piece->Time(0.25f), 2.5f, 1e-5);
}

TEST_F(Walls, ADeadOwnersWallIsHarmlessAfterItsDelay)
{
    struct Case
    {
        float delay;
        float harmlessFrom; // after the death at 5; 1e9: never
    } const cases[] = {{8, 13.2f}, {0, 5.2f}, {-1, 1e9f}};
    for (const Case &k : cases)
    {
        gCycle::wallsStayUpDelay = k.delay;
        WallCycle *c = NewCycle(eCoord(0, 0));
        gNetPlayerWall *w = Straight(c, 50);
        c->Place(eCoord(50, 0), 50, 5);
        c->Die(5);
        for (float t : {6.0f, 13.0f, 13.19f, 13.2f, 20.0f, 5.19f, 5.21f})
        {
            bool harmless = t >= k.harmlessFrom;
            EXPECT_EQ(w->IsDangerous(0.5f, t), !harmless) << k.delay << " at " << t;
            EXPECT_EQ(w->IsDangerousAnywhere(t), !(t - 5 > 0.2f + k.delay) || k.delay < 0)
                << k.delay << " at " << t;
        }
        // a wall of no cycle stands only while walls stay up for ever
        tJUST_CONTROLLED_PTR<gPlayerWall> ownerless = new gPlayerWall(grid, nullptr, 0, 10, 0, 1);
        EXPECT_EQ(ownerless->IsDangerous(0.5f, 2), k.delay < 0) << k.delay;
    }
}

TEST_F(Walls, OnlyWhatTheOwnerHasReachedIsDangerous)
{
    WallCycle *c = NewCycle(eCoord(0, 0));
    gNetPlayerWall *w = Straight(c, 100);
    c->Place(eCoord(40, 0), 40, 4);
    c->SetSpeed(10);
    EXPECT_TRUE(w->IsDangerous(0.3f, 4));
    EXPECT_FALSE(w->IsDangerous(0.5f, 4)) << "ahead of the owner";
    EXPECT_TRUE(w->IsDangerous(0.45f, 4.6f)) << "the owner gets there by then";

    // limited walls: the tail follows the owner
    gCycle::wallsLength = 25;
    EXPECT_FALSE(w->IsDangerous(0.1f, 4)) << "the tail has passed";
    EXPECT_TRUE(w->IsDangerous(0.2f, 4));
    c->Place(eCoord(200, 0), 200, 20);
    EXPECT_FALSE(w->IsDangerousAnywhere(20)) << "the whole wall lies behind the tail";
}

TEST_F(Walls, WireForms)
{
    WallCycle *c = NewCycle(eCoord(0, 0));
    gNetPlayerWall *w = new gNetPlayerWall(c, eCoord(3, 4), eCoord(1, 0), 2, 7);
    kept_.emplace_back(w);
    w->Update(3, eCoord(13, 4));

    // creation: the network object's own data, then the wall's fields
    tJUST_CONTROLLED_PTR<nMessage> createHeld = new nMessage(sg_NetPlayerWallDescriptor());
    tJUST_CONTROLLED_PTR<nMessage> baseHeld = new nMessage(sg_NetPlayerWallDescriptor());
    nMessage &create = *createHeld, &base = *baseHeld;
    w->WriteCreate(create);
    w->nNetObject::WriteCreate(base);
    for (int i = 0; i < base.DataLen(); ++i)
    {
        unsigned short word;
        create.Read(word);
    }
    unsigned short cycleID = 99;
    eCoord beg, dir;
    float begDistance = 0, begTime = 0;
    int prediction = -1;
    create.Read(cycleID);
    create >> beg >> dir >> begDistance >> begTime >> prediction;
    EXPECT_EQ(cycleID, c->ID());
    EXPECT_EQ(beg, eCoord(3, 4));
    EXPECT_EQ(dir, eCoord(1, 0));
    EXPECT_FLOAT_EQ(begDistance, 7);
    EXPECT_FLOAT_EQ(begTime, 2);
    EXPECT_EQ(prediction, 0);
    EXPECT_TRUE(create.End());

    // a sync: point and time of the start until finalised, the flag, and
    // the coordinate list only when it is more than two solid entries
    auto readSync = [&](std::vector<gPlayerWallCoord> &list, eCoord &point, float &time, unsigned short &fin) {
        tJUST_CONTROLLED_PTR<nMessage> syncHeld = new nMessage(sg_NetPlayerWallDescriptor());
        tJUST_CONTROLLED_PTR<nMessage> syncBaseHeld = new nMessage(sg_NetPlayerWallDescriptor());
        nMessage &sync = *syncHeld, &syncBase = *syncBaseHeld;
        w->WriteSync(sync);
        w->nNetObject::WriteSync(syncBase);
        for (int i = 0; i < syncBase.DataLen(); ++i)
        {
            unsigned short word;
            sync.Read(word);
        }
        sync >> point >> time;
        sync.Read(fin);
        list.clear();
        if (sync.End())
            return;
        unsigned short n = 0;
        sync.Read(n);
        for (int i = 0; i < n; ++i)
        {
            gPlayerWallCoord e;
            unsigned short solid = 0;
            sync.Read(solid);
            sync >> e.Pos >> e.Time;
            e.IsDangerous = solid != 0;
            list.push_back(e);
        }
        EXPECT_TRUE(sync.End());
    };
    std::vector<gPlayerWallCoord> list;
    eCoord point;
    float time = 0;
    unsigned short fin = 9;
    readSync(list, point, time, fin);
    EXPECT_EQ(point, eCoord(3, 4));
    EXPECT_FLOAT_EQ(time, 2);
    EXPECT_EQ(fin, 0);
    EXPECT_TRUE(list.empty()) << "a plain wall sends no list";

    w->BlowHole(9, 11, nullptr);
    w->CopyIntoGrid(nullptr);
    readSync(list, point, time, fin);
    EXPECT_EQ(point, eCoord(13, 4)) << "finalised: the end";
    EXPECT_FLOAT_EQ(time, 3);
    EXPECT_EQ(fin, 1);
    ASSERT_EQ(list.size(), 4u);
    // last entry first
    const float pos[] = {17, 11, 9, 7};
    const bool solid[] = {true, true, false, true};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(list[i].Pos, pos[i]) << i;
        EXPECT_EQ(list[i].IsDangerous, solid[i]) << i;
    }
    EXPECT_NEAR(list[1].Time, 2.4f, 1e-5);
}

TEST_F(Walls, AClientDropsASyncWhoseListItCannotHold)
{
    WallCycle *c = NewCycle(eCoord(0, 0));
    gNetPlayerWall *w = Straight(c, 20);
    std::string before = Entries(*w);
    struct Case
    {
        const char *what;
        std::vector<unsigned short> tail; // after point, time and flag
    } const cases[] = {
        {"a count beyond the message", {65535, 1, 0, 0, 0, 0}},
        {"one entry", {1, 1, 0, 0, 0, 0}},
        {"a list cut short", {3, 1, 0, 0, 0, 0, 1, 0}},
    };
    sn_SetNetStateRaw(nCLIENT);
    for (const Case &k : cases)
    {
        tJUST_CONTROLLED_PTR<nMessage> held = new nMessage(sg_NetPlayerWallDescriptor());
        nMessage &m = *held;
        w->nNetObject::WriteSync(m);
        m << eCoord(20, 0) << 2.0f;
        m.Write(0);
        for (unsigned short word : k.tail)
            m.Write(word);
        EXPECT_THROW(w->ReadSync(m), nIgnore) << k.what;
        EXPECT_EQ(Entries(*w), before) << k.what;
    }
    sn_SetNetStateRaw(nSERVER);
}

TEST_F(Walls, TheServerPutsFinishedWallsIntoTheGrid)
{
    WallCycle *c = NewCycle(eCoord(0, 0));
    gNetPlayerWall *w = Straight(c, 30);
    EXPECT_EQ(gNetPlayerWall::WallsNotInGrid(), 1);
    EXPECT_FALSE(w->ClearToTransmit(1)) << "a growing wall is not sent";
    ASSERT_TRUE(w->Wall());
    EXPECT_GE(w->Wall()->OutsidePosition(), 0) << "the growing wall is no real obstacle";

    // with a grid: at once
    w->CopyIntoGrid(grid);
    EXPECT_TRUE(w->Finalised());
    EXPECT_TRUE(w->InGrid());
    EXPECT_EQ(gNetPlayerWall::WallsNotInGrid(), 0);
    EXPECT_EQ(gNetPlayerWall::WallsInGrid(), 1);
    EXPECT_EQ(w->Edge(), nullptr);
    EXPECT_EQ(grid->WallsNotYetInserted().Len(), 0);

    // without: at the first sub-step after now
    gNetPlayerWall *later = new gNetPlayerWall(c, eCoord(0, 10), eCoord(1, 0), 0, 0);
    kept_.emplace_back(later);
    later->Update(1, eCoord(10, 10));
    Clock() = 2;
    later->CopyIntoGrid(nullptr);
    gNetPlayerWall::s_CopyIntoGrid();
    EXPECT_FALSE(later->InGrid()) << "not due yet";
    Clock() = 2.1f;
    gNetPlayerWall::s_CopyIntoGrid();
    EXPECT_TRUE(later->InGrid());
    EXPECT_EQ(gNetPlayerWall::WallsInGrid(), 2);

    // once only
    later->CopyIntoGrid(grid);
    EXPECT_EQ(gNetPlayerWall::WallsInGrid(), 2);

    gNetPlayerWall::Clear();
    EXPECT_EQ(gNetPlayerWall::WallsInGrid(), 0);
    EXPECT_EQ(gNetPlayerWall::WallsNotInGrid(), 0);
    EXPECT_EQ(w->Cycle(), nullptr) << "released";
}

TEST_F(Walls, ReleasedWallsLetGoOfTheirCycle)
{
    WallCycle *c = NewCycle(eCoord(0, 0));
    c->DropWall(true);
    c->Place(eCoord(10, 0), 10, 1);
    c->DropWall(true);
    ASSERT_TRUE(c->ActiveWall() && c->ClosedWall());
    tJUST_CONTROLLED_PTR<gNetPlayerWall> growing = c->ActiveWall();

    // the owner's client leaves: the server keeps the wall as its own
    EXPECT_FALSE(growing->ActionOnQuit());
    EXPECT_EQ(growing->Owner(), 0);
    EXPECT_EQ(growing->Cycle(), c);

    // the round ends: every wall lets go, and the cycle forgets them
    gNetPlayerWall::Clear();
    EXPECT_EQ(c->ActiveWall(), nullptr);
    EXPECT_EQ(c->ClosedWall(), nullptr);
    EXPECT_EQ(growing->Cycle(), nullptr);
    EXPECT_EQ(growing->Edge(), nullptr);
    EXPECT_EQ(grid->WallsNotYetInserted().Len(), 0) << "no piece left outside the grid";
}

TEST_F(Walls, APartialCopyLeavesTheRestGrowing)
{
    WallCycle *c = NewCycle(eCoord(0, 0));
    gNetPlayerWall *w = Straight(c, 30);
    w->PartialCopyIntoGrid(grid);
    EXPECT_FALSE(w->InGrid());
    ASSERT_TRUE(w->Wall());
    EXPECT_FLOAT_EQ(w->Wall()->BegPos(), 30);
    EXPECT_FLOAT_EQ(w->Wall()->EndPos(), 30);
    w->Update(5, eCoord(50, 0));
    EXPECT_NEAR(w->Edge()->Coord(0).x, 30, 1e-5) << "the inserted part stays";
    EXPECT_NEAR(w->Edge()->Coord(1).x, 50, 1e-5);
    EXPECT_FLOAT_EQ(w->Wall()->BegPos(), 30);
    EXPECT_FLOAT_EQ(w->Wall()->EndPos(), 50);
    EXPECT_EQ(Entries(*w), "0:S 50:S");
}

TEST_F(Walls, TheTopologyPolice)
{
    // a wall in the grid, laid long ago, that a new wall will cross
    WallCycle *first = NewCycle(eCoord(0, -20), eCoord(0, 1));
    gNetPlayerWall *old = new gNetPlayerWall(first, eCoord(0, -10), eCoord(0, 1), 0, 0);
    kept_.emplace_back(old);
    old->Update(1, eCoord(0, 10));
    first->Place(eCoord(0, 50), 60, 6);
    old->CopyIntoGrid(grid);

    struct Case
    {
        const char *police;
        bool killed;
    } const cases[] = {{"0", false}, {"1", true}};
    float y = 0;
    for (const Case &k : cases)
    {
        Set("TOPOLOGY_POLICE", k.police);
        ePlayerNetID *bob = PlayerOf(k.police[0] == '0' ? "Bob" : "Cid");
        WallCycle *second = NewCycle(eCoord(-20, y), eCoord(1, 0), bob);
        gNetPlayerWall *through = new gNetPlayerWall(second, eCoord(-10, y), eCoord(1, 0), 2, 0);
        kept_.emplace_back(through);
        through->Update(3, eCoord(10, y));
        second->Place(eCoord(30, y), 40, 4);
        console.Clear();
        through->CopyIntoGrid(grid);
        EXPECT_EQ(!second->Alive(), k.killed) << k.police;
        if (k.killed)
        {
            EXPECT_NEAR(second->Position().x, 0, 1e-3) << "killed where it crossed";
            EXPECT_TRUE(Told("player_topologypolice(")) << Said();
        }
        else
            EXPECT_FALSE(Told("player_topologypolice")) << Said();
        y += 2;
    }

    // a wall laid along the old one: checked while "TOPOLOGY_POLICE_PARALLEL"
    // is on
    struct Parallel
    {
        const char *parallel;
        bool killed;
    } const along[] = {{"0", false}, {"1", true}};
    float x = 0.0f;
    for (const Parallel &k : along)
    {
        Set("TOPOLOGY_POLICE", "1");
        Set("TOPOLOGY_POLICE_PARALLEL", k.parallel);
        x += 20;
        WallCycle *owner = NewCycle(eCoord(x, -20), eCoord(0, 1));
        gNetPlayerWall *under = new gNetPlayerWall(owner, eCoord(x, -10), eCoord(0, 1), 0, 0);
        kept_.emplace_back(under);
        under->Update(1, eCoord(x, 10));
        owner->Place(eCoord(x, 50), 60, 6);
        under->CopyIntoGrid(grid);

        WallCycle *second = NewCycle(eCoord(x, -30), eCoord(0, 1), PlayerOf(k.parallel[0] == '0' ? "Eve" : "Fay"));
        gNetPlayerWall *over = new gNetPlayerWall(second, eCoord(x, -5), eCoord(0, 1), 2, 0);
        kept_.emplace_back(over);
        over->Update(3, eCoord(x, 5));
        second->Place(eCoord(x, 40), 40, 4);
        over->CopyIntoGrid(grid);
        EXPECT_EQ(!second->Alive(), k.killed) << "parallel " << k.parallel;
    }

    // a piece drawn into nothing: killed whatever the setting
    Set("TOPOLOGY_POLICE", "0");
    ePlayerNetID *dan = PlayerOf("Dan");
    WallCycle *lost = NewCycle(eCoord(40, 40), eCoord(1, 0), dan);
    tJUST_CONTROLLED_PTR<gPlayerWall> piece = new gPlayerWall(grid, lost, 0, 10, 0, 1);
    console.Clear();
    piece->SplitByActive(nullptr);
    EXPECT_FALSE(lost->Alive());
    EXPECT_TRUE(Told("player_topologypolice(Dan)")) << Said();
}

TEST_F(Walls, ThePoliceKillingTheOtherCycleLeavesTheGridSound)
{
    Set("TOPOLOGY_POLICE", "1");
    // R's closed wall across x = 0, laid at times 5 to 6; R goes on laying
    // another wall elsewhere
    WallCycle *r = NewCycle(eCoord(0, -20), eCoord(0, 1), PlayerOf("Rob"));
    r->DropWall(true);
    r->Place(eCoord(0, 10), 30, 6);
    r->ActiveWall()->Update(6, eCoord(0, 10));
    tJUST_CONTROLLED_PTR<gNetPlayerWall> closed = r->ActiveWall();
    r->DropWall(true);
    r->Place(eCoord(0, 40), 60, 9);
    r->ActiveWall()->Update(9, eCoord(0, 40));

    // X's wall across it, laid at times 0 to 1: X was there first, R ran
    // into X's path when it laid its wall there
    WallCycle *x = NewCycle(eCoord(-30, 0), eCoord(1, 0), PlayerOf("Xia"));
    gNetPlayerWall *across = new gNetPlayerWall(x, eCoord(-10, 0), eCoord(1, 0), 0, 0);
    kept_.emplace_back(across);
    across->Update(1, eCoord(10, 0));
    x->Place(eCoord(30, 0), 40, 9);
    Clock() = 9;
    across->CopyIntoGrid(grid);

    EXPECT_TRUE(x->Alive());
    EXPECT_FALSE(r->Alive()) << "R drove into X's path";
    EXPECT_EQ(GridProblem(grid, true), "");
    // R's last wall (and the one its death started) was not drawn into the
    // line being drawn: they reach the grid at the next sub-step
    EXPECT_EQ(gNetPlayerWall::WallsNotInGrid(), 2);
    Clock() = 9.1f;
    gNetPlayerWall::s_CopyIntoGrid();
    EXPECT_EQ(gNetPlayerWall::WallsNotInGrid(), 0);
    EXPECT_EQ(GridProblem(grid, true), "");
}

TEST_F(Walls, RimWallPiecesKeepTheirTexture)
{
    tJUST_CONTROLLED_PTR<gWallRim> rim = new gWallRim(grid, 3, 10, 30);
    EXPECT_FLOAT_EQ(rim->Height(), 3);
    EXPECT_FLOAT_EQ(rim->SeeHeight(), 6);
    EXPECT_TRUE(rim->Splittable());
    EXPECT_FALSE(rim->RunsParallelPassive(nullptr));
    eWall *a = nullptr, *b = nullptr;
    rim->Split(a, b, 0.25f);
    tJUST_CONTROLLED_PTR<eWall> ka(a), kb(b);
    gWallRim *ra = dynamic_cast<gWallRim *>(a);
    gWallRim *rb = dynamic_cast<gWallRim *>(b);
    ASSERT_TRUE(ra && rb);
    EXPECT_FLOAT_EQ(ra->EndTextureLength(), 15);
    EXPECT_FLOAT_EQ(rb->BegTextureLength(), 15);
    EXPECT_FLOAT_EQ(rb->Height(), 3);
}
} // namespace
