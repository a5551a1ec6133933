#pragma once
// "Perlin Noise" ("BPRL"): one of seven octave sums of gradient noise over the build's area,
// optionally sampled at points shifted along a fixed direction by a distortion heightfield,
// normalised to 0..1.
#include <cstdint>
#include <utility>

#include "core/device/RoleBases.h"
#include "core/noise/PerlinNoise.h"

class BasicPerlin : public Generator {
public:
    static constexpr const char* kTag = "BPRL";
    static constexpr int32_t kRecordVersion = 4;

    BasicPerlin();

    // The "BPRL" record: tag, version (int32, 4), base record. Versions 2 and older carry
    // their settings between the version and the base record.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override;
    const char* GetTypeName() const override { return "Perlin Noise"; }
    const char* GetInputName(int i) const override { return i == 0 ? "Distortion Input" : "Unused"; }
    // The device's own dialog; OK also makes or removes the distortion input.
    bool EditParameters() override;
    bool Activate(BuildContext& context) override;
    bool RandomizeSeed(int seed) override;
    void CopyFrom(Device* other) override;

    // The output range assumed for the current "Style" (GradientNoise::EstimateRange).
    std::pair<float, float> EstimateRange(int octaves, float persistence, float offset) const;

    // The octave count for "Octaves" 0: the larger side's highest set bit index minus the
    // truncated log2 of its span in noise units, at least 1.
    static int AutomaticOctaves(int width, int height, float spanX, float spanY);

    // Makes the distortion input when "Distortion Enable" is set; otherwise, when it was set
    // before (wasEnabled), disconnects the input and removes it.
    void UpdateDistortionPort(bool wasEnabled);

    // The table whose permutation the builds use. Builds seed a copy of it and never write it,
    // so that several tiles may build the device at once; its offsets are what CopyFrom copies.
    PerlinNoise table;

private:
    bool DistortionEnabled();
};
