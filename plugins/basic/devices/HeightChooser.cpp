/*
 * Blends several terrains under the control of a guide heightfield and also outputs one mask per
 * terrain. Activate gathers the inputs, checks that they share one kind and one grid, and collects
 * raw cell pointers in a ChooserCells; Walk then runs ChooseCell at each index of the result.
 * PickTerrains turns a guide value into a terrain and a blend position, using the exponent that
 * ChooserExponent derives once per build. ApplyPortRule keeps the ports in step with the count
 * parameter.
 */
#include "plugins/basic/devices/HeightChooser.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "core/device/DeviceBuild.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "plugins/basic/devices/PacketVisitor.h"
#include "plugins/basic/devices/VariablePorts.h"

namespace {

constexpr const char* kCount = "Number of Inputs";
constexpr const char* kContrast = "Transition Contrast";
constexpr int kTerrainTypes = PACKET_HEIGHTFIELD | PACKET_BITMAP;

void SetPort(Port* p, const char* name, int types, int style) {
    p->SetName(name);
    p->acceptedTypes = types;
    p->style = style;
}

} // namespace

// Contrast 0 gives an exponent of 1, 0.5 gives 2 and the limit 0.999 about 11; a contrast of 1
// would take the logarithm of 0. NaN counts as 0.
float ChooserExponent(float contrast) {
    const double c = std::isnan(contrast) ? 0.0 : std::clamp(static_cast<double>(contrast), 0.0, 0.999);
    return static_cast<float>(std::log(0.5 - 0.5 * c) / std::log(0.5));
}

// For n = 3 and g = 0.75, steps * g is 1.5, so k0 is 1, its band runs from 0.5 to 1 and t is 0.5.
// The pick is then terrain 1, with h shaped from t by k.
ChooserPick PickTerrains(float g, int n, float k) {
    ChooserPick pick;
    if (n <= 0) return pick;
    // Done before the conversion to int, which is undefined for NaN and for values out of range.
    // NaN selects the last terrain.
    if (std::isnan(g) || g > 1.0f) g = 1.0f;
    else if (g < 0.0f) g = 0.0f;
    const float steps = static_cast<float>(n - 1);
    const int k0 = std::clamp(static_cast<int>(steps * g), 0, n - 1);
    pick.lower = k0;
    // g = 1 lands on the last terrain, which has no upper neighbour. Returning here also spares n
    // = 1 a division by steps = 0.
    if (k0 + 1 >= n) {
        pick.single = true;
        return pick;
    }
    const float low = static_cast<float>(k0) / steps;
    const float high = static_cast<float>(k0 + 1) / steps;
    // Rounding may put g a hair below its band's low end; t stays in 0..1 so that the gain
    // never raises a negative number to a fractional power.
    const float t = std::clamp((g - low) / (high - low), 0.0f, 1.0f);
    pick.h = ChooserGain(t, k);
    return pick;
}

HeightCombiner::HeightCombiner() : BasicDevice(kTag, &Brisel::CreateDevice<HeightCombiner>, kRecordVersion) {
    // Four ports are the guide and the three terrains of the default count.
    SetupPorts(4, 4, kTerrainTypes);
    AddParameter(Parameter::Integer(kCount, 3, kMinTerrains, kMaxTerrains, "Determines how many input ports should there be."),
                 PF_NO_PORT);
    AddParameter(Parameter::Float(kContrast, 0.5f, 0.0f, 0.999f));
    ApplyPortRule();
}

// Has to run whenever the count parameter may have changed: on construction, load, copy and
// accepted edit. Output j is the mask for input j, so both sides get n + 1 ports. For n = 3 the
// terrain inputs are Lowest, Middle 1 and Highest.
void HeightCombiner::ApplyPortRule() {
    const int n = Brisel::ClampedCount(*this, kCount, kMinTerrains, kMaxTerrains, InputCount() - 1);
    ResizePorts(n + 1, n + 1, PACKET_HEIGHTFIELD);
    char text[32];   // SetName keeps 23 characters
    SetPort(inputs[0], "Guide Input", PACKET_HEIGHTFIELD, PORT_STYLE_NORMAL);
    SetPort(outputs[0], "Primary Output", PACKET_HEIGHTFIELD, PORT_STYLE_NORMAL);
    for (int j = 1; j <= n; ++j) {
        if (j == 1) {
            SetPort(inputs[1], "Lowest Values", kTerrainTypes, PORT_STYLE_NORMAL);
            SetPort(outputs[1], "Mask from Lowest", PACKET_HEIGHTFIELD, PORT_STYLE_HIGHLIGHT);
        } else if (j == n) {
            SetPort(inputs[static_cast<size_t>(j)], "Highest Values", kTerrainTypes, PORT_STYLE_NORMAL);
            SetPort(outputs[static_cast<size_t>(j)], "Mask from Highest", PACKET_HEIGHTFIELD, PORT_STYLE_HIGHLIGHT);
        } else {
            std::snprintf(text, sizeof text, "Middle %d Values", j - 1);
            SetPort(inputs[static_cast<size_t>(j)], text, kTerrainTypes, PORT_STYLE_NORMAL);
            std::snprintf(text, sizeof text, "Mask from %d", j - 1);
            SetPort(outputs[static_cast<size_t>(j)], text, PACKET_HEIGHTFIELD, PORT_STYLE_HIGHLIGHT);
        }
    }
}

void HeightCombiner::AfterLoad(uint8_t) { ApplyPortRule(); }

void HeightCombiner::CopyFrom(Device* other) {
    if (!other || other == this) return;
    BasicDevice::CopyFrom(other);
    ApplyPortRule();
}

bool HeightCombiner::EditParameters() {
    const bool accepted = BasicDevice::EditParameters();
    if (accepted) ApplyPortRule();
    return accepted;
}

// Cell must match the result's kind: float walks a heightfield, the other type a bitmap. The
// visitor is given the result alone; guide, terrains and masks are reached through the same index.
template <class Cell>
bool HeightCombiner::Walk(ChooserCells<Cell>& cells, const PacketRef& result, BuildContext& context) {
    Tellurix::PacketVisitor<HField> visitor(result);
    visitor.AddPacket(result);
    visitor.SetCallback(this, context);
    auto cell = [&cells](Tellurix::VisitCursor<Cell>& c) { ChooseCell(cells, c.index); };
    if constexpr (std::is_same_v<Cell, float>) return visitor.Visit(cell);
    else return visitor.VisitBitmap(cell);
}

bool HeightCombiner::Activate(BuildContext& context) {
    HFieldRef guide = CastToHField(RetrieveInput(0, context));
    if (!guide) return false;
    std::vector<PacketRef> terrains;
    for (int j = 1; j < InputCount(); ++j) {
        PacketRef p = RetrieveInput(j, context);
        if (!p) return false;
        // One cell type serves the whole walk, so kinds cannot be mixed.
        if (!terrains.empty() && p->GetType() != terrains.back()->GetType()) return false;
        terrains.push_back(std::move(p));
    }
    if (terrains.empty()) return false;
    const int kind = terrains.front()->GetType();
    if (kind != PACKET_HEIGHTFIELD && kind != PACKET_BITMAP) return false;

    PacketRef result;
    if (kind == PACKET_HEIGHTFIELD) result = HField::CreateWithArea(context.area);
    else result = BMPacket::CreateWithArea(context.area);
    if (context.area.CellCount() == 0) throw Tellurix::TXException("Instantiated with empty packet");
    // Every packet is read at the result's cell indices.
    Tellurix::RequireSameGrid(guide, result, "build area");
    char what[32];
    for (size_t q = 0; q < terrains.size(); ++q) {
        std::snprintf(what, sizeof what, "input %d", static_cast<int>(q + 1));
        Tellurix::RequireSameGrid(guide, terrains[q], what);
    }

    std::vector<PacketRef> masks;
    if (kind == PACKET_HEIGHTFIELD) {
        // Heightfield masks are written into the terrain packets themselves, so a cell's terrain
        // values must be read before its mask is stored. Bitmaps cannot hold float masks, so they
        // get new heightfields.
        masks = terrains;
    } else {
        for (size_t q = 0; q < terrains.size(); ++q) masks.push_back(HField::CreateWithArea(context.area));
    }
    const float k = ChooserExponent(GetFloatParameter(kContrast));

    bool complete;
    if (kind == PACKET_HEIGHTFIELD) {
        ChooserCells<float> cells;
        cells.guide = guide->cells;
        cells.k = k;
        cells.result = static_cast<HField*>(result.Get())->cells;
        for (size_t q = 0; q < terrains.size(); ++q) {
            cells.terrains.push_back(static_cast<const HField*>(terrains[q].Get())->cells);
            cells.masks.push_back(static_cast<HField*>(masks[q].Get())->cells);
        }
        complete = Walk(cells, result, context);
    } else {
        ChooserCells<rgb96_data_element> cells;
        cells.guide = guide->cells;
        cells.k = k;
        cells.result = static_cast<BMPacket*>(result.Get())->cells;
        for (size_t q = 0; q < terrains.size(); ++q) {
            cells.terrains.push_back(static_cast<const BMPacket*>(terrains[q].Get())->cells);
            cells.masks.push_back(static_cast<HField*>(masks[q].Get())->cells);
        }
        complete = Walk(cells, result, context);
    }
    // A walk stopped half-way would leave half-written outputs marked built.
    if (!complete) return false;

    terrains.clear();
    guide.Reset();
    // Filed as SetOutput does, but without the device's display hint.
    if (!context.results) return true;
    DeviceBuildResult& record = context.results->doGetDevice(this);
    char tag[96];
    std::snprintf(tag, sizeof tag, "%s: slot %d", GetName(), 0);
    result->SetTag(tag);
    record.SetOutput(0, std::move(result));
    // Mask q belongs to slot q + 1, slot 0 being the primary output. The tag is set before the
    // move, which gives the reference away.
    for (size_t q = 0; q < masks.size() && static_cast<int>(q) + 1 < OutputCount(); ++q) {
        std::snprintf(tag, sizeof tag, "%s: slot %d", GetName(), static_cast<int>(q + 1));
        masks[q]->SetTag(tag);
        record.SetOutput(static_cast<int>(q + 1), std::move(masks[q]));
    }
    return true;
}
