#pragma once
// The rectangle of a plug-in device in the layout view (OpenGL, the view's current context):
// its outline in grey (0.6) just above the ground and its fill in grey (0.4) at a quarter
// opacity on it. Header-only: every plug-in's dialog part that draws device rectangles
// includes it.
#include <GL/gl.h>

#include "core/device/LayoutUIClient.h"

inline void DrawLayoutRectBox(const LayoutRect& r) {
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
}
