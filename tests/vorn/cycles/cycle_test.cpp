// The cycle object: its creation and the first-spawn protection, the brake
// actions, wall laying and the rate limit of early partial copies, the
// wall-length functions, the lag check, the wall and explosion settings and
// the debug traces.

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cycle_support.h"
#include "ePlayerNetID.h"
#include "support/echo_language.h"
#include "gPlayerWall.h"
#include "nConfig.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "uInput.h"
#include "tools/test_support.h"

namespace
{
double &FakeSystemTime()
{
    static double now = 1000;
    return now;
}
double FakeSystemClock()
{
    return FakeSystemTime();
}

// A cycle that counts the commands its brake actions queue, and shows what
// the tests look at.
class ProbeCycle : public TeamCycle
{
public:
    using TeamCycle::TeamCycle;
    void OnNotifyNewDestination(gDestination *) override { ++commands; }
    bool CopyPending() const { return wallCopyPending; }
    void SetCopyPending() { wallCopyPending = true; }
    eCoord VisualDirection() const { return visualDirection; }
    int commands = 0;
};

// A cycle whose movement never gets anywhere: it falls behind any time.
class StuckCycle : public TeamCycle
{
public:
    using TeamCycle::TeamCycle;
    bool TimestepCore(float, bool) override { return false; }
    // the lag estimate, as a client's ping would make it
    void SetLag(float seconds) { lag = seconds; }
};

// Sees every console line unchanged.
class Lines : public tConsoleFilter
{
public:
    std::vector<std::string> lines;

protected:
    void DoFilterLine(tString &line) override { lines.emplace_back(line.c_str()); }
};

class CycleObject : public CycleTest
{
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        sg_SetCycleSystemClock(&FakeSystemClock);
        // the texts settings and the lag guard print
        UseBundledEnglish();
    }
    void TearDown() override
    {
        sg_SetCycleSystemClock(nullptr);
        CycleTest::TearDown();
    }

    template <class C = ProbeCycle>
    C *Make(eCoord pos, eCoord dir = eCoord(1, 0), ePlayerNetID *player = nullptr)
    {
        C *c = new C(grid, pos, dir, player);
        cycles_.emplace_back(c);
        c->FindCurrentFace();
        return c;
    }

    // steps the cycle to the time in steps of 0.1 s
    static void Drive(gCycle *c, float until)
    {
        for (float t = c->LastTime() + 0.1f; t <= until + 1e-4f; t += 0.1f)
        {
            TestClock() = t;
            c->Timestep(t);
        }
    }
};

TEST_F(CycleObject, ACycleStartsOnTheArenasNearestDirection)
{
    ProbeCycle *c = Make(eCoord(0, 0), eCoord(1, 0.3f));
    EXPECT_FLOAT_EQ(c->Direction().x, 1);
    EXPECT_FLOAT_EQ(c->Direction().y, 0);
    EXPECT_FLOAT_EQ(c->VisualDirection().x, 1);
    EXPECT_GE(c->ActivePosition(), 0) << "listed for stepping";
    EXPECT_GE(c->InterestingPosition(), 0) << "the zones see it";
    EXPECT_TRUE(c->Alive());
    EXPECT_TRUE(c->IsMe(c));
    EXPECT_FALSE(c->IsMe(Make(eCoord(0, 20))));
    // colours start white without a player
    EXPECT_FLOAT_EQ(c->Color().r, 1);
    EXPECT_FLOAT_EQ(c->TrailColor().b, 1);
}

TEST_F(CycleObject, FirstSpawnProtectionDecidesTheDelaysOfTheRoundStart)
{
    struct Case
    {
        float created;
        bool protection;
        bool vulnerableAtOnce;
        bool wallAtOnce;
    } const cases[] = {
        {0, false, true, true},   // the round start: no delays
        {1, false, true, true},   // up to one second in
        {0, true, false, false},  // protected on request
        {5, false, false, false}, // a later cycle waits
    };
    Set("CYCLE_INVULNERABLE_TIME", "2");
    Set("CYCLE_WALL_TIME", "2");
    for (const Case &k : cases)
    {
        Set("CYCLE_FIRST_SPAWN_PROTECTION", k.protection ? "1" : "0");
        TestClock() = k.created;
        ProbeCycle *c = Make(eCoord(k.created * 100, 50));
        ASSERT_FLOAT_EQ(c->LastTime(), k.created);
        Drive(c, k.created + 0.5f);
        EXPECT_EQ(c->Vulnerable(), k.vulnerableAtOnce) << k.created << " " << k.protection;
        EXPECT_EQ(c->ActiveWall() != nullptr, k.wallAtOnce) << k.created << " " << k.protection;
        Drive(c, k.created + 2.5f);
        EXPECT_TRUE(c->Vulnerable());
        EXPECT_TRUE(c->ActiveWall()) << "the wall follows the delay";
    }
}

TEST_F(CycleObject, BrakeActionsQueueACommandOnlyForAChange)
{
    ProbeCycle *c = Make(eCoord(0, 0));
    sn_SetNetStateRaw(nCLIENT);
    uActionPlayer *brake = &gCycle::s_brake, *toggle = &gCycle::s_brakeToggle;
    struct Step
    {
        uActionPlayer *action;
        float value;
        bool braking;
        int commands;
    } const steps[] = {
        {brake, 1, true, 1},    // pressed
        {brake, 1, true, 1},    // held: no new command
        {brake, 0, false, 2},   // released
        {brake, -1, false, 2},  // still released
        {toggle, 1, true, 3},   // a toggle press
        {toggle, 0, true, 3},   // its release does nothing
        {toggle, 1, false, 4},  // pressed again
    };
    for (const Step &s : steps)
    {
        EXPECT_TRUE(c->Act(s.action, s.value)) << "a brake action is taken even when it changes nothing";
        EXPECT_EQ(c->GetBraking(), s.braking);
        EXPECT_EQ(c->commands, s.commands);
    }
    sn_SetNetStateRaw(nSTANDALONE);
    // the setting of the same name is not an action
    EXPECT_TRUE(tConfItemBase::FindConfigItem(tString("CYCLE_BRAKE")));
    EXPECT_EQ(uAction::Find("CYCLE_BRAKE"), brake);
    EXPECT_FALSE(c->Act(nullptr, 1));
}

TEST_F(CycleObject, TurnActionsTurnOnlyWhenPressed)
{
    ProbeCycle *c = Make(eCoord(0, 0));
    Drive(c, 1);
    int turns = c->GetTurns();
    EXPECT_TRUE(c->Act(&eGameObject::se_turnLeft, 0.5f));
    EXPECT_EQ(c->GetTurns(), turns);
    EXPECT_TRUE(c->Act(&eGameObject::se_turnLeft, 1));
    EXPECT_EQ(c->GetTurns(), turns + 1);
    EXPECT_FLOAT_EQ(c->Direction().y, 1);
    // the turn closed the first wall and started the next at the turn
    ASSERT_TRUE(c->ClosedWall());
    ASSERT_TRUE(c->ActiveWall());
    EXPECT_EQ(c->ActiveWall()->Beg(), c->Position());
    EXPECT_FLOAT_EQ(c->ActiveWall()->BegDistance(), c->GetDistance());
    EXPECT_TRUE(c->ClosedWall()->Finalised());
    EXPECT_GT(c->Lean() + 1, 0);
}

TEST_F(CycleObject, DroppingTheLastReferenceInsideDropWallIsSafe)
{
    // the wall the cycle closes holds it; a cycle nobody else holds still
    // finishes its drop
    gCycle *c = new gCycle(grid, eCoord(0, 0), eCoord(1, 0));
    c->AddRef();
    Drive(c, 1);
    ASSERT_TRUE(c->ActiveWall());
    c->DropWall(false);
    EXPECT_FALSE(c->ActiveWall());
    ASSERT_TRUE(c->ClosedWall());
    EXPECT_EQ(c->ClosedWall()->Cycle(), c);
    c->RemoveFromGame();
    gNetPlayerWall::Clear();
    c->Release();
}

TEST_F(CycleObject, EarlyPartialCopiesAreLimitedForAllCyclesTogether)
{
    ProbeCycle *a = Make(eCoord(0, 0));
    ProbeCycle *b = Make(eCoord(0, 30));
    Drive(a, 1);
    Drive(b, 1);
    FakeSystemTime() += 10;
    a->SetCopyPending();
    b->SetCopyPending();
    TestClock() = 1.1f;
    a->Timestep(1.1f);
    b->Timestep(1.1f);
    EXPECT_FALSE(a->CopyPending()) << "the first copy goes ahead";
    EXPECT_TRUE(b->CopyPending()) << "the second waits for the interval";
    FakeSystemTime() += 0.049;
    TestClock() = 1.2f;
    b->Timestep(1.2f);
    EXPECT_TRUE(b->CopyPending());
    FakeSystemTime() += 0.002;
    TestClock() = 1.3f;
    b->Timestep(1.3f);
    EXPECT_FALSE(b->CopyPending());
    // the wall goes on growing on a new piece
    ASSERT_TRUE(b->ActiveWall());
    ASSERT_TRUE(b->CurrentWall());
}

TEST_F(CycleObject, AnEarlyCopyIsAskedOnlyForALongEnoughPieceOfTheActiveWall)
{
    ProbeCycle *c = Make(eCoord(0, 0));
    ProbeCycle *other = Make(eCoord(0, 30));
    Drive(c, 1);
    Drive(other, 1);
    eCoord const back(-1, 0);

    // where the squeeze happened, as a fraction of the piece from its start
    struct Case
    {
        bool own;
        float at;
        bool asked;
        const char *what;
    } const cases[] = {
        {false, 1, false, "another cycle's wall"},
        {true, -0.6f, false, "far behind the piece's start"},
        {true, -0.4f, true, "a little behind its start"},
        {true, 1, true, "at its end"},
    };
    for (const Case &k : cases)
    {
        ASSERT_TRUE(c->CurrentWall());
        ASSERT_FALSE(c->CopyPending());
        eCoord const start = c->ActiveWall()->Beg();
        eCoord const pos = start + (c->Position() - start) * k.at;
        c->OnDropTempWall(k.own ? c->CurrentWall() : other->CurrentWall(), pos, back);
        EXPECT_EQ(c->CopyPending(), k.asked) << k.what;
        if (k.asked)
        {
            EXPECT_EQ(c->LastDirection(), -back) << "the squeeze looks back from the drop";
            c->DropWall(true); // clears the request
        }
        Drive(c, c->LastTime() + 0.5f);
    }
    c->OnDropTempWall(nullptr, c->Position(), back);
    EXPECT_FALSE(c->CopyPending()) << "no wall";
    // a piece shorter than the speed times "CYCLE_MIN_WALLDROP_INTERVAL"
    Set("CYCLE_MIN_WALLDROP_INTERVAL", "100");
    c->OnDropTempWall(c->CurrentWall(), c->Position(), back);
    EXPECT_FALSE(c->CopyPending());
}

TEST_F(CycleObject, WallLengths)
{
    struct Case
    {
        float length;
        const char *distShrink, *offset, *rubberShrink;
        float thisLength, maxLength;
    } const cases[] = {
        {-1, "0", "0", "0", -1, -1},          // unlimited
        {0, "0.5", "100", "1", 0, 0},         // unlimited too
        {100, "0", "0", "0", 100, 100},       // plain
        {100, "0.5", "60", "0", 70, 70},      // 60 still missing: half of it
        {100, "2", "20", "0", 60, 100},       // a shrink above 1 leaves the maximum alone
        {100, "0", "0", "-2", 100, 106},      // negative rubber shrink: longer by 2 x CYCLE_RUBBER
    };
    // the setting itself is registered only at start-up
    struct Restore
    {
        ~Restore() { gCycle::wallsLength = -1; }
    } restore;
    ProbeCycle *c = Make(eCoord(0, 0));
    for (const Case &k : cases)
    {
        gCycle::wallsLength = k.length;
        Set("CYCLE_DIST_WALL_SHRINK", k.distShrink);
        Set("CYCLE_DIST_WALL_SHRINK_OFFSET", k.offset);
        Set("CYCLE_RUBBER_WALL_SHRINK", k.rubberShrink);
        EXPECT_FLOAT_EQ(c->ThisWallsLength(), k.thisLength) << k.length << " " << k.distShrink;
        EXPECT_FLOAT_EQ(c->MaxWallsLength(), k.maxLength) << k.length << " " << k.distShrink;
    }
    // used rubber shortens this cycle's walls
    gCycle::wallsLength = 100;
    Set("CYCLE_DIST_WALL_SHRINK", "0");
    Set("CYCLE_RUBBER_WALL_SHRINK", "3");
    c->SetRubber(2);
    EXPECT_FLOAT_EQ(c->ThisWallsLength(), 94);
    // the tail follows at the cycle's speed while it uses no rubber
    EXPECT_FLOAT_EQ(c->WallEndSpeed(), c->Speed());
    Set("CYCLE_DIST_WALL_SHRINK", "0.25");
    Set("CYCLE_DIST_WALL_SHRINK_OFFSET", "1000");
    EXPECT_FLOAT_EQ(c->WallEndSpeed(), 0.75f * c->Speed());
}

TEST_F(CycleObject, ACycleLaggingBehindTheSimulationIsKilledWithTheAdminMessage)
{
    StuckCycle *c = Make<StuckCycle>(eCoord(0, 0));
    Lines lines;
    TestClock() = 0.5f;
    c->Timestep(0.5f);
    EXPECT_TRUE(c->Alive()) << "half a second behind is tolerated";
    TestClock() = 1.5f;
    c->Timestep(1.5f);
    EXPECT_FALSE(c->Alive());
    std::string const text = "0xff7777Admin : 0xffff77BUG had to kill a cycle because it lagged behind in the "
                             "simulation. Probably the invulnerability bug. Investigate!";
    bool found = false;
    for (std::string const &l : lines.lines)
        found = found || l.find(text) != std::string::npos;
    EXPECT_TRUE(found);
}

TEST_F(CycleObject, TheProtectionRunsOutByTheCyclesOwnTimeOrOnceItIsFrozenByTheGames)
{
    struct Case
    {
        const char *what;
        float own, game; // the cycle's time and the game's, created at 0
        float lag;
        bool vulnerable;
    } const cases[] = {
        {"both within", 1.9f, 1.9f, 0, false},
        {"its own time past", 2.1f, 1.9f, 0, true},
        {"both past", 2.1f, 2.1f, 0, true},
        // a client's cycle runs its lag behind the game's time: the game's
        // time past the end does not end its protection early
        {"a client's cycle, the game's time past", 1.95f, 2.05f, 0.1f, false},
        {"a client's cycle, its own time past", 2.01f, 2.11f, 0.1f, true},
        {"held back, within what the lag guard tolerates", 1.0f, 2.9f, 0, false},
        {"held back by a client's lag, within the tolerance", 1.0f, 3.05f, 0.1f, false},
        // a cycle that stands still is ended by the game's time once the lag
        // guard would count it as stuck
        {"frozen, the game's time past the tolerance", 1.0f, 3.05f, 0, true},
        {"frozen with a client's lag", 1.0f, 3.15f, 0.1f, true},
    };
    Set("CYCLE_FIRST_SPAWN_PROTECTION", "1");
    Set("CYCLE_INVULNERABLE_TIME", "2");
    for (const Case &k : cases)
    {
        TestClock() = 0;
        StuckCycle *c = Make<StuckCycle>(eCoord(0, 0));
        c->SetLastTime(k.own);
        c->SetLag(k.lag);
        TestClock() = k.game;
        EXPECT_EQ(c->Vulnerable(), k.vulnerable) << k.what;
        c->Kill();
        EXPECT_FALSE(c->Vulnerable()) << k.what << ": dead";
    }
}

TEST_F(CycleObject, AProtectedCycleHeldBackIsEndedOnceItsProtectionIsOverAndTheLagIsToldOnce)
{
    struct Case
    {
        const char *what;
        nNetState state;
        bool dies; // a client leaves the killing to the server
    } const cases[] = {
        {"server", nSERVER, true},
        {"client", nCLIENT, false},
    };
    Set("CYCLE_FIRST_SPAWN_PROTECTION", "1");
    Set("CYCLE_INVULNERABLE_TIME", "6");
    std::string const text = "BUG had to kill a cycle because it lagged behind";
    for (const Case &k : cases)
    {
        sn_SetNetStateRaw(k.state);
        TestClock() = 0;
        StuckCycle *c = Make<StuckCycle>(eCoord(0, 0));
        Lines lines;
        auto told = [&] {
            int n = 0;
            for (std::string const &l : lines.lines)
                n += l.find(text) != std::string::npos ? 1 : 0;
            return n;
        };
        // far behind long before the protection ends: it stands, nobody is told
        for (float t = 0.1f; t < 5.95f; t += 0.1f)
        {
            TestClock() = t;
            c->Timestep(t);
        }
        EXPECT_TRUE(c->Alive()) << k.what;
        EXPECT_EQ(told(), 0) << k.what;
        // past the end, the lag guard's second of tolerance still protects it
        for (float t = 6.05f; t < 6.95f; t += 0.1f)
        {
            TestClock() = t;
            c->Timestep(t);
        }
        EXPECT_TRUE(c->Alive()) << k.what;
        EXPECT_EQ(told(), 0) << k.what;
        // then the game's time ends the protection although the cycle's
        // stands at 0
        for (float t = 7.05f; t < 10; t += 0.1f)
        {
            TestClock() = t;
            c->Timestep(t);
        }
        EXPECT_FLOAT_EQ(c->LastTime(), 0) << k.what;
        EXPECT_EQ(c->Alive(), !k.dies) << k.what;
        EXPECT_EQ(told(), 1) << k.what << ": once, not every frame";
    }
    sn_SetNetStateRaw(nSTANDALONE);
}

TEST_F(CycleObject, ThePrintedNameAndOtherQueries)
{
    ProbeCycle *c = Make(eCoord(0, 0));
    tString name;
    c->PrintName(name);
    EXPECT_EQ(std::string(name.c_str()).find("gCycle nr. "), 0u) << name.c_str();
    EXPECT_EQ(std::string(name.c_str()).find(" owned by "), std::string::npos);
    EXPECT_FLOAT_EQ(c->PathfindingModifier(nullptr), 1);
    gPlayerWall *piece = PlayerWall(c, eCoord(5, -5), eCoord(5, 5));
    EXPECT_FLOAT_EQ(c->PathfindingModifier(piece), 0.9f);
    EXPECT_FLOAT_EQ(c->PathfindingModifier(Rim(eCoord(8, 5), eCoord(5, 8))), 1);
    EXPECT_TRUE(c->ActionOnQuit()) << "only a server takes the cycle over";
}

TEST_F(CycleObject, TheOwnerLeavingTheServerKillsTheCycle)
{
    ProbeCycle *c = Make(eCoord(0, 0));
    Drive(c, 0.5f);
    sn_SetNetStateRaw(nSERVER);
    EXPECT_FALSE(c->ActionOnQuit());
    EXPECT_FALSE(c->Alive());
    EXPECT_EQ(c->Owner(), 0);
    sn_SetNetStateRaw(nSTANDALONE);
}

TEST_F(CycleObject, TheChatBotLooksWithTheClosedWallHidden)
{
    ProbeCycle *c = Make(eCoord(0, 0));
    Drive(c, 1);
    c->DropWall(true);
    gNetPlayerWall *closed = c->ClosedWall();
    ASSERT_TRUE(closed);
    c->TakeLastWall();
    EXPECT_FALSE(c->ClosedWall());
    c->PutBackLastWall();
    EXPECT_EQ(c->ClosedWall(), closed);
    c->PutBackLastWall();
    EXPECT_EQ(c->ClosedWall(), closed);
}

// The wall and explosion settings are registered with every other setting,
// before anything runs a configuration line: a file read at start-up sets
// them from its first line. They are synchronised settings whose defaults
// are the values the cycles start with, and the setters the round's rules
// use change them as a read does.
TEST(CycleWallSettings, TheyAreRegisteredBeforeAnyLineRuns)
{
    struct
    {
        const char *name;
        float *value;
        float def;
        void (*set)(float);
    } const items[] = {{"CYCLE_WALLS_STAY_UP_DELAY", &gCycle::wallsStayUpDelay, 8, &gCycle::SetWallsStayUpDelay},
                       {"CYCLE_WALLS_LENGTH", &gCycle::wallsLength, -1, &gCycle::SetWallsLength},
                       {"CYCLE_EXPLOSION_RADIUS", &gCycle::explosionRadius, 4, &gCycle::SetExplosionRadius}};
    for (auto const &item : items)
    {
        auto *conf = dynamic_cast<nSettingItem<float> *>(tConfItemBase::FindConfigItem(tString(item.name)));
        ASSERT_TRUE(conf) << item.name;
        EXPECT_EQ(&conf->Target(), item.value) << item.name;
        EXPECT_FLOAT_EQ(conf->Default(), item.def) << item.name;
        EXPECT_FLOAT_EQ(*item.value, item.def) << item.name;
        {
            tCurrentAccessLevel level(0, true);
            std::istringstream line(std::string(item.name) + " 12");
            tConfItemBase::LoadAll(line, false);
        }
        EXPECT_FLOAT_EQ(*item.value, 12) << item.name;

        item.set(30);
        EXPECT_FLOAT_EQ(*item.value, 30) << item.name;
        item.set(item.def);
        EXPECT_FLOAT_EQ(*item.value, item.def) << item.name;
    }
}

// The traces are named after the player's log name with everything but
// letters, digits, "_" and "-" left out, in the var directory.
class CycleTraces : public CycleObject
{
protected:
    void SetUp() override
    {
        CycleObject::SetUp();
        var_ = tDirectories::GetVar();
        ASSERT_FALSE(scratch_.Path().empty());
        dir_ = scratch_.Path();
        tDirectories::SetVar(tString((dir_ + "/var").c_str()));
        mkdir((dir_ + "/var").c_str(), 0700);
        Set("DEBUG_GNUPLOT", "1");
    }
    void TearDown() override
    {
        CycleObject::TearDown();
        tDirectories::SetVar(var_);
    }
    int Lines(std::string const &file)
    {
        std::ifstream in(dir_ + "/var/" + file);
        int n = 0;
        for (std::string line; std::getline(in, line);)
        {
            float x, y;
            EXPECT_EQ(sscanf(line.c_str(), "%f %f", &x, &y), 2) << line;
            ++n;
        }
        return n;
    }
    // the traces and whatever else goes to the var directory (the ladder
    // log, say)
    TempDir scratch_{"vx-traces"};
    std::string dir_;
    tString var_;
    std::vector<std::string> names_;
};

TEST_F(CycleTraces, TheyAreWrittenUnderASafeNameInTheVarDirectory)
{
    ePlayerNetID *p = new ePlayerNetID();
    tJUST_CONTROLLED_PTR<ePlayerNetID> hold(p);
    p->SetName("../Evil Name/");
    std::string safe;
    for (char ch : std::string(p->GetUserName().c_str()))
        if (isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-')
            safe += ch;
    ASSERT_NE(safe, std::string(p->GetUserName().c_str())) << "the name has something to leave out";
    names_ = {safe + "_step", safe + "_sync", safe + "_turn"};
    ProbeCycle *c = Make(eCoord(0, 0), eCoord(1, 0), p);
    for (std::string const &n : names_)
        EXPECT_EQ(Lines(n), 1) << n;
    Drive(c, 0.3f);
    EXPECT_EQ(Lines(names_[0]), 4);
    c->Turn(1);
    EXPECT_EQ(Lines(names_[2]), 2);
    c->RemoveFromGame();
    c->SetPlayer(nullptr);
}
} // namespace
