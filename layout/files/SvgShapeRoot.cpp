// The svg element of an SVG shape file: the viewBox and its aspect ratio, the width and
// height, the page they make, and the element's transform.
#include "layout/files/SvgShapeRoot.h"

#include <algorithm>
#include <string>

#include "core/platform/Numbers.h"
#include "layout/files/ShapeFileText.h"

using tinyxml2::XMLElement;
using Tellurix::Numbers::Format;
using ShapeFileText::Finite;

namespace SvgSyntax {

namespace {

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

} // namespace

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

} // namespace SvgSyntax
