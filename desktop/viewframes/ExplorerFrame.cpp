/*
 * Puts the explorer view into a frame with a toolbar and routes commands between them. The
 * constructor makes the client first, because the command handlers, the focus proxy and the
 * enabled state of the buttons depend on whether a view came out of it. A toolbar click runs its
 * command through the frame, whose own table passes it on to the view. The idle registry belongs
 * to the frame and is lent to the view, so it is made earlier and destroyed later.
 */
#include "desktop/viewframes/ExplorerFrame.h"

#include <QAction>
#include <QLayout>
#include <QToolBar>

#include "desktop/MainFrame.h"
#include "desktop/viewframes/ViewToolbarIcons.h"
#include "app/frame/CommandIds.h"
#include "app/startup/MessageHooks.h"
#include "views/explorerview/ExplorerView.h"

namespace Tellurix {

namespace {

const std::vector<int> kToolbarCommands = {32792, 32804, 0, 32825, 0, 32796, 32798, 32802, 32826};

// The application's idle callbacks, as the view sees them.
class IdleMapRegistry : public ExplorerIdleRegistry {
public:
    explicit IdleMapRegistry(IdleCallbackMap& map) : map(map) {}
    void Add(void* key, std::function<void()> callback) override {
        // The map's callbacks take a pointer argument that the view has no use for, so a wrapper
        // drops it.
        map.Add(key, [callback = std::move(callback)](void*) { callback(); });
    }
    void Remove(void* key) override { map.Remove(key); }

private:
    IdleCallbackMap& map;
};

} // namespace

CExplorerFrame::CExplorerFrame(CTellurixDoc& doc, IdleCallbackMap* idle, QWidget* parent)
    : CClientFrame(nullptr, parent) {
    setObjectName("ExplorerFrame");
    setFrameStyle(QFrame::NoFrame);
    layout()->setSpacing(0);
    if (idle) idleRegistry = std::make_unique<IdleMapRegistry>(*idle);
    ExplorerIdleRegistry* registry = idleRegistry.get();
    // The cast relies on the factory returning a GLViewClient. The client calls the inner factory
    // during its own construction, so the captured reference to doc is used only then.
    auto* client = static_cast<GLViewClient*>(CreateClientView([&doc, registry](QWidget* p) {
        return new GLViewClient("ExplorerClient", "ExplorerUnavailable", kNoGLText,
                                [&doc, registry](QWidget* parent) { return new CExplorerView(doc, registry, parent); }, p);
    }));
    view = static_cast<CExplorerView*>(client->view);
    if (CExplorerView* v = view) {
        for (int id : kToolbarCommands)
            if (id) OwnCommands().On(id, [v](int c) { v->OnCommand(c); });
        OwnCommands().On(Cmd::SaveViewImage, [v](int c) { v->OnCommand(c); });
        setFocusProxy(v);
    }

    toolbar = AddViewToolbar(*this, kToolbarName, kToolbarHeight, kToolbarCommands);
    toolbar->setFocusPolicy(Qt::NoFocus);
    for (QAction* action : toolbar->actions()) {
        // Without a view no handlers were registered above, so the buttons are greyed.
        action->setEnabled(view != nullptr);
        if (QWidget* button = toolbar->widgetForAction(action)) button->setFocusPolicy(Qt::NoFocus);
    }
}

// The view goes first: its idle entry refers to the registry.
CExplorerFrame::~CExplorerFrame() { delete ClientView(); }

void RegisterExplorerFrame() {
    RegisterMainFrameView(5, [](CTellurixDoc& doc, QWidget* parent) -> QWidget* {
        // With no parent, or a window that is not a CMainFrame, the frame gets no idle callbacks.
        auto* main = dynamic_cast<CMainFrame*>(parent ? parent->window() : nullptr);
        return new CExplorerFrame(doc, main ? &main->Hooks().idleCallbacks : nullptr, parent);
    });
}

} // namespace Tellurix
