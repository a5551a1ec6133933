/*
 * Connects the file input's rectangle in the layout view to the device that stores it. GetRect
 * reads the placement from the device as two corners, and the drawing and the handles both start
 * from it. A drag goes the other way: MoveHandle works out the new corners and stores them again
 * as origin, width and height.
 */
#include "plugins/standard/devices/FileInputHandles.h"

#include <atomic>
#include <mutex>

#include "plugins/standard/devices/FileInput.h"

namespace FileInputLayout {

namespace {
std::atomic<DrawHook> gDrawHook{nullptr};
}

void SetDrawHook(DrawHook hook) { gDrawHook.store(hook); }

} // namespace FileInputLayout

FileInUIClient::FileInUIClient(FileInput* device) : DeviceLayoutUIClient(device) {}

FileInput* FileInUIClient::Input() const { return static_cast<FileInput*>(device); }

const char* FileInUIClient::GetHandleHint(int i) const {
    return i == 0 ? "Drag to move the file input extents, or Double-click to edit"
                  : "Drag manipulator to adjust extents. +SHIFT constrains to square";
}

FileInputLayout::Rect FileInUIClient::GetRect() const {
    FileInputLayout::Rect r;
    FileInput* input = Input();
    if (!input) return r;
    const FileInput::Placement p = input->GetPlacement();
    r.x0 = p.originX;
    r.y0 = p.originY;
    r.x1 = p.originX + p.width;
    r.y1 = p.originY + p.height;
    return r;
}

bool FileInUIClient::Draw(const LayoutDrawState&) {
    FileInputLayout::DrawHook draw = FileInputLayout::gDrawHook.load();
    if (draw && device) draw(GetRect());
    return true;
}

LayoutHandle FileInUIClient::GetHandle(int i) const {
    return FileInputLayout::HandleOf(GetRect(), i);
}

bool FileInUIClient::MoveHandle(int i, int event, float px, float py, int modifiers) {
    FileInput* input = Input();
    if (!input) return false;
    // The dialog is opened before the lock is taken, so a build on another thread is not held up
    // while it is open.
    if (i == 0 && event == kEventDoubleClick) {
        input->EditParameters();
        return true;
    }
    // One read and write of the placement under the device's lock: a build reads it whole.
    std::lock_guard<std::recursive_mutex> g(input->Lock());
    const bool square = (input->GetFlags() & FileInput::kFlagPreserveAspect) != 0 || (modifiers & kModifierShift) != 0;
    const FileInputLayout::Rect r = MoveLayoutRect(GetRect(), i, event, px, py, square);
    // Corners turn back into origin and size: x0 = 2 and x1 = 7 store origin 2 and width 5. The
    // device's own calls lock again inside this one, which works because the mutex is recursive.
    input->SetPlacement(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    return true;
}
