/*
 * Merges two float packets into one: both inputs must be there before ScalarMath::Combine runs,
 * and its result is published for display and sent on in the first packet, while the second is
 * released on return.
 */
#include "plugins/scalar/devices/ScalarCombiner.h"

#include "plugins/scalar/devices/ScalarMath.h"
#include "plugins/scalar/devices/ScalarPackets.h"

ScalarCombiner::ScalarCombiner() : ScalmirDevice(kTag, &Scalmir::CreateDevice<ScalarCombiner>) {
    SetupPorts(2, 1, PACKET_PARAMETER | PACKET_SCALAR);
    AddParameter(Parameter::Float("Current Value", 0.5f, 0.0f, 1.0f, "The current value that this device is producing"),
                 Scalmir::kDisplayOnlyFlags);
    AddParameter(Parameter::Choice("Operation", ScalarMath::kAddTogether, {"Add together", "Subtract B from A", "Multiply"},
                                   "How should this device combine the two scalar inputs?"),
                 PF_NO_PORT);
}

bool ScalarCombiner::Activate(BuildContext& context) {
    ParamPacketRef a = Scalmir::RetrieveFloatInput(*this, 0, context);
    if (!a) return false;
    ParamPacketRef b = Scalmir::RetrieveFloatInput(*this, 1, context);
    if (!b) return false;
    // For A = 0.25 and B = 0.75, adding gives 1, subtracting gives -0.5 held to 0, and multiplying
    // gives 0.1875.
    const float r = ScalarMath::Combine(a->parameter.value.f, b->parameter.value.f, GetIntParameter("Operation"));
    a->parameter.value.f = r;
    current.Publish(*this, r);
    SetOutput(std::move(a), 0, context);
    return true;
}
