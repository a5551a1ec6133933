// Writing and reading a 4097 x 4097 heightfield in each file format, in cells per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/HField.h"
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

HostGlobalAccess& Host() {
    static HostGlobalAccess host;
    static bool once = [] {
        Tellurix::SetGlobalAccess(&host);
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

// Leveller and PGM files are written only.
BENCHMARK(BM_Write)->DenseRange(0, int(std::size(kFormats)) - 1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Read)->DenseRange(0, int(std::size(kFormats)) - 3)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
