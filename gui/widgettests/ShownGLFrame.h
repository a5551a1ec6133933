#pragma once
// What an OpenGL widget shows now: its frame buffer read back as it stands, without the paint
// that QOpenGLWidget::grabFramebuffer runs first, so that a test sees whether the program
// itself drew the new picture; and how far two such pictures differ.
#include <QColor>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <algorithm>
#include <cstdlib>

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

// Pixels of the common area that differ by more than `tolerance` in some channel.
inline int DifferingPixels(const QImage& a, const QImage& b, int tolerance) {
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            n += std::abs(p.red() - q.red()) > tolerance || std::abs(p.green() - q.green()) > tolerance ||
                 std::abs(p.blue() - q.blue()) > tolerance;
        }
    return n;
}

} // namespace Tellurix::widgettest
