#pragma once
// Add Noise ("ANOI"): one pseudo-random value per cell added to a heightfield, from the
// minimal standard generator, so that the noise of a cell depends only on the seed and the
// cell's index.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

class AddNoise : public Brisel::BasicDevice<Filter> {
public:
    static constexpr const char* kTag = "ANOI";
    static constexpr uint8_t kRecordVersion = 1;

    AddNoise();

    const char* GetDescription() const override { return "Adds high-frequency noise to a terrain"; }
    const char* GetTypeName() const override { return "Add Noise"; }
    bool HasMaskInput() const override { return true; }
    bool RandomizeSeed(int seed) override;
    // Noise added to input 0 in place, or additive noise over a flat field of the build's
    // area when there is no input; clamped to 0..1.
    bool Activate(BuildContext& context) override;
};

// One step of the minimal standard generator, s × 16807 mod (2^31 − 1), by halves in 32 bits.
inline uint32_t ParkMillerNext(uint32_t s) {
    uint32_t lo = 16807u * (s & 0xFFFFu);
    const uint32_t hi = 16807u * (s >> 16);
    lo += ((hi & 0x7FFFu) << 16) + (hi >> 15);
    if (lo > 0x7FFFFFFFu) lo -= 0x7FFFFFFFu;
    return lo;
}

// Adds v × amount to each of count cells in storage order, v = state × 2^-31 (less 0.5 for
// normal noise), the state advancing once per cell from `seed`. Answers the last state.
uint32_t AddParkMillerNoise(float* cells, uint64_t count, uint32_t seed, float amount, bool normal);

// The amount the build uses: ("Noise Amount")², scaled by 512 / (cells per world unit along
// x) when adjusting by scale. A rectangle without width leaves the amount unscaled.
float NoiseAmountFor(float noiseAmount, bool adjustByScale, const WorldArea& area);
