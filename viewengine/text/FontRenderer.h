#pragma once
// The bitmap font renderer of the OpenGL views: ".fnt" fonts (a coverage atlas and 256 glyph
// records) and text laid out into textured quads. The reading and the layout are plain code;
// textures and drawing go through a FontGraphics that the GL layer supplies (without one,
// fonts get texture 0 and nothing is drawn).
//
// File (little-endian, no padding): int32 magic 6666, uint32 atlas width W, uint32 height H,
// int32 line height, 256 glyph entries of 24 bytes (uint32 top, left, bottom, right in
// texels, uint32 present, float32 advance in line heights), then W × H coverage bytes, row 0
// first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tellurix {

// What every renderer failure throws: what() is the renderer's text.
class FontRendererError : public std::runtime_error {
public:
    explicit FontRendererError(const char* text) : std::runtime_error(text) {}
};

struct FontGlyph {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;   // texture coordinates, 0..1
    bool present = false;
    float advance = 0.0f;   // in line heights
};

// A font file as read, before its atlas becomes a texture.
struct FontFileData {
    static constexpr int32_t kMagic = 6666;
    static constexpr size_t kHeaderBytes = 16 + 256 * 24;   // 6160
    static constexpr uint32_t kMaxAtlasSide = 8192;

    uint32_t width = 0;
    uint32_t height = 0;
    int32_t lineHeight = 0;
    std::array<FontGlyph, 256> glyphs{};
    std::vector<uint8_t> atlas;   // width × height coverage bytes
};

// Reads a font file whole; throws FontRendererError with the renderer's texts. Sides of 0 or
// above kMaxAtlasSide, a line height that is not positive, an advance that is not finite,
// and an atlas longer than the bytes left are refused before anything is allocated.
FontFileData ReadFontFile(std::istream& in);

// One glyph's quad: the texture's top row (t0) is drawn at y0 and its bottom row at y1.
struct FontQuad {
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
};

class FontGraphics {
public:
    virtual ~FontGraphics() = default;
    // A W × H luminance-alpha texture from 2 × W × H bytes; 0 when none could be made.
    virtual unsigned UploadAtlas(uint32_t width, uint32_t height, const uint8_t* luminanceAlpha) = 0;
    virtual void DeleteTexture(unsigned texture) = 0;
    // The quads of one call as one batch, with the font's texture.
    virtual void DrawQuads(unsigned texture, const std::vector<FontQuad>& quads) = 0;
};

class LFontRenderer {
public:
    static constexpr const char* kInvalidName = "LFontRenderer::LoadFont - invalid filename or font name";
    static constexpr const char* kOpenFailed = "LFontRenderer::LoadFont - error opening file";
    static constexpr const char* kWrongFormat = "LFontRenderer::LoadFont - wrong file format";
    static constexpr const char* kReadFailed = "LFontRenderer::LoadFont - error reading from file";
    static constexpr const char* kNoMemory = "LFontRenderer::LoadFont - could not allocate memory";
    static constexpr const char* kIndexOutOfRange = "LFontRenderer::SetActiveFont - index out of range";
    static constexpr const char* kHeightNoFont = "LFontRenderer::GetHeight - no valid active font selected";
    static constexpr const char* kWidthNoFont = "LFontRenderer::GetStringWidth - no valid active font selected";

    struct Font {
        std::string name;
        unsigned texture = 0;
        int32_t fileLineHeight = 0;
        int32_t lineHeight = 0;   // the drawing height
        float widthScale = 1.0f;
        float colour[3] = {1.0f, 1.0f, 1.0f};
        std::array<FontGlyph, 256> glyphs{};
    };

    LFontRenderer() = default;
    virtual ~LFontRenderer();
    LFontRenderer(const LFontRenderer&) = delete;
    LFontRenderer& operator=(const LFontRenderer&) = delete;

    // The process-wide renderer of the views.
    static LFontRenderer& Global();

    void SetGraphics(FontGraphics* g) { graphics = g; }
    FontGraphics* Graphics() const { return graphics; }

    // Appends the font of the file; answers its index. A failed load appends nothing.
    int LoadFont(const std::string& fontName, const std::string& path);
    void SetActiveFont(unsigned index);
    unsigned GetActiveFont() const { return active; }
    size_t FontCount() const { return fonts.size(); }
    const Font* ActiveFont() const { return active < fonts.size() ? &fonts[active] : nullptr; }
    int GetHeight() const;
    // Pixels at scale 1, truncated.
    int GetStringWidth(const std::string& text) const;
    // Deletes the fonts' textures, empties the list, active index 0.
    void Clear();
    // The end-of-frame text pass: nothing is deferred to it.
    void Draw() {}
    // One line; `flip` for projections whose y axis points up. Nothing without a valid font.
    void DrawString(float x, float y, const std::string& text, float scale, bool flip);
    // Words wrapped into the rectangle, "..." centred on the last line that fits.
    void DrawInRect(float left, float top, float right, float bottom, const std::string& text, float scale);

    // The quads those two draw (empty without a valid font).
    std::vector<FontQuad> LayoutString(float x, float y, const std::string& text, float scale, bool flip) const;
    std::vector<FontQuad> LayoutInRect(float left, float top, float right, float bottom, const std::string& text,
                                       float scale) const;

private:
    void AppendString(const Font& f, float x, float y, const std::string& text, float scale, bool flip,
                      std::vector<FontQuad>& quads) const;

    std::vector<Font> fonts;
    unsigned active = 0;
    FontGraphics* graphics = nullptr;
};

} // namespace Tellurix
