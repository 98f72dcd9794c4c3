// Cycle collisions: which walls endanger a cycle, who dies when two paths
// cross, the back-off and the rubber of limited walls, the killer and the
// scores, sacrifices through holes and the survivors' score.

#include "walls_support.h"

#include "gSensor.h"

namespace
{
using walls_test::Clock;
using walls_test::WallCycle;

// Sets up a crossing by hand. Laying() makes the wall and Passer() the cycle, and the tests then
// call PassEdge() themselves with the wall, the time and the coordinate from AtZero(). That gives
// exact control over who was first at the crossing.
class Collisions : public walls_test::WallsTest
{
protected:
    // R drives along +x from (-20, 0): its wall runs from distance 0 at
    // time 0 to distance 30 at time 3 at (10, 0); at x = 0 it was laid at
    // time 2 at distance 20
    WallCycle *Laying(ePlayerNetID *player = nullptr, bool closed = false)
    {
        WallCycle *r = NewCycle(eCoord(-20, 0), eCoord(1, 0), player);
        r->SetSpeed(10);
        r->DropWall(true);
        r->Place(eCoord(10, 0), 30, 3);
        r->ActiveWall()->Update(3, eCoord(10, 0));
        // The piece has to be fetched before the second DropWall(), which closes this wall and
        // begins another; afterwards CurrentWall() would no longer be the one that was crossed.
        piece = r->CurrentWall();
        if (closed)
            r->DropWall(true);
        return r;
    }
    // the passer, driving along +y through (0, 0)
    WallCycle *Passer(float time, ePlayerNetID *player = nullptr)
    {
        WallCycle *p = NewCycle(eCoord(0, -10), eCoord(0, 1), player);
        p->SetSpeed(10);
        // The ten units from (0, -10) to the crossing are entered as driven distance, so position
        // and distance agree whatever time the case asks for.
        p->Place(eCoord(0, 0), 10, time);
        return p;
    }
    // the coordinate of x = 0 (distance 20) on R's wall piece, whichever
    // way the grid turned the piece
    float AtZero() const { return (20 - piece->BegPos()) / (piece->EndPos() - piece->BegPos()); }

    // A counted reference, so the wall stays usable even after its owner has begun the next one.
    // Loops that lay a new wall for each case must let go of it at the end of the case.
    tJUST_CONTROLLED_PTR<gPlayerWall> piece;

    void TearDown() override
    {
        // The fixture object is destroyed after TearDown(), so without this the reference would
        // outlast the base class's clean-up.
        piece = nullptr;
        WallsTest::TearDown();
    }
};

TEST_F(Collisions, OfTwoCrossingCyclesTheLaterWallsOwnerDies)
{
    struct Case
    {
        const char *what;
        float time;  // when the passer crosses x = 0 (R laid it at 2)
        bool closed; // R's wall is closed, not growing
        bool passerDies, otherDies;
        float otherX; // where R is afterwards
    } const cases[] = {
        {"laid before", 2.5f, false, true, false, 10},
        {"laid at the same moment", 2, false, true, false, 10},
        {"laid after: the growing wall backs off", 1.9f, false, false, false, -0.03f},
        {"laid after: the closed wall's owner dies", 1.9f, true, false, true, 0},
    };
    // R reached x = 0 at time 2, which is the moment each passer's time is measured against. At
    // 2.5 the wall was there first and the passer dies, and a tie at 2 also goes against the
    // passer. At 1.9 the passer was first, so R is the one at fault.
    for (const Case &c : cases)
    {
        WallCycle *r = Laying(nullptr, c.closed);
        WallCycle *p = Passer(c.time);
        bool passerDied = false;
        try
        {
            // The passer's own death arrives as an exception, whereas R's death shows only in
            // Alive(). AtZero() is (20 - 0) / 30 = 2/3 here, or 1/3 if the grid turned the piece
            // around.
            p->PassEdge(piece, c.time, AtZero(), 0);
        }
        catch (gCycleDeath &death)
        {
            passerDied = true;
            EXPECT_NEAR(death.Pos().x, 0, 1e-4) << c.what;
        }
        // The flag is shared by all cycles, so PassEdge() has to leave it true on both ways out,
        // the normal return and the exception.
        EXPECT_TRUE(gJustChecking::justChecking) << c.what << ": restored";
        EXPECT_EQ(passerDied, c.passerDies) << c.what;
        EXPECT_EQ(!r->Alive(), c.otherDies) << c.what;
        EXPECT_NEAR(r->Position().x, c.otherX, 1e-4) << c.what;
        if (c.otherDies)
        {
            // R had already driven to distance 30; its death takes it back to the crossing at
            // distance 20.
            EXPECT_FLOAT_EQ(r->GetDistance(), 20) << c.what << ": it died where it crossed";
        }
        if (!c.passerDies && !c.otherDies)
        {
            EXPECT_NEAR(r->ActiveWall()->End().x, c.otherX, 1e-4) << c.what << ": the wall ends there";
            // R is set back 0.03 before the crossing, to distance 19.97. At speed 10 that is 0.003
            // s, so its time becomes 1.997.
            EXPECT_NEAR(r->LastTime(), 2 - 0.03f / 10, 1e-5) << c.what;
            EXPECT_TRUE(p->CopyPending()) << c.what;
            EXPECT_FALSE(r->CopyPending()) << c.what;
        }
        // The next case lays its wall in the same place, so the walls of this one have to go
        // first.
        gNetPlayerWall::Clear();
        piece = nullptr;
    }
}

TEST_F(Collisions, AWallAheadOfItsOwnerKillsNobody)
{
    // R is at distance 15 only: the wall at 20 is its prediction
    WallCycle *r = Laying(nullptr, true);
    // This moves the cycle back but leaves the closed wall at its full length up to distance 30,
    // so the stretch from 15 to 30 lies ahead of its owner.
    r->Place(eCoord(-5, 0), 15, 1.5f);
    WallCycle *p = Passer(1);
    // At time 1 the passer comes before the wall's time of 2, which would kill the owner of a
    // closed wall. It is spared because it has not yet driven the 20 units to the crossing.
    EXPECT_NO_THROW(p->PassEdge(piece, 1, AtZero(), 0));
    EXPECT_TRUE(r->Alive());
    EXPECT_TRUE(p->Alive());
}

TEST_F(Collisions, LimitedWallsCostRubber)
{
    gCycle::wallsLength = 10; // the passer's wall vanishes 1 s behind it
    struct Case
    {
        const char *what;
        float time;   // R laid x = 0 at 2
        const char *rubber;
        bool dies;
        float rubberAfter;
    } const cases[] = {
        {"the passer's wall was gone", 0.5f, "5", false, 0},
        {"rubber pays for it", 1.5f, "5", false, 10 * 0.5f},
        {"rubber runs out", 1.5f, "1", true, 1},
    };
    // R reaches the crossing at time 2. A passer at 0.5 left a wall that vanished at 1.5, so
    // nothing is due. A passer at 1.5 left one that stands until 2.5, another 0.5 s, and at speed
    // 10 that costs 5 rubber. A limit of 5 just covers it, but with a limit of 1 R dies with its
    // rubber at 1.
    for (const Case &c : cases)
    {
        Set("CYCLE_RUBBER", c.rubber);
        WallCycle *r = Laying(nullptr, true);
        WallCycle *p = Passer(c.time);
        // The passer was first in each case, so it must not die; the price is paid by R, whose
        // closed wall cannot back off.
        EXPECT_NO_THROW(p->PassEdge(piece, c.time, AtZero(), 0)) << c.what;
        EXPECT_EQ(!r->Alive(), c.dies) << c.what;
        EXPECT_NEAR(r->Rubber(), c.rubberAfter, 1e-4) << c.what;
        gNetPlayerWall::Clear();
        piece = nullptr;
    }
}

TEST_F(Collisions, WhatEndangersACycle)
{
    ePlayerNetID *ann = PlayerOf("Ann");
    eTeam *annTeam = ann->CurrentTeam();
    ePlayerNetID *mate = PlayerOf("Mat", annTeam), *foe = PlayerOf("Foe");
    WallCycle *me = NewCycle(eCoord(0, 0), eCoord(1, 0), ann);
    me->DropWall(true);
    me->Place(eCoord(10, 0), 10, 1);
    me->ActiveWall()->Update(1, eCoord(10, 0));
    gPlayerWall *own = me->CurrentWall();

    // walls laid from time 0 to 10 (after the moment asked about, 1)
    auto fresh = [&](ePlayerNetID *owner, bool growing, eCoord at) {
        WallCycle *c = NewCycle(at, eCoord(0, 1), owner);
        c->DropWall(true);
        // The wall runs 100 units in 10 s, so its middle, the coordinate 0.5 used below, is laid
        // at time 5. For a question about time 1 it does not exist yet.
        c->Place(at + eCoord(0, 100), 100, 10);
        c->ActiveWall()->Update(10, at + eCoord(0, 100));
        // Taken before a possible DropWall(), which would make another wall the current one. The
        // counted pointer is returned so that the caller keeps the wall alive.
        tJUST_CONTROLLED_PTR<gPlayerWall> p = c->CurrentWall();
        if (!growing)
            c->DropWall(true);
        return std::make_pair(c, p);
    };
    auto mateGrowing = fresh(mate, true, eCoord(20, -50));
    auto mateClosed = fresh(mate, false, eCoord(30, -50));
    auto foeClosed = fresh(foe, false, eCoord(40, -50));

    struct Case
    {
        const char *what;
        gPlayerWall *wall;
        bool checking, dangerous;
    } const cases[] = {
        {"the own growing wall", own, false, false},
        {"a mate's growing wall, fresh", mateGrowing.second, true, false},
        {"a mate's closed wall, fresh", mateClosed.second, true, true},
        {"an enemy's fresh wall", foeClosed.second, true, false},
        {"an enemy's fresh wall in a real collision", foeClosed.second, false, true},
    };
    // For a wall laid after the moment asked about, the answer depends on the owner and on the
    // flag. While only checking, an enemy's wall is no danger, but in a real collision it counts,
    // since PassEdge() must then settle who dies. A team mate's wall counts even while checking
    // once it is closed.
    for (const Case &c : cases)
    {
        gJustChecking::justChecking = c.checking;
        EXPECT_EQ(me->EdgeIsDangerous(c.wall, 1, 0.5f), c.dangerous) << c.what;
    }
    // The flag is global, and the other tests expect to find it true.
    gJustChecking::justChecking = true;

    // the closed wall is as safe as the growing one
    me->DropWall(true);
    EXPECT_FALSE(me->EdgeIsDangerous(own, 5, 0.5f));
    // a dead cycle fears no player wall
    me->Kill();
    // At time 20 this wall, laid from 0 to 10, is long finished, so its being fresh cannot be the
    // reason for the answer; only the cycle's death is.
    EXPECT_FALSE(me->EdgeIsDangerous(foeClosed.second, 20, 0.5f));
}

TEST_F(Collisions, ACycleWithoutAPlayerSurvivesTheRim)
{
    WallCycle *bot = NewCycle(eCoord(0, 0));
    tJUST_CONTROLLED_PTR<gWallRim> rim = new gWallRim(grid, 4);
    tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(eCoord(5, -5), eCoord(5, 5), rim);
    // The call is the same as the one for the driven cycle below, so the different outcome comes
    // from the missing player alone.
    EXPECT_NO_THROW(bot->PassEdge(rim, 0.5f, 0.5f, 0));
    EXPECT_TRUE(bot->Alive());
    ePlayerNetID *ann = PlayerOf("Ann");
    WallCycle *driven = NewCycle(eCoord(0, 10), eCoord(1, 0), ann);
    EXPECT_THROW(driven->PassEdge(rim, 0.5f, 0.5f, 0), gCycleDeath);
    EXPECT_TRUE(gJustChecking::justChecking);
}

TEST_F(Collisions, TheKillerAndTheScores)
{
    struct Case
    {
        const char *what;
        bool sameTeam;
        float threatAge; // how long before the death the killer's wall threatened; < 0: never
        const char *scoreKill, *scoreSuicide, *timeout;
        const char *ladder;   // the ladder line
        const char *said;     // said on the console
        int victimScore, killerScore;
    } const cases[] = {
        {"a frag", false, 1, "3", "-4", "10000", "DEATH_FRAG vic kim",
         "player_win_frag(Kim,3,Vic)", -2, 3},
        {"a free frag", false, 1, "0", "-4", "10000", "DEATH_FRAG vic kim", "player_free_frag(Kim,Vic)", -2, 0},
        {"a team kill", true, 1, "3", "-4", "10000", "DEATH_TEAMKILL vic kim", "player_teamkill(Kim,Vic)", -2,
         0},
        {"a suicide", false, -1, "3", "-4", "10000", "DEATH_SUICIDE vic", "player_lose_suicide(Vic,4)", -4, 0},
        {"a free suicide", false, -1, "3", "0", "10000", "DEATH_SUICIDE vic", "player_free_suicide(Vic)", 0, 0},
        {"an old threat", false, 20, "3", "-4", "10", "DEATH_SUICIDE vic", "player_lose_suicide(Vic,4)", -4, 0},
    };
    for (const Case &c : cases)
    {
        // The three settings are written anew for each case, because the values of the case before
        // would otherwise still apply.
        Set("SCORE_KILL", c.scoreKill);
        Set("SCORE_SUICIDE", c.scoreSuicide);
        Set("ENEMY_SUICIDE_TIMEOUT", c.timeout);
        ePlayerNetID *kim = PlayerOf("Kim");
        ePlayerNetID *vic = PlayerOf("Vic", c.sameTeam ? kim->CurrentTeam() : nullptr);
        WallCycle *killer = NewCycle(eCoord(0, 20), eCoord(1, 0), kim);
        killer->DropWall(true);
        killer->Place(eCoord(10, 20), 10, 1);
        killer->ActiveWall()->Update(1, eCoord(10, 20));
        WallCycle *victim = NewCycle(eCoord(0, 0), eCoord(0, 1), vic);
        victim->Place(eCoord(0, 15), 15, 25);
        // The threat is entered directly instead of being driven. The victim dies at time 25, so
        // an age of 1 puts the threat at 24, well within a timeout of 10000. An age of 20 puts it
        // at 5, beyond a timeout of 10, and the death counts as a suicide.
        if (c.threatAge >= 0)
            victim->EnemyInfluence().AddWall(killer->CurrentWall(), 25 - c.threatAge, 0, victim);
        ClearLadder();
        console.Clear();
        // KillAt() also moves the victim, from (0, 15) to just short of the killer's wall at y =
        // 20.
        victim->KillAt(eCoord(0, 19));

        EXPECT_FALSE(victim->Alive()) << c.what;
        EXPECT_EQ(victim->Position(), eCoord(0, 19)) << c.what;
        EXPECT_NE(Ladder().find(c.ladder), std::string::npos) << c.what << ": " << Ladder();
        EXPECT_TRUE(Told(c.said)) << c.what << ": " << Said();
        // A death by another's wall costs the victim 2, even when the kill itself is worth nothing
        // or was made by a team mate. A suicide costs the amount of SCORE_SUICIDE instead.
        EXPECT_EQ(vic->TotalScore(), c.victimScore) << c.what;
        EXPECT_EQ(kim->TotalScore(), c.killerScore) << c.what;

        // a second death changes nothing
        victim->KillAt(eCoord(0, 19));
        EXPECT_EQ(vic->TotalScore(), c.victimScore) << c.what;

        // Scores add up on the player objects, so each case needs a new Kim and Vic who start at
        // 0, and teams that do not carry over.
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
        gNetPlayerWall::Clear();
    }
}

TEST_F(Collisions, ACycleWithoutAPlayerIsAnAIFrag)
{
    ePlayerNetID *kim = PlayerOf("Kim");
    WallCycle *killer = NewCycle(eCoord(0, 20), eCoord(1, 0), kim);
    killer->DropWall(true);
    WallCycle *bot = NewCycle(eCoord(0, 0), eCoord(0, 1));
    bot->Place(eCoord(0, 10), 10, 5);
    // a cycle without a player keeps no enemy record: the killer is found
    // only through the player of the object the record names
    bot->EnemyInfluence().AddWall(killer->CurrentWall(), 4, 0, nullptr);
    ClearLadder();
    bot->KillAt(eCoord(0, 10));
    EXPECT_FALSE(bot->Alive());
    // The killer gets the points of an ordinary frag, although there is no player on the other
    // side to be charged.
    EXPECT_EQ(kim->TotalScore(), 3);
    EXPECT_TRUE(Told("player_win_frag_ai(Kim,3)")) << Said();
    EXPECT_EQ(Ladder(), "") << "no ladder line";
}

TEST_F(Collisions, AnInvulnerableCycleIsOnlyMoved)
{
    Set("CYCLE_INVULNERABLE_TIME", "5");
    // The clock has to be set before the cycle is made, since the protection is counted from its
    // joining: here from 10 to 15.
    Clock() = 10; // joins a running game: protected for 5 s
    ePlayerNetID *ann = PlayerOf("Ann");
    WallCycle *c = NewCycle(eCoord(0, 0), eCoord(1, 0), ann);
    c->KillAt(eCoord(3, 0));
    EXPECT_TRUE(c->Alive());
    EXPECT_NEAR(c->Position().x, 3, 1e-5);
    EXPECT_EQ(ann->TotalScore(), 0);
}

TEST_F(Collisions, SurvivorsScoreAtRoundEnd)
{
    Set("SCORE_SURVIVE", "2");
    ePlayerNetID *ann = PlayerOf("Ann"), *bob = PlayerOf("Bob");
    WallCycle *alive = NewCycle(eCoord(0, 0), eCoord(1, 0), ann);
    WallCycle *dead = NewCycle(eCoord(0, 10), eCoord(1, 0), bob);
    // Kill() ends the cycle without the scoring that KillAt() does, so Bob's total stays 0 and
    // shows that the dead get no survivor's points.
    dead->Kill();
    alive->OnRoundEnd();
    dead->OnRoundEnd();
    EXPECT_EQ(ann->TotalScore(), 2);
    EXPECT_TRUE(Told("player_win_survive(Ann,2)")) << Said();
    EXPECT_EQ(bob->TotalScore(), 0);
}

// Walls met head-on, on the cycle's own line: never crossed, yet never
// passed either.
class OnTheLine : public Collisions
{
protected:
    void TearDown() override
    {
        // As with piece, these references must be gone before the base class takes down the grid.
        walls_.clear();
        Collisions::TearDown();
    }
    // the owner of finished walls, far away, having driven 100
    WallCycle *Owner()
    {
        if (!owner_)
        {
            owner_ = NewCycle(eCoord(-80, -80), eCoord(1, 0), PlayerOf("Own"));
            // With 100 units driven, the owner is past the distances of its walls, which go up to
            // 20. Otherwise they would count as predictions ahead of it and kill nobody.
            owner_->Place(eCoord(-80, -80), 100, 0);
        }
        return owner_;
    }
    // a finished wall of the owner from a to b, laid long ago at its driven
    // distances from begPos to endPos
    gPlayerWall *Finished(eCoord a, eCoord b, float begPos = 0, float endPos = 10)
    {
        // The wall was laid between the times -10 and -5, before any drive here begins, so the
        // passer is always the later one.
        gPlayerWall *w = new gPlayerWall(grid, Owner(), begPos, endPos, -10, -5);
        walls_.emplace_back(w);
        tJUST_CONTROLLED_PTR<ePoint> start(grid->Insert(a));
        grid->DrawLine(start, b, w);
        return w;
    }
    // where the cycle dies driving from its place to the target; (1e9, 1e9)
    // when it gets there
    eCoord Drive(WallCycle *c, eCoord target, float t0 = 1, float t1 = 2)
    {
        try
        {
            c->Move(target, t0, t1);
        }
        catch (gCycleDeath &death)
        {
            return death.Pos();
        }
        // Far outside any arena, so it cannot be mistaken for a place of death, and the table can
        // state survival in the same column.
        return eCoord(1e9f, 1e9f);
    }

    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls_;
    WallCycle *owner_ = nullptr;
};

TEST_F(OnTheLine, ACycleRunsIntoTheNearEndOfAWallOnItsLine)
{
    const eCoord through(1e9f, 1e9f);
    struct Case
    {
        const char *what;
        eCoord from, to;
        eCoord diesAt;
    } const cases[] = {
        {"along the wall", eCoord(0, 0), eCoord(15, 0), eCoord(10, 0)},
        {"along it the other way", eCoord(40, 0), eCoord(15, 0), eCoord(20, 0)},
        {"over the whole wall", eCoord(0, 0), eCoord(25, 0), eCoord(10, 0)},
        {"into the corner of the next wall", eCoord(20, 20), eCoord(20, 5), eCoord(20, 10)},
        {"out of the corner", eCoord(20, 15), eCoord(20, -5), eCoord(20, 10)},
        {"stopping short", eCoord(0, 0), eCoord(9.9f, 0), through},
        {"beside it, 0.001 off, crossing the next wall", eCoord(0, 0.001f), eCoord(25, 0.001f), eCoord(20, 0.001f)},
        {"beside it on the other side", eCoord(0, -0.001f), eCoord(25, -0.001f), through},
        {"away from it", eCoord(9, 0), eCoord(0, 0), through},
    };
    // The two walls form a corner at (20, 0), with the driven distance running on from 10 to 20. A
    // path shifted by +0.001 misses the first but crosses the second at x = 20, while one shifted
    // by -0.001 passes below both.
    Finished(eCoord(10, 0), eCoord(20, 0));
    Finished(eCoord(20, 0), eCoord(20, 10), 10, 20);
    for (const Case &c : cases)
    {
        // The direction is the way to the target divided by its length, so it has length 1: from
        // (40, 0) to (15, 0) it is (-1, 0).
        WallCycle *passer = NewCycle(c.from, (c.to - c.from) * (1 / (c.to - c.from).Norm()), PlayerOf("Pat"));
        eCoord at = Drive(passer, c.to);
        EXPECT_NEAR(at.x, c.diesAt.x, 1e-3) << c.what;
        EXPECT_NEAR(at.y, c.diesAt.y, 1e-3) << c.what;
        EXPECT_TRUE(gJustChecking::justChecking) << c.what;
        // The cycle is taken out of the game so that the next case does not meet it or its wall.
        passer->RemoveFromGame();
    }
}

TEST_F(OnTheLine, SensorsSeeAWallOnTheirLine)
{
    Finished(eCoord(10, 0), eCoord(20, 0));
    WallCycle *me = NewCycle(eCoord(0, 0), eCoord(1, 0), PlayerOf("Pat"));
    gSensor ahead(me, eCoord(0, 0), eCoord(1, 0));
    ahead.detect(50);
    EXPECT_NEAR(ahead.HitDistance(), 10, 1e-3);
    // The free space has to stay strictly below the 10 units to the wall's end, or a cycle using
    // all of it would already touch the wall.
    EXPECT_LT(me->GetMaxSpaceAhead(50), 10);
}

TEST_F(OnTheLine, AHoleOnTheLineIsDrivenIntoUpToItsEnd)
{
    gPlayerWall *w = Finished(eCoord(10, 0), eCoord(20, 0));
    tJUST_CONTROLLED_PTR<gExplosion> boom = new gExplosion(grid, eCoord(12, 1), -6, gRealColor(), Owner());
    // The hole starts before the wall does, at -1, so the near end at x = 10 is gone. It ends at
    // distance 5, which is x = 15, and there the passer meets what is left of the wall.
    w->BlowHole(-1, 5, boom); // the owner laid the wall from 0 at x = 10 to 10 at x = 20
    WallCycle *passer = NewCycle(eCoord(0, 0), eCoord(1, 0), PlayerOf("Pat"));
    eCoord at = Drive(passer, eCoord(30, 0));
    EXPECT_NEAR(at.x, 15, 1e-3);
    EXPECT_NEAR(at.y, 0, 1e-3);
    boom->Kill();
}

TEST_F(OnTheLine, CyclesMeetingHeadOnHitEachOthersFront)
{
    ePlayerNetID *ann = PlayerOf("Ann"), *bob = PlayerOf("Bob");
    WallCycle *a = NewCycle(eCoord(-30, 0), eCoord(1, 0), ann);
    WallCycle *b = NewCycle(eCoord(30.5f, 0), eCoord(-1, 0), bob);
    for (int frame = 0; frame < 200 && a->Alive() && b->Alive(); ++frame)
    {
        Clock() += 0.025f;
        // The walls are brought into the grid before the cycles move, so that each can run into
        // what the other has laid so far. The loop covers at most 200 * 0.025 = 5 s.
        gNetPlayerWall::s_CopyIntoGrid();
        eGameObject::s_Timestep(grid, Clock(), 0);
        // Checked in every frame, because two cycles that slipped through each other could still
        // die later and look like a proper hit.
        ASSERT_LE(a->Position().x, b->Position().x + 1e-3) << "passed each other at " << Clock();
        EXPECT_NEAR(a->Position().y, 0, 1e-6);
        EXPECT_NEAR(b->Position().y, 0, 1e-6);
    }
    ASSERT_FALSE(a->Alive() && b->Alive()) << "drove through each other";
    EXPECT_NE(a->Alive(), b->Alive()) << "one hit the other's front";
    // the one that died hit the other's front
    EXPECT_NEAR(a->Position().x, b->Position().x, 0.1f);
    // Which of the two dies is left open, so the sum is compared: 3 for the frag and -2 for the
    // death make 1 either way.
    EXPECT_EQ(ann->TotalScore() + bob->TotalScore(), 3 - 2) << "a frag and a death";
}

TEST_F(Collisions, DrivingThroughAHoleIsASacrifice)
{
    struct Case
    {
        const char *what;
        const char *scoreHole;
        bool holerOnPassersTeam;
        int passerScore, holerScore;
        bool sacrifice;
    } const cases[] = {
        {"rewarded", "5", true, 0, 5, true},
        {"charged", "-5", true, -5, 0, true},
        {"no score", "0", true, 0, 0, false},
        {"the holer on another team", "5", false, 0, 0, false},
    };
    // A positive SCORE_HOLE is paid to the cycle that blew the hole, a negative one is charged to
    // the passer. With 0, or when the two are on different teams, no score changes and no
    // sacrifice is reported.
    for (const Case &c : cases)
    {
        Set("SCORE_HOLE", c.scoreHole);
        ePlayerNetID *pat = PlayerOf("Pat");
        ePlayerNetID *hal = PlayerOf("Hal", c.holerOnPassersTeam ? pat->CurrentTeam() : nullptr);
        ePlayerNetID *own = PlayerOf("Own");
        Laying(own, true);
        WallCycle *holer = NewCycle(eCoord(0, 30), eCoord(1, 0), hal);
        tJUST_CONTROLLED_PTR<gExplosion> boom = new gExplosion(grid, eCoord(0, 1), 2.5f, gRealColor(), holer);
        // The hole reaches from distance 15 to 25 and so contains the crossing at 20. The passer
        // comes at 3, after the wall was laid at 2, and would die there without it.
        piece->BlowHole(15, 25, boom);
        WallCycle *passer = Passer(3, pat);
        ClearLadder();
        EXPECT_NO_THROW(passer->PassEdge(piece, 3, AtZero(), 0)) << c.what;
        EXPECT_TRUE(passer->Alive()) << c.what;
        // The line names the passer, then the one who blew the hole, then the owner of the wall.
        EXPECT_EQ(Ladder().find("SACRIFICE pat hal own") != std::string::npos, c.sacrifice)
            << c.what << ": " << Ladder();
        EXPECT_EQ(pat->TotalScore(), c.passerScore) << c.what;
        EXPECT_EQ(hal->TotalScore(), c.holerScore) << c.what;

        // one explosion scores one hole
        ClearLadder();
        // The same cycle drives through the same hole 0.1 s later. It still survives, but the
        // explosion has already been counted, so neither the ladder nor the score changes.
        passer->PassEdge(piece, 3.1f, AtZero(), 0);
        EXPECT_EQ(Ladder(), "") << c.what;
        EXPECT_EQ(pat->TotalScore(), c.passerScore) << c.what;

        boom->Kill();
        boom = nullptr;
        piece = nullptr;
        gNetPlayerWall::Clear();
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
    }
}
} // namespace
