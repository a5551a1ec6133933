#pragma once
// A packet core for the views' tests that allows a number of allocations and then refuses
// every further one with the packet core's OutOfMemoryException.
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"

namespace Tellurix {

class DisplayFailingPackets : public TXAppCore::TXPacketImpl {
public:
    void* Allocate(uint64_t size, bool allowPageOut) override {
        if (allowed == 0) throw OutOfMemoryException(size, GetBytesInUse());
        if (allowed > 0) --allowed;
        return TXPacketImpl::Allocate(size, allowPageOut);
    }
    int allowed = -1;   // -1: no limit
};

} // namespace Tellurix
