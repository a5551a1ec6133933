#pragma once
// "Scalar Clamp" ("S_CP"): the float parameter packet at its input rescaled onto, or clipped
// into, the range between "Min Range" and "Max Range" (taken in either order).
#include "plugins/scalar/devices/ScalmirDevice.h"

class ScalarClamp : public Scalmir::ScalmirDevice<ScalarDevice> {
public:
    static constexpr const char* kTag = "S_CP";

    ScalarClamp();
    const char* GetDescription() const override { return "Adjust the range of a scalar"; }
    const char* GetTypeName() const override { return "Scalar Clamp"; }
    // False, with nothing stored, unless the input is a float parameter packet. The result
    // goes to "Current Value" through the GUI thread (see Scalmir::DisplayedValue).
    bool Activate(BuildContext& context) override;

private:
    Scalmir::DisplayedValue current{"Current Value"};
};
