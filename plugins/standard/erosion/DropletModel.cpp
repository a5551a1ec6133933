#include "plugins/standard/erosion/DropletModel.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace Droplet {

ErosionSettings MakeSettings(int32_t passAmount, int32_t deviceAmount, int32_t width, int32_t rows, float span,
                             bool slopeScaling, int32_t seed, bool preserveEdges, float capacity, float hardness,
                             float filterStrength) {
    ErosionSettings s;
    s.amount = passAmount;
    if (slopeScaling) {
        const float cellsPerUnit = span > 0.0f ? static_cast<float>(width) / span : 0.0f;
        // No positive span: an infinite minimum slope, so every droplet stops where it lands.
        s.minimumSlope = 0.0256f / cellsPerUnit;
    } else {
        s.minimumSlope = 0.0256f;
    }
    s.seed = seed;
    s.preserveEdges = preserveEdges ? 1 : 0;
    if (preserveEdges) {
        s.x0 = 1, s.y0 = 1, s.x1 = width - 1, s.y1 = rows - 1;
    } else {
        s.x0 = 0, s.y0 = 0, s.x1 = width, s.y1 = rows;
    }
    s.pathLimit = (2 * width) / 3;
    s.capacity = capacity;
    s.hardness = hardness;
    s.filterWeight = 1.0f - filterStrength;
    const int64_t iterations = static_cast<int64_t>(passAmount) * static_cast<int64_t>(deviceAmount) / 100;
    s.iterations = iterations < 1 ? 1u : static_cast<uint32_t>(std::min<int64_t>(iterations, INT32_MAX));
    const uint64_t cells = width > 0 && rows > 0 ? static_cast<uint64_t>(width) * static_cast<uint64_t>(rows) : 0;
    s.dropletsPerIteration = std::max<uint64_t>(cells / 100, 1);
    return s;
}

void CarveRivers(const Grid& g, float span, float riverDepth) {
    const float cellsPerUnit = span > 0.0f ? static_cast<float>(g.width) / span : 0.0f;
    const size_t count = g.width > 0 && g.rows > 0 ? static_cast<size_t>(g.width) * static_cast<size_t>(g.rows) : 0;
    if (cellsPerUnit > 0.0f && std::isfinite(cellsPerUnit)) {
        const float depth = (64.0f / cellsPerUnit) * riverDepth;
        for (size_t i = 0; i < count; ++i)
            g.height[i] -= std::min(std::log10(g.flow[i] + 1.0f) / 3.0f, 1.0f) * depth;
    }
    for (size_t i = 0; i < count; ++i) {
        const float v = g.height[i];
        g.height[i] = v > 1.0f ? 1.0f : (v >= 0.0f ? v : (v < 0.0f ? 0.0f : 1.0f));
    }
}

void ScaleFlowMap(float* cells, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const float v = 0.5f * std::log10(cells[i] + 1.0f);
        cells[i] = std::isnan(v) ? 1.0f : std::min(1.0f, v);
    }
}

void ScaleWearMap(float* cells, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const float v = std::log10(50.0f * cells[i] + 1.0f);
        cells[i] = std::isnan(v) ? 1.0f : std::min(1.0f, v);
    }
}

uint64_t BandShare(uint64_t droplets, int32_t rows, int32_t first, int32_t end) {
    if (rows <= 0) return first <= 0 && end > 0 ? droplets : 0;
    const auto upTo = [droplets, rows](int32_t r) {
        r = std::clamp(r, 0, rows);
        return static_cast<uint64_t>(static_cast<unsigned __int128>(droplets) * static_cast<uint32_t>(r) /
                                     static_cast<uint32_t>(rows));
    };
    return end > first ? upTo(end) - upTo(first) : 0;
}

void AdviseLargePages(float* cells, size_t count) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kLarge = uintptr_t{2} << 20;
    if (!cells || !WantsLargePages(count)) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(cells) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(cells + count)) & ~(kLarge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)cells;
    (void)count;
#endif
}

} // namespace Droplet
