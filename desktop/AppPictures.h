#pragma once
// The program's own pictures, drawn in code: the product picture (splash and about box) and
// the wizard's header and watermark, and the program's icon.
#include <QPixmap>

namespace Tellurix {

constexpr int kProgramIcon = 128;
constexpr int kProductPicture = 180;
constexpr int kWizardHeaderPicture = 297;
constexpr int kWizardWatermarkPicture = 298;

// The picture of a resource id; a null pixmap for an id without one.
QPixmap AppPicture(int id);

} // namespace Tellurix
