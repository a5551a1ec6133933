#pragma once
// The classic C-library generator (state * 214013 + 2531011, 15-bit output), one state per
// thread, so that seeded results are the same on every platform.
namespace Tellurix {
constexpr int kClassicRandMax = 0x7FFF;
void ClassicSrand(unsigned int seed);
int ClassicRand();
} // namespace Tellurix
