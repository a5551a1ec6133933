#pragma once
// The GL side of the explorer core's draw plan, shared by the explorer and the layout view.
#include "views/model/ExplorerViewModel.h"

class QOpenGLFunctions_2_1;

namespace Tellurix {

// Draws every tile of the plan in its order, each translated by its origin, with the vertex,
// normal and colour arrays switched on for the pass and off after it; buffers are unbound at the
// end. With `detailTexCoords` the active unit's texture coordinates are the vertices' world x, y
// (the positions moved by the tile's world origin through the texture matrix), so that a texture
// runs on across tile borders at one scale; the texture matrix is the identity afterwards.
void DrawExplorerTilePlan(QOpenGLFunctions_2_1* gl, const ExplorerDrawPlan& plan, bool detailTexCoords);

} // namespace Tellurix
