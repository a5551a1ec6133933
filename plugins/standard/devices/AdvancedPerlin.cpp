#include "plugins/standard/devices/AdvancedPerlin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/TXException.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/platform/ClassicRandom.h"
#include "core/threading/ThreadHelperScanline.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/NoiseRows.h"

// No fused multiply-adds (every processor computes the same bits); the row loops are
// vectorised, their selections computing both sides (no trap is ever taken).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off", "vect-cost-model=dynamic", "no-trapping-math")
#endif

namespace {

constexpr int kHeightfield = 4;
constexpr float kPiF = 3.14159265358979323846f;

inline float ClampUnit(float v) { return v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f); }

// The multiscale step of octave j: the weight in force scales the octave itself, the new
// weight applies from the next octave on. Octaves before the lead-in pass unweighted.
inline double Multiscale(const OctaveState& p, int j, double s, double sum, double& w) {
    if (j < p.leadIn) return s;
    const double sv = s * w;
    const double O = p.offsetTerm;
    const double G2 = 2.0 * static_cast<double>(p.gain);
    const double M = p.multiscalePower;
    double c;
    switch (p.multiscaleType) {
    case 0:   // "Signal Level"
        c = ((sv - O) * G2 - 1.0) * M + 1.0;
        if (!(c > 1.0)) w *= std::max(c, 0.0);
        break;
    case 1:   // "Elevation"
        c = ((sum - O) * G2 - 1.0) * M + 1.0;
        if (!(c > 1.0)) w *= std::max(c, 0.0);
        break;
    case 2:   // "Bi-Signal Level"
        c = ((sv - O) * G2 - 1.0) * M + 1.0;
        if (!(c > 1.0)) w *= std::max(c, -1.0);
        break;
    case 3:   // "Bi-Elevation"
        c = std::fabs(((sum - O) * G2 - 1.0) * M + 1.0);
        if (!(c > 1.0)) w *= c;
        break;
    case 4:   // "Classical"
        c = (2.0 * std::fabs(sv - O) * G2 - 1.0) * M + 1.0;
        w = c > 1.0 ? 1.0 : std::max(c, 0.0);
        break;
    default:
        break;
    }
    return sv;
}


const float* CellsOf(const HFieldRef& h) { return h ? h->cells : nullptr; }

// Everything the bands of one build read, fixed before they start.
struct AdvPerlinPlan {
    AdvPerlinSettings settings;
    OctaveState state;                   // the template
    PerlinNoise noise;                   // this build's seeded copy of the device's table
    const NoiseRows::RowNoise* rows = nullptr;   // its row noise
    std::vector<double> columnX;         // column x by repeated double additions of dx
    int32_t firstOctave = 0;             // j0: E with a shaping guide, else 0
    std::vector<int32_t> octaveStyle;    // for j = 0 .. N: the profile's style (snapshot)
    std::vector<float> octaveWeight;     // for j = 0 .. N: last-octave fraction x strength
    const float* shaping = nullptr;
    const float* distortion = nullptr;
    const float* persistence = nullptr;
    float* out = nullptr;
    int32_t width = 0;
};

// Per-band rows of the cells' OctaveState fields, so that one octave runs across a whole row.
struct RowState {
    std::vector<double> x, y, sum, w, noise;
    std::vector<float> a, p;
    explicit RowState(size_t n) : x(n), y(n), sum(n), w(n), noise(n), a(n), p(n) {}
};

// ---- per-octave row kernels ------------------------------------------------------------------
//
// One octave across a row: the style's shape, then the multiscale step and the accumulation,
// each a plain loop over the row that the compiler turns into vector code. Each loop is built
// twice, for the baseline processor and for AVX2, and the row noise's kernel choice picks
// one (by explicit dispatch: resolver functions would run before a sanitizer's runtime is up).
// Branches are written as selections so that the loops vectorise; each lane computes exactly
// the cell's own operations.

// The loop `call` as a baseline function and an AVX2 function.
#define TX_TWO_WAYS(name, parameters, call)                                  \
    void name##Portable parameters { call; }                                 \
    __attribute__((target("avx2"))) void name##Avx2 parameters { call; }

bool UseAvx2Loops() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && NoiseRows::ActiveKernel() != NoiseRows::Kernel::Portable;
}

template <int S>
inline __attribute__((always_inline)) void ShapeLoop(double* __restrict v, size_t n) {
    for (size_t i = 0; i < n; ++i) v[i] = AdvPerlin::StyleSignalOf<S>(v[i]);
}

TX_TWO_WAYS(Shape0, (double* v, size_t n), ShapeLoop<0>(v, n))
TX_TWO_WAYS(Shape1, (double* v, size_t n), ShapeLoop<1>(v, n))
TX_TWO_WAYS(Shape2, (double* v, size_t n), ShapeLoop<2>(v, n))
TX_TWO_WAYS(Shape3, (double* v, size_t n), ShapeLoop<3>(v, n))
TX_TWO_WAYS(Shape4, (double* v, size_t n), ShapeLoop<4>(v, n))
TX_TWO_WAYS(Shape5, (double* v, size_t n), ShapeLoop<5>(v, n))
TX_TWO_WAYS(Shape6, (double* v, size_t n), ShapeLoop<6>(v, n))
TX_TWO_WAYS(Shape7, (double* v, size_t n), ShapeLoop<7>(v, n))
TX_TWO_WAYS(Shape8, (double* v, size_t n), ShapeLoop<8>(v, n))

using ShapeFunction = void (*)(double*, size_t);
constexpr ShapeFunction kShapes[2][AdvPerlin::kStyleCount] = {
    {Shape0Portable, Shape1Portable, Shape2Portable, Shape3Portable, Shape4Portable, Shape5Portable,
     Shape6Portable, Shape7Portable, Shape8Portable},
    {Shape0Avx2, Shape1Avx2, Shape2Avx2, Shape3Avx2, Shape4Avx2, Shape5Avx2, Shape6Avx2, Shape7Avx2, Shape8Avx2},
};

void ShapeRow(bool avx2, int style, double* v, size_t n) {
    if (style >= 0 && style < AdvPerlin::kStyleCount) {
        kShapes[avx2 ? 1 : 0][style](v, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) v[i] = 0.0;
}

// std::max(c, floor), inlined into the vector clones (which do not inline the library's).
inline __attribute__((always_inline)) double AtLeast(double c, double floor) { return c < floor ? floor : c; }

// The row fields one octave updates, as restricted parameters (which is what lets the
// compiler vectorise without aliasing checks).
#define TX_OCTAVE_PARAMETERS                                                                       \
    double *__restrict sum, double *__restrict wt, float *__restrict a, const float *__restrict p, \
        double *__restrict x, double *__restrict y, const double *__restrict signal, double O, double G2, \
        double M, double weight, float L, size_t n
#define TX_OCTAVE_ARGUMENTS sum, wt, a, p, x, y, signal, O, G2, M, weight, L, n

// Type T of the multiscale step (5: the octave is not weighted, before the lead-in or for a
// type without a step), then sum += m a weight and the next octave's amplitude and point.
template <int T>
inline __attribute__((always_inline)) void OctaveLoop(TX_OCTAVE_PARAMETERS) {
    for (size_t i = 0; i < n; ++i) {
        const double s = signal[i];
        const double w = wt[i];
        double m = s;
        if constexpr (T == 0 || T == 2 || T == 4) {
            m = s * w;
            if constexpr (T == 4) {
                const double c = (2.0 * std::fabs(m - O) * G2 - 1.0) * M + 1.0;
                wt[i] = c > 1.0 ? 1.0 : AtLeast(c, 0.0);
            } else {
                const double c = ((m - O) * G2 - 1.0) * M + 1.0;
                const double scaled = w * (T == 0 ? AtLeast(c, 0.0) : AtLeast(c, -1.0));
                wt[i] = c > 1.0 ? w : scaled;
            }
        } else if constexpr (T == 1 || T == 3) {
            m = s * w;
            double c = ((sum[i] - O) * G2 - 1.0) * M + 1.0;
            if constexpr (T == 3) c = std::fabs(c);
            const double scaled = w * (T == 1 ? AtLeast(c, 0.0) : c);
            wt[i] = c > 1.0 ? w : scaled;
        }
        sum[i] += m * a[i] * weight;
        a[i] *= p[i];
        x[i] *= L;
        y[i] *= L;
    }
}

TX_TWO_WAYS(OctaveSignalLevel, (TX_OCTAVE_PARAMETERS), OctaveLoop<0>(TX_OCTAVE_ARGUMENTS))
TX_TWO_WAYS(OctaveElevation, (TX_OCTAVE_PARAMETERS), OctaveLoop<1>(TX_OCTAVE_ARGUMENTS))
TX_TWO_WAYS(OctaveBiSignalLevel, (TX_OCTAVE_PARAMETERS), OctaveLoop<2>(TX_OCTAVE_ARGUMENTS))
TX_TWO_WAYS(OctaveBiElevation, (TX_OCTAVE_PARAMETERS), OctaveLoop<3>(TX_OCTAVE_ARGUMENTS))
TX_TWO_WAYS(OctaveClassical, (TX_OCTAVE_PARAMETERS), OctaveLoop<4>(TX_OCTAVE_ARGUMENTS))
TX_TWO_WAYS(OctaveUnweighted, (TX_OCTAVE_PARAMETERS), OctaveLoop<5>(TX_OCTAVE_ARGUMENTS))

using OctaveFunction = void (*)(TX_OCTAVE_PARAMETERS);
// By multiscale type; the last entry is the unweighted octave.
constexpr OctaveFunction kOctaves[2][6] = {
    {OctaveSignalLevelPortable, OctaveElevationPortable, OctaveBiSignalLevelPortable, OctaveBiElevationPortable,
     OctaveClassicalPortable, OctaveUnweightedPortable},
    {OctaveSignalLevelAvx2, OctaveElevationAvx2, OctaveBiSignalLevelAvx2, OctaveBiElevationAvx2, OctaveClassicalAvx2,
     OctaveUnweightedAvx2},
};

#undef TX_TWO_WAYS

// What the multiscale step of every cell of one octave shares.
struct MultiscaleTerms {
    double O, G2, M;
    double weight;   // the octave's weight (last-octave fraction x strength)
    float lacunarity;
};

void OctaveStep(bool avx2, int type, bool weighted, RowState& s, const MultiscaleTerms& k, size_t n) {
    double* sum = s.sum.data();
    double* wt = s.w.data();
    float* a = s.a.data();
    const float* p = s.p.data();
    double* x = s.x.data();
    double* y = s.y.data();
    const double* signal = s.noise.data();
    const double O = k.O, G2 = k.G2, M = k.M, weight = k.weight;
    const float L = k.lacunarity;
    // A type without a step scales the signal by a weight that stays 1: the signal itself.
    const int entry = weighted && type >= 0 && type < 5 ? type : 5;
    kOctaves[avx2 ? 1 : 0][entry](TX_OCTAVE_ARGUMENTS);
}

#undef TX_OCTAVE_PARAMETERS
#undef TX_OCTAVE_ARGUMENTS

// Normalisation, gain and bias. Powers with the exponent 1 (Steepness and Elevation 0.5) are
// the identity and are left out; everything else is the cell's own arithmetic.
void FinishRow(const AdvPerlinSettings& set, const double* sum, float* out, size_t n) {
    const double low = set.low;
    const double span = static_cast<double>(set.high) - low;
    const bool gain = set.gainExponent != 1.0f;
    const bool bias = set.biasExponent != 1.0f;
    for (size_t i = 0; i < n; ++i) {
        float v = static_cast<float>((sum[i] - low) / span);
        if (v < 0.0f) v = 0.0f;
        if (v > 1.0f) v = 1.0f;
        if (v < 0.5f) v = (gain ? std::pow(2.0f * v, set.gainExponent) : 2.0f * v) / 2.0f;
        else if (v > 0.5f) v = 1.0f - (gain ? std::pow(2.0f - 2.0f * v, set.gainExponent) : 2.0f - 2.0f * v) / 2.0f;
        out[i] = ClampUnit(bias ? std::pow(v, set.biasExponent) : v);
    }
}

// One row: the cell algorithm of the device run octave by octave across the row. Every cell
// sees exactly the operations it would see alone.
void ComputeRow(const AdvPerlinPlan& plan, int32_t r, double rowY, RowState& s) {
    const AdvPerlinSettings& set = plan.settings;
    const OctaveState& t = plan.state;
    const size_t n = static_cast<size_t>(plan.width);
    const size_t rowOffset = static_cast<size_t>(r) * n;

    for (size_t i = 0; i < n; ++i) {
        s.w[i] = 1.0;
        s.sum[i] = 0.0;
        s.a[i] = 1.0f;
        s.x[i] = plan.columnX[i];
        s.y[i] = rowY;
        s.p[i] = t.persistence;
    }
    if (const float* g = plan.persistence ? plan.persistence + rowOffset : nullptr) {
        for (size_t i = 0; i < n; ++i) {
            const float v = (g[i] - 0.5f) * set.persistenceStrength + t.persistence;
            s.p[i] = v < 0.0f ? 0.0f : (v > 0.5f ? 0.5f : v);
        }
    }
    if (const float* g = plan.distortion ? plan.distortion + rowOffset : nullptr) {
        for (size_t i = 0; i < n; ++i) {
            const float angle = g[i] * 360.0f * kPiF / 180.0f;
            s.x[i] += std::cos(angle) * set.distortionAmount;
            s.y[i] += std::sin(angle) * set.distortionAmount;
        }
    }
    if (const float* g = plan.shaping ? plan.shaping + rowOffset : nullptr) {
        for (size_t i = 0; i < n; ++i) {
            s.sum[i] = 2.0f * g[i] - 1.0f;
            for (int32_t k = 0; k < set.shapingCount; ++k) {
                s.a[i] *= s.p[i];
                s.x[i] *= t.lacunarity;
                s.y[i] *= t.lacunarity;
            }
        }
    }

    const bool avx2 = UseAvx2Loops();
    MultiscaleTerms terms{t.offsetTerm, 2.0 * static_cast<double>(t.gain), t.multiscalePower, 1.0, t.lacunarity};
    for (int32_t j = plan.firstOctave; j <= set.octaves; ++j) {
        const int32_t style = plan.octaveStyle[static_cast<size_t>(j)];
        terms.weight = plan.octaveWeight[static_cast<size_t>(j)];
        plan.rows->Evaluate(s.x.data(), s.y.data(), AdvPerlin::StyleFrequency(style), s.noise.data(), n);
        ShapeRow(avx2, style, s.noise.data(), n);
        OctaveStep(avx2, t.multiscaleType, j >= t.leadIn, s, terms, n);
    }
    FinishRow(set, s.sum.data(), plan.out + rowOffset, n);
}

class AdvPerlinThread : public ThreadHelperScanline {
public:
    AdvPerlinThread(Device* device, BuildContext& context, const AdvPerlinPlan& plan, int32_t rows)
        : ThreadHelperScanline(device, context, 0, rows - 1, AdvPerlin::kBands), plan(plan) {}

    bool DoBand(const Band& band, void*) override {
        RowState s(static_cast<size_t>(plan.width));
        double y = plan.state.startY + band.first * plan.settings.stepY;
        for (int32_t r = band.first; r <= band.last; ++r) {
            ComputeRow(plan, r, y, s);
            y += plan.settings.stepY;
        }
        return true;
    }

private:
    const AdvPerlinPlan& plan;
};

bool ReadLevel(Tellurix::BinaryReader& in, ProfileLevel& level) {
    return in.Read(level.style) && in.Read(level.strength) && in.ReadBytes(level.reserved, sizeof level.reserved);
}

bool WriteLevel(Tellurix::BinaryWriter& out, const ProfileLevel& level) {
    return out.Write(level.style) && out.Write(level.strength) && out.WriteBytes(level.reserved, sizeof level.reserved);
}

} // namespace

double OctaveState::ApplyMultiscale(double signal) { return Multiscale(*this, octave, signal, sum, weight); }

AdvPerlin::AdvPerlin() {
    SetIdentity(kTag, &Corvex::CreateDevice<AdvPerlin>, &Corvex::DestroyDevice);
    SetupPorts(3, 1, kHeightfield);
    const char* names[3] = {"Shaping Guide", "Distortion Guide", "Persistence Guide"};
    for (int i = 0; i < 3; ++i) {
        inputs[static_cast<size_t>(i)]->SetName(names[i]);
        inputs[static_cast<size_t>(i)]->style = PORT_STYLE_HIGHLIGHT;
    }

    Parameter scale = Parameter::Float("Scale", 1.0f, 0.00625f, 24.0f);
    scale.style = PS_EXPONENTIAL | PS_DISTANCE;
    Parameter seed = Parameter::Integer("Seed", Corvex::SeedTick(), 0, 65535);
    seed.style = PS_HIDE_SLIDER;

    AddParameter(Parameter::Choice("Style", 0,
                                   {"Basic", "Ridged", "Billowy", "Smooth Ridged", "Smooth Billowy", "Sharp Ridged",
                                    "Flat Middle", "Terraced", "Keeper's Choice 1"}));
    AddParameter(scale);
    AddParameter(Parameter::Float("Persistence", 0.5f, 0.0f, 0.75f));
    AddParameter(Parameter::Float("Lacunarity", 2.051323413848877f, 1.0f, 8.0f));
    AddParameter(Parameter::Integer("Octaves", 0, 0, 16));
    AddParameter(seed);
    AddParameter(Parameter::Float("Steepness", 0.5f, 0.0f, 1.0f));
    AddParameter(Parameter::Float("Elevation", 0.5f, 0.0f, 1.0f));
    AddParameter(Parameter::Float("Multiscale Power", 0.0f, 0.0f, 1.0f));
    AddParameter(Parameter::Integer("Multiscale Lead-in", 1, 0, 8));
    AddParameter(Parameter::Choice("Multiscale Type", 0,
                                   {"Signal Level", "Elevation", "Bi-Signal Level", "Bi-Elevation", "Classical"}));
    AddParameter(Parameter::Float("Offset", 0.0f, 0.0f, 1.0f));
    AddParameter(Parameter::Float("Gain", 0.5f, 0.0f, 1.0f));
    AddParameter(Parameter::Integer("Shapeguide Power", 1, 0, 4));
    AddParameter(Parameter::Float("Distortion Power", 0.1f, 0.0f, 1.0f));
    AddParameter(Parameter::Float("Persistence Guide", 0.5f, 0.0f, 1.0f));
}

// ---- record ---------------------------------------------------------------------------------

bool AdvPerlin::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    if (version >= 2) {
        uint8_t flag = 0;
        int32_t count = 0;
        ProfileLevel read[kLevels + 1];
        if (!in.Read(flag) || !in.Read(count)) return false;
        for (ProfileLevel& level : read)
            if (!ReadLevel(in, level)) return false;
        // Builds index the levels by the count and the shapes by the styles: a damaged
        // profile is refused before anything of it is taken.
        if (count < 0 || count > kLevels)
            return in.Fail("Advanced Perlin profile: level count " + std::to_string(count) + " outside 0 .. 8");
        for (int i = 0; i <= kLevels; ++i) {
            if (read[i].style < 0 || read[i].style >= kStyleCount)
                return in.Fail("Advanced Perlin profile: level " + std::to_string(i) + " has style " +
                               std::to_string(read[i].style) + " outside 0 .. 8");
        }
        customProfile = flag ? 1 : 0;
        levelCount = count;
        for (int i = 0; i < kLevels; ++i) levels[i] = read[i];
        restLevel = read[kLevels];
    }
    // Versions 0 and 1: the profile keeps its values.
    return LoadBase(in);
}

bool AdvPerlin::Save(Tellurix::BinaryWriter& out) {
    if (!Corvex::WriteRecordTag(*this, out) || !out.Write<uint8_t>(kRecordVersion) || !out.Write<uint8_t>(customProfile) ||
        !out.Write<int32_t>(levelCount))
        return false;
    for (const ProfileLevel& level : levels)
        if (!WriteLevel(out, level)) return false;
    if (!WriteLevel(out, restLevel)) return false;
    return SaveBase(out);
}

// ---- editing --------------------------------------------------------------------------------

bool AdvPerlin::EditParameters() {
    Corvex::DialogSession session(*this);
    switch (session.Run()) {
    case Corvex::DialogSession::NoDialog:
        return Device::EditParameters();
    case Corvex::DialogSession::Accepted:
        Changed();
        return true;
    case Corvex::DialogSession::CancelledChanged: {
        // A seed that changed back is announced as a fresh preview run.
        const Parameter* before = session.Snapshot().GetParameter(session.Snapshot().IndexOf("Seed"));
        const Parameter* now = parameters.Find("Seed");
        const bool seedDiffers = before && now && before->value.i != now->value.i;
        session.Restore();
        if (seedDiffers) Corvex::RefreshPreviews();
        else Corvex::NotifyDeviceChanged(*this);
        return false;
    }
    case Corvex::DialogSession::CancelledClean:
        break;
    }
    return false;
}

bool AdvPerlin::RandomizeSeed(int seed) { return Corvex::StoreSeed(*this, "Seed", seed); }

void AdvPerlin::CopyFrom(Device* other) {
    if (!other || other == this) return;
    Device::CopyFrom(other);
    if (auto* source = dynamic_cast<AdvPerlin*>(other)) {
        table.offsetX = source->table.offsetX;
        table.offsetY = source->table.offsetY;
        customProfile = source->customProfile;
        for (int i = 0; i < kLevels; ++i) levels[i] = source->levels[i];
        restLevel = source->restLevel;
        levelCount = source->levelCount;
    }
}

// ---- build ----------------------------------------------------------------------------------

std::pair<float, float> AdvPerlin::EstimateRange(bool guided, int octaves, int shapingCount, float persistence) {
    float low = 0.0f, high = 0.0f, a = 1.0f;
    int first = 0;
    if (guided) {
        low = -1.0f;
        high = 1.0f;
        a = persistence;
        for (int k = 1; k < shapingCount; ++k) {
            low -= a;
            high += a;
            a *= persistence;
        }
        first = shapingCount;
    }
    for (int k = first; k < octaves; ++k) {
        low -= a;
        high += a;
        a *= persistence;
    }
    return {low, high};
}

void AdvPerlin::AutomaticOctaves(int cells, double extent, int32_t& octaves, float& fraction) {
    uint64_t power = 1;
    const uint64_t n = cells > 0 ? static_cast<uint64_t>(cells) : 1;
    while (power < n) power <<= 1;
    const double log2Power = std::log2(static_cast<double>(power));
    double g = log2Power - std::log(extent) / std::log(2.0);
    // An empty (or damaged) extent has no octave count of its own; a tiny one would ask for
    // more octaves than float coordinates resolve.
    if (!(g >= 1.0) || !std::isfinite(g)) g = 1.0;
    if (g > 64.0) g = 64.0;
    const float gf = static_cast<float>(g);
    octaves = static_cast<int32_t>(gf);
    fraction = gf - static_cast<float>(octaves);
}

double AdvPerlin::StyleSignal(int style, double n) {
    switch (style) {
    case 0: return StyleSignalOf<0>(n);
    case 1: return StyleSignalOf<1>(n);
    case 2: return StyleSignalOf<2>(n);
    case 3: return StyleSignalOf<3>(n);
    case 4: return StyleSignalOf<4>(n);
    case 5: return StyleSignalOf<5>(n);
    case 6: return StyleSignalOf<6>(n);
    case 7: return StyleSignalOf<7>(n);
    case 8: return StyleSignalOf<8>(n);
    default: return 0.0;
    }
}

void AdvPerlin::OctaveStyle(int j, int32_t& style, float& strength) const {
    if (!customProfile) {
        const Parameter* p = parameters.GetParameter(parameters.IndexOf("Style"));
        style = p ? p->value.i : 0;
        strength = 1.0f;
        return;
    }
    const int count = levelCount < 0 ? 0 : (levelCount > kLevels ? kLevels : levelCount);
    const ProfileLevel& level = j >= 0 && j < count ? levels[j] : restLevel;
    style = level.style;
    strength = level.strength;
}

bool AdvPerlin::Activate(BuildContext& context) {
    AdvPerlinPlan plan;
    AdvPerlinSettings& set = plan.settings;
    OctaveState& st = plan.state;

    set.shapingGuide = Corvex::RetrieveGuide(*this, 0, context);
    set.distortionGuide = Corvex::RetrieveGuide(*this, 1, context);
    set.persistenceGuide = Corvex::RetrieveGuide(*this, 2, context);
    PinnedPacketRef pins[3] = {PinnedPacketRef(set.shapingGuide), PinnedPacketRef(set.distortionGuide),
                               PinnedPacketRef(set.persistenceGuide)};

    HFieldRef out = HField::CreateWithArea(context.area);
    out->Fill(0.0f, context.threadsAllowed);   // banded: first touch of the pages on every thread
    const int32_t W = out->Width();
    const int32_t H = out->Height();

    // The device's table stays untouched: several tiles may build the device at once.
    plan.noise = table;
    Tellurix::ClassicSrand(static_cast<unsigned>(GetIntParameter("Seed")));
    plan.noise.offsetX = static_cast<float>(Tellurix::ClassicRand()) * 0.00390625f;
    plan.noise.offsetY = static_cast<float>(Tellurix::ClassicRand()) * 0.00390625f;

    set.style = GetIntParameter("Style");
    st.persistence = GetFloatParameter("Persistence");
    st.gain = GetFloatParameter("Gain");
    st.lacunarity = GetFloatParameter("Lacunarity");
    st.offsetTerm = 2.0f * GetFloatParameter("Offset") - 1.0f;
    st.multiscalePower = GetFloatParameter("Multiscale Power");
    st.leadIn = GetIntParameter("Multiscale Lead-in");
    st.multiscaleType = GetIntParameter("Multiscale Type");
    set.distortionAmount = 0.25f * GetFloatParameter("Distortion Power");
    const int32_t shapingPower = GetIntParameter("Shapeguide Power");
    const float steepness = GetFloatParameter("Steepness");
    const float elevation = GetFloatParameter("Elevation");
    const float scale = GetFloatParameter("Scale");
    const int32_t octaves = GetIntParameter("Octaves");
    set.persistenceStrength = GetFloatParameter("Persistence Guide");

    const WorldArea& a = context.area;
    const double ex = (static_cast<double>(a.x1) - a.x0) / scale;
    const double ey = (static_cast<double>(a.y1) - a.y0) / scale;
    set.stepX = ex / (W - 1);
    set.stepY = ey / (H - 1);

    if (octaves != 0) {
        set.octaves = octaves;
        set.lastFraction = 0.0f;
    } else if (W >= H) {
        AutomaticOctaves(W - 1, ex, set.octaves, set.lastFraction);
    } else {
        AutomaticOctaves(H - 1, ey, set.octaves, set.lastFraction);
    }
    // Counts below 0 (only code can set them) mean no octave and no guide octave.
    if (set.octaves < 0) set.octaves = 0;
    set.shapingCount = shapingPower < set.octaves ? shapingPower : set.octaves;
    if (set.shapingCount < 0) set.shapingCount = 0;

    context.ProgressRaw(this, 0, 0);

    const FloatPoint origin = GetCoordinate(context);
    st.startX = static_cast<float>(static_cast<double>(a.x0 - origin.x) / scale);
    st.startY = static_cast<float>(static_cast<double>(a.y0 - origin.y) / scale);

    const std::pair<float, float> range =
        EstimateRange(static_cast<bool>(set.shapingGuide), set.octaves, set.shapingCount, st.persistence);
    set.low = range.first;
    set.high = range.second;

    set.steepness = 0.99f * steepness + 0.005f;
    set.elevation = 0.99f * elevation + 0.005f;
    set.biasExponent = std::log(set.elevation) / std::log(0.5f);
    set.gainExponent = std::log(1.0f - set.steepness) / std::log(0.5f);

    // The profile as it is now: a dialog may edit it while the bands run.
    plan.firstOctave = set.shapingGuide ? set.shapingCount : 0;
    plan.octaveStyle.resize(static_cast<size_t>(set.octaves) + 1);
    plan.octaveWeight.resize(static_cast<size_t>(set.octaves) + 1);
    for (int32_t j = 0; j <= set.octaves; ++j) {
        int32_t style = set.style;
        float strength = 1.0f;
        if (customProfile) OctaveStyle(j, style, strength);
        plan.octaveStyle[static_cast<size_t>(j)] = style;
        plan.octaveWeight[static_cast<size_t>(j)] = (j == set.octaves ? set.lastFraction : 1.0f) * strength;
    }

    plan.columnX.resize(static_cast<size_t>(W > 0 ? W : 0));
    double x = st.startX;
    for (int32_t i = 0; i < W; ++i, x += set.stepX) plan.columnX[static_cast<size_t>(i)] = x;
    plan.shaping = CellsOf(set.shapingGuide);
    plan.distortion = CellsOf(set.distortionGuide);
    plan.persistence = CellsOf(set.persistenceGuide);
    plan.out = out->cells;
    plan.width = W;
    const NoiseRows::RowNoise rows(plan.noise);
    plan.rows = &rows;

    AdvPerlinThread bands(this, context, plan, out->CellCount() > 0 ? H : 0);
    if (!bands.Run()) return false;
    context.ProgressRaw(this, 100, 0);
    SetOutput(std::move(out), 0, context);
    return true;
}
