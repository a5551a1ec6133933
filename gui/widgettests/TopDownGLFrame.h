#pragma once
// A layout drawing's test frame: an offscreen compatibility-profile context with a size x size
// frame buffer under a top-down orthographic projection, one world unit per pixel, heights
// towards the viewer, depth-tested and blended as the layout view draws, cleared to white.
#include <gtest/gtest.h>

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <GL/gl.h>

#include <memory>

namespace Tellurix::widgettest {

class TopDownGLFrame {
public:
    explicit TopDownGLFrame(int size) : size(size) {
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGL);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setVersion(2, 1);
        surface.setFormat(format);
        surface.create();
        context.setFormat(format);
        if (!context.create() || !context.makeCurrent(&surface)) return;
        fbo = std::make_unique<QOpenGLFramebufferObject>(size, size, QOpenGLFramebufferObject::Depth);
        if (!fbo->bind()) return;
        glViewport(0, 0, size, size);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, size, 0.0, size, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        ready = true;
    }
    ~TopDownGLFrame() {
        if (fbo) fbo->release();
        fbo.reset();
        context.doneCurrent();
    }
    bool Ready() const { return ready; }
    // What was drawn; pixel (column, row) of GL row r is Pixel(column, r).
    void Finish() {
        glFinish();
        image = fbo->toImage();
    }
    QRgb Pixel(int column, int row) const { return image.pixel(column, size - 1 - row); }
    const QImage& Image() const { return image; }

private:
    int size;
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    QImage image;
    bool ready = false;
};

} // namespace Tellurix::widgettest
