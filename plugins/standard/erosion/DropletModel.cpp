/*
 * Turns the parameters of an erosion pass into the values its droplets read, cuts the pass's start
 * rectangle into tiles, and converts the accumulated maps into results. MakeSettings fixes the
 * start rectangle, MakeTileLayout divides exactly that rectangle, and the TileLayout methods then
 * answer from the resulting column and row bounds. CarveRivers reads the flow map as accumulated,
 * while ScaleFlowMap overwrites its array, so carving from the same array has to come first.
 */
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
        // A width of 1024 over a span of 2048 gives 0.5 cells per unit and a minimum slope of
        // 0.0512.
        const float cellsPerUnit = span > 0.0f ? static_cast<float>(width) / span : 0.0f;
        // No positive span: an infinite minimum slope, so every droplet stops where it lands.
        s.minimumSlope = 0.0256f / cellsPerUnit;
    } else {
        s.minimumSlope = 0.0256f;
    }
    s.seed = seed;
    s.preserveEdges = preserveEdges ? 1 : 0;
    if (preserveEdges) {
        // WalkDroplet ends a droplet that steps onto the one-cell border, before changing anything
        // there; InverseFilter can still pull border cells from inside.
        s.x0 = 1, s.y0 = 1, s.x1 = width - 1, s.y1 = rows - 1;
    } else {
        s.x0 = 0, s.y0 = 0, s.x1 = width, s.y1 = rows;
    }
    // Rounds down: width 512 allows 341 steps, and width 1 allows none, so WalkDroplet returns at
    // once.
    s.pathLimit = (2 * width) / 3;
    s.capacity = capacity;
    s.hardness = hardness;
    // The weight is the share a cell keeps of its own height, so strength 0 gives 1 and both
    // filters change nothing.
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
        // NaN fails all three comparisons and so ends in the last branch as 1.
        g.height[i] = v > 1.0f ? 1.0f : (v >= 0.0f ? v : (v < 0.0f ? 0.0f : 1.0f));
    }
}

void ScaleFlowMap(float* cells, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // A raw flow of 9 becomes 0.5, and 99 or more saturates at 1.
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

uint32_t TileSeedState(int32_t seed, int32_t tile) {
    // splitmix64 of the pair, folded to a generator state.
    uint64_t z = (static_cast<uint64_t>(static_cast<uint32_t>(seed)) << 32 | static_cast<uint32_t>(tile)) +
                 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The mask keeps 31 bits, so the cast is never negative; SeedState replaces the two fixed
    // points that could remain.
    return SeedState(static_cast<int32_t>(z & 0x7FFFFFFFu));
}

namespace {

// first, then end - first cut into parts of at least kSide cells (one part when shorter).
std::vector<int32_t> TileBounds(int32_t first, int32_t end) {
    const int32_t length = end > first ? end - first : 0;
    // A length of 300 gives two parts with bounds 0, 150, 300 from 0; an empty range still gives
    // one part, of no cells.
    const int32_t parts = std::max(1, length / TileLayout::kSide);
    std::vector<int32_t> bounds(static_cast<size_t>(parts) + 1);
    for (int32_t k = 0; k <= parts; ++k)
        bounds[static_cast<size_t>(k)] =
            first + static_cast<int32_t>(static_cast<int64_t>(length) * k / parts);
    return bounds;
}

} // namespace

TileLayout MakeTileLayout(const ErosionSettings& s) {
    TileLayout t;
    t.columns = TileBounds(s.x0, s.x1);
    t.rows = TileBounds(s.y0, s.y1);
    return t;
}

CellRect TileLayout::Tile(int32_t tile) const {
    const size_t i = static_cast<size_t>(tile % Across()), j = static_cast<size_t>(tile / Across());
    return CellRect{columns[i], rows[j], columns[i + 1], rows[j + 1]};
}

CellRect TileLayout::Zone(int32_t tile) const {
    const CellRect r = Tile(tile);
    // Not clipped to the grid: WalkDroplet tests the start rectangle before the zone.
    return CellRect{r.x0 - kMargin, r.y0 - kMargin, r.x1 + kMargin, r.y1 + kMargin};
}

int32_t TileLayout::TileAt(int32_t x, int32_t y) const {
    const auto find = [](const std::vector<int32_t>& b, int32_t v) -> int32_t {
        if (v < b.front() || v >= b.back()) return -1;
        // The first bound above v closes its tile: with bounds 0, 150, 300 the value 150 finds
        // index 2 and so lies in tile 1.
        return static_cast<int32_t>(std::upper_bound(b.begin(), b.end(), v) - b.begin()) - 1;
    };
    const int32_t i = find(columns, x), j = find(rows, y);
    return i < 0 || j < 0 ? -1 : j * Across() + i;
}

uint64_t TileLayout::Share(int32_t tile, uint64_t droplets) const {
    // Tiles in order of their number, as cumulative cell counts: row bands, then columns.
    const auto before = [this](int32_t t) -> uint64_t {
        const size_t i = static_cast<size_t>(t % Across()), j = static_cast<size_t>(t / Across());
        const uint64_t width = static_cast<uint64_t>(columns.back() - columns.front());
        return static_cast<uint64_t>(rows[j] - rows.front()) * width +
               static_cast<uint64_t>(rows[j + 1] - rows[j]) * static_cast<uint64_t>(columns[i] - columns.front());
    };
    const uint64_t total = static_cast<uint64_t>(columns.back() - columns.front()) *
                           static_cast<uint64_t>(rows.back() - rows.front());
    const auto upTo = [droplets, total](uint64_t cells) {
        // Rounding the running total rather than each share loses no droplet: 10 over three equal
        // tiles gives 3, 3 and 4. The product is taken in 128 bits so it cannot overflow.
        return static_cast<uint64_t>(static_cast<unsigned __int128>(droplets) * cells / total);
    };
    if (total == 0) return tile == 0 ? droplets : 0;
    // The last tile takes the total directly, since before(Count()) would read past the end of
    // rows.
    const uint64_t end = tile + 1 == Count() ? total : before(tile + 1);
    return upTo(end) - upTo(before(tile));
}

void AdviseLargePages(float* cells, size_t count) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kLarge = uintptr_t{2} << 20;
    if (!cells || !WantsLargePages(count)) return;
    // The start rounds up and the end down, so memory outside the block is never advised; a block
    // past the size threshold may still hold no whole aligned 2 MiB page, and is then left alone.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(cells) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(cells + count)) & ~(kLarge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)cells;
    (void)count;
#endif
}

} // namespace Droplet
