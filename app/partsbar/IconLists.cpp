/*
 * Keeps square icons in lists and derives greyed and brightened copies of them.
 * IconListTriple::Add passes the pixels to the normal list first, then fills the disabled and hot
 * lists from altered copies, so one index finds the same icon in all three. That holds as long as
 * icons are added and removed through the triple.
 */
#include "app/partsbar/IconLists.h"

#include <algorithm>

namespace Tellurix {

void MakeDisabledPixels(uint8_t* bgra, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = bgra + i * 4;
        if (IsTransparentPixel(p)) continue;
        // Blue 10, green 20 and red 40 give 70 / 3 = 23.
        const uint8_t grey = static_cast<uint8_t>((unsigned(p[0]) + p[1] + p[2]) / 3);
        p[0] = p[1] = p[2] = grey;
    }
}

void MakeHotPixels(uint8_t* bgra, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = bgra + i * 4;
        if (IsTransparentPixel(p)) continue;
        p[0] = static_cast<uint8_t>(std::min(255u, p[0] + 33u));
        // Green ends at 64 or more, so no brightened pixel turns into magenta.
        p[1] = static_cast<uint8_t>(std::min(255u, p[1] + 64u));
        p[2] = static_cast<uint8_t>(std::min(255u, p[2] + 64u));
    }
}

std::vector<uint8_t> ScaleIcon(const std::vector<uint8_t>& bgra, int side, int size) {
    if (side <= 0 || size <= 0 || bgra.size() < size_t(side) * size_t(side) * 4) return {};
    std::vector<uint8_t> out(size_t(size) * size_t(size) * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // From side 16 to size 32, column 5 reads column 2; the division rounds down, so the
            // source column stays below side.
            const size_t sx = size_t(x) * size_t(side) / size_t(size);
            const size_t sy = size_t(y) * size_t(side) / size_t(size);
            std::copy_n(&bgra[(sy * size_t(side) + sx) * 4], 4, &out[(size_t(y) * size_t(size) + size_t(x)) * 4]);
        }
    return out;
}

int IconImageList::Add(const std::vector<uint8_t>& bgra) {
    if (bgra.size() != size_t(size) * size_t(size) * 4) return -1;
    icons.push_back(bgra);
    ++revision;
    return static_cast<int>(icons.size()) - 1;
}

void IconImageList::RemoveFrom(size_t first) {
    if (first >= icons.size()) return;
    icons.resize(first);
    ++revision;
}

const std::vector<uint8_t>* IconImageList::Icon(int index) const {
    if (index < 0 || size_t(index) >= icons.size()) return nullptr;
    return &icons[size_t(index)];
}

int IconListTriple::Add(const std::vector<uint8_t>& bgra) {
    const int index = normal.Add(bgra);
    // The other two lists are untouched on failure, which keeps the indices equal.
    if (index < 0) return -1;
    std::vector<uint8_t> copy = bgra;
    MakeDisabledPixels(copy.data(), copy.size() / 4);
    disabled.Add(copy);
    copy = bgra;
    MakeHotPixels(copy.data(), copy.size() / 4);
    hot.Add(copy);
    return index;
}

void IconListTriple::RemoveFrom(size_t first) {
    normal.RemoveFrom(first);
    disabled.RemoveFrom(first);
    hot.RemoveFrom(first);
}

} // namespace Tellurix
