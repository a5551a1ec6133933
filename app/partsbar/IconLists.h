#pragma once
// The parts bar's image lists as plain pixel buffers: square icons of 4-byte pixels (blue,
// green, red and a fourth byte that is kept), magenta marking the transparent pixels. Each
// icon added to a triple also gets its disabled and hot copies.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tellurix {

constexpr int kPartIconSize = 32;
constexpr int kTabIconSize = 16;

// Magenta: blue 255, green 0, red 255.
inline bool IsTransparentPixel(const uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 255; }

// Every pixel but the transparent ones: blue, green and red become their mean (rounded down).
void MakeDisabledPixels(uint8_t* bgra, size_t pixels);
// Every pixel but the transparent ones: blue + 33, green + 64, red + 64, each at most 255.
void MakeHotPixels(uint8_t* bgra, size_t pixels);

// A square icon of another size brought to `size` by taking the nearest pixel. Empty when
// the buffer holds fewer than side x side pixels.
std::vector<uint8_t> ScaleIcon(const std::vector<uint8_t>& bgra, int side, int size);

class IconImageList {
public:
    IconImageList(int size, int growth) : size(size), growth(growth) {}

    // Appends a copy of size x size pixels; -1 (nothing added) for a buffer of another length.
    int Add(const std::vector<uint8_t>& bgra);
    // Removes every icon from `first` on.
    void RemoveFrom(size_t first);
    void Clear() { RemoveFrom(0); }

    int Size() const { return size; }
    int Growth() const { return growth; }
    size_t Count() const { return icons.size(); }
    // Null past the end.
    const std::vector<uint8_t>* Icon(int index) const;
    // Changes with every edit, so that a window's cache of the icons knows when to refresh.
    uint64_t Revision() const { return revision; }

private:
    int size;
    int growth;
    std::vector<std::vector<uint8_t>> icons;
    uint64_t revision = 0;
};

struct IconListTriple {
    IconListTriple(int size, int growth) : normal(size, growth), disabled(size, growth), hot(size, growth) {}
    // The icon to the normal list, its disabled and hot copies to the others; the index in the
    // normal list, or -1 for a buffer of the wrong length.
    int Add(const std::vector<uint8_t>& bgra);
    void RemoveFrom(size_t first);

    IconImageList normal;
    IconImageList disabled;
    IconImageList hot;
};

} // namespace Tellurix
