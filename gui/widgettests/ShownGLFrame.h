#pragma once
// What an OpenGL widget shows now: its frame buffer read back as it stands, without the paint
// that QOpenGLWidget::grabFramebuffer runs first, so that a test sees whether the program
// itself drew the new picture.
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

namespace Tellurix::widgettest {

inline QImage ShownGLFrame(QOpenGLWidget& widget) {
    if (!widget.context()) return {};
    widget.makeCurrent();
    QOpenGLFunctions* f = widget.context()->functions();
    const qreal ratio = widget.devicePixelRatioF();
    const int w = int(widget.width() * ratio), h = int(widget.height() * ratio);
    QImage image(w, h, QImage::Format_RGBA8888);
    f->glBindFramebuffer(GL_FRAMEBUFFER, widget.defaultFramebufferObject());
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    widget.doneCurrent();
    return image.mirrored().convertToFormat(QImage::Format_RGB32);
}

} // namespace Tellurix::widgettest
