#pragma once
// The droplet model of the Erosion device as plain functions over cell arrays: one droplet's
// walk, the two smoothing filters, river carving and the droplet generator. Scheduling
// (serial passes, row bands on the pool) lives in Erosion2.cpp; the benchmark calls these
// directly.
//
// Cell access goes through a policy: PlainCells for a pass that owns the grid, SharedCells
// for bands that walk over the same cells at once (every read-modify-write is an atomic add,
// so no update from another worker is ever lost).
#include <atomic>
#include <cmath>
#include <cstdint>

namespace Droplet {

// Which smoothing runs at each droplet step ("Filter Type").
enum class FilterKind : uint8_t { None = 0, Simple = 1, Inverse = 2 };

// "Filter Type" to a filter: 1 simple, 2 inverse, anything else none.
inline FilterKind FilterFromType(int type) {
    return type == 1 ? FilterKind::Simple : (type == 2 ? FilterKind::Inverse : FilterKind::None);
}

// The four maps of one run, all w x h cells, row by row.
struct Grid {
    float* height = nullptr;
    float* flow = nullptr;
    float* wear = nullptr;
    float* deposition = nullptr;
    int32_t width = 0;
    int32_t rows = 0;
};

// What every droplet of one pass reads; filled once per pass.
struct ErosionSettings {
    int32_t amount = 0;            // the pass's amount (percent)
    float minimumSlope = 0.0f;     // a step needs a neighbour lower by more than this
    int32_t seed = 0;
    uint8_t preserveEdges = 0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // start rectangle, half-open
    int32_t pathLimit = 0;         // steps after which a droplet ends
    float capacity = 0.0f;
    float hardness = 0.0f;
    float filterWeight = 1.0f;     // 1 - "Filter Strength"
    uint32_t iterations = 1;
    uint64_t dropletsPerIteration = 1;
};

// The settings of one pass over a w x h grid whose world rectangle spans `span` along x.
// Amounts and the device amount are multiplied in 64 bits and kept at least 1 iteration.
ErosionSettings MakeSettings(int32_t passAmount, int32_t deviceAmount, int32_t width, int32_t rows, float span,
                             bool slopeScaling, int32_t seed, bool preserveEdges, float capacity, float hardness,
                             float filterStrength);

// ---- the droplet generator -------------------------------------------------------------------

// The minimal standard multiplicative generator, state' = 16807 state mod (2^31 - 1), in
// 32-bit unsigned arithmetic without a division.
inline uint32_t MinStdNext(uint32_t state) {
    const uint32_t hi = state >> 16;
    const uint32_t lo = state & 0xFFFFu;
    const uint32_t t = hi * 16807u;
    uint32_t next = lo * 16807u + ((t & 0x7FFFu) << 16) + (t >> 15);
    if (next > 0x7FFFFFFFu) next -= 0x7FFFFFFFu;
    return next;
}

// A seed as the generator's first state. The states 0 and 2^31 - 1 are fixed points (every
// draw would repeat them and every droplet start on one cell), so seeds congruent to 0 modulo
// 2^31 - 1 take a fixed non-zero state outside the parameter's 0 .. 65535 range instead;
// every other seed is used as its residue, which for 1 .. 65535 is the seed itself.
constexpr uint32_t kZeroSeedState = 0x2F6B7C5Du;
inline uint32_t SeedState(int32_t seed) {
    const uint32_t s = static_cast<uint32_t>(seed) % 0x7FFFFFFFu;
    return s == 0 ? kZeroSeedState : s;
}

// One generator state owned by a single thread.
struct SerialRandom {
    uint32_t state;
    explicit SerialRandom(int32_t seed) : state(SeedState(seed)) {}
    uint32_t Draw() { return state = MinStdNext(state); }
};

// One state shared by the workers of a threaded pass: each draw is one indivisible advance.
struct SharedRandom {
    std::atomic<uint32_t> state;
    explicit SharedRandom(int32_t seed) : state(SeedState(seed)) {}
    uint32_t Draw() {
        uint32_t old = state.load(std::memory_order_relaxed);
        uint32_t next;
        do {
            next = MinStdNext(old);
        } while (!state.compare_exchange_weak(old, next, std::memory_order_relaxed));
        return next;
    }
};

// A coordinate in first .. end - 1: first + draw mod (end - first); first without a draw when
// the range is empty.
template <class Random>
inline int32_t DrawIn(Random& random, int32_t first, int32_t end) {
    if (end - first < 1) return first;
    return first + static_cast<int32_t>(random.Draw() % static_cast<uint32_t>(end - first));
}

// ---- cell access --------------------------------------------------------------------------------

struct PlainCells {
    static float Load(const float* p) { return *p; }
    static void Add(float* p, float delta) { *p += delta; }
    // The cell was read as `seen` and becomes `value`.
    static void Replace(float* p, float, float value) { *p = value; }
};

struct SharedCells {
    static float Load(const float* p) {
        return std::atomic_ref<float>(*const_cast<float*>(p)).load(std::memory_order_relaxed);
    }
    static void Add(float* p, float delta) {
        std::atomic_ref<float>(*p).fetch_add(delta, std::memory_order_relaxed);
    }
    // Adds the change instead of storing the value, so that a concurrent droplet's update of
    // the cell since it was read is kept.
    static void Replace(float* p, float seen, float value) { Add(p, value - seen); }
};

// ---- filters -------------------------------------------------------------------------------------

// H(x, y) = k c + (1 - k) / 4 (up + left + right + down), neighbours clamped to the grid.
template <class Cells>
inline void SimpleFilter(const Grid& g, int32_t x, int32_t y, float k) {
    const int32_t w = g.width;
    float* row = g.height + static_cast<size_t>(y) * static_cast<size_t>(w);
    const float* up = y > 0 ? row - w : row;
    const float* down = y < g.rows - 1 ? row + w : row;
    const int32_t left = x > 0 ? x - 1 : x;
    const int32_t right = x < w - 1 ? x + 1 : x;
    const float c = Cells::Load(row + x);
    const float sum = Cells::Load(up + x) + Cells::Load(row + left) + Cells::Load(row + right) + Cells::Load(down + x);
    Cells::Replace(row + x, c, k * c + (1.0f - k) * 0.25f * sum);
}

// The eight neighbours pulled towards the centre: edges with k1 = 0.4 k + 0.6, corners with
// (k1 + 1) / 2; neighbours outside the grid are left out.
template <class Cells>
inline void InverseFilter(const Grid& g, int32_t x, int32_t y, float k) {
    const int32_t w = g.width;
    float* row = g.height + static_cast<size_t>(y) * static_cast<size_t>(w);
    const float c = Cells::Load(row + x);
    const float k1 = 0.4f * k + 0.6f;
    const float k2 = (k1 + 1.0f) * 0.5f;
    const bool hasUp = y > 0, hasDown = y < g.rows - 1, hasLeft = x > 0, hasRight = x < w - 1;
    auto pull = [c](float* p, float weight) {
        const float n = Cells::Load(p);
        Cells::Replace(p, n, (1.0f - weight) * c + weight * n);
    };
    if (hasUp) pull(row - w + x, k1);
    if (hasLeft) pull(row + x - 1, k1);
    if (hasRight) pull(row + x + 1, k1);
    if (hasDown) pull(row + w + x, k1);
    if (hasUp && hasLeft) pull(row - w + x - 1, k2);
    if (hasUp && hasRight) pull(row - w + x + 1, k2);
    if (hasDown && hasLeft) pull(row + w + x - 1, k2);
    if (hasDown && hasRight) pull(row + w + x + 1, k2);
}

// ---- the droplet -----------------------------------------------------------------------------------

// One droplet from (x, y): walks downhill one cell per step, taking up material where it can
// carry more and laying it down where it must carry less. Answers the steps taken (each adds
// 0.05 to the flow map).
template <class Cells, FilterKind Filter>
inline uint32_t TraceDroplet(const Grid& g, const ErosionSettings& s, float x, float y) {
    if (s.pathLimit <= 0) return 0;
    const int32_t w = g.width;
    const int32_t lastColumn = w - 1, lastRow = g.rows - 1;
    // trunc(v) lies in [first, end) exactly when v > first - 1 (first 0) or v >= first, and
    // v < end; NaN fails both, so a damaged field ends the droplet instead of indexing.
    const float fx1 = static_cast<float>(s.x1), fy1 = static_cast<float>(s.y1);
    const float erodeShare = (1.0f - s.hardness) * 0.5f;
    float sediment = 0.0f;
    int32_t n = 0;
    for (;;) {
        if (!(x > -1.0f && x < fx1 && y > -1.0f && y < fy1)) break;
        const int32_t cx = static_cast<int32_t>(x);
        const int32_t cy = static_cast<int32_t>(y);
        if (cx < s.x0 || cy < s.y0) break;

        const size_t at = static_cast<size_t>(cy) * static_cast<size_t>(w) + static_cast<size_t>(cx);
        float* const h = g.height + at;
        const float* const left = cx > 0 ? h - 1 : h;
        const float* const right = cx < lastColumn ? h + 1 : h;
        const float* const up = cy > 0 ? h - w : h;
        const float* const down = cy < lastRow ? h + w : h;
        const float c = Cells::Load(h);
        const float dl = c - Cells::Load(left);
        const float du = c - Cells::Load(up);
        const float dr = c - Cells::Load(right);
        const float dd = c - Cells::Load(down);

        const float m0 = s.minimumSlope;
        if (m0 >= dl && m0 >= du && m0 >= dr && m0 >= dd) {
            // A pit: everything carried is laid down here.
            Cells::Add(h, sediment);
            Cells::Add(g.deposition + at, sediment);
            break;
        }

        const float gx = dl > dr ? -dl : dr;
        const float gy = du > dd ? -du : dd;
        const float length = std::sqrt(gx * gx + gy * gy);
        float ux = 0.0f, uy = 0.0f;
        if (length != 0.0f) {
            ux = gx / length;
            uy = gy / length;
        }
        const float carry = length * 0.75f * s.capacity;
        const float ax = std::fabs(ux), ay = std::fabs(uy);
        const float inverse = 1.0f / (ax > ay ? ax : ay);
        const float sx = ux * inverse, sy = uy * inverse;

        if (carry > sediment) {
            const float e = erodeShare * (carry - sediment);
            Cells::Add(h, -e);
            sediment += e;
            Cells::Add(g.wear + at, e);
        } else if (sediment > carry) {
            const float d = 0.5f * (sediment - carry);
            sediment -= d;
            Cells::Add(h, d);
            Cells::Add(g.deposition + at, d);
        }

        if constexpr (Filter == FilterKind::Simple) SimpleFilter<Cells>(g, cx, cy, s.filterWeight);
        else if constexpr (Filter == FilterKind::Inverse) InverseFilter<Cells>(g, cx, cy, s.filterWeight);

        Cells::Add(g.flow + at, 0.05f);
        ++n;
        x += sx;
        y += sy;
        if (n >= s.pathLimit) break;
    }
    return static_cast<uint32_t>(n);
}

// The droplet of the grid's filter kind.
template <class Cells>
inline uint32_t TraceDropletWith(FilterKind filter, const Grid& g, const ErosionSettings& s, float x, float y) {
    switch (filter) {
    case FilterKind::Simple: return TraceDroplet<Cells, FilterKind::Simple>(g, s, x, y);
    case FilterKind::Inverse: return TraceDroplet<Cells, FilterKind::Inverse>(g, s, x, y);
    case FilterKind::None: break;
    }
    return TraceDroplet<Cells, FilterKind::None>(g, s, x, y);
}

// One iteration's droplets of a band: starts drawn x first, then y in first .. end - 1 rows.
// Answers the steps taken.
template <class Cells, FilterKind Filter, class Random>
inline uint64_t RunDroplets(const Grid& g, const ErosionSettings& s, Random& random, uint64_t count,
                            int32_t firstRow, int32_t endRow) {
    uint64_t steps = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const int32_t x = DrawIn(random, s.x0, s.x1);
        const int32_t y = DrawIn(random, firstRow, endRow);
        steps += TraceDroplet<Cells, Filter>(g, s, static_cast<float>(x), static_cast<float>(y));
    }
    return steps;
}

template <class Cells, class Random>
inline uint64_t RunDropletsWith(FilterKind filter, const Grid& g, const ErosionSettings& s, Random& random,
                                uint64_t count, int32_t firstRow, int32_t endRow) {
    switch (filter) {
    case FilterKind::Simple: return RunDroplets<Cells, FilterKind::Simple>(g, s, random, count, firstRow, endRow);
    case FilterKind::Inverse: return RunDroplets<Cells, FilterKind::Inverse>(g, s, random, count, firstRow, endRow);
    case FilterKind::None: break;
    }
    return RunDroplets<Cells, FilterKind::None>(g, s, random, count, firstRow, endRow);
}

// ---- river carving and map scaling --------------------------------------------------------------

// H -= min(log10(F + 1) / 3, 1) x depth with depth = 64 cell widths x riverDepth, then H to
// 0..1 (NaN to 1). A grid without a positive world span has no cell width: nothing is carved
// (the depth would be infinite and turn every cell into NaN, then 1).
void CarveRivers(const Grid& g, float span, float riverDepth);

// The output maps' display scaling, cell by cell, NaN becoming 1:
// flow min(1, 0.5 log10(f + 1)); wear and deposition min(1, log10(50 v + 1)).
void ScaleFlowMap(float* cells, size_t count);
void ScaleWearMap(float* cells, size_t count);

// The share of `droplets` that falls to the rows first .. end - 1 of 0 .. rows - 1, in
// proportion to the rows: the shares of bands that tile the rows add up to the whole count.
uint64_t BandShare(uint64_t droplets, int32_t rows, int32_t first, int32_t end);

} // namespace Droplet
