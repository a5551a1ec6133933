#pragma once
// The automation scalar ("SAGN"): no inputs, one parameter output. During a build it outputs
// the value of a named script variable when the running script has set it, and its default
// value otherwise, so that a script can build one world many times with different settings.
#include <cstdint>
#include <string>

#include "core/device/RoleBases.h"

class AutomationScalar : public ScalarDevice {
public:
    static constexpr const char* kTag = "SAGN";
    static constexpr uint8_t kRecordVersion = 1;

    AutomationScalar();
    static Device* Create();

    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    int GetColor() const override { return 0xDDEFDD; }
    const char* GetDescription() const override { return "Outputs a single value between 0 and 1"; }
    const char* GetTypeName() const override { return "Automation Scalar"; }
    int GetCategory() const override { return DC_PARAMETER; }
    bool RunCommand(int) override { return false; }
    bool RandomizeSeed(int) override { return false; }
    void CopyFrom(Device* other) override;
    // The automation scalar dialog through the hook below; false without one.
    bool EditParameters() override;
    // A float parameter packet (range 0..1, value not clamped) as output 0.
    bool Activate(BuildContext& context) override;

    // The value the device outputs now: the variable of the active engine, or the default.
    float CurrentValue() const;

    std::string variableName;   // at most 255 bytes are stored
    float defaultValue = 0.0f;

    // Set by the program's dialog code: edits name and default, true on OK.
    static bool (*editHook)(std::string& name, float& value);
};

// The built-in type table's create function ("SAGN"), and its destroy function.
Device* CreateAutomationScalar();
void DestroyAutomationScalar(Device* device);
