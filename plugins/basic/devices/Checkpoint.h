#pragma once
// Checkpoint ("CHKP"): passes each input unchanged to the output of the same index, to
// organise a network into stages. "Number of Ports" (1 to 32) pairs; each output takes on
// the packet kind of what is linked to its input.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

class CheckPoint : public Brisel::BasicDevice<Utility> {
public:
    static constexpr const char* kTag = "CHKP";
    static constexpr uint8_t kRecordVersion = 2;
    static constexpr int kMinPorts = 1;
    static constexpr int kMaxPorts = 32;

    CheckPoint();

    const char* GetDescription() const override {
        return "The Checkpoint device helps you organize your network into logical stages";
    }
    const char* GetTypeName() const override { return "Checkpoint"; }
    bool SupportsPresets() const override { return false; }
    // The dialog cannot go below the highest linked input; a new count resizes the ports at
    // the end, keeping the links of the ports that stay.
    bool EditParameters() override;
    // The base copy, then fresh, unlinked ports in the copied number.
    void CopyFrom(Device* other) override;
    void OnPortLinkChanged(int index, int kind, bool connected) override;
    // Never fails: unlinked inputs leave their outputs empty.
    bool Activate(BuildContext& context) override;

    // "Number of Ports", clamped into 1..32 (and stored back so ports and parameter agree).
    int PortCount();

protected:
    void AfterLoad(uint8_t version) override;
};
