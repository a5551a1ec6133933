#pragma once

namespace Tellurix {

// Truncation toward zero that never overflows: far-off and NaN positions end up clamped.
inline int TruncCell(float v) {
    if (!(v > -1073741824.0f)) return v != v ? 0 : -1073741824;
    if (v >= 1073741824.0f) return 1073741824;
    return static_cast<int>(v);
}

inline int ClampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// A height into [0, 1]; NaN becomes 1, as a negative channel raised to a fractional power.
inline float Clamp01(float v) {
    if (v != v) return 1.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace Tellurix
