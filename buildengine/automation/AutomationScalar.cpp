/*
 * Implements a device that outputs one float, chosen afresh on each activation: the active
 * engine's script variable of the stored name if it exists, else the stored default. Load and Save
 * must keep the same field order, with the base record last. Editing goes through a hook that
 * other code installs, and works on copies until it succeeds.
 */
#include "buildengine/automation/AutomationScalar.h"

#include <algorithm>
#include <cstring>

#include "buildengine/automation/AutomationEngine.h"
#include "core/io/BinaryStream.h"
#include "core/packet/ParamPacket.h"

bool (*AutomationScalar::editHook)(std::string& name, float& value) = nullptr;

Device* CreateAutomationScalar() { return AutomationScalar::Create(); }
void DestroyAutomationScalar(Device* device) { delete device; }

AutomationScalar::AutomationScalar() {
    SetIdentity(kTag, &CreateAutomationScalar, &DestroyAutomationScalar);
    // No inputs and one output, the port 0 that Activate fills.
    SetupPorts(0, 1, PACKET_PARAMETER | PACKET_SCALAR);
}

Device* AutomationScalar::Create() { return new AutomationScalar(); }

bool AutomationScalar::Load(Tellurix::BinaryReader& in) {
    if (!in.ExpectTag(kTag)) return false;
    uint8_t version = 0;   // every version reads the same
    uint8_t length = 0;
    if (!in.Read(version) || !in.Read(length)) return false;
    std::string text(length, '\0');
    if (length && !in.ReadBytes(text.data(), length)) return false;
    float value = 0.0f;
    if (!in.Read(value)) return false;
    // The members change only after name and value have both been read, so a record cut short
    // before that leaves them as they were; LoadBase can still fail afterwards.
    variableName = std::move(text);
    defaultValue = value;
    return LoadBase(in);
}

bool AutomationScalar::Save(Tellurix::BinaryWriter& out) {
    // The length field holds one byte: longer names are stored cut to 255 bytes rather than
    // with a length that disagrees with the bytes that follow.
    const size_t length = std::min<size_t>(variableName.size(), 255);
    out.WriteTag(kTag);
    out.Write(kRecordVersion);
    out.Write(static_cast<uint8_t>(length));
    out.WriteBytes(variableName.data(), length);
    out.Write(defaultValue);
    return SaveBase(out) && out.Ok();
}

void AutomationScalar::CopyFrom(Device* other) {
    Device::CopyFrom(other);
    // A device of another type gives only its base settings, and copying from itself changes
    // neither field.
    if (auto* source = dynamic_cast<AutomationScalar*>(other); source && source != this) {
        variableName = source->variableName;
        defaultValue = source->defaultValue;
    }
}

bool AutomationScalar::EditParameters() {
    if (!editHook) return false;
    std::string name = variableName;
    float value = defaultValue;
    if (!editHook(name, value)) return false;
    variableName = name;
    defaultValue = value;
    // Reached only when the hook returns true, so a cancelled edit does not signal a change.
    Changed();
    return true;
}

float AutomationScalar::CurrentValue() const {
    AutomationEngine* engine = AutomationEngine::FindActive();
    // The variable is tested first because one that is not set must give the default, even while
    // an engine is active.
    if (engine && engine->HasVariable(variableName.c_str())) return engine->GetVariable(variableName.c_str());
    return defaultValue;
}

bool AutomationScalar::Activate(BuildContext& context) {
    ParamPacketRef packet = ParamPacket::Create();
    if (!packet) return false;
    packet->parameter.type = PT_FLOAT;
    // The range describes the parameter only; a script value of 1.5 goes out as 1.5.
    packet->parameter.minimum = ParameterValue::Float(0.0f);
    packet->parameter.maximum = ParameterValue::Float(1.0f);
    packet->parameter.value = ParameterValue::Float(CurrentValue());
    SetOutput(std::move(packet), 0, context);
    return true;
}
