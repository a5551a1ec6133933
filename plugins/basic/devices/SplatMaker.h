#pragma once
// Splat Converter ("NORM"): rewrites 2 to 16 masks cell by cell into texture splat weights
// that share out at most 1, optionally favouring an order of inputs, with a dominant mask that
// may push the others out.
//
// Invariant after creation, loading, copying and every accepted edit: N inputs "Input Mask i"
// and N outputs "Splat Mask i", all heightfields, N the "Number of Inputs" (2..16).
#include <cstdint>

#include "core/io/BinaryStream.h"
#include "plugins/basic/devices/BasicDevice.h"

namespace Brisel {

enum SplatPriority : int { kSplatEqual = 0, kSplatTop = 1, kSplatBottom = 2, kSplatVariety = 3, kSplatBestMatch = 4 };

// One cell: values[0..n-1] are the masks' values in input order, rewritten in place.
// behavior is "Priority Behavior" (0..4), priority and exclusion the two strengths.
void SplatCell(float* values, int n, int behavior, float priority, float exclusion);

} // namespace Brisel

class SplatMaker : public Brisel::BasicDevice<Converter> {
public:
    static constexpr const char* kTag = "NORM";
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr int kMinMasks = 2;
    static constexpr int kMaxMasks = 16;

    SplatMaker();

    const char* GetDescription() const override { return "Convert a set of input masks into a set of splat masks."; }
    const char* GetTypeName() const override { return "Splat Converter"; }
    // Ports follow the copied count.
    void CopyFrom(Device* other) override;
    // No linked input can be removed; on OK the ports follow the new count, links kept.
    bool EditParameters() override;
    bool Activate(BuildContext& context) override;

    // N inputs and outputs (links of the ports kept), named; N clamped into 2..16 first.
    void SetPortCounts();

protected:
    void AfterLoad(uint8_t version) override;
};
