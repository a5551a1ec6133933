/*
 * Sizes, reads, writes and compares the grid header. SetResolution works from the stored
 * rectangle, so SetExtents must come before it. Changing the size goes through UpdateSteps, which
 * keeps the reciprocals in line with the fields they derive from. Read and Write pass the fields
 * in declaration order, reciprocals included, and both stop at the first failure.
 */
#include "core/packet/WorldArea.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/io/BinaryStream.h"

namespace {
// Truncation toward zero with the result kept in [2, INT_MAX]; NaN gives 2.
int32_t SideCells(double v) {
    // Written as a negation because any comparison with NaN is false. Casting NaN or a value
    // beyond the int range would be undefined.
    if (!(v >= 2.0)) return 2;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int32_t>(v);
}
} // namespace

void WorldArea::SetExtents(float ax0, float ay0, float ax1, float ay1) {
    x0 = ax0;
    y0 = ay0;
    x1 = ax1;
    y1 = ay1;
    invDx = 1.0f / (x1 - x0);
    invDy = 1.0f / (y1 - y0);
}

void WorldArea::SetResolution(int n) {
    double dx = static_cast<double>(x1) - static_cast<double>(x0);
    double dy = static_cast<double>(y1) - static_cast<double>(y0);
    double longer = dx > dy ? dx : dy;
    // Adding 0.5 before truncation rounds to nearest: a 200 by 100 rectangle with n = 512 gives
    // 512.5 and 256.5, so 512 by 256 cells.
    width = SideCells(dx * n / longer + 0.5);
    height = SideCells(dy * n / longer + 0.5);
    UpdateSteps();
}

void WorldArea::SetSize(int32_t w, int32_t h) {
    width = w;
    height = h;
    UpdateSteps();
}

void WorldArea::UpdateSteps() {
    invWidth = 1.0f / static_cast<float>(width - 1);
    invHeight = 1.0f / static_cast<float>(height - 1);
    invDx = 1.0f / (x1 - x0);
    invDy = 1.0f / (y1 - y0);
}

uint64_t WorldArea::CellCount() const {
    if (width <= 0 || height <= 0) return 0;
    // Widened before multiplying, as 65536 × 65536 already overflows 32 bits.
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

bool WorldArea::Read(Tellurix::BinaryReader& in) {
    // Filled aside, so a short read leaves this object unchanged.
    WorldArea a;
    bool ok = in.Read(a.width) && in.Read(a.height) && in.Read(a.x0) && in.Read(a.y0) &&
              in.Read(a.x1) && in.Read(a.y1) && in.Read(a.mode) && in.Read(a.elevationBase) &&
              in.Read(a.elevationRange) && in.Read(a.invWidth) && in.Read(a.invHeight) &&
              in.Read(a.invDx) && in.Read(a.invDy);
    if (ok) *this = a;
    return ok;
}

bool WorldArea::Write(Tellurix::BinaryWriter& out) const {
    return out.Write(width) && out.Write(height) && out.Write(x0) && out.Write(y0) && out.Write(x1) &&
           out.Write(y1) && out.Write(mode) && out.Write(elevationBase) && out.Write(elevationRange) &&
           out.Write(invWidth) && out.Write(invHeight) && out.Write(invDx) && out.Write(invDy);
}

// Comparing bytes works because thirteen 4-byte fields fill the 52 bytes without padding. 0.0 and
// -0.0 count as different.
bool WorldArea::operator==(const WorldArea& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
