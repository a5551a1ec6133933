#pragma once
// "Clamp" ("CLMP"): reshapes a heightfield's range between two bounds: compresses 0..1 into
// them ("Clamp"), cuts off what lies outside them ("Clip") or stretches them out to 0..1
// ("Expand"), optionally after normalising the input to its own range.
//
// Builds read the four parameters once at their start and then work on their own copy of
// the input, so a dialog editing the parameters never changes a running pass.
#include <cstddef>
#include <cstdint>

#include "core/device/RoleBases.h"

class Clamp : public Filter {
public:
    static constexpr const char* kTag = "CLMP";
    static constexpr uint8_t kRecordVersion = 0xCE;

    enum Style : int32_t { ClampStyle = 0, ClipStyle = 1, ExpandStyle = 2 };

    Clamp();

    // The "CLMP" record: tag, marker 0xCE, base record. The older record has no marker: the
    // two bounds (float32) follow the tag, then the base record.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Reduce and displace the range of a terrain"; }
    const char* GetTypeName() const override { return "Clamp"; }
    bool EditParameters() override;
    bool Activate(BuildContext& context) override;
    // Not valid while "Normalize" is set.
    bool IsValid() const override;

    // The lowest and highest cell of the heightfield that the world's results hold at the
    // input (result set 0, else 1), starting from a lowest of 1 and a highest of 0. False,
    // with (0, 1), when there is none.
    bool FindExtents(float& lowest, float& highest);
};

namespace ClampKernels {

// The bounds in order: the smaller is lo, the larger hi.
inline void OrderBounds(float a, float b, float& lo, float& hi) {
    lo = b < a ? b : a;
    hi = b < a ? a : b;
}

// 0..1 with NaN becoming 1 (HField::Clamp01's rule), in a form that compiles to a max and a
// min: the first keeps a NaN, the second turns it into 1.
inline float Clamp01NaNToOne(float v) {
    const float u = 0.0f > v ? 0.0f : v;
    return u < 1.0f ? u : 1.0f;
}

// Each kernel reads `in` and writes `out` (n cells; `out` may be `in`).
// lo + (hi - lo) h per cell; a copy for bounds 0 and 1.
void ClampCells(const float* in, float* out, size_t n, float lo, float hi);
// Cells below lo become lo, above hi hi; NaN cells stay.
void ClipCells(const float* in, float* out, size_t n, float lo, float hi);
// (h - lo) / (hi - lo) for lo < hi unless the bounds are 0 and 1; then every cell to 0..1
// with NaN becoming 1.
void ExpandCells(const float* in, float* out, size_t n, float lo, float hi);
// One style over the cells; another style copies them.
void ApplyStyle(int style, const float* in, float* out, size_t n, float lo, float hi);

} // namespace ClampKernels
