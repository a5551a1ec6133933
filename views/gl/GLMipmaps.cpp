/*
 * Decides whether a context can build mipmaps during upload, and sets the bound texture's
 * minification to match.
 */
#include "views/gl/GLMipmaps.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>

#ifndef GL_GENERATE_MIPMAP
#define GL_GENERATE_MIPMAP 0x8191
#endif

namespace Tellurix {

bool AutomaticMipmaps(QOpenGLContext* context) {
    if (!context) return false;
    return context->format().version() >= qMakePair(1, 4) || context->hasExtension("GL_SGIS_generate_mipmap");
}

void SetLinearMinification(QOpenGLFunctions_2_1* gl, QOpenGLContext* context, bool mipmaps) {
    // Without the smaller levels, a mipmap filter would leave the texture incomplete and it would
    // not be applied, hence the plain linear fallback.
    if (mipmaps && AutomaticMipmaps(context)) {
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    } else {
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
}

} // namespace Tellurix
