#include "desktop/ViewWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "desktop/CommandIcons.h"
#include "desktop/MainFrame.h"
#include "desktop/WindowGroup.h"
#include "app/frame/MainMenu.h"

namespace Tellurix {

namespace {

// The client area: the hosted view fills it; without one it is grey.
class ViewWindowClient : public QWidget {
public:
    explicit ViewWindowClient(QWidget* parent) : QWidget(parent) {
        setObjectName("ViewWindowClient");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    bool empty = true;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!empty) return;
        QPainter p(this);
        p.fillRect(rect(), QColor(127, 127, 127));
    }
};

} // namespace

CViewWindow::CViewWindow(CMainFrame& frame, int number)
    // A top-level window of its own, not a transient of the main window (window managers
    // minimise a transient's whole family with it), but of the program's window group, above
    // the main window (MarkGroupTransient). The main frame deletes it.
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                               Qt::WindowCloseButtonHint),
      frame(frame), slot(frame.HostingModel(), *this) {
    setObjectName(QString("ViewWindow%1").arg(number + 1));
    setWindowTitle(QString::fromStdString(SecondaryWindowTitle(number)));
    setAttribute(Qt::WA_DeleteOnClose);
    client = new ViewWindowClient(this);
    setCentralWidget(client);

    slot.AddCommands(commands);
    toolbar = new QToolBar("View Window", this);
    toolbar->setObjectName(QString("id%1").arg(kToolbarResource));
    toolbar->setIconSize(QSize(kCommandIconSize, kCommandIconSize));
    for (int command : kSecondaryToolbarCommands) {
        const int kind = SecondaryKindForCommand(command);
        auto* action = new QAction(CommandBarIcon(ViewKindCommand(kind)), ViewKindName(kind), this);
        action->setObjectName(QString("id%1").arg(command));
        action->setData(command);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, command] { ExecuteCommand(command); });
        toolbar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, toolbar);
    // The main accelerator table works here too.
    for (const Accelerator& a : MainAccelerators()) {
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(QString::fromLatin1(a.keys)));
        const int id = a.command;
        connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
        addAction(action);
    }
    UpdateCommandStates();
}

CViewWindow::~CViewWindow() { slot.Close(); }

bool CViewWindow::ExecuteCommand(int id) {
    // The hosted view takes the keys and commands first, as the main pane's view does there.
    QWidget* hosted = slot.HostedKind() ? frame.GetViewWindow(slot.HostedKind()) : nullptr;
    const bool handled = commands.Execute(id) || (hosted ? frame.ExecuteCommandFor(hosted, id) : frame.ExecuteCommand(id));
    UpdateCommandStates();
    return handled;
}

void CViewWindow::UpdateCommandStates() {
    for (QAction* action : toolbar->actions()) {
        CommandState state;
        commands.UpdateState(action->data().toInt(), state);
        action->setChecked(state.checked);
    }
}

void CViewWindow::AdoptView(int kind) {
    QWidget* view = frame.GetViewWindow(kind);
    if (!view) return;
    static_cast<ViewWindowClient*>(client)->empty = false;
    view->setParent(client);
    client->layout()->addWidget(view);
    view->show();
    view->update();
    UpdateCommandStates();
}

void CViewWindow::ViewGone() {
    static_cast<ViewWindowClient*>(client)->empty = true;
    client->update();
    UpdateCommandStates();
}

void CViewWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    MarkAsGroupWindow();
}

bool CViewWindow::event(QEvent* event) {
    // A window made anew (an OpenGL view moved in) has lost the mark.
    if (event->type() == QEvent::WinIdChange) MarkAsGroupWindow();
    return QMainWindow::event(event);
}

void CViewWindow::MarkAsGroupWindow() {
    // Once mapped: Qt's part of mapping a window sets its owner itself.
    QPointer<CViewWindow> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) MarkGroupTransient(self);
    });
}

void CViewWindow::closeEvent(QCloseEvent* event) {
    slot.Close();
    frame.ViewWindowClosed(this);
    event->accept();
}

} // namespace Tellurix
