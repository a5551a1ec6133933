/*
 * Builds a height field and a mask from a list of drawn shapes, and keeps that list, its
 * subtractive subset and the welds between vertices consistent while it is edited, copied, loaded
 * and saved. Activate clones the lists into a snapshot, prepares the optional breakup noise, lets
 * LayoutGenThread blend the shapes, then clamps and publishes both grids. Shapes are owned through
 * `shapes`; `subtractive` and the welds only point at them, so a shape must leave those before it
 * is deleted. Methods that edit the lists call one another with the lock already held, which is
 * why the mutex is recursive.
 */
#include "layout/LayoutGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <unordered_map>

#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "core/noise/PerlinNoise.h"
#include "core/packet/HField.h"
#include "core/platform/ClassicRandom.h"
#include "core/threading/ThreadHelperScanline.h"
#include "core/world/BuildContext.h"
#include "layout/LayoutGenThread.h"
#include "layout/LayoutHooks.h"

#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineNetwork.h"
#include "layout/shapes/PolyShape.h"
#include "layout/shapes/RubberShape.h"

namespace {
// Whether (shape, index) names a vertex handle of an existing shape.
bool IsVertexEnd(const LayoutShape* shape, int32_t index)
{
    // The index is checked before GetHandle is called with it. The shape pointer is only tested
    // for null, so welds to a deleted shape must be removed beforehand.
    return shape && index >= 0 && index < shape->GetHandleCount() && (shape->GetHandle(index).flags & SH_VERTEX);
}
} // namespace

bool LayoutGenerator::IsSoundWeld(const VertexWeld& w)
{
    return IsVertexEnd(w.shapeA, w.vertexA) && IsVertexEnd(w.shapeB, w.vertexB);
}

Device* CreateLayoutGenerator() { return LayoutGenerator::Create(); }
void DestroyLayoutGenerator(Device* device) { delete device; }

Device* LayoutGenerator::Create() { return new LayoutGenerator(); }

LayoutGenerator::LayoutGenerator()
{
    SetIdentity(kTag, &CreateLayoutGenerator, &DestroyLayoutGenerator);
    SetupPorts(1, 2, PACKET_HEIGHTFIELD);
    inputs[0]->SetName("Terrain Input");
    inputs[0]->style = PORT_STYLE_HIGHLIGHT;    // optional
    outputs[1]->SetName("Shape Mask");
    outputs[1]->style = PORT_STYLE_HIGHLIGHT;
    // Parameters are fetched by these exact names in Activate and MakeBreakupField, so a renamed
    // label must change there as well. The choice index, 0 or 1, is used directly as the blend
    // pass.
    AddParameter(Parameter::Choice("Strength Method", 0, {"Maximum", "Additive"}));
    AddParameter(Parameter::Choice("Quality", 1, {kQualityLabels[0], kQualityLabels[1], kQualityLabels[2],
                                                    kQualityLabels[3]}));
    AddParameter(Parameter::Boolean("Breakup Enable", false));
    AddParameter(Parameter::Float("Shape Breakup", 1.0f, 0.0f, 1.0f));
    AddParameter(Parameter::Float("Shape Frequency", 0.6f, 0.0f, 1.0f));
    AddParameter(Parameter::Integer("Shape Roughness", 3, 1, 6));
    AddParameter(Parameter::Float("Background Value", 0.0f, 0.0f, 1.0f));
    CreateStorages();
}

LayoutGenerator::~LayoutGenerator()
{
    // Shapes go before the storages because each holds a raw pointer into them.
    ClearShapes();
    FreeStorages();
}

// ---- the build ----

LayoutGenerator::Snapshot LayoutGenerator::TakeSnapshot() const
{
    // The lock covers only the cloning, so editing is not held up for the length of a render.
    std::lock_guard<std::recursive_mutex> g(lock);
    Snapshot snap;
    // Maps each original to its clone, so that the subtractive list and the welds can be rebuilt
    // to point into the snapshot. Whatever refers to a shape that could not be cloned is left out.
    std::unordered_map<const LayoutShape*, LayoutShape*> copies;
    snap.shapes.reserve(shapes.size());
    for (const LayoutShape* s : shapes) {
        std::unique_ptr<LayoutShape> c(s->Clone());
        if (!c)
            continue;
        // The path at the quality of this build.
        c->Update();
        copies[s] = c.get();
        snap.shapes.push_back(std::move(c));
    }
    // Walks the subtractive list itself rather than picking by op, which preserves the order in
    // which shapes became subtractive.
    for (const LayoutShape* s : subtractive)
        if (auto it = copies.find(s); it != copies.end())
            snap.subtractive.push_back(it->second);
    for (const VertexWeld& w : welds) {
        auto a = copies.find(w.shapeA), b = copies.find(w.shapeB);
        if (a != copies.end() && b != copies.end())
            snap.welds.push_back({a->second, b->second, w.vertexA, w.vertexB});
    }
    snap.plainMask = plainMask;
    snap.invertOutput = invertOutput;
    return snap;
}

FloatPoint LayoutGenerator::BreakupNoiseOffsets(unsigned int seed)
{
    // Seeding right before the draws makes the offsets depend on the seed alone. The two
    // statements also fix the order: x takes the first draw and y the second.
    Tellurix::ClassicSrand(seed);
    const float x = static_cast<float>(Tellurix::ClassicRand()) / 256.0f;
    const float y = static_cast<float>(Tellurix::ClassicRand()) / 256.0f;
    return {x, y};
}

HFieldRef LayoutGenerator::MakeBreakupField(unsigned int seed, BuildContext& context)
{
    const WorldArea& area = context.area;
    HFieldRef field = HField::CreateWithArea(area);
    field->Fill(0.0f);
    PerlinNoise noise;
    noise.Init();
    const FloatPoint offsets = BreakupNoiseOffsets(seed);
    noise.offsetX = offsets.x;
    noise.offsetY = offsets.y;
    const float frequency = GetFloatParameter("Shape Frequency");
    // The setting is exponential: 0 gives d = 0.0625, 0.5 gives 1 and 1 gives 16. The next line
    // maps that range linearly to e = 64 up to 2048; the default 0.6 gives d of about 1.74 and e
    // of about 273. Coordinates are divided by e, so a higher setting stretches the noise into
    // larger features.
    const float d = std::pow(2.0f, (frequency - 0.5f) * 8.0f);
    const float e = (d - 0.0625f) / 15.9375f * 1984.0f + 64.0f;
    const int32_t w = field->Width(), h = field->Height();
    const WorldArea& fa = field->area;
    // A grid one cell wide has no step to take.
    const float sx = w > 1 ? (fa.x1 - fa.x0) * 256.0f / e / static_cast<float>(w - 1) : 0.0f;
    // Dividing by h - 1 puts the first row on y0 and the last exactly on y1.
    const float sy = h > 1 ? (fa.y1 - fa.y0) * 256.0f / e / static_cast<float>(h - 1) : 0.0f;
    // Noise coordinates are taken relative to this origin, so the pattern moves along with it.
    const FloatPoint origin = GetCoordinate(context);
    const float xs = (area.x0 - origin.x) * 256.0f / e, ys = (area.y0 - origin.y) * 256.0f / e;
    const int32_t octaves = GetIntParameter("Shape Roughness");
    float sum = 0.0f, amplitude = 1.0f;
    // Adds up the octave weights, which shrink by the same 0.45 that is passed to Fractal2D; the
    // two must stay equal. Three octaves give 1 + 0.45 + 0.2025 = 1.6525.
    for (int32_t k = 0; k < octaves; ++k) {
        sum += amplitude;
        amplitude *= 0.45f;
    }
    // Half the noise range the rows are scaled by. For three octaves it is about 0.913, so noise
    // of -0.913 becomes 0, 0 becomes 0.5 and 0.913 becomes 1. Nothing is clamped, so values beyond
    // s land outside 0..1.
    const float s = 0.552526f * sum;
    // Rows are independent: bands of them on the pool.
    struct Rows : ThreadHelperScanline {
        // The row range includes both ends, hence h - 1 here and the `<=` in DoBand.
        Rows(Device* device, bool threads, int32_t h, std::function<void(int32_t)> row)
            : ThreadHelperScanline(device, threads, 0, h - 1, 64), row(std::move(row))
        {
            progressOff = true;
        }
        bool DoBand(const Band& band, void*) override
        {
            for (int32_t i = band.first; i <= band.last; ++i)
                row(i);
            return true;
        }
        std::function<void(int32_t)> row;
    } rows(this, context.threadsAllowed, h, [&](int32_t i) {
        // Widened before multiplying, since row times width can pass the int32_t range on large
        // grids: 50000 x 50000 is 2.5 billion cells. Each call writes its own row only, so bands
        // need no lock.
        float* row = field->cells + static_cast<size_t>(i) * static_cast<size_t>(w);
        for (int32_t j = 0; j < w; ++j) {
            const float point[2] = {xs + static_cast<float>(j) * sx, ys + static_cast<float>(i) * sy};
            row[j] = (noise.Fractal2D(point, 0.45f, 2.0323532f, octaves) + s) / (2.0f * s);
        }
    });
    // An unfinished run becomes an exception, so a partly filled field is never handed to the
    // shapes.
    if (!rows.Run())
        throw Tellurix::TXException("The shape breakup could not be made");
    return field;
}

bool LayoutGenerator::Activate(BuildContext& context)
{
    // The build renders a snapshot; the lists may change while it runs.
    const Snapshot snap = TakeSnapshot();
    // Starts as the user's choice, 0 or 1. Pass 2 takes its place as soon as there is something
    // underneath to blend with: an input terrain, or a background above 0.0001.
    int32_t pass = GetIntParameter("Strength Method");
    const float background = GetFloatParameter("Background Value");
    HFieldRef height = CastToHField(RetrieveInput(0, context));
    if (height) {
        pass = 2;
    } else {
        height = HField::CreateWithArea(context.area);
        height->Fill(background);
        if (background > 0.0001f)
            pass = 2;
    }
    HFieldRef mask = HField::CreateWithArea(height->area);
    mask->Fill(0.0f);

    // The working grid is the height's own (the context's, unless an input came on another).
    BuildContext work = context;
    work.area = height->area;
    const int32_t quality = GetIntParameter("Quality");
    // "Fast" renders every fourth row and column; a grid under 5 cells a side keeps its size,
    // as the reduced one would have a single cell.
    const bool reduced = quality == 0 && work.area.width >= 5 && work.area.height >= 5;
    HFieldRef workHeight = height, workMask = mask;
    if (reduced) {
        // Keeps the corner cells on the corners: 1025 cells become 1024 / 4 + 1 = 257, and the
        // smallest reduced size, 5, becomes 2.
        work.area.SetSize((work.area.width - 1) / 4 + 1, (work.area.height - 1) / 4 + 1);
        workHeight = HField::CreateWithArea(work.area);
        workMask = HField::CreateWithArea(work.area);
        ResampleHFieldInto(*height, *workHeight);
        ResampleHFieldInto(*mask, *workMask);
    }

    // Filled from the working grid, not from the context, so that shapes, breakup fields and
    // targets agree on size and area in a reduced build.
    ShapeRenderContext render;
    render.area = work.area;
    render.cullX = work.area.x0;
    render.cullY = work.area.y0;
    render.cullWidth = work.area.x1 - work.area.x0;
    render.cullHeight = work.area.y1 - work.area.y0;
    render.breakup = GetFloatParameter("Shape Breakup");
    // A strength of 0 counts as disabled, which spares making two noise fields. The differing
    // seeds 2 and 3 give the two fields different offsets.
    if (GetBoolParameter("Breakup Enable") && render.breakup > 0.0f) {
        render.breakupA = MakeBreakupField(2, work);
        render.breakupB = MakeBreakupField(3, work);
    }
    context.ProgressRaw(this, 0, static_cast<int>(snap.shapes.size()));

    // Called once both breakup fields are in place, and before the thread borrows `render` for the
    // run.
    render.MeasureBreakup();
    // The thread keeps references to this vector and to the snapshot's subtractive list, so both
    // must outlive Run. `order` holds the subtractive shapes as well; the thread passes over them
    // there.
    std::vector<LayoutShape*> order;
    order.reserve(snap.shapes.size());
    for (const auto& s : snap.shapes)
        order.push_back(s.get());
    // Subtractive shapes last, in their joining order, queued after the others.
    LayoutGenThread thread(this, context, render, pass, *workHeight, *workMask, order, snap.subtractive);
    if (!thread.Run()) {
        // Every packet of this build goes with the locals; a shape that failed fails the build,
        // a stop leaves it not built.
        if (thread.failed && !thread.cancelled)
            throw Tellurix::TXException("A layout shape failed to render");
        return false;
    }

    float* cells = workHeight->cells;
    const uint64_t n = workHeight->CellCount();
    for (uint64_t i = 0; i < n; ++i) {
        const float v = cells[i];
        // NaN is tested first because both comparisons are false for it and it would pass through
        // unchanged. It becomes 1, or 0 once inverted.
        cells[i] = std::isnan(v) ? 1.0f : (v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v));
    }
    // Inverting after the clamp keeps the result within 0..1. The mask is neither clamped nor
    // inverted here.
    if (snap.invertOutput)
        for (uint64_t i = 0; i < n; ++i)
            cells[i] = 1.0f - cells[i];
    if (reduced) {
        // For a reduced build the finished small grids are spread back over the full-size packets,
        // as those are what the outputs receive.
        ResampleHFieldInto(*workHeight, *height);
        ResampleHFieldInto(*workMask, *mask);
    }
    if (snap.plainMask)
        height->displayHint = 1;
    mask->displayHint = 1;
    SetOutput(height, 0, context);
    SetOutput(mask, 1, context);
    return true;
}

// ---- parameters and copies ----

bool LayoutGenerator::EditParameters()
{
    // Without a layout document there is no editor to open and the call does nothing. The result
    // is false either way.
    if (Tellurix::LayoutDocument* doc = Tellurix::GetLayoutDocument())
        doc->EditLayoutShapes(this);
    return false;
}

void LayoutGenerator::CopyFrom(Device* other)
{
    auto* o = dynamic_cast<LayoutGenerator*>(other);
    // Copying onto itself would delete the very shapes about to be cloned.
    if (o == this)
        return;
    if (o) {
        // Takes both mutexes together without deadlock, even if another thread copies in the
        // opposite direction.
        std::scoped_lock g(lock, o->lock);
        // The old shapes must go before the storages they point to, and the new storages must
        // exist before the clones are made, as each clone is given the one for its type.
        ClearShapes();
        FreeStorages();
        for (const auto& [id, storage] : o->storages)
            storages[id] = storage ? storage->Clone() : nullptr;
        std::unordered_map<const LayoutShape*, LayoutShape*> copies;
        for (const LayoutShape* s : o->shapes) {
            LayoutShape* c = s->Clone();
            if (!c)
                continue;
            // Points the clone at this generator's storage; the source's may be freed while the
            // clone lives on.
            c->storage = FindStorage(c);
            Adopt(c, false);
            copies[s] = c;
        }
        for (const VertexWeld& w : o->welds) {
            auto a = copies.find(w.shapeA), b = copies.find(w.shapeB);
            if (a != copies.end() && b != copies.end())
                welds.push_back({a->second, b->second, w.vertexA, w.vertexB});
        }
        plainMask = o->plainMask;
        invertOutput = o->invertOutput;
    }
    // Also reached when `other` is not a layout generator: the shapes then stay as they are and
    // only the base copy is done.
    Device::CopyFrom(other);
}

// ---- the "LAYG" record ----

bool LayoutGenerator::Load(Tellurix::BinaryReader& in)
{
    // Reads in the order tag, version, legacy points (versions 2 to 4), shapes, flags, welds, base
    // data. A wrong tag or too old a version leaves the present shapes alone; a failure after
    // ClearShapes leaves whatever was read up to then.
    std::lock_guard<std::recursive_mutex> g(lock);
    if (!in.ExpectTag(kTag))
        return in.Fail("not a layout generator record");
    uint8_t version = 0;
    if (!in.Read(version))
        return false;
    if (version < 2)
        return in.Fail("layout generator record older than version 2");
    if (version > kRecordVersion)
        version = kRecordVersion;
    ClearShapes();
    if (version <= 4) {
        // Versions 2 to 4: the legacy point table, before the shapes that name it.
        int32_t n = 0;
        if (!in.Read(n))
            return false;
        // Checked before the table is allocated, so a damaged count cannot request more memory
        // than the record could fill. The shape and weld counts below are tested in the same way.
        if (n < 0 || !in.Fits(static_cast<uint64_t>(n), 20))
            return in.Fail("legacy point count larger than the record");
        std::vector<LegacyPoint> table(static_cast<size_t>(n));
        for (LegacyPoint& p : table)
            if (!in.Read(p.x) || !in.Read(p.y) || !in.Read(p.value) || !in.Read(p.key) || !in.Read(p.reserved))
                return false;
        for (LegacyPoint& p : table)
            p.reserved = 0;
        legacyPoints = std::move(table);
    }
    int32_t count = 0;
    if (!in.Read(count))
        return false;
    if (count < 0 || !in.Fits(static_cast<uint64_t>(count), 4))
        return in.Fail("shape count larger than the record");
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        if (!in.Read(id))
            return false;
        // Held by a unique_ptr until Adopt takes it, so a failed Load frees the half-read shape.
        std::unique_ptr<LayoutShape> shape(CreateShape(id));
        if (!shape)
            return in.Fail("layout shape of an unknown type");
        if (!shape->Load(in))
            return false;
        // Adopted only after loading, because Adopt looks at the shape's op to decide whether it
        // also joins the subtractive list.
        Adopt(shape.release(), false);
    }
    if (version == 3 && !in.Skip(kVersion3Skip))   // version 3: a block nothing reads
        return false;
    if (version >= 3 && (!in.Read(plainMask) || !in.Read(invertOutput)))
        return false;
    if (version >= 5) {
        int32_t n = 0;
        if (!in.Read(n))
            return false;
        if (n < 0 || !in.Fits(static_cast<uint64_t>(n), 16))
            return in.Fail("weld count larger than the record");
        welds.clear();
        const int32_t size = static_cast<int32_t>(shapes.size());
        for (int32_t k = 0; k < n; ++k) {
            int32_t a = 0, b = 0, va = 0, vb = 0;
            // All four numbers are read before any test, so a dropped weld still leaves the reader
            // at the start of the next one.
            if (!in.Read(a) || !in.Read(b) || !in.Read(va) || !in.Read(vb))
                return false;
            // A weld with an end outside the list or outside its shape's vertices is dropped.
            if (a < 0 || a >= size || b < 0 || b >= size)
                continue;
            // Weld ends are stored as positions in the shape list, which therefore has to be
            // complete and in saved order by now.
            const VertexWeld w{shapes[static_cast<size_t>(a)], shapes[static_cast<size_t>(b)], va, vb};
            if (IsSoundWeld(w))
                welds.push_back(w);
        }
    }
    return LoadBase(in);
}

bool LayoutGenerator::Save(Tellurix::BinaryWriter& out)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    // The sequence of writes must match what Load reads for the current version.
    out.WriteTag(kTag);
    out.Write(kRecordVersion);
    out.Write(static_cast<int32_t>(shapes.size()));
    for (const LayoutShape* s : shapes) {
        out.Write(s->GetTypeId());
        if (!s->Save(out))
            return false;
    }
    out.Write(plainMask);
    out.Write(invertOutput);
    out.Write(static_cast<int32_t>(welds.size()));
    // Turns a pointer into its list position. A shape that is not listed gives -1, and Load drops
    // such a weld.
    auto indexOf = [this](const LayoutShape* s) {
        auto it = std::find(shapes.begin(), shapes.end(), s);
        return it == shapes.end() ? int32_t(-1) : static_cast<int32_t>(it - shapes.begin());
    };
    for (const VertexWeld& w : welds) {
        out.Write(indexOf(w.shapeA));
        out.Write(indexOf(w.shapeB));
        out.Write(w.vertexA);
        out.Write(w.vertexB);
    }
    // The single writes above are not tested one by one; Ok() answers for them at the end.
    return SaveBase(out) && out.Ok();
}

void LayoutGenerator::CreateStorages()
{
    // Types left out here get their storage on first use in CreateShape. Refilling an entry
    // destroys the old storage, so this must not run while shapes still point to it.
    for (int32_t id : {kShapeBox, kShapeCircle, kShapePolygon, kShapeLines, kShapeRubber})
        storages[id] = std::make_unique<ShapeGlobalStorage>();
}

// Returns a named shape that is not listed yet: the caller owns it until AddShape or
// InsertShapeAtFront takes it over. Unknown types return null before the map is touched, so they
// leave no empty storage entry behind.
LayoutShape* LayoutGenerator::CreateShape(int32_t typeId)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    LayoutShape* shape = nullptr;
    switch (typeId) {
    case kShapeBox: shape = new BoxShape; break;
    case kShapeCircle: shape = new CircleShape; break;
    case kShapeRubber: shape = new RubberShape; break;
    case kShapeLines: shape = new LineNetwork; break;
    case kShapeLSystem: shape = new LSystemShape; break;
    case kShapePolygon: shape = new PolyShape; break;
    case kShapeRiver: shape = new RiverDropShape; break;
    default: return nullptr;
    }
    std::unique_ptr<ShapeGlobalStorage>& storage = storages[typeId];
    if (!storage)
        storage = std::make_unique<ShapeGlobalStorage>();
    shape->owner = this;
    shape->storage = storage.get();
    char text[LayoutShape::kNameSize];
    // Each type counts for itself: with its counter at 4, the name ends in 4 and the next shape of
    // that type gets 5. Names too long for the buffer are cut off.
    std::snprintf(text, sizeof text, "%s %u", ShapeDisplayName(typeId), storage->counter);
    shape->SetName(text);
    ++storage->counter;
    Touch();   // the counter is part of the record
    return shape;
}

// Takes ownership, as ClearShapes will delete the shape. There is no check for duplicates, so a
// shape must not be listed already, or it would be deleted twice.
bool LayoutGenerator::Adopt(LayoutShape* shape, bool atFront)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    if (!shape)
        return false;
    shape->owner = this;
    if (atFront)
        shapes.insert(shapes.begin(), shape);
    else
        shapes.push_back(shape);
    // Appended even when the shape goes to the front of the list, as this list keeps joining order
    // rather than list order.
    if (shape->op == SHAPE_OP_SUBTRACT)
        subtractive.push_back(shape);
    Touch();
    return true;
}

bool LayoutGenerator::AddShape(LayoutShape* shape) { return Adopt(shape, false); }
bool LayoutGenerator::InsertShapeAtFront(LayoutShape* shape) { return Adopt(shape, true); }

namespace {
template <class T>
bool EraseFirst(std::vector<T*>& list, const T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}
} // namespace

// Takes the shape out of all three lists without deleting it, so ownership passes back to the
// caller. The result tells whether it was listed; null gives false.
bool LayoutGenerator::RemoveShape(LayoutShape* shape)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    RemoveShapeWelds(shape);
    EraseFirst(subtractive, shape);
    Touch();
    return EraseFirst(shapes, shape);
}

void LayoutGenerator::ClearShapes()
{
    std::lock_guard<std::recursive_mutex> g(lock);
    for (LayoutShape* s : shapes)
        delete s;
    shapes.clear();
    subtractive.clear();
    welds.clear();
    Touch();
}

// To be called after a listed shape's op has changed, to bring the subtractive list in line. A
// shape that stops subtracting and later starts again rejoins at the end, and so is blended after
// the others there.
void LayoutGenerator::UpdateShapeOp(LayoutShape* shape)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    if (!shape)
        return;
    const bool listed = std::find(subtractive.begin(), subtractive.end(), shape) != subtractive.end();
    Touch();
    if (listed && shape->op != SHAPE_OP_SUBTRACT)
        EraseFirst(subtractive, shape);
    else if (!listed && shape->op == SHAPE_OP_SUBTRACT)
        subtractive.push_back(shape);
}

ShapeBounds LayoutGenerator::GetShapesBounds() const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    if (shapes.empty())
        return {};
    // Starts inside out, with the minimum above the maximum, so that the first shape's bounds take
    // over. This relies on coordinates staying within a million either way.
    ShapeBounds b{1000000.0f, 1000000.0f, -1000000.0f, -1000000.0f};
    for (const LayoutShape* s : shapes)
        b.Include(s->GetBounds());
    return b;
}

// Only looks up: unlike CreateShape, it returns null for a type that has no storage yet.
ShapeGlobalStorage* LayoutGenerator::FindStorage(const LayoutShape* shape) const
{
    if (!shape)
        return nullptr;
    auto it = storages.find(shape->GetTypeId());
    return it == storages.end() ? nullptr : it->second.get();
}

void LayoutGenerator::RemoveShapeWelds(const LayoutShape* shape)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    if (!shape)
        return;
    std::erase_if(welds, [shape](const VertexWeld& w) { return w.shapeA == shape || w.shapeB == shape; });
}

bool LayoutGenerator::IsVertexWelded(const ShapeHandle& h, std::vector<LayoutShape*>* list) const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    bool any = false;
    for (const VertexWeld& w : welds) {
        const bool atA = w.shapeA == h.shape && w.vertexA == h.index;
        const bool atB = w.shapeB == h.shape && w.vertexB == h.index;
        if (!atA && !atB)
            continue;
        // Without a list the first match settles the answer. With one, the search goes on through
        // all welds and appends to the list without clearing it.
        if (!list)
            return true;
        list->push_back(atA ? w.shapeA : w.shapeB);
        any = true;
    }
    return any;
}

bool LayoutGenerator::HasWelds(const LayoutShape* shape) const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    return std::any_of(welds.begin(), welds.end(),
                       [shape](const VertexWeld& w) { return w.shapeA == shape || w.shapeB == shape; });
}


void LayoutGenerator::MoveOnto(LayoutShape* shape, int32_t index, const ShapeHandle& from)
{
    // Starts from the target's own handle so that shape and index stay its own, and takes over
    // only flags and position.
    ShapeHandle p = shape->GetHandle(index);
    p.flags = from.flags;
    p.x = from.x;
    p.y = from.y;
    p.z = from.z;
    shape->MoveHandle(p, 0);
}

// Uses the position given in `h`, not the one stored in the shape. The loop looks only at welds
// that touch `h` directly: with A-B and B-C welded, a call for A moves B and does not itself go on
// to C.
bool LayoutGenerator::MoveWeldedVertices(const ShapeHandle& h)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    bool any = false;
    // The loop refers into `welds`, so moving a handle must not add or remove welds.
    for (const VertexWeld& w : welds) {
        if (!IsSoundWeld(w))
            continue;
        if (w.shapeA == h.shape && w.vertexA == h.index) {
            MoveOnto(w.shapeB, w.vertexB, h);
            any = true;
        }
        if (w.shapeB == h.shape && w.vertexB == h.index) {
            MoveOnto(w.shapeA, w.vertexA, h);
            any = true;
        }
    }
    return any;
}

// Pulls along the partners of every welded vertex of `s`, for when the whole shape has changed;
// MoveWeldedVertices does this for a single vertex.
bool LayoutGenerator::FollowWelds(LayoutShape* s)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    if (!s)
        return false;
    bool any = false;
    for (const VertexWeld& w : welds) {
        if (!IsSoundWeld(w))
            continue;
        if (w.shapeA == s) {
            MoveOnto(w.shapeB, w.vertexB, s->GetHandle(w.vertexA));
            any = true;
        }
        if (w.shapeB == s) {
            MoveOnto(w.shapeA, w.vertexA, s->GetHandle(w.vertexB));
            any = true;
        }
    }
    return any;
}

int32_t LayoutGenerator::FindWeldCandidates(std::vector<VertexWeld>& out, const ShapeHandle& h, float distance) const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    if (shapes.empty())
        return 0;
    int32_t count = 0;
    for (LayoutShape* s : shapes) {
        for (int32_t j = 0; j < s->GetHandleCount(); ++j) {
            const ShapeHandle hj = s->GetHandle(j);
            // The reach is a square with its border excluded: with a distance of 0.5, a vertex 0.4
            // away on both axes counts although it is about 0.57 away in a straight line. A
            // distance of 0 finds nothing.
            if (!(std::fabs(h.x - hj.x) < distance && std::fabs(h.y - hj.y) < distance && (hj.flags & SH_VERTEX)))
                continue;
            if (s == h.shape && j == h.index)
                continue;
            // A weld has no direction here, so an existing pair is recognised with its ends either
            // way round.
            const bool welded = std::any_of(welds.begin(), welds.end(), [&](const VertexWeld& w) {
                return (w.shapeA == h.shape && w.vertexA == h.index && w.shapeB == s && w.vertexB == j) ||
                       (w.shapeB == h.shape && w.vertexB == h.index && w.shapeA == s && w.vertexA == j);
            });
            if (welded)
                continue;
            // `h` becomes end A, the one AddWeld moves, so accepting a candidate brings the
            // dragged vertex to the found one. Results are appended, and the count covers only
            // those added by this call.
            out.push_back({h.shape, s, h.index, j});
            ++count;
        }
    }
    return count;
}

void LayoutGenerator::RemoveVertexWelds(const ShapeHandle& h)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    std::erase_if(welds, [&h](const VertexWeld& w) {
        return (w.shapeA == h.shape && w.vertexA == h.index) || (w.shapeB == h.shape && w.vertexB == h.index);
    });
}

void LayoutGenerator::AddWeld(const VertexWeld& w)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    // An unsound weld is ignored without notice. Duplicates are not tested; FindWeldCandidates
    // leaves out pairs that are already welded.
    if (!IsSoundWeld(w))
        return;
    MoveOnto(w.shapeA, w.vertexA, w.shapeB->GetHandle(w.vertexB));
    welds.push_back(w);
}

// Renames one vertex index per call, so the order matters when several shift. To make room at 2 in
// a shape with vertices 0 to 3, call 3 to 4 first and then 2 to 3; the other way round, welds from
// 2 would end up at 4.
void LayoutGenerator::ReindexWelds(const LayoutShape* s, int32_t oldIndex, int32_t newIndex)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    if (!s)
        return;
    for (VertexWeld& w : welds) {
        if (w.shapeA == s && w.vertexA == oldIndex)
            w.vertexA = newIndex;
        if (w.shapeB == s && w.vertexB == oldIndex)
            w.vertexB = newIndex;
    }
}
