#pragma once
// "Erosion" ("EROD"): the older erosion device, hidden from placement but loaded and built
// with the worlds that hold it. A Monte-Carlo droplet simulation on the build thread, either
// one pass of rainwater weathering or river iterations that carve along the flow; outputs
// the eroded heightfield and flow, wear and deposition maps.
#include <cstdint>

#include "core/device/RoleBases.h"
#include "core/packet/HField.h"

class BuildContext;

namespace LegacyErosion {

// The pass variants, by "Filter Type".
enum Variant : int32_t { Plain = 0, Smoothed = 1, Inverse = 2 };

struct DropletSettings {
    Variant variant = Plain;
    float hardness = 1.0f;   // "Hardness": capacity factor g = hardness x 0.2
    int32_t amount = 100;    // "Amount": percent of the base droplet count
};

// Droplets of one pass: (((h - 2)(w - 2) a) / 100) x amount / 100 in 64-bit integers;
// 0 without an interior (fewer than 3 cells in either direction) or a count below 0.
int64_t DropletCount(int32_t width, int32_t height, int32_t passAmount, int32_t amount);

// One droplet pass over H with the flow, wear and deposition maps (all of H's grid), drawing
// from the calling thread's classic generator; reports progress on `context` for `device`.
// Ends with H clamped to 0..1, the maps stretched to 0..1 and progress 100. False when the
// build asked to stop (the pass ends early, the rest of the pass still runs).
bool RunDroplets(HField& H, HField& F, HField& Wr, HField& D, int32_t passAmount, const DropletSettings& s,
                 BuildContext& context, Device* device);

// Row 0 from row 1 and the last row from the one before, then column 0 from column 1 and the
// last column from the one before.
void ReplicateBorder(HField& field);

} // namespace LegacyErosion

class Erosion : public NaturalFilter {
public:
    static constexpr const char* kTag = "EROD";
    static constexpr uint8_t kRecordVersion = 5;

    Erosion();

    // Tag, version byte (5), base record. Versions 2 to 4 carry a block of settings between
    // the version and the base record.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override {
        return "A general purpose, stochastically-driven wind and rain erosion simulation";
    }
    const char* GetTypeName() const override { return "Erosion"; }
    const char* GetOutputName(int i) const override;
    // The type's own dialog ("Monte-Carlo Water Erosion"), or the generic one while the
    // dialog part is not loaded.
    bool EditParameters() override;
    bool HasMaskInput() const override { return true; }
    // Not built without an input heightfield, with a "Method" other than 0 and 1, or when the
    // build asked to stop (the outputs made so far are still set).
    bool Activate(BuildContext& context) override;
};
