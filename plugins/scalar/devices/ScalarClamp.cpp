/*
 * Fits the value of an incoming float packet to a range and passes the same packet on.
 * ScalarMath::Clamp computes the value, which is both published for display and written into the
 * packet.
 */
#include "plugins/scalar/devices/ScalarClamp.h"

#include "plugins/scalar/devices/ScalarMath.h"
#include "plugins/scalar/devices/ScalarPackets.h"

ScalarClamp::ScalarClamp() : ScalmirDevice(kTag, &Scalmir::CreateDevice<ScalarClamp>) {
    SetupPorts(1, 1, PACKET_PARAMETER | PACKET_SCALAR);
    AddParameter(Parameter::Float("Current Value", 0.5f, 0.0f, 1.0f, "The current value that this device is producing"),
                 Scalmir::kDisplayOnlyFlags);
    AddParameter(Parameter::Float("Max Range", 1.0f, 0.0f, 1.0f, "The maximum value to allow in the output"));
    AddParameter(Parameter::Float("Min Range", 0.0f, 0.0f, 1.0f, "The minimum value to allow in the output"));
    AddParameter(Parameter::Choice("Type", ScalarMath::kRescale, {"Rescale", "Clip"},
                                   "Specify how to clamp the input value to the specified range."));
}

bool ScalarClamp::Activate(BuildContext& context) {
    ParamPacketRef packet = Scalmir::RetrieveFloatInput(*this, 0, context);
    if (!packet) return false;
    // With bounds 0.25 and 0.75, an input of 0.125 gives 0.3125 when rescaled (0.5 * 0.125 + 0.25)
    // and 0.25 when clipped.
    const float c = ScalarMath::Clamp(packet->parameter.value.f, GetFloatParameter("Min Range"),
                                      GetFloatParameter("Max Range"), GetIntParameter("Type"));
    // The packet's own minimum and maximum stay as they arrived.
    packet->parameter.value.f = c;
    current.Publish(*this, c);
    SetOutput(std::move(packet), 0, context);
    return true;
}
