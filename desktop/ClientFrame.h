#pragma once
// A pane's frame around one client view: commands go to the client view first, then to the
// frame's own table, then to the application; its child controls take their tooltips from
// the commands' prompt strings.
#include <QFrame>

#include <functional>

#include "app/frame/CommandRouter.h"

namespace Tellurix {

class CClientFrame : public QFrame, public CommandReceiver {
public:
    // The id a client view takes in its frame.
    static constexpr int kFirstPaneId = 59648;

    // `application` is the last table offered a command (the main frame's), may be null.
    explicit CClientFrame(const CommandTable* application, QWidget* parent = nullptr);

    // Makes the client view as a child, shows and keeps it; null when `make` gives none. A
    // client with a sunken edge of its own leaves the frame without one.
    QWidget* CreateClientView(const std::function<QWidget*(QWidget* parent)>& make);
    QWidget* ClientView() const { return client; }

    // The client view, the frame, then the application; false when none handles the id.
    bool ExecuteCommand(int id);
    CommandState CommandStateOf(int id) const;
    const CommandTable* Commands() const override { return &commands; }
    CommandTable& OwnCommands() { return commands; }

    // The router's active-view and client-frame targets for `view`: a client frame's client
    // view first, then the frame's own table; another view's own table, when it has one.
    static void RouteView(CommandRouter& router, QWidget* view);

    // The tooltip of a child control named "id<command>": the prompt's tooltip part.
    static QString ToolTipFor(const QObject* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CommandRouter Route() const;
    const CommandTable* application;
    CommandTable commands;
    QWidget* client = nullptr;
};

} // namespace Tellurix
