#pragma once
// The GL side of the explorer core's draw plan, shared by the explorer and the layout view.
#include "views/model/ExplorerViewModel.h"

class QOpenGLFunctions_2_1;

namespace Tellurix {

// Draws every tile of the plan in its order, each translated by its origin, with the vertex,
// normal and colour arrays (and, with `detailTexCoords`, the positions' x, y as texture
// coordinates) switched on for the pass and off after it; buffers are unbound at the end.
void DrawExplorerTilePlan(QOpenGLFunctions_2_1* gl, const ExplorerDrawPlan& plan, bool detailTexCoords);

} // namespace Tellurix
