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
    s << std::hexfloat;
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        s << e->Point()->x << ',' << e->Point()->y << '>' << e->EndPoint()->x << ',' << e->EndPoint()->y << ';';
    }
    return s.str();
}

// brings the simplification budget and its rotating counter, which outlive
// grids, to the same state from any history
void ResetSimplification()
{
    GridHolder empty;
    empty->SimplifyAll(1 << 30);
}

// lines that leave faces to correct: through existing points, almost along
// existing edges, short ones among them
void NextLine(std::mt19937 &rng, eGrid *g, eCoord &a, eCoord &b)
{
    std::uniform_real_distribution<float> coord(-30, 30), tiny(-1e-3f, 1e-3f);
    int kind = std::uniform_int_distribution<int>(0, 3)(rng);
    auto existing = [&]() { return g->Point(std::uniform_int_distribution<int>(0, g->NumPoints() - 1)(rng))->Coord(); };
    a = eCoord(coord(rng), coord(rng));
    b = eCoord(coord(rng), coord(rng));
    if (kind == 1)
        a = existing();
    else if (kind == 2)
    {
        eHalfEdge *e = g->Edge(std::uniform_int_distribution<int>(0, g->NumEdges() - 1)(rng));
        a = e->Point()->Coord() + eCoord(tiny(rng), tiny(rng));
        b = e->EndPoint()->Coord() + e->Vec() * 0.5f + eCoord(tiny(rng), tiny(rng));
    }
    else if (kind == 3)
        b = a + eCoord(tiny(rng), tiny(rng)) * 1000;
}

// One line of a scene: its wall may go (and does, when simplified) or not.
struct SceneLine
{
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

// Walls on a few shared lines, cut at the line after which a face lies
// folded under a correction request: where such walls cross among points
// a rounding apart the faces can be too thin to hold a crossing.
const SceneLine kFoldingOnSharedLines[] = {
    {eCoord(0x1.7d4e3p+5f, 0x1.bd214cp+3f), eCoord(0x1.0f632p+5f, -0x1.1377dcp+4f), false},
    {eCoord(-0x1.6a1444p+3f, -0x1.14003ep+3f), eCoord(-0x1.02f354p+5f, 0x1.49ac5p+0f), false},
    {eCoord(-0x1.e4c0cp+1f, -0x1.856b88p+3f), eCoord(-0x1.54d384p+5f, 0x1.86d0d4p+2f), false},
    {eCoord(0x1.181d9ap+5f, -0x1.d7d71cp+3f), eCoord(0x1.0f632p+5f, -0x1.1377dcp+4f), false},
    {eCoord(0x1.1aff72p+5f, -0x1.bdb8d8p+3f), eCoord(0x1.0e7bf6p+5f, -0x1.178f3cp+4f), false},
    {eCoord(0x1.1aff72p+5f, -0x1.bdb8d8p+3f), eCoord(0x1.0e7bf6p+5f, -0x1.178f3cp+4f), false},
    {eCoord(-0x1.229726p+5f, 0x1.933098p+1f), eCoord(0x1.8ae5bp+2f, -0x1.0db8ep+4f), false},
    {eCoord(0x1.1aff72p+5f, -0x1.bdb8d8p+3f), eCoord(0x1.0e7bf6p+5f, -0x1.178f3cp+4f), false},
    {eCoord(0x1.16fce4p+5f, -0x1.e20f5cp+3f), eCoord(0x1.181d9ap+5f, -0x1.d7d71cp+3f), false},
    {eCoord(0x1.196068p+5f, -0x1.cc69ecp+3f), eCoord(0x1.0aed6p+5f, -0x1.27ad1p+4f), false},
    {eCoord(-0x1.e4c0cp+1f, -0x1.856b88p+3f), eCoord(-0x1.54d384p+5f, 0x1.86d0d4p+2f), false},
    {eCoord(0x1.0f4784p+5f, 0x1.833d0cp+5f), eCoord(0x1.0f4784p+5f, 0x1.0c5464p+5f), false},
    {eCoord(-0x1.5affcp+5f, 0x1.9e1108p+2f), eCoord(-0x1.54d384p+5f, 0x1.86d0d4p+2f), false},
    {eCoord(0x1.8ae5bp+2f, -0x1.0db8ep+4f), eCoord(-0x1.229726p+5f, 0x1.933098p+1f), false},
    {eCoord(-0x1.02f354p+5f, 0x1.49ac5p+0f), eCoord(-0x1.7ba36p+1f, -0x1.91cafap+3f), false},
    {eCoord(0x1.0614dap+5f, -0x1.3da1cep+4f), eCoord(0x1.0f632p+5f, -0x1.1377dcp+4f), false},
    {eCoord(0x1.0614dap+5f, -0x1.3da1cep+4f), eCoord(0x1.0f632p+5f, -0x1.1377dcp+4f), false},
    {eCoord(-0x1.c573bcp+3f, -0x1.d1f598p+2f), eCoord(-0x1.99210cp+4f, -0x1.e9bd4p+0f), false},
    {eCoord(0x1.09ea1p+3f, -0x1.4b38ep+2f), eCoord(0x1.09ea1p+3f, -0x1.72411p+3f), false},
    {eCoord(0x1.c52eb4p+5f, -0x1.00398ap+4f), eCoord(0x1.c19c64p+5f, -0x1.00f75cp+4f), false},
    {eCoord(0x1.11244p+5f, -0x1.0b84e6p+4f), eCoord(0x1.09f8p+5f, -0x1.2c04d8p+4f), false},
    {eCoord(-0x1.e4c0cp+1f, -0x1.856b88p+3f), eCoord(-0x1.54d384p+5f, 0x1.86d0d4p+2f), false},
    {eCoord(0x1.09ea1p+3f, -0x1.72411p+3f), eCoord(0x1.d3dcb4p+2f, -0x1.72411p+3f), false},
    {eCoord(0x1.c19c64p+5f, -0x1.00f75cp+4f), eCoord(0x1.c52eb4p+5f, -0x1.00398ap+4f), false},
    {eCoord(-0x1.333ee8p+5f, 0x1.dad7d8p+4f), eCoord(-0x1.865434p+5f, 0x1.dad7d8p+4f), false},
    {eCoord(0x1.196068p+5f, -0x1.cc69ecp+3f), eCoord(0x1.0aed6p+5f, -0x1.27ad1p+4f), false},
    {eCoord(0x1.1aff72p+5f, -0x1.bdb8d8p+3f), eCoord(0x1.168186p+5f, -0x1.e66d58p+3f), false},
    {eCoord(0x1.c5c6b4p+5f, -0x1.0019fap+4f), eCoord(0x1.c03342p+5f, -0x1.014258p+4f), false},
    {eCoord(0x1.0614dap+5f, -0x1.3da1cep+4f), eCoord(0x1.0f632p+5f, -0x1.1377dcp+4f), false},
    {eCoord(0x1.ea004ap+4f, -0x1.8b0646p+4f), eCoord(0x1.0614dap+5f, -0x1.3da1cep+4f), false},
    {eCoord(0x1.c689f6p+5f, -0x1.ffe2e2p+3f), eCoord(0x1.c04af4p+5f, -0x1.013d6cp+4f), false},
    {eCoord(-0x1.72443p+4f, -0x1.874088p+1f), eCoord(-0x1.282f34p+3f, -0x1.3306bcp+3f), false},
    {eCoord(-0x1.222a8p+3f, -0x1.35dc26p+3f), eCoord(-0x1.0f9ab4p+5f, 0x1.042956p+1f), false},
    {eCoord(0x1.bf9e6ep+4f, -0x1.eb0a5p+4f), eCoord(0x1.b1d78cp+5f, 0x1.cc9aeep+4f), false},
    {eCoord(-0x1.5ba604p+4f, -0x1.dc722p+1f), eCoord(-0x1.99210cp+4f, -0x1.e9bd4p+0f), false},
    {eCoord(-0x1.02f354p+5f, 0x1.49ac5p+0f), eCoord(-0x1.4f573p+4f, -0x1.056716p+2f), false},
    {eCoord(0x1.0671ccp+5f, -0x1.3bfca8p+4f), eCoord(0x1.1a6116p+5f, -0x1.c353e4p+3f), false},
    {eCoord(-0x1.5a3d8cp+3f, -0x1.1b7554p+3f), eCoord(-0x1.db4d22p+4f, 0x1.1834p-5f), false},
    {eCoord(-0x1.e4c0cp+1f, -0x1.856b88p+3f), eCoord(-0x1.54d384p+5f, 0x1.86d0d4p+2f), false},
    {eCoord(0x1.0614dap+5f, -0x1.3da1cep+4f), eCoord(0x1.0f632p+5f, -0x1.1377dcp+4f), false},
    {eCoord(0x1.156b84p+5f, -0x1.f044a4p+3f), eCoord(0x1.09c5e8p+5f, -0x1.2ce7ccp+4f), false},
    {eCoord(0x1.136ec8p+5f, -0x1.012358p+4f), eCoord(0x1.0d4066p+5f, -0x1.1d2508p+4f), false},
    {eCoord(0x1.52ed66p+5f, -0x1.17f22cp+4f), eCoord(0x1.c52eb4p+5f, -0x1.00398ap+4f), false},
    {eCoord(-0x1.99210cp+4f, -0x1.e9bd4p+0f), eCoord(-0x1.c573bcp+3f, -0x1.d1f598p+2f), false},
    {eCoord(0x1.19931ep+5f, -0x1.ca9e62p+3f), eCoord(0x1.10428cp+5f, -0x1.0f838cp+4f), false},
    {eCoord(0x1.e6fcdcp+5f, -0x1.f26994p+3f), eCoord(0x1.3f5a56p+5f, -0x1.1c028ep+4f), false},
    {eCoord(0x1.c52eb4p+5f, -0x1.00398ap+4f), eCoord(0x1.c19c64p+5f, -0x1.00f75cp+4f), false},
    {eCoord(0x1.3f5a56p+5f, -0x1.1c028ep+4f), eCoord(0x1.e6fcdcp+5f, -0x1.f26994p+3f), false},
    {eCoord(0x1.1a6116p+5f, -0x1.c353e4p+3f), eCoord(0x1.0671ccp+5f, -0x1.3bfca8p+4f), false},
    {eCoord(0x1.10428cp+5f, -0x1.0f838cp+4f), eCoord(0x1.070dp+5f, -0x1.393d74p+4f), false},
    {eCoord(-0x1.9f3dap+5f, 0x1.e6879p+4f), eCoord(-0x1.9f3dap+5f, 0x1.3f19acp+5f), false},
    {eCoord(-0x1.9f3dap+5f, 0x1.3f19acp+5f), eCoord(-0x1.af158ap+5f, 0x1.3f19acp+5f), false},
    {eCoord(0x1.d32cc6p+5f, -0x1.faa3aep+3f), eCoord(0x1.50c2ep+5f, -0x1.18654ep+4f), false},
    {eCoord(-0x1.16c9eap+5f, 0x1.3a48acp+1f), eCoord(-0x1.1cd71ap+4f, -0x1.6482e8p+2f), false},
    {eCoord(-0x1.114894p+5f, 0x1.10cfb6p+1f), eCoord(-0x1.4d5264p+4f, -0x1.09346p+2f), false},
    {eCoord(-0x1.5dea0ap+4f, -0x1.d3e958p+1f), eCoord(-0x1.feace8p+3f, -0x1.9c13p+2f), false},
    {eCoord(-0x1.c7cbp+0f, -0x1.a3a774p+3f), eCoord(-0x1.7ba36p+1f, -0x1.91cafap+3f), false},
    {eCoord(0x1.056608p+5f, -0x1.40b9e4p+4f), eCoord(0x1.10428cp+5f, -0x1.0f838cp+4f), false},
    {eCoord(-0x1.0122d2p+4f, -0x1.98affcp+2f), eCoord(-0x1.fc71d6p+4f, 0x1.026f88p+0f), false},
    {eCoord(-0x1.baf78p+4f, -0x1.d5a8ap-1f), eCoord(-0x1.f9478p+3f, -0x1.a127d4p+2f), false},
    {eCoord(0x1.0f632p+5f, -0x1.1377dcp+4f), eCoord(0x1.2041a8p+5f, -0x1.8e11a6p+3f), false},
    {eCoord(0x1.960622p+5f, -0x1.0a04p+4f), eCoord(0x1.3f5a56p+5f, -0x1.1c028ep+4f), false},
    {eCoord(0x1.1aff72p+5f, -0x1.bdb8d8p+3f), eCoord(0x1.25c22ap+5f, -0x1.5c35e4p+3f), false},
    {eCoord(0x1.d3dcb4p+2f, -0x1.72411p+3f), eCoord(0x1.d3dcb4p+2f, -0x1.06b3fp+5f), false},
    {eCoord(-0x1.36f3b6p+4f, -0x1.335598p+2f), eCoord(-0x1.9e63d8p+4f, -0x1.c21b68p+0f), false},
    {eCoord(-0x1.7a3d9p+3f, -0x1.0c6446p+3f), eCoord(-0x1.234494p+4f, -0x1.5867ecp+2f), false},
    {eCoord(0x1.10428cp+5f, -0x1.0f838cp+4f), eCoord(0x1.19931ep+5f, -0x1.ca9e62p+3f), false},
    {eCoord(-0x1.8c76c6p+4f, -0x1.249324p+1f), eCoord(-0x1.b7bde8p+2f, -0x1.56f504p+3f), false},
    {eCoord(-0x1.a099fp+5f, -0x1.5bb734p+4f), eCoord(-0x1.343c98p+5f, -0x1.5bb734p+4f), false},
    {eCoord(0x1.421104p+5f, -0x1.1b7254p+4f), eCoord(0x1.3f5a56p+5f, -0x1.1c028ep+4f), false},
    {eCoord(0x1.bfb028p+3f, -0x1.48a1eep+4f), eCoord(-0x1.9053d4p+5f, 0x1.3377d8p+3f), false},
    {eCoord(-0x1.02f354p+5f, 0x1.49ac5p+0f), eCoord(-0x1.0d70eep+5f, 0x1.e7bb46p+0f), false},
    {eCoord(-0x1.cf1202p+4f, -0x1.4d885p-2f), eCoord(0x1.075e8p+2f, -0x1.fc7b04p+3f), false},
    {eCoord(0x1.50c2ep+5f, -0x1.18654ep+4f), eCoord(0x1.4031a2p+5f, -0x1.1bd5dap+4f), false},
    {eCoord(0x1.65905ap+5f, 0x1.cbf928p+2f), eCoord(0x1.38fc02p+5f, -0x1.5bf978p+2f), false},
    {eCoord(-0x1.c146ap+1f, -0x1.899892p+3f), eCoord(-0x1.8c2f2p+5f, 0x1.2baa32p+3f), false},
    {eCoord(0x1.c19c64p+5f, -0x1.00f75cp+4f), eCoord(0x1.c52eb4p+5f, -0x1.00398ap+4f), false},
    {eCoord(0x1.c6096ep+5f, -0x1.000c2p+4f), eCoord(0x1.bfea7ep+5f, -0x1.015172p+4f), false},
    {eCoord(0x1.056608p+5f, -0x1.40b9e4p+4f), eCoord(0x1.10428cp+5f, -0x1.0f838cp+4f), false},
    {eCoord(0x1.181d9ap+5f, -0x1.d7d71cp+3f), eCoord(0x1.0f632p+5f, -0x1.1377dcp+4f), false},
    {eCoord(0x1.bf5f18p+5f, -0x1.016e64p+4f), eCoord(0x1.c5f996p+5f, -0x1.000f6ap+4f), false},
    {eCoord(0x1.5f9a5cp+5f, -0x1.f8ef9p+2f), eCoord(0x1.bfa5ep+3f, -0x1.f8ef9p+2f), false},
    {eCoord(0x1.c25eb4p+5f, -0x1.00cf04p+4f), eCoord(0x1.c431dcp+5f, -0x1.006e08p+4f), false},
    {eCoord(0x1.4d0bc2p+5f, -0x1.192ac6p+4f), eCoord(0x1.f1791p+5f, -0x1.ee0f04p+3f), false},
    {eCoord(-0x1.865434p+5f, 0x1.dad7d8p+4f), eCoord(-0x1.b96accp+5f, 0x1.dad7d8p+4f), false},
    {eCoord(0x1.6b1718p+5f, 0x1.1810ccp+3f), eCoord(0x1.3b56b2p+5f, -0x1.314e88p+2f), false},
    {eCoord(-0x1.229726p+5f, 0x1.933098p+1f), eCoord(-0x1.ec1b44p+5f, 0x1.e05172p+3f), false},
    {eCoord(-0x1.b96accp+5f, 0x1.dad7d8p+4f), eCoord(-0x1.32ea2ap+6f, 0x1.dad7d8p+4f), false},
    {eCoord(0x1.c44bbep+5f, -0x1.0068a8p+4f), eCoord(0x1.be3dccp+5f, -0x1.01aa74p+4f), false},
    {eCoord(-0x1.42d29cp+4f, -0x1.1cfa5cp+2f), eCoord(-0x1.e5e63cp+3f, -0x1.b367acp+2f), false},
    {eCoord(0x1.4031a2p+5f, -0x1.1bd5dap+4f), eCoord(0x1.3d0c1ap+5f, -0x1.1c7d18p+4f), false},
    {eCoord(0x1.c456p+5f, -0x1.006688p+4f), eCoord(0x1.c0714cp+5f, -0x1.013576p+4f), false},
    {eCoord(0x1.552c3ap+5f, -0x1.177ad4p+4f), eCoord(0x1.50c2ep+5f, -0x1.18654ep+4f), false},
    {eCoord(-0x1.9ea9cp+1f, -0x1.8dab9p+3f), eCoord(-0x1.697c8p+0f, -0x1.a9345p+3f), false},
    {eCoord(0x1.d3dcb4p+2f, -0x1.06b3fp+5f), eCoord(-0x1.9665fap+3f, -0x1.06b3fp+5f), false},
    {eCoord(-0x1.5a3d8cp+3f, -0x1.1b7554p+3f), eCoord(-0x1.3bc9ecp+3f, -0x1.29cbc2p+3f), false},
    {eCoord(-0x1.e4c0cp+1f, -0x1.856b88p+3f), eCoord(-0x1.54d384p+5f, 0x1.86d0d4p+2f), false},
    {eCoord(0x1.1f1174p+5f, -0x1.98d654p+3f), eCoord(0x1.0becc6p+5f, -0x1.2327dap+4f), false},
    {eCoord(0x1.11d23ap+5f, -0x1.08709cp+4f), eCoord(0x1.0bfaaap+5f, -0x1.22e8ecp+4f), false},
    {eCoord(0x1.c19c64p+5f, -0x1.00f75cp+4f), eCoord(0x1.c52eb4p+5f, -0x1.00398ap+4f), false},
    {eCoord(0x1.4bca28p+5f, -0x1.196d8ap+4f), eCoord(0x1.e356fcp+5f, -0x1.f3ed5cp+3f), false},
    {eCoord(-0x1.36f3b6p+4f, -0x1.335598p+2f), eCoord(-0x1.9e63d8p+4f, -0x1.c21b68p+0f), false},
    {eCoord(0x1.50c2ep+5f, -0x1.18654ep+4f), eCoord(0x1.552c3ap+5f, -0x1.177ad4p+4f), false},
    {eCoord(-0x1.42d29cp+4f, -0x1.1cfa5cp+2f), eCoord(-0x1.e5e63cp+3f, -0x1.b367acp+2f), false},
    {eCoord(0x1.0d85cp+5f, -0x1.1beadp+4f), eCoord(0x1.14a762p+5f, -0x1.f735f2p+3f), false},
    {eCoord(0x1.91de04p+5f, -0x1.0ae0eep+4f), eCoord(0x1.0f0ef8p+6f, -0x1.db855ep+3f), false},
    {eCoord(0x1.552c3ap+5f, -0x1.177ad4p+4f), eCoord(0x1.5c232ap+5f, -0x1.1608aap+4f), false},
    {eCoord(0x1.0f4784p+5f, 0x1.0c5464p+5f), eCoord(0x1.855788p+2f, 0x1.0c5464p+5f), false},
    {eCoord(0x1.6b1718p+5f, 0x1.1810ccp+3f), eCoord(0x1.b51934p+5f, 0x1.db5c22p+4f), false},
    {eCoord(-0x1.32ea2ap+6f, 0x1.dad7d8p+4f), eCoord(-0x1.32ea2ap+6f, 0x1.690cc6p+5f), false},
    {eCoord(0x1.8ae5bp+2f, -0x1.0db8ep+4f), eCoord(0x1.d7aep+1f, -0x1.f5fffp+3f), false},
    {eCoord(-0x1.02268cp+5f, 0x1.3d9eeep+0f), eCoord(-0x1.54d384p+5f, 0x1.86d0d4p+2f), false},
    {eCoord(0x1.c68fdep+5f, -0x1.ffe06cp+3f), eCoord(0x1.c29da4p+5f, -0x1.00c1f4p+4f), false},
    {eCoord(0x1.0d2228p+5f, -0x1.1dae1p+4f), eCoord(0x1.10254p+5f, -0x1.100844p+4f), false},
    {eCoord(0x1.09f8p+5f, -0x1.2c04d8p+4f), eCoord(0x1.11244p+5f, -0x1.0b84e6p+4f), false},
    {eCoord(0x1.48feep+5f, -0x1.ce54cp-1f), eCoord(0x1.63ab82p+5f, 0x1.a9a608p+2f), false},
    {eCoord(0x1.1f6402p+5f, -0x1.22a556p+4f), eCoord(0x1.71296p+5f, -0x1.11ab3ap+4f), false},
    {eCoord(0x1.c4584cp+5f, 0x1.10387p+5f), eCoord(0x1.53f616p+5f, 0x1.19e56p+1f), false},
    {eCoord(0x1.14a762p+5f, -0x1.f735f2p+3f), eCoord(0x1.19912p+5f, -0x1.cab064p+3f), false},
    {eCoord(0x1.3a4ad8p+5f, -0x1.4444f8p+2f), eCoord(0x1.056608p+5f, -0x1.40b9e4p+4f), false},
    {eCoord(0x1.136ec8p+5f, -0x1.012358p+4f), eCoord(0x1.1feeccp+5f, -0x1.910088p+3f), false},
    {eCoord(0x1.52ed66p+5f, -0x1.17f22cp+4f), eCoord(0x1.c52eb4p+5f, -0x1.00398ap+4f), false},
    {eCoord(-0x1.2b6f6ep+5f, 0x1.d5d216p+1f), eCoord(-0x1.8b357p+3f, -0x1.04670ap+3f), false},
    {eCoord(-0x1.db4d22p+4f, 0x1.1834p-5f), eCoord(-0x1.03a99cp+5f, 0x1.5466b8p+0f), false},
    {eCoord(0x1.e69f1cp+5f, 0x1.5ddf8p+5f), eCoord(0x1.44baccp+5f, -0x1.0e364p+1f), false},
    {eCoord(-0x1.2b6f6ep+5f, 0x1.d5d216p+1f), eCoord(-0x1.04ec9ap+5f, 0x1.67691cp+0f), false},
    {eCoord(0x1.196068p+5f, -0x1.cc69ecp+3f), eCoord(0x1.0aed6p+5f, -0x1.27ad1p+4f), false},
    {eCoord(-0x1.7ba36p+1f, -0x1.91cafap+3f), eCoord(-0x1.c7cbp+0f, -0x1.a3a774p+3f), false},
    {eCoord(0x1.193cccp+5f, -0x1.cdac92p+3f), eCoord(0x1.0d02dep+5f, -0x1.1e3bd4p+4f), false},
    {eCoord(0x1.a3431p+5f, -0x1.074468p+4f), eCoord(0x1.bf5f18p+5f, -0x1.016e64p+4f), false},
    {eCoord(0x1.015994p+5f, -0x1.531202p+4f), eCoord(0x1.14c18p+5f, -0x1.f6494ap+3f), false},
    {eCoord(-0x1.0122d2p+4f, -0x1.98affcp+2f), eCoord(-0x1.34e4e8p+5f, 0x1.0e89ecp+2f), false},
    {eCoord(0x1.950d34p+5f, -0x1.0a37aep+4f), eCoord(0x1.860ec6p+5f, -0x1.0d549ap+4f), false},
    {eCoord(0x1.559ad4p+5f, -0x1.1763dep+4f), eCoord(0x1.4fc4e8p+5f, -0x1.189a08p+4f), false},
    {eCoord(0x1.0c829ap+5f, -0x1.2080fcp+4f), eCoord(0x1.151272p+5f, -0x1.f36bc2p+3f), false},
    {eCoord(-0x1.32ea2ap+6f, 0x1.690cc6p+5f), eCoord(-0x1.32ea2ap+6f, 0x1.1cf2cp+6f), false},
    {eCoord(0x1.0766acp+6f, -0x1.e1e154p+3f), eCoord(0x1.c52eb4p+5f, -0x1.00398ap+4f), false},
    {eCoord(0x1.0d21ccp+6f, -0x1.dd1eecp+3f), eCoord(0x1.c44bbep+5f, -0x1.0068a8p+4f), false},
    {eCoord(-0x1.9665fap+3f, -0x1.06b3fp+5f), eCoord(-0x1.9665fap+3f, -0x1.c5f8p+5f), false},
    {eCoord(-0x1.af158ap+5f, 0x1.3f19acp+5f), eCoord(-0x1.cf2716p+5f, 0x1.3f19acp+5f), false},
    {eCoord(-0x1.9665fap+3f, -0x1.c5f8p+5f), eCoord(-0x1.653078p+4f, -0x1.c5f8p+5f), false},
    {eCoord(0x1.a4393cp+5f, -0x1.07114cp+4f), eCoord(0x1.c19c64p+5f, -0x1.00f75cp+4f), false},
    {eCoord(0x1.0969ecp+5f, -0x1.2e8894p+4f), eCoord(0x1.0614dap+5f, -0x1.3da1cep+4f), false},
    {eCoord(0x1.f3022cp+5f, -0x1.ed6bc8p+3f), eCoord(0x1.be82p+5f, -0x1.019c4ap+4f), false},
    {eCoord(0x1.c62348p+5f, -0x1.0006c2p+4f), eCoord(0x1.c1c374p+5f, -0x1.00ef4p+4f), false},
    {eCoord(0x1.b51934p+5f, 0x1.db5c22p+4f), eCoord(0x1.6b1718p+5f, 0x1.1810ccp+3f), false},
    {eCoord(0x1.522be8p+5f, -0x1.181a58p+4f), eCoord(0x1.5da716p+5f, -0x1.15b82p+4f), false},
    {eCoord(0x1.e6fcdcp+5f, -0x1.f26994p+3f), eCoord(0x1.3f5a56p+5f, -0x1.1c028ep+4f), false},
    {eCoord(-0x1.32ea2ap+6f, 0x1.1cf2cp+6f), eCoord(-0x1.32ea2ap+6f, 0x1.828e3p+5f), false},
    {eCoord(0x1.0e7bf6p+5f, -0x1.178f3cp+4f), eCoord(0x1.1aff72p+5f, -0x1.bdb8d8p+3f), false},
    {eCoord(0x1.c44bbep+5f, -0x1.0068a8p+4f), eCoord(0x1.b715a8p+5f, -0x1.0326d6p+4f), false},
    {eCoord(0x1.bfeafcp+5f, -0x1.015158p+4f), eCoord(0x1.c646d4p+5f, -0x1.fffec2p+3f), false},
    {eCoord(0x1.c44bbep+5f, -0x1.0068a8p+4f), eCoord(0x1.caab08p+5f, -0x1.fe2bf4p+3f), false},
    {eCoord(0x1.0ea978p+5f, -0x1.16c11p+4f), eCoord(0x1.09f8p+5f, -0x1.2c04d8p+4f), false},
    {eCoord(0x1.f34764p+4f, -0x1.2a7bdp+4f), eCoord(0x1.91de04p+5f, -0x1.0ae0eep+4f), false},
    {eCoord(0x1.0fcc24p+5f, -0x1.119c0ap+4f), eCoord(0x1.0e6e8ap+5f, -0x1.17cc1p+4f), false},
    {eCoord(-0x1.222f8cp+3f, -0x1.35d9c4p+3f), eCoord(-0x1.0122d2p+4f, -0x1.98affcp+2f), false},
    {eCoord(-0x1.54d384p+5f, 0x1.86d0d4p+2f), eCoord(-0x1.352574p+5f, 0x1.0f7d0ep+2f), false},
    {eCoord(0x1.11244p+5f, -0x1.0b84e6p+4f), eCoord(0x1.09f8p+5f, -0x1.2c04d8p+4f), false},
    {eCoord(-0x1.e4c0cp+1f, -0x1.856b88p+3f), eCoord(-0x1.54d384p+5f, 0x1.86d0d4p+2f), false},
    {eCoord(-0x1.c573bcp+3f, -0x1.d1f598p+2f), eCoord(-0x1.99210cp+4f, -0x1.e9bd4p+0f), false},
    {eCoord(-0x1.e07d04p+3f, -0x1.b88014p+2f), eCoord(-0x1.15875p+5f, 0x1.30ca74p+1f), false},
    {eCoord(0x1.52ed66p+5f, -0x1.17f22cp+4f), eCoord(0x1.c52eb4p+5f, -0x1.00398ap+4f), false},
    {eCoord(0x1.0614dap+5f, -0x1.3da1cep+4f), eCoord(0x1.ea004ap+4f, -0x1.8b0646p+4f), false},
    {eCoord(-0x1.25489p+5f, 0x1.a77a22p+1f), eCoord(0x1.ad2d8p+0f, -0x1.d7bcf4p+3f), false},
    {eCoord(0x1.804f6p+5f, -0x1.0e8618p+4f), eCoord(0x1.960e5ep+5f, -0x1.0a024ap+4f), false},
    {eCoord(-0x1.653078p+4f, -0x1.c5f8p+5f), eCoord(-0x1.653078p+4f, -0x1.36a2a8p+5f), false},
    {eCoord(0x1.cd3912p+5f, -0x1.fd1c6p+3f), eCoord(0x1.c52eb4p+5f, -0x1.00398ap+4f), false},
    {eCoord(-0x1.653078p+4f, -0x1.36a2a8p+5f), eCoord(-0x1.0e856p+5f, -0x1.36a2a8p+5f), false},
    {eCoord(0x1.50c2ep+5f, -0x1.18654ep+4f), eCoord(0x1.552c3ap+5f, -0x1.177ad4p+4f), false},
    {eCoord(0x1.16fd46p+5f, -0x1.e20bfp+3f), eCoord(0x1.0ecb16p+5f, -0x1.1628b8p+4f), false},
    {eCoord(-0x1.d7b904p+4f, -0x1.233c8p-4f), eCoord(-0x1.4b88dp+5f, 0x1.63d118p+2f), false},
    {eCoord(-0x1.343c98p+5f, -0x1.5bb734p+4f), eCoord(-0x1.d57114p+3f, -0x1.5bb734p+4f), false},
    {eCoord(0x1.ec1dfap+4f, -0x1.863b18p+4f), eCoord(0x1.14c18p+5f, -0x1.f6494ap+3f), false},
    {eCoord(-0x1.edecbap+4f, 0x1.2a1adp-1f), eCoord(-0x1.96c5e4p+4f, -0x1.fb7dp+0f), false},
    {eCoord(0x1.18a342p+5f, -0x1.d31bfp+3f), eCoord(0x1.14c18p+5f, -0x1.f6494ap+3f), false},
    {eCoord(0x1.bfa5ep+3f, -0x1.f8ef9p+2f), eCoord(0x1.bfa5ep+3f, -0x1.5c04a4p+3f), false},
    {eCoord(0x1.136ec8p+5f, -0x1.012358p+4f), eCoord(0x1.0d4066p+5f, -0x1.1d2508p+4f), false},
    {eCoord(0x1.c25eb4p+5f, -0x1.00cf04p+4f), eCoord(0x1.958b8ep+5f, -0x1.0a1d74p+4f), false},
    {eCoord(0x1.670a3ep+5f, 0x1.e6ba08p+2f), eCoord(0x1.3cdc14p+5f, -0x1.15bd6p+2f), false},
    {eCoord(0x1.12df64p+5f, -0x1.03ad08p+4f), eCoord(0x1.1631bp+5f, -0x1.e940c8p+3f), false},
    {eCoord(0x1.bfeafcp+5f, -0x1.015158p+4f), eCoord(0x1.c646d4p+5f, -0x1.fffec2p+3f), false},
    {eCoord(0x1.0c7c3ep+5f, -0x1.209ddp+4f), eCoord(0x1.160386p+5f, -0x1.eae31ap+3f), false},
    {eCoord(0x1.1bbbe8p+5f, -0x1.b70d0cp+3f), eCoord(0x1.0dabbcp+5f, -0x1.1b3eb4p+4f), false},
    {eCoord(-0x1.5445e4p+3f, -0x1.1e449ap+3f), eCoord(-0x1.391074p+3f, -0x1.2b1428p+3f), false},
    {eCoord(-0x1.9e63d8p+4f, -0x1.c21b68p+0f), eCoord(-0x1.5060fap+4f, -0x1.037286p+2f), false},
    {eCoord(0x1.3f5a56p+5f, -0x1.1c028ep+4f), eCoord(0x1.e6fcdcp+5f, -0x1.f26994p+3f), false},
    {eCoord(0x1.c4376ep+5f, -0x1.006cep+4f), eCoord(0x1.bcb0bp+5f, -0x1.01fce6p+4f), false},
};

// what a drawing did
struct Drawn
{
    std::string layout;
    int corrections = 0; // passes that had a correction to run
    int folds = 0;       // of those, passes with a folded face
};

// draws the lines with a simplification pass after each, as a frame does;
// with everyFace, every requested correction looks at all faces
template <class Lines> Drawn DrawScene(const Lines &lines, bool everyFace)
{
    ResetSimplification();
    GridHolder g;
    g->Create();
    Drawn drawn;
    for (const SceneLine &l : lines)
    {
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(l.a, l.b, new ProbeWall(g.Get(), nullptr, true, l.deletable));
        edge->CopyIntoGrid(g.Get());
        if (g->AreaCorrectionRequested())
        {
            ++drawn.corrections;
            for (int f = 0; f < g->NumFaces(); ++f)
                if (g->Face(f)->Area2() < 0)
                {
                    ++drawn.folds;
                    break;
                }
            if (everyFace)
                g->RequestAreaCorrection();
        }
        g->SimplifyAll(10);
    }
    drawn.layout = ExactLayout(g.Get());
    return drawn;
}

std::vector<SceneLine> SeededLines(unsigned seed)
{
    ResetSimplification();
    GridHolder g;
    g->Create();
    std::mt19937 rng(seed);
    std::vector<SceneLine> lines;
    for (int i = 0; i < 300; ++i)
    {
        eCoord a, b;
        NextLine(rng, g.Get(), a, b);
        lines.push_back({a, b, i % 4 == 0});
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, new ProbeWall(g.Get(), nullptr, true, i % 4 == 0));
        edge->CopyIntoGrid(g.Get());
        g->SimplifyAll(10);
    }
    return lines;
}
} // namespace

TEST(GridBookkeeping, CorrectingFlaggedFacesMovesTheSamePointsAsCorrectingAll)
{
    // a scene that folds, and seeded ones that may (how often they do
    // depends on the compiler's code for the rounding)
    std::vector<std::pair<std::string, std::vector<SceneLine>>> scenes = {
        {"folding scene", std::vector<SceneLine>(std::begin(kFoldingScene), std::end(kFoldingScene))},
        {"folding on shared lines",
         std::vector<SceneLine>(std::begin(kFoldingOnSharedLines), std::end(kFoldingOnSharedLines))}};
    for (unsigned seed : {1u, 2u, 3u, 5u})
        scenes.push_back({"seed " + std::to_string(seed), SeededLines(seed)});
    for (const auto &scene : scenes)
    {
        Drawn flagged = DrawScene(scene.second, false);
        Drawn all = DrawScene(scene.second, true);
        EXPECT_EQ(flagged.layout, all.layout) << scene.first;
        EXPECT_EQ(flagged.corrections, all.corrections) << scene.first;
        if (scene.first == "folding on shared lines")
        {
            EXPECT_GT(flagged.folds, 0) << "the scene no longer folds a face";
        }
    }
}

TEST(GridBookkeeping, SearchesWithoutHintFindTheFaceWhereverTheLastLineEnded)
{
    GridHolder g;
    g->Create();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-40, 40);
    ProbeLog log;
    for (int i = 0; i < 200; ++i)
    {
        eCoord a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
        tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, new ProbeWall(g.Get(), &log));
        edge->CopyIntoGrid(g.Get());
        eCoord probe(coord(rng), coord(rng));
        eFace *f = g->FindSurroundingFace(probe);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->IsInside(probe)) << "line " << i << ", probe " << probe;
        // decided exactly, not only within the tolerance: near the line just
        // drawn as well as anywhere
        EXPECT_TRUE(f->Holds(probe)) << "line " << i << ", probe " << probe;
        eCoord near = a + (b - a) * 0.37f + eCoord(std::nextafter(0.f, 1.f), 0);
        eFace *g2 = g->FindSurroundingFace(near);
        ASSERT_NE(g2, nullptr);
        EXPECT_TRUE(g2->Holds(near) || g2->Orientation() <= 0) << "line " << i << ", point " << near;
    }

    // the faces the lines ended in go away with the walls; later searches
    // must not start from them (the sanitizer build sees a stale one)
    EXPECT_EQ(GridProblem(g.Get(), g->AreaCorrectionRequested()), "");
    log.allDeletable = true;
    int before = g->NumEdges();
    for (int pass = 0; pass < 8 * before; ++pass)
        g->SimplifyAll(1);
    ASSERT_LT(g->NumEdges(), before / 4) << "the faces of the lines did not go";
    for (int i = 0; i < 20; ++i)
    {
        eCoord probe(coord(rng), coord(rng));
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
    const int cycles = 60, pieces = 8;
    std::vector<eCoord> ends;
    for (int c = 0; c < cycles; ++c)
        ends.push_back(eCoord((c % 8) * 10.f - 40, (c / 8) * 10.f - 40));
    auto exactlyAt = [&](const eCoord &pos) -> ePoint * {
        for (int i = 0; i < g->NumPoints(); ++i)
            if (g->Point(i)->x == pos.x && g->Point(i)->y == pos.y)
                return g->Point(i);
        return nullptr;
    };
    int onExisting = 0;
    for (int k = 0; k < pieces; ++k)
        for (int c = 0; c < cycles; ++c)
        {
            eCoord a = ends[c], b = a + eCoord((k % 2) ? 0.5f : -0.5f, 1);
            if (ePoint *there = exactlyAt(a))
            {
                ++onExisting;
                int points = g->NumPoints();
                EXPECT_EQ(g->Insert(a), there) << "cycle " << c << " piece " << k;
                EXPECT_EQ(g->NumPoints(), points) << "cycle " << c << " piece " << k;
            }
            tJUST_CONTROLLED_PTR<eTempEdge> edge = new eTempEdge(a, b, new ProbeWall(g.Get(), &log));
            edge->CopyIntoGrid(g.Get());
            g->SimplifyAll(10); // once a frame, as the game loop does
            ends[c] = b;
        }
    // a line that ends on an edge it crosses stops on that edge, next to its
    // target: only then does the next piece start off every point
    EXPECT_GT(onExisting, (pieces - 1) * cycles * 3 / 4);
    EXPECT_EQ(GridProblem(g.Get(), g->AreaCorrectionRequested()), "");

    log.allDeletable = true;
    int before = g->NumEdges();
    for (int pass = 0; pass < 8 * before; ++pass)
        g->SimplifyAll(1);
    ASSERT_LT(g->NumEdges(), before / 4) << "the walls did not go";
    for (const eCoord &end : ends)
    {
        ePoint *p = g->Insert(end);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Coord(), end);
        EXPECT_GE(p->ID(), 0) << "an unlisted point answered for " << end;
    }

    g->Create();
    for (const eCoord &end : ends)
    {
        ePoint *p = g->Insert(end);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p->ID(), 0) << end;
    }
    EXPECT_EQ(GridProblem(g.Get()), "");
}
