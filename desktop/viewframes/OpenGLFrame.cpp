/*
 * Puts the 3D view into a frame whose toolbar mirrors the view's state. Commands go from a button
 * through the frame's table to the view, and each entry also carries a state callback that reports
 * the view's check mark. UpdateButtons reads those states back into the buttons, after each click
 * and on a timer. The view has to be made before the table is filled, and the toolbar before the
 * first refresh.
 */
#include "desktop/viewframes/OpenGLFrame.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "desktop/MainFrame.h"
#include "desktop/viewframes/ViewToolbarIcons.h"
#include "app/frame/CommandIds.h"
#include "views/gl/ViewGL.h"
#include "views/view3d/OpenGLView.h"

namespace Tellurix {

namespace {

} // namespace

OpenGLFrame::OpenGLFrame(CTellurixDoc& doc, QWidget* parent) : CClientFrame(nullptr, parent) {
    setObjectName("OpenGLFrame");
    setFrameStyle(QFrame::NoFrame);
    layout()->setSpacing(0);
    auto* client = static_cast<GLViewClient*>(CreateClientView([&doc](QWidget* p) {
        return new GLViewClient("OpenGLClient", "OpenGLUnavailable", kNoGLText,
                                [&doc](QWidget* parent) { return new OpenGLView(doc, parent); }, p);
    }));
    view = static_cast<OpenGLView*>(client->view);
    // The frame's table is the main frame's first while the frame is shown: the view's
    // commands take 32805 and 32808 from the graph editor and the document meanwhile.
    if (OpenGLView* v = view) {
        auto state = [v](int id, CommandState& st) { st.checked = v->CommandChecked(id); };
        for (int id : {32805, 32806, 32808, 32840, 32841, 32894})
            OwnCommands().On(id, [v](int c) { v->OnCommand(c); }, state);
        OwnCommands().On(Cmd::SaveViewImage, [v](int) { v->OnSaveViewAsBitmap(); });
    }

    // The clicked callback refreshes at once, so a check mark does not wait for the next timer
    // tick.
    toolbar = AddViewToolbar(*this, "3D View Toolbar", kToolbarHeight, {32805, 32806, 0, 32808, 0, 32840, 32841, 32894},
                             [this](int) { UpdateButtons(); });
    for (QAction* action : toolbar->actions()) {
        // Separators carry no data, which reads as 0, so they do not become checkable.
        const int id = action->data().toInt();
        action->setCheckable(id == 32840 || id == 32841 || id == 32894);
    }
    setAttribute(Qt::WA_NoSystemBackground, false);
    // The check marks follow the view (the snapshot ends on its own).
    auto* idle = new QTimer(this);
    // The frame is the timer's parent and the connection's context, so both end with it. A hidden
    // frame skips the refresh.
    connect(idle, &QTimer::timeout, this, [this] {
        if (isVisible()) UpdateButtons();
    });
    idle->start(100);
    UpdateButtons();
}

void OpenGLFrame::UpdateButtons() {
    for (QAction* action : toolbar->actions()) {
        const int id = action->data().toInt();
        if (!id) continue;
        const CommandState s = CommandStateOf(id);
        // With no view the table has no entry of this frame's own, so the view is tested as well
        // as the reported state.
        action->setEnabled(view && s.enabled);
        if (action->isCheckable()) action->setChecked(s.checked);
    }
}

void RegisterOpenGLFrame() {
    RegisterMainFrameView(2, [](CTellurixDoc& doc, QWidget* parent) -> QWidget* { return new OpenGLFrame(doc, parent); });
}

} // namespace Tellurix
