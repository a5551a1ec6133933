/*
 * Reshapes a height field in place with four point curves and two smoothing kernels, the chain run
 * once per pass. Activate takes the input field, limits the pass count and hands the cells to
 * TransformPass with strengths copied under the edit lock, so the sweeps themselves run without
 * it. Load accepts a record with or without a version byte and finds parameters by name.
 */
#include "plugins/standard/filters/MathTransform.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/packet/CellMath.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace Corvex {

namespace {

using Tellurix::Clamp01;

// The clamp after each transform gives the next one heights in 0..1; a negative height under a
// fractional power would become NaN.
template <class F>
void EachCell(float* c, size_t n, F f) {
    for (size_t i = 0; i < n; ++i) c[i] = Clamp01(f(c[i]));
}

// 3 x 3 smoothing of the interior from a copy taken first; `strength` gives the blend of a
// cell from its centre value. Border cells keep their values.
template <class F>
void Kernel(float* c, int w, int h, float* copy, F strength) {
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (w >= 3 && h >= 3) {
        // Neighbours are read from this copy, because cells above and to the left have already
        // been overwritten in `c`.
        std::memcpy(copy, c, n * sizeof(float));
        const size_t W = static_cast<size_t>(w);
        for (int y = 1; y < h - 1; ++y) {
            const float* up = copy + static_cast<size_t>(y - 1) * W;
            const float* mid = up + W;
            const float* down = mid + W;
            float* out = c + static_cast<size_t>(y) * W;
            for (int x = 1; x < w - 1; ++x) {
                const float centre = mid[x];
                // The weights add up to 1 (4 x 0.0625 + 4 x 0.125 + 0.25), so level ground keeps
                // its height.
                const float k = 0.0625f * (up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1]) +
                                0.125f * (up[x] + down[x] + mid[x - 1] + mid[x + 1]) + 0.25f * centre;
                const float f = strength(centre);
                out[x] = k * f + (1.0f - f) * centre;
            }
        }
    }
    // Runs over the whole field, so border cells and fields too small for the kernel are clamped
    // as well.
    for (size_t i = 0; i < n; ++i) c[i] = Clamp01(c[i]);
}

} // namespace

void TransformPass(float* c, int w, int h, const TransformStrengths& s, float* scratch) {
    if (w <= 0 || h <= 0) return;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (s.canyonize != 0.0f) {
        const float k = s.canyonize;
        // The sine keeps 0 and 1 in place and lifts what lies between: at full strength 0.5
        // becomes about 0.707.
        EachCell(c, n, [k](float v) { return k * std::sin(v * 3.1415927f * 0.5f) + (1.0f - k) * v; });
    }
    if (s.glaciate != 0.0f) {
        // The exponent runs from 1 to 3 as the strength goes from 0 to 1; at 3, a height of 0.5
        // sinks to 0.125.
        const float e = 2.0f * s.glaciate + 1.0f;
        EachCell(c, n, [e](float v) { return std::pow(v, e); });
    }
    if (s.cubicMidlands != 0.0f) {
        const float x = s.cubicMidlands;
        EachCell(c, n, [x](float v) {
            // Centres the height on 0, so the cube flattens the curve around 0.5: at full strength
            // 0.75 gives t = 0.5 and ends at 0.5625.
            const float t = (v - 0.5f) * 2.0f;
            return (t * t * t * 0.5f + 0.5f) * x + (1.0f - x) * v;
        });
    }
    if (s.midlandPlateau != 0.0f) {
        const float e = 2.0f * s.midlandPlateau + 1.0f;
        EachCell(c, n, [e](float v) {
            // Each half is stretched to 0..1, raised and put back, and both meet at 0.5. With e =
            // 3, 0.25 becomes 0.0625 and 0.75 becomes 0.5625.
            return v <= 0.5f ? std::pow(2.0f * v, e) * 0.5f : std::pow(2.0f * (v - 0.5f), e) * 0.5f + 0.5f;
        });
    }
    if (s.smooth != 0.0f) {
        const float x = s.smooth;
        Kernel(c, w, h, scratch, [x](float) { return x; });
    }
    if (s.smoothHV != 0.0f) {
        const float x = s.smoothHV;
        // Smoothing fades with height: full strength at 0, three quarters of it at 0.5, none at 1.
        Kernel(c, w, h, scratch, [x](float centre) { return (1.0f - centre * centre) * x; });
    }
}

} // namespace Corvex

// ---- MathTransform --------------------------------------------------------------------------

MathTransform::MathTransform() {
    SetIdentity(kTag, &Corvex::CreateDevice<MathTransform>, &Corvex::DestroyDevice);
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    // With every strength at 0 a new device runs no transform and leaves the cells unchanged.
    for (const char* name : {"Canyonize", "Glaciate", "Cubic Midlands", "Midland Plateau", "Smooth", "Smooth HV"})
        AddParameter(Parameter::Float(name, 0.0f, 0.0f, 1.0f));
    AddParameter(Parameter::Integer("Intensity", 1, 0, kMaxIntensity));
}

const char* MathTransform::GetDescription() const { return "Performs a variety of basic height-transforming operations"; }

bool MathTransform::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    if (version != kRecordVersion) {
        // No version byte: seven values in their old order.
        float v[6] = {};
        int32_t intensity = 0;
        // The byte just read is the start of the first float, so it goes back before the values
        // are read.
        if (!in.StepBack(1)) return false;
        for (float& f : v)
            if (!in.Read(f)) return false;
        if (!in.Read(intensity)) return false;
        const char* names[6] = {"Glaciate", "Canyonize", "Smooth", "Smooth HV", "Cubic Midlands", "Midland Plateau"};
        // All seven values are in hand before the first is stored, so a record that ends among
        // them sets none of them.
        auto hold = editLock.Lock();
        for (int i = 0; i < 6; ++i)
            if (Parameter* p = parameters.Find(names[i])) p->value.f = v[i], p->Clamp();
        if (Parameter* p = parameters.Find("Intensity")) p->value.i = intensity, p->Clamp();
    }
    auto hold = editLock.Lock();
    return LoadBase(in);
}

bool MathTransform::Save(Tellurix::BinaryWriter& out) {
    auto hold = editLock.Lock();
    return Corvex::WriteRecordTag(*this, out) && out.Write<uint8_t>(kRecordVersion) && SaveBase(out);
}

bool MathTransform::EditParameters() { return Corvex::EditWithDialog(*this, &editLock); }

Corvex::TransformStrengths MathTransform::ReadStrengths() {
    auto hold = editLock.Lock();
    Corvex::TransformStrengths s;
    s.canyonize = GetFloatParameter("Canyonize");
    s.glaciate = GetFloatParameter("Glaciate");
    s.cubicMidlands = GetFloatParameter("Cubic Midlands");
    s.midlandPlateau = GetFloatParameter("Midland Plateau");
    s.smooth = GetFloatParameter("Smooth");
    s.smoothHV = GetFloatParameter("Smooth HV");
    return s;
}

bool MathTransform::Activate(BuildContext& context) {
    HFieldRef field = CastToHField(RetrieveInput(0, context));
    // A field that has a size but no cells is refused; one of size zero passes, and TransformPass
    // returns at once for it.
    if (!field || (field->CellCount() > 0 && !field->HasCells())) return false;
    field->SetTag(GetName());
    context.ProgressRaw(this, 0, 0);

    int passes = 0;
    {
        auto hold = editLock.Lock();
        passes = GetIntParameter("Intensity");
    }
    // A count from a damaged record or preset is held to the range: each pass is a full
    // sweep of the field.
    passes = passes < 0 ? 0 : (passes > kMaxIntensity ? kMaxIntensity : passes);
    std::vector<float> scratch;
    for (int i = 1; i <= passes; ++i) {
        // Each pass reads the strengths afresh.
        const Corvex::TransformStrengths s = ReadStrengths();
        // Allocated by the first pass that smooths and kept for later ones. The test belongs
        // inside the loop, since an edit during the build can switch smoothing on between passes.
        if ((s.smooth != 0.0f || s.smoothHV != 0.0f) && scratch.empty())
            scratch.resize(static_cast<size_t>(field->CellCount()));
        Corvex::TransformPass(field->cells, field->Width(), field->Height(), s, scratch.data());
        // Three passes report 33, 66 and 100. With zero passes the loop is skipped, so there is no
        // division by 0 and the field goes out as it came.
        context.ProgressRaw(this, 100 * i / passes, 0);
    }
    SetOutput(std::move(field), 0, context);
    return true;
}
