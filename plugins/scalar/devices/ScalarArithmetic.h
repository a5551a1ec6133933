#pragma once
// "Scalar Arithmetic" ("S_AR"): adds "Amount" to the float parameter packet at its input,
// subtracts it or multiplies by it, then clips or rolls the result over into 0..1.
#include "plugins/scalar/devices/ScalmirDevice.h"

class ScalarArithmetic : public Scalmir::ScalmirDevice<ScalarDevice> {
public:
    static constexpr const char* kTag = "S_AR";

    ScalarArithmetic();
    const char* GetDescription() const override { return "Modify the scalar value passed into itself"; }
    const char* GetTypeName() const override { return "Scalar Arithmetic"; }
    // False, with nothing stored, unless the input is a float parameter packet. The result
    // goes to "Current Value" through the GUI thread (see Scalmir::DisplayedValue).
    bool Activate(BuildContext& context) override;

private:
    Scalmir::DisplayedValue current{"Current Value"};
};
