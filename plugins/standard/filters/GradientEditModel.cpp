/*
 * Turns mouse input on a gradient strip into edits of a ColorGradient, and turns the gradient back
 * into segments and markers for drawing. ButtonDown picks or adds a key, MouseMove hovers or drags
 * it, and ButtonUp ends the gesture and may delete the key; hotKey, selectedKey, pressed and
 * dragging carry the state between them. PointToLocation and MarkerLine convert between pixels and
 * locations for both directions. In marker mode the same gestures move one markerLocation and
 * leave the gradient alone.
 */
#include "plugins/standard/filters/GradientEditModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/GlobalAccess.h"
#include "core/TXException.h"

namespace Corvex {

namespace {

// The colour the strip has at a location; mid-grey on an empty gradient.
rgb96_data_element StripColorAt(const ColorGradient& g, float location) {
    try {
        // evaluate throws when there are no keys, which is how the first key added to an empty
        // gradient gets its grey.
        return g.evaluate(location);
    } catch (const Tellurix::TXException&) {
        return {0.5f, 0.5f, 0.5f};
    }
}

} // namespace

StripColor ToStripColor(const rgb96_data_element& c) {
    const auto channel = [](float v) {
        // A hostile record may hold any float: clamp before the conversion (NaN to 0).
        const float clamped = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
        // Truncates: 1.0 becomes 65280 and 0.5 becomes 32640, so the result fits 16 bits.
        return static_cast<uint16_t>(clamped * 65280.0f);
    };
    return {channel(c.r), channel(c.g), channel(c.b)};
}

void GradientEditModel::Resize(int cx, int cy) {
    client = {0, 0, cx, cy};
    // Locations 0..1 span this inset area, while the drop zone is measured from the whole client
    // rectangle.
    area = {margin, margin, cx - margin, cy - margin};
}

float GradientEditModel::PointToLocation(GradientPoint p) const {
    const int span = vertical ? area.bottom - area.top : area.right - area.left;
    const int offset = vertical ? p.y - area.top : p.x - area.left;
    // Without this test a zero span could give 0 / 0, and clamp lets NaN through. With an area
    // from 10 to 210, pixel 60 gives 50 / 200 = 0.25.
    if (span == 0) return 0.0f;
    const float t = static_cast<float>(offset) / static_cast<float>(span);
    return std::clamp(t, 0.0f, 1.0f);
}

int GradientEditModel::MarkerLine(float location) const {
    const int start = vertical ? area.top : area.left;
    const int span = vertical ? area.bottom - area.top : area.right - area.left;
    // Locations from a record may lie anywhere; keep the pixel within reach of the strip.
    const float t = std::isfinite(location) ? std::clamp(location, -4.0f, 5.0f) : 0.0f;
    return start + static_cast<int>(static_cast<float>(span) * t);
}

int64_t GradientEditModel::KeyAtPoint(GradientPoint p) const {
    if (!gradient) return -1;
    // Keys are in location order, so where several are within reach the lowest location wins.
    // Inactive keys can be hit too.
    for (const auto& k : gradient->keys)
        if (std::abs(MarkerLine(k.location) - Along(p)) <= kKeyHitDistance) return k.id;
    return -1;
}

bool GradientEditModel::IsNearKey(GradientPoint p, int64_t id) const {
    if (id == -1 || !gradient) return false;
    for (const auto& k : gradient->keys)
        if (k.id == id) return std::abs(MarkerLine(k.location) - Along(p)) < kNearDistance;
    return false;
}

bool GradientEditModel::IsInDropZone(GradientPoint p) const {
    // With a margin of 10 and a 200 by 40 client, the zone runs from -40 to 240 across and from
    // -40 to 80 down.
    const int grow = 4 * margin;
    const GradientRect zone{client.left - grow, client.top - grow, client.right + grow, client.bottom + grow};
    return zone.Contains(p);
}

bool GradientEditModel::Has(int64_t id) const {
    if (!gradient || id == -1) return false;
    return std::any_of(gradient->keys.begin(), gradient->keys.end(), [id](const auto& k) { return k.id == id; });
}

void GradientEditModel::SelectKey(int64_t id) {
    // An id the gradient doesn't hold clears both the selection and the hot key.
    hotKey = selectedKey = Has(id) ? id : -1;
}

float GradientEditModel::GetSelectedLocation() const {
    if (selectedKey == -1 || !gradient) return 0.0f;
    for (const auto& k : gradient->keys)
        if (k.id == selectedKey) return k.location;
    return 0.0f;
}

void GradientEditModel::ClearSelection() {
    hotKey = selectedKey = -1;
    outside = false;
}

void GradientEditModel::Notify(bool finished) {
    // `finished` is false for a press or a drag step and true on release.
    if (changed) changed(finished);
}

void GradientEditModel::KeyVanished(const char* what) {
    if (Tellurix::AppCore* app = Tellurix::GetAppCore())
        app->Log(0, (std::string("Gradient editor: ") + what).c_str());
    // Dropping the ids stops later moves of the same gesture from looking up the missing key
    // again.
    ClearSelection();
    dragging = false;
}

bool GradientEditModel::MouseMove(GradientPoint p) {
    if (markerMode) {
        if (!pressed) return false;
        dragging = true;
        markerLocation = PointToLocation(p);
        Notify(false);
        return true;
    }
    if (!pressed) {
        const int64_t hot = KeyAtPoint(p);
        if (hot == hotKey) return false;
        hotKey = hot;
        return true;
    }
    if (!dragging) {
        // The distance is the sum of both axes. The move that crosses the threshold only arms the
        // drag; the key follows from the next move on.
        if (std::abs(p.x - pressPoint.x) + std::abs(p.y - pressPoint.y) > kDragThreshold) dragging = true;
        return false;
    }
    if (hotKey == -1 || !gradient) return false;
    try {
        DragTo(p);
    } catch (const Tellurix::TXException& e) {
        KeyVanished(e.what());
        return true;
    }
    Notify(false);
    return true;
}

void GradientEditModel::DragTo(GradientPoint p) {
    const bool inside = IsInDropZone(p);
    outside = !inside;
    auto guard = Guard();
    // Outside the zone the key keeps its last location and is only made inactive, so dragging it
    // back in restores it. Moving re-sorts the keys, which is why the drag holds an id and not an
    // index.
    if (inside) gradient->move(hotKey, PointToLocation(p));
    gradient->setActive(hotKey, inside);
}

bool GradientEditModel::ButtonDown(GradientPoint p) {
    pressPoint = p;
    pressed = true;
    dragging = false;
    if (markerMode) {
        markerLocation = PointToLocation(p);
        return true;
    }
    if (!gradient) return false;
    // A drag of the selected key may start where other keys crowd it.
    if (IsNearKey(p, selectedKey)) {
        hotKey = selectedKey;
        return false;
    }
    const int64_t under = KeyAtPoint(p);
    if (under != -1) {
        hotKey = selectedKey = under;
        Notify(false);
        return true;
    }
    const float location = PointToLocation(p);
    int64_t id = -1;
    {
        auto guard = Guard();
        // The colour is read before the key is inserted, under the same guard: between red 0 at
        // 0.0 and red 1 at 1.0, a click at 0.25 adds red 0.25. At an exactly occupied location add
        // answers the existing key, which is then selected.
        id = gradient->add(location, StripColorAt(*gradient, location));
    }
    hotKey = selectedKey = id;
    Notify(false);
    return true;
}

bool GradientEditModel::ButtonUp(GradientPoint p) {
    if (markerMode) {
        const bool was = pressed;
        pressed = dragging = false;
        if (!was) return false;
        markerLocation = PointToLocation(p);
        Notify(true);
        return true;
    }
    bool repaint = false;
    if (dragging) {
        dragging = false;
        // The release point decides: beyond the drop zone the dragged key is deleted, and the
        // selection is cleared so that it can't name a removed key.
        if (hotKey != -1 && gradient && !IsInDropZone(p)) {
            try {
                auto guard = Guard();
                gradient->remove(hotKey);
            } catch (const Tellurix::TXException& e) {
                KeyVanished(e.what());
            }
            hotKey = selectedKey = -1;
        }
        repaint = true;
        outside = pressed = false;
        Notify(true);
        return repaint;
    }
    // A press that never became a drag still reports a finished edit.
    if (pressed) {
        outside = pressed = false;
        Notify(true);
        return true;
    }
    outside = false;
    return false;
}

std::vector<StripSegment> GradientEditModel::Strip() const {
    std::vector<StripSegment> out;
    if (!gradient || gradient->keys.empty()) return out;
    const auto& keys = gradient->keys;
    const int start = vertical ? area.top : area.left;
    const int end = vertical ? area.bottom : area.right;
    // The first key always starts the chain; inactive keys after it are skipped.
    const auto* used = &keys.front();
    const StripColor first = ToStripColor(used->value);
    // A flat run leads up to the first key, ramps join the keys and a flat run follows the last.
    // In an area from 10 to 210, active keys at 0.25 and 0.75 give 10..60, 60..160 and 160..210.
    out.push_back({start, MarkerLine(used->location), first, first});
    for (size_t i = 1; i < keys.size(); ++i) {
        if (!keys[i].active) continue;
        out.push_back({MarkerLine(used->location), MarkerLine(keys[i].location), ToStripColor(used->value),
                       ToStripColor(keys[i].value)});
        used = &keys[i];
    }
    const StripColor last = ToStripColor(used->value);
    out.push_back({MarkerLine(used->location), end, last, last});
    return out;
}

std::vector<KeyMarker> GradientEditModel::Markers() const {
    std::vector<KeyMarker> out;
    if (markerMode) {
        out.push_back({MarkerLine(markerLocation), false, true, false});
        return out;
    }
    if (!gradient) return out;
    for (const auto& k : gradient->keys) {
        const bool hot = k.id == hotKey;
        // Inactive keys get markers as well; the last flag is set only for the hot key while it is
        // dragged outside the drop zone.
        out.push_back({MarkerLine(k.location), k.id == selectedKey, hot, hot && outside});
    }
    return out;
}

} // namespace Corvex
