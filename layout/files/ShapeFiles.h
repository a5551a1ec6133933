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
#include <utility>
#include <vector>

class LayoutGenerator;

enum ShapeFileType : int32_t {
    SHAPE_FILE_UNKNOWN = 0,
    SHAPE_FILE_SVG = 1,
    SHAPE_FILE_AI = 2,
    SHAPE_FILE_SHP = 3,
    SHAPE_FILE_DXF = 4,
};

// Counts by name, in the order first met.
struct ShapeFileTally {
    std::vector<std::pair<std::string, int32_t>> items;
    void Add(const std::string& name);
    int32_t Total() const;
    // "2 text, 1 image".
    std::string Text() const;
};

// What one imported shape may hold, and all shapes of one file together: a reader refuses a
// file beyond them before it grows its vectors.
constexpr int32_t kMaxImportShapeVertices = 250000;
constexpr int32_t kMaxImportFileVertices = 500000;

struct ShapeFileContext {
    LayoutGenerator* layout = nullptr;   // not owned; nothing is read or written without it
    int32_t fileType = SHAPE_FILE_UNKNOWN;
    float x0 = 1e27f, y0 = 1e27f, x1 = -1e27f, y1 = -1e27f;   // the file's drawing
    float elevationMin = 0.0f, elevationMax = 1.0f;
    float scaleX = 1.0f, scaleY = 1.0f, scaleZ = 1.0f;       // file to world (read), world to file (write)
    float offsetX = 0.0f, offsetY = 0.0f, offsetZ = 0.0f;    // added after scaling (DXF)
    std::string error;                                       // why the last call failed
    int32_t shapesFound = 0;     // shapes read (or, by a probe, that would be; by an export, written)
    int32_t verticesRead = 0;    // vertices of those shapes
    ShapeFileTally notRead;      // what the file holds that no shape is made of, by name
    ShapeFileTally cannotRender; // shapes left out because they would not render, by reason
    ShapeFileTally paperSpace;   // DXF entities of paper space (a sheet's frame and title), left out
    ShapeFileTally notKept;      // what shapes that were read lose (a corner radius, a filled hole)
    int32_t holes = 0;           // subtracting polygons made for the holes of filled paths
    // The page of an SVG file in its user units (the viewport that its viewBox, or its width
    // and height, give), as a probe finds it; none for DXF.
    bool hasPage = false;
    float pageX0 = 0.0f, pageY0 = 0.0f, pageX1 = 0.0f, pageY1 = 0.0f;
    // Metres per drawing unit that a DXF's $INSUNITS names (0: not named), and the unit's name.
    double unitMetres = 0.0;
    std::string unitName;
    ShapeFileTally notWritten;   // what an export leaves out, by name

    // Widens the bounds to hold the point.
    void Include(float x, float y);
    // The probe's starting state; the layout stays.
    void Reset();
    // "Skipped 3 elements: 2 text (not read); 1 path of one vertex (cannot render)", then
    // "Not kept: 1 rect corner radius" for what shapes that were read lose, joined by ". ";
    // "" when nothing was skipped or lost. DXF files count entities.
    std::string SkippedText() const;
    // What a probe that found no shape says: "no polylines found" (DXF), "no shapes found".
    std::string NothingFoundText() const;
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

// The drawing of the shapes that the shape files write (boxes, circles, polygons and line
// networks): corners, ellipse extremes and sampled paths, without the falloff band that
// GetBounds adds. False when the layout holds none of them.
bool ShapeFileDrawingBounds(const LayoutGenerator& layout, float& x0, float& y0, float& x1, float& y1);
// "Not written: 3 names and settings, 1 river shape" for what the export left out; "" else.
std::string NotWrittenText(const ShapeFileContext& context);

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
