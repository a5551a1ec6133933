/*
 * Packs three heightfields of one grid into a bitmap, taking the three values of a cell either as
 * RGB or as HSB. The constructor, Load and EditParameters each rename the input ports, so the
 * labels agree with the "Channel Type" that Activate reads when it builds. The parameter, naming
 * and stored-value helpers are free functions because the channel splitter uses them too.
 */
#include "plugins/basic/devices/ChannelCombiner.h"

#include "core/device/DeviceBuild.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/image/ColorConversion.h"

Parameter ChannelTypeParameter() {
    return Parameter::Choice("Channel Type", CHANNELS_RGB, {"Red / Green / Blue", "Hue / Saturation / Brightness"});
}

// A device whose list lacks the parameter counts as RGB; the index is checked before the lookup.
int StoredChannelType(const Device& device) {
    const ParameterList& list = device.Parameters();
    const int i = list.IndexOf("Channel Type");
    const Parameter* p = i >= 0 ? list.GetParameter(i) : nullptr;
    return p ? p->value.i : CHANNELS_RGB;
}

void NameChannelPorts(Device& device, int channelType, bool inputsAreChannels) {
    static const char* const kRgb[3] = {"Red", "Green", "Blue"};
    static const char* const kHsb[3] = {"Hue", "Saturation", "Brightness"};
    // A value other than CHANNELS_HSB falls back to the RGB names, just as CombineChannels then
    // falls back to the plain copy.
    const char* const* names = channelType == CHANNELS_HSB ? kHsb : kRgb;
    for (int k = 0; k < 3; ++k)
        if (Port* p = device.GetPort(k, inputsAreChannels ? PK_INPUT : PK_OUTPUT)) p->SetName(names[k]);
}

void CombineChannels(const float* a, const float* b, const float* c, rgb96_data_element* out, uint64_t count,
                     int channelType) {
    if (channelType == CHANNELS_HSB) {
        for (uint64_t i = 0; i < count; ++i) out[i] = HsbToRgb(a[i], b[i], c[i]);
        return;
    }
    for (uint64_t i = 0; i < count; ++i) out[i] = {a[i], b[i], c[i]};
}

ChannelCombiner::ChannelCombiner() : BasicDevice(kTag, &Brisel::CreateDevice<ChannelCombiner>, kRecordVersion) {
    // The ports have to exist before they can be retyped and named, so this comes first.
    SetupPorts(3, 1, PACKET_HEIGHTFIELD);
    outputs[0]->acceptedTypes = PACKET_BITMAP;
    NameChannelPorts(*this, CHANNELS_RGB, true);
    AddParameter(ChannelTypeParameter());
}

bool ChannelCombiner::Load(Tellurix::BinaryReader& in) {
    if (!BasicDevice::Load(in)) return false;
    // The stored choice is known only once the base has read the record.
    NameChannelPorts(*this, StoredChannelType(*this), true);
    return true;
}

bool ChannelCombiner::EditParameters() {
    if (!BasicDevice::EditParameters()) return false;
    NameChannelPorts(*this, StoredChannelType(*this), true);
    return true;
}

bool ChannelCombiner::Activate(BuildContext& context) {
    HFieldRef a = CastToHField(RetrieveInput(0, context));
    HFieldRef b = CastToHField(RetrieveInput(1, context));
    HFieldRef c = CastToHField(RetrieveInput(2, context));
    // With one input missing the build fails and no output is set.
    if (!a || !b || !c) return false;
    // The cells are read at the same indices in all three.
    Tellurix::RequireSameGrid(a, b, "input 1");
    Tellurix::RequireSameGrid(a, c, "input 2");
    BMPacketRef out = BMPacket::CreateWithArea(a->area);
    const int type = GetIntParameter("Channel Type");
    // Without cells the bitmap is cleared but still delivered.
    if (out->cells && a->cells)
        CombineChannels(a->cells, b->cells, c->cells, out->cells, out->CellCount(), type);
    else
        out->Clear();
    SetOutput(std::move(out), 0, context);
    return true;
}
