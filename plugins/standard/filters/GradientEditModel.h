#pragma once
// What the gradient editor control knows without a window: its geometry, hit tests, hot and
// selected keys, the mouse steps of key editing and of marker mode with their notifications,
// and what a paint draws (the strip's segments and the markers). The widget forwards its
// mouse events here and paints what the model answers.
//
// Locking: the gradient may belong to a device that a build reads on a worker. Every change
// the model makes to the keys is made under the lock given with SetLock (the owner's lock,
// which the build's snapshot takes too); reads happen on the GUI thread, the only writer.
// Notifications are sent with the lock released.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "plugins/standard/filters/Gradient.h"

namespace Corvex {

struct GradientPoint {
    int x = 0;
    int y = 0;
};

// Edges as a window rectangle has them: right and bottom lie one past the last pixel.
struct GradientRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Contains(GradientPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};

// A strip colour as 16-bit channels: truncate(channel x 65280), the channel clamped to 0..1
// first (a NaN counts as 0), so 1.0 gives 0xFF00.
struct StripColor {
    uint16_t r = 0;
    uint16_t g = 0;
    uint16_t b = 0;
    bool operator==(const StripColor&) const = default;
};
StripColor ToStripColor(const rgb96_data_element& c);

// One rectangle of the strip along the axis, from pixel `from` to `to`, coloured from `a` to
// `b`; across the axis it spans the gradient rectangle.
struct StripSegment {
    int from = 0;
    int to = 0;
    StripColor a;
    StripColor b;
};

// A key marker to draw: its line along the axis and how it looks.
struct KeyMarker {
    int line = 0;
    bool selected = false;
    bool hot = false;
    bool outside = false;
};

class GradientEditModel {
public:
    using ChangeCallback = std::function<void(bool changed)>;
    static constexpr int kDefaultMargin = 10;
    // A key is under the point within this many pixels along the axis...
    static constexpr int kKeyHitDistance = 6;
    // ... and near it below this many.
    static constexpr int kNearDistance = 7;
    // A press becomes a drag after more than this many pixels (|dx| + |dy|).
    static constexpr int kDragThreshold = 2;

    void SetGradient(ColorGradient* g) { gradient = g; }
    ColorGradient* Gradient() const { return gradient; }
    void SetLock(std::recursive_mutex* l) { lock = l; }
    void SetChangeCallback(ChangeCallback callback) { changed = std::move(callback); }

    // The window's new client size: client (0, 0, cx, cy), gradient the client less the margin.
    void Resize(int cx, int cy);
    const GradientRect& ClientRect() const { return client; }
    const GradientRect& GradientArea() const { return area; }

    // The location of a point along the axis, 0..1.
    float PointToLocation(GradientPoint p) const;
    // The pixel of a location along the axis (x when horizontal, y when vertical).
    int MarkerLine(float location) const;
    // The first key in order (active or not) whose line is at most 6 pixels away; -1 for none.
    int64_t KeyAtPoint(GradientPoint p) const;
    // False for -1 or a key not in the gradient; else whether its line is below 7 pixels away.
    bool IsNearKey(GradientPoint p, int64_t id) const;
    // Inside the client rectangle grown by 4 x margin on every side.
    bool IsInDropZone(GradientPoint p) const;

    // Hot and selected become the key when it exists, else both -1.
    void SelectKey(int64_t id);
    // 0 without a selection or when the selected key has gone.
    float GetSelectedLocation() const;
    // Hot and selected -1, outside cleared.
    void ClearSelection();

    // Mouse steps; each answers whether the control must repaint. A key that vanished under a
    // step is logged and the selection cleared: no exception leaves these.
    bool MouseMove(GradientPoint p);
    bool ButtonDown(GradientPoint p);
    bool ButtonUp(GradientPoint p);

    // What a paint draws: the strip (empty for a gradient without keys) and, in key mode, a
    // marker per key in order.
    std::vector<StripSegment> Strip() const;
    std::vector<KeyMarker> Markers() const;

    bool vertical = false;
    bool markerMode = false;
    int margin = kDefaultMargin;
    float markerLocation = 0.0f;
    int64_t hotKey = -1;
    int64_t selectedKey = -1;
    bool pressed = false;
    bool dragging = false;
    bool outside = false;
    GradientPoint pressPoint;

private:
    std::unique_lock<std::recursive_mutex> Guard() const {
        return lock ? std::unique_lock<std::recursive_mutex>(*lock) : std::unique_lock<std::recursive_mutex>();
    }
    int Along(GradientPoint p) const { return vertical ? p.y : p.x; }
    bool Has(int64_t id) const;
    void Notify(bool finished);
    void KeyVanished(const char* what);
    void DragTo(GradientPoint p);

    ColorGradient* gradient = nullptr;
    std::recursive_mutex* lock = nullptr;
    ChangeCallback changed;
    GradientRect client;
    GradientRect area;
};

} // namespace Corvex
