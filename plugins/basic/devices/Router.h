#pragma once
// Router ("MSWC"): sends its one input, the very packet that arrived, of any kind, to one of
// n outputs.
//
// Invariant after creation, loading, copying and every accepted edit: n outputs (n the count
// parameter, 1..16), all optional, and "Output Choice" ranges over 0..n - 1.
#include <cstdint>

#include "core/io/BinaryStream.h"
#include "plugins/basic/devices/BasicDevice.h"

class MultiSwitch : public Brisel::BasicDevice<Utility> {
public:
    static constexpr const char* kTag = "MSWC";
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr int kMinPorts = 1;
    static constexpr int kMaxPorts = 16;

    MultiSwitch();

    const char* GetDescription() const override {
        return "Passes the input packet along to only one of the outputs, based on the routing setting.";
    }
    const char* GetTypeName() const override { return "Router"; }
    bool SupportsPresets() const override { return false; }
    // A foreign record leaves the device as it was.
    bool Load(Tellurix::BinaryReader& in) override;
    // The base copy, then fresh ports for the copied count.
    void CopyFrom(Device* other) override;
    // Linked outputs cannot be removed; on OK the outputs follow the new count, links kept.
    bool EditParameters() override;
    // Input 0 to output "Output Choice" only; not built without an input packet.
    bool Activate(BuildContext& context) override;

protected:
    // Ports rebuilt from scratch for the stored count (clamped into 1..16), the stored choice
    // clamped to them.
    void AfterLoad(uint8_t version) override;

private:
    void RebuildPorts();
    bool loadedBase = false;
};
