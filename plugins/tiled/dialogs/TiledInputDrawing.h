#pragma once
// The Tiled File Input's layout drawing (OpenGL, in the layout view's current context).
#include "plugins/tiled/devices/TiledInputLayout.h"

// The outline, the translucent fill and the inner tile lines, in world units.
void DrawTiledInputRect(const LayoutRect& r, int32_t tilesX, int32_t tilesY);
// Makes TFI_UIClient::Draw use DrawTiledInputRect.
void RegisterTiledInputDrawing();
