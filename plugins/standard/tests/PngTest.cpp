// PNG height files: grey and RGB, 8 and 16 bits, alpha stripped; text chunks both ways.
#include <png.h>

#include <csetjmp>

#include "core/TXException.h"
#include "plugins/standard/formats/Metadata.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

// Checks the PNG reader and writer against files that libpng itself makes or reads, so that an
// error shared by both sides of the project's code cannot cancel out. A PngSpec describes a
// fixture, WritePngFile turns it into a file for ReadPNG, and PngTexts lists the text chunks of
// files that WritePNG produced. One group of tests follows samples through scaling, clamping, row
// order and colour conversion. The others cover text chunks carried as metadata, writing from a
// row source, and files that must be refused with an error text.
class Png : public FormatFixture {};

// The defaults describe a 2 x 1 image of 8-bit grey, so a test sets only what differs and then
// needs just two sample bytes.
struct PngSpec {
    int w = 2, h = 1, depth = 8, colorType = PNG_COLOR_TYPE_GRAY;
    // Must hold h times libpng's row size, as WritePngFile points into it without checking.
    // Samples of 16 bits stand high byte first, and pixels under 8 bits are packed: eight 1-bit
    // pixels take one byte.
    Bytes rows;   // packed rows, top row first
    std::vector<std::pair<std::string, std::string>> texts;
    bool interlace = false;
};

// Writes a PNG fixture with libpng; false when libpng refuses it.
bool WritePngFile(const std::string& path, const PngSpec& s) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Filled before setjmp, so a jump out of libpng cannot skip its destructor. The entries only
    // point at the strings of s, and the casts are there because png_text has non-const pointers.
    std::vector<png_text> t;
    for (const auto& [k, v] : s.texts) {
        png_text x{};
        x.compression = PNG_TEXT_COMPRESSION_NONE;
        x.key = const_cast<char*>(k.c_str());
        x.text = const_cast<char*>(v.c_str());
        t.push_back(x);
    }
    bool ok = false;
    // A libpng error jumps back here with a non-zero value, which skips the block and leaves ok
    // false. Both paths then share the cleanup below.
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(s.w), png_uint_32(s.h), s.depth, s.colorType,
                     s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // A palette image needs its PLTE chunk before the image data. Index 0 is black and index 1
        // white.
        if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
            png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
            png_set_PLTE(png, info, palette, 2);
        }
        if (!t.empty()) png_set_text(png, info, t.data(), int(t.size()));
        png_write_info(png, info);
        size_t rowBytes = png_get_rowbytes(png, info);
        std::vector<png_bytep> rows(size_t(s.h));
        for (int i = 0; i < s.h; ++i) rows[size_t(i)] = const_cast<png_bytep>(s.rows.data()) + size_t(i) * rowBytes;
        // Takes pointers to all the rows at once, because an interlaced image goes over them in
        // several passes.
        png_write_image(png, rows.data());
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return ok;
}

// Text chunks of a PNG file, in file order.
std::vector<std::pair<std::string, std::string>> PngTexts(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        // Reads through to the end of the file, so text chunks placed after the image data are
        // found too. On an error the list comes back empty, the same as for a file without text.
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        png_textp t = nullptr;
        int n = 0;
        png_get_text(png, info, &t, &n);
        for (int i = 0; i < n; ++i) out.emplace_back(t[i].key, t[i].text);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return out;
}

TEST_F(Png, WriteAndReadSixteenBitGrey) {
    // Row 0 is 1.5 throughout, above the valid range; row 1 is 0, 0.5 and 1.
    HFieldRef f = MakeField(3, 2, [](int x, int y) { return y ? x * 0.5f : 1.5f; });
    TerrainFileWriter w(f);
    ASSERT_TRUE(w.WritePNG(Path("a.png"))) << w.GetLastError();
    TerrainFileReader r;
    PacketRef p = r.ReadPNG(Path("a.png"));
    ASSERT_TRUE(AsField(p)) << r.GetLastError();
    EXPECT_EQ(AsField(p)->Width(), 3);
    EXPECT_EQ(Cell(p, 0, 0), 1.0f);   // 1.5 clamped to 65535
    // 0.5 * 65535 is 32767.5, and the writer drops the fraction instead of rounding up to 32768.
    EXPECT_FLOAT_EQ(Cell(p, 1, 1), 32767 / 65535.0f);
    EXPECT_EQ(Cell(p, 2, 1), 1.0f);
    EXPECT_TRUE(r.metadata.empty());
    EXPECT_TRUE(PngTexts(Path("a.png")).empty());
    // Grey read with asBitmap gives a grey bitmap.
    r.asBitmap = true;
    PacketRef c = r.ReadPNG(Path("a.png"));
    ASSERT_TRUE(AsBitmap(c));
    EXPECT_EQ(AsBitmap(c)->At(1, 1).r, AsBitmap(c)->At(1, 1).b);
}

TEST_F(Png, RowsGiveTheFileOfTheWholeField) {
    // The three rows all differ, so rows taken in the wrong order would change the file.
    HFieldRef f = MakeField(5, 3, [](int x, int y) { return x * 0.2f + y * 0.1f; });
    TerrainFileWriter whole(f);
    whole.metadata = "note";
    ASSERT_TRUE(whole.WritePNG(Path("whole.png"))) << whole.GetLastError();
    // This writer holds no field: the size and the samples come from the arguments alone. The
    // callback gets a heightfield row number and returns a pointer to that row's first height.
    TerrainFileWriter rows{PacketRef()};
    rows.metadata = "note";
    ASSERT_TRUE(rows.WritePNGRows(Path("rows.png"), 5, 3, [&](int32_t y) { return &f->At(0, y); }))
        << rows.GetLastError();
    EXPECT_EQ(ReadFile(Path("rows.png")), ReadFile(Path("whole.png")));
    // A row source that fails fails the write and leaves no file.
    EXPECT_FALSE(rows.WritePNGRows(Path("failed.png"), 5, 3, [](int32_t) -> const float* {
        // The exception must not leave WritePNGRows; it becomes a false result with its message in
        // GetLastError.
        throw Tellurix::TXException("tile file damaged");
    }));
    EXPECT_NE(rows.GetLastError().find("tile file damaged"), std::string::npos);
    EXPECT_TRUE(ReadFile(Path("failed.png")).empty());
}

TEST_F(Png, ColourKindsAndAlpha) {
    TerrainFileReader r;
    PngSpec ga;   // grey + alpha, 8 bits: grey 255 and 0, alpha ignored
    ga.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    ga.rows = {255, 10, 0, 200};
    ASSERT_TRUE(WritePngFile(Path("ga.png"), ga));
    PacketRef p = r.ReadPNG(Path("ga.png"));
    ASSERT_TRUE(AsField(p)) << r.GetLastError();
    EXPECT_EQ(Cell(p, 0, 0), 1.0f);
    EXPECT_EQ(Cell(p, 1, 0), 0.0f);

    PngSpec rgba;   // one green and one white pixel, 16 bits
    rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.depth = 16;
    // The first pixel is red 0, green 0xFFFF, blue 0 with alpha 0x0102. The second is white with
    // alpha 0, so it would come out black if alpha were multiplied in.
    rgba.rows = {0, 0, 255, 255, 0, 0, 1, 2, 255, 255, 255, 255, 255, 255, 0, 0};
    ASSERT_TRUE(WritePngFile(Path("rgba.png"), rgba));
    p = r.ReadPNG(Path("rgba.png"));
    ASSERT_TRUE(AsField(p)) << r.GetLastError();
    // Only green is set, so the height is green's luminance weight by itself.
    EXPECT_FLOAT_EQ(Cell(p, 0, 0), 0.7152f);   // luminance
    EXPECT_NEAR(Cell(p, 1, 0), 1.0f, 1e-6f);
    r.asBitmap = true;
    PacketRef c = r.ReadPNG(Path("rgba.png"));
    ASSERT_TRUE(AsBitmap(c));
    EXPECT_EQ(AsBitmap(c)->At(0, 0).g, 1.0f);
    EXPECT_EQ(AsBitmap(c)->At(0, 0).r, 0.0f);
    // The reader keeps this setting between calls, and the next file is expected as a heightfield.
    r.asBitmap = false;

    PngSpec inter;   // interlaced 8-bit grey, 3 x 3, top row first
    inter.w = inter.h = 3;
    inter.interlace = true;
    // The 255 is the seventh byte: column 0 of the third and last row.
    inter.rows = {0, 0, 0, 0, 0, 0, 255, 0, 0};
    ASSERT_TRUE(WritePngFile(Path("i.png"), inter));
    p = r.ReadPNG(Path("i.png"));
    ASSERT_TRUE(p) << r.GetLastError();
    EXPECT_EQ(Cell(p, 0, 0), 1.0f);   // the image's last row is the heightfield's first
}

TEST_F(Png, TextChunksTravelAsMetadata) {
    PngSpec s;
    s.rows = {1, 2};
    s.texts = {{"Title", "Hills"}, {"Author", "me"}};
    ASSERT_TRUE(WritePngFile(Path("t.png"), s));
    TerrainFileReader r;
    ASSERT_TRUE(r.ReadPNG(Path("t.png")));
    EXPECT_EQ(r.metadata, Metadata::PngBlock(s.texts));
    HFieldRef f = MakeField(2, 1, [](int, int) { return 0.5f; });
    TerrainFileWriter w(f);
    w.metadata = r.metadata;
    ASSERT_TRUE(w.WritePNG(Path("back.png")));
    // Pairs and their order survive the trip from file to metadata and back to file.
    EXPECT_EQ(PngTexts(Path("back.png")), s.texts);
    // No PNG block: the whole text under "metadata".
    w.metadata = Metadata::ScaleBlock(1, 2);
    ASSERT_TRUE(w.WritePNG(Path("whole.png")));
    auto whole = PngTexts(Path("whole.png"));
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].first, "metadata");
    EXPECT_EQ(whole[0].second, w.metadata);
    // A PNG block without entries, and keywords libpng cannot take, write no chunk.
    w.metadata = "<metadata type=\"PNG\">\r\n</metadata>\r\n";
    ASSERT_TRUE(w.WritePNG(Path("none.png")));
    EXPECT_TRUE(PngTexts(Path("none.png")).empty());
    // PNG keywords have 1 to 79 characters and no leading space, so the empty, the indented and
    // the 80-character keys are dropped. The valid pair after them must still be written.
    w.metadata = Metadata::PngBlock({{"", "x"}, {" lead", "x"}, {std::string(80, 'k'), "x"}, {"ok key", "v"}});
    ASSERT_TRUE(w.WritePNG(Path("keys.png")));
    EXPECT_EQ(PngTexts(Path("keys.png")), (std::vector<std::pair<std::string, std::string>>{{"ok key", "v"}}));
}

TEST_F(Png, UnsupportedAndDamagedFilesAreRefused) {
    PngSpec pal;
    pal.colorType = PNG_COLOR_TYPE_PALETTE;
    pal.rows = {0, 1};
    ASSERT_TRUE(WritePngFile(Path("pal.png"), pal));
    PngSpec bits;
    bits.w = 8;
    bits.depth = 1;
    bits.rows = {0xA5};
    ASSERT_TRUE(WritePngFile(Path("bit.png"), bits));
    HFieldRef f = MakeField(64, 64, [](int x, int y) { return float((x * 7 + y * 13) % 64) / 63.0f; });
    TerrainFileWriter w(f);
    ASSERT_TRUE(w.WritePNG(Path("good.png")));
    Bytes good = ReadFile(Path("good.png"));
    Bytes crc = good;
    // The signature takes 8 bytes and the IHDR chunk 25, so byte 40 is the last letter of the
    // second chunk's type. Flipping these bits turns any letter into a non-letter.
    crc[40] ^= 0x55;   // inside the first chunks: a CRC or data error
    Bytes huge = good;
    // IHDR width 0x7FFFFFF0 (CRC no longer matches either: both must be refused cleanly).
    huge[16] = 0x7F;
    // The width is stored high byte first at bytes 16 to 19, so 64 becomes 0x7FFF0040.
    huge[17] = 0xFF;
    // The first two are intact files of unsupported kinds, and the rest are damaged. The 12 bytes
    // of header.png end after the IHDR length, before the chunk's type.
    const std::pair<const char*, Bytes> cases[] = {
        {"pal.png", ReadFile(Path("pal.png"))},
        {"bit.png", ReadFile(Path("bit.png"))},
        {"truncated.png", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"header.png", Bytes(good.begin(), good.begin() + 12)},
        {"crc.png", crc},
        {"huge.png", huge},
        {"sig.png", Bytes{0x89, 'P', 'N', 'X', 0, 0, 0, 0}},
    };
    TerrainFileReader r;
    for (const auto& [name, bytes] : cases) {
        WriteFile(Path(name), bytes);
        EXPECT_FALSE(r.ReadPNG(Path(name))) << name;
        EXPECT_FALSE(r.GetLastError().empty()) << name;
    }
    // The undamaged file still reads, so the refusals of its altered copies come from the damage,
    // and the same reader keeps working after a run of failures.
    EXPECT_TRUE(r.ReadPNG(Path("good.png")));
}

} // namespace
