// The colour tables: the image with its rule (32-bit rows, else the grey ramp) and the names
// file (as many names as the table has rows, lines as they stand).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/image/Bitmap.h"
#include "core/image/ColorTable.h"

using namespace Tellurix;

namespace {

// Written in binary mode so that "\r\n" and a missing last line end reach the reader untouched. A
// second call with the same name in one process replaces the file, and the caller removes it.
std::string WriteColorNamesFile(const std::string& text, const std::string& name = "names.txt") {
    const auto path = std::filesystem::temp_directory_path() /
                      ("txcolortable-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

TEST(ColorTableNamesTest, NamesByRows) {
    // One character over the limit and exactly at it. The 255-character line is later written with
    // "\r\n", which shows that the carriage return does not count towards the limit.
    const std::string longLine(256, 'x');
    const std::string longest(255, 'y');
    const struct {
        const char* what;
        std::string text;
        int rows;
        std::vector<std::string> names;
    } cases[] = {
        {"fewer lines than rows", "Alpine\nDesert\n", 5, {"Alpine", "Desert"}},
        {"more lines than rows", "A\nB\nC\nD\n", 2, {"A", "B"}},
        {"CRLF, no end on the last line", "Snow, Ice & Rock\r\n  Deep (blue) sea \r\nLast", 9,
         {"Snow, Ice & Rock", "  Deep (blue) sea ", "Last"}},
        {"an empty line is a name", "A\n\nC\n", 3, {"A", "", "C"}},
        {"a line over 255 characters ends the reading", "A\n" + longLine + "\nC\n", 9, {"A"}},
        {"255 characters are kept", longest + "\r\nB\n", 9, {longest, "B"}},
        {"no rows", "A\n", 0, {}},
    };
    for (const auto& c : cases) {
        // An old entry in the list must disappear in every case, even when the table has no rows
        // and nothing is read.
        std::vector<std::string> names{"stale"};
        const std::string path = WriteColorNamesFile(c.text);
        EXPECT_TRUE(ReadColorTableNames(path, c.rows, names)) << c.what;
        EXPECT_EQ(names, c.names) << c.what;
        std::filesystem::remove(path);
    }
    // A file that can't be opened is the failing case, and the list is emptied then too. An
    // existing file with too few names still counts as read.
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(ReadColorTableNames("/nonexistent/colors.txt", 4, names));
    EXPECT_TRUE(names.empty());
}

TEST(ColorTableNamesTest, StreamFormReadsTheSameLines) {
    std::istringstream in("One\r\nTwo\nThree");
    std::vector<std::string> names{"stale"};
    ReadColorTableNames(in, 2, names);
    EXPECT_EQ(names, (std::vector<std::string>{"One", "Two"}));
}

// An uncompressed true-colour TGA of w x h pixels at `bpp` bits, every byte `fill`.
std::string WriteTga(int w, int h, int bpp, char fill) {
    // An 18-byte header with only type, size and depth set, low byte first. The descriptor stays
    // 0, and the helper above writes the bytes unchanged.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(w), bytes[13] = char(w >> 8);
    bytes[14] = char(h), bytes[15] = char(h >> 8);
    bytes[16] = char(bpp);
    bytes.append(size_t(w) * size_t(h) * size_t(bpp / 8), fill);
    // The depth is part of the file name, so the 16-bit and the 24-bit image can exist at the same
    // time.
    return WriteColorNamesFile(bytes, std::to_string(bpp) + ".tga");
}

// Bitmaps take their pixels from the packet core.
class ColorTableImageTest : public ::testing::Test {
protected:
    void SetUp() override { SetGlobalAccess(&host); }
    void TearDown() override { SetGlobalAccess(nullptr); }
    HostGlobalAccess host;
};

TEST_F(ColorTableImageTest, ASixteenBitOrMissingTableGivesTheGreyRampAndA24BitOneLoads) {
    const struct {
        const char* what;
        std::string path;
    } unreadable[] = {{"16-bit", WriteTga(4, 2, 16, 0x7F)}, {"missing", "/nonexistent/colors.tga"}};
    for (const auto& c : unreadable) {
        Bitmap table;
        std::string why;
        // False does not leave the table empty: it reports that the image was not used, and the
        // table then holds a 256 x 1 ramp that can be drawn with.
        EXPECT_FALSE(LoadColorTableImage(table, c.path, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        ASSERT_EQ(table.format, Bitmap::Format32) << c.what;
        ASSERT_EQ(table.width, 256);
        ASSERT_EQ(table.height, 1);
        // Entry i has its three colour bytes equal to i, so entry 128 has 128 in bytes 512 to 514.
        // The fourth byte is not checked.
        for (int i : {0, 1, 128, 255})
            for (int k = 0; k < 3; ++k) EXPECT_EQ(table.data[i * 4 + k], i) << c.what;
    }
    Bitmap table;
    // Three columns and two rows: an image that loads keeps its own size and is not stretched to
    // the ramp's 256 entries.
    const std::string path = WriteTga(3, 2, 24, 0x40);
    EXPECT_TRUE(LoadColorTableImage(table, path));
    EXPECT_EQ(table.format, Bitmap::Format32);
    EXPECT_EQ(table.width, 3);
    EXPECT_EQ(table.height, 2);
    EXPECT_EQ(table.data[0], 0x40);
    std::filesystem::remove(path);
    std::filesystem::remove(unreadable[0].path);
}

} // namespace
