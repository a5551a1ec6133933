/*
 * Sets up OpenGL for the views and for worker threads, and loads the detail texture and fonts that
 * the views share. Widgets and workers both pass through InitGLContext, which rejects unsuitable
 * contexts, sets the default state and, for views, loads the shared resources when the share group
 * or resources folder has changed. A widget that fails the check skips its drawing and shows a
 * label with the reason. A worker context is built first, moved to its thread, and initialised
 * when it is first made current there.
 */
#include "views/gl/GLPixelAlignment.h"
#include "views/gl/ViewGL.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QLabel>
#include <QPointer>
#include <QThread>

#include <vector>

#include "app/prefs/PreferencesSheet.h"
#include "app/sysinfo/SystemInformation.h"
#include "core/GlobalAccess.h"
#include "core/image/Bitmap.h"
#include "viewengine/base/ViewBase.h"
#include "viewengine/mesh/GLMeshCache.h"
#include "viewengine/text/FontRenderer.h"
#include "views/gl/GLMeshBackendQt.h"
#include "views/gl/GLMipmaps.h"

#ifndef GL_LIGHT_MODEL_COLOR_CONTROL
#define GL_LIGHT_MODEL_COLOR_CONTROL 0x81F8
#define GL_SEPARATE_SPECULAR_COLOR 0x81FA
#endif

namespace Tellurix {

namespace {

SharedViewResources sharedResources;
// QPointer becomes null when the group is destroyed, so a new group at the same address is not
// mistaken for the old one.
QPointer<QOpenGLContextGroup> loadedGroup;   // the share group the resources were loaded into
std::string loadedFolder;                    // and the resources folder they came from

std::string SharedResourcesFolder() {
    AppCore* app = GetAppCore();
    return GetResourcesFolder(app ? app->GetProgramFolder() : std::string());
}

QOpenGLFunctions_2_1* Functions21(QOpenGLContext* context) {
    return context ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context) : nullptr;
}

// Falls back to the error stream, so messages are not lost when no application core exists.
void LogView(const std::string& text) {
    if (AppCore* app = GetAppCore()) app->Log(0, text.c_str());
    else std::fprintf(stderr, "%s\n", text.c_str());
}

// The font renderer's textures, on whichever context is current.
class GLFontGraphics : public FontGraphics {
public:
    // Each texel is a luminance and alpha byte pair. Returns 0 without a context; otherwise the
    // texture is left unbound.
    unsigned UploadAtlas(uint32_t width, uint32_t height, const uint8_t* pairs) override {
        QOpenGLContext* context = QOpenGLContext::currentContext();
        QOpenGLFunctions_2_1* gl = Functions21(context);
        if (!gl) return 0;
        GLuint texture = 0;
        gl->glGenTextures(1, &texture);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        SetLinearMinification(gl, context);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        // A 5-texel row is 10 bytes, which an alignment of 4 would read as 12, slanting the
        // glyphs.
        const ScopedPixelAlignment unpadded(gl, GL_UNPACK_ALIGNMENT, 1);   // rows of 2 x W bytes
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GLsizei(width), GLsizei(height), 0, GL_LUMINANCE_ALPHA,
                         GL_UNSIGNED_BYTE, pairs);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }
    void DeleteTexture(unsigned texture) override {
        if (QOpenGLFunctions_2_1* gl = Functions21(QOpenGLContext::currentContext())) {
            const GLuint name = texture;
            gl->glDeleteTextures(1, &name);
        }
    }
    // Draws textured quads blended over what is there, in the current projection and modelview.
    // Lighting and culling stay off and blending stays on afterwards, while the alpha test ends up
    // enabled whatever it was before, so a caller that needs other settings must set them again.
    void DrawQuads(unsigned texture, const std::vector<FontQuad>& quads) override {
        QOpenGLFunctions_2_1* gl = Functions21(QOpenGLContext::currentContext());
        if (!gl || quads.empty()) return;
        gl->glEnable(GL_TEXTURE_2D);
        gl->glPolygonMode(GL_FRONT, GL_FILL);
        gl->glDisable(GL_CULL_FACE);
        gl->glDisable(GL_LIGHTING);
        gl->glMatrixMode(GL_TEXTURE);
        // A texture matrix left by earlier drawing would shift or scale the glyph coordinates.
        gl->glLoadIdentity();
        gl->glMatrixMode(GL_MODELVIEW);
        gl->glDisable(GL_ALPHA_TEST);
        gl->glEnable(GL_BLEND);
        gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        // x, y, s, t for the four corners of each quad, drawn as one batch.
        std::vector<float> v;
        // Four corners of four floats make 16 per quad: 3 quads fill 48 floats and are drawn as 12
        // vertices.
        v.reserve(quads.size() * 16);
        for (const FontQuad& q : quads) {
            v.insert(v.end(), {q.x0, q.y0, q.s0, q.t0, q.x1, q.y0, q.s1, q.t0, q.x1, q.y1, q.s1, q.t1, q.x0, q.y1,
                               q.s0, q.t1});
        }
        gl->glEnableClientState(GL_VERTEX_ARRAY);
        gl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // These pointers are addresses in `v`, so no vertex buffer may be bound here. glDrawArrays
        // reads the data before it returns, so `v` may go out of scope afterwards.
        gl->glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), v.data());
        gl->glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), v.data() + 2);
        gl->glDrawArrays(GL_QUADS, 0, GLsizei(quads.size() * 4));
        gl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        gl->glDisableClientState(GL_VERTEX_ARRAY);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glDisable(GL_TEXTURE_2D);
        gl->glEnable(GL_ALPHA_TEST);
    }
};

GLFontGraphics& FontGraphicsGL() {
    static GLFontGraphics graphics;
    return graphics;
}

// Loads the repeating brightness texture that views lay over their surfaces on unit 1. The handle
// is cleared first and set last, so it stays 0 when the bitmap cannot be loaded.
void LoadDetailTexture(QOpenGLContext* context, QOpenGLFunctions_2_1* gl, const std::string& folder) {
    sharedResources.detailTexture = 0;
    Bitmap bitmap;
    if (!bitmap.LoadBMP(folder + "detail.bmp")) return;
    const std::vector<uint8_t> luminance = DetailLuminance(bitmap);
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    // The environment mode set below belongs to the unit, not the texture, so unit 1 must be
    // active; unit 0 is selected again at the end for code that assumes it.
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    SetLinearMinification(gl, context);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Rows of one byte per texel: a width that is not a multiple of 4 must not be padded.
    const ScopedPixelAlignment unpadded(gl, GL_UNPACK_ALIGNMENT, 1);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, bitmap.width, bitmap.height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     luminance.data());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    sharedResources.detailTexture = texture;
}

} // namespace

// Asks for a desktop context with the fixed-function pipeline. A format is only a request, so
// InitGLContext checks what was actually granted. A swap interval of 1 waits for the display, and
// 0 does not.
QSurfaceFormat ViewSurfaceFormat(bool swapSync) {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(2, 1);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    f.setDepthBufferSize(24);
    f.setRedBufferSize(8);
    f.setGreenBufferSize(8);
    f.setBlueBufferSize(8);
    f.setAlphaBufferSize(0);
    f.setStencilBufferSize(0);
    f.setSwapInterval(swapSync ? 1 : 0);
    return f;
}

// The answer is worked out once and kept, so the first call must come after the GUI application
// exists, when the platform name is known.
bool CanMakeGLContext() {
    static const bool available = [] {
        // These platforms compose widgets in raster only: a context may still be made through
        // a display that happens to be set, but a QOpenGLWidget on them cannot be flushed.
        const QString platform = QGuiApplication::platformName();
        for (const char* rasterOnly : {"offscreen", "minimal", "linuxfb", "vnc"})
            if (platform == QLatin1String(rasterOnly)) return false;
        QOpenGLContext probe;
        return probe.create();
    }();
    return available;
}

const SharedViewResources& ViewResources() { return sharedResources; }

// Fills the shared figures, then loads the detail texture and the fonts. `context` must be
// current, since the uploads go to the current one. Without OpenGL 2.1 functions it returns before
// anything is changed, and the load count is not raised.
void LoadSharedViewResources(QOpenGLContext* context) {
    QOpenGLFunctions_2_1* gl = Functions21(context);
    if (!gl) return;
    ++sharedResources.loads;
    sharedResources.vertexBuffers = context->hasExtension("GL_ARB_vertex_buffer_object");
    GLint maxTexture = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    sharedResources.maxTextureSize = maxTexture;
    // What the first view's context found, for the preferences' "Use VBO" and the system
    // information. Those readers are on the GUI thread; the setters are atomic anyway.
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread()) {
        SetVertexBuffersAvailable(sharedResources.vertexBuffers);
        SetViewOpenGLFigures({sharedResources.maxTextureSize, sharedResources.vertexBuffers});
    }
    const std::string folder = SharedResourcesFolder();
    // Remembered so that InitGLContext can tell when the resources folder has changed since this
    // load.
    loadedFolder = folder;
    LoadDetailTexture(context, gl, folder);

    LFontRenderer& fonts = LFontRenderer::Global();
    fonts.SetGraphics(&FontGraphicsGL());
    fonts.Clear();
    // A font that cannot be loaded leaves the views without it, not the program without
    // views: the fonts before it stay usable.
    for (const auto& [name, file] : {std::pair<const char*, const char*>{"Tahoma", "tahoma10.fnt"},
                                     std::pair<const char*, const char*>{"Tahoma Bold", "arial10b.fnt"}}) {
        try {
            // Each font has its own try block, so a failure with the first does not keep the
            // second from loading.
            fonts.LoadFont(name, folder + file);
        } catch (const FontRendererError& e) {
            LogView("Font " + folder + file + " not loaded: " + e.what());
        }
    }
    try {
        fonts.SetActiveFont(1);
    } catch (const FontRendererError& e) {
        LogView(std::string("The views' bold font is not available: ") + e.what());
    }
}

// Checks a context, sets its default state and loads shared resources if asked. The context must
// already be current. On false, `why` (which may be null) receives the reason, and no OpenGL state
// has been touched, as every check comes first.
bool InitGLContext(QOpenGLContext* context, const GLContextOptions& options, std::string* why) {
    auto fail = [why](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (!context || !context->isValid()) return fail("no OpenGL context could be made");
    // Once a context is created its format reports what was obtained: a 1.4 context fails here
    // with "OpenGL 1.4 is below 2.1".
    const QSurfaceFormat f = context->format();
    if (f.renderableType() == QSurfaceFormat::OpenGLES) return fail("the context is OpenGL ES, not desktop OpenGL");
    if (f.profile() == QSurfaceFormat::CoreProfile) return fail("the context has the core profile, not the compatibility one");
    if (f.version() < qMakePair(2, 1))
        return fail("OpenGL " + std::to_string(f.majorVersion()) + "." + std::to_string(f.minorVersion()) +
                    " is below 2.1");
    QOpenGLFunctions_2_1* gl = Functions21(context);
    if (!gl) return fail("the context offers no OpenGL 2.1 functions");

    gl->glClearColor(0.5f, 1.0f, 1.0f, 1.0f);
    gl->glEnable(GL_DEPTH_TEST);
    // Less-or-equal lets a later pass over the same geometry draw at equal depth; a strict test
    // would reject it.
    gl->glDepthFunc(GL_LEQUAL);
    // Normals are brought back to unit length after the modelview transform, so scaling does not
    // change the brightness.
    gl->glEnable(GL_NORMALIZE);
    // Highlights are added after texturing rather than dimmed by it. The light's specular colour
    // is zero here, so none appear until something sets it.
    gl->glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    const GLfloat lightAmbient[] = {0, 0, 0, 1}, lightDiffuse[] = {1, 1, 1, 1}, lightSpecular[] = {0, 0, 0, 0};
    gl->glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
    gl->glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
    gl->glLightfv(GL_LIGHT0, GL_SPECULAR, lightSpecular);
    gl->glEnable(GL_LIGHT0);
    const GLfloat matAmbient[] = {0.1f, 0.1f, 0.1f, 1}, matDiffuse[] = {1, 1, 1, 1}, matSpecular[] = {0, 0, 0, 1};
    gl->glMaterialfv(GL_FRONT, GL_AMBIENT, matAmbient);
    gl->glMaterialfv(GL_FRONT, GL_DIFFUSE, matDiffuse);
    gl->glMaterialfv(GL_FRONT, GL_SPECULAR, matSpecular);
    gl->glMaterialf(GL_FRONT, GL_SHININESS, 32.0f);
    // Chosen before colour material is enabled: the default mode follows ambient as well, so
    // enabling first would overwrite the ambient colour set above with the current colour.
    gl->glColorMaterial(GL_FRONT, GL_DIFFUSE);
    gl->glEnable(GL_COLOR_MATERIAL);
    gl->glColor4f(1, 1, 1, 1);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->glCullFace(GL_BACK);
    gl->glEnable(GL_CULL_FACE);
    // The shared figures are the GUI thread's: a worker's context (which loads no shared
    // resources) leaves them alone, and the mesh cache asks its backend for the figures of
    // the context current on its own thread. The sanitizer trees build no GL, so no
    // ThreadSanitizer run watches this.
    if (options.loadSharedResources) {
        // Read here too because the loader below is skipped when the group's resources are already
        // in place.
        GLint maxTexture = 0;
        gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
        sharedResources.maxTextureSize = maxTexture;
    }
    GLMeshCache& meshes = GLMeshCache::Instance();
    // A backend that is already set is kept, so later contexts do not replace it.
    if (!meshes.Backend()) meshes.SetBackend(&ViewGLMeshBackend());

    if (options.loadSharedResources) {
        // A program folder other than the one the group's resources came from (a process that
        // starts the program more than once, as the window tests do) loads them again.
        QOpenGLContextGroup* group = context->shareGroup();
        // A destroyed group reads as null here, which counts as a change and loads everything
        // again for the new one.
        if (group != loadedGroup.data() || SharedResourcesFolder() != loadedFolder) {
            loadedGroup = group;
            LoadSharedViewResources(context);
        } else if (options.duplicateSharelist) {
            // With this option each initialisation reloads the resources, even within a group that
            // already has them.
            LoadSharedViewResources(context);
        }
    }
    return true;
}

// Sets the viewport and a perspective projection on the current context; an 800 by 400 view gets
// an aspect of 2. It ends with the modelview selected and reset to the identity, so a camera
// transform must be applied after this call, not before.
void SetGLPerspective(int width, int height, double zNear, double zFar, double fovYDegrees) {
    QOpenGLFunctions_2_1* gl = Functions21(QOpenGLContext::currentContext());
    if (!gl) return;
    gl->glViewport(0, 0, width, height);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadIdentity();
    // A zero height would divide by zero in the aspect; the projection then stays the identity.
    if (height != 0) {
        double m[16];
        PerspectiveMatrix(fovYDegrees, double(width) / double(height), zNear, zFar, m);
        gl->glLoadMatrixd(m);
    }
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
}

// ---- the views' base ----

namespace {
bool duplicateSharelistPreference = false;
}

// Read in initializeGL, so a change reaches a widget only when its context is next initialised.
void SetViewDuplicateSharelist(bool on) { duplicateSharelistPreference = on; }

bool ViewDuplicateSharelist() { return duplicateSharelistPreference; }

// The format has to be set before Qt creates the widget's context, which happens when it is first
// shown.
ViewGLWidget::ViewGLWidget(bool swapSync, QWidget* parent) : QOpenGLWidget(parent) {
    setFormat(ViewSurfaceFormat(swapSync));
}

// Qt calls this again if it has to recreate the context, so the old failure is cleared and the
// check runs afresh. InitializeView runs only after a successful set-up, with the context current.
void ViewGLWidget::initializeGL() {
    failure.clear();
    // A copy, so that the preference is combined for this run without being stored in the widget's
    // own options.
    GLContextOptions options = contextOptions;
    options.duplicateSharelist = options.duplicateSharelist || duplicateSharelistPreference;
    ready = InitGLContext(context(), options, &failure);
    if (!ready) {
        LogView("OpenGL view " + objectName().toStdString() + " cannot draw: " + failure);
        return;
    }
    InitializeView();
}

void ViewGLWidget::paintGL() {
    if (ready) PaintView();
}

// The failure is shown from here rather than paintGL, because Qt does not call paintGL when it has
// no context.
void ViewGLWidget::paintEvent(QPaintEvent* event) {
    QOpenGLWidget::paintEvent(event);
    if (!ready) ShowFailure();
}

void ViewGLWidget::resizeEvent(QResizeEvent* event) {
    QOpenGLWidget::resizeEvent(event);
    // The label is in no layout, so it must be resized by hand to keep covering the view.
    if (message) message->setGeometry(rect());
}

// Creates the label on the first failed paint and reuses it, updating the text each time. The
// label is a child of the widget, which deletes it.
void ViewGLWidget::ShowFailure() {
    if (!message) {
        // A child label: it shows even where the widget itself has no context to draw with.
        message = new QLabel(this);
        message->setObjectName("ViewGLFailure");
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        message->setAutoFillBackground(true);
    }
    // `failure` is empty when InitGLContext never ran, as when Qt could make no context, so a
    // general reason stands in.
    message->setText(QString::fromStdString("This view needs OpenGL 2.1 (compatibility profile): " +
                                            (failure.empty() ? std::string("no context could be made") : failure)));
    message->setGeometry(rect());
    if (!message->isVisible()) message->show();
}

// ---- worker contexts ----

WorkerGLContext::WorkerGLContext(QThread* worker, const QSurfaceFormat& format)
    : surface(std::make_unique<QOffscreenSurface>()), context(std::make_unique<QOpenGLContext>()) {
    // Qt requires offscreen surfaces to be created on the GUI thread on some platforms, so this
    // object should be constructed there, not on the worker.
    surface->setFormat(format);
    surface->create();
    context->setFormat(format);
    // Sharing must be set before create() to take effect. It lets the views use textures and
    // buffers made on the worker, provided that a global share context exists.
    context->setShareContext(QOpenGLContext::globalShareContext());
    valid = surface->isValid() && context->create();
    // A context can be made current only on the thread it belongs to, so after this MakeCurrent
    // must be called on `worker`.
    if (worker) context->moveToThread(worker);
}

// The context goes before the surface it may have been current on.
WorkerGLContext::~WorkerGLContext() {
    context.reset();
    surface.reset();
}

bool WorkerGLContext::IsCreated() const { return valid; }

// Makes the context current and, the first time, gives it the default state. That cannot happen in
// the constructor, because set-up needs the context current on its own thread. If set-up fails,
// the context is released and the next call tries again.
bool WorkerGLContext::MakeCurrent(std::string* why) {
    if (!valid || !context->makeCurrent(surface.get())) {
        if (why) *why = "the worker's context cannot be made current";
        return false;
    }
    if (!initialised) {
        GLContextOptions options;
        // The shared textures and fonts are loaded by the views' contexts; a worker only needs the
        // state.
        options.loadSharedResources = false;
        if (!InitGLContext(context.get(), options, why)) {
            context->doneCurrent();
            return false;
        }
        initialised = true;
    }
    return true;
}

// Call it on the worker thread when its work is done, as a context still current there cannot be
// used or moved by another thread.
void WorkerGLContext::DoneCurrent() { context->doneCurrent(); }

} // namespace Tellurix
