// A 4097 x 4097 build of the Tiled File Input from a 4 x 4 tileset of 1025 x 1025 16-bit RAW
// tiles with shared edges, with a cold cache (every tile read from disk and its mip chain
// made) and a warm one (every tile already cached), in cells per second. Allocation of the
// outputs is included; "floors" is the cost over one read+write pass of a 4097² layer.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/MemoryFloor.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "plugins/standard/formats/TerrainFileType.h"
#include "plugins/tiled/devices/TileCache.h"
#include "plugins/tiled/devices/TiledFileInput.h"

namespace {

constexpr int kTiles = 4;
constexpr int kTileSide = 1025;
constexpr int kSide = kTiles * (kTileSide - 1) + 1;   // 4097

struct Tileset {
    HostGlobalAccess host;
    std::filesystem::path dir;
    Tileset() {
        Tellurix::SetGlobalAccess(&host);
        dir = std::filesystem::temp_directory_path() / ("tx_tiled_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        for (int ty = 0; ty < kTiles; ++ty)
            for (int tx = 0; tx < kTiles; ++tx) {
                WorldArea a;
                a.SetSize(kTileSide, kTileSide);
                HFieldRef f = HField::CreateWithArea(a);
                for (int y = 0; y < kTileSide; ++y)
                    for (int x = 0; x < kTileSide; ++x) {
                        const int gx = tx * (kTileSide - 1) + x, gy = ty * (kTileSide - 1) + y;
                        f->At(x, y) = 0.5f + 0.4f * std::sin(gx * 0.004f) * std::cos(gy * 0.005f);
                    }
                char leaf[64];
                std::snprintf(leaf, sizeof leaf, "tile_%d_%d.r16", tx, ty);
                TerrainFileWriter(f).WriteRaw16((dir / leaf).string());
            }
    }
    ~Tileset() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Specifier() const { return (dir / "tile_%d_%d.r16").string(); }
};

Tileset& Files() {
    static Tileset tileset;
    return tileset;
}

// The tileset of the specifier over (0, 0)..(width, height) of the world, detected whole.
bool PlaceTileset(TiledFileInput& device, const std::string& specifier, float width, float height) {
    device.SetSpecifier(specifier.c_str());
    TilesetBlock b = device.GetBlock();
    b.data.extents[2] = width;
    b.data.extents[3] = height;
    device.SetBlock(b);
    return device.DetectTileset(false) == 1;
}

void RunBuilds(benchmark::State& state, bool cold) {
    Tileset& files = Files();
    TiledFileInput device;
    if (!PlaceTileset(device, files.Specifier(), 4.0f, 4.0f)) {
        state.SkipWithError("the tileset was not detected");
        return;
    }
    BuildResultSet results;
    BuildContext context(nullptr, &results);
    context.area.SetExtents(0.0f, 0.0f, 4.0f, 4.0f);
    context.area.SetSize(kSide, kSide);
    if (!cold && !device.Activate(context)) state.SkipWithError("the warm-up build failed");
    double seconds = 0.0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            device.GetCache()->Flush();
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        if (!device.Activate(context)) state.SkipWithError("the build failed");
        results.Clear();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
    BenchFloor::ReportFloors(state, seconds);
}

// 100,000 tiles of 9 x 9 pixels (400 across, 250 down), one output cell per tileset pixel:
// detection and a cold build, where the cache's lookups must not grow with its entries.
struct ManyTiles {
    static constexpr int kAcross = 400, kDown = 250, kSide = 9;
    std::filesystem::path dir;
    ManyTiles() {
        Files();   // the host services
        dir = std::filesystem::temp_directory_path() / ("tx_tiled_bench_many_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // 16-bit RAW is the samples alone, little-endian: written here without the writer's
        // replace-by-rename, which would cost more than the build for 100,000 files.
        std::string bytes;
        for (int k = 0; k < kSide * kSide; ++k) {
            const uint16_t v = uint16_t(k * 800);
            bytes.push_back(char(v & 0xFF));
            bytes.push_back(char(v >> 8));
        }
        for (int ty = 0; ty < kDown; ++ty)
            for (int tx = 0; tx < kAcross; ++tx) {
                char leaf[64];
                std::snprintf(leaf, sizeof leaf, "m_%d_%d.r16", tx, ty);
                std::ofstream((dir / leaf).string(), std::ios::binary) << bytes;
            }
    }
    ~ManyTiles() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_TiledFileInput100kTiles(benchmark::State& state) {
    static ManyTiles files;
    const int W = ManyTiles::kAcross * (ManyTiles::kSide - 1) + 1, H = ManyTiles::kDown * (ManyTiles::kSide - 1) + 1;
    for (auto _ : state) {
        TiledFileInput device;
        if (!PlaceTileset(device, (files.dir / "m_%d_%d.r16").string(), float(ManyTiles::kAcross),
                          float(ManyTiles::kDown))) {
            state.SkipWithError("the tileset was not detected");
            return;
        }
        BuildResultSet results;
        BuildContext context(nullptr, &results);
        context.area.SetExtents(0.0f, 0.0f, float(ManyTiles::kAcross), float(ManyTiles::kDown));
        context.area.SetSize(W, H);
        if (!device.Activate(context)) state.SkipWithError("the build failed");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(ManyTiles::kAcross) * ManyTiles::kDown);
}
BENCHMARK(BM_TiledFileInput100kTiles)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TiledFileInputCold(benchmark::State& state) { RunBuilds(state, true); }
void BM_TiledFileInputWarm(benchmark::State& state) { RunBuilds(state, false); }

BENCHMARK(BM_TiledFileInputCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TiledFileInputWarm)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
