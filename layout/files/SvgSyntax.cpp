#include "layout/files/SvgSyntax.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/platform/Numbers.h"
#include "layout/files/ShapeFiles.h"
#include "layout/files/ShapeFileText.h"

namespace SvgSyntax {

using Tellurix::Numbers::Format;

namespace {
const char kPathCommands[] = "MmZzLlHhVvCcSsQqTtAa";
}

// ---- numbers, transforms and path data by the SVG grammar ----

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

// The run of text around `at` up to the blanks or commas on either side (within `begin`),
// as the file has it: the token that a number reader refuses.
std::string TokenAt(const char* begin, const char* at)
{
    const char* a = at;
    while (a > begin && !IsBlank(a[-1]) && a[-1] != ',')
        --a;
    const char* b = at;
    while (*b && !IsBlank(*b) && *b != ',')
        ++b;
    return std::string(a, b).substr(0, 40);
}

// The token at `at` is no number of the list: refused by the number reader of every shape
// file, with the token as the file has it.
[[noreturn]] void RefuseToken(const char* begin, const char* at)
{
    const std::string token = TokenAt(begin, at);
    if (!*at && token.empty())
        throw SvgNumberError{"path data that ends where a number belongs"};
    if (!*at)
        throw SvgNumberError{Format("path data that ends after \"%s\" where a number belongs", token.c_str())};
    TokenValue(token);
    throw SvgNumberError{Format("\"%s\", which is not a number", token.c_str())};
}

// A number of a list read whole: what follows it is a separator, a sign or a point (the next
// number), the end, or (in path data) a command letter; "7px", "0x10", "1e" and "1_0" are
// refused as tokens. False at the end of the list.
bool ListNumber(const char* begin, const char*& p, double& value, bool commands)
{
    SkipBlanks(p);
    if (!*p)
        return false;
    if (!ParsePathNumber(p, value))
        RefuseToken(begin, p);
    const char c = *p;
    const bool ends = !c || IsBlank(c) || c == ',' || c == '+' || c == '-' || c == '.' ||
                      (commands && std::strchr(kPathCommands, c));
    if (!ends)
        RefuseToken(begin, p);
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
// cubic ones. Data that does not read to its end (a number with junk, an unknown command, a
// command short of its numbers) raises SvgNumberError with the token: a path is never cut
// short in silence. A moveto that nothing is drawn from before the next one (or the end, as
// "Z M x y" ends closed subpaths in some writers' output) draws nothing and is dropped. False,
// with the reason, when a subpath or the file passes its vertex cap.
bool ParsePathData(const char* d, std::vector<Subpath>& out, int64_t& fileVertices, std::string& error)
{
    const char* p = d;
    Pt cur, start, lastCubic, lastQuad;
    char cmd = 0, prev = 0;
    bool reopen = false;   // a command after Z starts a subpath at the last start
    auto bare = [&] { return !out.empty() && out.back().segments.empty() && !out.back().closed; };
    for (;;) {
        SkipSeparator(p);
        if (!*p)
            break;
        const char* at = p;
        if (std::isalpha(static_cast<unsigned char>(*p))) {
            if (!std::strchr(kPathCommands, *p))
                RefuseToken(d, p);
            cmd = *p++;
        } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
            RefuseToken(d, p);
        } else if (cmd == 'M') {
            cmd = 'L';
        } else if (cmd == 'm') {
            cmd = 'l';
        }
        if (out.empty() && cmd != 'M' && cmd != 'm')
            throw SvgNumberError{Format("path data that does not begin with a moveto (\"%s\")", TokenAt(d, at).c_str())};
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
        for (int k = 0; k < count; ++k) {
            if (up == 'A' && (k == 3 || k == 4)) {
                SkipBlanks(p);
                if (*p != '0' && *p != '1')
                    RefuseToken(d, p);
                v[k] = *p++ == '1';
                SkipSeparator(p);
            } else if (!ListNumber(d, p, v[k], true)) {
                RefuseToken(d, p);
            }
        }
        auto point = [&](int k) { return rel ? Pt{cur.x + v[k], cur.y + v[k + 1]} : Pt{v[k], v[k + 1]}; };
        if (up == 'M') {
            cur = start = point(0);
            if (bare())
                out.pop_back();   // the moveto before draws nothing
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
    if (out.size() > 1 && bare())
        out.pop_back();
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

} // namespace SvgSyntax
