// The font renderer without GL: the ".fnt" reader and its failures, measuring, and the quads
// of one line and of a wrapped text, with a recording stand-in for the textures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "viewengine/text/FontRenderer.h"

using namespace Tellurix;

namespace {

// A font file made field by field: line height 10, a 4 x 2 atlas; glyphs present as the test
// sets them, each with its own texel box.
struct FontTestFile {
    // The header fields are written as they stand and never derived from each other, so a test can
    // spoil one and leave the rest of the file valid.
    uint32_t width = 4, height = 2;
    int32_t lineHeight = 10;
    int32_t magic = 6666;
    struct Glyph {
        uint32_t top = 0, left = 0, bottom = 2, right = 1, present = 0;
        float advance = 0.0f;
    };
    Glyph glyphs[256];
    // The file stores one byte per texel, so 4 x 2 asks for 8. The count is separate from width
    // and height, which lets a test cut the atlas short without changing the header.
    size_t atlasBytes = 8;   // how many atlas bytes follow

    FontTestFile() {
        // The space is present from the start because measuring and layout fall back on it for
        // missing glyphs. Its advance of 0.5 times the line height 10 makes it 5 pixels wide.
        Present(' ', 0.5f);
    }
    // The box is one texel wide, in column c % 4, and keeps the default rows 0 to 2. 'A' is 65 and
    // 65 % 4 = 1, so it spans texels 1 to 2. The returned reference lets calls be chained.
    FontTestFile& Present(unsigned c, float advance) {
        glyphs[c].present = 1;
        glyphs[c].advance = advance;
        glyphs[c].left = c % 4;
        glyphs[c].right = c % 4 + 1;
        return *this;
    }
    // The bytes are 16 of header, then 256 glyph records of 24 each, then the atlas from offset
    // 6160. Integers are split by shifts, lowest byte first, so the result doesn't depend on the
    // host's byte order.
    std::string Bytes() const {
        std::string b;
        auto put = [&b](uint32_t v) {
            for (int i = 0; i < 4; ++i) b += char(uint8_t(v >> (8 * i)));
        };
        put(uint32_t(magic));
        put(width);
        put(height);
        put(uint32_t(lineHeight));
        for (const Glyph& g : glyphs) {
            put(g.top);
            put(g.left);
            put(g.bottom);
            put(g.right);
            put(g.present);
            uint32_t bits;
            // The float goes out as its bit pattern, so an infinite advance reaches the reader
            // unchanged.
            std::memcpy(&bits, &g.advance, 4);
            put(bits);
        }
        // Steps of 30 give each of the eight texels its own value (0 to 210) within one byte, so a
        // shifted or swapped texel shows.
        for (size_t i = 0; i < atlasBytes; ++i) b += char(i * 30);
        return b;
    }
};

class FontTestGraphics : public FontGraphics {
public:
    unsigned UploadAtlas(uint32_t w, uint32_t h, const uint8_t* la) override {
        // Two bytes are read for each texel, so the renderer must already have widened the file's
        // single bytes. The copy lets the test look at them after the call.
        uploads.emplace_back(reinterpret_cast<const char*>(la), size_t(w) * h * 2);
        // The size is read after the append, so the first texture is 101 and the second 102, and
        // no texture gets the id 0.
        return unsigned(100 + uploads.size());
    }
    void DeleteTexture(unsigned t) override { deleted.push_back(t); }
    void DrawQuads(unsigned t, const std::vector<FontQuad>& q) override { batches.push_back({t, q.size()}); }
    std::vector<std::string> uploads;
    std::vector<unsigned> deleted;
    std::vector<std::pair<unsigned, size_t>> batches;
};

class FontRendererTest : public ::testing::Test {
protected:
    void SetUp() override { renderer.SetGraphics(&graphics); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string Write(const std::string& name, const FontTestFile& f) { return WriteBytes(name, f.Bytes()); }
    std::string WriteBytes(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(folder);
        const std::string path = folder + name;
        // The temporary stream is closed at the end of this statement, so the file is completely
        // written before the path is handed to the loader.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // An empty result means that the font loaded, so comparing it with one of the error texts also
    // fails when nothing was thrown.
    std::string LoadError(const std::string& name, const std::string& path) {
        try {
            renderer.LoadFont(name, path);
        } catch (const FontRendererError& e) {
            return e.what();
        }
        return "";
    }
    // The process id keeps test processes running at the same time out of each other's folder. The
    // closing slash lets file names simply be appended.
    std::string folder = (std::filesystem::temp_directory_path() / ("txfont_" + std::to_string(::getpid()))).string() + "/";
    // Declared before the renderer, which holds a pointer to it, so it is destroyed after the
    // renderer.
    FontTestGraphics graphics;
    LFontRenderer renderer;
};

TEST_F(FontRendererTest, LoadsTheFileWithTexelsAsFractionsAndTheAtlasAsPairs) {
    FontTestFile f;
    f.Present('A', 0.75f);
    // Row 1 of an atlas 2 texels high becomes the fraction 0.5. The default 0 would pass even if
    // the division were missing.
    f.glyphs['A'].top = 1;
    EXPECT_EQ(renderer.LoadFont("Regular", Write("a.fnt", f)), 0);
    ASSERT_EQ(renderer.FontCount(), 1u);
    const LFontRenderer::Font* font = renderer.ActiveFont();
    EXPECT_EQ(font->name, "Regular");
    EXPECT_EQ(font->texture, 101u);
    EXPECT_EQ(font->lineHeight, 10);
    const FontGlyph& a = font->glyphs['A'];
    EXPECT_TRUE(a.present);
    EXPECT_FLOAT_EQ(a.top, 0.5f);
    EXPECT_FLOAT_EQ(a.left, 1.0f / 4.0f);
    EXPECT_FLOAT_EQ(a.right, 2.0f / 4.0f);
    EXPECT_FLOAT_EQ(a.bottom, 1.0f);
    ASSERT_EQ(graphics.uploads.size(), 1u);
    // The first texels 0, 30 and 60 each appear twice. The explicit length is needed because the
    // literal starts with zero bytes and would otherwise end at once.
    EXPECT_EQ(graphics.uploads[0].substr(0, 6), std::string("\0\0\x1e\x1e\x3c\x3c", 6));
    EXPECT_EQ(renderer.LoadFont("Bold", Write("b.fnt", f)), 1);
    renderer.Clear();
    EXPECT_EQ(graphics.deleted, (std::vector<unsigned>{101, 102}));
    EXPECT_EQ(renderer.FontCount(), 0u);
    EXPECT_EQ(renderer.GetActiveFont(), 0u);
}

TEST_F(FontRendererTest, BadFilesFailWithTheRendererTextsAndKeepTheFontsBefore) {
    // One good font is loaded first, so the checks at the end can show that no failure replaced
    // it, added another or uploaded a texture.
    ASSERT_EQ(renderer.LoadFont("Good", Write("good.fnt", FontTestFile())), 0);
    struct Case {
        const char* what;
        FontTestFile file;
        const char* text;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh valid file and makes one change, so its failure has a single
    // cause.
    auto add = [&cases](const char* what, const char* text, auto change) {
        FontTestFile f;
        change(f);
        cases.push_back({what, f, text});
    };
    add("wrong magic", LFontRenderer::kWrongFormat, [](FontTestFile& f) { f.magic = 6667; });
    add("atlas one byte short", LFontRenderer::kReadFailed, [](FontTestFile& f) { f.atlasBytes = 7; });
    add("no atlas", LFontRenderer::kReadFailed, [](FontTestFile& f) { f.atlasBytes = 0; });
    add("line height 0", LFontRenderer::kReadFailed, [](FontTestFile& f) { f.lineHeight = 0; });
    add("negative line height", LFontRenderer::kReadFailed, [](FontTestFile& f) { f.lineHeight = -10; });
    add("width 0", LFontRenderer::kReadFailed, [](FontTestFile& f) { f.width = 0; });
    // 4 x 0x40000000 is 2^32, which wraps to 0 in 32 bits. A size computed that way would look as
    // if it fitted the file.
    add("absurd height", LFontRenderer::kReadFailed, [](FontTestFile& f) { f.height = 0x40000000; });
    add("W x H beyond the file", LFontRenderer::kReadFailed, [](FontTestFile& f) { f.width = f.height = 8192; });
    // Glyph 70 is not marked present, so the advances of absent glyphs are checked too.
    add("infinite advance", LFontRenderer::kReadFailed,
        [](FontTestFile& f) { f.glyphs[70].advance = std::numeric_limits<float>::infinity(); });
    for (const Case& c : cases) EXPECT_EQ(LoadError("F", Write("bad.fnt", c.file)), c.text) << c.what;

    const std::string whole = FontTestFile().Bytes();
    // 3000 bytes hold the header and 124 whole glyph records and end inside the next one.
    EXPECT_EQ(LoadError("F", WriteBytes("cut.fnt", whole.substr(0, 3000))), LFontRenderer::kReadFailed);
    // Two bytes can't hold the magic number, and this counts as a wrong format rather than a
    // failed read.
    EXPECT_EQ(LoadError("F", WriteBytes("tiny.fnt", whole.substr(0, 2))), LFontRenderer::kWrongFormat);
    EXPECT_EQ(LoadError("F", folder + "missing.fnt"), LFontRenderer::kOpenFailed);
    // The file exists here, so only the empty font name can cause the failure.
    EXPECT_EQ(LoadError("", folder + "good.fnt"), LFontRenderer::kInvalidName);
    EXPECT_EQ(LoadError("F", ""), LFontRenderer::kInvalidName);

    EXPECT_EQ(renderer.FontCount(), 1u);
    EXPECT_EQ(renderer.ActiveFont()->name, "Good");
    // Two spaces of 0.5 x 10 pixels: the good font still measures as before.
    EXPECT_EQ(renderer.GetStringWidth("  "), 10);
    EXPECT_EQ(graphics.uploads.size(), 1u);
}

TEST_F(FontRendererTest, MeasuringUsesUnsignedBytesAndTheSpaceForMissingGlyphs) {
    // Without a font both throw, even for an empty text.
    for (const char* text : {"", "a"}) {
        try {
            renderer.GetStringWidth(text);
            // Reached only when the call returned normally. The catch is written out, rather than
            // a throw macro used, so that the message can be compared as well.
            ADD_FAILURE() << "no throw";
        } catch (const FontRendererError& e) {
            EXPECT_STREQ(e.what(), LFontRenderer::kWidthNoFont);
        }
    }
    EXPECT_THROW(renderer.GetHeight(), FontRendererError);
    EXPECT_THROW(renderer.SetActiveFont(0), FontRendererError);
    FontTestFile f;
    f.Present('a', 0.25f).Present(200, 1.5f).Present(72, 0.33f);
    renderer.LoadFont("F", Write("m.fnt", f));
    EXPECT_EQ(renderer.GetHeight(), 10);
    EXPECT_EQ(renderer.GetStringWidth(""), 0);
    EXPECT_EQ(renderer.GetStringWidth("a"), 2);                  // 2.5 truncated
    EXPECT_EQ(renderer.GetStringWidth("aa"), 5);                 // summed in float first
    EXPECT_EQ(renderer.GetStringWidth("z"), 5);                  // missing: the space
    EXPECT_EQ(renderer.GetStringWidth("\xC8"), 15);              // byte 200, not glyph -56
    EXPECT_EQ(renderer.GetStringWidth(std::string(1, char(0x80 | 'a'))), 5);   // 225 is not 'a'

    // The layout takes the same glyphs.
    const std::vector<FontQuad> q = renderer.LayoutString(0.0f, 0.0f, "z\xC8", 1.0f, false);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FLOAT_EQ(q[0].x1, 5.0f);
    EXPECT_FLOAT_EQ(q[0].s0, 0.0f);    // the space's box (32 % 4 = 0)
    // The fallback space is 5 wide and byte 200 is 1.5 x 10 = 15, so the second quad runs from 5
    // to 20.
    EXPECT_FLOAT_EQ(q[1].x1, 20.0f);
    EXPECT_FLOAT_EQ(q[1].s0, 0.0f);    // 200 % 4 = 0 as well: check the advance instead
    EXPECT_FLOAT_EQ(q[1].x1 - q[1].x0, 15.0f);
    EXPECT_THROW(renderer.SetActiveFont(1), FontRendererError);
}

TEST_F(FontRendererTest, OneLineLaysOutDownOrFlippedAndDrawsOneBatch) {
    FontTestFile f;
    f.Present('a', 0.5f);
    renderer.LoadFont("F", Write("l.fnt", f));
    const std::vector<FontQuad> down = renderer.LayoutString(3.0f, 7.0f, "aa", 2.0f, false);
    ASSERT_EQ(down.size(), 2u);
    // One advance is 0.5 x line height 10 x scale 2 = 10, so the second glyph starts at 3 + 10.
    EXPECT_FLOAT_EQ(down[1].x0, 13.0f);
    EXPECT_FLOAT_EQ(down[1].x1, 23.0f);
    EXPECT_FLOAT_EQ(down[0].y0, 7.0f);    // the texture's top row at y
    EXPECT_FLOAT_EQ(down[0].y1, 27.0f);
    const std::vector<FontQuad> up = renderer.LayoutString(3.0f, 7.0f, "aa", 2.0f, true);
    EXPECT_FLOAT_EQ(up[0].y0, 27.0f);     // flipped: the top row at y + size
    EXPECT_FLOAT_EQ(up[0].y1, 7.0f);
    renderer.DrawString(0.0f, 0.0f, "aaa", 1.0f, false);
    renderer.DrawInRect(0.0f, 0.0f, 100.0f, 100.0f, "a a", 1.0f);
    // Each call makes one batch on the font's texture. "a a" counts three quads because a space
    // gets one like other glyphs.
    EXPECT_EQ(graphics.batches, (std::vector<std::pair<unsigned, size_t>>{{101, 3}, {101, 3}}));
}

TEST_F(FontRendererTest, ARectWrapsWordsAndEndsWithDotsOnTheLastLineThatFits) {
    FontTestFile f;
    f.Present('w', 1.0f).Present('.', 0.2f);
    // At line height 10 a 'w' is 10 pixels wide, a dot 2 and the default space 5.
    renderer.LoadFont("F", Write("r.fnt", f));
    // Words "ww " are 25 px wide; the rectangle is 60 wide and holds three lines of 10.
    const std::vector<FontQuad> q = renderer.LayoutInRect(0.0f, 0.0f, 60.0f, 40.0f, "ww ww ww ww ww ww ww ww", 1.0f);
    // Two words take 50 pixels and a third would end at 70, so eight words need four lines. The
    // fourth, at y = 30, is given up for the dots.
    ASSERT_GE(q.size(), 3u);
    // Two words per line on lines 0 to 2, then "..." at y = bottom - step.
    const float dotsX = 30.0f - 1.5f * 10.0f * 0.2f;
    // The dots are 6 wide together and centred in the 60, so they run from 27 to 33.
    const std::vector<FontQuad> tail(q.end() - 3, q.end());
    EXPECT_FLOAT_EQ(tail[0].x0, dotsX);
    EXPECT_FLOAT_EQ(tail[0].y0, 30.0f);
    EXPECT_FLOAT_EQ(tail[2].x1, dotsX + 6.0f);
    // Lines 0, 10 and 20 hold two words each (3 glyphs per word).
    ASSERT_EQ(q.size(), 6u * 3u + 3u);
    for (int line = 0; line < 3; ++line) {
        EXPECT_FLOAT_EQ(q[size_t(line) * 6].x0, 0.0f);
        EXPECT_FLOAT_EQ(q[size_t(line) * 6].y0, 10.0f * float(line));
        // Quad 3 of a line is the second word's first glyph, after two 'w' and a space: 10 + 10 +
        // 5.
        EXPECT_FLOAT_EQ(q[size_t(line) * 6 + 3].x0, 25.0f);
    }

    // Newlines break, carriage returns are skipped, a too-wide word gets its own line and
    // runs past the edge.
    const std::vector<FontQuad> n = renderer.LayoutInRect(0.0f, 0.0f, 60.0f, 100.0f, "w\r\nw wwwwwwww w", 1.0f);
    // Line by line: "w", "w ", the eight-letter word with its space, and the last "w". The line
    // break characters give no quads.
    ASSERT_EQ(n.size(), 1u + 2u + 9u + 1u);
    EXPECT_FLOAT_EQ(n[0].y0, 0.0f);
    EXPECT_FLOAT_EQ(n[1].y0, 10.0f);
    EXPECT_FLOAT_EQ(n[3].x0, 0.0f);       // the long word on a line of its own
    EXPECT_FLOAT_EQ(n[3].y0, 20.0f);
    EXPECT_FLOAT_EQ(n[11].x1, 85.0f);     // past the right edge
    EXPECT_FLOAT_EQ(n[12].x0, 0.0f);
    EXPECT_FLOAT_EQ(n[12].y0, 30.0f);
}

} // namespace
