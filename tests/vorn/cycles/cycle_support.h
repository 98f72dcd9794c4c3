#ifndef VX_TESTS_VORN_CYCLES_CYCLE_SUPPORT_H
#define VX_TESTS_VORN_CYCLES_CYCLE_SUPPORT_H

// What the cycle tests share: an arena with cycles on it, player walls and
// rim walls drawn into it, settings changed for one test and put back, and
// a game clock the test sets.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/arena/arena_support.h"
#include "gCycle.h"
#include "gPlayerWall.h"
#include "gWall.h"
#include "nVersion.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"

namespace
{
float &TestClock()
{
    static float now = 0;
    return now;
}
float TestClockSource()
{
    return TestClock();
}

// A cycle whose team the test chooses (teams are only compared).
class TeamCycle : public gCycle
{
public:
    TeamCycle(eGrid *grid, const eCoord &pos, const eCoord &dir, ePlayerNetID *player = nullptr)
        : gCycle(grid, pos, dir, player, true)
    {
    }
    eTeam *Team() const override { return team; }
    void RightBeforeDeath(int tries) override { lastTries = tries, ++warnings; }

    eTeam *team = nullptr;
    int lastTries = 0;
    int warnings = 0;
};

// Enters a new cycle into the game at the test clock's time, as its
// creation does; the list keeps it.
template <class C, class List> C *EnterCycle(C *c, List &keep)
{
    keep.emplace_back(c);
    c->SetLastTime(TestClock());
    c->InitAfterCreation();
    c->AddToList();
    c->FindCurrentFace();
    return c;
}

class CycleTest : public ArenaTest
{
protected:
    void SetUp() override
    {
        ArenaTest::SetUp();
        TestClock() = 0;
        se_SetGameTimeSource(&TestClockSource);
        savedVersion_ = sn_CurrentVersion();
    }
    void TearDown() override
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            Run(it->first + " " + it->second);
        saved_.clear();
        sn_SetCurrentVersion(savedVersion_);
        // the walls the cycles laid hold their cycles
        gNetPlayerWall::Clear();
        cycles_.clear();
        ArenaTest::TearDown();
        se_SetGameTimeSource(nullptr);
        sn_SetNetStateRaw(nSTANDALONE);
    }

    // sets a setting for this test only
    void Set(const std::string &name, const std::string &value)
    {
        tConfItemBase *item = tConfItemBase::FindConfigItem(tString(name.c_str()));
        ASSERT_TRUE(item) << name;
        std::ostringstream old;
        item->WriteVal(old);
        saved_.emplace_back(name, old.str());
        Run(name + " " + value);
    }

    // a cycle on the grid, heading along dir, at the test clock's time
    TeamCycle *Cycle(eCoord pos, eCoord dir = eCoord(1, 0), ePlayerNetID *player = nullptr)
    {
        return EnterCycle(new TeamCycle(grid, pos, dir, player), cycles_);
    }

    // a player wall of the cycle (or of none) from a to b, laid at the times
    gPlayerWall *PlayerWall(gCycle *owner, eCoord a, eCoord b, float begTime = -10, float endTime = -5)
    {
        return static_cast<gPlayerWall *>(Draw(new gPlayerWall(grid, owner, -20, -10, begTime, endTime), a, b));
    }
    gWallRim *Rim(eCoord a, eCoord b) { return static_cast<gWallRim *>(Draw(new gWallRim(grid, 4), a, b)); }

    static void Run(const std::string &line)
    {
        tCurrentAccessLevel scope(0, true);
        std::istringstream s(line);
        tConfItemBase::LoadAll(s, false);
    }

    std::vector<tJUST_CONTROLLED_PTR<TeamCycle>> cycles_;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
    nVersion savedVersion_;
};

// two different teams, only ever compared
inline eTeam *FakeTeam(int i)
{
    static char teams[4];
    return reinterpret_cast<eTeam *>(&teams[i]);
}
} // namespace

#endif
