/*
 * Replaces each height by a dot or a blank, using random draws compared with the height. Activate
 * seeds the generator, then passes the cells to ScatterCells in consecutive chunks so that
 * progress can be reported between them. The generator's state carries over from chunk to chunk,
 * so cell order and the number of draws decide the pattern.
 */
#include "plugins/basic/devices/Probability.h"

#include <algorithm>
#include <utility>

#include "core/packet/HField.h"
#include "core/platform/ClassicRandom.h"
#include "core/world/BuildContext.h"

void ScatterCells(float* cells, uint64_t begin, uint64_t end, float b, float s) {
    if (!cells) return;
    const float scale = static_cast<float>(Tellurix::kClassicRandMax);
    for (uint64_t i = begin; i < end; ++i) {
        bool dot = false;
        // With b = 0 a height of 0.3 passes about 30% of the time, and a strength of 0.5 then
        // halves that to about 15%. A failed first test takes one draw and a passed one takes two,
        // so drawing both up front would change the dots of later cells. A NaN cell fails and
        // becomes 0.
        if (cells[i] >= static_cast<float>(Tellurix::ClassicRand()) / scale - b)
            dot = s >= static_cast<float>(Tellurix::ClassicRand()) / scale;
        cells[i] = dot ? 1.0f : 0.0f;
    }
}

ProbScatter::ProbScatter() : BasicDevice(kTag, &Brisel::CreateDevice<ProbScatter>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    AddParameter(Parameter::Choice("Probability Type", 0, {"Uniform"}, "The type of probability function to use."));
    AddParameter(Parameter::Float("Bias", 0.5f, 0.0f, 1.0f,
                                  "Adjusts what value in the heightfield is considered to be 50% likely."));
    AddParameter(Parameter::Float("Strength", 1.0f, 0.0f, 1.0f, "Adjust the likelihood that a given dot will be produced."));
}

bool ProbScatter::Activate(BuildContext& context) {
    HFieldRef field = CastToHField(RetrieveInput(0, context));
    if (!field) return false;
    // Bias 0..1 becomes an offset of -1..1, with 0.5 leaving the heights unshifted.
    const float b = 2.0f * GetFloatParameter("Bias") - 1.0f;
    const float s = GetFloatParameter("Strength");
    Tellurix::ClassicSrand(kScatterSeed);
    context.ProgressRaw(this, 0, 0);
    const uint64_t n = field->cells ? field->CellCount() : 0;
    // Each chunk holds about 2% of the cells: 1000 cells give 50 chunks of 20. Below 50 cells the
    // division yields 0, and the minimum of 1 keeps the loop advancing.
    const uint64_t chunk = std::max<uint64_t>(2 * n / 100, 1);
    int percent = 0;
    for (uint64_t begin = 0; begin < n; begin += chunk) {
        ScatterCells(field->cells, begin, std::min(begin + chunk, n), b, s);
        percent += 2;
        context.ProgressRaw(this, percent, 0);
    }
    context.ProgressRaw(this, 100, 0);
    field->displayHint = 1;
    SetOutput(std::move(field), 0, context);
    return true;
}
