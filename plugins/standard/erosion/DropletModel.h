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
#include <cstddef>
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

// 16807^k mod (2^31 - 1): k draws at once.
constexpr uint32_t MinStdMultiplier(uint32_t k) {
    uint64_t m = 1;
    for (uint32_t i = 0; i < k; ++i) m = m * 16807u % 0x7FFFFFFFu;
    return static_cast<uint32_t>(m);
}

// One state shared by the workers of a threaded pass. A worker claims a block of consecutive
// draws with one atomic jump of the state and hands them out itself, so the pass uses the
// generator's own sequence, each draw once, without every draw contending for one line.
struct SharedRandom {
    static constexpr uint32_t kBlock = 64;
    static constexpr uint32_t kJump = MinStdMultiplier(kBlock);
    std::atomic<uint32_t> state;
    explicit SharedRandom(int32_t seed) : state(SeedState(seed)) {}
    // The state before a block of kBlock draws.
    uint32_t Claim() {
        uint32_t old = state.load(std::memory_order_relaxed);
        uint32_t next;
        do {
            next = static_cast<uint32_t>(static_cast<uint64_t>(old) * kJump % 0x7FFFFFFFu);
        } while (!state.compare_exchange_weak(old, next, std::memory_order_relaxed));
        return old;
    }
};

// A worker's view of the shared generator: draws from its claimed block.
struct SharedRandomCursor {
    SharedRandom& shared;
    uint32_t state = 0;
    uint32_t left = 0;
    explicit SharedRandomCursor(SharedRandom& s) : shared(s) {}
    uint32_t Draw() {
        if (left == 0) {
            state = shared.Claim();
            left = SharedRandom::kBlock;
        }
        --left;
        return state = MinStdNext(state);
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

// In the kernels below S is the distance in floats from one cell of a map to the next (1).

// H(x, y) = k c + (1 - k) / 4 (up + left + right + down), neighbours clamped to the grid.
template <class Cells, int S = 1>
inline void SimpleFilter(const Grid& g, int32_t x, int32_t y, float k) {
    const ptrdiff_t w = static_cast<ptrdiff_t>(g.width) * S;
    float* const h = g.height + (static_cast<ptrdiff_t>(y) * g.width + x) * S;
    const float* up = y > 0 ? h - w : h;
    const float* down = y < g.rows - 1 ? h + w : h;
    const float* left = x > 0 ? h - S : h;
    const float* right = x < g.width - 1 ? h + S : h;
    const float c = Cells::Load(h);
    const float sum = Cells::Load(up) + Cells::Load(left) + Cells::Load(right) + Cells::Load(down);
    Cells::Replace(h, c, k * c + (1.0f - k) * 0.25f * sum);
}

// The eight neighbours pulled towards the centre: edges with k1 = 0.4 k + 0.6, corners with
// (k1 + 1) / 2; neighbours outside the grid are left out.
template <class Cells, int S = 1>
inline void InverseFilter(const Grid& g, int32_t x, int32_t y, float k) {
    const ptrdiff_t w = static_cast<ptrdiff_t>(g.width) * S;
    float* const h = g.height + (static_cast<ptrdiff_t>(y) * g.width + x) * S;
    const float c = Cells::Load(h);
    const float k1 = 0.4f * k + 0.6f;
    const float k2 = (k1 + 1.0f) * 0.5f;
    const bool hasUp = y > 0, hasDown = y < g.rows - 1, hasLeft = x > 0, hasRight = x < g.width - 1;
    auto pull = [c](float* p, float weight) {
        const float n = Cells::Load(p);
        Cells::Replace(p, n, (1.0f - weight) * c + weight * n);
    };
    if (hasUp) pull(h - w, k1);
    if (hasLeft) pull(h - S, k1);
    if (hasRight) pull(h + S, k1);
    if (hasDown) pull(h + w, k1);
    if (hasUp && hasLeft) pull(h - w - S, k2);
    if (hasUp && hasRight) pull(h - w + S, k2);
    if (hasDown && hasLeft) pull(h + w - S, k2);
    if (hasDown && hasRight) pull(h + w + S, k2);
}

// ---- the droplet -----------------------------------------------------------------------------------

// One droplet from (x, y): walks downhill one cell per step, taking up material where it can
// carry more and laying it down where it must carry less. Answers the steps taken (each adds
// 0.05 to the flow map).
template <class Cells, FilterKind Filter, int S = 1>
inline uint32_t TraceDroplet(const Grid& g, const ErosionSettings& s, float x, float y) {
    if (s.pathLimit <= 0) return 0;
    const int32_t lastColumn = g.width - 1, lastRow = g.rows - 1;
    const ptrdiff_t w = static_cast<ptrdiff_t>(g.width) * S;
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

        const ptrdiff_t at = (static_cast<ptrdiff_t>(cy) * g.width + cx) * S;
        float* const h = g.height + at;
        const float* const left = cx > 0 ? h - S : h;
        const float* const right = cx < lastColumn ? h + S : h;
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
        // A step to the next row would miss the cache: fetch that row's lines (and the row
        // after it, the next step's neighbour) while this step computes.
        if (gy != 0.0f) {
            const int32_t ny = gy > 0.0f ? cy + 1 : cy - 1;
            const int32_t after = gy > 0.0f ? cy + 2 : cy - 2;
            if (ny >= 0 && ny <= lastRow) {
                const ptrdiff_t next = at + (gy > 0.0f ? w : -w);
                if constexpr (S == 1) {
                    __builtin_prefetch(g.flow + next, 1);
                    __builtin_prefetch(g.wear + next, 1);
                    __builtin_prefetch(g.deposition + next, 1);
                }
                if (after >= 0 && after <= lastRow) __builtin_prefetch(g.height + next + (gy > 0.0f ? w : -w), 0);
            }
        }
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

        if constexpr (Filter == FilterKind::Simple) SimpleFilter<Cells, S>(g, cx, cy, s.filterWeight);
        else if constexpr (Filter == FilterKind::Inverse) InverseFilter<Cells, S>(g, cx, cy, s.filterWeight);

        Cells::Add(g.flow + at, 0.05f);
        ++n;
        x += sx;
        y += sy;
        if (n >= s.pathLimit) break;
    }
    return static_cast<uint32_t>(n);
}

// The droplet of the given filter kind on a grid of separate maps.
template <class Cells>
inline uint32_t TraceDropletWith(FilterKind filter, const Grid& g, const ErosionSettings& s, float x, float y) {
    switch (filter) {
    case FilterKind::Simple: return TraceDroplet<Cells, FilterKind::Simple>(g, s, x, y);
    case FilterKind::Inverse: return TraceDroplet<Cells, FilterKind::Inverse>(g, s, x, y);
    case FilterKind::None: break;
    }
    return TraceDroplet<Cells, FilterKind::None>(g, s, x, y);
}

// The start cell's lines of the four maps (and the rows above and below), fetched while the
// droplet before it walks: starts are scattered, so they would otherwise miss the cache.
template <int S>
inline void PrefetchStart(const Grid& g, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= g.width || y >= g.rows) return;
    const ptrdiff_t at = (static_cast<ptrdiff_t>(y) * g.width + x) * S;
    const ptrdiff_t w = static_cast<ptrdiff_t>(g.width) * S;
    __builtin_prefetch(g.height + at, 1);
    if (y > 0) __builtin_prefetch(g.height + at - w, 0);
    if (y < g.rows - 1) __builtin_prefetch(g.height + at + w, 0);
    if constexpr (S == 1) {
        __builtin_prefetch(g.flow + at, 1);
        __builtin_prefetch(g.wear + at, 1);
        __builtin_prefetch(g.deposition + at, 1);
    }
}

// One iteration's droplets of a band: starts drawn x first, then y in first .. end - 1 rows.
// Answers the steps taken.
template <class Cells, FilterKind Filter, int S, class Random>
inline uint64_t RunDroplets(const Grid& g, const ErosionSettings& s, Random& random, uint64_t count,
                            int32_t firstRow, int32_t endRow) {
    uint64_t steps = 0;
    if (count == 0) return 0;
    // The next start is drawn one droplet ahead; walks draw nothing, so the sequence of
    // draws (x then y of each droplet in turn) is unchanged.
    int32_t x = DrawIn(random, s.x0, s.x1);
    int32_t y = DrawIn(random, firstRow, endRow);
    for (uint64_t i = 0; i < count; ++i) {
        int32_t nx = 0, ny = 0;
        if (i + 1 < count) {
            nx = DrawIn(random, s.x0, s.x1);
            ny = DrawIn(random, firstRow, endRow);
            PrefetchStart<S>(g, nx, ny);
        }
        steps += TraceDroplet<Cells, Filter, S>(g, s, static_cast<float>(x), static_cast<float>(y));
        x = nx;
        y = ny;
    }
    return steps;
}

// Dispatch on the filter kind.
template <class Cells, class Random>
inline uint64_t RunDropletsWith(FilterKind filter, const Grid& g, const ErosionSettings& s, Random& random,
                                uint64_t count, int32_t firstRow, int32_t endRow) {
    switch (filter) {
    case FilterKind::Simple: return RunDroplets<Cells, FilterKind::Simple, 1>(g, s, random, count, firstRow, endRow);
    case FilterKind::Inverse: return RunDroplets<Cells, FilterKind::Inverse, 1>(g, s, random, count, firstRow, endRow);
    case FilterKind::None: break;
    }
    return RunDroplets<Cells, FilterKind::None, 1>(g, s, random, count, firstRow, endRow);
}

// ---- memory --------------------------------------------------------------------------------------

// Asks the system to back a large block of cells, not yet touched, with large pages: a droplet
// step down a row lands on a new 4 KiB page in every map, and the translation misses then cost
// more than the step. Only the 2 MiB-aligned interior is advised; a hint, nothing fails.
void AdviseLargePages(float* cells, size_t count);
// Whether a grid of this many cells is worth the hint (beyond the second-level caches).
inline bool WantsLargePages(uint64_t cells) { return cells >= (uint64_t{1} << 18); }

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
