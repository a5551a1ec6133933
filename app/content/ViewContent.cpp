// The fonts are rasterised with FreeType into one coverage atlas each: every character code
// 32..126 and 160..255 (read as Latin-1) gets a cell one line high and as wide as its
// advance, so glyphs draw one texel per pixel at scale 1. The detail texture is tileable
// value noise in grey.
#include "app/content/ViewContent.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/platform/Paths.h"

namespace Tellurix {

namespace {

constexpr int kFontPixelSize = 9;     // gives a line of about 10 pixels
// Cells wrap at this width, and it is also the row stride when glyph pixels are copied into the
// atlas.
constexpr uint32_t kAtlasWidth = 256;
constexpr int kDetailSize = 256;

// Appends the low byte first whatever the host's byte order: 6666 is 0x1A0A and goes out as 0A 1A
// 00 00. A `bytes` of 2 writes only the low 16 bits, as two of the bitmap header's fields need.
void PutLE(std::vector<uint8_t>& b, uint32_t v, int bytes = 4) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The chain stops at the first step that fails, so Commit is reached only after the whole content
// was written.
bool WriteContentFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    Paths::FileReplacer file;
    if (file.Open(path) && file.Write(bytes.data(), bytes.size()) && file.Commit()) return true;
    std::fprintf(stderr, "%s: %s\n", path.c_str(), file.Error().c_str());
    return false;
}

// A code without a glyph keeps these defaults, which later become an all-zero record in the file.
struct FontCell {
    bool present = false;
    int width = 0;             // the advance in pixels
    uint32_t left = 0, top = 0;
};

// Works in two passes over the codes: the first only measures advances and places cells, since the
// atlas height is unknown until all are placed; the second renders into them.
bool WriteFontFile(FT_Library library, const std::string& ttf, const std::string& path) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, ttf.c_str(), 0, &face) != 0) {
        std::fprintf(stderr, "%s: cannot read the font %s\n", path.c_str(), ttf.c_str());
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, kFontPixelSize);
    // A line holds the tallest ascender and the deepest descender, whole pixels each.
    const int ascender = int((face->size->metrics.ascender + 63) >> 6);
    // FreeType's metrics are in 64ths of a pixel and the descender is negative below the baseline,
    // so it is negated before rounding up: -115 gives (115 + 63) >> 6 = 2 pixels.
    const int lineHeight = ascender + int((-face->size->metrics.descender + 63) >> 6);

    // Cells left to right in rows of the atlas, one texel apart so that filtering keeps
    // neighbours out.
    FontCell cells[256];
    uint32_t x = 1, y = 1;
    for (int c = 0; c < 256; ++c) {
        if (c < 32 || (c > 126 && c < 160)) continue;
        // Index 0 means the font has no glyph for the code. The space is let through regardless,
        // because text needs its advance.
        if (FT_Get_Char_Index(face, FT_ULong(c)) == 0 && c != ' ') continue;
        if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_DEFAULT) != 0) continue;
        FontCell& cell = cells[c];
        cell.present = true;
        cell.width = std::max(1, int((face->glyph->advance.x + 63) >> 6));
        // The extra 1 keeps a free texel at the right edge: with a width of 6, x = 249 still fits
        // exactly (256), while x = 250 starts a new row.
        if (x + uint32_t(cell.width) + 1 > kAtlasWidth) {
            x = 1;
            y += uint32_t(lineHeight) + 1;
        }
        cell.left = x;
        cell.top = y;
        x += uint32_t(cell.width) + 1;
    }
    // Doubles up to the first power of two that holds the last row and its gap: y = 49 with a line
    // of 11 needs 61 and gives 64.
    uint32_t height = 1;
    while (height < y + uint32_t(lineHeight) + 1) height *= 2;
    std::vector<uint8_t> atlas(size_t(kAtlasWidth) * height, 0);
    for (int c = 0; c < 256; ++c) {
        const FontCell& cell = cells[c];
        // Each load overwrites the face's single glyph slot, so the bitmap must be copied out
        // before the next turn.
        if (!cell.present || FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER) != 0) continue;
        const FT_Bitmap& bm = face->glyph->bitmap;
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned col = 0; col < bm.width; ++col) {
                const int ax = int(cell.left) + face->glyph->bitmap_left + int(col);
                // The baseline lies `ascender` rows below the cell's top and bitmap_top counts
                // upwards from it: with an ascender of 9 and a bitmap_top of 7, the glyph's first
                // row lands 2 rows down.
                const int ay = int(cell.top) + ascender - face->glyph->bitmap_top + int(r);
                // Glyphs may reach past their advance; the overhang is cut here so that it cannot
                // spill into a neighbouring cell.
                if (ax < int(cell.left) || ax >= int(cell.left) + cell.width || ay < int(cell.top) ||
                    ay >= int(cell.top) + lineHeight)
                    continue;
                uint8_t& texel = atlas[size_t(ay) * kAtlasWidth + size_t(ax)];
                texel = std::max(texel, bm.buffer[int(r) * bm.pitch + int(col)]);
            }
    }
    FT_Done_Face(face);

    std::vector<uint8_t> out;
    // The layout is four 4-byte header words, then 256 records of 24 bytes, then the atlas at one
    // byte per texel, which therefore starts at byte 6160.
    PutLE(out, 6666);
    PutLE(out, kAtlasWidth);
    PutLE(out, height);
    PutLE(out, uint32_t(lineHeight));
    // Absent codes get a record too, so a record's position is its character code.
    for (const FontCell& cell : cells) {
        PutLE(out, cell.top);
        PutLE(out, cell.left);
        PutLE(out, cell.present ? cell.top + uint32_t(lineHeight) : 0);
        PutLE(out, cell.present ? cell.left + uint32_t(cell.width) : 0);
        PutLE(out, cell.present ? 1 : 0);
        // Stored relative to the line height, so it scales with the text: 5 pixels on a line of 10
        // gives 0.5.
        const float advance = cell.present ? float(cell.width) / float(lineHeight) : 0.0f;
        uint32_t bits;
        std::memcpy(&bits, &advance, 4);
        PutLE(out, bits);
    }
    out.insert(out.end(), atlas.begin(), atlas.end());
    return WriteContentFile(path, out);
}

// Value noise on a lattice that wraps at the texture's edge, four octaves.
uint8_t DetailValue(const std::vector<float>& lattice, int period, int size, int px, int py) {
    // Converts pixels to lattice units: with period 8 and size 256, px = 40 gives 1.25, that is
    // cell 1 and a fraction of 0.25.
    const float fx = float(px) * float(period) / float(size), fy = float(py) * float(period) / float(size);
    const int x0 = int(fx), y0 = int(fy);
    const float tx = fx - float(x0), ty = fy - float(y0);
    // The modulo makes the texture tile: in the last cell of period 8, x0 + 1 is 8 and reads
    // column 0 again.
    auto at = [&](int x, int y) { return lattice[size_t((y % period) * period + (x % period))]; };
    // Smoothstep flattens the blend at lattice points, which hides creases between cells; 0.25
    // becomes 0.15625.
    const float sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return uint8_t(std::lround(std::clamp(top + (bottom - top) * sy, 0.0f, 1.0f) * 255.0f));
}

bool WriteDetailTexture(const std::string& path) {
    // The fixed seed makes every run produce the same texture.
    uint32_t state = 0x5eed;
    auto next = [&state] {
        state = state * 214013u + 2531011u;
        return float((state >> 16) & 0x7FFF) / 32767.0f;
    };
    std::vector<float> grey(size_t(kDetailSize) * kDetailSize, 0.0f);
    float weight = 0.5f, total = 0.0f;
    // Periods 8, 16, 32 and 64 get weights 0.5, 0.25, 0.125 and 0.0625. They add up to 0.9375, so
    // the sum is divided by `total` later.
    for (int period = 8; period <= 64; period *= 2) {
        std::vector<float> lattice(size_t(period) * period);
        for (float& v : lattice) v = next();
        for (int y = 0; y < kDetailSize; ++y)
            for (int x = 0; x < kDetailSize; ++x)
                grey[size_t(y) * kDetailSize + size_t(x)] +=
                    weight * float(DetailValue(lattice, period, kDetailSize, x, y)) / 255.0f;
        total += weight;
        weight *= 0.5f;
    }
    // 24-bit BMP, rows bottom-up (256 × 3 bytes need no padding).
    const uint32_t pixelBytes = uint32_t(kDetailSize) * kDetailSize * 3;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    // The pixels start after 54 bytes of headers, 14 for the file and 40 for the picture.
    PutLE(out, 54 + pixelBytes);
    PutLE(out, 0);
    PutLE(out, 54);
    PutLE(out, 40);
    PutLE(out, uint32_t(kDetailSize));
    PutLE(out, uint32_t(kDetailSize));
    PutLE(out, 1, 2);
    PutLE(out, 24, 2);
    PutLE(out, 0);
    PutLE(out, pixelBytes);
    PutLE(out, 2835);
    PutLE(out, 2835);
    PutLE(out, 0);
    PutLE(out, 0);
    for (int y = kDetailSize - 1; y >= 0; --y)
        for (int x = 0; x < kDetailSize; ++x) {
            // Around mid grey, so that modulating by it keeps the colours' brightness.
            const float v = 0.25f + 0.75f * grey[size_t(y) * kDetailSize + size_t(x)] / total;
            const uint8_t g = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
            out.insert(out.end(), {g, g, g});
        }
    return WriteContentFile(path, out);
}

} // namespace

bool WriteViewResources(const std::string& resources, const std::string& regularFont, const std::string& boldFont) {
    FT_Library library = nullptr;
    bool ok = FT_Init_FreeType(&library) == 0;
    if (!ok) std::fprintf(stderr, "fonts: FreeType did not start\n");
    // After a failure `ok` skips the remaining font steps. The names are simply appended, so
    // `resources` must end with a separator.
    ok = ok && WriteFontFile(library, regularFont, resources + "tahoma10.fnt");
    ok = ok && WriteFontFile(library, boldFont, resources + "arial10b.fnt");
    if (library) FT_Done_FreeType(library);
    // The texture does not depend on FreeType; calling it before testing `ok` writes it even when
    // a font failed.
    return WriteDetailTexture(resources + "detail.bmp") && ok;
}

} // namespace Tellurix
