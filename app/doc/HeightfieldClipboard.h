#pragma once
// The heightfield clipboard block: tagged records (a 36-byte header each, then the value),
// little-endian, depth-first, the cells last. Every byte of the block is defined: name
// padding and the unused header bytes are zero.
#include <cstdint>
#include <string>
#include <vector>

struct WorldArea;

namespace Tellurix {

// The clipboard format start-up registers, and the MIME type it is placed under.
constexpr const char* kHeightfieldClipboardFormat = "riveru_elev";
constexpr const char* kHeightfieldClipboardMimeType = "application/x-riveru_elev";

constexpr uint64_t kHeightfieldClipboardRecordBytes = 620;   // sixteen headers and eight values
constexpr size_t kHeightfieldClipboardHeaderBytes = 36;

// 620 + W × H × 4, or 0 when a side is not positive or the cells exceed the "data" record's
// 32-bit length.
uint64_t HeightfieldClipboardSize(int64_t width, int64_t height);
// The "y" scale: height scale × W / (x1 − x0), the division in single precision; 0 when the
// area's width is not positive.
double HeightfieldClipboardYScale(const WorldArea& area);
// The block for `cells` (area.width × area.height floats, row 0 first). False and the block
// left empty when the size is refused or a record does not fit the block.
bool BuildHeightfieldClipboard(const float* cells, const WorldArea& area, std::vector<uint8_t>& block);

} // namespace Tellurix
