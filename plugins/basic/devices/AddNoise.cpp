/*
 * Perturbs a heightfield with a seeded pseudo-random sequence. Activate takes the field from input
 * 0 or starts a cleared one, turns the amount parameters into a strength, runs the generator over
 * the cells and passes the same field on as output. The sequence is one chain in which each state
 * comes from the one before, so the cells must be walked in order. Parameters are read back by
 * their label text, so the labels in the constructor and the lookups must match.
 */
#include "plugins/basic/devices/AddNoise.h"

#include "core/packet/HField.h"
#include "core/world/BuildContext.h"

AddNoise::AddNoise() : BasicDevice(kTag, &Brisel::CreateDevice<AddNoise>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    inputs[0]->style = PORT_STYLE_HIGHLIGHT;   // optional: without it the device generates
    AddParameter(Parameter::Choice("Noise Type", 0, {"Normal noise", "Additive noise"}));
    Parameter amount = Parameter::Float("Noise Amount", 0.1f, 0.0f, 1.0f);
    amount.style = PS_EXPONENTIAL;
    AddParameter(amount);
    AddParameter(Parameter::Integer("Seed", Brisel::SeedTick(), 0, 32767));
    AddParameter(Parameter::Button("Randomize Seed", &Brisel::RandomizeSeedCommand));
    AddParameter(Parameter::Boolean("Adjust by Scale", true));
    // The indices follow the order of the AddParameter calls above, so a parameter inserted
    // earlier shifts them.
    Brisel::DescribeParameter(*this, 0, "The type of noise: Normal noise goes above and below the terrain, "
                                        "while Additive only goes above");
    Brisel::DescribeParameter(*this, 1, "The amount of noise to add to the terrain");
}

bool AddNoise::RandomizeSeed(int seed) { return Brisel::StoreSeed(*this, "Seed", seed); }

uint32_t AddParkMillerNoise(float* cells, uint64_t count, uint32_t seed, float amount, bool normal) {
    uint32_t s = seed;
    if (!cells) return s;
    constexpr float kScale = 1.0f / 2147483648.0f;   // 2^-31
    for (uint64_t i = 0; i < count; ++i) {
        // The state advances before it is used: seed 1 gives the first cell 16807 × 2^-31, about
        // 0.0000078, or about -0.5 for normal noise.
        s = ParkMillerNext(s);
        float v = static_cast<float>(s) * kScale;
        if (normal) v -= 0.5f;
        cells[i] += v * amount;
    }
    return s;
}

// Squaring gives finer control at the low end: 0.1 becomes 0.01. With 1024 cells over a span of 1,
// that is then scaled by 512 / 1024 to 0.005, so a denser grid gets weaker noise per cell.
float NoiseAmountFor(float noiseAmount, bool adjustByScale, const WorldArea& area) {
    float a = noiseAmount * noiseAmount;
    if (adjustByScale) {
        const float span = area.x1 - area.x0;
        // A degenerate rectangle would make the amount infinite; it is left unscaled instead.
        if (span > 0.0f && area.width > 0) {
            const float cellsPerUnit = static_cast<float>(area.width) / span;
            a = a * 512.0f / cellsPerUnit;
        }
    }
    return a;
}

bool AddNoise::Activate(BuildContext& context) {
    int kind = GetIntParameter("Noise Type");
    HFieldRef field = CastToHField(RetrieveInput(0, context));
    if (!field) {
        field = HField::CreateWithArea(context.area);
        field->Clear();
        field->displayHint = 1;
        kind = 1;   // a flat field only rises
    }
    // The field's own area is used, not the context's, so an input is scaled by its own cell
    // density.
    const float amount = NoiseAmountFor(GetFloatParameter("Noise Amount"), GetBoolParameter("Adjust by Scale") != 0,
                                        field->area);
    const uint32_t seed = static_cast<uint32_t>(GetIntParameter("Seed"));
    AddParkMillerNoise(field->cells, field->CellCount(), seed, amount, kind == 0);
    field->Clamp01();
    // The tag must be set before SetOutput, which receives the field by move.
    field->SetTag(GetName());
    SetOutput(std::move(field), 0, context);
    return true;
}
