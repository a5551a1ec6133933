#pragma once
// "Advanced Perlin" ("APRL"): octaves of gradient noise, each shaped by one of nine styles,
// damped by a multiscale weighting, optionally profiled octave by octave, guided by three
// optional heightfields (shaping, distortion, persistence), normalised by an estimated range
// and passed through gain and bias curves. The rows are computed in bands on the worker pool.
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/device/RoleBases.h"
#include "core/noise/PerlinNoise.h"
#include "core/packet/PacketRef.h"

// One octave's entry of the fractal profile.
struct ProfileLevel {
    int32_t style = 0;          // an index into the "Style" labels
    float strength = 1.0f;      // factor on the octave's contribution
    uint8_t reserved[8] = {};   // kept as read, written back as held
};
static_assert(sizeof(ProfileLevel) == 16, "a profile level is 16 bytes in the record");

// What one build computes once and every band reads.
struct AdvPerlinSettings {
    HFieldRef shapingGuide;         // input 0
    HFieldRef distortionGuide;      // input 1
    HFieldRef persistenceGuide;     // input 2
    float persistenceStrength = 0;  // "Persistence Guide"
    float distortionAmount = 0;     // 0.25 x "Distortion Power", in noise units
    int32_t shapingCount = 0;       // E = min("Shapeguide Power", N)
    int32_t octaves = 0;            // N, whole octaves
    float lastFraction = 0;         // f, the weight of octave N
    int32_t style = 0;              // "Style"
    double stepX = 0;               // noise units per column
    double stepY = 0;               // noise units per row
    float low = 0, high = 0;        // AdvPerlin::EstimateRange
    float steepness = 0;            // 0.99 x "Steepness" + 0.005
    float elevation = 0;            // 0.99 x "Elevation" + 0.005
    float biasExponent = 0;         // kE = ln(elevation') / ln(0.5)
    float gainExponent = 0;         // kS = ln(1 - steepness') / ln(0.5)
};

// The accumulator of one cell; the build fills the first group as a template.
struct OctaveState {
    float persistence = 0;          // "Persistence"; per cell with a persistence guide
    float lacunarity = 0;           // "Lacunarity"
    float multiscalePower = 0;      // M
    float offsetTerm = 0;           // O = 2 x "Offset" - 1
    float gain = 0;                 // G
    int32_t multiscaleType = 0;     // T
    int32_t leadIn = 0;             // "Multiscale Lead-in"
    double startX = 0, startY = 0;  // noise coordinates of cell (0, 0)
    int32_t octave = 0;             // j, the octave being added
    double sum = 0;                 // running octave sum
    double x = 0, y = 0;            // current sampling point
    float amplitude = 1;            // a
    double weight = 1;              // w, the multiscale weight

    // The multiscale weighting of one octave's signal: returns the signal scaled by the weight
    // in force and updates the weight for the octaves after it.
    double ApplyMultiscale(double signal);
};

class AdvPerlin : public Generator {
public:
    static constexpr const char* kTag = "APRL";
    static constexpr uint8_t kRecordVersion = 2;
    static constexpr int kLevels = 8;       // profiled octaves; the rest level covers the others
    static constexpr int kStyleCount = 9;
    static constexpr int kBands = 48;

    AdvPerlin();

    // The "APRL" record: tag, version byte (2), the profile, base record. Versions 0 and 1
    // have no profile.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Advanced Perlin Noise"; }
    const char* GetTypeName() const override { return "Advanced Perlin"; }
    bool EditParameters() override;
    bool Activate(BuildContext& context) override;
    bool RandomizeSeed(int seed) override;
    void CopyFrom(Device* other) override;

    // (low, high) of the octave sum: +-(1 + p + ... ) over the octaves the build adds in full,
    // the guide term counting as one octave (or as E octaves' worth when E >= 1).
    static std::pair<float, float> EstimateRange(bool guided, int octaves, int shapingCount, float persistence);
    // The octave count for "Octaves" 0 over n + 1 cells spanning e noise units: g =
    // log2(next power of two from n) - log2(e), at least 1, rounded to float; N its whole part
    // and f the rest.
    static void AutomaticOctaves(int cells, double extent, int32_t& octaves, float& fraction);
    // The shaped signal of one octave's noise sample n for a style 0 .. 8 (0 for others).
    static double StyleSignal(int style, double n);
    template <int S>
    static double StyleSignalOf(double n);
    // The scale on a style's sample point: 0.5 for styles 1 to 5, else 1.
    static double StyleFrequency(int style) { return style >= 1 && style <= 5 ? 0.5 : 1.0; }

    // Style and strength of octave j under the profile.
    void OctaveStyle(int j, int32_t& style, float& strength) const;

    // The table whose permutation the builds use; builds seed a copy (see BasicPerlin).
    PerlinNoise table;
    uint8_t customProfile = 0;
    int32_t levelCount = 0;                 // 0 .. kLevels
    ProfileLevel levels[kLevels];
    ProfileLevel restLevel;
};

// The styles' shapes, written as selections (both sides are computed) so that rows of them
// vectorise.
template <int S>
inline __attribute__((always_inline)) double AdvPerlin::StyleSignalOf(double n) {
    const double v = n * 1.4285714285714286;   // 10 / 7
    if constexpr (S == 0) {          // "Basic"
        return v;
    } else if constexpr (S == 1) {   // "Ridged"
        return 1.0 - 2.0 * std::fabs(v);
    } else if constexpr (S == 2) {   // "Billowy"
        return 2.0 * std::fabs(v) - 1.0;
    } else if constexpr (S == 3) {   // "Smooth Ridged": from the raw sample (2.244, not pi / 1.4)
        const double q = std::cos(2.244 * n);
        return 2.0 * (q * q * q) - 1.0;
    } else if constexpr (S == 4) {   // "Smooth Billowy"
        const double q = std::cos(2.244 * n);
        return 1.0 - 2.0 * (q * q * q);
    } else if constexpr (S == 5) {   // "Sharp Ridged"
        const double t = 1.0 - std::fabs(v);
        return 2.0 * (t * t) - 1.0;
    } else if constexpr (S == 6) {   // "Flat Middle"
        const double sq = v * v;
        return v >= 0.0 ? sq : -sq;
    } else if constexpr (S == 7) {   // "Terraced"
        const double up = std::sqrt(v), down = -std::sqrt(-v);   // -0 keeps its sign
        return v >= 0.0 ? up : down;
    } else if constexpr (S == 8) {   // "Keeper's Choice 1"
        const double u = (v + 1.0) / 2.0;
        const double rise = 2.0 * (u * u * u * u) - 1.0;
        return u < 0.0 ? -1.0 : rise;
    } else {
        return 0.0;
    }
}
