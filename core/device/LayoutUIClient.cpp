/*
 * Turns a rectangle into draggable handles and applies a handle's move back to it. Both functions
 * number the parts alike, so the part whose handle was dragged can be passed straight to
 * MoveLayoutRect. Neither keeps state: the caller stores the rectangle returned.
 */
#include "core/device/LayoutUIClient.h"

#include <algorithm>

#include "core/device/Device.h"

LayoutUIClient::~LayoutUIClient() = default;

DeviceLayoutUIClient::~DeviceLayoutUIClient() = default;

const char* DeviceLayoutUIClient::GetName() const { return device ? device->GetName() : "NULL"; }

LayoutHandle LayoutRectHandle(const LayoutRect& r, int part, int index) {
    LayoutHandle h;
    if (part == 0) {
        h.kind = LayoutHandle::Rectangle;
        h.index = index;
        h.x0 = r.x0;
        h.y0 = r.y0;
        h.x1 = r.x1;
        h.y1 = r.y1;
        return h;
    }
    // Set before the range check, so an unknown part carries these flags too.
    h.flags = LayoutHandle::kFlagMarker | LayoutHandle::kFlagAbsolute;
    if (part < 1 || part > 4) return h;
    h.kind = LayoutHandle::Point;
    h.index = index;
    // Corners run around the rectangle: 2 and 3 share x1, 3 and 4 share y1.
    h.x = (part == 2 || part == 3) ? r.x1 : r.x0;
    h.y = (part == 3 || part == 4) ? r.y1 : r.y0;
    return h;
}

LayoutRect MoveLayoutRect(LayoutRect r, int part, int event, float px, float py, bool square) {
    switch (part) {
    case 0:
        if (event == LayoutUIClient::kEventDrag) {
            r.x0 += px;
            r.x1 += px;
            r.y0 += py;
            r.y1 += py;
        }
        break;
    case 1:
        if (square) {
            // The opposite corner (x1, y1) stays fixed. With 0..10 on both axes, a drag to (4, 7)
            // gives s = max(6, 3) = 6 and moves the corner to (4, 4). The sides are signed, so
            // passing the opposite corner on one axis only does not flip the square.
            const float s = std::max(r.x1 - px, r.y1 - py);
            r.x0 = r.x1 - s;
            r.y0 = r.y1 - s;
        } else {
            r.x0 = px;
            r.y0 = py;
        }
        break;
    case 2:
        if (square) {
            const float s = std::max(r.y1 - py, px - r.x0);
            r.x1 = r.x0 + s;
            r.y0 = r.y1 - s;
        } else {
            r.x1 = px;
            r.y0 = py;
        }
        break;
    case 3:
        if (square) {
            const float s = std::max(px - r.x0, py - r.y0);
            r.x1 = r.x0 + s;
            r.y1 = r.y0 + s;
        } else {
            r.x1 = px;
            r.y1 = py;
        }
        break;
    case 4:
        if (square) {
            const float s = std::max(r.x1 - px, py - r.y0);
            r.x0 = r.x1 - s;
            r.y1 = r.y0 + s;
        } else {
            r.x0 = px;
            r.y1 = py;
        }
        break;
    default:
        break;
    }
    // Restores x0 <= x1 and y0 <= y1, which the handles rely on and a crossed corner breaks.
    LayoutRect n;
    n.x0 = std::min(r.x0, r.x1);
    n.y0 = std::min(r.y0, r.y1);
    n.x1 = std::max(r.x0, r.x1);
    n.y1 = std::max(r.y0, r.y1);
    return n;
}
