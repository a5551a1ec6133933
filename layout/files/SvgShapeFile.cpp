// SVG shape files through tinyxml2: the bounds probe, the import and the export.
#include <tinyxml2.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/CoreInterfaces.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFiles.h"
#include "layout/files/ShapeFileText.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineBasedShape.h"

using tinyxml2::XMLElement;
using Tellurix::Numbers::Format;
using Tellurix::Numbers::ParseDouble;
using ShapeFileText::Finite;

namespace {

constexpr int kMaxGroupDepth = 64;

void LogLine(const std::string& text)
{
    if (GlobalAccess* ga = Tellurix::GetGlobalAccess(); ga && ga->app)
        ga->app->Log(0, text.c_str());
}

float NumberAttribute(const XMLElement* e, const char* name)
{
    const char* t = e->Attribute(name);
    return t ? Finite(ParseDouble(t)) : 0.0f;
}

// A number of path data and how far to move past it: the conversion's own end, then one comma
// or blank after it. No number: 0 and no advance.
double ParsePathNumber(const char* text, size_t& advance)
{
    size_t end = 0;
    const double v = ParseDouble(text, &end);
    advance = end;
    if (end > 0 && (text[end] == ',' || text[end] == ' '))
        ++advance;
    return v;
}

struct SvgReader {
    ShapeFileContext& context;
    bool boundsOnly;

    LayoutShape* Create(int32_t type)
    {
        if (boundsOnly)
            return nullptr;
        LayoutShape* s = context.layout->CreateShape(type);
        context.layout->AddShape(s);
        return s;
    }

    void Append(LineBasedShape* line, float x, float y)
    {
        line->vertices.push_back({x, y, 1.0f, 0});
        line->handles.push_back({});
    }

    // "x,y x,y ...": the list stops at the first pair that does not read, or when no blank
    // follows a pair.
    void ReadPointList(const char* text, LineBasedShape* line)
    {
        const char* p = text;
        while (p && *p) {
            size_t n = 0;
            const double a = ParseDouble(p, &n);
            if (n == 0 || p[n] != ',')
                break;
            size_t m = 0;
            const double b = ParseDouble(p + n + 1, &m);
            if (m == 0)
                break;
            if (boundsOnly)
                context.Include(Finite(a), Finite(b));
            else
                Append(line, Finite(a * context.scaleX), Finite(b * context.scaleY));
            p = std::strchr(p, ' ');
            if (p)
                ++p;
        }
    }

    void ReadPathData(const char* d, LineBasedShape* line)
    {
        static const char kCommands[] = "MmLlCcSsZz";
        const float sx = context.scaleX, sy = context.scaleY;
        float cx = 0.0f, cy = 0.0f;
        size_t pos = 0;
        const size_t len = std::strlen(d);
        while (pos < len) {
            while (pos < len && !std::strchr(kCommands, d[pos]))
                ++pos;
            if (pos >= len)
                break;
            const char cmd = d[pos++];
            if (cmd == 'Z' || cmd == 'z')
                continue;
            const int count = (cmd == 'C' || cmd == 'c') ? 6 : (cmd == 'S' || cmd == 's') ? 4 : 2;
            float v[6];
            bool complete = true;
            for (int k = 0; k < count; ++k) {
                size_t advance = 0;
                const double raw = ParsePathNumber(d + pos, advance);
                if (advance == 0) {
                    complete = false;
                    break;
                }
                pos += advance;
                v[k] = Finite(raw * (k % 2 == 0 ? sx : sy));
            }
            if (!complete)
                continue;   // a command without all its numbers is passed over
            const bool relative = std::islower(static_cast<unsigned char>(cmd)) != 0;
            if (relative)
                for (int k = 0; k < count; ++k)
                    v[k] += k % 2 == 0 ? cx : cy;
            const float ex = v[count - 2], ey = v[count - 1];
            if (boundsOnly) {
                for (int k = 0; k < count; k += 2)
                    context.Include(v[k], v[k + 1]);
            } else if (cmd == 'M' || cmd == 'm' || cmd == 'L' || cmd == 'l' || line->vertices.empty()) {
                // A curve before any vertex starts the line at its end point.
                Append(line, ex, ey);
            } else {
                VertexHandles& prev = line->handles.back();
                const ShapeVertex pv = line->vertices.back();
                if (cmd == 'C' || cmd == 'c') {
                    prev.outX = v[0] - pv.x;
                    prev.outY = v[1] - pv.y;
                } else {
                    prev.outX = -prev.inX;
                    prev.outY = -prev.inY;
                }
                Append(line, ex, ey);
                const int c2 = count - 4;
                line->handles.back().inX = v[c2] - ex;
                line->handles.back().inY = v[c2 + 1] - ey;
            }
            cx = ex;
            cy = ey;
        }
    }

    static bool IsUnfilledPath(const XMLElement* e)
    {
        if (const char* fill = e->Attribute("fill"); fill && std::strcmp(fill, "none") != 0)
            return false;
        if (const char* style = e->Attribute("style")) {
            for (const char* p = std::strstr(style, "fill:"); p; p = std::strstr(p + 5, "fill:"))
                if (std::strncmp(p + 5, "none", 4) != 0)
                    return false;
        }
        return true;
    }

    void ApplyMetadata(LayoutShape* s, const XMLElement* meta)
    {
        ShapeProperties p;
        p.strength = s->strength;
        p.opacity = s->opacity;
        p.falloff = s->GetFalloff();
        p.breakup = s->breakup;
        p.fade = s->fade;
        p.op = s->op;
        p.falloff_type = s->GetFalloffType();
        p.falloff_curve = s->falloff_curve;
        // A missing or unreadable attribute leaves the shape's own value.
        auto real = [&](const char* name, float& out) {
            if (const char* t = meta->Attribute(name)) {
                size_t n = 0;
                const float v = static_cast<float>(ParseDouble(t, &n));
                if (n > 0 && std::isfinite(v))
                    out = v;
            }
        };
        auto integer = [&](const char* name, int32_t& out, int32_t lo, int32_t hi) {
            if (const char* t = meta->Attribute(name)) {
                size_t n = 0;
                const long v = Tellurix::Numbers::ParseLong(t, &n);
                if (n > 0 && v >= lo && v <= hi)
                    out = static_cast<int32_t>(v);
            }
        };
        real("strength", p.strength);
        real("opacity", p.opacity);
        real("falloff", p.falloff);
        real("breakup", p.breakup);
        real("fade", p.fade);
        integer("op", p.op, SHAPE_OP_MAXIMUM, SHAPE_OP_REPLACE);
        integer("falloff_type", p.falloff_type, INT32_MIN, INT32_MAX);
        integer("falloff_curve", p.falloff_curve, INT32_MIN, INT32_MAX);
        s->ApplyProperties(p);
        context.layout->UpdateShapeOp(s);
    }

    void ReadElements(const XMLElement* parent, int depth)
    {
        for (const XMLElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const char* tag = e->Name();
            const XMLElement* meta = e->FirstChildElement("metadata");
            LayoutShape* shape = nullptr;
            bool made = false;
            if (std::strcmp(tag, "g") == 0) {
                if (depth + 1 >= kMaxGroupDepth) {
                    LogLine("SVG Read: groups nested deeper than 64 levels are skipped");
                    continue;
                }
                ReadElements(e, depth + 1);
                continue;
            } else if (std::strcmp(tag, "rect") == 0) {
                const float x = NumberAttribute(e, "x"), y = NumberAttribute(e, "y");
                const float w = NumberAttribute(e, "width"), h = NumberAttribute(e, "height");
                if (boundsOnly) {
                    context.Include(x, y);
                    context.Include(x + w, y + h);
                } else {
                    auto* box = static_cast<BoxShape*>(Create(kShapeBox));
                    box->SetPosition(Finite((x + w / 2) * context.scaleX), Finite((y + h / 2) * context.scaleY));
                    box->size = {Finite(std::fabs(w * context.scaleX)), Finite(std::fabs(h * context.scaleY))};
                    box->angle = 0.0f;
                    shape = box;
                }
                made = true;
            } else if (std::strcmp(tag, "circle") == 0) {
                const float cx = NumberAttribute(e, "cx"), cy = NumberAttribute(e, "cy"), r = NumberAttribute(e, "r");
                if (boundsOnly) {
                    context.Include(cx - r, cy - r);
                    context.Include(cx + r, cy + r);
                } else {
                    auto* circle = static_cast<CircleShape*>(Create(kShapeCircle));
                    circle->SetPosition(Finite(cx * context.scaleX), Finite(cy * context.scaleY));
                    circle->radius = Finite(std::fabs(r * context.scaleX));
                    shape = circle;
                }
                made = true;
            } else if (std::strcmp(tag, "polygon") == 0 || std::strcmp(tag, "polyline") == 0) {
                auto* line = static_cast<LineBasedShape*>(Create(tag[4] == 'g' ? kShapePolygon : kShapeLines));
                if (const char* points = e->Attribute("points"))
                    ReadPointList(points, line);
                if (line) {
                    line->useBezier = 0;
                    line->RebuildPath();
                }
                shape = line;
                made = true;
            } else if (std::strcmp(tag, "line") == 0) {
                const float ax = Finite(NumberAttribute(e, "x1") * context.scaleX);
                const float ay = Finite(NumberAttribute(e, "y1") * context.scaleY);
                const float bx = Finite(NumberAttribute(e, "x2") * context.scaleX);
                const float by = Finite(NumberAttribute(e, "y2") * context.scaleY);
                if (boundsOnly) {
                    context.Include(ax, ay);
                    context.Include(bx, by);
                } else {
                    auto* line = static_cast<LineBasedShape*>(Create(kShapeLines));
                    Append(line, ax, ay);
                    Append(line, bx, by);
                    line->useBezier = 0;
                    line->RebuildPath();
                    shape = line;
                }
                made = true;
            } else if (std::strcmp(tag, "path") == 0) {
                const bool unfilled = IsUnfilledPath(e);
                auto* line = static_cast<LineBasedShape*>(Create(unfilled ? kShapeLines : kShapePolygon));
                if (const char* d = e->Attribute("d"))
                    ReadPathData(d, line);
                if (line) {
                    const size_t n = line->vertices.size();
                    if (!unfilled && n >= 2 && line->vertices[0].x == line->vertices[n - 1].x &&
                        line->vertices[0].y == line->vertices[n - 1].y) {
                        line->vertices.pop_back();
                        line->handles.pop_back();
                    }
                    line->RebuildPath();
                }
                shape = line;
                made = true;
            }
            if (!made || boundsOnly || !shape)
                continue;
            const int32_t number = NextImportNumber();
            const char* id = e->Attribute("id");
            shape->SetName(id ? id : Format("Import %d", number).c_str());
            if (meta)
                ApplyMetadata(shape, meta);
        }
    }
};

bool ReadDocument(ShapeFileContext& context, const char* text, size_t size, bool boundsOnly)
{
    if (!context.layout && !boundsOnly) {
        context.error = "SVG Read: no layout to import into";
        return false;
    }
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text, size) != tinyxml2::XML_SUCCESS) {
        context.error = std::string("SVG Read: the file is not well-formed XML (") + doc.ErrorStr() + ")";
        return false;
    }
    const XMLElement* svg = nullptr;
    for (const tinyxml2::XMLNode* n = doc.FirstChild(); n && !svg; n = n->NextSibling())
        if (const XMLElement* e = n->ToElement(); e && std::strcmp(e->Name(), "svg") == 0)
            svg = e;
    if (!svg) {
        context.error = "SVG Read: the file has no top-level svg element";
        return false;
    }
    if (context.layout) {
        std::lock_guard<std::recursive_mutex> g(context.layout->Lock());
        SvgReader{context, boundsOnly}.ReadElements(svg, 0);
    } else {
        SvgReader{context, boundsOnly}.ReadElements(svg, 0);
    }
    return true;
}

bool ReadFile(ShapeFileContext& context, const std::string& path, bool boundsOnly)
{
    std::string text;
    if (!ShapeFileText::ReadWholeFile(path, text, context.error, "SVG Read"))
        return false;
    return ReadSvgText(context, text, boundsOnly);
}

std::string MetaNumber(float v) { return Format("%f", static_cast<double>(v)); }

} // namespace

bool ReadSvgText(ShapeFileContext& context, const std::string& text, bool boundsOnly)
{
    if (boundsOnly)
        return ReadDocument(context, text.data(), text.size(), true) && (context.fileType = SHAPE_FILE_SVG, true);
    context.scaleY = -context.scaleY;
    const bool ok = ReadDocument(context, text.data(), text.size(), false);
    context.scaleY = -context.scaleY;
    return ok;
}

bool ProbeSvgFile(ShapeFileContext& context, const std::string& path) { return ReadFile(context, path, true); }
bool ImportSvgFile(ShapeFileContext& context, const std::string& path) { return ReadFile(context, path, false); }

namespace {

std::string MakeExportComment() { return "Layout Shapes exported from Tellurix 2"; }

// The box's outline extent: its corners, without the band an outside falloff adds.
ShapeBounds BoxOutline(const BoxShape& box)
{
    const FloatPoint c0 = box.Corner(0);
    ShapeBounds b{c0.x, c0.y, c0.x, c0.y};
    for (int k = 1; k < 4; ++k)
        b.Include(box.Corner(k).x, box.Corner(k).y);
    return b;
}

} // namespace

ShapeBounds ShapeFileBoxOutline(const BoxShape& box) { return BoxOutline(box); }

bool ExportSvgFile(ShapeFileContext& context, const std::string& path)
{
    if (!context.layout) {
        context.error = "SVG Write: no layout to export";
        return false;
    }
    const LayoutGenerator& layout = *context.layout;
    std::lock_guard<std::recursive_mutex> g(layout.Lock());
    const double sx = context.scaleX, sy = context.scaleY;
    auto wy = [&](double y) { return -sy * y; };
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\""));
    doc.InsertEndChild(doc.NewComment(MakeExportComment().c_str()));
    XMLElement* svg = doc.NewElement("svg");
    doc.InsertEndChild(svg);
    const ShapeBounds all = layout.GetShapesBounds();
    svg->SetAttribute("xmlns", "http://www.w3.org/2000/svg");
    svg->SetAttribute("version", Format("%f", 1.1).c_str());
    svg->SetAttribute("viewBox", Format("%f %f %f %f", sx * all.x0, std::min(wy(all.y0), wy(all.y1)), (all.x1 - all.x0) * sx,
                                        std::fabs((all.y1 - all.y0) * sy))
                                     .c_str());
    svg->SetAttribute("preserveAspectRatio", "xMidYMid");
    auto pointList = [&](const LineBasedShape& line) {
        std::string s;
        for (const ShapeVertex& v : line.vertices)
            s += Format("%f,%f ", v.x * sx, wy(v.y));
        return s;
    };
    for (const LayoutShape* s : layout.Shapes()) {
        XMLElement* e = nullptr;
        const int32_t type = s->GetTypeId();
        if (type == kShapeBox) {
            const ShapeBounds b = BoxOutline(static_cast<const BoxShape&>(*s));
            e = doc.NewElement("rect");
            e->SetAttribute("x", Format("%f", b.x0 * sx).c_str());
            e->SetAttribute("y", Format("%f", std::min(wy(b.y0), wy(b.y1))).c_str());
            e->SetAttribute("width", Format("%f", std::fabs((b.x1 - b.x0) * sx)).c_str());
            e->SetAttribute("height", Format("%f", std::fabs((b.y1 - b.y0) * sy)).c_str());
        } else if (type == kShapeCircle) {
            const auto& c = static_cast<const CircleShape&>(*s);
            const FloatPoint p = c.GetPosition();
            e = doc.NewElement("circle");
            e->SetAttribute("cx", Format("%f", p.x * sx).c_str());
            e->SetAttribute("cy", Format("%f", wy(p.y)).c_str());
            e->SetAttribute("r", Format("%f", std::fabs(c.radius * sx)).c_str());
        } else if (type == kShapePolygon) {
            e = doc.NewElement("polygon");
            e->SetAttribute("points", pointList(static_cast<const LineBasedShape&>(*s)).c_str());
        } else if (type == kShapeLines) {
            const auto& line = static_cast<const LineBasedShape&>(*s);
            if (line.useBezier) {
                std::string d;
                for (size_t i = 0; i < line.vertices.size(); ++i) {
                    const ShapeVertex& v = line.vertices[i];
                    if (i == 0) {
                        d += Format("M%f,%f ", v.x * sx, wy(v.y));
                        continue;
                    }
                    const ShapeVertex& p = line.vertices[i - 1];
                    const VertexHandles& ph = line.handles[i - 1];
                    const VertexHandles& h = line.handles[i];
                    d += Format("C%f,%f %f,%f %f,%f ", (p.x + ph.outX) * sx, wy(p.y + ph.outY), (v.x + h.inX) * sx,
                                wy(v.y + h.inY), v.x * sx, wy(v.y));
                }
                e = doc.NewElement("path");
                e->SetAttribute("d", d.c_str());
            } else {
                e = doc.NewElement("polyline");
                e->SetAttribute("points", pointList(line).c_str());
            }
            e->SetAttribute("fill", "none");
            e->SetAttribute("stroke", "black");
            e->SetAttribute("stroke-width", Format("%f", s->GetFalloff() * sx).c_str());
            e->SetAttribute("stroke-linejoin", "round");
        }
        if (!e)
            continue;   // rubber, L-system and river shapes
        XMLElement* meta = doc.NewElement("metadata");
        meta->SetAttribute("strength", MetaNumber(s->strength).c_str());
        meta->SetAttribute("opacity", MetaNumber(s->opacity).c_str());
        meta->SetAttribute("falloff", MetaNumber(s->GetFalloff()).c_str());
        meta->SetAttribute("breakup", MetaNumber(s->breakup).c_str());
        meta->SetAttribute("fade", MetaNumber(s->fade).c_str());
        meta->SetAttribute("op", Format("%d", s->op).c_str());
        meta->SetAttribute("falloff_type", Format("%d", s->GetFalloffType()).c_str());
        meta->SetAttribute("falloff_curve", Format("%d", s->falloff_curve).c_str());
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
