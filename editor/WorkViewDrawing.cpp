/*
 * Turns the state of the graph editor's view model and document into a draw list of primitives in
 * graph units, with the view's origin as its translation. DrawGraph is the entry for a whole frame
 * and paints back to front: grid, groups, wires, devices, drag overlay, selection frames, the
 * device being placed, then the tooltip. DrawnArea gives the cull box that wires, route points and
 * devices are tested against, and above kOverviewZoom the wire and device drawing switches to
 * cheap shapes kept in shared batches. Line width, stipple and font are state held on the list, so
 * the order of steps and their resets matter.
 */
#include "editor/WorkViewDrawing.h"

#include <algorithm>
#include <cstdio>

#include "core/packet/CoordPacket.h"
#include "core/packet/PacketFormat.h"
#include "core/world/BuildResultSet.h"

namespace Tellurix {

namespace {

constexpr DrawColour kBlack{0, 0, 0, 255};
constexpr DrawColour kGridColour{211, 211, 211, 255};
constexpr DrawColour kGroupLine{64, 64, 64, 200};
constexpr DrawColour kDisabled{136, 136, 136, 255};
constexpr DrawColour kBypassed{136, 85, 85, 255};
constexpr DrawColour kPortBottom{96, 96, 96, 255};

DrawColour WithAlpha(DrawColour c, uint8_t a) {
    c.a = a;
    return c;
}

// Looks the device up in one result set of its world. A device in no world, a set that is missing
// and a device the set does not hold all read as RESULT_NOT_BUILT, so callers need no checks of
// their own.
int32_t ResultState(const Device* device, int set) {
    const DeviceWorld* world = device->GetWorld();
    if (!world || !world->resultSets[set]) return RESULT_NOT_BUILT;
    const DeviceBuildResult* r = world->resultSets[set]->FindDevice(device);
    return r ? r->GetState() : RESULT_NOT_BUILT;
}

bool Compatible(int32_t a, int32_t b) { return WorkViewModel::MasksCompatible(a, b); }

// An 8 x 8 (or smaller) port box around its anchor with its outline and fill.
void PortBox(GraphDrawList& list, float ax, float ay, float w, float h, DrawColour colour, DrawColour outline) {
    // The lower edge takes the alpha of the upper one, so the port of a half-transparent device
    // fades as a whole.
    DrawColour bottom = WithAlpha(kPortBottom, colour.a);
    list.Fill(ax - w / 2, ay - h / 2, ax + w / 2, ay + h / 2, colour, bottom);
    list.Outline(ax - w / 2, ay - h / 2, ax + w / 2, ay + h / 2, outline);
}

std::string Formatted(const PacketRef& packet) {
    std::string text;
    FormatPacketValue(packet, text);
    return text;
}

} // namespace

// Unpacks red from the lowest byte up to alpha in the highest. An alpha of 0 counts as opaque:
// 0x00FF8040 gives red 64, green 128, blue 255, alpha 255. A device colour can therefore not be
// fully transparent.
DrawColour DeviceColour(int32_t rgba) {
    const uint32_t c = uint32_t(rgba);
    const uint8_t a = uint8_t(c >> 24);
    return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), a == 0 ? uint8_t(255) : a};
}

// The parameter bits win over whatever else is set; the other words need exactly one bit. A mask
// of 8 gives "(Bitmap)", while 12 (4 and 8 together) and 0 both fall through to "(Mixed)".
const char* PacketMaskWord(int32_t mask) {
    if (mask & (PACKET_PARAMETER | 2)) return "(Parameter)";
    switch (mask) {
    case 4: return "(Heightfield)";
    case 8: return "(Bitmap)";
    case 16: return "(Solid Volume)";
    case 32: return "(Coordinate)";
    case 64: return "(Text/XML)";
    default: return "(Mixed)";
    }
}

// Draws a solid rectangle with a border of 4 units that fades to nothing, as nine quads: the
// middle, four bands and four corners. The offset moves the whole frame right and down, which is
// how DrawDevice makes a shadow of it.
void WorkViewDrawing::DrawHaloFrame(GraphDrawList& list, int l, int t, int r, int b, DrawColour c, int offset) {
    const float L = float(l + offset), T = float(t + offset), R = float(r + offset), B = float(b + offset);
    const DrawColour o = WithAlpha(c, 0);
    list.Begin(DrawPrimitive::Quads);
    auto quad = [&](float x0, float y0, DrawColour c0, float x1, float y1, DrawColour c1, float x2, float y2,
                    DrawColour c2, float x3, float y3, DrawColour c3) {
        list.Vertex(x0, y0, c0);
        list.Vertex(x1, y1, c1);
        list.Vertex(x2, y2, c2);
        list.Vertex(x3, y3, c3);
    };
    quad(L, T, c, R, T, c, R, B, c, L, B, c);
    quad(L, T - 4, o, R, T - 4, o, R, T, c, L, T, c);           // top band
    quad(L, B, c, R, B, c, R, B + 4, o, L, B + 4, o);           // bottom band
    quad(L - 4, T, o, L, T, c, L, B, c, L - 4, B, o);           // left band
    quad(R, T, c, R + 4, T, o, R + 4, B, o, R, B, c);           // right band
    // Only the vertex on the rectangle's own corner keeps the full colour; the other three are
    // transparent, so the fade of the two neighbouring bands meets here.
    quad(L - 4, T - 4, o, L, T - 4, o, L, T, c, L - 4, T, o);   // corners
    quad(R, T - 4, o, R + 4, T - 4, o, R + 4, T, o, R, T, c);
    quad(R, B, c, R + 4, B, o, R + 4, B + 4, o, R, B + 4, o);
    quad(L - 4, B, o, L, B, c, L, B + 4, o, L - 4, B + 4, o);
}

// The highlight is a larger diamond drawn first, so the smaller one on top leaves a rim of 2 units
// showing. The rim takes the alpha of the colour given.
void WorkViewDrawing::DrawDiamond(GraphDrawList& list, float x, float y, DrawColour c, bool highlight) {
    list.Begin(DrawPrimitive::Quads);
    if (highlight) {
        const DrawColour ring{255, 255, 136, c.a};
        list.Vertex(x - 6, y, ring);
        list.Vertex(x, y - 6, ring);
        list.Vertex(x + 6, y, ring);
        list.Vertex(x, y + 6, ring);
    }
    list.Vertex(x - 4, y, c);
    list.Vertex(x, y - 4, c);
    list.Vertex(x + 4, y, c);
    list.Vertex(x, y + 4, c);
}

namespace {

// A wire's colour by the packets its source gives; faint while the source is not built.
DrawColour WireColour(const WireShape& wire) {
    const int32_t m = wire.packetMask;
    DrawColour c = kBlack;
    // The first test that matches wins, so a mask of 12 is drawn black for its 4 and not blue for
    // its 8. A mask with none of these bits stays black as well.
    if (m & 4) c = kBlack;
    else if (m & 3) c = {255, 153, 102, 255};
    else if (m & 32) c = {173, 186, 98, 255};
    else if (m & 8) c = {46, 117, 161, 255};
    else if (m & 16) c = {204, 153, 102, 255};
    // Alpha below 255 also has an effect in DrawWires: a marked wire with a translucent line is
    // left out of the hidden-segment search, because such a line does not cover what lies under
    // it.
    if (wire.flags & WireShape::kUnbuilt) c.a = 105;
    return c;
}

// The wide band under a hovered or selected wire.
DrawColour HaloColour(const WireShape& wire) {
    // A wire both hovered and selected gets the stronger band of the hovered one.
    return {255, 200, 0, uint8_t((wire.flags & WireShape::kHovered) ? 190 : 80)};
}

// What decides how a wire is drawn: its marks and its colour.
bool SameLook(const WireShape& a, const WireShape& b) {
    // The colours are compared and not the packet masks, so wires with masks 4 and 12 can share a
    // run. The flags are compared as well because the unbuilt mark changes the stipple and the
    // other two add a band.
    constexpr int32_t kLook = WireShape::kUnbuilt | WireShape::kSelected | WireShape::kHovered;
    return (a.flags & kLook) == (b.flags & kLook) && WireColour(a) == WireColour(b);
}

} // namespace

void WorkViewDrawing::DrawWire(GraphDrawList& list, const WireShape& wire) {
    DrawWireSegments(list, wire, nullptr, nullptr);
}

// Draws the band of a hovered or selected wire, then its line. Each skip array holds one byte per
// segment, non-zero to leave that segment out, and null draws them all. The stipple is put back at
// the end, but the line width is not: it is 2 after a marked wire, and an unmarked wire is drawn
// in the width the caller set.
void WorkViewDrawing::DrawWireSegments(GraphDrawList& list, const WireShape& wire, const uint8_t* skipBand,
                                       const uint8_t* skipLine) {
    // Each segment its own line, its stipple started afresh: the wires of one look go on in
    // one batch, drawn as they would be alone.
    const size_t segments = wire.points.size() < 2 ? 0 : wire.points.size() - 1;
    auto polyline = [&](DrawColour c, const uint8_t* skip) {
        // Leaves before Continue when nothing would be drawn, so a fully hidden band or line opens
        // no batch. A wire of fewer than two points also ends here when a skip array is given,
        // since it has no segment to test.
        if (skip && std::all_of(skip, skip + segments, [](uint8_t s) { return s != 0; })) return;
        list.Continue(DrawPrimitive::Lines);
        for (size_t i = 1; i < wire.points.size(); ++i) {
            if (skip && skip[i - 1]) continue;
            list.Vertex(float(wire.points[i - 1].x), float(wire.points[i - 1].y), c);
            list.Vertex(float(wire.points[i].x), float(wire.points[i].y), c);
        }
    };
    const int32_t saveFactor = list.stippleFactor;
    const uint16_t savePattern = list.stipplePattern;
    if (wire.flags & (WireShape::kHovered | WireShape::kSelected)) {
        list.lineWidth = 6;
        // The band is solid even when the line over it is stippled for an unbuilt source.
        list.stippleFactor = 0;
        polyline(HaloColour(wire), skipBand);
        list.lineWidth = 2;
    }
    const DrawColour c = WireColour(wire);
    if (wire.flags & WireShape::kUnbuilt) {
        list.stippleFactor = 2;
        list.stipplePattern = 0xEFEF;
    } else {
        list.stippleFactor = 0;
    }
    polyline(c, skipLine);
    list.stippleFactor = saveFactor;
    list.stipplePattern = savePattern;
}

namespace {

// A null area accepts everything. Touching edges count as meeting, so boxes without width or
// height, such as a horizontal segment or a single route point, are tested correctly.
bool Meets(const float* area, float l, float t, float r, float b) {
    return !area || (r >= area[0] && l <= area[2] && b >= area[1] && t <= area[3]);
}

// Tests the box around the whole wire, so a wire that bends around the area can pass without one
// segment inside it; DrawWires then tests segment by segment. A wire without points passes and
// draws nothing.
bool WireMeets(const float* area, const WireShape& w) {
    if (!area || w.points.empty()) return true;
    float l = float(w.points[0].x), r = l, t = float(w.points[0].y), b = t;
    for (const RouteNode& p : w.points) {
        l = std::min(l, float(p.x)), r = std::max(r, float(p.x));
        t = std::min(t, float(p.y)), b = std::max(b, float(p.y));
    }
    return Meets(area, l, t, r, b);
}

} // namespace

// Gives the visible part of the graph in graph units, widened by the margin. It returns false for
// a view without size, and DrawGraph then passes a null area on, which culls nothing. The margin
// stays at 160 up to a zoom of 5 and grows from there: at zoom 16 it is 512.
bool WorkViewDrawing::DrawnArea(float area[4]) const {
    if (view.Area().clientWidth <= 0 || view.Area().clientHeight <= 0) return false;
    // Names, halos, ports and tooltips reach past a device's box: a margin of the larger of
    // a device's width and a few pixels.
    const float margin = std::max(160.0f, 32.0f * view.GetZoom());
    const FloatPoint a = view.PixelToGraph(0.0f, 0.0f);
    const FloatPoint b = view.PixelToGraph(float(view.Area().clientWidth), float(view.Area().clientHeight));
    area[0] = a.x - margin;
    area[1] = a.y - margin;
    area[2] = b.x + margin;
    area[3] = b.y + margin;
    return true;
}

// Draws the wires and then, over them, the route points of the world. In the overview each wire
// goes out thin and whole; closer in, wires are grouped into runs of one look and segments that
// cannot be seen are dropped. The highlighted argument is an index into the world's routePoints,
// negative for none.
void WorkViewDrawing::DrawWires(GraphDrawList& list, const WireRouteList& wires, const DeviceWorld* world,
                                int highlighted, const float* area) const {
    // The zoom value grows as the view moves out, so the overview is the range above the limit.
    const bool overview = view.GetZoom() > kOverviewZoom;
    if (overview) {
        // Thin and solid, in one batch: a stipple over thousands of long wires costs the
        // renderer far more than it shows. Past kMostOverviewWires they are a smear that
        // costs it seconds: none but the one hovered.
        std::vector<const WireShape*> plain, marked;
        for (const WireShape& w : wires.Wires())
            if (WireMeets(area, w) && w.points.size() >= 2)
                (w.flags & (WireShape::kHovered | WireShape::kSelected) ? marked : plain).push_back(&w);
        // Over the limit even the selected wires go. The limit counts wires that meet the area, so
        // panning to an emptier part of the graph brings them back.
        if (plain.size() + marked.size() > kMostOverviewWires) {
            plain.clear();
            std::erase_if(marked, [](const WireShape* w) { return !(w->flags & WireShape::kHovered); });
        }
        const int32_t width = list.lineWidth, factor = list.stippleFactor;
        list.lineWidth = 1;
        list.stippleFactor = 0;
        for (const WireShape* wire : plain) {
            const WireShape& w = *wire;
            const DrawColour c = WireColour(w);
            list.Continue(DrawPrimitive::Lines);
            for (size_t i = 1; i < w.points.size(); ++i) {
                list.Vertex(float(w.points[i - 1].x), float(w.points[i - 1].y), c);
                list.Vertex(float(w.points[i].x), float(w.points[i].y), c);
            }
        }
        list.lineWidth = width;
        list.stippleFactor = factor;
        // Marked wires come after the plain ones so that their bands lie on top. They need no
        // width or stipple set here, because DrawWireSegments sets both for a marked wire.
        for (const WireShape* w : marked) DrawWire(list, *w);
    } else {
        // Remembers where the items of the wires start, so that the last pass over the list leaves
        // earlier items such as the group fills alone.
        const size_t first = list.items.size();
        // The frame less a margin of a few pixels.
        float inner[4];
        const float* inside = nullptr;
        if (area) {
            // Eight pixels in graph units, so the inner box keeps the same distance from the
            // window's edge at each zoom: 8 units at zoom 1, 16 at zoom 2.
            const float margin = 8.0f * view.GetZoom();
            const FloatPoint a = view.PixelToGraph(0.0f, 0.0f);
            const FloatPoint b = view.PixelToGraph(float(view.Area().clientWidth), float(view.Area().clientHeight));
            inner[0] = a.x + margin, inner[1] = a.y + margin, inner[2] = b.x - margin, inner[3] = b.y - margin;
            inside = inner;
        }
        std::vector<const WireShape*> shown;
        for (const WireShape& w : wires.Wires())
            if (WireMeets(area, w)) shown.push_back(&w);
        // A segment off the area draws nothing. A hovered or selected wire is a wide translucent
        // band then its line, wire after wire, so its batches are of one segment each: over a
        // run of wires of one look with an opaque line, a segment's band is left out when the
        // band's saturating copies follow it on its ray, its line when one line does. Where a
        // later line of the run covers a pixel it paints it whole, and the pixels it leaves to
        // the bands see the same bands after it, at least the saturating copies of them; the
        // run is contiguous in the frame, so what came before it reaches it unchanged.
        std::vector<uint8_t> skip, skipLine;
        std::vector<DrawVertex> segments;
        // Takes one run of neighbouring wires that look the same at a time. Wires are not sorted
        // by look, since that would change which one lies on top where they cross.
        for (size_t i = 0; i < shown.size();) {
            size_t end = i + 1;
            while (end < shown.size() && SameLook(*shown[end], *shown[i])) ++end;
            const bool marked = shown[i]->flags & (WireShape::kHovered | WireShape::kSelected);
            const uint8_t lineAlpha = WireColour(*shown[i]).a;
            // Zero switches the search for covered segments off, and the skip flags then only say
            // what lies off the area. This is so for unmarked wires and for marked ones whose line
            // is translucent, as with an unbuilt source.
            const size_t copies = marked && lineAlpha == 255 ? SaturatingCopies(HaloColour(*shown[i]).a) : 0;
            skip.clear();
            segments.clear();
            for (size_t w = i; w < end; ++w) {
                const std::vector<RouteNode>& p = shown[w]->points;
                for (size_t k = 1; k < p.size(); ++k) {
                    const float l = float(std::min(p[k - 1].x, p[k].x)), r = float(std::max(p[k - 1].x, p[k].x));
                    const float t = float(std::min(p[k - 1].y, p[k].y)), b = float(std::max(p[k - 1].y, p[k].y));
                    // One flag per segment over all wires of the run, in drawing order. The
                    // segments list has two vertices for each flag, so segment s sits at 2 * s and
                    // 2 * s + 1 until it is compacted below.
                    skip.push_back(Meets(area, l, t, r, b) ? 0 : 1);
                    if (copies == 0) continue;
                    segments.push_back({float(p[k - 1].x), float(p[k - 1].y), {}});
                    segments.push_back({float(p[k].x), float(p[k].y), {}});
                }
            }
            if (copies > 0) {
                // Segments off the area go out first: they cover nothing.
                size_t kept = 0;
                // Compacts in place, which works because the write position never passes the read
                // position. With flags 0, 1, 0 the vertices 0, 1, 4 and 5 move to 0 to 3, and the
                // off-area segment is gone.
                for (size_t s = 0; s < skip.size(); ++s)
                    if (!skip[s]) segments[kept++] = segments[2 * s], segments[kept++] = segments[2 * s + 1];
                segments.resize(kept);
                // The same segments are judged twice, since a translucent band needs more later
                // copies over it than an opaque line before it can be dropped. The band can
                // therefore stay where the line goes.
                const std::vector<uint8_t> band = HiddenSegments(segments, copies, inside, true);
                const std::vector<uint8_t> line = HiddenSegments(segments, SaturatingCopies(lineAlpha), inside, true);
                // The copy must be taken before the loop below writes band results into skip; both
                // arrays start from the off-area flags.
                skipLine = skip;
                // Spreads the results back over the full list: h counts only the segments that
                // were kept, while s counts all of them. With flags 0, 1, 0 and band results 1, 0
                // the flags become 1, 1, 0. The step of h belongs in the second assignment, so
                // that both read the same entry.
                for (size_t s = 0, h = 0; s < skip.size(); ++s)
                    if (!skip[s]) skip[s] = band[h], skipLine[s] = line[h++];
            }
            const std::vector<uint8_t>& lineSkip = copies > 0 ? skipLine : skip;
            // The offset moves on by the segment count of each wire, by the same rule
            // DrawWireSegments uses. Wires of 3, 1 and 4 points start at 0, 2 and 2; if the two
            // counts differed, each later wire would read the flags of another.
            for (size_t w = i, at = 0; w < end; ++w) {
                DrawWireSegments(list, *shown[w], skip.data() + at, lineSkip.data() + at);
                at += shown[w]->points.size() < 2 ? 0 : shown[w]->points.size() - 1;
            }
            i = end;
        }
        // Wires not marked are one batch a look, of one colour where the wires of a look meet.
        for (size_t i = first; i < list.items.size(); ++i) DropHiddenCopies(list.items[i].batch, inside);
    }
    // The wires come from the list passed in and can be drawn without a world, but the route
    // points belong to one.
    if (!world) return;
    // The loop goes by index because highlighted is one, and slots not in use stay in the vector
    // and are passed over.
    for (size_t i = 0; i < world->routePoints.size(); ++i) {
        const RoutePoint& p = world->routePoints[i];
        if (!p.inUse || !Meets(area, float(p.x), float(p.y), float(p.x), float(p.y))) continue;
        if (!overview || int(i) == highlighted) {
            DrawDiamond(list, float(p.x), float(p.y), kBlack, int(i) == highlighted);
            continue;
        }
        // A dot of a few pixels in the overview's one batch, as the wires through it are.
        const float r = 2.0f * view.GetZoom();
        // Two pixels to each side at whatever zoom: at zoom 8 the dot is 32 units wide, which is 4
        // pixels on the screen.
        list.Continue(DrawPrimitive::Quads);
        for (const auto& [dx, dy] : {std::pair{-r, -r}, {r, -r}, {r, r}, {-r, r}})
            list.Vertex(float(p.x) + dx, float(p.y) + dy, kBlack);
    }
}

// Being disabled hides a bypass, and either hides the build state. Otherwise result set 1 decides
// first: once it is built, set 0 chooses between blue (state 3), green (built) and yellow
// (anything else).
DrawColour WorkViewDrawing::StatusColour(const Device* device) {
    if (!device->IsEnabled()) return kDisabled;
    if (device->IsBypassed()) return kBypassed;
    const int32_t build = ResultState(device, 0);
    if (ResultState(device, 1) == RESULT_BUILT) {
        if (build == 3) return {35, 190, 255, 255};
        if (build == RESULT_BUILT) return {0, 255, 0, 255};
        return {255, 232, 0, 255};
    }
    // Set 1 is not built here. Black means that set 0 is, red that neither is, which is also what
    // a device without a world would get.
    if (build == RESULT_BUILT) return kBlack;
    return {255, 0, 0, 255};
}

// The type follows in brackets only when it says something new: a device named "Blur" of type
// "Blur" shows "Blur", one named "Sky" shows "Sky (Blur)".
std::string WorkViewDrawing::NameLine(const Device* device) {
    const std::string name = device->GetName(), type = device->GetTypeName();
    return name == type ? name : name + " (" + type + ")";
}

std::string WorkViewDrawing::PortTooltip(Device* device, int index, int kind) {
    std::string label, value;
    char buffer[96];
    // Follows the wire from a port to the device at its other end and fetches that device's output
    // packet from result set 1. The partner has to be found on its owner as an output, otherwise
    // the reference comes back empty.
    auto connectedOutput = [](const Port* p) -> PacketRef {
        const Port* partner = p ? p->GetConnectedPort() : nullptr;
        Device* owner = partner ? partner->GetOwner() : nullptr;
        int index = -1, kind = -1;
        if (!owner || !owner->FindPort(partner, &index, &kind) || kind != PK_OUTPUT) return PacketRef();
        return owner->GetOutputPacket(1, index);
    };
    switch (kind) {
    case PK_INPUT: {
        label = device->GetInputName(index);
        const Port* p = device->GetPort(index, PK_INPUT);
        if (p && p->GetConnectedPort()) value = Formatted(connectedOutput(p));
        if (value.empty()) value = PacketMaskWord(p ? p->acceptedTypes : 0);
        break;
    }
    case PK_OUTPUT: {
        label = device->GetOutputName(index);
        value = Formatted(device->GetOutputPacket(1, index));
        if (value.empty()) {
            const Port* p = device->GetPort(index, PK_OUTPUT);
            value = PacketMaskWord(p ? p->acceptedTypes : 0);
        }
        break;
    }
    case PK_PARAMETER: {
        const Parameter* p = device->Parameters().GetParameter(index);
        label = p ? p->GetName() : "";
        value = Formatted(device->GetParameterPortPacket(index));
        break;
    }
    case PK_MASK: label = "Mask Input"; break;
    case PK_COORDINATE: {
        label = "Coordinate Input";
        if (device->CoordinatePort().GetConnectedPort()) {
            // With a wire attached the device's own origin is not shown, even when no coordinate
            // packet has arrived; the value then stays empty.
            if (CoordPacketRef c = CastToCoordPacket(connectedOutput(&device->CoordinatePort()))) {
                std::snprintf(buffer, sizeof buffer, " (%1.2f, %1.2f)", double(c->x), double(c->y));
                value = buffer;
            }
        } else {
            std::snprintf(buffer, sizeof buffer, " (%1.2f, %1.2f)", double(device->GetOriginX()),
                          double(device->GetOriginY()));
            value = buffer;
        }
        break;
    }
    default: break;
    }
    return label + " " + value;
}

// Outside a link drag each port is shown. During one, only ports that could take the other end
// remain: the accepted types must fit, and the kind must suit the source. Dragging from an output
// hides the outputs and keeps inputs, mask and coordinate ports; dragging from a mask port hides
// inputs and keeps outputs.
bool WorkViewDrawing::PortShown(const Port* port, int kind) const {
    if (view.GetDragMode() != DragMode::Linking || !view.Link().source) return true;
    if (!Compatible(port->acceptedTypes, view.Link().packetMask)) return false;
    const int source = view.Link().sourceKind;
    switch (kind) {
    case PK_INPUT: return source != PK_INPUT && source != PK_MASK;
    case PK_OUTPUT: return source != PK_OUTPUT;
    case PK_MASK:
    case PK_COORDINATE: return source == PK_OUTPUT;
    default: return true;
    }
}

// Parameter ports appear only when there is a reason: one is connected, the device leads the
// selection, or a link that carries parameter bits is being dragged. A device still being placed
// has no world and shows none.
bool WorkViewDrawing::ParameterPortsShown(const Device* device) const {
    if (!device->GetWorld()) return false;
    if (device->CountConnectedParameterPorts() > 0) return true;
    // Only the first selected device counts, so selecting many does not open the parameter ports
    // of them all.
    if (!view.Selection().empty() && view.Selection().front() == device) return true;
    return view.GetDragMode() == DragMode::Linking && view.Link().source && (view.Link().packetMask & (1 | 2)) != 0;
}

// Port positions are relative to the device's position, which is the centre of its box, so the two
// are added to give graph units.
IntPoint WorkViewDrawing::Anchor(const Device* device, int index, int kind) const {
    const IntPoint p = device->GetPortPosition(index, kind), at = device->GetPosition();
    return {at.x + p.x, at.y + p.y};
}

// Draws a device with its ports, name and status, for devices in a world and for the one being
// placed. The latter is known by its missing world: it is drawn half transparent, without
// connection marks, name or status light.
void WorkViewDrawing::DrawDevice(GraphDrawList& list, const Device* d) {
    const IntPoint at = d->GetPosition();
    const int w = d->GetWidth(), h = d->GetHeight();
    // The right and bottom edges are taken from the left and top ones, so an odd size is not lost
    // in the halving: a width of 33 at x 100 runs from 84 to 117.
    const int left = at.x - w / 2, top = at.y - h / 2, right = left + w, bottom = top + h;
    const bool pending = d->GetWorld() == nullptr;
    // A device that is both disabled and bypassed takes the disabled colours here; the
    // pass-through line at the end asks IsBypassed again for that reason.
    const bool disabled = !d->IsEnabled(), bypassed = !disabled && d->IsBypassed();

    DrawColour body = pending ? DrawColour{119, 85, 85, 68}
                    : disabled ? kDisabled
                    : bypassed ? kBypassed
                               : DeviceColour(d->GetColor());
    const uint8_t A = body.a;
    // Zoomed out past reading, a device is its box and its status light, in one batch with
    // the devices around it: halo, ports and names would be a pixel or two, and a large
    // world holds tens of thousands of them.
    if (view.GetZoom() > kOverviewZoom && !pending) {
        // A device being placed never takes this short way, so it is drawn in full at each zoom.
        const DrawColour S = StatusColour(d);
        const float x0 = float(left + (right - left) / 2 - 5);
        list.Continue(DrawPrimitive::Quads);
        const auto quad = [&](float l, float t, float r, float b, DrawColour top, DrawColour low) {
            list.Vertex(l, t, top);
            list.Vertex(r, t, top);
            list.Vertex(r, b, low);
            list.Vertex(l, b, low);
        };
        quad(float(left), float(top), float(right), float(bottom), {250, 250, 250, A}, body);
        quad(x0, float(bottom + 4), x0 + 10, float(bottom + 14), S, S);
        return;
    }
    // The shadow has to come before the body. The 3 added here and the offset of 2 put it 5 units
    // right and down, and its fade reaches 4 further, so it shows along the right and bottom
    // edges.
    DrawHaloFrame(list, left + 3, top + 3, right + 3, bottom + 3, {0, 0, 51, 81}, 2);
    list.Fill(float(left), float(top), float(right), float(bottom), {250, 250, 250, A}, body);
    list.Outline(float(left), float(top), float(right), float(bottom), WithAlpha(kBlack, A));

    // Ports follow the state of the device, so a disabled one is grey all over. The alpha is set
    // last, which makes the ports of a pending device as faint as its body whatever colour was
    // chosen.
    auto portColour = [&](DrawColour own) {
        if (disabled) own = kDisabled;
        else if (bypassed) own = kBypassed;
        if (pending) own.a = A;
        return own;
    };
    auto mark = [&](float x0, float y0, float x1, float y1, DrawColour c) { list.Line(x0, y0, x1, y1, c); };

    // Zoomed out past reading, a device is its box and its status light: ports and names
    // would be a pixel or two, and a large world holds tens of thousands of them.

    for (int i = 0; i < d->InputCount(); ++i) {
        const Port* p = d->Inputs()[size_t(i)];
        if (!PortShown(p, PK_INPUT)) continue;
        const IntPoint a = Anchor(d, i, PK_INPUT);
        const DrawColour c = portColour(p->style ? DrawColour{255, 194, 120, 255} : DrawColour{183, 193, 202, 255});
        PortBox(list, float(a.x), float(a.y), 8, 8, c, WithAlpha(kBlack, c.a));
        // A short stroke from the edge to the anchor and a small upright one mark a port with a
        // wire. For inputs the stroke starts on the left and for outputs on the right, the side
        // the wire arrives at.
        if (!pending && p->GetConnectedPort()) {
            mark(float(a.x - 4), float(a.y), float(a.x), float(a.y), kBlack);
            mark(float(a.x), float(a.y) - 1.5f, float(a.x), float(a.y) + 2, kBlack);
        }
    }
    for (int i = 0; i < d->OutputCount(); ++i) {
        const OutputPort* p = d->Outputs()[size_t(i)];
        if (!PortShown(p, PK_OUTPUT)) continue;
        const IntPoint a = Anchor(d, i, PK_OUTPUT);
        const DrawColour c = portColour(p->style ? DrawColour{133, 70, 33, 255} : DrawColour{73, 71, 54, 255});
        const DrawColour outline = d->GetDisplayHint() == 1 ? DrawColour{204, 68, 68, c.a}
                                 : d->GetDisplayHint() == 2 ? DrawColour{68, 204, 68, c.a}
                                                       : WithAlpha(kBlack, c.a);
        PortBox(list, float(a.x), float(a.y), 8, 8, c, outline);
        if (!pending && !p->FanOut().empty()) {
            mark(float(a.x + 4), float(a.y), float(a.x), float(a.y), kBlack);
            mark(float(a.x), float(a.y) - 1.5f, float(a.x), float(a.y) + 2, kBlack);
        }
    }
    if (d->HasMaskInput() && PortShown(&d->MaskPort(), PK_MASK)) {
        const IntPoint a = Anchor(d, 0, PK_MASK);
        const DrawColour c = portColour({153, 119, 204, 255});
        PortBox(list, float(a.x), float(a.y), 8, 8, c, WithAlpha(kBlack, c.a));
        if (!pending && d->MaskPort().GetConnectedPort())
            mark(float(a.x), float(a.y + 4), float(a.x), float(a.y) - 1.5f, kBlack);
    }
    if (d->HasCoordinateInput() && PortShown(&d->CoordinatePort(), PK_COORDINATE)) {
        const IntPoint a = Anchor(d, 0, PK_COORDINATE);
        const DrawColour c = portColour({221, 234, 178, 255});
        PortBox(list, float(a.x), float(a.y), 4, 8, c, kBlack);
        if (!pending && d->CoordinatePort().GetConnectedPort())
            mark(float(a.x), float(a.y + 4), float(a.x), float(a.y), kBlack);
    }
    if (ParameterPortsShown(d)) {
        const bool linking = view.GetDragMode() == DragMode::Linking && view.Link().source;
        // Both bounds are tested because the parameter list and the port list are separate
        // containers, and the index is used in each.
        for (int i = 0; i < d->ParameterCount() && size_t(i) < d->ParameterPorts().size(); ++i) {
            const Parameter* param = d->Parameters().GetParameter(i);
            const Port* p = d->ParameterPorts()[size_t(i)];
            // Any one of the bits in 0x43 keeps the parameter's port off the drawing.
            if (!param || !p || (param->flags & 0x43) != 0) continue;
            // ParameterPortsShown lets a device through for its connections or its selection as
            // well, so during a link drag each port still has to be tested against what the link
            // carries.
            if (linking && !Compatible(p->acceptedTypes, view.Link().packetMask)) continue;
            const IntPoint a = Anchor(d, i, PK_PARAMETER);
            const DrawColour c = portColour({255, 153, 102, 255});
            PortBox(list, float(a.x), float(a.y), 4, 6, c, kBlack);
            if (p->GetConnectedPort()) mark(float(a.x), float(a.y - 3), float(a.x), float(a.y), c);
        }
    }
    if (pending) return;

    const DrawColour S = StatusColour(d);
    if (!doc.prefs.hideDevnames) {
        const std::string text = NameLine(d);
        // Centres the text on an assumed 8 units for each character, so 10 characters start 40
        // left of the middle. The status light takes the first 10 units and the name begins 12 in.
        // The count is of bytes, so names with multi-byte characters sit further left.
        const int x0 = left + (right - left) / 2 - 4 * int(text.size());
        list.Fill(float(x0), float(bottom + 4), float(x0 + 10), float(bottom + 14), S, S);
        list.Outline(float(x0), float(bottom + 4), float(x0 + 10), float(bottom + 14), kBlack);
        if (d->GetOriginMode() == ORIGIN_LOCAL) list.Text(float(x0 - 20), float(bottom + 5), "(L)", {196, 24, 16, 255});
        const DrawColour textColour = disabled ? DrawColour{127, 127, 127, 255} : bypassed ? kBypassed : kBlack;
        list.Text(float(x0 + 12), float(bottom + 5), text, textColour);
        if (doc.prefs.warnExplorerDevices && !d->IsValid())
            list.Text(float(x0 - 8), float(bottom + 5), "!", {255, 64, 64, 255});
    } else {
        // With names hidden the status is a bar 32 wide that straddles the lower edge of the box,
        // from 6 above it to 2 below, shaded from near white to the status colour.
        const float x = float((left + right) / 2);
        const float t = float(bottom - 6), b = float(bottom + 2);
        const DrawColour white{255, 255, 255, 255};
        list.Fill(x - 16, t, x + 16, b, {250, 250, 250, S.a}, S);
        list.Line(x - 16, t, x + 16, t, kBlack);
        list.Line(x - 16, b, x + 16, b, white);
        list.Begin(DrawPrimitive::Lines);
        list.Vertex(x - 16, t, kBlack);
        list.Vertex(x - 16, b, white);
        list.Vertex(x + 16, t, kBlack);
        list.Vertex(x + 16, b, white);
    }
    // The pass-through shows on a bypassed device whether or not it is disabled too.
    if (d->IsBypassed()) {
        const DrawColour red{204, 34, 34, 255};
        // The strip starts inside the box on the left, rises 8 units above the top edge, crosses
        // over and comes down inside on the right.
        list.Begin(DrawPrimitive::LineStrip);
        list.Vertex(float(left + 5), float(top + 8), red);
        list.Vertex(float(left + 5), float(top - 8), red);
        list.Vertex(float(right - 5), float(top - 8), red);
        list.Vertex(float(right - 5), float(top + 8), red);
    }
}

// Draws what belongs to the drag or hover in progress, over the devices. At most one of the three
// cases applies: the link being pulled, the spot on a wire under the pointer, or the route point
// near the one being moved.
void WorkViewDrawing::DrawOverlay(GraphDrawList& list, const DeviceWorld* world) {
    const DragMode mode = view.GetDragMode();
    const int hoveredPoint = view.HoveredRoutePoint();
    if (mode == DragMode::Linking && view.Link().source) {
        // The loose end follows the pointer unless the hovered device offers a place to snap to:
        // first the hovered port if its types fit, otherwise the device's first free port of the
        // opposite kind.
        IntPoint free = view.Press().pointer;
        if (Device* d = view.Hover().device) {
            const Port* hp = view.Hover().portIndex >= 0 ? d->GetPort(view.Hover().portIndex, view.Hover().portKind) : nullptr;
            if (hp && Compatible(hp->acceptedTypes, view.Link().packetMask)) {
                free = Anchor(d, view.Hover().portIndex, view.Hover().portKind);
            } else {
                // Reached when no port is hovered and also when the hovered one does not fit. If
                // there is no free port, or its types do not fit either, the end stays at the
                // pointer.
                const int kind = view.Link().sourceKind == PK_OUTPUT ? PK_INPUT : PK_OUTPUT;
                const int index = d->FirstFreePort(kind);
                const Port* p = index >= 0 ? d->GetPort(index, kind) : nullptr;
                if (p && Compatible(p->acceptedTypes, view.Link().packetMask)) free = Anchor(d, index, kind);
            }
        }
        IntPoint from = view.Link().anchor, to = free;
        // A drag may start at either end, but the shape is built with the output first. Without
        // the swap a link pulled from an input would be shaped the wrong way round.
        if (view.Link().sourceKind != PK_OUTPUT) std::swap(from, to);
        WireShape link = WireShape::RubberLink(from, to, view.Link().packetMask);
        // Replaces the flags altogether, so the link gets the strong band and a solid line and no
        // unbuilt stipple.
        link.flags = WireShape::kHovered;
        DrawWire(list, link);
    } else if (hoveredPoint < 0 && ((view.Hover().wire && (mode == DragMode::Idle || mode == DragMode::GroupSelected)) ||
                                    (mode == DragMode::MovingRoutePoint && !view.Press().dragging))) {
        DrawDiamond(list, float(view.Press().pointer.x), float(view.Press().pointer.y), {191, 17, 17, 255}, true);
    } else if (mode == DragMode::MovingRoutePoint && hoveredPoint >= 0 && world) {
        // Only a negative index is ruled out here, so the hovered point must belong to the world
        // being drawn. DrawGraph sees to this by making the view forget a stale world before it
        // draws.
        const RoutePoint& h = world->routePoints[size_t(hoveredPoint)];
        // The limit grows with the square of the zoom: 16 at zoom 1 and 64 at zoom 2. As a squared
        // distance that is 4 and 8 units, the same 4 pixels on the screen.
        const int q = WorkViewModel::RoutePointNear(*world, {h.x, h.y}, 16.0f * view.GetZoom() * view.GetZoom(), hoveredPoint);
        if (q >= 0) {
            const RoutePoint& p = world->routePoints[size_t(q)];
            DrawDiamond(list, float(p.x), float(p.y), {255, 119, 17, 255}, true);
        }
    }
}

// Outlines the hovered port and writes its text above the device. Nothing is drawn when the
// preference is off, no port is hovered, or the port no longer exists on the device.
void WorkViewDrawing::DrawTooltip(GraphDrawList& list) {
    Device* d = view.Hover().device;
    if (!doc.prefs.portTooltips || !d || view.Hover().portIndex < 0) return;
    const int index = view.Hover().portIndex, kind = view.Hover().portKind;
    // While a link is dragged, ports of the source's own kind stay without a tooltip, the source
    // port among them.
    if (view.GetDragMode() == DragMode::Linking && view.Link().source && kind == view.Link().sourceKind) return;
    if (!d->GetPort(index, kind)) return;
    const IntPoint a = Anchor(d, index, kind);
    list.stippleFactor = 1;
    list.stipplePattern = 0xEEEE;
    list.Outline(float(a.x - 4), float(a.y - 4), float(a.x + 4), float(a.y + 4), {221, 221, 221, 255});
    list.stippleFactor = 0;
    const std::string text = PortTooltip(d, index, kind);
    const IntPoint at = d->GetPosition();
    // Centred on 6 units for each character and 20 above the box. A name line counts 8 for each,
    // so the two do not line up for the same text.
    list.Text(float(at.x - 3 * int(text.size())), float(at.y - d->GetHeight() / 2 - 20), text, kBlack);
}

// Builds the whole frame anew; nothing is kept from the last one. Later items lie over earlier
// ones, so moving a block changes what covers what. The helpers leave width and stipple as they
// last set them, which is why both are set again between the blocks.
void WorkViewDrawing::DrawGraph(GraphDrawList& list) {
    // A paint that comes before the model took a change of its world draws none of what the
    // model held of the world before.
    if (view.HoldsStaleWorld()) view.ForgetStaleWorld();
    list.Clear();
    list.font = 1;
    list.lineWidth = 1;
    list.stippleFactor = 0;
    // From here on coordinates are graph units, and the translation takes the view's origin to the
    // corner of the graph area.
    list.translateX = -view.GetOrigin().x;
    list.translateY = -view.GetOrigin().y;
    const DeviceWorld* world = view.ActiveWorld();
    const DragMode mode = view.GetDragMode();

    if (doc.prefs.snapToGrid) {
        const IntPoint lt = view.MapPointer(0, 0), rb = view.MapPointer(view.Area().clientWidth, view.Area().clientHeight);
        const int rows = (rb.y - lt.y) / 24 + 2, columns = (rb.x - lt.x) / 24 + 2;
        // Integer division rounds towards zero, so for a negative corner the multiple of 24 can
        // lie inside the view; the extra 24 moves the start outside again. A left edge at -30
        // gives -24, then -48; one at 50 gives 48, then 24.
        const int x0 = (lt.x / 24) * 24 - 24, y0 = (lt.y / 24) * 24 - 24;
        list.Begin(DrawPrimitive::Lines);
        for (int r = 0; r <= rows; ++r) {
            list.Vertex(float(x0), float(y0 + 24 * r), kGridColour);
            list.Vertex(float(x0 + columns * 24), float(y0 + 24 * r), kGridColour);
        }
        for (int c = 0; c <= columns; ++c) {
            list.Vertex(float(x0 + 24 * c), float(y0), kGridColour);
            list.Vertex(float(x0 + 24 * c), float(y0 + rows * 24), kGridColour);
        }
    }
    list.lineWidth = 2;

    if (mode == DragMode::DrawingGroup && view.Press().dragging) {
        // The drag can go in any direction from the pressed point, so the corners are sorted
        // before the box is drawn.
        const float l = float(std::min(view.Press().point.x, view.Press().pointer.x)), r = float(std::max(view.Press().point.x, view.Press().pointer.x));
        const float t = float(std::min(view.Press().point.y, view.Press().pointer.y)), b = float(std::max(view.Press().point.y, view.Press().pointer.y));
        list.Fill(l, t, r, b, {128, 128, 128, 128}, {128, 128, 128, 128});
        list.Outline(l, t, r, b, {64, 64, 64, 160});
    }

    const bool groupSelected = mode == DragMode::GroupSelected || mode == DragMode::ResizingGroup;
    if (world) {
        auto& groups = world->fields.groups;
        if (!groups.empty()) {
            list.Begin(DrawPrimitive::Quads);
            // The fills of all groups go first, in one batch. The outlines and texts follow in a
            // second loop, so the fill of a later group cannot cover the name of an earlier one.
            for (size_t i = 0; i < groups.size(); ++i) {
                const DeviceGroup& g = groups[i];
                int alpha = std::clamp(g.opacity, 0, 255);
                // The selected group is 32 more opaque, held at 255 because the value goes into a
                // byte: without the cap an opacity of 240 would wrap round to 16.
                if (groupSelected && int(i) == view.SelectedGroup()) alpha = std::min(alpha + 32, 255);
                // Group colours keep red in the third byte and blue in the lowest, the reverse of
                // DeviceColour: 0xFF8000 gives 255, 128, 0. The two formats must not be mixed.
                const DrawColour c{uint8_t(g.colour >> 16), uint8_t(g.colour >> 8), uint8_t(g.colour), uint8_t(alpha)};
                list.Vertex(g.x0, g.y0, c);
                list.Vertex(g.x1, g.y0, c);
                list.Vertex(g.x1, g.y1, c);
                list.Vertex(g.x0, g.y1, c);
            }
        }
        for (const DeviceGroup& g : groups) {
            // The dashes are for the outline of a floating group only; they are switched off again
            // before the texts and the rule under the name.
            if (g.floating) {
                list.stippleFactor = 2;
                list.stipplePattern = 0xEEEE;
            }
            list.Outline(g.x0, g.y0, g.x1, g.y1, kGroupLine);
            list.stippleFactor = 0;
            list.Text(float(int(g.x0 + 6)), float(int(g.y0 + 1)), g.name, kGroupLine);
            if (!g.description.empty()) {
                list.Line(g.x0 + 16, g.y0 + 18, g.x1 - 16, g.y0 + 18, {64, 64, 64, 100});
                list.font = 0;
                list.TextInRect(g.x0 + 3, g.y0 + 20, g.x1 - 3, g.y1 - 3, g.description, kGroupLine);
                list.font = 1;
            }
        }
        // The selected index is compared with the number of groups in the world before it is used,
        // since it is kept by the view and not by the world.
        if (groupSelected && view.SelectedGroup() >= 0 && size_t(view.SelectedGroup()) < groups.size()) {
            const DeviceGroup& g = groups[size_t(view.SelectedGroup())];
            const float l = g.x0 - 3, t = g.y0 - 3, r = g.x1 + 3, b = g.y1 + 3;
            const DrawColour c{64, 64, 64, 78};
            list.Outline(l, t, r, b, c);
            list.Begin(DrawPrimitive::Triangles);
            // Each row is a corner and the direction from it into the frame. The row l, t, 1, 1
            // gives a triangle from the corner to 9 units right and 9 units down; the signs turn
            // it for the other three.
            const float corners[4][4] = {{l, t, 1, 1}, {r, t, -1, 1}, {r, b, -1, -1}, {l, b, 1, -1}};
            for (const auto& k : corners) {
                list.Vertex(k[0], k[1], c);
                list.Vertex(k[0] + 9 * k[2], k[1], c);
                list.Vertex(k[0], k[1] + 9 * k[3], c);
            }
        }

        float drawn[4];
        const float* area = DrawnArea(drawn) ? drawn : nullptr;
        DrawWires(list, view.Wires(), world, view.HoveredRoutePoint(), area);

        for (const Device* d : world->Devices()) {
            // The box tested is the device's alone. Its name, halo and ports reach past it, and
            // the margin that DrawnArea adds keeps them from vanishing at the edge of the window.
            const IntRect r = DeviceWorld::DeviceBox(d);
            if (!Meets(area, float(r.x), float(r.y), float(r.x + r.width), float(r.y + r.height))) continue;
            if (d == view.Hover().device) {
                const IntPoint at = d->GetPosition();
                const int w = d->GetWidth(), h = d->GetHeight();
                const int l = at.x - w / 2, t = at.y - h / 2;
                // Drawn before the device, so only the 5 units around the box and the fade beyond
                // them show.
                DrawHaloFrame(list, l - 5, t - 5, l + w + 5, t + h + 5, {255, 200, 0, 155}, 0);
            }
            DrawDevice(list, d);
        }
    }

    DrawOverlay(list, world);

    auto box = [](const Device* d, int grow, float out[4]) {
        const IntPoint at = d->GetPosition();
        const int w = d->GetWidth(), h = d->GetHeight();
        const int l = at.x - w / 2, t = at.y - h / 2;
        out[0] = float(l - grow);
        out[1] = float(t - grow);
        out[2] = float(l + w + grow);
        out[3] = float(t + h + grow);
    };
    // The frames below are all dashed, the rubber band included; the stipple stays on until it is
    // cleared after them.
    list.stippleFactor = 2;
    list.stipplePattern = 0xEEEE;
    list.lineWidth = 2;
    // The locked device may sit in another world than the one shown, for instance inside a macro;
    // its position would mean nothing here.
    if (Device* locked = doc.GetPreviewLockedDevice(); locked && locked->GetWorld() == world) {
        float b[4];
        box(locked, 0, b);
        const DrawColour red{255, 0, 0, 255};
        list.Outline(b[0], b[1], b[2], b[3], red);
        list.Text(float(int((b[0] + b[2]) / 2) - 56), b[1] - 24, "(Preview Locked)", red);
    }
    list.lineWidth = 4;
    for (const Device* d : view.RubberBand().devices) {
        float b[4];
        box(d, 2, b);
        list.Outline(b[0], b[1], b[2], b[3], {222, 222, 111, 255});
    }
    // This frame is 1 unit outside the box and the one for devices in the rubber band 2 units, so
    // a device in both sets shows a slightly wider frame.
    for (const Device* d : view.Selection()) {
        float b[4];
        box(d, 1, b);
        list.Outline(b[0], b[1], b[2], b[3], {222, 222, 206, 255});
    }
    list.lineWidth = 2;
    if (mode == DragMode::RubberBand) {
        const IntPoint a = view.RubberBand().from, c = view.RubberBand().to;
        list.Outline(float(std::min(a.x, c.x)), float(std::min(a.y, c.y)), float(std::max(a.x, c.x)),
                     float(std::max(a.y, c.y)), kBlack);
    }
    list.stippleFactor = 0;

    // The device being placed comes after everything in the world and after the frames, so it is
    // not hidden by what it is moved over.
    if (mode == DragMode::PlacingDevice && view.PendingDevice() && view.PendingVisible()) {
        DrawDevice(list, view.PendingDevice());
        if (view.Hover().wire) {
            // The diamond marks the middle of the pending device while a wire lies under it, and
            // is translucent enough for the device to show through.
            const IntPoint at = view.PendingDevice()->GetPosition();
            DrawDiamond(list, float(at.x), float(at.y), {255, 127, 127, 85}, true);
        }
    }
    list.lineWidth = 2;
    // Last of all, so that the text is not covered by a device, a frame or the device being
    // placed.
    DrawTooltip(list);
}

} // namespace Tellurix
