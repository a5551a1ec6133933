// RAW 8, 16 and 32-bit files and PGM "P2" files.
#include <cmath>
#include <filesystem>

#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

class Raw : public FormatFixture {};

TEST_F(Raw, SixteenBitSamplesAndTheirOrder) {
    // Top row first in the file; heights clamp to 0..1 instead of wrapping.
    HFieldRef f = MakeField(3, 2, [](int x, int y) {
        const float v[2][3] = {{0.0f, 0.5f, 1.0f}, {1.5f, -0.25f, NAN}};
        return v[y][x];
    });
    TerrainFileWriter w(f);
    ASSERT_TRUE(w.WriteRaw16(Path("a.r16")));
    EXPECT_EQ(ReadFile(Path("a.r16")), (Bytes{0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF,     // row 1: 1.5, -0.25, NaN
                                              0x00, 0x00, 0xFF, 0x7F, 0xFF, 0xFF}));   // row 0: 0, 0.5, 1
    ASSERT_TRUE(w.WriteRaw8(Path("a.raw")));
    EXPECT_EQ(ReadFile(Path("a.raw")), (Bytes{255, 0, 255, 0, 127, 255}));
}

TEST_F(Raw, SquareFilesReadBackAndOthersAreRefused) {
    TerrainFileReader r;
    // 513^2 16-bit samples read; one byte more is refused.
    Bytes b(size_t(513) * 513 * 2, 0);
    b[0] = 0xFF;
    b[1] = 0xFF;   // file row 0 (north), column 0
    WriteFile(Path("big.r16"), b);
    PacketRef p = r.ReadRaw16(Path("big.r16"));
    ASSERT_TRUE(AsField(p));
    EXPECT_EQ(AsField(p)->Width(), 513);
    EXPECT_EQ(Cell(p, 0, 512), 1.0f);
    EXPECT_EQ(Cell(p, 0, 0), 0.0f);
    b.push_back(0);
    WriteFile(Path("odd.r16"), b);
    EXPECT_FALSE(r.ReadRaw16(Path("odd.r16")));
    EXPECT_NE(r.GetLastError().find("square"), std::string::npos);

    // A 100 x 50 heightfield writes 5000 bytes: not a square of bytes or floats (it happens to
    // be twice 50^2, so it reads as a 16-bit grid of 50^2).
    HFieldRef wide = MakeField(100, 50, [](int, int) { return 0.5f; });
    TerrainFileWriter w(wide);
    ASSERT_TRUE(w.WriteRaw8(Path("wide.raw")));
    EXPECT_EQ(std::filesystem::file_size(Path("wide.raw")), 5000u);
    EXPECT_FALSE(r.ReadRaw8(Path("wide.raw")));
    EXPECT_FALSE(r.ReadRaw32(Path("wide.raw")));
    PacketRef as16 = r.ReadRaw16(Path("wide.raw"));
    ASSERT_TRUE(AsField(as16));
    EXPECT_EQ(AsField(as16)->Width(), 50);
    WriteFile(Path("empty.raw"), {});
    EXPECT_FALSE(r.ReadRaw8(Path("empty.raw")));
}

TEST_F(Raw, FloatFilesKeepTheirValues) {
    Bytes b;
    for (float v : {2.5f, -1.0f, NAN, 0.25f}) PutF(b, v);
    WriteFile(Path("a.r32"), b);
    TerrainFileReader r;
    PacketRef p = r.ReadRaw32(Path("a.r32"));
    const HField* h = AsField(p);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Width(), 2);
    EXPECT_EQ(h->area.invWidth, 1.0f);
    EXPECT_EQ(h->area.invHeight, 1.0f);
    EXPECT_EQ(h->At(0, 1), 2.5f);   // file row 0 is the northern row
    EXPECT_EQ(h->At(1, 1), -1.0f);
    EXPECT_TRUE(std::isnan(h->At(0, 0)));
    EXPECT_EQ(h->At(1, 0), 0.25f);
    TerrainFileWriter w(p);
    ASSERT_TRUE(w.WriteRaw32(Path("b.r32")));
    EXPECT_EQ(ReadFile(Path("b.r32")), b);
}

TEST_F(Raw, PgmTextLayout) {
    HFieldRef f = MakeField(20, 2, [](int x, int y) { return y == 1 ? (x == 0 ? 1.0f : 0.0f) : 0.5f; });
    TerrainFileWriter w(f);
    ASSERT_TRUE(w.WritePGM(Path("a.pgm")));
    Bytes b = ReadFile(Path("a.pgm"));
    std::string text(b.begin(), b.end());
    const std::string head = "P2\r\n#Exported from Tellurix (";
    ASSERT_EQ(text.compare(0, head.size(), head), 0);
    size_t sizes = text.find(")\r\n20 2\r\n65535\r\n");
    ASSERT_NE(sizes, std::string::npos);
    std::string body = text.substr(sizes + std::string(")\r\n20 2\r\n65535").size());
    std::string row1 = "\r\n65535 " + std::string() ;
    for (int i = 1; i < 16; ++i) row1 += "0 ";
    row1 += "\r\n0 0 0 0 ";
    std::string row0;
    for (int i = 0; i < 20; ++i) row0 += (i % 16 == 0 ? "\r\n" : "") + std::string("32767 ");
    EXPECT_EQ(body, row1 + row0);   // the top row first, the samples spanning 0..65535
}

} // namespace
