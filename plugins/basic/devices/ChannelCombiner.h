#pragma once
// Channel Combiner ("PRCC"): a bitmap from three heightfields read as red, green and blue or
// as hue, saturation and brightness ("Channel Type"); the input names follow the choice.
#include <cstdint>

#include "core/packet/TXGridPacket.h"
#include "plugins/basic/devices/BasicDevice.h"

enum ChannelType : int {
    CHANNELS_RGB = 0,
    CHANNELS_HSB = 1,
};

// The "Channel Type" parameter both channel devices carry, and its stored value.
Parameter ChannelTypeParameter();
int StoredChannelType(const Device& device);

// Names the three channel ports of a device after a "Channel Type" (inputs or outputs).
void NameChannelPorts(Device& device, int channelType, bool inputsAreChannels);

// out[i] = (a[i], b[i], c[i]) as RGB, or converted from HSB; unclamped.
void CombineChannels(const float* a, const float* b, const float* c, rgb96_data_element* out, uint64_t count,
                     int channelType);

class ChannelCombiner : public Brisel::BasicDevice<Converter> {
public:
    static constexpr const char* kTag = "PRCC";
    static constexpr uint8_t kRecordVersion = 1;

    ChannelCombiner();

    const char* GetDescription() const override { return "Combines 3 seperate greyscale channels into a bitmap"; }
    const char* GetTypeName() const override { return "Channel Combiner"; }
    bool SupportsPresets() const override { return false; }
    // A loaded record names the ports after its "Channel Type".
    bool Load(Tellurix::BinaryReader& in) override;
    // An accepted dialog renames the ports.
    bool EditParameters() override;
    // Three heightfields of one grid (else TXException) into a bitmap over input 0's area.
    bool Activate(BuildContext& context) override;
};
