// The arena grid: construction and growth, face search, element lists and
// zombie faces, edge crossing and the wall-placement rule.

#include <gtest/gtest.h>

#include <cmath>

#include "eGrid.h"
#include "engine/grid_support.h"

namespace
{
class GridTest : public ::testing::Test
{
protected:
    GridHolder grid;
};
} // namespace

TEST_F(GridTest, CreateBuildsOneCounterClockwiseTriangle)
{
    grid->Create();
    EXPECT_EQ(grid->NumFaces(), 1);
    EXPECT_EQ(grid->NumPoints(), 3);
    EXPECT_EQ(grid->NumEdges(), 6);
    EXPECT_EQ(GridProblem(grid.Get()), "");
    EXPECT_FLOAT_EQ(grid->MaxNormSquared(), 10400);
    EXPECT_EQ(eGrid::CurrentGrid(), grid.Get());
}
