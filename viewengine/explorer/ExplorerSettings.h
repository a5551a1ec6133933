#pragma once
// The explorer tile engine's preference values: set from "world.ini" at start-up and by the
// preferences sheet's OK. The two cache budgets are kept for the preferences only.
#include <cstdint>

namespace Tellurix {

struct ExplorerSettings {
    static constexpr int kMaxThreads = 8;
    bool seamFix = true;          // "Explorer_seamfix"
    bool bake = false;            // "Explorer_bake"
    bool useVBO = false;          // "Use VBO", where vertex buffers are available
    bool previousUseVBO = false;
    uint64_t videoCacheBytes = 96ull << 20;    // "Layout Video Cache"
    uint64_t systemCacheBytes = 256ull << 20;  // "Layout System Cache"
    int threadCount = 0;          // "System_thread_max" as the sheet last gave it, at most 8
};

} // namespace Tellurix
