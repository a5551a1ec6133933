#include "plugins/basic/devices/BiasGain.h"

#include <cmath>

#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/basic/devices/PacketVisitor.h"

BiasGainCurve BiasGainCurve::From(float bias, float gain) {
    const float lnHalf = std::log(0.5f);
    return {std::log(bias) / lnHalf, std::log(1.0f - gain) / lnHalf};
}

float BiasGainCurve::operator()(float v) const {
    const float b = std::pow(v, k1);
    if (b < 0.5f) return std::pow(2.0f * b, k2) * 0.5f;
    return 1.0f - std::pow(2.0f - 2.0f * b, k2) * 0.5f;
}

void ApplyBiasGain(float* values, uint64_t count, const BiasGainCurve& curve) {
    for (uint64_t i = 0; i < count; ++i) values[i] = curve(values[i]);
}

namespace {

// As HField::Clamp01: NaN becomes 1 (a negative channel raised to a fractional power).
float Clamp01(float v) {
    if (std::isnan(v)) return 1.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

BiasGain::BiasGain() : BasicDevice(kTag, &Brisel::CreateDevice<BiasGain>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    inputs[0]->acceptedTypes = PACKET_HEIGHTFIELD | PACKET_BITMAP;
    outputs[0]->acceptedTypes = outputKind;
    AddParameter(Parameter::Float("Bias", 0.5f, 0.0005f, 0.9995f));
    AddParameter(Parameter::Float("Gain", 0.5f, 0.0005f, 0.9995f));
    Brisel::DescribeParameter(*this, 0, "Adjusts the average heights of the terrain");
    Brisel::DescribeParameter(*this, 1, "Increases or decreases the contrast of the terrain");
}

// Version 2 carries the output kind; version 1 records have none and keep the current kind.
bool BiasGain::LoadExtraState(Tellurix::BinaryReader& in, uint8_t version) {
    if (version != 2) return true;
    int32_t kind = 0;
    if (!in.Read(kind)) return false;
    outputKind = kind;
    return true;
}

bool BiasGain::SaveExtraState(Tellurix::BinaryWriter& out) { return out.Write<int32_t>(outputKind); }

void BiasGain::AfterLoad(uint8_t) {
    if (!outputs.empty()) outputs[0]->acceptedTypes = outputKind;
}

void BiasGain::CopyFrom(Device* other) {
    if (auto* source = dynamic_cast<BiasGain*>(other); source && source != this) {
        outputKind = source->outputKind;
        if (!outputs.empty()) outputs[0]->acceptedTypes = outputKind;
    }
    BasicDevice::CopyFrom(other);
}

void BiasGain::OnPortLinkChanged(int index, int kind, bool connected) {
    if (kind != PK_INPUT || index != 0 || !connected || inputs.empty() || outputs.empty()) return;
    Port* upstream = inputs[0]->GetConnectedPort();
    if (!upstream) return;
    outputKind = upstream->acceptedTypes;
    if (outputKind != outputs[0]->acceptedTypes) SetOutputType(0, outputKind);
}

bool BiasGain::Activate(BuildContext& context) {
    GridPass pass;
    if (!InputPass(0, context, pass) || !pass.out) return false;
    const BiasGainCurve curve = BiasGainCurve::From(GetFloatParameter("Bias"), GetFloatParameter("Gain"));

    // Cell 0 is the input's, cell 1 the output's (the same cells when the input is reused).
    if (pass.In<HField>()) {
        Tellurix::PacketVisitor<HField> visitor(pass.out);
        visitor.AddPacket(pass.in.Ref());
        visitor.AddPacket(pass.out);
        visitor.SetCallback(this, context);
        bool complete = visitor.Visit([&curve](const Tellurix::VisitCursor<float>& c) {
            *c.Cell(1) = curve(*c.Cell(0));
        });
        if (!complete) return false;
        SetOutput(std::move(pass.out), 0, context);
        return true;
    }

    Tellurix::PacketVisitor<HField> visitor(pass.out);
    visitor.AddPacket(pass.in.Ref());
    visitor.AddPacket(pass.out);
    visitor.SetCallback(this, context);
    bool complete = visitor.VisitBitmap([&curve](const Tellurix::VisitCursor<rgb96_data_element>& c) {
        const rgb96_data_element* v = c.Cell(0);
        rgb96_data_element* o = c.Cell(1);
        o->r = Clamp01(curve(v->r));
        o->g = Clamp01(curve(v->g));
        o->b = Clamp01(curve(v->b));
    });
    if (!complete) return false;
    SetOutput(std::move(pass.out), 0, context);
    return true;
}
