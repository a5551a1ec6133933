#include "layouteditor/gui/LayoutDrawReplay.h"

#include <QOpenGLFunctions_2_1>

#include "layout/draw/LayoutDrawList.h"
#include "viewengine/text/FontRenderer.h"

namespace Tellurix {

namespace {

GLenum PrimitiveOf(LayoutPrimitive p) {
    switch (p) {
    case LayoutPrimitive::Points: return GL_POINTS;
    case LayoutPrimitive::Lines: return GL_LINES;
    case LayoutPrimitive::LineStrip: return GL_LINE_STRIP;
    case LayoutPrimitive::LineLoop: return GL_LINE_LOOP;
    case LayoutPrimitive::Triangles: return GL_TRIANGLES;
    case LayoutPrimitive::Quads: return GL_QUADS;
    case LayoutPrimitive::Polygon: return GL_POLYGON;
    case LayoutPrimitive::QuadStrip: return GL_QUAD_STRIP;
    }
    return GL_POINTS;
}

GLenum DepthFuncOf(LayoutDepthFunc f) {
    switch (f) {
    case LayoutDepthFunc::Less: return GL_LESS;
    case LayoutDepthFunc::LessEqual: return GL_LEQUAL;
    case LayoutDepthFunc::Greater: return GL_GREATER;
    case LayoutDepthFunc::Always: return GL_ALWAYS;
    }
    return GL_LEQUAL;
}

void Colour(QOpenGLFunctions_2_1* gl, uint32_t argb) {
    gl->glColor4ub(GLubyte(argb >> 16), GLubyte(argb >> 8), GLubyte(argb), GLubyte(argb >> 24));
}

// The depth, blend and lighting state of an item, set only where it changes.
struct ReplayState {
    bool first = true;
    LayoutDepthState depth;
    bool blend = true, lit = false;

    void Apply(QOpenGLFunctions_2_1* gl, const LayoutDrawBatch& b, bool frameLit) {
        if (first || !(b.depth == depth)) {
            if (b.depth.test) gl->glEnable(GL_DEPTH_TEST);
            else gl->glDisable(GL_DEPTH_TEST);
            gl->glDepthFunc(DepthFuncOf(b.depth.func));
            gl->glDepthMask(b.depth.write ? GL_TRUE : GL_FALSE);
            depth = b.depth;
        }
        if (first || b.blend != blend) {
            if (b.blend) gl->glEnable(GL_BLEND);
            else gl->glDisable(GL_BLEND);
            blend = b.blend;
        }
        const bool wantLit = b.lit && frameLit;
        if (first || wantLit != lit) {
            if (wantLit) gl->glEnable(GL_LIGHTING);
            else gl->glDisable(GL_LIGHTING);
            lit = wantLit;
        }
        first = false;
    }
    // After a text: the font's pass changes blending, lighting and texturing.
    void AfterText(QOpenGLFunctions_2_1* gl) {
        gl->glDisable(GL_TEXTURE_2D);
        gl->glDisable(GL_CULL_FACE);
        first = true;
    }
};

void DrawText(LFontRenderer& fonts, const LayoutDrawBatch& b, bool flip) {
    // Without a loaded font the texts are left out and the rest of the frame still drawn.
    if (!fonts.ActiveFont()) return;
    const LayoutVertex& at = b.vertices.front();
    float x = at.x, y = at.y;
    if (b.alignX != 0.0f || b.alignY != 0.0f) {
        const float w = float(fonts.GetStringWidth(b.text)) * b.scale;
        const float h = float(fonts.GetHeight()) * b.scale;
        x -= w * b.alignX;
        y -= h * b.alignY;
    }
    fonts.DrawString(x, y, b.text, b.scale, flip);
}

// What a ClientDraw saved: the attributes on their stack and the depths of both matrix
// stacks before its own pushes.
struct SavedClientState {
    bool open = false;
    GLint modelview = 0, projection = 0;
};

void PopTo(QOpenGLFunctions_2_1* gl, GLenum mode, GLenum depthQuery, GLint depth) {
    gl->glMatrixMode(mode);
    GLint now = 0;
    gl->glGetIntegerv(depthQuery, &now);
    for (; now > depth; --now) gl->glPopMatrix();
}

void SaveClientState(QOpenGLFunctions_2_1* gl, SavedClientState& saved) {
    gl->glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &saved.modelview);
    gl->glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &saved.projection);
    gl->glPushAttrib(GL_ALL_ATTRIB_BITS);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glPushMatrix();
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glPushMatrix();
    saved.open = true;
}

// Puts back what the last ClientDraw saved, however the client left the matrix stacks.
void RestoreClientState(QOpenGLFunctions_2_1* gl, SavedClientState& saved) {
    if (!saved.open) return;
    PopTo(gl, GL_PROJECTION, GL_PROJECTION_STACK_DEPTH, saved.projection);
    PopTo(gl, GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH, saved.modelview);
    gl->glPopAttrib();
    gl->glMatrixMode(GL_MODELVIEW);
    saved.open = false;
}

} // namespace

void ReplayLayoutDrawList(QOpenGLFunctions_2_1* gl, const LayoutDrawList& list) {
    if (!gl) return;
    const GLboolean frameLit = gl->glIsEnabled(GL_LIGHTING);
    GLint viewport[4] = {0, 0, 1, 1};
    gl->glGetIntegerv(GL_VIEWPORT, viewport);
    gl->glDisable(GL_CULL_FACE);
    gl->glShadeModel(GL_SMOOTH);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The widget's framebuffer stays opaque: it is composed into the window by its alpha.
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glPushMatrix();
    int pushed = 0;
    SavedClientState saved;   // the state the last client item saved, until its restore
    LFontRenderer& fonts = LFontRenderer::Global();
    ReplayState state;
    for (const LayoutDrawBatch& b : list.batches) {
        switch (b.kind) {
        case LayoutItemKind::Batch: {
            if (b.vertices.empty()) break;
            state.Apply(gl, b, frameLit);
            if (b.lineWidth > kLayoutKeepLineWidth) gl->glLineWidth(b.lineWidth);
            if (b.stipple) {
                gl->glEnable(GL_LINE_STIPPLE);
                gl->glLineStipple(b.stippleFactor, b.stipplePattern);
            } else {
                gl->glDisable(GL_LINE_STIPPLE);
            }
            gl->glBegin(PrimitiveOf(b.primitive));
            if (b.lit) gl->glNormal3f(0.0f, 0.0f, 1.0f);
            for (const LayoutVertex& v : b.vertices) {
                Colour(gl, v.argb);
                gl->glVertex3f(v.x, v.y, v.z);
            }
            gl->glEnd();
            break;
        }
        case LayoutItemKind::WorldText:
            if (b.vertices.empty()) break;
            state.Apply(gl, b, false);
            Colour(gl, b.vertices.front().argb);
            gl->glPushMatrix();
            gl->glTranslatef(0.0f, 0.0f, b.vertices.front().z);
            DrawText(fonts, b, true);
            gl->glPopMatrix();
            state.AfterText(gl);
            break;
        case LayoutItemKind::PixelText:
            if (b.vertices.empty()) break;
            state.Apply(gl, b, false);
            gl->glMatrixMode(GL_PROJECTION);
            gl->glPushMatrix();
            gl->glLoadIdentity();
            gl->glOrtho(0.0, double(viewport[2]), double(viewport[3]), 0.0, -1.0, 10.0);
            gl->glMatrixMode(GL_MODELVIEW);
            gl->glPushMatrix();
            gl->glLoadIdentity();
            Colour(gl, b.vertices.front().argb);
            DrawText(fonts, b, false);
            gl->glPopMatrix();
            gl->glMatrixMode(GL_PROJECTION);
            gl->glPopMatrix();
            gl->glMatrixMode(GL_MODELVIEW);
            state.AfterText(gl);
            break;
        case LayoutItemKind::Translate:
            if (!b.vertices.empty()) gl->glTranslatef(b.vertices[0].x, b.vertices[0].y, b.vertices[0].z);
            break;
        case LayoutItemKind::Rotate:
            if (!b.vertices.empty()) gl->glRotatef(b.angle, b.vertices[0].x, b.vertices[0].y, b.vertices[0].z);
            break;
        case LayoutItemKind::PushMatrix:
            gl->glPushMatrix();
            ++pushed;
            break;
        case LayoutItemKind::PopMatrix:
            // A pop without its push would pop the caller's matrix.
            if (pushed > 0) {
                gl->glPopMatrix();
                --pushed;
            }
            break;
        case LayoutItemKind::ClientDraw:
            if (!b.client) break;
            // A client lives in a plug-in and draws with GL calls of its own: whatever it
            // changes is put back by the RestoreState after its marker crosses.
            RestoreClientState(gl, saved);   // a client item without its restore
            SaveClientState(gl, saved);
            try {
                b.client->Draw(b.clientState);
            } catch (...) {
                // A client's failure spoils its own drawing only.
            }
            gl->glMatrixMode(GL_MODELVIEW);
            // Its drawing may have left the state anything: every later item sets its own.
            state.first = true;
            break;
        case LayoutItemKind::RestoreState:
            RestoreClientState(gl, saved);
            state.first = true;
            break;
        }
    }
    RestoreClientState(gl, saved);
    for (; pushed > 0; --pushed) gl->glPopMatrix();
    gl->glPopMatrix();
    gl->glDisable(GL_LINE_STIPPLE);
    gl->glLineWidth(1.0f);
    if (frameLit) gl->glEnable(GL_LIGHTING);
    else gl->glDisable(GL_LIGHTING);
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->glEnable(GL_CULL_FACE);
}

} // namespace Tellurix
