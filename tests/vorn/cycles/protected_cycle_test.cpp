// A protected cycle held at the rim: its owner commanded a turn at a place
// past the rim, so the cycle stops there and its own time stands still
// while it waits for the turn. Its protection still runs out by the game's
// time once that is past the end by the lag guard's tolerance, then the rim
// ends it, and the lag guard tells of it at most once.

#include "walls_support.h"

#include <cstring>
#include <string>

#include "gCycleMovement.h"
#include "nNetwork.h"
#include "tConsole.h"

namespace
{
using walls_test::Clock;
using walls_test::WallCycle;

// Counts the lag guard's lines as they are printed, before the console
// folds repeated lines into one.
class LagReports : public tConsoleFilter
{
public:
    int count = 0;

protected:
    void DoFilterLine(tString &line) override
    {
        if (std::strstr(line.c_str(), "BUG had to kill a cycle because it lagged behind"))
            ++count;
    }
};

class ProtectedCycle : public walls_test::WallsTest
{
protected:
    void SetUp() override
    {
        WallsTest::SetUp();
        // the texts the settings and the lag guard print
        UseBundledEnglish();
    }
    void TearDown() override
    {
        sn_Connections[3].version = nVersion();
        rim_.clear();
        WallsTest::TearDown();
    }

    // frames of the game up to until, the clock with them
    void Play(float &time, float until)
    {
        const int fps = 40;
        while (time < until)
        {
            time += 1.0f / fps;
            Clock() = time;
            gNetPlayerWall::s_CopyIntoGrid();
            eGameObject::s_TimestepRegular(grid, time, fps, 2);
        }
    }

    // at game time 0, in a rim box from (0, 0) to corner, a cycle owned by
    // a client of today's protocol (which sends command times)
    WallCycle *ClientCycle(eCoord corner, eCoord pos)
    {
        Clock() = 0;
        RimBox(eCoord(0, 0), corner, rim_);
        sn_Connections[3].version = nVersion(0, 17);
        sn_myNetID = 3;
        WallCycle *c = NewCycle(pos, eCoord(1, 0), PlayerOf("Ann"));
        sn_myNetID = 0;
        return c;
    }
    // the round and its rim gone, for the next case
    void NextCase()
    {
        ClearRound();
        rim_.clear();
        grid->Create();
    }

    std::vector<tJUST_CONTROLLED_PTR<eWall>> rim_;
};

TEST_F(ProtectedCycle, ATurnCommandedPastTheRimHoldsItOnlyUntilItsProtectionRunsOut)
{
    struct Case
    {
        const char *what;
        float past; // how far past the rim the turn was commanded, in seconds of driving
    } const cases[] = {
        {"5 units past, as a stray command", 0.25f},
        {"0.2 s past, as a client steering ahead", 0.2f},
        {"40 units past", 2},
    };
    Set("CYCLE_FIRST_SPAWN_PROTECTION", "1");
    Set("CYCLE_INVULNERABLE_TIME", "6");
    Set("CYCLE_SPEED", "20");
    Set("CYCLE_START_SPEED", "20");
    sn_SetNetStateRaw(nSERVER);
    for (const Case &k : cases)
    {
        WallCycle *c = ClientCycle(eCoord(120, 80), eCoord(20, 40));
        ASSERT_FLOAT_EQ(c->CreatedAt(), 0) << k.what << ": protected from its creation";
        ASSERT_FLOAT_EQ(c->Speed(), 20) << k.what;
        // the command: a left turn at a place past the rim, at the time the
        // cycle would be there
        gDestination *turn = new gDestination(*c);
        turn->position = eCoord(120 + 20 * k.past, 40);
        turn->direction = eCoord(0, 1);
        turn->distance = 100 + 20 * k.past;
        turn->gameTime = 5 + k.past;
        turn->turns = 2;
        c->AddDestination(turn);
        ASSERT_TRUE(c->GetCurrentDestination()) << k.what;

        LagReports lag;
        float time = 0;
        Play(time, 5.9f);
        ASSERT_TRUE(c->Alive()) << k.what << ": protected at the rim";
        EXPECT_NEAR(c->Position().x, 120, 0.1f) << k.what;
        EXPECT_LT(c->LastTime(), 5.5f) << k.what << ": its own time stands";
        Play(time, 6.9f);
        ASSERT_TRUE(c->Alive()) << k.what << ": within the lag guard's tolerance";
        ASSERT_FLOAT_EQ(c->Lag(), 0) << k.what;
        Play(time, 7.2f);
        EXPECT_FALSE(c->Alive()) << k.what << ": the game's time ended the protection";
        EXPECT_NEAR(c->Position().x, 120, 0.1f) << k.what;
        Play(time, 8);
        EXPECT_LE(lag.count, 1) << k.what;

        NextCase();
    }
}

// A client's cycle on the server is stepped LAG_THRESHOLD behind the game's
// time (and its lag; none here): driving freely, its own time reaches the
// end of its protection that much later, and the protection lasts until
// then, whatever the threshold.
TEST_F(ProtectedCycle, AClientCycleDrivingFreelyKeepsItsProtectionForItsOwnTime)
{
    Set("CYCLE_FIRST_SPAWN_PROTECTION", "1");
    Set("CYCLE_INVULNERABLE_TIME", "2");
    Set("CYCLE_SPEED", "10");
    Set("CYCLE_START_SPEED", "10");
    sn_SetNetStateRaw(nSERVER);
    for (float threshold : {0.0f, 0.5f, 3.0f})
    {
        std::string const what = "LAG_THRESHOLD " + std::to_string(threshold);
        Set("LAG_THRESHOLD", std::to_string(threshold));
        WallCycle *c = ClientCycle(eCoord(400, 400), eCoord(20, 200));
        ASSERT_FLOAT_EQ(c->CreatedAt(), 0) << what;
        ASSERT_FLOAT_EQ(c->Lag(), 0) << what;

        float time = 0;
        // its own time is still within the protection, 0.2 s before its end
        Play(time, 2 + threshold - 0.2f);
        ASSERT_TRUE(c->Alive()) << what;
        EXPECT_LT(c->LastTime(), 2) << what;
        EXPECT_FALSE(c->Vulnerable()) << what << ": protected while its own time is";
        // and past it once its own time is
        Play(time, 2 + threshold + 0.2f);
        ASSERT_TRUE(c->Alive()) << what;
        EXPECT_GT(c->LastTime(), 2) << what;
        EXPECT_TRUE(c->Vulnerable()) << what;

        NextCase();
    }
}
} // namespace
