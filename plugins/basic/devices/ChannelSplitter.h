#pragma once
// Channel Splitter ("PRCS"): three heightfields from a bitmap, as red, green and blue or as
// hue, saturation and brightness ("Channel Type"); the output names follow the choice.
#include <cstdint>

#include "core/packet/TXGridPacket.h"
#include "plugins/basic/devices/BasicDevice.h"

// o0[i], o1[i], o2[i] = the channels of in[i], or its hue, saturation and brightness.
void SplitChannels(const rgb96_data_element* in, float* o0, float* o1, float* o2, uint64_t count, int channelType);

class ChannelSplitter : public Brisel::BasicDevice<Converter> {
public:
    static constexpr const char* kTag = "PRCS";
    static constexpr uint8_t kRecordVersion = 1;

    ChannelSplitter();

    const char* GetDescription() const override { return "Seperates the R,G,B channels of a bitmap into masks"; }
    const char* GetTypeName() const override { return "Channel Splitter"; }
    bool SupportsPresets() const override { return false; }
    bool Load(Tellurix::BinaryReader& in) override;
    bool EditParameters() override;
    bool Activate(BuildContext& context) override;
};
