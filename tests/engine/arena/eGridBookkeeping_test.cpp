// What the grid keeps to stay fast on large arenas: the faces that area
// correction looks at, and the recent faces a search without hint starts
// from. Neither may change what the grid does.

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "eGrid.h"
#include "engine/arena/grid_support.h"
#include "tools/test_support.h"

namespace
{
// every edge with its exact end points, in list order
std::string ExactLayout(eGrid *g)
{
    std::ostringstream s;
    // Hex floats write each coordinate without loss, so two layouts agree as text only if the
    // numbers agree to the last bit. With the default six digits 0x1.33fffep+6 (about 76.999992)
    // and 0x1.34p+6 (77) would both print as 77, and a difference of one rounding, which is what
    // these scenes turn on, would vanish.
    s << std::hexfloat;
    // The position in the list is part of the result. Two grids with the same edges in another
    // order give different strings, so the text pins down how the edges were stored as well as
    // where they lie. A grid without edges gives an empty string.
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        // The edge is written in the direction of the half edge the list returns, start before
        // end. The same edge listed from its other end reads differently, so direction counts in a
        // comparison as well. The closing semicolon keeps neighbouring edges from running
        // together.
        s << e->Point()->x << ',' << e->Point()->y << '>' << e->EndPoint()->x << ',' << e->EndPoint()->y << ';';
    }
    return s.str();
}

// brings the simplification budget and its rotating counter, which outlive
// grids, to the same state from any history
void ResetSimplification()
{
    // A throwaway grid is enough because the state to be reset does not belong to one grid. The
    // grid that is about to be drawn on is not touched, and no Create is called here, so this pass
    // runs on a grid without any drawing in it.
    GridHolder empty;
    // The shift gives 1073741824, which still fits a 32-bit signed int; one place more would
    // overflow it. It is far beyond the 1 or 10 that the tests hand over per pass, so what earlier
    // passes left of the budget does not matter next to it.
    empty->SimplifyAll(1 << 30);
}

// One line of a scene: its wall may go (and does, when simplified) or not.
struct SceneLine
{
    // The line runs from a to b, and the order matters because a wall is laid in that direction.
    // The two may coincide: the second line of the scene through points starts and ends at (20,
    // 100), so code that takes these lines must cope with length zero.
    eCoord a, b;
    bool deletable;
};

// Lines of a kind that leaves faces to correct (short ones almost along
// earlier edges, lines through earlier points), reduced to the few whose
// last line left a face folded under a correction request while the grid
// kept its points in floats. Exact coordinates: the fold came from how
// these very numbers round.
const SceneLine kFoldingScene[] = {
    {eCoord(-0x1.84p+6f, -0x1.04ccccp+5f), eCoord(0x1.9f414cp+4f, -0x1.dfe3e4p+4f), true},
    {eCoord(0x1.4p+4f, 0x1.9p+6f), eCoord(-0x1.fab58cp+3f, -0x1.875adep+4f), false},
    {eCoord(-0x1.ae6c38p+2f, -0x1.2885fcp+3f), eCoord(0x1.45e99p+3f, -0x1.8c69b8p+2f), false},
    {eCoord(0x1.2a1cep+1f, 0x1.4c756p+4f), eCoord(0x1.59876cp+1f, 0x1.4d3e7ap+4f), false},
    {eCoord(-0x1.b2482p+1f, 0x1.6afe24p+4f), eCoord(-0x1.039b1cp+4f, -0x1.c5b53ap+4f), true},
    {eCoord(-0x1.ae79dp+2f, -0x1.288096p+3f), eCoord(0x1.2a3866p+4f, -0x1.2a18c4p+2f), false},
    {eCoord(-0x1.a72064p+4f, 0x1.6b044cp+4f), eCoord(0x1.4769fp+3f, -0x1.819648p+4f), true},
    {eCoord(0x1.45e814p+3f, -0x1.8c5dbp+2f), eCoord(0x1.45e0e2p+3f, -0x1.8c62p+2f), false},
    {eCoord(0x1.ec0718p+3f, 0x1.a15bfp+2f), eCoord(-0x1.aa6bp-2f, -0x1.498d38p+2f), false},
    {eCoord(0x1.fdbb4p+3f, 0x1.13af4p+1f), eCoord(-0x1.b477d6p+4f, 0x1.3a7c58p+3f), false},
    {eCoord(-0x1.661a5cp+3f, -0x1.0a9374p+3f), eCoord(0x1.08a56p+3f, 0x1.b1ea88p+3f), false},
    {eCoord(0x1.20b2d4p+4f, 0x1.9e97acp+3f), eCoord(-0x1.a7f7a4p+3f, -0x1.881b18p+4f), false},
    {eCoord(-0x1.07e5a8p+1f, -0x1.0d5f26p+3f), eCoord(0x1.eb00bap+0f, -0x1.ec8e14p+2f), false},
    {eCoord(0x1.15ed08p+4f, -0x1.10a0fcp+4f), eCoord(-0x1.770992p+4f, 0x1.3238cp+2f), false},
    {eCoord(0x1.72ea68p+3f, 0x1.5be2p-2f), eCoord(-0x1.d3cbbcp+4f, -0x1.cb561p+4f), false},
    {eCoord(0x1.a40658p-2f, -0x1.fe0022p+2f), eCoord(-0x1.dc1778p-3f, -0x1.02c838p+3f), true},
};

// Walls on a few shared lines, cut at the line after which a face once lay
// folded under a correction request: where such walls cross among points
// a rounding apart the faces can be too thin to hold a crossing.
const SceneLine kFoldingOnSharedLines[] = {
    {eCoord(-0x1.9451cp+1f, -0x1.248878p+3f), eCoord(-0x1.b64e9p+0f, -0x1.248878p+3f), false},
    {eCoord(0x1.04e308p+4f, 0x1.1a9eap+2f), eCoord(0x1.a3a1f8p+4f, 0x1.851326p+3f), false},
    {eCoord(-0x1.a151f8p+5f, 0x1.242c14p+5f), eCoord(-0x1.a151f8p+5f, 0x1.3a7eb2p+4f), false},
    {eCoord(-0x1.264adp+1f, -0x1.248878p+3f), eCoord(-0x1.48e5ecp+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.7b70c4p+4f, 0x1.259aap+5f), eCoord(0x1.8d4e18p+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.48e5ecp+1f, -0x1.248878p+3f), eCoord(-0x1.264adp+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.2c5658p+4f, -0x1.d17dc6p+4f), eCoord(0x1.5dee68p+3f, -0x1.d17dc6p+4f), false},
    {eCoord(0x1.0461dcp+4f, 0x1.190b6ep+2f), eCoord(0x1.7da788p+4f, 0x1.49ccb4p+3f), false},
    {eCoord(-0x1.7eb108p+3f, -0x1.6a9b4p+1f), eCoord(-0x1.7eb108p+3f, -0x1.9c380cp+4f), false},
    {eCoord(0x1.f3eb58p+3f, 0x1.f10532p+1f), eCoord(0x1.0461dcp+4f, 0x1.190b6ep+2f), false},
    {eCoord(0x1.ed7ecp+0f, 0x1.228a4p+3f), eCoord(0x1.6b457ap+3f, 0x1.228a4p+3f), false},
    {eCoord(0x1.821114p+4f, 0x1.259aap+5f), eCoord(0x1.8f7b3ap+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.7b70c4p+4f, 0x1.259aap+5f), eCoord(0x1.8d4e18p+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.264adp+1f, -0x1.248878p+3f), eCoord(-0x1.3d5c54p+2f, -0x1.248878p+3f), false},
    {eCoord(0x1.8f7b3ap+4f, 0x1.259aap+5f), eCoord(0x1.226a6ep+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.6b1918p+3f, 0x1.259aap+5f), eCoord(0x1.8d4e18p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.226a6ep+4f, 0x1.259aap+5f), eCoord(0x1.3552a4p+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.264adp+1f, -0x1.248878p+3f), eCoord(0x1.19ecb8p+5f, -0x1.248878p+3f), false},
    {eCoord(0x1.a3a1f8p+4f, 0x1.851326p+3f), eCoord(0x1.04e308p+4f, 0x1.1a9eap+2f), false},
    {eCoord(0x1.7da788p+4f, 0x1.49ccb4p+3f), eCoord(0x1.0c9efp+4f, 0x1.32c2f6p+2f), false},
    {eCoord(0x1.1deacp+4f, 0x1.259aap+5f), eCoord(0x1.3b82d4p+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.264adp+1f, -0x1.248878p+3f), eCoord(0x1.19ecb8p+5f, -0x1.248878p+3f), false},
    {eCoord(0x1.1cac5cp+4f, 0x1.64dea8p+2f), eCoord(0x1.63b44cp+4f, 0x1.214c3p+3f), false},
    {eCoord(-0x1.264adp+1f, -0x1.248878p+3f), eCoord(-0x1.253cc6p+4f, -0x1.248878p+3f), false},
    {eCoord(0x1.8d4e18p+4f, 0x1.259aap+5f), eCoord(0x1.7b70c4p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.220896p+4f, 0x1.759a1ap+2f), eCoord(0x1.8d85e8p+4f, 0x1.62911ep+3f), false},
    {eCoord(0x1.5dee68p+3f, -0x1.d17dc6p+4f), eCoord(0x1.0d7bfep+2f, -0x1.d17dc6p+4f), false},
    {eCoord(-0x1.8c88b6p+2f, -0x1.248878p+3f), eCoord(-0x1.40a6ep+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.18d50cp+3f, 0x1.259aap+5f), eCoord(0x1.d534c4p+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.7eb108p+3f, -0x1.9c380cp+4f), eCoord(-0x1.73bce2p+4f, -0x1.9c380cp+4f), false},
    {eCoord(0x1.18d50cp+3f, 0x1.259aap+5f), eCoord(0x1.d534c4p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.3c59f2p+4f, 0x1.c7c0fap+2f), eCoord(0x1.9b200ap+4f, 0x1.77cbeap+3f), false},
    {eCoord(0x1.3552a4p+4f, 0x1.259aap+5f), eCoord(0x1.a3aca4p+5f, 0x1.259aap+5f), false},
    {eCoord(0x1.3c59f2p+4f, 0x1.c7c0fap+2f), eCoord(0x1.9b200ap+4f, 0x1.77cbeap+3f), false},
    {eCoord(0x1.e43d2p+4f, 0x1.e9e8e4p+3f), eCoord(0x1.c9b8cp+3f, 0x1.6d4c94p+1f), false},
    {eCoord(0x1.1deacp+4f, 0x1.259aap+5f), eCoord(0x1.aef772p+5f, 0x1.259aap+5f), false},
    {eCoord(0x1.8ec07p+1f, -0x1.782832p+2f), eCoord(0x1.63b44cp+4f, 0x1.214c3p+3f), false},
    {eCoord(0x1.8aa38cp+4f, 0x1.259aap+5f), eCoord(0x1.7e8e26p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.8f7b3ap+4f, 0x1.259aap+5f), eCoord(0x1.226a6ep+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.74aaccp+4f, 0x1.259aap+5f), eCoord(0x1.958a6ep+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.40a6ep+1f, -0x1.248878p+3f), eCoord(-0x1.8c88b6p+2f, -0x1.248878p+3f), false},
    {eCoord(0x1.f3eb58p+3f, 0x1.f10532p+1f), eCoord(0x1.2199fcp+4f, 0x1.7440dap+2f), false},
    {eCoord(0x1.1cac5cp+4f, 0x1.64dea8p+2f), eCoord(0x1.63b44cp+4f, 0x1.214c3p+3f), false},
    {eCoord(0x1.0d7bfep+2f, -0x1.d17dc6p+4f), eCoord(-0x1.b584cp-1f, -0x1.d17dc6p+4f), false},
    {eCoord(0x1.fb43b6p+3f, 0x1.03f968p+2f), eCoord(0x1.7eac48p+4f, 0x1.4b63aep+3f), false},
    {eCoord(-0x1.22b56p+0f, -0x1.248878p+3f), eCoord(-0x1.4dd616p+2f, -0x1.248878p+3f), false},
    {eCoord(0x1.8f917ep+4f, 0x1.259aap+5f), eCoord(0x1.7e4becp+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.9b200ap+4f, 0x1.77cbeap+3f), eCoord(0x1.d20a5ap+4f, 0x1.cd81a4p+3f), false},
    {eCoord(-0x1.527f34p+3f, -0x1.248878p+3f), eCoord(-0x1.9451cp+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.e73ff8p+3f, 0x1.c978e2p+1f), eCoord(0x1.306d1p+4f, 0x1.a28752p+2f), false},
    {eCoord(0x1.18d50cp+3f, 0x1.259aap+5f), eCoord(0x1.3540bap+3f, 0x1.259aap+5f), false},
    {eCoord(0x1.a0d35cp+4f, 0x1.80b194p+3f), eCoord(0x1.e001b6p+3f, 0x1.b2dcc4p+1f), false},
    {eCoord(0x1.e73ff8p+3f, 0x1.c978e2p+1f), eCoord(0x1.306d1p+4f, 0x1.a28752p+2f), false},
    {eCoord(0x1.a0d35cp+4f, 0x1.80b194p+3f), eCoord(0x1.e001b6p+3f, 0x1.b2dcc4p+1f), false},
    {eCoord(0x1.99cb04p+4f, 0x1.259aap+5f), eCoord(0x1.71791cp+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.711538p+3f, -0x1.248878p+3f), eCoord(0x1.88b3f4p+5f, -0x1.248878p+3f), false},
    {eCoord(0x1.99cb04p+4f, 0x1.259aap+5f), eCoord(0x1.71791cp+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.9b200ap+4f, 0x1.77cbeap+3f), eCoord(0x1.69defcp+4f, 0x1.2aec24p+3f), false},
    {eCoord(0x1.781074p+4f, 0x1.259aap+5f), eCoord(0x1.9c0e4p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.6b457ap+3f, 0x1.228a4p+3f), eCoord(0x1.6b457ap+3f, 0x1.0bfedp+1f), false},
    {eCoord(0x1.68cf36p+4f, 0x1.259aap+5f), eCoord(0x1.a0bd8p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.74aaccp+4f, 0x1.259aap+5f), eCoord(0x1.55205p+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.264adp+1f, -0x1.248878p+3f), eCoord(0x1.19ecb8p+5f, -0x1.248878p+3f), false},
    {eCoord(0x1.921a9ep+4f, 0x1.259aap+5f), eCoord(0x1.809dd6p+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.9a58bp+0f, -0x1.248878p+3f), eCoord(-0x1.ef8948p+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.306d1p+4f, 0x1.a28752p+2f), eCoord(0x1.e73ff8p+3f, 0x1.c978e2p+1f), false},
    {eCoord(-0x1.17b2a8p+1f, -0x1.248878p+3f), eCoord(-0x1.38ee78p+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.f3eb58p+3f, 0x1.f10532p+1f), eCoord(0x1.0461dcp+4f, 0x1.190b6ep+2f), false},
    {eCoord(0x1.b1d3c4p+4f, 0x1.9b3aa6p+3f), eCoord(0x1.c8feacp+3f, 0x1.6b07b4p+1f), false},
    {eCoord(0x1.63b44cp+4f, 0x1.214c3p+3f), eCoord(0x1.5bf94cp+4f, 0x1.153b6ep+3f), false},
    {eCoord(0x1.88b3f4p+5f, -0x1.248878p+3f), eCoord(-0x1.711538p+3f, -0x1.248878p+3f), false},
    {eCoord(-0x1.21feep+1f, -0x1.248878p+3f), eCoord(-0x1.574b2p+1f, -0x1.248878p+3f), false},
    {eCoord(-0x1.14c9dp+2f, -0x1.248878p+3f), eCoord(-0x1.9451cp+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.aaa1cp+1f, -0x1.248878p+3f), eCoord(0x1.c9269cp+4f, -0x1.248878p+3f), false},
    {eCoord(0x1.87317cp+4f, 0x1.58b004p+3f), eCoord(0x1.34335cp+4f, 0x1.ae4fap+2f), false},
    {eCoord(0x1.1cb16p+4f, 0x1.13cdcp+2f), eCoord(0x1.fb6084p+3f, 0x1.13cdcp+2f), false},
    {eCoord(0x1.99cb04p+4f, 0x1.259aap+5f), eCoord(0x1.71791cp+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.210a28p+1f, -0x1.248878p+3f), eCoord(-0x1.37f5cp+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.7fb93p+1f, -0x1.248878p+3f), eCoord(-0x1.264adp+1f, -0x1.248878p+3f), false},
    {eCoord(-0x1.711538p+3f, -0x1.248878p+3f), eCoord(0x1.4c36d8p+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.6b457ap+3f, 0x1.0bfedp+1f), eCoord(0x1.6b457ap+3f, -0x1.797726p+4f), false},
    {eCoord(0x1.3a537cp+4f, 0x1.c16e96p+2f), eCoord(0x1.8cb3eap+4f, 0x1.61496p+3f), false},
    {eCoord(0x1.86588p+4f, 0x1.575d5cp+3f), eCoord(0x1.66689cp+4f, 0x1.2584b8p+3f), false},
    {eCoord(-0x1.132258p+4f, -0x1.79397cp+4f), eCoord(-0x1.0c8ad6p+5f, -0x1.79397cp+4f), false},
    {eCoord(-0x1.b584cp-1f, -0x1.d17dc6p+4f), eCoord(-0x1.212b24p+2f, -0x1.d17dc6p+4f), false},
    {eCoord(0x1.6b1918p+3f, 0x1.259aap+5f), eCoord(0x1.8d4e18p+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.0585ap-1f, -0x1.248878p+3f), eCoord(-0x1.264adp+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.ba7bcp+1f, -0x1.6717e4p+2f), eCoord(0x1.3c59f2p+4f, 0x1.c7c0fap+2f), false},
    {eCoord(0x1.8475c2p+5f, -0x1.248878p+3f), eCoord(0x1.88b3f4p+5f, -0x1.248878p+3f), false},
    {eCoord(0x1.af025p+1f, 0x1.259aap+5f), eCoord(0x1.55e0b4p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.6494dap+4f, 0x1.22aaa8p+3f), eCoord(-0x1.818dbp+1f, -0x1.5517dp+3f), false},
    {eCoord(0x1.3c59f2p+4f, 0x1.c7c0fap+2f), eCoord(0x1.ba7bcp+1f, -0x1.6717e4p+2f), false},
    {eCoord(0x1.b8de76p+3f, 0x1.38b162p+1f), eCoord(0x1.9b200ap+4f, 0x1.77cbeap+3f), false},
    {eCoord(-0x1.8736cp-2f, -0x1.248878p+3f), eCoord(-0x1.264adp+1f, -0x1.248878p+3f), false},
    {eCoord(-0x1.48e5ecp+1f, -0x1.248878p+3f), eCoord(-0x1.2b2eb4p+2f, -0x1.248878p+3f), false},
    {eCoord(0x1.04e308p+4f, 0x1.1a9eap+2f), eCoord(0x1.fbe124p+3f, 0x1.04ef1cp+2f), false},
    {eCoord(-0x1.2f1748p+1f, -0x1.248878p+3f), eCoord(-0x1.485dc8p+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.97069ap+4f, 0x1.7165fcp+3f), eCoord(0x1.12f2fep+4f, 0x1.468404p+2f), false},
    {eCoord(0x1.267de2p+4f, 0x1.8384b4p+2f), eCoord(0x1.0461dcp+4f, 0x1.190b6ep+2f), false},
    {eCoord(0x1.1967dp+0f, -0x1.dcd87p+2f), eCoord(0x1.0952ccp+4f, 0x1.2877f4p+2f), false},
    {eCoord(0x1.6b1918p+3f, 0x1.259aap+5f), eCoord(0x1.8d4e18p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.0461dcp+4f, 0x1.190b6ep+2f), eCoord(0x1.267de2p+4f, 0x1.8384b4p+2f), false},
    {eCoord(0x1.c9b8cp+3f, 0x1.6d4c94p+1f), eCoord(0x1.18d98ap+4f, 0x1.58ef3cp+2f), false},
    {eCoord(-0x1.a0defep+3f, -0x1.248878p+3f), eCoord(-0x1.711538p+3f, -0x1.248878p+3f), false},
    {eCoord(-0x1.9b9f94p+3f, -0x1.248878p+3f), eCoord(-0x1.862978p+3f, -0x1.248878p+3f), false},
    {eCoord(0x1.832e68p+4f, 0x1.259aap+5f), eCoord(0x1.8bec2p+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.212b24p+2f, -0x1.d17dc6p+4f), eCoord(-0x1.212b24p+2f, -0x1.838538p+4f), false},
    {eCoord(0x1.8ad232p+5f, -0x1.248878p+3f), eCoord(0x1.836572p+5f, -0x1.248878p+3f), false},
    {eCoord(0x1.b3a64ep+4f, 0x1.259aap+5f), eCoord(0x1.226a6ep+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.544948p+2f, -0x1.8ea664p+3f), eCoord(0x1.dcae6p+4f, 0x1.de1d32p+3f), false},
    {eCoord(0x1.199eacp+4f, 0x1.5b5696p+2f), eCoord(0x1.6b586cp+4f, 0x1.2d393ap+3f), false},
    {eCoord(0x1.8ed70ap+5f, 0x1.259aap+5f), eCoord(0x1.a3aca4p+5f, 0x1.259aap+5f), false},
    {eCoord(0x1.3552a4p+4f, 0x1.259aap+5f), eCoord(0x1.226a6ep+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.3bce46p+2f, -0x1.248878p+3f), eCoord(-0x1.77221p+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.2bf21p+4f, 0x1.948ae6p+2f), eCoord(0x1.bf880cp+4f, 0x1.b09e4p+3f), false},
    {eCoord(0x1.69defcp+4f, 0x1.2aec24p+3f), eCoord(0x1.9b200ap+4f, 0x1.77cbeap+3f), false},
    {eCoord(0x1.6acdc4p+3f, 0x1.259aap+5f), eCoord(0x1.02d68p+6f, 0x1.259aap+5f), false},
    {eCoord(-0x1.40a6ep+1f, -0x1.248878p+3f), eCoord(-0x1.8c88b6p+2f, -0x1.248878p+3f), false},
    {eCoord(0x1.a5eeeep+5f, 0x1.259aap+5f), eCoord(0x1.874c88p+5f, 0x1.259aap+5f), false},
    {eCoord(0x1.0461dcp+4f, 0x1.190b6ep+2f), eCoord(0x1.0e17p+4f, 0x1.3758ep+2f), false},
    {eCoord(0x1.625048p+4f, 0x1.1f2088p+3f), eCoord(0x1.27d16cp+4f, 0x1.87a892p+2f), false},
    {eCoord(-0x1.76851p+1f, -0x1.248878p+3f), eCoord(-0x1.86a254p+2f, -0x1.248878p+3f), false},
    {eCoord(0x1.e73ff8p+3f, 0x1.c978e2p+1f), eCoord(0x1.306d1p+4f, 0x1.a28752p+2f), false},
    {eCoord(-0x1.818dbp+1f, -0x1.5517dp+3f), eCoord(0x1.6494dap+4f, 0x1.22aaa8p+3f), false},
    {eCoord(-0x1.26097p+1f, -0x1.248878p+3f), eCoord(-0x1.358ep+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.57b93cp+2f, 0x1.259aap+5f), eCoord(0x1.c68dcap+5f, 0x1.259aap+5f), false},
    {eCoord(0x1.9e9358p+4f, 0x1.7d2e8cp+3f), eCoord(0x1.c5a3a4p+4f, 0x1.ba26a8p+3f), false},
    {eCoord(0x1.6b1918p+3f, 0x1.259aap+5f), eCoord(0x1.58de36p+3f, 0x1.259aap+5f), false},
    {eCoord(-0x1.2439cp+1f, -0x1.248878p+3f), eCoord(-0x1.54d6cp+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.6cf28p+2f, -0x1.248878p+3f), eCoord(0x1.4b1c9p+4f, -0x1.248878p+3f), false},
    {eCoord(0x1.3d8b6cp+3f, -0x1.211238p-1f), eCoord(0x1.a3a1f8p+4f, 0x1.851326p+3f), false},
    {eCoord(0x1.b6a9dep+4f, 0x1.a2c70ap+3f), eCoord(0x1.cb4ca2p+3f, 0x1.72394cp+1f), false},
    {eCoord(0x1.2ca864p+3f, -0x1.f3ec3p-1f), eCoord(0x1.db35a8p+4f, 0x1.dbd138p+3f), false},
    {eCoord(0x1.4fd606p+4f, 0x1.0249b4p+3f), eCoord(0x1.053364p+4f, 0x1.1b9978p+2f), false},
    {eCoord(-0x1.17cf9p+2f, 0x1.259aap+5f), eCoord(0x1.bcba38p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.85f0ep+4f, 0x1.259aap+5f), eCoord(0x1.781074p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.8d4e18p+4f, 0x1.259aap+5f), eCoord(0x1.7b3d9cp+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.832e68p+4f, 0x1.259aap+5f), eCoord(0x1.8bec2p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.5aa1b8p+4f, 0x1.13232ep+3f), eCoord(0x1.6c3628p+4f, 0x1.2e934ep+3f), false},
    {eCoord(-0x1.b6096p+2f, -0x1.b4ca94p+3f), eCoord(0x1.7da788p+4f, 0x1.49ccb4p+3f), false},
    {eCoord(0x1.2040f8p+1f, -0x1.a345b8p+2f), eCoord(0x1.0461dcp+4f, 0x1.190b6ep+2f), false},
    {eCoord(-0x1.5bed4p-1f, -0x1.248878p+3f), eCoord(-0x1.d99ccp+0f, -0x1.248878p+3f), false},
    {eCoord(-0x1.1bfb1p+1f, -0x1.248878p+3f), eCoord(-0x1.355b58p+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.700224p+4f, 0x1.259aap+5f), eCoord(0x1.8f7b3ap+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.08941cp+4f, 0x1.2624b8p+2f), eCoord(0x1.ea1c38p+3f, 0x1.d266ap+1f), false},
    {eCoord(0x1.825d3ep+5f, -0x1.248878p+3f), eCoord(0x1.87cde4p+5f, -0x1.248878p+3f), false},
    {eCoord(-0x1.48e5ecp+1f, -0x1.248878p+3f), eCoord(-0x1.2b2eb4p+2f, -0x1.248878p+3f), false},
    {eCoord(-0x1.20c54p+1f, -0x1.248878p+3f), eCoord(-0x1.37ceb8p+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.e001b6p+3f, 0x1.b2dcc4p+1f), eCoord(0x1.a0d35cp+4f, 0x1.80b194p+3f), false},
    {eCoord(0x1.b60d6cp+4f, 0x1.259aap+5f), eCoord(0x1.e237f8p+2f, 0x1.259aap+5f), false},
    {eCoord(0x1.55e0b4p+4f, 0x1.259aap+5f), eCoord(0x1.af025p+1f, 0x1.259aap+5f), false},
    {eCoord(0x1.4ce638p+3f, -0x1.8567bp-3f), eCoord(0x1.04317p+1f, -0x1.ae38acp+2f), false},
    {eCoord(-0x1.7b6ff4p+3f, -0x1.248878p+3f), eCoord(-0x1.a56b98p+3f, -0x1.248878p+3f), false},
    {eCoord(-0x1.0c8ad6p+5f, -0x1.79397cp+4f), eCoord(-0x1.0c8ad6p+5f, -0x1.9776e8p+2f), false},
    {eCoord(-0x1.73bce2p+4f, -0x1.9c380cp+4f), eCoord(-0x1.73bce2p+4f, -0x1.ff286ep+4f), false},
    {eCoord(-0x1.73bce2p+4f, -0x1.ff286ep+4f), eCoord(-0x1.5d90dep+5f, -0x1.ff286ep+4f), false},
    {eCoord(0x1.808e8p+4f, 0x1.259aap+5f), eCoord(0x1.7b206cp+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.087c56p+2f, -0x1.248878p+3f), eCoord(-0x1.d71bdp+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.aabb7ap+4f, 0x1.259aap+5f), eCoord(0x1.8361fp+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.8ed70ap+5f, 0x1.259aap+5f), eCoord(0x1.a3aca4p+5f, 0x1.259aap+5f), false},
    {eCoord(0x1.1ab568p+4f, 0x1.5ebcaap+2f), eCoord(0x1.a76028p+4f, 0x1.8aeaa8p+3f), false},
    {eCoord(-0x1.a86478p+1f, -0x1.248878p+3f), eCoord(-0x1.2222b8p+2f, -0x1.248878p+3f), false},
    {eCoord(0x1.4360ep+4f, 0x1.ddb064p+2f), eCoord(0x1.39043p+4f, 0x1.bd57eep+2f), false},
    {eCoord(0x1.a9f244p+3f, -0x1.248878p+3f), eCoord(0x1.543f92p+4f, -0x1.248878p+3f), false},
    {eCoord(-0x1.087c56p+2f, -0x1.248878p+3f), eCoord(0x1.7d71a4p+3f, -0x1.248878p+3f), false},
    {eCoord(-0x1.37ceb8p+1f, -0x1.248878p+3f), eCoord(-0x1.6ae6d8p+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.3ab7p-4f, -0x1.248878p+3f), eCoord(-0x1.d99ccp+0f, -0x1.248878p+3f), false},
    {eCoord(-0x1.7ef08cp+2f, -0x1.248878p+3f), eCoord(-0x1.bb264p-1f, -0x1.248878p+3f), false},
    {eCoord(0x1.0461dcp+4f, 0x1.190b6ep+2f), eCoord(0x1.9ca28ep+3f, 0x1.c11e82p+0f), false},
    {eCoord(0x1.7a1bbp+4f, 0x1.4443c6p+3f), eCoord(0x1.f00f38p+3f, 0x1.e4f8bap+1f), false},
    {eCoord(-0x1.50b5b8p+1f, -0x1.248878p+3f), eCoord(-0x1.2dad68p+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.2cdaf4p+4f, 0x1.9761e2p+2f), eCoord(0x1.3c59f2p+4f, 0x1.c7c0fap+2f), false},
    {eCoord(-0x1.5d90dep+5f, -0x1.ff286ep+4f), eCoord(-0x1.5d90dep+5f, -0x1.bfbb8ep+5f), false},
    {eCoord(-0x1.76851p+1f, -0x1.248878p+3f), eCoord(-0x1.c2f55cp+1f, -0x1.248878p+3f), false},
    {eCoord(-0x1.20c54p+1f, -0x1.248878p+3f), eCoord(-0x1.3945e8p+3f, -0x1.248878p+3f), false},
    {eCoord(-0x1.0c8ad6p+5f, -0x1.9776e8p+2f), eCoord(-0x1.bbf0a4p+5f, -0x1.9776e8p+2f), false},
    {eCoord(0x1.8d4e18p+4f, 0x1.259aap+5f), eCoord(0x1.7b70c4p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.a3a1f8p+4f, 0x1.851326p+3f), eCoord(0x1.04e308p+4f, 0x1.1a9eap+2f), false},
    {eCoord(0x1.1ccee8p+4f, 0x1.654a7ep+2f), eCoord(0x1.0b1a2p+4f, 0x1.2e0544p+2f), false},
    {eCoord(-0x1.2439cp+1f, -0x1.248878p+3f), eCoord(0x1.11bc6p+2f, -0x1.248878p+3f), false},
    {eCoord(0x1.36adc2p+4f, 0x1.b60beep+2f), eCoord(0x1.4dc67cp+4f, 0x1.fe24aap+2f), false},
    {eCoord(-0x1.0c4308p+4f, -0x1.248878p+3f), eCoord(-0x1.711538p+3f, -0x1.248878p+3f), false},
    {eCoord(-0x1.212b24p+2f, -0x1.838538p+4f), eCoord(0x1.cc1bb2p+3f, -0x1.838538p+4f), false},
    {eCoord(-0x1.df32d8p+1f, -0x1.248878p+3f), eCoord(-0x1.16dc5cp+2f, -0x1.248878p+3f), false},
    {eCoord(0x1.e73ff8p+3f, 0x1.c978e2p+1f), eCoord(0x1.f53bcep+3f, 0x1.f51f74p+1f), false},
    {eCoord(0x1.18d50cp+3f, 0x1.259aap+5f), eCoord(0x1.d534c4p+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.432e52p+2f, -0x1.248878p+3f), eCoord(-0x1.16dc5cp+2f, -0x1.248878p+3f), false},
    {eCoord(0x1.70b4ep+4f, 0x1.35974ep+3f), eCoord(0x1.1c853p+4f, 0x1.646464p+2f), false},
    {eCoord(0x1.8ed70ap+5f, 0x1.259aap+5f), eCoord(0x1.a3aca4p+5f, 0x1.259aap+5f), false},
    {eCoord(-0x1.bbf0a4p+5f, -0x1.9776e8p+2f), eCoord(-0x1.bbf0a4p+5f, -0x1.b925bp+0f), false},
    {eCoord(0x1.5d8e18p+4f, 0x1.17b338p+3f), eCoord(0x1.22090cp+4f, 0x1.759b8ap+2f), false},
    {eCoord(0x1.8b5d72p+5f, -0x1.248878p+3f), eCoord(0x1.8076ep+5f, -0x1.248878p+3f), false},
    {eCoord(-0x1.8a074p+2f, -0x1.248878p+3f), eCoord(-0x1.fc3e8ep+2f, -0x1.248878p+3f), false},
    {eCoord(0x1.a4e2p+4f, 0x1.259aap+5f), eCoord(0x1.68cf36p+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.d68368p+3f, -0x1.248878p+3f), eCoord(-0x1.96eeeap+2f, -0x1.248878p+3f), false},
    {eCoord(0x1.82d96p+5f, 0x1.d6d80ep+4f), eCoord(0x1.dcae6p+4f, 0x1.de1d32p+3f), false},
    {eCoord(-0x1.bbf0a4p+5f, -0x1.b925bp+0f), eCoord(-0x1.44cdb8p+5f, -0x1.b925bp+0f), false},
    {eCoord(-0x1.0d6fp-4f, -0x1.248878p+3f), eCoord(-0x1.37f5cp+1f, -0x1.248878p+3f), false},
    {eCoord(-0x1.8c88b6p+2f, -0x1.248878p+3f), eCoord(-0x1.40a6ep+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.1c853p+4f, 0x1.646464p+2f), eCoord(0x1.70b4ep+4f, 0x1.35974ep+3f), false},
    {eCoord(0x1.92f63p+4f, 0x1.6b0e28p+3f), eCoord(0x1.077008p+2f, -0x1.462a14p+2f), false},
    {eCoord(0x1.7f4f2cp+4f, 0x1.259aap+5f), eCoord(0x1.2fc31ap+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.2b21dp+4f, 0x1.259aap+5f), eCoord(0x1.939b04p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.18d50cp+3f, 0x1.259aap+5f), eCoord(0x1.d534c4p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.e2e852p+3f, 0x1.bbead8p+1f), eCoord(0x1.6ddf64p+4f, 0x1.312bp+3f), false},
    {eCoord(0x1.6494dap+4f, 0x1.22aaa8p+3f), eCoord(-0x1.818dbp+1f, -0x1.5517dp+3f), false},
    {eCoord(-0x1.5d90dep+5f, -0x1.bfbb8ep+5f), eCoord(-0x1.5d90dep+5f, -0x1.5329a6p+6f), false},
    {eCoord(0x1.af025p+1f, 0x1.259aap+5f), eCoord(0x1.6ab18ep+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.7471c4p+1f, -0x1.248878p+3f), eCoord(-0x1.f79b18p+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.e43d2p+4f, 0x1.e9e8e4p+3f), eCoord(0x1.c9b8cp+3f, 0x1.6d4c94p+1f), false},
    {eCoord(-0x1.26e71cp+2f, -0x1.248878p+3f), eCoord(-0x1.eeb89p+0f, -0x1.248878p+3f), false},
    {eCoord(0x1.cc75bp+3f, 0x1.75d89p+1f), eCoord(0x1.ba3454p+4f, 0x1.a84dcep+3f), false},
    {eCoord(-0x1.a151f8p+5f, 0x1.3a7eb2p+4f), eCoord(-0x1.a151f8p+5f, 0x1.9e50fp+3f), false},
    {eCoord(0x1.7db582p+4f, 0x1.49e286p+3f), eCoord(0x1.a39fb8p+2f, -0x1.988fp+1f), false},
    {eCoord(-0x1.264adp+1f, -0x1.248878p+3f), eCoord(-0x1.48e5ecp+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.0461dcp+4f, 0x1.190b6ep+2f), eCoord(0x1.0e17p+4f, 0x1.3758ep+2f), false},
    {eCoord(0x1.b3a64ep+4f, 0x1.259aap+5f), eCoord(0x1.226a6ep+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.e1d654p+3f, 0x1.b89396p+1f), eCoord(0x1.af4008p+4f, 0x1.9734f8p+3f), false},
    {eCoord(-0x1.5d90dep+5f, -0x1.5329a6p+6f), eCoord(-0x1.51d3ccp+5f, -0x1.5329a6p+6f), false},
    {eCoord(0x1.8f7b3ap+4f, 0x1.259aap+5f), eCoord(0x1.226a6ep+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.6b1918p+3f, 0x1.259aap+5f), eCoord(0x1.317e78p+3f, 0x1.259aap+5f), false},
    {eCoord(0x1.18d50cp+3f, 0x1.259aap+5f), eCoord(0x1.3540bap+3f, 0x1.259aap+5f), false},
    {eCoord(-0x1.4ef14p+1f, -0x1.248878p+3f), eCoord(-0x1.b35d86p+2f, -0x1.248878p+3f), false},
    {eCoord(-0x1.37ceb8p+1f, -0x1.248878p+3f), eCoord(-0x1.6ae6d8p+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.80918cp+4f, 0x1.259aap+5f), eCoord(0x1.8844ecp+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.0c4308p+4f, -0x1.248878p+3f), eCoord(-0x1.711538p+3f, -0x1.248878p+3f), false},
    {eCoord(0x1.87cde4p+5f, -0x1.248878p+3f), eCoord(0x1.825d3ep+5f, -0x1.248878p+3f), false},
    {eCoord(0x1.4a4c46p+4f, 0x1.f349dcp+2f), eCoord(0x1.cba2c8p+3f, 0x1.734636p+1f), false},
    {eCoord(0x1.eb7ba6p+3f, 0x1.d6afa2p+1f), eCoord(0x1.f63a28p+3f, 0x1.f8396ep+1f), false},
    {eCoord(0x1.3552a4p+4f, 0x1.259aap+5f), eCoord(0x1.226a6ep+4f, 0x1.259aap+5f), false},
    {eCoord(-0x1.0a6f94p+4f, -0x1.248878p+3f), eCoord(-0x1.711538p+3f, -0x1.248878p+3f), false},
    {eCoord(0x1.ecba72p+3f, 0x1.da92c4p+1f), eCoord(0x1.273eb8p+4f, 0x1.85dea4p+2f), false},
    {eCoord(0x1.eb641ap+3f, 0x1.d66622p+1f), eCoord(0x1.2d49d8p+4f, 0x1.98bc06p+2f), false},
    {eCoord(0x1.4a06f2p+4f, 0x1.f27172p+2f), eCoord(0x1.a24cd2p+4f, 0x1.82feb2p+3f), false},
    {eCoord(0x1.3533ep+1f, -0x1.248878p+3f), eCoord(-0x1.485dc8p+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.cc1bb2p+3f, -0x1.838538p+4f), eCoord(0x1.cc1bb2p+3f, -0x1.576ap-3f), false},
    {eCoord(-0x1.4af788p+1f, -0x1.248878p+3f), eCoord(-0x1.286a48p+1f, -0x1.248878p+3f), false},
    {eCoord(0x1.200ea8p+3f, 0x1.259aap+5f), eCoord(0x1.7ecf54p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.1deacp+4f, 0x1.259aap+5f), eCoord(0x1.3b82d4p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.74e94p+2f, 0x1.259aap+5f), eCoord(0x1.77db48p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.a1a194p+4f, 0x1.259aap+5f), eCoord(0x1.802004p+4f, 0x1.259aap+5f), false},
    {eCoord(0x1.9d705cp+4f, 0x1.7b6864p+3f), eCoord(0x1.44a7b4p+4f, 0x1.e1ac94p+2f), false},
};

// Walls through the points of earlier walls (a seed of the grid's stress
// test): the last one crosses a run of points that lie along one line
// within roundings, and the faces between them fold
const SceneLine kFoldingThroughPoints[] = {
    {eCoord(0x1.34p+6f, -0x1.0d999ap+6f), eCoord(-0x1.217a18p+8f, 0x1.794e2p+2f), false},
    {eCoord(0x1.4p+4f, 0x1.9p+6f), eCoord(0x1.4p+4f, 0x1.9p+6f), false},
    {eCoord(0x1.4p+4f, 0x1.9p+6f), eCoord(0x1.1118fcp+7f, -0x1.e49224p+7f), false},
    {eCoord(0x1.34p+6f, -0x1.0d999ap+6f), eCoord(0x1.34p+6f, -0x1.0d999ap+6f), false},
    {eCoord(-0x1.84p+6f, -0x1.04ccccp+5f), eCoord(-0x1.84p+6f, -0x1.04ccccp+5f), false},
    {eCoord(0x1.3016c8p+4f, 0x1.5d01c8p+5f), eCoord(0x1.3016c8p+4f, 0x1.df5648p+5f), false},
    {eCoord(0x1.34p+6f, -0x1.0d999ap+6f), eCoord(-0x1.84p+6f, -0x1.04ccccp+5f), false},
    {eCoord(0x1.3016c8p+4f, 0x1.df5648p+5f), eCoord(-0x1.0239p-1f, 0x1.df5648p+5f), false},
    {eCoord(-0x1.84p+6f, -0x1.04ccccp+5f), eCoord(0x1.c746dcp+6f, 0x1.9ca828p+7f), false},
    {eCoord(-0x1.8c3cd4p+5f, -0x1.03dbp+5f), eCoord(-0x1.8c3cd4p+5f, -0x1.7fb96p+1f), false},
    {eCoord(0x1.34p+6f, -0x1.0d999ap+6f), eCoord(-0x1.634a6cp+8f, 0x1.30ee3p+4f), false},
    {eCoord(0x1.3016c8p+4f, 0x1.df5648p+5f), eCoord(0x1.0633c4p+7f, -0x1.745708p+7f), false},
    {eCoord(0x1.34p+6f, -0x1.0d999ap+6f), eCoord(-0x1.a309acp+7f, -0x1.43144p+3f), false},
    {eCoord(0x1.33fffep+6f, -0x1.0d999ap+6f), eCoord(0x1.34p+6f, -0x1.0d99ap+6f), false},
    {eCoord(0x1.966cep+2f, -0x1.18a16cp+4f), eCoord(-0x1.036868p+3f, -0x1.18a16cp+4f), false},
    {eCoord(-0x1.0239p-1f, 0x1.df5648p+5f), eCoord(-0x1.0239p-1f, 0x1.0b351cp+5f), false},
    {eCoord(-0x1.8c3cd4p+5f, -0x1.7fb96p+1f), eCoord(-0x1.8c3cd4p+5f, 0x1.4fc2p+2f), false},
    {eCoord(-0x1.0239p-1f, 0x1.df5648p+5f), eCoord(0x1.50ffe8p+7f, -0x1.b36a4ep+7f), false},
    {eCoord(-0x1.0239p-1f, 0x1.0b351cp+5f), eCoord(0x1.33fffep+6f, -0x1.0d999ap+6f), false},
    {eCoord(0x1.33fffep+6f, -0x1.0d999ap+6f), eCoord(0x1.33fea6p+6f, -0x1.0d9954p+6f), false},
    {eCoord(-0x1.8c3cd4p+5f, -0x1.7fb96p+1f), eCoord(0x1.34p+6f, -0x1.0d999ap+6f), false},
    {eCoord(0x1.fc67cp+4f, 0x1.5aee08p+4f), eCoord(0x1.fc67cp+4f, 0x1.990a58p+5f), false},
    {eCoord(0x1.3016c8p+4f, 0x1.5d01c8p+5f), eCoord(0x1.43d032p+4f, 0x1.c60af4p+6f), false},
    {eCoord(0x1.3016c8p+4f, 0x1.df5648p+5f), eCoord(0x1.33fefep+6f, -0x1.0d9966p+6f), false},
    {eCoord(-0x1.3f610cp+5f, -0x1.da33c6p+5f), eCoord(-0x1.e70c6cp+5f, -0x1.da33c6p+5f), false},
    {eCoord(0x1.d27a24p+5f, -0x1.709868p+4f), eCoord(0x1.0ce0acp+5f, -0x1.709868p+4f), false},
    {eCoord(-0x1.036868p+3f, -0x1.18a16cp+4f), eCoord(-0x1.036868p+3f, 0x1.6b6aap+3f), false},
    {eCoord(-0x1.84p+6f, -0x1.04ccccp+5f), eCoord(0x1.0f751p+8f, -0x1.a91f4ep+6f), false},
    {eCoord(-0x1.036868p+3f, 0x1.6b6aap+3f), eCoord(0x1.07c224p+4f, 0x1.6b6aap+3f), false},
    {eCoord(0x1.33fffep+6f, -0x1.0d9996p+6f), eCoord(0x1.33f072p+6f, -0x1.0d7af8p+6f), false},
    {eCoord(0x1.3016c8p+4f, 0x1.df5648p+5f), eCoord(0x1.4p+4f, 0x1.900002p+6f), false},
    {eCoord(0x1.34p+6f, -0x1.0d999ap+6f), eCoord(0x1.14455p+3f, 0x1.0d122ap+6f), false},
    {eCoord(0x1.07c224p+4f, 0x1.6b6aap+3f), eCoord(0x1.07c224p+4f, -0x1.e9ff38p+3f), false},
    {eCoord(0x1.33fe12p+6f, -0x1.0d93f4p+6f), eCoord(-0x1.01f21p+8f, -0x1.a99ep-2f), false},
    {eCoord(0x1.c6564ep+5f, -0x1.709868p+4f), eCoord(0x1.8fac7ap+6f, -0x1.d6da8ap+6f), false},
    {eCoord(0x1.33fd5cp+6f, -0x1.0d93dp+6f), eCoord(0x1.340162p+6f, -0x1.0d9ca2p+6f), false},
    {eCoord(0x1.33fd06p+6f, -0x1.0d93bep+6f), eCoord(0x1.33ff68p+6f, -0x1.0d9ac4p+6f), false},
    {eCoord(0x1.33fffap+6f, -0x1.0d9992p+6f), eCoord(0x1.33f9fep+6f, -0x1.0d8fb6p+6f), false},
    {eCoord(-0x1.036868p+3f, -0x1.18a16cp+4f), eCoord(0x1.33ffep+6f, -0x1.0d998ap+6f), false},
    {eCoord(0x1.33fe12p+6f, -0x1.0d93f4p+6f), eCoord(0x1.33ffap+6f, -0x1.0d9e9cp+6f), false},
    {eCoord(0x1.33fd06p+6f, -0x1.0d93bep+6f), eCoord(0x1.340158p+6f, -0x1.0d9c4p+6f), false},
    {eCoord(0x1.3016c8p+4f, 0x1.5d01c8p+5f), eCoord(0x1.ac0364p+5f, -0x1.e9489p+4f), false},
    {eCoord(0x1.33fc5ap+6f, -0x1.0d939cp+6f), eCoord(0x1.3402a2p+6f, -0x1.0d9dfp+6f), false},
    {eCoord(0x1.4p+4f, 0x1.9p+6f), eCoord(0x1.33fc5ep+6f, -0x1.0d93a2p+6f), false},
    {eCoord(0x1.33fb24p+6f, -0x1.0d9008p+6f), eCoord(0x1.33fd7ep+6f, -0x1.0d96eep+6f), false},
    {eCoord(-0x1.8c3cd4p+5f, 0x1.4fc2p+2f), eCoord(0x1.33fec2p+6f, -0x1.0d98e2p+6f), false},
    {eCoord(0x1.33fecep+6f, -0x1.0d99p+6f), eCoord(0x1.33fd06p+6f, -0x1.0d93bep+6f), false},
    {eCoord(0x1.fc67cp+4f, 0x1.990a58p+5f), eCoord(0x1.fc67cp+4f, 0x1.dbd2p+5f), false},
    {eCoord(0x1.07c224p+4f, -0x1.e9ff38p+3f), eCoord(-0x1.2327fp+1f, -0x1.e9ff38p+3f), false},
    {eCoord(0x1.33eef8p+6f, -0x1.0d90eep+6f), eCoord(0x1.33fc5ap+6f, -0x1.0d939cp+6f), false},
    {eCoord(0x1.0ce0acp+5f, -0x1.709868p+4f), eCoord(0x1.84b014p+4f, -0x1.709868p+4f), false},
    {eCoord(-0x1.838e56p+6f, -0x1.04fa42p+5f), eCoord(0x1.34p+6f, -0x1.0d999ap+6f), false},
    {eCoord(0x1.84b014p+4f, -0x1.709868p+4f), eCoord(-0x1.9f6cbp+1f, -0x1.709868p+4f), false},
    {eCoord(-0x1.84498ep+6f, -0x1.04af6p+5f), eCoord(0x1.09de2cp+7f, -0x1.3a51ecp+6f), false},
    {eCoord(0x1.340004p+6f, -0x1.0d99a2p+6f), eCoord(0x1.33fecap+6f, -0x1.0d98f2p+6f), false},
    {eCoord(-0x1.9f6cbp+1f, -0x1.709868p+4f), eCoord(-0x1.be0444p+2f, -0x1.709868p+4f), false},
    {eCoord(0x1.33f254p+6f, -0x1.0d919ap+6f), eCoord(0x1.3401cp+6f, -0x1.0d9a98p+6f), false},
    {eCoord(-0x1.2327fp+1f, -0x1.e9ff38p+3f), eCoord(-0x1.2327fp+1f, -0x1.6be8f8p+2f), false},
    {eCoord(0x1.340002p+6f, -0x1.0d99a2p+6f), eCoord(0x1.33feb6p+6f, -0x1.0d9948p+6f), false},
    {eCoord(0x1.340002p+6f, -0x1.0d99a2p+6f), eCoord(-0x1.338f74p+8f, 0x1.30633p+3f), false},
    {eCoord(-0x1.e70c6cp+5f, -0x1.da33c6p+5f), eCoord(-0x1.00423ep+6f, -0x1.da33c6p+5f), false},
    {eCoord(0x1.fc67cp+4f, 0x1.dbd2p+5f), eCoord(0x1.fc67cp+4f, 0x1.eaa6fp+5f), false},
    {eCoord(0x1.8ff61p+5f, -0x1.709868p+4f), eCoord(0x1.886e3cp+6f, -0x1.9843f2p+6f), false},
    {eCoord(0x1.33fe12p+6f, -0x1.0d93f4p+6f), eCoord(0x1.33f9cep+6f, -0x1.0d8e3ep+6f), false},
    {eCoord(-0x1.8c3cd4p+5f, 0x1.4fc2p+2f), eCoord(-0x1.3c7d8ep+6f, 0x1.4fc2p+2f), false},
    {eCoord(0x1.33fb24p+6f, -0x1.0d9008p+6f), eCoord(-0x1.1f308p+5f, 0x1.35f934p+7f), false},
    {eCoord(0x1.fc67cp+4f, 0x1.eaa6fp+5f), eCoord(0x1.ba0ec8p+5f, 0x1.eaa6fp+5f), false},
    {eCoord(0x1.33fff8p+6f, -0x1.0d998ep+6f), eCoord(0x1.33fe0cp+6f, -0x1.0d988p+6f), false},
    {eCoord(-0x1.2327fp+1f, -0x1.6be8f8p+2f), eCoord(-0x1.2327fp+1f, 0x1.3ffa64p+2f), false},
    {eCoord(0x1.33ffep+6f, -0x1.0d998ap+6f), eCoord(0x1.34002p+6f, -0x1.0d99b6p+6f), false},
    {eCoord(0x1.33fa66p+6f, -0x1.0d8e9p+6f), eCoord(0x1.33fdfcp+6f, -0x1.0d9932p+6f), false},
    {eCoord(-0x1.84498ep+6f, -0x1.04af6p+5f), eCoord(-0x1.8382e6p+6f, -0x1.04fed4p+5f), false},
    {eCoord(-0x1.2327fp+1f, 0x1.3ffa64p+2f), eCoord(-0x1.2327fp+1f, 0x1.80738cp+4f), false},
    {eCoord(-0x1.81e96p+6f, -0x1.05a2a4p+5f), eCoord(0x1.1982f4p+7f, 0x1.056394p+7f), false},
    {eCoord(-0x1.f42004p+3f, -0x1.440c1cp+4f), eCoord(0x1.7e99c6p+4f, 0x1.2b8054p+7f), false},
    {eCoord(0x1.34p+6f, -0x1.0d99ap+6f), eCoord(0x1.33f1f6p+6f, -0x1.0d7f7ep+6f), false},
    {eCoord(0x1.4p+4f, 0x1.9p+6f), eCoord(0x1.33fda6p+6f, -0x1.0d9834p+6f), false},
    {eCoord(-0x1.83d4cap+6f, -0x1.04de14p+5f), eCoord(0x1.466fc4p+8f, -0x1.d51968p+6f), false},
    {eCoord(0x1.33ec22p+6f, -0x1.0d8dfap+6f), eCoord(0x1.33f254p+6f, -0x1.0d919ap+6f), false},
    {eCoord(0x1.33fd06p+6f, -0x1.0d93bep+6f), eCoord(-0x1.35e4e4p+8f, 0x1.3f1b2p+3f), false},
    {eCoord(0x1.33fecep+6f, -0x1.0d98fcp+6f), eCoord(0x1.33f434p+6f, -0x1.0d8006p+6f), false},
    {eCoord(-0x1.0239p-1f, 0x1.0b351cp+5f), eCoord(0x1.c0bb58p+1f, 0x1.0b351cp+5f), false},
    {eCoord(0x1.34p+6f, -0x1.0d99a2p+6f), eCoord(-0x1.163054p+6f, 0x1.ba88d8p+7f), false},
    {eCoord(0x1.3016c8p+4f, 0x1.76b1eap+5f), eCoord(0x1.3a6b9p+7f, -0x1.c2cdd6p+7f), false},
    {eCoord(-0x1.65f604p+6f, -0x1.10d0c2p+5f), eCoord(0x1.33fe14p+6f, -0x1.0d93f4p+6f), false},
    {eCoord(-0x1.3c7d8ep+6f, 0x1.4fc2p+2f), eCoord(-0x1.3c7d8ep+6f, 0x1.a1226cp+3f), false},
    {eCoord(-0x1.3c7d8ep+6f, 0x1.a1226cp+3f), eCoord(-0x1.3c7d8ep+6f, 0x1.4ba4a8p+4f), false},
    {eCoord(-0x1.83d2bcp+6f, -0x1.04dee6p+5f), eCoord(0x1.d310dep+7f, -0x1.8ad2dcp+6f), false},
    {eCoord(0x1.c0bb58p+1f, 0x1.0b351cp+5f), eCoord(0x1.c0bb58p+1f, 0x1.48374p+5f), false},
    {eCoord(-0x1.00423ep+6f, -0x1.da33c6p+5f), eCoord(-0x1.00423ep+6f, -0x1.21fd86p+6f), false},
    {eCoord(0x1.ea0168p+5f, -0x1.010024p+6f), eCoord(0x1.5f3616p+6f, -0x1.16389p+6f), false},
};

// what a drawing did
struct Drawn
{
    // Taken once, after the simplification pass that follows the last line, so it describes the
    // finished grid and not the state in which the two counts below were made.
    std::string layout;
    // Goes up by at most one per line, so it lies between zero and the number of lines. A scene
    // without lines keeps the starting zero.
    int corrections = 0; // drawings that raised the request
    int folds = 0;       // drawings that left a folded or flat face
};

// draws the lines with a simplification pass after each, as a frame does
template <class Lines> Drawn DrawScene(const Lines &lines)
{
    // Has to come before the grid is filled. The budget and the counter carry over from whatever
    // was simplified before, so without this the second scene would start where the first one
    // stopped, its passes would pick other edges, and the result would depend on which scenes or
    // tests ran earlier.
    ResetSimplification();
    GridHolder g;
    g->Create();
    Drawn drawn;
    // The order of the lines is part of the scene. Each line is cut against the edges that earlier
    // lines and the passes between them have left, so moving or dropping a line changes the
    // crossings and the roundings of those after it, and the case the table was made for may no
    // longer occur.
    for (const SceneLine &l : lines)
    {
        // A fresh edge and wall for each round; this pointer lets go of the edge when the round
        // ends. The null stands where the later tests pass a ProbeLog, so the walls of a scene
        // have no log to report to and take their deletable flag from the table alone.
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(l.a, l.b, new ProbeWall(g.Get(), nullptr, true, l.deletable));
        edge->CopyIntoGrid(g.Get());
        // Read straight after the drawing and before the simplification pass below. That pass
        // changes the grid, so asking later could miss a request the drawing raised or blame the
        // drawing for something the pass did. The loop does nothing itself to lower a request
        // between lines.
        if (g->AreaCorrectionRequested())
            ++drawn.corrections;
        // Looks through the faces of the whole grid, not just those beside the new line, because a
        // drawing can also disturb faces elsewhere. A sound face has a positive orientation; zero
        // means it is flat and a negative value that it is folded over, and both count as bad.
        for (int f = 0; f < g->NumFaces(); ++f)
            if (g->Face(f)->Orientation() <= 0)
            {
                ++drawn.folds;
                // Leaves the face loop only. With it a drawing that left three bad faces adds one
                // and not three, which keeps the figure a number of drawings that can be set
                // beside the number of corrections.
                break;
            }
        // Must stay behind both checks, so that they see the grid as the drawing left it. It must
        // also stay inside the loop, since the next line is meant to meet the grid after this
        // small pass; one large pass at the end would give the lines other edges to cross.
        g->SimplifyAll(10);
    }
    // Done while the grid still exists. The text is a copy of its own and holds no pointers to
    // edges, so it can be returned after the grid is gone.
    drawn.layout = ExactLayout(g.Get());
    return drawn;
}
} // namespace

// Drawings that folded a face once leave none now, nor a flat one, and
// none stops short.
TEST(GridBookkeeping, DrawingsThatFoldedOnceLeaveNoFold)
{
    // The tables are arrays of different lengths and therefore different types. Copying them into
    // vectors gives them one type, so a single loop can run them all. The name travels along only
    // to tell in a failure message which scene went wrong; a new table is added here with a name
    // of its own.
    std::vector<std::pair<std::string, std::vector<SceneLine>>> scenes = {
        {"folding scene", std::vector<SceneLine>(std::begin(kFoldingScene), std::end(kFoldingScene))},
        {"folding on shared lines",
         std::vector<SceneLine>(std::begin(kFoldingOnSharedLines), std::end(kFoldingOnSharedLines))},
        {"folding through points",
         std::vector<SceneLine>(std::begin(kFoldingThroughPoints), std::end(kFoldingThroughPoints))}};
    for (const auto &scene : scenes)
    {
        // Each scene gets its own grid and the same simplification state inside DrawScene, so the
        // scenes do not influence one another and their order in the list is free.
        Drawn flagged = DrawScene(scene.second);
        // An EXPECT rather than an ASSERT, so that a failure here still lets the correction count
        // be reported and the remaining scenes run. Together the results show whether one scene or
        // the drawing code in general is at fault.
        EXPECT_EQ(flagged.folds, 0) << scene.first << ": a face stays folded or flat once its line is drawn";
        // Checked apart from the folds because the two are observed in different ways: one asks
        // the grid whether it wants a correction, the other measures the faces from outside. A
        // drawing that raised the request and yet left every face in order would pass the check
        // above and fail here.
        EXPECT_EQ(flagged.corrections, 0) << scene.first << ": a drawing stopped short or left a fold";
    }
}

// Lays the lines up to the critical one and then measures two things: how far the laid walls stray
// from the lines they were given, and whether the grid still hangs together. Either can go wrong
// without the other, since a wall with a detour can sit in a perfectly consistent grid.
TEST(GridBookkeeping, ACrossingThatRoundsOntoAnEndGoesThroughIt)
{
    // The walls through points above, each laid along its own line: the
    // 70th crosses the long edge from the grid's far corner (77, -67.4)
    // where the crossing rounds onto that edge's other end. Held back from
    // that end by the end margin, a thousandth along the edge, the wall was
    // laid through a point 5e-4 off its line and back; through the end it
    // stays within a few millionths.
    GridHolder grid;
    grid->Create();
    // Declared after the grid, so this list and the counted pointers in it are destroyed before
    // the grid is. It stays in scope past both checks below, which run after the last line is
    // laid.
    std::vector<tJUST_CONTROLLED_PTR<eWall>> walls;
    // The last index is 69, the 70th row, which is the wall the test is about; the table goes on
    // after it. That wall runs from x = 76.99988 to 77.00012 and is about 0.0003 long, so a detour
    // of 5e-4 is larger than the wall itself. Rows inserted earlier in the table would shift the
    // index, and the test would stop at a different wall.
    for (size_t i = 0; i < 70; ++i)
        LayLineWall(grid.Get(), kFoldingThroughPoints[i], walls);
    // The bound lies between the two outcomes. A wall pushed aside by 5e-4 exceeds it five times
    // over, while the few millionths that rounding leaves stay more than ten times below it, so
    // neither a slightly different rounding nor a slightly smaller detour flips the result.
    EXPECT_LE(WorstOffLaidLine(grid.Get()), 1e-4); // the passing bound
    // The answer is a text that describes the trouble and is empty when there is none, so a
    // failure prints the reason along with the comparison.
    EXPECT_EQ(GridProblem(grid.Get()), "");
}

// Works in two stages on one grid. First each new line is followed at once by two searches, one at
// an unrelated place and one right beside the line. Then the walls are released and simplified
// away, and the searches are repeated in a grid whose earlier faces have largely gone.
TEST(GridBookkeeping, SearchesWithoutHintFindTheFaceWhereverTheLastLineEnded)
{
    GridHolder g;
    g->Create();
    // The fixed seed makes a failure repeat in the same build, so the line number in a message can
    // be used to find the case again. Lines and probes draw from this one sequence; an additional
    // draw anywhere shifts all the numbers behind it and gives a different scene.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-40, 40);
    // Shared by all walls of the first stage through the pointer each of them gets. That is what
    // lets one assignment after the loop release all 200 at once, without keeping a list of the
    // walls.
    ProbeLog log;
    // Unlike DrawScene this loop runs no simplification pass between the lines, so their walls
    // pile up and the later searches have to find their way through a dense grid.
    for (int i = 0; i < 200; ++i)
    {
        eCoord a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, new ProbeWall(g.Get(), &log));
        edge->CopyIntoGrid(g.Get());
        // Chosen without regard to the line just drawn. The recent faces lie where that line went,
        // so the search usually begins in the wrong place and has to reach the right face from
        // there; a probe near the line would not show whether it can.
        eCoord probe(coord(rng), coord(rng));
        eFace *f = g->FindSurroundingFace(probe);
        // An ASSERT, because the face is used in the next checks and a null pointer would crash
        // the test program instead of reporting a failure.
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->IsInside(probe)) << "line " << i << ", probe " << probe;
        // decided exactly, not only within the tolerance: near the line just
        // drawn as well as anywhere
        EXPECT_TRUE(f->Holds(probe)) << "line " << i << ", probe " << probe;
        // A point 37 hundredths of the way along the line: from (0, 0) to (10, 20) it is about
        // (3.7, 7.4). It keeps clear of both ends and of the middle. The factor and the products
        // are rounded, so the point can come to lie a hair to either side of the line, where a
        // search has to decide between the two faces that meet there.
        eCoord near = a + (b - a) * 0.37f + eCoord(std::nextafter(0.f, 1.f), 0);
        eFace *g2 = g->FindSurroundingFace(near);
        ASSERT_NE(g2, nullptr);
        // A face with positive orientation must hold the point exactly. Right beside an edge the
        // search may also answer with a flat or folded face, and for such a face the question of
        // what it holds is not asked, so the second condition lets it pass.
        EXPECT_TRUE(g2->Holds(near) || g2->Orientation() <= 0) << "line " << i << ", point " << near;
    }

    // the faces the lines ended in go away with the walls; later searches
    // must not start from them (the sanitizer build sees a stale one)
    EXPECT_EQ(GridProblem(g.Get(), g->AreaCorrectionRequested()), "");
    // Takes effect for the walls already in the grid, because they look at the log through their
    // pointer. It must come after the lines and the grid check above: those are about a grid in
    // which the walls stand.
    log.allDeletable = true;
    // Kept as a fixed number on purpose. The edge count falls while the loop below runs, so a
    // bound computed from the current count would shrink along with it and end the loop early, and
    // the check behind the loop needs the old count to compare with.
    int before = g->NumEdges();
    // Passes with the smallest amount, as many as eight for each edge there was. With 1000 edges
    // that makes 8000 passes. The rotating counter carries on from one call to the next, so
    // repeated small passes come round to the same parts of the grid several times, also to edges
    // that can go only after their neighbours have gone.
    for (int pass = 0; pass < 8 * before; ++pass)
        g->SimplifyAll(1);
    // A precondition for the rest rather than a result: if the old faces were still there, the
    // searches below could start from them and prove nothing. The division is between integers, so
    // with 1003 edges before, at most 249 may be left.
    ASSERT_LT(g->NumEdges(), before / 4) << "the faces of the lines did not go";
    // No line is drawn between the removal and these searches, so nothing has replaced the
    // remembered faces with new ones. The first search is therefore the one most likely to meet a
    // face that has gone.
    for (int i = 0; i < 20; ++i)
    {
        eCoord probe(coord(rng), coord(rng));
        // Again a search without hint, this time in a grid of fewer and larger faces. Here the
        // test within the tolerance is enough, because the point in question is whether a living
        // face comes back at all and not how finely it is decided.
        eFace *f = g->FindSurroundingFace(probe);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->IsInside(probe)) << probe;
    }
}

// Many cycles laying pieces in turn: each piece starts where its cycle's
// previous one ended, dozens of lines ago. Where a point stands exactly there
// the start is that very point; once the walls and their points are gone (or
// the grid is rebuilt) the old positions are inserted afresh rather than
// answered with a point that left (the sanitizer build sees a stale one).
TEST(GridBookkeeping, WallsStartOnTheirCyclesLastEndsLongAgo)
{
    GridHolder g;
    g->Create();
    ProbeLog log;
    // Gives 480 walls in all. The loops below are tied to these numbers through the spacing: eight
    // pieces climb 8 units, and the rows of starting points are 10 apart, so with more than nine
    // pieces a cycle would run into the start of the one above it.
    const int cycles = 60, pieces = 8;
    std::vector<eCoord> ends;
    for (int c = 0; c < cycles; ++c)
        ends.push_back(eCoord((c % 8) * 10.f - 40, (c / 8) * 10.f - 40));
    // A plain search through all points with exact comparison, slow but independent of whatever
    // the grid remembers. That independence is the point: its answer is what Insert is measured
    // against below. It returns the first match, or null when no point stands exactly at the
    // position.
    auto exactlyAt = [&](const eCoord &pos) -> ePoint * {
        for (int i = 0; i < g->NumPoints(); ++i)
            if (g->Point(i)->x == pos.x && g->Point(i)->y == pos.y)
                return g->Point(i);
        return nullptr;
    };
    // Guards against a test that passes without testing. The comparison with Insert runs only
    // where a point is found, so if the starts were missed every time, the loop would check
    // nothing and still succeed.
    int onExisting = 0;
    // Pieces outside, cycles inside: between the end of one piece and the start of the next piece
    // of the same cycle, 59 other lines are drawn. With the loops exchanged each piece would start
    // on the end laid just before it, and only the most recent position would ever be asked for.
    for (int k = 0; k < pieces; ++k)
        for (int c = 0; c < cycles; ++c)
        {
            // Goes up by 1 and half a unit left and right by turns, so cycle 0 runs from (-40,
            // -40) to (-40.5, -39), then to (-40, -38), and ends at (-40, -32) without meeting
            // another cycle. All these values are multiples of a half and small, so they are exact
            // in floating point and comparing positions for equality makes sense.
            eCoord a = ends[c], b = a + eCoord((k % 2) ? 0.5f : -0.5f, 1);
            if (ePoint *there = exactlyAt(a))
            {
                ++onExisting;
                // Taken before the call so that the check after it can show that nothing was
                // added.
                int points = g->NumPoints();
                // Compares the pointers and not the positions. A second point at the same place
                // would have equal coordinates, but the new wall would then not be joined to the
                // end of the previous one.
                EXPECT_EQ(g->Insert(a), there) << "cycle " << c << " piece " << k;
                EXPECT_EQ(g->NumPoints(), points) << "cycle " << c << " piece " << k;
            }
            // Drawn after the comparison above, because drawing changes the grid: the point found
            // and the count taken belong to the state before this line. All walls share one log
            // again, which releases them together later.
            tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, new ProbeWall(g.Get(), &log));
            edge->CopyIntoGrid(g.Get());
            g->SimplifyAll(10); // once a frame, as the game loop does
            // Keeps the position that was aimed at, not the point the grid made of it. If the two
            // differ, the next round finds no point there, skips the comparison and draws from the
            // intended position all the same, so the zigzag of the cycle does not drift.
            ends[c] = b;
        }
    // a line that ends on an edge it crosses stops on that edge, next to its
    // target: only then does the next piece start off every point
    EXPECT_GT(onExisting, (pieces - 1) * cycles * 3 / 4);
    // The second argument tells the check whether a correction is still outstanding at this
    // moment. It is read from the grid here and not assumed, as a few hundred crossings may or may
    // not have left one.
    EXPECT_EQ(GridProblem(g.Get(), g->AreaCorrectionRequested()), "");

    log.allDeletable = true;
    int before = g->NumEdges();
    for (int pass = 0; pass < 8 * before; ++pass)
        g->SimplifyAll(1);
    // Needed before going on: with the walls still standing, the inserts below would find the old
    // points alive, and a remembered point that had left the grid would not come up.
    ASSERT_LT(g->NumEdges(), before / 4) << "the walls did not go";
    // Goes through the last end of each of the 60 cycles, positions the grid has dealt with before
    // and whose points may have been removed since. No pass runs between these inserts, so points
    // added in this loop stay.
    for (const eCoord &end : ends)
    {
        ePoint *p = g->Insert(end);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Coord(), end);
        // Points in the grid's list have an index from zero up; a negative one marks a point that
        // has left. Position alone would not tell them apart, because a point that was taken out
        // can still carry its old coordinates.
        EXPECT_GE(p->ID(), 0) << "an unlisted point answered for " << end;
    }

    // Rebuilds the very same grid object. A new holder would begin with nothing remembered; here
    // the positions and points of the former contents are the most recent ones the object has
    // seen, and they must not show through after the rebuild.
    g->Create();
    for (const eCoord &end : ends)
    {
        // The same positions once more, in a grid in which no wall has been drawn since the
        // rebuild. Only a listed point is asked for here; the exact position was already compared
        // in the loop above.
        ePoint *p = g->Insert(end);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p->ID(), 0) << end;
    }
    // The inserts split faces and edges of the fresh grid sixty times, so its structure is checked
    // once more at the end.
    EXPECT_EQ(GridProblem(g.Get()), "");
}

