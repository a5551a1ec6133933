#pragma once
// Bias/Gain ("BIGA"): the bias and gain curves of procedural texturing applied to every cell
// of a heightfield or every channel of a bitmap. The output port's packet kind follows what
// is linked to the input, and the record keeps it.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

// The mapping of one value: b = v^k1, then gain around one half with exponent k2.
struct BiasGainCurve {
    float k1 = 1.0f;   // ln(bias) / ln(0.5)
    float k2 = 1.0f;   // ln(1 - gain) / ln(0.5)

    static BiasGainCurve From(float bias, float gain);
    float operator()(float v) const;
};

// The curve over count values from in to out (out may be in): the heightfield kernel, run
// row by row.
void ApplyBiasGain(const float* in, float* out, uint64_t count, const BiasGainCurve& curve);

class BiasGain : public Brisel::BasicDevice<Filter> {
public:
    static constexpr const char* kTag = "BIGA";
    static constexpr uint8_t kRecordVersion = 2;

    BiasGain();

    const char* GetDescription() const override { return "Brightness/Contrast adjustment"; }
    const char* GetTypeName() const override { return "Bias/Gain"; }
    bool HasMaskInput() const override { return true; }
    // Copies the output kind and the output port's mask, then the base state.
    void CopyFrom(Device* other) override;
    // A new link at input 0 makes the output kind that of the upstream output port and tells
    // the devices downstream; a lost link keeps the kind.
    void OnPortLinkChanged(int index, int kind, bool connected) override;
    // Heightfield cells mapped in place (not clamped); bitmap channels mapped and clamped.
    bool Activate(BuildContext& context) override;

    int32_t GetOutputKind() const { return outputKind; }

protected:
    bool LoadExtraState(Tellurix::BinaryReader& in, uint8_t version) override;
    bool SaveExtraState(Tellurix::BinaryWriter& out) override;
    void AfterLoad(uint8_t version) override;

private:
    int32_t outputKind = PACKET_HEIGHTFIELD;
};
