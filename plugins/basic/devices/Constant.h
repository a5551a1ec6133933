#pragma once
// Constant ("CHGT"): the simplest generator, a plain at one height.
#include "plugins/basic/devices/BasicDevice.h"

class ConstantHeight : public Brisel::BasicDevice<Generator> {
public:
    static constexpr const char* kTag = "CHGT";
    static constexpr uint8_t kRecordVersion = 1;

    ConstantHeight();

    const char* GetDescription() const override { return "Creates a simple plain at a given height"; }
    const char* GetTypeName() const override { return "Constant"; }
    // The height is the same everywhere: there is no origin to follow.
    bool HasCoordinateInput() const override { return false; }
    // A heightfield over the context's area, every cell the "Height" parameter (not clamped).
    bool Activate(BuildContext& context) override;
};

// Fills count cells with one height.
void FillConstant(float* cells, uint64_t count, float height);
