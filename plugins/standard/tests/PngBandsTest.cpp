// PNG files written in bands deflated on the pool: libpng reads back every sample, over more
// bands than one group and a last band shorter than the others, for each pixel layout.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "plugins/standard/formats/PngBands.h"

namespace {

struct PngBandsFixture : ::testing::Test {
    HostGlobalAccess host;
    std::string path;
    void SetUp() override {
        Tellurix::SetGlobalAccess(&host);
        host.poolImpl.Start(4, 0);
        // Tests run as parallel processes: each its own file.
        path = ::testing::TempDir() + "png_bands_test_" + std::to_string(::getpid()) + ".png";
    }
    void TearDown() override {
        std::remove(path.c_str());
        host.poolImpl.Stop();
        Tellurix::SetGlobalAccess(nullptr);
    }
};

// Rows as libpng decodes them (no transformations); empty when it refuses the file.
std::vector<std::vector<uint8_t>> DecodeBandedPng(const std::string& path, std::vector<std::string>& keys) {
    std::vector<std::vector<uint8_t>> rows;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        rows.clear();
        return rows;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const size_t bytes = png_get_rowbytes(png, info);
    rows.assign(h, std::vector<uint8_t>(bytes));
    for (auto& r : rows) png_read_row(png, r.data(), nullptr);
    png_read_end(png, info);
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i) keys.push_back(std::string(text[i].key) + "=" + text[i].text);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return rows;
}

TEST_F(PngBandsFixture, EveryLayoutReadsBackOverManyBands) {
    struct Case {
        int bitDepth, colourType, channels;
    } cases[] = {{16, 0, 1}, {8, 2, 3}, {16, 6, 4}};
    // Narrow rows make bands of 1024 rows: 18 bands, two groups, a short last band.
    const uint32_t width = 37, height = 1024 * 17 + 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colourType);
        PngBands::Image image;
        image.width = width;
        image.height = height;
        image.bitDepth = c.bitDepth;
        image.colourType = c.colourType;
        image.texts = {{"Software", "test"}};
        const size_t rowBytes = size_t(width) * c.channels * (c.bitDepth / 8);
        auto sample = [](uint32_t row, size_t i) { return uint8_t((row * 7 + i * 13 + (row * i) % 5) & 0xFF); };
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::string error;
        const bool ok = PngBands::Write(f, image, [&](uint32_t row, uint8_t* out) {
            for (size_t i = 0; i < rowBytes; ++i) out[i] = sample(row, i);
        }, true, error);
        std::fclose(f);
        ASSERT_TRUE(ok) << error;
        std::vector<std::string> keys;
        const auto rows = DecodeBandedPng(path, keys);
        ASSERT_EQ(rows.size(), height);
        EXPECT_EQ(keys, std::vector<std::string>{"Software=test"});
        size_t wrong = 0;
        for (uint32_t r = 0; r < height; ++r)
            for (size_t i = 0; i < rowBytes; ++i) wrong += rows[r][i] != sample(r, i);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(PngBandsFixture, EmptyImagesAreRefused) {
    PngBands::Image image;
    image.width = 0;
    image.height = 4;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::string error;
    EXPECT_FALSE(PngBands::Write(f, image, [](uint32_t, uint8_t*) {}, true, error));
    std::fclose(f);
    EXPECT_FALSE(error.empty());
}

} // namespace
