#include "plugins/standard/devices/NoiseRows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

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

std::atomic<int> kernelLimit{static_cast<int>(Kernel::Avx512)};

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

#if TX_NOISE_ROWS_X86

Kernel CpuKernel() {
    static const Kernel best = __builtin_cpu_supports("avx512f")  ? Kernel::Avx512
                               : __builtin_cpu_supports("avx2") ? Kernel::Avx2
                                                                : Kernel::Portable;
    return best;
}

// grad(h, gx, gy) of improved noise at z = 0 for four hashes (0 .. 15): the first term is gx
// for h < 8, else gy; the second gy for h < 4, gx for 12 and 14, else 0; bits 0 and 1 of h
// flip their signs. Sign flips are bit flips, exactly as negation is.
__attribute__((target("avx2"))) inline __m256d Grad4(__m128i hash, __m256d gx, __m256d gy) {
    const __m256i h = _mm256_cvtepu32_epi64(hash);
    const __m256d below8 = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmplt_epi32(hash, _mm_set1_epi32(8))));
    const __m256d below4 = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmplt_epi32(hash, _mm_set1_epi32(4))));
    // 12 and 14 are the hashes whose bits read 11x0.
    const __m256d is12or14 = _mm256_castsi256_pd(
        _mm256_cvtepi32_epi64(_mm_cmpeq_epi32(_mm_or_si128(hash, _mm_set1_epi32(2)), _mm_set1_epi32(14))));
    const __m256d first = _mm256_blendv_pd(gy, gx, below8);
    __m256d second = _mm256_and_pd(gx, is12or14);
    second = _mm256_blendv_pd(second, gy, below4);
    const __m256d sign1 = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(h, _mm256_set1_epi64x(1)), 63));
    const __m256d sign2 = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(h, _mm256_set1_epi64x(2)), 62));
    return _mm256_add_pd(_mm256_xor_pd(first, sign1), _mm256_xor_pd(second, sign2));
}

// Four points in the same order of operations as the single-point kernel; x and y already
// hold the points plus the offsets. False when a lattice cell lies outside the int range (or
// a point is not finite): the caller then takes the single-point path, which handles those.
__attribute__((target("avx2"))) inline bool Noise4(const uint16_t* corners, __m256d x, __m256d y, __m256d& result) {
    const __m256d xf = _mm256_floor_pd(x);
    const __m256d yf = _mm256_floor_pd(y);
    const __m256d limit = _mm256_set1_pd(2147483648.0);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(xf, magnitude), limit, _CMP_LT_OQ),
                                          _mm256_cmp_pd(_mm256_and_pd(yf, magnitude), limit, _CMP_LT_OQ));
    if (_mm256_movemask_pd(inRange) != 0xF) return false;
    const __m128i cellMask = _mm_set1_epi32(255);
    const __m128i X = _mm_and_si128(_mm256_cvttpd_epi32(xf), cellMask);
    const __m128i Y = _mm_and_si128(_mm256_cvttpd_epi32(yf), cellMask);
    x = _mm256_sub_pd(x, xf);
    y = _mm256_sub_pd(y, yf);
    const __m256d six = _mm256_set1_pd(6.0), fifteen = _mm256_set1_pd(15.0), ten = _mm256_set1_pd(10.0);
    // x * x * x * (x * (x * 6 - 15) + 10), in that order.
    const __m256d u = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(x, x), x),
                                    _mm256_add_pd(_mm256_mul_pd(x, _mm256_sub_pd(_mm256_mul_pd(x, six), fifteen)), ten));
    const __m256d v = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(y, y), y),
                                    _mm256_add_pd(_mm256_mul_pd(y, _mm256_sub_pd(_mm256_mul_pd(y, six), fifteen)), ten));
    // Entries are 16 bits: a 32-bit read at entry k holds k in its low half (the grid has one
    // entry of padding for the last cell).
    const __m128i q = _mm_i32gather_epi32(reinterpret_cast<const int*>(corners), _mm_or_si128(_mm_slli_epi32(X, 8), Y), 2);
    const __m128i nibble = _mm_set1_epi32(15);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d x1 = _mm256_sub_pd(x, one);
    const __m256d y1 = _mm256_sub_pd(y, one);
    const __m256d g00 = Grad4(_mm_and_si128(q, nibble), x, y);
    const __m256d g10 = Grad4(_mm_and_si128(_mm_srli_epi32(q, 4), nibble), x1, y);
    const __m256d g01 = Grad4(_mm_and_si128(_mm_srli_epi32(q, 8), nibble), x, y1);
    const __m256d g11 = Grad4(_mm_and_si128(_mm_srli_epi32(q, 12), nibble), x1, y1);
    const __m256d row0 = _mm256_add_pd(g00, _mm256_mul_pd(u, _mm256_sub_pd(g10, g00)));
    const __m256d row1 = _mm256_add_pd(g01, _mm256_mul_pd(u, _mm256_sub_pd(g11, g01)));
    result = _mm256_add_pd(row0, _mm256_mul_pd(v, _mm256_sub_pd(row1, row0)));
    return true;
}

__attribute__((target("avx2"))) void EvaluateAvx2(const PerlinNoise& table, const uint16_t* corners, const double* xs,
                                                   const double* ys, double scale, double* out, size_t n) {
    const __m256d offX = _mm256_set1_pd(static_cast<double>(table.offsetX));
    const __m256d offY = _mm256_set1_pd(static_cast<double>(table.offsetY));
    const __m256d c = _mm256_set1_pd(scale);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_add_pd(_mm256_mul_pd(c, _mm256_loadu_pd(xs + i)), offX);
        const __m256d y = _mm256_add_pd(_mm256_mul_pd(c, _mm256_loadu_pd(ys + i)), offY);
        __m256d r;
        if (Noise4(corners, x, y, r)) {
            _mm256_storeu_pd(out + i, r);
        } else {
            for (size_t k = i; k < i + 4; ++k) out[k] = table.Noise2D(scale * xs[k], scale * ys[k]);
        }
    }
    for (; i < n; ++i) out[i] = table.Noise2D(scale * xs[i], scale * ys[i]);
}

__attribute__((target("avx2"))) void EvaluateFloatAvx2(const PerlinNoise& table, const uint16_t* corners,
                                                        const float* xs, const float* ys, float* out, size_t n) {
    const __m256d offX = _mm256_set1_pd(static_cast<double>(table.offsetX));
    const __m256d offY = _mm256_set1_pd(static_cast<double>(table.offsetY));
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(xs + i)), offX);
        const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(ys + i)), offY);
        __m256d r;
        if (Noise4(corners, x, y, r)) {
            _mm_storeu_ps(out + i, _mm256_cvtpd_ps(r));
        } else {
            for (size_t k = i; k < i + 4; ++k) out[k] = static_cast<float>(table.Noise2D(xs[k], ys[k]));
        }
    }
    for (; i < n; ++i) out[i] = static_cast<float>(table.Noise2D(xs[i], ys[i]));
}


// The same as Grad4 for eight hashes. (The zero-masked forms of the intrinsics, with every
// lane selected, are the plain operations; the plain ones trip a false uninitialised-value
// warning in this compiler's headers.)
__attribute__((target("avx512f"))) inline __m512d Grad8(__m256i hash, __m512d gx, __m512d gy) {
    const __m512i h = _mm512_maskz_cvtepu32_epi64(0xFF, hash);
    const __mmask8 below8 = _mm512_cmplt_epi64_mask(h, _mm512_set1_epi64(8));
    const __mmask8 below4 = _mm512_cmplt_epi64_mask(h, _mm512_set1_epi64(4));
    const __mmask8 is12or14 = _mm512_cmpeq_epi64_mask(_mm512_or_si512(h, _mm512_set1_epi64(2)), _mm512_set1_epi64(14));
    const __m512d first = _mm512_mask_blend_pd(below8, gy, gx);
    __m512d second = _mm512_maskz_mov_pd(is12or14, gx);
    second = _mm512_mask_blend_pd(below4, second, gy);
    const __m512i sign1 = _mm512_maskz_slli_epi64(0xFF, _mm512_and_si512(h, _mm512_set1_epi64(1)), 63);
    const __m512i sign2 = _mm512_maskz_slli_epi64(0xFF, _mm512_and_si512(h, _mm512_set1_epi64(2)), 62);
    return _mm512_add_pd(_mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(first), sign1)),
                         _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(second), sign2)));
}

// The same as Noise4 for eight points.
__attribute__((target("avx512f"))) inline bool Noise8(const uint16_t* corners, __m512d x, __m512d y, __m512d& result) {
    const __m512d xf = _mm512_maskz_roundscale_pd(0xFF, x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d yf = _mm512_maskz_roundscale_pd(0xFF, y, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d limit = _mm512_set1_pd(2147483648.0);
    const __mmask8 inRange = _mm512_cmp_pd_mask(_mm512_abs_pd(xf), limit, _CMP_LT_OQ) &
                             _mm512_cmp_pd_mask(_mm512_abs_pd(yf), limit, _CMP_LT_OQ);
    if (inRange != 0xFF) return false;
    const __m256i cellMask = _mm256_set1_epi32(255);
    const __m256i X = _mm256_and_si256(_mm512_maskz_cvttpd_epi32(0xFF, xf), cellMask);
    const __m256i Y = _mm256_and_si256(_mm512_maskz_cvttpd_epi32(0xFF, yf), cellMask);
    x = _mm512_sub_pd(x, xf);
    y = _mm512_sub_pd(y, yf);
    const __m512d six = _mm512_set1_pd(6.0), fifteen = _mm512_set1_pd(15.0), ten = _mm512_set1_pd(10.0);
    const __m512d u = _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(x, x), x),
                                    _mm512_add_pd(_mm512_mul_pd(x, _mm512_sub_pd(_mm512_mul_pd(x, six), fifteen)), ten));
    const __m512d v = _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(y, y), y),
                                    _mm512_add_pd(_mm512_mul_pd(y, _mm512_sub_pd(_mm512_mul_pd(y, six), fifteen)), ten));
    const __m256i q = _mm256_i32gather_epi32(reinterpret_cast<const int*>(corners), _mm256_or_si256(_mm256_slli_epi32(X, 8), Y), 2);
    const __m256i nibble = _mm256_set1_epi32(15);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d x1 = _mm512_sub_pd(x, one);
    const __m512d y1 = _mm512_sub_pd(y, one);
    const __m512d g00 = Grad8(_mm256_and_si256(q, nibble), x, y);
    const __m512d g10 = Grad8(_mm256_and_si256(_mm256_srli_epi32(q, 4), nibble), x1, y);
    const __m512d g01 = Grad8(_mm256_and_si256(_mm256_srli_epi32(q, 8), nibble), x, y1);
    const __m512d g11 = Grad8(_mm256_and_si256(_mm256_srli_epi32(q, 12), nibble), x1, y1);
    const __m512d row0 = _mm512_add_pd(g00, _mm512_mul_pd(u, _mm512_sub_pd(g10, g00)));
    const __m512d row1 = _mm512_add_pd(g01, _mm512_mul_pd(u, _mm512_sub_pd(g11, g01)));
    result = _mm512_add_pd(row0, _mm512_mul_pd(v, _mm512_sub_pd(row1, row0)));
    return true;
}

__attribute__((target("avx512f"))) void EvaluateAvx512(const PerlinNoise& table, const uint16_t* corners,
                                                        const double* xs, const double* ys, double scale, double* out,
                                                        size_t n) {
    const __m512d offX = _mm512_set1_pd(static_cast<double>(table.offsetX));
    const __m512d offY = _mm512_set1_pd(static_cast<double>(table.offsetY));
    const __m512d c = _mm512_set1_pd(scale);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512d x = _mm512_add_pd(_mm512_mul_pd(c, _mm512_loadu_pd(xs + i)), offX);
        const __m512d y = _mm512_add_pd(_mm512_mul_pd(c, _mm512_loadu_pd(ys + i)), offY);
        __m512d r;
        if (Noise8(corners, x, y, r)) {
            _mm512_storeu_pd(out + i, r);
        } else {
            for (size_t k = i; k < i + 8; ++k) out[k] = table.Noise2D(scale * xs[k], scale * ys[k]);
        }
    }
    if (i < n) EvaluateAvx2(table, corners, xs + i, ys + i, scale, out + i, n - i);
}

__attribute__((target("avx512f"))) void EvaluateFloatAvx512(const PerlinNoise& table, const uint16_t* corners,
                                                             const float* xs, const float* ys, float* out, size_t n) {
    const __m512d offX = _mm512_set1_pd(static_cast<double>(table.offsetX));
    const __m512d offY = _mm512_set1_pd(static_cast<double>(table.offsetY));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512d x = _mm512_add_pd(_mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(xs + i)), offX);
        const __m512d y = _mm512_add_pd(_mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(ys + i)), offY);
        __m512d r;
        if (Noise8(corners, x, y, r)) {
            _mm256_storeu_ps(out + i, _mm512_maskz_cvtpd_ps(0xFF, r));
        } else {
            for (size_t k = i; k < i + 8; ++k) out[k] = static_cast<float>(table.Noise2D(xs[k], ys[k]));
        }
    }
    if (i < n) EvaluateFloatAvx2(table, corners, xs + i, ys + i, out + i, n - i);
}
#endif

Kernel Choose() {
#if TX_NOISE_ROWS_X86
    const int limit = kernelLimit.load(std::memory_order_relaxed);
    const int best = static_cast<int>(CpuKernel());
    return static_cast<Kernel>(best < limit ? best : limit);
#else
    return Kernel::Portable;
#endif
}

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

void LimitKernel(Kernel limit) { kernelLimit.store(static_cast<int>(limit), std::memory_order_relaxed); }

RowNoise::RowNoise(const PerlinNoise& t) : table(t), grid(GridFor(t)), corners(grid->data()) {}

void RowNoise::Evaluate(const double* x, const double* y, double scale, double* out, size_t n) const {
#if TX_NOISE_ROWS_X86
    switch (Choose()) {
    case Kernel::Avx512: EvaluateAvx512(table, corners, x, y, scale, out, n); return;
    case Kernel::Avx2: EvaluateAvx2(table, corners, x, y, scale, out, n); return;
    case Kernel::Portable: break;
    }
#endif
    for (size_t i = 0; i < n; ++i) out[i] = table.Noise2D(scale * x[i], scale * y[i]);
}

void RowNoise::EvaluateFloat(const float* x, const float* y, float* out, size_t n) const {
#if TX_NOISE_ROWS_X86
    switch (Choose()) {
    case Kernel::Avx512: EvaluateFloatAvx512(table, corners, x, y, out, n); return;
    case Kernel::Avx2: EvaluateFloatAvx2(table, corners, x, y, out, n); return;
    case Kernel::Portable: break;
    }
#endif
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
