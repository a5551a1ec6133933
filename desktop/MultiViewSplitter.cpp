/*
 * Keeps views, made by functions the caller passes in, stacked in one pane under lasting ids. Maps
 * tie an id to its window, pane and maker, so a view can be shown, taken back or rebuilt without
 * its id changing. Absence from the stack is what marks a view as lent out.
 */
#include "desktop/MultiViewSplitter.h"

namespace Tellurix {

MultiViewSplitter::MultiViewSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setObjectName("MultiViewSplitter");
    setChildrenCollapsible(true);
    addWidget(new QWidget(this));   // the side panel's place until it is set
    rightPane = new QStackedWidget(this);
    rightPane->setObjectName("RightPane");
    addWidget(rightPane);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
}

void MultiViewSplitter::SetSidePanel(QWidget* panel) {
    QWidget* old = replaceWidget(0, panel);
    delete old;
}

int MultiViewSplitter::AddView(const std::function<QWidget*(QWidget*)>& make) {
    const int pane = PanePosition(0, 1);
    QWidget* view = nullptr;
    try {
        view = make(rightPane);
    } catch (...) {
        view = nullptr;
    }
    // A failed make leaves here before nextId and the maps change, so no id is used up.
    if (!view) return -1;
    const int id = nextId++;
    paneOfView[id] = pane;
    windows[id] = view;
    makers[id] = make;
    rightPane->addWidget(view);
    rightPane->setCurrentWidget(view);
    viewInPane[pane] = id;
    update();
    return id;
}

void MultiViewSplitter::ShowView(int id) {
    QWidget* view = GetView(id);
    if (!view) return;
    if (rightPane->indexOf(view) < 0) rightPane->addWidget(view);
    rightPane->setCurrentWidget(view);
    viewInPane[paneOfView[id]] = id;
}

QWidget* MultiViewSplitter::GetView(int id) const {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second;
}

int MultiViewSplitter::ShownView() const {
    auto it = viewInPane.find(PanePosition(0, 1));
    if (it == viewInPane.end()) return 0;
    QWidget* view = GetView(it->second);
    // The recorded id counts only while its view is the stack's current widget; 0 cannot clash
    // with a real id, as ids start at 1.
    return view && rightPane->currentWidget() == view ? it->second : 0;
}

void MultiViewSplitter::TakeBack(int id) {
    QWidget* view = GetView(id);
    if (!view || rightPane->indexOf(view) >= 0) return;
    view->hide();
    rightPane->addWidget(view);
}

bool MultiViewSplitter::RemakeView(int id) {
    QWidget* old = GetView(id);
    const int index = old ? rightPane->indexOf(old) : -1;
    if (index < 0 || rightPane->currentWidget() == old) return false;
    QWidget* fresh = nullptr;
    try {
        fresh = makers[id](rightPane);
    } catch (...) {
        fresh = nullptr;
    }
    if (!fresh) return false;
    // The new view takes the old one's index and the old one moves up by one, so the view on
    // display stays current while the old one is deleted.
    rightPane->insertWidget(index, fresh);
    windows[id] = fresh;
    delete old;
    return true;
}

} // namespace Tellurix
