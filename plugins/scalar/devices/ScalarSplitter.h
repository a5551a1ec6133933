#pragma once
// "Universal Splitter" ("SSPL"): hands the packet at its input, of any type, to 2..16
// outputs, each its own clone. Its outputs accept the type mask, which follows the output the
// input is linked to (and travels on to the devices downstream, so chained splitters follow).
#include <cstdint>

#include "plugins/scalar/devices/ScalmirDevice.h"

class ScalarSplitter : public Scalmir::ScalmirDevice<ParamDevice> {
public:
    static constexpr const char* kTag = "SSPL";
    static constexpr uint8_t kRecordVersion = 2;
    static constexpr int kMinOutputs = 2;
    static constexpr int kMaxOutputs = 16;
    static constexpr int32_t kDefaultTypeMask = PACKET_PARAMETER | PACKET_SCALAR | PACKET_COORDINATE;   // 35

    ScalarSplitter();
    const char* GetDescription() const override { return "Split any datatype into several paths"; }
    const char* GetTypeName() const override { return "Universal Splitter"; }
    const char* GetInputName(int) const override { return "Primary Input"; }
    const char* GetOutputName(int) const override { return "Output"; }

    // "SSPL", version 2, the type mask (int32), base record; version 1 has no mask and keeps
    // the current one. The ports are then rebuilt for "Outputs", held to 2..16 whatever the
    // record says. A refused record leaves the device as it was.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    // The generic dialog on "Outputs", whose minimum is raised so that no connected output can
    // go; OK resizes the outputs (new ones accept the type mask), keeping the links.
    bool EditParameters() override;
    void CopyFrom(Device* other) override;
    void OnPortLinkChanged(int index, int kind, bool connected) override;
    bool Activate(BuildContext& context) override;

    int32_t TypeMask() const { return typeMask; }

private:
    // One input of any type, `outputCount` outputs accepting the type mask.
    void RebuildPorts(int outputCount);

    int32_t typeMask = kDefaultTypeMask;
};
