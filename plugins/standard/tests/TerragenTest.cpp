// Terragen terrain files (read and written) and Leveller files (written).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugins/standard/formats/Metadata.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

// Fixture that writes a small field to a file and looks at the raw bytes, so the layout is tested
// without relying on the reader.
class Terragen : public FormatFixture {
protected:
    // Offset of a chunk marker in a written file, or npos.
    static size_t Find(const Bytes& b, const char* marker) {
        // Adding 4 to i, not subtracting it from the size, keeps the test right for files shorter
        // than a marker, where the unsigned difference would wrap.
        for (size_t i = 0; i + 4 <= b.size(); ++i)
            if (std::memcmp(b.data() + i, marker, 4) == 0) return i;
        return std::string::npos;
    }
    Bytes Write(int w, int h, const std::function<float(int, int)>& fn, const std::string& metadata = "",
                float span = 0.25f) {
        // The world is 2 units wide and its height follows the aspect ratio, so the cells are
        // square. A span of 0 means the field carries no elevation range.
        HFieldRef f = MakeField(w, h, fn, 2.0f, 2.0f * h / w, span);
        TerrainFileWriter wr(f);
        wr.metadata = metadata;
        EXPECT_TRUE(wr.WriteTerragen(Path("t.ter"))) << wr.GetLastError();
        // Each call overwrites t.ter. A test that reads the file back must do so before its next
        // Write.
        return ReadFile(Path("t.ter"));
    }
};

TEST_F(Terragen, GridSizesAndDuplication) {
    // The xy flag says whether XPTS and YPTS must be present. xpts and ypts are compared only
    // then, and samples counts the grid after any duplication.
    struct Case { int w, h; uint32_t size; bool xy; uint32_t xpts, ypts; size_t samples; };
    // A side of 512 or 256 grows by one point, while 513, 3 and 5 stay. SIZE is the shorter side
    // less one: 512 x 256 becomes 513 x 257 points with SIZE 256, and 3 x 5 has SIZE 2.
    const Case cases[] = {
        {513, 513, 512, false, 0, 0, 513 * 513},
        {512, 512, 512, false, 0, 0, 513 * 513},
        {512, 256, 256, true, 513, 257, 513 * 257},
        {3, 5, 2, true, 3, 5, 15},
    };
    for (const Case& c : cases) {
        Bytes b = Write(c.w, c.h, [](int x, int y) { return (x + y) % 7 / 6.0f; });
        ASSERT_EQ(std::string(b.begin(), b.begin() + 16), "TERRAGENTERRAIN ");
        EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 20), "SIZE");
        EXPECT_EQ(U32(b, 20), c.size) << c.w;
        EXPECT_EQ(Find(b, "XPTS") != std::string::npos, c.xy);
        if (c.xy) {
            EXPECT_EQ(U32(b, Find(b, "XPTS") + 4), c.xpts);
            EXPECT_EQ(U32(b, Find(b, "YPTS") + 4), c.ypts);
        }
        // The samples start 8 bytes after the marker: 4 bytes of ALTW, then the height scale and
        // the base height with 2 bytes each.
        size_t data = Find(b, "ALTW") + 8;
        // The samples are padded to a multiple of four bytes. A grid of 3 x 5 has 15 samples or 30
        // bytes, so 2 more are needed.
        size_t pad = c.samples * 2 % 4 ? 2 : 0;
        ASSERT_EQ(b.size(), data + c.samples * 2 + pad + 4) << c.w;
        EXPECT_EQ(std::string(b.end() - 4, b.end()), "EOF ");
        if (pad) {
            EXPECT_EQ(Bytes(b.end() - 6, b.end() - 4), (Bytes{2, 0}));
        }
        TerrainFileReader r;
        PacketRef p = r.ReadTerragen(Path("t.ter"));
        ASSERT_TRUE(AsField(p)) << r.GetLastError();
        const int rw = int(c.xy ? c.xpts : c.size + 1);
        EXPECT_EQ(AsField(p)->Width(), rw);
    }
    // The power-of-two grid repeats each row's last sample and the last row.
    Bytes b = Write(512, 512, [](int x, int y) { return x == 511 ? 1.0f : (y == 511 ? 0.5f : 0.0f); });
    size_t data = Find(b, "ALTW") + 8;
    auto sample = [&](int x, int y) { return int16_t(U16(b, data + (size_t(y) * 513 + x) * 2)); };
    EXPECT_EQ(sample(512, 0), sample(511, 0));   // copy of column 511
    // Without this check the copy test would also pass on a grid in which all samples are equal.
    EXPECT_NE(sample(511, 0), sample(0, 0));
    EXPECT_EQ(sample(3, 512), sample(3, 511));
    EXPECT_NE(sample(3, 511), sample(3, 0));
}

TEST_F(Terragen, ElevationsScaleAndHeader) {
    // 4 x 4 cells over 2 world units: c = 2; height scale 0.25 world units.
    auto cells = [](int x, int) { return x == 0 ? 0.0f : x == 1 ? 1.0f : x == 2 ? 0.5f : 2.0f; };
    Bytes b = Write(4, 4, cells);
    size_t scal = Find(b, "SCAL");
    EXPECT_FLOAT_EQ(F32(b, scal + 4), 8.0f * 1000.0f / 2.0f);   // metres between samples
    EXPECT_FLOAT_EQ(F32(b, scal + 12), 4000.0f);
    size_t altw = Find(b, "ALTW");
    // The span is 0.25 * 8000 = 2000 m and the spacing 4000 m, so the plain quotient is 0.5 and
    // must not end up as a height scale of 0.
    EXPECT_GE(int16_t(U16(b, altw + 4)), 1);   // a span below one spacing still has a scale
    size_t data = altw + 8;
    // The offsets 0, 2 and 4 hold the heights 0, 1 and 0.5, so the order must be first, third,
    // second.
    EXPECT_LT(int16_t(U16(b, data)), int16_t(U16(b, data + 4)));
    EXPECT_LT(int16_t(U16(b, data + 4)), int16_t(U16(b, data + 2)));
    EXPECT_EQ(int16_t(U16(b, data + 6)), int16_t(U16(b, data + 2)));   // 2.0 clamps instead of wrapping

    // Without an elevation span the heights are kept whole, with height scale 0.
    b = Write(4, 4, cells, "", 0.0f);
    altw = Find(b, "ALTW");
    EXPECT_EQ(int16_t(U16(b, altw + 4)), 0);
    EXPECT_EQ(int16_t(U16(b, altw + 6)), 0);
    data = altw + 8;
    // The whole 16-bit range is used: height 0 maps to -32768, and height 1 to 65535 - 32768 =
    // 32767.
    EXPECT_EQ(int16_t(U16(b, data)), -32768);
    EXPECT_EQ(int16_t(U16(b, data + 2)), 32767);
    EXPECT_EQ(int16_t(U16(b, data + 4)), -1);        // 32767 - 32768
    EXPECT_EQ(int16_t(U16(b, data + 6)), 32767);
}

// Heightfields whose elevation span is not a whole number of sample spacings, and one whose
// lowest height is not 0: the file gives back each height in metres (8 km per world unit).
struct TerragenMetresCase {
    const char* name;
    int w, h;
    float x1;      // world width; the height follows the cells' aspect
    float span;    // world units
    float low;     // lowest height of the ramp
};
constexpr TerragenMetresCase kTerragenMetresCases[] = {
    {"800 m at 10 m spacing", 401, 257, 0.50125f, 0.1f, 0.0f},
    {"odd height scale", 513, 513, 1.0f, 0.35f, 0.0f},
    {"raised floor", 300, 200, 1.0f, 0.2f, 0.3f},
};

float TerragenRamp(const TerragenMetresCase& c, int x, int y) {
    // The ramp climbs by an equal amount from cell to cell, row after row, so it covers the 16-bit
    // steps evenly and reaches exactly 1 at the last cell.
    const float t = float(x + y * c.w) / float(c.w * c.h - 1);
    return c.low + (1.0f - c.low) * t;
}

TEST_F(Terragen, ElevationsComeBackInMetres) {
    const bool gdal = HaveTool("gdal_translate");
    for (const TerragenMetresCase& c : kTerragenMetresCases) {
        SCOPED_TRACE(c.name);
        HFieldRef f = MakeField(c.w, c.h, [&](int x, int y) { return TerragenRamp(c, x, y); }, c.x1,
                                c.x1 * float(c.h) / float(c.w), c.span);
        TerrainFileWriter wr(f);
        ASSERT_TRUE(wr.WriteTerragen(Path("m.ter"))) << wr.GetLastError();
        const double metresPerHeight = 8.0 * 1000.0 * c.span;
        // The error allowed is one 16-bit step of the full height. For a span of 0.1 units that is
        // 800 m / 65535, about 12 mm.
        const double step = metresPerHeight / 65535.0;

        TerrainFileReader r;
        PacketRef p = r.ReadTerragen(Path("m.ter"));
        ASSERT_TRUE(AsField(p)) << r.GetLastError();
        ASSERT_TRUE(r.hasScale);
        EXPECT_NEAR(r.minElevation, c.low * metresPerHeight, step);
        EXPECT_NEAR(r.maxElevation, metresPerHeight, step);
        double worst = 0.0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // The reader stretches the cells to 0..1 and reports the elevations those ends
                // stand for, so metres come back by interpolating between the two.
                const double m = r.minElevation + double(Cell(p, x, y)) * (r.maxElevation - r.minElevation);
                worst = std::max(worst, std::fabs(m - TerragenRamp(c, x, y) * metresPerHeight));
            }
        EXPECT_LE(worst, step);

        if (!gdal) continue;
        int status = -1;
        // The unscale option applies the scale and offset GDAL read from the file, and the ENVI
        // driver writes bare 32-bit floats that can be read without a header.
        RunCommand("gdal_translate -q -unscale -ot Float32 -of ENVI '" + Path("m.ter") + "' '" + Path("m.bin") + "'",
                   &status);
        ASSERT_EQ(status, 0);
        const Bytes b = ReadFile(Path("m.bin"));
        ASSERT_EQ(b.size(), size_t(c.w) * c.h * 4);
        // GDAL gives the northern (last) row first.
        worst = 0.0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const double m = F32(b, (size_t(c.h - 1 - y) * c.w + x) * 4);
                worst = std::max(worst, std::fabs(m - TerragenRamp(c, x, y) * metresPerHeight));
            }
        EXPECT_LE(worst, step);
    }
    // 40000 spacings of elevation do not fit a 16-bit height scale: refused, no file.
    HFieldRef steep = MakeField(2, 2, [](int x, int) { return float(x); }, 1e-4f, 1e-4f, 2.0f);
    TerrainFileWriter wr(steep);
    EXPECT_FALSE(wr.WriteTerragen(Path("steep.ter")));
    EXPECT_NE(wr.GetLastError().find("too large"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Path("steep.ter")));
    // The skip stands at the end, so everything that does not need GDAL has already been checked
    // by then.
    if (!gdal) GTEST_SKIP() << "GDAL is not installed: read back by our reader only";
}

TEST_F(Terragen, MetadataRoundTrip) {
    Metadata::TerFacts ter;
    ter.radius = 6370.0f;
    ter.curveMode = 1;
    ter.baseHeight = 12;
    Bytes b = Write(3, 3, [](int, int) { return 0.5f; }, Metadata::TerBlock(ter));
    size_t crad = Find(b, "CRAD");
    ASSERT_NE(crad, std::string::npos);
    EXPECT_FLOAT_EQ(F32(b, crad + 4), 6370.0f);
    EXPECT_EQ(U32(b, Find(b, "CRVM") + 4), 1u);
    TerrainFileReader r;
    // Reads the file the Write above left behind, before the second Write replaces it.
    ASSERT_TRUE(r.ReadTerragen(Path("t.ter")));
    Metadata::TerFacts back;
    ASSERT_TRUE(Metadata::ParseTer(r.metadata, back));
    EXPECT_FLOAT_EQ(back.radius, 6370.0f);
    EXPECT_EQ(back.curveMode, 1);
    // The reader adds a SCALE block of its own, although only a TER block went in.
    EXPECT_NE(r.metadata.find("type=\"SCALE\""), std::string::npos);
    // Another block in front of the TER block: no CRAD or CRVM.
    b = Write(3, 3, [](int, int) { return 0.5f; }, Metadata::ScaleBlock(0, 1) + Metadata::TerBlock(ter));
    EXPECT_EQ(Find(b, "CRAD"), std::string::npos);
    EXPECT_EQ(Find(b, "CRVM"), std::string::npos);
}

// A Terragen file made by hand: SIZE, optional chunks, ALTW and samples.
Bytes TerFile(uint16_t sizeValue, const Bytes& chunks, int16_t heightScale, int16_t base, const std::vector<int16_t>& s) {
    Bytes b;
    PutText(b, "TERRAGENTERRAINSIZE");
    // The joined text has 15 letters before SIZE. The blank inserted here completes the 16-byte
    // signature and puts the marker at byte 16.
    b.insert(b.begin() + 15, ' ');
    // The 16-bit size is written as 32 bits, so its upper half is zero and the next chunk starts
    // at byte 24.
    Put32(b, sizeValue);
    b.insert(b.end(), chunks.begin(), chunks.end());
    PutText(b, "ALTW");
    Put16(b, uint16_t(heightScale));
    Put16(b, uint16_t(base));
    for (int16_t v : s) Put16(b, uint16_t(v));
    PutText(b, "EOF ");
    return b;
}

TEST_F(Terragen, ReaderDefaultsUnknownChunksAndElevations) {
    // No SCAL: scale 30 m, so 257 x 257 points span 7710 m, in world units of 8 km.
    WriteFile(Path("a.ter"), TerFile(256, {}, 100, 0, std::vector<int16_t>(257 * 257, 0)));
    TerrainFileReader r;
    PacketRef p = r.ReadTerragen(Path("a.ter"));
    ASSERT_TRUE(AsField(p)) << r.GetLastError();
    EXPECT_FLOAT_EQ(AsField(p)->area.x1, 7710.0f / 8000.0f);
    EXPECT_FLOAT_EQ(AsField(p)->area.y1, 7710.0f / 8000.0f);

    // An unknown chunk of 8 bytes is skipped as two unknown markers; SCAL keeps its last value.
    Bytes chunks;
    PutText(chunks, "ABCD");
    Put32(chunks, 7);
    Put32(chunks, 9);
    PutText(chunks, "SCAL");
    PutF(chunks, 1.0f);
    PutF(chunks, 1.0f);
    // The third value of SCAL is the one that counts: 2 points at 10 m give the 20 m expected
    // below.
    PutF(chunks, 10.0f);
    PutText(chunks, "CRAD");
    PutF(chunks, 500.0f);
    // SIZE 1 means 2 x 2 points, here with height scale 2 and base height 5. The samples span the
    // whole signed range.
    WriteFile(Path("b.ter"), TerFile(1, chunks, 2, 5, {-32768, 0, 32767, 0}));
    p = r.ReadTerragen(Path("b.ter"));
    ASSERT_TRUE(AsField(p)) << r.GetLastError();
    EXPECT_FLOAT_EQ(AsField(p)->area.x1, 20.0f / 8000.0f);
    EXPECT_EQ(Cell(p, 0, 0), 0.0f);   // normalised
    // The third sample is the first of the second row, so the rows are kept in file order.
    EXPECT_EQ(Cell(p, 0, 1), 1.0f);
    EXPECT_TRUE(r.hasScale);
    // An elevation is (scale * sample / 65535 + base) * spacing. The lowest sample gives about (-1
    // + 5) * 10 = 40 m and the highest about (1 + 5) * 10 = 60 m.
    EXPECT_NEAR(r.minElevation, (2.0f * (-32768 / 65535.0f) + 5.0f) * 10.0f, 1e-4f);
    EXPECT_NEAR(r.maxElevation, (2.0f * (32767 / 65535.0f) + 5.0f) * 10.0f, 1e-4f);
    // rfind with position 0 can only match at the start, so this checks that the text begins with
    // the TER block.
    EXPECT_EQ(r.metadata.rfind("<metadata type=\"TER\">\r\n  <CRAD>500.000000</CRAD>", 0), 0u);
    EXPECT_NE(r.metadata.find("<ALTW>5</ALTW>"), std::string::npos);
}

TEST_F(Terragen, DamagedFilesAreRefused) {
    Bytes good = TerFile(1, {}, 1, 0, {1, 2, 3, 4});
    Bytes noSize = good;
    // Byte 19 is the last letter of SIZE, and byte 27 below the last letter of ALTW, since no
    // chunks lie between them.
    noSize[19] = 'X';
    Bytes noAltw = good;
    noAltw[27] = 'X';
    Bytes shortGrid(good.begin(), good.end() - 8);          // two samples and "EOF " missing
    // A width of zero points must be refused even though the marker itself is well formed.
    Bytes zeroX = TerFile(1, Bytes{'X', 'P', 'T', 'S', 0, 0, 0, 0}, 1, 0, {});
    const std::pair<const char*, Bytes> cases[] = {
        {"sig.ter", Bytes(good.begin() + 1, good.end())}, {"size.ter", noSize}, {"altw.ter", noAltw},
        {"short.ter", shortGrid},                        {"zero.ter", zeroX},  {"empty.ter", {}},
    };
    // One reader goes through all the damaged files and then a good one, so a failure must not
    // leave anything behind that spoils the next read.
    TerrainFileReader r;
    for (const auto& [name, bytes] : cases) {
        WriteFile(Path(name), bytes);
        EXPECT_FALSE(r.ReadTerragen(Path(name))) << name;
        EXPECT_FALSE(r.GetLastError().empty());
        EXPECT_FALSE(r.hasScale);
    }
    WriteFile(Path("good.ter"), good);
    EXPECT_TRUE(r.ReadTerragen(Path("good.ter")));
}

TEST_F(Terragen, LevellerLayout) {
    // 2 x 1 cells over 1 world unit: c = 2; height scale 1.
    HFieldRef f = MakeField(2, 1, [](int x, int) { return x ? 0.5f : 0.3f; }, 1.0f, 1.0f, 1.0f);
    TerrainFileWriter w(f);
    ASSERT_TRUE(w.WriteLeveller(Path("l.ter")));
    Bytes b = ReadFile(Path("l.ter"));
    // 43 bytes of header and tags, then two samples of 4 bytes.
    ASSERT_EQ(b.size(), 43u + 8u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "trrn");
    // From byte 5 on each tag is a name length, the name, a 32-bit data size and the data. The 4
    // at byte 5 belongs to hf_w and the 7 at byte 31 to hf_data.
    EXPECT_EQ(b[4], 4);
    EXPECT_EQ(b[5], 4);
    EXPECT_EQ(std::string(b.begin() + 6, b.begin() + 10), "hf_w");
    EXPECT_EQ(U32(b, 10), 4u);
    EXPECT_EQ(U32(b, 14), 2u);
    EXPECT_EQ(std::string(b.begin() + 19, b.begin() + 23), "hf_b");
    EXPECT_EQ(U32(b, 27), 1u);
    EXPECT_EQ(b[31], 7);
    EXPECT_EQ(std::string(b.begin() + 32, b.begin() + 39), "hf_data");
    EXPECT_EQ(U32(b, 39), 8u);
    // 0.3 * 2 = 0.6: integer 0, fraction 0.6 * 65535; 0.5 * 2 = 1.0: fraction 0, integer 1.
    EXPECT_EQ(U16(b, 43), uint16_t((0.3f * 2.0f) * 65535.0f));
    // A sample is a 16.16 fixed-point number with the fraction word first, so 1.0 is stored as the
    // words 0 and 1.
    EXPECT_EQ(U16(b, 45), 0u);
    EXPECT_EQ(U16(b, 47), 0u);
    EXPECT_EQ(U16(b, 49), 1u);
}

} // namespace
