/*
 * Outputs a point entered as two parameters: the constructor declares no input, one
 * PACKET_COORDINATE output and the names "X Value" and "Y Value" built from the axis letters, and
 * Activate looks the values up by those same names, so both places must change together.
 */
#include "plugins/scalar/devices/CoordGenerator.h"

#include <string>

#include "core/packet/CoordPacket.h"

CoordGenerator::CoordGenerator() : ScalmirDevice(kTag, &Scalmir::CreateDevice<CoordGenerator>) {
    SetupPorts(0, 1, PACKET_COORDINATE);
    for (const char* axis : {"X", "Y"}) {
        const std::string name = std::string(axis) + " Value";
        const std::string text = std::string("The ") + axis + " axis coordinate in worldspace";
        Parameter p = Parameter::Float(name.c_str(), 0.0f, -128.0f, 128.0f, text.c_str());
        p.style = PS_HIDE_SLIDER;
        AddParameter(std::move(p));
    }
}

bool CoordGenerator::Activate(BuildContext& context) {
    CoordPacketRef packet = CoordPacket::Create();
    if (!packet) return false;
    packet->x = GetFloatParameter("X Value");
    packet->y = GetFloatParameter("Y Value");
    SetOutput(std::move(packet), 0, context);
    return true;
}
