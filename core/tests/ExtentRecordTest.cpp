/*
 * Checks the binary records of render extents, tiled-build settings and tile selections against
 * byte strings assembled by hand. The records nest: "REXT" holds "TBDS", which from version 2 on
 * holds "TCDS", which ends in "TCNT" with the selected tiles. SaveToString and LoadFrom pass a
 * record through memory, while Tcnt, Tcds and Cells build the inner parts so that a test can spoil
 * a single value. The tests cover round trips, older versions, damaged or cut records and counts
 * that are too large, then the untagged old blocks and the tile names made from a pattern.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "core/tests/WorldRecordTestBytes.h"
#include "core/world/ExtentRecords.h"
#include "core/world/RenderExtent.h"

using namespace Tellurix;
using txtest::Bytes;

namespace {

// Uses EXPECT because the ASSERT macros need a function that returns void. The writer is flushed
// before the string is taken, so that no bytes it may still hold are missing.
template <class T>
std::string SaveToString(const T& record) {
    std::ostringstream os(std::ios::binary);
    BinaryWriter w(os);
    EXPECT_TRUE(record.Save(w));
    EXPECT_TRUE(w.Flush());
    return os.str();
}

// Exceptions from Load pass through to the test. When left is given, it receives the number of
// bytes after the record, which shows whether Load stopped exactly at the record's end.
template <class T>
void LoadFrom(T& record, const std::string& bytes, uint64_t* left = nullptr) {
    MemoryInputStream in(bytes.data(), bytes.size());
    BinaryReader r(in);
    record.Load(r);
    if (left) *left = r.Remaining();
}

// The stored bit count is a separate argument so that it can contradict nx * ny. Cells hold one
// byte per tile, row by row: tile (x, y) is at y * nx + x.
Bytes Tcnt(int32_t nx, int32_t ny, int32_t stored, const std::string& cells) {
    Bytes b;
    b.raw("TCNT").i32(nx).i32(ny).i32(stored).raw(cells);
    return b;
}

// Fixed sample values: 3 x 2 tiles, start numbers 7 and 9, two flag bytes and options 0x26. The
// selection that follows has its own counts, which need not agree with the 3 x 2 here.
Bytes Tcds(uint8_t version, const Bytes& tcnt) {
    Bytes b;
    b.raw("TCDS").u8(version).i32(3).i32(2).i32(7).i32(9).u8(1).u8(1).i32(0x26).bytes(tcnt);
    return b;
}

std::string Cells(std::initializer_list<int> v) {
    std::string s;
    // Appends one character at a time so that zero bytes become part of the string.
    for (int c : v) s += char(c);
    return s;
}

// Pins the layout itself. A round trip would not notice Save and Load changing in the same way.
// The defaults take 46 bytes for "TBDS", 27 for "TCDS" and 16 for the empty "TCNT", 89 together.
TEST(ExtentRecordTest, DefaultTiledBuildDataBytes) {
    Bytes expected;
    expected.raw("TBDS").u8(2).i32(256).i32(2).u8(0).fixed("_x%x_y%y", 32);
    expected.raw("TCDS").u8(1).i32(2).i32(2).i32(0).i32(0).u8(0).u8(0).i32(4);
    expected.raw("TCNT").i32(0).i32(0).i32(0);
    EXPECT_EQ(SaveToString(TiledBuildData()), expected.data);
}

TEST(ExtentRecordTest, ExtentRoundTripKeepsEveryField) {
    RenderExtent e("North ridge", -1.5f, 0.25f, 3.0f, 2.0f, 2048);
    e.flags = RenderExtent::kFlagLocked;
    TiledBuildData& t = e.tiledData;
    // Values differ from the defaults, so a field that Save or Load skips shows up in the
    // comparison.
    t.tilesX = 4;
    t.tilesY = 3;
    t.startNumberX = 10;
    t.startNumberY = -2;
    t.sharedEdges = 1;
    t.flipY = 1;
    t.options = 0x62;
    t.tileResolution = 1024;
    t.blend = 5;
    t.squareTiles = 1;
    t.SetNamingPattern("_%e_%r_%x_%y");
    t.selection.Resize(4, 3);
    t.selection.Set(1, 0, true);
    t.selection.Set(3, 2, true);

    std::string bytes = SaveToString(e);
    EXPECT_EQ(bytes.substr(0, 5), std::string("REXT\x01", 5));
    RenderExtent back;
    // Starts at 1 so that the 0 expected below must come from the reader.
    uint64_t left = 1;
    LoadFrom(back, bytes, &left);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(back, e);
    // Saving again also catches a difference that the equality operator might not look at.
    EXPECT_EQ(SaveToString(back), bytes);
}

// An extent made from a file keeps the file's grid in version 2; others stay version 1.
TEST(ExtentRecordTest, FileGridIsVersionTwo) {
    RenderExtent e("NewExtent: dem.bt", 500.0f, 600.0f, 501.0f, 600.5f, 64);
    // Also replaces the resolution of 64 given above: the larger file count, 1025, is expected
    // back below.
    e.SetFileGrid(1025, 513);
    const std::string bytes = SaveToString(e);
    EXPECT_EQ(bytes.substr(0, 5), std::string("REXT\x02", 5));
    RenderExtent back;
    uint64_t left = 1;
    LoadFrom(back, bytes, &left);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(back, e);
    EXPECT_EQ(back.resolution, 1025);
    EXPECT_EQ(back.fileCellsY, 513);
    // A version 1 record read over an extent that had a grid leaves none.
    RenderExtent plain("Plain", 0, 0, 1, 1, 512);
    LoadFrom(back, SaveToString(plain));
    EXPECT_EQ(back, plain);
    EXPECT_EQ(back.fileCellsX, 0);
}

TEST(ExtentRecordTest, SelectionReadsCountsNotStoredBitCount) {
    // counts 3 x 2: exactly six tile bytes, whatever the stored bit count says
    for (int32_t stored : {0, 6, 100, -1}) {
        Bytes b = Tcnt(3, 2, stored, Cells({1, 0, 0, 0, 7, 1}));
        // Four extra bytes follow the record. If Load trusted the stored count of 0 or 100 it
        // would stop too early or run into them, and left would not be 4.
        b.raw("NEXT");
        TileSelectionContainer s;
        uint64_t left = 0;
        LoadFrom(s, b.data, &left);
        EXPECT_EQ(left, 4u) << stored;
        EXPECT_EQ(s.CountX(), 3);
        EXPECT_EQ(s.CountY(), 2);
        EXPECT_TRUE(s.IsSelected(0, 0));
        EXPECT_FALSE(s.IsSelected(1, 0));
        EXPECT_TRUE(s.IsSelected(1, 1));   // any non-zero byte selects
        EXPECT_TRUE(s.IsSelected(2, 1));
        EXPECT_EQ(s.CountSelected(), 3);
    }
}

TEST(ExtentRecordTest, LoadedSelectionReplacesOldOne) {
    TileSelectionContainer s(4, 4);
    // Selects all 16 tiles first. After loading a 2 x 2 record with one tile set, any old tile
    // that survived would raise the count above 1.
    s.SetRange({0, 0, 3, 3}, true);
    LoadFrom(s, Tcnt(2, 2, 4, Cells({0, 0, 0, 1})).data);
    EXPECT_EQ(s.CountSelected(), 1);
    EXPECT_TRUE(s.IsSelected(1, 1));
}

TEST(ExtentRecordTest, TiledBuildDataVersions) {
    // version 1: flat block in its own order, then "TCNT"
    Bytes v1;
    // Here the tile counts and start numbers come first and the options follow the pattern, with
    // no "TCDS" in between. The three flag bytes are square tiles, shared edges and flip, in that
    // order.
    v1.raw("TBDS").u8(1).i32(3).i32(2).i32(5).i32(6).i32(512).i32(1).u8(1).u8(1).u8(0);
    v1.fixed("_t%x", 32).i32(0x22).bytes(Tcnt(3, 2, 6, Cells({0, 0, 1, 0, 0, 0})));
    TiledBuildData a;
    LoadFrom(a, v1.data);
    EXPECT_EQ(a.tilesX, 3);
    EXPECT_EQ(a.tilesY, 2);
    EXPECT_EQ(a.startNumberX, 5);
    EXPECT_EQ(a.startNumberY, 6);
    EXPECT_EQ(a.tileResolution, 512);
    EXPECT_EQ(a.blend, 1);
    EXPECT_EQ(a.squareTiles, 1);
    EXPECT_EQ(a.sharedEdges, 1);
    EXPECT_EQ(a.flipY, 0);
    EXPECT_STREQ(a.namingPattern, "_t%x");
    EXPECT_EQ(a.options, 0x22);
    EXPECT_TRUE(a.selection.IsSelected(2, 0));

    // version 3 reads like version 2
    Bytes v3;
    // The inner "TCDS" keeps its own version number, 1, whatever the version of the "TBDS" around
    // it.
    v3.raw("TBDS").u8(3).i32(128).i32(4).u8(0).fixed("_%r", 32).bytes(Tcds(1, Tcnt(3, 2, 6, Cells({0, 1, 0, 0, 0, 0}))));
    TiledBuildData b;
    LoadFrom(b, v3.data);
    EXPECT_EQ(b.tileResolution, 128);
    EXPECT_EQ(b.blend, 4);
    EXPECT_STREQ(b.namingPattern, "_%r");
    EXPECT_EQ(b.tilesX, 3);
    EXPECT_EQ(b.startNumberY, 9);
    EXPECT_EQ(b.options, 0x26);
    EXPECT_TRUE(b.selection.IsSelected(1, 0));
}

TEST(ExtentRecordTest, FieldTextsAreForcedToEndInZero) {
    Bytes b;
    // All 32 bytes of the name are filled, with no ending zero. Load must overwrite the last one,
    // which leaves 31 characters; without that, reading the name as a C string would run past the
    // field.
    b.raw("REXT").u8(1).f32(0).f32(0).f32(1).f32(1).i32(512).raw(std::string(32, 'N')).u8(0);
    b.raw("TBDS").u8(2).i32(256).i32(2).u8(0).raw(std::string(32, 'p'));
    b.bytes(Tcds(1, Tcnt(0, 0, 0, "")));
    RenderExtent e;
    LoadFrom(e, b.data);
    EXPECT_EQ(std::string(e.name), std::string(31, 'N'));
    EXPECT_EQ(std::string(e.tiledData.namingPattern), std::string(31, 'p'));
}

// One damaged record and the exception it must raise. The version is compared only when
// versionError is set; the message is compared in full in either case.
struct BadRecord {
    const char* what;
    std::string bytes;
    bool versionError;
    const char* message;
    int32_t version;
};

TEST(ExtentRecordTest, BadRecordsRaiseTheirException) {
    Bytes rextBadTag;
    rextBadTag.raw("RXET").u8(1);
    Bytes tbdsBadTag;
    tbdsBadTag.raw("TBDX").u8(2);
    Bytes tbdsV0;
    tbdsV0.raw("TBDS").u8(0);
    Bytes tcdsBadTag = Tcds(1, Tcnt(0, 0, 0, ""));
    // Spoils the last letter of the tag only. The loop below picks the record type by the first
    // three letters, so "TCDZ" still goes to the "TCDS" loader.
    tcdsBadTag.data[3] = 'Z';
    Bytes tcdsV0 = Tcds(0, Tcnt(0, 0, 0, ""));
    Bytes tcntBadTag = Tcnt(0, 0, 0, "");
    tcntBadTag.data[0] = 'X';

    const BadRecord cases[] = {
        {"REXT tag", rextBadTag.data, false, "the render extent record \"REXT\" is damaged: its \"REXT\" tag is missing", 0},
        {"TBDS tag", tbdsBadTag.data, false,
         "the tiled-build settings record \"TBDS\" is damaged: its \"TBDS\" tag is missing", 0},
        {"TBDS v0", tbdsV0.data, true,
         "the tiled-build settings record \"TBDS\" has version 0, which this program does not know", 0},
        {"TCDS tag", tcdsBadTag.data, false, "the tiled settings record \"TCDS\" is damaged: its \"TCDS\" tag is missing",
         0},
        {"TCDS v0", tcdsV0.data, true, "the tiled settings record \"TCDS\" has version 0, which this program does not know",
         0},
        {"TCNT tag", tcntBadTag.data, false,
         "the tile selection record \"TCNT\" is damaged: its \"TCNT\" tag is missing", 0},
    };
    for (const BadRecord& c : cases) {
        std::string bytes = c.bytes;
        // The version exception is caught before the general one, so it reaches its own handler
        // even if it is a kind of ComponentIOException.
        try {
            // The type is chosen from the spoiled spellings as well, since the tag is the very
            // thing that may be wrong. What matches nothing here, such as "XCNT", is loaded as a
            // selection.
            if (bytes.compare(0, 4, "REXT") == 0 || bytes.compare(0, 4, "RXET") == 0) {
                RenderExtent e;
                LoadFrom(e, bytes);
            } else if (bytes.compare(0, 3, "TBD") == 0) {
                TiledBuildData t;
                LoadFrom(t, bytes);
            } else if (bytes.compare(0, 3, "TCD") == 0) {
                TiledCommonData t;
                LoadFrom(t, bytes);
            } else {
                TileSelectionContainer s;
                LoadFrom(s, bytes);
            }
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const ComponentInputVersionException& e) {
            EXPECT_TRUE(c.versionError) << c.what;
            EXPECT_EQ(e.Message(), c.message) << c.what;
            EXPECT_EQ(e.versionFound, c.version) << c.what;
        } catch (const ComponentIOException& e) {
            EXPECT_FALSE(c.versionError) << c.what;
            EXPECT_EQ(e.Message(), c.message) << c.what;
        }
    }
}

TEST(ExtentRecordTest, TruncatedExtentAlwaysThrows) {
    RenderExtent e("Cut", 0, 0, 2, 1, 256);
    e.tiledData.selection.Resize(2, 2);
    e.tiledData.selection.Set(1, 1, true);
    std::string bytes = SaveToString(e);
    // Cuts the record at each possible length, from nothing at all up to one byte short. The last
    // cut removes just one tile byte, and that must fail too.
    for (size_t n = 0; n < bytes.size(); ++n) {
        RenderExtent back;
        EXPECT_THROW(LoadFrom(back, bytes.substr(0, n)), ComponentIOException) << n;
    }
}

TEST(ExtentRecordTest, HostileSelectionCountsAreRefusedBeforeAllocating) {
    struct Case { int32_t nx, ny; };
    // Covers negative counts, products that overflow 32 bits, and 1000 x 1000, which is a
    // reasonable grid but needs 1,000,000 tile bytes where four follow.
    for (Case c : {Case{-1, 4}, Case{4, -3}, Case{0x7FFFFFFF, 0x7FFFFFFF}, Case{100000, 100000}, Case{1000, 1000}}) {
        TileSelectionContainer s(2, 2);
        s.Set(1, 1, true);
        EXPECT_THROW(LoadFrom(s, Tcnt(c.nx, c.ny, 0, Cells({1, 1, 1, 1})).data), ComponentIOException)
            << c.nx << " x " << c.ny;
        // A refused load must leave the old grid and its selected tile as they were.
        EXPECT_EQ(s.CountX(), 2);
        EXPECT_TRUE(s.IsSelected(1, 1));
    }
}

TEST(ExtentRecordTest, HostileTileCountsAreRefusedAndLeaveTheSettings) {
    // The counts of "TCDS" and of a version-1 "TBDS" size tile grids elsewhere; the selection
    // that follows them is a small valid one.
    struct Case { int32_t nx, ny; };
    // 65537 is one above the longest side accepted below. 8192 x 8192 has permitted sides but
    // 67,108,864 tiles, more than the 65536 x 256 = 16,777,216 of the accepted edge case.
    for (Case c : {Case{-1, 2}, Case{2, -5}, Case{65537, 1}, Case{0x7FFFFFFF, 0x7FFFFFFF}, Case{8192, 8192}}) {
        const Bytes tcnt = Tcnt(1, 1, 1, Cells({1}));
        Bytes tcds;
        tcds.raw("TCDS").u8(1).i32(c.nx).i32(c.ny).i32(7).i32(9).u8(1).u8(1).i32(0x26).bytes(tcnt);
        Bytes v1;
        v1.raw("TBDS").u8(1).i32(c.nx).i32(c.ny).i32(5).i32(6).i32(512).i32(1).u8(1).u8(1).u8(0);
        v1.fixed("_t%x", 32).i32(0x22).bytes(tcnt);
        for (const Bytes* record : {&tcds, &v1}) {
            TiledBuildData kept;
            // LoadFrom takes its record type from the argument, so this reference to the common
            // part makes it read a bare "TCDS", while kept still allows the whole object to be
            // compared.
            TiledCommonData& common = kept;
            if (record == &tcds)
                EXPECT_THROW(LoadFrom(common, tcds.data), ComponentIOException) << c.nx << " x " << c.ny;
            else
                EXPECT_THROW(LoadFrom(kept, v1.data), ComponentIOException) << c.nx << " x " << c.ny;
            // The object must still equal a default one, so the counts may not be stored before
            // they have been checked.
            EXPECT_EQ(kept, TiledBuildData()) << c.nx << " x " << c.ny;
        }
    }
    // The largest grid a record may describe is read.
    Bytes edge;
    edge.raw("TCDS").u8(1).i32(65536).i32(256).i32(0).i32(0).u8(0).u8(0).i32(4).bytes(Tcnt(1, 1, 1, Cells({1})));
    TiledBuildData d;
    TiledCommonData& common = d;
    LoadFrom(common, edge.data);
    EXPECT_EQ(d.tilesX, 65536);
    EXPECT_EQ(d.tilesY, 256);
}

TEST(ExtentRecordTest, SelectionFromStreamOfUnknownLength) {
    // A stream that cannot seek: the reader cannot check sizes first, the early end still fails.
    struct NoSeek : std::streambuf {
        // The get area points into the object's own string, so it must be set after data is
        // initialised and the object must not be copied. Seeking is not overridden, and the
        // default std::streambuf reports failure for it.
        explicit NoSeek(std::string s) : data(std::move(s)) { setg(data.data(), data.data(), data.data() + data.size()); }
        std::string data;
    };
    NoSeek good(Tcnt(2, 1, 2, Cells({0, 1})).data);
    std::istream gin(&good);
    BinaryReader gr(gin);
    TileSelectionContainer s;
    s.Load(gr);
    EXPECT_TRUE(s.IsSelected(1, 0));

    // Claims 16,000,000 tiles but supplies three. With no length to compare against, the error can
    // come only from reaching the end, and the previous 2 x 1 selection must survive it.
    NoSeek cut(Tcnt(4000, 4000, 0, Cells({1, 1, 1})).data);
    std::istream cin(&cut);
    BinaryReader cr(cin);
    EXPECT_THROW(s.Load(cr), ComponentIOException);
    EXPECT_EQ(s.CountX(), 2);
}

TEST(ExtentRecordTest, OldTiledBlocks) {
    // 84 bytes (versions 18 to 23), inclusive selection
    Bytes b84;
    b84.i32(1).i32(2).i32(4).i32(3).i32(128).i32(3).u8(1).u8(0).u8(1).zeros(5);
    b84.i32(1).i32(1).i32(2).i32(5).fixed("_a%x", 32).i32(0x06);
    // Checks the hand-made block before it is read, so that a slip in the test data is not taken
    // for a reader error. Here 24 + 8 + 16 + 32 + 4 = 84.
    ASSERT_EQ(b84.size(), 84u);
    // 76 bytes (versions 16, 17): no start numbers
    Bytes b76;
    b76.i32(4).i32(3).i32(128).i32(3).u8(1).u8(0).u8(1).zeros(5);
    // The range lies outside the grid except for its last corner, so clamping leaves tile (0, 0).
    b76.i32(-5).i32(-5).i32(0).i32(0).fixed("_a%x", 32).i32(0x06);
    ASSERT_EQ(b76.size(), 76u);
    // 80 bytes (versions 24, 25): x1, y1 one past the last tile
    Bytes b80;
    // One padding byte after the three flags instead of five accounts for the four bytes less than
    // in the 84-byte form.
    b80.i32(1).i32(2).i32(4).i32(3).i32(128).i32(3).u8(1).u8(0).u8(1).zeros(1);
    b80.i32(1).i32(1).i32(3).i32(3).fixed("_a%x", 32).i32(0x06);
    ASSERT_EQ(b80.size(), 80u);

    // These blocks have no tag or version, so the caller has to say which form to expect. The four
    // bytes of "tail" must be left over, which proves that exactly the form's size was read.
    auto read = [](const Bytes& b, OldTiledBlock form, uint64_t* left) {
        std::string s = b.data + "tail";
        MemoryInputStream in(s.data(), s.size());
        BinaryReader r(in);
        TiledBuildData d = ReadOldTiledBlock(r, form);
        *left = r.Remaining();
        return d;
    };
    uint64_t left = 0;
    TiledBuildData d84 = read(b84, OldTiledBlock::Bytes84, &left);
    EXPECT_EQ(left, 4u);
    EXPECT_EQ(d84.startNumberX, 1);
    EXPECT_EQ(d84.startNumberY, 2);
    EXPECT_EQ(d84.tilesX, 4);
    EXPECT_EQ(d84.tilesY, 3);
    EXPECT_EQ(d84.tileResolution, 128);
    EXPECT_EQ(d84.blend, 3);
    EXPECT_EQ(d84.squareTiles, 1);
    EXPECT_EQ(d84.sharedEdges, 0);
    EXPECT_EQ(d84.flipY, 1);
    EXPECT_STREQ(d84.namingPattern, "_a%x");
    EXPECT_EQ(d84.options, 0x06);
    EXPECT_EQ(d84.selection.CountX(), 4);
    EXPECT_EQ(d84.selection.CountY(), 3);
    EXPECT_EQ(d84.selection.CountSelected(), 4);   // (1..2, 1..2), row 5 clamped to the grid
    EXPECT_TRUE(d84.selection.IsSelected(2, 2));

    TiledBuildData d76 = read(b76, OldTiledBlock::Bytes76, &left);
    EXPECT_EQ(left, 4u);
    // This form stores no start numbers, so they stay at 0.
    EXPECT_EQ(d76.startNumberX, 0);
    EXPECT_EQ(d76.tilesX, 4);
    EXPECT_EQ(d76.tileResolution, 128);
    EXPECT_EQ(d76.selection.CountSelected(), 1);   // clamped to (0, 0)
    EXPECT_TRUE(d76.selection.IsSelected(0, 0));

    TiledBuildData d80 = read(b80, OldTiledBlock::Bytes80, &left);
    EXPECT_EQ(left, 4u);
    EXPECT_EQ(d80.selection.CountSelected(), 4);   // (1..2, 1..2): the end is exclusive
    EXPECT_FALSE(d80.selection.IsSelected(3, 2));

    Bytes absurd;
    // 2^20 x 2^20 tiles would need 2^40 cells, so the counts must be refused before a selection of
    // that size is made.
    absurd.i32(0).i32(0).i32(1 << 20).i32(1 << 20).i32(128).i32(3).zeros(8).zeros(16).fixed("", 32).i32(0);
    EXPECT_THROW(read(absurd, OldTiledBlock::Bytes84, &left), ComponentIOException);
    Bytes shortBlock;
    // Eight bytes where the form needs 84.
    shortBlock.i32(1).i32(2);
    MemoryInputStream in(shortBlock.data.data(), shortBlock.size());
    BinaryReader r(in);
    EXPECT_THROW(ReadOldTiledBlock(r, OldTiledBlock::Bytes84), ComponentIOException);
}

TEST(ExtentRecordTest, TileNames) {
    struct Case { const char* pattern; int32_t tiles, startX, startY, options, x, y, res, extent; const char* name; };
    // Option 0x04 pads numbers with zeros: column 4 with start 1 becomes 05 for 16 tiles. With 100
    // tiles the width is three, although the last index is 99. An unknown letter disappears
    // together with its percent sign, so "%%" gives nothing and the y after it stays plain text,
    // while a lone percent sign at the end is kept.
    const Case cases[] = {
        {"_x%x_y%y", 16, 1, 1, 0x04, 4, 0, 256, 0, "_x05_y01"},
        {"_x%x_y%y", 16, 1, 1, 0x00, 4, 0, 256, 0, "_x5_y1"},
        {"_x%x_y%y", 9, 0, 0, 0x04, 3, 8, 256, 0, "_x3_y8"},
        {"_x%x_y%y", 100, 0, 0, 0x04, 3, 42, 256, 0, "_x003_y042"},
        {"_%r_%e", 2, 0, 0, 0x04, 0, 0, 1024, 3, "_1024_3"},
        {"a%qb%", 2, 0, 0, 0x04, 0, 0, 256, 0, "ab%"},
        {"%x%%y", 2, 0, 0, 0x00, 1, 0, 256, 0, "1y"},
        {"", 2, 0, 0, 0x04, 0, 0, 256, 0, ""},
        {"_x%x", 0, 0, 0, 0x04, -2, 0, 256, 0, "_x-2"},
    };
    for (const Case& c : cases) {
        TiledBuildData d;
        d.SetNamingPattern(c.pattern);
        d.tilesX = c.tiles;
        // Half as many rows as columns shows that both numbers get the same width: with 100
        // columns and 50 rows, row 42 is still written as 042.
        d.tilesY = c.tiles / 2;
        d.startNumberX = c.startX;
        d.startNumberY = c.startY;
        d.options = c.options;
        d.tileResolution = c.res;
        EXPECT_EQ(FormatTileName(d, c.x, c.y, c.extent), c.name) << c.pattern << " " << c.tiles;
    }
}

} // namespace
