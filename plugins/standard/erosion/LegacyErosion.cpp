/*
 * Erodes a heightfield with simulated water droplets and records where they flowed, wore and
 * deposited. RunDroplets starts them one after another at random cells and steers each by the
 * slopes around it, trading height for carried sediment at every step. Activate seeds the
 * generator, then runs it over the input field and three cleared maps, once or in several river
 * passes that also cut the flow map into the heights. Droplets share one set of heights, so the
 * result depends on their order and on each random draw. Load and Save reach the settings through
 * parameter names.
 */
#include "plugins/standard/erosion/LegacyErosion.h"

#include <cmath>
#include <limits>
#include <utility>

#include "core/TXException.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/platform/ClassicRandom.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"

// Droplet paths depend on every bit of the heights: no fused multiply-adds on some targets
// and not on others.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace LegacyErosion {

namespace {

template <class F>
void ForEachCell(HField& field, F f) {
    if (!field.cells) return;
    const uint64_t n = field.CellCount();
    for (uint64_t i = 0; i < n; ++i) field.cells[i] = f(field.cells[i]);
}

// Lifts the faint parts of a map while 0 and 1 stay put: 0.04 becomes 0.2. It must follow the
// Normalize in RunDroplets, since a negative cell would turn into NaN.
void SquareRootCells(HField& field) {
    ForEachCell(field, [](float v) { return std::sqrt(v); });
}

} // namespace

int64_t DropletCount(int32_t width, int32_t height, int32_t passAmount, int32_t amount) {
    if (width < 3 || height < 3 || passAmount <= 0 || amount <= 0) return 0;
    // "Amount" is at most 200 and a pass at most 100: no overflow for any grid in memory.
    if (amount > 200) amount = 200;
    if (passAmount > 100) passAmount = 100;
    const int64_t base = static_cast<int64_t>(height - 2) * static_cast<int64_t>(width - 2);
    // Both divisions truncate, the first before "Amount" is applied. A 5 x 5 grid has 9 interior
    // cells; pass 33 and amount 200 give 297 / 100 = 2, then 400 / 100 = 4 droplets, where one
    // division at the end would give 5.
    return base * passAmount / 100 * amount / 100;
}

bool RunDroplets(HField& H, HField& F, HField& Wr, HField& D, int32_t passAmount, const DropletSettings& s,
                 BuildContext& context, Device* device) {
    const int32_t w = H.Width();
    const int32_t h = H.Height();
    const float span = H.area.x1 - H.area.x0;
    // Cells per world unit along x. With 1000 cells over 10 units r is 100 and minSlope 0.000001:
    // the denser the grid, the smaller the drop that still moves a droplet.
    const float perUnit = span > 0.0f ? static_cast<float>(w) / span : 0.0f;
    const float r = perUnit > 0.0f ? perUnit : 0.0f;
    // Without cells per unit every cell is a pit: droplets end where they fall.
    const float minSlope = r > 0.0f ? 0.0001f / r : std::numeric_limits<float>::infinity();
    const float g = s.hardness * 0.2f;
    const float capacityScale = s.variant == Inverse ? 0.75f : 1.0f;
    const bool cells = H.HasCells() && F.HasCells() && Wr.HasCells() && D.HasCells();
    // If one of the four fields has no cells, N is 0 and the loop never touches a null cell
    // pointer.
    const int64_t N = cells ? DropletCount(w, h, passAmount, s.amount) : 0;
    const int64_t q = N / 100;
    // A droplet that uses up its steps or leaves the interior takes its sediment with it; nothing
    // goes back into H or D. The limit follows the width alone, whatever the height.
    const int32_t maxSteps = w / 2;
    const float right = static_cast<float>(w - 2);
    const float bottom = static_cast<float>(h - 2);
    const size_t stride = static_cast<size_t>(w);
    float* heights = H.cells;

    context.ProgressRaw(device, 0, 0);
    bool go = true;
    int64_t mark = q;
    for (int64_t i = 0; i < N && go; ++i) {
        // x is drawn before y, and swapping or adding a draw changes the whole terrain. Starts lie
        // in 1..w - 2; one on either end of that range has used its two draws but stops at the
        // first check below.
        float x = static_cast<float>(Tellurix::ClassicRand() % (w - 2) + 1);
        float y = static_cast<float>(Tellurix::ClassicRand() % (h - 2) + 1);
        float sediment = 0.0f;
        for (int32_t step = 0; step < maxSteps; ++step) {
            // Past this check x lies strictly between 1 and w - 2, and y likewise, so the four
            // neighbours read below and the eight that the filters touch are inside the grid.
            if (x <= 1.0f || x >= right || y <= 1.0f || y >= bottom) break;
            const int32_t cx = static_cast<int32_t>(x);
            const int32_t cy = static_cast<int32_t>(y);
            float* cell = heights + static_cast<size_t>(cx) + static_cast<size_t>(cy) * stride;
            const float c = *cell;
            const float dl = c - H.At(static_cast<int32_t>(x - 1.0f), cy);
            const float du = c - H.At(cx, static_cast<int32_t>(y - 1.0f));
            const float dr = c - H.At(static_cast<int32_t>(x + 1.0f), cy);
            const float dd = c - H.At(cx, static_cast<int32_t>(y + 1.0f));
            // A positive difference means that the neighbour is lower. When none is lower by more
            // than minSlope the droplet sits in a pit and leaves its whole load there, without
            // adding to the flow map.
            if (minSlope >= dl && minSlope >= du && minSlope >= dr && minSlope >= dd) {
                *cell += sediment;
                D.At(cx, cy) += sediment;
                break;
            }
            // Each axis follows its larger drop, with the sign as the direction: dl = 0.03 and dr
            // = 0.01 give gx = -0.03, a move to the left.
            const float gx = dl > dr ? -dl : dr;
            const float gy = du > dd ? -du : dd;
            const float L = std::sqrt(gx * gx + gy * gy);
            float dirX = 0.0f, dirY = 0.0f;
            if (L != 0.0f) {
                dirX = gx / L;
                dirY = gy / L;
            }
            // Scales the direction so that its longer component is one whole cell, which makes
            // each step reach a new cell. For gx = -0.03 and gy = 0.04, L is 0.05, the direction
            // (-0.6, 0.8) and the step (-0.75, 1).
            const float longest = std::fabs(dirX) > std::fabs(dirY) ? std::fabs(dirX) : std::fabs(dirY);
            const float stepX = dirX * (1.0f / longest);
            const float stepY = dirY * (1.0f / longest);
            // A NaN or infinite height leaves no direction: the droplet would wander off the
            // grid with a NaN position. It ends here instead.
            if (!std::isfinite(stepX) || !std::isfinite(stepY)) break;

            // Steeper ground carries more. L = 0.05 at hardness 1 without the Inverse scale gives
            // 0.01: a droplet holding 0.004 wears off 0.006, one holding 0.015 drops 0.005. Either
            // way it leaves with exactly the capacity.
            const float capacity = L * capacityScale * g;
            if (capacity > sediment) {
                const float e = capacity - sediment;
                *cell -= e;
                sediment = capacity;
                Wr.At(cx, cy) += e;
            } else if (sediment > capacity) {
                const float d = sediment - capacity;
                *cell += d;
                sediment = capacity;
                D.At(cx, cy) += d;
            }

            float* left = cell - 1;
            float* rightCell = cell + 1;
            float* up = cell - stride;
            float* down = cell + stride;
            // The weights add up to 1 (0.7 + 4 x 0.075), so level ground keeps its height.
            if (s.variant == Smoothed) {
                *cell = 0.7f * *cell + 0.075f * (*left + *up + *rightCell + *down);
            } else if (s.variant == Inverse) {
                // The opposite of the smoothing above: this cell stays as it is and pulls its
                // neighbours towards it, the edges by a tenth and the corners by a twentieth. The
                // value is copied first so that all eight use the same one.
                const float here = *cell;
                constexpr float kEdge = 0.9f, kCorner = 0.95f;
                *left = kEdge * *left + (1.0f - kEdge) * here;
                *up = kEdge * *up + (1.0f - kEdge) * here;
                *rightCell = kEdge * *rightCell + (1.0f - kEdge) * here;
                *down = kEdge * *down + (1.0f - kEdge) * here;
                for (float* corner : {up - 1, up + 1, down - 1, down + 1})
                    *corner = kCorner * *corner + (1.0f - kCorner) * here;
            }
            // Counts visits, not volume. The step size of 0.1 drops out when Normalize stretches
            // the map.
            F.At(cx, cy) += 0.1f;
            x += stepX;
            y += stepY;
        }
        // The stop request is seen only at these marks, about every hundredth of the droplets.
        // Below 100 droplets q is 0, so mark stays 0 and each droplet reports: number 10 of 50
        // gives 20 percent.
        if (i >= mark) {
            mark += q;
            const int percent = q > 0 ? static_cast<int>(std::trunc(static_cast<float>(i) / static_cast<float>(q)))
                                      : static_cast<int>(i * 100 / N);
            go = context.ProgressRaw(device, percent, 0);
        }
    }
    // Also reached after a stop, so that the caller gets fields in range and may go on to take
    // roots and powers of the maps.
    H.Clamp01();
    F.Normalize();
    Wr.Normalize();
    D.Normalize();
    context.ProgressRaw(device, 100, 0);
    return go;
}

void ReplicateBorder(HField& field) {
    const int32_t w = field.Width(), h = field.Height();
    if (!field.cells || w < 2 || h < 2) return;
    for (int32_t x = 0; x < w; ++x) {
        field.At(x, 0) = field.At(x, 1);
        field.At(x, h - 1) = field.At(x, h - 2);
    }
    // Runs over full columns after the rows are done, so each corner ends up with the value of its
    // diagonal interior neighbour: (0, 0) takes (1, 0), which already holds (1, 1).
    for (int32_t y = 0; y < h; ++y) {
        field.At(0, y) = field.At(1, y);
        field.At(w - 1, y) = field.At(w - 2, y);
    }
}

} // namespace LegacyErosion

using namespace LegacyErosion;

Erosion::Erosion() {
    SetIdentity(kTag, &Corvex::CreateDevice<Erosion>, &Corvex::DestroyDevice);
    SetupPorts(1, 4, PACKET_HEIGHTFIELD);
    for (int i = 1; i < 4; ++i) outputs[static_cast<size_t>(i)]->style = PORT_STYLE_HIGHLIGHT;

    // Load and Activate look the parameters up by these exact names, so a renamed one must be
    // changed there too.
    AddParameter(Parameter::Integer("Filter Type", 1, 0, 2));
    AddParameter(Parameter::Integer("Method", 0, 0, 1));
    AddParameter(Parameter::Integer("Amount", 100, 0, 200));
    AddParameter(Parameter::Float("Hardness", 1.0f, 0.0f, 1.0f));
    AddParameter(Parameter::Integer("River Iterations", 1, 1, 10));
    AddParameter(Parameter::Float("River Strength", 0.1f, 0.0f, 0.25f));
    // Stored and loaded; no build reads it.
    AddParameter(Parameter::Boolean("Flatten", false));
    AddParameter(Parameter::Float("River Carve", 0.5f, 0.0125f, 1.0f));
}

const char* Erosion::GetOutputName(int i) const {
    switch (i) {
    case 1: return "Flow map";
    case 2: return "Wear map";
    case 3: return "Deposition map";
    default: return Device::GetOutputName(i);
    }
}

bool Erosion::EditParameters() { return Corvex::EditWithDialog(*this); }

// ---- record ---------------------------------------------------------------------------------

bool Erosion::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t versionByte = 0;
    if (!in.Read(versionByte)) return false;
    const int version = versionByte;
    if (version < 2 || version > 5) return false;
    if (version <= 4) {
        // Versions 2 to 4: amount, method, filter type, river strength, river iterations;
        // 3 adds flatten, 4 hardness. The base record that follows is older than these
        // parameters, so the block's values stand.
        int32_t amount = 0, method = 0, filterType = 0, iterations = 0;
        float strength = 0.0f;
        // The five values are all read before the first is stored, so a record cut short here
        // leaves the parameters as they were.
        if (!in.Read(amount) || !in.Read(method) || !in.Read(filterType) || !in.Read(strength) ||
            !in.Read(iterations))
            return false;
        auto setInt = [this](const char* name, int32_t v) {
            Parameter* p = parameters.Find(name);
            if (!p) throw Tellurix::ParameterException(name);
            p->value.i = v;
            // As for the base record's integers: the range is what the build relies on.
            p->Clamp();
        };
        setInt("Amount", amount);
        setInt("Method", method);
        setInt("Filter Type", filterType);
        setInt("River Iterations", iterations);
        Parameter* riverStrength = parameters.Find("River Strength");
        if (!riverStrength) throw Tellurix::ParameterException("River Strength");
        riverStrength->value.f = strength;
        if (version >= 3) {
            // Four bytes, of which the first is the flag.
            uint8_t flatten[4] = {};
            if (!in.ReadBytes(flatten, 4)) return false;
            parameters.Find("Flatten")->value.b = flatten[0] != 0 ? 1 : 0;
        }
        if (version == 4) {
            float hardness = 0.0f;
            if (!in.Read(hardness)) return false;
            parameters.Find("Hardness")->value.f = hardness;
        }
        // Older records kept the total strength of all river iterations.
        const int32_t stored = parameters.Find("River Iterations")->value.i;
        // Divides by the clamped count, so it has to come after setInt. A stored strength of 0.4
        // with 4 iterations becomes 0.1.
        if (stored > 1) riverStrength->value.f /= static_cast<float>(stored);
    }
    return LoadBase(in);
}

bool Erosion::Save(Tellurix::BinaryWriter& out) {
    // The version written is the current one, whatever version was loaded, so no settings block is
    // needed: the base record holds the parameters.
    return Corvex::WriteRecordTag(*this, out) && out.Write<uint8_t>(kRecordVersion) && SaveBase(out);
}

// ---- build ----------------------------------------------------------------------------------

bool Erosion::Activate(BuildContext& context) {
    HFieldRef H = CastToHField(RetrieveInput(0, context));
    if (!H || !H->HasCells()) return false;
    const int32_t method = GetIntParameter("Method");
    if (method != 0 && method != 1) return false;

    // The maps take the area of H because RunDroplets uses the same cell indices in all four
    // fields.
    HFieldRef F = HField::CreateWithArea(H->area);
    HFieldRef Wr = HField::CreateWithArea(H->area);
    HFieldRef D = HField::CreateWithArea(H->area);
    F->Clear();
    Wr->Clear();
    D->Clear();

    DropletSettings s;
    const int32_t filterType = GetIntParameter("Filter Type");
    s.variant = filterType == 1 ? Smoothed : (filterType == 2 ? Inverse : Plain);
    s.hardness = GetFloatParameter("Hardness");
    s.amount = GetIntParameter("Amount");

    // Every build repeats the same droplets.
    Tellurix::ClassicSrand(1);
    bool go = true;
    if (method == 0) {
        // H is eroded in place and later handed on as output 0.
        go = RunDroplets(*H, *F, *Wr, *D, 100, s, context, this);
        SquareRootCells(*F);
        SquareRootCells(*Wr);
        SquareRootCells(*D);
    } else {
        // The iteration count divides both the droplets and the carving: below 1 (only from
        // a damaged record) no iteration runs.
        const int32_t iterations = GetIntParameter("River Iterations");
        const float carve = GetFloatParameter("River Carve");
        const float strength = GetFloatParameter("River Strength");
        for (int32_t k = 0; k < iterations && go; ++k) {
            // The flow map is cut into the heights, so each iteration starts it afresh and the
            // output shows the last one. Wr and D are not cleared: new amounts add to the values
            // already stretched and rooted.
            if (k > 0) F->Clear();
            // The integer share may lose a little: 3 iterations run 33 percent each, 99 in all. A
            // stop here still lets this iteration finish its carving before the loop ends.
            go = RunDroplets(*H, *F, *Wr, *D, 100 / iterations, s, context, this);
            // Flow is within 0..1 here, so an exponent below 1 widens the channels by raising weak
            // flow: 0.25 with carve 0.5 becomes 0.5.
            ForEachCell(*F, [carve](float v) { return std::pow(v, carve); });
            SquareRootCells(*Wr);
            SquareRootCells(*D);
            // Droplets add no flow on the outer ring, so it borrows its neighbours' flow before
            // the carving reads it.
            ReplicateBorder(*F);
            // The cut where flow is 1: hardness 1, strength 0.1 and 2 iterations lower such a cell
            // by 0.05 per iteration.
            const float depth = s.hardness * strength / static_cast<float>(iterations);
            const uint64_t n = H->CellCount();
            for (uint64_t i = 0; i < n; ++i) H->cells[i] -= depth * F->cells[i];
        }
    }
    // The last carving comes after the clamp in RunDroplets and can push a cell below 0: 0.02 less
    // 0.05 is -0.03, raised to 0 here.
    H->Clamp01();
    F->displayHint = 1;
    Wr->displayHint = 1;
    D->displayHint = 1;
    SetOutput(std::move(H), 0, context);
    SetOutput(std::move(F), 1, context);
    SetOutput(std::move(Wr), 2, context);
    SetOutput(std::move(D), 3, context);
    // A stopped build keeps the outputs made so far but is not built.
    return go;
}
