// The whole-grid checks of grid_support.h, in a unit of their own that is
// compiled optimised.

#include "engine/arena/grid_support.h"

// Checks a triangulated grid by brute force and finds the walls a segment crosses. The grid check
// passes over points, then edges, then faces, and returns a text for the first fault it meets; the
// order within each pass matters, as later tests follow pointers that earlier ones have proved
// non-null. The crossing search applies a deliberately strict segment test to every listed edge
// with a wall, so near misses and grazing contacts are left out.
std::string GridProblem(eGrid *g, bool allowNegativeArea)
{
    std::ostringstream why;
    for (int i = 0; i < g->NumPoints(); ++i)
    {
        ePoint *p = g->Point(i);
        if (p->id != i)
            return "point index mismatch";
        if (!p->edge)
            return "point without reference edge";
        if (p->edge->Point() != p)
        {
            why << "point " << *p << " has a reference edge starting elsewhere";
            return why.str();
        }
        if (p->edge->id < 0)
            return "point's reference edge not listed";
    }
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        if (e->id != i)
            return "edge index mismatch";
        if (!e->Twin() || e->Twin()->Twin() != e)
            return "twins not paired";
        if (e->Twin()->id < 0)
            return "twin not listed";
        if (!e->Point() || e->Point()->id < 0)
            return "edge start point not listed";
        // An edge without a face is allowed and skips the link checks, which apply only around a
        // face.
        if (e->Face())
        {
            if (e->Face()->id < 0)
                return "edge on a face that is not listed";
            if (!e->Next() || e->Next()->Prev() != e || e->Next()->Face() != e->Face())
                return "next/prev links broken";
        }
        if (eWall *w = e->GetWall())
            if (w->Holder() != e)
                return "wall does not know its holder";
    }
    for (int i = 0; i < g->NumFaces(); ++i)
    {
        eFace *f = g->Face(i);
        if (f->id != i)
            return "face index mismatch";
        eHalfEdge *e = f->Edge();
        if (!e)
            return "face without reference edge";
        if (!e->Next() || !e->Next()->Next() || e->Next()->Next()->Next() != e)
            return "face is not a triangle";
        // Ends after three steps, because the test above has shown that the third Next leads back
        // to the start.
        for (eHalfEdge *run = e, *end = e; run;)
        {
            if (run->Face() != f)
                return "face edge points elsewhere";
            if (run->Next()->Point() != run->EndPoint())
                return "face edges do not join";
            run = run->Next();
            if (run == end)
                break;
        }
        // Written as a negated comparison so that a NaN area is reported too; an area of exactly 0
        // passes. A grid that has asked for area correction is excused.
        if (!(f->Area2() >= 0) && !allowNegativeArea && !g->AreaCorrectionRequested())
        {
            why << "face " << *f << " is folded (area2 " << f->Area2() << ")";
            return why.str();
        }
    }
    return std::string();
}

bool ClearlyCrosses(const eCoord &a, const eCoord &b, const eCoord &c, const eCoord &d)
{
    eCoord u = b - a, v = d - c;
    float cross = u.Cross(v);
    // The cross product is both lengths times the sine of the angle, so this rejects angles below
    // about 5.7 degrees and keeps the divisions away from tiny values.
    if (std::fabs(cross) < 0.1f * u.Norm() * v.Norm())
        return false;
    float s = (c - a).Cross(v) / cross;
    float t = (c - a).Cross(u) / cross;
    // s and t are the fractions along a-b and c-d where the lines meet. For (0,0)-(10,0) and
    // (4,-1)-(4,3), s = 16/40 = 0.4 and t = 10/40 = 0.25, so it counts. The length terms also
    // demand 0.01 units from each end, which matters for short segments.
    return s > 0.02f && s < 0.98f && t > 0.02f && t < 0.98f && s * u.Norm() > 1e-2f &&
           (1 - s) * u.Norm() > 1e-2f && t * v.Norm() > 1e-2f && (1 - t) * v.Norm() > 1e-2f;
}

std::vector<tJUST_CONTROLLED_PTR<eWall>> WallsClearlyCrossed(eGrid *g, const eCoord &a, const eCoord &b)
{
    std::vector<tJUST_CONTROLLED_PTR<eWall>> result;
    for (int i = 0; i < g->NumEdges(); ++i)
    {
        eHalfEdge *e = g->Edge(i);
        if (e->GetWall() && ClearlyCrosses(a, b, *e->Point(), *e->EndPoint()))
            result.push_back(e->GetWall());
    }
    return result;
}
