// The generated view resources: both fonts load and measure, and "detail.bmp" is a 24-bit
// BMP of the generated size.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "viewengine/text/FontRenderer.h"

using namespace Tellurix;

namespace {

// One string for the run: a temporary joined to a name draws a false -Warray-bounds from GCC 12.
const std::string& ViewContentResources() {
    static const std::string folder = TX_BIN_DIR "/resources/";
    return folder;
}

TEST(ViewContentTest, BothGeneratedFontsLoadAndTheBoldOneIsWider) {
    LFontRenderer renderer;
    ASSERT_EQ(renderer.LoadFont("Tahoma", ViewContentResources() + "tahoma10.fnt"), 0);
    ASSERT_EQ(renderer.LoadFont("Tahoma Bold", ViewContentResources() + "arial10b.fnt"), 1);
    const int height = renderer.GetHeight();
    EXPECT_GE(height, 9);
    EXPECT_LE(height, 14);
    const int regular = renderer.GetStringWidth("Perlin Hills 0123");
    renderer.SetActiveFont(1);
    const int bold = renderer.GetStringWidth("Perlin Hills 0123");
    EXPECT_GT(regular, 40);
    EXPECT_GT(bold, regular);
    // Latin-1 letters are there; control codes measure as the space.
    EXPECT_TRUE(renderer.ActiveFont()->glyphs[0xE9].present);
    EXPECT_FALSE(renderer.ActiveFont()->glyphs[7].present);
    EXPECT_EQ(renderer.GetStringWidth("\x07"), renderer.GetStringWidth(" "));
}

TEST(ViewContentTest, IdentifySeesTheDetailTextureAsA24BitBmp) {
    const std::string path = ViewContentResources() + "detail.bmp";
    std::ifstream in(path, std::ios::binary);
    std::string header(54, '\0');
    ASSERT_TRUE(in.read(header.data(), 54));
    EXPECT_EQ(header.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(header[28]), 24u);
    std::string output;
    FILE* p = popen(("identify -format '%m %wx%h %z %[channels]' '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) output.append(buffer, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(output, "BMP3 256x256 8 srgb");   // 8 bits in each of three channels
}

} // namespace
