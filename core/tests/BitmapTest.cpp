// The Bitmap image class: TGA and BMP loading, TGA writing, the "GFX" records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/image/Bitmap.h"

namespace {

using PixelBytes = std::vector<uint8_t>;

class BitmapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host core has to be in place before a test makes its first Bitmap, because bitmaps
        // take their pixels from it. Bitmaps local to a test body are gone before TearDown takes
        // the core away again.
        Tellurix::SetGlobalAccess(&host);
        // The process id and the test's own name go into the path, so test processes running side
        // by side don't overwrite or delete each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("tx_bitmap_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        Tellurix::SetGlobalAccess(nullptr);
    }
    // The output stream is a temporary that closes at the end of its statement, so the bytes are
    // on disk before the path is handed to a loader.
    std::string Write(const std::string& name, const PixelBytes& b) {
        std::string p = (dir / name).string();
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return p;
    }
    HostGlobalAccess host;
    std::filesystem::path dir;
};

void Put16(PixelBytes& b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
// Low byte first, as both file formats store numbers: 0x00FF0000 becomes 0, 0, 255, 0.
void Put32(PixelBytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); }

// Builds the 18-byte header and then the pixels: image type 2 at byte 2, width at 12, height at
// 14, depth at 16 and descriptor at 17. The pixel count is not checked against the size, which
// lets a test make a file that is too short.
PixelBytes Tga(int w, int h, int depth, uint8_t descriptor, const PixelBytes& pixels) {
    PixelBytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(b, uint16_t(w));
    Put16(b, uint16_t(h));
    b.push_back(uint8_t(depth));
    b.push_back(descriptor);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Writes a 14-byte file header, the information header, the three colour masks when compression is
// 3, and then the rows exactly as given. The caller supplies the row padding and may pass too few
// rows on purpose.
PixelBytes Bmp(int32_t w, int32_t h, int bpp, const PixelBytes& rows, uint32_t compression = 0, uint32_t headerSize = 40) {
    PixelBytes b = {'B', 'M'};
    Put32(b, 0);
    Put32(b, 0);
    // Where the pixels begin: 14 + 40 = 54 for the plain header, 66 when twelve bytes of masks
    // follow it, 138 for a 124-byte header.
    Put32(b, 14 + headerSize + (compression == 3 && headerSize == 40 ? 12 : 0));
    Put32(b, headerSize);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    Put16(b, 1);
    Put16(b, uint16_t(bpp));
    Put32(b, compression);
    Put32(b, 0);   // image size 0: computed from the stride
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    if (compression == 3) {
        Put32(b, 0x00FF0000);
        Put32(b, 0x0000FF00);
        Put32(b, 0x000000FF);
    }
    // Fills a larger header with zeros up to its stated size. A 124-byte header gets 84 more
    // bytes, so the rows start at the offset written above; a 40-byte one gets none.
    b.resize(b.size() + headerSize - 40, 0);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

TEST_F(BitmapTest, TgaRowsComeTopFirst) {
    // 2 x 2, 24 bits, bottom-up: the file's second row is the bitmap's first.
    Bitmap bmp;
    // Descriptor 0 marks a bottom-up file, so the bytes 7 to 12 must come out first. Each 3-byte
    // pixel grows to four with 255 as the last byte, which makes 2 * 2 * 4 = 16 bytes.
    ASSERT_TRUE(bmp.LoadTGA(Write("terrain.detail.tga", Tga(2, 2, 24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))));
    EXPECT_EQ(bmp.width, 2);
    EXPECT_EQ(bmp.height2, 2);
    EXPECT_EQ(bmp.format, Bitmap::Format32);
    EXPECT_EQ(bmp.dataSize, 16);
    EXPECT_EQ(PixelBytes(bmp.data, bmp.data + 16), (PixelBytes{7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255}));
    // The name is cut at the first dot, not the last, before the new ending goes on. The file
    // called "c" below has no dot and keeps its name as it is.
    EXPECT_STREQ(bmp.name, "terrain.gfx");
    // Top-down files keep their order; 32-bit pixels are copied; 16-bit stay 2-byte pixels.
    ASSERT_TRUE(bmp.LoadTGA(Write("b.tga", Tga(1, 2, 32, 0x28, {1, 2, 3, 4, 5, 6, 7, 8}))));
    EXPECT_EQ(PixelBytes(bmp.data, bmp.data + 8), (PixelBytes{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(bmp.LoadTGA(Write("c", Tga(2, 1, 16, 0x20, {1, 2, 3, 4}))));
    EXPECT_EQ(bmp.format, Bitmap::Format16);
    EXPECT_EQ(bmp.dataSize, 4);
    EXPECT_STREQ(bmp.name, "c");
}

TEST_F(BitmapTest, TgaKindsWeCannotReadAreRefused) {
    // Each of these starts as a valid one-pixel file and gets one header byte changed: an image id
    // of three bytes, a colour map, and run-length packing (type 10).
    PixelBytes id = Tga(1, 1, 24, 0, {1, 2, 3});
    id[0] = 3;
    PixelBytes map = Tga(1, 1, 24, 0, {1, 2, 3});
    map[1] = 1;
    PixelBytes rle = Tga(1, 1, 24, 0, {1, 2, 3});
    rle[2] = 10;
    Bitmap bmp;
    std::string why;
    // The last three are an 8-bit image, a 3 x 3 image that needs 27 pixel bytes but has 26, and a
    // file that ends inside the header.
    for (const PixelBytes& b : {id, map, rle, Tga(1, 1, 8, 0, {1}), Tga(3, 3, 24, 0, PixelBytes(26, 0)), PixelBytes{0, 0, 2}}) {
        EXPECT_FALSE(bmp.LoadTGA(Write("x.tga", b), &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(bmp.data, nullptr);
        EXPECT_EQ(bmp.width, 0);
    }
    // The reason argument may be left out, also when the load fails.
    EXPECT_FALSE(bmp.LoadTGA((dir / "missing.tga").string()));
}

TEST_F(BitmapTest, BmpRowsAndStrides) {
    // Width 3 at 24 bits: rows of 9 bytes padded to 12; bottom-up.
    PixelBytes rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    Bitmap bmp;
    // The second file row, starting at 11, becomes the first bitmap row. The padding is dropped
    // and each pixel gets a fourth byte, 0 here where the TGA loader puts 255, so the size is 3 *
    // 2 * 4 = 24.
    ASSERT_TRUE(bmp.LoadBMP(Write("a.bmp", Bmp(3, 2, 24, rows))));
    EXPECT_EQ(bmp.dataSize, 24);
    EXPECT_EQ(PixelBytes(bmp.data, bmp.data + 8), (PixelBytes{11, 12, 13, 0, 14, 15, 16, 0}));
    EXPECT_EQ(PixelBytes(bmp.data + 12, bmp.data + 16), (PixelBytes{1, 2, 3, 0}));
    // A negative height is a top-down image.
    ASSERT_TRUE(bmp.LoadBMP(Write("b.bmp", Bmp(3, -2, 24, rows))));
    // The sign only tells the row order; the stored height is positive.
    EXPECT_EQ(bmp.height, 2);
    EXPECT_EQ(PixelBytes(bmp.data, bmp.data + 4), (PixelBytes{1, 2, 3, 0}));
    // 32 bits, with plain bit fields and with a larger information header.
    PixelBytes px = {1, 2, 3, 4};
    // Compression 3 with masks that match the usual blue, green, red byte order needs no
    // conversion, so the pixel's four bytes, the last one included, arrive unchanged.
    ASSERT_TRUE(bmp.LoadBMP(Write("c.bmp", Bmp(1, 1, 32, px, 3))));
    EXPECT_EQ(PixelBytes(bmp.data, bmp.data + 4), px);
    ASSERT_TRUE(bmp.LoadBMP(Write("d.bmp", Bmp(1, 1, 32, px, 0, 124))));
    EXPECT_EQ(PixelBytes(bmp.data, bmp.data + 4), px);
}

TEST_F(BitmapTest, BmpKindsWeCannotReadAreRefused) {
    // Twelve bytes are exactly one padded row of three 24-bit pixels, so the 3 x 1 files built
    // from it are refused for the one field that differs.
    PixelBytes rows(12, 0);
    PixelBytes masks = Bmp(1, 1, 32, {1, 2, 3, 4}, 3);
    // Byte 54 is the low byte of the first mask, right after the 14 + 40 header bytes.
    masks[54] = 0x1F;   // a red mask other than the plain one
    PixelBytes offset = Bmp(3, 1, 24, rows);
    // Byte 10 is the low byte of the pixel offset. The file is 54 + 12 = 66 bytes long, so 200
    // points past its end.
    offset[10] = 200;
    PixelBytes planes = Bmp(3, 1, 24, rows);
    // Byte 26 holds the number of planes, which Bmp writes as 1.
    planes[26] = 0;
    PixelBytes info = Bmp(3, 1, 24, rows);
    info[14] = 12;   // an old core header
    // The ones built in place are 8 bits per pixel, packed rows, two rows stated with one present,
    // zero width, and the lowest 32-bit height, whose positive counterpart does not fit in an
    // int32.
    const PixelBytes cases[] = {Bmp(3, 1, 8, rows), Bmp(3, 1, 24, rows, 1), Bmp(3, 2, 24, rows), Bmp(0, 1, 24, {}),
                           Bmp(3, int32_t(0x80000000u), 24, rows), masks, offset, planes, info, PixelBytes{'B', 'M'}};
    Bitmap bmp;
    std::string why;
    for (const PixelBytes& b : cases) {
        // Cleared on each pass so that a reason left by the case before can't satisfy the check.
        why.clear();
        EXPECT_FALSE(bmp.LoadBMP(Write("x.bmp", b), &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(bmp.data, nullptr);
    }
}

TEST_F(BitmapTest, SaveTgaLayout) {
    Bitmap bmp;
    bmp.Create(2, 1);
    for (int i = 0; i < 8; ++i) bmp.data[i] = uint8_t(i);
    std::string p = (dir / "out.tga").string();
    ASSERT_TRUE(bmp.SaveTGA(p));
    std::ifstream in(p, std::ios::binary);
    PixelBytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 18 header bytes and 2 * 1 * 4 pixel bytes.
    ASSERT_EQ(b.size(), 26u);
    // The descriptor 0x28 is the top-down bit 0x20 plus 8 alpha bits, so the rows can be written
    // in memory order and LoadTGA below reads them back unflipped.
    EXPECT_EQ(PixelBytes(b.begin(), b.begin() + 18), (PixelBytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0x28}));
    Bitmap back;
    ASSERT_TRUE(back.LoadTGA(p));
    EXPECT_EQ(PixelBytes(back.data, back.data + 8), PixelBytes(bmp.data, bmp.data + 8));
    // Saving is refused for this format value even though the pixels are there, and also for a
    // bitmap that was never created.
    bmp.format = 2;
    EXPECT_FALSE(bmp.SaveTGA(p));
    EXPECT_FALSE(Bitmap().SaveTGA(p));
}

TEST_F(BitmapTest, Gfx2RecordRoundTrip) {
    Bitmap a;
    a.Create(3, 2);
    for (int i = 0; i < 24; ++i) a.data[i] = uint8_t(i * 7);
    a.SetName("colors.gfx");
    std::stringstream s;
    ASSERT_TRUE(a.Save(s));
    const std::string rec = s.str();
    // 36 fixed bytes, then the ten characters of the name with their closing zero, then 3 * 2 * 4
    // pixel bytes.
    ASSERT_EQ(rec.size(), 36u + 11 + 24);
    EXPECT_EQ(rec.substr(0, 4), "GFX2");
    Bitmap b;
    ASSERT_TRUE(b.Load(s));
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.height2, 2);
    EXPECT_EQ(b.format, Bitmap::Format32);
    EXPECT_STREQ(b.name, "colors.gfx");
    EXPECT_EQ(PixelBytes(b.data, b.data + 24), PixelBytes(a.data, a.data + 24));
    Bitmap c(b);
    // A copy owns its own pixels; sharing the pointer would tie its contents and lifetime to the
    // source.
    EXPECT_NE(c.data, b.data);
    EXPECT_EQ(PixelBytes(c.data, c.data + 24), PixelBytes(a.data, a.data + 24));
    std::stringstream failed;
    failed.setstate(std::ios::failbit);
    EXPECT_FALSE(a.Save(failed));
}

// An old record: GFX0 (five int32) or GFX1 (four 8-byte sizes and an 8-byte data size).
std::string OldRecord(const char* tag, int w, int h, const std::string& name, const PixelBytes& px) {
    PixelBytes b(tag, tag + 4);
    const bool v1 = tag[3] == '1';
    for (int v : {w, h, w, h}) {
        Put32(b, uint32_t(v));
        // A non-zero upper half catches a reader that takes all eight bytes: width 1 would turn
        // into 0xDEAD00000001.
        if (v1) Put32(b, 0xDEAD);   // the unused upper half
    }
    Put32(b, uint32_t(px.size()));
    if (v1) Put32(b, 0);
    Put32(b, 3);
    // The stored length counts the closing zero, so "icon" is written as 5.
    Put32(b, uint32_t(name.size() + 1));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    b.insert(b.end(), px.begin(), px.end());
    return std::string(b.begin(), b.end());
}

TEST_F(BitmapTest, OldRecordsAndDamagedOnes) {
    for (const char* tag : {"GFX0", "GFX1"}) {
        std::istringstream in(OldRecord(tag, 1, 1, "icon", {9, 8, 7, 6}));
        Bitmap b;
        ASSERT_TRUE(b.Load(in)) << tag;
        EXPECT_EQ(b.width, 1);
        EXPECT_STREQ(b.name, "icon");
        EXPECT_EQ(PixelBytes(b.data, b.data + 4), (PixelBytes{9, 8, 7, 6}));
    }
    // A name longer than the field is cut; the bytes after it still line up.
    std::istringstream longName(OldRecord("GFX0", 1, 1, std::string(100, 'n'), {1, 2, 3, 4}));
    Bitmap b;
    ASSERT_TRUE(b.Load(longName));
    // 63 characters and the closing zero fill the field. The record states 101 name bytes, and the
    // reader must step over all of them to find the pixels, which the last pixel byte confirms.
    EXPECT_EQ(std::strlen(b.name), 63u);
    EXPECT_EQ(b.data[3], 4);

    std::string good = OldRecord("GFX0", 2, 2, "x", PixelBytes(16, 1));
    // The 4 x 4 record would need 64 pixel bytes but carries 16, and the ten-byte one stops in the
    // middle of the second size.
    const std::string cases[] = {
        "GFX3" + good.substr(4),                          // unknown tag
        good.substr(0, good.size() - 1),                  // pixels cut short
        OldRecord("GFX0", 4, 4, "x", PixelBytes(16, 1)),      // fewer pixels than the size says
        OldRecord("GFX0", -1, 2, "x", {}),                // negative size
        good.substr(0, 10),
    };
    // The bitmap still holds the pixels of the long-name record here, so the first pass also shows
    // that a failed load drops what was loaded before.
    for (const std::string& c : cases) {
        std::istringstream in(c);
        EXPECT_FALSE(b.Load(in));
        EXPECT_EQ(b.data, nullptr);
    }
}

} // namespace
