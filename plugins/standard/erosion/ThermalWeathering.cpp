/*
 * Weathers a heightfield by repeated passes in which each cell trades height with its eight
 * neighbours, and also yields a talus map and an age map. Activate turns the parameters into
 * thresholds and a pass count, and SwappedPasses then runs the passes over two padded states,
 * reading one and writing the other before swapping them. Each pass is split into bands of rows
 * that write only their own rows, so the result does not depend on how the bands are scheduled. A
 * pass must leave the border ring of its destination up to date, because the next pass reads it as
 * neighbours of the edge cells. The depth and age maps are not doubled: they accumulate in place
 * over all passes.
 */
#include "plugins/standard/erosion/ThermalWeathering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/TXException.h"
#include "core/device/CellBands.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/threading/ThreadHelperScanline.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"

// The kernels must give the same bits on every build and thread count: no contraction into
// fused multiply-adds, which some targets would use and others not. The vector row loops
// perform every operation per lane as the scalar ones do.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace Thermal {

// A diagonal neighbour is sqrt(2) cells away, so its height difference is scaled down before it
// meets the same threshold as a straight one: a drop of 0.02 counts as about 0.0141.
const float kDiagonal = 1.0f / std::sqrt(2.0f);

// ---- working fields -------------------------------------------------------------------------

namespace {

// Adds one cell on each side so that the row kernels can read all eight neighbours of an edge cell
// without bounds tests. A 4 x 3 input gives a 6 x 5 field. No cell is written here; the caller has
// to fill the interior and the ring.
PaddedField MakePadded(const WorldArea& inner) {
    WorldArea a = inner;
    a.SetSize(inner.width + 2, inner.height + 2);
    PaddedField p;
    p.field = HField::CreateWithArea(a);
    p.width = a.width;
    p.height = a.height;
    return p;
}

// std::min as it is defined: b < a ? b : a.
inline float Min(float a, float b) { return b < a ? b : a; }

} // namespace

PaddedField PaddedField::FromInput(const HField& input, bool threaded) {
    PaddedField p = MakePadded(input.area);
    const int32_t w = input.Width();
    Tellurix::ForRowBands(input.Height(), w, threaded, [&](int first, int end) {
        for (int32_t r = first; r < end; ++r)
            std::memcpy(p.Row(r + 1) + 1, input.cells + static_cast<size_t>(r) * static_cast<size_t>(w),
                        static_cast<size_t>(w) * sizeof(float));
        // Input rows first .. end - 1 are padded rows first + 1 .. end, and the range here is
        // inclusive: a band 0 .. 4 refreshes padded rows 1 to 4. Each band handles the sides of
        // its own rows only, so the bands never write the same cell.
        p.CopyBorderRows(first + 1, end);
    });
    return p;
}

// The ring needs no separate refresh: copies of a zero interior are zero as well.
PaddedField PaddedField::ZeroLike(const PaddedField& like) {
    PaddedField p;
    p.field = HField::CreateWithArea(like.field->area);
    p.field->Clear();
    p.width = like.width;
    p.height = like.height;
    return p;
}

// Refreshes the part of the ring that depends on padded rows first .. last, both inclusive. The
// top ring row is written only with row 1 and the bottom one only with row height - 2, so bands
// that split the interior can call this in parallel.
void PaddedField::CopyBorderRows(int32_t first, int32_t last) {
    const int32_t wp = width, hp = height;
    if (wp < 2 || hp < 3) return;
    if (first < 1) first = 1;
    if (last > hp - 2) last = hp - 2;
    for (int32_t r = first; r <= last; ++r) {
        float* row = Row(r);
        row[0] = row[1];
        row[wp - 1] = row[wp - 2];
    }
    // Whole rows, so that the corners take the diagonal inner cells set just above.
    if (first == 1) std::memcpy(Row(0), Row(1), static_cast<size_t>(wp) * sizeof(float));
    // The second test matters for a range lying wholly past the interior: clamping has set last to
    // hp - 2, and without the test the bottom ring row would be copied for rows the caller never
    // had.
    if (last == hp - 2 && first <= last)
        std::memcpy(Row(hp - 1), Row(hp - 2), static_cast<size_t>(wp) * sizeof(float));
}

// The whole input height starts as solid rock with no loose material, so rock plus talus equals
// the input before the first pass.
TalusState TalusState::FromInput(const HField& input, bool threaded) {
    TalusState s;
    s.rock = PaddedField::FromInput(input, threaded);
    s.talus = PaddedField::ZeroLike(s.rock);
    return s;
}

// Sums the two layers over the interior and drops the ring. The output must have the unpadded
// size, since its rows are addressed with width - 2. The sum is not clamped here.
void TalusState::Compose(HField& out, bool threaded) const {
    const int32_t w = rock.width - 2;
    Tellurix::ForRowBands(rock.height - 2, w, threaded, [&](int first, int end) {
        for (int32_t r = first; r < end; ++r) {
            const float* a = rock.Row(r + 1) + 1;
            const float* b = talus.Row(r + 1) + 1;
            float* o = out.cells + static_cast<size_t>(r) * static_cast<size_t>(w);
            for (int32_t c = 0; c < w; ++c) o[c] = a[c] + b[c];
        }
    });
}

// ---- pass rows --------------------------------------------------------------------------------

#if defined(__SSE2__)
namespace {

// Four cells at once with the same single-precision operations, in the same order, as the
// scalar loops below; selects stand for the branches.
inline __m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
// Flips the sign bit, as the scalar unary minus does; subtracting from zero would turn +0 into +0
// instead of -0.
inline __m128 Negate(__m128 v) { return _mm_xor_ps(v, _mm_set1_ps(-0.0f)); }
// std::min(a, b), that is b < a ? b : a.
inline __m128 MinOf(__m128 a, __m128 b) { return _mm_min_ps(b, a); }

} // namespace
#endif

// Computes row r of the next heights from src alone. Each cell works out its own gains and losses,
// and the neighbour books the other side of the exchange when its turn comes, so no cell writes
// into another. Row r must be an interior row, and src and dst must be different fields, since the
// restrict pointers assume no overlap.
void ClassicRow(const ClassicSettings& s, int32_t r, const PaddedField& src, PaddedField& dst, float* depthMap,
                float* ageMap, int32_t pass) {
    const int32_t wp = src.width;
    const float* __restrict up = src.Row(r - 1);
    const float* __restrict mid = src.Row(r);
    const float* __restrict down = src.Row(r + 1);
    float* __restrict out = dst.Row(r);
    // The maps have no ring, so padded row r is map row r - 1, and the extra - 1 lets padded
    // column c index them directly. With a padded width of 6, cell (2, 1) lands on 1 * 4 - 1 + 1 =
    // 4, the first cell of the second map row.
    const size_t mapRow = static_cast<size_t>(r - 1) * static_cast<size_t>(wp - 2);
    float* __restrict depth = depthMap + mapRow - 1;   // indexed by padded column
    float* __restrict age = ageMap + mapRow - 1;
    const float T = s.threshold;
    const float k = s.strength;
    const float m = s.massBalance;
    // The receiver gains the share m of a flow and the giver loses 1 - m, so total height is kept
    // only at m = 0.5. At m = 1 givers lose nothing; at m = 0 nothing is received and both maps
    // stay unchanged.
    const float lossShare = 1.0f - m;
    const float passValue = static_cast<float>(pass);
    const float diag = kDiagonal;

    int32_t c = 1;
#if defined(__SSE2__)
    {
        const __m128 vT = _mm_set1_ps(T), vNegT = _mm_set1_ps(-T), vk = _mm_set1_ps(k), vm = _mm_set1_ps(m);
        const __m128 vLoss = _mm_set1_ps(lossShare), vDiag = _mm_set1_ps(diag), vPass = _mm_set1_ps(passValue);
        const __m128 vAgeMin = _mm_set1_ps(0.0001f), vHalf = _mm_set1_ps(0.5f);
        // Runs only while all four lanes are interior columns, so the ring is never written. With
        // wp = 12 the interior is 1 .. 10: blocks start at 1 and 5, and the scalar loop finishes
        // columns 9 and 10.
        for (; c + 3 <= wp - 2; c += 4) {
            const __m128 h = _mm_loadu_ps(mid + c);
            __m128 net = _mm_setzero_ps();
            __m128 received = _mm_setzero_ps();
            auto exchange = [&](__m128 e) {
                const __m128 gains = _mm_cmpgt_ps(e, vT);
                // Lanes that already gain are excluded, as the else branch does in the scalar
                // loop. Both flows are computed for every lane and the masks decide which one
                // counts; a NaN difference fails both comparisons and leaves net as it was.
                const __m128 gives = _mm_andnot_ps(gains, _mm_cmplt_ps(e, vNegT));
                const __m128 in = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(e, vT), vk), vm);
                const __m128 outFlow = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(Negate(e), vT), vk), vLoss);
                net = Select(gains, _mm_add_ps(net, in), Select(gives, _mm_sub_ps(net, outFlow), net));
                received = Select(gains, _mm_add_ps(received, in), received);
            };
            // The neighbour order must match the scalar loop. Float addition is not associative,
            // so another order could give a cell different bits depending on whether it falls in a
            // block of four or in the tail.
            exchange(_mm_sub_ps(_mm_loadu_ps(up + c), h));
            exchange(_mm_sub_ps(_mm_loadu_ps(down + c), h));
            exchange(_mm_sub_ps(_mm_loadu_ps(mid + c - 1), h));
            exchange(_mm_sub_ps(_mm_loadu_ps(mid + c + 1), h));
            exchange(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(up + c - 1), h), vDiag));
            exchange(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(up + c + 1), h), vDiag));
            exchange(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(down + c - 1), h), vDiag));
            exchange(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(down + c + 1), h), vDiag));
            _mm_storeu_ps(out + c, _mm_add_ps(h, net));
            _mm_storeu_ps(depth + c, _mm_add_ps(_mm_loadu_ps(depth + c), received));
            const __m128 a = _mm_loadu_ps(age + c);
            _mm_storeu_ps(age + c, Select(_mm_cmpgt_ps(received, vAgeMin), _mm_mul_ps(_mm_add_ps(vPass, a), vHalf), a));
        }
    }
#endif
    // Handles the columns left over from the blocks of four, or the whole row on builds without
    // SSE2.
    for (; c <= wp - 2; ++c) {
        const float h = mid[c];
        float net = 0.0f;
        float received = 0.0f;
        // A cell receives from a neighbour higher by more than T and gives to one lower by
        // more than T.
        auto exchange = [&](float e) {
            // With T = 0.01, k = 0.1 and m = 0.5, a neighbour higher by 0.03 adds (0.03 - 0.01) *
            // 0.1 * 0.5 = 0.001. Seen from that neighbour the difference is -0.03, and it loses
            // the same 0.001.
            if (e > T) {
                const float in = (e - T) * k * m;
                net += in;
                received += in;
            } else if (e < -T) {
                net -= (-e - T) * k * lossShare;
            }
        };
        exchange(up[c] - h);
        exchange(down[c] - h);
        exchange(mid[c - 1] - h);
        exchange(mid[c + 1] - h);
        exchange((up[c - 1] - h) * diag);
        exchange((up[c + 1] - h) * diag);
        exchange((down[c - 1] - h) * diag);
        exchange((down[c + 1] - h) * diag);
        out[c] = h + net;
        depth[c] += received;
        // Averages the pass number with the old age, so recent deposits weigh most: from 0,
        // deposits in passes 4 and 5 give 2 and then 3.5. Inflow of 0.0001 or less leaves the age
        // alone.
        if (received > 0.0001f) age[c] = (passValue + age[c]) * 0.5f;
    }
}

// Computes row r of both layers from src alone, under the same row and no-overlap rules as
// ClassicRow. Loose material slides between surfaces that differ by more than the talus threshold,
// and what one cell gives the other receives in full. Strength and mass balance act only on the
// rock that weathers into talus.
void TalusRow(const TalusSettings& s, int32_t r, const TalusState& src, TalusState& dst, float* ageMap) {
    const int32_t wp = src.rock.width;
    const float* __restrict rUp = src.rock.Row(r - 1);
    const float* __restrict rMid = src.rock.Row(r);
    const float* __restrict rDown = src.rock.Row(r + 1);
    const float* __restrict lUp = src.talus.Row(r - 1);
    const float* __restrict lMid = src.talus.Row(r);
    const float* __restrict lDown = src.talus.Row(r + 1);
    float* __restrict rockOut = dst.rock.Row(r);
    float* __restrict talusOut = dst.talus.Row(r);
    float* __restrict age = ageMap + static_cast<size_t>(r - 1) * static_cast<size_t>(wp - 2) - 1;
    const float f = s.rockThreshold;
    const float g = s.talusThreshold;
    const float k = s.strength;
    const float m = s.massBalance;
    const float lost = 1.0f - m;
    const float diag = kDiagonal;

    int32_t c = 1;
#if defined(__SSE2__)
    {
        const __m128 vf = _mm_set1_ps(f), vg = _mm_set1_ps(g), vNegG = _mm_set1_ps(-g), vk = _mm_set1_ps(k);
        const __m128 vm = _mm_set1_ps(m), vLost = _mm_set1_ps(lost), vDiag = _mm_set1_ps(diag);
        const __m128 vZero = _mm_setzero_ps(), vEighth = _mm_set1_ps(0.125f), vAgeMin = _mm_set1_ps(0.00001f);
        const __m128 vOne = _mm_set1_ps(1.0f);
        for (; c + 3 <= wp - 2; c += 4) {
            const __m128 rc = _mm_loadu_ps(rMid + c);
            const __m128 lc = _mm_loadu_ps(lMid + c);
            const __m128 sc = _mm_add_ps(rc, lc);
            __m128 net = vZero;
            __m128 produced = vZero;
            auto exchange = [&](const float* rn, const float* ln, bool diagonal) {
                const __m128 lnv = _mm_loadu_ps(ln);
                const __m128 sn = _mm_add_ps(_mm_loadu_ps(rn), lnv);
                __m128 e = _mm_sub_ps(sn, sc);
                // Two differences are needed: e compares the two surfaces and drives the sliding,
                // while q compares the neighbour's surface with this cell's bare rock and drives
                // the weathering.
                __m128 q = _mm_sub_ps(sn, rc);
                if (diagonal) {
                    e = _mm_mul_ps(e, vDiag);
                    q = _mm_mul_ps(q, vDiag);
                }
                const __m128 slidesIn = _mm_cmpgt_ps(e, vg);
                const __m128 slidesOut = _mm_andnot_ps(slidesIn, _mm_cmplt_ps(e, vNegG));
                // A slide is limited to the talus the giver holds: the neighbour's when material
                // comes in, this cell's own when it goes out. Rock never slides.
                const __m128 in = MinOf(_mm_sub_ps(e, vg), lnv);
                const __m128 outFlow = MinOf(_mm_sub_ps(Negate(e), vg), lc);
                net = Select(slidesIn, _mm_add_ps(net, in), Select(slidesOut, _mm_sub_ps(net, outFlow), net));
                const __m128 excess = _mm_sub_ps(Negate(q), vf);
                // Weathering sits inside the outgoing branch of the scalar loop, so slidesOut has
                // to be part of the mask.
                const __m128 weathers =
                    _mm_and_ps(slidesOut, _mm_and_ps(_mm_cmplt_ps(q, vZero), _mm_cmpgt_ps(excess, vZero)));
                produced = Select(weathers, _mm_add_ps(produced, _mm_mul_ps(excess, vk)), produced);
            };
            exchange(rUp + c, lUp + c, false);
            exchange(rDown + c, lDown + c, false);
            exchange(rMid + c - 1, lMid + c - 1, false);
            exchange(rMid + c + 1, lMid + c + 1, false);
            exchange(rUp + c - 1, lUp + c - 1, true);
            exchange(rUp + c + 1, lUp + c + 1, true);
            exchange(rDown + c - 1, lDown + c - 1, true);
            exchange(rDown + c + 1, lDown + c + 1, true);
            _mm_storeu_ps(rockOut + c, _mm_sub_ps(rc, _mm_mul_ps(vLost, produced)));
            // The additions are grouped as the scalar expression evaluates from left to right;
            // regrouping them could change the last bit.
            _mm_storeu_ps(talusOut + c, _mm_add_ps(_mm_add_ps(lc, _mm_mul_ps(net, vEighth)), _mm_mul_ps(vm, produced)));
            const __m128 a = _mm_loadu_ps(age + c);
            _mm_storeu_ps(age + c, Select(_mm_cmpgt_ps(net, vAgeMin), _mm_add_ps(a, vOne), a));
        }
    }
#endif
    for (; c <= wp - 2; ++c) {
        const float rc = rMid[c];
        const float lc = lMid[c];
        const float sc = rc + lc;
        float net = 0.0f;
        float produced = 0.0f;
        auto exchange = [&](float rn, float ln, bool diagonal) {
            const float sn = rn + ln;
            float e = sn - sc;
            float q = sn - rc;
            if (diagonal) {
                e *= diag;
                q *= diag;
            }
            // Example with rc = 0.5, lc = 0.01, a neighbour surface of 0.44, g = 0.002, f = 0.05
            // and k = 0.1: e = -0.07 asks for 0.068 but only the 0.01 of talus can leave. The rock
            // stands 0.06 above the neighbour, 0.01 past f, so 0.001 weathers. With m = 0.5 and no
            // other exchange, rock becomes 0.4995 and talus 0.01 - 0.00125 + 0.0005 = 0.00925.
            if (e > g) {
                net += Min(e - g, ln);
            } else if (e < -g) {
                net -= Min(-e - g, lc);
                // Rock above the neighbour's surface by more than the rock threshold weathers.
                if (q < 0.0f && -q - f > 0.0f) produced += (-q - f) * k;
            }
        };
        exchange(rUp[c], lUp[c], false);
        exchange(rDown[c], lDown[c], false);
        exchange(rMid[c - 1], lMid[c - 1], false);
        exchange(rMid[c + 1], lMid[c + 1], false);
        exchange(rUp[c - 1], lUp[c - 1], true);
        exchange(rUp[c + 1], lUp[c + 1], true);
        exchange(rDown[c - 1], lDown[c - 1], true);
        exchange(rDown[c + 1], lDown[c + 1], true);
        // The rock loses the lost share of what weathered, the talus gains the kept share.
        rockOut[c] = rc - lost * produced;
        // Each of the eight neighbours may claim up to the full lc, so the net is divided by
        // eight; rounding aside, sliding cannot take more talus than the cell holds.
        talusOut[c] = lc + net * 0.125f + m * produced;
        // Here age counts the passes with a net inflow, tested before the division by eight,
        // whereas the classic style averages pass numbers.
        if (net > 0.00001f) age[c] += 1.0f;
    }
}

// Runs rows first .. last, both inclusive, and refreshes the ring next to each row once it is
// written. When all bands are done the destination is ready to be the next pass's source.
void ClassicRows(const ClassicSettings& s, int32_t first, int32_t last, const PaddedField& src, PaddedField& dst,
                 float* depthMap, float* ageMap, int32_t pass) {
    for (int32_t r = first; r <= last; ++r) {
        ClassicRow(s, r, src, dst, depthMap, ageMap, pass);
        dst.CopyBorderRows(r, r);
    }
}

// Both layers need their ring refreshed, since the next pass adds rock and talus of a neighbour to
// get its surface.
void TalusRows(const TalusSettings& s, int32_t first, int32_t last, const TalusState& src, TalusState& dst,
               float* ageMap) {
    for (int32_t r = first; r <= last; ++r) {
        TalusRow(s, r, src, dst, ageMap);
        dst.rock.CopyBorderRows(r, r);
        dst.talus.CopyBorderRows(r, r);
    }
}

// Scales the passes with the grid's density, because material moves at most one cell per pass. For
// 25 iterations, 512 cells and a span of 1 this gives 1 + 25 * 512 / 256 = 51. At least one pass
// runs, also for a span of zero or less.
int32_t PassCount(int32_t iterations, int32_t width, float spanX) {
    const float perUnit = spanX > 0.0f ? static_cast<float>(width) / spanX : 0.0f;
    const float extra = std::trunc(static_cast<float>(iterations) * perUnit / 256.0f);
    // A count past the int range (a degenerate rectangle) runs as many passes as int holds;
    // NaN or a negative count adds none.
    if (!(extra > 0.0f)) return 1;
    // As a float the limit rounds to 2147483648. The next smaller float is 2147483520, so whatever
    // passes this test fits an int32_t even after adding one.
    if (extra >= 2147483646.0f) return 2147483647;
    return 1 + static_cast<int32_t>(extra);
}

// ---- pass bands -----------------------------------------------------------------------------

PassBands::PassBands(Device* device, BuildContext& context, int32_t paddedHeight)
    : ThreadHelperScanline(device, context, 1, paddedHeight - 2, kBands) {
    // SwappedPasses reports progress once per pass. Bands may finish in any order, since each
    // reads only the source state and writes its own rows.
    progressOff = true;
    inOrder = false;
}

// For running passes without a device or build context; the bands cover the same interior rows, 1
// to paddedHeight - 2.
PassBands::PassBands(bool threadsAllowed, int32_t paddedHeight)
    : ThreadHelperScanline(nullptr, threadsAllowed, 1, paddedHeight - 2, kBands) {
    progressOff = true;
    inOrder = false;
}


} // namespace Thermal

// ---- pass workers ---------------------------------------------------------------------------

namespace {

using namespace Thermal;

// Runs one classic pass. A new object is made for each pass, as source, destination and pass
// number change every time.
class ThermalClassicThread : public PassBands {
public:
    ThermalClassicThread(Device* device, BuildContext& context, const ClassicSettings& s, const PaddedField& src,
                         PaddedField& dst, float* depth, float* age, int32_t pass)
        : PassBands(device, context, src.height), s(s), src(src), dst(dst), depth(depth), age(age), pass(pass) {}

    bool DoBand(const Band& band, void*) override {
        ClassicRows(s, band.first, band.last, src, dst, depth, age, pass);
        return true;
    }

private:
    // Settings and states are held by reference and the maps by plain pointer, so the caller must
    // keep them alive until the pass has run.
    const ClassicSettings& s;
    const PaddedField& src;
    PaddedField& dst;
    float* depth;
    float* age;
    int32_t pass;
};

// Runs one two-phase pass. It takes no pass number because the age map only counts passes here.
class ThermalTalusThread : public PassBands {
public:
    ThermalTalusThread(Device* device, BuildContext& context, const TalusSettings& s, const TalusState& src,
                       TalusState& dst, float* age)
        : PassBands(device, context, src.rock.height), s(s), src(src), dst(dst), age(age) {}

    bool DoBand(const Band& band, void*) override {
        TalusRows(s, band.first, band.last, src, dst, age);
        return true;
    }

private:
    const TalusSettings& s;
    const TalusState& src;
    TalusState& dst;
    float* age;
};

// The maps must start at zero, since the passes add to or average with what they hold. They have
// the input's unpadded size.
HFieldRef NewMap(const WorldArea& area, bool threaded) {
    HFieldRef map = HField::CreateWithArea(area);
    map->Fill(0.0f, threaded);   // in bands: the pages are first touched on every thread
    return map;
}

// A device name too long for the buffer is cut off by snprintf, so the message stays terminated.
[[noreturn]] void PassFailed(const Device& device, int32_t pass) {
    char text[120];
    std::snprintf(text, sizeof text, "%s: weathering pass %d failed", device.GetName(), static_cast<int>(pass));
    throw Tellurix::TXException(text);
}

// Percent of passes done before pass i, without overflowing for huge counts.
int PassPercent(int32_t i, int32_t n) { return static_cast<int>(static_cast<int64_t>(i) * 100 / n); }

// The n passes over two states made from the input, pass i run by `run(from, to, i)`, the two
// swapped after each; the latest state. `stopped` is set when the user stops the build after
// a pass.
template <class State, class Run>
State SwappedPasses(Device& device, BuildContext& context, const HField& input, bool threads, int32_t n,
                    bool& stopped, Run run) {
    // Both states are private copies, so the passes leave the input's cells untouched until the
    // caller writes a result back.
    State a = State::FromInput(input, threads);
    State b = State::FromInput(input, threads);
    State* src = &a;
    State* dst = &b;
    for (int32_t i = 0; i < n; ++i) {
        if (!run(*src, *dst, i)) PassFailed(device, i);
        // Swapping comes before the progress call so that src is the latest finished state even
        // when the loop breaks off there.
        std::swap(src, dst);
        if (!context.ProgressRaw(&device, PassPercent(i, n), 0)) {
            stopped = true;
            break;
        }
    }
    // After an odd number of passes src points to b, after an even number to a. Without the move
    // the state would be copied, since *src is not a plain local name.
    return std::move(*src);
}

} // namespace

ErosionWeather::ErosionWeather() {
    SetIdentity(kTag, &Corvex::CreateDevice<ErosionWeather>, &Corvex::DestroyDevice);
    SetupPorts(1, 3, PACKET_HEIGHTFIELD);
    outputs[1]->style = PORT_STYLE_HIGHLIGHT;
    outputs[2]->style = PORT_STYLE_HIGHLIGHT;

    // Activate looks these up by name, so a renamed parameter has to be renamed there too.
    AddParameter(Parameter::Integer("Iterations", 25, 1, 200));
    AddParameter(Parameter::Choice("Style", 0, {"Classic", "Two-phase"}));
    AddParameter(Parameter::Float("Strength", 1.0f / 9.0f, 0.0f, 0.25f));
    AddParameter(Parameter::Float("Mass Balance", 0.5f, 0.0f, 1.0f));
    AddParameter(Parameter::Float("Rock Angle", 0.013f, 0.0f, 0.02f));
    AddParameter(Parameter::Float("Talus Angle", 0.0005f, 0.0f, 0.02f));
    // Only the two-phase style, choice 1, uses the talus threshold.
    parameters.AddRule("Talus Angle", "Style", ParameterRule::EnableWhenEqual, ParameterValue::Int(1));
}

// Output 1 differs by style: the classic one gives all material received over the passes,
// normalized, the two-phase one the talus still lying there at the end.
const char* ErosionWeather::GetOutputName(int i) const {
    if (i == 1) return "Talus Depth";
    if (i == 2) return "Talus Age";
    return Device::GetOutputName(i);
}

// ---- record ---------------------------------------------------------------------------------

bool ErosionWeather::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    if (version == 2) {
        // Version 2: the settings of that time, 32 bytes, superseded by the parameter list.
        if (!in.Skip(32)) return false;
    } else if (version != 3) {
        return false;
    }
    // Both accepted versions continue with the same base record once the older one's extra bytes
    // are skipped.
    return LoadBase(in);
}

// Writes tag, version and base data in the order Load reads them, stopping at the first failure.
// Load accepts only versions 2 and 3, so a new version number needs a branch there.
bool ErosionWeather::Save(Tellurix::BinaryWriter& out) {
    return Corvex::WriteRecordTag(*this, out) && out.Write<uint8_t>(kRecordVersion) && SaveBase(out);
}

// ---- build ----------------------------------------------------------------------------------

bool ErosionWeather::RunPass(DeviceThreadHelper& pass, int32_t) { return pass.Run(); }

// Returns false before setting any output when the input is missing or empty. The classic style
// writes its result back into the input packet and hands that on; the two-phase style creates new
// fields.
bool ErosionWeather::Activate(BuildContext& context) {
    HFieldRef input = CastToHField(RetrieveInput(0, context));
    if (!input || !input->HasCells() || input->Width() < 1 || input->Height() < 1) return false;
    context.ProgressRaw(this, 0, 0);
    input->SetTag(GetName());

    // A reference into the input packet, so it must not be used once input has been moved to
    // output 0.
    const WorldArea& area = input->area;
    const float span = area.x1 - area.x0;
    const int32_t n = PassCount(GetIntParameter("Iterations"), input->Width(), span);
    const bool twoPhase = GetIntParameter("Style") == 1;
    const float strength = GetFloatParameter("Strength");
    const float massBalance = GetFloatParameter("Mass Balance");
    // Thresholds in height units per padded cell. A rectangle without width has no cell
    // size: thresholds 0, as an empty span's infinite cell density gives, never negative.
    const float d = static_cast<float>(input->Width() + 2) / span;
    // Dividing by the cell density keeps the same slope at every resolution. With a span of 2,
    // width 510 gives d = 256 and a Rock Angle of 0.013 stays 0.013; width 1022 gives d = 512 and
    // halves it to 0.0065.
    const float f = span > 0.0f ? GetFloatParameter("Rock Angle") * 256.0f / d : 0.0f;
    const float g = span > 0.0f ? GetFloatParameter("Talus Angle") * 256.0f / d : 0.0f;

    const bool threads = context.threadsAllowed;
    HFieldRef age = NewMap(area, threads);
    bool stopped = false;

    if (!twoPhase) {
        HFieldRef depth = NewMap(area, threads);
        ClassicSettings s;
        // The classic style has this one threshold; a rock threshold of 0.013 becomes 0.01625. The
        // two-phase style uses f unscaled.
        s.threshold = 1.25f * f;
        s.strength = strength;
        s.massBalance = massBalance;
        const PaddedField last = SwappedPasses<PaddedField>(
            *this, context, *input, threads, n, stopped, [&](PaddedField& from, PaddedField& to, int32_t i) {
                ThermalClassicThread pass(this, context, s, from, to, depth->cells, age->cells, i);
                // The bands refreshed the destination's border with their rows.
                return RunPass(pass, i);
            });
        const int32_t w = input->Width();
        Tellurix::ForRowBands(input->Height(), w, threads, [&](int first, int end) {
            for (int32_t r = first; r < end; ++r)
                std::memcpy(input->cells + static_cast<size_t>(r) * static_cast<size_t>(w), last.Row(r + 1) + 1,
                            static_cast<size_t>(w) * sizeof(float));
        });
        input->Clamp01(threads);
        // Received depth adds up over the passes and age follows the pass number, so neither has a
        // natural upper limit of 1.
        depth->Normalize(threads);
        age->Normalize(threads);
        depth->displayHint = 1;
        age->displayHint = 1;
        SetOutput(std::move(input), 0, context);
        SetOutput(std::move(depth), 1, context);
        SetOutput(std::move(age), 2, context);
    } else {
        TalusSettings s;
        s.rockThreshold = f;
        s.talusThreshold = g;
        s.strength = strength;
        s.massBalance = massBalance;
        const TalusState last = SwappedPasses<TalusState>(
            *this, context, *input, threads, n, stopped, [&](TalusState& from, TalusState& to, int32_t i) {
                ThermalTalusThread pass(this, context, s, from, to, age->cells);
                return RunPass(pass, i);
            });
        // The grid is the input's: the passes ran over its cells.
        HFieldRef surface = HField::CreateWithArea(area);
        // Rock and talus are summed first and clamped afterwards; clamping the layers one by one
        // could still leave a sum above 1.
        last.Compose(*surface, threads);
        surface->Clamp01(threads);
        HFieldRef talus = HField::CreateWithArea(area);
        const int32_t w = input->Width();
        Tellurix::ForRowBands(input->Height(), w, threads, [&](int first, int end) {
            for (int32_t r = first; r < end; ++r)
                std::memcpy(talus->cells + static_cast<size_t>(r) * static_cast<size_t>(w), last.talus.Row(r + 1) + 1,
                            static_cast<size_t>(w) * sizeof(float));
        });
        // Clamped rather than normalized, so the talus stays in the same height units as the
        // surface.
        talus->Clamp01(threads);
        talus->displayHint = 1;
        age->Normalize(threads);
        age->displayHint = 1;
        SetOutput(std::move(surface), 0, context);
        SetOutput(std::move(talus), 1, context);
        SetOutput(std::move(age), 2, context);
    }
    // A stopped build keeps what the passes done made, but is not built: the next build runs
    // all passes again.
    if (stopped) return false;
    context.ProgressRaw(this, 100, 0);
    return true;
}
