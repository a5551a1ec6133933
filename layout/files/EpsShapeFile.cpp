// Encapsulated PostScript in the Illustrator 1.1 style (".ai"): the writer and the
// bounding-box reader of the import dialog's probe.
#include <cstdio>
#include <cstring>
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
    const ShapeBounds all = layout.GetShapesBounds();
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
    int index = 0;
    for (const LayoutShape* shape : layout.Shapes()) {
        s += Format("%% Shape %d\n", index++);
        const int32_t type = shape->GetTypeId();
        if (type == kShapeBox) {
            const ShapeBounds b = ShapeFileBoxOutline(static_cast<const BoxShape&>(*shape));
            point(b.x0, b.y0, "m");
            point(b.x0, b.y1, "L");
            point(b.x1, b.y1, "L");
            point(b.x1, b.y0, "L");
            point(b.x0, b.y0, "L");
            s += "f\n";
        } else if (type == kShapeCircle) {
            const auto& c = static_cast<const CircleShape&>(*shape);
            const double X = c.GetPosition().x * sx, Y = c.GetPosition().y * sy, R = c.radius * sx;
            const double k = kCircleHandle * R;
            auto curve = [&](double a, double b, double c2, double d, double e, double f) {
                s += Format("%f %f %f %f %f %f c\n", a, b, c2, d, e, f);
            };
            s += Format("%f %f m\n", X + R, Y);
            curve(X + R, Y - k, X + k, Y - R, X, Y - R);
            curve(X - k, Y - R, X - R, Y - k, X - R, Y);
            curve(X - R, Y + k, X - k, Y + R, X, Y + R);
            curve(X + k, Y + R, X + R, Y + k, X + R, Y);
            s += "f\n";
        } else if (type == kShapePolygon) {
            const auto& line = static_cast<const LineBasedShape&>(*shape);
            if (!line.vertices.empty()) {
                for (size_t i = 0; i < line.vertices.size(); ++i)
                    point(line.vertices[i].x, line.vertices[i].y, i == 0 ? "m" : "L");
                point(line.vertices[0].x, line.vertices[0].y, "L");
            }
            s += "f\n";
        } else if (type == kShapeLines) {
            const auto& line = static_cast<const LineBasedShape&>(*shape);
            s += Format("%f w\n", shape->GetFalloff() * sx);
            for (size_t i = 0; i < line.vertices.size(); ++i) {
                const ShapeVertex& v = line.vertices[i];
                if (i == 0) {
                    point(v.x, v.y, "m");
                } else if (line.useBezier) {
                    const ShapeVertex& p = line.vertices[i - 1];
                    const VertexHandles& ph = line.handles[i - 1];
                    const VertexHandles& h = line.handles[i];
                    s += Format("%f %f %f %f %f %f c\n", (p.x + ph.outX) * sx, (p.y + ph.outY) * sy, (v.x + h.inX) * sx,
                                (v.y + h.inY) * sy, v.x * sx, v.y * sy);
                } else {
                    point(v.x, v.y, "L");
                }
            }
            s += "S\n";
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
    const char* p = line.c_str() + sizeof kTag - 1;
    for (long& n : v) {
        size_t used = 0;
        n = Tellurix::Numbers::ParseLong(p, &used);
        if (used == 0 || n < INT32_MIN || n > INT32_MAX)
            return false;
        p += used;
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
