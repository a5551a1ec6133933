#pragma once
// The 24 x 24 toolbar buttons of the view frames (the 3D view's and the explorer's), drawn in
// code: a normal and a hot image per command, small pictograms on a flat tile.
#include <QIcon>

namespace Tellurix {

constexpr int kViewToolbarIconSize = 24;

// The button of a view toolbar command; a plain dot for an id without a drawing of its own.
QIcon ViewToolbarIcon(int command);

} // namespace Tellurix
