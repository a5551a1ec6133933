#include "plugins/standard/devices/FileInputHandles.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "plugins/standard/devices/FileInput.h"

namespace FileInputLayout {

namespace {
std::atomic<DrawHook> gDrawHook{nullptr};
}

void SetDrawHook(DrawHook hook) { gDrawHook.store(hook); }

LayoutHandle HandleOf(const Rect& r, int i) {
    LayoutHandle h;
    if (i == 0) {
        h.kind = LayoutHandle::Rectangle;
        h.index = 0;
        h.x0 = r.x0;
        h.y0 = r.y0;
        h.x1 = r.x1;
        h.y1 = r.y1;
        h.flags = 0;
        return h;
    }
    h.flags = 3;
    if (i < 1 || i > 4) return h;
    h.kind = LayoutHandle::Point;
    h.index = i;
    h.x = (i == 2 || i == 3) ? r.x1 : r.x0;
    h.y = (i == 3 || i == 4) ? r.y1 : r.y0;
    return h;
}

Rect MoveHandle(Rect r, int i, int event, float px, float py, bool square) {
    switch (i) {
    case 0:
        if (event == LayoutUIClient::kEventDrag) {
            r.x0 += px;
            r.x1 += px;
            r.y0 += py;
            r.y1 += py;
        }
        break;
    case 1:
        r.x0 = px;
        r.y0 = py;
        if (square) {
            const float s = std::max(r.x1 - r.x0, r.y1 - r.y0);
            r.x0 = r.x1 - s;
            r.y0 = r.y1 - s;
        }
        break;
    case 2:
        r.x1 = px;
        r.y0 = py;
        if (square) {
            const float s = std::max(r.y1 - r.y0, r.x1 - r.x0);
            r.x1 = r.x0 + s;
            r.y0 = r.y1 - s;
        }
        break;
    case 3:
        r.x1 = px;
        r.y1 = py;
        if (square) {
            const float s = std::max(r.x1 - r.x0, r.y1 - r.y0);
            r.x1 = r.x0 + s;
            r.y1 = r.y0 + s;
        }
        break;
    case 4:
        r.x0 = px;
        r.y1 = py;
        if (square) {
            const float s = std::max(r.x1 - r.x0, r.y1 - r.y0);
            r.x0 = r.x1 - s;
            r.y1 = r.y0 + s;
        }
        break;
    default:
        break;
    }
    Rect n;
    n.x0 = std::min(r.x0, r.x1);
    n.y0 = std::min(r.y0, r.y1);
    n.x1 = std::max(r.x0, r.x1);
    n.y1 = std::max(r.y0, r.y1);
    return n;
}

} // namespace FileInputLayout

const char* FileInUIClient::GetName() const {
    return device ? device->GetName() : "NULL";
}

const char* FileInUIClient::GetHandleHint(int i) const {
    return i == 0 ? "Drag to move the file input extents, or Double-click to edit"
                  : "Drag manipulator to adjust extents. +SHIFT constrains to square";
}

FileInputLayout::Rect FileInUIClient::GetRect() const {
    FileInputLayout::Rect r;
    if (!device) return r;
    const FileInput::Placement p = device->GetPlacement();
    r.x0 = p.originX;
    r.y0 = p.originY;
    r.x1 = p.originX + p.width;
    r.y1 = p.originY + p.height;
    return r;
}

bool FileInUIClient::Draw() {
    FileInputLayout::DrawHook draw = FileInputLayout::gDrawHook.load();
    if (draw && device) draw(GetRect());
    return true;
}

LayoutHandle FileInUIClient::GetHandle(int i) const {
    return FileInputLayout::HandleOf(GetRect(), i);
}

bool FileInUIClient::MoveHandle(int i, int event, float px, float py, int modifiers) {
    if (!device) return false;
    if (i == 0 && event == kEventDoubleClick) {
        device->EditParameters();
        return true;
    }
    const bool square = (device->GetFlags() & FileInput::kFlagPreserveAspect) != 0 || (modifiers & kModifierShift) != 0;
    const FileInputLayout::Rect r = FileInputLayout::MoveHandle(GetRect(), i, event, px, py, square);
    device->SetPlacement(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    return true;
}
