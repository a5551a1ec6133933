// Heightfield and bitmap packets: areas, records, sampling, statistics and resampling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/io/BinaryStream.h"
#include "core/packet/Packets.h"

using namespace Tellurix;

namespace {

// Exercises heightfield and bitmap packets from area sizing through saved records to sampling and
// resampling. The fixture registers a host around each test and builds small grids by hand, so
// expected results can be worked out on paper. Record tests compare the bytes from Saved with
// bytes laid down by GridBytes, then load them back or feed damaged ones to a packet that must
// stay unchanged. NaN cells recur because ordinary comparison fails on them, so those are checked
// by raw bytes or with isnan.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct PacketGridFixture : ::testing::Test {
    HostGlobalAccess host;
    void SetUp() override { SetGlobalAccess(&host); }
    void TearDown() override { SetGlobalAccess(nullptr); }

    static WorldArea Area(int w, int h, float x0 = 0, float y0 = 0, float x1 = 1, float y1 = 1) {
        WorldArea a;
        a.SetExtents(x0, y0, x1, y1);
        a.SetSize(w, h);
        return a;
    }
    // When an area is passed, its own size decides the allocation and w and h are ignored. The
    // values are copied row by row without a bounds check, so there must be no more of them than
    // cells.
    static HFieldRef Field(int w, int h, std::vector<float> values, WorldArea a = WorldArea()) {
        // A default WorldArea has width 0, which serves here as the sign that no area was given;
        // the grid then covers the unit square.
        if (a.width == 0) a = Area(w, h);
        HFieldRef f = HField::CreateWithArea(a);
        for (size_t i = 0; i < values.size(); ++i) f->cells[i] = values[i];
        return f;
    }
};

// Little-endian byte builder for record fixtures.
struct GridBytes {
    std::string s;
    GridBytes& tag(const char* t) { s += t; return *this; }
    GridBytes& u8(uint8_t v) { s.push_back(static_cast<char>(v)); return *this; }
    // The argument type fixes how many bytes are appended, which is why integer fields name it
    // explicitly, as in le<int32_t>. Bytes are copied in host order, so the fixtures are
    // little-endian on a little-endian host.
    template <class T> GridBytes& le(T v) {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        s.append(b, sizeof(T));
        return *this;
    }
    // Thirteen fields of four bytes each give the 52 bytes that the layout test expects. The order
    // is part of the record format and must match WorldArea::Write.
    GridBytes& area(const WorldArea& a) {
        return le(a.width).le(a.height).le(a.x0).le(a.y0).le(a.x1).le(a.y1).le(a.mode).le(a.elevationBase)
            .le(a.elevationRange).le(a.invWidth).le(a.invHeight).le(a.invDx).le(a.invDy);
    }
};

std::string Saved(const TXPacket& p) {
    std::ostringstream out(std::ios::binary);
    EXPECT_TRUE(p.Save(out));
    return out.str();
}

} // namespace

TEST_F(PacketGridFixture, WorldAreaLayoutAndSizing) {
    WorldArea a;
    EXPECT_EQ(a.width, 0);
    EXPECT_EQ(a.x1, 1.0f);
    EXPECT_EQ(a.invWidth, 1.0f);
    EXPECT_EQ(a.invDy, 1.0f);

    a.SetExtents(0, 0, 2, 1);
    // The longer side gets the resolution and the other follows the aspect ratio: extents 2 by 1
    // at 4 give 4 by 2 cells. The inverse sizes count the gaps between cells, 1 / (4 - 1), while
    // invDx is 1 over the extent of 2.
    a.SetResolution(4);
    EXPECT_EQ(a.width, 4);
    EXPECT_EQ(a.height, 2);
    EXPECT_FLOAT_EQ(a.invWidth, 1.0f / 3);
    EXPECT_FLOAT_EQ(a.invHeight, 1.0f);
    EXPECT_FLOAT_EQ(a.invDx, 0.5f);
    a.SetExtents(0, 0, 1, 3);
    a.SetResolution(513);
    EXPECT_EQ(a.height, 513);
    EXPECT_EQ(a.width, 171);  // 513 / 3 + 0.5
    a.SetExtents(0, 0, 100, 1);
    // The short side comes to 10 / 100 + 0.5 = 0.6, which truncates to 0 and is then raised to the
    // minimum.
    a.SetResolution(10);
    EXPECT_EQ(a.width, 10);
    EXPECT_EQ(a.height, 2) << "at least 2";
    a.SetExtents(5, 5, 5, 5);  // degenerate rectangle
    a.SetResolution(64);
    EXPECT_EQ(a.width, 2);
    EXPECT_EQ(a.height, 2);

    WorldArea b = Area(3, 2, 1, 2, 3, 4);
    b.mode = 2;
    b.elevationBase = -1;
    b.elevationRange = 9;
    std::ostringstream out;
    BinaryWriter w(out);
    ASSERT_TRUE(b.Write(w));
    EXPECT_EQ(out.str(), GridBytes().area(b).s);
    EXPECT_EQ(out.str().size(), 52u);
    std::istringstream in(out.str());
    BinaryReader r(in);
    WorldArea c;
    ASSERT_TRUE(c.Read(r));
    EXPECT_EQ(c, b);
}

TEST_F(PacketGridFixture, SetAreaAllocatesCells) {
    HFieldRef h = HField::Create();
    BMPacketRef b = BMPacket::Create();
    EXPECT_EQ(h->area, WorldArea());
    EXPECT_EQ(h->cells, nullptr);
    h->SetArea(Area(0, 0));
    EXPECT_EQ(h->cells, nullptr);
    EXPECT_EQ(h->GetDataSize(), 0u);
    h->SetArea(Area(3, 2));
    b->SetArea(Area(3, 2));
    EXPECT_NE(h->cells, nullptr);
    // Six cells take 4 bytes each in a heightfield and 12 in a bitmap, hence 24 and 72.
    EXPECT_EQ(h->GetDataSize(), 24u);
    EXPECT_EQ(b->GetDataSize(), 72u);
    h->SetArea(Area(-3, 2));  // a negative size gives no cells
    EXPECT_EQ(h->cells, nullptr);
    EXPECT_EQ(h->GetDataSize(), 0u);

    // Taking another packet's area with another size never leaves mismatched cells.
    HFieldRef big = HField::CreateWithArea(Area(8, 8));
    // The bitmap still holds cells for 3 by 2 at this point. AssignArea takes over the 8 by 8 area
    // but drops those cells instead of allocating 64 new ones, so a caller has to allocate before
    // writing.
    b->AssignArea(*big);
    EXPECT_EQ(b->cells, nullptr);
    EXPECT_EQ(b->area.width, 8);
}

TEST_F(PacketGridFixture, CloneCopiesAreaTagAndCells) {
    WorldArea a = Area(2, 2, 1, 1, 3, 3);
    a.elevationRange = 4;
    HFieldRef h = Field(2, 2, {1, 2, 3, 4}, a);
    h->SetTag("dev: slot 0");
    h->displayHint = 1;
    HFieldRef c = CastToHField(h->Clone());
    ASSERT_TRUE(c);
    EXPECT_NE(c.Get(), h.Get());
    EXPECT_STREQ(c->tag, "dev: slot 0");
    EXPECT_EQ(c->displayHint, 1);
    EXPECT_EQ(c->area, a);
    EXPECT_EQ(std::vector<float>(c->cells, c->cells + 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_FALSE(c->GetPageable());

    // A source without data gives cleared cells, not uninitialised ones.
    h->SetPageable(true);
    // Paging out drops the cells but keeps the area. Clone does not bring the old values back, so
    // the copy is 2 by 2 with zeros where 1 to 4 used to be.
    ASSERT_TRUE(h->PageOut());
    HFieldRef d = CastToHField(h->Clone());
    EXPECT_EQ(std::vector<float>(d->cells, d->cells + 4), (std::vector<float>{0, 0, 0, 0}));

    BMPacketRef b = BMPacket::CreateWithArea(a);
    for (int i = 0; i < 4; ++i) b->cells[i] = {float(i), 0.5f, -1};
    BMPacketRef bc = CastToBMPacket(b->Clone());
    EXPECT_EQ(bc->area, a);
    EXPECT_EQ(std::memcmp(bc->cells, b->cells, 48), 0);
}

// ---- records --------------------------------------------------------------------------------

TEST_F(PacketGridFixture, HeightfieldRecordBytesAndRoundTrip) {
    WorldArea a = Area(2, 1, -1, 0, 1, 2);
    a.mode = 2;
    a.elevationBase = 10;
    a.elevationRange = 3;
    HFieldRef h = Field(2, 1, {0.25f, kNaN}, a);
    std::string rec = Saved(*h);
    // The header is 4 bytes of tag, 1 of version, 52 of area and 8 of byte count, 65 in all; the
    // cells follow. The count is 8 here, for two floats.
    EXPECT_EQ(rec, GridBytes().tag("LFHD").u8(2).area(a).le<uint64_t>(8).le(0.25f).le(kNaN).s);

    HFieldRef back = HField::Create();
    std::istringstream in(rec);
    ASSERT_TRUE(back->Load(in));
    EXPECT_EQ(back->area, a);
    EXPECT_EQ(std::memcmp(back->cells, h->cells, 8), 0);
    // Load must stop exactly at the end of its record, so that whatever follows in the same stream
    // can be read next.
    EXPECT_EQ(in.peek(), EOF);

    // The stored byte count is not what decides how many cells are read.
    std::string wrongCount = GridBytes().tag("LFHD").u8(3).area(a).le<uint64_t>(999).le(1.0f).le(2.0f).s;
    std::istringstream in2(wrongCount);
    ASSERT_TRUE(back->Load(in2));
    EXPECT_EQ(back->cells[1], 2.0f);
}

TEST_F(PacketGridFixture, HeightfieldOldVersionsFollowTheSizingRule) {
    for (uint8_t version : {0, 1}) {
        std::vector<float> cells = {1, 2, 3, 4, 5, 6, 7, 8};
        GridBytes b;
        // Versions 0 and 1 hold size and extents instead of a whole area: a 29-byte header with
        // two int32 sizes, two floats and two 32-bit words. The floats become x1 and y1 with the
        // origin at zero, and the inverse values are computed while loading. The last word is the
        // byte count, 8 cells times 4.
        b.tag("LFHD").u8(version).le<int32_t>(4).le<int32_t>(2).le(2.0f).le(1.0f).le<uint32_t>(0xDEAD).le<uint32_t>(32);
        for (float c : cells) b.le(c);
        HFieldRef h = HField::Create();
        std::istringstream in(b.s);
        ASSERT_TRUE(h->Load(in)) << int(version);
        EXPECT_EQ(h->area.width, 4);
        EXPECT_EQ(h->area.height, 2);
        EXPECT_EQ(h->area.x0, 0.0f);
        EXPECT_EQ(h->area.x1, 2.0f);
        EXPECT_EQ(h->area.y1, 1.0f);
        EXPECT_EQ(h->area.elevationRange, 0.0f);
        EXPECT_FLOAT_EQ(h->area.invWidth, 1.0f / 3);
        EXPECT_FLOAT_EQ(h->area.invDx, 0.5f);
        EXPECT_EQ(std::vector<float>(h->cells, h->cells + 8), cells);
        EXPECT_EQ(in.peek(), EOF);
    }
    // Extents the rule would size differently: the cells are read as stored (3 × 2).
    GridBytes odd;
    // Square extents at resolution 3 would be sized 3 by 3. Going by that would ask for nine cells
    // where only six are stored, so the stored size has to win.
    odd.tag("LFHD").u8(1).le<int32_t>(3).le<int32_t>(2).le(1.0f).le(1.0f).le<uint32_t>(0).le<uint32_t>(24);
    for (int i = 0; i < 6; ++i) odd.le(float(i));
    HFieldRef h = HField::Create();
    std::istringstream in(odd.s);
    ASSERT_TRUE(h->Load(in));
    EXPECT_EQ(h->area.width, 3);
    EXPECT_EQ(h->area.height, 2);
    EXPECT_EQ(h->cells[5], 5.0f);
    EXPECT_EQ(in.peek(), EOF);
}

TEST_F(PacketGridFixture, BitmapRecordBytesAndUnitSquare) {
    BMPacketRef b = BMPacket::CreateWithArea(Area(2, 1, 5, 5, 9, 9));
    b->cells[0] = {0.1f, 0.2f, 0.3f};
    b->cells[1] = {1, kNaN, -2};
    std::string rec = Saved(*b);
    // A bitmap record carries no extents, just tag, version and size in 13 bytes, followed by
    // three floats per cell. The rectangle from 5 to 9 is therefore lost on saving, and the loaded
    // packet covers the unit square.
    EXPECT_EQ(rec, GridBytes().tag("PMBD").u8(1).le<int32_t>(2).le<int32_t>(1).le(0.1f).le(0.2f).le(0.3f)
                       .le(1.0f).le(kNaN).le(-2.0f).s);
    BMPacketRef back = BMPacket::Create();
    std::istringstream in(rec);
    ASSERT_TRUE(back->Load(in));
    EXPECT_EQ(back->area.width, 2);
    EXPECT_EQ(back->area.height, 1);
    EXPECT_EQ(back->area.x0, 0.0f);
    EXPECT_EQ(back->area.x1, 1.0f);
    EXPECT_EQ(back->area.y1, 1.0f);
    EXPECT_EQ(back->area.invWidth, 1.0f);
    EXPECT_EQ(back->area.invDx, 1.0f);
    EXPECT_EQ(std::memcmp(back->cells, b->cells, 24), 0);
}

TEST_F(PacketGridFixture, RecordsRefusedAndStreamPosition) {
    HFieldRef h = Field(1, 1, {0.5f});
    BMPacketRef b = BMPacket::CreateWithArea(Area(1, 1));
    b->cells[0] = {0.5f, 0.5f, 0.5f};
    // The consumed field is the stream position expected after the refusal, which shows how far
    // Load got before giving up.
    struct Case { const char* name; std::string bytes; bool bitmap; std::streamoff consumed; };
    WorldArea neg = Area(-2, 3);
    WorldArea huge = Area(65536, 65536);
    // Sizes are checked before any cell is read, so records with too few cells stop right after
    // the header, at 65, 29 or 13 bytes. Sides need checking one by one, since -1 times -1 is a
    // plausible 1. The products need wide arithmetic: 65536 squared is 2^32, which wraps to 0 in
    // 32 bits, and the largest bitmap size exceeds even 64 bits once multiplied by 12 bytes per
    // cell.
    std::vector<Case> cases = {
        {"wrong tag", "PMBD\x02garbage", false, 4},
        {"bitmap wrong tag", "LFHD\x01garbage", true, 4},
        {"bitmap version 2", GridBytes().tag("PMBD").u8(2).le<int32_t>(1).le<int32_t>(1).s, true, 5},
        {"bitmap version 0", GridBytes().tag("PMBD").u8(0).le<int32_t>(1).le<int32_t>(1).s, true, 5},
        {"empty", "", false, 0},
        {"tag only", "LFHD", false, 4},
        {"area cut", GridBytes().tag("LFHD").u8(2).le<int32_t>(2).s, false, 9},
        {"negative size", GridBytes().tag("LFHD").u8(2).area(neg).le<uint64_t>(0).s, false, 65},
        {"cells beyond the input", GridBytes().tag("LFHD").u8(2).area(huge).le<uint64_t>(0).le(1.0f).s, false, 65},
        {"cells cut", GridBytes().tag("LFHD").u8(2).area(Area(2, 2)).le<uint64_t>(16).le(1.0f).le(2.0f).s, false, 65},
        {"old negative", GridBytes().tag("LFHD").u8(1).le<int32_t>(-4).le<int32_t>(2).le(1.0f).le(1.0f).le<uint64_t>(0).s, false, 29},
        {"old huge", GridBytes().tag("LFHD").u8(0).le<int32_t>(1 << 30).le<int32_t>(1 << 30).le(1.0f).le(1.0f).le<uint64_t>(0).s, false, 29},
        {"bitmap negative", GridBytes().tag("PMBD").u8(1).le<int32_t>(-1).le<int32_t>(-1).s, true, 13},
        {"bitmap overflow", GridBytes().tag("PMBD").u8(1).le<int32_t>(0x7FFFFFFF).le<int32_t>(0x7FFFFFFF).s, true, 13},
        {"bitmap cut", GridBytes().tag("PMBD").u8(1).le<int32_t>(1).le<int32_t>(2).le(1.0f).le(1.0f).le(1.0f).le(1.0f).s, true, 13},
    };
    // The same two packets serve all cases, so a refused load that altered one would also show up
    // in the cases after it.
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        bool ok = c.bitmap ? b->Load(in) : h->Load(in);
        EXPECT_FALSE(ok) << c.name;
        // A failed read leaves the stream's fail bit set, and tellg answers -1 in that state;
        // clearing it first gives the real position.
        in.clear();
        EXPECT_EQ(static_cast<std::streamoff>(in.tellg()), c.consumed) << c.name;
        // The packet is left as it was.
        if (c.bitmap) {
            EXPECT_EQ(b->area.width, 1) << c.name;
            ASSERT_NE(b->cells, nullptr);
            EXPECT_EQ(b->cells[0].g, 0.5f) << c.name;
        } else {
            EXPECT_EQ(h->area.width, 1) << c.name;
            ASSERT_NE(h->cells, nullptr);
            EXPECT_EQ(h->cells[0], 0.5f) << c.name;
        }
    }
}

// ---- sampling and statistics ----------------------------------------------------------------

TEST_F(PacketGridFixture, Gradients) {
    WorldArea a = Area(3, 3, 0, 0, 3, 1);
    a.elevationRange = 1;
    HFieldRef h = Field(3, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2}, a);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            float gx = -1, gy = -1;
            h->GetGradient(x, y, gx, gy);
            // Cell differences are scaled by elevationRange / (x1 - x0) * width, here 1 / 3 * 3 =
            // 1. Inner cells halve the difference of their two neighbours and border cells use a
            // one-sided difference, so this even ramp gives 1 everywhere.
            EXPECT_FLOAT_EQ(gx, 1.0f) << x << "," << y;
            EXPECT_FLOAT_EQ(gy, 0.0f);
        }
    h->area.elevationRange = 2;
    float gx, gy;
    h->GetGradient(1, 1, gx, gy);
    EXPECT_FLOAT_EQ(gx, 2.0f);
    // The unscaled form leaves elevationRange out, so doubling the range does not change it.
    h->GetGradientUnscaled(1, 1, gx, gy);
    EXPECT_FLOAT_EQ(gx, 1.0f);
    // Rows: v = row index, one-sided at both borders.
    WorldArea ra = Area(2, 3, 0, 0, 2, 1);
    ra.elevationRange = 2;  // k = 2 / 2 × 2
    // The rows hold 0, 1 and 3. With k = 2 the first row gives (1 - 0) * 2 = 2, the middle one (3
    // - 0) / 2 * 2 = 3 and the last (3 - 1) * 2 = 4. The factor comes from the x extent and width
    // for both axes; the y extent of 1 plays no part.
    HFieldRef r = Field(2, 3, {0, 0, 1, 1, 3, 3}, ra);
    r->GetGradient(0, 0, gx, gy);
    EXPECT_FLOAT_EQ(gy, 2.0f);
    r->GetGradient(0, 1, gx, gy);
    EXPECT_FLOAT_EQ(gy, 3.0f);
    r->GetGradient(1, 2, gx, gy);
    EXPECT_FLOAT_EQ(gy, 4.0f);
    EXPECT_FLOAT_EQ(gx, 0.0f);

    // With no x extent the scale would divide by zero, so both components come back as 0.
    h->area.x1 = h->area.x0;
    h->GetGradient(1, 1, gx, gy);
    EXPECT_EQ(gx, 0.0f);
    EXPECT_EQ(gy, 0.0f);
    h->GetGradient(7, -1, gx, gy);  // outside the grid
    EXPECT_EQ(gx, 0.0f);
}

TEST_F(PacketGridFixture, MinMaxClampNormalize) {
    float mn = -7, mx = -7;
    // A packet without cells leaves the caller's values alone, so they must be initialised
    // beforehand.
    HField::Create()->GetMinMax(mn, mx);
    EXPECT_EQ(mn, -7.0f);
    // A later NaN is skipped because comparisons with it are false. As the search starts from the
    // first cell, a NaN there is never replaced and comes back as both minimum and maximum.
    Field(4, 1, {0.5f, kNaN, 0.2f, 0.9f})->GetMinMax(mn, mx);
    EXPECT_EQ(mn, 0.2f);
    EXPECT_EQ(mx, 0.9f);
    Field(3, 1, {kNaN, 0.2f, 0.9f})->GetMinMax(mn, mx);
    EXPECT_TRUE(std::isnan(mn));
    EXPECT_TRUE(std::isnan(mx));

    HFieldRef c = Field(4, 1, {kNaN, -0.5f, 1.5f, 0.25f});
    // The two packet types treat NaN differently: a heightfield turns it into 1, while a bitmap
    // keeps it. Sharing one clamp between them would change one of the results.
    c->Clamp01();
    EXPECT_EQ(std::vector<float>(c->cells, c->cells + 4), (std::vector<float>{1, 0, 1, 0.25f}));
    BMPacketRef b = BMPacket::CreateWithArea(Area(1, 1));
    b->cells[0] = {kNaN, -1, 2};
    b->Clamp01();
    EXPECT_TRUE(std::isnan(b->cells[0].r));
    EXPECT_EQ(b->cells[0].g, 0.0f);
    EXPECT_EQ(b->cells[0].b, 1.0f);

    HFieldRef n = Field(3, 1, {2, 4, 3});
    // Cells are mapped by (v - min) / (max - min), so 3 between 2 and 4 becomes 0.5. A flat field
    // has no range to divide by and is set to 0.
    n->Normalize();
    EXPECT_EQ(std::vector<float>(n->cells, n->cells + 3), (std::vector<float>{0, 1, 0.5f}));
    HFieldRef flat = Field(2, 1, {3, 3});
    flat->Normalize();
    EXPECT_EQ(flat->cells[0], 0.0f);
}

TEST_F(PacketGridFixture, BilinearSampling) {
    HFieldRef h = Field(3, 2, {0, 1, 2, 10, 11, 12});
    // Coordinates count cells, not world units. Halfway between four cells gives (0 + 1 + 10 + 11)
    // / 4 = 5.5, and 2.5 across gives (2 + 12) / 2 = 7.
    EXPECT_FLOAT_EQ(h->GetBilinear(0.5f, 0.5f), 5.5f);
    EXPECT_FLOAT_EQ(h->GetBilinear(2.5f, 0.5f), 7.0f) << "both columns clamp to the last";
    EXPECT_FLOAT_EQ(h->GetBilinear(2.0f, 1.0f), 12.0f);
    EXPECT_FLOAT_EQ(h->GetBilinear(1.0f, 5.0f), 11.0f);
    // These values lie far outside the range of int, where converting a float is undefined, so
    // clamping has to come before any such conversion. A NaN coordinate is passed through as NaN.
    EXPECT_TRUE(std::isfinite(h->GetBilinear(1e30f, -1e30f)));
    EXPECT_TRUE(std::isnan(h->GetBilinear(kNaN, 0.0f)));
    EXPECT_EQ(HField::Create()->GetBilinear(0, 0), 0.0f);

    BMPacketRef b = BMPacket::CreateWithArea(Area(2, 2));
    for (int i = 0; i < 4; ++i) b->cells[i] = {float(i), float(10 * i), 1};
    rgb96_data_element v = b->GetBilinear(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(v.r, 1.5f);
    EXPECT_FLOAT_EQ(v.g, 15.0f);
    EXPECT_FLOAT_EQ(v.b, 1.0f);
}

TEST_F(PacketGridFixture, FlipVertically) {
    HFieldRef h = Field(2, 3, {0, 1, 2, 3, 4, 5});
    int refs = h->GetRefCount();
    FlipPacketVertically(h);
    // The flip swaps cells in place and must not keep a reference to the packet. With three rows
    // the middle one stays where it is.
    EXPECT_EQ(h->GetRefCount(), refs);
    EXPECT_EQ(std::vector<float>(h->cells, h->cells + 6), (std::vector<float>{4, 5, 2, 3, 0, 1}));
    BMPacketRef b = BMPacket::CreateWithArea(Area(1, 2));
    b->cells[0] = {1, 1, 1};
    b->cells[1] = {2, 2, 2};
    FlipPacketVertically(b);
    EXPECT_EQ(b->cells[0].g, 2.0f);
    TextPacketRef t = TextPacket::Create();
    t->SetText("abc");
    // Packets without a grid, null handles and heightfields without cells are accepted and nothing
    // happens to them.
    FlipPacketVertically(t);
    EXPECT_STREQ(t->GetText(), "abc");
    FlipPacketVertically(PacketRef());
    FlipPacketVertically(HField::Create());
}

TEST_F(PacketGridFixture, ResampleHeightfields) {
    std::vector<float> v(25);
    // Squares rather than a straight ramp, so that sampling at the wrong position gives a visibly
    // different value.
    for (int i = 0; i < 25; ++i) v[i] = float(i * i) * 0.37f;
    WorldArea a = Area(5, 5, 1, 2, 3, 5);
    a.mode = 2;
    a.elevationBase = 4;
    a.elevationRange = 6;
    HFieldRef src = Field(5, 5, v, a);
    int before = src->GetRefCount();
    // Heightfields are resampled corner to corner: the step is (5 - 1) / (9 - 1) = 0.5 source
    // cells. Column 1 therefore lands halfway between v[0] and v[1], and column 8 exactly on v[4].
    // Extents, mode and elevation values carry over, while the inverse sizes are recomputed.
    HFieldRef r = ResampleHField(src, 9, 9);
    EXPECT_EQ(src->GetRefCount(), before) << "the handle passed is released";
    ASSERT_TRUE(r);
    EXPECT_EQ(r->area.width, 9);
    EXPECT_EQ(r->area.invWidth, 0.125f);
    EXPECT_EQ(r->area.x0, 1.0f);
    EXPECT_EQ(r->area.y1, 5.0f);
    EXPECT_EQ(r->area.mode, 2);
    EXPECT_EQ(r->area.elevationRange, 6.0f);
    EXPECT_EQ(r->At(0, 0), v[0]);
    EXPECT_EQ(r->At(8, 0), v[4]);
    EXPECT_EQ(r->At(0, 8), v[20]);
    EXPECT_EQ(r->At(8, 8), v[24]);
    EXPECT_FLOAT_EQ(r->At(1, 0), (v[0] + v[1]) / 2);

    // Odd ratios still hit the corners exactly.
    HFieldRef odd = ResampleHField(src, 7, 4);
    // The step here is 4 / 6, which a float cannot hold exactly, yet the last column and row must
    // still equal the source corner without rounding error.
    EXPECT_EQ(odd->At(6, 3), v[24]);
    EXPECT_EQ(odd->At(6, 0), v[4]);

    // A single column or row samples the source's first one (no NaN from 0 / 0).
    HFieldRef one = ResampleHField(src, 1, 1);
    EXPECT_EQ(one->At(0, 0), v[0]);
    // An unusable size still returns a packet, one without cells. A null handle or a packet of
    // another type returns a null handle, so callers have to check for both.
    HFieldRef none = ResampleHField(src, 0, 3);
    EXPECT_EQ(none->cells, nullptr);
    EXPECT_TRUE(ResampleHField(PacketRef(), 4, 4).IsNull());
    EXPECT_TRUE(ResampleHField(BMPacket::Create(), 4, 4).IsNull());

    // A source without cells gives cleared cells.
    HFieldRef empty = HField::Create();
    HFieldRef target = HField::CreateWithArea(Area(2, 2));
    ResampleHFieldInto(*empty, *target);
    EXPECT_EQ(std::vector<float>(target->cells, target->cells + 4), (std::vector<float>(4, 0.0f)));
}

TEST_F(PacketGridFixture, ResampleBitmaps) {
    BMPacketRef src = BMPacket::CreateWithArea(Area(4, 4, 2, 3, 6, 7));
    src->area.elevationRange = 9;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src->At(x, y) = {float(x), float(y), float(x + 10 * y)};
    // Bitmaps are resampled by cell centres, unlike heightfields: halving four columns samples at
    // 0.5 and 2.5, the middle of each pair, instead of at 0 and 3. The extents carry over, but the
    // elevation range of 9 is reset to 0.
    BMPacketRef r = ResampleBMPacket(src, 2, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->area.x0, 2.0f);
    EXPECT_EQ(r->area.y1, 7.0f);
    EXPECT_EQ(r->area.elevationRange, 0.0f);
    EXPECT_EQ(r->area.invWidth, 1.0f);
    const float at[2] = {0.5f, 2.5f};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            EXPECT_FLOAT_EQ(r->At(j, i).r, at[j]);
            EXPECT_FLOAT_EQ(r->At(j, i).g, at[i]);
        }
    EXPECT_TRUE(ResampleBMPacket(HField::Create(), 2, 2).IsNull());
    EXPECT_EQ(ResampleBMPacket(src, -1, 2)->cells, nullptr);
}

TEST_F(PacketGridFixture, BitmapFromHeightfield) {
    WorldArea a = Area(3, 2, 1, 1, 4, 3);
    HFieldRef h = Field(3, 2, {-1, 0, 0.5f, 1, 2, kNaN}, a);
    BMPacketRef b = BMPacket::Create();
    ASSERT_TRUE(b->FillFromHField(h));
    EXPECT_EQ(h->GetRefCount(), 1);
    EXPECT_EQ(b->area, a);
    // Values outside 0 to 1 are copied unclamped into all three channels. The loop stops before
    // the sixth cell because NaN is not equal to itself.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(b->cells[i].r, h->cells[i]);
        EXPECT_EQ(b->cells[i].g, h->cells[i]);
        EXPECT_EQ(b->cells[i].b, h->cells[i]);
    }
    EXPECT_TRUE(std::isnan(b->cells[5].b));
    BMPacketRef c = BMPacket::CreateWithArea(Area(1, 1));
    c->cells[0] = {7, 7, 7};
    // A null handle or a source that is not a heightfield is refused before the target changes, so
    // its size and cell survive.
    EXPECT_FALSE(c->FromHField(PacketRef()));
    EXPECT_FALSE(c->FromHField(b));
    EXPECT_EQ(c->area.width, 1);
    EXPECT_EQ(c->cells[0].r, 7.0f);
}
