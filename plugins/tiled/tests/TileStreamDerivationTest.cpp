// Deriving a tileset specifier from two of its files.
#include <gtest/gtest.h>

#include <string>

#include "plugins/tiled/devices/TileSpecifier.h"
#include "plugins/tiled/devices/TileStreamDerivation.h"

using namespace TileStreamDerivation;

namespace {

struct Case {
    const char* first;
    const char* second;
    Result result;
    const char* specifier;
};

TEST(TileStreamDerivation, DigitRunsBeforeTheExtensionBecomeFields) {
    const Case cases[] = {
        {"/t/tile_x01_y07.ter", "/t/tile_x12_y07.ter", Result::Derived, "/t/tile_x%.2d_y%.2d.ter"},
        {"/t/t1_5.png", "/t/t12_5.png", Result::Derived, "/t/t%d_%.1d.png"},
        // The same file twice still derives while its name holds two numbers.
        {"/t/a3_4.png", "/t/a3_4.png", Result::Derived, "/t/a%.1d_%.1d.png"},
        // Only the last '.' ends the name; earlier dots are literal.
        {"/t/v1.2/m_003_010.r16", "/t/v1.2/m_004_011.r16", Result::Derived, "/t/v1.2/m_%.3d_%.3d.r16"},
        // A '%' of the folder or name is written so that the parser reads it literally.
        {"/t/100%/z%_1_2.png", "/t/100%/z%_3_4.png", Result::Derived, "/t/100%%/z%%_%.1d_%.1d.png"},
        {"/t/a.png", "/t/b.png", Result::NoPattern, nullptr},
        {"/t/only_7.png", "/t/only_8.png", Result::NoPattern, nullptr},
        {"/t/one_7.png", "/t/one_7.png", Result::SameFile, nullptr},
        // The x run must have a character before it.
        {"12_5.png", "13_5.png", Result::NoPattern, nullptr},
        {"/t/noext_1_2", "/t/noext_1_3", Result::NoPattern, nullptr},
        // Other tilesets: the names without their numbers differ.
        {"/t/a_1_2.png", "/t/b_1_2.png", Result::NoPattern, nullptr},
        {"/t/a_1_2.png", "/t/a_1_2.ter", Result::NoPattern, nullptr},
    };
    for (const Case& c : cases) {
        std::string spec = "unchanged";
        EXPECT_EQ(Derive(c.first, true, c.second, true, spec), c.result) << c.first << " " << c.second;
        EXPECT_EQ(spec, c.specifier ? c.specifier : "unchanged") << c.first;
    }
}

TEST(TileStreamDerivation, DerivedSpecifiersNameTheirOwnTiles) {
    std::string spec;
    ASSERT_EQ(Derive("/t/100%/z_07_003.png", true, "/t/100%/z_12_004.png", true, spec), Result::Derived);
    const TileSpecifier parsed(spec);
    ASSERT_TRUE(parsed.IsValid()) << spec;
    std::string name;
    ASSERT_TRUE(parsed.Format(7, 3, name));
    EXPECT_EQ(name, "/t/100%/z_07_003.png");
    int32_t x = 0, y = 0;
    EXPECT_TRUE(parsed.Scan("/t/100%/z_12_004.png", x, y));
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 4);
}

TEST(TileStreamDerivation, FailuresNameTheirReason) {
    std::string spec;
    EXPECT_EQ(Derive("/t/a_1_2.png", true, "", false, spec), Result::NotChosen);
    EXPECT_EQ(Derive("", false, "/t/a_1_2.png", true, spec), Result::NotChosen);
    EXPECT_STREQ(FailureText(Result::NotChosen), "You must select two files to compute the specification string");
    EXPECT_STREQ(FailureText(Result::SameFile), "You must select two DIFFERENT files to compute a tiled input stream");
    EXPECT_EQ(std::string(FailureText(Result::NoPattern)),
              "Unable to determine a specification string from the two above files.\nThey may not be part of the same "
              "tileset, or the numbering system used may be too complicated to be allowed.");
}

} // namespace
