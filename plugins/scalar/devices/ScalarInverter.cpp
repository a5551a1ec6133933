/*
 * Replaces the value of an incoming float packet with its complement and passes the same packet
 * on.
 */
#include "plugins/scalar/devices/ScalarInverter.h"

#include "plugins/scalar/devices/ScalarMath.h"
#include "plugins/scalar/devices/ScalarPackets.h"

ScalarInverter::ScalarInverter() : ScalmirDevice(kTag, &Scalmir::CreateDevice<ScalarInverter>) {
    SetupPorts(1, 1, PACKET_PARAMETER | PACKET_SCALAR);
}

bool ScalarInverter::Activate(BuildContext& context) {
    ParamPacketRef packet = Scalmir::RetrieveFloatInput(*this, 0, context);
    if (!packet) return false;
    // Nothing is clamped here: 0.25 becomes 0.75, but 1.5 becomes -0.5.
    packet->parameter.value.f = ScalarMath::Invert(packet->parameter.value.f);
    SetOutput(std::move(packet), 0, context);
    return true;
}
