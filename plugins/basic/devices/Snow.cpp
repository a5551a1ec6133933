/*
 * Simulates snow that falls, slides downhill and melts over a terrain, then adds the depth to the
 * ground and makes a mask from it. Activate fills a depth field with a first layer and steps it
 * through two buffers that swap roles, with SnowRow computing rows in parallel from the finished
 * previous step. Once the steps end, the result must be back in the first buffer before the
 * terrain is raised, and the terrain must be raised before SnowDepthMask overwrites the depths in
 * place.
 */
#include "plugins/basic/devices/Snow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/device/DeviceBuild.h"
#include "core/device/ThreadHelper.h"
#include "core/world/BuildContext.h"
#include "plugins/basic/devices/PacketVisitor.h"
#include "plugins/basic/devices/ThreadHelperScanline.h"

namespace Brisel {

// Diagonal neighbours are farther away by the square root of 2, so their height differences count
// for less.
const float kSnowDiagonal = 1.0f / std::sqrt(2.0f);

// Needs y in 1..height - 2, as it reads the rows on both sides. Border cells are not written and
// keep the starting depth.
void SnowRow(const SnowStep& s, int y) {
    const size_t w = static_cast<size_t>(s.width);
    const float* cur = s.current;
    const float* t = s.terrain;
    const size_t row = static_cast<size_t>(y) * w;
    for (int x = 1; x + 1 < s.width; ++x) {
        const size_t i = row + static_cast<size_t>(x);
        const float s0 = cur[i] + t[i];
        const size_t n[8] = {i - w, i + w, i - 1, i + 1, i - w - 1, i - w + 1, i + w - 1, i + w + 1};
        float flow = 0.0f;
        for (int k = 0; k < 8; ++k) {
            float d = cur[n[k]] + t[n[k]] - s0;
            if (k >= 4) d *= kSnowDiagonal;
            // A higher neighbour can give no more than the snow it holds, and below, this cell can
            // lose no more than its own.
            if (d > 0.0f) flow += std::min(d, cur[n[k]]);
            else if (d < 0.0f) flow -= std::min(-d, cur[i]);
        }
        float melt = s.evaporation->At(i);
        // Ground below the snow line melts faster: with the line at 0.5 and ground at 0.3, by 0.2
        // * 0.025 = 0.005 a step.
        if (s.snowLine > t[i]) melt += (s.snowLine - t[i]) * 0.025f;
        // An eighth per neighbour bounds the total loss. With depth 0.1 and eight much lower
        // neighbours, flow is -0.8 and the cell loses exactly 0.1.
        float v = cur[i] + 0.125f * flow - melt;
        v = std::max(v, 0.0f);
        // Fresh snow is added after the floor at zero, so this step's melt cannot consume it.
        s.next[i] = v + s.taper * s.snowfall->At(i);
    }
}

void SnowDepthMask(HField& depth, bool linear, float cutoff) {
    if (!depth.cells) return;
    const uint64_t n = depth.CellCount();
    if (linear) {
        for (uint64_t i = 0; i < n; ++i)
            if (!std::isnan(depth.cells[i])) depth.cells[i] = std::clamp(depth.cells[i], 0.0f, 1.0f);
        return;
    }
    // Keeps the logarithm's argument at 1 or more.
    depth.Clamp01();
    // The cutoff must be above 0, or this divides by zero. The factor 4 saturates the mask early:
    // at cutoff 30, depths from about 0.045 up reach 1.
    const float scale = 4.0f / std::log10(cutoff + 1.0f);
    for (uint64_t i = 0; i < n; ++i) depth.cells[i] = std::log10(cutoff * depth.cells[i] + 1.0f) * scale;
    depth.Clamp01();
}

} // namespace Brisel

SnowLevel::SnowLevel() : BasicDevice(kTag, &Brisel::CreateDevice<SnowLevel>, kRecordVersion) {
    SetupPorts(3, 2, PACKET_HEIGHTFIELD);
    inputs[0]->SetName("Primary Input");
    inputs[1]->SetName("Snowfall Intensity");
    inputs[2]->SetName("Evaporation Intensity");
    inputs[1]->style = PORT_STYLE_HIGHLIGHT;
    inputs[2]->style = PORT_STYLE_HIGHLIGHT;
    outputs[0]->SetName("Primary Output");
    outputs[1]->SetName("Snow Depth Mask");
    outputs[1]->style = PORT_STYLE_HIGHLIGHT;
    AddParameter(Parameter::Float("Intensity", 0.5f, 0.0f, 1.0f));
    AddParameter(Parameter::Float("Evaporative Balance", 1.0f, 0.0f, 2.0f));
    AddParameter(Parameter::Integer("Snow Amount", 15, 0, 100));
    AddParameter(Parameter::Float("Snow Line", 0.01f, 0.0f, 1.0f));
    AddParameter(Parameter::Boolean("Linear Depthmask", false));
    AddParameter(Parameter::Float("Depthmask Cutoff", 30.0f, 1.0f, 500.0f));
    AddParameter(Parameter::Boolean("Taper Snowfall", false));
}

bool SnowLevel::Activate(BuildContext& context) {
    HFieldRef terrain = CastToHField(RetrieveInput(0, context));
    // Only the terrain is required; the other two inputs do not stop the build when absent.
    if (!terrain) return false;
    HFieldRef fall = CastToHField(RetrieveInput(1, context));
    HFieldRef evap = CastToHField(RetrieveInput(2, context));
    // The sources are read at the terrain's cell indices.
    Tellurix::RequireSameGrid(terrain, fall, "snowfall intensity");
    Tellurix::RequireSameGrid(terrain, evap, "evaporation intensity");

    const WorldArea& a = terrain->area;
    const float k = a.x1 - a.x0 > 0.0f ? static_cast<float>(a.width) / (a.x1 - a.x0) : 0.0f;
    // No width: no snow rather than an infinite fall.
    const float L = k > 0.0f ? 0.64f / k * GetFloatParameter("Intensity") : 0.0f;
    // Steps grow with resolution while the fall per step shrinks, keeping the total steady. With
    // amount 15 and intensity 0.5, 64 cells per unit give 15 steps of 0.005 and 128 give 30 of
    // 0.0025, both 0.075.
    const int N = static_cast<int>(static_cast<float>(GetIntParameter("Snow Amount")) * k * 0.015625f);
    const float f = L * GetFloatParameter("Evaporative Balance");
    const float cutoff = GetFloatParameter("Depthmask Cutoff");
    const float snowLine = GetFloatParameter("Snow Line");
    const bool taper = GetBoolParameter("Taper Snowfall") != 0;
    const Brisel::FieldSourceRecord snowfall = Brisel::FieldSource(fall, L);
    const Brisel::FieldSourceRecord evaporation = Brisel::FieldSource(evap, f);

    HFieldRef d0 = HField::CreateWithArea(a);
    const int w = terrain->Width(), h = terrain->Height();
    const bool cells = terrain->HasCells() && d0->HasCells();
    // One full layer lies down before the first step, so there is snow even when N is 0.
    if (cells)
        for (uint64_t i = 0; i < d0->CellCount(); ++i) d0->cells[i] = snowfall.At(i);
    // A clone, not an empty field, because the border cells must hold the same depth in both
    // buffers.
    HFieldRef d1 = CastToHField(d0->Clone());
    float* cur = d0->cells;
    float* next = d1 ? d1->cells : nullptr;
    const bool threads = Tellurix::ThreadsAllowedIn(context);
    for (int j = 0; j < N && cells && next; ++j) {
        Brisel::SnowStep step;
        step.terrain = terrain->cells;
        step.current = cur;
        step.next = next;
        step.width = w;
        step.height = h;
        // With N = 4 the tapered steps add 0, 0.25, 0.5 and 0.75 of the snowfall, so it builds up
        // over the run.
        step.taper = taper ? static_cast<float>(j) / static_cast<float>(N) : 1.0f;
        step.snowLine = snowLine;
        step.snowfall = &snowfall;
        step.evaporation = &evaporation;
        // Rows 1..h - 2 in 16 items; each writes only its own rows of the next buffer. A failed
        // item fails the build instead of leaving stale rows.
        const int first = 1, last = h - 2;
        if (last >= first)
            Tellurix::RunItems(kWorkItems, threads, [&](int item) {
                int b = 0, e = -1;
                if (kWorkItems < 2) b = first, e = last;
                else Brisel::ThreadHelperScanline::ItemRows(item, kWorkItems, first, last, b, e);
                for (int y = b; y <= e; ++y) Brisel::SnowRow(step, y);
                return true;
            });
        // Swapped only after the items have run, since all rows of a step must read the same
        // previous state.
        std::swap(cur, next);
        // A stopped build leaves before the terrain is changed or an output set.
        if (!context.Progress(this, j, N)) return false;
    }
    // After an odd number of steps the latest depths are in the clone.
    if (cells && cur != d0->cells) std::copy(cur, cur + d0->CellCount(), d0->cells);
    // One step's base evaporation is taken off first, so a depth of 0.03 with f = 0.005 raises the
    // ground by 0.025, and thinner snow than f adds nothing.
    if (cells)
        for (uint64_t i = 0; i < terrain->CellCount(); ++i) terrain->cells[i] += std::clamp(d0->cells[i] - f, 0.0f, 1.0f);
    terrain->Clamp01();
    Brisel::SnowDepthMask(*d0, GetBoolParameter("Linear Depthmask") != 0, cutoff);
    d0->displayHint = 1;
    SetOutput(std::move(terrain), 0, context);
    if (OutputCount() >= 2) SetOutput(std::move(d0), 1, context);
    return true;
}
