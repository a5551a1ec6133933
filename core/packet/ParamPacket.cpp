/*
 * Creates and copies parameter packets through the packet core, so a clone has its own
 * registration and reference count.
 */
#include "core/packet/ParamPacket.h"

#include "core/packet/PacketCreation.h"

ParamPacket::ParamPacket() { parameter.SetName("UNINIT-PARAM"); }

ParamPacketRef ParamPacket::Create() {
    return PacketCast<ParamPacket>(Tellurix::CreatePacketOfType(PACKET_PARAMETER));
}

PacketRef ParamPacket::Clone() const {
    ParamPacketRef c = Create();
    c->parameter = parameter;
    return c;
}
