#pragma once
// "Scalar Combiner" ("S_CM"): the float parameter packets at its two inputs (A, B) added,
// subtracted (A - B) or multiplied, the result held to 0..1, on A's packet.
#include "plugins/scalar/devices/ScalmirDevice.h"

class ScalarCombiner : public Scalmir::ScalmirDevice<ScalarDevice> {
public:
    static constexpr const char* kTag = "S_CM";

    ScalarCombiner();
    const char* GetDescription() const override { return "Combine two scalar values"; }
    const char* GetTypeName() const override { return "Scalar Combiner"; }
    // False, with nothing stored, unless both inputs are float parameter packets. The result
    // goes to "Current Value" through the GUI thread (see Scalmir::DisplayedValue).
    bool Activate(BuildContext& context) override;

private:
    Scalmir::DisplayedValue current{"Current Value"};
};
