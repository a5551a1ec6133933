// The modify and variables blocks of a script: render extents, tiles, devices switched on or
// off, and named variables.
#include "build/automation/AutomationEngine.h"

#include <tinyxml2.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "build/automation/AutomationInternal.h"
#include "core/GlobalAccess.h"
#include "core/device/Device.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "core/world/DeviceWorld.h"
#include "core/world/ExtentRecords.h"

using Tellurix::Automation::Attr;
using Tellurix::Automation::ExtentAt;
using Tellurix::Automation::ExtentIndex;
using Tellurix::Automation::MarkStale;
using Tellurix::Automation::NameIs;
using Tellurix::Automation::Words;
using Tellurix::Automation::Written;
using tinyxml2::XMLElement;
using Tellurix::Numbers::Format;
using Tellurix::Numbers::WholeRead;

namespace {

// Four numbers x0 y0 x1 y1, each read whole, and nothing else. A number beyond double range
// reads as infinite, so that the rectangle check refuses it with the value.
bool ParseFour(const char* text, float v[4]) {
    // Anything but exactly four words is refused here, so "0 0 8" and "0 0 8 8 1" both fail before
    // a number is read.
    const std::vector<std::string> words = Words(text);
    if (words.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        double d = 0.0;
        const WholeRead read = Tellurix::Numbers::ReadNumber(words[i].c_str(), d);
        if (read == WholeRead::NotANumber) return false;
        // The sign comes from the first character of the word: -1e999 becomes minus infinity and
        // 1e999 plus infinity. ParseFour still returns true for them.
        if (read == WholeRead::Outside) d = words[i][0] == '-' ? -HUGE_VAL : HUGE_VAL;
        v[i] = static_cast<float>(d);
    }
    return true;
}

// A tile "x,y": two integers separated by a comma, each read whole.
bool ParseTile(const std::string& text, int& x, int& y) {
    const size_t comma = text.find(',');
    // There must be exactly one comma: "5" has none and "1,2,3" has a second, so both fail before
    // any number is read.
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return false;
    // x may already be set when y turns out to be bad, so the pair counts only when the result is
    // true.
    return Tellurix::Numbers::ReadInteger(text.substr(0, comma).c_str(), INT_MIN, INT_MAX, x) == WholeRead::Ok &&
           Tellurix::Numbers::ReadInteger(text.substr(comma + 1).c_str(), INT_MIN, INT_MAX, y) == WholeRead::Ok;
}

// A usable extent rectangle in world units: finite corners, sides no shorter than the
// project settings allow.
bool UsableRect(const float v[4]) {
    // Finiteness is tested before the sides, since an infinite x1 with a finite x0 gives an
    // infinite side that would pass the minimum below.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(v[i])) return false;
    // Swapped corners are refused as well: x0 = 8 with x1 = 0 gives a side of -8, which is below
    // any positive minimum.
    return v[2] - v[0] >= Tellurix::kMinExtentSide && v[3] - v[1] >= Tellurix::kMinExtentSide;
}

// Gives the extent the rectangle (world units, as the node wrote it in `written`); else the
// reason, and the extent stays.
std::string TakeRect(Tellurix::RenderExtent& extent, int index, const float v[4], const XMLElement* node,
                     const char* what, const std::string& written) {
    if (!UsableRect(v))
        return Format("line %d: the %s (%s) of render extent %d is no rectangle of finite sides of at least %g",
                      node->GetLineNum(), what, written.c_str(), index, double(Tellurix::kMinExtentSide));
    extent.x0 = v[0];
    extent.y0 = v[1];
    extent.x1 = v[2];
    extent.y1 = v[3];
    // Empty text means the rectangle was taken; the callers hand any other text to EndScript.
    return std::string();
}

std::string Corners(const float v[4]) {
    return Format("%g %g %g %g", double(v[0]), double(v[1]), double(v[2]), double(v[3]));
}

// The application's scale, or 8 when there is no application object or its scale is zero, negative
// or not a number. The result is therefore above zero, and ModifyExtent can divide by it.
float KmPerWorldUnit() {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    float km = ga && ga->app ? ga->app->GetKmPerWorldUnit() : 8.0f;
    return km > 0.0f ? km : 8.0f;
}

// A tile set builds the selected tiles only, with partial edges.
constexpr int32_t kTileSetOptions =
    Tellurix::TiledCommonData::kOptionSelectedOnly | Tellurix::TiledCommonData::kOptionPartialEdges;

} // namespace

// ---- modify blocks ---------------------------------------------------------------------------

bool AutomationEngine::ModifyWorld(XMLElement* modify) {
    // The children are applied in document order, so an element that switches the active extent
    // decides which extent a later world or tile element changes. RunBlock does not use the
    // result, which is false on each normal return.
    DeviceWorld* w = MainWorld();
    for (XMLElement* e = modify->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (NameIs(e, "world")) {
            // Both numbers are read before either changes the world.
            int active = 0, res = 0;
            const bool hasActive = RangedAttribute(e, "use_extents", "render extent", 0, w->ExtentCount() - 1, active);
            const bool hasRes = RangedAttribute(e, "res", "resolution", Tellurix::kMinExtentResolution,
                                                Tellurix::kMaxExtentResolution, res);
            // The switch comes before the resolution, so an element with use_extents="2" and a res
            // changes extent 2 and not the one that was active before.
            if (hasActive) w->SetActiveExtent(active);
            if (hasRes) {
                w->GetActiveExtent().resolution = res;
                w->InvalidateResultSet(-1);
                if (verbose) Report(Format("Set World Extent %d to resolution: %d", w->fields.activeExtent, res));
            }
            for (XMLElement* x = e->FirstChildElement("extent"); x; x = x->NextSiblingElement("extent"))
                ModifyWorldExtent(x, w);
        } else if (NameIs(e, "extent")) {
            ModifyExtent(e);
        } else if (NameIs(e, "tile")) {
            ModifyTile(e, w);
        } else if (NameIs(e, "enable")) {
            EnableDevices(e, w, true);
        } else if (NameIs(e, "disable")) {
            EnableDevices(e, w, false);
        } else {
            // Unlike EndScript, this exception is not turned into a normal end of the run:
            // RunScriptFile sets hadErrors and lets it go on to its own caller.
            throw Tellurix::TXException(Format("line %d: Encountered unknown command tag (%s) within modify block",
                                               e->GetLineNum(), e->Name()));
        }
    }
    return false;
}

// Applies the location, resolution and name children of an extent element to the extent that the
// index attribute picks. The children take effect in order, so of two locations the later one
// holds. An element without an index is reported and skipped, and the script goes on.
bool AutomationEngine::ModifyExtent(XMLElement* e) {
    DeviceWorld* w = MainWorld();
    int index = 0;
    // False means only that the attribute is absent. An index that is no number or lies outside
    // the list ends the script inside RangedAttribute.
    if (!RangedAttribute(e, "index", "index", 0, w->ExtentCount() - 1, index)) {
        Report(Format("Ln %d: Render Extent index not specified within modify block", e->GetLineNum()));
        return false;
    }
    Tellurix::RenderExtent& extent = ExtentAt(w, index);
    bool areaChanged = false;
    for (XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (NameIs(c, "location")) {
            float v[4];
            if (!ParseFour(c->GetText(), v))
                EndScript(Format("line %d: the location (%s) of render extent %d is not four numbers x0 y0 x1 y1 in km",
                                 c->GetLineNum(), Written(c->GetText()).c_str(), index));
            const float km = KmPerWorldUnit();
            // The script gives kilometres and the extent holds world units: at 8 km per unit, "0 0
            // 16 8" becomes 0 0 2 1. The minimum side is then checked in world units, while the
            // message quotes the kilometres as written.
            const float world[4] = {v[0] / km, v[1] / km, v[2] / km, v[3] / km};
            if (const std::string why = TakeRect(extent, index, world, c, "location", Corners(v) + " km"); !why.empty())
                EndScript(why);
            areaChanged = true;
            if (verbose)
                Report(Format("Set World Extent %d region: (%.2fkm, %.2fkm, %.2fkm, %.2fkm)", index, double(v[0]),
                              double(v[1]), double(v[2]), double(v[3])));
        } else if (NameIs(c, "resolution")) {
            // The text passed below is not null, so RangedInteger either sets r or leaves by an
            // exception; the 0 does not reach the extent.
            int r = 0;
            // An empty element is no number either.
            RangedInteger(c->GetText() ? c->GetText() : "", c->GetLineNum(), "resolution", Format("render extent %d", index),
                          Tellurix::kMinExtentResolution, Tellurix::kMaxExtentResolution, r);
            extent.resolution = r;
            areaChanged = true;
            if (verbose) Report(Format("Set World Extent %d resolution: %d", index, r));
        } else if (NameIs(c, "name")) {
            const char* text = c->GetText();
            if (!text) continue;   // an empty element names nothing
            extent.SetName(text);
            if (verbose) Report(Format("Set World Extent %d name: %s", index, extent.name));
        }
    }
    // Results built over the active extent no longer match it.
    if (areaChanged && index == ExtentIndex(w, w->fields.activeExtent)) w->InvalidateAll();
    return false;
}

// Handles an extent nested in a world element. It differs from ModifyExtent in form: the extent is
// picked by num, the rectangle comes from a region child and the resolution from the res
// attribute. Either may be absent, and what is absent stays as it was.
bool AutomationEngine::ModifyWorldExtent(XMLElement* e, DeviceWorld* w) {
    if (!w) w = MainWorld();
    int num = 0;
    if (!RangedAttribute(e, "num", "index", 0, w->ExtentCount() - 1, num)) {
        Report(Format("Warning: extent node at line %d did not specify a 'num' attribute. Ignoring this node..",
                      e->GetLineNum()));
        return false;
    }
    Tellurix::RenderExtent& extent = ExtentAt(w, num);
    bool areaChanged = false;
    if (XMLElement* region = e->FirstChildElement("region")) {
        // Kilometres are converted at a fixed 8 km per world unit, so 16 km becomes 16 * 0.125 =
        // 2. Any other units text, or none, means that the numbers are world units already.
        const float f = Attr(region, "units") == "km" ? 0.125f : 1.0f;
        float v[4];
        if (!ParseFour(region->GetText(), v))
            EndScript(Format("line %d: the region (%s) of render extent %d is not four numbers x0 y0 x1 y1",
                             region->GetLineNum(), Written(region->GetText()).c_str(), num));
        // Scaled in place, so the size check, the extent and the report below all work with world
        // units.
        for (float& c : v) c *= f;
        if (const std::string why = TakeRect(extent, num, v, region, "region", Corners(v)); !why.empty()) EndScript(why);
        areaChanged = true;
        if (verbose)
            Report(Format("Set World Extent %d to region: (%f, %f, %f, %f)", num, double(v[0]), double(v[1]),
                          double(v[2]), double(v[3])));
    }
    int res = 0;
    if (RangedAttribute(e, "res", "resolution", Tellurix::kMinExtentResolution, Tellurix::kMaxExtentResolution, res)) {
        extent.resolution = res;
        areaChanged = true;
        if (verbose) Report(Format("Set World Extent %d to resolution: %d", num, res));
    }
    if (areaChanged && num == ExtentIndex(w, w->fields.activeExtent)) w->InvalidateAll();
    return false;
}

// Sets the tile resolution, the grid size and the tile selection of the active extent. The
// attributes are applied first, then the children of tileset in document order, so a loc can
// switch off one tile of an area that came before it.
void AutomationEngine::ModifyTile(XMLElement* e, DeviceWorld* w) {
    // The element's numbers are read before any of them changes the world.
    int active = 0, res = 0, number = 0, value = 0;
    const bool hasActive = RangedAttribute(e, "use_extents", "render extent", 0, w->ExtentCount() - 1, active);
    const bool hasRes = RangedAttribute(e, "res", "tile resolution", Tellurix::kMinExtentResolution,
                                        Tellurix::kMaxExtentResolution, res);
    const bool hasNumber = RangedAttribute(e, "number", "number of tiles", 1, Tellurix::kMaxTilesPerSide, number);
    if (hasActive) {
        w->SetActiveExtent(active);
        if (verbose) Report(Format("Set active render extent to %d", w->fields.activeExtent));
    }
    // Taken after the active extent is switched; a reference fetched earlier would still point to
    // the data of the previous extent.
    Tellurix::TiledBuildData& tiles = w->GetActiveExtent().tiledData;
    if (hasRes) {
        tiles.tileResolution = res;
        if (verbose) Report(Format("Set tile resolution to %d", res));
    }
    if (hasNumber) {
        tiles.tilesX = number;
        tiles.tilesY = number;
        // The selection must have the new size before tileset is read, since the default range and
        // the bounds check for loc use its counts.
        tiles.selection.Resize(number, number);
        if (verbose) Report(Format("Set number of tiles to %d x %d", number, number));
    }
    XMLElement* set = e->FirstChildElement("tileset");
    if (!set) return;
    Tellurix::TileSelectionContainer& selection = tiles.selection;
    // The corners are inclusive, so a 4 x 4 grid is covered by 0,0 to 3,3. The default comes
    // before the loc and area children so that they can make exceptions to it.
    if (RangedAttribute(set, "default", "default", INT_MIN, INT_MAX, value))
        selection.SetRange(Tellurix::TileRect{0, 0, selection.CountX() - 1, selection.CountY() - 1}, value != 0);
    for (XMLElement* c = set->FirstChildElement(); c; c = c->NextSiblingElement()) {
        const bool isLoc = std::strcmp(c->Name(), "loc") == 0;
        if (!isLoc && std::strcmp(c->Name(), "area") != 0) continue;
        // Stays 1 when the attribute is absent, because RangedAttribute then leaves the variable
        // alone: a loc or area switches its tiles on unless told otherwise.
        int enabled = 1;
        RangedAttribute(c, "enabled", "enabled", INT_MIN, INT_MAX, enabled);
        const std::string text = c->GetText() ? c->GetText() : "";
        if (isLoc) {
            int x = 0, y = 0;
            if (!ParseTile(text, x, y))
                EndScript(Format("line %d: the tile (%s) of the loc node is not two whole numbers x,y", c->GetLineNum(),
                                 Written(text.c_str()).c_str()));
            // A single tile has nothing to be clamped to, so one off the grid ends the script. In
            // a 4 x 4 grid, 3,3 is the last valid tile and 4,0 is refused.
            if (x < 0 || y < 0 || x >= selection.CountX() || y >= selection.CountY())
                EndScript(Format("line %d: the tile (%d,%d) of the loc node lies outside the %d x %d tile grid",
                                 c->GetLineNum(), x, y, selection.CountX(), selection.CountY()));
            // The options are added when a loc or area is accepted; a tileset with only a default
            // leaves them as they were.
            tiles.options |= kTileSetOptions;
            selection.Set(x, y, enabled != 0);
            if (verbose) Report(Format("Set tile (%d,%d) to state: %d", x, y, enabled));
        } else {
            // Two tiles; the rectangle is clamped to the grid.
            const std::vector<std::string> corners = Words(text.c_str());
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (corners.size() != 2 || !ParseTile(corners[0], x0, y0) || !ParseTile(corners[1], x1, y1))
                EndScript(Format("line %d: the area (%s) of the area node is not two tiles x0,y0 x1,y1", c->GetLineNum(),
                                 Written(text.c_str()).c_str()));
            tiles.options |= kTileSetOptions;
            selection.SetRange(Tellurix::TileRect{x0, y0, x1, y1}, enabled != 0);
            if (verbose) Report(Format("Set tiled area (%d,%d)..(%d, %d) to state: %d", x0, y0, x1, y1, enabled));
        }
    }
}

// Switches devices by group name or by device name. When both attributes are present the group
// wins, and the device attribute is not looked at.
void AutomationEngine::EnableDevices(XMLElement* e, DeviceWorld* w, bool enable) {
    const uint8_t v = enable ? 1 : 0;
    // A device switched on or off changes what everything downstream of it builds: marked
    // stale in one walk from all the devices switched, once the block is through.
    std::vector<Device*> switched;
    auto set = [&](Device* d) {
        // A device already in the wanted state is not collected, so its results are kept, and a
        // device lying in two groups of the same name is collected once.
        if (d->enabled == v) return;
        d->enabled = v;
        switched.push_back(d);
    };
    if (const char* group = e->Attribute("group")) {
        for (const DeviceGroup& g : w->fields.groups) {
            if (g.name != group) continue;
            // Normalized on a copy, so that the group stored in the world keeps its corners as
            // they are.
            DeviceGroup box = g;
            box.Normalize();
            IntRect rect;
            // The box is widened to whole units on each side: x0 = 1.2 and x1 = 3.5 give x = 1 and
            // width = 4 - 1 = 3.
            rect.x = static_cast<int32_t>(std::floor(box.x0));
            rect.y = static_cast<int32_t>(std::floor(box.y0));
            rect.width = static_cast<int32_t>(std::ceil(box.x1)) - rect.x;
            rect.height = static_cast<int32_t>(std::ceil(box.y1)) - rect.y;
            for (Device* d : w->DevicesInRect(rect)) set(d);
            if (verbose) Report(Format(enable ? "Enabled all devices in group: %s" : "Disabled all devices in group: %s", Tellurix::Paths::Printable(group).c_str()));
        }
        MarkStale(switched);
        return;
    }
    if (const char* name = e->Attribute("device")) {
        std::vector<Device*> list = w->devices;
        for (Device* d : list) {
            if (std::strcmp(d->GetName(), name) != 0) continue;
            set(d);
            if (verbose) Report(Format(enable ? "Enabled device: %s" : "Disabled device: %s", Tellurix::Paths::Printable(name).c_str()));
        }
        MarkStale(switched);
        return;
    }
    if (!enable)
        throw Tellurix::TXException(
            Format("line %d: Encountered unknown command tag (%s) within disable block", e->GetLineNum(), e->Name()));
}
// ---- variables blocks ------------------------------------------------------------------------

bool AutomationEngine::ReadVariables(XMLElement* block) {
    for (XMLElement* e = block->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (!NameIs(e, "var")) {
            // Failure does not throw: the rest of this block is dropped, the variables set before
            // it stay, and the script goes on with its next block, though the run ends as failed.
            Failure(Format("line %d: Encountered unknown command tag (%s) within Variables block", e->GetLineNum(),
                           e->Name()));
            return false;
        }
        const char* name = e->Attribute("name");
        if (!name) {
            Report(Format("Warning: var node at line %d did not specify a 'name' attribute. Ignoring it.", e->GetLineNum()));
            continue;
        }
        // Without a value the variable is 0; a value is read whole.
        double value = 0.0;
        const char* text = e->Attribute("value");
        const bool read = !text || Tellurix::Numbers::ReadNumber(text, value) == WholeRead::Ok;
        const float f = static_cast<float>(value);
        // The float is tested, not the double, because a number such as 1e39 is finite as a double
        // but beyond the range of a float.
        if (!read || !std::isfinite(f))
            EndScript(Format("line %d: the value (%s) of variable %s is not a finite number", e->GetLineNum(),
                             Attr(e, "value").c_str(), name));
        if (verbose) Report(Format("Found variable: %s with value %f", name, double(f)));
        SetVariable(name, f);
    }
    return false;
}
