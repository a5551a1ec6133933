#pragma once
// Creation of packets through the packet core, for the classes' Create functions.
#include "core/packet/PacketRef.h"

namespace Tellurix {
// A new packet of the type from the packet core; throws Tellurix::TXException when the
// packet core is missing or makes nothing.
PacketRef CreatePacketOfType(int type);
} // namespace Tellurix
