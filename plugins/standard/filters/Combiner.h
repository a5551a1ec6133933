#pragma once
// "Combiner" ("COMB", a hidden, obsolete type): combines heightfields A (input 0) and B
// (input 1) by one of eight operations with a strength. Kept so that old worlds load.
#include <cstddef>
#include <cstdint>

#include "core/device/RoleBases.h"
#include "plugins/standard/filters/Selectors.h"

namespace Corvex {
// a := method(a, b, s) over n cells, then clamped to 0..1 (NaN becoming 1). False for a
// method outside 0..7 (nothing changed).
bool CombineCells(float* a, const float* b, size_t n, int method, float strength);
} // namespace Corvex

class Combiner : public CombineFilter {
public:
    static constexpr const char* kTag = "COMB";
    static constexpr uint8_t kRecordVersion = 3;

    Combiner();
    const char* GetDescription() const override { return "Combine several inputs procedurally"; }
    const char* GetTypeName() const override { return "Combiner"; }
    bool HasMaskInput() const override { return false; }
    // Tag, version 3, base record. Version 2 held "Strength" as a percentage; a record
    // without a version byte carries the percentage and the method (int32) first.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    bool EditParameters() override;
    bool Activate(BuildContext& context) override;

    Corvex::LiveEditLock editLock;
};
