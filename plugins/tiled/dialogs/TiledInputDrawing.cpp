#include "plugins/tiled/dialogs/TiledInputDrawing.h"

#include <GL/gl.h>

void DrawTiledInputRect(const LayoutRect& r, int32_t tilesX, int32_t tilesY) {
    glColor4f(0.6f, 0.6f, 0.6f, 1.0f);
    glBegin(GL_LINE_LOOP);
    glVertex3f(r.x0, r.y0, 0.005f);
    glVertex3f(r.x1, r.y0, 0.005f);
    glVertex3f(r.x1, r.y1, 0.005f);
    glVertex3f(r.x0, r.y1, 0.005f);
    glEnd();
    glColor4f(0.4f, 0.4f, 0.4f, 0.25f);
    glBegin(GL_QUADS);
    glVertex3f(r.x0, r.y0, 0.0f);
    glVertex3f(r.x1, r.y0, 0.0f);
    glVertex3f(r.x1, r.y1, 0.0f);
    glVertex3f(r.x0, r.y1, 0.0f);
    glEnd();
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
