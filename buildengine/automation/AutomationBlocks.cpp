// The modify and variables blocks of a script: render extents, tiles, devices switched on or
// off, and named variables.
#include "buildengine/automation/AutomationEngine.h"

#include <tinyxml2.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "buildengine/automation/AutomationInternal.h"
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

// Four numbers x0 y0 x1 y1, each read whole within float range in the unit they are written
// in; the reason when they are not, else empty.
std::string ReadFour(const char* text, float v[4]) {
    using Tellurix::Numbers::kFloatRange;
    // Numbers beyond the fourth are refused, not dropped.
    const std::vector<std::string> words = Words(text);
    if (words.size() != 4) return "is not four numbers x0 y0 x1 y1";
    for (size_t i = 0; i < 4; ++i) {
        double d = 0.0;
        const WholeRead read = Tellurix::Numbers::ReadNumber(words[i].c_str(), -kFloatRange, kFloatRange, d);
        if (read != WholeRead::Ok)
            return "has a number (" + Tellurix::Paths::Printable(words[i]) + ") that " +
                   Tellurix::Numbers::NumberRefusal(read, -kFloatRange, kFloatRange);
        // Already checked against the float range, so narrowing can round but not overflow.
        v[i] = static_cast<float>(d);
    }
    return std::string();
}

// A tile "x,y": two integers separated by a comma, each read whole.
bool ParseTile(const std::string& text, int& x, int& y) {
    const size_t comma = text.find(',');
    // Exactly one comma: "3,4" passes, while "3" and "3,4,5" do not.
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return false;
    return Tellurix::Numbers::ReadInteger(text.substr(0, comma).c_str(), INT_MIN, INT_MAX, x) == WholeRead::Ok &&
           Tellurix::Numbers::ReadInteger(text.substr(comma + 1).c_str(), INT_MIN, INT_MAX, y) == WholeRead::Ok;
}

// Gives the extent the rectangle `v` in world units, which the node wrote as `written`: finite
// corners, sides no shorter than the project settings allow. Else the reason, and the extent
// stays.
std::string TakeRect(Tellurix::RenderExtent& extent, int index, const float v[4], const XMLElement* node,
                     const char* what, const std::string& written) {
    // The numbers were in float range as written, but the change of unit can still carry them out
    // of it, for example when a large one is divided by less than 1 km per world unit.
    bool finite = true;
    for (int i = 0; i < 4; ++i) finite = finite && std::isfinite(v[i]);
    if (!finite)
        return Format("line %d: the %s (%s) of render extent %d lies outside the range of a float once in world units",
                      node->GetLineNum(), what, written.c_str(), index);
    if (!(v[2] - v[0] >= Tellurix::kMinExtentSide && v[3] - v[1] >= Tellurix::kMinExtentSide))
        return Format("line %d: the %s (%s) of render extent %d is no rectangle with sides of at least %g world units",
                      node->GetLineNum(), what, written.c_str(), index, double(Tellurix::kMinExtentSide));
    // Reached only after both checks, so the four corners change together or not at all.
    extent.x0 = v[0];
    extent.y0 = v[1];
    extent.x1 = v[2];
    extent.y1 = v[3];
    return std::string();
}

// Falls back to 8 km when there is no application or its figure is zero, negative or not a number,
// so callers can divide by the result.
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
    DeviceWorld* w = MainWorld();
    // The children take effect in the order written: a world node that switches the active extent
    // decides which extent a later tile node without use_extents changes. What came before an
    // unknown tag has already been applied when the exception is thrown.
    for (XMLElement* e = modify->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (NameIs(e, "world")) {
            // Both numbers are read before either changes the world.
            int active = 0, res = 0;
            const bool hasActive = RangedAttribute(e, "use_extents", "render extent", 0, w->ExtentCount() - 1, active);
            const bool hasRes = RangedAttribute(e, "res", "resolution", Tellurix::kMinExtentResolution,
                                                Tellurix::kMaxExtentResolution, res);
            // Switched before the resolution is set, because the resolution goes to whichever
            // extent is active: use_extents="2" together with res changes extent 2, not the one
            // active before.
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
            throw Tellurix::TXException(Format("line %d: Encountered unknown command tag (%s) within modify block",
                                               e->GetLineNum(), e->Name()));
        }
    }
    return false;
}

// Changes one extent, named by its index, from its child elements. A node without an index is
// reported and skipped, and the block goes on. Unlike ModifyWorld, this passes over child tags it
// does not know, and a repeated child overrides the earlier one.
bool AutomationEngine::ModifyExtent(XMLElement* e) {
    DeviceWorld* w = MainWorld();
    int index = 0;
    if (!RangedAttribute(e, "index", "index", 0, w->ExtentCount() - 1, index)) {
        Report(Format("Ln %d: Render Extent index not specified within modify block", e->GetLineNum()));
        return false;
    }
    Tellurix::RenderExtent& extent = ExtentAt(w, index);
    // Set by location and resolution but not by name, so a rename keeps the built results. It is
    // looked at once after the loop, so a node that changes both invalidates once.
    bool areaChanged = false;
    for (XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (NameIs(c, "location")) {
            float v[4];
            const std::string written = Written(c->GetText()) + " km";
            if (const std::string why = ReadFour(c->GetText(), v); !why.empty())
                EndScript(Format("line %d: the location (%s) of render extent %d %s", c->GetLineNum(), written.c_str(),
                                 index, why.c_str()));
            const float km = KmPerWorldUnit();
            // Kept apart from `v` so that the report can still print kilometres. At 8 km per world
            // unit, 0 0 16 8 becomes 0 0 2 1.
            const float world[4] = {v[0] / km, v[1] / km, v[2] / km, v[3] / km};
            if (const std::string why = TakeRect(extent, index, world, c, "location", written); !why.empty())
                EndScript(why);
            areaChanged = true;
            if (verbose)
                Report(Format("Set World Extent %d region: (%.2fkm, %.2fkm, %.2fkm, %.2fkm)", index, double(v[0]),
                              double(v[1]), double(v[2]), double(v[3])));
        } else if (NameIs(c, "resolution")) {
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

// The counterpart of ModifyExtent for extent nodes inside a world node: here the index is the
// attribute num, the resolution an attribute and the area a region child, of which only the first
// is read.
bool AutomationEngine::ModifyWorldExtent(XMLElement* e, DeviceWorld* w) {
    // A null world stands for the main world.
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
        // Kilometres or, without the attribute, world units; a unit this reader does not know
        // is refused rather than taken as world units.
        const char* units = region->Attribute("units");
        if (units && std::strcmp(units, "km") != 0)
            EndScript(Format("line %d: the units (%s) of the region node are not known: \"km\", or none for world units",
                             region->GetLineNum(), Tellurix::Paths::Printable(units).c_str()));
        // A fixed eighth, so 16 km becomes 2 world units; KmPerWorldUnit is not asked here.
        const float f = units ? 0.125f : 1.0f;
        const std::string written = Written(region->GetText()) + (units ? " km" : "");
        float v[4];
        if (const std::string why = ReadFour(region->GetText(), v); !why.empty())
            EndScript(Format("line %d: the region (%s) of render extent %d %s", region->GetLineNum(), written.c_str(),
                             num, why.c_str()));
        // Scaled in place, so TakeRect and the report below both see world units, while `written`
        // keeps the node's own text for messages.
        for (float& c : v) c *= f;
        if (const std::string why = TakeRect(extent, num, v, region, "region", written); !why.empty()) EndScript(why);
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
    // Results are built over the active extent, so a change to another one leaves them standing.
    if (areaChanged && num == ExtentIndex(w, w->fields.activeExtent)) w->InvalidateAll();
    return false;
}

// Works in two passes. The first reads the attributes and collects the loc and area nodes into
// `changes`; the second applies them in a fixed order: active extent, tile resolution, grid size,
// default state, then the single changes. A new check belongs in the first pass, or a refusal
// could leave the world half changed.
void AutomationEngine::ModifyTile(XMLElement* e, DeviceWorld* w) {
    // The element and its tile set are read whole, and each tile checked against the grid it
    // will have, before anything changes the world: a bad node ends the script with the
    // world as it was.
    int active = 0, res = 0, number = 0, value = 0;
    const bool hasActive = RangedAttribute(e, "use_extents", "render extent", 0, w->ExtentCount() - 1, active);
    const bool hasRes = RangedAttribute(e, "res", "tile resolution", Tellurix::kMinExtentResolution,
                                        Tellurix::kMaxExtentResolution, res);
    const bool hasNumber = RangedAttribute(e, "number", "number of tiles", 1, Tellurix::kMaxTilesPerSide, number);
    // The extent that will be active once use_extents is applied, looked up without switching to
    // it yet.
    const Tellurix::TileSelectionContainer& before =
        ExtentAt(w, hasActive ? active : w->fields.activeExtent).tiledData.selection;
    // The grid as it will be: with number="4" on a 2 x 2 grid, tile 3,3 is accepted, and without
    // the attribute it is refused.
    const int countX = hasNumber ? number : before.CountX();
    const int countY = hasNumber ? number : before.CountY();

    // One loc or area node, parsed but not yet applied. `enabled` stays an integer so that the
    // report shows the number as written; any value but 0 switches the tiles on.
    struct TileChange {
        bool isLoc;
        Tellurix::TileRect tiles;   // a loc: x0, y0 the tile
        int enabled;
    };
    std::vector<TileChange> changes;
    XMLElement* set = e->FirstChildElement("tileset");
    const bool hasDefault = set && RangedAttribute(set, "default", "default", INT_MIN, INT_MAX, value);
    // Without a tileset the loop does not run, and only the attributes of the tile node count.
    for (XMLElement* c = set ? set->FirstChildElement() : nullptr; c; c = c->NextSiblingElement()) {
        const bool isLoc = std::strcmp(c->Name(), "loc") == 0;
        if (!isLoc && std::strcmp(c->Name(), "area") != 0) continue;
        // A loc or area without the attribute switches its tiles on.
        int enabled = 1;
        RangedAttribute(c, "enabled", "enabled", INT_MIN, INT_MAX, enabled);
        const std::string text = c->GetText() ? c->GetText() : "";
        TileChange change{isLoc, Tellurix::TileRect{0, 0, 0, 0}, enabled};
        Tellurix::TileRect& t = change.tiles;
        if (isLoc) {
            if (!ParseTile(text, t.minX, t.minY))
                EndScript(Format("line %d: the tile (%s) of the loc node is not two whole numbers x,y", c->GetLineNum(),
                                 Written(text.c_str()).c_str()));
            // Tiles count from 0, so a 4 x 4 grid ends at 3,3. A single tile outside is refused,
            // as there is nothing to clamp it to.
            if (t.minX < 0 || t.minY < 0 || t.minX >= countX || t.minY >= countY)
                EndScript(Format("line %d: the tile (%d,%d) of the loc node lies outside the %d x %d tile grid",
                                 c->GetLineNum(), t.minX, t.minY, countX, countY));
        } else {
            // Two tiles; the rectangle is clamped to the grid.
            const std::vector<std::string> corners = Words(text.c_str());
            if (corners.size() != 2 || !ParseTile(corners[0], t.minX, t.minY) || !ParseTile(corners[1], t.maxX, t.maxY))
                EndScript(Format("line %d: the area (%s) of the area node is not two tiles x0,y0 x1,y1", c->GetLineNum(),
                                 Written(text.c_str()).c_str()));
        }
        changes.push_back(change);
    }

    if (hasActive) {
        w->SetActiveExtent(active);
        if (verbose) Report(Format("Set active render extent to %d", w->fields.activeExtent));
    }
    // Fetched after the switch above, so that it belongs to the extent use_extents chose.
    Tellurix::TiledBuildData& tiles = w->GetActiveExtent().tiledData;
    if (hasRes) {
        tiles.tileResolution = res;
        if (verbose) Report(Format("Set tile resolution to %d", res));
    }
    if (hasNumber) {
        tiles.tilesX = number;
        tiles.tilesY = number;
        // Must come before the default and the single changes, since the loc tiles were checked
        // against this size.
        tiles.selection.Resize(number, number);
        if (verbose) Report(Format("Set number of tiles to %d x %d", number, number));
    }
    Tellurix::TileSelectionContainer& selection = tiles.selection;
    // Fills the whole grid first, so that the changes stand out against it: default="0" with a loc
    // of 1,2 leaves only that tile on. The corners are inclusive, hence the minus 1.
    if (hasDefault)
        selection.SetRange(Tellurix::TileRect{0, 0, selection.CountX() - 1, selection.CountY() - 1}, value != 0);
    // Applied in the order written, so where nodes overlap the later one wins.
    for (const TileChange& c : changes) {
        // Added to the options already set, and only when there is a loc or area; a default alone
        // leaves them as they were.
        tiles.options |= kTileSetOptions;
        const Tellurix::TileRect& t = c.tiles;
        if (c.isLoc) {
            selection.Set(t.minX, t.minY, c.enabled != 0);
            if (verbose) Report(Format("Set tile (%d,%d) to state: %d", t.minX, t.minY, c.enabled));
        } else {
            selection.SetRange(t, c.enabled != 0);
            if (verbose)
                Report(Format("Set tiled area (%d,%d)..(%d, %d) to state: %d", t.minX, t.minY, t.maxX, t.maxY, c.enabled));
        }
    }
}

// Switches the devices named by the node's group or device attribute. The group is looked at
// first, and a node with both uses only the group. A name that matches nothing changes nothing and
// is not reported.
void AutomationEngine::EnableDevices(XMLElement* e, DeviceWorld* w, bool enable) {
    const uint8_t v = enable ? 1 : 0;
    // A device switched on or off changes what everything downstream of it builds: marked
    // stale in one walk from all the devices switched, once the block is through.
    std::vector<Device*> switched;
    // A device already in the wanted state is left out, so nothing downstream of it goes stale.
    // This also lists a device once when it lies in two groups of the same name.
    auto set = [&](Device* d) {
        if (d->enabled == v) return;
        d->enabled = v;
        switched.push_back(d);
    };
    if (const char* group = e->Attribute("group")) {
        for (const DeviceGroup& g : w->fields.groups) {
            if (g.name != group) continue;
            // Normalized as a copy, so the group stored in the world stays as it is.
            DeviceGroup box = g;
            box.Normalize();
            IntRect rect;
            // Rounded outwards so that the whole box is covered: x0 = 1.5 and x1 = 4.2 give x = 1
            // and width 5 - 1 = 4. Which devices belong to the group is decided by this rectangle
            // alone.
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
        std::vector<Device*> list(w->Devices().begin(), w->Devices().end());
        for (Device* d : list) {
            // The search goes on after a match, so all devices sharing the name are switched. The
            // comparison is exact, including case.
            if (std::strcmp(d->GetName(), name) != 0) continue;
            set(d);
            if (verbose) Report(Format(enable ? "Enabled device: %s" : "Disabled device: %s", Tellurix::Paths::Printable(name).c_str()));
        }
        MarkStale(switched);
        return;
    }
    // Only a node with neither attribute comes this far: a disable node throws, an enable node
    // does nothing.
    if (!enable)
        throw Tellurix::TXException(
            Format("line %d: Encountered unknown command tag (%s) within disable block", e->GetLineNum(), e->Name()));
}
// ---- variables blocks ------------------------------------------------------------------------

bool AutomationEngine::ReadVariables(XMLElement* block) {
    // Each variable is set as soon as its node is read, so those before a bad node have already
    // been set when the block stops.
    for (XMLElement* e = block->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (!NameIs(e, "var")) {
            Failure(Format("line %d: Encountered unknown command tag (%s) within Variables block", e->GetLineNum(),
                           e->Name()));
            return false;
        }
        const char* name = e->Attribute("name");
        if (!name) {
            Report(Format("Warning: var node at line %d did not specify a 'name' attribute. Ignoring it.", e->GetLineNum()));
            // A nameless node is skipped, and the ones after it are still read.
            continue;
        }
        // Without a value the variable is 0; a value is read whole, within float range.
        using Tellurix::Numbers::kFloatRange;
        double value = 0.0;
        const char* text = e->Attribute("value");
        // A missing attribute counts as read and leaves 0.0, whereas an empty one goes through
        // ReadNumber like other text.
        const WholeRead read = text ? Tellurix::Numbers::ReadNumber(text, -kFloatRange, kFloatRange, value) : WholeRead::Ok;
        if (read != WholeRead::Ok)
            EndScript(Format("line %d: the value (%s) of variable %s %s", e->GetLineNum(), Written(text).c_str(),
                             Tellurix::Paths::Printable(name).c_str(),
                             Tellurix::Numbers::NumberRefusal(read, -kFloatRange, kFloatRange).c_str()));
        const float f = static_cast<float>(value);
        // Keeps the line and the text as written beside the value, because the float may be
        // rounded. A second var of the same name replaces this entry.
        variableSource[name] = VariableSource{e->GetLineNum(), text ? Written(text) : std::string("0")};
        if (verbose) Report(Format("Found variable: %s with value %f", name, double(f)));
        SetVariable(name, f);
    }
    return false;
}
