// BMP, TGA and Povray TGA height files.
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

// Feeds hand-built TGA and BMP images to TerrainFileReader and checks the heights or colours that
// come out, then checks the bytes TerrainFileWriter produces. Tga and Bmp assemble an image in
// memory, WriteFile puts it on disk, and the reader's asBitmap flag decides whether the same file
// becomes a heightfield or a bitmap. The writer tests go the other way: they compare exact header
// and pixel bytes, then read the file back. The last test damages one property of an image at a
// time and expects a refusal with an error text.
class BitmapFile : public FormatFixture {};

// An uncompressed TGA of the given depth; `topDown` sets the origin bit.
Bytes Tga(int w, int h, int depth, bool topDown, const Bytes& pixels) {
    // Byte 0 is the length of the image id, byte 1 the colour map type and byte 2 the image type,
    // 2 being uncompressed true colour. With twelve bytes here, width lands at offset 12, height
    // at 14, depth at 16 and the descriptor at 17, so the pixels start at 18.
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(b, uint16_t(w));
    Put16(b, uint16_t(h));
    b.push_back(uint8_t(depth));
    b.push_back(topDown ? 0x20 : 0);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// A 24-bit bottom-up BMP; `rows` are the file's rows in file order, already padded.
Bytes Bmp(int w, int h, int bpp, const Bytes& rows, uint32_t compression = 0) {
    Bytes b = {'B', 'M'};
    // 54 is the 14-byte file header plus the 40-byte info header. Both size fields come from the
    // rows actually passed, not from w and h, so a caller can announce more rows than the file
    // holds.
    Put32(b, uint32_t(54 + rows.size()));
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    Put16(b, 1);
    Put16(b, uint16_t(bpp));
    Put32(b, compression);
    Put32(b, uint32_t(rows.size()));
    // The two resolutions and the two palette counts, all zero; these 16 bytes complete the
    // 54-byte header.
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

TEST_F(BitmapFile, BmpPixelsToHeightsAndColours) {
    // Width 3: rows of 9 bytes padded to 12. File row 0 is the southern row.
    Bytes rows = {255, 255, 255, 0, 0, 255, 10, 20, 30, 0, 0, 0,   // white, red, (b10 g20 r30)
                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    WriteFile(Path("a.bmp"), Bmp(3, 2, 24, rows));
    TerrainFileReader r;
    PacketRef p = r.ReadBMP(Path("a.bmp"));
    ASSERT_TRUE(AsField(p)) << r.GetLastError();
    EXPECT_EQ(Cell(p, 0, 0), 1.0f);
    // A height is the mean of the three channels: pure red gives (255 + 0 + 0) / (3 * 255) = 1/3.
    EXPECT_FLOAT_EQ(Cell(p, 1, 0), 1.0f / 3.0f);
    EXPECT_EQ(Cell(p, 0, 1), 0.0f);
    r.asBitmap = true;
    PacketRef c = r.ReadBMP(Path("a.bmp"));
    ASSERT_TRUE(AsBitmap(c));
    // Samples are stored blue, green, red, so the file bytes 10, 20, 30 must come back as b, g, r.
    const rgb96_data_element px = AsBitmap(c)->At(2, 0);
    EXPECT_FLOAT_EQ(px.r, 30 / 255.0f);
    EXPECT_FLOAT_EQ(px.g, 20 / 255.0f);
    EXPECT_FLOAT_EQ(px.b, 10 / 255.0f);
}

TEST_F(BitmapFile, BmpWriterLayout) {
    HFieldRef f = MakeField(3, 2, [](int x, int y) { return y == 0 ? x * 0.5f : 1.5f; });
    TerrainFileWriter w(f);
    ASSERT_TRUE(w.WriteBMP(Path("a.bmp")));
    Bytes b = ReadFile(Path("a.bmp"));
    ASSERT_EQ(b.size(), 54u + 24u);
    EXPECT_EQ(U32(b, 2), 78u);   // the real file size
    EXPECT_EQ(U32(b, 10), 54u);
    EXPECT_EQ(U32(b, 18), 3u);
    EXPECT_EQ(U32(b, 22), 2u);
    EXPECT_EQ(U16(b, 28), 24u);
    EXPECT_EQ(U32(b, 34), 24u);
    // 0.5 * 255 = 127.5 is truncated to 127, and 9 bytes of pixels take 3 of padding.
    const Bytes row0 = {0, 0, 0, 127, 127, 127, 255, 255, 255, 0, 0, 0};
    const Bytes row1 = {255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0};   // 1.5 clamps to 255
    EXPECT_EQ(Bytes(b.begin() + 54, b.begin() + 66), row0);
    EXPECT_EQ(Bytes(b.begin() + 66, b.end()), row1);
    TerrainFileReader r;
    PacketRef p = r.ReadBMP(Path("a.bmp"));
    ASSERT_TRUE(p);
    // The round trip returns the stored step 127 / 255, not the original 0.5.
    EXPECT_FLOAT_EQ(Cell(p, 1, 0), 127 / 255.0f);
}

TEST_F(BitmapFile, TgaPixelsToHeightsAndColours) {
    // 2 x 1 24-bit: grey 128 and (b10, g20, r30).
    WriteFile(Path("a.tga"), Tga(2, 1, 24, false, {128, 128, 128, 10, 20, 30}));
    TerrainFileReader r;
    PacketRef p = r.ReadTGA(Path("a.tga"));
    ASSERT_TRUE(AsField(p)) << r.GetLastError();
    EXPECT_FLOAT_EQ(Cell(p, 0, 0), 128 / 255.0f);
    // Red is the high byte and green the low byte, here 7700 / 65535, and blue plays no part. The
    // grey pixel fits the same formula: (128 * 256 + 128) / 65535 equals 128 / 255, because 65535
    // = 255 * 257.
    EXPECT_FLOAT_EQ(Cell(p, 1, 0), (30 * 256 + 20) / 65535.0f);
    r.asBitmap = true;
    PacketRef c = r.ReadTGA(Path("a.tga"));
    ASSERT_TRUE(AsBitmap(c));
    EXPECT_FLOAT_EQ(AsBitmap(c)->At(1, 0).r, 30 / 255.0f);
    EXPECT_FLOAT_EQ(AsBitmap(c)->At(1, 0).b, 10 / 255.0f);
    // Povray layout: red 0x80, green 0x00 is 32768 / 65535.
    WriteFile(Path("p.tga"), Tga(1, 1, 32, true, {0, 0x00, 0x80, 255}));
    r.asBitmap = false;
    p = r.ReadTGA(Path("p.tga"));
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(Cell(p, 0, 0), 32768 / 65535.0f);
}

TEST_F(BitmapFile, SixteenBitTgaReadsTwoBytePixels) {
    // 1 x 2, bottom-up, 5-5-5 pixels: white on top of pure red.
    WriteFile(Path("a.tga"), Tga(1, 2, 16, false, {0x00, 0x7C, 0xFF, 0x7F}));
    TerrainFileReader r;
    r.asBitmap = true;
    PacketRef c = r.ReadTGA(Path("a.tga"));
    ASSERT_TRUE(AsBitmap(c)) << r.GetLastError();
    EXPECT_EQ(AsBitmap(c)->At(0, 0).r, 1.0f);   // the file's first row is the southern one
    EXPECT_EQ(AsBitmap(c)->At(0, 0).g, 0.0f);
    EXPECT_EQ(AsBitmap(c)->At(0, 1).g, 1.0f);
}

TEST_F(BitmapFile, TgaWriters) {
    HFieldRef f = MakeField(2, 2, [](int x, int y) { return y == 1 ? (x ? 1.5f : 0.5f) : 0.0f; });
    TerrainFileWriter w(f);
    ASSERT_TRUE(w.WriteTGA(Path("g.tga")));
    Bytes g = ReadFile(Path("g.tga"));
    ASSERT_EQ(g.size(), 18u + 16u);
    EXPECT_EQ(g[2], 2);
    EXPECT_EQ(U16(g, 12), 2u);
    EXPECT_EQ(g[16], 32);
    EXPECT_EQ(g[17], 0x28);   // 8 alpha bits, top-left origin
    // Top row first: 0.5 -> 127, 1.5 clamps to 255 (it does not wrap to 126).
    EXPECT_EQ(Bytes(g.begin() + 18, g.begin() + 26), (Bytes{127, 127, 127, 255, 255, 255, 255, 255}));
    ASSERT_TRUE(w.WritePovrayTGA(Path("p.tga")));
    Bytes p = ReadFile(Path("p.tga"));
    // 0.5 -> 32767 = 0x7FFF: blue 0, green low byte, red high byte.
    EXPECT_EQ(Bytes(p.begin() + 18, p.begin() + 22), (Bytes{0, 0xFF, 0x7F, 255}));
    TerrainFileReader r;
    PacketRef back = r.ReadTGA(Path("p.tga"));
    ASSERT_TRUE(back);
    // Row 1 was stored first, so getting it back at y = 1 shows that the reader honours the origin
    // bit. The value keeps 16-bit precision: 32767 / 65535.
    EXPECT_FLOAT_EQ(Cell(back, 0, 1), 32767 / 65535.0f);
    EXPECT_EQ(Cell(back, 1, 1), 1.0f);
    EXPECT_EQ(Cell(back, 0, 0), 0.0f);
}

TEST_F(BitmapFile, DamagedAndUnsupportedImagesAreRefused) {
    Bytes rows(12, 0);
    Bytes bmp8 = Bmp(3, 1, 8, rows);
    Bytes rle = Bmp(3, 1, 24, rows, 1);
    Bytes shortBmp = Bmp(3, 2, 24, rows);                 // two rows announced, one present
    Bytes noMagic = Bmp(3, 1, 24, rows);
    noMagic[0] = 'X';
    Bytes planes = Bmp(3, 1, 24, rows);
    // Offset 26 holds the plane count, which Bmp sets to 1.
    planes[26] = 2;
    Bytes tgaId = Tga(1, 1, 24, false, {1, 2, 3});
    tgaId[0] = 4;
    Bytes tgaMap = Tga(1, 1, 24, false, {1, 2, 3});
    tgaMap[1] = 1;
    Bytes tgaRle = Tga(1, 1, 24, false, {1, 2, 3});
    // Type 10 is run-length encoded true colour; the pixel bytes stay as they were, so the type
    // alone must cause the refusal.
    tgaRle[2] = 10;
    const std::pair<const char*, Bytes> cases[] = {
        {"8bit.bmp", bmp8},         {"rle.bmp", rle},          {"short.bmp", shortBmp},
        {"magic.bmp", noMagic},     {"planes.bmp", planes},    {"header.bmp", Bytes{'B', 'M', 0}},
        {"id.tga", tgaId},          {"map.tga", tgaMap},       {"rle.tga", tgaRle},
        {"short.tga", Tga(4, 4, 32, false, Bytes(20, 0))},    {"depth.tga", Tga(1, 1, 8, false, {0})},
        {"empty.tga", Tga(0, 5, 24, false, {})},              {"tiny.tga", Bytes{0, 0, 2}},
    };
    // One reader takes all the cases in turn, so a refused file must not keep it from handling the
    // next. short.tga announces 4 * 4 * 4 = 64 pixel bytes and holds 20.
    TerrainFileReader r;
    for (const auto& [name, bytes] : cases) {
        WriteFile(Path(name), bytes);
        EXPECT_FALSE(r.Read(Path(name))) << name;
        EXPECT_FALSE(r.GetLastError().empty()) << name;
    }
}

} // namespace
