#pragma once
// The group dialog's values and rules without a window: the swatch's colours, the opacity
// steps of its up-down and the colour dialog's custom colours. Qt-free.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/world/DeviceWorld.h"
#include "editor/WorkViewModel.h"

namespace Tellurix {

struct GroupEditState {
    std::string name;
    std::string description;
    int32_t colour = 0;     // 0x00RRGGBB
    int32_t opacity = 128;  // 0..255
    bool floating = false;

    static GroupEditState Of(const DeviceGroup& group);
    void CopyInto(DeviceGroup& group) const;
    // One up-down step: a negative delta adds 32, any other subtracts 32; clamped to 0..255.
    void StepOpacity(int delta);
};

// The swatch's three colours (0x00RRGGBB): the colour, the colour over white
// ((a c + (255 - a) 255) / 256 per channel) and over black (a c / 256).
struct GroupSwatchColours {
    int32_t plain = 0, overWhite = 0, overBlack = 0;
};
GroupSwatchColours SwatchColours(int32_t colour, int32_t opacity);

// 0x00RRGGBB and 0x00BBGGRR into each other.
inline int32_t SwapRedBlue(int32_t c) {
    return (c & 0x00FF00) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
}

// Editing group `index` of the active world: the dialog runs on a copy of its values; on OK
// the five are copied back, hint 13 goes to all views with the view as sender and the view
// refreshes with rebuilding. True on OK.
bool EditGroup(WorkViewModel& view, CTellurixDoc& doc, int index,
               const std::function<bool(GroupEditState&)>& runDialog);

// The sixteen custom colours of the group dialog's colour chooser (0x00BBGGRR).
const std::vector<uint32_t>& GroupEditCustomColours();

} // namespace Tellurix
