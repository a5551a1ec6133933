#pragma once
// "Curves" ("CURV"): remaps every height through a 512-entry curve that the user draws or
// picks in the curve dialog, blended with the unchanged height by "Curve Power".
//
// The dialog rewrites the table (and "Curve Power") on the GUI thread while a preview may be
// building the device on a worker: every write takes the device's lock, and a build copies
// the table and reads its strength under the same lock once, at its start.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/device/RoleBases.h"

class HeightCurve : public Filter {
public:
    static constexpr const char* kTag = "CURV";
    static constexpr int kEntries = 512;
    static constexpr int kOldEntries = 256;
    static constexpr uint8_t kRecordVersion = 2;
    // The single-precision value of 1/511: the default table runs from 0 to 1.
    static constexpr float kDefaultStep = 0.0019569471f;

    using Table = std::array<float, kEntries>;
    // Runs the curve dialog modally on the device; answers 1 when it was closed with OK and
    // sets *changed when it edited the device.
    using DialogHook = int (*)(HeightCurve& device, bool* changed);

    HeightCurve();

    // "CURV", version 2, the 512 entries (float32), base record. Any other version byte
    // carries 256 entries, expanded to 512. Every entry is clamped to 0..1.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Remap terrain heights according to a given curve"; }
    const char* GetTypeName() const override { return "Curves"; }
    bool HasMaskInput() const override { return true; }
    bool SupportsPresets() const override { return true; }
    bool IsPreviewable() const override { return true; }
    void CopyFrom(Device* other) override;
    // The curve dialog on copies of the parameters and the table: OK marks the device changed
    // (true); otherwise both are put back, the application is told when the dialog edited
    // anything, and the answer is false. Without a dialog (headless) nothing changes: false.
    bool EditParameters() override;
    bool Activate(BuildContext& context) override;

    static Table DefaultTable();
    // The table, read or replaced under the lock.
    Table GetTable() const;
    void SetTable(const Table& t);
    // The lock of the table and the parameters the dialog writes.
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock<std::recursive_mutex>(lock); }
    // The table itself, for code that holds Lock().
    Table& LockedTable() { return table; }

    // The library's curve dialog (null: none, as in headless programs).
    static void SetDialogHook(DialogHook hook);
    static DialogHook GetDialogHook();

private:
    // Recursive: a dialog's commit may run a preview build on the GUI thread.
    mutable std::recursive_mutex lock;
    Table table;
};

namespace CurveKernels {

// The curve's value at height h: position t = h * 510 between entries trunc(t) and the next,
// extrapolated from the end entries for heights just outside 0..1. Positions outside the
// table (t <= -1, t >= 511) are clamped to its ends, and a NaN height is taken as 1, so
// nothing is read outside the 512 entries.
inline float MapHeight(const float* table, float h) {
    float t = h * 510.0f;
    if (!(t > -1.0f)) t = t != t ? 510.0f : 0.0f;
    else if (t >= 511.0f) return table[HeightCurve::kEntries - 1];
    const int i = static_cast<int>(t);
    const float f = t - static_cast<float>(i);
    return (1.0f - f) * table[i] + f * table[i + 1];
}

// Each of n cells becomes its mapped height * s + (1 - s) * height (NaN taken as 1).
void MapCells(const float* table, float strength, float* cells, size_t n);

} // namespace CurveKernels

namespace Vantrel {
// The destroy function of the library's devices.
void DestroyDevice(Device* device);
// Tells the application that the device changed; nothing without an application core.
void NotifyDeviceChanged(Device& device);
} // namespace Vantrel
