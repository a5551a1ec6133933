// The scalar library's one device whose work grows with the area: the Universal Splitter fed
// a heightfield at 1025 x 1025 and 4097 x 4097, built as a world builds it (the input read
// from the held upstream result and copied, a clone on every output but the last), next to
// one read+write pass over a heightfield as the floor. The other devices pass one value each.
#include "bench/FilterBench.h"
#include "bench/MemoryFloor.h"
#include "plugins/scalar/devices/ScalarSplitter.h"

namespace {

using namespace FilterBench;

// Range (side, outputs).
void BM_UniversalSplitter(benchmark::State& state) {
    double seconds = 0;
    BuildFed<ScalarSplitter>(state, false, [&](ScalarSplitter& device) {
        const int outputs = static_cast<int>(state.range(1));
        device.Parameters().Find("Outputs")->value.i = outputs;
        device.ResizePorts(1, outputs, PACKET_HEIGHTFIELD);
    }, &seconds);
    BenchFloor::ReportFloors(state, seconds);
}

void BM_MemoryPass(benchmark::State& state) { MemoryPass(state, 4); }

} // namespace

BENCHMARK(BM_UniversalSplitter)->ArgsProduct({{1025, 4097}, {2, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryPass)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond)->UseRealTime();
