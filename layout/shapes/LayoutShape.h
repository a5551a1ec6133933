#pragma once
// The base of the vector shapes of layout mode. A shape belongs to one LayoutGenerator, which
// keeps it in its list and its record and asks it to rasterise itself into a coverage and a
// height field over the working grid, then folds the pair into its outputs with BlendInto.
// The same object draws itself and its handles (into a LayoutDrawList), answers hit tests,
// exposes handles and menus, supports creation by mouse and transforms, and reads and writes
// its record.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/device/Port.h"
#include "core/noise/BreakupSource.h"
#include "core/packet/HField.h"
#include "core/packet/WorldArea.h"
#include "layout/shapes/CursorRay.h"
#include "layout/shapes/LayoutCurve.h"

class LayoutDrawList;
class LayoutGenerator;
class LayoutShape;
namespace Tellurix {
class BinaryReader;
class BinaryWriter;
}

// Four characters, the first in the most significant byte. Records store the value
// little-endian, so the bytes of "ABOX" appear as "XOBA".
constexpr int32_t MakeShapeTypeId(const char (&s)[5])
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
                                static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(s[3])));
}

inline constexpr int32_t kShapeBox = MakeShapeTypeId("ABOX");
inline constexpr int32_t kShapeCircle = MakeShapeTypeId("CIRC");
inline constexpr int32_t kShapePolygon = MakeShapeTypeId("POLY");
inline constexpr int32_t kShapeLines = MakeShapeTypeId("LNET");
inline constexpr int32_t kShapeLSystem = MakeShapeTypeId("LSYS");
inline constexpr int32_t kShapeRiver = MakeShapeTypeId("RIVR");
inline constexpr int32_t kShapeRubber = MakeShapeTypeId("RUBR");
inline constexpr int32_t kShapeGroup = MakeShapeTypeId("GRUP");

// The name new shapes of a type are named after ("Box", ...; "Shape" for an unknown id).
const char* ShapeDisplayName(int32_t typeId);

// A rectangle x0, y0 (minimum) to x1, y1 (maximum), world units.
struct ShapeBounds {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    bool operator==(const ShapeBounds&) const = default;
    // Widens the rectangle to hold the point, or the other rectangle's sides.
    void Include(float x, float y);
    void Include(const ShapeBounds& other);
    // The sides count as inside.
    bool Contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    // Moves every side out by d.
    void Grow(float d)
    {
        x0 -= d;
        y0 -= d;
        x1 += d;
        y1 += d;
    }
};

// Per-type record of a generator: the counter that numbers new shapes of the type.
class ShapeGlobalStorage {
public:
    virtual ~ShapeGlobalStorage() = default;
    virtual std::unique_ptr<ShapeGlobalStorage> Clone() const;
    virtual bool ReservedQuery1() const { return false; }
    virtual bool ReservedQuery2() const { return false; }

    uint32_t counter = 1;
};

// The eight editable properties, as the property dialogs and the editor's brush hand them on.
struct ShapeProperties {
    float strength = 1.0f;
    float opacity = 1.0f;
    float falloff = 0.5f;
    float breakup = 0.5f;
    int32_t op = 0;
    int32_t falloff_type = 1;
    int32_t falloff_curve = 3;
    float fade = 1.0f;
};

// propertyMask bits.
enum ShapePropertyBit : uint32_t {
    SP_STRENGTH = 0x01,
    SP_FALLOFF_TYPE = 0x06,   // both bits must be set
    SP_OP = 0x08,
    SP_BREAKUP = 0x10,
    SP_CURVE = 0x20,          // falloff_curve and fade
    SP_OPACITY = 0x40,
    SP_ALL = 127,
};

// Blend operations.
enum ShapeOp : int32_t { SHAPE_OP_MAXIMUM = 0, SHAPE_OP_SUBTRACT = 1, SHAPE_OP_ADD = 2, SHAPE_OP_REPLACE = 3 };

// What one build hands every shape's Render; read-only there.
struct ShapeRenderContext {
    WorldArea area;                         // the working grid
    float cullX = 0.0f, cullY = 0.0f;       // cull rectangle, world units
    float cullWidth = 0.0f, cullHeight = 0.0f;
    float breakup = 0.0f;                   // the generator's "Shape Breakup"
    HFieldRef breakupA, breakupB;           // on the working grid, or null
    // The lowest and highest cell of each breakup field (0.5 for a missing one), set by
    // MeasureBreakup; without it, or with a cell that is not finite, a displaced sample may
    // land anywhere.
    bool breakupMeasured = false;
    float breakupLow[2] = {0.5f, 0.5f}, breakupHigh[2] = {0.5f, 0.5f};

    void MeasureBreakup();
    // A grid of w by h cells over the rectangle, which is also the cull rectangle; no breakup.
    static ShapeRenderContext Over(float x0, float y0, float x1, float y1, int32_t w, int32_t h)
    {
        ShapeRenderContext c;
        c.area.SetExtents(x0, y0, x1, y1);
        c.area.SetSize(w, h);
        c.cullX = x0;
        c.cullY = y0;
        c.cullWidth = x1 - x0;
        c.cullHeight = y1 - y0;
        return c;
    }
};

// A rectangle of cells of a grid: rows row0 to row1 - 1, columns col0 to col1 - 1.
struct CellWindow {
    int32_t row0 = 0, row1 = 0, col0 = 0, col1 = 0;
    int32_t Width() const { return col1 - col0; }
    int32_t Height() const { return row1 - row0; }
    uint64_t CellCount() const
    {
        return Empty() ? 0 : static_cast<uint64_t>(Width()) * static_cast<uint64_t>(Height());
    }
    bool Empty() const { return row1 <= row0 || col1 <= col0; }
    bool Contains(int32_t row, int32_t col) const { return row >= row0 && row < row1 && col >= col0 && col < col1; }
    static CellWindow Whole(const WorldArea& a) { return {0, a.height, 0, a.width}; }
};

// Where a shape's coverage can differ from its value far away: beyond the world rectangle
// `support` every sample point gets `outsideCoverage` and `outsideHeight` (bit for bit).
// Unbounded shapes may give anything anywhere.
struct ShapeFootprint {
    bool bounded = false;
    ShapeBounds support;
    float outsideCoverage = 0.0f, outsideHeight = 0.0f;
};

// Data a shape derives once per build for all its windows (segment indices and the like).
struct ShapeRenderCache {
    virtual ~ShapeRenderCache() = default;
};

// What a generator knows of its height and mask between blends, so that a shape's value far
// away is folded in only where it changes a cell: "clean" fields hold no negative value, no
// -0 and no NaN; "no -0" fields hold no -0.
struct ShapeBlendState {
    bool targetClean = false, targetNoNegativeZero = false, maskClean = false;
    // Reads both fields whole.
    void Measure(const HField& target, const HField& mask);
};

// Handle flags.
enum ShapeHandleFlag : int32_t {
    SH_AUXILIARY = 1,   // corner, radius, control point: drawn only in style 1
    SH_VERTEX = 2,
    SH_KEY = 4,         // a vertex with its own value
};

struct ShapeHandle {
    LayoutShape* shape = nullptr;
    int32_t index = 0;
    int32_t flags = 0;
    float x = 0.0f, y = 0.0f;
    int32_t vertex = -1;   // -1 for handles that are not vertices, 0 for vertices
    float z = 0.0f;        // drawing height, or the vertex value
};

enum MenuItemState : int32_t { MENU_NONE = 0, MENU_NORMAL = 1, MENU_DISABLED = 2, MENU_CHECKED = 3, MENU_UNCHECKED = 4 };

struct ShapeMenuItem {
    std::string text;
    int32_t state = MENU_NONE;
};

struct ShapeDrawStyle {
    bool flat = false;            // the layout's plain-mask setting
    int32_t style = 0;            // 0 normal, 1 selected, 2 hovered, 3 dimmed, 4 locked
    uint32_t fillColour = 0;      // packed ARGB
    uint32_t outlineColour1 = 0;
    uint32_t outlineColour2 = 0;
    uint32_t outlineColour3 = 0;  // handles
    float lineScale = 1.0f;       // handle scale
    float elevationScale = 1.0f;
};

// What SaveState captures for a transform; each class derives its own.
struct ShapeSavedState {
    virtual ~ShapeSavedState() = default;
    LayoutShape* shape = nullptr;
    FloatPoint position;
};

// Groups: carried, never filled (no shape class has the group id).
struct ShapeGroup {
    std::vector<LayoutShape*> members;
    bool hitTesting = false;
};

class LayoutShape {
public:
    static constexpr int kNameSize = 32;
    static constexpr uint8_t kBaseRecordVersion = 5;

    LayoutShape() = default;

    // ---- virtual operations, in slot order ----
    virtual ~LayoutShape() = default;
    virtual LayoutShape* Clone() const = 0;
    // The base chunk (version 5 written; 1 to 5 read, above 5 as 5). False on an early end,
    // a bad count or a curve record that fails; the shape is then unchanged.
    virtual bool Load(Tellurix::BinaryReader& in);
    virtual bool Save(Tellurix::BinaryWriter& out) const;
    virtual int32_t GetTypeId() const = 0;
    virtual bool IsValid() const { return true; }
    // Fills both fields over the context's grid; false (fields untouched) when there is nothing
    // to blend. The base is RenderWindow over the whole grid, the fields sharing it.
    virtual bool Render(HField& coverage, HField& height, const ShapeRenderContext& context) const;
    virtual void Update() {}
    virtual void DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const = 0;
    virtual void SetPosition(float x, float y) { position = {x, y}; }
    virtual FloatPoint GetPosition() const { return position; }
    virtual ShapeBounds GetBounds() const = 0;
    virtual bool HitTest(const CursorRay& ray, float tolerance) const = 0;
    virtual void ApplyProperties(const ShapeProperties& p);
    virtual void SetFalloffType(int32_t type) { falloff_type = type; }
    virtual int32_t GetFalloffType() const { return falloff_type; }
    virtual float GetFalloff() const { return falloff; }
    virtual void SetFalloff(float value) { falloff = value; }
    virtual bool BeginCreate(FloatPoint point, int32_t modifiers);
    virtual bool DragCreate(FloatPoint point, int32_t modifiers);
    // Answers whether creation continues.
    virtual bool EndCreate(FloatPoint point, int32_t modifiers);
    virtual void StopCreating() {}
    virtual int32_t GetHandleCount() const = 0;
    virtual ShapeHandle GetHandle(int32_t index) const = 0;
    virtual bool MoveHandle(const ShapeHandle& handle, int32_t modifiers) = 0;
    virtual bool ReleaseHandle(const ShapeHandle& handle, float snapScale);
    virtual std::unique_ptr<ShapeSavedState> SaveState() const = 0;
    virtual bool Translate(const ShapeSavedState* state, FloatPoint offset) = 0;
    virtual bool Scale(const ShapeSavedState* state, float factor, FloatPoint pivot, bool aboutPivot) = 0;
    virtual bool Rotate(const ShapeSavedState* state, float degrees, FloatPoint pivot, bool aboutPivot) = 0;
    virtual void FreeState(std::unique_ptr<ShapeSavedState> state) = 0;
    virtual int32_t GetShapeMenuCount() const { return 0; }
    virtual ShapeMenuItem GetShapeMenuItem(int32_t index) const;
    virtual bool RunShapeMenuItem(int32_t index);
    virtual int32_t GetVertexMenuCount(int32_t vertex) const;
    virtual ShapeMenuItem GetVertexMenuItem(int32_t vertex, int32_t index) const;
    virtual bool RunVertexMenuItem(int32_t vertex, int32_t index);
    // Where the render can differ from the value far from the shape; the base is unbounded.
    virtual ShapeFootprint Footprint(const ShapeRenderContext& context) const;
    // The data every window of one build shares, or null.
    virtual std::shared_ptr<const ShapeRenderCache> PrepareRender(const ShapeRenderContext& context) const;
    // Render's cells of `window` only, into buffers of the window's size (rows of its width);
    // the answer is Render's. The cache is PrepareRender's (or null, then made here).
    virtual bool RenderWindow(float* coverage, float* height, const CellWindow& window,
                              const ShapeRenderContext& context, const ShapeRenderCache* cache) const = 0;

    // ---- shared operations ----
    // The properties the brush and the shape dialog carry, as the shape has them.
    ShapeProperties GetProperties() const
    {
        return {strength, opacity, GetFalloff(), breakup, op, GetFalloffType(), falloff_curve, fade};
    }
    // Copies every field (curve, owner, storage, name and group included); self does nothing.
    void Assign(const LayoutShape& other);
    // fade x profile(v) + (1 - fade) x v, the profile chosen by falloff_curve.
    float ApplyFalloffProfile(float v) const;
    // Folds a rendered pair into the generator's height T and mask M (all on one grid): pass 2
    // alpha-blends, other passes combine by op; the mask only rises. False when the grids differ.
    bool BlendInto(HField& target, HField& mask, const HField& coverage, const HField& height, int32_t pass) const;
    // BlendInto over the cells of `window` from window-sized buffers; the state learns whether
    // the window's new cells are clean. False when the window leaves the grid or the grids differ.
    bool BlendWindow(HField& target, HField& mask, const float* coverage, const float* height,
                     const CellWindow& window, int32_t pass, ShapeBlendState& state) const;
    // BlendInto of the constant pair (coverage, height) over every cell outside `window`,
    // skipped where the state shows it changes nothing.
    void BlendOutside(HField& target, HField& mask, float coverage, float height, const CellWindow& window,
                      int32_t pass, ShapeBlendState& state) const;
    // The cells of the grid whose sample point may fall inside the footprint's support (the
    // whole grid for an unbounded footprint).
    static CellWindow FootprintWindow(const ShapeFootprint& footprint, float breakup,
                                      const ShapeRenderContext& context);
    // The shape's window of the build and the value it leaves elsewhere, in one call.
    CellWindow RenderWindowOf(const ShapeRenderContext& context, ShapeFootprint* footprint) const;
    // The handles after the shape (nothing below style 1).
    void DrawHandles(const ShapeDrawStyle& style, LayoutDrawList& list) const;
    void SetName(const char* text);
    void LeaveGroup();
    static void AddGroupMember(ShapeGroup& group, LayoutShape* shape);
    static LayoutShape* GroupHitTest(const ShapeGroup& group, const CursorRay& ray, float tolerance);

    // ---- fields, in declaration order ----
    LayoutGenerator* owner = nullptr;      // not owned
    int32_t falloff_curve = 3;
    float strength = 1.0f;
    float opacity = 1.0f;
    float breakup = 0.5f;
    uint8_t enabled = 1;
    uint8_t locked = 0;
    int32_t falloff_type = 1;              // 0: falloff band outside the outline, else inside
    float falloff = 0.5f;
    int32_t op = SHAPE_OP_MAXIMUM;
    uint32_t propertyMask = SP_ALL;
    ShapeGlobalStorage* storage = nullptr; // the owner's, not owned
    char name[kNameSize] = {};
    FloatPoint position;
    float fade = 1.0f;
    LayoutCurve curve;
    ShapeGroup* group = nullptr;

protected:
    // Concrete shapes copy as values (Clone and Assign are the polymorphic copies).
    LayoutShape(const LayoutShape&) = default;
    LayoutShape& operator=(const LayoutShape&) = default;

    // The render contract around a per-cell coverage over one window of the grid (buffers of
    // the window's size): owner and enabled check, the cull test on `cullBounds` grown by the
    // breakup displacement, the breakup sources, and every cell of the window written from
    // `coverageAt(x, y)` (the profiled coverage at a sample point).
    template <class CoverageAt>
    bool RenderCells(float* coverage, float* height, const CellWindow& window, const ShapeRenderContext& context,
                     ShapeBounds cullBounds, CoverageAt&& coverageAt) const;
    // The same with `cellAt(x, y, coverage, height)` writing both values of a cell.
    template <class CellAt>
    bool RenderCellPairs(float* coverage, float* height, const CellWindow& window, const ShapeRenderContext& context,
                         ShapeBounds cullBounds, CellAt&& cellAt) const;
    // The position parts of the transforms, from the saved state (boxes and circles alike).
    void TranslateFrom(const ShapeSavedState& state, FloatPoint offset);
    void ScalePositionFrom(const ShapeSavedState& state, float factor, FloatPoint pivot, bool aboutPivot);
    void RotatePositionFrom(const ShapeSavedState& state, float degrees, FloatPoint pivot, bool aboutPivot);
    // The type id at the head of a shape's own record, little-endian.
    static bool WriteTypeId(Tellurix::BinaryWriter& out, int32_t id);
    static bool ReadTypeId(Tellurix::BinaryReader& in, int32_t expected);
};

// R(degrees) applied to (x, y): counter-clockwise.
FloatPoint RotatePoint(FloatPoint p, float degrees);

// RotatePoint with its sine and cosine taken once, for many points.
struct PointRotation {
    float c = 1.0f, s = 0.0f;
    explicit PointRotation(float degrees);
    FloatPoint operator()(FloatPoint p) const { return {p.x * c - p.y * s, p.x * s + p.y * c}; }
};

template <class CoverageAt>
bool LayoutShape::RenderCells(float* coverage, float* height, const CellWindow& window,
                              const ShapeRenderContext& context, ShapeBounds b, CoverageAt&& coverageAt) const
{
    return RenderCellPairs(coverage, height, window, context, b, [&](float x, float y, float& c, float& h) {
        c = coverageAt(x, y);
        h = c * strength;
    });
}

template <class CellAt>
bool LayoutShape::RenderCellPairs(float* coverage, float* height, const CellWindow& window,
                                  const ShapeRenderContext& context, ShapeBounds b, CellAt&& cellAt) const
{
    if (!owner || !enabled)
        return false;
    const float d = breakup * context.breakup;
    b.Grow(d);
    // Touching counts as meeting.
    if (b.x1 < context.cullX || b.x0 > context.cullX + context.cullWidth || b.y1 < context.cullY ||
        b.y0 > context.cullY + context.cullHeight)
        return false;
    BreakupSource a, bs;
    a.Assign(context.breakupA, 0.5f);
    bs.Assign(context.breakupB, 0.5f);
    const WorldArea& area = context.area;
    const bool normalised = area.mode == 2;
    const size_t ww = static_cast<size_t>(std::max(window.Width(), 0));
    for (int32_t i = window.row0; i < window.row1; ++i) {
        float v = static_cast<float>(i) * area.invHeight;
        if (!normalised)
            v = area.y0 + v * (area.y1 - area.y0);
        float* cov = coverage + static_cast<size_t>(i - window.row0) * ww;
        float* hgt = height + static_cast<size_t>(i - window.row0) * ww;
        for (int32_t j = window.col0; j < window.col1; ++j) {
            float u = static_cast<float>(j) * area.invWidth;
            if (!normalised)
                u = area.x0 + u * (area.x1 - area.x0);
            const size_t k = static_cast<size_t>(j - window.col0);
            cellAt(u + (a(i, j) - 0.5f) * d, v + (bs(i, j) - 0.5f) * d, cov[k], hgt[k]);
        }
    }
    return true;
}
