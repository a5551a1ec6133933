#include "plugins/standard/dialogs/FileInputDrawing.h"

#include <GL/gl.h>

void DrawFileInputRect(const FileInputLayout::Rect& r) {
    glColor4f(0.6f, 0.6f, 0.6f, 1.0f);
    glBegin(GL_LINE_LOOP);
    glVertex3f(r.x0, r.y0, 0.005f);
    glVertex3f(r.x1, r.y0, 0.005f);
    glVertex3f(r.x1, r.y1, 0.005f);
    glVertex3f(r.x0, r.y1, 0.005f);
    glEnd();
    // Not restored: the view draws the handles' marker crosses at this width.
    glLineWidth(3.0f);
    glColor4f(0.4f, 0.4f, 0.4f, 0.25f);
    glBegin(GL_QUADS);
    glVertex3f(r.x0, r.y0, 0.0f);
    glVertex3f(r.x1, r.y0, 0.0f);
    glVertex3f(r.x1, r.y1, 0.0f);
    glVertex3f(r.x0, r.y1, 0.0f);
    glEnd();
}

void RegisterFileInputDrawing() { FileInputLayout::SetDrawHook(&DrawFileInputRect); }
