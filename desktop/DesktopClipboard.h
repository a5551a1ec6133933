#pragma once
// The system clipboard for the document's copy commands.
#include <cstdint>
#include <vector>

namespace Tellurix {

// Places the bytes on the clipboard as the only data, under the MIME type: 0 placed, -1 no
// clipboard, 1 the clipboard did not take it.
int PlaceOnClipboard(const char* mimeType, std::vector<uint8_t> block);

} // namespace Tellurix
