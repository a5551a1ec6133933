/*
 * Draws a 3D scene with fixed-function OpenGL and passes widget events, commands and timer ticks
 * on to a view model. Input and hints change the model and mark the widget; PaintView draws later
 * through DrawFrame, which CaptureImage also runs into an off-screen buffer. The draw list, frame
 * counter and index buffer belong to the core held by the document, so making or freeing GL
 * objects needs a current context. The steps of DrawFrame build on the matrices and GL switches
 * left by the steps before them.
 */
#include "views/gl/GLPixelAlignment.h"
#include "views/explorerview/ExplorerView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QWheelEvent>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/doc/TellurixDoc.h"
#include "core/image/Bitmap.h"
#include "viewengine/explorer/ExplorerCore.h"
#include "viewengine/text/FontRenderer.h"
#include "views/explorerview/ExpJumpDlg.h"
#include "views/gl/ExplorerTileGL.h"
#include "views/gl/GLMeshBackendQt.h"

namespace Tellurix {

namespace {

QOpenGLFunctions_2_1* GL() {
    QOpenGLContext* c = QOpenGLContext::currentContext();
    // Null when no context is current, so callers that may run without one test the result.
    return c ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(c) : nullptr;
}

struct Rgb {
    float r, g, b;
};
// The document's sky colour, 0x00BBGGRR.
Rgb SkyColour(const CTellurixDoc& doc) {
    const uint32_t c = doc.SessionDisplay().skyColor;
    // The lowest byte is red: 0x00FF8000 gives red 0, green 128/255 and blue 1.
    return {float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f};
}

// The tiles' debug form in world coordinates; the labels are projected to the client area
// and drawn with the display.
class GLDebugCanvas : public ExplorerDebugCanvas {
public:
    explicit GLDebugCanvas(QOpenGLFunctions_2_1* gl, int w, int h) : gl(gl), w(w), h(h) {
        // The matrices are copied once, so the canvas has to be built after the camera's
        // transformations are in place, and it suits a single frame.
        gl->glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
        gl->glGetDoublev(GL_PROJECTION_MATRIX, projection);
    }
    void Quad(float x0, float y0, float x1, float y1, uint32_t c) override {
        // Here red is in the third byte, the reverse of the sky colour's byte order.
        gl->glColor4ub(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255);
        gl->glBegin(GL_QUADS);
        gl->glVertex3f(x0, y0, 0), gl->glVertex3f(x1, y0, 0), gl->glVertex3f(x1, y1, 0), gl->glVertex3f(x0, y1, 0);
        gl->glEnd();
    }
    void Outline(float x0, float y0, float x1, float y1) override {
        gl->glColor4ub(255, 255, 255, 255);
        gl->glBegin(GL_LINE_LOOP);
        gl->glVertex3f(x0, y0, 0), gl->glVertex3f(x1, y0, 0), gl->glVertex3f(x1, y1, 0), gl->glVertex3f(x0, y1, 0);
        gl->glEnd();
    }
    void Label(float x, float y, const std::string& text) override {
        // Clip coordinates of the point; behind the eye or outside: no label.
        double v[4] = {x, y, 0, 1}, e[4], c[4];
        // OpenGL stores matrices by columns, so row i of column k is element 4 * k + i. The point
        // goes through the model-view matrix to eye coordinates and then through the projection.
        for (int i = 0; i < 4; ++i)
            e[i] = modelView[i] * v[0] + modelView[4 + i] * v[1] + modelView[8 + i] * v[2] + modelView[12 + i] * v[3];
        for (int i = 0; i < 4; ++i)
            c[i] = projection[i] * e[0] + projection[4 + i] * e[1] + projection[8 + i] * e[2] + projection[12 + i] * e[3];
        if (c[3] <= 1e-6) return;
        const double nx = c[0] / c[3], ny = c[1] / c[3];
        if (std::fabs(nx) > 1 || std::fabs(ny) > 1) return;
        // Maps -1..1 to client coordinates and turns y over: with a width of 800, nx = 0 gives
        // 400, and ny = 1 gives the top row 0.
        labels.push_back({int((nx + 1) * 0.5 * w), int((1 - ny) * 0.5 * h), text});
    }
    std::vector<CExplorerView::PlacedLabel> labels;

private:
    QOpenGLFunctions_2_1* gl;
    int w, h;
    double modelView[16], projection[16];
};

// Text with its baseline start at (x, y).
void DrawText(QOpenGLFunctions_2_1* gl, int x, int y, uint8_t r, uint8_t g, uint8_t b, const std::string& text) {
    LFontRenderer& fonts = LFontRenderer::Global();
    const LFontRenderer::Font* font = fonts.ActiveFont();
    // Without an active font nothing is drawn and the GL state stays as it was.
    if (!font) return;
    gl->glColor4ub(r, g, b, 255);
    // The font is placed by its top, so the baseline is converted, with a fifth of the line height
    // left below it: a line height of 20 puts the top at y - 16.
    const int top = y - font->lineHeight + font->lineHeight / 5;
    fonts.DrawString(float(x), float(top), text, 1.0f, false);
    // Plain shapes may follow the text, and they must not be textured.
    gl->glDisable(GL_TEXTURE_2D);
}

} // namespace

CExplorerView::CExplorerView(CTellurixDoc& doc, ExplorerIdleRegistry* idle, QWidget* parent)
    : ViewGLWidget(true, parent),
      doc(doc),
      core(doc.explorer.core),
      engine(doc.explorer.core),
      model(doc, engine, idle) {
    setObjectName("ExplorerView");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    contextOptions.duplicateSharelist = doc.prefs.duplicateSharelist;
    // The model asks for frames through this hook and does no drawing of its own.
    model.requestFrame = [this] { RequestFrame(); };
    connect(&timer, &QTimer::timeout, this, [this] { OnTimer(); });
    timer.start(ExplorerViewModel::kTimerMs);
    model.initialised = true;
    // Registering comes last, so no hint from the document meets a half-built view.
    doc.AddObserver(this);
}

CExplorerView::~CExplorerView() {
    // Hints and timer ticks both call into the model, so both are stopped before the model is told
    // to shut down.
    doc.RemoveObserver(this);
    timer.stop();
    model.OnDestroy();
    // The last of the view's contexts: every GL name of the engine goes with it.
    if (context() && ContextReady()) {
        // GL names can be deleted only while a context that owns them is current.
        makeCurrent();
        core.ReleaseGLNames();
        doneCurrent();
    }
}

// ---- context ----

void CExplorerView::InitializeView() {
    ++contextSetUps;
    SetUpContext();
    RecreateIndexBuffer();
    // The signal is sent while the context can still be made current, which freeing the buffer
    // requires.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        // Made anew when the view moves to another window: the index buffer goes with it.
        makeCurrent();
        core.FreeIndexBuffer();
        ++contextReleases;
        doneCurrent();
    });
    model.Resize(width(), height());
}

void CExplorerView::SetUpContext() {
    QOpenGLFunctions_2_1* gl = GL();
    if (!gl) return;
    const Rgb sky = SkyColour(doc);
    gl->glClearColor(sky.r, sky.g, sky.b, 1.0f);
    // DrawFrame sets the fog's colour and end again for each frame; the linear mode and the start
    // distance keep the values given here.
    const GLfloat fog[4] = {sky.r, sky.g, sky.b, 1.0f};
    gl->glFogi(GL_FOG_MODE, GL_LINEAR);
    gl->glFogfv(GL_FOG_COLOR, fog);
    gl->glFogf(GL_FOG_DENSITY, 0.125f);
    gl->glFogf(GL_FOG_START, ExplorerViewModel::kFogStart);
    gl->glFogf(GL_FOG_END, ExplorerViewModel::kFogEnd);
    gl->glHint(GL_FOG_HINT, GL_NICEST);
    gl->glShadeModel(GL_SMOOTH);
    gl->glDisable(GL_BLEND);
}

void CExplorerView::RecreateIndexBuffer() {
    // "Use VBO" takes effect here, once the first context told whether buffers exist.
    core.RecreateIndexBuffer(&ViewGLMeshBackend(), doc.prefs.useVBO, ViewResources().vertexBuffers);
}

void CExplorerView::resizeGL(int w, int h) {
    model.Resize(w, h);
    // The model takes client units but the projection takes device pixels: at a ratio of 1.5, 800
    // x 600 becomes 1200 x 900.
    SetGLPerspective(int(w * devicePixelRatio()), int(h * devicePixelRatio()), ExplorerViewModel::kNear,
                     ExplorerViewModel::kFar, ExplorerViewModel::kFieldOfView);
}

// ---- hints and commands ----

void CExplorerView::OnUpdate(DocumentObserver*, ViewHint hint, const HintObject*) {
    const bool visible = isVisible();
    const bool current = visible && context() && ContextReady();
    // Re-read preferences may call for a new index buffer, so that hint needs the context even
    // while the view is hidden. With no context yet there is nothing to rebuild, and
    // InitializeView makes the buffer from the preferences of that time.
    if (current || hint == ViewHint::PreferencesRead) {
        if (!context() || !ContextReady()) return;
        makeCurrent();
    }
    const ExplorerViewModel::HintResult r = model.OnUpdate(hint, visible);
    if (r.recreateIndexBuffer) RecreateIndexBuffer();
    // A context that belongs to another view is left current.
    if (QOpenGLContext::currentContext() == context()) doneCurrent();
    // Marked, never drawn here: the other views may not have taken the change yet.
    if (r.updateNow || r.invalidate) update();
}

bool CExplorerView::HandlesCommand(int id) {
    return id == ExplorerViewModel::kCmdViewport || id == ExplorerViewModel::kCmdJump ||
           id == ExplorerViewModel::kCmdLayoutNavigation || id == ExplorerViewModel::kCmdFlying ||
           id == ExplorerViewModel::kCmdWalking || id == ExplorerViewModel::kCmdDriving ||
           id == ExplorerViewModel::kCmdHovercraft || id == ExplorerViewModel::kCmdSaveViewImage;
}

void CExplorerView::OnCommand(int id) {
    // These two commands need the widget itself, for a parent window or for the GL context, and so
    // are handled before the model is asked.
    if (id == ExplorerViewModel::kCmdJump) OpenJumpDialog();
    else if (id == ExplorerViewModel::kCmdSaveViewImage) OnSaveViewAsBitmap();
    else if (model.HandlesCommand(id)) model.Command(id);
    update();
}

void CExplorerView::OpenJumpDialog() {
    ExpJumpDlg dialog(ExplorerJumpState::Open(doc, model.camera), this);
    if (dialog.exec() == QDialog::Accepted) {
        float x = 0, y = 0;
        // Read turns the typed texts into coordinates using the document; when it fails the camera
        // stays where it is.
        if (dialog.State().Read(doc, x, y)) model.JumpTo(x, y);
        update();
    }
    setFocus(Qt::OtherFocusReason);
}

void CExplorerView::OnSaveViewAsBitmap() {
    // The model runs the save and calls back for the pixels, since only the view can render them.
    model.SaveViewAsBitmap([this](Bitmap& image, std::string& why) { return CaptureImage(image, why); });
    setFocus(Qt::OtherFocusReason);
}

// Renders one frame off screen and reads it into the image. On failure it returns false with the
// reason in why, and the image has not been touched.
bool CExplorerView::CaptureImage(Bitmap& image, std::string& why) {
    const int w = width(), h = height();
    if (!context() || !ContextReady() || w <= 0 || h <= 0) {
        why = "the explorer view has no OpenGL context";
        return false;
    }
    makeCurrent();
    QOpenGLFunctions_2_1* gl = GL();
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::Depth);
    QOpenGLFramebufferObject target(w, h, format);
    // The order of the tests matters: binding is tried only on a valid buffer.
    if (!gl || !target.isValid() || !target.bind()) {
        doneCurrent();
        why = "no frame buffer could be made for the image";
        return false;
    }
    const qreal ratio = devicePixelRatio();
    // The frame at the client size, one image pixel per client pixel.
    model.Resize(w, h);
    // Cancels the device ratio inside DrawFrame: at ratio 2 a width of 400 gives 400 * 2 * 0.5 =
    // 400 pixels. It must return to 1 afterwards, or frames on screen would fill only part of the
    // widget.
    captureRatio = 1.0 / ratio;
    DrawFrame();
    captureRatio = 1.0;
    gl->glFinish();
    image.Create(w, h);
    {
        const ScopedPixelAlignment unpadded(gl, GL_PACK_ALIGNMENT, 1);
        // OpenGL delivers the rows from the bottom of the picture upwards.
        gl->glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, image.data);
    }
    target.release();
    doneCurrent();
    update();
    return true;
}

// ---- drawing ----

void CExplorerView::RequestFrame() {
    // A request that comes too early is dropped, not postponed. Before the first paint the clock
    // is invalid, so the first request passes.
    if (sinceFrame.isValid() && sinceFrame.elapsed() < kMinFrameMs) return;
    update();
}

void CExplorerView::PaintView() {
    // Restarted before drawing, so the minimum interval runs from the start of one frame to the
    // next request and includes the drawing time.
    sinceFrame.start();
    DrawFrame();
}

void CExplorerView::ApplyLightingMode() {
    // The state is worked out anew for each frame, so a changed display mode or bake shows without
    // further notice.
    drawState = MeshDrawState::VertexColoured(doc.DisplayMode(), engine.Bake());
    ViewGLMeshBackend().ApplyDrawState(drawState);
}

// Draws the backdrop as part of a box around the eye, fading from the given colour at z = -0.5 to
// a fixed blue at z = 10. DrawFrame calls it before the heading is applied, so the wall at y = 10
// turns with the camera, and there is none at y = -10.
void CExplorerView::DrawSky(float r, float g, float b) {
    QOpenGLFunctions_2_1* gl = GL();
    const float tr = 5 / 255.0f, tg = 26 / 255.0f, tb = 107 / 255.0f;
    gl->glBegin(GL_QUADS);
    // The far wall in y = 10, then the side walls x = -10 and x = 10.
    const float walls[3][4] = {{-10, 10, 10, 10}, {-10, 0, -10, 10}, {10, 0, 10, 10}};
    // A row holds the two ends of a wall's base as x0, y0, x1, y1.
    for (const auto& w : walls) {
        gl->glColor3f(r, g, b);
        gl->glVertex3f(w[0], w[1], -0.5f);
        gl->glVertex3f(w[2], w[3], -0.5f);
        gl->glColor3f(tr, tg, tb);
        gl->glVertex3f(w[2], w[3], 10);
        gl->glVertex3f(w[0], w[1], 10);
    }
    gl->glColor3f(tr, tg, tb);
    // The lid takes the walls' upper colour, so no seam shows where they meet.
    gl->glVertex3f(-10, -10, 10), gl->glVertex3f(10, -10, 10), gl->glVertex3f(10, 10, 10), gl->glVertex3f(-10, 10, 10);
    gl->glEnd();
}

void CExplorerView::DrawFrame() {
    QOpenGLFunctions_2_1* gl = GL();
    if (!gl) return;
    // The size in real pixels; captureRatio is 1 except during a capture.
    const int pw = int(std::lround(width() * devicePixelRatio() * captureRatio));
    const int ph = int(std::lround(height() * devicePixelRatio() * captureRatio));
    // 1. View distance, finished tiles, frame number.
    const ExplorerViewModel::FrameFigures f = model.BeginFrame();
    if (f.worldShown) {
        model.PrepareFrame();
        core.ProcessFinishedTiles(doc.ViewEngine().Settings(false));
    }
    // The counter belongs to the shared core, so frames of other views on the same core advance it
    // too.
    const uint32_t frame = ++core.frameCounter;
    // Another view that drew tiles may have released the engine's GL names with its context.
    if (!core.IndexBuffer() && !core.IndexMemory()) RecreateIndexBuffer();
    const ExplorerCamera& cam = model.camera;
    const float d = f.viewDistance;
    // 2. Projection.
    SetGLPerspective(pw, ph, f.zNear, f.zFar, ExplorerViewModel::kFieldOfView);
    // 3. Light, clear and fog colours, fog end.
    GLfloat light[4];
    for (int i = 0; i < 3; ++i) light[i] = doc.ViewEngine().Light()[size_t(i)];
    // A fourth component of 0 makes the light directional, so its distance does not count.
    light[3] = 0.0f;
    const Rgb sky = SkyColour(doc);
    const GLfloat fog[4] = {sky.r, sky.g, sky.b, 1.0f};
    gl->glClearColor(sky.r, sky.g, sky.b, 1.0f);
    gl->glFogfv(GL_FOG_COLOR, fog);
    gl->glFogf(GL_FOG_END, d);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // 4. Pitch and roll; the sky backdrop.
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
    // Heading and position are still left out here, so the sky tilts with the camera but does not
    // move with it.
    gl->glRotatef(-cam.pitch, 1, 0, 0);
    gl->glRotatef(cam.roll, 0, 1, 0);
    gl->glDisable(GL_FOG);
    gl->glDisable(GL_LIGHTING);
    // With the depth test off nothing is written to the depth buffer either, so the backdrop
    // cannot hide what is drawn later, however near its walls are.
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_TEXTURE_2D);
    // The walls do not all wind the same way as seen from inside, so culling would remove some of
    // them.
    gl->glDisable(GL_CULL_FACE);
    DrawSky(sky.r, sky.g, sky.b);
    gl->glEnable(GL_CULL_FACE);
    // 5. Heading and altitude; light.
    gl->glRotatef(cam.heading, 0, 0, 1);
    // Only the altitude is applied yet. The camera is still at x = y = 0, which keeps the ground
    // centred below it.
    gl->glTranslatef(0, 0, -cam.z);
    gl->glEnable(GL_DEPTH_TEST);
    // OpenGL transforms the light by the model-view matrix at the moment of this call. After
    // pitch, roll and heading the direction is fixed in the world; set earlier, it would turn with
    // the camera.
    gl->glLightfv(GL_LIGHT0, GL_POSITION, light);
    ApplyLightingMode();
    // 6. The ground disc around the camera.
    gl->glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    gl->glNormal3f(0, 0, 1);
    gl->glBegin(GL_QUADS);
    // The square reaches the view distance on each side and lies 0.1 below zero, so it does not
    // coincide with surfaces at height 0.
    gl->glVertex3f(-d, -d, -0.1f), gl->glVertex3f(d, -d, -0.1f), gl->glVertex3f(d, d, -0.1f), gl->glVertex3f(-d, d, -0.1f);
    gl->glEnd();
    // Fog starts after the ground, which is therefore drawn in its plain colour, and before the
    // tiles.
    gl->glEnable(GL_FOG);
    // 7. The draw list, last entry first.
    gl->glTranslatef(-cam.x, -cam.y, 0);
    tilesDrawn = 0;
    debugLabels.clear();
    if (f.worldShown) {
        if (model.debugDisplay) {
            // Flat colours, unfogged, so that each tile reads as its own.
            gl->glDisable(GL_DEPTH_TEST);
            gl->glDisable(GL_LIGHTING);
            gl->glDisable(GL_FOG);
            // Built after the move to world coordinates, because it copies the matrices now and
            // uses them to place the labels.
            GLDebugCanvas canvas(gl, width(), height());
            // The lock is held for the whole walk, so the draw list cannot be changed by another
            // holder of the lock in the meantime.
            std::lock_guard<std::recursive_mutex> hold(core.tileLock);
            // Without a depth test later tiles cover earlier ones, so going backwards leaves the
            // first entries on top.
            for (auto it = core.drawList.rbegin(); it != core.drawList.rend(); ++it) {
                (*it)->DrawDebug(canvas);
                ++tilesDrawn;
            }
            // The labels are kept for DrawDisplay, since they are in client coordinates and need
            // the orthographic projection.
            debugLabels = std::move(canvas.labels);
            gl->glEnable(GL_DEPTH_TEST);
            gl->glEnable(GL_FOG);
        } else {
            const ExplorerDrawPlan plan = PlanExplorerTileDraws(core, frame);
            DrawExplorerTilePlan(gl, plan, false);
            tilesDrawn = int(plan.tiles.size());
        }
    }
    // 8. Blended parts, around the camera again.
    gl->glDisable(GL_CULL_FACE);
    // Blending mixes with what is already in the buffer, so the transparent parts come after the
    // opaque ones. The depth test stays on, and terrain in front still hides them.
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Undoes the shift by -cam.x and -cam.y, so the water can be a square around the origin like
    // the ground.
    gl->glTranslatef(cam.x, cam.y, 0);
    gl->glDisable(GL_LIGHTING);
    gl->glNormal3f(0, 0, 1);
    // 9. Water.
    if (f.worldShown && f.water) {
        const float e = f.waterHeight;
        gl->glColor4f(0.15f, 0.3f, 0.5f, 0.7f);
        gl->glBegin(GL_QUADS);
        gl->glVertex3f(-d, -d, e), gl->glVertex3f(d, -d, e), gl->glVertex3f(d, d, e), gl->glVertex3f(-d, d, e);
        gl->glEnd();
    }
    // 10. The outline of the viewport rectangle.
    if (f.worldShown) {
        gl->glPushMatrix();
        gl->glTranslatef(-cam.x, -cam.y, 0);
        const float* v = model.viewport;
        // The first corner is repeated at the end, so side i runs from corner i to corner i + 1
        // without wrapping the index.
        const float corners[5][2] = {{v[0], v[1]}, {v[2], v[1]}, {v[2], v[3]}, {v[0], v[3]}, {v[0], v[1]}};
        // The small addition lifts the upper edge above the height scale.
        const float top = f.heightScale + 0.125f;
        gl->glBegin(GL_QUADS);
        for (int i = 0; i < 4; ++i) {
            // Alpha runs from 0 at the foot to 0.5 at the upper edge, so each side fades out
            // towards the ground.
            gl->glColor4f(1, 1, 1, 0);
            gl->glVertex3f(corners[i][0], corners[i][1], 0);
            gl->glVertex3f(corners[i + 1][0], corners[i + 1][1], 0);
            gl->glColor4f(1, 1, 1, 0.5f);
            gl->glVertex3f(corners[i + 1][0], corners[i + 1][1], top);
            gl->glVertex3f(corners[i][0], corners[i][1], top);
        }
        gl->glEnd();
        gl->glPopMatrix();
    }
    // 11. The display over an orthographic projection, y down.
    gl->glDisable(GL_BLEND);
    gl->glEnable(GL_CULL_FACE);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_LIGHTING);
    gl->glDisable(GL_FOG);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glPushMatrix();
    gl->glLoadIdentity();
    // Uses client units, so positions from the model and the labels hold at any pixel ratio and
    // also in a capture.
    gl->glOrtho(0, width(), height(), 0, -1, 10);
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
    DrawDisplay();
    gl->glMatrixMode(GL_PROJECTION);
    // Pops the perspective pushed above; without it the projection stack would grow with each
    // frame.
    gl->glPopMatrix();
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glEnable(GL_DEPTH_TEST);
    // 12. Counters.
    model.EndFrame();
    ++framesDrawn;
}

// Draws the compass bar and texts in client units. It relies on the orthographic projection and
// identity model-view matrix that DrawFrame has just set.
void CExplorerView::DrawDisplay() {
    QOpenGLFunctions_2_1* gl = GL();
    const ExplorerDisplay d = model.Display();
    // With y pointing down these quads wind clockwise on screen, which OpenGL by default takes for
    // back faces, so culling would remove them.
    gl->glDisable(GL_CULL_FACE);
    // The compass bar, its outline, the two groove lines and the needle.
    gl->glLineWidth(2.0f);
    gl->glBegin(GL_QUADS);
    // A colour holds for the vertices after it, so the bar shades from white at the top to dark
    // grey at the bottom. The outline below uses the reverse order, which sets it off from the
    // bar.
    gl->glColor3ub(255, 255, 255);
    gl->glVertex2i(d.left, 2), gl->glVertex2i(d.right, 2);
    gl->glColor3ub(48, 48, 48);
    gl->glVertex2i(d.right, 16), gl->glVertex2i(d.left, 16);
    gl->glEnd();
    gl->glBegin(GL_LINE_LOOP);
    gl->glColor3ub(48, 48, 48);
    gl->glVertex2i(d.left, 2), gl->glVertex2i(d.right, 2);
    gl->glColor3ub(255, 255, 255);
    gl->glVertex2i(d.right, 16), gl->glVertex2i(d.left, 16);
    gl->glEnd();
    gl->glBegin(GL_LINES);
    gl->glColor3ub(96, 96, 96);
    gl->glVertex2i(d.left + 4, 8), gl->glVertex2i(d.right - 4, 8);
    gl->glColor3ub(160, 160, 160);
    // The lighter line lies one unit below the darker one, and the pair reads as a groove. Both
    // stop 4 units short of the bar's ends.
    gl->glVertex2i(d.left + 4, 9), gl->glVertex2i(d.right - 4, 9);
    gl->glColor3ub(255, 72, 72);
    gl->glVertex2i(d.needleX, 2), gl->glVertex2i(d.needleX, 10);
    gl->glEnd();
    gl->glLineWidth(1.0f);
    for (const ExplorerDisplay::Text& t : d.texts) DrawText(gl, t.x, t.y, t.r, t.g, t.b, t.text);
    for (const PlacedLabel& label : debugLabels) {
        // Half the width is taken off to centre the label on its point: a text 40 wide starts 20
        // to the left. Without a font the width is not asked for, and DrawText then draws nothing.
        const int w = LFontRenderer::Global().ActiveFont() ? LFontRenderer::Global().GetStringWidth(label.text) : 0;
        DrawText(gl, label.x - w / 2, label.y + 4, 255, 255, 255, label.text);
    }
    gl->glDisable(GL_BLEND);
    gl->glEnable(GL_CULL_FACE);
}

// ---- the timer ----

void CExplorerView::OnTimer() {
    // A key pressed and released between two ticks still counts for one.
    auto held = [this](int key) { return keysDown.count(key) || keysTapped.count(key); };
    ExplorerCameraKeys keys;
    keys.up = held(Qt::Key_Up);
    keys.down = held(Qt::Key_Down);
    keys.left = held(Qt::Key_Left);
    keys.right = held(Qt::Key_Right);
    // Taps are cleared after all four keys have been read, so each counts for one tick; held keys
    // stay in keysDown until their release.
    keysTapped.clear();
    // Modifiers and buttons come from the application's current state, so the view need not track
    // their events.
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    keys.shift = mods & Qt::ShiftModifier;
    keys.ctrl = mods & Qt::ControlModifier;
    keys.rightButton = QGuiApplication::mouseButtons() & Qt::RightButton;
    // A steady clock does not jump when the system time is changed, so differences between ticks
    // stay meaningful.
    model.Tick(keys, std::chrono::steady_clock::now());
}

// ---- showing and input ----

void CExplorerView::showEvent(QShowEvent* event) {
    ViewGLWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when the window is restored,
    // and do not mean that the view was switched to.
    if (event->spontaneous()) return;
    // The model is told the focus as it was before the view takes it in the next line.
    model.OnShow(hasFocus());
    setFocus(Qt::OtherFocusReason);
}

void CExplorerView::hideEvent(QHideEvent* event) {
    ViewGLWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // The release of a held key may go elsewhere once the view is hidden, and the key would then
    // seem held for ever.
    keysDown.clear();
    keysTapped.clear();
    model.OnHide();
}

void CExplorerView::focusInEvent(QFocusEvent* event) {
    ViewGLWidget::focusInEvent(event);
    if (isVisible()) model.SetFocused(true);
}

void CExplorerView::focusOutEvent(QFocusEvent* event) {
    // The next widget with the focus gets the key releases, so keys still held are forgotten here.
    keysDown.clear();
    keysTapped.clear();
    model.SetFocused(false);
    ViewGLWidget::focusOutEvent(event);
}

void CExplorerView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
        // Arrow keys are just recorded, and the timer does the moving. Repeated presses change
        // nothing in keysDown, which is a set of keys.
        keysDown.insert(key);
        keysTapped.insert(key);
        return;
    }
    const QString text = event->text();
    // Texts of other lengths are passed on; a character outside Latin-1 reaches the model as 0.
    if (text.size() == 1 && model.Character(char(text[0].toLatin1()))) {
        update();
        return;
    }
    ViewGLWidget::keyPressEvent(event);
}

void CExplorerView::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat sends releases for a key that is still down, and taking them as real would
    // interrupt the movement.
    if (!event->isAutoRepeat()) keysDown.erase(event->key());
    ViewGLWidget::keyReleaseEvent(event);
}

void CExplorerView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPoint p = event->position().toPoint();
    // A press reports the button that changed, whereas mouseMoveEvent passes on the buttons held
    // at that moment.
    model.MousePress(event->button() == Qt::LeftButton, event->button() == Qt::RightButton, p.x(), p.y());
}

void CExplorerView::mouseReleaseEvent(QMouseEvent* event) {
    // The button released is the right one, and buttons() tells whether the left is still down.
    // When the model answers true the frame switches to view 0.
    if (event->button() == Qt::RightButton && model.RightRelease(event->buttons() & Qt::LeftButton)) {
        if (DocumentFrame* frame = doc.GetFrame()) frame->ShowView(0);
    }
}

void CExplorerView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    model.MouseMove(event->buttons() & Qt::LeftButton, event->buttons() & Qt::RightButton, p.x(), p.y());
}

// Qt reports 120 for one notch of a usual wheel, so 240 gives 2 steps and -120 gives -1.
void CExplorerView::wheelEvent(QWheelEvent* event) { model.Wheel(event->angleDelta().y() / 120); }

} // namespace Tellurix
