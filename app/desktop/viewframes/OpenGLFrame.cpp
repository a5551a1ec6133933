/*
 * Hosts the 3D view, or a message where OpenGL is missing, together with a toolbar. Commands run
 * through the frame's own table, and the same table reports their state, which UpdateButtons
 * copies to the buttons. A timer repeats that copy, since the view's state can change without a
 * button press.
 */
#include "app/desktop/viewframes/OpenGLFrame.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/desktop/MainFrame.h"
#include "app/desktop/viewframes/ViewToolbarIcons.h"
#include "app/frame/CommandIds.h"
#include "views/gl/ViewGL.h"
#include "views/view3d/OpenGLView.h"

namespace Tellurix {

namespace {

constexpr int kToolbarCommands[] = {32805, 32806, 0, 32808, 0, 32840, 32841, 32894};

// The client: the view, or the message where there is no OpenGL.
class OpenGLClient : public QWidget {
public:
    OpenGLClient(CTellurixDoc& doc, QWidget* parent) : QWidget(parent) {
        setObjectName("OpenGLClient");
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        if (CanMakeGLContext()) {
            view = new OpenGLView(doc, this);
            box->addWidget(view);
        } else {
            auto* message = new QLabel(OpenGLFrame::kNoGLText, this);
            message->setObjectName("OpenGLUnavailable");
            message->setAlignment(Qt::AlignCenter);
            box->addWidget(message);
        }
    }
    OpenGLView* view = nullptr;
};

} // namespace

OpenGLFrame::OpenGLFrame(CTellurixDoc& doc, QWidget* parent) : CClientFrame(nullptr, parent) {
    setObjectName("OpenGLFrame");
    setFrameStyle(QFrame::NoFrame);
    layout()->setSpacing(0);
    auto* client = static_cast<OpenGLClient*>(
        CreateClientView([&doc](QWidget* p) { return new OpenGLClient(doc, p); }));
    view = client->view;
    // The frame's table is the main frame's first while the frame is shown: the view's
    // commands take 32805 and 32808 from the graph editor and the document meanwhile.
    if (OpenGLView* v = view) {
        // Only the check mark is filled in here, by asking the view each time; the enabled flag is
        // left as the caller set it.
        auto state = [v](int id, CommandState& st) { st.checked = v->CommandChecked(id); };
        for (int id : {32805, 32806, 32808, 32840, 32841, 32894})
            OwnCommands().On(id, [v](int c) { v->OnCommand(c); }, state);
        OwnCommands().On(Cmd::SaveViewImage, [v](int) { v->OnSaveViewAsBitmap(); });
    }

    toolbar = new QToolBar("3D View Toolbar", this);
    toolbar->setObjectName("3D View Toolbar");
    toolbar->setIconSize(QSize(kViewToolbarIconSize, kViewToolbarIconSize));
    toolbar->setFixedHeight(kToolbarHeight);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    for (int id : kToolbarCommands) {
        if (!id) {
            toolbar->addSeparator();
            continue;
        }
        QAction* action = toolbar->addAction(ViewToolbarIcon(id), QString());
        action->setData(id);
        // These three show an on or off state; the other buttons just fire.
        action->setCheckable(id == 32840 || id == 32841 || id == 32894);
        // Qt flips a checkable action by itself on a click. Refreshing right after the command
        // puts the mark back in line with the view, even if the command changed nothing.
        connect(action, &QAction::triggered, this, [this, id] {
            ExecuteCommand(id);
            UpdateButtons();
        });
        if (QWidget* button = toolbar->widgetForAction(action)) {
            button->setObjectName(QString("id%1").arg(id));
            button->installEventFilter(this);   // the tooltip from the prompt table
        }
    }
    static_cast<QBoxLayout*>(layout())->insertWidget(0, toolbar);
    setAttribute(Qt::WA_NoSystemBackground, false);
    // The check marks follow the view (the snapshot ends on its own).
    auto* idle = new QTimer(this);
    // Ten times a second, but skipped while the frame is hidden. The timer is a child of the frame
    // and ends with it.
    connect(idle, &QTimer::timeout, this, [this] {
        if (isVisible()) UpdateButtons();
    });
    idle->start(100);
    // Sets the buttons before the first tick; the toolbar must be filled by now, as UpdateButtons
    // walks its actions.
    UpdateButtons();
}

void OpenGLFrame::UpdateButtons() {
    for (QAction* action : toolbar->actions()) {
        const int id = action->data().toInt();
        // Separators carry no data, so their id reads as 0.
        if (!id) continue;
        const CommandState s = CommandStateOf(id);
        // Without a view every command button is disabled, whatever the command table says.
        action->setEnabled(view && s.enabled);
        // setChecked does not emit triggered, so this refresh cannot run the command again.
        if (action->isCheckable()) action->setChecked(s.checked);
    }
}

void RegisterOpenGLFrame() {
    RegisterMainFrameView(2, [](CTellurixDoc& doc, QWidget* parent) -> QWidget* { return new OpenGLFrame(doc, parent); });
}

} // namespace Tellurix
