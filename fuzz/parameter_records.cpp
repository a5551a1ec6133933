// Parameter records, parameter lists and device base records from arbitrary bytes: read in
// merge and replace mode into a declared device, written back, and read again.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"

namespace {

class FuzzDevice : public Device {
public:
    FuzzDevice() {
        SetupPorts(1, 2, 4);
        AddParameter(Parameter::Integer("Number of Outputs", 2, 1, 16), PF_NO_PORT);
        AddParameter(Parameter::Float("Scale", 0.5f, 0.0f, 1.0f, "scale"));
        AddParameter(Parameter::Choice("Mode", 0, {"a", "b", "c"}));
        AddParameter(Parameter::Text("Path", "file"));
        Parameter fixed = Parameter::Integer("Fixed", 3, 0, 9);
        fixed.flags = PF_READ_ONLY;
        AddParameter(fixed);
        AddParameter(Parameter::Button("Press", nullptr));
        parameters.AddRule("Scale", "Mode", ParameterRule::EnableWhenEqual, ParameterValue::Int(1));
    }
    bool Load(Tellurix::BinaryReader& in) override {
        bool ok = LoadBase(in);
        // As the multi-port devices do: the ports follow the loaded count.
        SetupPorts(1, parameters.Find("Number of Outputs")->value.i, 0);
        return ok;
    }
    bool Save(Tellurix::BinaryWriter& out) override { return SaveBase(out); }
    const char* GetDescription() const override { return ""; }
    const char* GetTypeName() const override { return "Fuzz"; }
    int GetCategory() const override { return DC_FLOW_CONTROL; }
    bool Activate(BuildContext&) override { return false; }
};

std::string Saved(Device& d) {
    std::ostringstream out;
    Tellurix::BinaryWriter w(out);
    d.Save(w);
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HostGlobalAccess* host = [] {
        auto* h = new HostGlobalAccess;
        Tellurix::SetGlobalAccess(h);
        return h;
    }();
    (void)host;

    // The bytes as a device base record (merge mode), then its own output read back.
    {
        FuzzDevice d;
        Tellurix::MemoryInputStream in(data, size);
        Tellurix::BinaryReader reader(in);
        if (d.Load(reader)) {
            d.Parameters().ApplyRules(-1);
            std::string again = Saved(d);
            FuzzDevice e;
            Tellurix::MemoryInputStream in2(again.data(), again.size());
            Tellurix::BinaryReader reader2(in2);
            if (!e.Load(reader2)) __builtin_trap();
        }
    }
    // The bytes as a parameter list in replace mode.
    {
        ParameterList list;
        list.replaceMode = 1;
        Tellurix::MemoryInputStream in(data, size);
        Tellurix::BinaryReader reader(in);
        if (list.Load(reader)) {
            list.ApplyRules(-1);
            std::ostringstream out;
            Tellurix::BinaryWriter w(out);
            list.Save(w);
        }
    }
    return 0;
}
