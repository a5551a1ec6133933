/*
 * Turns a type code into an owned handle and an empty result into an exception, so callers need no
 * null test.
 */
#include "core/packet/PacketCreation.h"

#include "core/GlobalAccess.h"
#include "core/TXException.h"

namespace Tellurix {

PacketRef CreatePacketOfType(int type) {
    GlobalAccess* ga = GetGlobalAccess();
    if (!ga || !ga->packets) throw TXException("packet core not available");
    PacketRef r;
    ga->packets->CreatePacket(r, type);
    if (!r) throw TXException("packet creation failed");
    return r;
}

} // namespace Tellurix
