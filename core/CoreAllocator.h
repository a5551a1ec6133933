#pragma once
// Allocator and string whose storage comes from the packet core's shared heap, so that
// a block allocated in one deliverable can be freed in another.
#include <cstddef>
#include <string>

namespace Tellurix {
void* CoreAllocate(std::size_t size);   // packet core Allocate, no page-out
void CoreFree(void* block);             // packet core Free
} // namespace Tellurix

template <class T>
struct CoreAllocator {
    using value_type = T;
    CoreAllocator() noexcept = default;
    template <class U> CoreAllocator(const CoreAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(Tellurix::CoreAllocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { Tellurix::CoreFree(p); }
    template <class U> bool operator==(const CoreAllocator<U>&) const noexcept { return true; }
    template <class U> bool operator!=(const CoreAllocator<U>&) const noexcept { return false; }
};

using CoreString = std::basic_string<char, std::char_traits<char>, CoreAllocator<char>>;
