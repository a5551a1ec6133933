/*
 * Hosts the explorer view, or a message where OpenGL is missing, below a toolbar of its commands.
 * A button press goes to ExecuteCommand, and the handlers registered in the frame's own command
 * table pass the id on to the view. The view's idle work reaches the application's idle map
 * through an adapter that the frame owns. Without a view no handlers are registered and the
 * buttons are disabled.
 */
#include "app/desktop/viewframes/ExplorerFrame.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QToolBar>

#include "app/desktop/MainFrame.h"
#include "app/desktop/viewframes/ViewToolbarIcons.h"
#include "app/frame/CommandIds.h"
#include "app/startup/MessageHooks.h"
#include "views/explorerview/ExplorerView.h"
#include "views/gl/ViewGL.h"

namespace Tellurix {

namespace {

// A 0 stands for a separator; the other values are command ids.
constexpr int kToolbarCommands[] = {32792, 32804, 0, 32825, 0, 32796, 32798, 32802, 32826};

// The application's idle callbacks, as the view sees them.
class IdleMapRegistry : public ExplorerIdleRegistry {
public:
    explicit IdleMapRegistry(IdleCallbackMap& map) : map(map) {}
    void Add(void* key, std::function<void()> callback) override {
        // The map hands its callbacks a pointer argument that the view's callbacks do not take, so
        // the wrapper drops it. The key given here is the one Remove needs later.
        map.Add(key, [callback = std::move(callback)](void*) { callback(); });
    }
    void Remove(void* key) override { map.Remove(key); }

private:
    IdleCallbackMap& map;
};

// The client: the view, or the message where there is no OpenGL.
class ExplorerClient : public QWidget {
public:
    ExplorerClient(CTellurixDoc& doc, ExplorerIdleRegistry* idle, QWidget* parent) : QWidget(parent) {
        setObjectName("ExplorerClient");
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        if (CanMakeGLContext()) {
            view = new CExplorerView(doc, idle, this);
            box->addWidget(view);
            setFocusProxy(view);
        } else {
            auto* message = new QLabel(CExplorerFrame::kNoGLText, this);
            message->setObjectName("ExplorerUnavailable");
            message->setAlignment(Qt::AlignCenter);
            box->addWidget(message);
        }
    }
    // Stays null when no OpenGL context can be made; the frame tests this to tell the two cases
    // apart.
    CExplorerView* view = nullptr;
};

} // namespace

CExplorerFrame::CExplorerFrame(CTellurixDoc& doc, IdleCallbackMap* idle, QWidget* parent)
    : CClientFrame(nullptr, parent) {
    setObjectName("ExplorerFrame");
    setFrameStyle(QFrame::NoFrame);
    layout()->setSpacing(0);
    // The view keeps using this adapter, so the frame must hold it for the view's whole life.
    // Members are destroyed before QWidget deletes its children, which is why the destructor
    // deletes the client itself.
    if (idle) idleRegistry = std::make_unique<IdleMapRegistry>(*idle);
    ExplorerIdleRegistry* registry = idleRegistry.get();
    auto* client = static_cast<ExplorerClient*>(
        CreateClientView([&doc, registry](QWidget* p) { return new ExplorerClient(doc, registry, p); }));
    view = client->view;
    if (CExplorerView* v = view) {
        for (int id : kToolbarCommands)
            if (id) OwnCommands().On(id, [v](int c) { v->OnCommand(c); });
        OwnCommands().On(Cmd::SaveViewImage, [v](int c) { v->OnCommand(c); });
        setFocusProxy(v);
    }

    toolbar = new QToolBar(kToolbarName, this);
    toolbar->setObjectName(kToolbarName);
    toolbar->setIconSize(QSize(kViewToolbarIconSize, kViewToolbarIconSize));
    toolbar->setFixedHeight(kToolbarHeight);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // Neither the bar nor its buttons take the focus, so a click leaves the keyboard with the
    // view.
    toolbar->setFocusPolicy(Qt::NoFocus);
    for (int id : kToolbarCommands) {
        if (!id) {
            toolbar->addSeparator();
            continue;
        }
        QAction* action = toolbar->addAction(ViewToolbarIcon(id), QString());
        action->setData(id);
        action->setEnabled(view != nullptr);
        connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
        if (QWidget* button = toolbar->widgetForAction(action)) {
            button->setObjectName(QString("id%1").arg(id));
            button->setFocusPolicy(Qt::NoFocus);
            button->installEventFilter(this);   // the tooltip from the prompt table
        }
    }
    // Index 0 puts the toolbar ahead of the client, which CreateClientView has already added to
    // the layout.
    static_cast<QBoxLayout*>(layout())->insertWidget(0, toolbar);
}

// The view goes first: its idle entry refers to the registry.
CExplorerFrame::~CExplorerFrame() { delete ClientView(); }

void RegisterExplorerFrame() {
    RegisterMainFrameView(5, [](CTellurixDoc& doc, QWidget* parent) -> QWidget* {
        // A parent outside a main frame, or none at all, gives a null idle map, and the view then
        // runs without an idle registry.
        auto* main = dynamic_cast<CMainFrame*>(parent ? parent->window() : nullptr);
        return new CExplorerFrame(doc, main ? &main->IdleCallbacks() : nullptr, parent);
    });
}

} // namespace Tellurix
