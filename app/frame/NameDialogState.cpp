#include "app/frame/NameDialogState.h"

namespace Tellurix {

std::string CutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

const char* NameDialogState::Prompt() const {
    switch (mode) {
    case GroupName: return "Enter a new name to describe this group.";
    case RenderExtentName: return "Enter a name for this saved render extent";
    default: return "Enter a new name for this device.";
    }
}

const char* NameDialogState::Title() const {
    switch (mode) {
    case GroupName: return "Set Group Name";
    case RenderExtentName: return "Set Render Extent Name";
    default: return "Set Device Name";
    }
}

} // namespace Tellurix
