/*
 * Turns heights into colours along a straight line between two colour parameters. Activate
 * converts both colours once into a ColorRamp, a start and a difference per channel, and
 * ColorizeCells then needs one multiply and one add per channel of a cell.
 */
#include "plugins/basic/devices/Colorize.h"

#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"

namespace {

// The top byte is ignored. 0xFF8000 gives 1, 128 / 255 (about 0.502) and 0.
rgb96_data_element Channels(uint32_t rgb) {
    return {static_cast<float>((rgb >> 16) & 0xFFu) / 255.0f, static_cast<float>((rgb >> 8) & 0xFFu) / 255.0f,
            static_cast<float>(rgb & 0xFFu) / 255.0f};
}

Parameter ColorParameter(const char* name, uint32_t rgb) {
    ParameterValue v;
    v.raw = 0;
    v.color = rgb;
    return Parameter(name, PT_COLOR, v, ParameterValue::Int(0), ParameterValue::Int(0));
}

} // namespace

ColorRamp ColorRamp::From(uint32_t color1, uint32_t color2) {
    ColorRamp ramp;
    ramp.first = Channels(color1);
    const rgb96_data_element second = Channels(color2);
    // A difference may be negative: from white to black it is -1, so height 0.25 gives 0.75.
    ramp.delta = {second.r - ramp.first.r, second.g - ramp.first.g, second.b - ramp.first.b};
    return ramp;
}

void ColorizeCells(const float* heights, rgb96_data_element* out, uint64_t count, const ColorRamp& ramp) {
    for (uint64_t i = 0; i < count; ++i) {
        const float h = heights[i];
        out[i] = {ramp.delta.r * h + ramp.first.r, ramp.delta.g * h + ramp.first.g, ramp.delta.b * h + ramp.first.b};
    }
}

ColorGradient::ColorGradient() : BasicDevice(kTag, &Brisel::CreateDevice<ColorGradient>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    // Only the output differs from the type given to SetupPorts.
    outputs[0]->acceptedTypes = PACKET_BITMAP;
    // These defaults give a grey image whose channels equal the height.
    AddParameter(ColorParameter("Color #1", 0x000000u));
    AddParameter(ColorParameter("Color #2", 0xFFFFFFu));
}

bool ColorGradient::Activate(BuildContext& context) {
    HFieldRef field = CastToHField(RetrieveInput(0, context));
    if (!field) return false;
    BMPacketRef out = BMPacket::CreateWithArea(field->area);
    const uint32_t c1 = static_cast<uint32_t>(GetColorParameter("Color #1"));
    const uint32_t c2 = static_cast<uint32_t>(GetColorParameter("Color #2"));
    if (out->cells && field->cells)
        ColorizeCells(field->cells, out->cells, out->CellCount(), ColorRamp::From(c1, c2));
    else
        out->Clear();
    SetOutput(std::move(out), 0, context);
    return true;
}
