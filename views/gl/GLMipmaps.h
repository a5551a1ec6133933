#pragma once
// The one mipmap rule of the views' textures: a context makes mipmaps on upload from OpenGL
// 1.4 on, or earlier with GL_SGIS_generate_mipmap; a texture is only asked to minify
// through mipmaps where they are made, else it minifies linearly.
class QOpenGLContext;
class QOpenGLFunctions_2_1;

namespace Tellurix {

bool AutomaticMipmaps(QOpenGLContext* context);
// Linear minification of the bound 2D texture, through generated mipmaps when `mipmaps` is
// asked and the context makes them.
void SetLinearMinification(QOpenGLFunctions_2_1* gl, QOpenGLContext* context, bool mipmaps = true);

} // namespace Tellurix
