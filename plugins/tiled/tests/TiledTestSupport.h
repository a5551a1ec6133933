#pragma once
// Tilesets written by our own writers into a folder of the test's own, and a world to build
// Tiled File Inputs in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "core/packet/HField.h"
#include "plugins/standard/formats/TerrainFileType.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"
#include "plugins/tiled/devices/TiledFileInput.h"

namespace TiledTest {

using NoiseTest::Area;
using NoiseTest::FieldOf;

// A height of the whole tileset at global pixel (gx, gy).
using GlobalHeight = std::function<float(int gx, int gy)>;

// A ramp over the whole tileset, distinct in every pixel and inside 0..1.
inline float Ramp(int gx, int gy) { return float(gx + 100 * gy) / 10000.0f + 0.01f; }

// Writes one tile file by the name's extension (".png", ".r16", ".ter", ".r32").
inline bool WriteTile(const std::string& path, const HFieldRef& tile) {
    TerrainFileWriter writer(tile);
    bool ok = false;
    if (path.ends_with(".png")) ok = writer.WritePNG(path);
    else if (path.ends_with(".r16")) ok = writer.WriteRaw16(path);
    else if (path.ends_with(".r32")) ok = writer.WriteRaw32(path);
    else if (path.ends_with(".ter")) ok = writer.WriteTerragen(path);
    EXPECT_TRUE(ok) << path << ": " << writer.GetLastError();
    return ok;
}

// A folder per test and process (ctest runs tests in parallel processes).
struct TiledWorld : NoiseTest::WorldFixture {
    std::filesystem::path dir;
    bool keepFolder = false;   // a scratch folder named by the caller stays

    void SetUp() override {
        WorldFixture::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("tx_tiled_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        WorldFixture::TearDown();
        std::error_code ec;
        if (!keepFolder) std::filesystem::remove_all(dir, ec);
    }
    std::string Path(const std::string& leaf) const { return (dir / leaf).string(); }

    // The file of tile numbers (x, y) under a printf-like pattern made of two "%d"-style
    // fields (formatted here with snprintf; the device's own formatter is tested apart).
    std::string TileName(const std::string& pattern, int x, int y) const {
        char name[512];
        std::snprintf(name, sizeof name, pattern.c_str(), x, y);
        return Path(name);
    }

    // nx x ny tiles of w x h pixels numbered from (sx, sy); with shared edges neighbouring
    // tiles repeat their common column or row (global x = tile x * (w - 1) + i).
    void WriteTileset(const std::string& pattern, int nx, int ny, int w, int h, bool shared, const GlobalHeight& f,
                      int sx = 0, int sy = 0) {
        const int pw = shared ? w - 1 : w, ph = shared ? h - 1 : h;
        for (int ty = 0; ty < ny; ++ty)
            for (int tx = 0; tx < nx; ++tx) {
                HFieldRef tile = FieldOf(Area(w, h), [&](int i, int j) { return f(tx * pw + i, ty * ph + j); });
                WriteTile(TileName(pattern, tx + sx, ty + sy), tile);
            }
    }

    TiledFileInput* Input(const std::string& pattern) {
        TiledFileInput* d = Add<TiledFileInput>();
        d->SetSpecifier(Path(pattern).c_str());
        return d;
    }
};

} // namespace TiledTest
