// The map's rim walls: cutting one keeps its height and the texture running
// along it; its own heights sit beside the ones the grid uses.

#include <gtest/gtest.h>

#include "engine/arena/grid_support.h"
#include "gWall.h"

namespace
{
TEST(RimWall, SplitInterpolatesTextureAndKeepsHeight)
{
    GridHolder grid;
    struct Case
    {
        float beg, end, a, t;
    } cases[] = {{0, 100, 0.25f, 25}, {50, 150, 0.5f, 100}, {10, 10, 0.9f, 10}, {100, 0, 0.1f, 90}};
    for (const Case &c : cases)
    {
        tJUST_CONTROLLED_PTR<gWallRim> rim = new gWallRim(grid.Get(), 3, c.beg, c.end);
        EXPECT_TRUE(rim->Splittable());
        eWall *first = nullptr, *second = nullptr;
        rim->Split(first, second, c.a);
        tJUST_CONTROLLED_PTR<eWall> holdFirst = first, holdSecond = second;
        gWallRim *w1 = dynamic_cast<gWallRim *>(first);
        gWallRim *w2 = dynamic_cast<gWallRim *>(second);
        ASSERT_TRUE(w1 && w2);
        EXPECT_FLOAT_EQ(w1->BegTextureLength(), c.beg);
        EXPECT_FLOAT_EQ(w1->EndTextureLength(), c.t) << c.a;
        EXPECT_FLOAT_EQ(w2->BegTextureLength(), c.t);
        EXPECT_FLOAT_EQ(w2->EndTextureLength(), c.end);
        EXPECT_EQ(w1->Orientation(), rim->Orientation());
        EXPECT_EQ(w1->Height(), 3);
        EXPECT_EQ(w2->SeeHeight(), 6);
    }
}

TEST(RimWall, GridKeepsTheRimHeightsAndNothingRunsAlongIt)
{
    GridHolder grid;
    tJUST_CONTROLLED_PTR<gWallRim> rim = new gWallRim(grid.Get(), 5);
    const eWall &asGrid = *rim;
    EXPECT_EQ(asGrid.Height(), 5);
    EXPECT_EQ(asGrid.SeeHeight(), 200); // the grid's rim: forty times the height
    EXPECT_EQ(rim->SeeHeight(), 10);    // the wall's own: twice
    EXPECT_FALSE(rim->RunsParallelPassive(nullptr));
    EXPECT_EQ(rim->BegTextureLength(), 0);
}
} // namespace
