/*
 * Seeds and steps the calling thread's generator, whose state starts at 1, as after
 * ClassicSrand(1).
 */
#include "core/platform/ClassicRandom.h"

namespace Tellurix {
namespace { thread_local unsigned int tState = 1; }
void ClassicSrand(unsigned int seed) { tState = seed; }
int ClassicRand() { return ClassicRandFrom(tState); }
} // namespace Tellurix
