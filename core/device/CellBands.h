#pragma once
// Whole-array passes split into fixed bands of cells for the worker pool. The split depends
// only on the cell count, never on the threads, and per-band results are combined in band
// order, so a threaded pass gives the cells (and extremes) of an unthreaded one.
#include <cstdint>
#include <vector>

#include "core/device/ThreadHelper.h"

namespace Tellurix {

constexpr uint64_t kBandCells = uint64_t(1) << 18;   // 1 MiB of floats per band

inline int CellBandCount(uint64_t n) { return static_cast<int>((n + kBandCells - 1) / kBandCells); }

// fn(begin, end) for each band of [0, n); on the pool when threaded and there are two bands
// or more. Answers as ThreadHelper::Run (false after a stop; a failure throws).
template <class F>
bool ForCellBands(uint64_t n, bool threaded, F fn) {
    const int bands = CellBandCount(n);
    auto band = [&](int b) {
        const uint64_t begin = static_cast<uint64_t>(b) * kBandCells;
        const uint64_t end = begin + kBandCells < n ? begin + kBandCells : n;
        fn(begin, end);
        return true;
    };
    if (!threaded || bands < 2) {
        for (int b = 0; b < bands; ++b) band(b);
        return true;
    }
    return RunItems(bands, true, band);
}

// fn(firstRow, endRow) for bands of whole rows (about kBandCells cells each) of a grid of
// `rows` rows of `width` cells; threaded as ForCellBands.
template <class F>
bool ForRowBands(int rows, int width, bool threaded, F fn) {
    if (rows <= 0) return true;
    const uint64_t perBand = width > 0 ? kBandCells / static_cast<uint64_t>(width) : kBandCells;
    const int bandRows = perBand < 1 ? 1 : static_cast<int>(perBand < static_cast<uint64_t>(rows) ? perBand : rows);
    const int bands = (rows + bandRows - 1) / bandRows;
    auto band = [&](int b) {
        const int first = b * bandRows;
        fn(first, first + bandRows < rows ? first + bandRows : rows);
        return true;
    };
    if (!threaded || bands < 2) {
        for (int b = 0; b < bands; ++b) band(b);
        return true;
    }
    return RunItems(bands, true, band);
}

// Lowest and highest of value(i) over i in [0, n) the way one sequential scan finds them:
// value(0) seeds both and a NaN never replaces either (so a NaN first value stays), with each
// band's numbers found by range(begin, end, lo, hi), false when the band holds only NaNs. A
// range that scans in another order than one by one must not meet both zeros. n == 0 leaves
// both unchanged.
template <class V, class R>
void BandedExtremes(uint64_t n, bool threaded, V value, R range, float& mn, float& mx) {
    if (n == 0) return;
    struct Extremes {
        float mn, mx;
        bool any;
    };
    std::vector<Extremes> bands(static_cast<size_t>(CellBandCount(n)), Extremes{0.0f, 0.0f, false});
    ForCellBands(n, threaded, [&](uint64_t begin, uint64_t end) {
        Extremes e{0.0f, 0.0f, false};
        const float first = begin == 0 ? value(uint64_t(0)) : 0.0f;
        if (begin == 0 && first != first) e = {first, first, true};
        else e.any = range(begin, end, e.mn, e.mx);
        bands[static_cast<size_t>(begin / kBandCells)] = e;
    });
    float lo = bands[0].mn, hi = bands[0].mx;
    for (size_t b = 1; b < bands.size(); ++b) {
        if (!bands[b].any) continue;
        if (bands[b].mn < lo) lo = bands[b].mn;
        if (bands[b].mx > hi) hi = bands[b].mx;
    }
    mn = lo;
    mx = hi;
}

// The same with every band scanned one value after another.
template <class V>
void BandedExtremes(uint64_t n, bool threaded, V value, float& mn, float& mx) {
    BandedExtremes(n, threaded, value, [&value](uint64_t begin, uint64_t end, float& lo, float& hi) {
        bool any = false;
        for (uint64_t i = begin; i < end; ++i) {
            const float v = value(i);
            if (!any) {
                if (v == v) lo = hi = v, any = true;   // a band's seed is its first number
                continue;
            }
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
        return any;
    }, mn, mx);
}

// BandedExtremes of n cells.
inline void BandedMinMax(const float* cells, uint64_t n, bool threaded, float& mn, float& mx) {
    if (!cells) return;
    BandedExtremes(n, threaded, [cells](uint64_t i) { return cells[i]; }, mn, mx);
}

} // namespace Tellurix
