/*
 * Carries a group's editable values through a dialog and back into the document, and works out the
 * colours that go with them. EditGroup copies the values out, lets the dialog change the copy, and
 * writes it back through a DocumentEdit only on OK, so a cancelled dialog leaves the group
 * untouched.
 */
#include "editor/GroupEditState.h"

#include <algorithm>

#include "app/doc/DocumentEdit.h"
#include "editor/EditorServices.h"

namespace Tellurix {

GroupEditState GroupEditState::Of(const DeviceGroup& group) {
    // The values follow the order of the struct's fields, so a change to that order has to be made
    // here too.
    return {group.name, group.description, group.colour, group.opacity, group.floating};
}

void GroupEditState::CopyInto(DeviceGroup& group) const {
    group.name = name;
    group.description = description;
    group.colour = colour;
    group.opacity = opacity;
    group.floating = floating;
}

void GroupEditState::StepOpacity(int delta) {
    // Clamping makes steps near the ends uneven: 240 goes up to 255, and the next step down gives
    // 223.
    opacity = std::clamp(opacity + (delta < 0 ? 32 : -32), 0, 255);
}

GroupSwatchColours SwatchColours(int32_t colour, int32_t opacity) {
    const int a = std::clamp(opacity, 0, 255);
    int32_t white = 0, black = 0;
    for (int shift : {16, 8, 0}) {
        const int c = (colour >> shift) & 0xFF;
        // With a = 128 and c = 200 the channel is 226 over white and 100 over black. Dividing by
        // 256 keeps full white at 254 even when opaque.
        white |= ((a * c + (255 - a) * 255) / 256) << shift;
        black |= (a * c / 256) << shift;
    }
    return {colour & 0xFFFFFF, white, black};
}

bool EditGroup(WorkViewModel& view, CTellurixDoc& doc, int index,
               const std::function<bool(GroupEditState&)>& runDialog) {
    const DeviceWorld* world = view.ActiveWorld();
    if (!world || index < 0 || size_t(index) >= world->fields.groups.size() || !runDialog) return false;
    GroupEditState state = GroupEditState::Of(world->fields.groups[size_t(index)]);
    if (!runDialog(state)) return false;
    // The group list may have changed while the dialog ran, so the index is checked again before
    // it is used.
    if (size_t(index) >= world->fields.groups.size()) return false;
    DocumentEdit edit(doc);
    state.CopyInto(edit.ActiveWorld()->fields.groups[size_t(index)]);
    edit.Hint(ViewHint::GroupsChanged, nullptr, &view).End();
    view.Refresh(true);
    return true;
}

const std::vector<uint32_t>& GroupEditCustomColours() {
    static const std::vector<uint32_t> colours = [] {
        std::vector<uint32_t> c = GroupCustomColours();
        c.push_back(0x416F1C);
        c.push_back(0xDFF2F7);
        // Nine shared colours and the two added here make eleven; white fills the remaining five.
        c.resize(16, 0xFFFFFF);
        return c;
    }();
    return colours;
}

} // namespace Tellurix
