/*
 * Shows a packet's terrain as an OpenGL mesh, keeping mesh building on a worker thread away from
 * painting. SetPacket hands a packet to the worker; OnTimer later swaps the finished mesh in by
 * id, pans from held arrow keys and asks for repaints. PaintView then draws the scene, or one
 * slice of a full-detail snapshot when snapshotPaint is set. Camera and input decisions are left
 * to the model, whose redrawNeeded flag the timer turns into a paint. Meshes live in the shared
 * cache and are removed with a context current; the snapshot keeps its own references to its
 * source data until EndSnapshot.
 */
#include "views/gl/GLPixelAlignment.h"
#include "views/view3d/OpenGLView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/doc/TellurixDoc.h"
#include "core/HostGlobalAccess.h"
#include "core/image/Bitmap.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/threading/ThreadStartHook.h"
#include "viewengine/display/ViewImageWriter.h"
#include "viewengine/mesh/GLMeshCache.h"
#include "views/gl/GLMeshBackendQt.h"
#include "views/model/MeshWorker.h"
#include "views/model/View3DMesh.h"

namespace Tellurix {

namespace {

// Answers for whichever context is current on the calling thread, so the worker and the view both
// use it. Null without a current context or when it has no 2.1 functions.
QOpenGLFunctions_2_1* GL() {
    QOpenGLContext* c = QOpenGLContext::currentContext();
    return c ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(c) : nullptr;
}

const QColor kNoMeshFill(224, 224, 224);

} // namespace

// The cache's conversions on the worker's own context; without one nothing is built.
class OpenGLView::WorkerBuilder : public CacheMeshBuilder {
public:
    explicit WorkerBuilder(WorkerGLContext& context) : CacheMeshBuilder(GLMeshCache::Instance()), context(context) {}
    void Enter() override {
        RunThreadStartHook();
        std::string why;
        ready = context.MakeCurrent(&why);
    }
    void Leave() override {
        if (ready) context.DoneCurrent();
    }
    BuiltMesh Build(PacketRef packet, const MeshRequestSettings& settings) override {
        if (!ready) return {};
        return CacheMeshBuilder::Build(std::move(packet), settings);
    }
    void Remove(uint32_t id) override {
        if (ready) cache.Remove(id);
    }
    // Meshes cross to the view's context through sharing. glFinish returns once the commands given
    // on this context are complete.
    void Finish() override {
        if (QOpenGLFunctions_2_1* gl = ready ? GL() : nullptr) gl->glFinish();
    }

private:
    WorkerGLContext& context;
    // Set by Enter from the outcome of MakeCurrent; while false, the other overrides make no GL or
    // cache calls.
    bool ready = false;
};

OpenGLView::OpenGLView(CTellurixDoc& doc, QWidget* parent) : ViewGLWidget(false, parent), model(doc) {
    setObjectName("OpenGLView");
    setFocusPolicy(Qt::StrongFocus);
    // Move events then come just while a button is held, which is all mouseMoveEvent handles.
    setMouseTracking(false);
    // The snapshot draws in slices into what the paints before it left.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    contextOptions.duplicateSharelist = doc.prefs.duplicateSharelist;

    // The lambda reads worker when the thread runs, not here, so the thread can be created first.
    // The context needs the thread, the builder the context and the worker the builder; start()
    // must stay after all of them.
    thread.reset(QThread::create([this] { worker->Run(); }));
    workerContext = std::make_unique<WorkerGLContext>(thread.get());
    builder = std::make_unique<WorkerBuilder>(*workerContext);
    worker = std::make_unique<MeshWorkerProtocol>(*builder);
    thread->start(QThread::LowPriority);

    model.setPacket = [this](PacketRef p) { return SetPacket(std::move(p)); };
    // Also a repaint asked for at once is only marked: it may come from a hint, which other
    // views may not have taken yet; the event loop draws it next.
    model.repaint = [this](bool) { update(); };
    connect(&timer, &QTimer::timeout, this, [this] { OnTimer(); });
    timer.start(kTimerMs);
    model.initialised = true;
    // Comes last, so a hint finds the worker, the callbacks and the timer already in place.
    doc.AddObserver(this);
}

OpenGLView::~OpenGLView() {
    // With the observer and the timer gone, no hint or tick can reach the view while it is taken
    // apart.
    model.doc.RemoveObserver(this);
    timer.stop();
    EndSnapshot();
    // Quit returns the id of a mesh that is still to be removed, or 0. The wait must come before
    // anything the thread uses is destroyed.
    const uint32_t left = worker->Quit();
    thread->wait();
    if (context()) {
        makeCurrent();
        RemoveMesh(currentMesh);
        RemoveMesh(left);
        doneCurrent();
    }
    currentMesh = 0;
    // The reverse of the order of creation: the builder holds a reference to the context, so it
    // has to go before it.
    worker.reset();
    builder.reset();
    workerContext.reset();
}

bool OpenGLView::Busy() const { return worker->Busy(); }

// Id 0 means no mesh. Callers make the view's context current first.
void OpenGLView::RemoveMesh(uint32_t id) {
    if (id) GLMeshCache::Instance().Remove(id);
}

void OpenGLView::InitializeView() {
    // Per-context state goes with its context; the meshes live in the share group.
    ++contextSetUps;
    // The signal comes while the context can still be made current, so a snapshot's texture state
    // can be put back before it goes.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        EndSnapshot();
        ++contextReleases;
        doneCurrent();
    });
    UpdatePerspective();
}

void OpenGLView::OnUpdate(DocumentObserver*, ViewHint hint, const HintObject* object) {
    // Refreshed before the hint is passed on, so the model judges it by the present visibility.
    model.visible = isVisible();
    model.OnUpdate(hint, object);
}

bool OpenGLView::SetPacket(PacketRef packet) {
    EndSnapshot();
    if (packet) {
        // The current mesh stays on screen while the new one is built; OnTimer replaces it. With a
        // null packet it is dropped at once instead.
        worker->Request(std::move(packet), model.RequestSettings());
        return true;
    }
    if (currentMesh && context()) {
        makeCurrent();
        RemoveMesh(currentMesh);
        doneCurrent();
        currentMesh = 0;
    }
    model.statusText = View3DModel::kNoPacketText;
    return false;
}

void OpenGLView::OnCommand(int id) {
    if (id == View3DModel::kCmdSnapshot) StartSnapshot();
    else if (model.HandlesCommand(id)) model.Command(id);
    // These commands get their projection at once, without waiting for the timer; during a
    // snapshot UpdatePerspective leaves it alone.
    if (id == View3DModel::kCmdReset || id == View3DModel::kCmdOrbit || id == View3DModel::kCmdFree) UpdatePerspective();
}

// ---- the timer ----

void OpenGLView::OnTimer() {
    const bool visible = isVisible();
    // A hidden view does not collect its mesh; it is asked for again on the first tick after the
    // view is shown.
    if (visible) {
        if (std::optional<BuiltMesh> ready = worker->TakeReady()) {
            const uint32_t old = currentMesh;
            currentMesh = ready->id;
            // Display state and mesh id change together, because DrawScene reads its centred, flat
            // and unlit flags from this state and would draw the new mesh by the old one's rules.
            model.TakeDisplayState(ready->state);
            if (old && context()) {
                makeCurrent();
                RemoveMesh(old);
                doneCurrent();
            }
        }
    }
    // Panning goes by the set of held keys on each tick, about 59 a second at 17 ms, so it does
    // not depend on the keyboard's repeat rate.
    if (hasFocus()) {
        View3DModel::Arrows keys;
        keys.up = keysDown.count(Qt::Key_Up);
        keys.down = keysDown.count(Qt::Key_Down);
        keys.left = keysDown.count(Qt::Key_Left);
        keys.right = keysDown.count(Qt::Key_Right);
        keys.shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
        model.ArrowPan(keys);
    }
    // A redraw takes the tick before a snapshot slice does. A paint that finds snapshotPaint clear
    // draws the scene and ends the snapshot.
    if (model.redrawNeeded && visible) {
        model.redrawNeeded = false;
        UpdatePerspective();
        update();
    } else if (visible && snapshot.active) {
        snapshotPaint = true;
        update();
    }
}

void OpenGLView::UpdatePerspective() {
    // The projection is frozen while slices are drawn, as rows drawn under different projections
    // would not join up.
    if (snapshot.active) return;
    perspective = model.Perspective(model.ActiveArea());
}

void OpenGLView::ApplyPerspective() {
    // Qt sizes are in logical pixels and the frame buffer in device pixels: a 200 by 100 widget at
    // ratio 1.5 gives 300 by 150.
    SetGLPerspective(width() * devicePixelRatio(), height() * devicePixelRatio(), perspective.zNear, perspective.zFar,
                     perspective.fovY);
}

// ---- drawing ----

void OpenGLView::PaintView() {
    if (snapshotPaint && snapshot.active) {
        // Cleared so that one request draws one slice; the timer sets it again for the next.
        snapshotPaint = false;
        DrawSnapshotSlice();
        return;
    }
    snapshotPaint = false;
    // Also drops a finished snapshot picture, which the scene now replaces.
    EndSnapshot();
    QOpenGLFunctions_2_1* gl = GL();
    if (!gl) return;
    ApplyPerspective();
    const bool held = model.doc.ScriptHoldsWorld();
    if (currentMesh && !held) {
        DrawScene();
    } else {
        gl->glClearColor(224 / 255.0f, 224 / 255.0f, 224 / 255.0f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    PaintOverlay();
}

void OpenGLView::PaintOverlay() {
    std::vector<std::string> lines;
    if (!currentMesh || model.doc.ScriptHoldsWorld()) {
        if (!model.doc.ScriptHoldsWorld()) lines.push_back(model.statusText);
    } else if (model.drawn.rangeKnown && model.showRange) {
        lines.push_back("Height Range: " + model.doc.FormatElevation(model.drawn.lowest, 0) + " to " +
                        model.doc.FormatElevation(model.drawn.highest, 0));
    }
    if (worker->Busy()) lines.push_back("Updating...");
    // Leaves before a QPainter is opened, as painting with one changes GL state.
    if (lines.empty()) return;
    QPainter painter(this);
    painter.setPen(Qt::black);
    const int ascent = painter.fontMetrics().ascent();
    int y = 0;
    for (const std::string& line : lines) {
        // drawText places the baseline, so the ascent is added to put the first line's top at y 0.
        painter.drawText(QPoint(0, y + ascent), QString::fromStdString(line));
        y += 12;
    }
}

void OpenGLView::ApplyCamera(const WorldArea& area, bool centred) {
    QOpenGLFunctions_2_1* gl = GL();
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
    // OpenGL multiplies each step on the right, so the last step is the first to act on a vertex.
    // The model's order must be kept.
    for (const ModelViewStep& s : model.ModelView(area)) {
        if (s.kind == ModelViewStep::Translate) gl->glTranslatef(s.x, s.y, s.z);
        else gl->glRotatef(s.a, s.x, s.y, s.z);
    }
    GLfloat light[4];
    for (int i = 0; i < 3; ++i) light[i] = model.doc.ViewEngine().Light()[size_t(i)];
    // A w of 0 makes this a direction, not a place. It is transformed by the matrix current at the
    // glLightfv call, so setting it after the camera steps ties the light to the terrain.
    light[3] = 0.0f;
    gl->glLightfv(GL_LIGHT0, GL_POSITION, light);
    // Puts the middle of the ground at the origin. Geometry starts at 0, so an area from 1 to 3
    // shifts by -1; a mesh that is not centred is shifted as a unit square.
    if (centred) gl->glTranslatef(-(area.x1 - area.x0) / 2, -(area.y1 - area.y0) / 2, 0);
    else gl->glTranslatef(-0.5f, -0.5f, 0);
}

void OpenGLView::DrawScene() {
    QOpenGLFunctions_2_1* gl = GL();
    CTellurixDoc& doc = model.doc;
    const WorldArea area = model.ActiveArea();
    const MeshDisplayState& d = model.drawn;
    gl->glShadeModel(GL_SMOOTH);
    gl->glClearColor(0.875f, 0.875f, 0.875f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->glDisable(GL_CULL_FACE);
    ApplyCamera(area, d.centred);

    // The ground grid.
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_LIGHTING);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glEnable(GL_BLEND);
    gl->glLineWidth(2.0f);
    gl->glColor4ub(192, 192, 192, 192);
    gl->glNormal3f(0, 0, 1);
    // Reaches about two widths beyond the ground on either side. A width of 1 gives f = 2 and g =
    // -2, with lines at -2 to 3 in both directions; a width under 0.5 is held at f = 1.
    const int f = std::max(1, int(2 * (area.x1 - area.x0)));
    const int g = -f;
    gl->glBegin(GL_LINES);
    for (int i = g; i <= g + 2 * f + 1; ++i) {
        gl->glVertex3f(float(g), float(i), -0.0001f);
        gl->glVertex3f(float(g + 2 * f + 1), float(i), -0.0001f);
        gl->glVertex3f(float(i), float(g), -0.0001f);
        gl->glVertex3f(float(i), float(g + 2 * f + 1), -0.0001f);
    }
    gl->glEnd();

    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_LINE_STIPPLE);
    drawState = MeshDrawState::Textured(doc.DisplayMode(), d.unlit);
    ViewGLMeshBackend().ApplyDrawState(drawState);

    // The detail texture on unit 1.
    gl->glActiveTexture(GL_TEXTURE1);
    // Each texture unit has its own texture matrix, so the scaling below does not touch the mesh's
    // main texture on unit 0.
    gl->glMatrixMode(GL_TEXTURE);
    gl->glLoadIdentity();
    const unsigned detail = ViewResources().detailTexture;
    if (!doc.prefs.useDetailtex || d.flat || !detail) {
        gl->glDisable(GL_TEXTURE_2D);
    } else {
        gl->glBindTexture(GL_TEXTURE_2D, detail);
        gl->glEnable(GL_TEXTURE_2D);
        gl->glScalef(16.01f, 16.1f, 16.01f);
    }
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glDisable(GL_BLEND);
    gl->glEnable(GL_DEPTH_TEST);

    const GLMesh& mesh = GLMeshCache::Instance().Find(currentMesh);
    mesh.Draw(ViewGLMeshBackend(), doc.prefs.useWireframe);
    // Both units are switched off, unit 1's matrix is cleared and unit 0 made active again, so
    // that the water and later drawing do not inherit the detail texture.
    gl->glDisable(GL_TEXTURE_2D);
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glMatrixMode(GL_TEXTURE);
    gl->glLoadIdentity();
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glActiveTexture(GL_TEXTURE0);

    // Blended, so it has to follow the opaque terrain that shows through it.
    if (doc.World().fields.showWater && !d.flat) DrawWaterBox(area.x1 - area.x0, area.y1 - area.y0, true);
}

void OpenGLView::DrawWaterBox(float w, float h, bool offset) {
    QOpenGLFunctions_2_1* gl = GL();
    const WorldArea area = model.ActiveArea();
    // The level is a fraction of the elevation range: 0.25 of a range of 0.4 puts the surface at
    // 0.1.
    const float e = model.doc.World().fields.waterLevel * area.elevationRange;
    // Set in by 0.0025 on each side, so the walls do not lie in the same planes as the terrain's
    // border.
    const float a = 0.0025f, bx = w - 0.0025f, by = h - 0.0025f;
    gl->glDisable(GL_LIGHTING);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glEnable(GL_COLOR_MATERIAL);
    gl->glEnable(GL_BLEND);
    if (offset) {
        gl->glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes the water slightly away in depth, so terrain at nearly the same depth wins.
        gl->glPolygonOffset(0, 1);
    }
    gl->glBegin(GL_QUADS);
    gl->glColor4f(0.15f, 0.3f, 0.5f, 0.7f);
    gl->glVertex3f(a, a, e);
    gl->glVertex3f(bx, a, e);
    gl->glVertex3f(bx, by, e);
    gl->glVertex3f(a, by, e);
    gl->glColor4f(0.1f, 0.2f, 0.3f, 0.8f);
    // The fifth corner repeats the first, so that i + 1 closes the loop at the fourth wall.
    const float corners[5][2] = {{a, a}, {bx, a}, {bx, by}, {a, by}, {a, a}};
    for (int i = 0; i < 4; ++i) {
        gl->glVertex3f(corners[i][0], corners[i][1], 0);
        gl->glVertex3f(corners[i + 1][0], corners[i + 1][1], 0);
        gl->glVertex3f(corners[i + 1][0], corners[i + 1][1], e);
        gl->glVertex3f(corners[i][0], corners[i][1], e);
    }
    gl->glEnd();
    gl->glPolygonOffset(0, 0);
    gl->glDisable(GL_POLYGON_OFFSET_FILL);
    gl->glDisable(GL_BLEND);
    // The current colour outlives this call, so it is put back to white.
    gl->glColor4f(1, 1, 1, 1);
}

// ---- the full-detail snapshot ----

void OpenGLView::StartSnapshot() {
    EndSnapshot();
    Device* device = model.doc.GetPreviewedDevice();
    if (!device) return;
    PinnedPacketRef source(device->GetPreviewPacket(0));
    if (!source.Ref()) return;
    HFieldRef field;
    BMPacketRef bitmap;
    if (HFieldRef f = CastToHField(source.Ref())) {
        field = f;
    } else if (TerrainComboRef c = CastToTerrainComboPacket(source.Ref())) {
        field = c->heightfield;
        bitmap = c->bitmap;
        // colourAt reads the bitmap with the field's coordinates, so one of another size cannot be
        // used; the colour ramp takes over.
        if (bitmap && (bitmap->Width() != field->Width() || bitmap->Height() != field->Height())) bitmap = nullptr;
    }
    // Fewer than two samples a side leave no strip to draw, and the sample spacing divides by the
    // size less one.
    if (!field || field->Width() < 2 || field->Height() < 2) return;
    snapshot.source = source;
    snapshot.field = field;
    snapshot.bitmap = bitmap;
    snapshot.nextRow = 0;
    snapshot.active = true;
    model.snapshotRunning = true;
    snapshotPaint = true;
    update();
}

void OpenGLView::DrawSnapshotSlice() {
    QOpenGLFunctions_2_1* gl = GL();
    if (!gl || !snapshot.field) {
        EndSnapshot();
        return;
    }
    const int H = snapshot.field->Height();
    // There are H - 1 strips between H rows, taken in about 32 slices or fewer: H = 1024 gives 33
    // strips a slice and 31 slices. The + 1 keeps small fields moving.
    const int end = std::min(H - 1, snapshot.nextRow + H / 32 + 1);
    ApplyPerspective();
    DrawSnapshotRows(snapshot.nextRow, end);
    snapshot.nextRow = end;
    snapshotLastRow = end;
    gl->glFinish();
    if (snapshot.nextRow >= H - 1) {
        // The picture stays shown, and saved, until the next paint of the scene replaces it.
        ResetSnapshotTexturing();
        // Just active is cleared; the field and nextRow stay, which is how SaveViewImage
        // recognises a finished picture and EndSnapshot knows there is something to drop.
        snapshot.active = false;
        model.snapshotRunning = false;
    }
}

void OpenGLView::DrawSnapshotRows(int first, int end) {
    QOpenGLFunctions_2_1* gl = GL();
    const HField& hf = *snapshot.field;
    const BMPacket* bm = snapshot.bitmap.Get();
    const int W = hf.Width(), H = hf.Height();
    const WorldArea& a = hf.area;
    // Distance between samples: 1025 samples over a width of 1 lie 1/1024 apart.
    const float sx = (a.x1 - a.x0) / float(W - 1), sy = (a.y1 - a.y0) / float(H - 1), s = a.elevationRange;
    std::shared_ptr<const ColorRampSet> ramps = model.doc.GetColorRamps();
    const uint32_t* table = ramps ? ramps->Row(model.doc.GetColorRow()) : nullptr;
    auto tableColour = [table](float h) -> uint32_t {
        if (!table) return 0x808080;
        // Heights from 0 to 1 map to entries 0 to 4095, cut down to whole numbers: 0.5 gives 2047.
        // The clamp catches heights outside that range.
        const int i = std::clamp(int(h * 4095.0f), 0, 4095);
        return table[i];
    };
    auto colourAt = [&](int x, int y, float scale) {
        if (bm) {
            const auto& c = bm->At(x, y);
            gl->glColor3f(c.r * scale, c.g * scale, c.b * scale);
        } else {
            const uint32_t c = tableColour(hf.At(x, y));
            gl->glColor3ub(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
        }
    };
    ApplyCamera(a, true);
    // Lit as the scene is in the shading modes: the rows carry their normals.
    drawState = MeshDrawState::Textured(model.doc.DisplayMode(), model.drawn.unlit);
    if (drawState.lighting) gl->glEnable(GL_LIGHTING);
    else gl->glDisable(GL_LIGHTING);
    // Later slices must not clear, since they add their rows to what is already in the frame
    // buffer.
    if (first == 0) {
        gl->glClearColor(0.875f, 0.875f, 0.875f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glDisable(GL_TEXTURE_2D);
        gl->glEnable(GL_COLOR_MATERIAL);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glDisable(GL_CULL_FACE);
        // The skirt around the border, upper colours lightened from the table or darkened
        // from the bitmap.
        auto skirt = [&](int x, int y) {
            const float h = hf.At(x, y);
            if (bm) {
                colourAt(x, y, 0.75f);
            } else {
                const uint32_t c = tableColour(h);
                // Moves a channel a quarter of the way towards 32, the grey at the skirt's foot:
                // 100 becomes 83 and 0 becomes 8.
                auto up = [](uint32_t v) { return uint8_t((3 * (v & 0xFF) + 32) / 4); };
                gl->glColor3ub(up(c >> 16), up(c >> 8), up(c));
            }
            gl->glVertex3f(float(x) * sx, float(y) * sy, h * s);
            gl->glColor3ub(32, 32, 32);
            gl->glVertex3f(float(x) * sx, float(y) * sy, 0);
        };
        gl->glNormal3f(0, 0, 1);
        gl->glBegin(GL_TRIANGLE_STRIP);
        // One unbroken strip runs round the four edges. Corners are sent twice, which adds just
        // triangles without area.
        for (int x = 0; x < W; ++x) skirt(x, 0);
        for (int y = 0; y < H; ++y) skirt(W - 1, y);
        for (int x = W - 1; x >= 0; --x) skirt(x, H - 1);
        for (int y = H - 1; y >= 0; --y) skirt(0, y);
        gl->glEnd();
    }
    const unsigned detail = ViewResources().detailTexture;
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glMatrixMode(GL_TEXTURE);
    // Reset in each slice, or the scaling below would multiply up from slice to slice.
    gl->glLoadIdentity();
    if (model.doc.prefs.useDetailtex && detail) {
        gl->glBindTexture(GL_TEXTURE_2D, detail);
        gl->glEnable(GL_TEXTURE_2D);
        gl->glScalef(16.01f, 16.1f, 16.01f);
    }
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glEnable(GL_COLOR_MATERIAL);
    for (int r = first; r < end; ++r) {
        gl->glBegin(GL_TRIANGLE_STRIP);
        for (int x = 0; x < W; ++x) {
            // Strip r zigzags between rows r + 1 and r, so rows first to end are covered and the
            // next slice starts on the row this one ended with.
            for (int y : {r + 1, r}) {
                float gx = 0, gy = 0;
                hf.GetGradient(x, y, gx, gy);
                gl->glNormal3f(gx, gy, 1);
                colourAt(x, y, 1.0f);
                gl->glTexCoord2f(float(x) * sx, float(y) * sy);
                gl->glVertex3f(float(x) * sx, float(y) * sy, hf.At(x, y) * s);
            }
        }
        gl->glEnd();
    }
    // Left to the last slice because the blended water needs all the terrain beneath it.
    if (end >= H - 1 && model.doc.World().fields.showWater) DrawWaterBox(a.x1 - a.x0, a.y1 - a.y0, false);
}

void OpenGLView::ResetSnapshotTexturing() {
    // EndSnapshot is also called from hints and hide events, where the view's context may not be
    // current; GL state is then left alone.
    if (QOpenGLFunctions_2_1* gl = GL(); gl && QOpenGLContext::currentContext() == context()) {
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glMatrixMode(GL_TEXTURE);
        gl->glLoadIdentity();
        gl->glMatrixMode(GL_MODELVIEW);
        gl->glDisable(GL_TEXTURE_2D);
    }
}

void OpenGLView::EndSnapshot() {
    // A finished picture has active clear but nextRow at 0 or more, so it is still dropped. Both
    // conditions together mean there is no snapshot.
    if (!snapshot.active && snapshot.nextRow < 0) return;
    ResetSnapshotTexturing();
    snapshot = Snapshot{};
    model.snapshotRunning = false;
}

// ---- the save ----

void OpenGLView::OnSaveViewAsBitmap() {
    UIServices* ui = GetUIServices();
    std::string path;
    // Cancelling the dialog ends the command without a message.
    if (!ui->ChooseSaveFile(".bmp", kDefaultSaveName, "Windows Bitmap(*.bmp)|*.bmp||", true, path)) return;
    std::string why;
    if (SaveViewImage(path, &why)) return;
    const std::string text = "Could not save the view image to " + path + ":\n" + why;
    ui->ShowMessageBox(text.c_str(), "Error in view export", TX_MB_OK);
}

bool OpenGLView::SaveViewImage(const std::string& path, std::string* why) {
    const int w = width(), h = height();
    if (!context() || !ContextReady() || w <= 0 || h <= 0) {
        if (why) *why = "the 3D view has no OpenGL context";
        return false;
    }
    makeCurrent();
    QOpenGLFunctions_2_1* gl = GL();
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::Depth);
    // glReadPixels cannot read a multisampled frame buffer directly.
    format.setSamples(0);
    QOpenGLFramebufferObject target(w, h, format);
    if (!gl || !target.isValid() || !target.bind()) {
        doneCurrent();
        if (why) *why = "no frame buffer could be made for the image";
        return false;
    }
    // A snapshot shown (or still being drawn) is saved at its full detail, under the camera it
    // was started with; otherwise the scene is drawn.
    const bool snapshotShown = snapshot.field != nullptr;
    // The on-screen projection is borrowed for the image and put back below, so a snapshot still
    // in progress goes on under its own.
    const View3DPerspective kept = perspective;
    if (!snapshotShown) perspective = model.Perspective(model.ActiveArea());
    SetGLPerspective(w, h, perspective.zNear, perspective.zFar, perspective.fovY);
    if (snapshotShown) {
        // Draws all the rows in one go, skirt and water included, without moving nextRow, so a
        // running snapshot carries on where it was.
        DrawSnapshotRows(0, snapshot.field->Height() - 1);
        ResetSnapshotTexturing();
    } else if (currentMesh && !model.doc.ScriptHoldsWorld()) {
        DrawScene();
    } else {
        gl->glClearColor(224 / 255.0f, 224 / 255.0f, 224 / 255.0f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    perspective = kept;
    gl->glFinish();
    Bitmap image;
    image.Create(w, h);
    std::vector<float> depth(size_t(w) * size_t(h));
    {
        // Rows must be packed without gaps to match the buffers: with an alignment of 8, a row of
        // 3 pixels would take 16 bytes instead of 12.
        const ScopedPixelAlignment unpadded(gl, GL_PACK_ALIGNMENT, 1);
        gl->glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, image.data);
        gl->glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    }
    target.release();
    doneCurrent();
    auto* px = reinterpret_cast<uint32_t*>(image.data);
    // The clear sets depth to 1, so a smaller value marks a pixel where geometry wrote depth. It
    // gets alpha 255, the others 0.
    for (size_t i = 0; i < depth.size(); ++i) px[i] = (px[i] & 0xFFFFFFu) | (depth[i] < 1.0f ? 0xFF000000u : 0u);
    // No repaint is asked for while a snapshot is shown, as that paint would replace it with the
    // scene.
    if (!snapshotShown) update();
    return WriteViewImageBMP(image, path, 32, why, ViewImageAlpha::FromTopByte);
}

// ---- showing and input ----

void OpenGLView::showEvent(QShowEvent* event) {
    ViewGLWidget::showEvent(event);
    model.visible = true;
    model.OnShow();
    // The next timer tick recomputes the projection and repaints.
    model.redrawNeeded = true;
}

void OpenGLView::hideEvent(QHideEvent* event) {
    ViewGLWidget::hideEvent(event);
    model.visible = false;
    model.ResetMouseTracking();
    EndSnapshot();
}

void OpenGLView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) model.LeftPress(p.x(), p.y());
    else if (event->button() == Qt::RightButton) model.RightPress(p.x(), p.y());
}

void OpenGLView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && model.RightRelease()) {
        if (DocumentFrame* frame = model.doc.GetFrame()) frame->ShowView(0);
    }
}

void OpenGLView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->buttons() & Qt::LeftButton) model.LeftDrag(p.x(), p.y());
    else if (event->buttons() & Qt::RightButton) model.RightDrag(p.x(), p.y());
    // Just the projection is brought up to date; redrawNeeded stays set and the timer paints, so
    // several moves within a tick cost one repaint.
    if (model.redrawNeeded && isVisible()) UpdatePerspective();
}

void OpenGLView::wheelEvent(QWheelEvent* event) {
    model.Wheel(event->angleDelta().y());
    UpdatePerspective();
    update();
}

void OpenGLView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
        // The key is merely noted; OnTimer does the panning.
        keysDown.insert(key);
        return;
    }
    const QString text = event->text();
    // Characters the model does not take go on to the base class.
    if (text.size() == 1 && model.Character(char(text[0].toLatin1()))) return;
    ViewGLWidget::keyPressEvent(event);
}

void OpenGLView::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat can send releases while the key is still down; acting on them would interrupt
    // the pan.
    if (!event->isAutoRepeat()) keysDown.erase(event->key());
    ViewGLWidget::keyReleaseEvent(event);
}

void OpenGLView::focusOutEvent(QFocusEvent* event) {
    // Once focus is gone the release goes to another widget, and the key would seem held for good.
    keysDown.clear();
    ViewGLWidget::focusOutEvent(event);
}

} // namespace Tellurix
