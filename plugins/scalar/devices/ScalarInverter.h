#pragma once
// "Scalar Inverter" ("S_IN"): the float parameter packet at its input with value 1 - value.
#include "plugins/scalar/devices/ScalmirDevice.h"

class ScalarInverter : public Scalmir::ScalmirDevice<ScalarDevice> {
public:
    static constexpr const char* kTag = "S_IN";

    ScalarInverter();
    const char* GetDescription() const override { return "Returns the complement of a scalar value"; }
    const char* GetTypeName() const override { return "Scalar Inverter"; }
    bool SupportsPresets() const override { return false; }
    // False, with nothing stored, unless the input is a float parameter packet.
    bool Activate(BuildContext& context) override;
};
