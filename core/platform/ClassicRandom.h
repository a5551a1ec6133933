#pragma once
// The classic C-library generator (state * 214013 + 2531011, 15-bit output), one state per
// thread, so that seeded results are the same on every platform.
namespace Tellurix {
constexpr int kClassicRandMax = 0x7FFF;
void ClassicSrand(unsigned int seed);
int ClassicRand();
// The same generator over a state of the caller's own, untouched by ClassicSrand.
inline int ClassicRandFrom(unsigned int& state) {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}
} // namespace Tellurix
