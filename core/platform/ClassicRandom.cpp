#include "core/platform/ClassicRandom.h"

namespace Tellurix {
namespace { thread_local unsigned int tState = 1; }
void ClassicSrand(unsigned int seed) { tState = seed; }
int ClassicRand() {
    tState = tState * 214013u + 2531011u;
    return static_cast<int>((tState >> 16) & 0x7FFF);
}
} // namespace Tellurix
