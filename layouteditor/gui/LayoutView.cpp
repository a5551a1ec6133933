#include "layouteditor/gui/LayoutView.h"
#include "views/widgets/ContextMenuWidget.h"
#include <QVBoxLayout>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QWheelEvent>

#include <mutex>

#include "app/doc/DocumentEdit.h"
#include "app/frame/CommandIds.h"
#include "app/frame/MainMenu.h"
#include "app/startup/MessageHooks.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/gui/LayoutBreakup.h"
#include "layouteditor/gui/LayoutDrawReplay.h"
#include "layouteditor/gui/ShapeDialogs.h"
#include "views/gl/GLMeshBackendQt.h"
#include "views/gl/ExplorerTileGL.h"
#include "layouteditor/model/LayoutFrameDrawing.h"
#include "viewengine/explorer/ExplorerCore.h"

namespace Tellurix {

namespace {

QOpenGLFunctions_2_1* Functions() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context) : nullptr;
}

int MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers keys) {
    int flags = 0;
    if (buttons & Qt::LeftButton) flags |= LayoutViewModel::kLeft;
    if (buttons & Qt::RightButton) flags |= LayoutViewModel::kRight;
    if (buttons & Qt::MiddleButton) flags |= LayoutViewModel::kMiddle;
    if (keys & Qt::ShiftModifier) flags |= LayoutViewModel::kShift;
    if (keys & Qt::ControlModifier) flags |= LayoutViewModel::kCtrl;
    return flags;
}

// The check and push buttons of the view, in their row.
struct ButtonSpec {
    int id;
    const char* text;
    bool checkable;
};
constexpr ButtonSpec kButtons[] = {
    {1037, "New Layout", false}, {1006, "Select", false}, {1017, "Grid", true}, {1018, "Snap", true},
    {1064, "RQ", true},          {1065, "Tiles", true},   {1077, "Terrain", true}, {1063, "Orth", true},
};


} // namespace

// ---- the canvas -------------------------------------------------------------------------------

LayoutCanvas::LayoutCanvas(CLayoutView& view) : ViewGLWidget(true, &view), view(view) {
    setObjectName("id1028");
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    contextOptions.duplicateSharelist = view.doc.prefs.duplicateSharelist;
}

void LayoutCanvas::InitializeView() {
    // Again for a context made anew (a canvas moved to another window may get one): the
    // per-context state is released when the old context goes.
    if (context() != connectedContext) {
        connectedContext = context();
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { view.ReleaseContextState(); });
    }
    CTellurixDoc& doc = view.doc;
    if (!doc.explorer.core.IndexMemory() && !doc.explorer.core.IndexBuffer()) doc.explorer.core.CreateIndexBuffer();
    view.model->OnContextReady();
}

void LayoutCanvas::PaintView() {
    view.lastFrame = std::chrono::steady_clock::now();
    view.RenderFrame();
    ++framesDrawn;
}

void LayoutCanvas::resizeEvent(QResizeEvent* event) {
    ViewGLWidget::resizeEvent(event);
    view.model->OnSize(width(), height());
}

// Qt moves the focus only on a click or Tab: the canvas takes it when the mouse enters, so the
// arrows and the typed keys reach the view without a click first.
void LayoutCanvas::enterEvent(QEnterEvent* event) {
    ViewGLWidget::enterEvent(event);
    setFocus(Qt::MouseFocusReason);
}

void LayoutCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    view.model->OnMouseMove(at.x(), at.y(), MouseFlags(event->buttons(), event->modifiers()));
    view.Repaint();
}

void LayoutCanvas::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int flags = MouseFlags(event->buttons(), event->modifiers());
    setFocus(Qt::MouseFocusReason);
    // The widget grabs the mouse while a button is held, as the capture did.
    if (event->button() == Qt::LeftButton) view.model->OnLeftDown(at.x(), at.y(), flags);
    else if (event->button() == Qt::RightButton) view.model->OnRightDown(at.x(), at.y(), flags);
    else if (event->button() == Qt::MiddleButton) view.model->OnMiddleDown(at.x(), at.y());
    view.Repaint();
}

void LayoutCanvas::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int flags = MouseFlags(event->buttons(), event->modifiers());
    const bool inside = rect().contains(at);
    if (event->button() == Qt::LeftButton) view.model->OnLeftUp(at.x(), at.y(), flags, inside);
    else if (event->button() == Qt::RightButton) view.model->OnRightUp(at.x(), at.y(), flags);
    else if (event->button() == Qt::MiddleButton) view.model->OnMiddleUp();
    view.UpdatePanelStates();
    view.Repaint();
}

void LayoutCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int flags = MouseFlags(event->buttons(), event->modifiers());
    if (event->button() == Qt::LeftButton) {
        view.model->OnLeftDoubleClick(at.x(), at.y(), flags);
        // The press of a double click is a press too: its release follows.
        view.model->leftDown = true;
    } else if (event->button() == Qt::MiddleButton) {
        view.model->OnMiddleDoubleClick();
    } else if (event->button() == Qt::RightButton) {
        view.model->OnRightDown(at.x(), at.y(), flags);
    }
    view.Repaint();
}

void LayoutCanvas::wheelEvent(QWheelEvent* event) {
    view.model->OnWheel(event->angleDelta().y(), MouseFlags(event->buttons(), event->modifiers()));
    event->accept();
}

// ---- the view ---------------------------------------------------------------------------------

void CLayoutView::SetHintSink(const StatusHintStack::Sink& sink) {
    model->Manager().hints.SetSink(sink);
    model->Editor().hints.SetSink(sink);
}

CLayoutView::CLayoutView(CTellurixDoc& doc, LayoutViewServices services, QWidget* parent)
    : QWidget(parent), doc(doc), services(std::move(services)) {
    setObjectName("LayoutView");
    model = std::make_unique<LayoutViewModel>(doc, static_cast<LayoutViewHost&>(*this));
    SetHintSink(this->services.hintSink);

    tabBar = new QTabBar(this);
    tabBar->setObjectName("id1008");
    tabBar->addTab("Overview");
    connect(tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (!syncingTabs && index >= 0) model->OnTabChange(index);
    });
    for (const ButtonSpec& spec : kButtons) {
        QAbstractButton* b = new QPushButton(spec.text, this);
        b->setObjectName(QString("id%1").arg(spec.id));
        b->setCheckable(spec.checkable);
        b->setFocusPolicy(Qt::NoFocus);
        const int id = spec.id;
        connect(b, &QAbstractButton::clicked, this, [this, id] { model->Commands().Execute(id); });
        buttons.push_back(b);
        if (id == 1063) b->hide();
    }
    // The offscreen platform of the gui tests has no GL: a plain widget takes the canvas's place.
    if (CanMakeGLContext()) {
        canvas = new LayoutCanvas(*this);
        canvasWidget = canvas;
    } else {
        canvasWidget = new QWidget(this);
        canvasWidget->setObjectName("id1028");
    }
    // The places of the pages' panels at (0, 60); the panels themselves and the shape windows
    // are made at the first show.
    const char* panelNames[2] = {"LayoutPropPanel", "LayoutGeneralPanel"};
    for (int i = 0; i < 2; ++i) {
        panels[i] = new QWidget(this);
        panels[i]->setObjectName(panelNames[i]);
        panels[i]->move(0, 60);
        panels[i]->hide();
    }
    timer = new QTimer(this);
    timer->setInterval(kTimerMs);
    connect(timer, &QTimer::timeout, this, [this] {
        if (model->Tick()) Repaint();
        UpdatePanelStates();
    });
    doc.AddObserver(this);
    qApp->installEventFilter(this);
    // The initial update.
    timer->start();
    model->InitialUpdate();
    resize(1, 1);
}

CLayoutView::~CLayoutView() {
    SetIdleDrawing(false);
    timer->stop();
    qApp->removeEventFilter(this);
    if (watchedWindow) watchedWindow->removeEventFilter(this);
    doc.RemoveObserver(this);
    if (model->Visible()) {
        doc.explorer.core.ResetWorkEvent();
        doc.explorer.core.SetQuitEvent();
    }
    // The canvas and the shape windows go before the model their events reach.
    delete shapeDialog;
    delete shapeList;
    shapeDialog = nullptr;
    shapeList = nullptr;
    delete canvasWidget;
    canvas = nullptr;
    canvasWidget = nullptr;
}

void CLayoutView::OnUpdate(DocumentObserver*, ViewHint hint, const HintObject* object) {
    model->OnUpdate(hint, object);
    if (generalPanel) generalPanel->UpdateButtons(doc.GetSelectedDevice());
}

void CLayoutView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width(), h = height();
    tabBar->setGeometry(0, 0, std::max(1, w - 16), 24);
    int x = 2;
    for (QAbstractButton* b : buttons) {
        if (b->isHidden() && b->objectName() == "id1063") continue;
        const int bw = std::max(40, b->sizeHint().width());
        b->setGeometry(x, 26, bw, 24);
        x += bw + 2;
    }
    canvasWidget->setGeometry(0, 52, std::max(1, w - 16), std::max(1, h - 52 - 16));
    if (!canvas) model->OnSize(canvasWidget->width(), canvasWidget->height());
}

// Qt sends the view a show or hide event when it is shown or hidden itself and when a parent
// is: only its own count (a hidden view is isHidden(); one hidden with its parent is not). A
// view moved into another window is hidden by the move and shown there again: the workers stop
// and start with it, as for a switch of views.
void CLayoutView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    CreatePanels();
    if (QWidget* top = window(); top != watchedWindow) {
        if (watchedWindow) watchedWindow->removeEventFilter(this);
        watchedWindow = top;
        if (watchedWindow && watchedWindow != this) watchedWindow->installEventFilter(this);
    }
    CreateEditorWindows();
    if (!model->Visible()) model->OnShow();
    Repaint();
}

void CLayoutView::CreatePanels() {
    if (generalPanel) return;
    generalPanel = new LayoutGeneralDialog(doc, *model, panels[1]);
    propPanel = new LayoutPropDialog(doc, *model, *this, panels[0]);
    for (QWidget* panel : {static_cast<QWidget*>(propPanel), static_cast<QWidget*>(generalPanel)}) {
        QWidget* place = panel->parentWidget();
        auto* layout = new QVBoxLayout(place);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(panel);
        panel->show();
        place->resize(panel->sizeHint());
    }
    PanelsChanged();
    model->Editor().SyncShapeDialog();
}

void CLayoutView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (isHidden()) model->OnHide();
}

bool CLayoutView::eventFilter(QObject* watched, QEvent* event) {
    // A key for the focused widget inside the view, in the view's own window (not the shape
    // dialog or the shape list): the view's first. The focus widget is the first receiver; the
    // filter sees the event again for each parent it propagates to, and leaves those.
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType() && watched != this) {
        auto* w = static_cast<QWidget*>(watched);
        if (w == QApplication::focusWidget() && w->window() == window() && isAncestorOf(w) &&
            TakeKey(static_cast<QKeyEvent*>(event)))
            return true;
    }
    // The arrows move the camera only while the view's window is the active one: its keys are
    // forgotten when it stops being so (in place of asking for the foreground window).
    if (watched == watchedWindow && event->type() == QEvent::WindowDeactivate) {
        model->SetKeys(0);
        model->OnDeactivate();
    } else if (watched == watchedWindow && event->type() == QEvent::WindowActivate && model->Visible()) {
        SetIdleDrawing(true);
    }
    return QWidget::eventFilter(watched, event);
}

bool CLayoutView::TrackKey(QKeyEvent* event, bool down) {
    uint32_t bit = 0;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Up: bit = LayoutViewModel::kKeyUp; break;
    case Qt::Key_Down: bit = LayoutViewModel::kKeyDown; break;
    case Qt::Key_Left: bit = LayoutViewModel::kKeyLeft; break;
    case Qt::Key_Right: bit = LayoutViewModel::kKeyRight; break;
    case Qt::Key_Plus: bit = keypad ? uint32_t(LayoutViewModel::kKeyPadPlus) : 0u; break;
    case Qt::Key_Minus: bit = keypad ? uint32_t(LayoutViewModel::kKeyPadMinus) : 0u; break;
    default: break;
    }
    uint32_t keys = model->Keys() & ~(LayoutViewModel::kKeyShift | LayoutViewModel::kKeyCtrl);
    if (event->modifiers() & Qt::ShiftModifier) keys |= LayoutViewModel::kKeyShift;
    if (event->modifiers() & Qt::ControlModifier) keys |= LayoutViewModel::kKeyCtrl;
    if (bit) keys = down ? (keys | bit) : (keys & ~bit);
    model->SetKeys(keys);
    return bit != 0;
}

bool CLayoutView::TakeKey(QKeyEvent* event) {
    const bool down = event->type() == QEvent::KeyPress;
    if (!down && event->isAutoRepeat()) return false;
    if (TrackKey(event, down)) return true;
    if (!down) return false;
    const QString text = event->text();
    if (text.size() == 1 && text[0].unicode() < 128 && model->OnChar(char(text[0].unicode()))) {
        UpdatePanelStates();
        Repaint();
        return true;
    }
    return false;
}

// The view's keys reach it before the focused widget inside it (the canvas, a panel's list,
// button or box) sees them: the application's filter hands them over (eventFilter); a key
// the view takes goes no further. This handles them while the view itself has the focus.
void CLayoutView::keyPressEvent(QKeyEvent* event) {
    if (TakeKey(event)) return;
    QWidget::keyPressEvent(event);
}

void CLayoutView::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    if (TakeKey(event)) return;
    QWidget::keyReleaseEvent(event);
}

// ---- the host ---------------------------------------------------------------------------------


int CLayoutView::ShowMenu(const ContextMenu& menu, int x, int y, bool centred) {
    return ExecContextMenu(this, menu, canvasWidget->mapToGlobal(QPoint(x, y)), centred, "LayoutMenu");
}

void CLayoutView::SetCursorShape(LayoutCursor cursor) {
    CursorRole role = CursorRole::Arrow;
    switch (cursor) {
    case LayoutCursor::Arrow: role = CursorRole::Arrow; break;
    case LayoutCursor::Cross: role = CursorRole::Cross; break;
    case LayoutCursor::FourWay: role = CursorRole::SizeAll; break;
    case LayoutCursor::NorthSouth: role = CursorRole::SizeNS; break;
    case LayoutCursor::Program: role = CursorRole::Program; break;
    }
    canvasWidget->setCursor(cursors.Get(role));
}

// Every frame request goes through here (the timer, the idle list, input, hints): at most one
// frame per display refresh, the later requests of a refresh folded into one.
void CLayoutView::Repaint() {
    if (!canvas || frameScheduled) return;
    const auto wait = lastFrame + kFrameInterval - std::chrono::steady_clock::now();
    if (wait <= std::chrono::steady_clock::duration::zero()) {
        canvas->update();
        return;
    }
    frameScheduled = true;
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1;
    QTimer::singleShot(ms, this, [this] {
        frameScheduled = false;
        if (canvas) canvas->update();
    });
}

void CLayoutView::SyncTabs(const std::vector<std::string>& layoutNames, int selected) {
    syncingTabs = true;
    while (tabBar->count() > 1) tabBar->removeTab(tabBar->count() - 1);
    for (const std::string& name : layoutNames) tabBar->addTab(QString::fromStdString(name));
    tabBar->setCurrentIndex(std::clamp(selected, 0, tabBar->count() - 1));
    syncingTabs = false;
}

void CLayoutView::PanelsChanged() {
    const bool layoutPage = model->Page() == 1;
    panels[1]->setVisible(!layoutPage);
    panels[0]->setVisible(layoutPage);
    if (propPanel && layoutPage) propPanel->Refresh();
    if (generalPanel && !layoutPage) generalPanel->UpdateButtons(doc.GetSelectedDevice());
    if (shapeDialog) shapeDialog->setVisible(layoutPage && model->Visible() && ShapeDialogOpen());
    if (shapeList) shapeList->setVisible(layoutPage && model->Visible() && ShapeListOpen());
    const auto check = [this](const char* id, bool on) {
        if (auto* b = findChild<QAbstractButton*>(id)) b->setChecked(on);
    };
    check("id1017", model->ShowGrid() != 0);
    check("id1018", model->SnapGrid());
    check("id1064", model->ShowExtents() != 0);
    check("id1077", model->ShowTerrain());
    check("id1065", model->ShowTiles());
    check("id1063", true);
}

bool CLayoutView::WithContext(const std::function<void()>& work) {
    if (!canvas || !canvas->context() || !canvas->ContextReady()) return false;
    canvas->makeCurrent();
    work();
    canvas->doneCurrent();
    return true;
}

void CLayoutView::SetIdleDrawing(bool on) {
    if (!services.idle || on == idleRegistered) return;
    idleRegistered = on;
    if (on) services.idle->Add(this, [this](void*) { OnIdle(); });
    else services.idle->Remove(this);
}

// Hiding keeps each window's open state (the dialog's shown flag, the list's visible flag), so
// that the next show brings back what was open.
void CLayoutView::ShowEditorWindows(bool show) {
    if (show) CreateEditorWindows();
    if (shapeDialog) shapeDialog->setVisible(show && ShapeDialogOpen() && model->Page() == 1);
    if (shapeList) shapeList->setVisible(show && ShapeListOpen() && model->Page() == 1);
}

bool CLayoutView::ShapeDialogOpen() const { return shapeDialog && shapeDialog->IsShown(); }
bool CLayoutView::ShapeListOpen() const { return shapeList && shapeList->visibleFlag; }

void CLayoutView::CreateEditorWindows() {
    if (shapeDialog) return;
    LayoutShapeEditor& editor = model->Editor();
    shapeTarget = std::make_unique<EditorShapeDialogTarget>(editor, *model);
    listTarget = std::make_unique<EditorShapeListTarget>(editor, *model);
    shapeDialog = new LayoutShapeDlg(shapeTarget.get(), [this] {
        const LayoutGenerator* layout = model->Editor().Layout();
        return layout && layout->plainMask != 0;
    }, this);
    shapeList = new ShapeListDlg(listTarget.get(), this);
    shapeDialog->hide();
    shapeList->hide();
    // Undo and redo are the main window's, with its keys, while these windows have the focus.
    for (QWidget* window : {static_cast<QWidget*>(shapeDialog), static_cast<QWidget*>(shapeList)})
        for (const Accelerator& a : MainAccelerators()) {
            if (a.command != Cmd::Undo && a.command != Cmd::Redo) continue;
            auto* action = new QAction(window);
            action->setShortcut(QKeySequence(QString::fromLatin1(a.keys)));
            const int id = a.command;
            connect(action, &QAction::triggered, window, [this, id] {
                if (DocumentFrame* frame = doc.GetFrame()) frame->ExecuteFrameCommand(id);
            });
            window->addAction(action);
        }
    panels[2] = shapeDialog;
    panels[3] = shapeList;
    editor.SyncShapeDialog();
    shapeList->Refresh();
}

LayoutShapeDialog* CLayoutView::GetShapeDialog() { return shapeDialog; }

void CLayoutView::RefreshShapeList() {
    if (shapeList) shapeList->Refresh();
}

void CLayoutView::SetShapeSelected(bool selected) {
    if (propPanel) propPanel->SetShapeSelected(selected);
}

void CLayoutView::ShowShapeList() {
    CreateEditorWindows();
    shapeList->visibleFlag = true;
    shapeList->Refresh();
    shapeList->show();
    shapeList->raise();
}

namespace {

// A breakup slider step: the layout marked changed by the dialog's edit, the view's deferred
// resync, and an update of the canvas.
class BreakupResync : public LayoutResyncView {
public:
    BreakupResync(LayoutViewModel& model, LayoutCanvas* canvas, DocumentEdit& edit, const LayoutGenerator* layout)
        : model(model), canvas(canvas), edit(edit), layout(layout) {}
    void ArmDeferredResync() override { model.RequestDeferredResync(); }
    void TargetEdited() override { edit.DeviceChanged(layout); }
    void RequestUpdate() override {
        if (canvas) canvas->update();
    }
private:
    LayoutViewModel& model;
    LayoutCanvas* canvas;
    DocumentEdit& edit;
    const LayoutGenerator* layout;
};

} // namespace

int CLayoutView::RunBreakupDialog() {
    LayoutGenerator* layout = model->Editor().Layout();
    // What the window changed, however it closes, is one edit.
    DocumentEdit edit(doc, layout);
    BreakupResync resync(*model, canvas, edit, layout);
    CLayoutBreakup dialog(layout, &resync, this);
    return dialog.exec();
}

void CLayoutView::ReleaseContextState() {
    // Per-context objects of the explorer core: its GL names, with this context current.
    if (!canvas) return;
    canvas->makeCurrent();
    doc.explorer.core.ReleaseGLNames();
    canvas->doneCurrent();
}

void CLayoutView::UpdatePanelStates() {
    if (generalPanel && generalPanel->isVisible()) generalPanel->UpdateModes();
    if (propPanel && propPanel->isVisible()) propPanel->UpdateLibrary();
}

void CLayoutView::OnIdle() {
    // The idle timer turns without rest: Repaint draws once per display refresh, not on every
    // pass.
    Repaint();
}

// ---- the frame --------------------------------------------------------------------------------

void CLayoutView::ApplyLighting() {
    bool unlit = doc.explorer.core.settings.bake;
    if (Device* d = doc.GetPreviewedDevice()) {
        // A bitmap: no packet here has the unlit flag bit.
        if (PacketRef p = d->GetPreviewPacket(0)) unlit = unlit || p->GetType() == 8;
    }
    drawState = MeshDrawState::VertexColoured(doc.DisplayMode(), unlit);
    ViewGLMeshBackend().ApplyDrawState(drawState);
}

void CLayoutView::DrawTiles(QOpenGLFunctions_2_1* gl) {
    ExplorerCore& core = doc.explorer.core;
    const LayoutCamera& cam = model->camera;
    const float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    gl->glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    const bool detail = doc.prefs.useDetailtex && ViewResources().detailTexture;
    if (detail) {
        gl->glEnable(GL_TEXTURE_2D);
        gl->glBindTexture(GL_TEXTURE_2D, ViewResources().detailTexture);
    }
    // The explorer's plan, each tile placed about the camera centre.
    DrawExplorerTilePlan(gl, PlanExplorerTileDraws(core, ++core.frameCounter, cam.x, cam.y), detail);
    if (detail) gl->glDisable(GL_TEXTURE_2D);
}

void CLayoutView::RenderFrame() {
    QOpenGLFunctions_2_1* gl = Functions();
    if (!gl) return;
    // 1. The clear colour: the first pixel of the colour table's selected row (stored BGR).
    float clear[3] = {0.0f, 0.0f, 0.0f};
    if (doc.ColorTable().data && doc.ColorTable().width > 0 && doc.GetColorRow() >= 0 && doc.GetColorRow() < doc.ColorTable().height) {
        const uint8_t* p = doc.ColorTable().data + size_t(doc.GetColorRow()) * size_t(doc.ColorTable().width) * 4;
        clear[0] = float(p[2]) / 255.0f;
        clear[1] = float(p[1]) / 255.0f;
        clear[2] = float(p[0]) / 255.0f;
    }
    gl->glShadeModel(GL_SMOOTH);
    gl->glClearColor(clear[0], clear[1], clear[2], 1.0f);
    gl->glDepthMask(GL_TRUE);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // A script thread changes the world meanwhile: only the background.
    if (doc.ScriptHoldsWorld()) {
        frameList.Clear();
        return;
    }
    // 2 and 5.
    model->PrepareFrame();
    // 3. The projection.
    const LayoutCamera& cam = model->camera;
    const float heightScale = doc.World().GetActiveArea().elevationRange;
    const double P = (double(cam.zoom) + heightScale) * 4.0;
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadIdentity();
    gl->glOrtho(-cam.zoom * model->Aspect(), cam.zoom * model->Aspect(), -cam.zoom, cam.zoom, -P, P + 2.0);
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
    // 4 and 6.
    ApplyLighting();
    gl->glRotatef(-cam.tilt, 1.0f, 0.0f, 0.0f);
    gl->glRotatef(-cam.heading, 0.0f, 0.0f, 1.0f);
    const std::array<float, 3> light = doc.ViewEngine().Light();
    const float sun[4] = {light[0], light[1], light[2], 0.0f};
    gl->glLightfv(GL_LIGHT0, GL_POSITION, sun);
    gl->glDisable(GL_BLEND);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glDepthFunc(GL_LEQUAL);
    gl->glEnable(GL_CULL_FACE);
    // 7. The terrain.
    if (model->ShowTerrain()) DrawTiles(gl);
    // 8 to 22 but the tiles: the frame's list (step 13 is the page's overlay in it).
    LayoutFrameDrawing(*model).Fill(frameList);
    ReplayLayoutDrawList(gl, frameList);
    gl->glDisable(GL_LIGHTING);
    gl->glDepthMask(GL_TRUE);
    gl->glDisable(GL_BLEND);
    // 17. The frame rate.
    model->CountFrame(std::chrono::steady_clock::now());
}

} // namespace Tellurix
