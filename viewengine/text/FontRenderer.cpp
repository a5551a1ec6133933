/*
 * Turns font files into glyph records and text into textured quads. LoadFont reads and checks a
 * file, uploads its atlas and appends the font to a list; measuring, layout and drawing then use
 * the font at the active index. The atlas is not kept after loading, so SetGraphics has to come
 * before LoadFont for a font to get a texture. Loading, selecting and measuring report failure by
 * throwing, while layout without a font gives no quads and drawing without a font or graphics does
 * nothing.
 */
#include "viewengine/text/FontRenderer.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <new>

#include "core/platform/Paths.h"

namespace Tellurix {

namespace {

// Putting the value together byte by byte makes the result independent of the host's byte order:
// 0A 1A 00 00 gives 0x1A0A, which is 6666. On a short read `v` keeps its old value.
bool ReadFontU32(std::istream& in, uint32_t& v) {
    uint8_t b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// The bytes from the read position to the end; -1 when the stream cannot tell.
std::streamoff FontBytesLeft(std::istream& in) {
    const std::streampos at = in.tellg();
    if (at < 0) return -1;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    // Back to where it was, because the caller reads the atlas from this position next.
    in.seekg(at);
    if (end < 0 || !in) return -1;
    return end - at;
}

// A missing glyph is replaced by the space's record, which is used even if it is marked missing
// itself. The index must come from an unsigned char, or Latin-1 letters could turn negative.
const FontGlyph& GlyphOf(const LFontRenderer::Font& f, unsigned char c) {
    const FontGlyph& g = f.glyphs[c];
    return g.present ? g : f.glyphs[' '];
}

} // namespace

// A file too short for the magic counts as a wrong format; one that ends later counts as a read
// failure. Field errors are gathered in `ok` and thrown after the glyph loop.
FontFileData ReadFontFile(std::istream& in) {
    FontFileData data;
    uint32_t magic = 0;
    if (!ReadFontU32(in, magic) || int32_t(magic) != FontFileData::kMagic) throw FontRendererError(LFontRenderer::kWrongFormat);
    uint32_t lineHeight = 0;
    bool ok = ReadFontU32(in, data.width) && ReadFontU32(in, data.height) && ReadFontU32(in, lineHeight);
    // A stored value above the int32 range turns negative here and is refused below with the other
    // bad heights.
    data.lineHeight = int32_t(lineHeight);
    for (int c = 0; ok && c < 256; ++c) {
        uint32_t top = 0, left = 0, bottom = 0, right = 0, present = 0, advance = 0;
        ok = ReadFontU32(in, top) && ReadFontU32(in, left) && ReadFontU32(in, bottom) && ReadFontU32(in, right) &&
             ReadFontU32(in, present) && ReadFontU32(in, advance);
        FontGlyph& g = data.glyphs[size_t(c)];
        // The four bytes are the bits of a float, so they are copied and not converted as a
        // number.
        std::memcpy(&g.advance, &advance, 4);
        g.present = present != 0;
        // Zero sides are refused only after the loop, so the divisions need this guard. A left
        // edge of 64 in an atlas 256 wide becomes 0.25.
        if (ok && data.width && data.height) {
            g.top = float(top) / float(data.height);
            g.left = float(left) / float(data.width);
            g.bottom = float(bottom) / float(data.height);
            g.right = float(right) / float(data.width);
        }
        if (!std::isfinite(g.advance)) ok = false;
    }
    // A line height of 0 or less would stack every line of a wrapped text on the first.
    if (!ok || data.width == 0 || data.height == 0 || data.width > FontFileData::kMaxAtlasSide ||
        data.height > FontFileData::kMaxAtlasSide || data.lineHeight <= 0)
        throw FontRendererError(LFontRenderer::kReadFailed);
    // Widened before multiplying; with both sides at their limit of 8192 this is 67108864 bytes.
    const uint64_t atlasBytes = uint64_t(data.width) * data.height;
    const std::streamoff left = FontBytesLeft(in);
    // Checked before the resize, so a short file with large sides in its header cannot cause a
    // large allocation.
    if (left < 0 || uint64_t(left) < atlasBytes) throw FontRendererError(LFontRenderer::kReadFailed);
    try {
        data.atlas.resize(size_t(atlasBytes));
    } catch (const std::bad_alloc&) {
        throw FontRendererError(LFontRenderer::kNoMemory);
    }
    if (!in.read(reinterpret_cast<char*>(data.atlas.data()), std::streamsize(atlasBytes)))
        throw FontRendererError(LFontRenderer::kReadFailed);
    return data;
}

// At the end of the process no context is left to delete textures in: only the list goes.
LFontRenderer::~LFontRenderer() { fonts.clear(); }

LFontRenderer& LFontRenderer::Global() {
    static LFontRenderer renderer;
    return renderer;
}

int LFontRenderer::LoadFont(const std::string& fontName, const std::string& path) {
    if (fontName.empty() || path.empty()) throw FontRendererError(kInvalidName);
    std::ifstream in;
    std::string why;
    if (!Tellurix::Paths::OpenForReading(in, path, why)) throw FontRendererError(kOpenFailed);
    FontFileData data = ReadFontFile(in);
    in.close();

    Font f;
    f.name = fontName;
    f.fileLineHeight = data.lineHeight;
    f.lineHeight = data.lineHeight;
    f.glyphs = data.glyphs;
    if (graphics) {
        std::vector<uint8_t> pairs;
        try {
            pairs.resize(data.atlas.size() * 2);
        } catch (const std::bad_alloc&) {
            throw FontRendererError(kNoMemory);
        }
        // Each coverage byte serves as both luminance and alpha: 128 becomes the pair 128, 128.
        for (size_t i = 0; i < data.atlas.size(); ++i) pairs[2 * i] = pairs[2 * i + 1] = data.atlas[i];
        f.texture = graphics->UploadAtlas(data.width, data.height, pairs.data());
    }
    fonts.push_back(std::move(f));
    return int(fonts.size()) - 1;
}

void LFontRenderer::SetActiveFont(unsigned index) {
    if (index >= fonts.size()) throw FontRendererError(kIndexOutOfRange);
    active = index;
}

int LFontRenderer::GetHeight() const {
    const Font* f = ActiveFont();
    if (!f) throw FontRendererError(kHeightNoFont);
    return f->lineHeight;
}

// Adds up the advances as floats and cuts off once at the end: three glyphs of advance 0.25 at
// line height 10 give 7.5, so 7.
int LFontRenderer::GetStringWidth(const std::string& text) const {
    const Font* f = ActiveFont();
    if (!f) throw FontRendererError(kWidthNoFont);
    float width = 0.0f;
    for (char c : text) width += float(f->lineHeight) * GlyphOf(*f, static_cast<unsigned char>(c)).advance * f->widthScale;
    // Truncated; a width past the int range (absurd advances) stays at its end.
    if (!(width < float(INT_MAX))) return width > 0.0f ? INT_MAX : 0;
    // The comparisons are negated to catch NaN too: it fails both tests in the line above and
    // gives 0, so the final cast sees only values that fit.
    if (!(width > float(INT_MIN))) return INT_MIN;
    return int(width);
}

// The list holds the texture names, so the textures are deleted before it is emptied. The
// destructor does not delete them, so this has to run while the graphics object can still do so.
void LFontRenderer::Clear() {
    if (graphics)
        for (const Font& f : fonts)
            if (f.texture) graphics->DeleteTexture(f.texture);
    fonts.clear();
    active = 0;
}

void LFontRenderer::AppendString(const Font& f, float x, float y, const std::string& text, float scale, bool flip,
                                 std::vector<FontQuad>& quads) const {
    const float size = float(f.lineHeight) * scale;
    float pen = 0.0f;
    for (char c : text) {
        const FontGlyph& g = GlyphOf(f, static_cast<unsigned char>(c));
        const float w = f.widthScale * size * g.advance;
        // With y = 100 and a size of 10, the glyph's top edge is at 110 when flipped and at 100
        // otherwise.
        const float top = flip ? y + size : y;
        const float bottom = flip ? y : y + size;
        quads.push_back({x + pen, top, x + pen + w, bottom, g.left, g.top, g.right, g.bottom});
        pen += w;
    }
}

std::vector<FontQuad> LFontRenderer::LayoutString(float x, float y, const std::string& text, float scale,
                                                  bool flip) const {
    std::vector<FontQuad> quads;
    if (const Font* f = ActiveFont()) AppendString(*f, x, y, text, scale, flip, quads);
    return quads;
}

std::vector<FontQuad> LFontRenderer::LayoutInRect(float left, float top, float right, float bottom,
                                                  const std::string& text, float scale) const {
    std::vector<FontQuad> quads;
    const Font* f = ActiveFont();
    if (!f) return quads;
    const float step = float(f->lineHeight) * scale;
    float penX = left, penY = top;
    size_t at = 0;
    while (at < text.size()) {
        // The next word: up to and including a space; a newline ends it and breaks the line.
        std::string word;
        bool lineBreak = false;
        while (at < text.size()) {
            const char c = text[at++];
            // Skipped so that "\r\n" breaks the line once.
            if (c == '\r') continue;
            if (c == '\n') {
                lineBreak = true;
                break;
            }
            word += c;
            if (c == ' ') break;
        }
        if (float(GetStringWidth(word)) + penX >= right) {
            penX = left;
            penY += step;
        }
        // With top 0, bottom 30 and a step of 10, lines at 0 and 10 are filled; the one at 20
        // would end on the bottom edge, so the dots take its place and the rest of the text is
        // dropped.
        if (penY + step >= bottom) {
            const float dot = GlyphOf(*f, '.').advance;
            AppendString(*f, (left + right) / 2.0f - 1.5f * step * f->widthScale * dot, bottom - step, "...", scale,
                         false, quads);
            return quads;
        }
        const size_t first = quads.size();
        AppendString(*f, penX, penY, word, scale, false, quads);
        // A lone newline gives an empty word and no quads, so there may be no last quad to take
        // the pen position from.
        if (quads.size() > first) penX = quads.back().x1;
        // The break comes after the word is placed and its room is checked only when another word
        // follows, so a newline at the end of the text brings no dots.
        if (lineBreak) {
            penX = left;
            penY += step;
        }
    }
    return quads;
}

void LFontRenderer::DrawString(float x, float y, const std::string& text, float scale, bool flip) {
    const Font* f = ActiveFont();
    if (!f || !graphics) return;
    // Empty text still reaches DrawQuads, with an empty list.
    graphics->DrawQuads(f->texture, LayoutString(x, y, text, scale, flip));
}

void LFontRenderer::DrawInRect(float left, float top, float right, float bottom, const std::string& text,
                               float scale) {
    const Font* f = ActiveFont();
    if (!f || !graphics) return;
    graphics->DrawQuads(f->texture, LayoutInRect(left, top, right, bottom, text, scale));
}

} // namespace Tellurix
