/*
 * Computes the colours, key positions and change checks used while a Colorizer is edited. Hue,
 * saturation and brightness travel in the r, g and b members of a colour, and BuildChannelBars
 * turns such a triple or a plain RGB colour into three preview gradients. The key functions
 * rewrite the gradient they are given, and the two row readers fill their list only after the
 * checks pass. Snapshots from ColorizerEdits::Of, one before and one after editing, are compared
 * with Same.
 */
#include "plugins/standard/filters/ColorizerDialogModel.h"

#include <cstring>
#include <mutex>

#include "core/image/Bitmap.h"
#include "core/image/ColorConversion.h"
#include "core/packet/BMPacket.h"
#include "plugins/standard/filters/Colorizer.h"

namespace Corvex {

rgb96_data_element RGBToHSV(const rgb96_data_element& rgb) {
    const HsbColor hsb = RgbToHsb(rgb.r, rgb.g, rgb.b);
    return {hsb.h, hsb.s, hsb.b};
}

rgb96_data_element HSVToRGB(const rgb96_data_element& hsv) { return HsbToRgb(hsv.r, hsv.g, hsv.b); }

void BuildChannelBars(int mode, const rgb96_data_element& c, ColorGradient bars[3]) {
    for (int i = 0; i < 3; ++i) bars[i].clear();
    if (mode == RgbChannels) {
        bars[0].add(0.0f, {0.0f, c.g, c.b});
        bars[0].add(1.0f, {1.0f, c.g, c.b});
        bars[1].add(0.0f, {c.r, 0.0f, c.b});
        bars[1].add(1.0f, {c.r, 1.0f, c.b});
        bars[2].add(0.0f, {c.r, c.g, 0.0f});
        bars[2].add(1.0f, {c.r, c.g, 1.0f});
        return;
    }
    const float h = c.r, s = c.g, v = c.b;
    // Hue needs a key at each sixth of the circle: the two ends are nearly the same colour, so end
    // keys alone would lose the hues between them.
    for (int k = 0; k <= 6; ++k) {
        const float location = k == 6 ? 1.0f : static_cast<float>(k) / 6.0f;
        bars[0].add(location, HSVToRGB({location, s, v}));
    }
    bars[1].add(0.0f, HSVToRGB({h, 0.0f, v}));
    bars[1].add(1.0f, HSVToRGB({h, 1.0f, v}));
    bars[2].add(0.0f, HSVToRGB({h, s, 0.0f}));
    bars[2].add(1.0f, HSVToRGB({h, s, 1.0f}));
}

void SpaceKeysEvenly(ColorGradient& g) {
    const size_t n = g.keys.size();
    if (n == 0) return;
    // Five keys give a step of 0.25; a single key avoids a division by zero and gets 0. As the
    // step is summed, the last location can miss 1 by rounding.
    const float step = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    float location = 0.0f;
    for (auto& k : g.keys) {
        k.location = location;
        location += step;
    }
}

void ReverseKeys(ColorGradient& g) {
    // Keys at 0, 0.25 and 1 become 1, 0.75 and 0, so the sort is needed to restore location order.
    for (auto& k : g.keys) k.location = 1.0f - k.location;
    g.sort();
}

bool ColorTableRow(const Bitmap& table, int row, std::vector<rgb96_data_element>& colors) {
    if (table.format != Bitmap::Format32 || !table.data || row < 0 || row >= table.height || table.width <= 0)
        return false;
    // Rows are taken as packed, width x 4 bytes without padding: at width 256, row 2 starts at
    // byte 2048.
    const uint8_t* p = table.data + static_cast<size_t>(row) * static_cast<size_t>(table.width) * 4;
    colors.resize(static_cast<size_t>(table.width));
    // Pixels 0x00RRGGBB, stored blue, green, red, alpha.
    for (auto& c : colors) {
        c = {static_cast<float>(p[2]) / 255.0f, static_cast<float>(p[1]) / 255.0f, static_cast<float>(p[0]) / 255.0f};
        p += 4;
    }
    return true;
}

bool ImageRow(const BMPacket& image, int row, std::vector<rgb96_data_element>& colors) {
    const int h = image.Height();
    if (row < 0 || row >= h || !image.HasCells()) return false;
    const int w = image.Width();
    // At height 256, row 0 reads packet row 255 and row 255 reads packet row 0.
    const rgb96_data_element* from = &image.At(0, h - 1 - row);
    colors.assign(from, from + w);
    return true;
}

ColorizerEdits ColorizerEdits::Of(Colorizer& device) {
    ColorizerEdits e;
    e.method = device.GetIntParameter("Method");
    std::lock_guard<std::recursive_mutex> g(device.Lock());
    e.keys = device.gradient.keys;
    e.nextId = device.gradient.nextId;
    e.importedColors = device.importedColors;
    e.importFile = device.importFile;
    e.importRow = device.importRow;
    e.colorTableIndex = device.colorTableIndex;
    return e;
}

namespace {

bool SameColor(const rgb96_data_element& a, const rgb96_data_element& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

bool ColorizerEdits::Same(const ColorizerEdits& o) const {
    if (method != o.method || nextId != o.nextId || importFile != o.importFile || importRow != o.importRow ||
        colorTableIndex != o.colorTableIndex || keys.size() != o.keys.size() ||
        importedColors.size() != o.importedColors.size())
        return false;
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto &a = keys[i], &b = o.keys[i];
        // By bits, a NaN location equals an identical NaN, while a change from 0 to -0 counts as
        // an edit.
        if (a.id != b.id || a.active != b.active || std::memcmp(&a.location, &b.location, sizeof a.location) != 0 ||
            !SameColor(a.value, b.value))
            return false;
    }
    for (size_t i = 0; i < importedColors.size(); ++i)
        if (!SameColor(importedColors[i], o.importedColors[i])) return false;
    return true;
}

} // namespace Corvex
