/*
 * Turns a shape's state and an animation phase into the colours, scales and label text the
 * overlays are drawn with. The functions keep no state of their own, so equal arguments give equal
 * results. UnselectedShapeStyle picks a style number and MakeShapeDrawStyle maps it to packed
 * colours, brightening them for the selected and hovered styles and replacing them last of all for
 * a disabled or locked shape.
 */
#include "layouteditor/model/LayoutOverlayStyle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/platform/Numbers.h"
#include "layout/draw/LayoutDrawList.h"

namespace Tellurix {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The channels of a packed ARGB word, each raised by its own amount and capped at 255.
uint32_t Raise(uint32_t argb, int32_t r, int32_t g, int32_t b, int32_t a) {
    // The channel is widened to a signed integer before the addition, so 220 + 63 = 283 is capped
    // at 255 instead of carrying into the next channel.
    auto channel = [argb](int shift, int32_t add) {
        return uint32_t(std::min<int32_t>(int32_t((argb >> shift) & 0xFFu) + add, 255));
    };
    return PackArgb(channel(16, r), channel(8, g), channel(0, b), channel(24, a));
}

// The low byte of the truncated value, as a byte cast of the integer gives it; values outside
// the integer range (and NaN) give their end of it or 0 rather than undefined behaviour.
uint32_t TruncatedByte(float v) {
    // NaN is the one value unequal to itself; std::clamp would pass it on to the integer cast.
    if (!(v == v)) return 0;
    // The clamp works in double because a float cannot hold 2147483647 exactly and would round it
    // up past the integer range.
    const double clamped = std::clamp(double(v), -2147483648.0, 2147483647.0);
    return uint32_t(int32_t(clamped)) & 0xFFu;
}

} // namespace

int32_t UnselectedShapeStyle(bool isHovered, bool vertexHovered, bool locked, bool dimming) {
    if (isHovered && !vertexHovered) return kStyleHovered;
    if (locked) return kStyleLocked;
    if (dimming) return kStyleDimmed;
    return kStyleNormal;
}

int32_t HoverPulse(float phase) {
    // Squaring makes the pulse repeat every half unit of phase: 0 at phase 0, 31 at 0.125 and 63
    // at 0.25.
    const double s = std::sin(kTwoPi * double(phase));
    return int32_t(63.0 * s * s);
}

float BlinkLevel(float phase) { return float(std::fabs(std::sin(kTwoPi * double(phase)))); }

ShapeDrawStyle MakeShapeDrawStyle(const LayoutShape& shape, int32_t style, float phase, bool plainMask,
                                  float handleScale, float elevationScale) {
    ShapeDrawStyle s;
    s.flat = plainMask;
    s.style = style;
    s.lineScale = handleScale;
    s.elevationScale = plainMask ? 0.0f : elevationScale;
    // Strength 0 gives 136 and strength 1 gives 170. The byte wraps instead of saturating, so
    // strength 4 makes 272 and is stored as 16.
    const uint32_t g = TruncatedByte(136.0f + 34.0f * shape.strength);
    s.fillColour = shape.op == SHAPE_OP_SUBTRACT ? PackArgb(g, 102, 102, 96) : PackArgb(102, g, 102, 96);
    s.outlineColour1 = PackArgb(153, 153, 153, 170);
    s.outlineColour2 = PackArgb(127, 127, 127, 127);
    // The comparison rests on the order of the enum: hovered, dimmed and locked take the dark
    // third outline, normal and selected the light one.
    s.outlineColour3 = style >= kStyleHovered ? PackArgb(64, 64, 64, 255) : PackArgb(220, 220, 220, 255);
    if (style == kStyleSelected) {
        s.fillColour = Raise(s.fillColour, 63, 63, 63, 63);
        s.outlineColour1 = Raise(s.outlineColour1, 63, 63, 63, 63);
    } else if (style == kStyleHovered) {
        const int32_t k = HoverPulse(phase);
        s.fillColour = Raise(s.fillColour, k, k, 0, k);
        s.outlineColour1 = Raise(s.outlineColour1, k, k, 0, k);
    }
    if (!shape.enabled || shape.locked) {
        s.fillColour = shape.enabled ? PackArgb(64, 64, 128, 95) : PackArgb(96, 96, 96, 95);
        s.outlineColour1 = s.outlineColour2 = s.outlineColour3 = PackArgb(96, 96, 96, 221);
    }
    return s;
}

std::string HoverLabelText(const LayoutShape& shape, const std::vector<LayoutShape*>& candidates) {
    // The length is bounded by the field, so a name that fills it without a terminator is not read
    // past its end.
    std::string text(shape.name, strnlen(shape.name, LayoutShape::kNameSize));
    if (!shape.enabled) text += " (Disabled)";
    else if (shape.locked) text += " (Locked)";
    if (candidates.size() >= 2) {
        const auto it = std::find(candidates.begin(), candidates.end(), &shape);
        if (it != candidates.end()) {
            const int count = int(candidates.size());
            // The front candidate gets the highest number: of three, index 0 reads 3/3 and index 2
            // reads 1/3.
            text = Numbers::Format("%s (%d/%d)", text.c_str(), count - int(it - candidates.begin()), count);
        }
    }
    return text;
}

uint32_t OverlayColour::Argb() const { return PackArgbF(r, g, b, a); }

ExtentColours RenderExtentColours(bool active, bool current, bool locked) {
    ExtentColours c{{0.6f, 0.6f, 0.6f, 1.0f}, {0.8f, 0.8f, 0.8f, 1.0f}};
    if (active) c.box = c.label = {0.9f, 0.9f, 0.9f, 1.0f};
    if (current) c.box = c.label = {0.8f, 0.8f, 0.6f, 1.0f};
    if (locked) c.box = c.label = {0.4f, 0.4f, 0.4f, 1.0f};
    return c;
}

} // namespace Tellurix
