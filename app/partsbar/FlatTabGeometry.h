#pragma once
// What the flat tab row paints, as numbers: the colour scaling of the embossed text, a tab's
// filled and text rectangles, and the background strips around the tabs.
#include <cstdint>
#include <vector>

namespace Tellurix {

struct TabRect {
    int left = 0, top = 0, right = 0, bottom = 0;   // right and bottom exclusive
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const TabRect&) const = default;
};

// 0x00BBGGRR: each of red, green and blue times the factor (clamped to 0..1), truncated.
uint32_t ScaleColor(uint32_t color, double factor);

struct FlatTabPaint {
    TabRect fill;     // filled with the button face (selected) or the dark shadow
    TabRect text;     // selected: the text centred on one line
    TabRect shadow;   // unselected: the embossed shadow, bottom aligned
    TabRect light;    // unselected: the white text, one pixel left and up of the shadow
};

// `item` is the tab's rectangle; `edgeHeight` the system's edge height.
FlatTabPaint FlatTabItemPaint(TabRect item, bool selected, int edgeHeight);

// The three dark strips behind the tab row: above the tabs, at the left edge, right of the
// last tab. `tabs` are the tab rectangles, `client` the control's client area.
std::vector<TabRect> FlatTabBackground(const std::vector<TabRect>& tabs, TabRect client);

} // namespace Tellurix
