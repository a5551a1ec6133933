#pragma once
// "Integer Generator" ("I_GN"): an integer parameter packet of "Value" (0..65535) on its
// output; a packet at the parameter port of "Value" overrides it, held to that range.
#include "plugins/scalar/devices/ScalmirDevice.h"

class IntegerGenerator : public Scalmir::ScalmirDevice<ParamDevice> {
public:
    static constexpr const char* kTag = "I_GN";
    static constexpr int32_t kMaxValue = 65535;

    IntegerGenerator();
    int GetColor() const override { return 0xDDEFDD; }
    const char* GetDescription() const override { return "Outputs a single integer value"; }
    const char* GetTypeName() const override { return "Integer Generator"; }
    bool SupportsPresets() const override { return false; }
    bool Activate(BuildContext& context) override;
};
