/*
 * Computes colours and rectangles for a flat tab row from plain numbers alone, with no drawing and
 * no state kept between calls.
 */
#include "app/partsbar/FlatTabGeometry.h"

#include <algorithm>

namespace Tellurix {

// At factor 0.5, 0x00C8A064 becomes 0x00645032; the top byte is dropped.
uint32_t ScaleColor(uint32_t color, double factor) {
    factor = std::clamp(factor, 0.0, 1.0);
    auto scale = [factor](uint32_t byte) { return uint32_t(double(byte) * factor) & 0xFF; };
    const uint32_t r = scale(color & 0xFF), g = scale((color >> 8) & 0xFF), b = scale((color >> 16) & 0xFF);
    return r | (g << 8) | (b << 16);
}

FlatTabPaint FlatTabItemPaint(TabRect item, bool selected, int edgeHeight) {
    FlatTabPaint paint;
    TabRect r = item;
    // An item from top 0 to bottom 20 is filled down to 19 when selected and to 22 otherwise.
    if (selected) r.bottom -= 1;
    else r.bottom += 2;
    paint.fill = r;
    r.left += 3;
    r.top += selected ? 4 : 3;
    r.right -= 3;
    r.bottom -= 3;
    if (selected) {
        paint.text = r;
        // Only the top moves, so the text box grows by the edge height.
        paint.text.top -= edgeHeight;
    } else {
        paint.shadow = r;
        paint.light = {r.left - 1, r.top - 1, r.right - 1, r.bottom - 1};
    }
    return paint;
}

std::vector<TabRect> FlatTabBackground(const std::vector<TabRect>& tabs, TabRect client) {
    TabRect all{};
    bool any = false;
    for (const TabRect& t : tabs) {
        // The first tab seeds the box; starting from zeros would pull positive left and top edges
        // to 0.
        if (!any) all = t;
        all = {std::min(all.left, t.left), std::min(all.top, t.top), std::max(all.right, t.right),
               std::max(all.bottom, t.bottom)};
        any = true;
    }
    all = {all.left - 2, all.top - 3, all.right + 2, all.bottom + 3};
    const int rowHeight = all.Height() + 2;
    return {
        {client.left, client.top, client.right, all.top},
        {client.left, client.top, client.left + 2, client.top + rowHeight},
        {all.Width() + 2, client.top, client.right, client.top + rowHeight},
    };
}

} // namespace Tellurix
