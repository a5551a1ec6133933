#pragma once
// The arithmetic of the scalar transformers, apart from their packets and parameters.
#include <algorithm>

namespace ScalarMath {

enum ArithmeticOperation { kAdd = 0, kSubtract = 1, kMultiply = 2 };
enum ArithmeticClipping { kRollover = 0, kClip = 1 };
enum ClampType { kRescale = 0, kClampClip = 1 };
enum CombineOperation { kAddTogether = 0, kSubtractBFromA = 1, kMultiplyAB = 2 };

inline float Invert(float x) { return 1.0f - x; }

// x with `amount` added, subtracted or multiplied; then clipped into 0..1, or rolled over once
// (a value still outside 0..1 after one step stays as it is).
inline float Arithmetic(float x, float amount, int operation, int clipping) {
    switch (operation) {
    case kSubtract: x -= amount; break;
    case kMultiply: x *= amount; break;
    default: x += amount; break;
    }
    if (clipping == kClip) return std::clamp(x, 0.0f, 1.0f);
    if (x < 0.0f) return x + 1.0f;
    if (x > 1.0f) return x - 1.0f;
    return x;
}

// The bounds in either order. Clip: c clamped between them. Rescale: 0..1 mapped onto them
// (a no-op for 0..1), then clamped into 0..1.
inline float Clamp(float c, float bound1, float bound2, int type) {
    const float lo = std::min(bound1, bound2), hi = std::max(bound1, bound2);
    if (type == kClampClip) return std::clamp(c, lo, hi);
    if (lo != 0.0f || hi != 1.0f) c = (hi - lo) * c + lo;
    return std::clamp(c, 0.0f, 1.0f);
}

// a and b combined; results above 1 become 1, results not above 0 become 0.
inline float Combine(float a, float b, int operation) {
    float r;
    switch (operation) {
    case kSubtractBFromA: r = a - b; break;
    case kMultiplyAB: r = b * a; break;
    default: r = b + a; break;
    }
    if (r > 1.0f) return 1.0f;
    if (!(r > 0.0f)) return 0.0f;
    return r;
}

} // namespace ScalarMath
