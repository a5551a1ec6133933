// Layout curve and shape records from arbitrary bytes. A record that reads must save, read back
// and save again to the same bytes; every shape read is also rendered on a small grid (with
// breakup fields), drawn, and asked for its bounds and handles.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "core/HostGlobalAccess.h"
#include "core/io/BinaryStream.h"
#include "fuzz/LayoutRecords.h"
#include "layout/LayoutGenerator.h"
#include "layout/draw/LayoutDrawList.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineBasedShape.h"
#include "layout/shapes/RubberShape.h"

namespace {

// Returns the record as bytes. The objects passed here have already loaded, so a save that fails
// traps instead of being reported.
template <class T>
std::string Saved(const T& object)
{
    std::ostringstream out(std::ios::binary);
    Tellurix::BinaryWriter w(out);
    if (!object.Save(w)) __builtin_trap();
    return out.str();
}

// Answers only whether Load accepted the bytes; input left over after the record is not checked.
template <class T>
bool Read(T& object, const void* data, size_t size)
{
    Tellurix::MemoryInputStream in(data, size);
    Tellurix::BinaryReader r(in);
    return object.Load(r);
}

// Compares the second save with the first, not with the fuzz input, so a reader may normalise what
// it loads as long as its own output is stable. The make callback supplies an empty object, since
// a shape's concrete type is known only at run time.
template <class T, class Make>
void RoundTrip(const T& object, Make make)
{
    const std::string once = Saved(object);
    std::unique_ptr<T> again = make();
    if (!Read(*again, once.data(), once.size())) __builtin_trap();
    if (Saved(*again) != once) __builtin_trap();
}

void Exercise(LayoutGenerator& owner, LayoutShape& shape)
{
    // Runs before the steps below that move handles and edit vertices, so the bytes compared are
    // those of the shape as it was read. The unique_ptr owns what CreateShape returns.
    RoundTrip(shape, [&] { return std::unique_ptr<LayoutShape>(owner.CreateShape(shape.GetTypeId())); });
    shape.owner = &owner;
    ShapeRenderContext ctx;
    ctx.area.SetExtents(-2, -2, 2, 2);
    ctx.area.SetSize(9, 7);
    // The cull window covers the same square as the area: from -2, 4 wide, to 2 on both axes.
    ctx.cullX = ctx.cullY = -2;
    ctx.cullWidth = ctx.cullHeight = 4;
    ctx.breakup = 1;
    ctx.breakupA = HField::CreateWithArea(ctx.area);
    ctx.breakupA->Fill(0.75f);
    HFieldRef cov = HField::CreateWithArea(ctx.area), hgt = HField::CreateWithArea(ctx.area);
    HFieldRef target = HField::CreateWithArea(ctx.area), mask = HField::CreateWithArea(ctx.area);
    target->Fill(0.25f);
    mask->Fill(0);
    if (shape.Render(*cov, *hgt, ctx))
        for (int pass : {0, 2})
            shape.BlendInto(*target, *mask, *cov, *hgt, pass);
    LayoutDrawList list;
    ShapeDrawStyle style;
    style.style = 1;
    shape.DrawGL(style, list);
    shape.GetBounds();
    // The count is asked for again on each turn, as moving a handle may change the shape.
    for (int32_t i = 0; i < shape.GetHandleCount(); ++i) {
        ShapeHandle h = shape.GetHandle(i);
        h.x += 0.5f;
        shape.MoveHandle(h, 1);
    }
    CursorRay ray;
    shape.HitTest(ray, 0.1f);
    if (auto* line = dynamic_cast<LineBasedShape*>(&shape)) {
        // The vertex indices are fixed and not checked against the line's length, so these calls
        // also reach lines with very few vertices.
        line->RunShapeMenuItem(LineBasedShape::SM_SMOOTH);
        line->RunVertexMenuItem(0, LineBasedShape::VM_SUBDIVIDE);
        line->RunVertexMenuItem(1, LineBasedShape::VM_DELETE);
        line->ReleaseHandle(line->GetHandle(0), 1.0f);
        line->GetVertexMenuItem(0, LineBasedShape::VM_BREAK_WELDS);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static HostGlobalAccess* host = [] {
        auto* h = new HostGlobalAccess;
        Tellurix::SetGlobalAccess(h);
        return h;
    }();
    (void)host;
    if (size < 1)
        return 0;
    // The remainder gives every byte a reader: 13 % 6 is 1, the box record.
    const uint8_t kind = data[0] % LayoutFuzz::KindCount;
    ++data;
    --size;
    LayoutGenerator owner;
    // Old line records name their vertices in this table (LayoutFuzz::kLegacyPoints entries).
    for (int i = 0; i < LayoutFuzz::kLegacyPoints; ++i)
        owner.legacyPoints.push_back({static_cast<float>(i), 1.0f - static_cast<float>(i), 0.25f * static_cast<float>(i), i & 1, 0});
    if (kind == LayoutFuzz::Curve) {
        LayoutCurve curve;
        if (Read(curve, data, size)) {
            RoundTrip(curve, [] { return std::make_unique<LayoutCurve>(); });
            float table[LayoutCurve::kTableSize];
            curve.FillTable(table);
            curve.Evaluate(-1.0f);
        }
        return 0;
    }
    if (kind == LayoutFuzz::Generator) {
        // The generator's record: what reads saves and reads back; every shape is exercised.
        if (!Read(owner, data, size))
            return 0;
        std::ostringstream out(std::ios::binary);
        Tellurix::BinaryWriter w(out);
        if (!owner.Save(w)) __builtin_trap();
        const std::string once = out.str();
        LayoutGenerator again;
        if (!Read(again, once.data(), once.size())) __builtin_trap();
        // Only the counts are compared here; the byte comparison is made for each shape in
        // Exercise.
        if (again.shapes.size() != owner.shapes.size() || again.welds.size() != owner.welds.size()) __builtin_trap();
        for (LayoutShape* s : owner.shapes)
            Exercise(owner, *s);
        return 0;
    }
    // Declared after owner, so it is destroyed first; Exercise leaves a pointer to owner in the
    // shape.
    std::unique_ptr<LayoutShape> shape;
    size_t skip = 0;
    switch (kind) {
    case LayoutFuzz::Box: shape.reset(owner.CreateShape(kShapeBox)); break;
    case LayoutFuzz::Circle: shape.reset(owner.CreateShape(kShapeCircle)); break;
    case LayoutFuzz::Rubber: shape.reset(owner.CreateShape(kShapeRubber)); break;
    // Only ByTypeId gets here, as Curve and Generator have returned above.
    default: {
        if (size < 4)
            return 0;
        // The id is little-endian: bytes 1, 2, 0, 0 give 2 << 8 | 1 = 513. Shifting as unsigned
        // keeps a high top byte from overflowing a signed value.
        int32_t id = 0;
        for (int i = 3; i >= 0; --i)
            id = static_cast<int32_t>(static_cast<uint32_t>(id) << 8 | data[i]);
        shape.reset(owner.CreateShape(id));
        skip = 4;
        break;
    }
    }
    // An id that yields no shape is passed over. The subtraction cannot wrap, because skip is 4
    // only once size is known to be at least 4.
    if (shape && Read(*shape, data + skip, size - skip))
        Exercise(owner, *shape);
    return 0;
}
