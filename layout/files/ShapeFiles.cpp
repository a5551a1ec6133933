// What every shape file shares: the context, the import counter, the file type by name, the
// probe, and the helpers the readers use for hostile text.
#include "layout/files/ShapeFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/platform/Paths.h"
#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFileText.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineBasedShape.h"

namespace {
std::atomic<int32_t> importCounter{0};
}

// The bounds start inverted (1e27 to -1e27), so the first point sets both corners. A NaN
// coordinate changes nothing, because std::min and std::max return their first argument when the
// comparison fails.
void ShapeFileContext::Include(float x, float y)
{
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
}

// Everything but the layout pointer goes back to its default, scales and offsets included, so a
// transform has to be stored after the probe, not before it.
void ShapeFileContext::Reset()
{
    LayoutGenerator* keep = layout;
    *this = ShapeFileContext();
    layout = keep;
}

void ShapeFileTally::Add(const std::string& name)
{
    // A hostile file names a few dozen kinds at most; the rest count together.
    constexpr size_t kMaxNames = 32;
    // The conditional yields a temporary string that the reference keeps alive to the end of the
    // function. With 32 names listed, a new one is counted under "other", so the list never passes
    // 33 entries.
    const std::string& key = items.size() < kMaxNames ? name : std::string("other");
    for (auto& [n, count] : items)
        if (n == name || n == key) {
            ++count;
            return;
        }
    items.emplace_back(key, 1);
}

int32_t ShapeFileTally::Total() const
{
    int32_t t = 0;
    for (const auto& item : items)
        t += item.second;
    return t;
}

std::string ShapeFileTally::Text() const
{
    std::string s;
    for (const auto& [name, count] : items)
        s += (s.empty() ? "" : ", ") + std::to_string(count) + " " + name;
    return s;
}

std::string ShapeFileContext::SkippedText() const
{
    std::string s;
    const int32_t n = notRead.Total() + cannotRender.Total() + paperSpace.Total();
    if (n > 0) {
        const char* noun = fileType == SHAPE_FILE_DXF ? (n == 1 ? "entity" : "entities") : (n == 1 ? "element" : "elements");
        s = "Skipped " + std::to_string(n) + " " + noun + ": ";
        const char* sep = "";
        // The separator is empty until the first tally that holds something, so an empty tally
        // leaves no stray "; ".
        for (const auto& [tally, why] : {std::pair<const ShapeFileTally*, const char*>{&notRead, " (not read)"},
                                         {&cannotRender, " (cannot render)"},
                                         {&paperSpace, " (paper space)"}}) {
            if (tally->items.empty())
                continue;
            s += sep + tally->Text() + why;
            sep = "; ";
        }
    }
    if (!notKept.items.empty())
        s += (s.empty() ? "" : ". ") + std::string("Not kept: ") + notKept.Text();
    return s;
}

std::string ShapeFileContext::NothingFoundText() const
{
    return fileType == SHAPE_FILE_DXF ? "no polylines found" : "no shapes found";
}

// Gathers points from each shape kind into one box. Without any point the outputs get the values
// of a default ShapeBounds, and only the false result tells the caller so.
bool ShapeFileDrawingBounds(const LayoutGenerator& layout, float& x0, float& y0, float& x1, float& y1)
{
    ShapeBounds b;
    bool any = false;
    auto include = [&](float x, float y) {
        // The first point replaces the box, so the result does not depend on where a default
        // ShapeBounds starts.
        if (!any)
            b = {x, y, x, y};
        else
            b.Include(x, y);
        any = true;
    };
    for (const LayoutShape* s : layout.Shapes()) {
        const int32_t type = s->GetTypeId();
        if (type == kShapeBox) {
            const auto& box = static_cast<const BoxShape&>(*s);
            for (int k = 0; k < 4; ++k)
                include(box.Corner(k).x, box.Corner(k).y);
        } else if (type == kShapeCircle) {
            // The extremes of the turned ellipse: half-extents from its two radii.
            const auto& c = static_cast<const CircleShape&>(*s);
            const double t = c.angle * 3.14159265358979323846 / 180.0, r = c.radius, q = static_cast<double>(c.radius) * c.aspect;
            // A point of the ellipse has x = r cos(u) cos(t) - q sin(u) sin(t), whose largest
            // value over u is hypot(r cos t, q sin t); y works alike. Radius 2 with aspect 0.5
            // turned by 90 degrees gives ex = 1 and ey = 2.
            const double ex = std::hypot(r * std::cos(t), q * std::sin(t)), ey = std::hypot(r * std::sin(t), q * std::cos(t));
            const FloatPoint p = c.GetPosition();
            include(static_cast<float>(p.x - ex), static_cast<float>(p.y - ey));
            include(static_cast<float>(p.x + ex), static_cast<float>(p.y + ey));
        } else if (type == kShapePolygon || type == kShapeLines) {
            const auto& line = static_cast<const LineBasedShape&>(*s);
            for (const ShapeVertex& v : line.vertices)
                include(v.x, v.y);
            // A curve can bulge beyond its vertices, so the sampled path widens the box too.
            if (line.useBezier == 1)
                for (const PathPoint& p : line.path)
                    include(p.x, p.y);
        }
    }
    x0 = b.x0;
    y0 = b.y0;
    x1 = b.x1;
    y1 = b.y1;
    return any;
}

std::string NotWrittenText(const ShapeFileContext& context)
{
    return context.notWritten.items.empty() ? std::string() : "Not written: " + context.notWritten.Text();
}

void ResetImportCounter() { importCounter = 0; }
// The increment comes first, so the first number after a reset is 1. Being atomic, it gives
// concurrent callers different numbers.
int32_t NextImportNumber() { return ++importCounter; }

int32_t GetShapeFileType(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return SHAPE_FILE_UNKNOWN;
    const std::string ext = path.substr(dot);
    // Compares only the beginning of the extension, so ".svgz" also counts as ".svg". The patterns
    // must be lower case, as only the file's side is lowered.
    auto starts = [&](const char* e) {
        const size_t n = std::strlen(e);
        if (ext.size() < n)
            return false;
        // The cast matters: std::tolower is undefined for negative values, which a plain char can
        // hold for non-ASCII bytes.
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(ext[i])) != e[i])
                return false;
        return true;
    };
    if (starts(".svg"))
        return SHAPE_FILE_SVG;
    if (starts(".ai"))
        return SHAPE_FILE_AI;
    if (starts(".shp"))
        return SHAPE_FILE_SHP;
    if (starts(".dxf"))
        return SHAPE_FILE_DXF;
    return SHAPE_FILE_UNKNOWN;
}

const char* ShapeFileTypeName(int32_t type)
{
    switch (type) {
    case SHAPE_FILE_SVG: return "SVG";
    case SHAPE_FILE_AI: return "AI";
    case SHAPE_FILE_SHP: return "SHP";
    case SHAPE_FILE_DXF: return "DXF";
    default: return "ERROR";
    }
}

// The reset comes first, so no counts, bounds or error of an earlier file survive. SHP has a type
// of its own but no probe, so it ends in the default branch with an error, like an unknown
// extension.
bool ProbeShapeFile(ShapeFileContext& context, const std::string& path)
{
    context.Reset();
    switch (GetShapeFileType(path)) {
    case SHAPE_FILE_SVG: return ProbeSvgFile(context, path);
    case SHAPE_FILE_AI: return ReadIllustratorBounds(context, path);
    case SHAPE_FILE_DXF: return ReadDxfFile(context, path, true);
    default:
        context.error = "Shape file: the type of \"" + path + "\" cannot be read";
        return false;
    }
}

namespace ShapeFileText {

float Finite(double v)
{
    // The test is on the narrowed value, since a finite double can still lie beyond the float
    // range.
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

// The text is cleared only once the file is open: a failed open leaves it as it was, while a read
// error leaves the part read so far.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error, const char* what)
{
    std::string why;
    FILE* f = Tellurix::Paths::OpenForReading(path, why);
    if (!f) {
        error = std::string(what) + ": " + why;
        return false;
    }
    text.clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    // fread returns 0 at the end of the file and on an error alike, so ferror has to tell them
    // apart, and before fclose ends the stream.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        error = std::string(what) + ": cannot read \"" + path + "\"";
        return false;
    }
    return true;
}

// A newline is not among the dropped characters, so callers split at '\n' first; a line still
// ending in one would stay untrimmed.
void TrimLineEnd(std::string& line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
}

} // namespace ShapeFileText
