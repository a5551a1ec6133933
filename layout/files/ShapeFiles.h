#pragma once
// Vector shape files: SVG import and export, EPS (".ai") export, the bounding box of an
// Illustrator file, and polylines of DXF drawings. Every reader and writer works on one
// ShapeFileContext. Callers hold the layout's Lock() around each call: readers add shapes to
// the lists and writers walk them.
//
// Readers take outside files: a bad, truncated or absurd file answers false (with the reason
// in the context's `error`) or keeps what was read, as each reader says; none crashes or hangs.
#include <cstdint>
#include <string>

class LayoutGenerator;

enum ShapeFileType : int32_t {
    SHAPE_FILE_UNKNOWN = 0,
    SHAPE_FILE_SVG = 1,
    SHAPE_FILE_AI = 2,
    SHAPE_FILE_SHP = 3,
    SHAPE_FILE_DXF = 4,
};

struct ShapeFileContext {
    LayoutGenerator* layout = nullptr;   // not owned; nothing is read or written without it
    int32_t fileType = SHAPE_FILE_UNKNOWN;
    float x0 = 1e27f, y0 = 1e27f, x1 = -1e27f, y1 = -1e27f;   // the file's drawing
    float elevationMin = 0.0f, elevationMax = 1.0f;
    float scaleX = 1.0f, scaleY = 1.0f, scaleZ = 1.0f;       // file to world (read), world to file (write)
    float offsetX = 0.0f, offsetY = 0.0f, offsetZ = 0.0f;    // added after scaling (DXF)
    std::string error;                                       // why the last call failed

    // Widens the bounds to hold the point.
    void Include(float x, float y);
    // The probe's starting state; the layout stays.
    void Reset();
};

// The imported-shape counter of the process ("Import %d"): the import command sets it to 0
// before each import and every created shape takes the next number.
void ResetImportCounter();
int32_t NextImportNumber();

// The type from the file name's extension (".svg", ".ai", ".shp", ".dxf", any case); 0 else.
int32_t GetShapeFileType(const std::string& path);
// "SVG", "AI", "SHP", "DXF" or "ERROR".
const char* ShapeFileTypeName(int32_t type);
// Resets the context and probes the file by its type (SVG, Illustrator bounds, DXF probe).
bool ProbeShapeFile(ShapeFileContext& context, const std::string& path);

// ---- SVG ----
bool ProbeSvgFile(ShapeFileContext& context, const std::string& path);
bool ImportSvgFile(ShapeFileContext& context, const std::string& path);
// False without a layout or when the file cannot be written; an old file is then kept.
bool ExportSvgFile(ShapeFileContext& context, const std::string& path);
// The same over text in memory (the fuzz target and the tests).
bool ReadSvgText(ShapeFileContext& context, const std::string& text, bool boundsOnly);

// ---- EPS ----
bool ExportEpsFile(ShapeFileContext& context, const std::string& path);
bool ReadIllustratorBounds(ShapeFileContext& context, const std::string& path);
// The same over text in memory.
bool ReadIllustratorBoundsText(ShapeFileContext& context, const std::string& text);

// ---- DXF ----
bool ReadDxfFile(ShapeFileContext& context, const std::string& path, bool probeOnly);
bool ReadDxfText(ShapeFileContext& context, const std::string& text, bool probeOnly);
