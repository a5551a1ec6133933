/*
 * Changes the value of an incoming float packet and passes that same packet on. Activate takes it
 * from input 0, runs the value through ScalarMath::Arithmetic with the current settings, publishes
 * the result for display and hands the packet to output 0.
 */
#include "plugins/scalar/devices/ScalarArithmetic.h"

#include "plugins/scalar/devices/ScalarMath.h"
#include "plugins/scalar/devices/ScalarPackets.h"

ScalarArithmetic::ScalarArithmetic() : ScalmirDevice(kTag, &Scalmir::CreateDevice<ScalarArithmetic>) {
    SetupPorts(1, 1, PACKET_PARAMETER | PACKET_SCALAR);
    AddParameter(Parameter::Float("Current Value", 0.5f, 0.0f, 1.0f, "The current value that this device is producing"),
                 Scalmir::kDisplayOnlyFlags);
    AddParameter(Parameter::Float("Amount", 0.0f, 0.0f, 1.0f, "The scalar value to combine with the input value."));
    // The chosen index is passed on as the operation, so these texts must stay in the order of
    // ArithmeticOperation.
    AddParameter(Parameter::Choice("Operation", ScalarMath::kAdd,
                                   {"Add to value", "Subtract from value", "Multiply with value"},
                                   "Specify the operation to perform on the input scalar."),
                 PF_NO_PORT);
    AddParameter(Parameter::Choice("Clipping", ScalarMath::kClip, {"Rollover", "Clip"},
                                   "Specify how to handle values that leave the [0,1] range."),
                 PF_NO_PORT);
}

bool ScalarArithmetic::Activate(BuildContext& context) {
    ParamPacketRef packet = Scalmir::RetrieveFloatInput(*this, 0, context);
    if (!packet) return false;
    // With input 0.75, amount 0.5 and adding, the sum 1.25 becomes 0.25 under rollover and 1 under
    // clip.
    const float x = ScalarMath::Arithmetic(packet->parameter.value.f, GetFloatParameter("Amount"),
                                           GetIntParameter("Operation"), GetIntParameter("Clipping"));
    packet->parameter.value.f = x;
    current.Publish(*this, x);
    SetOutput(std::move(packet), 0, context);
    return true;
}
