#pragma once
// Per-cell kernels of the Terrace, band selector and Colorizer devices on the processor's vector
// units: one source for every vector width, the widest version the processor runs chosen at
// run time. Lanes are independent and a row's last, partial vector runs through the same code
// on a padded copy, so a cell's value never depends on where in a row it lies or on the rows
// around it. Powers, logarithms and arctangents are vector approximations: results keep within
// a few units in the last place of the scalar library's.
#include <cstddef>
#include <cstdint>
#include <limits>

namespace Corvex::VectorKernels {

// Terrace's Sharp (bias) and Smooth (gain) methods over n cells in place: per layer, the
// fraction of e v shaped by t^exponent, then e x 0.6; cells clamped to 0..1 (NaN to 1).
// `modulation` null uses `noModulation` for every cell.
void TerraceRealism(float* cells, const float* modulation, float noModulation, size_t n, float levels, int layers,
                    float exponent, bool smooth);

// Terrace's Simple method from in to out (out may be in), exactly as the scalar form in
// double: c = (m 1.5 + 0.5) levels rounded to float, then trunc(c h + 0.5) x (1 / c) rounded
// to float and clamped to 0..1 (NaN to 1).
void TerraceSimple(const float* in, float* out, const float* modulation, float noModulation, size_t n, double levels);

// The band selectors' linear falloff over n measures (out may be measure), exactly as the
// scalar form: 1 inside minimum..maximum, 1 - d x inverse within falloff of it, else 0;
// inverted when asked; clamped to 0..1 (NaN to 1).
void SelectBandLinear(const float* measure, float* out, size_t n, float minimum, float maximum, float falloff,
                      float inverse, bool invert);

// gx[i] = atan(sqrt(gx[i]^2 + gy[i]^2)) x 2/pi, the normalised slope of a gradient.
void SlopeFromGradient(float* gx, const float* gy, size_t n);

// The interior of a row's gradient, exactly as the scalar form in double: for 0 < i < n - 1,
// gx[i] = float((row[i + 1] - row[i - 1]) k / 2) and gy[i] = float((up[i] - down[i]) ky), or 0
// when `up` is null. The end cells are left to the caller.
void GradientRow(const float* row, const float* up, const float* down, size_t n, double k, double ky, float* gx,
                 float* gy);

// The linear band of SelectBandLinear, for SlopeBandRow, with bounds on a single-precision
// estimate of a cell's squared gradient that settle its membership without its slope: at most
// farBelow, or farAbove up to 2^120, puts the cell beyond the falloff; coreLow to coreHigh
// inside the band. NaN bounds settle nothing; SlopeBandFor sets them.
struct SlopeBand {
    float minimum, maximum, falloff, inverse;
    bool invert;
    static constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    float farBelow = kNone, coreLow = kNone, coreHigh = kNone, farAbove = kNone;
};

// The band with its bounds, conservative for the vector arctangent on every target.
SlopeBand SlopeBandFor(float minimum, float maximum, float falloff, float inverse, bool invert);

// One row of Select Slope in one pass: the gradient as GradientRow takes it (the two end cells
// given by the caller in endGx, endGy: cell 0, then cell n - 1 when n > 1), its slope as
// SlopeFromGradient takes it, and with `band` the membership as SelectBandLinear takes it,
// to out. The same bits as those three passes.
void SlopeBandRow(const float* row, const float* up, const float* down, size_t n, double k, double ky,
                  const float* endGx, const float* endGy, const SlopeBand* band, float* out);

// The segments of a colour gradient as the Colorizer looks heights up in them: `count` active
// keys at ascending `locations`; a height x between the first and last key location takes
// segment p = the number of active locations at or below x and interpolates from `from`
// (location and colour) to `to`; p == count gives `beyond`, below `firstLocation` `firstColor`,
// above `lastLocation` `lastColor`. Colours are r, g, b floats.
struct GradientSegments {
    static constexpr int kMaxKeys = 64;
    int count = 0;
    float locations[kMaxKeys] = {};
    float fromLocation[kMaxKeys] = {}, toLocation[kMaxKeys] = {};
    float fromColor[kMaxKeys * 3] = {}, toColor[kMaxKeys * 3] = {};
    float beyond[3] = {}, firstColor[3] = {}, lastColor[3] = {};
    float firstLocation = 0.0f, lastLocation = 0.0f;
};

// Heights (clamped to 0..1, NaN to 1) to r, g, b triples; for colours that are not NaN and
// finite locations (the Colorizer takes other gradients through its scalar form). `stream`
// writes most of the row past the caches: for outputs larger than they hold.
void GradientColors(const GradientSegments& g, const float* heights, float* rgb, size_t n, bool stream);
// Table entry trunc((count - 1) x) of a table of r, g, b and one unused float per entry;
// count > 0.
void TableColors(const float* table, size_t count, const float* heights, float* rgb, size_t n);
// Imported colours, count >= 2: colour i + t towards colour i + 1 at f = (count - 2) x.
void ImportedColors(const float* colors, size_t count, const float* heights, float* rgb, size_t n);

} // namespace Corvex::VectorKernels
