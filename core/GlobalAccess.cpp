/*
 * Keeps the pointer to the core services in an atomic and routes the shared heap's allocations and
 * frees through its packet core.
 */
#include "core/GlobalAccess.h"

#include <atomic>

#include "core/TXException.h"

namespace {
std::atomic<GlobalAccess*> gAccess{nullptr};
}

namespace Tellurix {
GlobalAccess* GetGlobalAccess() { return gAccess.load(std::memory_order_acquire); }
// Release pairs with the acquire load above: a thread that sees the pointer also sees the fields
// filled in before this store.
void SetGlobalAccess(GlobalAccess* access) { gAccess.store(access, std::memory_order_release); }

PacketCore* RequirePacketCore() {
    GlobalAccess* ga = GetGlobalAccess();
    if (!ga || !ga->packets) throw TXException("packet core not available");
    return ga->packets;
}

void* CoreAllocate(std::size_t size) {
    GlobalAccess* ga = GetGlobalAccess();
    if (!ga || !ga->packets) throw OutOfMemoryException(size, 0);
    return ga->packets->Allocate(size, false);
}
void CoreFree(void* block) {
    GlobalAccess* ga = GetGlobalAccess();
    // CoreAllocator::deallocate is noexcept, so a missing packet core is passed over here instead
    // of throwing.
    if (ga && ga->packets) ga->packets->Free(block);
}
} // namespace Tellurix
