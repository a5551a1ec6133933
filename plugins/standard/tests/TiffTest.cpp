// TIFF height files: 8, 16 and 32-bit float samples, grey or RGB read; 16-bit grey written.
#include <tiffio.h>

#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

// Checks TerrainFileReader and TerrainFileWriter against libtiff used directly, so that a mistake
// shared by both cannot hide. A TiffSpec describes an image, WriteTiffFile turns it into a file
// under the fixture's path, and ReadTIFF then has to give the expected cells or colours, or fail
// with an error text. The writer is tested the other way round: libtiff inspects its output before
// the reader loads it. File rows run from the top down while field rows count from the bottom, so
// the expected cells are flipped in y.
class Tiff : public FormatFixture {};

// The defaults give a 2 x 2 single-sample float image, so each test sets only what it varies. The
// data must hold every row that w, h, bits and spp imply, since its length is not checked; a tiled
// spec leaves it unused.
struct TiffSpec {
    uint32_t w = 2, h = 2;
    uint16_t bits = 32, spp = 1, format = SAMPLEFORMAT_IEEEFP, planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
    Bytes data;   // interleaved scanlines, top first (one plane after the other when separate)
};

// All tags are set before the first tile or scanline, because libtiff fixes the layout once image
// data is written. The result is false when the file cannot be opened or a write fails.
bool WriteTiffFile(const std::string& path, const TiffSpec& s) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.format);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    // RGB accounts for three samples, so the fourth has to be declared as an extra one.
    if (s.spp == 4) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    bool ok = true;
    if (s.tiled) {
        // TIFF tile sides must be multiples of 16. One zeroed tile at the origin is written, which
        // covers the whole image only up to 16 x 16.
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        std::vector<uint8_t> tile(16 * 16 * s.bits / 8 * s.spp, 0);
        ok = TIFFWriteTile(t, tile.data(), 0, 0, 0, 0) >= 0;
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
        // Bytes in one row of one plane; interleaved rows hold all the samples. For three separate
        // 8-bit planes of 2 x 1 pixels a row is 2 bytes, and plane 1 starts at (1 * 1 + 0) * 2 =
        // 2.
        const size_t line = size_t(s.w) * s.bits / 8 * (s.planar == PLANARCONFIG_SEPARATE ? 1 : s.spp);
        const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.spp : 1;
        for (int p = 0; p < planes && ok; ++p)
            for (uint32_t i = 0; i < s.h && ok; ++i)
                ok = TIFFWriteScanline(t, const_cast<uint8_t*>(s.data.data()) + (size_t(p) * s.h + i) * line, i,
                                       uint16_t(p)) >= 0;
    }
    // Reached after a failed write too, so the handle is released on both outcomes.
    TIFFClose(t);
    return ok;
}

Bytes Floats(std::initializer_list<float> v) {
    Bytes b;
    for (float f : v) PutF(b, f);
    return b;
}

TEST_F(Tiff, WriteAndReadSixteenBitGrey) {
    // Row 127 is the top one and lies above the range; the other rows climb from 0 to 1 across the
    // 256 columns.
    HFieldRef f = MakeField(256, 128, [](int x, int y) { return y == 127 ? 2.0f : x / 255.0f; });
    TerrainFileWriter w(f);
    ASSERT_TRUE(w.WriteTIFF16(Path("a.tif"))) << w.GetLastError();
    TIFF* t = TIFFOpen(Path("a.tif").c_str(), "r");
    ASSERT_TRUE(t);
    EXPECT_EQ(TIFFNumberOfStrips(t), 128u);   // one row per strip
    // Neither starting value is an expected one, so a tag that could not be read fails the checks
    // below.
    uint16_t bits = 0, photometric = 9;
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
    std::vector<uint16_t> line(256);
    ASSERT_GE(TIFFReadScanline(t, line.data(), 0, 0), 0);
    EXPECT_EQ(line[0], 65535);   // the top row first; 2.0 clamped
    ASSERT_GE(TIFFReadScanline(t, line.data(), 1, 0), 0);
    EXPECT_EQ(line[255], 65535);
    EXPECT_EQ(line[0], 0);
    TIFFClose(t);
    TerrainFileReader r;
    PacketRef p = r.ReadTIFF(Path("a.tif"));
    ASSERT_TRUE(AsField(p)) << r.GetLastError();
    EXPECT_EQ(Cell(p, 0, 127), 1.0f);
    // Column 100 is 100 / 255 * 65535 = 25700 in 16 bits; the tolerance is one such step.
    EXPECT_NEAR(Cell(p, 100, 3), 100 / 255.0f, 1.0f / 65535.0f);
}

TEST_F(Tiff, FloatSamplesNormaliseOnlyAboveOne) {
    TerrainFileReader r;
    TiffSpec wide;
    // The largest sample is 2, so all are halved: the bottom row 1, 0.5 becomes 0.5, 0.25.
    wide.data = Floats({0.0f, 2.0f, 1.0f, 0.5f});
    ASSERT_TRUE(WriteTiffFile(Path("wide.tif"), wide));
    PacketRef p = r.ReadTIFF(Path("wide.tif"));
    ASSERT_TRUE(AsField(p)) << r.GetLastError();
    EXPECT_EQ(Cell(p, 1, 1), 1.0f);    // the first scanline is the top row
    EXPECT_EQ(Cell(p, 0, 0), 0.5f);
    EXPECT_EQ(Cell(p, 1, 0), 0.25f);
    TiffSpec unit;
    // The largest sample is exactly 1, so 0.75 has to come back unscaled.
    unit.data = Floats({0.0f, 1.0f, -0.5f, 0.75f});
    ASSERT_TRUE(WriteTiffFile(Path("unit.tif"), unit));
    p = r.ReadTIFF(Path("unit.tif"));
    ASSERT_TRUE(p);
    EXPECT_EQ(Cell(p, 1, 1), 1.0f);
    EXPECT_EQ(Cell(p, 0, 0), 0.0f);    // negative becomes 0
    EXPECT_EQ(Cell(p, 1, 0), 0.75f);
}

TEST_F(Tiff, ColourImages) {
    TerrainFileReader r;
    TiffSpec rgba;   // 2 x 1, 8 bits, RGBA: green and white; the fourth sample is skipped
    rgba.w = 2;
    rgba.h = 1;
    rgba.bits = 8;
    rgba.spp = 4;
    rgba.format = SAMPLEFORMAT_UINT;
    rgba.data = {0, 255, 0, 7, 255, 255, 255, 0};
    ASSERT_TRUE(WriteTiffFile(Path("rgba.tif"), rgba));
    r.asBitmap = true;
    PacketRef c = r.ReadTIFF(Path("rgba.tif"));
    ASSERT_TRUE(AsBitmap(c)) << r.GetLastError();
    EXPECT_EQ(AsBitmap(c)->At(0, 0).g, 1.0f);
    EXPECT_EQ(AsBitmap(c)->At(0, 0).b, 0.0f);
    EXPECT_EQ(AsBitmap(c)->At(1, 0).r, 1.0f);
    r.asBitmap = false;
    PacketRef p = r.ReadTIFF(Path("rgba.tif"));
    ASSERT_TRUE(AsField(p));
    // Pure green as a height gives the Rec. 709 luminance weight of green.
    EXPECT_FLOAT_EQ(Cell(p, 0, 0), 0.7152f);
    // Separate planes read the same as interleaved samples.
    TiffSpec planes = rgba;
    planes.spp = 3;
    planes.planar = PLANARCONFIG_SEPARATE;
    // The same green and white pixels as above, without the fourth sample.
    planes.data = {0, 255, 255, 255, 0, 255};   // red plane, green plane, blue plane
    ASSERT_TRUE(WriteTiffFile(Path("planes.tif"), planes));
    r.asBitmap = true;
    c = r.ReadTIFF(Path("planes.tif"));
    ASSERT_TRUE(AsBitmap(c)) << r.GetLastError();
    EXPECT_EQ(AsBitmap(c)->At(0, 0).r, 0.0f);
    EXPECT_EQ(AsBitmap(c)->At(0, 0).g, 1.0f);
    EXPECT_EQ(AsBitmap(c)->At(1, 0).b, 1.0f);
}

TEST_F(Tiff, UnsupportedAndDamagedFilesAreRefused) {
    TiffSpec two;
    two.spp = 2;
    // Width 2 * height 2 * 4 bytes * 2 samples.
    two.data = Bytes(2 * 2 * 4 * 2, 0);
    TiffSpec uint32;
    uint32.format = SAMPLEFORMAT_UINT;
    uint32.data = Bytes(16, 0);
    TiffSpec signed16;
    signed16.bits = 16;
    signed16.format = SAMPLEFORMAT_INT;
    signed16.data = Bytes(8, 0);
    TiffSpec bits12;
    // Samples are 4 bits wide, so a row of two pixels packs into 2 * 4 / 8 = 1 byte.
    bits12.bits = 4;
    bits12.format = SAMPLEFORMAT_UINT;
    bits12.data = Bytes(4, 0);
    TiffSpec tiled;
    // The size of the single tile that WriteTiffFile writes, so the file is complete and is
    // refused for its layout.
    tiled.w = tiled.h = 16;
    tiled.tiled = true;
    struct Refused {
        const char* name;
        TiffSpec spec;
        const char* reason;   // "" when any reason will do
    } specs[] = {
        {"two.tif", two, "TIFF images with 2 samples per pixel are not supported"},
        {"uint32.tif", uint32, "TIFF files of unsigned 32-bit samples are not supported"},
        {"signed.tif", signed16, "TIFF files of signed 16-bit samples are not supported"},
        {"bits.tif", bits12, "TIFF files of unsigned 4-bit samples are not supported"},
        {"tiled.tif", tiled, ""},
    };
    // One reader serves every refused file and the good one at the end, which shows that a failure
    // does not stop later reads.
    TerrainFileReader r;
    for (const Refused& c : specs) {
        ASSERT_TRUE(WriteTiffFile(Path(c.name), c.spec)) << c.name;
        EXPECT_FALSE(r.ReadTIFF(Path(c.name))) << c.name;
        EXPECT_FALSE(r.GetLastError().empty()) << c.name;
        if (*c.reason) { EXPECT_EQ(r.GetLastError(), c.reason) << c.name; }
    }
    HFieldRef f = MakeField(64, 64, [](int x, int) { return x / 63.0f; });
    TerrainFileWriter w(f);
    ASSERT_TRUE(w.WriteTIFF16(Path("good.tif")));
    Bytes good = ReadFile(Path("good.tif"));
    // A classic TIFF header takes 8 bytes: 6 cut into the offset of the first directory, and the
    // text case has a valid little-endian signature but only 7 bytes.
    const std::pair<const char*, Bytes> damaged[] = {
        {"truncated.tif", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"header.tif", Bytes(good.begin(), good.begin() + 6)},
        {"text.tif", Bytes{'I', 'I', '*', 0, 'x', 'y', 'z'}},
    };
    for (const auto& [name, bytes] : damaged) {
        WriteFile(Path(name), bytes);
        EXPECT_FALSE(r.ReadTIFF(Path(name))) << name;
        EXPECT_FALSE(r.GetLastError().empty()) << name;
    }
    // The uncut file still loads, so the refusals above come from the damage and not from the
    // source image.
    EXPECT_TRUE(r.ReadTIFF(Path("good.tif")));
}

} // namespace
