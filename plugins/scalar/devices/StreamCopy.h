#pragma once
// Copies of one block of bytes into several others, written around the cache (non-temporal
// stores): a splitter's copies are read by later devices, not by itself, so filling the cache
// with them would cost a read of every destination line before its write.
#include <cstddef>

namespace Scalmir {

// to[i][0 .. bytes) = from[0 .. bytes) for i < copies. The stores are complete (fenced) on return.
void StreamCopies(const void* from, void* const* to, size_t copies, size_t bytes);

} // namespace Scalmir
