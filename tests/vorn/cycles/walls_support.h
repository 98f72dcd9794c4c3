#ifndef VX_TESTS_VORN_CYCLES_WALLS_SUPPORT_H
#define VX_TESTS_VORN_CYCLES_WALLS_SUPPORT_H

// What the wall and collision tests share: a server with players and teams,
// an arena, a game clock the test sets, cycles the test places where it
// wants them, settings changed for one test, and the ladder log and console
// as text.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "eGrid.h"
#include "eTimer.h"
#include "engine/people/team_support.h"
#include "gCycle.h"
#include "gExplosion.h"
#include "gPlayerWall.h"
#include "gWall.h"
#include "support/echo_language.h"
#include "tConfiguration.h"

namespace walls_test
{
inline float &Clock()
{
    static float now = 0;
    return now;
}
inline float ClockSource()
{
    return Clock();
}

// A cycle the test puts where it wants it, as if it had driven there.
class WallCycle : public gCycle
{
public:
    using gCycle::gCycle;
    void Place(eCoord p, float driven, float time)
    {
        pos = p;
        distance = driven;
        lastTime = time;
    }
    void SetTurnPosition(eCoord p) { turnPosition = p; }
    float Rubber() const { return rubber; }
    bool CopyPending() const { return wallCopyPending; }
};

class WallsTest : public team_test::TeamTest
{
protected:
    void SetUp() override
    {
        TeamTest::SetUp();
        LoadEchoLanguage("walls_test.txt",
                         EchoLanguageText("TeamTest", {{"player_topologypolice", 1},
                                                       {"player_teamkill", 2},
                                                       {"player_free_frag", 2},
                                                       {"player_free_suicide", 1},
                                                       {"player_win_frag", 3},
                                                       {"player_win_frag_ai", 2},
                                                       {"player_lose_frag", 2},
                                                       {"player_lose_suicide", 2},
                                                       {"player_win_hole", 2},
                                                       {"player_lose_hole", 2},
                                                       {"player_win_survive", 2}}),
                         "TeamTest");
        tDirectories::SetVar(tString(tree.Path("var").c_str()));
        Clock() = 0;
        se_SetGameTimeSource(&ClockSource);
        grid = new eGrid;
        grid->AddRef();
        grid->Create();
        eWallRim::UpdateBounds();
        saved_.emplace_back(&gCycle::wallsStayUpDelay, gCycle::wallsStayUpDelay);
        saved_.emplace_back(&gCycle::wallsLength, gCycle::wallsLength);
    }
    // the round's walls and cycles gone, the grid empty (the pieces in the
    // grid hold the cycles, the cycles their players)
    void ClearRound()
    {
        gNetPlayerWall::Clear();
        eGameObject::DeleteAll(grid);
        for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
            se_PlayerNetIDs[i]->ClearObject();
        cycles_.clear();
        grid->Clear();
    }

    void TearDown() override
    {
        ClearRound();
        eWallRim::UpdateBounds();
        grid->Release();
        se_SetGameTimeSource(nullptr);
        for (auto it = settings_.rbegin(); it != settings_.rend(); ++it)
            Run(it->first + " " + it->second);
        settings_.clear();
        for (auto &s : saved_)
            *s.first = s.second;
        gJustChecking::justChecking = true;
        TeamTest::TearDown();
    }

    // sets a setting for this test only
    void Set(const std::string &name, const std::string &value)
    {
        tConfItemBase *item = tConfItemBase::FindConfigItem(tString(name.c_str()));
        ASSERT_TRUE(item) << name;
        std::ostringstream old;
        item->WriteVal(old);
        settings_.emplace_back(name, old.str());
        Run(name + " " + value);
    }
    static void Run(const std::string &line)
    {
        tCurrentAccessLevel scope(0, true);
        std::istringstream s(line);
        tConfItemBase::LoadAll(s, false);
    }

    // a living cycle at pos heading along dir at the clock's time, of the
    // player or of none; created in the first second, so unprotected
    WallCycle *NewCycle(eCoord pos, eCoord dir = eCoord(1, 0), ePlayerNetID *player = nullptr)
    {
        WallCycle *c = new WallCycle(grid, pos, dir, player, true);
        cycles_.emplace_back(c);
        c->SetLastTime(Clock());
        c->FindCurrentFace();
        if (player)
            player->ControlObject(c);
        return c;
    }
    // a rectangle of rim from lo to hi; keep holds its walls
    void RimBox(eCoord lo, eCoord hi, std::vector<tJUST_CONTROLLED_PTR<eWall>> &keep)
    {
        eCoord corners[4] = {lo, eCoord(hi.x, lo.y), hi, eCoord(lo.x, hi.y)};
        tJUST_CONTROLLED_PTR<ePoint> p(grid->Insert(corners[0]));
        for (int i = 1; i <= 4; ++i)
        {
            gWallRim *rim = new gWallRim(grid, 4);
            keep.emplace_back(rim);
            p = grid->DrawLine(p, corners[i % 4], rim);
        }
        eWallRim::UpdateBounds();
    }
    // a player of its own new team, or of the given team
    ePlayerNetID *PlayerOf(const char *name, eTeam *team = nullptr)
    {
        ePlayerNetID *p = Human(name);
        if (team)
            Join(p, team);
        else
            TeamOf({p});
        return p;
    }

    // the coordinate list as "pos:S|H ..." (solid or hole)
    static std::string Entries(const gNetPlayerWall &w)
    {
        std::ostringstream s;
        for (const gPlayerWallCoord &c : w.Segments())
            s << (s.tellp() ? " " : "") << c.Pos << ":" << (c.IsDangerous ? "S" : "H");
        return s.str();
    }
    // positions ordered, times never decreasing, at least two entries
    static void ExpectOrderedList(const gNetPlayerWall &w, const std::string &what = "")
    {
        const std::vector<gPlayerWallCoord> &l = w.Segments();
        ASSERT_GE(l.size(), 2u) << what;
        for (size_t i = 1; i < l.size(); ++i)
        {
            EXPECT_LE(l[i - 1].Pos, l[i].Pos) << what << " entry " << i;
            EXPECT_LE(l[i - 1].Time, l[i].Time) << what << " entry " << i;
        }
    }

    eGrid *grid = nullptr;
    std::vector<tJUST_CONTROLLED_PTR<WallCycle>> cycles_;

private:
    std::vector<std::pair<std::string, std::string>> settings_;
    std::vector<std::pair<float *, float>> saved_;
};
} // namespace walls_test

#endif
