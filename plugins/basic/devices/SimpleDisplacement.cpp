/*
 * Rebuilds a terrain by reading each cell from a shifted position, with a second heightfield
 * deciding how far. Activate turns direction and strength into a step in cells along x and y, and
 * DisplaceRow scales that step by the map at each cell and samples the terrain there. Results go
 * to a new heightfield, because a shifted read may land on any row of the terrain.
 */
#include "plugins/basic/devices/SimpleDisplacement.h"

#include <algorithm>
#include <cmath>

#include "core/device/DeviceBuild.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/basic/devices/ReferenceScale.h"

using namespace Brisel;

namespace Brisel {

void DisplaceRow(const HField& terrain, const float* map, float* outRow, int y, const DisplacementSetup& setup) {
    const int w = terrain.Width(), h = terrain.Height();
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float* mapRow = map + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = 0; x < w; ++x) {
        float g = mapRow[x];
        // A map value of 0.5 becomes 0 and moves nothing; lower values move against the direction.
        if (setup.centered) g = g - 0.5f;
        float px = static_cast<float>(x) + g * setup.dx;
        float py = static_cast<float>(y) + g * setup.dy;
        // Without mirroring, points outside the grid go to GetBilinear as they are.
        if (setup.mirror) {
            if (px < 0.0f) px = std::min(-px, fw - 1.0f);
            if (py < 0.0f) py = std::min(-py, fh - 1.0f);
            // At width 100 a point at 102 folds to 98. A point at exactly 100 folds onto itself,
            // so the cap brings it to 99, the last column.
            if (px >= fw) px = std::min(2.0f * fw - px, fw - 1.0f);
            if (py >= fh) py = std::min(2.0f * fh - py, fh - 1.0f);
        }
        outRow[x] = terrain.GetBilinear(px, py);
    }
}

} // namespace Brisel

Displacement::Displacement() : BasicDevice(kTag, &Brisel::CreateDevice<Displacement>, kRecordVersion) {
    SetupPorts(2, 1, PACKET_HEIGHTFIELD);
    AddParameter(Parameter::Integer("Direction", 0, 0, 360));
    AddParameter(Parameter::Float("Strength", 0.0f, 0.0f, 1.0f));
    AddParameter(Parameter::Boolean("Centered", true));
    AddParameter(Parameter::Choice("Edge Handling", 0, {"Repeat edge values", "Mirror interior values"}));
    // These indices follow the order of the AddParameter calls above and must change with it.
    Brisel::DescribeParameter(*this, 0, "The angle to displace the terrain at. 0 is North");
    Brisel::DescribeParameter(*this, 1, "The amount of distortion");
    Brisel::DescribeParameter(*this, 2, "Centering makes all displacements occur from the middle of the heightfield");
    Brisel::DescribeParameter(*this, 3, "For unknown pixels on the edge, we can synthesize them from one of two ways");
}

const char* Displacement::GetInputName(int i) const {
    if (i == 1) return "Distortion amount";
    return BasicDevice::GetInputName(i);
}

bool Displacement::Activate(BuildContext& context) {
    HFieldRef terrain = CastToHField(RetrieveInput(0, context));
    HFieldRef map = CastToHField(RetrieveInput(1, context));
    // Both inputs must be present before their grids are compared.
    if (!terrain || !map) return false;
    // The map is read at the terrain's cell indices.
    Tellurix::RequireSameGrid(terrain, map, "distortion map");
    HFieldRef output = HField::CreateWithArea(terrain->area);

    DisplacementSetup setup;
    setup.centered = GetBoolParameter("Centered") != 0;
    setup.mirror = GetIntParameter("Edge Handling") == 1;
    float s = GetFloatParameter("Strength") * 0.5f * Brisel::CellsPerWorldUnit(terrain->area);
    // Centring halves the map's reach to -0.5..0.5, so doubling restores the longest move. At 100
    // cells per world unit and strength 1, a map of 0..1 moves 0..50 cells uncentred and -50..50
    // centred.
    if (setup.centered) s = s * 2.0f;
    const float a = static_cast<float>(GetIntParameter("Direction")) * 3.14159265f / 180.0f;
    // Direction 0 reads from further along +x and 90 from further along +y.
    setup.dx = std::cos(a) * s;
    setup.dy = std::sin(a) * s;
    context.ProgressRaw(this, 0, 0);

    const int w = terrain->Width(), h = terrain->Height();
    if (terrain->HasCells() && map->HasCells() && output->HasCells()) {
        for (int y = 0; y < h; ++y) {
            DisplaceRow(*terrain, map->cells, output->cells + static_cast<size_t>(y) * static_cast<size_t>(w), y, setup);
            context.Progress(this, y, h);
        }
    }
    output->Clamp01();
    SetOutput(std::move(output), 0, context);
    return true;
}
