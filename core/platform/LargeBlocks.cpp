/*
 * Maps and unmaps large anonymous memory blocks. Unmapping needs the capacity given at mapping,
 * since no size is stored with the block.
 */
#include "core/platform/LargeBlocks.h"

#include <sys/mman.h>

#include <cstddef>

namespace Tellurix {

void* MapLargeBlock(uint64_t capacity) {
    // The upper limit also keeps capacity plus one step from overflowing.
    if (capacity == 0 || capacity > kLargeBlockMaximum) return nullptr;
    // Over-map by one step, then cut the unaligned head and the tail off.
    const size_t span = static_cast<size_t>(capacity + kLargeBlockStep);
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    // mmap promises only page alignment. For 2 MiB mapped at 3 MiB, the span is 4 MiB, aligned is
    // 4 MiB, and head and tail are 1 MiB each.
    const uintptr_t aligned = (start + kLargeBlockStep - 1) & ~static_cast<uintptr_t>(kLargeBlockStep - 1);
    const size_t head = aligned - start;
    const size_t tail = span - head - static_cast<size_t>(capacity);
    if (head) munmap(raw, head);
    if (tail) munmap(reinterpret_cast<void*>(aligned + capacity), tail);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(block, static_cast<size_t>(capacity), MADV_HUGEPAGE);   // a hint: refusal is fine
#endif
    return block;
}

void UnmapLargeBlock(void* block, uint64_t capacity) {
    if (block && capacity) munmap(block, static_cast<size_t>(capacity));
}

} // namespace Tellurix
