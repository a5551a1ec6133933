#pragma once
// The SVG grammar that the shape file reader and writer share: numbers, transforms and path
// data, and the presentation properties and lengths of elements. Coordinates are the file's
// user units.
#include <tinyxml2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace SvgSyntax {

using tinyxml2::XMLElement;

struct Pt {
    double x = 0.0, y = 0.0;
};

inline bool operator==(Pt a, Pt b) { return a.x == b.x && a.y == b.y; }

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

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegrees = 180.0 / kPi;

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number of the file that is not read: the reader names the element, its line and this.
struct SvgNumberError {
    std::string what;
};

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

void SkipBlanks(const char*& p);
void SkipSeparator(const char*& p);
double TokenValue(const std::string& token);
void RefuseNonFiniteWord(const char* p);
bool ParsePathNumber(const char*& p, double& value);
bool NextNumber(const char*& p, double& value);
std::string TokenAt(const char* begin, const char* at);
[[noreturn]] void RefuseToken(const char* begin, const char* at);
bool ListNumber(const char* begin, const char*& p, double& value, bool commands);
bool ParseTransform(const char* text, Affine& out);
void AppendArc(Pt p0, double rx, double ry, double degrees, bool large, bool sweep, Pt p1, std::vector<Segment>& out);
bool ParsePathData(const char* d, std::vector<Subpath>& out, int64_t& fileVertices, std::string& error);
std::string Trimmed(const std::string& s);
bool Declared(const XMLElement* e, const char* name, std::string& value);
double ResolveLength(const std::string& text, SvgLengthAxis axis, const SvgViewport& viewport, double fontSize, bool& exUsed);
SvgInherited Inherit(const XMLElement* e, const SvgInherited& parent, const SvgViewport& viewport);
bool DrawsNothing(const char* tag);
Affine InverseAffine(const Affine& m);
bool FillRingContains(const std::vector<Pt>& ring, Pt p);
double FillRingArea(const std::vector<Pt>& ring);

} // namespace SvgSyntax
