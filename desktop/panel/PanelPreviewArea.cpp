/*
 * Shows a device's packet in a small square, as a mesh drawn with OpenGL or as a flat picture.
 * SetPreviewPacket lets the model plan the conversion, Convert carries it out into a cached mesh
 * or a bitmap, and PaintPreview asks the model which of them to draw. Mesh work needs the GL
 * child's context to be current, so a packet that comes before the context is kept in `shown` and
 * converted once the context is ready. Mouse events go to the model, which answers whether to
 * convert again or only repaint. Without OpenGL just the status text appears.
 */
#include "desktop/panel/PanelPreviewArea.h"

#include <QImage>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>

#include <exception>

#include "app/doc/TellurixDoc.h"
#include "core/device/Device.h"
#include "core/image/Bitmap.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"
#include "core/GlobalAccess.h"
#include "views/gl/GLMeshBackendQt.h"
#include "views/gl/ViewGL.h"
#include "viewengine/mesh/GLMeshCache.h"

namespace Tellurix {

namespace {
constexpr int kPreviewResultSet = 1;

// Several buttons may be held at once, so their bits are combined; buttons other than these three
// are dropped.
int MouseButtons(Qt::MouseButtons b) {
    int out = 0;
    if (b & Qt::LeftButton) out |= PanelPreviewModel::kLeft;
    if (b & Qt::RightButton) out |= PanelPreviewModel::kRight;
    if (b & Qt::MiddleButton) out |= PanelPreviewModel::kMiddle;
    return out;
}
} // namespace

// The GL drawing surface over the whole area; its mouse goes to the area.
class PanelPreviewGL : public ViewGLWidget {
public:
    explicit PanelPreviewGL(PanelPreviewArea& area) : ViewGLWidget(false, &area), area(area) {
        setObjectName("PanelPreviewGL");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, PanelPreviewArea::kSize, PanelPreviewArea::kSize);
    }

protected:
    void InitializeView() override {
        // Meshes go with the context: removed while it is still current, made anew on the next.
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
            makeCurrent();
            area.RemoveMesh();
            doneCurrent();
        });
        // Converts the packet that was set while there was no context to convert it in.
        if (area.shown) area.SetPreviewPacket(area.shown);
    }
    void PaintView() override { area.PaintPreview(); }

private:
    PanelPreviewArea& area;
};

PanelPreviewArea::PanelPreviewArea(CTellurixDoc& doc, QWidget* parent) : QWidget(parent), doc(doc) {
    setFixedSize(kSize, kSize);
    // The area fills its whole rectangle when it paints, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a held button are delivered too, and the model gets them with a button mask of
    // 0.
    setMouseTracking(true);
    model.areaWidth = model.areaHeight = kSize;
    // Where no context can be made, gl stays null, and the rest of the class takes that as the
    // mode without OpenGL.
    if (CanMakeGLContext()) {
        gl = new PanelPreviewGL(*this);
        gl->contextOptions.duplicateSharelist = doc.prefs.duplicateSharelist;
    }
}

// The GL child is deleted here and not left to the QWidget destructor, because the handler for its
// context's end calls back into this area, whose members would be gone by then.
PanelPreviewArea::~PanelPreviewArea() { ReleaseGL(); }

ViewGLWidget* PanelPreviewArea::GLView() const { return gl; }

void PanelPreviewArea::ReleaseGL() {
    if (!gl) return;
    if (gl->context()) {
        gl->makeCurrent();
        RemoveMesh();
        gl->doneCurrent();
    }
    delete gl;   // its context's end finds no mesh left
    // With gl null, a later packet only sets the status and paintEvent draws the area itself. A
    // second call returns at the top.
    gl = nullptr;
}

// An id of 0 means no mesh, so repeated calls do nothing. The callers make the context current
// first.
void PanelPreviewArea::RemoveMesh() {
    if (meshId) GLMeshCache::Instance().Remove(meshId);
    meshId = 0;
}

void PanelPreviewArea::PreviewDevice(Device* device) {
    SetPreviewPacket(device ? device->GetPreviewPacket(kPreviewResultSet) : PacketRef());
    Repaint();
}

void PanelPreviewArea::ShowPortPacket(Device* device, int output) {
    SetPreviewPacket(device ? device->GetOutputPacket(kPreviewResultSet, output) : PacketRef());
    Repaint();
}

void PanelPreviewArea::SetPreviewPacket(const PacketRef& packet) {
    const PreviewSettings settings{doc.prefs.leftbar3d, doc.SessionDisplay().displayHint, doc.prefs.sizeLimit3d};
    // Kept only if there is a GL child, whose InitializeView is what would convert it later.
    shown = gl ? packet : PacketRef();
    if (!gl || !gl->context() || !gl->ContextReady()) {
        // No context (yet): the status only; a context made later converts the packet kept.
        model.SetPacket(packet.Get(), settings);
        return;
    }
    // When called from InitializeView the context is already current and must stay so for the
    // caller; only a context made current here is released at the end.
    const bool wasCurrent = QOpenGLContext::currentContext() == gl->context();
    if (!wasCurrent) gl->makeCurrent();
    if (!packet) {
        RemoveMesh();
        bitmap.reset();
        model.SetPacket(nullptr, settings);
    } else {
        // Holds its reference through the planning, the conversion and the fit, to the end of this
        // block.
        PinnedPacketRef pinned(packet);
        const PreviewPlan plan = model.SetPacket(packet.Get(), settings);
        try {
            Convert(packet, plan);
        } catch (const std::exception& e) {
            // A failed conversion leaves neither mesh nor picture, also not those of the packet
            // before, and the exception goes no further than the log.
            RemoveMesh();
            bitmap.reset();
            if (AppCore* app = GetAppCore()) app->Log(0, (std::string("The side panel cannot preview the packet: ") + e.what()).c_str());
        }
        if (plan.fitAfter) model.FitView(doc.World().GetActiveArea());
    }
    if (!wasCurrent) gl->doneCurrent();
}

// The mesh cases leave an existing bitmap alone, and the grey, image and combination picture cases
// leave an existing mesh. Both can therefore exist at once, and it is PaintKind that decides what
// is drawn.
void PanelPreviewArea::Convert(const PacketRef& packet, const PreviewPlan& plan) {
    GLMeshCache& cache = GLMeshCache::Instance();
    switch (plan.build) {
    case PreviewBuild::None:
        RemoveMesh();
        bitmap.reset();
        break;
    case PreviewBuild::HeightfieldMesh: {
        RemoveMesh();
        PacketRef source = packet;
        // A positive value is the number of samples on each side, so 256 would give 256 x 256;
        // otherwise the packet is used as it is.
        if (plan.resample > 0) source = ResampleHField(packet, plan.resample, plan.resample);
        meshId = cache.AddHeightfield(source, model.flat, doc.ViewEngine().Settings(false));
        break;
    }
    case PreviewBuild::HeightfieldGrey:
        bitmap = CTellurixDoc::InternalViewEngine::RenderHeightfieldGrey(packet);
        break;
    case PreviewBuild::HeightfieldImage:
        bitmap = doc.ViewEngine().RenderHeightfield(packet);
        break;
    case PreviewBuild::BitmapImage:
        RemoveMesh();
        bitmap = CTellurixDoc::InternalViewEngine::RenderBitmapPacket(packet);
        break;
    case PreviewBuild::ComboMesh: {
        RemoveMesh();
        TerrainComboRef combo = CastToTerrainComboPacket(packet);
        // Without a heightfield nothing is added, and meshId stays 0 after the removal above.
        if (combo && combo->heightfield) {
            GLMesh record;
            record.valid = 1;
            try {
                cache.BuildHeightfieldMesh(record, combo->heightfield);
                if (combo->bitmap) record.texture = cache.CreateTextureFromBitmapPacket(combo->bitmap);
            } catch (...) {
                // The cache does not own the record until Add. If the texture fails after the mesh
                // has been built, the record must be released here, and the exception then goes on
                // to SetPreviewPacket.
                cache.ReleaseMesh(record);
                throw;
            }
            meshId = cache.Add(record);
        }
        break;
    }
    case PreviewBuild::ComboImage:
        // A combination to be shown by its hint is drawn in mode 0, this picture only.
        bitmap = plan.viewModeZero ? doc.ViewEngine().RenderTerrainCombo(packet, 0) : doc.ViewEngine().RenderTerrainCombo(packet);
        break;
    case PreviewBuild::MeshPacket:
        RemoveMesh();
        meshId = cache.AddMeshPacket(packet);
        break;
    }
}

void PanelPreviewArea::FitView() {
    model.FitView(doc.World().GetActiveArea());
    Repaint();
}

void PanelPreviewArea::ResetView() {
    model.ResetView();
    Repaint();
}

// Marked only: painting now would draw the whole window while other views may not yet have
// taken the change that brought us here. The GL child draws the area while it exists; the plain
// parent paints only without it.
void PanelPreviewArea::Repaint() {
    update();
    if (gl) gl->update();
}

void PanelPreviewArea::paintEvent(QPaintEvent*) {
    if (gl) return;   // the GL child covers the area
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    PaintStatus(p);
}

void PanelPreviewArea::PaintStatus(QPainter& p) {
    if (model.status.empty()) return;
    p.setPen(QColor(220, 220, 220));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(model.status));
}

// While a script holds the world the status text is left out too, so unless a mesh or flat picture
// is chosen the area is plain black.
void PanelPreviewArea::PaintPreview() {
    const bool held = doc.ScriptHoldsWorld();
    const PreviewPaint kind = model.PaintKind(bitmap != nullptr, meshId != 0, doc.prefs.leftbar3d, held);
    if (kind == PreviewPaint::GL) {
        DrawPreview3D();
        return;
    }
    // The flat picture is painted in memory and copied to the frame buffer as it stands, clear
    // of the fixed-function state the views leave.
    auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(gl->context());
    if (!f) return;
    const qreal ratio = gl->devicePixelRatioF();
    QImage image(static_cast<int>(gl->width() * ratio), static_cast<int>(gl->height() * ratio), QImage::Format_RGB32);
    // The image has device pixels but is painted in logical ones: at a ratio of 1.5, a side of 100
    // becomes 150 pixels while rect() still covers it all.
    image.setDevicePixelRatio(ratio);
    {
        QPainter p(&image);
        p.fillRect(rect(), Qt::black);
        if (kind == PreviewPaint::Flat) PaintFlat(p);
        else if (!held) PaintStatus(p);
    }
    f->glViewport(0, 0, image.width(), image.height());
    f->glDisable(GL_LIGHTING);
    f->glDisable(GL_TEXTURE_2D);
    f->glDisable(GL_BLEND);
    f->glDisable(GL_ALPHA_TEST);
    f->glDisable(GL_DEPTH_TEST);
    f->glDisable(GL_FOG);
    // QImage stores its top row first, while glDrawPixels builds upwards. Starting at the top edge
    // with a vertical zoom of -1 puts the rows the right way up.
    f->glWindowPos2i(0, image.height());
    f->glPixelZoom(1.0f, -1.0f);
    // RGB32 rows are exactly four bytes a pixel without padding, which an alignment of 4 and a row
    // length of 0 describe.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    f->glDrawPixels(image.width(), image.height(), GL_BGRA, GL_UNSIGNED_BYTE, image.constBits());
    // The zoom stays in the context's state, so it goes back to the default for later drawing.
    f->glPixelZoom(1.0f, 1.0f);
}

// Reads the bitmap without a check, so it may be called only when there is one.
void PanelPreviewArea::PaintFlat(QPainter& p) {
    const PreviewRect r = PanelPreviewModel::Letterbox(width(), height(), bitmap->width, bitmap->height);
    p.fillRect(rect(), QColor::fromRgb(PanelPreviewModel::kLetterboxColor));
    // This QImage does not copy the pixels; the bitmap must stay alive until drawImage is done. A
    // row is width * 4 bytes, 400 for a width of 100.
    const QImage image(bitmap->Pixels(), bitmap->width, bitmap->height, bitmap->width * 4, QImage::Format_RGB32);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(r.x, r.y, r.width, r.height), image);
}

void PanelPreviewArea::DrawPreview3D() {
    auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(gl->context());
    if (!f) return;
    const PreviewPerspective persp = model.SetupPerspective();
    const qreal ratio = gl->devicePixelRatioF();
    SetGLPerspective(static_cast<int>(gl->width() * ratio), static_cast<int>(gl->height() * ratio), persp.zNear,
                     persp.zFar, persp.fovY);
    f->glShadeModel(GL_SMOOTH);
    f->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    f->glEnable(GL_DEPTH_TEST);
    drawState = MeshDrawState::Textured(doc.DisplayMode(), model.unlit);
    ViewGLMeshBackend().ApplyDrawState(drawState);
    const WorldArea area = doc.World().GetActiveArea();
    const float h = area.elevationRange;
    const float w = area.x1 - area.x0, d = area.y1 - area.y0;
    // OpenGL applies these to a vertex from the last to the first: centre the mesh, lower it by
    // half the elevation range, turn it by yaw about z, tilt it by pitch, then move it away by the
    // distance.
    f->glMatrixMode(GL_MODELVIEW);
    f->glLoadIdentity();
    f->glTranslatef(0.0f, 0.0f, -model.distance);
    f->glRotatef(-model.pitch, 1.0f, 0.0f, 0.0f);
    f->glRotatef(model.yaw, 0.0f, 0.0f, 1.0f);
    f->glTranslatef(0.0f, 0.0f, -h / 2.0f);
    // An area of 1 x 2 is shifted by 0.5 and 1; in the other case the shift is half of a unit
    // square.
    if (model.areaCentred) f->glTranslatef(-w / 2.0f, -d / 2.0f, 0.0f);
    else f->glTranslatef(-0.5f, -0.5f, 0.0f);
    const std::array<float, 4> light = model.GLLight(doc);
    // The position is transformed by the matrix in force at this call, so setting it after the
    // rotations makes the light turn with the terrain.
    f->glLightfv(GL_LIGHT0, GL_POSITION, light.data());
    if (meshId) GLMeshCache::Instance().Find(meshId).Draw(ViewGLMeshBackend(), doc.prefs.useWireframe);
    // Water comes after the mesh because it is blended with what is already in the frame. With an
    // elevation range of 0.2 and a level of 0.5 its surface lies at z = 0.1, and the inset e keeps
    // its sides off the area's border planes.
    if (doc.World().fields.showWater && !model.flat) {
        const float z = doc.World().fields.waterLevel * h, e = 0.0025f;
        const float x0 = e, x1 = w - e, y0 = e, y1 = d - e;
        f->glDisable(GL_TEXTURE_2D);
        // Lets glColor set the material, which lighting would otherwise take from glMaterial.
        f->glEnable(GL_COLOR_MATERIAL);
        f->glEnable(GL_BLEND);
        f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        f->glBegin(GL_QUADS);
        f->glColor4f(0.15f, 0.3f, 0.5f, 0.7f);
        f->glNormal3f(0.0f, 0.0f, 1.0f);
        f->glVertex3f(x0, y0, z);
        f->glVertex3f(x1, y0, z);
        f->glVertex3f(x1, y1, z);
        f->glVertex3f(x0, y1, z);
        f->glColor4f(0.1f, 0.2f, 0.3f, 0.8f);
        // The first corner is repeated at the end, so that the fourth side can use i + 1 as well.
        // Each side reaches from z = 0 up to the surface.
        const float corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
        for (int i = 0; i < 4; ++i) {
            f->glVertex3f(corners[i][0], corners[i][1], 0.0f);
            f->glVertex3f(corners[i + 1][0], corners[i + 1][1], 0.0f);
            f->glVertex3f(corners[i + 1][0], corners[i + 1][1], z);
            f->glVertex3f(corners[i][0], corners[i][1], z);
        }
        f->glEnd();
        f->glDisable(GL_BLEND);
        f->glDisable(GL_COLOR_MATERIAL);
    }
}

void PanelPreviewArea::mousePressEvent(QMouseEvent* event) {
    // A press of any button ends a light drag, but only left and right set a new starting point.
    model.EndLightDrag(doc);
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        model.Press(event->position().toPoint().x(), event->position().toPoint().y());
}

void PanelPreviewArea::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // buttons() gives those held during the move, whereas button() would be none for a move event.
    const auto outcome = model.Move(at.x(), at.y(), MouseButtons(event->buttons()), doc, sender);
    if (outcome.previewAgain) PreviewDevice(doc.GetPreviewedDevice());
    if (outcome.repaint) Repaint();
}

void PanelPreviewArea::mouseReleaseEvent(QMouseEvent* event) {
    // The light drag is ended before the model handles the left release, and a release of any
    // button ends it.
    model.EndLightDrag(doc);
    if (event->button() == Qt::LeftButton) model.LeftRelease(doc, sender);
}

// Qt sends this in place of the second press, so Press is not called for it.
void PanelPreviewArea::mouseDoubleClickEvent(QMouseEvent*) { model.DoubleClick(); }

} // namespace Tellurix
