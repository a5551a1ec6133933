#pragma once
// What the scalar library's tests share: the basic library's small world (core services, a
// world with its result sets, scripted dialogs), a source of parameter packets, and a build
// of one transformer fed by such sources.
#include <gtest/gtest.h>

#include <vector>

#include "core/packet/ParamPacket.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

namespace ScalarTest {

using namespace BasicWorld;

// Sends a parameter packet of its parameter (type, value, range) on output 0.
class ParamSource : public ParamDevice {
public:
    explicit ParamSource(int32_t type, ParameterValue v, ParameterValue lo = ParameterValue::Float(0.0f),
                         ParameterValue hi = ParameterValue::Float(1.0f))
        : type(type), value(v), lo(lo), hi(hi) {
        SetIdentity("TPRM", nullptr, nullptr);
        SetupPorts(0, 1, PACKET_PARAMETER | PACKET_SCALAR);
    }
    static ParamSource* Float(float v) { return new ParamSource(PT_FLOAT, ParameterValue::Float(v)); }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "parameter source"; }
    const char* GetTypeName() const override { return "Parameter Source"; }
    bool Activate(BuildContext& context) override {
        ParamPacketRef p = ParamPacket::Create();
        p->parameter.type = type;
        p->parameter.value = value;
        p->parameter.minimum = lo;
        p->parameter.maximum = hi;
        SetOutput(std::move(p), 0, context);
        return true;
    }
    int32_t type;
    ParameterValue value, lo, hi;
};

struct ScalarWorld : WorldFixture {
    ParamSource* FloatSource(float v) {
        ParamSource* s = ParamSource::Float(v);
        world().AddDevice(s);
        return s;
    }
    // Builds the sources and then the device over a small area; the device's build code.
    int BuildWith(Device* device, const std::vector<Device*>& sources) {
        BuildContext c = Context(Area(2, 2));
        for (Device* s : sources) s->Build(c);
        return device->Build(c);
    }
    // Output i of the device as a parameter packet (null when there is none or it is another).
    ParamPacketRef ParamOutput(Device* d, int i = 0) { return PacketCast<ParamPacket>(Output(d, i)); }
    // Runs what the builds posted to the GUI thread.
    void PumpRunFunctions() { host.appImpl.ProcessRunFunctions(); }
};

} // namespace ScalarTest
