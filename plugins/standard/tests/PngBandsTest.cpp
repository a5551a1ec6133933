// PNG files written in bands deflated on the pool: libpng reads back every sample, over more
// bands than one group, a last band shorter than the others or of one row, a single band,
// and bands that do not compress, for each pixel layout; the vector filters against the plain
// loops.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "plugins/standard/formats/PngBands.h"
#include "plugins/standard/formats/PngFilters.h"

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
        uint32_t height;
        bool noise;
    } cases[] = {
        // Narrow rows make bands of 1024 rows: 18 bands, two groups, a short last band.
        {16, 0, 1, 1024 * 17 + 5, false},
        {8, 2, 3, 1024 * 17 + 5, false},
        {16, 6, 4, 1024 * 17 + 5, false},
        {8, 0, 1, 1000, false},            // one band
        {8, 6, 4, 1024 * 3 + 1, false},    // the last row a band of its own
        {16, 2, 3, 2048, false},           // the last band full
        {8, 0, 1, 1024 * 4 + 9, true},     // bands that stay stored
    };
    const uint32_t width = 37;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bitDepth) + " bits, colour type " + std::to_string(c.colourType) + ", " +
                     std::to_string(c.height) + " rows");
        PngBands::Image image;
        image.width = width;
        image.height = c.height;
        image.bitDepth = c.bitDepth;
        image.colourType = c.colourType;
        image.texts = {{"Software", "test"}};
        const size_t rowBytes = size_t(width) * c.channels * (c.bitDepth / 8);
        const bool noise = c.noise;
        auto sample = [noise](uint32_t row, size_t i) {
            if (noise) {
                const uint32_t h = (row * 2654435761u) ^ (uint32_t(i) * 2246822519u);
                return uint8_t((h ^ (h >> 15)) * 2654435761u >> 24);
            }
            return uint8_t((row * 7 + i * 13 + (row * i) % 5) & 0xFF);
        };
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
        ASSERT_EQ(rows.size(), c.height);
        EXPECT_EQ(keys, std::vector<std::string>{"Software=test"});
        size_t wrong = 0;
        for (uint32_t r = 0; r < c.height; ++r)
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

// The file bytes pinned, threaded or not, with rows gathered serially or concurrently: the
// bands, their filters and their deflated parts do not depend on the threads.
// (The hashes hold for the compressor library's version the build was set up with.)
TEST_F(PngBandsFixture, FileBytesStayPinned) {
    struct Case {
        int bitDepth, colourType, channels;
        uint32_t width, height, noise;
        uint64_t expected;
    } cases[] = {{16, 0, 1, 301, 4100, 7, 0x4168066c3914598bull},
                 {8, 2, 3, 37, 1024 * 17 + 5, 7, 0x5ddb4a5b3742f820ull},
                 {16, 6, 4, 129, 777, 7, 0x95155edbefd862c0ull},
                 // Bands that compress to more than half (mixed noise): their literals alone code smaller.
                 {8, 0, 1, 500, 5000, 32, 0x46af6b3e93ff04bbull}};
    for (const Case& c : cases)
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(std::to_string(c.colourType) + " mode " + std::to_string(mode));
            PngBands::Image image;
            image.width = c.width;
            image.height = c.height;
            image.bitDepth = c.bitDepth;
            image.colourType = c.colourType;
            image.texts = {{"Software", "test"}};
            image.concurrentRows = mode == 2;
            const size_t rowBytes = size_t(c.width) * c.channels * (c.bitDepth / 8);
            // Smooth rows with some noise, so that every filter type wins somewhere.
            const uint32_t noise = c.noise;
            auto sample = [noise](uint32_t row, size_t i) {
                uint32_t h = (row * 2654435761u) ^ (uint32_t(i) * 40503u);
                if (noise > 7) h = (h ^ (h >> 15)) * 2246822519u, h ^= h >> 16;
                return uint8_t((row / 3 + i / 2 + ((h >> 13) % noise)) & 0xFF);
            };
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_TRUE(f);
            std::string error;
            const bool ok = PngBands::Write(f, image, [&](uint32_t row, uint8_t* out) {
                for (size_t i = 0; i < rowBytes; ++i) out[i] = sample(row, i);
            }, mode > 0, error);
            std::fclose(f);
            ASSERT_TRUE(ok) << error;
            FILE* in = std::fopen(path.c_str(), "rb");
            ASSERT_TRUE(in);
            uint64_t hash = 1469598103934665603ull;
            for (int ch; (ch = std::fgetc(in)) != EOF;) hash = (hash ^ uint8_t(ch)) * 1099511628211ull;
            std::fclose(in);
            EXPECT_EQ(hash, c.expected) << std::hex << hash;
        }
}

// The vector filter sums and residues give the plain loops' numbers for every pixel size,
// rows with and without a vector tail, and bytes that drive Paeth's sums past 255.
TEST(PngFilters, VectorVersionsMatchThePlainLoops) {
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u, uint8_t(state >> 24); };
    for (size_t bpp : {1, 2, 3, 4, 6, 8})
        for (size_t pixels : {1, 2, 3, 5, 17, 63, 64, 65, 129, 1000})
            for (int pattern = 0; pattern < 3; ++pattern) {
                const size_t n = bpp * pixels;
                SCOPED_TRACE(std::to_string(bpp) + " bytes per pixel, " + std::to_string(n) + " bytes, pattern " +
                             std::to_string(pattern));
                std::vector<uint8_t> row(n), prev(n);
                for (size_t i = 0; i < n; ++i) {
                    if (pattern == 0) row[i] = next(), prev[i] = next();
                    else if (pattern == 1) row[i] = (next() & 1) ? 255 : 0, prev[i] = (next() & 1) ? 255 : 0;
                    else row[i] = uint8_t(i / 3 + (next() & 3)), prev[i] = uint8_t(i / 3 + (next() & 7));
                }
                for (const std::vector<uint8_t>& above : {prev, std::vector<uint8_t>(n, 0)}) {
                    uint64_t vector[5], plain[5];
                    PngFilters::Sums(row.data(), above.data(), n, bpp, vector);
                    PngFilters::SumsScalar(row.data(), above.data(), n, bpp, plain);
                    int best = 0;
                    for (int type = 0; type < 5; ++type) {
                        EXPECT_EQ(vector[type], plain[type]) << "filter " << type;
                        std::vector<uint8_t> a(n), b(n);
                        PngFilters::Residues(type, row.data(), above.data(), n, bpp, a.data());
                        PngFilters::ResiduesScalar(type, row.data(), above.data(), n, bpp, b.data());
                        EXPECT_EQ(a, b) << "filter " << type;
                        if (plain[type] < plain[best]) best = type;
                    }
                    std::vector<uint8_t> filtered(n + 1), expected(n + 1);
                    PngFilters::FilterRow(row.data(), above.data(), n, bpp, filtered.data());
                    expected[0] = uint8_t(best);
                    PngFilters::ResiduesScalar(best, row.data(), above.data(), n, bpp, expected.data() + 1);
                    EXPECT_EQ(filtered, expected);
                }
            }
}

} // namespace
