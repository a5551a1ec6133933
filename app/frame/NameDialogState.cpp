/*
 * Picks the name dialog's prompt and title from its mode. The mode is a plain int, and a value
 * outside the enum gets the device texts.
 */
#include "app/frame/NameDialogState.h"

namespace Tellurix {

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
