#pragma once
// Joining separately compressed raw deflate streams into one. A whole-buffer compressor ends
// every stream with its final block; such a stream becomes a part that another may follow by
// clearing that block's final bit and ending it on a byte boundary with an empty stored block
// (the bytes a sync flush would write). Finding the final block takes a walk over the stream's
// block structure: headers and Huffman symbols are decoded, nothing is inflated.
#include <cstddef>
#include <cstdint>

namespace DeflateParts {

// Bytes that EndOnByteBoundary may add to a stream.
constexpr size_t kTailBytes = 5;

// Where a complete raw deflate stream's final block begins and where the stream ends, in bits
// from the start (bit 0 is the least significant bit of the first byte). False when `data`
// is not exactly one valid stream: a bad block, a bad code, or a final block that ends
// before the last byte or past the end.
bool FindFinalBlock(const uint8_t* data, size_t size, uint64_t& finalBlockBit, uint64_t& endBit);

// Rewrites the complete raw deflate stream in data[0, size) into a non-final part ending on a
// byte boundary and answers its new size (at most size + kTailBytes, within `capacity`); 0
// when the stream is not valid (see FindFinalBlock) or there is no room, `data` then unchanged.
size_t EndOnByteBoundary(uint8_t* data, size_t size, size_t capacity);

// Deflates data[0, size) into `out` as one block of literals only, coded with the Huffman code
// of their own counts, and answers the bytes written, or 0 when they would not fit in
// `capacity` (found before any is written). A non-final part ends on a byte boundary as
// EndOnByteBoundary leaves one. Rows whose samples rarely repeat code smaller so than with
// the matches a greedy parse takes.
size_t WriteLiteralBlock(const uint8_t* data, size_t size, bool final, uint8_t* out, size_t capacity);

} // namespace DeflateParts
