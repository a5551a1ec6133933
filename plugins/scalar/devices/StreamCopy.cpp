// Compiled once per vector target (hwy/foreach_target.h re-includes this file).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugins/scalar/devices/StreamCopy.cpp"
#include <hwy/foreach_target.h>   // must come before highway.h

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <cstdint>
#include <cstring>

#include "plugins/scalar/devices/StreamCopy.h"

HWY_BEFORE_NAMESPACE();
namespace Scalmir {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void StreamCopies(const void* from, void* const* to, size_t copies, size_t bytes) {
    const hn::ScalableTag<uint8_t> d;
    const size_t N = hn::Lanes(d);
    const auto* src = static_cast<const uint8_t*>(from);
    for (size_t c = 0; c < copies; ++c) {
        auto* dst = static_cast<uint8_t*>(to[c]);
        // Streamed stores need whole aligned vectors: the bytes before the first aligned one
        // and after the last go through memcpy.
        size_t head = (N - reinterpret_cast<uintptr_t>(dst) % N) % N;
        if (head > bytes) head = bytes;
        std::memcpy(dst, src, head);
        size_t i = head;
        for (; i + 4 * N <= bytes; i += 4 * N) {
            const auto a = hn::LoadU(d, src + i), b = hn::LoadU(d, src + i + N);
            const auto e = hn::LoadU(d, src + i + 2 * N), f = hn::LoadU(d, src + i + 3 * N);
            hn::Stream(a, d, dst + i);
            hn::Stream(b, d, dst + i + N);
            hn::Stream(e, d, dst + i + 2 * N);
            hn::Stream(f, d, dst + i + 3 * N);
        }
        for (; i + N <= bytes; i += N) hn::Stream(hn::LoadU(d, src + i), d, dst + i);
        std::memcpy(dst + i, src + i, bytes - i);
    }
    // Streamed stores are weakly ordered: done before the caller hands the packets on.
    hwy::FlushStream();
}

} // namespace HWY_NAMESPACE
} // namespace Scalmir
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Scalmir {

HWY_EXPORT(StreamCopies);

void StreamCopies(const void* from, void* const* to, size_t copies, size_t bytes) {
    HWY_DYNAMIC_DISPATCH(StreamCopies)(from, to, copies, bytes);
}

} // namespace Scalmir
#endif
