#pragma once
// "Scalar Generator" ("S_GN"): a float parameter packet of "Value" (0..1) on its output; a
// packet at the parameter port of "Value" overrides it.
#include "plugins/scalar/devices/ScalmirDevice.h"

class ScalarGenerator : public Scalmir::ScalmirDevice<ScalarDevice> {
public:
    static constexpr const char* kTag = "S_GN";

    ScalarGenerator();
    int GetColor() const override { return 0xDDEFDD; }
    const char* GetDescription() const override { return "Outputs a single value between 0 and 1"; }
    const char* GetTypeName() const override { return "Scalar Generator"; }
    bool SupportsPresets() const override { return false; }
    bool Activate(BuildContext& context) override;
};
