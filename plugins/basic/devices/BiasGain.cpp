/*
 * Applies a bias and gain curve to a heightfield or, channel by channel, to a bitmap. The two
 * parameters become a pair of exponents once per build, and Activate then takes a row-parallel
 * path for heightfields or a visitor path for bitmaps. The output port has to announce the kind
 * that the input delivers, so outputKind is kept in step with it on linking, copying and loading,
 * and is stored in the record.
 */
#include "plugins/basic/devices/BiasGain.h"

#include <atomic>
#include <cmath>

#include "core/TXException.h"
#include "core/device/ThreadHelper.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/basic/devices/BiasGainKernels.h"
#include "plugins/basic/devices/PacketVisitor.h"

BiasGainCurve BiasGainCurve::From(float bias, float gain) {
    const float lnHalf = std::log(0.5f);
    return {std::log(bias) / lnHalf, std::log(1.0f - gain) / lnHalf};
}

float BiasGainCurve::operator()(float v) const { return Brisel::BiasGainKernels::CurveValue(v, k1, k2); }

void ApplyBiasGain(const float* in, float* out, uint64_t count, const BiasGainCurve& curve) {
    Brisel::BiasGainKernels::Curve(in, out, count, curve.k1, curve.k2);
}

namespace {

// As HField::Clamp01: NaN becomes 1 (a negative channel raised to a fractional power).
float Clamp01(float v) {
    // NaN fails both comparisons below and would pass through unchanged without this test.
    if (std::isnan(v)) return 1.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

BiasGain::BiasGain() : BasicDevice(kTag, &Brisel::CreateDevice<BiasGain>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    inputs[0]->acceptedTypes = PACKET_HEIGHTFIELD | PACKET_BITMAP;
    outputs[0]->acceptedTypes = outputKind;
    // The limits stay clear of 0 and 1, where one of the logarithms in From would be infinite.
    AddParameter(Parameter::Float("Bias", 0.5f, 0.0005f, 0.9995f));
    AddParameter(Parameter::Float("Gain", 0.5f, 0.0005f, 0.9995f));
    Brisel::DescribeParameter(*this, 0, "Adjusts the average heights of the terrain");
    Brisel::DescribeParameter(*this, 1, "Increases or decreases the contrast of the terrain");
}

// Version 2 carries the output kind; version 1 records have none and keep the current kind.
bool BiasGain::LoadExtraState(Tellurix::BinaryReader& in, uint8_t version) {
    if (version != 2) return true;
    int32_t kind = 0;
    // Reading into a local leaves outputKind as it was when the read fails.
    if (!in.Read(kind)) return false;
    outputKind = kind;
    return true;
}

bool BiasGain::SaveExtraState(Tellurix::BinaryWriter& out) { return out.Write<int32_t>(outputKind); }

// The constructor gave the port the kind current at that time, so a kind read from the record must
// be applied again here.
void BiasGain::AfterLoad(uint8_t) {
    if (!outputs.empty()) outputs[0]->acceptedTypes = outputKind;
}

void BiasGain::CopyFrom(Device* other) {
    // Another device type makes the cast null, and then only the base copy runs.
    if (auto* source = dynamic_cast<BiasGain*>(other); source && source != this) {
        outputKind = source->outputKind;
        if (!outputs.empty()) outputs[0]->acceptedTypes = outputKind;
    }
    BasicDevice::CopyFrom(other);
}

// Only a new link on input 0 matters; after a disconnection the last kind stays in force.
void BiasGain::OnPortLinkChanged(int index, int kind, bool connected) {
    if (kind != PK_INPUT || index != 0 || !connected || inputs.empty() || outputs.empty()) return;
    Port* upstream = inputs[0]->GetConnectedPort();
    if (!upstream) return;
    outputKind = upstream->acceptedTypes;
    // SetOutputType is called only when the kind really differs from what the port already has.
    if (outputKind != outputs[0]->acceptedTypes) SetOutputType(0, outputKind);
}

bool BiasGain::Activate(BuildContext& context) {
    GridPass pass;
    if (!InputPass(0, context, pass) || !pass.out) return false;
    const BiasGainCurve curve = BiasGainCurve::From(GetFloatParameter("Bias"), GetFloatParameter("Gain"));

    if (const HField* in = pass.In<HField>()) {
        if (in->CellCount() == 0 || !in->HasCells()) throw Tellurix::TXException("Instantiated with empty packet");
        // Row by row (the output may be the input's own cells when it is reused).
        const int rows = in->Height();
        const size_t width = static_cast<size_t>(in->Width());
        const float* from = in->cells;
        float* to = pass.Out<HField>()->cells;
        std::atomic<int> finished{0};
        // Rows can run in parallel because each one writes only its own cells and the curve needs
        // no neighbours.
        const bool complete = Tellurix::RunItems(rows, context.threadsAllowed, [&](int row, Tellurix::ThreadHelper& helper) {
            const size_t start = static_cast<size_t>(row) * width;
            ApplyBiasGain(from + start, to + start, width, curve);
            // Rows may finish in any order, so progress counts finished rows, not the row index.
            // fetch_add returns the count before the addition, hence the + 1.
            if (!context.Progress(this, finished.fetch_add(1, std::memory_order_acq_rel) + 1, rows)) {
                helper.Stop();
                return false;
            }
            return true;
        });
        // A stopped pass ends here, so a partly filled field is never set as output.
        if (!complete) return false;
        SetOutput(std::move(pass.out), 0, context);
        return true;
    }

    Tellurix::PacketVisitor<HField> visitor(pass.out);
    // The order of these calls fixes the cursor indices below: 0 is the input, 1 the output.
    visitor.AddPacket(pass.in.Ref());
    visitor.AddPacket(pass.out);
    visitor.SetCallback(this, context);
    bool complete = visitor.VisitBitmap([&curve](const Tellurix::VisitCursor<rgb96_data_element>& c) {
        const rgb96_data_element* v = c.Cell(0);
        rgb96_data_element* o = c.Cell(1);
        // Each channel is read before the same channel is written, so the result also holds if
        // both cells are one.
        o->r = Clamp01(curve(v->r));
        o->g = Clamp01(curve(v->g));
        o->b = Clamp01(curve(v->b));
    });
    if (!complete) return false;
    SetOutput(std::move(pass.out), 0, context);
    return true;
}
