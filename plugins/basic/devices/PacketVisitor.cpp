/*
 * Supplies the parts of the cell visitor that need no template: progress reporting, the grid step
 * and the unpacking of a packet into size, cells and type.
 */
#include "plugins/basic/devices/PacketVisitor.h"

#include "core/world/BuildContext.h"

namespace Tellurix {

bool StandardDeviceCallback::operator()(int done, int total) const {
    // Without a context there is nobody to ask for a stop, so the visit continues.
    return context ? context->Progress(device, done, total) : true;
}

bool ThreadsAllowedIn(const BuildContext& context) { return context.threadsAllowed; }

namespace VisitorDetail {

float GridStep(float lo, float hi, int32_t count) {
    if (count <= 1) return 0.0f;
    // Dividing by count - 1 puts the last point on hi: 0 to 1 over 5 points gives 0.25.
    return static_cast<float>(static_cast<double>(hi - lo) / static_cast<double>(count - 1));
}

bool GridOf(const PacketRef& packet, int32_t& width, int32_t& height, void*& cells, int& type) {
    if (!packet) return false;
    // The type tag decides which static_cast is valid, so it is read first.
    type = packet->GetType();
    if (type == PACKET_HEIGHTFIELD) {
        auto* h = static_cast<HField*>(packet.Get());
        width = h->Width(), height = h->Height(), cells = h->cells;
        return true;
    }
    if (type == PACKET_BITMAP) {
        auto* b = static_cast<BMPacket*>(packet.Get());
        width = b->Width(), height = b->Height(), cells = b->cells;
        return true;
    }
    return false;
}

void ThrowKindMismatch() { throw TXException("Packet kinds don't match in PacketVisitor"); }

} // namespace VisitorDetail
} // namespace Tellurix
