#pragma once
// A pixel-store alignment for one upload or read, with the context's own value put back after
// it. The views' contexts are also Qt's painter's (the text over a view), whose glyph uploads
// take the context's alignment as they find it: a value left behind shears its glyphs.
#include <QOpenGLFunctions_2_1>

namespace Tellurix {

class ScopedPixelAlignment {
public:
    // `which` is GL_UNPACK_ALIGNMENT or GL_PACK_ALIGNMENT.
    ScopedPixelAlignment(QOpenGLFunctions_2_1* gl, GLenum which, GLint value) : gl(gl), which(which) {
        if (!gl) return;
        gl->glGetIntegerv(which, &kept);
        gl->glPixelStorei(which, value);
    }
    ~ScopedPixelAlignment() {
        if (gl) gl->glPixelStorei(which, kept);
    }
    ScopedPixelAlignment(const ScopedPixelAlignment&) = delete;
    ScopedPixelAlignment& operator=(const ScopedPixelAlignment&) = delete;

private:
    QOpenGLFunctions_2_1* gl;
    GLenum which;
    GLint kept = 4;
};

} // namespace Tellurix
