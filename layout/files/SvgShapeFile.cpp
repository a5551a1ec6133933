// SVG shape files through tinyxml2: the bounds probe and the import. Read are rect,
// circle, ellipse, polygon, polyline, line and path (the whole path grammar; quadratic curves
// and arcs as cubic segments) through g groups, with every transform down the tree (the root's
// too), lengths in their units, and SVG's fill and fill rules (holes become subtracting
// polygons); other drawing elements are counted by name, shapes that cannot render by reason.
// Coordinates stay in the file's user units, which the context's scale takes to the world.
#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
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
using ShapeFileText::Finite;

namespace SvgSyntax {

namespace {

constexpr int kMaxGroupDepth = 64;

void LogLine(const std::string& text)
{
    if (GlobalAccess* ga = Tellurix::GetGlobalAccess(); ga && ga->app)
        ga->app->Log(0, text.c_str());
}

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
        return {Finite(p.x), Finite(p.y)};
    }
};

// One subpath of a filled path, flattened in the world, with what the fill rule makes of it.
struct FillRing {
    std::vector<Pt> points;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int orientation = 0;   // +1 or -1 by the sign of the area; 0 for a ring of no area
    Pt probe;              // a point on the ring, to find the rings around it
    enum Role { FILL, HOLE, INNER } role = FILL;
    bool island = false;   // a fill inside a hole
};

struct SvgReader {
    ShapeFileContext& context;
    bool boundsOnly;
    SvgViewport viewport = {};
    int64_t fileVertices = 0;
    bool refused = false;              // a shape was refused: the read ends with context.error
    const SvgInherited* style = nullptr;  // of the element being read
    bool exUsed = false;               // the element has a length in ex

    // The file's user units to the world: the context's scale after the element's transforms.
    Affine World(const Affine& ctm) const
    {
        return Affine{context.scaleX, 0, 0, context.scaleY, context.offsetX, context.offsetY} * ctm;
    }

    static FloatPoint F(Pt p) { return {Finite(p.x), Finite(p.y)}; }

    // 'rect "frame" (line 4)' or 'rect (line 4)'.
    static std::string Named(const XMLElement* e)
    {
        const char* id = e->Attribute("id");
        return id ? Format("%s \"%s\" (line %d)", e->Name(), std::string(id).substr(0, 40).c_str(), e->GetLineNum())
                  : Format("%s (line %d)", e->Name(), e->GetLineNum());
    }

    // A length attribute in user units; 0 when the element does not give it.
    double Length(const XMLElement* e, const char* name, SvgLengthAxis axis)
    {
        const char* t = e->Attribute(name);
        if (!t)
            return 0.0;
        try {
            return ResolveLength(t, axis, viewport, style ? style->fontSize : 16.0, exUsed);
        } catch (const SvgNumberError& err) {
            throw SvgNumberError{err.what + " in \"" + name + "\""};
        }
    }

    LayoutShape* Create(int32_t type)
    {
        LayoutShape* s = context.layout->CreateShape(type);
        context.layout->AddShape(s);
        return s;
    }

    // One shape made (or, by the probe, found): its name, the metadata and the count.
    void Made(LayoutShape* s, const XMLElement* e, const XMLElement* meta, int part)
    {
        ++context.shapesFound;
        if (!s)
            return;
        const int32_t number = NextImportNumber();
        // Our own export writes a name that no id can carry in the metadata.
        const char* id = meta && meta->Attribute("name") ? meta->Attribute("name") : e->Attribute("id");
        if (id && part == 0)
            s->SetName(id);
        else if (id)
            s->SetName(Format("%s %d", id, part + 1).c_str());
        else
            s->SetName(Format("Import %d", number).c_str());
        if (meta) {
            ApplyMetadata(s, meta);
            ApplyVertexHeights(s, e, meta);
        }
    }

    // The vertex heights and key marks an export wrote ("values", "keys": one per vertex).
    // Heights that do not read, or whose count is no longer the shape's (the drawing was
    // edited), are left and named.
    void ApplyVertexHeights(LayoutShape* s, const XMLElement* e, const XMLElement* meta)
    {
        const char* values = meta->Attribute("values");
        auto* line = dynamic_cast<LineBasedShape*>(s);
        if (!values || !line)
            return;
        const char* keys = meta->Attribute("keys");
        std::vector<double> v, k;
        try {
            for (auto [text, out] : {std::pair<const char*, std::vector<double>*>{values, &v}, {keys ? keys : "", &k}}) {
                const char* p = text;
                double x = 0.0;
                while (out->size() <= line->vertices.size() && ListNumber(text, p, x, false))
                    out->push_back(x);
            }
        } catch (const SvgNumberError&) {
            context.notKept.Add("vertex heights of " + Named(e) + " (they do not read)");
            return;
        }
        if (v.size() != line->vertices.size() || (keys && k.size() != v.size())) {
            context.notKept.Add("vertex heights of " + Named(e) + " (its vertices changed)");
            return;
        }
        for (size_t i = 0; i < v.size(); ++i) {
            line->vertices[i].value = Finite(v[i]);
            line->vertices[i].key = keys && k[i] != 0.0 ? 1 : 0;
        }
        line->RebuildPath();
    }

    // A line-based shape from its geometry, or the reason it cannot render; the shape made
    // (null for a probe or a shape left out).
    LayoutShape* AddLine(LineGeometry& g, int32_t type, int32_t useBezier, const XMLElement* e, const XMLElement* meta,
                         int part, const char* tag)
    {
        if (refused)
            return nullptr;
        const size_t least = type == kShapePolygon ? 3 : 2;
        if (g.vertices.size() < least) {
            context.cannotRender.Add(Format("%s of %s", tag, g.vertices.size() == 1 ? "one vertex" : g.vertices.empty() ? "no vertices" : "two vertices"));
            return nullptr;
        }
        if (!g.finite || FirstNonFiniteVertex(g.vertices, g.handles) >= 0) {
            // Refused, not read as 0: a point off the float range spoils the shape's bounds and index.
            const char* id = e->Attribute("id");
            context.error = Format("SVG Read: the %s %s%s%s(line %d) has a point that is not a finite number", tag,
                                   id ? "\"" : "", id ? id : "", id ? "\" " : "", e->GetLineNum());
            refused = true;
            return nullptr;
        }
        context.verticesRead += static_cast<int32_t>(g.vertices.size());
        if (boundsOnly) {
            for (size_t i = 0; i < g.vertices.size(); ++i) {
                const ShapeVertex& v = g.vertices[i];
                context.Include(v.x, v.y);
                if (g.curved) {
                    context.Include(v.x + g.handles[i].inX, v.y + g.handles[i].inY);
                    context.Include(v.x + g.handles[i].outX, v.y + g.handles[i].outY);
                }
            }
            Made(nullptr, e, meta, part);
            return nullptr;
        }
        auto* line = static_cast<LineBasedShape*>(Create(type));
        line->vertices = std::move(g.vertices);
        line->handles = std::move(g.handles);
        line->useBezier = useBezier;
        line->RebuildPath();
        Made(line, e, meta, part);
        return line;
    }

    static void AppendVertex(LineGeometry& g, FloatPoint p)
    {
        g.vertices.push_back({p.x, p.y, 1.0f, 0});
        g.handles.push_back({});
    }

    // Pairs of numbers separated by commas or blanks, each read whole: a token that is no
    // number refuses the file. An odd number at the end is left and named.
    LineGeometry ReadPointList(const char* text, const Affine& m, const char* tag)
    {
        LineGeometry g;
        const char* p = text;
        double x, y;
        try {
            while (g.vertices.size() <= static_cast<size_t>(kMaxImportShapeVertices) && ListNumber(text, p, x, false)) {
                if (!ListNumber(text, p, y, false)) {
                    context.notKept.Add(Format("%s with an odd number of coordinates (the last left out)", tag));
                    break;
                }
                AppendVertex(g, g.Point(m.Apply({x, y})));
            }
        } catch (const SvgNumberError& err) {
            throw SvgNumberError{err.what + " in \"points\""};
        }
        return g;
    }

    // A subpath as a shape's vertices and handles in the world. An outline (a line network)
    // that the file closes gets its closing line; a filled outline loses its closing duplicate.
    static LineGeometry FromSubpath(const Subpath& sp, const Affine& m, bool filled)
    {
        LineGeometry g;
        AppendVertex(g, g.Point(m.Apply(sp.start)));
        std::vector<Segment> segments = sp.segments;
        if (!filled && sp.closed && !segments.empty() && !(segments.back().end == sp.start))
            segments.push_back({sp.start, sp.start, sp.start, false});   // the closing line
        Pt from = sp.start;
        for (const Segment& s : segments) {
            AppendVertex(g, g.Point(m.Apply(s.end)));
            if (s.curve) {
                g.curved = true;
                const FloatPoint a = g.Point(m.Apply(from)), c1 = g.Point(m.Apply(s.c1));
                const FloatPoint c2 = g.Point(m.Apply(s.c2)), b = g.Point(m.Apply(s.end));
                VertexHandles& out = g.handles[g.handles.size() - 2];
                out.outX = c1.x - a.x;
                out.outY = c1.y - a.y;
                g.handles.back().inX = c2.x - b.x;
                g.handles.back().inY = c2.y - b.y;
            }
            from = s.end;
        }
        const size_t n = g.vertices.size();
        if (filled && n >= 2 && g.vertices[0].x == g.vertices[n - 1].x && g.vertices[0].y == g.vertices[n - 1].y) {
            // The closing duplicate goes; its incoming control stays with the first vertex.
            g.handles[0].inX = g.handles[n - 1].inX;
            g.handles[0].inY = g.handles[n - 1].inY;
            g.vertices.pop_back();
            g.handles.pop_back();
        }
        return g;
    }

    // The subpath flattened in the world (curves at 8 points each), for the fill rule.
    static FillRing Flatten(const Subpath& sp, const Affine& m)
    {
        FillRing r;
        Pt from = sp.start;
        r.points.push_back(m.Apply(from));
        for (const Segment& s : sp.segments) {
            if (s.curve) {
                for (int k = 1; k < 8; ++k) {
                    const double t = k / 8.0, u = 1.0 - t;
                    const Pt p{u * u * u * from.x + 3 * u * u * t * s.c1.x + 3 * u * t * t * s.c2.x + t * t * t * s.end.x,
                               u * u * u * from.y + 3 * u * u * t * s.c1.y + 3 * u * t * t * s.c2.y + t * t * t * s.end.y};
                    r.points.push_back(m.Apply(p));
                }
            }
            r.points.push_back(m.Apply(s.end));
            from = s.end;
        }
        r.x0 = r.x1 = r.points[0].x;
        r.y0 = r.y1 = r.points[0].y;
        for (const Pt& p : r.points) {
            r.x0 = std::min(r.x0, p.x);
            r.x1 = std::max(r.x1, p.x);
            r.y0 = std::min(r.y0, p.y);
            r.y1 = std::max(r.y1, p.y);
        }
        const double area = r.points.size() >= 3 ? FillRingArea(r.points) : 0.0;
        r.orientation = area > 0.0 ? 1 : area < 0.0 ? -1 : 0;
        r.probe = r.points[0];
        for (size_t i = 1; i < r.points.size(); ++i)
            if (!(r.points[i] == r.points[0])) {
                r.probe = {(r.points[0].x + r.points[i].x) / 2.0, (r.points[0].y + r.points[i].y) / 2.0};
                break;
            }
        return r;
    }

    // What the fill rule makes of each subpath: the boundary of a fill, of a hole, or a ring
    // inside a fill that changes nothing. Rings are taken not to cross each other.
    static void ApplyFillRule(std::vector<FillRing>& rings, bool evenOdd)
    {
        const size_t n = rings.size();
        std::vector<std::vector<size_t>> around(n);
        for (size_t i = 0; i < n; ++i) {
            const Pt p = rings[i].probe;
            for (size_t j = 0; j < n; ++j) {
                const FillRing& o = rings[j];
                if (j == i || o.orientation == 0 || p.x < o.x0 || p.x > o.x1 || p.y < o.y0 || p.y > o.y1)
                    continue;
                if (FillRingContains(o.points, p))
                    around[i].push_back(j);
            }
        }
        auto filled = [&](long w) { return evenOdd ? (w % 2) != 0 : w != 0; };
        for (size_t i = 0; i < n; ++i) {
            long outside = 0;
            for (size_t j : around[i])
                outside += evenOdd ? 1 : rings[j].orientation;
            const long inside = outside + (evenOdd ? 1 : rings[i].orientation);
            const bool in = filled(inside), out = filled(outside);
            rings[i].role = in && out ? FillRing::INNER : !in && out ? FillRing::HOLE : FillRing::FILL;
            if (rings[i].orientation == 0)
                rings[i].role = FillRing::FILL;   // no area: left to AddLine, which names it
        }
        for (size_t i = 0; i < n; ++i)
            for (size_t j : around[i])
                rings[i].island = rings[i].island || (rings[i].role == FillRing::FILL && rings[j].role == FillRing::HOLE);
    }

    // The op the element's metadata gives, else a new shape's.
    static int32_t MetadataOp(const XMLElement* meta)
    {
        int op = SHAPE_OP_MAXIMUM;
        if (const char* t = meta ? meta->Attribute("op") : nullptr)
            if (Tellurix::Numbers::ReadInteger(t, static_cast<int>(SHAPE_OP_MAXIMUM), static_cast<int>(SHAPE_OP_REPLACE), op) !=
                Tellurix::Numbers::WholeRead::Ok)
                op = SHAPE_OP_MAXIMUM;
        return op;
    }

    bool ReadPath(const XMLElement* e, const XMLElement* meta, const Affine& m, const SvgInherited& st)
    {
        std::vector<Subpath> subpaths;
        const char* d = e->Attribute("d");
        try {
            if (d && Trimmed(d) != "none" && !ParsePathData(d, subpaths, fileVertices, context.error))
                return false;
        } catch (const SvgNumberError& err) {
            throw SvgNumberError{err.what + " in \"d\""};
        }
        if (subpaths.empty())
            context.cannotRender.Add("path of no vertices");
        if (!st.filled) {
            int part = 0;
            for (const Subpath& sp : subpaths) {
                LineGeometry g = FromSubpath(sp, m, false);
                AddLine(g, kShapeLines, 1, e, meta, part++, "path");   // a line network keeps its Bezier flag on
            }
            return true;
        }
        // Filled: the fill rule decides which subpaths bound holes. A hole is a polygon that
        // takes back what its fill raised (it subtracts; in a subtracting path it adds).
        std::vector<FillRing> rings;
        rings.reserve(subpaths.size());
        for (const Subpath& sp : subpaths)
            rings.push_back(Flatten(sp, m));
        ApplyFillRule(rings, st.evenOdd);
        const int32_t op = MetadataOp(meta);
        for (size_t i = 0; i < subpaths.size(); ++i) {
            const FillRing& r = rings[i];
            if (r.role == FillRing::INNER)
                continue;   // inside the fill around it, which covers it already
            if (r.role == FillRing::HOLE && op == SHAPE_OP_REPLACE) {
                context.notKept.Add("hole of the replacing " + Named(e) + " (filled)");
                continue;
            }
            if (r.island)
                context.notKept.Add("fill inside a hole of " + Named(e) + " (lowered with the hole)");
            LineGeometry g = FromSubpath(subpaths[i], m, true);
            const int32_t bezier = g.curved ? 1 : 0;
            LayoutShape* s = AddLine(g, kShapePolygon, bezier, e, meta, static_cast<int>(i), "path");
            if (r.role == FillRing::HOLE)
                ++context.holes;
            if (s && r.role == FillRing::HOLE) {
                s->op = op == SHAPE_OP_SUBTRACT ? SHAPE_OP_ADD : SHAPE_OP_SUBTRACT;
                context.layout->UpdateShapeOp(s);
            }
        }
        return true;
    }

    // A rectangle: a box with the angle the transform gives its sides while they stay at right
    // angles, else a polygon of its corners; unfilled, its outline as a closed line network.
    void ReadRect(const XMLElement* e, const XMLElement* meta, const Affine& m, bool filled)
    {
        const double x = Length(e, "x", SvgLengthAxis::X), y = Length(e, "y", SvgLengthAxis::Y);
        const double w = Length(e, "width", SvgLengthAxis::X), h = Length(e, "height", SvgLengthAxis::Y);
        const double ux = m.a * w, uy = m.b * w, vx = m.c * h, vy = m.d * h;
        const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
        if (!(w > 0.0) || !(h > 0.0) || !(Finite(lu) > 0.0f) || !(Finite(lv) > 0.0f)) {
            context.cannotRender.Add("rect of no area");
            return;
        }
        // Rounded corners (rx, ry; one given stands for both) are not kept: the shape has
        // square ones, and the message says so.
        auto radius = [&](const char* name, SvgLengthAxis axis) {
            const char* t = e->Attribute(name);
            return t && Trimmed(t) != "auto" ? Length(e, name, axis) : -1.0;
        };
        double rx = radius("rx", SvgLengthAxis::X), ry = radius("ry", SvgLengthAxis::Y);
        if (rx < 0.0)
            rx = ry;
        if (ry < 0.0)
            ry = rx;
        if (rx > 0.0 && ry > 0.0)
            context.notKept.Add("rect corner radius");
        const Pt corners[4] = {m.Apply({x, y}), m.Apply({x + w, y}), m.Apply({x + w, y + h}), m.Apply({x, y + h})};
        if (!filled) {
            LineGeometry g;
            for (const Pt& c : corners)
                AppendVertex(g, g.Point(c));
            AppendVertex(g, g.Point(corners[0]));
            AddLine(g, kShapeLines, 0, e, meta, 0, "rect");
            return;
        }
        if (std::fabs(ux * vx + uy * vy) > 1e-9 * lu * lv) {
            LineGeometry g;
            for (const Pt& c : corners)
                AppendVertex(g, g.Point(c));
            AddLine(g, kShapePolygon, 0, e, meta, 0, "rect");
            return;
        }
        if (boundsOnly) {
            for (const Pt& c : corners)
                context.Include(F(c).x, F(c).y);
            Made(nullptr, e, meta, 0);
            return;
        }
        // A rectangle is the same turned by half a turn: the angle is kept within ±90°.
        double angle = std::atan2(uy, ux) * kDegrees;
        if (angle > 90.0)
            angle -= 180.0;
        else if (angle <= -90.0)
            angle += 180.0;
        const FloatPoint centre = F(m.Apply({x + w / 2.0, y + h / 2.0}));
        auto* box = static_cast<BoxShape*>(Create(kShapeBox));
        box->SetPosition(centre.x, centre.y);
        box->size = {Finite(lu), Finite(lv)};
        box->angle = static_cast<float>(angle);
        Made(box, e, meta, 0);
    }

    // A circle or an ellipse: the image of its axes under the transform is an ellipse, read as
    // a circle with a radius, an aspect and an angle (the singular values and the direction of
    // the transform applied to the radii). Unfilled, its outline as four quarter arcs.
    void ReadEllipse(const XMLElement* e, const XMLElement* meta, const Affine& m, double cx, double cy, double rx,
                     double ry, const char* tag, bool filled)
    {
        const double p = m.a * rx, q = m.c * ry, r = m.b * rx, s = m.d * ry;   // columns (p, r), (q, s)
        const double E = (p + s) / 2.0, F2 = (p - s) / 2.0, G = (r + q) / 2.0, H = (r - q) / 2.0;
        const double Q = std::hypot(E, H), R = std::hypot(F2, G);
        const double major = Q + R, minor = std::fabs(Q - R);
        if (!(rx > 0.0) || !(ry > 0.0) || !(Finite(major) > 0.0f) || !(Finite(minor) > 0.0f)) {
            context.cannotRender.Add(std::string(tag) + " of no area");
            return;
        }
        if (!filled) {
            // Quarter arcs from (cx + rx, cy) through (cx, cy + ry), (cx - rx, cy), (cx, cy - ry).
            constexpr double k = 0.5522847498307936;
            const Pt a{cx + rx, cy}, b{cx, cy + ry}, c{cx - rx, cy}, d{cx, cy - ry};
            Subpath sp{a, {}, true};
            sp.segments.push_back({{a.x, a.y + k * ry}, {b.x + k * rx, b.y}, b, true});
            sp.segments.push_back({{b.x - k * rx, b.y}, {c.x, c.y + k * ry}, c, true});
            sp.segments.push_back({{c.x, c.y - k * ry}, {d.x - k * rx, d.y}, d, true});
            sp.segments.push_back({{d.x + k * rx, d.y}, {a.x, a.y - k * ry}, a, true});
            LineGeometry g = FromSubpath(sp, m, false);
            AddLine(g, kShapeLines, 1, e, meta, 0, tag);
            return;
        }
        const FloatPoint centre = F(m.Apply({cx, cy}));
        if (boundsOnly) {
            const double ex = std::hypot(p, q), ey = std::hypot(r, s);
            context.Include(Finite(centre.x - ex), Finite(centre.y - ey));
            context.Include(Finite(centre.x + ex), Finite(centre.y + ey));
            Made(nullptr, e, meta, 0);
            return;
        }
        double radius = major, aspect = minor / major, angle = 0.0;
        const double la = std::hypot(m.a, m.b), lc = std::hypot(m.c, m.d);
        if (std::fabs(m.a * m.c + m.b * m.d) <= 1e-12 * la * lc && std::fabs(la - lc) <= 1e-12 * la) {
            // A turn and an even scale: the element's own axes stay the shape's, rx along x.
            radius = la * rx;
            aspect = ry / rx;
            angle = std::atan2(m.b, m.a) * kDegrees;
        } else if (major - minor > 1e-9 * major) {
            angle = (std::atan2(H, E) + std::atan2(G, F2)) / 2.0 * kDegrees;   // the major axis
            angle = std::remainder(angle, 180.0);
            // The axis nearer the x axis carries the radius.
            if (angle > 45.0 || angle < -45.0) {
                angle += angle > 0.0 ? -90.0 : 90.0;
                radius = minor;
                aspect = major / minor;
            }
        }
        auto* circle = static_cast<CircleShape*>(Create(kShapeCircle));
        circle->SetPosition(centre.x, centre.y);
        circle->radius = Finite(radius);
        circle->aspect = Finite(aspect);
        circle->angle = static_cast<float>(angle);
        Made(circle, e, meta, 0);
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
        // A missing attribute leaves the shape's own value; so does one that does not read
        // whole, and the message names it.
        using Tellurix::Numbers::WholeRead;
        auto real = [&](const char* name, float& out) {
            if (const char* t = meta->Attribute(name)) {
                double v = 0.0;
                if (Tellurix::Numbers::ReadNumber(t, v) == WholeRead::Ok && std::fabs(v) <= ShapeFileText::kFloatRange)
                    out = static_cast<float>(v);
                else
                    context.notKept.Add(Format("metadata %s that does not read", name));
            }
        };
        auto integer = [&](const char* name, int32_t& out, int lo, int hi) {
            if (const char* t = meta->Attribute(name)) {
                int v = 0;
                if (Tellurix::Numbers::ReadInteger(t, lo, hi, v) == WholeRead::Ok)
                    out = v;
                else
                    context.notKept.Add(Format("metadata %s that does not read", name));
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

    // The children of a group in document order, with the group's transform and what it
    // passes down. A number that does not read refuses the file with its element and line.
    bool ReadElements(const XMLElement* parent, const Affine& ctm, const SvgInherited& inherited, int depth)
    {
        for (const XMLElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (DrawsNothing(e->Name()))
                continue;
            try {
                if (!ReadElement(e, ctm, inherited, depth))
                    return false;
            } catch (const SvgNumberError& err) {
                context.error = "SVG Read: the " + Named(e) + " has " + err.what;
                return false;
            } catch (const SvgLengthSkip& skip) {
                context.notRead.Add(std::string(e->Name()) + " " + skip.why);
            }
            if (exUsed) {
                context.notKept.Add("length in ex (read as half an em)");
                exUsed = false;
            }
            if (refused)
                return false;
            if (fileVertices > kMaxImportFileVertices) {
                context.error = Format("SVG Read: the file holds more than %d vertices", kMaxImportFileVertices);
                return false;
            }
        }
        return true;
    }

    bool ReadElement(const XMLElement* e, const Affine& ctm, const SvgInherited& inherited, int depth)
    {
        const char* tag = e->Name();
        Affine own = ctm;
        if (const char* t = e->Attribute("transform")) {
            Affine local;
            if (!ParseTransform(t, local)) {
                context.notRead.Add(std::string(tag) + " with a transform that does not read");
                return true;
            }
            own = ctm * local;
        }
        const XMLElement* meta = e->FirstChildElement("metadata");
        const Affine m = World(own);
        const SvgInherited st = Inherit(e, inherited, viewport);
        style = &st;
        if (e->Attribute("clip-path"))
            context.notRead.Add("clip path");
        if (e->Attribute("mask"))
            context.notRead.Add("mask");
        if (std::strcmp(tag, "g") == 0) {
            if (depth + 1 >= kMaxGroupDepth) {
                LogLine("SVG Read: groups nested deeper than 64 levels are skipped");
                context.notRead.Add("group nested deeper than 64 levels");
                return true;
            }
            return ReadElements(e, own, st, depth + 1);
        }
        if (std::strcmp(tag, "rect") == 0) {
            ReadRect(e, meta, m, st.filled);
        } else if (std::strcmp(tag, "circle") == 0) {
            const double r = Length(e, "r", SvgLengthAxis::Diagonal);
            ReadEllipse(e, meta, m, Length(e, "cx", SvgLengthAxis::X), Length(e, "cy", SvgLengthAxis::Y), r, r, tag, st.filled);
        } else if (std::strcmp(tag, "ellipse") == 0) {
            ReadEllipse(e, meta, m, Length(e, "cx", SvgLengthAxis::X), Length(e, "cy", SvgLengthAxis::Y),
                        Length(e, "rx", SvgLengthAxis::X), Length(e, "ry", SvgLengthAxis::Y), tag, st.filled);
        } else if (std::strcmp(tag, "polygon") == 0 || std::strcmp(tag, "polyline") == 0) {
            const char* points = e->Attribute("points");
            LineGeometry g = ReadPointList(points ? points : "", m, tag);
            fileVertices += static_cast<int64_t>(g.vertices.size());
            if (g.vertices.size() > static_cast<size_t>(kMaxImportShapeVertices)) {
                context.error = Format("SVG Read: a %s holds more than %d vertices", tag, kMaxImportShapeVertices);
                return false;
            }
            const bool polygon = tag[4] == 'g';
            if (st.filled && (polygon || g.vertices.size() >= 3)) {
                AddLine(g, kShapePolygon, 0, e, meta, 0, tag);
            } else {
                // An outline: a polygon's closes on its first point; a filled polyline of two
                // points has no area and draws its stroke alone.
                if (polygon && g.vertices.size() >= 2)
                    AppendVertex(g, {g.vertices[0].x, g.vertices[0].y});
                AddLine(g, kShapeLines, 0, e, meta, 0, tag);
            }
        } else if (std::strcmp(tag, "line") == 0) {
            LineGeometry g;
            AppendVertex(g, g.Point(m.Apply({Length(e, "x1", SvgLengthAxis::X), Length(e, "y1", SvgLengthAxis::Y)})));
            AppendVertex(g, g.Point(m.Apply({Length(e, "x2", SvgLengthAxis::X), Length(e, "y2", SvgLengthAxis::Y)})));
            fileVertices += 2;
            AddLine(g, kShapeLines, 0, e, meta, 0, tag);
        } else if (std::strcmp(tag, "path") == 0) {
            return ReadPath(e, meta, m, st);
        } else {
            context.notRead.Add(tag);
        }
        return true;
    }
};

// A positive number of the svg element ("width", "height") in user units; 0 when it is not
// given or is a percentage (the viewport's own size is not known).
double RootLength(const XMLElement* svg, const char* name)
{
    const char* t = svg->Attribute(name);
    if (!t || Trimmed(t) == "auto" || Trimmed(t).find('%') != std::string::npos)
        return 0.0;
    bool ex = false;
    try {
        return std::max(0.0, ResolveLength(t, SvgLengthAxis::X, SvgViewport(), 16.0, ex));
    } catch (const SvgNumberError& err) {
        throw SvgNumberError{err.what + " in \"" + name + "\""};
    }
}

// The viewport in user units, and the svg element's transform as SVG 2 applies it (outside
// the viewBox mapping, in the viewport's pixels) taken to user units: the import stays in the
// file's user units, the units its coordinates are written in.
// The page is the viewport (its width and height, else the viewBox) in user units.
void ReadRoot(const XMLElement* svg, SvgViewport& viewport, Affine& root, bool& rootTransformBad, ShapeFileContext& page)
{
    page.hasPage = false;
    double vb[4] = {0, 0, 0, 0};
    bool hasViewBox = false;
    if (const char* t = svg->Attribute("viewBox")) {
        // Four numbers read whole: a viewBox that does not read would place every shape
        // elsewhere, so it refuses the file.
        const char* p = t;
        int n = 0;
        double extra = 0.0;
        try {
            while (n < 4 && ListNumber(t, p, vb[n], false))
                ++n;
            if (n == 4 && ListNumber(t, p, extra, false))
                n = 5;
        } catch (const SvgNumberError& err) {
            throw SvgNumberError{err.what + " in \"viewBox\""};
        }
        if (n != 4 && Trimmed(t) != "none")
            throw SvgNumberError{Format("a viewBox \"%s\" that is no four numbers", Trimmed(t).substr(0, 40).c_str())};
        hasViewBox = n == 4 && vb[2] > 0.0 && vb[3] > 0.0;   // else SVG ignores it
    }
    const double W = RootLength(svg, "width"), H = RootLength(svg, "height");
    Affine toViewport;   // user units to the viewport's pixels
    if (hasViewBox) {
        viewport = {vb[2], vb[3], true};
        const double w = W > 0.0 ? W : vb[2], h = H > 0.0 ? H : vb[3];
        double sx = w / vb[2], sy = h / vb[3];
        std::string par = svg->Attribute("preserveAspectRatio") ? Trimmed(svg->Attribute("preserveAspectRatio")) : "";
        if (par.rfind("defer", 0) == 0)
            par = Trimmed(par.substr(5));
        double ax = 0.5, ay = 0.5;
        if (par.rfind("none", 0) != 0) {
            const bool slice = par.find("slice") != std::string::npos;
            sx = sy = slice ? std::max(sx, sy) : std::min(sx, sy);
            if (par.rfind("xMin", 0) == 0)
                ax = 0.0;
            else if (par.rfind("xMax", 0) == 0)
                ax = 1.0;
            if (par.find("YMin") != std::string::npos)
                ay = 0.0;
            else if (par.find("YMax") != std::string::npos)
                ay = 1.0;
        }
        toViewport = {sx, 0, 0, sy, -vb[0] * sx + ax * (w - vb[2] * sx), -vb[1] * sy + ay * (h - vb[3] * sy)};
        const Affine back = InverseAffine(toViewport);
        const Pt a = back.Apply({0.0, 0.0}), b = back.Apply({w, h});
        page.hasPage = true;
        page.pageX0 = Finite(std::min(a.x, b.x));
        page.pageY0 = Finite(std::min(a.y, b.y));
        page.pageX1 = Finite(std::max(a.x, b.x));
        page.pageY1 = Finite(std::max(a.y, b.y));
    } else if (W > 0.0 && H > 0.0) {
        viewport = {W, H, true};
        page.hasPage = true;
        page.pageX0 = page.pageY0 = 0.0f;
        page.pageX1 = Finite(W);
        page.pageY1 = Finite(H);
    }
    rootTransformBad = false;
    if (const char* t = svg->Attribute("transform")) {
        Affine T;
        if (ParseTransform(t, T))
            root = InverseAffine(toViewport) * T * toViewport;
        else
            rootTransformBad = true;
    }
}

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
    context.shapesFound = 0;
    context.verticesRead = 0;
    context.notRead = {};
    context.cannotRender = {};
    context.notKept = {};
    context.holes = 0;
    SvgReader reader{context, boundsOnly};
    Affine root;
    SvgInherited inherited;
    try {
        bool bad = false;
        ReadRoot(svg, reader.viewport, root, bad, context);
        if (bad)
            context.notRead.Add("svg transform that does not read");
        inherited = Inherit(svg, SvgInherited(), reader.viewport);
    } catch (const SvgNumberError& err) {
        context.error = "SVG Read: the " + SvgReader::Named(svg) + " has " + err.what;
        return false;
    }
    if (context.layout) {
        std::lock_guard<std::recursive_mutex> g(context.layout->Lock());
        return reader.ReadElements(svg, root, inherited, 0);
    }
    return reader.ReadElements(svg, root, inherited, 0);
}


bool ReadFile(ShapeFileContext& context, const std::string& path, bool boundsOnly)
{
    std::string text;
    if (!ShapeFileText::ReadWholeFile(path, text, context.error, "SVG Read"))
        return false;
    return ReadSvgText(context, text, boundsOnly);
}

} // namespace
} // namespace SvgSyntax

bool ReadSvgText(ShapeFileContext& context, const std::string& text, bool boundsOnly)
{
    if (boundsOnly)
        return SvgSyntax::ReadDocument(context, text.data(), text.size(), true) && (context.fileType = SHAPE_FILE_SVG, true);
    context.scaleY = -context.scaleY;
    const bool ok = SvgSyntax::ReadDocument(context, text.data(), text.size(), false);
    context.scaleY = -context.scaleY;
    return ok;
}

bool ProbeSvgFile(ShapeFileContext& context, const std::string& path) { return SvgSyntax::ReadFile(context, path, true); }
bool ImportSvgFile(ShapeFileContext& context, const std::string& path) { return SvgSyntax::ReadFile(context, path, false); }
