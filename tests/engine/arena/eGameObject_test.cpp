// Stepping the world and the object lists, with small fake game objects on
// a grid that has no faces (so face searches find nothing and stay out of
// the way).

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eGameObject.h"
#include "eGrid.h"
#include "eWall.h"
#include "nNetwork.h"
#include "tError.h"

namespace
{
// A death, as a dying cycle throws it.
class TestDeath : public eDeath
{
};

// A counted object that records what the stepping code asks of it.
class FakeObject : public eReferencableGameObject
{
public:
    FakeObject(eGrid *grid, eCoord pos = eCoord(0, 0), bool autodelete = true)
        : eReferencableGameObject(grid, pos, eCoord(1, 0), nullptr, autodelete)
    {
        ++alive;
    }
    ~FakeObject() override { --alive; }

    bool Timestep(float t) override
    {
        steps.push_back(t);
        aheadSeen.push_back(MaxSimulateAhead());
        if (raisePending > 0)
        {
            --raisePending;
            SetPendingEvent(true);
        }
        if (throwDeath)
            throw TestDeath();
        if (follow)
            lastTime = t;
        return leave;
    }
    void InteractWith(eGameObject *other, float time, int) override { interactions.emplace_back(other, time); }
    void Kill() override { ++kills; }
    float Lag() const override { return lag; }
    float LagThreshold() const override { return threshold; }

    std::vector<float> steps;
    std::vector<float> aheadSeen;
    std::vector<std::pair<eGameObject *, float>> interactions;
    int kills = 0;
    int raisePending = 0;
    bool follow = true;
    bool leave = false;
    bool throwDeath = false;
    float lag = 0;
    float threshold = 0;

    static inline int alive = 0;
};

// A stack object that counts removals.
class StackObject : public eStackGameObject
{
public:
    explicit StackObject(eGrid *grid) : eStackGameObject(grid, eCoord(0, 0), eCoord(1, 0)) {}
};

class GameObjectStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        grid = new eGrid;
        grid->AddRef();
        FakeObject::alive = 0;
        eGameObject::SetMaxLazyLag(0);
        se_maxSimulateAhead = 0.1f;
        sn_SetNetStateRaw(nSTANDALONE);
    }
    void TearDown() override
    {
        eGameObject::DeleteAll(grid);
        grid->Clear();
        grid->Release();
        EXPECT_EQ(FakeObject::alive, 0);
        eGameObject::SetMaxLazyLag(0);
    }

    // a new object on the active list, stepped from `from`
    FakeObject *Add(float from, eCoord pos = eCoord(0, 0), bool autodelete = true)
    {
        FakeObject *o = new FakeObject(grid, pos, autodelete);
        o->SetLastTime(from);
        o->AddToList();
        return o;
    }

    eGrid *grid = nullptr;
};

// ------------------------------------------------------------- sub-steps

struct SubStepCase
{
    const char *name;
    float from, to;
    bool follow;
    std::vector<float> expected;
};

TEST_F(GameObjectStepTest, SubStepsAreCutAsPlanned)
{
    const SubStepCase cases[] = {
        // 15 sub-steps of 0.2 would exceed the cap of 10
        {"three seconds", 0, 3, true, {0.3f, 0.6f, 0.9f, 1.2f, 1.5f, 1.8f, 2.1f, 2.4f, 2.7f, 3.0f}},
        {"half a second", 0, 0.5f, true, {0.25f, 0.5f}},
        {"tiny step", 0, 0.05f, true, {0.05f}},
        // backwards: |-0.25 / 0.1| = 2 sub-steps; following the first one
        // back ends the run there
        {"back, following", 1, 0.75f, true, {0.875f}},
        // an object that stays put did not get halfway: the run ends
        {"forward, stuck", 0, 1, false, {0.2f}},
        // backwards without following: 1.875 is not above 2, so it goes on
        {"back, stuck", 1, 0.75f, false, {0.875f, 0.75f}},
    };
    for (const SubStepCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeObject *o = Add(c.from);
        o->follow = c.follow;
        EXPECT_FALSE(eGameObject::TimestepThis(c.to, o));
        ASSERT_EQ(o->steps.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(o->steps[i], c.expected[i], 1e-5);
        o->RemoveFromGame();
    }
}

TEST_F(GameObjectStepTest, PendingEventsGetAtMostElevenExtraSteps)
{
    struct Case
    {
        int raises;
        size_t extra;
    } cases[] = {{1, 1}, {3, 3}, {50, 11}};
    for (const Case &c : cases)
    {
        FakeObject *o = Add(0);
        o->raisePending = c.raises;
        eGameObject::TimestepThis(0.1f, o);
        // one regular sub-step, then the extra ones at the target time
        ASSERT_EQ(o->steps.size(), 1 + c.extra) << c.raises;
        for (size_t i = 1; i < o->steps.size(); ++i)
            EXPECT_FLOAT_EQ(o->steps[i], 0.1f);
        o->RemoveFromGame();
    }
}

TEST_F(GameObjectStepTest, EveryInterestingObjectIsMetWithTheFinalTime)
{
    FakeObject *a = Add(0);
    FakeObject *b = Add(0);
    grid->AddGameObjectInteresting(a);
    grid->AddGameObjectInteresting(b);
    eGameObject::TimestepThis(0.5f, a);
    // two sub-steps, each meeting both (itself included), last listed first
    ASSERT_EQ(a->interactions.size(), 4u);
    EXPECT_EQ(a->interactions[0].first, b);
    EXPECT_EQ(a->interactions[1].first, a);
    for (auto &meeting : a->interactions)
        EXPECT_FLOAT_EQ(meeting.second, 0.5f);

    // clients leave interaction to the server
    sn_SetNetStateRaw(nCLIENT);
    b->interactions.clear();
    eGameObject::TimestepThis(1, b);
    sn_SetNetStateRaw(nSTANDALONE);
    EXPECT_TRUE(b->interactions.empty());
}

// ------------------------------------------------------- stepping the world

TEST_F(GameObjectStepTest, LagAndThresholdMoveTheTarget)
{
    FakeObject *o = Add(0);
    o->lag = 0.5f;
    o->threshold = 0.25f;
    eGameObject::s_Timestep(grid, 2, 0);
    ASSERT_FALSE(o->steps.empty());
    EXPECT_FLOAT_EQ(o->LastTime(), 1.25f);

    // with a pending event the threshold is not subtracted
    o->SetPendingEvent(true);
    eGameObject::s_Timestep(grid, 2, 0);
    EXPECT_FLOAT_EQ(o->LastTime(), 1.5f);
}

TEST_F(GameObjectStepTest, MinimumStepLeavesRecentObjectsAlone)
{
    FakeObject *o = Add(1);
    eGameObject::s_Timestep(grid, 1.05f, 0.1f);
    EXPECT_TRUE(o->steps.empty());
    eGameObject::s_Timestep(grid, 1.2f, 0.1f);
    EXPECT_FALSE(o->steps.empty());
}

TEST_F(GameObjectStepTest, NetworkPassStepsOnlyPendingObjectsAndMaySimulateAhead)
{
    eGameObject::SetMaxLazyLag(eGameObject::LazyLagFor(40, 2)); // 3 / 80
    EXPECT_FLOAT_EQ(eGameObject::GetMaxLazyLag(), 0.0375f);

    FakeObject *quiet = Add(0);
    FakeObject *pending = Add(0);
    pending->SetPendingEvent(true);
    eGameObject::s_Timestep(grid, 1, 1e10f);
    EXPECT_TRUE(quiet->steps.empty());
    ASSERT_FALSE(pending->steps.empty());
    // the allowance is visible during the step and gone afterwards
    EXPECT_FLOAT_EQ(pending->aheadSeen.front(), 0.1375f);
    EXPECT_FLOAT_EQ(eGameObject::MaxSimulateAhead(), 0);

    // an object already ahead of its target, but within the allowance, is
    // still stepped; beyond it, it is not
    pending->steps.clear();
    pending->SetLastTime(1.1f);
    pending->SetPendingEvent(true);
    eGameObject::s_Timestep(grid, 1, 1e10f);
    EXPECT_FALSE(pending->steps.empty());
    pending->steps.clear();
    pending->SetLastTime(1.2f);
    pending->SetPendingEvent(true);
    eGameObject::s_Timestep(grid, 1, 1e10f);
    EXPECT_TRUE(pending->steps.empty());
}

TEST_F(GameObjectStepTest, RegularStepUsesTheFrameRate)
{
    FakeObject *o = Add(0);
    // 0.9 / 40 = 0.0225 minimum step
    eGameObject::s_TimestepRegular(grid, 0.02f, 40, 2);
    EXPECT_TRUE(o->steps.empty());
    EXPECT_FLOAT_EQ(eGameObject::GetMaxLazyLag(), 0.0375f);
    eGameObject::s_TimestepRegular(grid, 0.03f, 40, 2);
    EXPECT_FALSE(o->steps.empty());
    // settings that make no rate neither divide by zero nor stop the world
    EXPECT_EQ(eGameObject::LazyLagFor(0, 2), 0);
    EXPECT_EQ(eGameObject::LazyLagFor(40, 0), 0);
    eGameObject::s_TimestepRegular(grid, 0.5f, 0, 0);
    EXPECT_FLOAT_EQ(o->LastTime(), 0.5f);
}

TEST_F(GameObjectStepTest, ObjectsLeavingTheGame)
{
    FakeObject *gone = Add(0, eCoord(0, 0), true);
    FakeObject *kept = Add(0, eCoord(0, 0), false);
    kept->AddRef(); // someone else holds it
    gone->leave = true;
    kept->leave = true;
    eGameObject::s_Timestep(grid, 1, 0);
    // the automatic one is deleted, the other one is parked
    EXPECT_EQ(FakeObject::alive, 1);
    EXPECT_EQ(grid->GameObjects().Len(), 0);
    EXPECT_EQ(grid->GameObjectsInactive().Len(), 1);
    EXPECT_EQ(kept->ActivePosition(), -1);
    EXPECT_EQ(kept->InactivePosition(), 0);
    EXPECT_EQ(kept->GetRefcount(), 1);
    kept->Release();
    EXPECT_EQ(FakeObject::alive, 0);
    EXPECT_EQ(grid->GameObjectsInactive().Len(), 0);
}

TEST_F(GameObjectStepTest, ADeathInAStepEndsOnlyThatStep)
{
    FakeObject *a = Add(0);
    FakeObject *b = Add(0);
    b->throwDeath = true; // stepped first (last listed)
    eGameObject::s_Timestep(grid, 1, 0);
    EXPECT_EQ(b->steps.size(), 1u);
    EXPECT_FALSE(a->steps.empty());
    EXPECT_EQ(a->GetRefcount(), 1);
    EXPECT_EQ(b->GetRefcount(), 1);
    EXPECT_EQ(eGameObject::MaxSimulateAhead(), 0);
}

// ------------------------------------------------------------- rim box

class GameObjectRimTest : public GameObjectStepTest
{
protected:
    void SetUp() override
    {
        GameObjectStepTest::SetUp();
        grid->Create();
    }
    void TearDown() override
    {
        eGameObject::DeleteAll(grid);
        grid->Clear();
        edges.clear();
        rim.clear();
        eWallRim::UpdateBounds();
        GameObjectStepTest::TearDown();
    }
    // a rim from (-50, -50) to (50, 50); the box needs only the walls' ends
    void BuildRim()
    {
        eCoord corners[4] = {eCoord(-50, -50), eCoord(50, -50), eCoord(50, 50), eCoord(-50, 50)};
        for (int i = 0; i < 4; ++i)
        {
            eWallRim *w = new eWallRim(grid, false, 4);
            rim.push_back(w);
            edges.push_back(new eTempEdge(corners[i], corners[(i + 1) % 4], w));
        }
        eWallRim::UpdateBounds();
    }
    std::vector<tJUST_CONTROLLED_PTR<eTempEdge>> edges;
    std::vector<tJUST_CONTROLLED_PTR<eWall>> rim;
};

TEST_F(GameObjectRimTest, ObjectsFarOutsideTheRimAreKilledNotStepped)
{
    BuildRim();
    FakeObject *near = Add(0, eCoord(69.5f, 0));
    FakeObject *far = Add(0, eCoord(70.5f, 0));
    eGameObject::s_Timestep(grid, 1, 0);
    EXPECT_EQ(near->kills, 0);
    EXPECT_FALSE(near->steps.empty());
    EXPECT_EQ(far->kills, 1);
    EXPECT_TRUE(far->steps.empty());
}

TEST_F(GameObjectRimTest, NoRimYetKillsNobody)
{
    eWallRim::UpdateBounds(); // no rim walls: empty box
    FakeObject *o = Add(0, eCoord(500, 500));
    eGameObject::s_Timestep(grid, 1, 0);
    EXPECT_EQ(o->kills, 0);
    EXPECT_FALSE(o->steps.empty());
}

// ------------------------------------------------------------------ lists

TEST_F(GameObjectStepTest, ListMembershipAndReferences)
{
    FakeObject *o = new FakeObject(grid);
    o->AddRef(); // the test's own hold
    EXPECT_EQ(o->ActivePosition(), -1);

    o->AddToList();
    o->AddToList(); // once only
    EXPECT_EQ(o->GetRefcount(), 2);
    EXPECT_EQ(grid->GameObjects().Len(), 1);

    o->RemoveFromList();
    EXPECT_EQ(o->GetRefcount(), 1);
    EXPECT_EQ(grid->GameObjectsInactive().Len(), 1);
    o->RemoveFromList(); // not active: no second release
    EXPECT_EQ(o->GetRefcount(), 1);
    EXPECT_EQ(grid->GameObjectsInactive().Len(), 1);

    o->AddToList();
    EXPECT_EQ(grid->GameObjectsInactive().Len(), 0);
    grid->AddGameObjectInteresting(o);
    o->RemoveFromListsAll();
    EXPECT_EQ(o->GetRefcount(), 1);
    EXPECT_EQ(grid->GameObjects().Len() + grid->GameObjectsInactive().Len() + grid->GameObjectsInteresting().Len(),
              0);
    o->Release();
    EXPECT_EQ(FakeObject::alive, 0);
}

TEST_F(GameObjectStepTest, DeleteAllEmptiesTheActiveList)
{
    for (int i = 0; i < 5; ++i)
        Add(0);
    eGameObject::DeleteAll(grid);
    EXPECT_EQ(grid->GameObjects().Len(), 0);
    EXPECT_EQ(FakeObject::alive, 0);
}

TEST_F(GameObjectStepTest, AStackObjectRemovedFromTheGameComplainsAndSurvives)
{
    StackObject s(grid);
    s.AddToList();
    testing::internal::CaptureStderr();
    s.RemoveFromGame();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error in virtual void eStackGameObject::DoRemoveFromGame()"), std::string::npos) << err;
    EXPECT_NE(err.find("Stack game object removed from game."), std::string::npos);
    EXPECT_EQ(s.ActivePosition(), -1);
    EXPECT_EQ(grid->GameObjects().Len(), 0);
}

// An uncounted object that keeps the default removal (delete): removing it
// from the game while active must not touch it after the delete.
class PlainObject : public eGameObject
{
public:
    explicit PlainObject(eGrid *grid, int &deleted)
        : eGameObject(grid, eCoord(0, 0), eCoord(1, 0), nullptr, true), deleted_(deleted)
    {
    }
    ~PlainObject() override { ++deleted_; }
    void AddRef() override {}
    void Release() override {}

private:
    int &deleted_;
};

TEST_F(GameObjectStepTest, DefaultRemovalDeletesOnce)
{
    int deleted = 0;
    PlainObject *o = new PlainObject(grid, deleted);
    o->AddToList();
    o->RemoveFromGame();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(grid->GameObjects().Len(), 0);
}

TEST_F(GameObjectStepTest, StartsAtTheGameTimeButNeverBeforeZero)
{
    se_SetGameTimeSource([] { return 7.5f; });
    FakeObject fresh(grid);
    EXPECT_FLOAT_EQ(fresh.LastTime(), 7.5f);
    se_SetGameTimeSource([] { return -3.0f; });
    FakeObject early(grid);
    EXPECT_FLOAT_EQ(early.LastTime(), 0);
    se_SetGameTimeSource(nullptr);
}
} // namespace
