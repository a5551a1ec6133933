#pragma once
// The graph editor's window: a GL view of the active world under the world tabs. It forwards
// to its model, fills a draw list each frame and replays it through GL.
#include <QTabBar>

#include <functional>
#include <memory>

#include "editor/GraphDrawList.h"
#include "editor/GroupEditState.h"
#include "editor/WorkViewController.h"
#include "editor/WorkViewDrawing.h"
#include "editor/WorkViewModel.h"
#include "gui/AppCursors.h"
#include "views/gl/ViewGL.h"

class QOpenGLFunctions_2_1;

namespace Tellurix {

// Replays the list in immediate mode on the current context; texts through the global font
// renderer. Face culling is off while it draws.
void ReplayGraphDrawList(QOpenGLFunctions_2_1* gl, const GraphDrawList& list);

class CWorkView : public ViewGLWidget, private WorkViewWindow {
public:
    explicit CWorkView(CTellurixDoc& doc, QWidget* parent = nullptr);
    ~CWorkView() override;

    WorkViewModel& Model() { return *model; }
    // The mouse, keys, commands and context menus.
    WorkViewController& Controller() { return *controller; }
    QTabBar* TabBar() const { return tabBar; }
    // The draw list of the last frame painted.
    const GraphDrawList& LastDrawList() const { return lastList; }
    // The graph area (pixels, without the tab bar) of the last frame painted.
    QSize PaintedArea() const { return paintedArea; }

    // A repaint, with the wires built again when `rebuild`.
    void Refresh(bool rebuild) { model->Refresh(rebuild); }
    // Opens the group dialog on group `index` of the active world (the double-click on a
    // group). `run` replaces the modal dialog (tests); true on OK.
    bool EditGroup(int index, const std::function<bool(GroupEditState&)>& run = {});

protected:
    void InitializeView() override;
    void PaintView() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Tab belongs to the view while more than one world is open (it cycles them), else to the
    // focus chain.
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- WorkViewWindow ----
    int ShowMenu(const WorkViewMenu& menu, int x, int y, bool centred) override;
    void Repaint() override { update(); }
    void SetCursor(WorkViewCursor cursor) override;
    void EditGroup(int group) override { EditGroup(group, {}); }
    bool IsVisibleAndFocused() const override { return isVisible() && hasFocus(); }

    void SyncTabs();
    void SetCursorFor(DragMode mode);

    CTellurixDoc& doc;
    std::unique_ptr<WorkViewModel> model;
    std::unique_ptr<WorkViewController> controller;
    WorkViewDrawing drawing;
    GraphDrawList lastList;
    QSize paintedArea;
    AppCursors cursors;
    QTabBar* tabBar = nullptr;
    bool tabHeld = false;   // a Tab press this view kept: its release cycles the worlds
    bool shownPosted = false;   // a call telling the document what the view shows is queued
};

} // namespace Tellurix
