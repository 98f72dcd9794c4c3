// The arena grid: construction and growth, coordinates, face search and
// zombie faces, edge crossings, element lists, the wall-placement rule and
// the range query for walls.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "eGameObject.h"
#include "eGrid.h"
#include "engine/arena/grid_support.h"
#include "tools/test_support.h"

namespace
{
// Exercises the arena grid through its public calls and checks both the geometry it returns and
// the bookkeeping behind it. The fixture supplies a grid that starts empty, so tests that need a
// triangulation call Create or Range first and then add points and lines. Many then pass the
// result to GridProblem, where an empty string means the structure is consistent. Listed elements
// have an ID of zero or more, and retired ones show -1, so tests keep counted pointers to elements
// they inspect after removal. The rule for placing walls depends on the global se_bugRip, which
// the fixture shares with the grid code.
class GridTest : public ::testing::Test
{
protected:
    // se_bugRip is a global, so a test that fails or ends with the old rule switched on would
    // otherwise change wall placement in the tests after it.
    void TearDown() override { se_bugRip = 0; }

    // draws a wall-less line between two new grid points
    ePoint *Line(const eCoord &a, const eCoord &b, eWall *w = nullptr)
    {
        // The start point goes in first because DrawLine works from a point already on the grid.
        // The returned point is the end of the line, not its start.
        ePoint *start = grid->Insert(a);
        return grid->DrawLine(start, b, w);
    }

    GridHolder grid;
};

} // namespace

TEST_F(GridTest, CreateBuildsOneCounterClockwiseTriangle)
{
    grid->Create();
    EXPECT_EQ(grid->NumFaces(), 1);
    EXPECT_EQ(grid->NumPoints(), 3);
    // Half-edges are counted, so three sides with their twins make 6.
    EXPECT_EQ(grid->NumEdges(), 6);
    EXPECT_EQ(GridProblem(grid.Get()), "");
    // This is the squared distance of corner 0 at (20, 100): 400 + 10000. It is not the largest of
    // the three, as corner 1 gives about 10472.
    EXPECT_FLOAT_EQ(grid->MaxNormSquared(), 10400);
    EXPECT_EQ(eGrid::CurrentGrid(), grid.Get());
    EXPECT_FLOAT_EQ(grid->Corner(1)->x, -97);
    EXPECT_FLOAT_EQ(grid->Corner(1)->y, -32.6f);
    EXPECT_FLOAT_EQ(grid->Corner(2)->x, 77);
    // the outer edges carry walls, their twins run around the outside
    for (int i = 0; i < 3; ++i)
    {
        eHalfEdge *outer = grid->OuterEdge(i);
        EXPECT_NE(outer->GetWall(), nullptr);
        EXPECT_EQ(outer->Twin()->Face(), nullptr);
        EXPECT_EQ(outer->Twin()->Next()->Next()->Next(), outer->Twin());
        EXPECT_EQ(outer->Twin()->Next()->Point(), outer->Point());
    }
}

TEST_F(GridTest, CreatingTwiceStartsOver)
{
    // The second Create must drop the drawn line as well, so the counts return to those of a
    // single bare triangle.
    grid->Create();
    Line(eCoord(0, 0), eCoord(10, 10));
    grid->Create();
    EXPECT_EQ(grid->NumFaces(), 1);
    EXPECT_EQ(grid->NumEdges(), 6);
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

TEST_F(GridTest, RangeCreatesAndGrowsByFactorSixteen)
{
    EXPECT_EQ(grid->NumFaces(), 0);
    // A grid that was never created reports -1, whereas a cleared one reports 0.
    EXPECT_FLOAT_EQ(grid->MaxNormSquared(), -1);
    EXPECT_FLOAT_EQ(grid->Range(0), 10400); // creates, does not grow
    EXPECT_EQ(grid->NumFaces(), 1);
    EXPECT_FLOAT_EQ(grid->Range(10400 / 4.f), 10400);
    // Range takes a squared distance and grows once four times the request exceeds the current
    // value. 4 * 2600 = 10400 still fits, while 4 * 2600.25 = 10401 does not. Corners move out by
    // a factor of 4, so the squared value rises by 16.
    EXPECT_FLOAT_EQ(grid->Range(10401 / 4.f), 16 * 10400.f);
    // The old triangle stays, and the ring between it and the new outer triangle is filled with 6
    // faces.
    EXPECT_EQ(grid->NumFaces(), 7);
    EXPECT_EQ(GridProblem(grid.Get()), "");
    // Growing multiplies corner 0 by -4, taking (20, 100) to (-80, -400). The sign flip puts the
    // new corners opposite the old ones.
    EXPECT_FLOAT_EQ(grid->Corner(0)->x, -80);
    EXPECT_FLOAT_EQ(grid->Corner(0)->y, -400);
    // the outer walls moved out with the corners
    EXPECT_EQ(WalledEdges(grid.Get()), 3);
}

TEST_F(GridTest, GrowthStopsAtItsCap)
{
    // Growth stops at the first value above 1e15, not at the requested 1e30. Nine steps of 16 from
    // 10400 give about 7.1e14, and the tenth gives about 1.14e16, whose root is about 1.07e8.
    float r = grid->Range(1e30f);
    EXPECT_GT(r, 1e15f);
    EXPECT_LT(r, 16 * 1e15f);
    EXPECT_NEAR(std::sqrt(r), 1.07e8, 0.01e8);
    int faces = grid->NumFaces();
    grid->Grow();
    EXPECT_EQ(grid->NumFaces(), faces);
    // A NaN request must come back with the range unchanged rather than trigger growth or loop.
    EXPECT_EQ(grid->Range(NAN), r);
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

TEST_F(GridTest, ClearTakesEverythingApart)
{
    grid->Create();
    Line(eCoord(-10, 0), eCoord(10, 5), new eWall(grid.Get()));
    // The counted pointer keeps the face alive past Clear, so its emptied state can be examined.
    // Without edges it contains no point, and Insideness returns a large negative value instead of
    // following a null edge.
    tJUST_CONTROLLED_PTR<eFace> held = grid->FindSurroundingFace(eCoord(1, 1));
    grid->Clear();
    EXPECT_EQ(grid->NumFaces(), 0);
    EXPECT_EQ(grid->NumEdges(), 0);
    EXPECT_EQ(grid->NumPoints(), 0);
    EXPECT_EQ(grid->Corner(0), nullptr);
    EXPECT_FLOAT_EQ(grid->MaxNormSquared(), 0);
    EXPECT_EQ(held->ID(), -1);
    EXPECT_EQ(held->Edge(), nullptr);
    EXPECT_FALSE(held->IsInside(eCoord(1, 1)));
    EXPECT_EQ(held->Insideness(eCoord(1, 1)), -1e9f);
    // usable again
    grid->Range(0);
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

TEST_F(GridTest, ClearTakesWhatLivesOnTheGridOutOfTheGameFirst)
{
    grid->Create();
    // The test's own reference keeps the object valid after the grid drops it, so the position can
    // be read as -1 afterwards.
    tJUST_CONTROLLED_PTR<eReferencableGameObject> object(
        new eReferencableGameObject(grid.Get(), eCoord(1, 1), eCoord(1, 0), nullptr, false));
    object->AddToList();
    ASSERT_GE(object->ActivePosition(), 0);
    grid->Clear();
    EXPECT_EQ(object->ActivePosition(), -1);
}

TEST(Coordinates, EqualityIsRelative)
{
    // The tolerance scales with both lengths. At 1e6 it is 1e-14 * 1e12 = 0.01, so an offset of
    // 0.001 counts as equal and an offset of 1 does not.
    struct Case
    {
        eCoord a, b;
        bool equal;
    } cases[] = {
        {{0, 0}, {1e-20f, 0}, false},     // zero means identity
        {{0, 0}, {0, 0}, true},
        {{1, 1}, {1 + 1e-8f, 1}, true},   // within 1e-14 of |a||b|
        {{1, 1}, {1.001f, 1}, false},
        {{1e6f, 0}, {1e6f, 0.001f}, true}, // tolerance grows with the range
        {{1e6f, 0}, {1e6f, 1}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.a << " vs " << c.b;
}

TEST(Coordinates, TurnsAndEstimates)
{
    eCoord c(20, 100);
    // Turn multiplies like complex numbers: (20, 100) by (0, 1) gives (20*0 - 100*1, 20*1 + 100*0)
    // = (-100, 20). With (-4, 0) it scales and reverses, as grid growth does.
    eCoord quarter = c.Turn(0, 1);
    EXPECT_EQ(quarter.x, -100);
    EXPECT_EQ(quarter.y, 20);
    eCoord back = c.Turn(-4, 0);
    EXPECT_EQ(back.x, -80);
    EXPECT_EQ(back.y, -400);
    // The estimate is 6 for perpendicular and for opposite vectors alike, so it does not vanish
    // where the dot or the cross product does.
    EXPECT_FLOAT_EQ(se_EstimatedRangeOfMult(eCoord(3, 0), eCoord(0, 2)), 6);
    EXPECT_FLOAT_EQ(se_EstimatedRangeOfMult(eCoord(3, 0), eCoord(-2, 0)), 6);
    std::ostringstream s;
    s << c;
    EXPECT_EQ(s.str(), "(20,100)");
    // Reading accepts a semicolon between the numbers, although writing uses a comma.
    std::istringstream in("(1.5;-2)");
    eCoord read;
    in >> read;
    EXPECT_EQ(read.x, 1.5f);
    EXPECT_EQ(read.y, -2);
}

TEST_F(GridTest, FaceSearchFindsTheFaceFromAnyHint)
{
    grid->Create();
    // The twelve lines fan out without crossing: starts are 7 apart and ends 5 apart, in the same
    // order. They cut the triangle into many faces, so a search has to travel from its hint.
    for (int i = 0; i < 12; ++i)
        Line(eCoord(-40 + 7 * i, -30), eCoord(-35 + 5 * i, 35), new eWall(grid.Get()));
    ASSERT_EQ(GridProblem(grid.Get()), "");
    // a retired face as a hint
    tJUST_CONTROLLED_PTR<eFace> zombie = grid->FindSurroundingFace(eCoord(40, -50));
    // Inserting a point inside the face splits it and retires it, which leaves the held pointer as
    // a stale hint.
    grid->Insert(eCoord(40, -50));
    ASSERT_EQ(zombie->ID(), -1);
    const eCoord probes[] = {{0, 0}, {33.3f, -12}, {-51, 2}, {10, 60}, {0.5f, -29.5f}};
    for (const eCoord &p : probes)
        for (int h = -1; h < grid->NumFaces(); h += 7)
        {
            // The first round, h = -1, starts from the retired face. Later rounds use live faces
            // 6, 13, 20 and so on.
            eFace *hint = h < 0 ? zombie.GetPointer() : grid->Face(h);
            eFace *f = grid->FindSurroundingFace(p, hint);
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(f->IsInside(p)) << p << " from hint " << h;
            EXPECT_GE(f->ID(), 0);
        }
}

TEST_F(GridTest, PointsOnEdgesAreInsideBothFacesButInsidenessFollowsTheMotion)
{
    grid->Create();
    // A line of zero length is used here just to obtain the grid point at the origin, which then
    // serves as the start of the real edge.
    ePoint *a = Line(eCoord(0, 0), eCoord(0, 0));
    ePoint *b = grid->DrawLine(a, eCoord(10, 0));
    ASSERT_NE(b, nullptr);
    eHalfEdge *ab = nullptr;
    for (int i = 0; i < grid->NumEdges(); ++i)
        if (grid->Edge(i)->Point() == a && grid->Edge(i)->EndPoint() == b)
            ab = grid->Edge(i);
    ASSERT_NE(ab, nullptr);
    // Faces run counter-clockwise, so a half-edge has its face on the left. Going from a to b
    // along +x, that is the side with positive y.
    eFace *above = ab->Face(), *below = ab->Twin()->Face();
    eCoord onEdge(5, 0);
    EXPECT_TRUE(above->IsInside(onEdge));
    EXPECT_TRUE(below->IsInside(onEdge));
    // moving up leaves the lower face
    EXPECT_GT(below->Insideness(onEdge, eCoord(0, 1)), 0);
    // On the shared edge the sign is decided by direction: positive for the face being left,
    // negative for the one being entered. Reversing the motion swaps the two.
    EXPECT_LT(above->Insideness(onEdge, eCoord(0, 1)), 0);
    EXPECT_GT(above->Insideness(onEdge, eCoord(0, -1)), 0);
    // the bounding box rejects the extension of a flat face
    EXPECT_FALSE(above->IsInside(eCoord(-1e6f, 0)));
}

TEST_F(GridTest, ZombieFacesLeadToTheirLiveReplacementsThroughEveryLevel)
{
    grid->Create();
    const eCoord pos(1, 2);
    // The reference must be held, because the insertions below retire this face and the test still
    // asks it for its successor.
    tJUST_CONTROLLED_PTR<eFace> first = grid->FindSurroundingFace(pos);
    EXPECT_EQ(first->FindReplacement(pos), nullptr); // nothing replaced it yet
    // every insertion near pos retires the face there again
    for (int i = 0; i < 30; ++i)
        grid->Insert(pos + eCoord(std::cos(i * 0.7f), std::sin(i * 0.7f)) * (3.f + i));
    EXPECT_EQ(first->ID(), -1);
    eFace *live = first->FindReplacement(pos, eCoord(1, 0));
    ASSERT_NE(live, nullptr);
    EXPECT_GE(live->ID(), 0);
    EXPECT_TRUE(live->IsInside(pos));
    EXPECT_EQ(live, grid->FindSurroundingFace(pos));
}

TEST_F(GridTest, DeepReplacementChainsDoNotExhaustTheStack)
{
    // With 200000 links, a search that recursed once per link would risk running out of stack, so
    // FindReplacement has to cope with depth by other means.
    grid->Create();
    // a chain of zombies, each replaced by the next
    std::vector<tJUST_CONTROLLED_PTR<eFace>> chain;
    tJUST_CONTROLLED_PTR<ePoint> p[3] = {new ePoint(eCoord(0, 0)), new ePoint(eCoord(1, 0)),
                                         new ePoint(eCoord(0, 1))};
    for (int i = 0; i < 200000; ++i)
    {
        eFace *f = new eFace(new eHalfEdge(p[0], p[1]), new eHalfEdge(p[1], p[2]), new eHalfEdge(p[2], p[0]));
        if (!chain.empty())
            se_LinkFaces(chain.back(), f);
        chain.push_back(f);
    }
    // Only the last face is listed on the grid and gets a valid ID. The others keep -1, so the
    // search must pass through the whole chain to reach a live face.
    grid->AddFaceAll(chain.back());
    eFace *live = chain.front()->FindReplacement(eCoord(0.2f, 0.2f));
    EXPECT_EQ(live, chain.back().GetPointer());
    // take the test faces apart again
    grid->KillFace(chain.back());
    for (auto &f : chain)
    {
        // The edge is fetched before Unlink, since the face is taken off its edges there. In the
        // loop, the next edge is likewise read before the current one is killed.
        eHalfEdge *e = f->Edge();
        f->Unlink();
        for (int i = 0; e && i < 3; ++i)
        {
            eHalfEdge *n = e->Next();
            grid->KillEdge(e);
            e = n;
        }
    }
    for (auto &q : p)
        grid->KillPoint(q);
    while (!chain.empty())
        chain.pop_back();
}

TEST(HalfEdges, CrossingsOfSegmentsAndLines)
{
    tJUST_CONTROLLED_PTR<eTempEdge> a = new eTempEdge(eCoord(0, 0), eCoord(4, 0));
    tJUST_CONTROLLED_PTR<eTempEdge> b = new eTempEdge(eCoord(1, -1), eCoord(1, 3));
    tJUST_CONTROLLED_PTR<eTempEdge> parallel = new eTempEdge(eCoord(0, 1), eCoord(4, 1));
    tJUST_CONTROLLED_PTR<eTempEdge> apart = new eTempEdge(eCoord(6, -1), eCoord(6, 1));
    tJUST_CONTROLLED_PTR<eTempEdge> collinear = new eTempEdge(eCoord(6, 0), eCoord(8, 0));

    // The segments cross at (1, 0). The result is a fresh point that is not on any grid, hence its
    // ID of -1, and the test has to hold it.
    tJUST_CONTROLLED_PTR<ePoint> x = a->Edge(0)->IntersectWith(b->Edge(0));
    ASSERT_NE(x, nullptr);
    EXPECT_FLOAT_EQ(x->x, 1);
    EXPECT_FLOAT_EQ(x->y, 0);
    EXPECT_EQ(x->ID(), -1);
    EXPECT_EQ(a->Edge(0)->IntersectWith(parallel->Edge(0)), nullptr);
    // The edge at x = 6 lies beyond the end of a at x = 4, so the segments miss. The careless
    // variant treats both as endless lines and does return 6.
    EXPECT_EQ(a->Edge(0)->IntersectWith(apart->Edge(0)), nullptr);

    eCoord line = a->Edge(0)->IntersectWithCareless(apart->Edge(0));
    EXPECT_FLOAT_EQ(line.x, 6);
    // collinear: the midpoints weighted by the other edge's length
    eCoord mid = a->Edge(0)->IntersectWithCareless(collinear->Edge(0));
    // The midpoints are 2 and 7 and the lengths 4 and 2, so the result is 32 / 6, about 5.33,
    // nearer to the shorter edge.
    EXPECT_FLOAT_EQ(mid.x, (4 * 7 + 2 * 2) / 6.f);
    EXPECT_FLOAT_EQ(mid.y, 0);

    std::ostringstream s;
    s << *a->Edge(0);
    EXPECT_EQ(s.str(), "[(0, 0)->(4, 0)]");
}

TEST_F(GridTest, ListsSwapTheLastElementIntoTheGap)
{
    tJUST_CONTROLLED_PTR<ePoint> p[3] = {new ePoint(eCoord(0, 0)), new ePoint(eCoord(1, 0)),
                                         new ePoint(eCoord(2, 0))};
    for (auto &q : p)
        grid->AddPoint(q);
    grid->AddPoint(p[1]); // listed already: nothing
    EXPECT_EQ(grid->NumPoints(), 3);
    // One reference belongs to the test's array and one to the grid's list. A repeated AddPoint
    // must not add a third.
    EXPECT_EQ(p[0]->GetRefcount(), 2);
    grid->RemovePoint(p[0]);
    EXPECT_EQ(p[0]->ID(), -1);
    // An ID is the element's index in the list. Removing slot 0 moves the last point there, so its
    // ID changes from 2 to 0, and IDs must not be stored across removals.
    EXPECT_EQ(p[2]->ID(), 0);
    EXPECT_EQ(grid->Point(0), p[2].GetPointer());
    EXPECT_EQ(p[0]->GetRefcount(), 1);
    grid->RemovePoint(p[0]); // not listed: nothing
    EXPECT_EQ(p[0]->GetRefcount(), 1);
    grid->KillPoint(p[1]);
    grid->KillPoint(p[2]);
    EXPECT_EQ(grid->NumPoints(), 0);
}

namespace
{
struct PlacementCase
{
    const char *name;
    short bugRip;
    bool hereWall, twinWall, twinSplittable, parallel;
    // expected: 'n' new wall here, 't' new wall on the twin (flipped), '-' not placed
    char where;
    // These flags are checked only when the matching wall was present at the start, so their value
    // has no effect in the other rows.
    bool oldHereKept, oldTwinKept;
};
} // namespace

// With se_bugRip at 0, existing walls stay: the new wall goes here if this side is free, otherwise
// onto a free twin, and only if the wall already there accepts a parallel one. With 1, the new
// wall always lands here, replacing the old one, and a splittable wall on the twin is removed too.
TEST_F(GridTest, WallPlacementRule)
{
    const PlacementCase cases[] = {
        {"empty pair", 0, false, false, false, true, 'n', true, true},
        {"twin walled, parallel", 0, false, true, true, true, 'n', true, true},
        {"twin walled, refuses", 0, false, true, true, false, '-', true, true},
        {"both walled", 0, true, true, true, true, '-', true, true},
        {"here walled, parallel", 0, true, false, false, true, 't', true, true},
        {"here walled, refuses", 0, true, false, false, false, '-', true, true},
        {"old rule, empty", 1, false, false, false, true, 'n', true, true},
        {"old rule, splittable twin", 1, false, true, true, false, 'n', true, false},
        {"old rule, solid twin", 1, false, true, false, false, 'n', true, true},
        {"old rule, here walled", 1, true, false, false, false, 'n', false, true},
    };
    for (const PlacementCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        se_bugRip = c.bugRip;
        ProbeLog log;
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(eCoord(0, 0), eCoord(2, 0));
        eHalfEdge *here = edge->Edge(0), *twin = edge->Edge(1);
        tJUST_CONTROLLED_PTR<eWall> oldHere = new ProbeWall(grid.Get(), &log, false, false, c.parallel);
        tJUST_CONTROLLED_PTR<eWall> oldTwin = new ProbeWall(grid.Get(), &log, c.twinSplittable, false, c.parallel);
        // The qualified call goes straight to the holder and bypasses the placement rule, so the
        // starting walls are set exactly as the row says.
        if (c.hereWall)
            here->eWallHolder::SetWall(oldHere);
        if (c.twinWall)
            twin->eWallHolder::SetWall(oldTwin);
        tJUST_CONTROLLED_PTR<eWall> w = new ProbeWall(grid.Get(), &log);
        here->SetWall(w);
        switch (c.where)
        {
        case 'n':
            EXPECT_EQ(here->GetWall(), w.GetPointer());
            EXPECT_FLOAT_EQ(w->Len(), 2);
            break;
        case 't':
            EXPECT_EQ(twin->GetWall(), w.GetPointer());
            // The twin runs the other way, so a wall moved there is marked as flipped to keep its
            // original sense.
            EXPECT_EQ(w->Orientation(), 1);
            break;
        default:
            // A refused wall stays unattached, which shows as a missing edge.
            EXPECT_EQ(w->Edge(), nullptr);
        }
        if (c.hereWall)
        {
            EXPECT_EQ(here->GetWall() == oldHere.GetPointer(), c.oldHereKept);
        }
        if (c.twinWall)
        {
            EXPECT_EQ(twin->GetWall() == oldTwin.GetPointer(), c.oldTwinKept);
        }
    }
}

TEST_F(GridTest, WallPlacementIgnoresNoWallAndTempEdgesReplaceTheirWall)
{
    tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(eCoord(0, 0), eCoord(3, 4), new eWall(grid.Get()));
    eWall *first = edge->Wall();
    ASSERT_NE(first, nullptr);
    // On a half-edge, passing null leaves the present wall alone. On the temporary edge, SetWall
    // replaces the wall unconditionally, and null clears it.
    edge->Edge(0)->SetWall(nullptr);
    EXPECT_EQ(edge->Wall(), first);
    tJUST_CONTROLLED_PTR<eWall> second = new eWall(grid.Get());
    edge->SetWall(second);
    EXPECT_EQ(edge->Wall(), second.GetPointer());
    EXPECT_FLOAT_EQ(second->Len(), 5);
    EXPECT_EQ(edge->Vec().x, 3);
    EXPECT_EQ(edge->Coord(1).y, 4);
    EXPECT_EQ(edge->Face(0), nullptr);
    edge->SetWall(nullptr);
    EXPECT_EQ(edge->Wall(), nullptr);
}

TEST_F(GridTest, BugRipIsASetting)
{
    RunCommand("BUG_RIP 1");
    EXPECT_EQ(se_bugRip, 1);
    RunCommand("BUG_RIP 0");
    // The timeout is global and TearDown does not reset it, so the test restores it by hand.
    int saved = se_drawLineTimeout;
    RunCommand("DRAWLINE_TIMEOUT 77");
    EXPECT_EQ(se_drawLineTimeout, 77);
    se_drawLineTimeout = saved;
}

TEST_F(GridTest, RangeQueryReportsNearWallsOnly)
{
    grid->Create();
    tJUST_CONTROLLED_PTR<eWall> near = new eWall(grid.Get());
    tJUST_CONTROLLED_PTR<eWall> far = new eWall(grid.Get());
    Line(eCoord(-10, 1), eCoord(10, 1), near);
    Line(eCoord(-10, 30), eCoord(10, 30), far);
    // a wall on a free-standing edge, outside the triangulation
    tJUST_CONTROLLED_PTR<eWall> loose = new eWall(grid.Get());
    tJUST_CONTROLLED_PTR<eTempEdge> looseEdge = new eTempEdge(eCoord(-3, -2), eCoord(3, -2), loose);
    // The query must still report this wall after Remove, even though no face of the triangulation
    // leads to it.
    loose->Remove();

    std::set<eWall *> seen;
    // Drawing a line can leave its wall in several pieces, so the near wall is recognised by its
    // height y = 1 rather than by a single pointer.
    std::set<const eWall *> nearParts;
    for (int i = 0; i < grid->NumEdges(); ++i)
        if (eWall *w = grid->Edge(i)->GetWall())
            if (std::fabs(w->EndPoint(0).y - 1) < 1e-3)
                nearParts.insert(w);
    // With radius 5 around the origin, the wall at y = 1 and the loose one at y = -2 are in reach,
    // while the one at y = 30 is not.
    grid->ProcessWallsInRange([&](eWall *w) { seen.insert(w); }, eCoord(0, 0), 5);
    bool anyNear = false, anyFar = false;
    for (eWall *w : seen)
    {
        anyNear |= nearParts.count(w) > 0;
        anyFar |= std::fabs(w->EndPoint(0).y - 30) < 1e-3;
    }
    EXPECT_TRUE(anyNear);
    EXPECT_FALSE(anyFar);
    EXPECT_EQ(seen.count(loose.GetPointer()), 1u);
    // the marks are cleared afterwards
    for (int i = 0; i < grid->NumFaces(); ++i)
        EXPECT_EQ(grid->Face(i)->processed, nullptr);
    looseEdge = nullptr;
}
