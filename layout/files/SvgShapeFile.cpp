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
#include "layout/files/SvgFillRule.h"
#include "layout/files/SvgShapeFill.h"
#include "layout/files/SvgShapeRoot.h"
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

struct SvgReader {
    ShapeFileContext& context;
    bool boundsOnly;
    SvgViewport viewport = {};
    int64_t fileVertices = 0;
    bool refused = false;              // a shape was refused: the read ends with context.error
    const SvgInherited* style = nullptr;  // of the element being read
    bool exUsed = false;               // the element has a length in ex
    SvgStyleSheet sheet = {};          // the rules of the document's style elements
    // Edge tests left for cutting holes into their fills; past it, holes stay subtracting
    // polygons, and the import names those that lower other shapes.
    int64_t cutBudget = 400'000'000;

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
        return AddFilled(subpaths, m, e, meta, st, "path");
    }

    // The outlines of a filled element as shapes: its fills, and its holes as polygons of the
    // other op where they cannot be cut into their fills.
    bool AddFilled(const std::vector<Subpath>& subpaths, const Affine& m, const XMLElement* e, const XMLElement* meta,
                   const SvgInherited& st, const char* tag)
    {
        const Affine scale{context.scaleX, 0, 0, context.scaleY, 0, 0};
        std::vector<FillPiece> pieces = ResolveFillPieces(subpaths, m, scale, st.evenOdd, Named(e), context.notKept);
        // Each hole is cut into its own fill, so that it takes back nothing of the shapes
        // beneath; a hole that cannot be cut stays a polygon that takes back what its fill
        // raised (it subtracts; in a subtracting path it adds) and lowers what lies under it.
        bool uncut = false;
        const std::vector<bool> cut = CutFillHoles(pieces, cutBudget, uncut);
        const int32_t op = MetadataOp(meta);
        std::vector<const LayoutShape*> own;
        std::vector<size_t> holesMade;
        int part = 0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            FillPiece& piece = pieces[i];
            if (cut[i])
                continue;
            if (piece.hole && op == SHAPE_OP_REPLACE) {
                context.notKept.Add("hole of the replacing " + Named(e) + " (filled)");
                continue;
            }
            if (piece.island && uncut)
                context.notKept.Add("fill inside a hole of " + Named(e) + " (lowered with the hole)");
            const int32_t bezier = piece.g.curved ? 1 : 0;
            LayoutShape* s = AddLine(piece.g, kShapePolygon, bezier, e, meta, part++, tag);
            if (piece.hole)
                ++context.holes;
            if (!s)
                continue;
            own.push_back(s);
            if (piece.hole) {
                s->op = op == SHAPE_OP_SUBTRACT ? SHAPE_OP_ADD : SHAPE_OP_SUBTRACT;
                context.layout->UpdateShapeOp(s);
                holesMade.push_back(context.holeShapes.size());
                context.holeShapes.push_back({s, {}, Named(e)});
            }
        }
        for (size_t k : holesMade)
            context.holeShapes[k].own = own;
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
            const std::string name = SvgName(e);
            if (name.empty() || DrawsNothing(name.c_str()))
                continue;   // the editors' own elements (sodipodi:namedview and the like), defs, styles
            try {
                if (!ReadElement(e, name, ctm, inherited, depth))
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

    // What the element is called in the message of what was hidden: an editor's layer by its
    // label, other elements by their tag.
    static std::string HiddenName(const XMLElement* e, const std::string& tag)
    {
        const char* mode = e->Attribute("inkscape:groupmode");
        if (tag == "g" && mode && std::strcmp(mode, "layer") == 0) {
            const char* label = e->Attribute("inkscape:label");
            return label ? Format("layer \"%s\"", std::string(label).substr(0, 40).c_str()) : std::string("layer");
        }
        return tag;
    }

    // The child of a switch that SVG draws: the first whose conditions (requiredFeatures,
    // requiredExtensions, systemLanguage) are absent; the conditions are not evaluated.
    static const XMLElement* SwitchChoice(const XMLElement* e)
    {
        for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
            const std::string name = SvgName(c);
            if (name.empty() || DrawsNothing(name.c_str()))
                continue;
            if (!c->Attribute("requiredFeatures") && !c->Attribute("requiredExtensions") && !c->Attribute("systemLanguage"))
                return c;
        }
        return nullptr;
    }

    bool ReadElement(const XMLElement* e, const std::string& svgName, const Affine& ctm, const SvgInherited& inherited,
                     int depth)
    {
        const char* tag = svgName.c_str();
        const SheetDeclarations rules = sheet.Empty() ? SheetDeclarations() : sheet.Match(e, svgName);
        // What the drawing hides is no terrain: display none and opacity 0 hide the element with
        // all it holds.
        std::string v;
        if (Declared(e, "display", v, &rules) && v == "none") {
            context.hidden.Add(HiddenName(e, svgName) + " with display:none");
            return true;
        }
        if (Declared(e, "opacity", v, &rules) && ZeroOpacity(v)) {
            context.hidden.Add(HiddenName(e, svgName) + " with opacity 0");
            return true;
        }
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
        SvgInherited st = Inherit(e, inherited, viewport, &rules);
        style = &st;
        if (e->Attribute("clip-path"))
            context.notRead.Add("clip path");
        if (e->Attribute("mask"))
            context.notRead.Add("mask");
        const bool group = svgName == "g" || svgName == "a" || svgName == "switch";
        if (group) {
            if (depth + 1 >= kMaxGroupDepth) {
                LogLine("SVG Read: groups nested deeper than 64 levels are skipped");
                context.notRead.Add("group nested deeper than 64 levels");
                return true;
            }
            if (svgName != "switch")
                return ReadElements(e, own, st, depth + 1);
            const XMLElement* choice = SwitchChoice(e);
            return !choice || ReadElement(choice, SvgName(choice), own, st, depth + 1);
        }
        if (!st.visible) {
            context.hidden.Add(svgName + " with visibility:hidden");
            return true;
        }
        if (const char* why = svgName != "line" ? st.FillHidden() : nullptr) {
            // An invisible fill leaves the outline where a stroke draws it, else nothing.
            if (!st.Stroked()) {
                context.hidden.Add(svgName + " with " + why);
                return true;
            }
            st.filled = false;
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
                std::vector<FillOutline> outline(1);
                for (const ShapeVertex& v : g.vertices)
                    outline[0].push_back({v.x, v.y});
                const OutlineCrossing crossing = OutlinesCross(outline);
                if (crossing == OutlineCrossing::TOO_MANY)
                    context.notKept.Add("fill rule of " + Named(e) + " (its outline crosses itself too often)");
                if (crossing != OutlineCrossing::SOME) {
                    AddLine(g, kShapePolygon, 0, e, meta, 0, tag);
                    return true;
                }
                // A self-crossing outline (a star drawn by its points) as its fill rule fills it.
                Subpath sp{outline[0][0], {}, true};
                for (size_t k = 1; k < outline[0].size(); ++k)
                    sp.segments.push_back({outline[0][k], outline[0][k], outline[0][k], false});
                return AddFilled({sp}, Affine(), e, meta, st, tag);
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

// The rules of every style element of the document (of CSS, the type SVG assumes), in
// document order.
void ReadStyleSheets(const XMLElement* parent, SvgStyleSheet& sheet, ShapeFileTally& notKept, int depth)
{
    if (depth >= kMaxGroupDepth)
        return;
    for (const XMLElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string name = SvgName(e);
        if (name != "style") {
            if (!name.empty())
                ReadStyleSheets(e, sheet, notKept, depth + 1);
            continue;
        }
        const char* type = e->Attribute("type");
        if (type && Trimmed(type) != "text/css" && !Trimmed(type).empty()) {
            notKept.Add(Format("style sheet of type \"%s\"", std::string(type).substr(0, 40).c_str()));
            continue;
        }
        std::string css;
        for (const tinyxml2::XMLNode* n = e->FirstChild(); n; n = n->NextSibling())
            if (const tinyxml2::XMLText* t = n->ToText())
                css += t->Value();
        std::vector<std::string> lost;
        sheet.Add(css, lost);
        for (const std::string& l : lost)
            notKept.Add(l);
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
        if (const XMLElement* e = n->ToElement(); e && SvgName(e) == "svg")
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
    context.hidden = {};
    context.holes = 0;
    context.holeShapes.clear();
    SvgReader reader{context, boundsOnly};
    ReadStyleSheets(svg, reader.sheet, context.notKept, 0);
    Affine root;
    SvgInherited inherited;
    try {
        bool bad = false;
        ReadRoot(svg, reader.viewport, root, bad, context);
        if (bad)
            context.notRead.Add("svg transform that does not read");
        const SheetDeclarations rules = reader.sheet.Match(svg, "svg");
        inherited = Inherit(svg, SvgInherited(), reader.viewport, &rules);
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
