/*
 * Takes a bitmap apart into three heightfields over the same area, one per RGB or HSB component.
 * The port names follow "Channel Type" through the helpers shared with the channel combiner, and
 * Activate reads the same parameter to choose the conversion in SplitChannels.
 */
#include "plugins/basic/devices/ChannelSplitter.h"

#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/basic/devices/ChannelCombiner.h"
#include "core/image/ColorConversion.h"

void SplitChannels(const rgb96_data_element* in, float* o0, float* o1, float* o2, uint64_t count, int channelType) {
    // Only CHANNELS_HSB converts; other values copy, so a cell (0.2, 0.5, 0.9) puts 0.2, 0.5 and
    // 0.9 into the three outputs.
    if (channelType == CHANNELS_HSB) {
        for (uint64_t i = 0; i < count; ++i) {
            const HsbColor c = RgbToHsb(in[i].r, in[i].g, in[i].b);
            o0[i] = c.h, o1[i] = c.s, o2[i] = c.b;
        }
        return;
    }
    for (uint64_t i = 0; i < count; ++i) o0[i] = in[i].r, o1[i] = in[i].g, o2[i] = in[i].b;
}

ChannelSplitter::ChannelSplitter() : BasicDevice(kTag, &Brisel::CreateDevice<ChannelSplitter>, kRecordVersion) {
    SetupPorts(1, 3, PACKET_HEIGHTFIELD);
    inputs[0]->acceptedTypes = PACKET_BITMAP;
    NameChannelPorts(*this, CHANNELS_RGB, false);
    AddParameter(ChannelTypeParameter());
}

bool ChannelSplitter::Load(Tellurix::BinaryReader& in) {
    if (!BasicDevice::Load(in)) return false;
    NameChannelPorts(*this, StoredChannelType(*this), false);
    return true;
}

bool ChannelSplitter::EditParameters() {
    if (!BasicDevice::EditParameters()) return false;
    NameChannelPorts(*this, StoredChannelType(*this), false);
    return true;
}

bool ChannelSplitter::Activate(BuildContext& context) {
    BMPacketRef in = CastToBMPacket(RetrieveInput(0, context));
    if (!in) return false;
    HFieldRef out[3];
    // All three fields are created before any is filled or set, so a failure here leaves no output
    // half delivered.
    for (HFieldRef& o : out) {
        o = HField::CreateWithArea(in->area);
        if (!o) return false;
    }
    const int type = GetIntParameter("Channel Type");
    if (in->cells && out[0]->cells)
        SplitChannels(in->cells, out[0]->cells, out[1]->cells, out[2]->cells, in->CellCount(), type);
    else
        for (HFieldRef& o : out) o->Clear();
    for (int k = 0; k < 3; ++k) {
        // The hint has to be set before the move, which gives the field away.
        out[k]->displayHint = 1;
        SetOutput(std::move(out[k]), k, context);
    }
    return true;
}
