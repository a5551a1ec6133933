#pragma once
// The plain steps behind the views' GL set-up: the resources folder, the perspective matrix
// that replaces the GLU call, and the detail texture's luminance bytes.
#include <cstdint>
#include <string>
#include <vector>

class Bitmap;

namespace Tellurix {

// The folder text with "resources/" appended.
std::string GetResourcesFolder(const std::string& folder);

// A column-major perspective projection (as glLoadMatrixd takes it) with the vertical field
// of view in degrees.
void PerspectiveMatrix(double fovYDegrees, double aspect, double zNear, double zFar, double out[16]);

// One byte per pixel, the integer mean of its three colour bytes, rows in the bitmap's order;
// zeros for a pixel layout without three colour bytes.
std::vector<uint8_t> DetailLuminance(const Bitmap& bitmap);

} // namespace Tellurix
