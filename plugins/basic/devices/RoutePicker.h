#pragma once
// Route Picker ("U_MC"): passes on one of n inputs, the very packet that arrived, of any kind.
//
// Invariant after creation, loading, copying and every accepted edit: n inputs (n the count
// parameter, 1..16), all optional, and "Input Choice" ranges over 0..n - 1.
#include <cstdint>

#include "core/io/BinaryStream.h"
#include "plugins/basic/devices/BasicDevice.h"

class MultiChooser : public Brisel::BasicDevice<Utility> {
public:
    static constexpr const char* kTag = "U_MC";
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr int kMinPorts = 1;
    static constexpr int kMaxPorts = 16;

    MultiChooser();

    const char* GetDescription() const override { return "Chooses one of several inputs based on a parameter"; }
    const char* GetTypeName() const override { return "Route Picker"; }
    bool SupportsPresets() const override { return false; }
    const char* GetInputName(int) const override { return "Choice Input"; }
    // A foreign record leaves the device as it was.
    bool Load(Tellurix::BinaryReader& in) override;
    // The base copy, then inputs added or removed at the end for the copied count.
    void CopyFrom(Device* other) override;
    // Linked inputs cannot be removed; on OK the inputs follow the new count, links kept.
    bool EditParameters() override;
    // Input "Input Choice" to output 0; not built when that input has no packet.
    bool Activate(BuildContext& context) override;

protected:
    // Inputs rebuilt from scratch for the stored count (clamped into 1..16) before the world
    // restores the links; the stored choice clamped to them.
    void AfterLoad(uint8_t version) override;

private:
    bool loadedBase = false;
};
