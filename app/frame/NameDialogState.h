#pragma once
// The name dialog's values without a window: the name, the mode and the texts each mode
// shows. Names are stored in fixed-size fields, so their length is counted in UTF-8 bytes.
#include <string>

#include "core/platform/Utf8Text.h"

namespace Tellurix {

// The longest name the dialog takes, in bytes of UTF-8.
constexpr size_t kNameDialogMaxBytes = 22;

struct NameDialogState {
    enum Mode { DeviceName = 0, GroupName = 1, RenderExtentName = 2 };

    std::string name;
    int mode = DeviceName;

    // The prompt and the title of the mode.
    const char* Prompt() const;
    const char* Title() const;
    // What OK stores: the name cut to its field.
    std::string Accepted(const std::string& edited) const { return CutUtf8(edited, kNameDialogMaxBytes); }
};

} // namespace Tellurix
