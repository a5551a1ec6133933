/*
 * Connects the graph editor's model and controller to a Qt OpenGL window. Qt's mouse and key
 * events are turned into coordinates below the tab bar and into flag bits, then go to the
 * controller or the model, which answer through the invalidate, tabsChanged and cursorChanged
 * callbacks. A paint takes the projection from the model, has the drawing fill a list and replays
 * that list in OpenGL 2.1. The devices shown are reported to the document by a queued call after
 * the frame. The model's y starts below the tab bar, so tabHeight is subtracted on the way in and
 * added on the way out.
 */
#include "editor/gui/WorkView.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QSignalBlocker>

#include <utility>

#include "gui/QueuedCall.h"
#include "app/frame/MainMenu.h"
#include "views/widgets/ContextMenuWidget.h"
#include "editor/gui/GroupEditDialog.h"
#include "viewengine/text/FontRenderer.h"

namespace Tellurix {

namespace {

// Null without a current context, or when the context can't offer the 2.1 functions; the callers
// then draw nothing. The object belongs to the context and is not deleted here.
QOpenGLFunctions_2_1* WorkViewGL() {
    QOpenGLContext* c = QOpenGLContext::currentContext();
    return c ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(c) : nullptr;
}

// The return after the switch serves values outside the enumeration. The switch has no default, so
// the compiler can warn about a new primitive.
GLenum GLPrimitive(DrawPrimitive p) {
    switch (p) {
    case DrawPrimitive::Quads: return GL_QUADS;
    case DrawPrimitive::Lines: return GL_LINES;
    case DrawPrimitive::LineStrip: return GL_LINE_STRIP;
    case DrawPrimitive::LineLoop: return GL_LINE_LOOP;
    case DrawPrimitive::Triangles: return GL_TRIANGLES;
    }
    return GL_LINES;
}

} // namespace

// Replays the items strictly in list order, so later ones cover earlier ones. Texts and batches
// share the GL state, which is why each kind sets or resets what the other may have changed.
void ReplayGraphDrawList(QOpenGLFunctions_2_1* gl, const GraphDrawList& list) {
    if (!gl) return;
    gl->glDisable(GL_CULL_FACE);
    gl->glEnable(GL_BLEND);
    // The widget's framebuffer stays opaque: it is composed into the window by its alpha.
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glPushMatrix();
    gl->glTranslatef(float(list.translateX), float(list.translateY), 0.0f);
    LFontRenderer& fonts = LFontRenderer::Global();
    for (const DrawItem& item : list.items) {
        if (item.isText) {
            const DrawTextItem& t = item.text;
            // The cast makes a negative index huge, so it fails the test like one that is too
            // large, and the font active before stays.
            if (unsigned(t.font) < fonts.FontCount()) fonts.SetActiveFont(unsigned(t.font));
            gl->glColor4ub(t.colour.r, t.colour.g, t.colour.b, t.colour.a);
            if (t.inRect) fonts.DrawInRect(t.x, t.y, t.right, t.bottom, t.text, 1.0f);
            else fonts.DrawString(t.x, t.y, t.text, 1.0f, false);
            // Back to the state the batches need: with texturing left on, the plain lines and
            // quads after a text would be textured.
            gl->glDisable(GL_TEXTURE_2D);
            gl->glEnable(GL_BLEND);
            gl->glDisable(GL_CULL_FACE);
            continue;
        }
        const DrawBatch& b = item.batch;
        // Line width and stipple can't be changed between glBegin and glEnd, so they are set per
        // batch. A stipple factor of 0 means a solid line, and stippling is turned off so that the
        // previous batch's pattern does not carry over.
        gl->glLineWidth(b.lineWidth);
        if (b.stippleFactor > 0) {
            gl->glEnable(GL_LINE_STIPPLE);
            gl->glLineStipple(b.stippleFactor, b.stipplePattern);
        } else {
            gl->glDisable(GL_LINE_STIPPLE);
        }
        gl->glBegin(GLPrimitive(b.primitive));
        for (const DrawVertex& v : b.vertices) {
            gl->glColor4ub(v.colour.r, v.colour.g, v.colour.b, v.colour.a);
            gl->glVertex2f(v.x, v.y);
        }
        gl->glEnd();
    }
    gl->glDisable(GL_LINE_STIPPLE);
    gl->glLineWidth(1.0f);
    gl->glPopMatrix();
    if (fonts.FontCount() > 1) fonts.SetActiveFont(1);
    fonts.Draw();
    // The mask must be opened again because glClear obeys it too: the next frame's clear has to
    // write the alpha of 1.
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

CWorkView::CWorkView(CTellurixDoc& doc, QWidget* parent)
    : ViewGLWidget(true, parent),
      doc(doc),
      model(std::make_unique<WorkViewModel>(doc)),
      controller(std::make_unique<WorkViewController>(*model, doc, static_cast<WorkViewWindow&>(*this))),
      drawing(*model, doc) {
    setObjectName("WorkView");
    setMouseTracking(true);
    tabBar = new QTabBar(this);
    tabBar->setObjectName("id8104");
    tabBar->hide();
    // Qt sends -1 when the last tab is removed, which is no world to switch to.
    connect(tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0) model->OnTabSelChange(index);
    });
    // A right click on a tab other than the first closes its world.
    tabBar->installEventFilter(this);
    model->invalidate = [this] { update(); };
    model->tabsChanged = [this] { SyncTabs(); };
    // Two steps: the mode's cursor first, then the one the controller names for the pointer's
    // place. SetCursor leaves the first standing when it has nothing more specific, so the order
    // matters.
    model->cursorChanged = [this](DragMode mode) {
        SetCursorFor(mode);
        SetCursor(controller->CursorNow());
    };
    setFocusPolicy(Qt::StrongFocus);
    model->RebuildWorldTabs();
    SyncTabs();
}

// The model deletes the pending device through its type.
CWorkView::~CWorkView() { doc.ForgetShownDevices(this); }

// Without a run function the real dialog is opened on a copy of the state. The copy is taken over
// only after OK, so Cancel drops colour and opacity changes too.
bool CWorkView::EditGroup(int index, const std::function<bool(GroupEditState&)>& run) {
    return Tellurix::EditGroup(*model, doc, index, run ? run : [this](GroupEditState& state) {
        CGroupEdit dialog(this);
        dialog.state = state;
        if (dialog.exec() != QDialog::Accepted) return false;
        state = dialog.state;
        return true;
    });
}

// State that PaintView relies on but does not set again: the clear colour and the blend function
// that makes translucent fills work.
void CWorkView::InitializeView() {
    QOpenGLFunctions_2_1* gl = WorkViewGL();
    if (!gl) return;
    gl->glClearColor(224.0f / 255, 224.0f / 255, 224.0f / 255, 1.0f);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_LIGHTING);
    gl->glColor3f(0.5f, 0.5f, 0.5f);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void CWorkView::PaintView() {
    QOpenGLFunctions_2_1* gl = WorkViewGL();
    if (!gl) return;
    // Cleared before the script test, so a held world shows plain background and not an old frame.
    gl->glClear(GL_COLOR_BUFFER_BIT);
    // A script thread changes the world meanwhile: the background only.
    if (doc.ScriptHoldsWorld()) return;
    const qreal ratio = devicePixelRatioF();
    // The model counts in logical pixels, the viewport in device pixels: at a ratio of 2, 640 by
    // 400 becomes 1280 by 800. GL's origin is the bottom left corner, so the area starts at the
    // bottom and the tab bar's strip stays above it.
    gl->glViewport(0, 0, int(model->clientWidth * ratio), int(model->clientHeight * ratio));
    paintedArea = QSize(model->clientWidth, model->clientHeight);
    const GraphProjection p = model->Projection();
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadIdentity();
    gl->glOrtho(p.left, p.right, p.bottom, p.top, -1, 1);
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
    drawing.DrawGraph(lastList);
    ReplayGraphDrawList(gl, lastList);
    // What the frame showed is told after it: previews are made outside the paint.
    if (!shownPosted) {
        // At most one call is pending, however many frames are painted before it runs. The flag is
        // cleared first, so a repaint caused by ShowDevices can post the next one.
        shownPosted = true;
        PostQueuedCall(this, [this] {
            shownPosted = false;
            // Asked again, because a script may have taken the world since the paint. The devices
            // are read here as well, so the report is the newest.
            if (!doc.ScriptHoldsWorld()) doc.ShowDevices(this, model->ShownDevices());
        });
    }
}

void CWorkView::resizeEvent(QResizeEvent* event) {
    // The model takes the new size first: the base class draws the new frame at once.
    model->OnSize(event->size().width(), event->size().height());
    tabBar->setGeometry(0, 0, event->size().width(), model->tabHeight);
    ViewGLWidget::resizeEvent(event);
    update();
}

void CWorkView::showEvent(QShowEvent* event) {
    ViewGLWidget::showEvent(event);
    model->help.Show();
}

namespace {

// Several bits can be set together: a left drag under Ctrl gives kButtonLeft | kKeyCtrl. The
// buttons are those still held, so on a release the button just let go is missing from the flags.
int WorkViewFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers keys) {
    int flags = 0;
    if (buttons & Qt::LeftButton) flags |= kButtonLeft;
    if (buttons & Qt::RightButton) flags |= kButtonRight;
    if (buttons & Qt::MiddleButton) flags |= kButtonMiddle;
    if (keys & Qt::ShiftModifier) flags |= kKeyShift;
    if (keys & Qt::ControlModifier) flags |= kKeyCtrl;
    return flags;
}

} // namespace

void CWorkView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // With a tab bar 20 high, widget y 50 becomes 30. During a drag y can turn negative over the
    // bar.
    controller->OnMouseMove(at.x(), at.y() - model->tabHeight, WorkViewFlags(event->buttons(), event->modifiers()));
}

void CWorkView::leaveEvent(QEvent* event) {
    model->PointerLeft();
    ViewGLWidget::leaveEvent(event);
}

void CWorkView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int x = at.x(), y = at.y() - model->tabHeight;
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton)
        controller->OnLeftDown(x, y, WorkViewFlags(event->buttons(), event->modifiers()));
    else if (event->button() == Qt::RightButton)
        controller->OnRightDown(x, y);
    else if (event->button() == Qt::MiddleButton)
        controller->OnMiddleDown(x, y);
}

// The middle button has no call of its own here; moves carry kButtonMiddle for as long as it is
// held.
void CWorkView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int x = at.x(), y = at.y() - model->tabHeight;
    if (event->button() == Qt::LeftButton)
        controller->OnLeftUp(x, y, WorkViewFlags(event->buttons(), event->modifiers()));
    else if (event->button() == Qt::RightButton)
        controller->OnRightUp(x, y);
}

// Qt sends this in place of the second press, so OnLeftDown is not called for it, while the
// release after it still reaches OnLeftUp.
void CWorkView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    controller->OnLeftDoubleClick(at.x(), at.y() - model->tabHeight, WorkViewFlags(event->buttons(), event->modifiers()),
                                  event->modifiers() & Qt::AltModifier);
}

void CWorkView::wheelEvent(QWheelEvent* event) {
    controller->OnWheel(event->angleDelta().y());
    // Accepted so that the wheel does not also scroll a parent widget.
    event->accept();
}

// The tests run from special to general and the first match ends the handling: Ctrl itself, the
// accelerators, the dialog and menu keys, then single characters. What is left goes to the base
// class.
void CWorkView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) {
        controller->OnKeyDown(WorkViewKey::Ctrl, event->modifiers() & Qt::ShiftModifier);
        return;
    }
    // Without a main frame around (a view of its own) the accelerator table's keys arrive here.
    const QKeySequence pressed(event->keyCombination());
    // Only commands the controller handles are taken; other accelerators fall through to the tests
    // below.
    for (const Accelerator& a : MainAccelerators())
        if (controller->Commands().Handles(a.command) && QKeySequence(QString::fromLatin1(a.keys)) == pressed) {
            controller->Execute(a.command);
            return;
        }
    // Return opens the selected device's dialog, the Menu key and Shift+F10 its menu.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // The keypad's Enter arrives with KeypadModifier, which mods leaves out, so both Enter keys
    // work alike.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        controller->EditSelected();
        return;
    }
    // Returns only when something was dropped. Otherwise Escape goes on to the base class and from
    // there to the parent.
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier && model->DropLinkOrBand()) return;
    if ((event->key() == Qt::Key_Menu && mods == Qt::NoModifier) || (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
        controller->ContextForSelected();
        return;
    }
    const QString text = event->text();
    // Compares the typed text and not the key, so case counts: "f" is taken, "F" with Shift is
    // not.
    if (text.size() == 1 && (text[0] == ' ' || text[0] == 'f' || text[0] == '`')) {
        model->OnChar(char(text[0].unicode()));
        return;
    }
    ViewGLWidget::keyPressEvent(event);
}

void CWorkView::keyReleaseEvent(QKeyEvent* event) {
    // A held key repeats as pairs of release and press; only the real release may count.
    if (event->isAutoRepeat()) return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (event->key() == Qt::Key_Control)
        controller->OnKeyUp(WorkViewKey::Ctrl, shift);
    else if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        // The release counts only if event() took the press, and the exchange clears the mark for
        // the next time. A Tab pressed elsewhere and released here thus switches nothing.
        // Shift+Tab arrives as Backtab, and both forms are passed on as shift.
        if (std::exchange(tabHeld, false)) controller->OnKeyUp(WorkViewKey::Tab, shift || event->key() == Qt::Key_Backtab);
    }
    else
        ViewGLWidget::keyReleaseEvent(event);
}

bool CWorkView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == tabBar && e->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(e);
        if (mouse->button() == Qt::RightButton) {
            // tabAt gives -1 beside the tabs, and the model gets that value too. Returning true
            // keeps the press from the tab bar itself.
            model->OnTabRightClick(tabBar->tabAt(mouse->position().toPoint()));
            return true;
        }
    }
    return ViewGLWidget::eventFilter(watched, e);
}

// Tab has to be caught here, because QWidget::event uses it to move the focus before keyPressEvent
// would see it. Accepting the ShortcutOverride makes Qt deliver the key as a normal press and not
// as a shortcut. Only the real press sets tabHeld, and Ctrl+Tab is left alone.
bool CWorkView::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        // Tab cycles the world tabs while more than one is open (on its release); otherwise
        // it moves the focus on.
        const bool plain = !(key->modifiers() & Qt::ControlModifier);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && plain && doc.WorldStack().size() > 1) {
            if (e->type() == QEvent::KeyPress) tabHeld = true;
            e->accept();
            return true;
        }
    }
    return ViewGLWidget::event(e);
}

// x and y are the model's, so the tab bar's height is added before the mapping to the screen.
int CWorkView::ShowMenu(const WorkViewMenu& items, int x, int y, bool centred) {
    return ExecContextMenu(this, items, mapToGlobal(QPoint(x, y + model->tabHeight)), centred, "WorkViewMenu");
}

// Only ever puts a more specific cursor over the mode's own. It never resets one; that is left to
// SetCursorFor.
void CWorkView::SetCursor(WorkViewCursor cursor) {
    switch (cursor) {
    case WorkViewCursor::Placing: setCursor(cursors.Program()); break;
    case WorkViewCursor::SizeNwse: setCursor(cursors.SizeNWSE()); break;
    case WorkViewCursor::SizeNesw: setCursor(cursors.SizeNESW()); break;
    default: break;   // the mode's own cursor stays
    }
}

void CWorkView::SyncTabs() {
    // Removing and adding tabs changes the current index, and without the blocker each change
    // would call OnTabSelChange and switch the world in the middle of the rebuild.
    const QSignalBlocker block(tabBar);
    while (tabBar->count() > 0) tabBar->removeTab(0);
    for (const std::string& t : model->tabs) tabBar->addTab(QString::fromStdString(t));
    // The index is checked because the model's selected tab may not exist in the new list; the bar
    // then keeps its own choice.
    if (model->selectedTab >= 0 && model->selectedTab < tabBar->count()) tabBar->setCurrentIndex(model->selectedTab);
    tabBar->setVisible(model->tabsShown);
    tabBar->setGeometry(0, 0, width(), model->tabHeight);
}

void CWorkView::SetCursorFor(DragMode mode) {
    switch (mode) {
    case DragMode::Linking:
    case DragMode::DrawingGroup: setCursor(cursors.Cross()); break;
    case DragMode::MovingRoutePoint: setCursor(cursors.SizeAll()); break;
    // Placing ends up here as well and gets its cursor from SetCursor right after. Unsetting
    // returns to the inherited cursor, normally the arrow.
    default: unsetCursor(); break;
    }
}

} // namespace Tellurix
