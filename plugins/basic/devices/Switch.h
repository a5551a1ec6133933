#pragma once
// Switch ("SWCH"): passes on one of two inputs, the very packet that arrived, of any kind.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

class Switch : public Brisel::BasicDevice<Utility> {
public:
    static constexpr const char* kTag = "SWCH";
    static constexpr uint8_t kRecordVersion = 1;

    Switch();

    const char* GetDescription() const override {
        return "The switch passes along one of the inputs based upon the switch's setting";
    }
    const char* GetTypeName() const override { return "Switch"; }
    bool SupportsPresets() const override { return false; }
    // Input 1 is "Optional input"; every other index the port's own name.
    const char* GetInputName(int i) const override;
    // Input 0, or input 1 with "Input choice" set, goes to output 0; built only when that
    // input carried a packet.
    bool Activate(BuildContext& context) override;
};
