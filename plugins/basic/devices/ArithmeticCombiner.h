#pragma once
// Arithmetic Combiner ("TCMB", hidden): input 0 plus or minus "Amount" times input 1, clipped
// to 0..1. Registered so that stored worlds holding one still load and build.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

enum ArithmeticOperation : int32_t {
    ARITH_ADD = 0,
    ARITH_SUBTRACT = 1,
};

// a[i] += amount × b[i] (addition) or a[i] -= amount × b[i] (subtraction) over n cells; any
// other operation leaves a as it is. No clipping.
void ArithmeticCombine(float* a, const float* b, uint64_t n, float amount, int operation);

class TrueCombiner : public Brisel::BasicDevice<CombineFilter> {
public:
    static constexpr const char* kTag = "TCMB";
    static constexpr uint8_t kRecordVersion = 1;

    TrueCombiner();

    const char* GetDescription() const override { return "A combiner that performs clipped arithmetic on its inputs"; }
    const char* GetTypeName() const override { return "Arithmetic Combiner"; }
    // Two heightfields of one grid (another grid throws Tellurix::TXException); input 0 is
    // changed in place, clipped as HField::Clamp01 does, and handed on. A missing or
    // non-heightfield input: not built.
    bool Activate(BuildContext& context) override;
};
