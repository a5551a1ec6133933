/*
 * Makes the packets that the generators send out and fetches those that the transformers change in
 * place.
 */
#include "plugins/scalar/devices/ScalarPackets.h"

namespace Scalmir {

ParamPacketRef MakeValuePacket(int32_t type, ParameterValue value, ParameterValue minimum, ParameterValue maximum) {
    ParamPacketRef packet = ParamPacket::Create();
    if (!packet) return packet;
    packet->parameter.type = type;
    packet->parameter.value = value;
    packet->parameter.minimum = minimum;
    packet->parameter.maximum = maximum;
    return packet;
}

ParamPacketRef RetrieveFloatInput(Device& device, int i, BuildContext& context) {
    ParamPacketRef packet = PacketCast<ParamPacket>(device.RetrieveInput(i, context));
    // Callers read value.f with no type check of their own, so a packet of another parameter type
    // must be dropped here.
    if (packet && packet->parameter.type != PT_FLOAT) packet.Reset();
    return packet;
}

} // namespace Scalmir
