// Writing and reading a 4097 x 4097 heightfield in each file format, in cells per second, with
// the worker pool started as the program starts it; and the 16-bit PNG writer on one thread and
// on the pool beside plain libpng writing the same samples at the same compression level; and
// the PNG writer's filter choice over the rows of the 16-bit image, in vector code and in the
// plain loops it is held to.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/HField.h"
#include "plugins/standard/formats/DeflateParts.h"
#include "plugins/standard/formats/FormatCommon.h"
#include "plugins/standard/formats/PngFilters.h"
#include "plugins/standard/formats/TerrainFileType.h"

namespace {

constexpr int kSide = 4097;

struct Format {
    const char* name;
    const char* extension;
    bool (TerrainFileWriter::*write)(const std::string&);
};

const Format kFormats[] = {
    {"Terragen", ".ter", &TerrainFileWriter::WriteTerragen}, {"Raw8", ".raw", &TerrainFileWriter::WriteRaw8},
    {"Raw16", ".r16", &TerrainFileWriter::WriteRaw16},       {"Raw32", ".r32", &TerrainFileWriter::WriteRaw32},
    {"BT", ".bt", &TerrainFileWriter::WriteBT},               {"BMP", ".bmp", &TerrainFileWriter::WriteBMP},
    {"TGA", ".tga", &TerrainFileWriter::WriteTGA},            {"TIFF16", ".tif", &TerrainFileWriter::WriteTIFF16},
    {"PNG16", ".png", &TerrainFileWriter::WritePNG},          {"HF2", ".hf2", &TerrainFileWriter::WriteHF2},
    {"HFZ", ".hfz", &TerrainFileWriter::WriteHF2},            {"Leveller", ".lev.ter", &TerrainFileWriter::WriteLeveller},
    {"PGM", ".pgm", &TerrainFileWriter::WritePGM},
};

int PoolWorkers() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 32u)); }

HostGlobalAccess& Host() {
    static HostGlobalAccess host;
    static bool once = [] {
        Tellurix::SetGlobalAccess(&host);
        host.poolImpl.Start(PoolWorkers(), 0);
        return true;
    }();
    (void)once;
    return host;
}

HFieldRef Terrain() {
    Host();
    static HFieldRef field = [] {
        WorldArea a;
        a.width = a.height = kSide;
        a.x1 = a.y1 = 4.0f;
        a.elevationRange = 0.25f;
        a.UpdateSteps();
        HFieldRef f = HField::CreateWithArea(a);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                f->At(x, y) = 0.5f + 0.25f * std::sin(x * 0.013f) * std::cos(y * 0.017f) + 0.1f * std::sin((x + y) * 0.11f);
        return f;
    }();
    return field;
}

std::string FileFor(const Format& f) {
    return "/tmp/tx_bench_heightfield_" + std::to_string(::getpid()) + f.extension;
}

void BM_Write(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    state.SetLabel(f.name);
    TerrainFileWriter writer(Terrain());
    const std::string name = FileFor(f);
    for (auto _ : state)
        if (!(writer.*f.write)(name)) state.SkipWithError(writer.GetLastError().c_str());
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

void BM_Read(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    state.SetLabel(f.name);
    const std::string name = FileFor(f);
    TerrainFileWriter writer(Terrain());
    if (!(writer.*f.write)(name)) {
        state.SkipWithError(writer.GetLastError().c_str());
        return;
    }
    for (auto _ : state) {
        TerrainFileReader reader;
        PacketRef p = reader.Read(name);
        if (!p) state.SkipWithError(reader.GetLastError().c_str());
        benchmark::DoNotOptimize(p.Get());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
    std::remove(name.c_str());
}

// The heightfield's image rows as the PNG writer makes them: top row first, big-endian.
std::vector<uint8_t> ImageRow(const HField& f, int row) {
    std::vector<uint8_t> out(size_t(kSide) * 2);
    const float* src = &f.At(0, kSide - 1 - row);
    for (int x = 0; x < kSide; ++x) {
        const uint16_t v = TerrainFormats::To16(src[x]);
        out[2 * size_t(x)] = uint8_t(v >> 8);
        out[2 * size_t(x) + 1] = uint8_t(v);
    }
    return out;
}

// Plain libpng: 16-bit grey, its default filters and compression level, rows converted one by
// one as they are written.
bool WritePlainLibpng(const HField& f, const std::string& name) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kSide, kSide, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int r = 0; r < kSide; ++r) {
        std::vector<uint8_t> row = ImageRow(f, r);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// Whether the file's rows, as libpng decodes them, are the heightfield's samples.
bool SamePixels(const HField& f, const std::string& name) {
    FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool same = true;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    same = png_get_image_width(png, info) == png_uint_32(kSide) && png_get_image_height(png, info) == png_uint_32(kSide);
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    for (int r = 0; same && r < kSide; ++r) {
        png_read_row(png, row.data(), nullptr);
        same = row == ImageRow(f, r);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return same;
}

// Ours on one thread (range 0: the pool stopped) or on the pool (range 1), and plain libpng,
// in each iteration: "vs libpng" is our time over libpng's, "size vs libpng" our file's size
// over libpng's, "same pixels" 1 when libpng reads back every sample.
void BM_PNG16BesideLibpng(benchmark::State& state) {
    HostGlobalAccess& host = Host();
    const bool pool = state.range(0) != 0;
    if (!pool) host.poolImpl.Stop();
    TerrainFileWriter writer(Terrain());
    const std::string ours = FileFor(kFormats[8]), plain = ours + ".libpng.png";
    double oursSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!writer.WritePNG(ours)) state.SkipWithError(writer.GetLastError().c_str());
        oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        if (!WritePlainLibpng(*Terrain(), plain)) state.SkipWithError("libpng failed");
        plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["vs libpng"] = plainSeconds > 0 ? oursSeconds / plainSeconds : 0.0;
    std::error_code size;
    const double oursBytes = double(std::filesystem::file_size(ours, size)), plainBytes = double(std::filesystem::file_size(plain, size));
    state.counters["size vs libpng"] = !size && plainBytes > 0 ? oursBytes / plainBytes : 0.0;
    state.counters["same pixels"] = SamePixels(*Terrain(), ours) ? 1.0 : 0.0;
    state.SetLabel(pool ? "pool" : "one thread");
    std::remove(ours.c_str());
    std::remove(plain.c_str());
    if (!pool) host.poolImpl.Start(PoolWorkers(), 0);
}
BENCHMARK(BM_PNG16BesideLibpng)->Arg(0)->Arg(1)->ArgName("pool")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The walk that turns a band's deflate stream into a part of the PNG's one stream, beside the
// compression of that band: the heightfield's rows, up-filtered, in bands of the PNG writer's
// size at its 16-bit level, on one thread. "walk vs compress" is the walk's share.
void BM_DeflatePartsWalk(benchmark::State& state) {
    const HField& f = *Terrain();
    const size_t rowBytes = size_t(kSide) * 2, bandRows = (size_t(2) << 20) / (rowBytes + 1);
    std::vector<uint8_t> filtered;
    std::vector<uint8_t> previous(rowBytes, 0);
    for (int r = 0; r < kSide; ++r) {
        const std::vector<uint8_t> row = ImageRow(f, r);
        filtered.push_back(2);
        for (size_t i = 0; i < rowBytes; ++i) filtered.push_back(uint8_t(row[i] - previous[i]));
        previous = row;
    }
    libdeflate_compressor* c = libdeflate_alloc_compressor(7);
    const size_t bandBytes = bandRows * (rowBytes + 1);
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, bandBytes) + DeflateParts::kTailBytes);
    double compressSeconds = 0, walkSeconds = 0;
    size_t packed = 0;
    for (auto _ : state) {
        packed = 0;
        for (size_t at = 0; at < filtered.size(); at += bandBytes) {
            const size_t n = std::min(bandBytes, filtered.size() - at);
            auto start = std::chrono::steady_clock::now();
            const size_t size = libdeflate_deflate_compress(c, filtered.data() + at, n, out.data(), out.size());
            auto mid = std::chrono::steady_clock::now();
            const size_t part = DeflateParts::EndOnByteBoundary(out.data(), size, out.size());
            walkSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - mid).count();
            compressSeconds += std::chrono::duration<double>(mid - start).count();
            if (!part) state.SkipWithError("the walk failed");
            packed += part;
        }
    }
    libdeflate_free_compressor(c);
    state.counters["walk ms"] = walkSeconds * 1e3 / double(state.iterations());
    state.counters["compress ms"] = compressSeconds * 1e3 / double(state.iterations());
    state.counters["walk vs compress"] = compressSeconds > 0 ? walkSeconds / compressSeconds : 0.0;
    state.counters["packed MB"] = double(packed) / 1e6;
}
BENCHMARK(BM_DeflatePartsWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

// The adaptive filter of every row of the terrain as 16-bit samples (range 1: the vector code;
// 0: the plain loops, the sums of all five filters and then the winner's residues), in image
// bytes per second.
void BM_PngFilterRows(benchmark::State& state) {
    const bool vector = state.range(0) != 0;
    HFieldRef field = Terrain();
    const size_t n = size_t(kSide) * 2;
    std::vector<uint8_t> image(n * kSide), out(n + 1);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            const uint16_t v = TerrainFormats::To16(field->At(c, r));
            image[size_t(r) * n + 2 * c] = uint8_t(v >> 8);
            image[size_t(r) * n + 2 * c + 1] = uint8_t(v);
        }
    const std::vector<uint8_t> zeros(n, 0);
    for (auto _ : state) {
        for (int r = 0; r < kSide; ++r) {
            const uint8_t* row = image.data() + size_t(r) * n;
            const uint8_t* prev = r ? row - n : zeros.data();
            if (vector) {
                PngFilters::FilterRow(row, prev, n, 2, out.data());
            } else {
                uint64_t sums[5];
                PngFilters::SumsScalar(row, prev, n, 2, sums);
                int best = 0;
                for (int t = 1; t < 5; ++t)
                    if (sums[t] < sums[best]) best = t;
                out[0] = uint8_t(best);
                PngFilters::ResiduesScalar(best, row, prev, n, 2, out.data() + 1);
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n) * kSide);
}
BENCHMARK(BM_PngFilterRows)->Arg(0)->Arg(1)->ArgName("vector")->Unit(benchmark::kMillisecond);

// Leveller and PGM files are written only.
BENCHMARK(BM_Write)->DenseRange(0, int(std::size(kFormats)) - 1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Read)->DenseRange(0, int(std::size(kFormats)) - 3)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
