/*
 * Tests the handling of tile file names, where a printf-like pattern with exactly two %d fields
 * stands for a whole tileset. A pattern is checked once when the specifier is built; after that it
 * can turn tile coordinates into a name or read them back from a path. The C library's own output
 * is the reference for formatting. The remaining tests cover the file type taken from the
 * extension and the listing of files that start with a given path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/tiled/devices/TileSpecifier.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

TEST(TileSpecifierTest, ValidFormsFormatAsTheCLibraryDoes) {
    const char* forms[] = {
        "t%d_%d.png",       "t%.3d_%.3d.ter",   "x%5d y%-5d.r16", "%+d%+d",        "% d_% d",
        "%05d_%03d",        "%-05d|%#d",        "%8.3d_%.0d",     "100%%_%d_%d",   "%d%%%d%%",
        "c:\\tiles\\%02d_%02d.bmp", "%0-+ #7.4d_%d", "%.10d_%.d",
    };
    // INT_MIN is included because its magnitude doesn't fit in an int, so simply negating it would
    // overflow.
    const int values[][2] = {{0, 0}, {7, 12}, {-3, 45}, {123456, -7}, {INT_MIN, INT_MAX}};
    for (const char* form : forms) {
        const TileSpecifier spec(form);
        ASSERT_TRUE(spec.IsValid()) << form;
        for (const auto& v : values) {
            char want[256];
            std::snprintf(want, sizeof want, form, v[0], v[1]);
            std::string got;
            ASSERT_TRUE(spec.Format(v[0], v[1], got)) << form;
            EXPECT_EQ(got, want) << form << " with " << v[0] << ", " << v[1];
        }
    }
}

TEST(TileSpecifierTest, OtherConversionsAndFieldCountsNameNoTile) {
    // Conversions such as %s, %n or %*d would expect other arguments than the two ints supplied.
    // In "%d%d%%%d" the %% is a literal percent sign, which leaves three fields, one too many.
    const char* refused[] = {
        "",          "tile.png",       "t%d.png",    "t%d_%d_%d.png", "t%s_%d",      "t%d_%n",      "t%*d_%d",
        "t%ld_%d",   "t%d_%i",         "t%d_%x",     "t%d_%",         "t%d_%5",      "t%d_%.d%",    "%d%d%%%d",
        "t%hd_%d",   "t%1$d_%2$d",     "t%d_%5000d", "t%d_%.9999d",
    };
    for (const char* form : refused) {
        const TileSpecifier spec(form);
        EXPECT_FALSE(spec.IsValid()) << form;
        std::string name = "untouched";
        EXPECT_FALSE(spec.Format(1, 2, name)) << form;
        EXPECT_TRUE(spec.Prefix().empty()) << form;
    }
    // A name longer than 4095 characters is refused, one of 4095 accepted.
    const std::string head(4088, 'a');
    const TileSpecifier fits(head + "%d_%d.png");
    std::string name;
    // 4088 letters plus "1_2.png" make 4095 characters; an x of 10 adds one more and is refused.
    EXPECT_TRUE(fits.Format(1, 2, name));
    EXPECT_EQ(name.size(), 4095u);
    EXPECT_FALSE(fits.Format(10, 2, name));
    // A failed Format clears the name that the earlier call left in it.
    EXPECT_TRUE(name.empty());
    EXPECT_FALSE(TileSpecifier("%4095d_%d").Format(1, 1, name));
}

TEST(TileSpecifierTest, ScanReadsWhatTheFormatWrote) {
    const TileSpecifier spec("dir%%/t_x%.3d_y%3d.png");
    // The prefix is the literal text before the first field, with %% already turned into a single
    // percent sign.
    EXPECT_EQ(spec.Prefix(), "dir%/t_x");
    struct Case {
        const char* path;
        bool match;
        int x, y;
    } cases[] = {
        {"dir%/t_x001_y  2.png", true, 1, 2},   {"dir%/t_x-4_y+17.png", true, -4, 17},
        {"dir%/t_x 5_y6.png", true, 5, 6},      {"dir%/t_x1_y2.PNG", false, 0, 0},
        {"dir%/t_x1_y2.png.bak", false, 0, 0},  {"dir%/t_x_y2.png", false, 0, 0},
        {"dir%/t_x99999999999_y2.png", false, 0, 0}, {"Dir%/t_x1_y2.png", false, 0, 0},
    };
    // Scan is looser than Format about numbers, taking signs, spaces and missing padding. The text
    // around them must match to the end and in case, and a number too large for 32 bits is no
    // match.
    for (const Case& c : cases) {
        int32_t x = 0, y = 0;
        EXPECT_EQ(spec.Scan(c.path, x, y), c.match) << c.path;
        if (!c.match) continue;
        EXPECT_EQ(x, c.x) << c.path;
        EXPECT_EQ(y, c.y) << c.path;
    }
}

TEST(TileSpecifierTest, FileTypesByExtension) {
    struct Case {
        const char* name;
        int code;
    } cases[] = {{"a%d_%d.ter", 1}, {"a%d_%d.RAW", 2}, {"a%d_%d.r16", 3}, {"a%d_%d.r32", 4}, {"a%d_%d.bt", 5},
                 {"a%d_%d.bmp", 6}, {"a%d_%d.tga", 7}, {"a%d_%d.tif", 8}, {"a%d_%d.TIFF", 8}, {"a%d_%d.png", 9},
                 {"a%d_%d.hf2", 10}, {"a%d_%d.hfz", 10}, {"a%d_%d", 0},  {"a.png/t%d_%d", 0}, {"a%d_%d.jpg", 0}};
    // Extensions match in either case, and only the last path component counts: "a.png/t%d_%d" has
    // none and gives 0.
    for (const Case& c : cases) EXPECT_EQ(GetTileFileType(c.name), c.code) << c.name;
}

TEST(TileSpecifierTest, ListingTakesTheFolderLiterally) {
    // Folder names with characters that a wildcard matcher would read as patterns.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tx_tiled_list_[a]*?_" + std::to_string(getpid()));
    // t_sub starts with the wanted prefix too, but is a folder and must stay out of the list.
    std::filesystem::create_directories(dir / "t_sub");
    for (const char* leaf : {"t_1.png", "t_2.png", "u_1.png", "T_3.png"}) std::ofstream(dir / leaf) << "x";
    std::vector<std::string> paths;
    ListMatchingFiles(dir.string() + "/t_*", paths);
    // Directory order is unspecified, so the paths are sorted before comparing.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{dir.string() + "/t_1.png", dir.string() + "/t_2.png"}));
    paths.clear();
    // A folder that doesn't exist gives an empty list, not an exception.
    ListMatchingFiles(dir.string() + "/missing/t_*", paths);
    EXPECT_TRUE(paths.empty());
    std::filesystem::remove_all(dir);
}
