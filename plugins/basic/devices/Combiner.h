#pragma once
// Combiner ("CMB2"): blends two inputs cell by cell with one of eleven methods weighted by a
// strength. Two heightfields give a heightfield; as soon as either input is a bitmap both are
// treated as bitmaps (a heightfield becomes grey) and the output is a bitmap. The output
// port's kind follows what is linked to the inputs, and the record keeps it.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

namespace Brisel {

enum CombineMethod : int32_t {
    COMBINE_AVERAGE = 0,
    COMBINE_ADD = 1,
    COMBINE_SUBTRACT = 2,
    COMBINE_MULTIPLY = 3,
    COMBINE_MAX = 4,
    COMBINE_MIN = 5,
    COMBINE_POWER = 6,
    COMBINE_ROOT = 7,
    COMBINE_DETAIL = 8,
    COMBINE_DIFFERENCES = 9,
    COMBINE_SCREEN = 10,
};

// One method on one value pair; an unknown method answers a.
float CombineValues(int method, float a, float b, float s);
// a[i] = CombineValues(method, a[i], b[i], s) for count floats (a bitmap's channels are just
// three times as many floats: channel c of A meets channel c of B).
void CombineCells(float* a, const float* b, uint64_t count, int method, float s);

} // namespace Brisel

class Combiner2 : public Brisel::BasicDevice<CombineFilter> {
public:
    static constexpr const char* kTag = "CMB2";
    static constexpr uint8_t kRecordVersion = 2;

    Combiner2();

    const char* GetDescription() const override { return "Combine two inputs into one"; }
    const char* GetTypeName() const override { return "Combiner"; }
    bool HasMaskInput() const override { return true; }
    // Copies the output kind (and the output port's mask), then the base state.
    void CopyFrom(Device* other) override;
    int GetCommandCount() const override { return 1; }
    const char* GetCommandName(int) const override { return "Swap inputs"; }
    // Swaps the two input ports with their links; the output kind stays.
    bool RunCommand(int) override;
    // A new link at an input recomputes the output kind (bitmap when either input is fed by a
    // port accepting exactly bitmaps) and tells the devices downstream; a lost link keeps it.
    void OnPortLinkChanged(int index, int kind, bool connected) override;
    // False when an input packet is missing; true without an output when neither path
    // applies. Inputs of different grids throw Tellurix::TXException.
    bool Activate(BuildContext& context) override;
    // Answers true (the combiner family's own query).
    virtual bool IsCombiner() const { return true; }

    int32_t GetOutputKind() const { return outputKind; }

protected:
    bool LoadExtraState(Tellurix::BinaryReader& in, uint8_t version) override;
    bool SaveExtraState(Tellurix::BinaryWriter& out) override;
    void AfterLoad(uint8_t version) override;

private:
    int32_t outputKind = PACKET_HEIGHTFIELD;
};
