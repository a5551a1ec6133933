/*
 * Links the device's extents to the layout view: it works out the inner grid lines, draws through
 * a registered hook and turns handle drags into new extents. The client keeps no geometry of its
 * own. It asks the device for its placement each time, so drawing and handles follow the device's
 * current state.
 */
#include "plugins/tiled/devices/TiledInputLayout.h"

#include <atomic>
#include <mutex>

#include "plugins/tiled/devices/TiledFileInput.h"

namespace TiledInputLayout {

namespace {
// Atomic, so the hook can be set while another thread draws. Draw loads it once, so the pointer it
// tests is the one it calls.
std::atomic<DrawHook> gDrawHook{nullptr};
}

void SetDrawHook(DrawHook hook) { gDrawHook.store(hook); }

std::vector<Line> InnerTileLines(const LayoutRect& r, int32_t tilesX, int32_t tilesY) {
    std::vector<Line> lines;
    const float width = r.x1 - r.x0, height = r.y1 - r.y0;
    // With y from 0 to 1 and 4 rows, k = 1, 2, 3 gives 0.25, 0.5 and 0.75. The outer edges are
    // left out, and a count of 1 or less gives no line.
    for (int32_t k = 1; k < tilesY; ++k) {
        const float y = r.y0 + height * static_cast<float>(k) / static_cast<float>(tilesY);
        lines.push_back({r.x0, y, r.x1, y});
    }
    for (int32_t k = 1; k < tilesX; ++k) {
        const float x = r.x0 + width * static_cast<float>(k) / static_cast<float>(tilesX);
        lines.push_back({x, r.y0, x, r.y1});
    }
    return lines;
}

} // namespace TiledInputLayout

TFI_UIClient::TFI_UIClient(TiledFileInput* device) : DeviceLayoutUIClient(device) {}

TiledFileInput* TFI_UIClient::Input() const { return static_cast<TiledFileInput*>(device); }

const char* TFI_UIClient::GetHandleHint(int i) const {
    return i == 0 ? "Drag to move the input extents, or Double-click to edit"
                  : "Drag manipulator to adjust extents. +SHIFT constrains to square";
}

LayoutRect TFI_UIClient::GetRect() const {
    TiledFileInput* input = Input();
    return input ? input->GetPlacement().rect : LayoutRect{};
}

bool TFI_UIClient::Draw(const LayoutDrawState&) {
    TiledFileInput* input = Input();
    if (!input) return false;
    const TiledFileInput::Placement p = input->GetPlacement();
    if (!p.valid) return false;
    if (TiledInputLayout::DrawHook draw = TiledInputLayout::gDrawHook.load()) draw(p.rect, p.tilesX, p.tilesY);
    return true;
}

LayoutHandle TFI_UIClient::GetHandle(int i) const { return LayoutRectHandle(GetRect(), i, i); }

bool TFI_UIClient::MoveHandle(int i, int event, float px, float py, int modifiers) {
    TiledFileInput* input = Input();
    if (!input) return false;
    // Handled before the lock is taken, so this method does not hold it while the dialog is open.
    if (i == 0 && event == kEventDoubleClick) {
        input->EditParameters();
        return true;
    }
    // One read and write of the extents under the device's lock: a build reads them whole.
    std::lock_guard<std::recursive_mutex> g(input->Lock());
    // The new rectangle has corners, while SetExtents takes an origin and a size, hence the
    // subtractions.
    const LayoutRect r = MoveLayoutRect(GetRect(), i, event, px, py, (modifiers & kModifierShift) != 0);
    input->SetExtents(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    return true;
}
