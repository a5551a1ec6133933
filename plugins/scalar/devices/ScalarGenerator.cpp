/*
 * Puts a fresh float parameter packet on output 0 at each activation, its value read from "Value";
 * the device has no input ports.
 */
#include "plugins/scalar/devices/ScalarGenerator.h"

#include "plugins/scalar/devices/ScalarPackets.h"

ScalarGenerator::ScalarGenerator() : ScalmirDevice(kTag, &Scalmir::CreateDevice<ScalarGenerator>) {
    SetupPorts(0, 1, PACKET_PARAMETER | PACKET_SCALAR);
    AddParameter(Parameter::Float("Value", 0.0f, 0.0f, 1.0f, "The scalar value to generate."), PF_NO_PORT);
}

bool ScalarGenerator::Activate(BuildContext& context) {
    // The bounds 0 and 1 repeat those of the constructor's parameter and must change with them.
    ParamPacketRef packet = Scalmir::MakeValuePacket(PT_FLOAT, ParameterValue::Float(GetFloatParameter("Value")),
                                                     ParameterValue::Float(0.0f), ParameterValue::Float(1.0f));
    if (!packet) return false;
    SetOutput(std::move(packet), 0, context);
    return true;
}
