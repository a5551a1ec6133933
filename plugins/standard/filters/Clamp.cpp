/*
 * Remaps a heightfield through one of three per-cell formulas between two bounds. Activate orders
 * the bounds, optionally normalises the whole field into the output, then runs the chosen kernel
 * over bands of cells. The kernels look at one cell at a time and may work in place, so any
 * division into bands gives the same result. FindExtents stands apart from the build: it scans a
 * packet already built for the input.
 */
#include "plugins/standard/filters/Clamp.h"

#include <cstring>
#include <utility>

#include "core/device/CellBands.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "plugins/standard/devices/CorvexDevice.h"

namespace ClampKernels {

namespace {
void CopyCells(const float* in, float* out, size_t n) {
    // memcpy must not be given overlapping ranges, and in place there is nothing to copy.
    if (in != out) std::memcpy(out, in, n * sizeof(float));
}
} // namespace

void ClampCells(const float* in, float* out, size_t n, float lo, float hi) {
    if (lo == 0.0f && hi == 1.0f) return CopyCells(in, out, n);
    // For bounds 0.25 and 0.75, a cell of 0 becomes 0.25, 0.5 stays and 1 becomes 0.75. Nothing is
    // cut off: 1.2 becomes 0.85.
    const float span = hi - lo;
    for (size_t i = 0; i < n; ++i) out[i] = lo + span * in[i];
}

void ClipCells(const float* in, float* out, size_t n, float lo, float hi) {
    for (size_t i = 0; i < n; ++i) {
        // Written as max and min with the cell second, so a NaN cell passes through both.
        const float v = lo > in[i] ? lo : in[i];
        out[i] = hi < v ? hi : v;
    }
}

void ExpandCells(const float* in, float* out, size_t n, float lo, float hi) {
    // Equal bounds would divide by zero, so they just clamp to 0..1. For 0.25 and 0.75 the scale
    // is 2: 0.5 stays 0.5, while 0.9 gives 1.3 and is cut to 1.
    const bool stretch = !(lo == 0.0f && hi == 1.0f) && lo < hi;
    const float scale = stretch ? 1.0f / (hi - lo) : 1.0f;
    if (stretch) {
        for (size_t i = 0; i < n; ++i) out[i] = Clamp01NaNToOne((in[i] - lo) * scale);
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = Clamp01NaNToOne(in[i]);
    }
}

void ApplyStyle(int style, const float* in, float* out, size_t n, float lo, float hi) {
    switch (style) {
    case Clamp::ClampStyle:
        ClampCells(in, out, n, lo, hi);
        break;
    case Clamp::ClipStyle:
        ClipCells(in, out, n, lo, hi);
        break;
    case Clamp::ExpandStyle:
        ExpandCells(in, out, n, lo, hi);
        break;
    default:
        CopyCells(in, out, n);
        break;
    }
}

} // namespace ClampKernels

namespace {

// An older record's bound: below 0 becomes 0, anything not below 1 (NaN included) 1.
float OldBound(float v) {
    if (v < 0.0f) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

} // namespace

Clamp::Clamp() {
    SetIdentity(kTag, &Corvex::CreateDevice<Clamp>, &Corvex::DestroyDevice);
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    Parameter range1 = Parameter::Float("Range1", 0.0f, 0.0f, 1.0f);
    range1.style = PS_ELEVATION;
    Parameter range2 = Parameter::Float("Range2", 1.0f, 0.0f, 1.0f);
    range2.style = PS_ELEVATION;
    AddParameter(range1);
    AddParameter(range2);
    AddParameter(Parameter::Integer("Type", 0, 0, 2));
    AddParameter(Parameter::Boolean("Normalize", false));
}

bool Clamp::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t marker = 0;
    if (!in.Read(marker)) return false;
    if (marker != kRecordVersion) {
        // The older record: the byte read is the first of the two bounds.
        if (!in.StepBack(1)) return false;
        // Both bounds are read before either parameter is set, so a record that ends early changes
        // neither.
        float a = 0.0f, b = 0.0f;
        if (!in.Read(a) || !in.Read(b)) return false;
        if (Parameter* p = parameters.Find("Range1")) p->value.f = OldBound(a);
        if (Parameter* p = parameters.Find("Range2")) p->value.f = OldBound(b);
    }
    return LoadBase(in);
}

bool Clamp::Save(Tellurix::BinaryWriter& out) {
    return Corvex::WriteRecordTag(*this, out) && out.Write<uint8_t>(kRecordVersion) && SaveBase(out);
}

bool Clamp::EditParameters() { return Corvex::EditWithDialog(*this); }

bool Clamp::IsValid() const {
    const Parameter* p = parameters.GetParameter(parameters.IndexOf("Normalize"));
    // A device without the parameter counts as valid.
    return !(p && p->value.b != 0);
}

bool Clamp::FindExtents(float& lowest, float& highest) {
    lowest = 0.0f;
    highest = 1.0f;
    PinnedPacketRef built = BuiltInputPacket(*this, 0, 0);
    if (!built) built = BuiltInputPacket(*this, 0, 1);
    HFieldRef field = CastToHField(built.Ref());
    if (!field || !field->HasCells()) return false;
    // The crossed start lets a first cell within 0..1 set both ends, which is why the loop has two
    // separate tests and no else. Cells above 1 do not move lo and cells below 0 do not move hi; a
    // NaN fails both tests and is skipped.
    float lo = 1.0f, hi = 0.0f;
    const float* c = field->cells;
    for (uint64_t i = 0, n = field->CellCount(); i < n; ++i) {
        if (c[i] < lo) lo = c[i];
        if (c[i] > hi) hi = c[i];
    }
    lowest = lo;
    highest = hi;
    return true;
}

bool Clamp::Activate(BuildContext& context) {
    GridPass pass;
    if (!InputPass(0, context, pass) || !pass.In<HField>()) return false;
    const float a = GetFloatParameter("Range1");
    const float b = GetFloatParameter("Range2");
    const int style = GetIntParameter("Type");
    const bool normalize = GetBoolParameter("Normalize") != 0;
    float lo = 0.0f, hi = 1.0f;
    ClampKernels::OrderBounds(a, b, lo, hi);
    HField& out = *pass.Out<HField>();
    const HField& in = *pass.In<HField>();
    if (in.HasCells()) {
        const float* from = in.cells;
        if (normalize) {
            // Normalising needs the range of the whole field, so it finishes before the bands
            // start; they then read and write the output in place.
            out.NormalizeFrom(in, context.threadsAllowed);
            from = out.cells;
        }
        float* to = out.cells;
        Tellurix::ForCellBands(out.CellCount(), context.threadsAllowed, [&](uint64_t begin, uint64_t end) {
            // Both pointers move by the same offset, so a band touches its own cells alone.
            ClampKernels::ApplyStyle(style, from + begin, to + begin, static_cast<size_t>(end - begin), lo, hi);
        });
    }
    pass.out->SetTag(GetName());
    SetOutput(std::move(pass.out), 0, context);
    return true;
}
