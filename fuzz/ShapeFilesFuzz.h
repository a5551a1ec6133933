#pragma once
// The shape file fuzz targets' shared step: whatever a reader made is written as SVG and EPS,
// and the SVG read back must give one shape for every shape written, or say that it cannot
// render (a size too small for the written digits); only a layout out at the float range's
// edge may be refused.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/HostGlobalAccess.h"
#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFiles.h"

namespace ShapeFilesFuzz {

inline void Init()
{
    static HostGlobalAccess* host = [] {
        auto* h = new HostGlobalAccess;
        Tellurix::SetGlobalAccess(h);
        return h;
    }();
    (void)host;
}

inline std::string TempPath(const char* ext)
{
    return "/tmp/tx_fuzz_shapes_" + std::to_string(::getpid()) + ext;
}

inline void WriteAndReadBack(LayoutGenerator& layout)
{
    ShapeFileContext out;
    out.layout = &layout;
    const std::string svg = TempPath(".svg"), eps = TempPath(".ai");
    if (!ExportSvgFile(out, svg) || !ExportEpsFile(out, eps)) __builtin_trap();
    size_t written = 0;
    for (const LayoutShape* s : layout.Shapes()) {
        const int32_t t = s->GetTypeId();
        written += t == kShapeBox || t == kShapeCircle || t == kShapePolygon || t == kShapeLines;
    }
    // Shapes out at the edge of the float range may be written with numbers beyond it (a
    // corner, a centre scaled), which the reader refuses by name rather than read as 0.
    const ShapeBounds b = layout.GetShapesBounds();
    const bool nearRange = written > 0 && std::fmax(std::fmax(std::fabs(b.x0), std::fabs(b.x1)),
                                                    std::fmax(std::fabs(b.y0), std::fabs(b.y1))) > 1e37;
    LayoutGenerator back;
    ShapeFileContext in;
    in.layout = &back;
    const bool read = ImportSvgFile(in, svg);
    if (!read && !nearRange)
        __builtin_trap();
    if (read && back.Shapes().size() + static_cast<size_t>(in.cannotRender.Total()) != written)
        __builtin_trap();
    ShapeFileContext bounds;
    ReadIllustratorBounds(bounds, eps);   // false for boxes beyond the integer range
    std::remove(svg.c_str());
    std::remove(eps.c_str());
}

} // namespace ShapeFilesFuzz
