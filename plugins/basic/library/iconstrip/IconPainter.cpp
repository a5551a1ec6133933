/*
 * Turns device records into a strip of 32 x 32 icons and then into the bytes of a BMP file.
 * PaintStrip sizes the whole strip, PaintIcon fills one tile from a record's category and tag, and
 * EncodeBmp24 flips and reorders the finished pixels. Colours travel through the helpers as
 * 0x00BBGGRR words and become red, green, blue bytes in RgbImage::Set, which also does the
 * clipping for the drawing code. An image must be resized before it is drawn on, because Set drops
 * pixels outside its current size.
 */
#include "plugins/basic/library/iconstrip/IconPainter.h"

#include <algorithm>
#include <cstring>

#include "core/DevPluginRecord.h"

namespace Tellurix::IconStrip {

namespace {

constexpr uint32_t kMagenta = 0xFF00FF;

// 5 x 7 glyphs, one byte per row, bit 4 the leftmost column.
struct Glyph {
    char c;
    uint8_t rows[7];
};

// Upper-case letters, digits and the underscore only; GlyphRows folds lower case before it
// searches here.
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
};
// Drawn for a character without an entry in kGlyphs, so that it still fills its place in the tag.
constexpr uint8_t kUnknownGlyph[7] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

const uint8_t* GlyphRows(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return g.rows;
    return kUnknownGlyph;
}

// Multiplies each channel by f and cuts off the fraction: 0x68B12C at 0.55 gives 0x396118. The
// clamp keeps a factor above 1 from carrying into the next channel.
uint32_t Scale(uint32_t colorref, float f) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        float v = static_cast<float>((colorref >> shift) & 0xFF) * f;
        out |= static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f)) << shift;
    }
    return out;
}

// Goes from a (t = 0) to b (t = 1), rounding each channel to nearest. Nothing is clamped, so t
// must stay within 0 to 1 or a channel would spill into its neighbours.
uint32_t Mix(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        float va = static_cast<float>((a >> shift) & 0xFF), vb = static_cast<float>((b >> shift) & 0xFF);
        out |= static_cast<uint32_t>(va + (vb - va) * t + 0.5f) << shift;
    }
    return out;
}

float Luma(uint32_t c) {
    return 0.299f * static_cast<float>(c & 0xFF) + 0.587f * static_cast<float>((c >> 8) & 0xFF) +
           0.114f * static_cast<float>((c >> 16) & 0xFF);
}

// Inside a rounded square from (1, 1) to (30, 30) with corner radius 4.
bool InTile(int x, int y, int inset) {
    const int lo = 1 + inset, hi = kIconSize - 2 - inset, r = 4;
    if (x < lo || x > hi || y < lo || y > hi) return false;
    // The nearest point of the inner square that holds the corner centres. Along the straight
    // sides one difference is 0, so only corners are cut: with inset 0, (1, 5) is 4 away and
    // inside, while (1, 1) has 16 + 16 > 16 and is outside.
    int cx = std::clamp(x, lo + r, hi - r), cy = std::clamp(y, lo + r, hi - r);
    int dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r;
}

void DrawText(RgbImage& img, int x0, int y0, const char* text, size_t n, uint32_t ink, uint32_t shadow) {
    // The shadow goes first, one pixel right and down, so that the ink of the second pass covers
    // it where they overlap.
    for (int pass = 0; pass < 2; ++pass) {
        int off = pass == 0 ? 1 : 0;
        uint32_t colour = pass == 0 ? shadow : ink;
        for (size_t k = 0; k < n; ++k) {
            const uint8_t* rows = GlyphRows(text[k]);
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (rows[row] & (0x10 >> col)) {
                        // Rows doubled: 5 x 14 letters fill the tile's height better.
                        int x = x0 + static_cast<int>(k) * 6 + col + off;
                        img.Set(x, y0 + row * 2 + off, colour);
                        img.Set(x, y0 + row * 2 + 1 + off, colour);
                    }
        }
    }
}

} // namespace

void RgbImage::Resize(int w, int h) {
    // Negative sizes become 0, and the old pixels are discarded: the image is all black
    // afterwards.
    width = std::max(0, w);
    height = std::max(0, h);
    rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
}

void RgbImage::Set(int x, int y, uint32_t c) {
    // The signs must be tested before the casts below, which would turn a negative coordinate into
    // a huge index.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
    p[0] = static_cast<uint8_t>(c & 0xFF);
    p[1] = static_cast<uint8_t>((c >> 8) & 0xFF);
    p[2] = static_cast<uint8_t>((c >> 16) & 0xFF);
}

// The literals are blue first: 0x3030CC is red 204, green 48, blue 48.
uint32_t CategoryColor(int category) {
    switch (category) {
    case 1: return 0x68B12C;   // generator
    case 2: return 0x3030CC;   // output
    case 3: return 0xB0723D;   // combiner
    case 4: return 0xD5935E;   // filter
    case 5: return 0x456F9C;   // natural filter
    case 6: return 0x965096;   // selector
    case 7: return 0x6699FF;   // flow control
    case 9: return 0x4F6F4F;   // converter
    case 16:
    case 17: return 0xF4DDDD;  // scalar and parameter devices
    default: return 0x7F7F7F;
    }
}

void PaintIcon(RgbImage& strip, int x0, const DevPluginRecord& record) {
    const uint32_t base = CategoryColor(record.category);
    const uint32_t border = Scale(base, 0.55f);
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            uint32_t c = kMagenta;
            // The smaller shape is tested first. It lies wholly inside the larger one, so the
            // other order would paint the entire tile in the border colour.
            if (InTile(x, y, 1)) {
                // Lighter at the top, darker at the bottom: reads as a raised tile.
                float t = static_cast<float>(y) / static_cast<float>(kIconSize - 1);
                // Both halves meet at the plain base colour, and each rescales its part of t to
                // the 0 to 1 that Mix needs.
                c = t < 0.5f ? Mix(Mix(base, 0xFFFFFF, 0.35f), base, t * 2.0f) : Mix(base, Scale(base, 0.75f), (t - 0.5f) * 2.0f);
            } else if (InTile(x, y, 0)) {
                c = border;
            }
            strip.Set(x0 + x, y, c);
        }
    }
    // The length is capped at 4, so a tag that fills its four characters needs no terminator here.
    size_t n = strnlen(record.tag, 4);
    // True for a bright tile, which gets dark ink and a light shadow. Category 7 has a luma of
    // about 178 and takes dark ink; category 1, at about 129, takes white.
    bool dark = Luma(base) > 150.0f;
    uint32_t ink = dark ? 0x202020 : 0xFFFFFF;
    uint32_t shadow = dark ? Mix(base, 0xFFFFFF, 0.5f) : Scale(base, 0.4f);
    // Letters advance by 6 pixels and the last needs no gap: four letters are 23 wide and start at
    // column 4 of the tile.
    int textWidth = static_cast<int>(n) * 6 - 1;
    DrawText(strip, x0 + (kIconSize - textWidth) / 2, 9, record.tag, n, ink, shadow);
}

RgbImage PaintStrip(const std::vector<DevPluginRecord>& records) {
    RgbImage strip;
    strip.Resize(kIconSize * static_cast<int>(records.size()), kIconSize);
    for (size_t i = 0; i < records.size(); ++i) PaintIcon(strip, kIconSize * static_cast<int>(i), records[i]);
    return strip;
}

std::vector<uint8_t> EncodeBmp24(const RgbImage& image) {
    // Rounds the row up to a multiple of 4 bytes: 33 pixels take 99 bytes and are stored in 100.
    const uint32_t rowBytes = (static_cast<uint32_t>(image.width) * 3 + 3) & ~3u;
    const uint32_t dataSize = rowBytes * static_cast<uint32_t>(image.height);
    // 14 bytes of file header and 40 of info header precede the pixels. Zero filling also supplies
    // the row padding and the header fields not written below, among them compression 0, meaning
    // uncompressed.
    std::vector<uint8_t> out(54 + dataSize, 0);
    auto put16 = [&](size_t at, uint32_t v) { out[at] = v & 0xFF; out[at + 1] = (v >> 8) & 0xFF; };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<uint32_t>(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(image.width));
    // A positive height declares the rows bottom-up, which the copy loop below must match.
    put32(22, static_cast<uint32_t>(image.height));
    put16(26, 1);
    put16(28, 24);
    put32(34, dataSize);
    put32(38, 2835);
    put32(42, 2835);
    for (int y = 0; y < image.height; ++y) {
        // Bottom-up rows, blue green red.
        uint8_t* dst = &out[54 + static_cast<size_t>(image.height - 1 - y) * rowBytes];
        const uint8_t* src = &image.rgb[static_cast<size_t>(y) * static_cast<size_t>(image.width) * 3];
        for (int x = 0; x < image.width; ++x) {
            dst[x * 3 + 0] = src[x * 3 + 2];
            dst[x * 3 + 1] = src[x * 3 + 1];
            dst[x * 3 + 2] = src[x * 3 + 0];
        }
    }
    return out;
}

} // namespace Tellurix::IconStrip
