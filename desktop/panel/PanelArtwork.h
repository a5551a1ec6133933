#pragma once
// The side panel's pictures, drawn in code: the device tree's images and the tree-mode
// buttons' bitmaps.
#include <QPixmap>

#include <vector>

namespace Tellurix {

constexpr int kTreeImageSize = 16;

// Twelve 16 x 16 images: 0/1 group, 2/6 disabled device, 3/7 built in the preview, 4/8 not
// built, 5/9 built in the main build (normal/selected); 10 and 11 spare.
std::vector<QPixmap> DeviceTreeImageList();
// Four 16 x 16 state images (attached to the tree, used by no item).
std::vector<QPixmap> DeviceTreeStateImages();
// The bitmap of tree-mode button 0 "Un" (flat list), 1 "G" (groups), 2 "Tr" (dependency tree).
QPixmap TreeModeBitmap(int mode);

} // namespace Tellurix
