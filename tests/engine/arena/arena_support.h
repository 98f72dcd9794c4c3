#ifndef VX_TESTS_ENGINE_ARENA_SUPPORT_H
#define VX_TESTS_ENGINE_ARENA_SUPPORT_H

// What the game object tests share: a created arena grid with walls drawn
// into it or left outside it, taken apart again after each test.

#include <vector>

#include <gtest/gtest.h>

#include "eGameObject.h"
#include "eGrid.h"
#include "eWall.h"
#include "nNetwork.h"

namespace
{
class ArenaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sn_SetNetStateRaw(nSTANDALONE);
        grid = new eGrid;
        grid->AddRef();
        grid->Create();
        eWallRim::UpdateBounds();
    }
    void TearDown() override
    {
        eGameObject::DeleteAll(grid);
        outside.clear();
        grid->Clear();
        walls.clear();
        eWallRim::UpdateBounds();
        grid->Release();
    }

    // draws the wall into the grid from a to b
    eWall *Draw(eWall *w, eCoord a, eCoord b)
    {
        walls.push_back(w);
        tJUST_CONTROLLED_PTR<ePoint> start(grid->Insert(a));
        grid->DrawLine(start, b, w);
        return w;
    }
    eWall *Wall(eCoord a, eCoord b) { return Draw(new eWall(grid), a, b); }
    // a line without a wall
    void Line(eCoord a, eCoord b)
    {
        tJUST_CONTROLLED_PTR<ePoint> start(grid->Insert(a));
        grid->DrawLine(start, b, nullptr);
    }
    // a wall on a free-standing edge, on the grid's list of walls outside it
    eWall *OutsideWall(eCoord a, eCoord b)
    {
        eWall *w = new eWall(grid);
        walls.push_back(w);
        outside.push_back(new eTempEdge(a, b, w));
        w->Remove();
        return w;
    }

    eGrid *grid = nullptr;
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls;
    std::vector<tJUST_CONTROLLED_PTR<eTempEdge>> outside;
};
} // namespace

#endif
