// SVG shape files, the export: every shape of the layout as an SVG element, with the layout's
// settings in its metadata.
#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/CoreInterfaces.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFiles.h"
#include "layout/files/ShapeFileText.h"
#include "layout/files/SvgSyntax.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineBasedShape.h"

using tinyxml2::XMLElement;
using Tellurix::Numbers::Format;

namespace {

std::string MetaNumber(float v) { return Format("%f", static_cast<double>(v)); }

std::string MakeExportComment() { return "Layout Shapes exported from Tellurix 2"; }

// The shape's name as an XML id (a letter or '_' first, then letters, digits, '-', '_' and
// '.'), made unique among the ids written so far with "-2", "-3", ...
std::string UniqueId(const char* name, std::set<std::string>& taken)
{
    std::string id;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        id += std::isalnum(c) || c == '-' || c == '_' || c == '.' ? static_cast<char>(c) : '_';
    }
    if (id.empty() || !(std::isalpha(static_cast<unsigned char>(id[0])) || id[0] == '_'))
        id = "_" + id;
    std::string unique = id;
    for (int n = 2; taken.count(unique); ++n)
        unique = id + "-" + std::to_string(n);
    taken.insert(unique);
    return unique;
}

// Whether a line-based shape's vertices carry heights the import would not give them (every
// vertex at 1 and no key).
bool HasVertexHeights(const LineBasedShape& line)
{
    for (const ShapeVertex& v : line.vertices)
        if (v.key != 0 || v.value != 1.0f)
            return true;
    return false;
}

} // namespace

bool ExportSvgFile(ShapeFileContext& context, const std::string& path)
{
    if (!context.layout) {
        context.error = "SVG Write: no layout to export";
        return false;
    }
    const LayoutGenerator& layout = *context.layout;
    std::lock_guard<std::recursive_mutex> g(layout.Lock());
    const double sx = context.scaleX, sy = context.scaleY;
    // The page is the drawing's own extent (without the falloff), north up: the y axis turns
    // about the page, so that the page lies at the drawing's own coordinates in the file and
    // the import, which turns it back about the page, gives the shapes back where they were.
    // With a negative scale (flipped) the file's y runs with the world's.
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    const bool drawn = ShapeFileDrawingBounds(layout, x0, y0, x1, y1);
    const double turn = sy > 0.0 ? sy * (static_cast<double>(y0) + y1) : 0.0;
    auto wy = [&](double y) { return turn - sy * y; };
    context.notWritten = {};
    context.shapesFound = 0;
    std::set<std::string> ids;
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\""));
    doc.InsertEndChild(doc.NewComment(MakeExportComment().c_str()));
    XMLElement* svg = doc.NewElement("svg");
    doc.InsertEndChild(svg);
    svg->SetAttribute("xmlns", "http://www.w3.org/2000/svg");
    svg->SetAttribute("version", Format("%f", 1.1).c_str());
    if (drawn) {
        svg->SetAttribute("viewBox", Format("%f %f %f %f", std::min(sx * x0, sx * x1), std::min(wy(y0), wy(y1)),
                                            std::fabs((x1 - x0) * sx), std::fabs((y1 - y0) * sy))
                                         .c_str());
        svg->SetAttribute("preserveAspectRatio", "xMidYMid");
    }
    // A turned shape's frame in the file: its centre, the lengths the file gives its own unit
    // axes, and the direction of its x axis in degrees (within ±90, a half turn being the same
    // shape for a box and an ellipse).
    struct FileFrame {
        double cx, cy, ux, vy, degrees;
    };
    auto Frame = [&](FloatPoint position, float angle) {
        const double t = angle / SvgSyntax::kDegrees, c = std::cos(t), n = std::sin(t);
        const double ax = sx * c, ay = -sy * n, bx = -sx * n, by = -sy * c;   // images of the own axes
        double degrees = std::atan2(ay, ax) * SvgSyntax::kDegrees;
        if (degrees > 90.0)
            degrees -= 180.0;
        else if (degrees <= -90.0)
            degrees += 180.0;
        return FileFrame{position.x * sx, wy(position.y), std::hypot(ax, ay), std::hypot(bx, by), degrees};
    };
    auto Turn = [&](XMLElement* e, const FileFrame& f) {
        if (f.degrees != 0.0)
            e->SetAttribute("transform", Format("rotate(%f %f %f)", f.degrees, f.cx, f.cy).c_str());
    };
    auto pointList = [&](const LineBasedShape& line) {
        std::string s;
        for (const ShapeVertex& v : line.vertices)
            s += Format("%f,%f ", v.x * sx, wy(v.y));
        return s;
    };
    // "M" at the first vertex, then a cubic segment to each further vertex (and back to the
    // first for a closed shape) from the handles.
    auto curves = [&](const LineBasedShape& line, bool closed) {
        std::string d;
        const size_t n = line.vertices.size();
        for (size_t k = 0; k < n + (closed && n > 1 ? 1 : 0); ++k) {
            const size_t i = k % n;
            const ShapeVertex& v = line.vertices[i];
            if (k == 0) {
                d += Format("M%f,%f ", v.x * sx, wy(v.y));
                continue;
            }
            const ShapeVertex& p = line.vertices[k - 1];
            const VertexHandles& ph = line.handles[k - 1];
            const VertexHandles& h = line.handles[i];
            d += Format("C%f,%f %f,%f %f,%f ", (p.x + ph.outX) * sx, wy(p.y + ph.outY), (v.x + h.inX) * sx, wy(v.y + h.inY),
                        v.x * sx, wy(v.y));
        }
        return d;
    };
    for (const LayoutShape* s : layout.Shapes()) {
        XMLElement* e = nullptr;
        const int32_t type = s->GetTypeId();
        if (type == kShapeBox) {
            // The box about its centre, turned by a transform when it is turned in the file.
            const auto& box = static_cast<const BoxShape&>(*s);
            const FileFrame f = Frame(box.GetPosition(), box.angle);
            const double w = box.size.x * f.ux, h = box.size.y * f.vy;
            e = doc.NewElement("rect");
            e->SetAttribute("x", Format("%f", f.cx - w / 2.0).c_str());
            e->SetAttribute("y", Format("%f", f.cy - h / 2.0).c_str());
            e->SetAttribute("width", Format("%f", w).c_str());
            e->SetAttribute("height", Format("%f", h).c_str());
            Turn(e, f);
        } else if (type == kShapeCircle) {
            // A circle, or an ellipse of the shape's aspect, turned by its angle.
            const auto& c = static_cast<const CircleShape&>(*s);
            const FileFrame f = Frame(c.GetPosition(), c.angle);
            e = doc.NewElement(c.aspect == 1.0f ? "circle" : "ellipse");
            e->SetAttribute("cx", Format("%f", f.cx).c_str());
            e->SetAttribute("cy", Format("%f", f.cy).c_str());
            if (c.aspect == 1.0f) {
                e->SetAttribute("r", Format("%f", std::fabs(c.radius * f.ux)).c_str());
            } else {
                e->SetAttribute("rx", Format("%f", std::fabs(c.radius * f.ux)).c_str());
                e->SetAttribute("ry", Format("%f", std::fabs(c.radius * c.aspect * f.vy)).c_str());
            }
            Turn(e, f);
        } else if (type == kShapePolygon) {
            // A curved polygon as path data with its handles, closing on its first vertex.
            const auto& poly = static_cast<const LineBasedShape&>(*s);
            if (poly.useBezier == 1) {
                e = doc.NewElement("path");
                e->SetAttribute("d", (curves(poly, true) + "Z").c_str());
            } else {
                e = doc.NewElement("polygon");
                e->SetAttribute("points", pointList(poly).c_str());
            }
        } else if (type == kShapeLines) {
            const auto& line = static_cast<const LineBasedShape&>(*s);
            if (line.useBezier) {
                e = doc.NewElement("path");
                e->SetAttribute("d", curves(line, false).c_str());
            } else {
                e = doc.NewElement("polyline");
                e->SetAttribute("points", pointList(line).c_str());
            }
            e->SetAttribute("fill", "none");
            e->SetAttribute("stroke", "black");
            e->SetAttribute("stroke-width", Format("%f", s->GetFalloff() * sx).c_str());
            e->SetAttribute("stroke-linejoin", "round");
        }
        if (!e) {
            // Rubber, L-system and river shapes have no SVG element.
            context.notWritten.Add(std::string(ShapeDisplayName(type)) + " shape");
            continue;
        }
        ++context.shapesFound;
        const std::string id = UniqueId(s->name, ids);
        e->SetAttribute("id", id.c_str());
        XMLElement* meta = doc.NewElement("metadata");
        meta->SetAttribute("strength", MetaNumber(s->strength).c_str());
        meta->SetAttribute("opacity", MetaNumber(s->opacity).c_str());
        meta->SetAttribute("falloff", MetaNumber(s->GetFalloff()).c_str());
        meta->SetAttribute("breakup", MetaNumber(s->breakup).c_str());
        meta->SetAttribute("fade", MetaNumber(s->fade).c_str());
        meta->SetAttribute("op", Format("%d", s->op).c_str());
        meta->SetAttribute("falloff_type", Format("%d", s->GetFalloffType()).c_str());
        meta->SetAttribute("falloff_curve", Format("%d", s->falloff_curve).c_str());
        if (id != s->name)
            meta->SetAttribute("name", s->name);   // the name as it is, where no id can carry it
        if (s->falloff_curve == 4)
            context.notWritten.Add("custom falloff curve");
        if (type == kShapePolygon || type == kShapeLines) {
            // Vertex heights and key marks, one per vertex in order, where they are not the
            // import's own (every vertex at 1, none keyed).
            const auto& line = static_cast<const LineBasedShape&>(*s);
            if (HasVertexHeights(line)) {
                std::string values, keys;
                for (const ShapeVertex& v : line.vertices) {
                    values += (values.empty() ? "" : " ") + Format("%.9g", static_cast<double>(v.value));
                    keys += (keys.empty() ? "" : " ") + std::string(v.key ? "1" : "0");
                }
                meta->SetAttribute("values", values.c_str());
                meta->SetAttribute("keys", keys.c_str());
            }
        }
        e->InsertFirstChild(meta);
        svg->InsertEndChild(e);
    }
    // Printed in memory and written through the replacer, so a full disk fails the export.
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    Tellurix::Paths::FileReplacer out;
    const size_t size = static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
    if (!out.Open(path) || !out.Write(printer.CStr(), size) || !out.Commit()) {
        context.error = "SVG Write: " + (out.Error().empty() ? "cannot write \"" + path + "\"" : out.Error());
        out.Discard();
        return false;
    }
    return true;
}

