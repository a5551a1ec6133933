// Encapsulated PostScript in the Illustrator 1.1 style (".ai"): the writer and the
// bounding-box reader of the import dialog's probe.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFiles.h"
#include "layout/files/ShapeFileText.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineBasedShape.h"

using Tellurix::Numbers::Format;

namespace {

constexpr double kCircleHandle = 0.5522848;
constexpr size_t kMaxBoundsLine = 2046;

// A box's or a circle's own frame: (u, v) in half-sizes or radii to the world, turned by the
// shape's angle about its position, in double precision.
struct OwnFrame {
    double px, py, c, s, hx, hy;
    OwnFrame(FloatPoint position, float degrees, double halfX, double halfY)
        : px(position.x), py(position.y), c(std::cos(degrees * kRadiansPerDegree)), s(std::sin(degrees * kRadiansPerDegree)),
          hx(halfX), hy(halfY)
    {
    }
    std::pair<double, double> World(double u, double v) const
    {
        const double x = u * hx, y = v * hy;
        return {px + c * x - s * y, py + s * x + c * y};
    }
    static constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
};

} // namespace

bool ExportEpsFile(ShapeFileContext& context, const std::string& path)
{
    if (!context.layout) {
        context.error = "EPS Write: no layout to export";
        return false;
    }
    const LayoutGenerator& layout = *context.layout;
    std::lock_guard<std::recursive_mutex> g(layout.Lock());
    const double sx = context.scaleX, sy = context.scaleY;
    // The bounding box of the drawing itself, without the falloff band.
    ShapeBounds all;
    ShapeFileDrawingBounds(layout, all.x0, all.y0, all.x1, all.y1);
    context.notWritten = {};
    context.shapesFound = 0;
    std::string s;
    s += "%!PS-Adobe-2.0\n";
    s += "%%Creator: Tellurix 2\n";
    s += "%%Title: ";
    s += path;   // as text, never as a format
    s += "\n";
    s += "%%DocumentProcessColors: Black\n";
    s += "%%DocumentProcSets: Adobe_Illustrator_1.1 0 0\n";
    s += Format("%%%%BoundingBox: %.0f %.0f %.0f %.0f\n", sx * all.x0, sy * all.y0, sx * all.x1, sy * all.y1);
    s += "%%ColorUsage: Black&White\n";
    s += "%%TileBox: 18 12 604 456\n";
    s += "%%DocumentPreview: None\n";
    s += "%AI5_ArtSize: 640 480\n";
    s += "%%EndComments\n";
    s += "%%EndProlog\n";
    s += "%%BeginSetup\n";
    s += "Adobe_Illustrator_1.1 begin\n";
    s += "n\n";
    s += "%%EndSetup\n";
    s += "0.0000 0.0000 0.0000 1.0000 k\n";
    s += "0 i\n";
    s += "0 J 0 j 1 w 4 M []0 d\n";
    auto point = [&](double x, double y, const char* op) { s += Format("%f %f %s\n", x * sx, y * sy, op); };
    // "m" at the first vertex, then "c" curves from the handles or "L" lines to each further
    // vertex, and back to the first when closed.
    auto outline = [&](const LineBasedShape& line, bool closed, bool curved) {
        const size_t n = line.vertices.size();
        for (size_t k = 0; k < n + (closed && n > 0 ? 1 : 0); ++k) {
            const size_t i = k % n;
            const ShapeVertex& v = line.vertices[i];
            if (k == 0) {
                point(v.x, v.y, "m");
            } else if (curved) {
                const ShapeVertex& p = line.vertices[k - 1];
                const VertexHandles& ph = line.handles[k - 1];
                const VertexHandles& h = line.handles[i];
                s += Format("%f %f %f %f %f %f c\n", (p.x + ph.outX) * sx, (p.y + ph.outY) * sy, (v.x + h.inX) * sx,
                            (v.y + h.inY) * sy, v.x * sx, v.y * sy);
            } else {
                point(v.x, v.y, "L");
            }
        }
    };
    int index = 0;
    for (const LayoutShape* shape : layout.Shapes()) {
        s += Format("%% Shape %d\n", index++);
        const int32_t type = shape->GetTypeId();
        if (type == kShapeBox) {
            // The corners as the box has them, turned ones included: from corner 0 round by
            // corners 3, 2 and 1 (an unturned box: x0 y0, x0 y1, x1 y1, x1 y0).
            const auto& box = static_cast<const BoxShape&>(*shape);
            const OwnFrame f(box.GetPosition(), box.angle, box.size.x / 2.0, box.size.y / 2.0);
            const int order[5][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
            for (int i = 0; i < 5; ++i) {
                const auto [x, y] = f.World(order[i][0], order[i][1]);
                point(x, y, i == 0 ? "m" : "L");
            }
            s += "f\n";
        } else if (type == kShapeCircle) {
            // Four quarter curves of the unit circle taken to the shape's radii and angle.
            const auto& c = static_cast<const CircleShape&>(*shape);
            const OwnFrame f(c.GetPosition(), c.angle, c.radius, static_cast<double>(c.radius) * c.aspect);
            const double k = kCircleHandle;
            auto at = [&](double u, double v) {
                const auto [x, y] = f.World(u, v);
                return Format("%f %f", x * sx, y * sy);
            };
            auto curve = [&](double a, double b, double c2, double d, double e, double g) {
                s += at(a, b) + " " + at(c2, d) + " " + at(e, g) + " c\n";
            };
            s += at(1, 0) + " m\n";
            curve(1, -k, k, -1, 0, -1);
            curve(-k, -1, -1, -k, -1, 0);
            curve(-1, k, -k, 1, 0, 1);
            curve(k, 1, 1, k, 1, 0);
            s += "f\n";
        } else if (type == kShapePolygon) {
            // Closed on its first vertex, by a curve from the handles when the polygon is curved.
            const auto& line = static_cast<const LineBasedShape&>(*shape);
            outline(line, true, line.useBezier == 1);
            s += "f\n";
        } else if (type == kShapeLines) {
            const auto& line = static_cast<const LineBasedShape&>(*shape);
            s += Format("%f w\n", shape->GetFalloff() * sx);
            outline(line, false, line.useBezier != 0);
            s += "S\n";
        } else {
            context.notWritten.Add(std::string(ShapeDisplayName(type)) + " shape");
            continue;
        }
        ++context.shapesFound;
        // An outline file holds the geometry alone.
        context.notWritten.Add("name and settings");
        if (type == kShapePolygon || type == kShapeLines) {
            const auto& line = static_cast<const LineBasedShape&>(*shape);
            for (const ShapeVertex& v : line.vertices)
                if (v.key != 0 || v.value != 1.0f) {
                    context.notWritten.Add("shape with vertex heights");
                    break;
                }
        }
    }
    s += "%%PageTrailer\n";
    s += "%%Trailer\n";
    s += "_E end\n";
    s += "%%EOF\n";
    Tellurix::Paths::FileReplacer out;
    if (!out.Open(path) || !out.Write(s.data(), s.size()) || !out.Commit()) {
        context.error = "EPS Write: " + (out.Error().empty() ? "cannot write \"" + path + "\"" : out.Error());
        out.Discard();
        return false;
    }
    return true;
}

namespace {

// "%%BoundingBox:%d %d %d %d" at the start of the line.
bool ScanBoundingBox(const std::string& line, long (&v)[4])
{
    static const char kTag[] = "%%BoundingBox:";
    if (line.compare(0, sizeof kTag - 1, kTag) != 0)
        return false;
    // Four whole integers, each its own blank-separated token ("12.5" is none).
    std::istringstream tokens(line.substr(sizeof kTag - 1));
    for (long& n : v) {
        std::string token;
        long long value = 0;
        if (!(tokens >> token) ||
            Tellurix::Numbers::ReadInteger(token.c_str(), static_cast<long long>(INT32_MIN), static_cast<long long>(INT32_MAX),
                                           value) != Tellurix::Numbers::WholeRead::Ok)
            return false;
        n = static_cast<long>(value);
    }
    return true;
}

// Lines are taken one by one, each cut at kMaxBoundsLine characters (the rest of a longer
// line is skipped), until the first that holds the comment.
template <class NextChar>
bool ReadBounds(ShapeFileContext& context, NextChar next)
{
    std::string line;
    bool eof = false;
    while (!eof) {
        line.clear();
        int c;
        while ((c = next()) != EOF && c != '\n')
            if (line.size() < kMaxBoundsLine)
                line.push_back(static_cast<char>(c));
        eof = c == EOF;
        ShapeFileText::TrimLineEnd(line);
        if (line.find("%%BoundingBox:") == std::string::npos)
            continue;
        long v[4];
        if (!ScanBoundingBox(line, v)) {
            context.error = "Illustrator bounds: the bounding box \"" + line.substr(0, 80) + "\" holds no four integers";
            return false;
        }
        context.fileType = SHAPE_FILE_AI;
        context.x0 = static_cast<float>(v[0]);
        context.y0 = static_cast<float>(v[1]);
        context.x1 = static_cast<float>(v[2]);
        context.y1 = static_cast<float>(v[3]);
        return true;
    }
    context.error = "Illustrator bounds: the file has no bounding box comment";
    return false;
}

} // namespace

bool ReadIllustratorBounds(ShapeFileContext& context, const std::string& path)
{
    std::string why;
    FILE* f = Tellurix::Paths::OpenForReading(path, why);
    if (!f) {
        context.error = "Illustrator bounds: " + why;
        return false;
    }
    const bool ok = ReadBounds(context, [f] { return std::fgetc(f); });
    std::fclose(f);
    return ok;
}

bool ReadIllustratorBoundsText(ShapeFileContext& context, const std::string& text)
{
    size_t i = 0;
    return ReadBounds(context, [&] { return i < text.size() ? static_cast<unsigned char>(text[i++]) : EOF; });
}
