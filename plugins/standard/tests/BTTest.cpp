// VTP BT files: versions 1.0 to 1.3 read, 1.3 written, georeferencing through the metadata.
#include <filesystem>

#include "plugins/standard/formats/Metadata.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

// Builds small BT files in memory or through TerrainFileWriter, reads them with TerrainFileReader
// and checks cells, header fields, extents and metadata. BtHeader supplies the header values and
// BtFile lays them out as bytes, so a test changes just the fields it is about. The first test
// goes from field to file to field, then carries georeferencing through a read and a second write.
// The second reads several versions, sample kinds and units with one reader, and the third expects
// each damaged file to fail with an error text.
class BT : public FormatFixture {};

// The defaults describe a valid 2 x 2 float file with extents of 1 x 1 in unit code 1. A file made
// from them needs 4 * 4 = 16 sample bytes.
struct BtHeader {
    const char* version = "binterr1.3";
    int32_t cols = 2, rows = 2;
    int16_t bytes = 4, isFloat = 1, units = 1, utm = 1, datum = 6326;
    double left = 0, right = 1, bottom = 0, top = 1;
    int16_t extProj = 0;
    float vscale = 1.0f;
};

// Appends the fields in file order, so the order of the calls is the layout. Casts to unsigned
// keep the bit pattern, which lets a negative row count reach the file unchanged. Samples are
// taken as given and not checked against the header, so a test can make the two disagree.
Bytes BtFile(const BtHeader& h, const Bytes& samples) {
    Bytes b;
    PutText(b, h.version);
    Put32(b, uint32_t(h.cols));
    Put32(b, uint32_t(h.rows));
    // The 1.0 layout stores the sample size in 4 bytes and the extents as floats, with the float
    // flag after them at offset 42. It has no datum, projection flag or vertical scale.
    if (std::string(h.version) == "binterr1.0") {
        Put32(b, uint32_t(h.bytes));
        Put16(b, uint16_t(h.units));
        Put16(b, uint16_t(h.utm));
        for (double v : {h.left, h.right, h.bottom, h.top}) PutF(b, float(v));
        Put16(b, uint16_t(h.isFloat));
    } else {
        Put16(b, uint16_t(h.bytes));
        Put16(b, uint16_t(h.isFloat));
        Put16(b, uint16_t(h.units));
        Put16(b, uint16_t(h.utm));
        Put16(b, uint16_t(h.datum));
        for (double v : {h.left, h.right, h.bottom, h.top}) PutD(b, v);
        Put16(b, uint16_t(h.extProj));
        PutF(b, h.vscale);
    }
    // Zeros fill the header up to 256 bytes, since the samples start there in either layout.
    b.resize(256, 0);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

Bytes Floats(std::initializer_list<float> v) {
    Bytes b;
    for (float f : v) PutF(b, f);
    return b;
}

TEST_F(BT, WriteAndReadBackKeepsGeoreferencing) {
    // 3 columns, 2 rows over 2 x 1 world units, height scale 0.5 world units.
    HFieldRef f = MakeField(3, 2, [](int x, int y) { return x * 0.25f + y * 0.5f; }, 2.0f, 1.0f, 0.5f);
    TerrainFileWriter w(f);
    ASSERT_TRUE(w.WriteBT(Path("a.bt")));
    Bytes b = ReadFile(Path("a.bt"));
    ASSERT_EQ(b.size(), 256u + 6 * 4);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 10), "binterr1.3");
    EXPECT_EQ(U32(b, 10), 3u);
    EXPECT_EQ(U32(b, 14), 2u);
    EXPECT_EQ(U16(b, 18), 4u);
    EXPECT_EQ(U16(b, 20), 1u);
    EXPECT_EQ(U16(b, 26), 6326u);
    // One world unit is 8 km, so a height scale of 0.5 makes a cell value of 1 stand for 4000 m.
    EXPECT_FLOAT_EQ(F32(b, 62), 8.0f * 0.5f * 1000.0f);
    // Column by column, each from south to north.
    EXPECT_EQ(F32(b, 256), 0.0f);
    // Cell (0, 1) comes second and cell (1, 0) third. Stored row by row, the file would have 0.25
    // here and 0.5 next.
    EXPECT_EQ(F32(b, 260), 0.5f);
    EXPECT_EQ(F32(b, 264), 0.25f);

    TerrainFileReader r;
    PacketRef p = r.ReadBT(Path("a.bt"));
    ASSERT_TRUE(AsField(p)) << r.GetLastError();
    EXPECT_TRUE(r.hasScale);
    EXPECT_FLOAT_EQ(r.minElevation, 0.0f);
    // The highest cell is (2, 1): 2 * 0.25 + 1 * 0.5 = 1.0, times 4000 m.
    EXPECT_FLOAT_EQ(r.maxElevation, 1.0f * 4000.0f);
    EXPECT_FLOAT_EQ(AsField(p)->area.x1, 2.0f);   // metres back to world units
    EXPECT_FLOAT_EQ(AsField(p)->area.y1, 1.0f);
    EXPECT_FLOAT_EQ(Cell(p, 2, 1), 1.0f);
    EXPECT_FLOAT_EQ(Cell(p, 1, 0), 0.25f);

    // Georeferencing and projection file survive a read and a write.
    BtHeader h;
    h.units = 1;
    h.utm = 33;
    h.datum = 4269;
    h.left = 500000;
    h.right = 500100;
    h.bottom = 4000000;
    h.top = 4000100;
    h.extProj = 1;
    WriteFile(Path("geo.bt"), BtFile(h, Floats({1, 2, 3, 4})));
    WriteText(Path("geo.prj"), "PROJCS[\"UTM 33\",\nUNIT[\"metre\",1]]");
    TerrainFileReader r2;
    PacketRef g = r2.ReadBT(Path("geo.bt"));
    ASSERT_TRUE(g) << r2.GetLastError();
    EXPECT_NE(r2.metadata.find("<UTM>33</UTM>"), std::string::npos);
    // The line break of the .prj text is gone. Of the four closing brackets, two belong to the
    // projection text and two end the CDATA section.
    EXPECT_NE(r2.metadata.find("CDATA[PROJCS[\"UTM 33\",UNIT[\"metre\",1]]]]>"), std::string::npos);
    std::filesystem::create_directory(Path("out.d"));
    TerrainFileWriter w2(g);
    w2.metadata = r2.metadata;
    // The directory name contains a dot, so the search for an extension must look at the file name
    // alone. The projection is expected in out.d/copy.prj.
    ASSERT_TRUE(w2.WriteBT(Path("out.d/copy")));   // no extension: ".prj" is appended
    Bytes c = ReadFile(Path("out.d/copy"));
    EXPECT_EQ(U16(c, 24), 33u);
    EXPECT_EQ(U16(c, 26), 4269u);
    EXPECT_EQ(U16(c, 60), 1u);
    auto f64 = [&](size_t at) {
        double d;
        std::memcpy(&d, c.data() + at, 8);
        return d;
    };
    EXPECT_DOUBLE_EQ(f64(28), 500000.0);
    EXPECT_DOUBLE_EQ(f64(52), 4000100.0);
    Bytes prj = ReadFile(Path("out.d/copy.prj"));
    EXPECT_EQ(std::string(prj.begin(), prj.end()), "PROJCS[\"UTM 33\",UNIT[\"metre\",1]]");
}

TEST_F(BT, VersionsAndSampleKinds) {
    TerrainFileReader r;
    // 1.3 with vertical scale 0 reads as scale 1.
    BtHeader h;
    h.vscale = 0.0f;
    WriteFile(Path("v0.bt"), BtFile(h, Floats({-10, 90, 40, 40})));
    ASSERT_TRUE(r.ReadBT(Path("v0.bt")));
    EXPECT_FLOAT_EQ(r.minElevation, -10.0f);
    EXPECT_FLOAT_EQ(r.maxElevation, 90.0f);
    // Integers of 2 bytes: -10 and 90 become 0 and 1.
    BtHeader i16;
    i16.version = "binterr1.1";
    i16.cols = 2;
    i16.rows = 1;
    i16.bytes = 2;
    i16.isFloat = 0;
    Bytes s;
    // Goes through int16_t first so that -10 is stored as its 16-bit two's complement pattern.
    // Reading then maps v to (v + 10) / 100.
    Put16(s, uint16_t(int16_t(-10)));
    Put16(s, 90);
    WriteFile(Path("i16.bt"), BtFile(i16, s));
    PacketRef p = r.ReadBT(Path("i16.bt"));
    ASSERT_TRUE(p) << r.GetLastError();
    EXPECT_EQ(Cell(p, 0, 0), 0.0f);
    EXPECT_EQ(Cell(p, 1, 0), 1.0f);
    EXPECT_FLOAT_EQ(r.minElevation, -10.0f);
    EXPECT_FLOAT_EQ(r.maxElevation, 90.0f);
    EXPECT_NE(r.metadata.find("<datum>6326</datum>"), std::string::npos);
    // Ranges start from the first sample: all samples far below zero.
    BtHeader deep;
    // A maximum that started from a fixed value above -4e6 would never be replaced by these
    // samples.
    WriteFile(Path("deep.bt"), BtFile(deep, Floats({-5e6f, -4e6f, -4.5e6f, -4.2e6f})));
    ASSERT_TRUE(r.ReadBT(Path("deep.bt")));
    EXPECT_FLOAT_EQ(r.maxElevation, -4e6f);
    // Degrees: 200 x 100 gives (0, 0)-(1, 0.5) and no elevation range.
    BtHeader deg;
    deg.units = 0;
    deg.cols = 200;
    deg.rows = 100;
    WriteFile(Path("deg.bt"), BtFile(deg, Bytes(200 * 100 * 4, 0)));
    p = r.ReadBT(Path("deg.bt"));
    ASSERT_TRUE(AsField(p));
    // The header's extents are 1 x 1 degree, yet the height is 0.5: for degrees the area follows
    // the cell counts, 100 / 200.
    EXPECT_EQ(AsField(p)->area.x1, 1.0f);
    EXPECT_EQ(AsField(p)->area.y1, 0.5f);
    EXPECT_FALSE(r.hasScale);
    EXPECT_EQ(r.metadata.find("SCALE"), std::string::npos);
    // International feet: 3280.84 ft is 1000 m, an eighth of a world unit of 8 km.
    BtHeader ft;
    ft.units = 2;
    ft.right = 3280.84;
    WriteFile(Path("ft.bt"), BtFile(ft, Floats({0, 0, 0, 1})));
    p = r.ReadBT(Path("ft.bt"));
    ASSERT_TRUE(AsField(p));
    EXPECT_NEAR(AsField(p)->area.x1, 0.125f, 1e-6f);
    EXPECT_TRUE(r.hasScale);
    // Version 1.0: float extents at 26, datum -2.
    BtHeader v10;
    v10.version = "binterr1.0";
    v10.units = 0;
    WriteFile(Path("v10.bt"), BtFile(v10, Floats({1, 2, 3, 4})));
    p = r.ReadBT(Path("v10.bt"));
    ASSERT_TRUE(p) << r.GetLastError();
    EXPECT_NE(r.metadata.find("<datum>-2</datum>"), std::string::npos);
    // The last sample is the north-east cell and the largest, so it becomes (4 - 1) / (4 - 1) = 1.
    EXPECT_EQ(Cell(p, 1, 1), 1.0f);
}

TEST_F(BT, DamagedFilesAreRefused) {
    BtHeader ok;
    BtHeader odd;
    // Three-byte integers with the matching 2 * 2 * 3 = 12 sample bytes, so the file size is right
    // and the sample kind is the reason to refuse.
    odd.isFloat = 0;
    odd.bytes = 3;
    BtHeader big;
    // 2^30 columns * 2 rows * 4 bytes is 2^33, which wraps to 0 in 32 bits and would then agree
    // with the empty sample block.
    big.cols = 1 << 30;
    BtHeader neg;
    neg.rows = -2;
    Bytes good = BtFile(ok, Floats({1, 2, 3, 4}));
    const std::pair<const char*, Bytes> cases[] = {
        {"version.bt", [&] { Bytes b = good; b[9] = '9'; return b; }()},
        {"short.bt", Bytes(good.begin(), good.end() - 1)},
        {"header.bt", Bytes(good.begin(), good.begin() + 100)},
        {"odd.bt", BtFile(odd, Bytes(12, 0))},
        {"big.bt", BtFile(big, {})},
        {"neg.bt", BtFile(neg, {})},
    };
    TerrainFileReader r;
    // The reader is shared by the cases, and hasScale must be false after each failure.
    for (const auto& [name, bytes] : cases) {
        WriteFile(Path(name), bytes);
        EXPECT_FALSE(r.ReadBT(Path(name))) << name;
        EXPECT_FALSE(r.GetLastError().empty());
        EXPECT_FALSE(r.hasScale);
    }
}

} // namespace
