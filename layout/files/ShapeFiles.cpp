// What every shape file shares: the context, the import counter, the file type by name, the
// probe, and the helpers the readers use for hostile text.
#include "layout/files/ShapeFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstring>

#include "layout/files/ShapeFileText.h"

namespace {
std::atomic<int32_t> importCounter{0};
}

void ShapeFileContext::Include(float x, float y)
{
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
}

void ShapeFileContext::Reset()
{
    LayoutGenerator* keep = layout;
    *this = ShapeFileContext();
    layout = keep;
}

void ResetImportCounter() { importCounter = 0; }
int32_t NextImportNumber() { return ++importCounter; }

int32_t GetShapeFileType(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return SHAPE_FILE_UNKNOWN;
    const std::string ext = path.substr(dot);
    auto starts = [&](const char* e) {
        const size_t n = std::strlen(e);
        if (ext.size() < n)
            return false;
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
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

bool ReadWholeFile(const std::string& path, std::string& text, std::string& error, const char* what)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::string(what) + ": cannot open \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        error = std::string(what) + ": cannot read \"" + path + "\"";
        return false;
    }
    return true;
}

void TrimLineEnd(std::string& line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
}

} // namespace ShapeFileText
