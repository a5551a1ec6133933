#pragma once
// The graph editor's window: a GL view of the active world under the world tabs. It forwards
// to its model, fills a draw list each frame and replays it through GL.
#include <QTabBar>

#include <functional>
#include <memory>

#include "editor/GraphDrawList.h"
#include "editor/GroupEditState.h"
#include "editor/WorkViewDrawing.h"
#include "editor/WorkViewModel.h"
#include "views/gl/ViewGL.h"

class QOpenGLFunctions_2_1;

namespace Tellurix {

// Replays the list in immediate mode on the current context; texts through the global font
// renderer. Face culling is off while it draws.
void ReplayGraphDrawList(QOpenGLFunctions_2_1* gl, const GraphDrawList& list);

class CWorkView : public ViewGLWidget {
public:
    explicit CWorkView(CTellurixDoc& doc, QWidget* parent = nullptr);
    ~CWorkView() override;

    WorkViewModel& Model() { return *model; }
    QTabBar* TabBar() const { return tabBar; }
    // The draw list of the last frame painted.
    const GraphDrawList& LastDrawList() const { return lastList; }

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

private:
    void SyncTabs();
    void SetCursorFor(DragMode mode);

    CTellurixDoc& doc;
    std::unique_ptr<WorkViewModel> model;
    WorkViewDrawing drawing;
    GraphDrawList lastList;
    QTabBar* tabBar = nullptr;
};

} // namespace Tellurix
