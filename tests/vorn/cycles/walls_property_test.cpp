// Random cycles driving and turning on a small arena, round after round:
// whatever they do, the grid stays sound, the wall lists and coordinate
// lists keep their invariants, and no living cycle ends a step on the far
// side of the rim or of an old, solid wall, nor rides along one on its line.

#include "walls_support.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/arena/grid_support.h"

namespace
{
using walls_test::Clock;
using walls_test::WallCycle;

// CrossedWall walks the grid after a step and hands each walled edge the step did not clearly
// cross to RodeAlong; both return an empty string when all is well and otherwise a text that ends
// up in the failure message.
class WallsProperty : public walls_test::WallsTest
{
protected:
    static constexpr float kSize = 100;

    void Rim()
    {
        // The corners run round the square, and the modulo joins the fourth side back to the first
        // corner, so no gap is left in the rim.
        eCoord corners[] = {eCoord(0, 0), eCoord(kSize, 0), eCoord(kSize, kSize), eCoord(0, kSize)};
        for (int i = 0; i < 4; ++i)
        {
            tJUST_CONTROLLED_PTR<ePoint> start(grid->Insert(corners[i]));
            grid->DrawLine(start, corners[(i + 1) % 4], new gWallRim(grid, 4));
        }
        eWallRim::UpdateBounds();
    }

    // the walled grid edges a living cycle's step from a to b clearly
    // crossed although they stood there, solid, before the step began
    std::string CrossedWall(WallCycle *c, const eCoord &a, const eCoord &b, float stepStart)
    {
        for (int i = 0; i < grid->NumEdges(); ++i)
        {
            eHalfEdge *e = grid->Edge(i);
            eWall *w = e->GetWall();
            if (!w || !e->Twin())
                continue;
            if (!ClearlyCrosses(a, b, *e->Point(), *e->EndPoint()))
            {
                // A wall lying on the step's own line fails the crossing test, so it gets its own
                // check before the edge is dismissed.
                std::string along = RodeAlong(c, a, b, stepStart, w);
                if (!along.empty())
                    return along;
                continue;
            }
            // A rim wall is reported without asking when it was laid, as it stands for the whole
            // round.
            if (dynamic_cast<gWallRim *>(w))
                return "the rim";
            gPlayerWall *pw = dynamic_cast<gPlayerWall *>(w);
            if (!pw)
                continue;
            gNetPlayerWall *net = pw->NetWall();
            // The cycle's three newest walls are left out, since its path starts from them; its
            // older walls count like anybody else's.
            if (net == c->ActiveWall() || net == c->ClosedWall() || net == c->ClosedWallBefore())
                continue;
            eCoord p0 = w->EndPoint(0), v = w->EndPoint(1) - p0;
            eCoord u = b - a;
            // Solves a + u*s = p0 + v*alpha. For a step from (0,0) to (2,0) and a wall from (1,-1)
            // to (1,3), s is 4/8 = 0.5, the hit is (1,0) and alpha is 4/16 = 0.25. Parallel lines
            // would divide by zero, so this has to stay behind the crossing test.
            float s = (p0 - a).Cross(v) / u.Cross(v);
            eCoord hit = a + u * s;
            float alpha = ((hit - p0) * v) / v.NormSquared();
            // The wall must have been laid more than 0.05 s before the step: for a step starting
            // at 3.00, one laid at 2.97 is ignored and one laid at 2.90 counts. Asking for danger
            // at both ends of the step excludes walls that vanish during it.
            if (pw->Time(alpha) < stepStart - 0.05f && pw->IsDangerous(alpha, stepStart) &&
                pw->IsDangerous(alpha, Clock()))
            {
                std::ostringstream why;
                why << "a wall laid at " << pw->Time(alpha) << " at " << hit.x << "," << hit.y;
                return why.str();
            }
        }
        return "";
    }

    // an old, solid wall of another on the line of the step from a to b
    // that the step ran over for more than a hair
    std::string RodeAlong(WallCycle *c, const eCoord &a, const eCoord &b, float stepStart, eWall *w)
    {
        gPlayerWall *pw = dynamic_cast<gPlayerWall *>(w);
        eCoord u = b - a;
        float len2 = u.NormSquared();
        // A step of 0.01 units or less has no usable direction, and len2 is a divisor below. The
        // negated comparison also turns away a NaN length.
        if (!pw || !(len2 > 1e-4f))
            return "";
        gNetPlayerWall *net = pw->NetWall();
        if (net == c->ActiveWall() || net == c->ClosedWall() || net == c->ClosedWallBefore())
            return "";
        eCoord p0 = w->EndPoint(0), p1 = w->EndPoint(1);
        float len = std::sqrt(len2);
        // The cross product is len times the distance from the step's line, so both wall ends must
        // lie within 1e-5 units of that line.
        if (std::fabs(u.Cross(p0 - a)) > 1e-5f * len || std::fabs(u.Cross(p1 - a)) > 1e-5f * len)
            return "";
        float f0 = ((p0 - a) * u) / len2, f1 = ((p1 - a) * u) / len2;
        // The overlap as fractions of the step. A wall from f0 = -1 to f1 = 3 is cut to 0..1, and
        // alpha below becomes (0 + 1) / 4 = 0.25, the place on the wall where the step first
        // touches it. Without overlap, to - from is negative and the next test returns.
        float from = std::max(std::min(f0, f1), 0.0f), to = std::min(std::max(f0, f1), 1.0f);
        if (!((to - from) * len > 0.01f) || f0 == f1)
            return "";
        float alpha = (from - f0) / (f1 - f0);
        if (pw->Time(alpha) < stepStart - 0.05f && pw->IsDangerous(alpha, stepStart) && pw->IsDangerous(alpha, Clock()))
        {
            std::ostringstream why;
            why << "rode along a wall laid at " << pw->Time(alpha) << " from " << (a + u * from).x << ","
                << (a + u * from).y;
            return why.str();
        }
        return "";
    }

    // A failed ASSERT leaves only this helper, so the caller has to check HasFatalFailure
    // afterwards.
    void ExpectSoundLists()
    {
        for (int i = 0; i < gNetPlayerWall::WallsNotInGrid(); ++i)
        {
            gNetPlayerWall *w = gNetPlayerWall::WallNotInGrid(i);
            ASSERT_FALSE(w->InGrid());
            ExpectOrderedList(*w, "growing wall");
        }
        for (int i = 0; i < gNetPlayerWall::WallsInGrid(); ++i)
        {
            gNetPlayerWall *w = gNetPlayerWall::WallInGrid(i);
            ASSERT_TRUE(w->InGrid());
            ASSERT_TRUE(w->Finalised());
            ASSERT_EQ(w->Edge(), nullptr);
            ExpectOrderedList(*w, "wall in the grid");
        }
    }
};

TEST_F(WallsProperty, RandomCyclesNeverBreakTheGridNorPassThroughWalls)
{
    Set("CYCLE_SPEED", "20");
    Set("CYCLE_DELAY", "0.05");
    // The fixed seed makes a failure repeatable with the same standard library; adding or
    // reordering draws changes every later round.
    std::mt19937 random(20261213);
    std::uniform_real_distribution<float> unit(0, 1);
    const float dt = 0.05f;
    int steps = 0, deaths = 0, rounds = 0;

    // The limit is tested between rounds only, so the last round may run past 6000 steps.
    while (steps < 6000)
    {
        ++rounds;
        // a fresh arena for every round
        grid->Create();
        Rim();
        Clock() = 0;

        std::vector<WallCycle *> round;
        // every other round the cycles start on a few lines only, so that
        // they meet walls on their own lines
        bool lattice = rounds % 2 == 0;
        // Shuffled numbers of a 5 by 5 lattice, so no two cycles share a start: spot 13 gives (10
        // + 20*3, 10 + 20*2) = (70, 50).
        std::vector<int> spots(25);
        for (int k = 0; k < 25; ++k)
            spots[k] = k;
        std::shuffle(spots.begin(), spots.end(), random);
        for (int i = 0; i < 6; ++i)
        {
            eCoord pos(10 + 80 * unit(random), 10 + 80 * unit(random));
            if (lattice)
                pos = eCoord(10 + 20 * (spots[i] % 5), 10 + 20 * (spots[i] / 5));
            eCoord dirs[] = {eCoord(1, 0), eCoord(0, 1), eCoord(-1, 0), eCoord(0, -1)};
            std::string name = "P" + std::to_string(rounds) + "_" + std::to_string(i);
            round.push_back(NewCycle(pos, dirs[random() % 4], PlayerOf(name.c_str())));
        }
        // walls of the dead vanish sometimes during a round
        gCycle::wallsStayUpDelay = rounds % 2 ? 8.0f : 0.5f;
        // The length changes every third round and the delay every second, so each delay is met
        // with both lengths within six rounds.
        gCycle::wallsLength = rounds % 3 == 0 ? 40.0f : -1.0f;

        for (int step = 0; step < 2000; ++step, ++steps)
        {
            float stepStart = Clock();
            std::vector<eCoord> before;
            for (WallCycle *c : round)
            {
                // Dead cycles are recorded too, to keep the indices in step with round. At 0.08 a
                // step and 20 steps a second, a living cycle is told to turn about 1.6 times a
                // second.
                before.push_back(c->Position());
                if (c->Alive() && unit(random) < 0.08f)
                    c->Turn(unit(random) < 0.5f ? -1 : 1);
            }
            // The clock moves first, because the wall checks after the step read it as the step's
            // end.
            Clock() = stepStart + dt;
            gNetPlayerWall::s_CopyIntoGrid();
            eGameObject::s_Timestep(grid, Clock(), 0);
            ASSERT_TRUE(gJustChecking::justChecking);

            std::string problem = GridProblem(grid, true);
            ASSERT_EQ(problem, "") << "round " << rounds << " step " << step;
            ExpectSoundLists();
            if (HasFatalFailure())
                return;

            int alive = 0;
            for (size_t i = 0; i < round.size(); ++i)
            {
                WallCycle *c = round[i];
                if (!c->Alive())
                {
                    EXPECT_EQ(c->ActiveWall(), nullptr) << "a dead cycle lays no wall";
                    continue;
                }
                ++alive;
                std::string crossed = CrossedWall(c, before[i], c->Position(), stepStart);
                ASSERT_EQ(crossed, "") << "round " << rounds << " step " << step << " cycle " << i << " from "
                                       << before[i].x << "," << before[i].y << " to " << c->Position().x << ","
                                       << c->Position().y;
                eCoord p = c->Position();
                // Standing exactly on the rim is allowed; a NaN coordinate fails.
                ASSERT_TRUE(p.x >= 0 && p.x <= kSize && p.y >= 0 && p.y <= kSize) << p.x << "," << p.y;
            }
            if (alive == 0)
                break;
        }
        for (WallCycle *c : round)
        {
            // Deaths are counted before OnRoundEnd and ClearRound, while the plain pointers in
            // round are still good.
            if (!c->Alive())
                ++deaths;
            c->OnRoundEnd();
        }
        ClearRound();
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
    }
    // Guards against an empty success: cycles that never met a wall would pass the checks above.
    EXPECT_GT(deaths, 10) << "the cycles did meet walls";
    RecordProperty("steps", steps);
    RecordProperty("rounds", rounds);
}
} // namespace
