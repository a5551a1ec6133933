#pragma once
// The SVG reader's filled outlines as shapes' geometry: a subpath's vertices and handles, what
// the fill rule makes of a filled element's outlines (crossing ones through the polygon
// library), and the holes cut into the fills that hold them.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "layout/files/ShapeFileText.h"
#include "layout/files/ShapeFiles.h"
#include "layout/files/SvgSyntax.h"
#include "layout/shapes/LineBasedShape.h"

namespace SvgSyntax {

// The vertices and handles of a line-based shape in world units, before the shape exists.
struct LineGeometry {
    std::vector<ShapeVertex> vertices;
    std::vector<VertexHandles> handles;
    bool curved = false;
    bool finite = true;   // false once a point fell outside the float range

    FloatPoint Point(Pt p)
    {
        if (!std::isfinite(static_cast<float>(p.x)) || !std::isfinite(static_cast<float>(p.y)))
            finite = false;
        return {ShapeFileText::Finite(p.x), ShapeFileText::Finite(p.y)};
    }
};

// One outline of a filled element as a shape's geometry: a fill, or a hole in the fill of
// the piece `parent`.
struct FillPiece {
    LineGeometry g;
    bool hole = false;
    bool island = false;   // a fill inside a hole
    int parent = -1;       // of a hole: the piece of its fill
};

void AppendVertex(LineGeometry& g, FloatPoint p);

// A subpath as a shape's vertices and handles in the world. An outline (a line network)
// that the file closes gets its closing line; a filled outline loses its closing duplicate.
LineGeometry FromSubpath(const Subpath& sp, const Affine& m, bool filled);

// The outlines of a filled element (a path's subpaths, a self-crossing polygon) as its
// fill rule fills them, in the world that m takes them to; `scale` is the context's scale
// alone. Outlines that do not cross keep their curves: the rule decides which of them bound
// holes. Crossing ones are resolved by the polygon library into simple outlines with holes,
// straight; `notKept` says when curves were lost, naming the element by `name`.
std::vector<FillPiece> ResolveFillPieces(const std::vector<Subpath>& subpaths, const Affine& m, const Affine& scale,
                                         bool evenOdd, const std::string& name, ShapeFileTally& notKept);

// Each hole cut into its own fill, where it can be, within the budget of edge tests; true for
// the pieces so cut, and `uncut` when a hole stays a piece of its own.
std::vector<bool> CutFillHoles(std::vector<FillPiece>& pieces, int64_t& budget, bool& uncut);

} // namespace SvgSyntax
