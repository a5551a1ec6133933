#pragma once
// "Chooser" ("CHOS"): blends input A towards input B as the guide C rises, from B towards A,
// or adds B to A in proportion to C. A and B are both heightfields or both bitmaps (the
// output follows them); C is a heightfield.
//
// Builds read "Method" once at their start and then work on their own copies of the inputs.
#include <cstddef>
#include <cstdint>

#include "core/device/RoleBases.h"
#include "core/packet/TXGridPacket.h"

class Chooser : public Filter {
public:
    static constexpr const char* kTag = "CHOS";
    static constexpr uint8_t kRecordVersion = 0xCF;

    enum Method : int32_t { AToB = 0, BToA = 1, AddB = 2 };

    Chooser();

    // The "CHOS" record: tag, marker 0xCF, the size 4 and the output type (int32), base
    // record. Marker 0xCE: base record only, "Method" 1 then meant "Add B to A". No marker:
    // "Method" (int32) and 4 unused bytes, then the base record.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    int GetColor() const override { return 0xB0723D; }
    const char* GetDescription() const override { return "Combine 2 inputs according to a 3rd"; }
    const char* GetTypeName() const override { return "Chooser"; }
    const char* GetInputName(int i) const override;
    bool EditParameters() override;
    // Not built for a missing input or A and B of different kinds; B or C on another grid
    // than A raises Tellurix::TXException.
    bool Activate(BuildContext& context) override;
    // A link being made to A or B re-evaluates the output type from the links present before
    // it: a bitmap at A, else at B, makes a bitmap output.
    void OnPortLinkChanged(int index, int kind, bool connected) override;
    void CopyFrom(Device* other) override;

    int32_t outputType = PACKET_HEIGHTFIELD;
};

namespace ChooserKernels {

// A[i] from A[i], B[i] and C[i] by the method, then clamped to 0..1 (NaN becoming 1 for
// heights; a NaN colour channel stays NaN, as BMPacket::Clamp01 leaves it). Another method
// only clamps.
void BlendHeights(int method, float* a, const float* b, const float* c, size_t n);
void BlendColors(int method, rgb96_data_element* a, const rgb96_data_element* b, const float* c, size_t n);

} // namespace ChooserKernels
