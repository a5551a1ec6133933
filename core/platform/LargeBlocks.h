#pragma once
// Large heap blocks mapped straight from the system: 2 MiB aligned, sized in whole 2 MiB
// steps and marked for transparent huge pages, so that filling one faults it in a huge page
// at a time instead of 4 KiB by 4 KiB.
#include <cstdint>

namespace Tellurix {

constexpr uint64_t kLargeBlockThreshold = uint64_t(1) << 20;   // requests from 1 MiB up
constexpr uint64_t kLargeBlockStep = uint64_t(2) << 20;        // huge-page size and alignment
constexpr uint64_t kLargeBlockMaximum = uint64_t(1) << 47;     // beyond any address space

// The capacity a request of `size` bytes gets: size rounded up to whole steps.
inline uint64_t LargeBlockCapacity(uint64_t size) {
    return (size + kLargeBlockStep - 1) & ~(kLargeBlockStep - 1);
}

// A zeroed mapping of `capacity` bytes (a multiple of the step) aligned to the step; null
// when the system refuses or the capacity is beyond kLargeBlockMaximum.
void* MapLargeBlock(uint64_t capacity);
// Returns a mapping made by MapLargeBlock with the same capacity.
void UnmapLargeBlock(void* block, uint64_t capacity);

} // namespace Tellurix
