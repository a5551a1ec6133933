/*
 * Wraps one client view, made by the caller's factory, in a bordered pane and answers commands for
 * it. Each command call builds a new router from the current client, the frame's own table and the
 * application's, so there is no stored route to keep up to date. An event filter on the view and
 * its children turns object names into tooltips.
 */
#include "desktop/ClientFrame.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/frame/CommandPrompts.h"

namespace Tellurix {

CClientFrame::CClientFrame(const CommandTable* application, QWidget* parent)
    : QFrame(parent), application(application) {
    setObjectName("ClientFrame");
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

QWidget* CClientFrame::CreateClientView(const std::function<QWidget*(QWidget* parent)>& make) {
    QWidget* view = make ? make(this) : nullptr;
    if (!view) return nullptr;
    view->setProperty("controlId", kFirstPaneId);
    // Only a QFrame client with a sunken shadow and a real shape takes the border off; otherwise
    // two edges would lie inside each other.
    if (auto* edge = qobject_cast<QFrame*>(view); edge && edge->frameShadow() == QFrame::Sunken &&
                                                   edge->frameShape() != QFrame::NoFrame)
        setFrameStyle(QFrame::NoFrame);
    layout()->addWidget(view);
    view->installEventFilter(this);
    // findChildren goes down the whole tree, but only over widgets that exist now; children made
    // later get no filter from here.
    for (QWidget* child : view->findChildren<QWidget*>()) child->installEventFilter(this);
    view->show();
    client = view;
    return view;
}

void CClientFrame::RouteView(CommandRouter& router, QWidget* view) {
    // Both targets are set on each call, with null where there is no table, so nothing of the view
    // routed before stays behind. A null view clears both.
    auto* frame = dynamic_cast<CClientFrame*>(view);
    auto* receiver = dynamic_cast<CommandReceiver*>(frame ? frame->client : view);
    router.SetTable(CommandTarget::ActiveView, receiver ? receiver->Commands() : nullptr);
    router.SetTable(CommandTarget::ClientFrame, frame ? &frame->commands : nullptr);
}

CommandRouter CClientFrame::Route() const {
    CommandRouter router;
    RouteView(router, const_cast<CClientFrame*>(this));
    router.SetTable(CommandTarget::Application, application);
    return router;
}

bool CClientFrame::ExecuteCommand(int id) { return Route().Dispatch(id); }

CommandState CClientFrame::CommandStateOf(int id) const { return Route().Update(id); }

QString CClientFrame::ToolTipFor(const QObject* control) {
    const QString name = control ? control->objectName() : QString();
    if (!name.startsWith("id")) return {};
    bool ok = false;
    // "id120" gives 120 and its prompt; "idle" fails the conversion and gets no tooltip.
    const int id = name.mid(2).toInt(&ok);
    return ok ? QString::fromStdString(PromptToolTip(CommandPrompt(id))) : QString();
}

bool CClientFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const QString tip = ToolTipFor(watched);
        if (!tip.isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, static_cast<QWidget*>(watched));
            // True ends the event here; an empty tip leaves it to the default handling.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace Tellurix
