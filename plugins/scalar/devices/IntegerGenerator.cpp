/*
 * Puts a fresh integer parameter packet on output 0 at each activation, its value read from
 * "Value"; the device has no input ports.
 */
#include "plugins/scalar/devices/IntegerGenerator.h"

#include "plugins/scalar/devices/ScalarPackets.h"

IntegerGenerator::IntegerGenerator() : ScalmirDevice(kTag, &Scalmir::CreateDevice<IntegerGenerator>) {
    SetupPorts(0, 1, PACKET_PARAMETER | PACKET_SCALAR);
    Parameter value = Parameter::Integer("Value", 0, 0, kMaxValue, "The integer value to generate.");
    value.style = PS_HIDE_SLIDER;
    AddParameter(std::move(value), PF_NO_PORT);
}

bool IntegerGenerator::Activate(BuildContext& context) {
    // The lower bound 0 repeats the constructor's, so a new one must be set in both places;
    // kMaxValue is shared.
    ParamPacketRef packet = Scalmir::MakeValuePacket(PT_INTEGER, ParameterValue::Int(GetIntParameter("Value")),
                                                     ParameterValue::Int(0), ParameterValue::Int(kMaxValue));
    if (!packet) return false;
    SetOutput(std::move(packet), 0, context);
    return true;
}
