#pragma once
// Probability ("PROB"): turns heights into a scatter of dots whose density follows the
// height. The dots come from the classic generator reseeded with 12312 at every build, on the
// building thread's own state: the same input always gives the same dots, and builds running
// at once on other threads neither disturb nor are disturbed by it.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

constexpr unsigned kScatterSeed = 12312;

// Cells begin..end - 1 in index order, drawing from the calling thread's classic generator:
// a cell becomes 1 when v >= r1 / 32767 - b and (r2 drawn only then) s >= r2 / 32767, else 0.
// b = 2 × bias - 1, s = strength.
void ScatterCells(float* cells, uint64_t begin, uint64_t end, float b, float s);

class ProbScatter : public Brisel::BasicDevice<Filter> {
public:
    static constexpr const char* kTag = "PROB";
    static constexpr uint8_t kRecordVersion = 1;

    ProbScatter();

    const char* GetDescription() const override {
        return "Creates a dot scatter based upon the heightfield as a probability density function";
    }
    const char* GetTypeName() const override { return "Probability"; }
    bool HasMaskInput() const override { return true; }
    // The input heightfield changed in place, shown as a mask; not built without one. The
    // cells are visited in one sequence on the building thread (each draw depends on the
    // ones before it), with progress in steps of 2 %.
    bool Activate(BuildContext& context) override;
};
