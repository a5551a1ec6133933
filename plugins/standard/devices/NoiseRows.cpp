#include "plugins/standard/devices/NoiseRows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "plugins/standard/noise/GradientNoise.h"
#include "plugins/standard/devices/NoiseRowsVector.h"

// The same rule as the single-point kernels: no fused multiply-adds, so every processor
// computes the same bits.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace NoiseRows {

namespace {

std::atomic<int> kernelLimit{static_cast<int>(Kernel::Vector)};

// The corner hashes of every cell, from the table's own permutation exactly as the
// single-point kernel forms them.
std::shared_ptr<const std::vector<uint16_t>> BuildGrid(const int32_t* p) {
    auto grid = std::make_shared<std::vector<uint16_t>>(65536 + 1, uint16_t(0));
    for (int X = 0; X < 256; ++X) {
        for (int Y = 0; Y < 256; ++Y) {
            const int A = p[X] + Y, AA = p[A], AB = p[A + 1];
            const int B = p[X + 1] + Y, BA = p[B], BB = p[B + 1];
            (*grid)[static_cast<size_t>(X) * 256 + static_cast<size_t>(Y)] =
                static_cast<uint16_t>((p[AA] & 15) | (p[BA] & 15) << 4 | (p[AB] & 15) << 8 | (p[BB] & 15) << 12);
        }
    }
    return grid;
}

std::shared_ptr<const std::vector<uint16_t>> GridFor(const PerlinNoise& table) {
    // Every table of the devices holds the reference permutation: its grid is made once.
    static const PerlinNoise reference;
    static const std::shared_ptr<const std::vector<uint16_t>> shared = BuildGrid(reference.perm);
    if (std::memcmp(table.perm, reference.perm, sizeof reference.perm) == 0) return shared;
    return BuildGrid(table.perm);
}

Kernel Choose() { return static_cast<Kernel>(kernelLimit.load(std::memory_order_relaxed)); }

inline float Clamp01(float v) { return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v); }

// The octave points of a row: sampled as floats, scaled in float after each octave.
struct RowPoints {
    const RowNoise& noise;
    float* px;
    float* py;
    size_t n;
    float lacunarity;
    float* sample;

    void Sample() { noise.EvaluateFloat(px, py, sample, n); }
    float At(size_t i) const { return sample[i]; }
    void Next() {
        for (size_t i = 0; i < n; ++i) {
            px[i] *= lacunarity;
            py[i] *= lacunarity;
        }
    }
};

} // namespace

Kernel ActiveKernel() { return Choose(); }

void LimitKernel(Kernel limit) {
    kernelLimit.store(limit == Kernel::Portable ? 0 : 1, std::memory_order_relaxed);
}

RowNoise::RowNoise(const PerlinNoise& t) : table(t), grid(GridFor(t)), corners(grid->data()) {}

void RowNoise::Evaluate(const double* x, const double* y, double scale, double* out, size_t n) const {
    if (Choose() == Kernel::Vector) return EvaluateVector(table, corners, x, y, scale, out, n);
    for (size_t i = 0; i < n; ++i) out[i] = table.Noise2D(scale * x[i], scale * y[i]);
}

void RowNoise::EvaluateFloat(const float* x, const float* y, float* out, size_t n) const {
    if (Choose() == Kernel::Vector) return EvaluateFloatVector(table, corners, x, y, out, n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(table.Noise2D(x[i], y[i]));
}

void RowScratch::Reserve(size_t n) {
    if (sample.size() < n) {
        sample.resize(n);
        weight.resize(n);
    }
}

// Each case follows its single-point sum in plugins/standard/noise/PerlinSums.cpp (and
// PerlinNoise::Fractal2D) operation for operation, one octave across the row at a time.
void StyleSums(const RowNoise& noise, const SumSettings& s, float* px, float* py, float* out, size_t n,
               RowScratch& scratch) {
    scratch.Reserve(n);
    RowPoints pt{noise, px, py, n, s.lacunarity, scratch.sample.data()};
    float* w = scratch.weight.data();
    const float p = s.persistence;
    const float offset = s.offset;
    const float gain = s.gain;
    switch (s.style) {
    case GradientNoise::kStandard:
    case GradientNoise::kRidged:
    case GradientNoise::kBillowy: {
        std::fill(out, out + n, 0.0f);
        float amplitude = 1.0f;
        for (int k = 0; k < s.octaves; ++k) {
            pt.Sample();
            if (s.style == GradientNoise::kStandard) {
                for (size_t i = 0; i < n; ++i) out[i] += pt.At(i) * amplitude;
            } else {
                for (size_t i = 0; i < n; ++i) out[i] += std::fabs(pt.At(i) * amplitude);
            }
            amplitude *= p;
            pt.Next();
        }
        if (s.style == GradientNoise::kRidged)
            for (size_t i = 0; i < n; ++i) out[i] = -out[i];
        return;
    }
    case GradientNoise::kExperimental: {
        pt.Sample();
        for (size_t i = 0; i < n; ++i) {
            const float ridge = offset - std::fabs(pt.At(i));
            out[i] = ridge * ridge;
            w[i] = out[i];
        }
        float amplitude = p;
        for (int k = 1; k < s.octaves; ++k) {
            pt.Next();
            pt.Sample();
            for (size_t i = 0; i < n; ++i) {
                const float v = pt.At(i);
                const float weight = Clamp01(w[i] * gain);
                out[i] += std::fabs(v) * weight * amplitude;
                w[i] = v;
            }
            amplitude *= p;
        }
        return;
    }
    case GradientNoise::kHeightMultifractal: {
        pt.Sample();
        for (size_t i = 0; i < n; ++i) out[i] = pt.At(i) + offset;
        float amplitude = p;
        for (int k = 1; k < s.octaves; ++k) {
            pt.Next();
            pt.Sample();
            for (size_t i = 0; i < n; ++i) out[i] += (pt.At(i) + offset) * amplitude * out[i];
            amplitude *= p;
        }
        return;
    }
    case GradientNoise::kHybridMultifractal: {
        const float ratio = 2.0f * p;
        pt.Sample();
        for (size_t i = 0; i < n; ++i) {
            out[i] = pt.At(i) + offset;
            w[i] = out[i];
        }
        float amplitude = ratio;
        for (int k = 1; k < s.octaves; ++k) {
            pt.Next();
            pt.Sample();
            for (size_t i = 0; i < n; ++i) {
                const float weight = std::min(w[i], 1.0f);
                const float v = (pt.At(i) + offset) * amplitude * weight;
                out[i] += v;
                w[i] = v;
            }
            amplitude *= ratio;
        }
        return;
    }
    case GradientNoise::kRidgedMultifractal: {
        const float ratio = 2.0f * p;
        pt.Sample();
        for (size_t i = 0; i < n; ++i) {
            const float ridge = offset - std::fabs(pt.At(i));
            w[i] = ridge * ridge;
            out[i] = w[i];
        }
        float amplitude = ratio;
        for (int k = 1; k < s.octaves; ++k) {
            pt.Next();
            pt.Sample();
            for (size_t i = 0; i < n; ++i) {
                const float weight = Clamp01(w[i] * gain);
                const float ridge = offset - std::fabs(pt.At(i));
                w[i] = ridge * ridge * weight;
                out[i] += w[i] * amplitude;
            }
            amplitude *= ratio;
        }
        return;
    }
    default:
        std::fill(out, out + n, 0.0f);
        return;
    }
}

} // namespace NoiseRows
