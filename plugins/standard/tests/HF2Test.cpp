// The HF2 module (header, extended blocks, tiles, error codes) and its heightfield bridges.
#include <zlib.h>

#include <cmath>

#include "plugins/standard/formats/HF2.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

class HF2 : public FormatFixture {
protected:
    // Bytes of an HF2 stream, uncompressing a gzip file.
    Bytes Stream(const std::string& path) {
        Bytes out;
        gzFile gz = gzopen(path.c_str(), "rb");
        if (!gz) return out;
        uint8_t buf[65536];
        int n;
        while ((n = gzread(gz, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
        gzclose(gz);
        return out;
    }
};

TEST_F(HF2, FlatTileAndRangeCoding) {
    // A flat tile: scale 1, offset the value, every delta 0 at depth 1.
    HF2Header h;
    h.Init(3, 2, 8, 0.01f, 1.0f);
    std::vector<float> flat(6, 42.5f);
    ASSERT_EQ(HF2Save(Path("flat.hf2").c_str(), h, flat.data(), nullptr, nullptr, HF2_STREAM_PLAIN), HF2_OK);
    Bytes b = ReadFile(Path("flat.hf2"));
    ASSERT_EQ(b.size(), 28u + 8 + 2 * (5 + 2));
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{'H', 'F', '2', 0}));
    EXPECT_EQ(U32(b, 6), 3u);
    EXPECT_EQ(U16(b, 14), 8u);
    EXPECT_FLOAT_EQ(F32(b, 16), 0.01f);
    EXPECT_EQ(F32(b, 28), 1.0f);
    EXPECT_EQ(F32(b, 32), 42.5f);
    EXPECT_EQ(b[36], 1);
    EXPECT_EQ(U32(b, 37), 0u);
    EXPECT_EQ(b[41], 0);

    // A range of 100 m at precision 0.01: scale 100 / 10001, integers up to 10001.
    h.Init(2, 1, 8, 0.01f, 1.0f);
    std::vector<float> range = {0.0f, 100.0f};
    ASSERT_EQ(HF2Save(Path("r.hf2").c_str(), h, range.data(), nullptr, nullptr, HF2_STREAM_PLAIN), HF2_OK);
    b = ReadFile(Path("r.hf2"));
    EXPECT_FLOAT_EQ(F32(b, 28), 100.0f / 10001.0f);
    EXPECT_EQ(b[36], 2);   // delta 10000 or 10001 needs two bytes
    int16_t delta = int16_t(U16(b, 41));
    EXPECT_GE(delta, 10000);
    EXPECT_LE(delta, 10001);
    std::vector<float> back(2);
    ASSERT_EQ(HF2Load(Path("r.hf2").c_str(), h, back.data(), back.size()), HF2_OK);
    EXPECT_NEAR(back[1], 100.0f, 0.01f);
}

TEST_F(HF2, TilesRoundTripInOrderWithProgress) {
    // 1025 x 1025 at tile size 1024: tiles (0,0) 1024^2, (1,0) 1 x 1024, (0,1) 1024 x 1, (1,1) 1 x 1.
    const uint32_t n = 1025;
    std::vector<float> v(size_t(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) v[size_t(y) * n + x] = std::sin(x * 0.01f) * 300.0f + y * 0.5f;
    HF2Header h;
    h.Init(n, n, 1024, 0.01f, 2.0f);
    std::vector<float> seen;
    auto progress = [](float f, void* user) { static_cast<std::vector<float>*>(user)->push_back(f); };
    ASSERT_EQ(HF2Save(Path("big.hfz").c_str(), h, v.data(), progress, &seen, HF2_STREAM_GZIP), HF2_OK);
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    Bytes gz = ReadFile(Path("big.hfz"));
    ASSERT_GE(gz.size(), 2u);
    EXPECT_EQ(gz[0], 0x1f);   // gzip
    EXPECT_EQ(gz[1], 0x8b);
    std::vector<float> back(v.size());
    HF2Header r;
    ASSERT_EQ(HF2Load(Path("big.hfz").c_str(), r, back.data(), back.size()), HF2_OK);
    EXPECT_EQ(r.width, n);
    EXPECT_EQ(r.tileSize, 1024);
    EXPECT_FLOAT_EQ(r.horizontalScale, 2.0f);
    float worst = 0.0f;
    for (size_t i = 0; i < v.size(); ++i) worst = std::max(worst, std::fabs(back[i] - v[i]));
    EXPECT_LE(worst, 0.011f);
    // The second tile of the stream is the single column at x = 1024, lines 0..1023.
    Bytes s = Stream(Path("big.hfz"));
    size_t at = 28 + 8;
    for (int line = 0; line < 1024; ++line) at += 5 + size_t(s[at]) * 1023;
    at += 8;   // scale and offset of tile (1, 0)
    EXPECT_EQ(s[at], 1);   // a one-sample line has no delta
    at += 5 * 1024;
    float lowest = v[size_t(1024) * n];
    for (uint32_t x = 0; x < 1024; ++x) lowest = std::min(lowest, v[size_t(1024) * n + x]);
    EXPECT_EQ(F32(s, at + 4), lowest);   // offset of tile (0, 1), the line y = 1024: its lowest sample
}

TEST_F(HF2, ExtendedHeaderBlocks) {
    HF2Header h;
    h.Init(8, 8, 8, 0.1f, 1.0f);
    HF2ExtBlock b;
    std::memcpy(b.type, "bin", 3);
    std::memcpy(b.name, "georef-extents", 14);
    b.data = {1, 2, 3};
    h.blocks.push_back(b);
    h.blocks.push_back(HF2ExtBlock{});
    std::vector<float> v(64, 1.0f);
    ASSERT_EQ(HF2Save(Path("e.hf2").c_str(), h, v.data(), nullptr, nullptr, HF2_STREAM_PLAIN), HF2_OK);
    EXPECT_EQ(h.extHeaderLength, 24u + 3 + 24);
    HF2Header r;
    std::vector<float> back(64);
    ASSERT_EQ(HF2Load(Path("e.hf2").c_str(), r, back.data(), back.size()), HF2_OK);
    ASSERT_EQ(r.blocks.size(), 2u);
    EXPECT_STREQ(r.blocks[0].name, "georef-extents");
    EXPECT_EQ(r.blocks[0].data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(r.blocks[1].data.empty());
    // Blocks that do not fit the announced length.
    HF2Header bad;
    bad.extHeaderLength = 30;
    uint8_t raw[30] = {};
    raw[20] = 7;   // data length 7 > 30 - 24
    EXPECT_EQ(bad.UnpackExtHeader(raw), HF2_ERR_EXT_HEADER);
    bad.extHeaderLength = 20;
    EXPECT_EQ(bad.UnpackExtHeader(raw), HF2_ERR_EXT_HEADER);
    HF2Header none;
    std::vector<uint8_t> out;
    EXPECT_EQ(none.PackExtHeader(out), HF2_ERR_EXT_HEADER);
    uint8_t swap[4] = {1, 2, 3, 4};
    EXPECT_EQ(HF2SwapBytes(swap, 4), HF2_OK);
    EXPECT_EQ(swap[0], 4);
    EXPECT_EQ(HF2SwapBytes(swap, 0), HF2_ERR_SWAP_LENGTH);
}

TEST_F(HF2, ErrorCodes) {
    std::vector<float> v(64, 0.0f);
    HF2Header h;
    auto save = [&](int mode) { return HF2Save(Path("x.hf2").c_str(), h, v.data(), nullptr, nullptr, mode); };
    h.Init(8, 8, 8, 0.01f, 1.0f);
    EXPECT_EQ(save(2), HF2_ERR_NOT_HF2);
    h.verticalPrecision = 0.0f;
    EXPECT_EQ(save(1), HF2_ERR_PRECISION);
    h.Init(8, 8, 7, 0.01f, 1.0f);
    EXPECT_EQ(save(1), HF2_ERR_TILE_SIZE);
    h.Init(0, 8, 8, 0.01f, 1.0f);
    EXPECT_EQ(save(1), HF2_ERR_SIZE);
    h.Init(8, 8, 8, 0.01f, 1.0f);
    EXPECT_EQ(HF2Save(Path("no/dir/x.hf2").c_str(), h, v.data(), nullptr, nullptr, 1), HF2_ERR_OPEN);
    EXPECT_EQ(HF2Load(Path("missing.hf2").c_str(), h, v.data(), v.size()), HF2_ERR_OPEN);
    EXPECT_EQ(HF2ReadBytes(nullptr, v.data(), 4), HF2_ERR_NULL);
    EXPECT_EQ(HF2WriteBytes(nullptr, v.data(), 4), HF2_ERR_NULL);

    h.Init(8, 8, 8, 0.01f, 1.0f);   // HF2Load cleared it
    ASSERT_EQ(save(0), HF2_OK);
    Bytes good = ReadFile(Path("x.hf2"));
    auto load = [&](const Bytes& bytes, size_t capacity = 64) {
        WriteFile(Path("y.hf2"), bytes);
        std::vector<float> out(capacity);
        HF2Header r;
        return HF2Load(Path("y.hf2").c_str(), r, out.data(), capacity);
    };
    EXPECT_EQ(load(good), HF2_OK);
    EXPECT_EQ(load(good, 63), HF2_ERR_NULL);   // a buffer of another size is never filled
    Bytes notHf2 = good;
    notHf2[2] = 'X';
    EXPECT_EQ(load(notHf2), HF2_ERR_NOT_HF2);
    EXPECT_EQ(load(Bytes(good.begin(), good.end() - 3)), HF2_ERR_READ);
    EXPECT_EQ(load(Bytes(good.begin(), good.begin() + 20)), HF2_ERR_READ);
    Bytes tile0 = good;
    tile0[14] = 0;
    tile0[15] = 0;
    EXPECT_EQ(load(tile0), HF2_ERR_TILE_SIZE);
    Bytes width0 = good;
    std::fill(width0.begin() + 6, width0.begin() + 10, 0);
    EXPECT_EQ(load(width0), HF2_ERR_SIZE);
    Bytes depth = good;
    depth[28 + 8] = 3;   // first line of the first tile
    EXPECT_EQ(load(depth), HF2_ERR_READ);
    Bytes ext = good;
    ext[24] = 0xFF;
    ext[25] = 0xFF;
    ext[26] = 0xFF;
    ext[27] = 0x7F;   // an extended header of 2 GiB in a file of a few bytes
    EXPECT_EQ(load(ext), HF2_ERR_EXT_HEADER);
    ext[27] = 0x00;   // 16 MiB minus one: within the limit, but the file ends
    EXPECT_EQ(load(ext), HF2_ERR_READ);
}

TEST_F(HF2, BridgesWriteMetresAndReadNormalised) {
    // 5 x 4 cells over 2.5 world units (c = 2, samples 4000 m apart), height scale 0.1.
    HFieldRef f = MakeField(5, 4, [](int x, int y) { return x * 0.25f - y * 0.1f; }, 2.5f, 2.0f, 0.1f);
    TerrainFileWriter w(f);
    for (const char* name : {"a.hf2", "a.hfz", "a.hf2.gz"}) ASSERT_TRUE(w.WriteHF2(Path(name))) << name;
    Bytes plain = ReadFile(Path("a.hf2"));
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 4), (Bytes{'H', 'F', '2', 0}));   // ".hf2" uncompressed
    EXPECT_FLOAT_EQ(F32(plain, 20), 4000.0f);
    EXPECT_EQ(U16(plain, 14), 1024u);
    EXPECT_EQ(ReadFile(Path("a.hfz"))[0], 0x1f);
    EXPECT_EQ(ReadFile(Path("a.hf2.gz"))[1], 0x8b);
    for (const char* name : {"a.hf2", "a.hfz", "a.hf2.gz"}) {
        TerrainFileReader r;
        PacketRef p = r.ReadHF2(Path(name));
        ASSERT_TRUE(AsField(p)) << r.GetLastError();
        EXPECT_TRUE(r.hasScale);
        // Metres: 8 km per unit x 0.1 x h x 1000.
        EXPECT_NEAR(r.minElevation, 800.0f * (0.0f - 0.3f), 0.02f);
        EXPECT_NEAR(r.maxElevation, 800.0f * 1.0f, 0.02f);
        EXPECT_NE(r.metadata.find("<metadata type=\"SCALE\" unit=\"meter\">"), std::string::npos);
        EXPECT_NEAR(Cell(p, 4, 0), 1.0f, 1e-4f);
        EXPECT_NEAR(Cell(p, 0, 3), 0.0f, 1e-4f);
        EXPECT_EQ(AsField(p)->area.x1, 1.0f);
    }
    // Elevations far below the old search start still give the right range.
    HF2Header h;
    h.Init(2, 1, 8, 0.01f, 1.0f);
    std::vector<float> deep = {-5e6f, -4e6f};
    ASSERT_EQ(HF2Save(Path("deep.hf2").c_str(), h, deep.data(), nullptr, nullptr, 0), HF2_OK);
    TerrainFileReader r;
    ASSERT_TRUE(r.ReadHF2(Path("deep.hf2")));
    EXPECT_NEAR(r.maxElevation, -4e6f, 1.0f);
    EXPECT_NEAR(r.minElevation, -5e6f, 1.0f);
    // A header announcing a grid the file cannot hold is refused before any allocation.
    Bytes b = ReadFile(Path("deep.hf2"));
    b[6] = 0xFF;
    b[7] = 0xFF;   // width 65535
    b[10] = 0xFF;
    b[11] = 0xFF;   // height 65535
    WriteFile(Path("huge.hf2"), b);
    EXPECT_FALSE(r.ReadHF2(Path("huge.hf2")));
    EXPECT_FALSE(r.hasScale);
    WriteText(Path("text.hf2"), "HF1 is not the signature of this format, whatever follows");
    EXPECT_FALSE(r.ReadHF2(Path("text.hf2")));
    EXPECT_NE(r.GetLastError().find("not an HF2 file"), std::string::npos);
}

TEST_F(HF2, WithoutAnElevationSpanTheHeightsAreKept) {
    // As a BT file with vertical scale 0 reads back: metres equal to the heights.
    auto ramp = [](int x, int y) { return x * 0.25f - y * 0.1f + x * y * 0.001f; };
    HFieldRef f = MakeField(5, 4, ramp, 2.5f, 2.0f, 0.0f);
    TerrainFileWriter w(f);
    ASSERT_TRUE(w.WriteHF2(Path("z.hf2"))) << w.GetLastError();
    ASSERT_TRUE(w.WriteBT(Path("z.bt"))) << w.GetLastError();
    TerrainFileReader hf, bt;
    PacketRef a = hf.ReadHF2(Path("z.hf2"));
    PacketRef b = bt.ReadBT(Path("z.bt"));
    ASSERT_TRUE(AsField(a)) << hf.GetLastError();
    ASSERT_TRUE(AsField(b)) << bt.GetLastError();
    EXPECT_NEAR(bt.minElevation, -0.3f, 1e-6f);
    EXPECT_NEAR(hf.minElevation, bt.minElevation, 1e-4f);
    EXPECT_NEAR(hf.maxElevation, bt.maxElevation, 1e-4f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_NEAR(Cell(a, x, y), Cell(b, x, y), 1e-4f) << x << "," << y;
}

TEST_F(HF2, NonFiniteHeightsStayInRange) {
    HF2Header h;
    h.Init(4, 1, 8, 0.01f, 1.0f);
    std::vector<float> v = {1.0f, NAN, INFINITY, 3.0f};
    ASSERT_EQ(HF2Save(Path("n.hf2").c_str(), h, v.data(), nullptr, nullptr, 0), HF2_OK);
    std::vector<float> back(4);
    ASSERT_EQ(HF2Load(Path("n.hf2").c_str(), h, back.data(), 4), HF2_OK);
    for (float x : back) {
        EXPECT_TRUE(std::isfinite(x));
        EXPECT_GE(x, 0.99f);
        EXPECT_LE(x, 3.01f);
    }
    // A huge range with a fine precision keeps its integers inside 32 bits.
    h.Init(2, 1, 8, 1e-6f, 1.0f);
    std::vector<float> wide = {-1e7f, 1e7f};
    ASSERT_EQ(HF2Save(Path("w.hf2").c_str(), h, wide.data(), nullptr, nullptr, 0), HF2_OK);
    ASSERT_EQ(HF2Load(Path("w.hf2").c_str(), h, back.data(), 2), HF2_OK);
    EXPECT_NEAR(back[0], -1e7f, 20.0f);
    EXPECT_NEAR(back[1], 1e7f, 20.0f);
}

} // namespace
