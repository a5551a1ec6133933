/*
 * Cuts one heightfield into equal slices of the range 0..1 and gives each slice an output of its
 * own. The band count lives twice, as a parameter and as the number of output ports, so loading,
 * copying and an accepted edit each finish by bringing the ports in line with the clamped
 * parameter. Activate depends on that agreement: it takes the band width from the parameter but
 * loops over the ports.
 */
#include "plugins/basic/devices/HeightSplitter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/basic/devices/VariablePorts.h"

namespace {
constexpr const char* kBands = "Number of Bands";
constexpr const char* kClipping = "Clipping Behavior";
} // namespace

// Both ends belong to the band, so a value on a shared edge shows up in two neighbours: with two
// bands, 0.5 lies in 0..0.5 and in 0.5..1.
void SplitBand(const float* in, float* out, uint64_t n, float low, float high, int clipping) {
    if (!in || !out) return;
    switch (clipping) {
    case SPLIT_REDUCE_TO_ZERO:
        for (uint64_t i = 0; i < n; ++i) out[i] = in[i] >= low && in[i] <= high ? in[i] : 0.0f;
        break;
    case SPLIT_MAINTAIN_HEIGHT:
        for (uint64_t i = 0; i < n; ++i) {
            const float v = in[i];
            out[i] = v < low ? low : v > high ? high : v;
        }
        break;
    // Every mode value other than the two above ends up here, not just SPLIT_COVERAGE.
    default:
        for (uint64_t i = 0; i < n; ++i) out[i] = in[i] >= low && in[i] <= high ? 1.0f : 0.0f;
        break;
    }
}

HeightSplitter::HeightSplitter() : BasicDevice(kTag, &Brisel::CreateDevice<HeightSplitter>, kRecordVersion) {
    SetupPorts(1, 2, PACKET_HEIGHTFIELD);
    AddParameter(Parameter::Integer(kBands, 2, kMinBands, kMaxBands,
                                    "The number of height ranges to chop the input terrain into."),
                 PF_PORT_HIDDEN);
    AddParameter(Parameter::Choice(kClipping, SPLIT_REDUCE_TO_ZERO, {"Reduce to zero", "Maintain height", "Coverage Bands"},
                                   "Control how the heights outside of the band's range should be set."));
}

bool HeightSplitter::Load(Tellurix::BinaryReader& in) {
    // The record's band count as stored, not pulled up by a minimum an edit once raised; a
    // foreign record leaves the device as it was.
    Parameter* bands = Parameters().Find(kBands);
    // Remembered because the minimum is lowered before it is known whether the record will be
    // accepted.
    const int minimum = bands ? bands->minimum.i : kMinBands;
    Brisel::SetMinimum(*this, kBands, kMinBands);
    // AfterLoad sets this flag, so if it is still false after the base load, that hook did not run
    // and the earlier minimum has to come back.
    loadedBase = false;
    const bool ok = BasicDevice::Load(in);
    if (!loadedBase) Brisel::SetMinimum(*this, kBands, minimum);
    return ok;
}

void HeightSplitter::AfterLoad(uint8_t version) {
    loadedBase = true;
    const int n = Brisel::ClampedCount(*this, kBands, kMinBands, kMaxBands, OutputCount());
    SetupPorts(1, n, PACKET_HEIGHTFIELD);
    if (version < 2)
        if (Parameter* c = Parameters().Find(kClipping); c && c->value.i == SPLIT_COVERAGE)
            c->value.i = SPLIT_REDUCE_TO_ZERO;
}

void HeightSplitter::CopyFrom(Device* other) {
    if (!other || other == this) return;
    // The ports take the source's output count first; they are rebuilt after the base copy only if
    // the copied band count disagrees.
    SetupPorts(1, std::clamp(other->OutputCount(), kMinBands, kMaxBands), PACKET_HEIGHTFIELD);
    BasicDevice::CopyFrom(other);
    const int n = Brisel::ClampedCount(*this, kBands, kMinBands, kMaxBands, OutputCount());
    if (n != OutputCount()) SetupPorts(1, n, PACKET_HEIGHTFIELD);
}

bool HeightSplitter::EditParameters() {
    // The outer min keeps the raised minimum from passing kMaxBands, the inner max from falling
    // below kMinBands.
    const int lowest = std::min(std::max(kMinBands, Brisel::HighestLinkedPort(*this, PK_OUTPUT)), kMaxBands);
    Brisel::SetMinimum(*this, kBands, lowest);
    const bool accepted = BasicDevice::EditParameters();
    if (!accepted) return false;
    const int n = Brisel::ClampedCount(*this, kBands, lowest, kMaxBands, OutputCount());
    ResizePorts(1, n, PACKET_HEIGHTFIELD);
    Changed();
    return true;
}

bool HeightSplitter::Activate(BuildContext& context) {
    HFieldRef input = CastToHField(RetrieveInput(0, context));
    if (!input) return false;
    const float width = 1.0f / static_cast<float>(std::clamp(GetIntParameter(kBands), kMinBands, kMaxBands));
    const int clipping = GetIntParameter(kClipping);
    context.ProgressRaw(this, 0, 0);
    const int outputs = OutputCount();
    float low = 0.0f;
    // k climbs from the lowest band while i counts down from the last output. With four bands the
    // width is 0.25: k = 0 fills output 3 with 0..0.25 and k = 3 fills output 0 with 0.75..1.
    for (int k = 0; outputs - 1 - k >= 0; ++k) {
        const int i = outputs - 1 - k;
        const float high = low + width;
        HFieldRef band = HField::CreateWithArea(input->area);
        SplitBand(input->cells, band->cells, band->CellCount(), low, high, clipping);
        context.ProgressRaw(this, i * 100 / outputs, 0);
        SetOutput(std::move(band), i, context);
        // Reusing the same float as the next lower edge leaves no gap between bands, whatever
        // rounding the additions bring.
        low = high;
    }
    context.ProgressRaw(this, 100, 0);
    return true;
}
