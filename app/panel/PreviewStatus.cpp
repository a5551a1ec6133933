/*
 * Picks the preview area's status text from the packet's type; the results are string literals, so
 * callers never free them.
 */
#include "app/panel/PreviewStatus.h"

#include "core/packet/TXPacket.h"

namespace Tellurix {

const char* PreviewStatusText(const TXPacket* packet) {
    if (!packet) return "No Output";
    switch (packet->GetType()) {
    case PACKET_HEIGHTFIELD:
    case PACKET_BITMAP:
    case PACKET_TERRAIN_COMBO:
    case PACKET_MESH:
        return "";
    default:
        return "Cannot Preview Datatype";
    }
}

} // namespace Tellurix
