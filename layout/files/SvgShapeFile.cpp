// SVG shape files through tinyxml2: the bounds probe, the import and the export. Read are rect,
// circle, ellipse, polygon, polyline, line and path (the whole path grammar; quadratic curves
// and arcs as cubic segments) through g groups, with every transform down the tree and SVG's
// fill rules; other drawing elements are counted by name, shapes that cannot render by reason.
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

// ---- numbers, transforms and path data by the SVG grammar ----

struct Pt {
    double x = 0.0, y = 0.0;
};

bool operator==(Pt a, Pt b) { return a.x == b.x && a.y == b.y; }

// x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;

    Pt Apply(Pt p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // m * n maps p to m(n(p)).
    friend Affine operator*(const Affine& m, const Affine& n)
    {
        return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b, m.a * n.c + m.c * n.d,
                m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
    }
};

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180.0 / kPi;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
void SkipBlanks(const char*& p)
{
    while (IsBlank(*p))
        ++p;
}
// Blanks, at most one comma, blanks.
void SkipSeparator(const char*& p)
{
    SkipBlanks(p);
    if (*p == ',') {
        ++p;
        SkipBlanks(p);
    }
}

// A number of path data, point lists and transforms: sign? (digits ('.' digits?)? | '.'
// digits) exponent?, so that "10-5" and "1.5.5" are two numbers each. False with nothing
// consumed when none starts here (after blanks).
bool ParsePathNumber(const char*& p, double& value)
{
    SkipBlanks(p);
    const char* q = p;
    if (*q == '+' || *q == '-')
        ++q;
    const char* digits = q;
    while (IsDigit(*q))
        ++q;
    bool any = q > digits;
    if (*q == '.') {
        const char* fraction = ++q;
        while (IsDigit(*q))
            ++q;
        any = any || q > fraction;
    }
    if (!any)
        return false;
    if (*q == 'e' || *q == 'E') {
        const char* x = q + 1;
        if (*x == '+' || *x == '-')
            ++x;
        if (IsDigit(*x)) {
            while (IsDigit(*x))
                ++x;
            q = x;
        }
    }
    value = ParseDouble(std::string(p, q).c_str());
    if (!std::isfinite(value))
        value = 0.0;
    p = q;
    return true;
}

// One number and the separator after it.
bool NextNumber(const char*& p, double& value)
{
    if (!ParsePathNumber(p, value))
        return false;
    SkipSeparator(p);
    return true;
}

// The transform list of an attribute ("translate(10) rotate(30 5 5)"); false when it does not
// read as a whole.
bool ParseTransform(const char* text, Affine& out)
{
    Affine m;
    const char* p = text;
    for (;;) {
        SkipSeparator(p);
        if (!*p)
            break;
        const char* name = p;
        while (std::isalpha(static_cast<unsigned char>(*p)))
            ++p;
        const std::string fn(name, p);
        SkipBlanks(p);
        if (*p != '(')
            return false;
        ++p;
        double v[6];
        int n = 0;
        SkipBlanks(p);
        while (*p != ')') {
            if (n == 6 || !NextNumber(p, v[n]))
                return false;
            ++n;
        }
        ++p;
        Affine t;
        if (fn == "matrix" && n == 6) {
            t = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (fn == "translate" && (n == 1 || n == 2)) {
            t.e = v[0];
            t.f = n == 2 ? v[1] : 0.0;
        } else if (fn == "scale" && (n == 1 || n == 2)) {
            t.a = v[0];
            t.d = n == 2 ? v[1] : v[0];
        } else if (fn == "rotate" && (n == 1 || n == 3)) {
            const double r = v[0] / kDegrees, cs = std::cos(r), sn = std::sin(r);
            t = {cs, sn, -sn, cs, 0.0, 0.0};
            if (n == 3) {
                const Affine to{1, 0, 0, 1, v[1], v[2]}, back{1, 0, 0, 1, -v[1], -v[2]};
                t = to * t * back;
            }
        } else if (fn == "skewX" && n == 1) {
            t.c = std::tan(v[0] / kDegrees);
        } else if (fn == "skewY" && n == 1) {
            t.b = std::tan(v[0] / kDegrees);
        } else {
            return false;
        }
        m = m * t;
    }
    out = m;
    return true;
}

// A cubic segment (or a straight one) of path data in the file's user units.
struct Segment {
    Pt c1, c2, end;
    bool curve = false;
};

struct Subpath {
    Pt start;
    std::vector<Segment> segments;
    bool closed = false;
};

// The elliptical arc from p0 to p1 as at most four cubic segments (each at most a quarter
// turn), after the endpoint-to-centre conversion of the SVG implementation notes.
void AppendArc(Pt p0, double rx, double ry, double degrees, bool large, bool sweep, Pt p1, std::vector<Segment>& out)
{
    if (p0 == p1)
        return;   // an arc to its own start is left out
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0.0 || ry == 0.0) {
        out.push_back({p0, p1, p1, false});
        return;
    }
    const double phi = std::fmod(degrees, 360.0) / kDegrees, cp = std::cos(phi), sp = std::sin(phi);
    const double dx = (p0.x - p1.x) / 2.0, dy = (p0.y - p1.y) / 2.0;
    const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1.0) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double k = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
    if (large == sweep)
        k = -k;
    const double cxp = k * rx * y1 / ry, cyp = -k * ry * x1 / rx;
    const double cx = cp * cxp - sp * cyp + (p0.x + p1.x) / 2.0, cy = sp * cxp + cp * cyp + (p0.y + p1.y) / 2.0;
    auto angle = [](double ux, double uy, double vx, double vy) { return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy); };
    const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry, vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
    const double theta = angle(1.0, 0.0, ux, uy);
    double delta = angle(ux, uy, vx, vy);
    if (!sweep && delta > 0.0)
        delta -= 2.0 * kPi;
    else if (sweep && delta < 0.0)
        delta += 2.0 * kPi;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(theta) || !std::isfinite(delta)) {
        out.push_back({p0, p1, p1, false});
        return;
    }
    const int n = std::clamp(static_cast<int>(std::ceil(std::fabs(delta) / (kPi / 2.0) - 1e-9)), 1, 4);
    const double step = delta / n, h = 4.0 / 3.0 * std::tan(step / 4.0);
    auto point = [&](double t) {
        return Pt{cx + rx * std::cos(t) * cp - ry * std::sin(t) * sp, cy + rx * std::cos(t) * sp + ry * std::sin(t) * cp};
    };
    auto tangent = [&](double t) {
        return Pt{-rx * std::sin(t) * cp - ry * std::cos(t) * sp, -rx * std::sin(t) * sp + ry * std::cos(t) * cp};
    };
    Pt from = p0;
    for (int i = 0; i < n; ++i) {
        const double t0 = theta + step * i, t1 = t0 + step;
        const Pt d0 = tangent(t0), d1 = tangent(t1);
        const Pt to = i + 1 == n ? p1 : point(t1);
        const Pt e1 = point(t1);
        out.push_back({{from.x + h * d0.x, from.y + h * d0.y}, {e1.x - h * d1.x, e1.y - h * d1.y}, to, true});
        from = to;
    }
}

// Path data by the SVG grammar: implicit repeats (numbers after a moveto are linetos), every
// command of M, Z, L, H, V, C, S, Q, T and A in both cases, quadratic segments and arcs as
// cubic ones. Reading stops at the first error and keeps what was read before it. False,
// with the reason, when a subpath or the file passes its vertex cap.
bool ParsePathData(const char* d, std::vector<Subpath>& out, int64_t& fileVertices, std::string& error)
{
    static const char kCommands[] = "MmZzLlHhVvCcSsQqTtAa";
    const char* p = d;
    Pt cur, start, lastCubic, lastQuad;
    char cmd = 0, prev = 0;
    bool reopen = false;   // a command after Z starts a subpath at the last start
    for (;;) {
        SkipBlanks(p);
        if (!*p)
            break;
        if (std::isalpha(static_cast<unsigned char>(*p))) {
            if (!std::strchr(kCommands, *p))
                break;
            cmd = *p++;
        } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
            break;
        } else if (cmd == 'M') {
            cmd = 'L';
        } else if (cmd == 'm') {
            cmd = 'l';
        }
        if (out.empty() && cmd != 'M' && cmd != 'm')
            break;   // path data begins with a moveto
        const bool rel = std::islower(static_cast<unsigned char>(cmd)) != 0;
        const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
        if (up == 'Z') {
            out.back().closed = true;
            cur = start;
            reopen = true;
            prev = 'Z';
            continue;
        }
        static const int kCount[26] = {7, 0, 6, 0, 0, 0, 0, 1, 0, 0, 0, 2, 2, 0, 0, 0, 4, 0, 4, 2, 0, 1, 0, 0, 0, 0};
        const int count = kCount[up - 'A'];
        double v[7];
        bool complete = true;
        for (int k = 0; k < count && complete; ++k) {
            if (up == 'A' && (k == 3 || k == 4)) {
                SkipBlanks(p);
                complete = *p == '0' || *p == '1';
                if (complete) {
                    v[k] = *p++ == '1';
                    SkipSeparator(p);
                }
            } else {
                complete = NextNumber(p, v[k]);
            }
        }
        if (!complete)
            break;
        auto point = [&](int k) { return rel ? Pt{cur.x + v[k], cur.y + v[k + 1]} : Pt{v[k], v[k + 1]}; };
        if (up == 'M') {
            cur = start = point(0);
            out.push_back({start, {}, false});
            reopen = false;
            ++fileVertices;
        } else {
            if (reopen) {
                out.push_back({start, {}, false});
                reopen = false;
                ++fileVertices;
            }
            std::vector<Segment>& segments = out.back().segments;
            const size_t before = segments.size();
            const bool cubicBefore = prev == 'C' || prev == 'S', quadBefore = prev == 'Q' || prev == 'T';
            switch (up) {
            case 'L': segments.push_back({cur, point(0), point(0), false}); break;
            case 'H': {
                const Pt to{rel ? cur.x + v[0] : v[0], cur.y};
                segments.push_back({cur, to, to, false});
                break;
            }
            case 'V': {
                const Pt to{cur.x, rel ? cur.y + v[0] : v[0]};
                segments.push_back({cur, to, to, false});
                break;
            }
            case 'C':
                segments.push_back({point(0), point(2), point(4), true});
                lastCubic = point(2);
                break;
            case 'S': {
                const Pt c1 = cubicBefore ? Pt{2.0 * cur.x - lastCubic.x, 2.0 * cur.y - lastCubic.y} : cur;
                segments.push_back({c1, point(0), point(2), true});
                lastCubic = point(0);
                break;
            }
            case 'Q':
            case 'T': {
                const Pt q = up == 'Q' ? point(0)
                                       : quadBefore ? Pt{2.0 * cur.x - lastQuad.x, 2.0 * cur.y - lastQuad.y} : cur;
                const Pt to = point(up == 'Q' ? 2 : 0);
                segments.push_back({{cur.x + 2.0 / 3.0 * (q.x - cur.x), cur.y + 2.0 / 3.0 * (q.y - cur.y)},
                                    {to.x + 2.0 / 3.0 * (q.x - to.x), to.y + 2.0 / 3.0 * (q.y - to.y)}, to, true});
                lastQuad = q;
                break;
            }
            case 'A': AppendArc(cur, v[0], v[1], v[2], v[3] != 0.0, v[4] != 0.0, point(5), segments); break;
            default: break;
            }
            fileVertices += static_cast<int64_t>(segments.size() - before);
            cur = up == 'A' ? point(5) : segments.back().end;
            if (segments.size() + 1 > static_cast<size_t>(kMaxImportShapeVertices)) {
                error = Format("SVG Read: a path holds more than %d vertices", kMaxImportShapeVertices);
                return false;
            }
        }
        if (fileVertices > kMaxImportFileVertices) {
            error = Format("SVG Read: the file holds more than %d vertices", kMaxImportFileVertices);
            return false;
        }
        prev = up;
    }
    return true;
}

// ---- elements ----

float NumberAttribute(const XMLElement* e, const char* name)
{
    const char* t = e->Attribute(name);
    return t ? Finite(ParseDouble(t)) : 0.0f;
}

std::string Trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a]))
        ++a;
    while (b > a && IsBlank(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// Whether the element is filled: the "fill" declaration of its style, else its "fill"
// attribute, else its parent's; SVG fills by default. Only "none" leaves it unfilled.
bool IsFilled(const XMLElement* e, bool inherited)
{
    if (const char* style = e->Attribute("style")) {
        std::string rest = style;
        bool found = false, filled = inherited;
        for (size_t at = 0; at <= rest.size();) {
            size_t end = rest.find(';', at);
            if (end == std::string::npos)
                end = rest.size();
            const std::string decl = rest.substr(at, end - at);
            const size_t colon = decl.find(':');
            if (colon != std::string::npos && Trimmed(decl.substr(0, colon)) == "fill") {
                const std::string value = Trimmed(decl.substr(colon + 1));
                found = true;
                filled = value == "inherit" ? inherited : value != "none";
            }
            at = end + 1;
        }
        if (found)
            return filled;
    }
    if (const char* fill = e->Attribute("fill")) {
        const std::string value = Trimmed(fill);
        return value == "inherit" ? inherited : value != "none";
    }
    return inherited;
}

// Elements that draw nothing by themselves: passed over without a word.
bool DrawsNothing(const char* tag)
{
    static const char* const kQuiet[] = {"defs", "metadata", "title", "desc", "style", "script", "symbol", "marker",
                                         "pattern", "clipPath", "mask", "filter", "linearGradient", "radialGradient",
                                         "view", "cursor"};
    if (std::strchr(tag, ':'))
        return true;   // the editors' own elements (sodipodi:namedview and the like)
    for (const char* q : kQuiet)
        if (std::strcmp(tag, q) == 0)
            return true;
    return false;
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

struct SvgReader {
    ShapeFileContext& context;
    bool boundsOnly;
    int64_t fileVertices = 0;
    bool refused = false;   // a shape was refused: the read ends with context.error

    // The file's user units to the world: the context's scale after the element's transforms.
    Affine World(const Affine& ctm) const { return Affine{context.scaleX, 0, 0, context.scaleY, 0, 0} * ctm; }

    static FloatPoint F(Pt p) { return {Finite(p.x), Finite(p.y)}; }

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
        const char* id = e->Attribute("id");
        if (id && part == 0)
            s->SetName(id);
        else if (id)
            s->SetName(Format("%s %d", id, part + 1).c_str());
        else
            s->SetName(Format("Import %d", number).c_str());
        if (meta)
            ApplyMetadata(s, meta);
    }

    // A line-based shape from its geometry, or the reason it cannot render.
    void AddLine(LineGeometry& g, int32_t type, int32_t useBezier, const XMLElement* e, const XMLElement* meta,
                 int part, const char* tag)
    {
        if (refused)
            return;
        const size_t least = type == kShapePolygon ? 3 : 2;
        if (g.vertices.size() < least) {
            context.cannotRender.Add(Format("%s of %s", tag, g.vertices.size() == 1 ? "one vertex" : g.vertices.empty() ? "no vertices" : "two vertices"));
            return;
        }
        if (!g.finite || FirstNonFiniteVertex(g.vertices, g.handles) >= 0) {
            // Refused, not read as 0: a point off the float range spoils the shape's bounds and index.
            const char* id = e->Attribute("id");
            context.error = Format("SVG Read: the %s %s%s%s(line %d) has a point that is not a finite number", tag,
                                   id ? "\"" : "", id ? id : "", id ? "\" " : "", e->GetLineNum());
            refused = true;
            return;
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
            return;
        }
        auto* line = static_cast<LineBasedShape*>(Create(type));
        line->vertices = std::move(g.vertices);
        line->handles = std::move(g.handles);
        line->useBezier = useBezier;
        line->RebuildPath();
        Made(line, e, meta, part);
    }

    static void AppendVertex(LineGeometry& g, FloatPoint p)
    {
        g.vertices.push_back({p.x, p.y, 1.0f, 0});
        g.handles.push_back({});
    }

    // Pairs of numbers separated by commas or blanks; a list stops at the first thing that
    // is not a number, and an odd number at its end is dropped.
    LineGeometry ReadPointList(const char* text, const Affine& m)
    {
        LineGeometry g;
        const char* p = text;
        SkipBlanks(p);
        double x, y;
        while (g.vertices.size() <= static_cast<size_t>(kMaxImportShapeVertices) && NextNumber(p, x) && NextNumber(p, y))
            AppendVertex(g, g.Point(m.Apply({x, y})));
        return g;
    }

    bool ReadPath(const XMLElement* e, const XMLElement* meta, const Affine& m, bool filled)
    {
        std::vector<Subpath> subpaths;
        const char* d = e->Attribute("d");
        if (d && !ParsePathData(d, subpaths, fileVertices, context.error))
            return false;
        if (subpaths.empty())
            context.cannotRender.Add("path of no vertices");
        int part = 0;
        for (const Subpath& sp : subpaths) {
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
            // Curves need the Bezier flag; a line network keeps it on as it always has.
            const int32_t bezier = filled ? (g.curved ? 1 : 0) : 1;
            AddLine(g, filled ? kShapePolygon : kShapeLines, bezier, e, meta, part++, "path");
        }
        return true;
    }

    // A rectangle: a box with the angle the transform gives its sides while they stay at right
    // angles, else a polygon of its corners.
    void ReadRect(const XMLElement* e, const XMLElement* meta, const Affine& m)
    {
        const double x = NumberAttribute(e, "x"), y = NumberAttribute(e, "y");
        const double w = NumberAttribute(e, "width"), h = NumberAttribute(e, "height");
        const double ux = m.a * w, uy = m.b * w, vx = m.c * h, vy = m.d * h;
        const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
        if (!(w > 0.0) || !(h > 0.0) || !(Finite(lu) > 0.0f) || !(Finite(lv) > 0.0f)) {
            context.cannotRender.Add("rect of no area");
            return;
        }
        // Rounded corners (rx, ry; one given stands for both) are not kept: the shape has
        // square ones, and the message says so.
        const double rx = e->Attribute("rx") ? NumberAttribute(e, "rx") : NumberAttribute(e, "ry");
        const double ry = e->Attribute("ry") ? NumberAttribute(e, "ry") : rx;
        if (rx > 0.0 && ry > 0.0)
            context.notRead.Add("rect corner radius");
        const Pt corners[4] = {m.Apply({x, y}), m.Apply({x + w, y}), m.Apply({x + w, y + h}), m.Apply({x, y + h})};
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
    // the transform applied to the radii).
    void ReadEllipse(const XMLElement* e, const XMLElement* meta, const Affine& m, double cx, double cy, double rx,
                     double ry, const char* tag)
    {
        const double p = m.a * rx, q = m.c * ry, r = m.b * rx, s = m.d * ry;   // columns (p, r), (q, s)
        const double E = (p + s) / 2.0, F2 = (p - s) / 2.0, G = (r + q) / 2.0, H = (r - q) / 2.0;
        const double Q = std::hypot(E, H), R = std::hypot(F2, G);
        const double major = Q + R, minor = std::fabs(Q - R);
        if (!(rx > 0.0) || !(ry > 0.0) || !(Finite(major) > 0.0f) || !(Finite(minor) > 0.0f)) {
            context.cannotRender.Add(std::string(tag) + " of no area");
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
        if (major - minor > 1e-9 * major) {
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

    // The children of a group in document order, with the group's transform and fill.
    bool ReadElements(const XMLElement* parent, const Affine& ctm, bool filled, int depth)
    {
        for (const XMLElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const char* tag = e->Name();
            if (DrawsNothing(tag))
                continue;
            Affine own = ctm;
            if (const char* t = e->Attribute("transform")) {
                Affine local;
                if (!ParseTransform(t, local)) {
                    context.notRead.Add(std::string(tag) + " with a transform that does not read");
                    continue;
                }
                own = ctm * local;
            }
            const XMLElement* meta = e->FirstChildElement("metadata");
            const Affine m = World(own);
            const bool fill = IsFilled(e, filled);
            if (e->Attribute("clip-path"))
                context.notRead.Add("clip path");
            if (e->Attribute("mask"))
                context.notRead.Add("mask");
            if (std::strcmp(tag, "g") == 0) {
                if (depth + 1 >= kMaxGroupDepth) {
                    LogLine("SVG Read: groups nested deeper than 64 levels are skipped");
                    context.notRead.Add("group nested deeper than 64 levels");
                    continue;
                }
                if (!ReadElements(e, own, fill, depth + 1))
                    return false;
            } else if (std::strcmp(tag, "rect") == 0) {
                ReadRect(e, meta, m);
            } else if (std::strcmp(tag, "circle") == 0) {
                const double r = NumberAttribute(e, "r");
                ReadEllipse(e, meta, m, NumberAttribute(e, "cx"), NumberAttribute(e, "cy"), r, r, tag);
            } else if (std::strcmp(tag, "ellipse") == 0) {
                ReadEllipse(e, meta, m, NumberAttribute(e, "cx"), NumberAttribute(e, "cy"), NumberAttribute(e, "rx"),
                            NumberAttribute(e, "ry"), tag);
            } else if (std::strcmp(tag, "polygon") == 0 || std::strcmp(tag, "polyline") == 0) {
                const char* points = e->Attribute("points");
                LineGeometry g = ReadPointList(points ? points : "", m);
                fileVertices += static_cast<int64_t>(g.vertices.size());
                if (g.vertices.size() > static_cast<size_t>(kMaxImportShapeVertices)) {
                    context.error = Format("SVG Read: a %s holds more than %d vertices", tag, kMaxImportShapeVertices);
                    return false;
                }
                AddLine(g, tag[4] == 'g' ? kShapePolygon : kShapeLines, 0, e, meta, 0, tag);
            } else if (std::strcmp(tag, "line") == 0) {
                LineGeometry g;
                AppendVertex(g, g.Point(m.Apply({NumberAttribute(e, "x1"), NumberAttribute(e, "y1")})));
                AppendVertex(g, g.Point(m.Apply({NumberAttribute(e, "x2"), NumberAttribute(e, "y2")})));
                fileVertices += 2;
                AddLine(g, kShapeLines, 0, e, meta, 0, tag);
            } else if (std::strcmp(tag, "path") == 0) {
                if (!ReadPath(e, meta, m, fill))
                    return false;
            } else {
                context.notRead.Add(tag);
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
    context.shapesFound = 0;
    context.verticesRead = 0;
    context.notRead = {};
    context.cannotRender = {};
    SvgReader reader{context, boundsOnly};
    const bool filled = IsFilled(svg, true);
    if (context.layout) {
        std::lock_guard<std::recursive_mutex> g(context.layout->Lock());
        return reader.ReadElements(svg, Affine(), filled, 0);
    }
    return reader.ReadElements(svg, Affine(), filled, 0);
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
