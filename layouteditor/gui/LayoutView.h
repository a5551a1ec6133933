#pragma once
// The layout view's window: the tab strip, the check and push buttons, the OpenGL canvas, the
// two side panels, the shape dialog and the shape list, over the Qt-free
// LayoutViewModel. The canvas forwards mouse, wheel and key events to the model and draws the
// frame (RenderFrame): the terrain tiles of the explorer core, then the replay of the frame's
// layout draw list. A 20 ms timer ticks the model; frames are drawn from the application's
// idle list while the view is shown, at most one per display refresh.
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <vector>

#include "app/doc/TellurixDoc.h"
#include "app/frame/CommandRouter.h"
#include "app/frame/StatusHintStack.h"
#include "gui/AppCursors.h"
#include "layout/draw/LayoutDrawList.h"
#include "layouteditor/gui/LayoutPanels.h"
#include "layouteditor/model/LayoutViewModel.h"
#include "viewengine/mesh/MeshDrawState.h"
#include "views/gl/ViewGL.h"

class QAbstractButton;
class QOpenGLContext;
class QOpenGLFunctions_2_1;
class QPushButton;
class QTabBar;
class QTimer;

namespace Tellurix {

class IdleCallbackMap;
class CLayoutView;
class EditorShapeDialogTarget;
class EditorShapeListTarget;
class LayoutShapeDlg;
class ShapeListDlg;

// What the program hands the view: its idle drawing list and the status bar's hint pane.
struct LayoutViewServices {
    IdleCallbackMap* idle = nullptr;
    StatusHintStack::Sink hintSink;
};

// The canvas 1028: the GL widget the frame is drawn on.
class LayoutCanvas : public ViewGLWidget {
public:
    explicit LayoutCanvas(CLayoutView& view);
    // Frames drawn so far (tests).
    int framesDrawn = 0;

protected:
    void InitializeView() override;
    void PaintView() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CLayoutView& view;
    QOpenGLContext* connectedContext = nullptr;
};

class CLayoutView : public QWidget,
                    public CommandReceiver,
                    public DocumentObserver,
                    public LayoutViewOperations,
                    public LayoutPropHost,
                    public StatusHintOwner,
                    private LayoutViewHost {
public:
    static constexpr int kTimerMs = LayoutViewModel::kTickMs;
    // The shortest time between two idle frames: one display refresh at 60 Hz.
    static constexpr std::chrono::microseconds kFrameInterval{16667};

    CLayoutView(CTellurixDoc& doc, LayoutViewServices services, QWidget* parent = nullptr);
    ~CLayoutView() override;

    LayoutViewModel& Model() { return *model; }
    LayoutCanvas* Canvas() const { return canvas; }
    // The frame's draw list as last filled (tests).
    const LayoutDrawList& FrameList() const { return frameList; }
    // The panels: 0 property panel, 1 general panel (their places at (0, 60)), 2 shape dialog,
    // 3 shape list (null until the view is first shown).
    QWidget* Panel(int which) const { return panels[size_t(which)]; }
    // The general and the property panel, made at the first show in their places.
    LayoutGeneralDialog* GeneralPanel() const { return generalPanel; }
    LayoutPropDialog* PropPanel() const { return propPanel; }
    LayoutShapeDlg* ShapeDialog() const { return shapeDialog; }
    ShapeListDlg* ShapeList() const { return shapeList; }
    // The shape list shown, as the layout properties panel shows it.
    void ShowShapeList() override;
    // The breakup dialog on the edited layout, modal; its dialog result.
    int RunBreakupDialog() override;

    // ---- CommandReceiver ----
    const CommandTable* Commands() const override { return &model->Commands(); }
    // ---- DocumentObserver ----
    void OnUpdate(DocumentObserver* sender, ViewHint hint, const HintObject* object) override;
    // ---- LayoutViewOperations ----
    void ResetEditState() override { model->ResetEditState(); }
    float GetZoom() const override { return model->GetZoom(); }
    void MoveCameraTo(FloatPoint target, float zoom) override { model->MoveCameraTo(target, zoom); }
    void SelectLayout(Device* device) override { model->SelectLayout(device); }
    // ---- StatusHintOwner ----
    void ShowStatusHints() override { model->ShowPageHints(); }
    // Where both hint stacks write (the services' sink until set).
    void SetHintSink(const StatusHintStack::Sink& sink);

    // The frame, steps 1 to 23, on the canvas's current context.
    void RenderFrame();
    // One idle pass: a frame when a display refresh has passed since the last.
    void OnIdle();
    // The panels' update step (each tick and after input): the mode buttons and the shape
    // library follow the handle manager and the editor.
    void UpdatePanelStates();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class LayoutCanvas;

    // ---- LayoutViewHost ----
    int ShowMenu(const ContextMenu& menu, int x, int y, bool centred) override;
    void SetCursorShape(LayoutCursor cursor) override;
    void Repaint() override;
    void SyncTabs(const std::vector<std::string>& layoutNames, int selected) override;
    void PanelsChanged() override;
    bool WithContext(const std::function<void()>& work) override;
    void SetIdleDrawing(bool on) override;
    void ShowEditorWindows(bool show) override;
    LayoutShapeDialog* GetShapeDialog() override;
    void RefreshShapeList() override;
    void SetShapeSelected(bool selected) override;

    // The two panels in their places, at the first show.
    void CreatePanels();
    // The shape dialog and the shape list, hidden, at the first show.
    void CreateEditorWindows();
    bool ShapeDialogOpen() const;
    bool ShapeListOpen() const;

    // Arrow and numeric-pad keys held; false for other keys.
    bool TrackKey(QKeyEvent* event, bool down);
    // A key press or release for the view: the held keys, and the typed characters of the
    // model (space, "`", "f", "g"); true when the view used it.
    bool TakeKey(QKeyEvent* event);
    void DrawTiles(QOpenGLFunctions_2_1* gl);
    // The tiles' draw state from the document's shading mode (unlit while baking and for a
    // bitmap packet).
    void ApplyLighting();
    void ReleaseContextState();

    CTellurixDoc& doc;
    LayoutViewServices services;
    std::unique_ptr<LayoutViewModel> model;
    LayoutDrawList frameList;
    AppCursors cursors;
    QTabBar* tabBar = nullptr;
    // The GL canvas; null where no GL context can be made (a plain widget stands in).
    LayoutCanvas* canvas = nullptr;
    QWidget* canvasWidget = nullptr;
    std::vector<QAbstractButton*> buttons;
    QWidget* panels[4] = {};
    LayoutGeneralDialog* generalPanel = nullptr;
    LayoutPropDialog* propPanel = nullptr;
    std::unique_ptr<EditorShapeDialogTarget> shapeTarget;
    std::unique_ptr<EditorShapeListTarget> listTarget;
    LayoutShapeDlg* shapeDialog = nullptr;
    ShapeListDlg* shapeList = nullptr;
    QTimer* timer = nullptr;
    MeshDrawState drawState;
    QPointer<QWidget> watchedWindow;  // the window that may be closed and deleted under the view
    bool syncingTabs = false;
    bool idleRegistered = false;
    bool frameScheduled = false;
    // When the last frame was drawn.
    std::chrono::steady_clock::time_point lastFrame{};
};

} // namespace Tellurix
