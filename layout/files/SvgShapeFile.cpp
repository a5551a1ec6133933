// SVG shape files through tinyxml2: the bounds probe, the import and the export. Read are rect,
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
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineBasedShape.h"

using tinyxml2::XMLElement;
using Tellurix::Numbers::Format;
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

// A number of the file that is not read: the reader names the element, its line and this.
struct SvgNumberError {
    std::string what;
};

// A number token of the file as a double within the float range, or SvgNumberError with the
// token and the range.
double TokenValue(const std::string& token)
{
    double v = 0.0;
    const Tellurix::Numbers::WholeRead r = Tellurix::Numbers::ReadNumber(token.c_str(), v);
    if (r == Tellurix::Numbers::WholeRead::NotANumber)
        throw SvgNumberError{Format("\"%s\", which is not a number", token.substr(0, 40).c_str())};
    if (r != Tellurix::Numbers::WholeRead::Ok || !(std::fabs(v) <= ShapeFileText::kFloatRange))
        throw SvgNumberError{Format("the number \"%s\", outside the range of -3.4e38 to 3.4e38", token.substr(0, 40).c_str())};
    return v;
}

// "nan", "inf" and "infinity" (any case, signed) where a number is expected: no SVG number, and
// never the end of a list in silence.
void RefuseNonFiniteWord(const char* p)
{
    const char* q = p;
    if (*q == '+' || *q == '-')
        ++q;
    auto word = [&](const char* w) {
        const size_t n = std::strlen(w);
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(q[i])) != w[i])
                return false;
        return true;
    };
    if (word("nan") || word("inf")) {
        const char* e = q;
        while (std::isalpha(static_cast<unsigned char>(*e)))
            ++e;
        throw SvgNumberError{Format("\"%s\", which is not a finite number", std::string(p, e).substr(0, 40).c_str())};
    }
}

// A number of path data, point lists and transforms: sign? (digits ('.' digits?)? | '.'
// digits) exponent?, so that "10-5" and "1.5.5" are two numbers each. False with nothing
// consumed when none starts here (after blanks); SvgNumberError for a number beyond the float
// range or a word such as "nan".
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
    if (!any) {
        RefuseNonFiniteWord(p);
        return false;
    }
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
    value = TokenValue(std::string(p, q));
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

std::string Trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a]))
        ++a;
    while (b > a && IsBlank(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// A presentation property of the element: the last declaration of its style, else its
// attribute; false when it gives neither.
bool Declared(const XMLElement* e, const char* name, std::string& value)
{
    bool found = false;
    if (const char* style = e->Attribute("style")) {
        const std::string rest = style;
        for (size_t at = 0; at <= rest.size();) {
            size_t end = rest.find(';', at);
            if (end == std::string::npos)
                end = rest.size();
            const std::string decl = rest.substr(at, end - at);
            const size_t colon = decl.find(':');
            if (colon != std::string::npos && Trimmed(decl.substr(0, colon)) == name) {
                value = Trimmed(decl.substr(colon + 1));
                found = true;
            }
            at = end + 1;
        }
    }
    if (found)
        return true;
    if (const char* attribute = e->Attribute(name)) {
        value = Trimmed(attribute);
        return true;
    }
    return false;
}

// What an element takes from its parents: fill, fill rule and font size (user units).
struct SvgInherited {
    bool filled = true;    // SVG fills by default; only "none" leaves a shape unfilled
    bool evenOdd = false;  // fill-rule: nonzero by default
    double fontSize = 16.0;
};

// Lengths resolve against the viewport (user units) and the element's font size.
struct SvgViewport {
    double width = 0.0, height = 0.0;
    bool known = false;
};

enum class SvgLengthAxis { X, Y, Diagonal };

// A length that cannot be resolved: the element is left out and named.
struct SvgLengthSkip {
    std::string why;
};

// An SVG length in user units: a number with px, mm, cm, in, pt, pc, em, ex or % (of the
// viewport's width, height or normalised diagonal). `exUsed` is set for ex, read as half an
// em. SvgNumberError for anything else.
double ResolveLength(const std::string& text, SvgLengthAxis axis, const SvgViewport& viewport, double fontSize, bool& exUsed)
{
    const std::string t = Trimmed(text);
    const char* p = t.c_str();
    double v = 0.0;
    if (!ParsePathNumber(p, v))
        throw SvgNumberError{Format("\"%s\", which is not a length", t.substr(0, 40).c_str())};
    const std::string unit = p;
    double factor = 1.0;
    if (unit.empty() || unit == "px")
        factor = 1.0;
    else if (unit == "in")
        factor = 96.0;
    else if (unit == "cm")
        factor = 96.0 / 2.54;
    else if (unit == "mm")
        factor = 96.0 / 25.4;
    else if (unit == "pt")
        factor = 96.0 / 72.0;
    else if (unit == "pc")
        factor = 16.0;
    else if (unit == "em")
        factor = fontSize;
    else if (unit == "ex") {
        factor = fontSize / 2.0;
        exUsed = true;
    } else if (unit == "%") {
        if (!viewport.known)
            throw SvgLengthSkip{"with a percentage length and no viewport size"};
        const double base = axis == SvgLengthAxis::X   ? viewport.width
                            : axis == SvgLengthAxis::Y ? viewport.height
                                                    : std::sqrt((viewport.width * viewport.width + viewport.height * viewport.height) / 2.0);
        factor = base / 100.0;
    } else {
        throw SvgNumberError{Format("\"%s\", which is not a length (unknown unit)", t.substr(0, 40).c_str())};
    }
    const double r = v * factor;
    if (!(std::fabs(r) <= ShapeFileText::kFloatRange))
        throw SvgNumberError{Format("the length \"%s\", outside the range of -3.4e38 to 3.4e38", t.substr(0, 40).c_str())};
    return r;
}

// The element's fill, fill rule and font size from its own declarations and its parent's.
SvgInherited Inherit(const XMLElement* e, const SvgInherited& parent, const SvgViewport& viewport)
{
    SvgInherited own = parent;
    std::string v;
    if (Declared(e, "fill", v))
        own.filled = v == "inherit" ? parent.filled : v != "none";
    if (Declared(e, "fill-rule", v) && v != "inherit")
        own.evenOdd = v == "evenodd";
    if (Declared(e, "font-size", v) && v != "inherit") {
        // Sizes in units; keywords keep the parent's size.
        const std::string t = Trimmed(v);
        if (!t.empty() && (IsDigit(t[0]) || t[0] == '.' || t[0] == '+' || t[0] == '-')) {
            bool ex = false;
            if (t.back() == '%') {
                double pct = 0.0;
                const char* p = t.c_str();
                if (ParsePathNumber(p, pct) && std::string(p) == "%")
                    own.fontSize = parent.fontSize * pct / 100.0;
            } else {
                own.fontSize = ResolveLength(t, SvgLengthAxis::Diagonal, viewport, parent.fontSize, ex);
            }
        }
    }
    return own;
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

// The inverse of an affine map; the identity for a singular one.
Affine InverseAffine(const Affine& m)
{
    const double det = m.a * m.d - m.b * m.c;
    if (!(std::fabs(det) > 0.0) || !std::isfinite(det))
        return Affine();
    const double a = m.d / det, b = -m.b / det, c = -m.c / det, d = m.a / det;
    return {a, b, c, d, -(a * m.e + c * m.f), -(b * m.e + d * m.f)};
}

// Whether p lies inside the closed ring (even-odd crossings).
bool FillRingContains(const std::vector<Pt>& ring, Pt p)
{
    bool inside = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Pt a = ring[i], b = ring[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

double FillRingArea(const std::vector<Pt>& ring)
{
    double area = 0.0;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        area += (ring[j].x - ring[i].x) * (ring[j].y + ring[i].y);
    return area / 2.0;
}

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
    Affine World(const Affine& ctm) const { return Affine{context.scaleX, 0, 0, context.scaleY, 0, 0} * ctm; }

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

    // Pairs of numbers separated by commas or blanks. What follows the last pair that reads
    // (an odd number, or text that is no number) is left and named.
    LineGeometry ReadPointList(const char* text, const Affine& m, const char* tag)
    {
        LineGeometry g;
        const char* p = text;
        SkipBlanks(p);
        double x, y;
        while (g.vertices.size() <= static_cast<size_t>(kMaxImportShapeVertices)) {
            const char* pair = p;
            if (!NextNumber(p, x) || !NextNumber(p, y)) {
                p = pair;
                break;
            }
            AppendVertex(g, g.Point(m.Apply({x, y})));
        }
        SkipBlanks(p);
        if (*p && g.vertices.size() <= static_cast<size_t>(kMaxImportShapeVertices))
            context.notKept.Add(Format("%s with points that do not read to the end", tag));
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
        if (d && !ParsePathData(d, subpaths, fileVertices, context.error))
            return false;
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
void ReadRoot(const XMLElement* svg, SvgViewport& viewport, Affine& root, bool& rootTransformBad)
{
    double vb[4] = {0, 0, 0, 0};
    bool hasViewBox = false;
    if (const char* t = svg->Attribute("viewBox")) {
        const char* p = t;
        SkipBlanks(p);
        int n = 0;
        while (n < 4 && NextNumber(p, vb[n]))
            ++n;
        SkipBlanks(p);
        hasViewBox = n == 4 && !*p && vb[2] > 0.0 && vb[3] > 0.0;   // else SVG ignores it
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
    } else if (W > 0.0 && H > 0.0) {
        viewport = {W, H, true};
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
        ReadRoot(svg, reader.viewport, root, bad);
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
    // A turned shape's frame in the file: its centre, the lengths the file gives its own unit
    // axes, and the direction of its x axis in degrees (within ±90, a half turn being the same
    // shape for a box and an ellipse).
    struct FileFrame {
        double cx, cy, ux, vy, degrees;
    };
    auto Frame = [&](FloatPoint position, float angle) {
        const double t = angle / kDegrees, c = std::cos(t), n = std::sin(t);
        const double ax = sx * c, ay = -sy * n, bx = -sx * n, by = -sy * c;   // images of the own axes
        double degrees = std::atan2(ay, ax) * kDegrees;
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
