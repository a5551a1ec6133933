/*
 * Blends a second input into the first, cell by cell, by a chosen method and strength. Activate
 * works on two heightfields directly; if a bitmap is involved it brings both inputs to bitmaps and
 * runs the same CombineCells over their channels. The result is built in the first input's packet
 * and clamped to 0..1 at the end. The output's packet kind is kept in outputKind, which link
 * changes update and which is saved, loaded and copied with the device.
 */
#include "plugins/basic/devices/Combiner.h"

#include <cmath>
#include <utility>

#include "core/device/DeviceBuild.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"

using namespace Brisel;

namespace Brisel {

// At s = 0 the methods give back a, except Differences, which gives its absolute value. An unknown
// method also returns a.
float CombineValues(int method, float a, float b, float s) {
    switch (method) {
    case COMBINE_AVERAGE: return (1.0f - s) * a + b * s;
    case COMBINE_ADD: return b * s + a;
    case COMBINE_SUBTRACT: return a - b * s;
    case COMBINE_MULTIPLY: return a * s * b + (1.0f - s) * a;
    case COMBINE_MAX: return (1.0f - s) * a + s * (a > b ? a : b);
    case COMBINE_MIN: return (1.0f - s) * a + s * (b > a ? a : b);
    // The exponent grows from 1 to 5 as s and b go to 1: a, b and s all at 0.5 give exponent 2 and
    // the result 0.25.
    case COMBINE_POWER: return std::pow(a, s * 4.0f * b + 1.0f);
    // The factor 0.999 keeps the exponent at about 0.001 or more for s and b in 0..1, so it does
    // not reach 0, where every a would become 1.
    case COMBINE_ROOT: return std::pow(a, 1.0f - s * 0.999f * b);
    // A b of 0.5 is neutral; lower values push a down and higher ones lift it.
    case COMBINE_DETAIL: return (b - 0.5f) * s + a;
    case COMBINE_DIFFERENCES: return std::fabs(a - b * s);
    // With a, b and s at 0.5 the full screen value is 0.75, and half of the way there from a is
    // 0.625.
    case COMBINE_SCREEN: return (1.0f - (1.0f - b) * (1.0f - a) - a) * s + a;
    default: return a;
    }
}

void CombineCells(float* a, const float* b, uint64_t count, int method, float s) {
    for (uint64_t i = 0; i < count; ++i) a[i] = CombineValues(method, a[i], b[i], s);
}

} // namespace Brisel

Combiner2::Combiner2() : BasicDevice(kTag, &Brisel::CreateDevice<Combiner2>, kRecordVersion) {
    SetupPorts(2, 1, PACKET_HEIGHTFIELD);
    inputs[0]->acceptedTypes = PACKET_HEIGHTFIELD | PACKET_BITMAP;
    inputs[1]->acceptedTypes = PACKET_HEIGHTFIELD | PACKET_BITMAP;
    outputs[0]->acceptedTypes = outputKind;
    // Activate passes the chosen entry's number straight to CombineValues, so the order here must
    // match the COMBINE_ values.
    AddParameter(Parameter::Choice("Method", 0,
                                   {"Average", "Add ", "Subtract", "Multiply", "Max", "Min", "Power", "Root", "Detail",
                                    "Differences", "Screen"}));
    AddParameter(Parameter::Float("Strength", 0.5f, 0.0f, 1.0f));
    Brisel::DescribeParameter(*this, 0,
                              "What technique should be used to combine the two inputs. See the Help file for more "
                              "information on specifics");
    Brisel::DescribeParameter(*this, 1, "The strength of the combination. High values cause a more pronounced effect");
}

// Version 2 carries the output kind; older records keep the current one.
bool Combiner2::LoadExtraState(Tellurix::BinaryReader& in, uint8_t version) {
    // Returns before reading, as other versions have no such field to consume.
    if (version != 2) return true;
    int32_t kind = 0;
    // Reading into a local leaves outputKind as it was if the read fails.
    if (!in.Read(kind)) return false;
    outputKind = kind;
    return true;
}

bool Combiner2::SaveExtraState(Tellurix::BinaryWriter& out) { return out.Write<int32_t>(outputKind); }

void Combiner2::AfterLoad(uint8_t) {
    // Loading changed only the member; the port takes it over here.
    if (!outputs.empty()) outputs[0]->acceptedTypes = outputKind;
}

void Combiner2::CopyFrom(Device* other) {
    // A device of another type, or this one itself, leaves the kind alone; the base copy runs
    // either way.
    if (auto* source = dynamic_cast<Combiner2*>(other); source && source != this) {
        outputKind = source->outputKind;
        if (!outputs.empty()) outputs[0]->acceptedTypes = outputKind;
    }
    BasicDevice::CopyFrom(other);
}

bool Combiner2::RunCommand(int) {
    // Swaps the port objects themselves, which exchanges the roles of a and b. That matters for
    // methods such as Subtract and Power, where the order counts.
    if (inputs.size() >= 2) std::swap(inputs[0], inputs[1]);
    Changed();
    return true;
}

void Combiner2::OnPortLinkChanged(int, int kind, bool connected) {
    // Unlinking keeps the last output kind.
    if (!connected || kind != PK_INPUT || outputs.empty()) return;
    auto feedsBitmaps = [this](size_t i) {
        Port* upstream = i < inputs.size() ? inputs[i]->GetConnectedPort() : nullptr;
        // Exact equality: an upstream port that accepts bitmaps among other kinds does not count.
        return upstream && upstream->acceptedTypes == PACKET_BITMAP;
    };
    outputKind = (feedsBitmaps(0) || feedsBitmaps(1)) ? PACKET_BITMAP : PACKET_HEIGHTFIELD;
    SetOutputType(0, outputKind);
}

namespace {

// A bitmap of the input: the bitmap itself, or a grey bitmap from a heightfield; null for
// any other packet.
BMPacketRef AsBitmap(PacketRef packet) {
    if (BMPacketRef b = CastToBMPacket(packet)) return b;
    if (!CastToHField(packet)) return BMPacketRef();
    BMPacketRef grey = BMPacket::Create();
    // Only heightfields get this far; a failed fill yields null, which Activate checks.
    if (!grey->FillFromHField(std::move(packet))) return BMPacketRef();
    return grey;
}

} // namespace

bool Combiner2::Activate(BuildContext& context) {
    PacketRef a = RetrieveInput(0, context);
    PacketRef b = RetrieveInput(1, context);
    if (!a || !b) return false;
    // Cells of B are read at A's indices.
    Tellurix::RequireSameGrid(a, b, "second input");
    // Read before the packets are moved away below.
    const int32_t hint = a->displayHint | b->displayHint;
    const float s = GetFloatParameter("Strength");
    const int method = GetIntParameter("Method");

    HFieldRef ha = CastToHField(a), hb = CastToHField(b);
    if (ha && hb) {
        context.ProgressRaw(this, 0, 0);
        const int w = ha->Width(), h = ha->Height();
        for (int y = 0; y < h; ++y) {
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
            CombineCells(ha->cells + row, hb->cells + row, static_cast<uint64_t>(w), method, s);
            context.Progress(this, y, h);   // the combination is cheap: it is not stopped midway
        }
        // Clamped after the pass because methods can leave the range: Add with a = 0.8, b = 0.9
        // and s = 0.5 gives 1.25.
        ha->Clamp01();
        context.ProgressRaw(this, 100, 0);
        ha->displayHint = hint;
        SetOutput(std::move(ha), 0, context);
        return true;
    }
    // With no bitmap among the inputs the build still succeeds, but sets no output.
    if (!CastToBMPacket(a) && !CastToBMPacket(b)) return true;

    BMPacketRef ba = AsBitmap(std::move(a)), bb = AsBitmap(std::move(b));
    if (!ba || !bb) return true;   // the other input is neither a bitmap nor a heightfield
    context.ProgressRaw(this, 0, 0);
    const int w = ba->Width(), h = ba->Height();
    for (int y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        // Treats the row as plain floats, three per cell, so a width of 256 makes 768 values. This
        // relies on r, g and b lying side by side without padding.
        CombineCells(&ba->cells[row].r, &bb->cells[row].r, static_cast<uint64_t>(w) * 3u, method, s);
        context.Progress(this, y, h);
    }
    ba->Clamp01();
    context.ProgressRaw(this, 100, 0);
    ba->displayHint = hint;
    SetOutput(std::move(ba), 0, context);
    return true;
}
