#pragma once
// "Terrace" ("TRCE"): cuts a heightfield into level steps. Simple rounds heights to a number
// of levels; Sharp and Smooth keep a shaped slope inside each step and can stack layers of
// terracing at falling frequencies. Input 1 optionally modulates the level count per cell.
// Rows are independent and spread over the worker pool.
#include <cstddef>
#include <cstdint>

#include "core/device/RoleBases.h"

namespace Corvex {

// What one terracing pass reads, fixed at the start of the build.
struct TerraceSettings {
    int method = 1;        // 0 simple, 1 sharp (bias), 2 smooth (gain)
    int terraces = 7;
    float shape = 0.875f;
    int layering = 1;
};

// The per-row kernel: terraces n cells of `in` into `out` (which may be `in`). `modulation`
// is null for the constant 1/3.
// Prepared once per pass; rows share it read-only.
class TerraceKernel {
public:
    explicit TerraceKernel(const TerraceSettings& s);
    // Sharp and Smooth on the vector units (their powers within a few units in the last
    // place of RowScalar's); Simple there too, with RowScalar's cells exactly. `out` may be
    // `in`.
    void Row(const float* in, float* out, const float* modulation, size_t n) const;
    // One cell at a time with the C library's powers.
    void RowScalar(const float* in, float* out, const float* modulation, size_t n) const;
    // The shaping of one fraction t in -1..1 (the sign is kept).
    float Shape(float t) const;

    static constexpr float kNoModulation = 0.33333334f;

private:
    bool simple = false;
    bool smooth = false;
    float levels = 7.0f;        // N (simple) or f0 (sharp and smooth)
    int layers = 1;
    float exponent = 1.0f;      // bias exponent: ln k / ln 0.5 (of 1 - k for gain)
};

} // namespace Corvex

class Terrace : public Filter {
public:
    static constexpr const char* kTag = "TRCE";
    static constexpr uint8_t kRecordVersion = 253;

    Terrace();
    const char* GetDescription() const override;
    const char* GetTypeName() const override { return "Terrace"; }
    const char* GetInputName(int i) const override;
    bool HasMaskInput() const override { return true; }
    // Tag, version 253 (254 reads the same), base record; a record without the version byte
    // carries the method, the count and the shape in sixteenths (three int32) first.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    // False (not built, no output) without a heightfield at input 0 or when the pass was
    // stopped. A modulation field of another grid than input 0 raises Tellurix::TXException.
    bool Activate(BuildContext& context) override;

    Corvex::TerraceSettings ReadSettings();
};
