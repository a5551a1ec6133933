/*
 * Draws a tiled input's rectangle in the layout view's OpenGL context, first the common layout box
 * and then one-pixel lines between the tiles, and registers that routine as the layout's draw
 * hook.
 */
#include "plugins/tiled/dialogs/TiledInputDrawing.h"

#include "plugins/standard/dialogs/LayoutRectDrawing.h"

void DrawTiledInputRect(const LayoutRect& r, int32_t tilesX, int32_t tilesY) {
    DrawLayoutRectBox(r);
    glLineWidth(1.0f);
    glColor4f(0.7f, 0.7f, 0.4f, 1.0f);
    glBegin(GL_LINES);
    for (const TiledInputLayout::Line& l : TiledInputLayout::InnerTileLines(r, tilesX, tilesY)) {
        glVertex3f(l.x0, l.y0, 0.005f);
        glVertex3f(l.x1, l.y1, 0.005f);
    }
    glEnd();
}

void RegisterTiledInputDrawing() { TiledInputLayout::SetDrawHook(&DrawTiledInputRect); }
