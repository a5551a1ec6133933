#pragma once
// The droplet model of the Erosion device as plain functions over cell arrays: one droplet's
// walk, the two smoothing filters, river carving and the droplet generator. Scheduling
// (serial passes, checkerboard tiles on the pool) lives in Erosion2.cpp; the benchmark calls
// these directly.
//
// A threaded pass splits the start rectangle into tiles (TileLayout) and runs the tiles of one
// colour of a 2 x 2 checkerboard at once: a droplet walks at most `margin` cells beyond its
// tile before it is paused and handed to the tile it stands in, so the tiles that run together
// never touch the same cell and plain cell updates are safe.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The first state of a tile's own generator in a threaded pass: the pass seed and the tile
// index mixed, so that neighbouring tiles do not draw related sequences.
uint32_t TileSeedState(int32_t seed, int32_t tile);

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

// A droplet on its way: where it stands, what it carries and the steps it took.
struct DropletState {
    float x = 0.0f, y = 0.0f;
    float sediment = 0.0f;
    int32_t steps = 0;
};

// A half-open rectangle of cells.
struct CellRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Contains(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Walks a droplet downhill one cell per step, taking up material where it can carry more and
// laying it down where it must carry less (each step adds 0.05 to the flow map). Zoned: the
// walk pauses, before it touches anything, when its cell leaves `zone`; answers true then,
// with the droplet kept in `d`. Answers false when the droplet ended.
template <class Cells, FilterKind Filter, int S, bool Zoned>
inline bool WalkDroplet(const Grid& g, const ErosionSettings& s, DropletState& d, const CellRect& zone) {
    if (s.pathLimit <= 0) return false;
    const int32_t lastColumn = g.width - 1, lastRow = g.rows - 1;
    const ptrdiff_t w = static_cast<ptrdiff_t>(g.width) * S;
    // trunc(v) lies in [first, end) exactly when v > first - 1 (first 0) or v >= first, and
    // v < end; NaN fails both, so a damaged field ends the droplet instead of indexing.
    const float fx1 = static_cast<float>(s.x1), fy1 = static_cast<float>(s.y1);
    const float erodeShare = (1.0f - s.hardness) * 0.5f;
    float x = d.x, y = d.y;
    float sediment = d.sediment;
    int32_t n = d.steps;
    for (;;) {
        if (!(x > -1.0f && x < fx1 && y > -1.0f && y < fy1)) break;
        const int32_t cx = static_cast<int32_t>(x);
        const int32_t cy = static_cast<int32_t>(y);
        if (cx < s.x0 || cy < s.y0) break;
        if constexpr (Zoned) {
            if (!zone.Contains(cx, cy)) {
                d = DropletState{x, y, sediment, n};
                return true;
            }
        }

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
    d.steps = n;
    return false;
}

// One droplet from (x, y) to its end. Answers the steps taken.
template <class Cells, FilterKind Filter, int S = 1>
inline uint32_t TraceDroplet(const Grid& g, const ErosionSettings& s, float x, float y) {
    DropletState d{x, y, 0.0f, 0};
    WalkDroplet<Cells, Filter, S, false>(g, s, d, CellRect{});
    return static_cast<uint32_t>(d.steps);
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

// One iteration's droplets of a serial pass: starts drawn x first, then y in first .. end - 1
// rows. Answers the steps taken.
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

// ---- checkerboard tiles -------------------------------------------------------------------------

// The tiles of a threaded pass: the start rectangle cut into columns and rows of tiles, fixed by
// the grid alone (never by the worker count), so that every worker count gives the same field.
// An axis long enough for two tiles gets tiles of at least kSide cells; tiles of one colour are
// then a tile apart, and a droplet that walks at most `margin` cells beyond its own tile
// (reading and filtering one cell further) never meets a droplet of another tile of its colour.
struct TileLayout {
    static constexpr int32_t kSide = 128;
    static constexpr int32_t kMargin = kSide / 2 - 1;   // 2 margin + 2 <= kSide
    std::vector<int32_t> columns;   // tile column k spans columns[k] .. columns[k + 1] - 1
    std::vector<int32_t> rows;

    int32_t Across() const { return static_cast<int32_t>(columns.size()) - 1; }
    int32_t Down() const { return static_cast<int32_t>(rows.size()) - 1; }
    int32_t Count() const { return Across() * Down(); }
    // Tiles are numbered row by row.
    int Colour(int32_t tile) const { return (tile % Across() & 1) | ((tile / Across() & 1) << 1); }
    CellRect Tile(int32_t tile) const;
    // Where the tile's droplets may walk before they are handed on.
    CellRect Zone(int32_t tile) const;
    // The tile whose rectangle holds the cell (inside the start rectangle), -1 for none.
    int32_t TileAt(int32_t x, int32_t y) const;
    // The tile's part of `droplets`, in proportion to its cells; the parts add up to the whole.
    uint64_t Share(int32_t tile, uint64_t droplets) const;
};

TileLayout MakeTileLayout(const ErosionSettings& s);

// One tile's droplets in one phase: first those handed to it, in order, then `count` new ones
// started in its rectangle from its own generator (x drawn first). Droplets that walk out of
// its zone are appended to `paused`. Answers the steps taken.
template <FilterKind Filter>
inline uint64_t RunTileDroplets(const Grid& g, const ErosionSettings& s, SerialRandom& random, const CellRect& tile,
                                const CellRect& zone, uint64_t count, const std::vector<DropletState>& handed,
                                std::vector<DropletState>& paused) {
    uint64_t steps = 0;
    for (DropletState d : handed) {
        const int32_t before = d.steps;
        if (WalkDroplet<PlainCells, Filter, 1, true>(g, s, d, zone)) paused.push_back(d);
        steps += static_cast<uint64_t>(d.steps - before);
    }
    if (count == 0) return steps;
    int32_t x = DrawIn(random, tile.x0, tile.x1);
    int32_t y = DrawIn(random, tile.y0, tile.y1);
    for (uint64_t i = 0; i < count; ++i) {
        int32_t nx = 0, ny = 0;
        if (i + 1 < count) {
            nx = DrawIn(random, tile.x0, tile.x1);
            ny = DrawIn(random, tile.y0, tile.y1);
            PrefetchStart<1>(g, nx, ny);
        }
        DropletState d{static_cast<float>(x), static_cast<float>(y), 0.0f, 0};
        if (WalkDroplet<PlainCells, Filter, 1, true>(g, s, d, zone)) paused.push_back(d);
        steps += static_cast<uint64_t>(d.steps);
        x = nx;
        y = ny;
    }
    return steps;
}

inline uint64_t RunTileDropletsWith(FilterKind filter, const Grid& g, const ErosionSettings& s, SerialRandom& random,
                                    const CellRect& tile, const CellRect& zone, uint64_t count,
                                    const std::vector<DropletState>& handed, std::vector<DropletState>& paused) {
    switch (filter) {
    case FilterKind::Simple:
        return RunTileDroplets<FilterKind::Simple>(g, s, random, tile, zone, count, handed, paused);
    case FilterKind::Inverse:
        return RunTileDroplets<FilterKind::Inverse>(g, s, random, tile, zone, count, handed, paused);
    case FilterKind::None: break;
    }
    return RunTileDroplets<FilterKind::None>(g, s, random, tile, zone, count, handed, paused);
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

} // namespace Droplet
