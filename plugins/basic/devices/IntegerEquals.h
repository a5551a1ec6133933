#pragma once
// Integer Equals ("I_EQ"): a boolean parameter packet that is true when the integer (or
// choice) parameter arriving at the input equals "Comparison Value". "Current Evaluation"
// shows the last result.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"
#include "plugins/basic/devices/DeferredParameter.h"

class Equals : public Brisel::BasicDevice<ParamDevice> {
public:
    static constexpr const char* kTag = "I_EQ";
    static constexpr uint8_t kRecordVersion = 1;

    Equals();

    const char* GetDescription() const override { return "Returns true if the input matches an integer value"; }
    const char* GetTypeName() const override { return "Integer Equals"; }
    bool SupportsPresets() const override { return false; }
    // Not built without an integer or choice parameter packet at the input. The result is
    // shown in "Current Evaluation" on the GUI thread after the build (DeferredParameterWrite).
    bool Activate(BuildContext& context) override;

private:
    Brisel::DeferredParameterWrite shownResult{"Current Evaluation"};
};
