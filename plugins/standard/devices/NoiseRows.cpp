#include "plugins/standard/devices/NoiseRows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TX_NOISE_ROWS_X86 1
#endif

#include "plugins/standard/noise/GradientNoise.h"

// The same rule as the single-point kernels: no fused multiply-adds, so every processor
// computes the same bits.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace NoiseRows {

namespace {

std::atomic<bool> vectorAllowed{true};

void Noise2DPortable(const PerlinNoise& table, const double* x, const double* y, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = table.Noise2D(x[i], y[i]);
}

#if TX_NOISE_ROWS_X86

bool CpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// grad(h, gx, gy) of improved noise at z = 0 for four hashes: the first term is gx for
// h < 8, else gy; the second gy for h < 4, gx for 12 and 14, else 0; bits 0 and 1 of h flip
// their signs. Sign flips are bit flips, exactly as negation is.
__attribute__((target("avx2"))) inline __m256d Grad4(__m128i hash, __m256d gx, __m256d gy) {
    const __m256i h = _mm256_cvtepi32_epi64(_mm_and_si128(hash, _mm_set1_epi32(15)));
    const __m256d below8 = _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(8), h));
    const __m256d below4 = _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(4), h));
    const __m256d is12or14 = _mm256_castsi256_pd(_mm256_or_si256(_mm256_cmpeq_epi64(h, _mm256_set1_epi64x(12)),
                                                                 _mm256_cmpeq_epi64(h, _mm256_set1_epi64x(14))));
    const __m256d first = _mm256_blendv_pd(gy, gx, below8);
    __m256d second = _mm256_and_pd(gx, is12or14);
    second = _mm256_blendv_pd(second, gy, below4);
    const __m256d sign1 = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(h, _mm256_set1_epi64x(1)), 63));
    const __m256d sign2 = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(h, _mm256_set1_epi64x(2)), 62));
    return _mm256_add_pd(_mm256_xor_pd(first, sign1), _mm256_xor_pd(second, sign2));
}

__attribute__((target("avx2"))) inline __m128i Lookup4(const int32_t* p, __m128i index) {
    return _mm_i32gather_epi32(p, index, 4);
}

// Four points at a time in the same order of operations as the single-point kernel. A group
// with a lattice cell outside the int range (or a non-finite point) takes the single-point
// path, which handles those.
__attribute__((target("avx2"))) void Noise2DAvx2(const PerlinNoise& table, const double* xs, const double* ys,
                                                  double* out, size_t n) {
    const int32_t* p = table.perm;
    const __m256d offX = _mm256_set1_pd(static_cast<double>(table.offsetX));
    const __m256d offY = _mm256_set1_pd(static_cast<double>(table.offsetY));
    const __m256d limit = _mm256_set1_pd(2147483648.0);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d six = _mm256_set1_pd(6.0);
    const __m256d fifteen = _mm256_set1_pd(15.0);
    const __m256d ten = _mm256_set1_pd(10.0);
    const __m128i cellMask = _mm_set1_epi32(255);
    const __m128i next = _mm_set1_epi32(1);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256d x = _mm256_add_pd(_mm256_loadu_pd(xs + i), offX);
        __m256d y = _mm256_add_pd(_mm256_loadu_pd(ys + i), offY);
        const __m256d xf = _mm256_floor_pd(x);
        const __m256d yf = _mm256_floor_pd(y);
        const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(xf, magnitude), limit, _CMP_LT_OQ),
                                              _mm256_cmp_pd(_mm256_and_pd(yf, magnitude), limit, _CMP_LT_OQ));
        if (_mm256_movemask_pd(inRange) != 0xF) {
            for (size_t k = i; k < i + 4; ++k) out[k] = table.Noise2D(xs[k], ys[k]);
            continue;
        }
        const __m128i X = _mm_and_si128(_mm256_cvttpd_epi32(xf), cellMask);
        const __m128i Y = _mm_and_si128(_mm256_cvttpd_epi32(yf), cellMask);
        x = _mm256_sub_pd(x, xf);
        y = _mm256_sub_pd(y, yf);
        // x * x * x * (x * (x * 6 - 15) + 10), in that order.
        const __m256d u = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(x, x), x),
                                        _mm256_add_pd(_mm256_mul_pd(x, _mm256_sub_pd(_mm256_mul_pd(x, six), fifteen)), ten));
        const __m256d v = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(y, y), y),
                                        _mm256_add_pd(_mm256_mul_pd(y, _mm256_sub_pd(_mm256_mul_pd(y, six), fifteen)), ten));
        const __m128i A = _mm_add_epi32(Lookup4(p, X), Y);
        const __m128i B = _mm_add_epi32(Lookup4(p, _mm_add_epi32(X, next)), Y);
        const __m128i AA = Lookup4(p, A);
        const __m128i AB = Lookup4(p, _mm_add_epi32(A, next));
        const __m128i BA = Lookup4(p, B);
        const __m128i BB = Lookup4(p, _mm_add_epi32(B, next));
        const __m256d x1 = _mm256_sub_pd(x, one);
        const __m256d y1 = _mm256_sub_pd(y, one);
        const __m256d g00 = Grad4(Lookup4(p, AA), x, y);
        const __m256d g10 = Grad4(Lookup4(p, BA), x1, y);
        const __m256d g01 = Grad4(Lookup4(p, AB), x, y1);
        const __m256d g11 = Grad4(Lookup4(p, BB), x1, y1);
        const __m256d row0 = _mm256_add_pd(g00, _mm256_mul_pd(u, _mm256_sub_pd(g10, g00)));
        const __m256d row1 = _mm256_add_pd(g01, _mm256_mul_pd(u, _mm256_sub_pd(g11, g01)));
        _mm256_storeu_pd(out + i, _mm256_add_pd(row0, _mm256_mul_pd(v, _mm256_sub_pd(row1, row0))));
    }
    for (; i < n; ++i) out[i] = table.Noise2D(xs[i], ys[i]);
}

#endif

inline float Clamp01(float v) { return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v); }

// The octave points of a row: sampled as doubles, scaled in float after each octave.
struct RowPoints {
    const PerlinNoise& table;
    float* px;
    float* py;
    size_t n;
    float lacunarity;
    RowScratch& s;

    // s.noise[i] = Noise2D at point i (rounded to float by the callers).
    void Sample() {
        double* xd = s.x.data();
        double* yd = s.y.data();
        for (size_t i = 0; i < n; ++i) {
            xd[i] = px[i];
            yd[i] = py[i];
        }
        Noise2D(table, xd, yd, s.noise.data(), n);
    }
    float At(size_t i) const { return static_cast<float>(s.noise[i]); }
    void Next() {
        for (size_t i = 0; i < n; ++i) {
            px[i] *= lacunarity;
            py[i] *= lacunarity;
        }
    }
};

} // namespace

void Noise2D(const PerlinNoise& table, const double* x, const double* y, double* out, size_t n) {
#if TX_NOISE_ROWS_X86
    if (vectorAllowed.load(std::memory_order_relaxed) && CpuHasAvx2()) {
        Noise2DAvx2(table, x, y, out, n);
        return;
    }
#endif
    Noise2DPortable(table, x, y, out, n);
}

bool VectorKernelActive() {
#if TX_NOISE_ROWS_X86
    return vectorAllowed.load(std::memory_order_relaxed) && CpuHasAvx2();
#else
    return false;
#endif
}

void AllowVectorKernel(bool allow) { vectorAllowed.store(allow, std::memory_order_relaxed); }

void RowScratch::Reserve(size_t n) {
    if (x.size() < n) {
        x.resize(n);
        y.resize(n);
        noise.resize(n);
        weight.resize(n);
    }
}

// Each case follows its single-point sum in plugins/standard/noise/PerlinSums.cpp (and
// PerlinNoise::Fractal2D) operation for operation, one octave across the row at a time.
void StyleSums(const PerlinNoise& table, const SumSettings& s, float* px, float* py, float* out, size_t n,
               RowScratch& scratch) {
    scratch.Reserve(n);
    RowPoints pt{table, px, py, n, s.lacunarity, scratch};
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
