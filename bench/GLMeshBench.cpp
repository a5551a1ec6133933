// The mesh cache's CPU side in memory mode over the recording backend: the heightfield grid
// with its walls at 513² and 1025² (cells per second), and a mesh packet of about a million
// triangles, whose per-vertex normal averaging dominates (faces per second). Each iteration
// includes the arrays' allocation and the removal; "floors" compares it with one read+write
// pass over a 4097² layer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "bench/MemoryFloor.h"
#include "core/CoreAllocator.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/HField.h"
#include "core/packet/MeshPacket.h"
#include "viewengine/mesh/GLMeshCache.h"
#include "viewengine/tests/RecordingMeshBackend.h"

using namespace Tellurix;

namespace {

HostGlobalAccess& MeshBenchHost() {
    static HostGlobalAccess host;
    SetGlobalAccess(&host);
    return host;
}

float MeshBenchHeight(int x, int y) { return 0.5f + 0.25f * std::sin(x * 0.01f) * std::cos(y * 0.013f); }

void BM_BuildHeightfieldMesh(benchmark::State& state) {
    MeshBenchHost();
    const int side = int(state.range(0));
    WorldArea a;
    a.SetSize(side, side);
    a.elevationRange = 0.1f;
    HFieldRef hf = HField::CreateWithArea(a);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) hf->At(x, y) = MeshBenchHeight(x, y);
    RecordingMeshBackend backend;
    GLMeshCache cache(&backend);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        GLMesh record;
        cache.BuildHeightfieldMesh(record, hf);
        benchmark::DoNotOptimize(record.vertexArray);
        cache.ReleaseMesh(record);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["cells/s"] = benchmark::Counter(double(side) * side, benchmark::Counter::kIsIterationInvariantRate);
    BenchFloor::ReportFloors(state, seconds);
}

// A grid of 708² vertices as two triangles per square: 1,000,000 faces (and a few).
MeshPacketRef MeshBenchPacket() {
    constexpr int n = 708;
    MeshPacketRef p = MeshPacket::Create();
    TerrainMesh& m = p->mesh;
    m.vertexCount = uint64_t(n) * n;
    m.vertices = static_cast<Vector3*>(CoreAllocate(m.vertexCount * sizeof(Vector3)));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) m.vertices[size_t(y) * n + x] = {float(x), float(y), 40.0f * MeshBenchHeight(x, y)};
    m.faceCount = uint64_t(n - 1) * (n - 1) * 2;
    m.faces = static_cast<MeshFace*>(CoreAllocate(m.faceCount * sizeof(MeshFace)));
    MeshFace* f = m.faces;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const int32_t a = y * n + x, b = a + 1, c = a + n, d = c + 1;
            *f++ = {{a, b, d, 0}};
            *f++ = {{a, d, c, 0}};
        }
    m.UpdateBounds();
    return p;
}

void BM_AddMeshPacket(benchmark::State& state) {
    MeshBenchHost();
    MeshPacketRef packet = MeshBenchPacket();
    RecordingMeshBackend backend;
    GLMeshCache cache(&backend);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const uint32_t id = cache.AddMeshPacket(packet);
        benchmark::DoNotOptimize(cache.Find(id).vertexArray);
        cache.Remove(id);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["faces/s"] =
        benchmark::Counter(double(packet->mesh.faceCount), benchmark::Counter::kIsIterationInvariantRate);
    BenchFloor::ReportFloors(state, seconds);
}

} // namespace

BENCHMARK(BM_BuildHeightfieldMesh)->Arg(513)->Arg(1025)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddMeshPacket)->Unit(benchmark::kMillisecond);
