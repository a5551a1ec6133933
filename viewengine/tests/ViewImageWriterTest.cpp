// The view-image BMP writer: header, row padding, bottom-up rows, failures leave no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/image/Bitmap.h"
#include "core/tests/ScratchFolder.h"
#include "viewengine/display/ViewImageWriter.h"

using namespace Tellurix;
namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch folder and a global access object, which is set before the first
// bitmap is made and taken away again at the end.
class ViewImageWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGlobalAccess(&host);
    }
    void TearDown() override {
        // The hooks are static and outlive the test, so a failure left in them would also hit the
        // saves of the next one.
        ViewImageWriterHooks::write = nullptr;
        ViewImageWriterHooks::close = nullptr;
        SetGlobalAccess(nullptr);
    }
    static std::vector<uint8_t> ViewBmpBytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static uint32_t ViewBmpU32(const std::vector<uint8_t>& b, size_t at) {
        // The top byte is widened first: as a plain int, a value of 128 or more shifted by 24
        // would not fit the sign bit.
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
    }
    // A 3 x 2 image, row 0 (1, 2, 3), (4, 5, 6), (7, 8, 9) as R, G, B; row 1 white.
    static Bitmap ViewBmpImage() {
        Bitmap b;
        b.Create(3, 2);
        auto* px = reinterpret_cast<uint32_t*>(b.data);
        for (int x = 0; x < 3; ++x) {
            // For x = 0 this is 0x010203, which lies in little-endian memory as 3, 2, 1, 0: blue,
            // green, red and a top byte of 0.
            px[x] = uint32_t(3 * x + 1) << 16 | uint32_t(3 * x + 2) << 8 | uint32_t(3 * x + 3);
            px[3 + x] = 0xFFFFFF;
        }
        return b;
    }
    HostGlobalAccess host;
    coretest::ScratchFolder scratch{"txviewbmp"};
    // Must stay below `scratch`, as members are initialised in the order they are declared.
    const fs::path folder = scratch.Dir();
};

TEST_F(ViewImageWriterTest, TwentyFourBitRowsArePaddedAndBottomUp) {
    const fs::path p = folder / "view.bmp";
    ASSERT_TRUE(WriteViewImageBMP(ViewBmpImage(), p.string(), 24));
    const auto b = ViewBmpBytes(p);
    // Three pixels of 3 bytes make 9, padded to 12 a row, after a 54-byte header.
    ASSERT_EQ(b.size(), 54u + 2 * 12);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(ViewBmpU32(b, 2), b.size());   // the real size
    EXPECT_EQ(ViewBmpU32(b, 10), 54u);
    EXPECT_EQ(ViewBmpU32(b, 14), 40u);
    EXPECT_EQ(ViewBmpU32(b, 18), 3u);
    EXPECT_EQ(ViewBmpU32(b, 22), 2u);
    EXPECT_EQ(b[28], 24);
    EXPECT_EQ(ViewBmpU32(b, 34), 24u);
    // The bitmap's row 0 is stored first. With the positive height checked above, BMP readers show
    // that row at the bottom.
    const std::vector<uint8_t> row0(b.begin() + 54, b.begin() + 66);
    EXPECT_EQ(row0, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}));
    EXPECT_EQ(b[66], 255);
    EXPECT_EQ(b[77], 0);
}

TEST_F(ViewImageWriterTest, ThirtyTwoBitPixelsTakeFourBytesWithTheTopByteOnlyWhenAsked) {
    Bitmap image = ViewBmpImage();
    // Only the first pixel gets a top byte, so the second save below must give 255 and then 0, not
    // one constant alpha.
    reinterpret_cast<uint32_t*>(image.data)[0] |= 0xFF000000u;
    const fs::path p = folder / "view32.bmp";
    ASSERT_TRUE(WriteViewImageBMP(image, p.string(), 32));
    auto b = ViewBmpBytes(p);
    ASSERT_EQ(b.size(), 54u + 2 * 12);
    EXPECT_EQ(b[28], 32);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.begin() + 58), (std::vector<uint8_t>{3, 2, 1, 0}));

    ASSERT_TRUE(WriteViewImageBMP(image, p.string(), 32, nullptr, ViewImageAlpha::FromTopByte));
    b = ViewBmpBytes(p);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.begin() + 62), (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 0}));
}

TEST_F(ViewImageWriterTest, AFailedSaveIsReportedAndLeavesNoFile) {
    const Bitmap image = ViewBmpImage();
    // A regular file used as a parent folder makes the last case's path impossible to create.
    std::ofstream(folder / "plain") << "x";
    // The second case counts its calls: the first gives 1 < 2 and succeeds, the second gives 2 and
    // fails, so the save breaks off part of the way through.
    const struct {
        const char* what;
        std::function<bool()> write, close;
        fs::path target;
    } cases[] = {
        {"write fails", [] { return false; }, nullptr, folder / "a.bmp"},
        {"a later write fails", [n = 0]() mutable { return ++n < 2; }, nullptr, folder / "b.bmp"},
        {"close fails", nullptr, [] { return false; }, folder / "c.bmp"},
        {"below a regular file", nullptr, nullptr, folder / "plain" / "d.bmp"},
    };
    for (const auto& c : cases) {
        ViewImageWriterHooks::write = c.write;
        ViewImageWriterHooks::close = c.close;
        std::string why;
        EXPECT_FALSE(WriteViewImageBMP(image, c.target.string(), 24, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_FALSE(fs::exists(c.target)) << c.what;
    }
    // Only the regular file is left in the folder: no temporary files either.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(ViewImageWriterTest, AFailedSaveKeepsTheOldFile) {
    const fs::path p = folder / "old.bmp";
    std::ofstream(p) << "old";
    ViewImageWriterHooks::close = [] { return false; };
    // The old content can survive only if the target is left untouched until the close has
    // succeeded.
    EXPECT_FALSE(WriteViewImageBMP(ViewBmpImage(), p.string(), 24));
    const auto b = ViewBmpBytes(p);
    EXPECT_EQ(std::string(b.begin(), b.end()), "old");
}

} // namespace
