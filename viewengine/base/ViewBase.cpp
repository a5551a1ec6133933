/*
 * Prepares plain values for the views' drawing set-up; the three functions are independent and
 * hold no state.
 */
#include "viewengine/base/ViewBase.h"

#include <cmath>

#include "core/image/Bitmap.h"

namespace Tellurix {

std::string GetResourcesFolder(const std::string& folder) { return folder + "resources/"; }

void PerspectiveMatrix(double fovYDegrees, double aspect, double zNear, double zFar, double out[16]) {
    // The angle is halved and turned into radians in one step, so 90 degrees gives 1 / tan(45
    // degrees) = 1.
    const double f = 1.0 / std::tan(fovYDegrees * M_PI / 360.0);
    for (int i = 0; i < 16; ++i) out[i] = 0.0;
    out[0] = f / aspect;
    out[5] = f;
    out[10] = (zFar + zNear) / (zNear - zFar);
    out[11] = -1.0;
    out[14] = 2.0 * zFar * zNear / (zNear - zFar);
}

std::vector<uint8_t> DetailLuminance(const Bitmap& bitmap) {
    const size_t count = bitmap.width > 0 && bitmap.height > 0 ? size_t(bitmap.width) * size_t(bitmap.height) : 0;
    std::vector<uint8_t> out(count, 0);
    // An unusable bitmap still yields width times height zero bytes, so the result's size fits the
    // image either way.
    if (bitmap.format != Bitmap::Format32 || !bitmap.data || uint64_t(bitmap.dataSize) < count * 4) return out;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = bitmap.data + i * 4;
        out[i] = uint8_t((unsigned(p[0]) + p[1] + p[2]) / 3);
    }
    return out;
}

} // namespace Tellurix
