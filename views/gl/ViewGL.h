#pragma once
// The OpenGL foundation of the views: the surface format every view asks for, the one set-up
// step each context runs when it is ready (again for each context made anew), the shared
// resources loaded into the share group (the detail texture, the two bitmap fonts, the
// vertex-buffer flag), the perspective helper, and worker-thread contexts.
//
// Contexts share through Qt::AA_ShareOpenGLContexts: the first context initialised in a share
// group loads the resources into it; later ones load them again only with "Duplicate
// sharelist". Everything here runs on the GUI thread with the context current, except the
// worker contexts' MakeCurrent, which runs on their worker thread and loads nothing (the font
// renderer belongs to the GUI thread).
#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <memory>
#include <string>

class QOffscreenSurface;
class QOpenGLContext;
class QLabel;
class QThread;

namespace Tellurix {

// Whether this process can show OpenGL views (asked once): the platform composes OpenGL
// widgets and an OpenGL context can be made. The raster-only platforms (the gui tests'
// offscreen one, with or without a display at hand) cannot, and a QOpenGLWidget made there
// crashes Qt: views ask first.
bool CanMakeGLContext();

// OpenGL 2.1 compatibility profile, double buffer, 24-bit depth, 8-bit RGB without alpha;
// swap interval 1 with `swapSync`, else 0.
QSurfaceFormat ViewSurfaceFormat(bool swapSync);

struct GLContextOptions {
    bool duplicateSharelist = false;     // the preference "Duplicate sharelist"
    bool loadSharedResources = true;     // false: a worker context never loads them
};

// What the set-up steps left for the views to read. GUI thread: worker contexts leave it alone
// (the mesh cache asks its backend for the figures of the context current on its thread).
struct SharedViewResources {
    int maxTextureSize = 0;        // of the GUI thread's context initialised last
    unsigned detailTexture = 0;    // 0 when "detail.bmp" could not be read
    bool vertexBuffers = false;    // GL_ARB_vertex_buffer_object
    int loads = 0;                 // how many times LoadSharedViewResources ran
};
const SharedViewResources& ViewResources();

// The set-up of a context that is current: the initial state, the maximum texture size, and
// the shared resources when due. False (with the reason in `why`) when the context is not a
// valid one of the compatibility profile 2.1 or later; nothing is set up then.
bool InitGLContext(QOpenGLContext* context, const GLContextOptions& options, std::string* why = nullptr);
// Loads the shared resources into the current context (the fonts into LFontRenderer::Global).
// On the GUI thread it also publishes the vertex-buffer flag and the largest texture side to
// the preferences ("Use VBO") and the system information.
// A font that cannot be loaded is logged with its file and the renderer's text; the fonts
// loaded before stay usable.
void LoadSharedViewResources(QOpenGLContext* context);
// Viewport (0, 0, w, h); the projection reset and, when h is not 0, a perspective of the
// vertical field of view; the model-view matrix reset. On the current context.
void SetGLPerspective(int width, int height, double zNear, double zFar, double fovYDegrees);

// The preference "Duplicate sharelist" for the context set-up of every view made from here on
// (the program sets it from the preferences once they are read). GUI thread.
void SetViewDuplicateSharelist(bool on);
bool ViewDuplicateSharelist();

// The base of the views: runs InitGLContext in initializeGL and, when it answers false, shows
// a short message instead of a blank area.
class ViewGLWidget : public QOpenGLWidget {
public:
    ViewGLWidget(bool swapSync, QWidget* parent = nullptr);
    // The view's own options; the program's "Duplicate sharelist" is added to them.
    GLContextOptions contextOptions;
    bool ContextReady() const { return ready; }
    const std::string& ContextFailure() const { return failure; }

protected:
    void initializeGL() final;
    void paintGL() final;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The view's own set-up and drawing, with a ready context current.
    virtual void InitializeView() {}
    virtual void PaintView() = 0;

private:
    void ShowFailure();
    bool ready = false;
    std::string failure;
    QLabel* message = nullptr;
};

// A context of its own for a worker thread: made on the GUI thread, sharing with the global
// share context, on an offscreen surface made there too, then moved to the worker.
class WorkerGLContext {
public:
    explicit WorkerGLContext(QThread* worker, const QSurfaceFormat& format = ViewSurfaceFormat(false));
    ~WorkerGLContext();   // on the GUI thread, once the worker is done with it
    WorkerGLContext(const WorkerGLContext&) = delete;
    WorkerGLContext& operator=(const WorkerGLContext&) = delete;

    bool IsCreated() const;
    // On the worker: makes the context current, set up by InitGLContext the first time.
    bool MakeCurrent(std::string* why = nullptr);
    void DoneCurrent();
    QOpenGLContext* Context() const { return context.get(); }

private:
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    bool initialised = false;
    bool valid = false;
};

} // namespace Tellurix
