#pragma once
// UTF-8 text cut to fit fixed-size fields.
#include <cstddef>
#include <string>

namespace Tellurix {

// At most maxBytes bytes of text, never ending in half a character.
inline std::string CutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Back over continuation bytes (10xxxxxx) to the lead byte of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

} // namespace Tellurix
