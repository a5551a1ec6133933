#pragma once
// What SVG's fill rules make of outlines that cross (two combined shapes that overlap, a
// self-crossing star): the filled area as simple outlines with holes, by the polygon
// library's union under the even-odd or nonzero rule.
#include <vector>

#include "layout/files/SvgSyntax.h"

namespace SvgSyntax {

using FillOutline = std::vector<Pt>;   // closed; the last point is not repeated

// Whether an edge of the outlines crosses another (of the same outline or another one), or
// meets it other than end to end. Outlines that lie apart or inside each other, or touch at a
// shared vertex, do not.
enum class OutlineCrossing { NONE, SOME, TOO_MANY };
// TOO_MANY past a few hundred thousand crossings (or pairs of edges to test), more than any
// drawing holds and more than the union should be given.
OutlineCrossing OutlinesCross(const std::vector<FillOutline>& outlines);

// One filled region: its outer outline, and the holes in it. A region inside a hole of
// another one has a depth above 0 (an island).
struct FillRegion {
    FillOutline outer;
    std::vector<FillOutline> holes;
    int depth = 0;
};

// The area the rule fills, outline by outline; each outline's turn is its own.
std::vector<FillRegion> ResolveFill(const std::vector<FillOutline>& outlines, bool evenOdd);

} // namespace SvgSyntax
