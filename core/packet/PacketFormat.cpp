/*
 * Tries the typed casts in turn, each giving null on a different type code; the first match is
 * formatted in a stack buffer and copied to the caller's string.
 */
#include "core/packet/PacketFormat.h"

#include <cstdio>

#include "core/packet/CoordPacket.h"
#include "core/packet/ParamPacket.h"

bool FormatPacketValue(const PacketRef& packet, std::string& text) {
    if (!packet) return false;
    // Fits two of the longest finite floats: sign, 39 digits, point and two decimals make 43
    // characters each, 90 with the punctuation.
    char buffer[96];
    if (auto param = PacketCast<ParamPacket>(packet)) {
        const Parameter& p = param->parameter;
        switch (p.type) {
        case PT_INTEGER:
        case PT_CHOICE: std::snprintf(buffer, sizeof buffer, "(Int %d)", int(p.value.i)); break;
        case PT_FLOAT: std::snprintf(buffer, sizeof buffer, "(Scalar %1.2f)", double(p.value.f)); break;
        case PT_BOOLEAN: std::snprintf(buffer, sizeof buffer, "%s", p.value.b ? "(True)" : "(False)"); break;
        default: buffer[0] = '\0'; break;
        }
        text = buffer;
        return true;
    }
    if (auto coord = CastToCoordPacket(packet)) {
        std::snprintf(buffer, sizeof buffer, "(%1.2f, %1.2f)", double(coord->x), double(coord->y));
        text = buffer;
        return true;
    }
    return false;
}
