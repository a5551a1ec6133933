/*
 * Quantises a heightfield into steps, either by plain rounding or with a power curve shaping each
 * step, in one or more layers. Activate checks both inputs, reads the settings, builds a
 * TerraceKernel from them and runs its Row over the grid rows, on several threads when allowed.
 * The kernel is not changed by that and rows write separate ranges, so the progress counter is the
 * one value here that the threads update together. The second input varies the number of steps
 * from cell to cell. The kernel does not check its settings; ReadSettings has to hold them to
 * range first.
 */
#include "plugins/standard/filters/Terrace.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdio>

#include "core/packet/CellMath.h"
#include "core/TXException.h"
#include "core/device/Parameter.h"
#include "core/device/ThreadHelper.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/VectorKernels.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace Corvex {

namespace {

template <class T>
T ClampTo(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

using Tellurix::Clamp01;

} // namespace

TerraceKernel::TerraceKernel(const TerraceSettings& s) {
    simple = s.method == 0;
    smooth = s.method == 2;
    layers = s.layering;
    const float n = static_cast<float>(s.terraces);
    if (simple) {
        levels = n;
        // Rounding needs the level count alone: Shape, and with it the exponent, is not used by
        // the simple method.
        return;
    }
    const float k = smooth ? s.shape : 1.0f - s.shape;
    // Each layer beyond the first moves k a sixteenth of the way towards 0.5, where the curve is a
    // straight line. Sharp with shape 0.875 has k = 0.125; three layers make it 0.171875.
    const float moved = k + (0.5f - k) * static_cast<float>(layers - 1) * 0.0625f;
    // Gain shapes each half with the bias of 1 - k.
    const float biasK = smooth ? 1.0f - moved : moved;
    // The power that maps 0.5 to biasK: 0.125 gives 3, and 0.171875 about 2.54. biasK must lie
    // strictly between 0 and 1, which a shape within 0.01..0.99 ensures.
    exponent = std::log(biasK) / std::log(0.5f);
    // Starts finer by 5/3 for each extra layer, because the layer loop multiplies by 0.6 after
    // each pass. With 7 terraces and 3 layers the passes use about 19.4, 11.7 and 7 levels, so the
    // last one has the requested count.
    levels = std::pow(1.6666666f, static_cast<float>(layers - 1)) * n;
}

float TerraceKernel::Shape(float t) const {
    // A negative height leaves a negative fraction: shaped as its mirror image, so that it
    // stays below its step instead of becoming NaN (which the clamp would lift to 1).
    if (t < 0.0f) return -Shape(-t);
    if (!smooth) return std::pow(t, exponent);
    if (t < 0.5f) return std::pow(2.0f * t, exponent) / 2.0f;
    return 1.0f - std::pow(2.0f - 2.0f * t, exponent) / 2.0f;
}

void TerraceKernel::Row(const float* in, float* out, const float* modulation, size_t n) const {
    if (simple) return VectorKernels::TerraceSimple(in, out, modulation, kNoModulation, n, levels);
    // TerraceRealism works in place on out, so the heights have to be there first. in and out must
    // be the same row or not overlap at all.
    if (out != in) std::memcpy(out, in, n * sizeof(float));
    VectorKernels::TerraceRealism(out, modulation, kNoModulation, n, levels, layers, exponent, smooth);
}

void TerraceKernel::RowScalar(const float* in, float* out, const float* modulation, size_t n) const {
    if (simple) {
        const double N = levels;
        for (size_t i = 0; i < n; ++i) {
            const float m = modulation ? modulation[i] : kNoModulation;
            // A modulation of 0 halves the level count, 1/3 keeps it and 1 doubles it.
            const float c = static_cast<float>((static_cast<double>(m) * 1.5 + 0.5) * N);
            // Adding 0.5 before truncating rounds a positive height to the nearest step: with c =
            // 7, a height of 0.4 gives 2.8, then 3 steps, then 3/7 or about 0.429.
            const double steps = std::trunc(static_cast<double>(c * in[i]) + 0.5);
            out[i] = Clamp01(static_cast<float>(steps * static_cast<double>(1.0f / c)));
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const float m = modulation ? modulation[i] : kNoModulation;
        float v = in[i];
        float e = (m * 1.5f + 0.5f) * levels;
        for (int layer = 0; layer < layers; ++layer) {
            float whole = 0.0f;
            // modf gives both parts the sign of the value, which is why Shape has to accept
            // negative fractions.
            const float t = std::modf(e * v, &whole);
            // With e = 7, v = 0.4 and a sharp exponent of 3, whole is 2 and t is 0.8, shaped to
            // 0.512, so v becomes 2.512 / 7, about 0.359. The next layer starts from this result.
            v = (whole + Shape(t)) * (1.0f / e);
            e = e * 0.6f;
        }
        out[i] = Clamp01(v);
    }
}

} // namespace Corvex

// ---- Terrace --------------------------------------------------------------------------------

Terrace::Terrace() {
    SetIdentity(kTag, &Corvex::CreateDevice<Terrace>, &Corvex::DestroyDevice);
    SetupPorts(2, 1, PACKET_HEIGHTFIELD);
    inputs[1]->style = PORT_STYLE_HIGHLIGHT;   // the modulation may stay unconnected
    // ReadSettings repeats the ranges of these four parameters as literals, so a changed range has
    // to change in both places.
    AddParameter(Parameter::Choice("Terrace Method", 1, {"Simple", "Sharp", "Smooth"},
                                   "The terracing method controls how sharp or smooth the various terrace edges are"));
    AddParameter(Parameter::Integer("Number of Terraces", 7, 1, 128,
                                    "The number of different levels present in the terrain"));
    AddParameter(Parameter::Float("Terrace Shape", 0.875f, 0.01f, 0.99f,
                                  "How sharply the terraces are carved. This controls how visible the terraces "
                                  "are on the terrain"));
    AddParameter(Parameter::Integer("Terrace Layering", 1, 1, 8, "How many different layers of terracing to apply"));
}

const char* Terrace::GetDescription() const { return "Creates terraces (level sets) from the input land."; }

const char* Terrace::GetInputName(int i) const {
    if (i == 1) return "Terrace Modulation";
    if (i >= 0 && i < InputCount()) return inputs[static_cast<size_t>(i)]->GetName();
    return "Primary Input";
}

bool Terrace::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    if (version != 253 && version != 254) {
        // No version byte: method, count and the shape in sixteenths start at that byte.
        int32_t method = 0, count = 0, sixteenths = 0;
        // The byte just read as a version is the first byte of method here, hence the step back.
        // All three integers are read before any parameter is set.
        if (!in.StepBack(1) || !in.Read(method) || !in.Read(count) || !in.Read(sixteenths)) return false;
        if (Parameter* p = parameters.Find("Terrace Method")) p->value.i = method, p->Clamp();
        if (Parameter* p = parameters.Find("Number of Terraces")) p->value.i = count, p->Clamp();
        // 14 sixteenths become 0.875.
        if (Parameter* p = parameters.Find("Terrace Shape")) p->value.f = static_cast<float>(sixteenths) * 0.0625f, p->Clamp();
    }
    return LoadBase(in);
}

bool Terrace::Save(Tellurix::BinaryWriter& out) {
    return Corvex::WriteRecordTag(*this, out) && out.Write<uint8_t>(kRecordVersion) && SaveBase(out);
}

Corvex::TerraceSettings Terrace::ReadSettings() {
    // Values from a damaged record or preset are held to the parameters' ranges: a huge layer
    // count would keep the build busy for ever, a count of 0 or a shape of 0 gives NaN steps.
    Corvex::TerraceSettings s;
    s.method = Corvex::ClampTo(GetIntParameter("Terrace Method"), 0, 2);
    s.terraces = Corvex::ClampTo(GetIntParameter("Number of Terraces"), 1, 128);
    const float shape = GetFloatParameter("Terrace Shape");
    // The order of the tests sends a NaN shape to 0.01.
    s.shape = shape >= 0.01f ? (shape <= 0.99f ? shape : 0.99f) : 0.01f;
    s.layering = Corvex::ClampTo(GetIntParameter("Terrace Layering"), 1, 8);
    return s;
}

bool Terrace::Activate(BuildContext& context) {
    GridPass pass;
    if (!InputPass(0, context, pass) || !pass.In<HField>()) return false;
    const HField& field = *pass.In<HField>();
    // An absent or unsuitable input merely returns false above, while a heightfield without cells
    // raises an error.
    if (field.CellCount() == 0 || !field.HasCells()) throw Tellurix::TXException("Instantiated with empty packet");
    pass.out->SetTag(GetName());

    // guide has to stay in scope until the rows are done, since mod points into its cells. A
    // packet of another kind counts as no modulation.
    PinnedPacketRef guide = ReadInput(1, context);
    const HField* modulation = guide && guide->GetType() == PACKET_HEIGHTFIELD ? static_cast<const HField*>(guide.Get()) : nullptr;
    if (modulation && (modulation->Width() != field.Width() || modulation->Height() != field.Height() ||
                       !modulation->HasCells())) {
        // Cells are read by the index of input 0's: another grid would be read past its end.
        char text[200];
        std::snprintf(text, sizeof text, "%s: the %s grid (%d x %d) does not match the input's (%d x %d)", GetName(),
                      GetInputName(1), static_cast<int>(modulation->Width()), static_cast<int>(modulation->Height()),
                      static_cast<int>(field.Width()), static_cast<int>(field.Height()));
        throw Tellurix::TXException(text);
    }

    const Corvex::TerraceSettings settings = ReadSettings();
    const Corvex::TerraceKernel kernel(settings);
    const int rows = field.Height();
    const size_t width = static_cast<size_t>(field.Width());
    const float* in = field.cells;
    float* out = pass.Out<HField>()->cells;
    const float* mod = modulation ? modulation->cells : nullptr;

    if (settings.method != 0) context.ProgressRaw(this, 0, 0);
    std::atomic<int> finished{0};
    const bool done = Tellurix::RunItems(rows, context.threadsAllowed, [&](int row, Tellurix::ThreadHelper& helper) {
        const size_t start = static_cast<size_t>(row) * width;
        kernel.Row(in + start, out + start, mod ? mod + start : nullptr, width);
        // fetch_add returns the value before the addition, so each finished row gets its own count
        // from 1 to rows, in whatever order the threads finish.
        const int count = finished.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (!context.Progress(this, count, rows)) {
            // Asks the helper to stop the run once Progress has returned false, so that the
            // remaining rows need not be computed.
            helper.Stop();
            return false;
        }
        return true;
    });
    // A stopped pass leaves rows untouched: such a field is no terrace of the input.
    if (!done) return false;
    context.Progress(this, rows, rows);
    SetOutput(std::move(pass.out), 0, context);
    return true;
}
